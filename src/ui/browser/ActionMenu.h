// The browser toolbar's Action pull-down: the commands that act on the
// selected files (files mode) or the selected articles (text mode), each
// entry sending its command with its tag to the toolbar's target.
#pragma once

#include <memory>
#include <optional>
#include <string>

class QAction;
class QMenu;

namespace varn::ui::browser {

// The selector and tag an entry sends.
struct ActionMenuCommand {
    std::string selector;
    int tag = 0;
};

// A new menu of the files mode's entries (threads false) or the text
// mode's (threads true).
std::unique_ptr<QMenu> MakeActionMenu(bool threads);
// The command of an entry of such a menu; none for any other action.
std::optional<ActionMenuCommand> ActionMenuCommandOf(const QAction* action);

}  // namespace varn::ui::browser
