// The flag menu: "No Flag" (tag 0) and the seven flags by their colours
// (tags 1 to 7), each entry with a swatch of its flag's colour and sending
// flag: with its tag.  The program builds one and gives it to the browser's
// toolbar and to every article window's toolbar; the main menu's Flag
// submenu carries the same entries.
#pragma once

#include <memory>

class QAction;
class QMenu;
class QToolButton;

namespace varn::ui {

namespace kit {
class Responder;
}

// A new menu holding the entries.
std::unique_ptr<QMenu> MakeFlagMenu();
// Appends the entries to a menu.
void FillFlagMenu(QMenu& menu);
// The tag of a flag entry; -1 for any other entry.
int FlagMenuTag(const QAction* action);
// A pull-down over a flag menu: the entry chosen from this button sends
// flag: with its tag to target (other buttons showing the same menu send
// to their own targets).
void ConnectFlagPullDown(QToolButton& button, kit::Responder& target);

}  // namespace varn::ui
