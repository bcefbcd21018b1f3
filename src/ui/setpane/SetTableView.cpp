/*
 * Shows the sets as an indented outline list and turns presses, hovers, renames and folder toggles
 * into calls on the controller and the source. Rows share one cell object per kind, which
 * willDisplayCell sets up from the controller, the source and the theme for the row in hand.
 * Geometry is worked out in content coordinates and shifted by the scroll position for repaints.
 * Three pieces of state link the handlers: the row waiting for a rename, the row whose delete
 * button is hovered, and the folder whose toggle is being recorded. Folder flags are stored for
 * single toggles but not while stored flags are being applied.
 */
#include "ui/setpane/SetTableView.h"

#include "platform/NotificationCenter.h"
#include "ui/base/SetNames.h"
#include "ui/base/ThemeColorManager.h"
#include "ui/kit/Services.h"
#include "ui/setpane/SetViewController.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>

namespace varn::ui::setpane {

// The controller, the source and the two cells built on the source are used for the view's whole
// life, so both references must outlive it.
SetTableView::SetTableView(SetViewController& controller, SetPaneSource& source, QWidget* parent)
    : kit::OutlineView(parent), fController(controller), fSource(source), fSetCell(source), fProgressCell(source)
{
    rowModel().setColumns({{"Group", QString(), kit::OutlineView::kTriangleWidth},
                           {"Status", QString(), 22},
                           {"SetCell", QString(), 120}});
    applyColumnWidths();
    setOutlineDataSource(&controller);
    setOutlineTableColumn(kGroupColumn);
    horizontalHeader()->hide();
    // The last column takes the width left over, which is why applyColumnWidths passes over it and
    // its 120 is not set there.
    horizontalHeader()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // A click never takes the keyboard focus; it goes to the visible list.
    setFocusPolicy(Qt::TabFocus);
    setAllowsMultipleSelection(true);
    fSetCell.setDeleteClicked([this](SetRef set) { fController.deleteClickedForSet(set); });
    fSetCell.setBadgeClicked([this] { fController.badgeClicked(); });
    applyTheme(SetViewController::theme() == 0);
}

SetTableView::~SetTableView() = default;

// Also sets the row height and the indentation, so it has to run once before the first layout, as
// the constructor does. The row height includes the spacing. Outside the dark theme both triangle
// pixmaps are handed over null.
void SetTableView::applyTheme(bool darkTheme)
{
    fDarkTheme = darkTheme;
    fRowHeightValue = kRowHeight;
    fSpacing = QSize(0, kRowSpacing);
    setRowHeight(kRowHeight + kRowSpacing);
    setIndentationPerLevel(kIndentation);
    QPixmap collapsed;
    QPixmap expanded;
    if (darkTheme) {
        collapsed = QPixmap(16, 16);
        collapsed.fill(Qt::transparent);
        // Copied while still blank, so the right-pointing triangle painted next does not show up
        // in the expanded image. Both painters have ended before the pixmaps are passed on.
        expanded = collapsed;
        QPainter right(&collapsed);
        paintSetPaneImage(right, QStringLiteral("dTriRight"), QRect(0, 0, 16, 16));
        right.end();
        QPainter down(&expanded);
        paintSetPaneImage(down, QStringLiteral("dTriDown"), QRect(0, 0, 16, 16));
    }
    setTriangleImages(collapsed, expanded);
    viewport()->update();
}

// Built afresh on each call, so a changed theme colour shows at the next draw. White stands in
// where the theme has no colour.
SetRowLook SetTableView::rowLook() const
{
    SetRowLook look;
    look.darkTheme = fDarkTheme;
    const auto& colours = ThemeColorManager::sharedThemeColorManager();
    look.titleText = colours.setViewColor(2, 0).value_or(QColor(Qt::white));
    look.selectedTitleText = colours.setViewColor(3, 0).value_or(QColor(Qt::white));
    look.countText = colours.setViewColor(4, 0).value_or(QColor(Qt::white));
    return look;
}

bool SetTableView::windowIsKey() const
{
    return window() != nullptr && window()->isActiveWindow();
}

// The visible range excludes its end. With rows 3 to 9 visible (end 10) and rows 1 and 12
// selected, the search from 3 finds 12, which is not below 10, so the answer is -1.
int SetTableView::firstVisibleSelectedRow() const
{
    const kit::IndexSet::Range visible = rowsInRect(visibleRect());
    const int row = selectedRowIndexes().indexGreaterThanOrEqualTo(visible.first);
    return visible.count > 0 && row >= 0 && row < visible.end() ? row : -1;
}

int SetTableView::lastVisibleSelectedRow() const
{
    const kit::IndexSet::Range visible = rowsInRect(visibleRect());
    // An empty range has no last row to search back from, so it is answered before end() - 1 is
    // used.
    if (visible.count == 0)
        return -1;
    const int row = selectedRowIndexes().indexLessThanOrEqualTo(visible.end() - 1);
    return row >= visible.first ? row : -1;
}

// Splits the row at its middle. For row 4 at y 100 with height 20 the middle is 110: y 115 gives
// 5, while y 105 and exactly 110 give 3. The upper half of row 0 gives -1, and so does a list
// without rows.
int SetTableView::dropRowForPoint(const QPoint& point) const
{
    const int row = rowAtPoint(point);
    if (row < 0)
        return numberOfRows() - 1;
    const QRect frame = rectOfRow(row);
    const float middle = float(frame.y()) + float(frame.height()) / 2.0f;
    return float(point.y()) > middle ? row + 1 : row - 1;
}

void SetTableView::refreshRow(int row)
{
    // Rows out of range are ignored, so callers may pass -1 or a row that has gone since they
    // noted it.
    if (row < 0 || row >= numberOfRows())
        return;
    rowModel().reloadRows(row, 1);
    // rectOfRow is in content coordinates and the viewport wants its own: a row at y 300 with the
    // list scrolled by 250 is repainted at y 50.
    viewport()->update(rectOfRow(row).translated(-visibleRect().topLeft()));
    updateSpinnerTick();
}

void SetTableView::refreshCell(int row, int column)
{
    QRect frame = frameOfCellAtColumn(column, row);
    // The status cell's frame is shifted right by the row's level, so the unshifted part of the
    // column is added to repaint the whole stretch.
    if (column == kStatusColumn)
        frame = frame.united(rectOfColumn(kStatusColumn).intersected(rectOfRow(row)));
    viewport()->update(frame.translated(-visibleRect().topLeft()));
    updateSpinnerTick();
}

void SetTableView::refresh()
{
    viewport()->update();
    updateSpinnerTick();
}

void SetTableView::applyColumnWidths()
{
    const auto& columns = rowModel().columns();
    for (std::size_t column = 0; column + 1 < columns.size(); ++column)
        setColumnWidth(static_cast<int>(column), columns[column].width);
}

void SetTableView::reload()
{
    reloadData();
    applyColumnWidths();
    // Runs after the rows have been rebuilt, since it walks them from the top to open and close
    // folders as stored.
    setExpansionState(0);
    updateSpinnerTick();
}

// A negative row also cancels a rename still waiting on the timer.
void SetTableView::setEditRow(int row)
{
    fEditRow = row;
    if (row < 0)
        fRenameTimer.stop();
}

void SetTableView::editTitle()
{
    fRenameTimer.stop();
    // The selection may have changed during the delay, so the row must still be selected, and
    // alone, when the timer fires.
    if (fEditRow < 0 || !isRowSelected(fEditRow) || numberOfSelectedRows() > 1)
        return;
    if (fController.rowIsDownloading(fEditRow)) {
        kit::Services::sound().beep();
        return;
    }
    // The set cell is shared by the rows, so it is prepared for this row before it is asked for
    // its edit rectangle.
    kit::Cell* cell = preparedCellAtColumn(kSetCellColumn, fEditRow);
    if (cell == nullptr)
        return;
    editColumn(kSetCellColumn, fEditRow, fSetCell.editRectForFrame(frameOfCellAtColumn(kSetCellColumn, fEditRow)));
}

void SetTableView::setObjectValueForItem(const QString& text, int column, Item item)
{
    (void)column;
    fController.setObjectValueForItem(text, item);
}

void SetTableView::textDidEndEditing(int row, int column)
{
    (void)column;
    // Cleared before the row is redrawn. Both notifications below go out whichever kind of set the
    // row holds.
    fEditRow = -1;
    refreshRow(row);
    platform::NotificationCenter::Default().Post("ArchivesChanged");
    platform::NotificationCenter::Default().Post("FoldersChanged");
}

void SetTableView::setDeleteButtonHover(int row)
{
    const int old = fDeleteRow;
    // Stored before the refreshes, so the old row is redrawn without its hover look and the new
    // one with it. A row of -1 only clears the old one.
    fDeleteRow = row;
    if (old >= 0 && old != row)
        refreshRow(old);
    if (row >= 0)
        refreshRow(row);
}

QRect SetTableView::deleteButtonRectForRow(int row) const
{
    // The empty rectangle contains no point, so the hit tests in mouseDown and mouseMoveEvent need
    // no further check.
    if (!fController.hasDeleteButtonForRow(row))
        return {};
    return SetCellGeometry::deleteButtonRect(frameOfCellAtColumn(kSetCellColumn, row),
                                             verticalScrollBar()->isVisible());
}

// Brings the folders from row to the end of the list in line with their stored flags. The flag set
// here makes the expand and collapse handlers return early, so applying the stored state neither
// records it again nor re-enters this method.
void SetTableView::setExpansionState(int row)
{
    fIgnoreExpansionChanges = true;
    // The row count is read on each pass because opening a folder adds rows. If row 0 of two rows
    // opens to show two children, the count becomes 4 and row 1, now a child, is checked next.
    for (int current = std::max(row, 0); current < numberOfRows(); ++current) {
        const Item item = itemAtRow(current);
        if (!isExpandable(item))
            continue;
        const bool stored = fSource.storedExpanded(item);
        if (stored && !isItemExpanded(item))
            expandItem(item);
        else if (!stored && isItemExpanded(item))
            collapseItem(item);
    }
    fIgnoreExpansionChanges = false;
}

void SetTableView::itemWillExpand(Item item)
{
    // Only the first item is kept until its toggle is done, so folders that close along with it do
    // not replace it.
    if (!fIgnoreExpansionChanges && fNotifiedItem == nullptr)
        fNotifiedItem = item;
}

void SetTableView::itemWillCollapse(Item item)
{
    if (!fIgnoreExpansionChanges && fNotifiedItem == nullptr)
        fNotifiedItem = item;
}

void SetTableView::itemDidExpand(Item item)
{
    if (fIgnoreExpansionChanges)
        return;
    // Recorded before setExpansionState, which starts at this very row and would close the folder
    // again if its stored flag were still false.
    fSource.recordExpanded(item, true);
    // Folders inside open as they were stored.
    setExpansionState(rowForItem(item));
    if (fNotifiedItem == item)
        fNotifiedItem = nullptr;
    // The folder's badge shows only while it is collapsed.
    refreshRow(rowForItem(item));
}

void SetTableView::itemDidCollapse(Item item)
{
    if (fIgnoreExpansionChanges)
        return;
    // Folders collapsed along with their parent keep their stored flags.
    if (item == fNotifiedItem) {
        fSource.recordExpanded(item, false);
        fNotifiedItem = nullptr;
    }
    refreshRow(rowForItem(item));
}

// The triangle stays at the left edge whatever the row's level, and rows that cannot expand get an
// empty frame.
QRect SetTableView::frameOfOutlineCellAtRow(int row) const
{
    if (!isExpandable(itemAtRow(row)))
        return {};
    const QRect rowRect = rectOfRow(row);
    return QRect(0, rowRect.y(), kit::OutlineView::kTriangleWidth, rowRect.height());
}

QRect SetTableView::frameOfCellAtColumn(int column, int row) const
{
    const QRect rowRect = rectOfRow(row);
    if (rowRect.isEmpty())
        return {};
    const QRect columnRect = rectOfColumn(column);
    const QRect platform(columnRect.x(), rowRect.y(), columnRect.width(), rowRect.height());
    const int shift = levelForRow(row) * indentationPerLevel();
    switch (column) {
    case kGroupColumn:
        return QRect(0, rowRect.y(), kit::OutlineView::kTriangleWidth, rowRect.height());
    case kStatusColumn:
        return platform.translated(shift, 0);
    case kSetCellColumn: {
        const int x = platform.x() + shift;
        // The set cell runs from its indented start to the right edge: with a width of 200 and a
        // start at 60 it is 140 wide. A start beyond the edge gives 0, not a negative width.
        const int width = std::max(viewport()->width(), bounds().width()) - x;
        return QRect(x, rowRect.y(), std::max(width, 0), rowRect.height());
    }
    default:
        return platform;
    }
}

kit::Cell* SetTableView::dataCellForColumn(int column, int row)
{
    const SetRef set = fController.messageSetForRow(row);
    switch (column) {
    case kSetCellColumn:
        return &fSetCell;
    case kStatusColumn:
        // updateSpinnerTick tests the same condition to decide whether to animate, so the two must
        // change together.
        if (set != nullptr && fSource.typeOf(set) == kSetTypeSubscription && fSource.isUpdating(set))
            return &fProgressCell;
        return &fStatusCell;
    default:
        return nullptr;
    }
}

// Cells carry over what the previous row left in them, so the row's look, selection and hover are
// set here before the cell is used.
void SetTableView::willDisplayCell(kit::Cell& cell, int column, int row)
{
    const bool selected = isRowSelected(row);
    const bool focused = selected && windowIsKey() && hasFocus();
    const SetRowLook look = rowLook();
    if (&cell == &fSetCell && column == kSetCellColumn) {
        fSetCell.setLook(look);
        fSetCell.setHasDeleteButton(fController.messageSetForRow(row) != nullptr
                                    && fController.hasDeleteButtonForRow(row));
        fSetCell.setRow(row, selected);
        // Reads hasDeleteButton(), so it must follow setHasDeleteButton above.
        fSetCell.setDeleteHover(fSetCell.hasDeleteButton() && row == fDeleteRow);
        if (selected)
            fSetCell.setFocused(focused);
        fSetCell.establishQueuedRect(frameOfCellAtColumn(kSetCellColumn, row), verticalScrollBar()->isVisible());
    } else if (&cell == &fProgressCell) {
        fProgressCell.setLook(look);
        fProgressCell.setRow(row, selected);
        if (selected)
            fProgressCell.setFocused(focused);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(fRenameTimer.now().time_since_epoch()).count();
        // The phase comes from the clock and not from a counter, so spinners stay in step and an
        // extra redraw does not push them on. With an interval of 100 ms, 2500 ms would give 25 %
        // 12 = 1.
        fProgressCell.setPhase(int((elapsed / kit::OutlineView::kAnimationInterval.count()) % 12));
    }
}

// A refusal holds for one question: reading the answer sets it back to true.
bool SetTableView::selectionShouldChange()
{
    const bool answer = fSelectionShouldChange;
    fSelectionShouldChange = true;
    return answer;
}

// The checks here look at the selection and editing state from before the press, so they must come
// ahead of the base class's mouseDown, which handles the click itself.
void SetTableView::mouseDown(QMouseEvent* event)
{
    const bool wasEditing = editedRow() >= 0;
    setEditRow(-1);
    const QPoint point = viewPoint(event);
    const int row = rowAtPoint(point);
    const bool left = event->button() == Qt::LeftButton;
    const bool buttonClick = left && row >= 0 && fController.hasDeleteButtonForRow(row)
                             && (row == fDeleteRow || deleteButtonRectForRow(row).contains(point));
    // A press on a delete button keeps the selection.
    fSelectionShouldChange = !buttonClick;
    // A rename starts only from a press on the row that was already the sole selection of an
    // active window. The click that selects a row, or one that ends an edit, does not start the
    // timer.
    if (left && row >= 0 && numberOfSelectedRows() == 1 && isRowSelected(row) && windowIsKey() && !wasEditing
        && !buttonClick) {
        fEditRow = row;
        fRenameTimer.startOneShot(kRenameDelay, [this] { editTitle(); });
    }
    fController.establishFirstResponder();
    kit::OutlineView::mouseDown(event);
    // selectionShouldChange has put the flag back to true if it was asked during the press, so it
    // is set again for a question that comes after it. The next press decides afresh.
    if (buttonClick)
        fSelectionShouldChange = false;
    else if (left)
        fController.setTableClicked();
}

bool SetTableView::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Caught here because Qt's QWidget::event uses Tab and Backtab to move the focus before
        // keyPressEvent sees them. Both keys go to the same place and are consumed.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            fController.establishFirstResponder();
            return true;
        }
    }
    return kit::OutlineView::event(event);
}

// In the set column the name is offered only when it is wider than the title's space; in other
// columns it is given for any row with a set.
QString SetTableView::toolTipForCell(int row, int column)
{
    const SetRef set = fController.messageSetForRow(row);
    if (set == nullptr)
        return {};
    const QString name = displayName(fSource.nameBytes(set));
    if (column == kSetCellColumn) {
        kit::Cell* cell = preparedCellAtColumn(column, row);
        if (cell != nullptr) {
            const QRect available = fSetCell.editRectForFrame(frameOfCellAtColumn(column, row));
            if (QFontMetrics(SetCell::titleFont()).horizontalAdvance(name) <= available.width())
                return {};
        }
    }
    return PlainToolTip(name);
}

bool SetTableView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The event's position is relative to the viewport, so the scroll offsets are added before
        // looking up the row and column.
        const QPoint point = help->pos() + QPoint(horizontalOffset(), verticalOffset());
        const int row = rowAtPoint(point);
        const QString tip = row >= 0 ? toolTipForCell(row, columnAtPoint(point)) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    // No more moves arrive once the pointer has left, so the hover would otherwise stay lit.
    if (event->type() == QEvent::Leave && fDeleteRow >= 0)
        setDeleteButtonHover(-1);
    return kit::OutlineView::viewportEvent(event);
}

void SetTableView::mouseMoveEvent(QMouseEvent* event)
{
    if (trackingCell() == nullptr) {
        const QPoint point = viewPoint(event);
        const int row = rowAtPoint(point);
        const int hover = row >= 0 && deleteButtonRectForRow(row).contains(point) ? row : -1;
        if (hover != fDeleteRow)
            setDeleteButtonHover(hover);
    }
    kit::OutlineView::mouseMoveEvent(event);
}

// Looks at the visible rows only and stops at the first one updating. Since paintEvent calls it,
// scrolling such a row in or out starts or stops the animation.
void SetTableView::updateSpinnerTick()
{
    bool updating = false;
    const kit::IndexSet::Range rows = rowsInRect(visibleRect());
    for (int row = rows.first; row < rows.end() && !updating; ++row) {
        const SetRef set = fController.messageSetForRow(row);
        updating = set != nullptr && fSource.typeOf(set) == kSetTypeSubscription && fSource.isUpdating(set);
    }
    setAnimating(updating);
}

void SetTableView::paintEvent(QPaintEvent* event)
{
    kit::OutlineView::paintEvent(event);
    // Drawn after the base class so that it lies on top of the rows. A rectangle that is not empty
    // implies an indicator is set, so it is read below without a check.
    if (const QRect indicator = dropIndicatorRect(); !indicator.isEmpty()) {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = palette().color(QPalette::Highlight);
        if (fDropIndicator->onto) {
            painter.setPen(QPen(colour, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(indicator).adjusted(1, 1, -1, -1), 4, 4);
        } else {
            // A line with a ring at its start, as the platform draws it.
            const QRectF line(indicator);
            painter.fillRect(line.adjusted(4, 0, 0, 0), colour);
            painter.setPen(QPen(colour, 1.5));
            painter.setBrush(palette().color(QPalette::Base));
            painter.drawEllipse(QRectF(line.left(), line.center().y() - 2.5, 5, 5));
        }
    }
    updateSpinnerTick();
}

void SetTableView::setDropIndicator(std::optional<SetDropIndicator> indicator)
{
    if (indicator == fDropIndicator)
        return;
    fDropIndicator = indicator;
    viewport()->update();
}

// The result is in viewport coordinates. A line may name the row one past the last, meaning the
// end of the list, but dropping onto a row needs an existing one.
QRect SetTableView::dropIndicatorRect() const
{
    if (!fDropIndicator || fDropIndicator->row < 0)
        return {};
    const int rows = numberOfRows();
    const SetDropIndicator& drop = *fDropIndicator;
    const int width = viewport()->width();
    if (drop.onto) {
        if (drop.row >= rows)
            return {};
        return QRect(0, rowViewportPosition(drop.row), width, rowHeight(drop.row));
    }
    if (drop.row > rows)
        return {};
    // The line sits on the boundary above the row (below the last row).
    int y = 0;
    if (drop.row < rows)
        y = rowViewportPosition(drop.row);
    else if (rows > 0)
        y = rowViewportPosition(rows - 1) + rowHeight(rows - 1);
    // The line starts half a step inside its level: level 2 begins at two and a half indentations,
    // and a negative level counts as 0.
    const int x = kIndentation * std::max(drop.level, 0) + kIndentation / 2;
    // The 2-point line straddles the boundary, so one at 48 starts at 47, while one at 0 stays at
    // 0 to remain in view.
    return QRect(x, std::max(y - 1, 0), std::max(width - x, 1), 2);
}

void SetTableView::drawBackgroundInClipRect(QPainter& painter, const QRect& clip)
{
    if (!fDarkTheme) {
        painter.fillRect(clip, palette().color(QPalette::Base));
        return;
    }
    // Entry 0 is used for the active window and entry 1 otherwise; a fixed dark grey fills in when
    // the theme has neither.
    const std::optional<QColor> colour =
        ThemeColorManager::sharedThemeColorManager().setViewColor(windowIsKey() ? 0 : 1, 0);
    painter.fillRect(clip, colour.value_or(QColor(0x2b, 0x2d, 0x31)));
}

void SetTableView::highlightSelectionInClipRect(QPainter& painter, int row, const QRect& rowRect)
{
    if (!fDarkTheme) {
        kit::OutlineView::highlightSelectionInClipRect(painter, row, rowRect);
        return;
    }
    // These fills are fixed and do not come from the theme's colours; only the window's active
    // state picks between them.
    const QColor fill = windowIsKey() ? QColor::fromRgbF(0.38f, 0.41f, 0.44f) : QColor::fromRgbF(0.28f, 0.29f, 0.34f);
    painter.fillRect(rowRect, fill);
}

}  // namespace varn::ui::setpane
