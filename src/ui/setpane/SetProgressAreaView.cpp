/*
 * Keeps a strip of progress rows at the foot of a pane and moves the widgets around it to make
 * room. The strip's controller lists the rows; adding a row, removing one, collapsing the strip
 * and resizing the pane all end in layoutFor. That method sets the strip's height first, then
 * places rows, buttons and outline from the numbers in ProgressFootLayout. Pane frames are worked
 * out bottom-up and flipped to Qt's coordinates as the last step, so they depend on the pane's
 * current height.
 */
#include "ui/setpane/SetProgressAreaView.h"

#include "ui/browser/SetProgressView.h"

#include <QEvent>

#include <algorithm>

namespace varn::ui::setpane {

namespace {

int ProgressPaneHeight(const QWidget* pane) { return pane != nullptr ? pane->height() : 0; }

}  // namespace

// The hidden case is not the formula with 0: Drafts then sits at 107, not 103. One row gives a
// height of 30 and origins 54, 83, 115 and 133.
std::array<int, 4> ProgressFootLayout::buttonOrigins(int areaHeight)
{
    if (areaHeight <= 0)
        return {28, 57, 89, 107};
    return {areaHeight + 24, areaHeight + 53, areaHeight + 85, areaHeight + 103};
}

// Three rows give 60, 30 and 0; no rows give an empty list.
std::vector<int> ProgressFootLayout::rowOrigins(std::size_t rows)
{
    std::vector<int> origins(rows);
    for (std::size_t i = 0; i < rows; ++i)
        origins[i] = int(rows - 1 - i) * kRowHeight;
    return origins;
}

// One row and a Drafts button 20 high give 133 + 20 + 3 = 156; without the button it is 30 + 110 =
// 140.
int ProgressFootLayout::outlineBottom(int areaHeight, bool hasDrafts, int draftsHeight)
{
    if (!hasDrafts)
        return areaHeight <= 0 ? 110 : areaHeight + 110;
    return buttonOrigins(areaHeight)[kDrafts] + draftsHeight + 3;
}

SetProgressArea::SetProgressArea(QWidget* pane, QPoint origin, browser::ProgressWorld& world)
    : QWidget(pane),
      fPane(pane),
      fOrigin(origin),
      fController(std::make_unique<browser::SetProgressAreaController>(*this, world))
{
    // The controller must exist by now, because layoutFor reads its row list.
    hideProgressArea(false);
    if (pane != nullptr)
        pane->installEventFilter(this);
}

SetProgressArea::~SetProgressArea() { fController.reset(); }


void SetProgressArea::placeBottomUp(QWidget* widget, const QRect& frame)
{
    if (widget == nullptr)
        return;
    // In a pane 400 high, a frame at y 30 with height 30 lands at Qt's y 340.
    widget->setGeometry(frame.x(), ProgressPaneHeight(fPane) - frame.y() - frame.height(), frame.width(), frame.height());
}

QRect SetProgressArea::paneFrameOf(const QWidget* widget) const
{
    const QRect g = widget->geometry();
    return {g.x(), ProgressPaneHeight(fPane) - g.y() - g.height(), g.width(), g.height()};
}

QRect SetProgressArea::areaFrame() const { return {fOrigin.x(), fOrigin.y(), width(), fAreaHeight}; }

QRect SetProgressArea::rowFrame(const browser::SetProgressView* row) const
{
    const QRect g = row->geometry();
    return {g.x(), fAreaHeight - g.y() - g.height(), g.width(), g.height()};
}

void SetProgressArea::layoutFor(std::size_t rows)
{
    const int paneWidth = fPane != nullptr ? fPane->width() : width();
    fAreaHeight = int(rows) * ProgressFootLayout::kRowHeight;
    placeBottomUp(this, QRect(fOrigin.x(), fOrigin.y(), paneWidth, fAreaHeight));

    const auto& views = fController->progressViews();
    // The strip takes its height from rows, but no more views are placed than the controller
    // lists.
    const std::size_t placed = std::min(rows, views.size());
    const std::vector<int> origins = ProgressFootLayout::rowOrigins(placed);
    for (std::size_t i = 0; i < placed; ++i) {
        browser::SetProgressView* row = views[i];
        if (row->parentWidget() != this)
            row->setParent(this);
        // Inside the strip: bottom-up y to Qt's top-down.
        row->setGeometry(0, fAreaHeight - origins[i] - ProgressFootLayout::kRowHeight, paneWidth,
                         ProgressFootLayout::kRowHeight);
        row->show();
    }

    const std::array<int, 4> ys = ProgressFootLayout::buttonOrigins(fAreaHeight);
    for (int b = 0; b < 4; ++b) {
        if (QWidget* button = fWidgets.buttons[b]) {
            const QRect old = paneFrameOf(button);
            placeBottomUp(button, QRect(old.x(), ys[b], old.width(), old.height()));
        }
    }
    if (QWidget* outline = fWidgets.outline) {
        // The top edge stays; the bottom follows the Drafts button.
        const QRect old = paneFrameOf(outline);
        const int top = old.y() + old.height();
        QWidget* drafts = fWidgets.buttons[ProgressFootLayout::kDrafts];
        const int bottom = ProgressFootLayout::outlineBottom(fAreaHeight, drafts != nullptr,
                                                             drafts != nullptr ? drafts->height() : 0);
        // If the bottom would rise past the old top, the height stops at 0 instead of going
        // negative.
        placeBottomUp(outline, QRect(old.x(), bottom, old.width(), std::max(0, top - bottom)));
    }
    setVisible(rows > 0);
    // The callback is still empty when the constructor does its first layout.
    if (fAreaHeightChanged)
        fAreaHeightChanged(fAreaHeight);
}

void SetProgressArea::addProgressView(browser::SetProgressView* row, bool)
{
    if (row == nullptr)
        return;
    // The row itself is only checked for null; its place comes from the controller's list.
    layoutFor(fController->numProgressViews());
}

void SetProgressArea::removeProgressView(browser::SetProgressView* row, bool animate)
{
    if (fAreaHeight == 0)
        hideProgressArea(false);
    if (row != nullptr)
        row->hide();
    // The count is read as the controller's list stands now, so the last row's removal collapses
    // the strip.
    if (fController->numProgressViews() == 0) {
        hideProgressArea(animate);
        return;
    }
    layoutFor(fController->numProgressViews());
}

void SetProgressArea::hideProgressArea(bool)
{
    // The rows still listed stay out of sight with the strip.
    for (QObject* child : children())
        if (auto* row = dynamic_cast<browser::SetProgressView*>(child); row != nullptr && fController &&
            fController->indexOf(row) < 0)
            row->hide();
    layoutFor(0);
}

void SetProgressArea::paneResized() { layoutFor(fController->numProgressViews()); }

bool SetProgressArea::eventFilter(QObject* watched, QEvent* event)
{
    // A resize is only observed here; the event still goes on to the pane.
    if (watched == fPane && event->type() == QEvent::Resize)
        paneResized();
    return QWidget::eventFilter(watched, event);
}

}  // namespace varn::ui::setpane
