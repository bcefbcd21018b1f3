/*
 * Feeds a widget's mouse events into hover and pressed state for one oval and repaints when they
 * change. The display supplies the rectangle through trackedOval; fOval is the copy that events
 * are tested against, renewed by forceUpdateTrackingRect. A left release that ends over the oval
 * calls countOvalClicked.
 */
#include "ui/browser/CountOvalView.h"

#include "platform/UserDefaultsStore.h"

#include <QCursor>
#include <QMouseEvent>

namespace varn::ui::browser {

// Without tracking, Qt sends move events only while a button is held, and hover would not follow
// the pointer.
CountOvalView::CountOvalView(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

bool CountOvalView::setHover(bool hover)
{
    if (hover == fHover)
        return false;
    fHover = hover;
    if (!hover)
        fPressed = false;
    return true;
}

bool CountOvalView::hoverAt(const QPoint& at) { return setHover(!fOval.isEmpty() && fOval.contains(at)); }

void CountOvalView::ovalChanged()
{
    if (trackedOval() != fOval)
        forceUpdateTrackingRect();
}

void CountOvalView::forceUpdateTrackingRect()
{
    // Kept so that the repaint covers both the oval's old place and its new one.
    const QRect old = fOval;
    fOval = trackedOval();
    const bool changed = underMouse() ? hoverAt(mapFromGlobal(QCursor::pos())) : setHover(false);
    if (changed)
        update(old.united(fOval));
}

void CountOvalView::mouseMoveEvent(QMouseEvent* event)
{
    if (hoverAt(event->position().toPoint()))
        update(fOval);
    QWidget::mouseMoveEvent(event);
}

void CountOvalView::leaveEvent(QEvent* event)
{
    if (setHover(false))
        update(fOval);
    QWidget::leaveEvent(event);
}

void CountOvalView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        hoverAt(event->position().toPoint());
        if (fHover) {
            fPressed = true;
            update(fOval);
        }
    }
    event->accept();
}

void CountOvalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = fPressed;
    fPressed = false;
    if (hoverAt(event->position().toPoint()) || wasPressed)
        update(fOval);
    // fHover now reflects the release position, which hoverAt has just tested.
    if (fHover)
        countOvalClicked();
}

void ToggleUserDefault(const char* key)
{
    auto& defaults = platform::UserDefaultsStore::Standard();
    defaults.SetObjectForKey(key, platform::PropertyValue(!defaults.BoolForKey(key)));
}

}  // namespace varn::ui::browser
