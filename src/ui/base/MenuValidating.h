// What a menu item's validation decides (enabled, and any title or check
// mark), and the responders that decide all three rather than enabling
// alone.  The action router asks them as a menu is about to show.
#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace varn::ui {

struct MenuValidation {
    bool enabled = true;
    std::optional<QString> title;
    std::optional<bool> checked;
};

// A responder that decides titles and check marks as well as enabling.
class MenuValidating {
public:
    virtual ~MenuValidating() = default;
    virtual MenuValidation validateMenuEntry(std::string_view selector, int tag) = 0;
};

}  // namespace varn::ui
