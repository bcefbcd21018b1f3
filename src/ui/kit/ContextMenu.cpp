#include "ui/kit/ContextMenu.h"

#include <QApplication>
#include <QMenu>
#include <QPoint>
#include <QVariant>
#include <QWidget>

namespace varn::ui::kit {

namespace {

constexpr const char* kContextViewProperty = "varnContextView";

}  // namespace

void popUpContextMenu(QMenu& menu, QWidget& view, const QPoint& globalPosition)
{
    // The menu's items are validated for the window they act in: that
    // window is the key window before the menu shows.
    QWidget* window = view.window();
    if (QApplication::activeWindow() != window && window->isVisible())
        QApplication::setActiveWindow(window);
    // aboutToShow runs inside popup(); the view is told only for that turn,
    // so a later showing of the same menu (a toolbar's pull-down) names none.
    menu.setProperty(kContextViewProperty, QVariant::fromValue(static_cast<QObject*>(&view)));
    menu.popup(globalPosition);
    menu.setProperty(kContextViewProperty, QVariant());
}

QWidget* contextMenuView(const QMenu& menu)
{
    return qobject_cast<QWidget*>(menu.property(kContextViewProperty).value<QObject*>());
}

}  // namespace varn::ui::kit
