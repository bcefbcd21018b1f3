/*
 * Paints the cells of a set row: the name with its badge and marks, the update spinner, and small
 * images drawn as vector shapes. Pure geometry functions turn a row frame into rectangles, and
 * painting, editing and mouse tracking share them so that hits match what is seen. One SetCell is
 * moved from row to row with setRow, and painting or establishQueuedRect stores the badge
 * rectangle that later title and hit tests read. Those tests therefore describe the row that was
 * last laid out.
 */
#include "ui/setpane/SetCell.h"

#include "foundation/LocalizedStrings.h"
#include "ui/base/SetNames.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace varn::ui::setpane {

namespace {

// Without a scroll bar, the items at the right edge move 2 pixels to the left.
int scrollInset(bool hasScrollBar)
{
    return hasScrollBar ? 0 : 2;
}

double midYOf(const QRect& frame)
{
    return frame.y() + frame.height() / 2.0;
}

// Gives the edge just past the frame: 200 for x 0 and width 200, where QRect::right() would give
// 199.
int frameMaxX(const QRect& frame)
{
    return frame.x() + frame.width();
}

}  // namespace

namespace SetCellGeometry {

// For a frame of 200 by 20 at the origin without a scroll bar, x is 200 - 13 - 2 = 185 and y is 10
// - 8 = 2. The ceil keeps odd row heights on whole pixels.
QRect statusImageRect(const QRect& frame, bool hasScrollBar)
{
    return QRect(frameMaxX(frame) - 13 - scrollInset(hasScrollBar), int(std::ceil(midYOf(frame) - 8)), 16, 16);
}

QRect checkmarkImageRect(const QRect& frame, bool hasScrollBar)
{
    return QRect(frameMaxX(frame) - 30 - scrollInset(hasScrollBar), int(std::ceil(midYOf(frame) - 7)), 14, 14);
}

QRect deleteButtonRect(const QRect& frame, bool hasScrollBar)
{
    return QRect(frameMaxX(frame) - 14 - scrollInset(hasScrollBar), int(std::ceil(midYOf(frame) - 6)), 12, 12);
}

// Rounds up to an even number of pixels: 20.3 becomes 21, then 22. Going through float first drops
// tiny double errors, so 20.0000000001 stays 20 and does not grow to 22.
int evenTextWidth(double width)
{
    int whole = int(std::ceil(float(width)));
    if (whole % 2 != 0)
        ++whole;
    return whole;
}

// The oval is placed from the right edge. In a 200 pixel frame without a scroll bar, a text width
// of 22 gives a 31 pixel oval at x 165; for an NZB set it is x 149, so the oval ends at 180, clear
// of the delete button that starts at 184.
QRect queuedOvalRect(const QRect& frame, int textWidth, int ascentDescent, bool isNZB, bool hasScrollBar)
{
    const int width = std::max(12, textWidth + 9);
    const int height = std::max(14, ascentDescent + 5);
    const int y = int(std::ceil(midYOf(frame) - height / 2.0));
    const int x = frameMaxX(frame) - (textWidth + 9) - (isNZB ? 18 : 2) - scrollInset(hasScrollBar);
    return QRect(x, y, width, height);
}

// The first matching case sets the width: badge, then folder mark, then NZB buttons. A left edge
// of 0 means no badge. In a frame 200 wide at x 0, a badge edge of 161 gives 159, a folder mark
// 180, an NZB set 180 or 164 with its checkmark, and a plain row 194.
QRect titleRect(const QRect& frame, int queuedLeftEdge, bool folderStatusMark, bool isNZB, bool checkmark)
{
    int width = frame.width() - 6;
    if (queuedLeftEdge > 0)
        width = queuedLeftEdge - (frame.x() + 2);
    else if (folderStatusMark)
        width = frame.width() - 20;
    else if (isNZB)
        width = checkmark ? frame.width() - 36 : frame.width() - 20;
    // A very narrow frame would give a negative width, for example 30 - 36 = -6, so the width
    // stops at 0.
    return QRect(frame.x() + 2, int(std::ceil(midYOf(frame) - 8)), std::max(width, 0), 16);
}

QRect editRect(const QRect& frame, int queuedLeftEdge, bool folderStatusMark, bool isNZB, bool checkmark)
{
    const QRect title = titleRect(frame, queuedLeftEdge, folderStatusMark, isNZB, checkmark);
    // Grows the title by 2 pixels on the left only; the right edge stays in place, so the editor
    // does not reach into the badge.
    return QRect(title.x() - 2, title.y(), title.width() + 2, title.height());
}

QRect spinnerRect(const QRect& frame)
{
    return QRect(frame.x() + 4, int(std::ceil(midYOf(frame) - 7)), 14, 14);
}

}  // namespace SetCellGeometry

// Without a usable total the default values are returned. Otherwise the range is twice the total,
// with the first half for fetching and the second for processing: with total 100 and progress 40,
// current is 40 of 200, and 140 of 200 in the processing phase.
SpinnerValues spinnerValuesFor(const TrackerSnapshot& tracker)
{
    if (tracker.arrowsMode || tracker.total == 0 || tracker.temporary)
        return {};
    SpinnerValues values;
    values.indeterminate = false;
    values.maximum = 2 * tracker.total;
    // Progress is capped at the total, so the first phase cannot run past the halfway mark.
    values.current = std::min(tracker.total, tracker.progress) + (tracker.processingPhase ? tracker.total : 0);
    return values;
}

SetCell::SetCell(const SetPaneSource& source) : fSource(source) {}

QFont SetCell::titleFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Set in pixels, as the title rectangle has a fixed height of 16 pixels.
    font.setPixelSize(12);
    return font;
}

QFont SetCell::badgeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Focus is cleared for each row, so it has to be set after this call, not before.
void SetCell::setRow(int row, bool selected)
{
    fRow = row;
    fSelected = selected;
    fFocused = false;
}

// More than a getter: it also updates the failed flag and may clear the folder status flag, which
// the painting and title code read afterwards. Callers must therefore set the status flag before
// calling it.
std::string SetCell::queuedString()
{
    const SetRef current = set();
    if (current == nullptr)
        return {};
    if (fSource.typeOf(current) == kSetTypeFolder) {
        // An expanded folder shows no badge, and its status flag is left as it was.
        if (fSource.storedExpanded(current))
            return {};
        // The badge replaces the status mark.
        fHasStatusIndicator = false;
    }
    // A badge text from the source wins over "Failed", which appears only when that text is empty.
    std::string badge = fSource.badgeText(current);
    // A set that lacks files says so where the queued size would be.
    fFailedBadge = badge.empty() && fSource.isFailed(current);
    if (fFailedBadge)
        badge = LocalizedString("Failed");
    return badge;
}

// Expects a current set and an up-to-date fHasScrollBar, as both feed the position.
void SetCell::computeQueuedRect(const QString& text, const QRect& frame)
{
    const QFontMetricsF metrics(badgeFont());
    const int width = SetCellGeometry::evenTextWidth(metrics.boundingRect(text).width());
    const int ascentDescent = int(std::ceil(metrics.ascent() + metrics.descent()));
    const bool isNZB = fSource.typeOf(set()) == kSetTypeNZB;
    fQueuedRect = SetCellGeometry::queuedOvalRect(frame, width, ascentDescent, isNZB, fHasScrollBar);
    // Keeps 4 pixels between the end of the title and the oval; titleRect uses this as its right
    // limit.
    fQueuedLeftEdge = fQueuedRect.x() - 4;
}

// Does the badge layout without painting, so the title and edit rectangles can be asked for before
// a draw.
void SetCell::establishQueuedRect(const QRect& frame, bool hasScrollBar)
{
    const std::string text = queuedString();
    if (text.empty()) {
        // An empty rectangle turns off badge hits, and a left edge of 0 lets the title use the
        // full width again.
        fQueuedRect = QRect();
        fQueuedLeftEdge = 0;
        return;
    }
    fHasScrollBar = hasScrollBar;
    computeQueuedRect(QString::fromStdString(text), frame);
}

// Relies on the badge edge and mark flags stored for the current row, so that row has to be laid
// out first.
QRect SetCell::titleRectForFrame(const QRect& frame) const
{
    const std::int16_t type = set() != nullptr ? fSource.typeOf(set()) : 0;
    return SetCellGeometry::titleRect(frame, fQueuedLeftEdge, type == kSetTypeFolder && fHasStatusIndicator,
                                      type == kSetTypeNZB, fHasCompleteCheckmark);
}

QRect SetCell::editRectForFrame(const QRect& frame) const
{
    const QRect title = titleRectForFrame(frame);
    return QRect(title.x() - 2, title.y(), title.width() + 2, title.height());
}

// The order matters: the mark flags come first because queuedString may clear one, then the badge
// because its left edge limits the title, and then the name, followed by the buttons and marks.
void SetCell::drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view)
{
    const SetRef current = set();
    if (current == nullptr)
        return;
    const std::int16_t type = fSource.typeOf(current);
    fHasCompleteCheckmark = type == kSetTypeNZB && fSource.isComplete(current);
    fHasStatusIndicator = type == kSetTypeFolder && fSource.childrenHaveStatus(current);

    // The badge.
    const std::string badge = queuedString();
    if (badge.empty()) {
        // The cell still holds the values of the row drawn before, so they are cleared when this
        // one has no badge.
        fQueuedRect = QRect();
        fQueuedLeftEdge = 0;
    } else {
        // A badge takes the place of the checkmark, which would otherwise lie under the oval.
        fHasCompleteCheckmark = false;
        const QString text = QString::fromStdString(badge);
        computeQueuedRect(text, frame);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = fLook.darkTheme ? QColor(255, 255, 255, fSelected ? 60 : 38) : QColor(0, 0, 0, 28);
        if (fFailedBadge)
            fill = QColor(215, 40, 40, fSelected ? 200 : 160);
        QPainterPath oval;
        // A corner radius of half the height makes the ends full half circles.
        oval.addRoundedRect(QRectF(fQueuedRect), fQueuedRect.height() / 2.0, fQueuedRect.height() / 2.0);
        painter.fillPath(oval, fMouseDownQueuedRect ? fill.darker(150) : fill);
        painter.setFont(badgeFont());
        painter.setPen(fFailedBadge ? QColor(Qt::white)
                       : fLook.darkTheme ? (fSelected ? fLook.selectedTitleText : fLook.countText)
                                         : QColor::fromRgbF(0.33f, 0.33f, 0.34f));
        painter.drawText(fQueuedRect, Qt::AlignCenter | Qt::TextSingleLine, text);
        painter.restore();
    }

    // The name.
    const QString name = displayName(fSource.nameBytes(current));
    if (!name.isEmpty()) {
        const QRect title = titleRectForFrame(frame);
        QColor colour;
        if (fLook.darkTheme)
            colour = fSelected ? fLook.selectedTitleText : fLook.titleText;
        else if (fSelected)
            colour = fFocused ? QColor(Qt::white)
                              : (view != nullptr ? view->palette().color(QPalette::Inactive, QPalette::HighlightedText)
                                                 : QColor(Qt::white));
        else
            colour = view != nullptr ? view->palette().color(QPalette::Text) : QColor(Qt::black);
        painter.save();
        const QFont font = titleFont();
        painter.setFont(font);
        painter.setPen(colour);
        // A name that does not fit ends in an ellipsis, measured with the same font it is drawn
        // in.
        const QString elided = QFontMetrics(font).elidedText(name, Qt::ElideRight, title.width());
        painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
        painter.restore();
    } else if (fSource.nameBytes(current).empty() == false) {
        // Reached when the set has name bytes but displayName makes nothing of them: drawing ends
        // here. A set whose name is really empty goes on to the marks below.
        return;
    }

    if (type == kSetTypeNZB) {
        if (fHasCompleteCheckmark)
            paintSetPaneImage(painter, QStringLiteral("CheckmarkGray"),
                              SetCellGeometry::checkmarkImageRect(frame, fHasScrollBar));
        // hitTest and trackingTargetAt read this flag, so the button answers the mouse only after
        // an NZB row has been drawn.
        fHasDeleteButton = true;
        // Pressed wins over hover, and hover is not shown while the cell is tracking a press.
        const QString image = fMouseDownDeleteButton                             ? QStringLiteral("DeletePressed")
                              : (!isTracking() && fHoverInDeleteButton) ? QStringLiteral("DeleteHover")
                                                                                 : QStringLiteral("DeleteNormal");
        paintSetPaneImage(painter, image, SetCellGeometry::deleteButtonRect(frame, fHasScrollBar));
    } else {
        // Reset because the same cell may just have drawn an NZB row.
        fHasDeleteButton = false;
        fHasCompleteCheckmark = false;
        if (type == kSetTypeFolder && fHasStatusIndicator)
            paintSetPaneImage(painter, QStringLiteral("State_UnreadGray"),
                              SetCellGeometry::statusImageRect(frame, fHasScrollBar));
    }

    if (type == kSetTypeSent && view != nullptr) {
        painter.save();
        painter.setPen(QPen(QColor(Qt::gray), 1));
        const double y = frame.y() + frame.height() + 0.5;
        // The line runs across the view, from 9 to its width minus 9, so it can leave the cell's
        // frame and would otherwise be cut off.
        painter.setClipping(false);
        // With y ending in .5 the one-pixel line falls on a pixel centre: a frame from 0 to 20
        // gives 19.5, its last row of pixels.
        painter.drawLine(QPointF(9, y - 1), QPointF(view->width() - 9, y - 1));
        painter.restore();
    }
}

// Only the delete button and the badge are marked as trackable; the rest of the cell, title
// included, counts as plain content.
int SetCell::hitTest(const QPoint& point, const QRect& frame) const
{
    if (SetCellGeometry::deleteButtonRect(frame, fHasScrollBar).contains(point) && fHasDeleteButton)
        return kit::kCellHitContentArea | kit::kCellHitTrackableArea;
    if (!fQueuedRect.isNull() && fQueuedRect.contains(point))
        return kit::kCellHitContentArea | kit::kCellHitTrackableArea;
    return kit::kCellHitContentArea;
}

// Tests in order of priority, the delete button first. The title is a target only in a selected
// row, so a press on an unselected row's name gives no target.
int SetCell::trackingTargetAt(const QPoint& point, const QRect& frame) const
{
    if (fHasDeleteButton && SetCellGeometry::deleteButtonRect(frame, fHasScrollBar).contains(point))
        return kDeleteTarget;
    if (!fQueuedRect.isNull() && fQueuedRect.contains(point))
        return kBadgeTarget;
    if (fSelected && titleRectForFrame(frame).contains(point))
        return kTitleTarget;
    return kNoTarget;
}

QRect SetCell::trackingTargetRect(int target, const QRect& frame) const
{
    switch (target) {
    case kDeleteTarget:
        return SetCellGeometry::deleteButtonRect(frame, fHasScrollBar);
    case kBadgeTarget:
        return fQueuedRect;
    case kTitleTarget:
        return titleRectForFrame(frame);
    default:
        return {};
    }
}

// Only records the state; the delete and badge flags change the look the next time the cell is
// drawn.
void SetCell::trackingPressedChanged(int target, bool pressed)
{
    switch (target) {
    case kDeleteTarget:
        fMouseDownDeleteButton = pressed;
        break;
    case kBadgeTarget:
        fMouseDownQueuedRect = pressed;
        break;
    case kTitleTarget:
        fMouseDownTitleString = pressed;
        break;
    default:
        break;
    }
}

// Deleting needs both a set and a handler, while the badge handler takes no set. Releasing on the
// title does nothing here.
void SetCell::trackingReleasedInside(int target, const void* object, QWidget* view)
{
    (void)view;
    if (target == kDeleteTarget && object != nullptr && fDeleteClicked)
        fDeleteClicked(static_cast<SetRef>(object));
    else if (target == kBadgeTarget && fBadgeClicked)
        fBadgeClicked();
}

// An empty result means that no spinner is drawn, which holds for everything but a subscription
// being updated. An updating set without a tracker still gets the default values.
std::optional<SpinnerValues> SetProgressCell::spinnerValues() const
{
    const SetRef set = static_cast<SetRef>(representedObject());
    if (set == nullptr || fSource.typeOf(set) != kSetTypeSubscription || !fSource.isUpdating(set))
        return std::nullopt;
    const std::optional<TrackerSnapshot> tracker = fSource.trackerSnapshot(set);
    if (!tracker)
        return SpinnerValues{};
    return spinnerValuesFor(*tracker);
}

void SetProgressCell::drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view)
{
    (void)view;
    const std::optional<SpinnerValues> values = spinnerValues();
    if (!values)
        return;
    const QRectF area = QRectF(SetCellGeometry::spinnerRect(frame)).adjusted(1, 1, -1, -1);
    const QColor colour = !fLook.darkTheme ? QColor::fromRgbF(0.47f, 0.63f, 0.74f)
                                           : (fSelected ? fLook.selectedTitleText : fLook.titleText);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (values->indeterminate) {
        // Twelve spokes, the brightest one turning with the phase.
        const QPointF centre = area.center();
        for (int spoke = 0; spoke < 12; ++spoke) {
            QColor shade = colour;
            // Opacity rises from 0.25 to 1.0 around the circle. At phase 3, spoke 3 gets step 0
            // and is the faintest, while spoke 2 gets step 11 and is fully opaque; each higher
            // phase moves the pattern one spoke clockwise.
            shade.setAlphaF(float(0.25 + 0.75 * ((spoke + 12 - fPhase % 12) % 12) / 11.0));
            painter.setPen(QPen(shade, 1.5, Qt::SolidLine, Qt::RoundCap));
            const double angle = spoke * M_PI / 6.0;
            // Spokes are 30 degrees apart. As y grows downwards in Qt, the negated cosine puts
            // spoke 0 at the top and lets the numbers run clockwise.
            const QPointF direction(std::sin(angle), -std::cos(angle));
            painter.drawLine(centre + direction * (area.width() * 0.22), centre + direction * (area.width() * 0.48));
        }
    } else {
        painter.setPen(QPen(colour, 1));
        painter.drawEllipse(area);
        // A maximum of 0 draws an empty pie and avoids a division by zero.
        const double fraction = values->maximum > 0 ? double(values->current) / values->maximum : 0.0;
        painter.setBrush(colour);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
        // at 90 degrees with a negative span fills clockwise from the top: 40 of 200 gives -1152,
        // which is 72 degrees.
        painter.drawPie(area.adjusted(1.5, 1.5, -1.5, -1.5), 90 * 16, int(-fraction * 360 * 16));
    }
    painter.restore();
}

void SetStatusCell::drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view)
{
    (void)view;
    const QString name = stringValue();
    if (name.isEmpty())
        return;
    // Centred vertically: in a row 24 high the 16 pixel image starts 4 pixels down.
    paintSetPaneImage(painter, name, QRect(frame.x() + 2, frame.y() + (frame.height() - 16) / 2, 16, 16));
}

// Picks a shape by the image name, by exact match for some and by prefix for others, so variants
// of a name share one outline. An unknown name gives an empty rounded box, and the painter's state
// is restored at the end.
void paintSetPaneImage(QPainter& painter, const QString& name, const QRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps strokes inside the rectangle; a 16 pixel square leaves 13 to draw in.
    const QRectF box = QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5);
    const bool dark = name.contains(QStringLiteral("DARK")) || name.contains(QStringLiteral("Dark"));
    const QColor ink = dark ? QColor(210, 212, 216) : QColor(96, 100, 108);
    if (name.startsWith(QStringLiteral("Delete"))) {
        const QColor fill = name == QStringLiteral("DeletePressed") ? QColor(90, 90, 96)
                            : name == QStringLiteral("DeleteHover") ? QColor(150, 150, 156)
                                                                    : QColor(186, 186, 190);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect));
        painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        // In the 12 pixel delete button this leaves a cross 5 pixels wide.
        const QRectF cross = QRectF(rect).adjusted(3.5, 3.5, -3.5, -3.5);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    } else if (name == QStringLiteral("CheckmarkGray")) {
        painter.setPen(QPen(QColor(128, 128, 128), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(box.left() + 1, box.center().y());
        tick.lineTo(box.left() + box.width() * 0.4, box.bottom() - 1);
        tick.lineTo(box.right() - 1, box.top() + 1);
        painter.drawPath(tick);
    } else if (name == QStringLiteral("State_UnreadGray")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128));
        // Leaves a dot 6 pixels wide in the middle of a 16 pixel rectangle.
        painter.drawEllipse(QRectF(rect).adjusted(5, 5, -5, -5));
    } else {
        painter.setPen(QPen(ink, 1.2));
        painter.setBrush(Qt::NoBrush);
        if (name.startsWith(QStringLiteral("GroupSet"))) {
            QPainterPath folder;
            folder.moveTo(box.left(), box.top() + 3);
            folder.lineTo(box.left() + 5, box.top() + 3);
            folder.lineTo(box.left() + 6.5, box.top() + 4.5);
            folder.lineTo(box.right(), box.top() + 4.5);
            folder.lineTo(box.right(), box.bottom() - 1);
            folder.lineTo(box.left(), box.bottom() - 1);
            folder.closeSubpath();
            painter.drawPath(folder);
        } else if (name.startsWith(QStringLiteral("NZBSet"))) {
            painter.drawRoundedRect(box.adjusted(1, 0, -1, 0), 2, 2);
            painter.drawLine(QPointF(box.left() + 4, box.top() + 5), QPointF(box.right() - 4, box.top() + 5));
            painter.drawLine(QPointF(box.left() + 4, box.top() + 8), QPointF(box.right() - 4, box.top() + 8));
        } else if (name.startsWith(QStringLiteral("SubSet"))) {
            painter.drawEllipse(box.adjusted(1, 1, -1, -1));
            // The brush is empty up to here, so a name containing "Alt" gets a hollow centre and
            // the others a filled one.
            if (!name.contains(QStringLiteral("Alt")))
                painter.setBrush(ink);
            painter.drawEllipse(QRectF(box.center() - QPointF(2, 2), QSizeF(4, 4)));
        } else if (name.startsWith(QStringLiteral("ArchiveSet"))) {
            painter.drawRect(box.adjusted(0, 3, 0, 0));
            painter.drawLine(QPointF(box.left() + 4, box.top() + 7), QPointF(box.right() - 4, box.top() + 7));
        } else if (name == QStringLiteral("dTriRight") || name == QStringLiteral("dTriDown")) {
            QPainterPath triangle;
            const QPointF c = box.center();
            if (name == QStringLiteral("dTriDown")) {
                triangle.moveTo(c.x() - 4, c.y() - 2);
                triangle.lineTo(c.x() + 4, c.y() - 2);
                triangle.lineTo(c.x(), c.y() + 3);
            } else {
                triangle.moveTo(c.x() - 2, c.y() - 4);
                triangle.lineTo(c.x() + 3, c.y());
                triangle.lineTo(c.x() - 2, c.y() + 4);
            }
            triangle.closeSubpath();
            // Filled with its own fixed colour, so the ink chosen from the name has no effect on
            // the triangles.
            painter.fillPath(triangle, QColor(200, 200, 204));
        } else {
            painter.drawRoundedRect(box, 2, 2);
        }
    }
    painter.restore();
}

}  // namespace varn::ui::setpane
