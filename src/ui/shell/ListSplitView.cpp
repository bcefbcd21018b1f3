/*
 * Moves a frame at x 1 to 0 and adds one to its width: x 1, width 300 becomes 0 and 301, the right
 * edge unmoved.
 */
#include "ui/shell/ListSplitView.h"

#include <QMoveEvent>

namespace varn::ui {

void ListSplitView::setFrame(const QRect& frame)
{
    if (frame.x() == 1)
        kit::SplitView::setFrame(QRect(0, frame.y(), frame.width() + 1, frame.height()));
    else
        kit::SplitView::setFrame(frame);
}

void ListSplitView::moveEvent(QMoveEvent* event)
{
    kit::SplitView::moveEvent(event);
    if (x() == 1)
        setFrame(geometry());
}

}  // namespace varn::ui
