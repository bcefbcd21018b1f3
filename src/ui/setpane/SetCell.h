// The two cells of the set outline's rows.  SetCell draws the "SetCell"
// column: the name, the count badge, an NZB set's delete button and
// completion checkmark, a folder's status mark and the line under the Sent
// box; it tracks presses on the delete button and the badge.
// SetProgressCell draws the update spinner of an updating subscription in
// the "Status" column from its tracker's values.  Both are prepared for a
// row before each use and keep no row state between uses.
#pragma once

#include "ui/kit/Cell.h"
#include "ui/setpane/SetPaneSource.h"

#include <QColor>
#include <QFont>

#include <functional>

namespace varn::ui::setpane {

// The rectangles of a row, for the cell frame B.  S is 2 without a
// vertical scroller, else 0.
namespace SetCellGeometry {
QRect statusImageRect(const QRect& frame, bool hasScrollBar);
QRect checkmarkImageRect(const QRect& frame, bool hasScrollBar);
QRect deleteButtonRect(const QRect& frame, bool hasScrollBar);
// The badge for a text W wide (already rounded up to even) whose ascent
// plus descent is A.
QRect queuedOvalRect(const QRect& frame, int textWidth, int ascentDescent, bool isNZB, bool hasScrollBar);
// The name: frame width − 6, or up to the badge's left edge less 2, or
// − 20 for a folder with the status mark or an NZB row, − 36 for an NZB
// row with the checkmark.
QRect titleRect(const QRect& frame, int queuedLeftEdge, bool folderStatusMark, bool isNZB, bool checkmark);
QRect editRect(const QRect& frame, int queuedLeftEdge, bool folderStatusMark, bool isNZB, bool checkmark);
QRect spinnerRect(const QRect& frame);
// A badge text's width rounded up to an even number of points.
int evenTextWidth(double width);
}  // namespace SetCellGeometry

// Colours and look of a row, chosen by the outline.
struct SetRowLook {
    bool darkTheme = true;
    QColor titleText{Qt::white};
    QColor selectedTitleText{Qt::white};
    QColor countText{Qt::white};
};

class SetCell final : public kit::Cell {
public:
    enum Target { kNoTarget = 0, kDeleteTarget = 1, kBadgeTarget = 2, kTitleTarget = 3 };

    explicit SetCell(const SetPaneSource& source);

    // Preparation, before each use.
    void setRow(int row, bool selected);
    void setFocused(bool focused) { fFocused = focused; }
    void setHasDeleteButton(bool has) { fHasDeleteButton = has; }
    void setDeleteHover(bool hover) { fHoverInDeleteButton = hover; }
    void setLook(const SetRowLook& look) { fLook = look; }
    // Fixes the badge rectangle for the row's frame before the row is drawn
    // (hit tests and tracking use it).
    void establishQueuedRect(const QRect& frame, bool hasScrollBar);

    int row() const { return fRow; }
    const QRect& queuedRect() const { return fQueuedRect; }
    int queuedLeftEdge() const { return fQueuedLeftEdge; }
    bool hasCompleteCheckmark() const { return fHasCompleteCheckmark; }
    // The badge names the set failed (last drawn or measured).
    bool hasFailedBadge() const { return fFailedBadge; }
    bool hasStatusIndicator() const { return fHasStatusIndicator; }
    bool hasDeleteButton() const { return fHasDeleteButton; }
    // The badge text the prepared set shows now (empty for none).
    std::string queuedString();
    QRect titleRectForFrame(const QRect& frame) const;
    QRect editRectForFrame(const QRect& frame) const;

    // The actions of a release inside the delete button and the badge.
    void setDeleteClicked(std::function<void(SetRef)> action) { fDeleteClicked = std::move(action); }
    void setBadgeClicked(std::function<void()> action) { fBadgeClicked = std::move(action); }

    void drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view) override;
    int hitTest(const QPoint& point, const QRect& frame) const override;

    static QFont titleFont();
    static QFont badgeFont();

protected:
    int trackingTargetAt(const QPoint& point, const QRect& frame) const override;
    QRect trackingTargetRect(int target, const QRect& frame) const override;
    void trackingPressedChanged(int target, bool pressed) override;
    void trackingReleasedInside(int target, const void* object, QWidget* view) override;

private:
    SetRef set() const { return static_cast<SetRef>(representedObject()); }
    void computeQueuedRect(const QString& text, const QRect& frame);

    const SetPaneSource& fSource;
    SetRowLook fLook;
    QRect fQueuedRect;
    int fQueuedLeftEdge = 0;
    int fRow = -1;
    bool fSelected = false;
    bool fFocused = false;
    bool fHoverInDeleteButton = false;
    bool fMouseDownQueuedRect = false;
    bool fMouseDownDeleteButton = false;
    bool fMouseDownTitleString = false;
    bool fHasDeleteButton = false;
    bool fHasCompleteCheckmark = false;
    bool fFailedBadge = false;
    bool fHasStatusIndicator = false;
    bool fHasScrollBar = false;
    std::function<void(SetRef)> fDeleteClicked;
    std::function<void()> fBadgeClicked;
};

// The "Status" column of an updating subscription: its spinner, painted
// from the tracker's values (the view repaints it on its 50 ms tick).
class SetProgressCell final : public kit::Cell {
public:
    explicit SetProgressCell(const SetPaneSource& source) : fSource(source) {}
    void setRow(int row, bool selected)
    {
        fRow = row;
        fSelected = selected;
        fFocused = false;
    }
    void setFocused(bool focused) { fFocused = focused; }
    void setLook(const SetRowLook& look) { fLook = look; }
    // The phase of indeterminate spinners (advanced by the view's tick).
    void setPhase(int phase) { fPhase = phase; }
    // What the prepared row's spinner shows; none when the set does not
    // update (the spinner is gone).
    std::optional<SpinnerValues> spinnerValues() const;

    void drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view) override;

private:
    const SetPaneSource& fSource;
    SetRowLook fLook;
    int fRow = -1;
    bool fSelected = false;
    bool fFocused = false;
    int fPhase = 0;
};

// The "Status" column of other rows: the set's status image.
class SetStatusCell final : public kit::Cell {
public:
    void drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view) override;
};

// Paints one of the set pane's named images in rect (status images,
// triangles, checkmark, delete button, status mark).
void paintSetPaneImage(QPainter& painter, const QString& name, const QRect& rect);

}  // namespace varn::ui::setpane
