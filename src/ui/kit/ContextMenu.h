// A context menu shown for a view.  The right click that asks for it makes
// the view's window the active (key) one, as a click does under a window
// manager (without one, nothing else would), and the menu is told the view
// while it pops up, so that whoever sends its commands along a responder
// chain can start that chain at the view, whether or not it has the focus.
#pragma once

class QMenu;
class QPoint;
class QWidget;

namespace varn::ui::kit {

// Pops the menu up at the global position for the view.
void popUpContextMenu(QMenu& menu, QWidget& view, const QPoint& globalPosition);
// The view the menu pops up for, while popUpContextMenu shows it (its
// aboutToShow runs then); null otherwise.
QWidget* contextMenuView(const QMenu& menu);

}  // namespace varn::ui::kit
