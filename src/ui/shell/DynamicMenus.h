// The menus whose items follow the data, filled just before they show:
// insert signature, insert snippet and follow-up with snippet, move to and
// copy to (one item per archive), and the colour submenus.
#pragma once

#include "ui/shell/ToolbarMenuSources.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QMenu;
class QMenuBar;

namespace varn::ui {

class ActionRouter;

class DynamicMenuSource {
public:
    struct Entry {
        std::int32_t id = 0;
        QString name;
    };
    virtual ~DynamicMenuSource();
    virtual std::vector<Entry> signatures() = 0;
    virtual std::vector<Entry> snippets() = 0;
    virtual std::vector<ToolbarMenuSources::Archive> archives() = 0;
    // The browser's last custom swatch: its colour (none: no swatch) and ID.
    virtual std::optional<QColor> otherColor() = 0;
    virtual std::int32_t otherColorID() = 0;
};

// One item per entry (title its name, tag its ID, the action given); with
// no entries the menu keeps the items it has.
void FillEntryMenu(QMenu* menu, const std::vector<DynamicMenuSource::Entry>& entries, std::string_view selector);
// One item per archive (title its full path, tag its ID); without archives
// one disabled item saying so.
void FillArchiveMenu(QMenu* menu, const std::vector<ToolbarMenuSources::Archive>& archives,
                     std::string_view selector);
// The seven colours (tags 1 to 7 for backgrounds, 8 to 14 for text),
// "Other..." (tag 19, or otherID when it is 20 or more) and "Remove Color"
// (tag 15).
void FillColorMenu(QMenu* menu, bool forBackground, const std::optional<QColor>& other, std::int32_t otherID);
// A colour submenu's kind: the tag of the item that holds it (0: none).
int ColorKindOf(const QMenu* menu);

// Fills the bar's dynamic menus as they are about to show, then validates
// their items through the router.
class DynamicMenus : public QObject {
public:
    DynamicMenus(QMenuBar* bar, DynamicMenuSource& source, ActionRouter& router);

private:
    void fill(QMenu* menu);

    DynamicMenuSource& fSource;
    ActionRouter& fRouter;
};

}  // namespace varn::ui
