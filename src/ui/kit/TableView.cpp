/*
 * Shows and changes a row selection that lives in the model, while QTableView supplies layout,
 * scrolling and headers. Presses and keys arrive as Qt events, go to mouseDown or keyDown and
 * change the model, whose callback repaints the viewport and tells the owner. Painting runs the
 * other way: the delegate asks the model whether a row is selected, then calls drawRow.
 * fClickedRow is the anchor that mouse and keyboard ranges share. The column layout is written to
 * the user defaults when it changes and read back when a name is set.
 */
#include "ui/kit/TableView.h"

#include "ui/common/PlatformUserDefaults.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace varn::ui::kit {

// Paints each cell with the selected state taken from the model's
// selection, then hands it to the table's drawRow.
class TableView::Bridge final : public QStyledItemDelegate {
public:
    explicit Bridge(TableView& table) : QStyledItemDelegate(&table), fTable(table) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem prepared(option);
        // The view runs with NoSelection, so the state Qt passes in knows nothing of the model's
        // selection and is overwritten both ways.
        if (fTable.fModel->isRowSelected(index.row()))
            prepared.state |= QStyle::State_Selected;
        else
            prepared.state &= ~QStyle::State_Selected;
        fTable.drawRow(painter, prepared, index);
    }

    // Lets drawRow reach the stock painting without going through paint, which would call drawRow
    // again.
    void paintDefault(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    TableView& fTable;
};

TableView::TableView(QWidget* parent, RowModel* model) : QTableView(parent), fModel(model)
{
    if (fModel == nullptr) {
        fModel = new RowModel(this);
        fOwnsModel = true;
    }
    setModel(fModel);
    setItemDelegate(new Bridge(*this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // The style's own minimum could otherwise keep rows from being as low as setRowHeight allows.
    verticalHeader()->setMinimumSectionSize(1);
    // Fixed stops the user and automatic sizing from changing heights; resizeSection in
    // setHeightOfRow still works.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fModel->setSelectionChanged([this] { selectionChanged(); });
}

TableView::~TableView()
{
    // A model the caller keeps must not call into a table that is gone.
    if (!fOwnsModel)
        fModel->setSelectionChanged(nullptr);
}

void TableView::setRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(std::max(height, 1));
}

int TableView::rowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void TableView::setHeightOfRow(int row, int height)
{
    if (row >= 0 && row < numberOfRows())
        verticalHeader()->resizeSection(row, std::max(height, 1));
}

void TableView::layoutNow()
{
    // Qt puts off layout after model changes. The pending layout has to run first, because
    // updateGeometries derives the scroll bar ranges from the section sizes.
    executeDelayedItemsLayout();
    updateGeometries();
}

QRect TableView::bounds() const
{
    return QRect(0, 0, horizontalHeader()->length(), verticalHeader()->length());
}

QRect TableView::visibleRect() const
{
    // The offsets come from the scroll bars, which may be out of date until the layout has run, so
    // even this const query has to bring it up to date.
    const_cast<TableView*>(this)->layoutNow();
    return QRect(horizontalOffset(), verticalOffset(), viewport()->width(), viewport()->height());
}

QRect TableView::rectOfRow(int row) const
{
    if (row < 0 || row >= numberOfRows())
        return {};
    const QHeaderView* rows = verticalHeader();
    return QRect(0, rows->sectionPosition(row), horizontalHeader()->length(), rows->sectionSize(row));
}

int TableView::rowAtPoint(const QPoint& point) const
{
    if (point.y() < 0)
        return -1;
    // logicalIndexAt expects a viewport position and adds the header's offset itself, so the
    // offset is taken off first: at offset 300, table y 310 is passed as 10. Below the last row it
    // answers -1.
    const int row = verticalHeader()->logicalIndexAt(point.y() - verticalHeader()->offset());
    return row < numberOfRows() ? row : -1;
}

IndexSet::Range TableView::rowsInRect(const QRect& rect) const
{
    const int rows = numberOfRows();
    if (rows == 0 || rect.isEmpty() || rect.bottom() < 0 || rect.top() >= verticalHeader()->length())
        return {};
    // QRect's bottom is inclusive. With rows 20 high, a rect with top 30 and height 40 has bottom
    // 69, which gives first = 1, last = 3 and the range {1, 3}.
    const int first = std::max(rowAtPoint(QPoint(0, std::max(rect.top(), 0))), 0);
    int last = rowAtPoint(QPoint(0, rect.bottom()));
    // The rect reaches below the last row, so the range ends there.
    if (last < 0)
        last = rows - 1;
    return {first, last - first + 1};
}

int TableView::firstVisibleRow() const
{
    const IndexSet::Range range = rowsInRect(visibleRect());
    return range.count > 0 ? range.first : -1;
}

int TableView::lastVisibleRow() const
{
    const IndexSet::Range range = rowsInRect(visibleRect());
    return range.count > 0 ? range.end() - 1 : -1;
}

void TableView::scrollRowToVisible(int row)
{
    const QRect frame = rectOfRow(row);
    if (frame.isEmpty())
        return;
    const QRect visible = visibleRect();
    if (frame.top() < visible.top())
        scrollPoint(QPoint(visible.left(), frame.top()));
    else if (frame.bottom() > visible.bottom())
        scrollPoint(QPoint(visible.left(), std::min(frame.top(), frame.bottom() + 1 - visible.height())));
}

void TableView::scrollPoint(const QPoint& origin)
{
    // A scroll bar clamps to its current range; without the layout, a row just added could not be
    // scrolled to.
    layoutNow();
    horizontalScrollBar()->setValue(origin.x());
    verticalScrollBar()->setValue(origin.y());
}

void TableView::selectRowIndexes(const IndexSet& rows, bool byExtendingSelection)
{
    fModel->selectRowIndexes(rows, byExtendingSelection);
}

void TableView::selectionChanged()
{
    viewport()->update();
    if (fSelectionDidChange)
        fSelectionDidChange();
}

void TableView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast relies on the delegate set in the constructor, so a subclass must not install
    // another kind while this default is in use.
    static_cast<const Bridge*>(itemDelegate())->paintDefault(painter, option, index);
}

void TableView::highlightSelectionInClipRect(QPainter*, const QRect&) const {}

void TableView::paintEvent(QPaintEvent* event)
{
    {
        // This painter has to end before the base class opens its own on the viewport, since a
        // device takes one active painter at a time.
        QPainter painter(viewport());
        highlightSelectionInClipRect(&painter, event->rect());
    }
    QTableView::paintEvent(event);
}

void TableView::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    mouseDown(event);
}

void TableView::mouseDown(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The event is in viewport coordinates; the scroll offsets turn it into the table's own, which
    // rowAtPoint expects.
    const QPoint point = event->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
    const int row = rowAtPoint(point);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (row < 0) {
        if (fAllowsEmpty)
            fModel->deselectAll();
        return;
    }
    if (fAllowsMultiple && (modifiers & Qt::ControlModifier)) {
        if (isRowSelected(row)) {
            // Without empty selection allowed, a Ctrl click leaves the last selected row selected,
            // though that row still becomes the anchor below.
            if (fAllowsEmpty || numberOfSelectedRows() > 1)
                fModel->deselectRow(row);
        } else {
            fModel->selectRow(row, true);
        }
        fClickedRow = row;
        return;
    }
    // Rows may have gone since the anchor was set, so it is checked against the current count;
    // without a usable anchor the press counts as a plain click. The anchor does not move here, so
    // repeated Shift clicks pivot on it: anchor 5 and row 2 give from = 2 and a count of 4, rows 2
    // to 5.
    if (fAllowsMultiple && (modifiers & Qt::ShiftModifier) && fClickedRow >= 0 && fClickedRow < numberOfRows()) {
        const int from = std::min(fClickedRow, row);
        fModel->selectRowIndexes(IndexSet::inRange(from, std::max(fClickedRow, row) - from + 1), false);
        return;
    }
    fClickedRow = row;
    fModel->selectRow(row, false);
}

void TableView::keyPressEvent(QKeyEvent* event)
{
    if (keyDown(event))
        event->accept();
    else
        QTableView::keyPressEvent(event);
}

void TableView::moveSelectionTo(int row, bool extend)
{
    const int rows = numberOfRows();
    if (rows == 0)
        return;
    // Callers may pass a row past either end, such as -1 for Up on row 0; it stops at the nearest
    // row.
    row = std::clamp(row, 0, rows - 1);
    if (extend && fAllowsMultiple && fClickedRow >= 0 && fClickedRow < rows) {
        const int from = std::min(fClickedRow, row);
        fModel->selectRowIndexes(IndexSet::inRange(from, std::max(fClickedRow, row) - from + 1), false);
        // The moving end of the range is the row last selected.
        fModel->selectRow(row, true);
    } else {
        // A plain move sets the anchor; the extending branch leaves it, so further Shift moves
        // grow or shrink the range around it.
        fClickedRow = row;
        fModel->selectRow(row, false);
    }
    scrollRowToVisible(row);
}

bool TableView::keyDown(QKeyEvent* event)
{
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    const int current = selectedRow();
    // A page keeps one row of overlap: a viewport 200 high with rows of 20 moves 200 / 20 - 1 = 9
    // rows, and a very low one still moves 1. Heights set for single rows are not counted.
    const int page = std::max(visibleRect().height() / std::max(rowHeight(), 1) - 1, 1);
    switch (event->key()) {
    case Qt::Key_Up:
        // With nothing selected, Up starts at the last row and Down at the first. In an empty
        // table the key still counts as handled, but moveSelectionTo does nothing.
        moveSelectionTo(current < 0 ? numberOfRows() - 1 : current - 1, extend);
        return true;
    case Qt::Key_Down:
        moveSelectionTo(current < 0 ? 0 : current + 1, extend);
        return true;
    case Qt::Key_Home:
        moveSelectionTo(0, extend);
        return true;
    case Qt::Key_End:
        moveSelectionTo(numberOfRows() - 1, extend);
        return true;
    case Qt::Key_PageUp:
        moveSelectionTo(std::max(current, 0) - page, extend);
        return true;
    case Qt::Key_PageDown:
        moveSelectionTo(std::max(current, 0) + page, extend);
        return true;
    case Qt::Key_A:
        if ((event->modifiers() & Qt::ControlModifier) && fAllowsMultiple && numberOfRows() > 0) {
            selectAll();
            return true;
        }
        // A plain A is left to QTableView's own key handling by keyPressEvent.
        return false;
    default:
        return false;
    }
}

void TableView::selectAll()
{
    if (fAllowsMultiple && numberOfRows() > 0)
        fModel->selectRowIndexes(IndexSet::inRange(0, numberOfRows()), false);
}

// ---------------------------------------------------------------------------
// Column state

QString TableView::columnStateKey(const QString& name)
{
    return QStringLiteral("NSTableView Columns v2 ") + name;
}

void TableView::setAutosaveName(const QString& name)
{
    fAutosaveName = name;
    // Connected once, however often the name changes; the handlers read fAutosaveName when they
    // run, so they save under the current name.
    if (!fColumnSignalsConnected) {
        fColumnSignalsConnected = true;
        QHeaderView* header = horizontalHeader();
        connect(header, &QHeaderView::sectionMoved, this, [this] { saveColumnState(); });
        connect(header, &QHeaderView::sectionResized, this, [this] { saveColumnState(); });
    }
    restoreColumnState();
}

void TableView::setColumnHidden(int column, bool hide)
{
    QTableView::setColumnHidden(column, hide);
    saveColumnState();
}

void TableView::saveColumnState()
{
    // Restoring moves and resizes sections, which fires the same signals; without the flag a
    // half-restored layout would overwrite the saved one.
    if (fAutosaveName.isEmpty() || fRestoringColumns)
        return;
    const QHeaderView* header = horizontalHeader();
    QVariantList columns;
    // Walking by visual position makes the array's order the shown order, which restoreColumnState
    // relies on.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const auto& all = fModel->columns();
        if (logical < 0 || logical >= static_cast<int>(all.size()))
            continue;
        const bool hidden = header->isSectionHidden(logical);
        // A hidden section reports no width: the last width is kept.
        const int width = hidden ? all[static_cast<std::size_t>(logical)].width : header->sectionSize(logical);
        columns.append(QVariantMap{{QStringLiteral("identifier"), QString::fromStdString(all[static_cast<std::size_t>(logical)].identifier)},
                                   {QStringLiteral("width"), width},
                                   {QStringLiteral("hidden"), hidden}});
    }
    PlatformUserDefaults().setObjectForKey(columnStateKey(fAutosaveName), columns);
}

bool TableView::restoreColumnState()
{
    if (fAutosaveName.isEmpty())
        return false;
    const QVariantList columns = PlatformUserDefaults().objectForKey(columnStateKey(fAutosaveName)).toList();
    if (columns.isEmpty())
        return false;
    fRestoringColumns = true;
    QHeaderView* header = horizontalHeader();
    int visual = 0;
    for (const QVariant& entry : columns) {
        const QVariantMap column = entry.toMap();
        const int logical = fModel->columnWithIdentifier(column.value(QStringLiteral("identifier")).toString().toStdString());
        // A saved column the model no longer has does not use up a position: from A, X, B with X
        // gone, A goes to 0 and B to 1. Columns that were not saved end up after the restored
        // ones.
        if (logical < 0)
            continue;
        const int from = header->visualIndex(logical);
        if (from != visual && from >= 0)
            header->moveSection(from, visual);
        // A stored width stays within the column's bounds (a layout kept
        // from before a column's bounds changed).
        const RowModel::Column& bounds = fModel->columns()[static_cast<std::size_t>(logical)];
        const int width = column.value(QStringLiteral("width")).toInt();
        // std::clamp needs its upper bound no lower than its lower one, hence the inner max:
        // bounds of 50 and 0 give a width of 50. A missing or zero width leaves the column as it
        // is.
        if (width > 0)
            header->resizeSection(logical, std::clamp(width, bounds.minWidth, std::max(bounds.minWidth, bounds.maxWidth)));
        QTableView::setColumnHidden(logical, column.value(QStringLiteral("hidden")).toBool());
        ++visual;
    }
    fRestoringColumns = false;
    return true;
}

}  // namespace varn::ui::kit
