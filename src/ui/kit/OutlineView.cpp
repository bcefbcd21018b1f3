/*
 * Shows a tree from a data source as a flat list of rows in a table. Reloading walks the expanded
 * items in preorder into rows of item and level; expanding and collapsing then insert or remove
 * only the rows beneath one item. Painting, tooltips, editing and the start of mouse tracking
 * fetch a cell through preparedCellAtColumn, which fills it for one row and column just before
 * use. Row, column and cell rectangles are in content coordinates: viewport positions plus the
 * scroll offsets. A press decides between triangle, selection, drag and cell tracking; move and
 * release finish what it began.
 */
#include "ui/kit/OutlineView.h"

#include "ui/kit/ContextMenu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QToolTip>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace varn::ui::kit {

namespace {

// Deeper than any real outline; a data source that loops stops here.
constexpr int kOutlineMaxDepth = 256;

// The one-line editor: Return commits, Escape cancels, losing the focus
// commits.
class OutlineFieldEditor final : public QLineEdit {
public:
    OutlineFieldEditor(QWidget* parent, std::function<void(bool)> done) : QLineEdit(parent), fDone(std::move(done)) {}
    void setDone(std::function<void(bool)> done) { fDone = std::move(done); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape and Return stop here and do not reach QLineEdit. The callback hides the editor,
        // which can bring a focus-out and a second call with true; the view ignores it because the
        // editor is no longer its current one.
        if (event->key() == Qt::Key_Escape) {
            if (fDone)
                fDone(false);
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (fDone)
                fDone(true);
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        if (fDone)
            fDone(true);
    }

private:
    std::function<void(bool)> fDone;
};

bool isSelectionKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    // A counts only with Control, where it selects everything; a plain A is left to the base
    // class.
    case Qt::Key_A:
        return (event->modifiers() & Qt::ControlModifier) != 0;
    default:
        return false;
    }
}

}  // namespace

OutlineView::OutlineView(QWidget* parent) : TableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    connectHeader(horizontalHeader());
}

// A replacement header starts without this view's signal connections and movable setting, so both
// are applied again; otherwise sorting by click, refused moves and double-click sizing would stop
// working.
void OutlineView::setColumnHeader(QHeaderView* header)
{
    setHorizontalHeader(header);
    header->setSectionsMovable(fAllowsColumnReorderingFlag);
    connectHeader(header);
}

void OutlineView::connectHeader(QHeaderView* header)
{
    // Qt reports a move after making it, so a refused one is undone. If the column at visual
    // position 0 was dropped at 2, moveSection(2, 0) puts it back. That call emits sectionMoved
    // again, and fMovingBack keeps the echo from being judged or reported as a move.
    QObject::connect(header, &QHeaderView::sectionMoved, this, [this](int logical, int from, int to) {
        if (fMovingBack)
            return;
        if (!shouldReorderColumn(logical, from, to)) {
            fMovingBack = true;
            horizontalHeader()->moveSection(to, from);
            fMovingBack = false;
            return;
        }
        columnDidMove(from, to);
    });
    // Asked at the press, before there is a destination, so shouldReorderColumn gets -1 as its
    // target and overrides must accept that value.
    QObject::connect(header, &QHeaderView::sectionPressed, this, [this](int logical) {
        // Columns that may not move cannot even begin to.
        if (fAllowsColumnReorderingFlag)
            horizontalHeader()->setSectionsMovable(shouldReorderColumn(logical, visualIndexOfColumn(logical), -1));
    });
    QObject::connect(header, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (logical < 0 || logical >= static_cast<int>(rowModel().columns().size()))
            return;
        const RowModel::Column& column = rowModel().columns()[static_cast<std::size_t>(logical)];
        if (column.sortKey.empty())
            return;
        std::vector<RowModel::SortDescriptor> descriptors = fSortDescriptors;
        // A click on the leading sort column flips its direction. Any other column moves to the
        // front with its default direction and the rest stay as tie-breakers: with name, size in
        // force, a click on size gives size, name. The erase keeps a key from appearing twice.
        if (!descriptors.empty() && descriptors.front().key == column.sortKey) {
            descriptors.front().ascending = !descriptors.front().ascending;
        } else {
            std::erase_if(descriptors, [&](const RowModel::SortDescriptor& d) { return d.key == column.sortKey; });
            descriptors.insert(descriptors.begin(), {column.sortKey, column.sortAscending});
        }
        setSortDescriptors(std::move(descriptors));
    });
    QObject::connect(header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int logical) {
        horizontalHeader()->resizeSection(logical, sizeToFitWidthOfColumn(logical));
    });
}

OutlineView::~OutlineView()
{
    if (fTrackingCell != nullptr)
        fTrackingCell->cancelTracking();
}

void OutlineView::setAllowsColumnReordering(bool allows)
{
    // The flag is kept apart from the header's own setting because each press changes the latter
    // for the pressed column, and a replacement header takes its initial value from here.
    fAllowsColumnReorderingFlag = allows;
    horizontalHeader()->setSectionsMovable(allows);
}

int OutlineView::visualIndexOfColumn(int column) const
{
    return horizontalHeader()->visualIndex(column);
}

bool OutlineView::shouldReorderColumn(int column, int from, int to)
{
    (void)column, (void)from, (void)to;
    return true;
}

void OutlineView::setSortDescriptors(std::vector<RowModel::SortDescriptor> descriptors)
{
    // Equal descriptors end here, so the callback runs only for a real change. The new order is
    // stored first so that the callback can read it; the rows themselves are not sorted here.
    if (descriptors == fSortDescriptors)
        return;
    fSortDescriptors = std::move(descriptors);
    if (fSortChanged)
        fSortChanged();
}

int OutlineView::cellSizeWidth(Cell& cell, int column, int row)
{
    (void)column, (void)row;
    return fontMetrics().horizontalAdvance(cell.stringValue()) + 6;
}

// Measures only rows near the visible ones, so the cost does not grow with the outline. With rows
// 100 up to 130 visible it looks at 50 up to 180. The width starts at the column's minimum, and
// the loop ends early once the maximum is reached. An unknown column gives 0.
int OutlineView::sizeToFitWidthOfColumn(int column)
{
    if (column < 0 || column >= static_cast<int>(rowModel().columns().size()))
        return 0;
    const RowModel::Column& info = rowModel().columns()[static_cast<std::size_t>(column)];
    const IndexSet::Range visible = rowsInRect(visibleRect());
    const int first = std::max(visible.first - 50, 0);
    const int end = std::min(numberOfRows(), visible.end() + 50);
    int width = info.minWidth;
    for (int row = first; row < end && width < info.maxWidth; ++row)
        if (Cell* cell = preparedCellAtColumn(column, row))
            width = std::max(width, cellSizeWidth(*cell, column, row));
    return std::min(width, info.maxWidth);
}

// Returning null means the rows cannot be dragged: mouseMoveEvent then starts no drag. A subclass
// that returns data hands it over to the QDrag.
QMimeData* OutlineView::mimeDataForRows(const IndexSet& rows)
{
    (void)rows;
    return nullptr;
}

QPixmap OutlineView::dragImageForRows(const IndexSet& rows)
{
    std::vector<int> columns;
    for (int column = 0; column < rowModel().columnCount(); ++column)
        if (!isColumnHidden(column))
            columns.push_back(column);
    return dragImageForRowsWithColumns(rows, columns);
}

QPixmap OutlineView::dragImageForRowsWithColumns(const IndexSet& rows, const std::vector<int>& columns)
{
    // Only the visible rows of the drag are drawn (a drag of a million rows
    // paints what the user sees).
    const QRect visible = visibleRect();
    const IndexSet::Range shown = rowsInRect(visible);
    // The image covers the union of the shown rows, so unselected rows between them stay as
    // transparent gaps. If none of the dragged rows is visible the area is empty and a null pixmap
    // is returned, which the caller leaves unset.
    QRect area;
    rows.forEach([&](int row) {
        if (row >= shown.first && row < shown.end())
            area = area.united(rectOfRow(row));
    });
    if (area.isEmpty())
        return {};
    QPixmap image(area.size());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Cell frames are in content coordinates; this shift puts the top left of the area at the
    // image's origin.
    painter.translate(-area.topLeft());
    rows.forEach([&](int row) {
        if (row < shown.first || row >= shown.end())
            return;
        for (int column : columns) {
            Cell* cell = preparedCellAtColumn(column, row);
            const QRect frame = frameOfCellAtColumn(column, row);
            if (!cell || frame.isEmpty())
                continue;
            painter.save();
            painter.setClipRect(frame);
            cell->drawWithFrame(painter, frame, this);
            painter.restore();
        }
    });
    painter.end();
    return image;
}

QMenu* OutlineView::menuForEvent(QContextMenuEvent* event)
{
    (void)event;
    return fMenu;
}

void OutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    if (QMenu* menu = menuForEvent(event))
        popUpContextMenu(*menu, *this, event->globalPos());
    // Accepted even without a menu, so the event does not travel on to the parent widget.
    event->accept();
}

QString OutlineView::toolTipForCell(Cell& cell, const QRect& frame, int column, int row)
{
    (void)cell, (void)frame, (void)column, (void)row;
    return {};
}

std::optional<QCursor> OutlineView::cursorForPoint(const QPoint& point) const
{
    (void)point;
    return std::nullopt;
}

bool OutlineView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The event's position is relative to the viewport, while rowAtPoint and the cell frames
        // expect content coordinates.
        const QPoint point = help->pos() + QPoint(horizontalOffset(), verticalOffset());
        const int row = rowAtPoint(point);
        const int column = row >= 0 ? columnAtPoint(point) : -1;
        QString tip;
        if (Cell* cell = column >= 0 ? preparedCellAtColumn(column, row) : nullptr)
            tip = toolTipForCell(*cell, frameOfCellAtColumn(column, row), column, row);
        // An empty text hides a tip left over from another cell instead of leaving it on screen.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return TableView::viewportEvent(event);
}

// Only stores the pointer; the rows stay as they were until reloadData. The view does not delete
// the source, so it must outlive its use here.
void OutlineView::setOutlineDataSource(const OutlineDataSource* source)
{
    fSource = source;
}

void OutlineView::setTriangleImages(QPixmap collapsed, QPixmap expanded)
{
    fCollapsedImage = std::move(collapsed);
    fExpandedImage = std::move(expanded);
    viewport()->update();
}

// True only with a source and a non-null item, so code that has passed this check uses fSource
// without testing it again. Null stands for the root when children are asked for, but it never
// counts as an expandable row.
bool OutlineView::isExpandable(Item item) const
{
    return fSource != nullptr && item != nullptr && fSource->isItemExpandable(item);
}

// Adds the item and then, if it is open, its children one level deeper, so a subtree is always one
// unbroken run of rows after its parent. The row removal and insertion in expandItem, collapseItem
// and reloadItem rely on that order. Null items are skipped, and levels 0 to 256 are accepted,
// which ends the recursion on a source that loops.
void OutlineView::appendVisibleRows(Item item, int level, std::vector<RowModel::Row>& rows) const
{
    if (item == nullptr || level > kOutlineMaxDepth)
        return;
    rows.push_back({item, level});
    // The expansion set answers first: asking the source whether a row
    // can open costs more, and most rows are closed.
    if (!isItemExpanded(item) || !isExpandable(item))
        return;
    const int count = fSource->numberOfChildrenOfItem(item);
    for (int index = 0; index < count; ++index)
        appendVisibleRows(fSource->child(index, item), level + 1, rows);
}

void OutlineView::reloadData() { reloadDataFromTopLevel(topLevelItems()); }

std::vector<OutlineView::Item> OutlineView::topLevelItems() const
{
    std::vector<Item> items;
    if (fSource != nullptr) {
        const int count = fSource->numberOfChildrenOfItem(nullptr);
        // A negative count is treated as no children; converted directly to size_t it would ask
        // for an enormous reservation.
        items.reserve(static_cast<std::size_t>(std::max(count, 0)));
        for (int index = 0; index < count; ++index)
            items.push_back(fSource->child(index, nullptr));
    }
    return items;
}

// Takes the top-level items from the caller, so a list already fetched need not be asked for
// again. Without a source the outline becomes empty, whatever the list holds.
void OutlineView::reloadDataFromTopLevel(const std::vector<Item>& topLevel)
{
    std::vector<RowModel::Row> rows;
    if (fSource != nullptr) {
        rows.reserve(topLevel.size());
        for (Item item : topLevel)
            appendVisibleRows(item, 0, rows);
    }
    replaceRows(std::move(rows));
}

void OutlineView::replaceRows(std::vector<RowModel::Row> rows)
{
    // The tracked cell was set up for a row that may not survive the reset, so tracking is
    // cancelled before the rows change.
    if (fTrackingCell != nullptr) {
        fTrackingCell->cancelTracking();
        fTrackingCell = nullptr;
    }
    rowModel().resetRows(std::move(rows));
    viewport()->update();
}

// Works out which items a reload would put in rows 0 to lastRow, without touching the model. Whole
// top-level subtrees are walked until there are enough rows, then the surplus is cut: with lastRow
// 4 and three visible rows under each top-level item, two are walked, giving 6 rows, and 5 are
// returned. A negative lastRow gives an empty list.
std::vector<OutlineView::Item> OutlineView::itemsOfReloadUpTo(int lastRow) const
{
    std::vector<RowModel::Row> rows;
    if (fSource != nullptr && lastRow >= 0) {
        const int count = fSource->numberOfChildrenOfItem(nullptr);
        for (int index = 0; index < count && static_cast<int>(rows.size()) <= lastRow; ++index)
            appendVisibleRows(fSource->child(index, nullptr), 0, rows);
    }
    std::vector<Item> items;
    items.reserve(std::min(rows.size(), static_cast<std::size_t>(lastRow + 1)));
    for (std::size_t row = 0; row < rows.size() && static_cast<int>(row) <= lastRow; ++row)
        items.push_back(rows[row].item);
    return items;
}

// The same walk over top-level items the caller already has, so the source is not asked for them
// again.
std::vector<OutlineView::Item> OutlineView::itemsOfReloadUpTo(int lastRow, const std::vector<Item>& topLevel) const
{
    std::vector<RowModel::Row> rows;
    if (fSource != nullptr && lastRow >= 0)
        for (std::size_t index = 0; index < topLevel.size() && static_cast<int>(rows.size()) <= lastRow; ++index)
            appendVisibleRows(topLevel[index], 0, rows);
    std::vector<Item> items;
    items.reserve(std::min(rows.size(), static_cast<std::size_t>(lastRow + 1)));
    for (std::size_t row = 0; row < rows.size() && static_cast<int>(row) <= lastRow; ++row)
        items.push_back(rows[row].item);
    return items;
}

// Refreshes a shown item and, on request, rebuilds the rows below it if it is open. An item that
// has no row is ignored. Items further down keep their expansion state, because the new rows are
// gathered from the same expansion set.
void OutlineView::reloadItem(Item item, bool reloadChildren)
{
    const int row = rowForItem(item);
    if (row < 0)
        return;
    if (reloadChildren && isItemExpanded(item)) {
        const int shown = rowModel().descendantCount(row);
        if (shown > 0)
            rowModel().removeRows(row + 1, shown);
        std::vector<RowModel::Row> rows;
        const int level = levelForRow(row);
        // An item marked as expanded may no longer be expandable; its old child rows are then
        // removed and none are added.
        const int count = isExpandable(item) ? fSource->numberOfChildrenOfItem(item) : 0;
        for (int index = 0; index < count; ++index)
            appendVisibleRows(fSource->child(index, item), level + 1, rows);
        if (!rows.empty())
            rowModel().insertRows(row + 1, std::move(rows));
    }
    rowModel().reloadRows(row, 1);
    viewport()->update();
}

int OutlineView::levelForItem(Item item) const
{
    const int row = rowForItem(item);
    return row >= 0 ? levelForRow(row) : -1;
}

// Rows hold no parent link, so this walks upwards to the nearest row with a smaller level. With
// levels 0, 1, 2, 2, 1, the parent of row 3 is row 1, as row 2 is a sibling. Null is returned both
// for a top-level item and for one without a row.
OutlineView::Item OutlineView::parentForItem(Item item) const
{
    const int row = rowForItem(item);
    if (row < 0)
        return nullptr;
    const int level = levelForRow(row);
    if (level == 0)
        return nullptr;
    for (int above = row - 1; above >= 0; --above)
        if (levelForRow(above) < level)
            return itemAtRow(above);
    return nullptr;
}

// Changes only the expansion state of the item and its expandable descendants; the callers bring
// the rows into line. An explicit stack replaces recursion, and depth is counted from the given
// item rather than from the root, ending the descent on a source that loops.
void OutlineView::setExpandedDeep(Item item, bool expanded)
{
    std::vector<std::pair<Item, int>> pending{{item, 0}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!isExpandable(current) || depth > kOutlineMaxDepth)
            continue;
        rowModel().setItemExpanded(current, expanded);
        const int count = fSource->numberOfChildrenOfItem(current);
        for (int index = 0; index < count; ++index)
            pending.emplace_back(fSource->child(index, current), depth + 1);
    }
}

void OutlineView::expandItem(Item item, bool expandChildren)
{
    // An open item still goes on when its children are to be expanded too, since closed items may
    // lie below it.
    if (!isExpandable(item) || (isItemExpanded(item) && !expandChildren))
        return;
    const int row = rowForItem(item);
    // An item without a row, for instance inside a closed parent, only has its state recorded. Its
    // rows appear when the parent opens, and the will and did hooks are not called.
    if (row < 0) {
        if (expandChildren)
            setExpandedDeep(item, true);
        else
            rowModel().setItemExpanded(item, true);
        return;
    }
    itemWillExpand(item);
    if (expandChildren)
        setExpandedDeep(item, true);
    else
        rowModel().setItemExpanded(item, true);
    // A deep expansion of an already open item has child rows on show; they are removed first, or
    // the rebuilt ones would appear twice.
    const int shown = rowModel().descendantCount(row);
    if (shown > 0)
        rowModel().removeRows(row + 1, shown);
    std::vector<RowModel::Row> rows;
    const int level = levelForRow(row);
    const int count = fSource->numberOfChildrenOfItem(item);
    for (int index = 0; index < count; ++index)
        appendVisibleRows(fSource->child(index, item), level + 1, rows);
    if (!rows.empty())
        rowModel().insertRows(row + 1, std::move(rows));
    viewport()->update();
    itemDidExpand(item);
}

void OutlineView::collapseItem(Item item, bool collapseChildren)
{
    // A closed item still goes on for a deep collapse, which clears the state of descendants that
    // would otherwise reappear open at the next expansion.
    if (!isExpandable(item) || (!isItemExpanded(item) && !collapseChildren))
        return;
    const int row = rowForItem(item);
    if (row < 0) {
        if (collapseChildren)
            setExpandedDeep(item, false);
        else
            rowModel().setItemExpanded(item, false);
        return;
    }
    itemWillCollapse(item);
    // The row number was taken before itemWillCollapse ran, so an override of that hook must leave
    // the rows above the item in place.
    const int shown = rowModel().descendantCount(row);
    if (shown > 0)
        rowModel().removeRows(row + 1, shown);
    if (collapseChildren)
        setExpandedDeep(item, false);
    else
        rowModel().setItemExpanded(item, false);
    viewport()->update();
    itemDidCollapse(item);
}

// The header gives section positions in content coordinates, so no scroll offset is applied. A
// hidden column has size 0 and therefore an empty rectangle, which the frame methods turn into no
// frame.
QRect OutlineView::rectOfColumn(int column) const
{
    const QHeaderView* columns = horizontalHeader();
    if (column < 0 || column >= columns->count())
        return {};
    return QRect(columns->sectionPosition(column), 0, columns->sectionSize(column), std::max(bounds().height(), 0));
}

QRect OutlineView::frameOfCellAtColumn(int column, int row) const
{
    const QRect rowRect = rectOfRow(row);
    const QRect columnRect = rectOfColumn(column);
    if (rowRect.isEmpty() || columnRect.isEmpty())
        return {};
    QRect frame(columnRect.x(), rowRect.y(), columnRect.width(), rowRect.height());
    if (column == fOutlineColumn) {
        // Room for the triangle is kept on each row, expandable or not, so texts on one level line
        // up. A deep row in a narrow column is held to one pixel of width: at x 0 and width 100, a
        // shift of 120 is cut back to a left edge of 99.
        const int shift = levelForRow(row) * fIndentation + kTriangleWidth;
        frame.setLeft(std::min(frame.left() + shift, frame.right()));
    }
    return frame;
}

// Drawing and clicking both use this rectangle, so the triangle responds where it is painted. It
// is empty for an item that cannot be expanded, which means no triangle and no hit.
QRect OutlineView::frameOfOutlineCellAtRow(int row) const
{
    if (!isExpandable(itemAtRow(row)))
        return {};
    const QRect rowRect = rectOfRow(row);
    const QRect columnRect = rectOfColumn(fOutlineColumn);
    if (rowRect.isEmpty() || columnRect.isEmpty())
        return {};
    return QRect(columnRect.x() + levelForRow(row) * fIndentation, rowRect.y(), kTriangleWidth, rowRect.height());
}

int OutlineView::columnAtPoint(const QPoint& point) const
{
    // logicalIndexAt expects a position in the header's viewport and adds the scroll offset
    // itself, so the offset is taken off the content point first. Beyond the last column the
    // result is -1.
    const int column = horizontalHeader()->logicalIndexAt(point.x() - horizontalHeader()->offset());
    return column;
}

// The default gives the same cell for every row and column, so a prepared cell holds its contents
// only until the next one is prepared. Callers use it at once and do not collect cells.
Cell* OutlineView::dataCellForColumn(int column, int row)
{
    (void)column, (void)row;
    return &fTextCell;
}

void OutlineView::willDisplayCell(Cell& cell, int column, int row)
{
    (void)cell, (void)column, (void)row;
}

Cell* OutlineView::preparedCellAtColumn(int column, int row)
{
    if (row < 0 || row >= numberOfRows() || column < 0 || column >= rowModel().columnCount())
        return nullptr;
    Cell* cell = dataCellForColumn(column, row);
    if (cell == nullptr)
        return nullptr;
    const Item item = itemAtRow(row);
    cell->setRepresentedObject(item);
    cell->setObjectValue(fSource != nullptr ? fSource->objectValue(column, item)
                                            : rowModel().data(rowModel().index(row, column), Qt::DisplayRole));
    // Called last, so an override sees the item and value already set and can still change them
    // for this row.
    willDisplayCell(*cell, column, row);
    return cell;
}

QPoint OutlineView::viewPoint(const QMouseEvent* event) const
{
    return event->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
}

void OutlineView::mouseDown(QMouseEvent* event)
{
    const QPoint point = viewPoint(event);
    fClickedRow = rowAtPoint(point);
    fClickedColumn = fClickedRow >= 0 ? columnAtPoint(point) : -1;
    if (fEditor != nullptr)
        endEditing(true);
    const bool left = event->button() == Qt::LeftButton;
    // A press on the triangle is used up here: it neither changes the selection nor starts a drag.
    // Alt applies the change to the whole subtree.
    if (left && fClickedRow >= 0 && frameOfOutlineCellAtRow(fClickedRow).contains(point)) {
        const Item item = itemAtRow(fClickedRow);
        const bool deep = (event->modifiers() & Qt::AltModifier) != 0;
        if (isItemExpanded(item))
            collapseItem(item, deep);
        else
            expandItem(item, deep);
        return;
    }
    // A plain press on a selected row leaves the selection alone when rows can be dragged;
    // otherwise a drag of several rows would shrink to the one pressed. If no drag follows,
    // mouseReleaseEvent selects that single row.
    const bool pressedSelected = fClickedRow >= 0 && isRowSelected(fClickedRow) &&
                                 !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    if (selectionShouldChange() && !(left && pressedSelected && fAllowsRowDragging))
        TableView::mouseDown(event);
    // Tested after the base class has had the press, so a row which this press selected can be
    // dragged at once.
    fDragCandidate = left && fAllowsRowDragging && fClickedRow >= 0 && isRowSelected(fClickedRow);
    fPressPoint = event->position().toPoint();
    if (!left || fClickedRow < 0 || fClickedColumn < 0)
        return;
    Cell* cell = preparedCellAtColumn(fClickedColumn, fClickedRow);
    if (cell == nullptr)
        return;
    const QRect frame = frameOfCellAtColumn(fClickedColumn, fClickedRow);
    // The cell must both report a trackable hit and agree to track; from then on moves and the
    // release go to it, and no row drag starts.
    if ((cell->hitTest(point, frame) & kCellHitTrackableArea) != 0 && cell->startTracking(point, frame, this)) {
        fTrackingCell = cell;
        viewport()->update();
    }
}

void OutlineView::mouseMoveEvent(QMouseEvent* event)
{
    if (const std::optional<QCursor> cursor = cursorForPoint(viewPoint(event)))
        viewport()->setCursor(*cursor);
    else
        viewport()->unsetCursor();
    // The pointer must travel far enough before a press becomes a drag. Given a start distance of
    // 10, a move of 6 across and 5 down counts as 11 and starts it.
    if (fDragCandidate && fTrackingCell == nullptr && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - fPressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before exec, which returns only when the drag is over, so further moves cannot
        // begin a second one.
        fDragCandidate = false;
        const IndexSet rows = selectedRowIndexes();
        if (QMimeData* data = mimeDataForRows(rows)) {
            auto* drag = new QDrag(this);
            drag->setMimeData(data);
            const QPixmap image = dragImageForRows(rows);
            if (!image.isNull())
                drag->setPixmap(image);
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        }
        return;
    }
    if (fTrackingCell != nullptr) {
        if (fTrackingCell->continueTracking(viewPoint(event)))
            viewport()->update();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void OutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    // A press on a selected row that did not become a drag selects that
    // row as a plain click would have.
    if (fDragCandidate && event->button() == Qt::LeftButton && fClickedRow >= 0 && selectionShouldChange() &&
        numberOfSelectedRows() > 1 && (event->position().toPoint() - fPressPoint).manhattanLength() <
                                          QApplication::startDragDistance())
        selectRowIndexes(IndexSet(fClickedRow), false);
    fDragCandidate = false;
    if (fTrackingCell != nullptr) {
        Cell* cell = fTrackingCell;
        // Cleared before the cell is told, so that if its action reloads the outline, replaceRows
        // finds no tracking left to cancel.
        fTrackingCell = nullptr;
        cell->stopTracking(viewPoint(event));
        viewport()->update();
    }
    QTableView::mouseReleaseEvent(event);
    // The clicked row belongs to the press (and the menu it opened).
    fClickedRow = -1;
    fClickedColumn = -1;
}

bool OutlineView::keyDown(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        const bool expand = event->key() == Qt::Key_Right;
        const bool deep = (event->modifiers() & Qt::AltModifier) != 0;
        // The items are collected first because each expansion or collapse shifts the rows below.
        // With rows 2 and 5 selected, opening three children under row 2 moves the second item to
        // row 8.
        std::vector<Item> items;
        selectedRowIndexes().forEach([&](int row) { items.push_back(itemAtRow(row)); });
        for (Item item : items) {
            if (expand)
                expandItem(item, deep);
            else
                collapseItem(item, deep);
        }
        return true;
    }
    // When the selection may not change, the key is reported as handled, so the base class does
    // not move the selection.
    if (isSelectionKey(event) && !selectionShouldChange())
        return true;
    return TableView::keyDown(event);
}

// Starts editing a cell and drops an edit already in progress without committing it. An empty rect
// means the cell's own frame. The text is copied from the cell at once, as the cell may be
// refilled for another row while editing goes on.
void OutlineView::editColumn(int column, int row, const QRect& rect)
{
    endEditing(false);
    Cell* cell = preparedCellAtColumn(column, row);
    if (cell == nullptr)
        return;
    const QRect frame = rect.isEmpty() ? frameOfCellAtColumn(column, row) : rect;
    fEditedRow = row;
    fEditedColumn = column;
    auto* editor = new OutlineFieldEditor(viewport(), nullptr);
    // Only the current editor ends editing (an ended one may still lose the
    // focus before it goes).
    editor->setDone([this, editor](bool commit) {
        if (fEditor == editor)
            endEditing(commit);
    });
    editor->setFrame(false);
    editor->setText(cell->stringValue());
    // The editor is a child of the viewport, so the content frame is shifted back by the scroll
    // position.
    editor->setGeometry(frame.translated(-visibleRect().topLeft()));
    editor->selectAll();
    fEditor = editor;
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

// Ends the current edit; Return, Escape, a lost focus and a new press all lead here. Without an
// editor it does nothing. textDidEndEditing is called after a cancelled edit as well as a
// committed one.
void OutlineView::endEditing(bool commit)
{
    if (fEditor == nullptr)
        return;
    QLineEdit* editor = fEditor;
    const int row = fEditedRow;
    const int column = fEditedColumn;
    // The fields are reset before anything else is called, because hiding the editor can take its
    // focus and report the end of editing again; that second report then finds no current editor.
    fEditor = nullptr;
    fEditedRow = -1;
    fEditedColumn = -1;
    if (commit && row >= 0 && row < numberOfRows())
        setObjectValueForItem(editor->text(), column, itemAtRow(row));
    editor->hide();
    // Deletion waits for the event loop, since this may be running inside the editor's own key or
    // focus handler.
    editor->deleteLater();
    textDidEndEditing(row, column);
    viewport()->update();
}

void OutlineView::setObjectValueForItem(const QString& text, int column, Item item)
{
    (void)text, (void)column, (void)item;
}

void OutlineView::textDidEndEditing(int row, int column)
{
    (void)row, (void)column;
}

void OutlineView::setAnimating(bool animating)
{
    if (!animating) {
        fAnimationTimer.stop();
        return;
    }
    // Starting while already active changes nothing, so repeated calls do not restart the
    // interval.
    if (!fAnimationTimer.isActive())
        fAnimationTimer.startRepeating(kAnimationInterval, [this] {
            ++fAnimationTicks;
            viewport()->update();
        });
}

void OutlineView::drawBackgroundInClipRect(QPainter& painter, const QRect& clip)
{
    painter.fillRect(clip, palette().color(QPalette::Base));
}

void OutlineView::highlightSelectionInClipRect(QPainter& painter, int row, const QRect& rowRect)
{
    (void)row;
    const bool active = window() != nullptr && window()->isActiveWindow();
    painter.fillRect(rowRect, palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
}

void OutlineView::drawOutlineCell(QPainter& painter, int row, const QRect& frame)
{
    const bool expanded = isItemExpanded(itemAtRow(row));
    const QPixmap& image = expanded ? fExpandedImage : fCollapsedImage;
    if (!image.isNull()) {
        // The size is taken in device-independent units, so a 32 pixel image with a ratio of 2 is
        // centred as 16: in a frame 20 wide it starts 2 from the left.
        const QSize size = image.deviceIndependentSize().toSize();
        painter.drawPixmap(QPoint(frame.x() + (frame.width() - size.width()) / 2,
                                  frame.y() + (frame.height() - size.height()) / 2),
                           image);
        return;
    }
    // Without an image a triangle is drawn around the frame's centre, pointing down when expanded
    // and right when collapsed.
    const QPointF centre = QRectF(frame).center();
    QPainterPath triangle;
    if (expanded) {
        triangle.moveTo(centre.x() - 4, centre.y() - 2);
        triangle.lineTo(centre.x() + 4, centre.y() - 2);
        triangle.lineTo(centre.x(), centre.y() + 3);
    } else {
        triangle.moveTo(centre.x() - 2, centre.y() - 4);
        triangle.lineTo(centre.x() + 3, centre.y());
        triangle.lineTo(centre.x() - 2, centre.y() + 4);
    }
    triangle.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(triangle, palette().color(QPalette::Text));
    painter.restore();
}

void OutlineView::drawRow(QPainter& painter, int row, const QRect& clip)
{
    const QRect rowRect = rectOfRow(row);
    if (!rowRect.intersects(clip))
        return;
    // The highlight goes first so that the triangle and the cells are painted over it.
    if (isRowSelected(row))
        highlightSelectionInClipRect(painter, row, rowRect);
    const int columns = rowModel().columnCount();
    for (int column = 0; column < columns; ++column) {
        if (isColumnHidden(column))
            continue;
        // Drawn before the cell is prepared, so the triangle shows even when the column has no
        // cell for this row.
        if (column == fOutlineColumn) {
            const QRect triangle = frameOfOutlineCellAtRow(row);
            if (!triangle.isEmpty())
                drawOutlineCell(painter, row, triangle);
        }
        Cell* cell = preparedCellAtColumn(column, row);
        if (cell == nullptr)
            continue;
        const QRect frame = frameOfCellAtColumn(column, row);
        if (frame.isEmpty())
            continue;
        painter.save();
        // Intersecting keeps the clip set by paintEvent in force, so a cell paints neither outside
        // its frame nor outside the area being repainted; the restore undoes it for the next cell.
        painter.setClipRect(frame, Qt::IntersectClip);
        cell->drawWithFrame(painter, frame, this);
        painter.restore();
    }
}

void OutlineView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect visible = visibleRect();
    // From here on the painter works in content coordinates, so the event's viewport rectangle is
    // moved by the same amount before it serves as the clip and to find the rows to draw.
    painter.translate(-visible.topLeft());
    const QRect clip = event->rect().translated(visible.topLeft());
    painter.setClipRect(clip);
    drawBackgroundInClipRect(painter, clip);
    const IndexSet::Range rows = rowsInRect(clip);
    for (int row = rows.first; row < rows.end(); ++row)
        drawRow(painter, row, clip);
}

}  // namespace varn::ui::kit
