/*
 * Tracks a press on a prepared cell and paints the plain text cell. A nonzero fTarget means a
 * press is under way; startTracking saves its frame, object and view, and later moves and the
 * release are judged against that saved frame. Release and cancel both end in finishTracking,
 * which clears the state and then calls the hooks.
 */
#include "ui/kit/Cell.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace varn::ui::kit {

Cell::~Cell() = default;

int Cell::hitTest(const QPoint& point, const QRect& frame) const
{
    if (!frame.contains(point))
        return kCellHitNone;
    return trackingTargetAt(point, frame) != 0 ? (kCellHitContentArea | kCellHitTrackableArea) : kCellHitContentArea;
}

bool Cell::startTracking(const QPoint& point, const QRect& frame, QWidget* view)
{
    // A press that never got its release is ended first, so its hooks still hear the end before
    // its fields are overwritten.
    cancelTracking();
    const int target = trackingTargetAt(point, frame);
    if (target == 0)
        return false;
    fTarget = target;
    fTrackedFrame = frame;
    fTrackedObject = fRepresented;
    fTrackedView = view;
    fPressed = true;
    trackingPressedChanged(target, true);
    return true;
}

bool Cell::continueTracking(const QPoint& point)
{
    if (fTarget == 0)
        return false;
    const bool inside = trackingTargetRect(fTarget, fTrackedFrame).contains(point);
    if (inside == fPressed)
        return false;
    fPressed = inside;
    trackingPressedChanged(fTarget, inside);
    return true;
}

void Cell::stopTracking(const QPoint& point)
{
    if (fTarget != 0)
        finishTracking(trackingTargetRect(fTarget, fTrackedFrame).contains(point));
}

void Cell::cancelTracking()
{
    if (fTarget != 0)
        finishTracking(false);
}

void Cell::finishTracking(bool releasedInside)
{
    // The state is copied and cleared before any hook runs, so a hook that starts another press
    // does not have it wiped on return.
    const int target = fTarget;
    const void* object = fTrackedObject;
    QWidget* view = fTrackedView;
    const bool wasPressed = fPressed;
    fTarget = 0;
    fPressed = false;
    fTrackedObject = nullptr;
    fTrackedView = nullptr;
    // After a drag outside, continueTracking has already reported false, so it is not reported
    // twice.
    if (wasPressed)
        trackingPressedChanged(target, false);
    if (releasedInside)
        trackingReleasedInside(target, object, view);
    trackingEnded(target);
}

int Cell::trackingTargetAt(const QPoint&, const QRect&) const
{
    return 0;
}

QRect Cell::trackingTargetRect(int, const QRect&) const
{
    // This empty rectangle contains no point: a subclass that overrides only trackingTargetAt
    // would never get its action.
    return {};
}

void Cell::trackingPressedChanged(int, bool) {}

void Cell::trackingReleasedInside(int, const void*, QWidget*) {}

void Cell::trackingEnded(int) {}

void TextCell::setTextColor(const QColor& color)
{
    fColor = color;
}

void TextCell::drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view)
{
    const QString text = stringValue();
    if (text.isEmpty())
        return;
    painter.save();
    if (fColor.isValid())
        painter.setPen(fColor.value<QColor>());
    else if (view != nullptr)
        painter.setPen(view->palette().color(QPalette::Text));
    const QFontMetrics metrics(painter.font());
    // A frame 100 wide leaves 96 for the text, 2 free at each side.
    painter.drawText(frame.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, std::max(frame.width() - 4, 0)));
    painter.restore();
}

}  // namespace varn::ui::kit
