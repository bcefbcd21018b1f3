// An outline over the kit's RowModel and TableView: the visible rows are
// the model's {item, level} rows, the expanded items the model's expanded
// set, so expanding is one insert after the item's row and collapsing one
// removal of its shown descendants.  Any column can be the outline column;
// the view draws the disclosure triangles in it, and Left and Right
// collapse and expand the selected items.
//
// Rows are painted cell by cell: for each column the view asks for the
// column's cell (dataCellForColumn), prepares it (value, represented item,
// willDisplayCell) and lets it draw in frameOfCellAtColumn.  A press on a
// cell's trackable area is tracked by the cell through the press, moves and
// release (no nested loop).  A view can refuse selection changes the user
// asks for (selectionShouldChange).
//
// A repeating 50 ms tick repaints the view while something in it animates
// (row spinners painted from their trackers' values).
#pragma once

#include "ui/kit/Cell.h"
#include "ui/kit/TableView.h"
#include "ui/kit/Timer.h"

#include <QCursor>
#include <QPixmap>

#include <functional>
#include <memory>
#include <optional>

class QHeaderView;
class QLineEdit;
class QMenu;
class QMimeData;

namespace varn::ui::kit {

class OutlineView : public TableView {
public:
    using Item = RowModel::Item;

    // The tree: null is the root.
    class OutlineDataSource {
    public:
        using Item = RowModel::Item;
        virtual ~OutlineDataSource() = default;
        virtual int numberOfChildrenOfItem(Item item) const = 0;
        virtual Item child(int index, Item item) const = 0;
        virtual bool isItemExpandable(Item item) const = 0;
        // A cell's value (Qt::DisplayRole and others).
        virtual QVariant objectValue(int column, Item item) const { (void)column, (void)item; return {}; }
    };

    static constexpr int kTriangleWidth = 16;
    static constexpr std::chrono::milliseconds kAnimationInterval{50};

    explicit OutlineView(QWidget* parent = nullptr);
    ~OutlineView() override;

    void setOutlineDataSource(const OutlineDataSource* source);
    const OutlineDataSource* outlineDataSource() const { return fSource; }

    void setOutlineTableColumn(int column) { fOutlineColumn = column; }
    int outlineTableColumn() const { return fOutlineColumn; }
    void setIndentationPerLevel(int points) { fIndentation = points; }
    int indentationPerLevel() const { return fIndentation; }
    // Triangle images (collapsed, expanded); null pixmaps draw the
    // platform's triangles.
    void setTriangleImages(QPixmap collapsed, QPixmap expanded);

    // --- Rows and items.
    // Rebuilds the rows from the data source; expanded items stay expanded.
    void reloadData();
    // Redraws the item's row (and, with children, rebuilds its rows).
    void reloadItem(Item item, bool reloadChildren = false);
    Item itemAtRow(int row) const { return rowModel().itemAtRow(row); }
    int rowForItem(Item item) const { return rowModel().rowForItem(item); }
    int levelForRow(int row) const { return rowModel().levelForRow(row); }
    int levelForItem(Item item) const;
    // The nearest shown row above item's row one level up; null at level 0
    // or when item is not shown.
    Item parentForItem(Item item) const;

    // --- Expansion.
    bool isExpandable(Item item) const;
    bool isItemExpanded(Item item) const { return rowModel().isItemExpanded(item); }
    // Expanding an item that is not shown only marks it expanded.
    void expandItem(Item item, bool expandChildren = false);
    void collapseItem(Item item, bool collapseChildren = false);

    // --- Cells and geometry (the view's coordinates).
    QRect rectOfColumn(int column) const;
    virtual QRect frameOfCellAtColumn(int column, int row) const;
    // The triangle's frame: kTriangleWidth wide at the row's level in the
    // outline column; empty for rows that cannot expand.
    virtual QRect frameOfOutlineCellAtRow(int row) const;
    // The cell prepared for (column, row): value, represented item, then
    // willDisplayCell; null for a column without a cell.
    virtual Cell* preparedCellAtColumn(int column, int row);
    int columnAtPoint(const QPoint& point) const;
    // The row and column of the press being handled (or last handled);
    // -1 outside a press.
    int clickedRow() const { return fClickedRow; }
    int clickedColumn() const { return fClickedColumn; }
    // The cell tracking a press, null for none.
    Cell* trackingCell() const { return fTrackingCell; }

    // --- In-place editing.
    // Opens a one-line editor over the cell's frame (rect, when given)
    // holding the cell's value, all of it selected.
    void editColumn(int column, int row, const QRect& rect = QRect());
    int editedRow() const { return fEditedRow; }
    int editedColumn() const { return fEditedColumn; }
    QLineEdit* fieldEditor() const { return fEditor; }
    // Ends editing: commit stores the text (setObjectValueForItem) first.
    void endEditing(bool commit);

    // --- Columns: reordering, sorting, sizing.
    // Replaces the column header (a subclass that paints its own sections)
    // keeping the column rules, sorting and sizing.
    void setColumnHeader(QHeaderView* header);
    // Lets the user drag column headers; each move asks shouldReorderColumn.
    void setAllowsColumnReordering(bool allows);
    // The column's index on screen (its visual index).
    int visualIndexOfColumn(int column) const;
    // The sort descriptors, first the primary one; a click on a header
    // whose column has a sort key makes it primary (a second click turns
    // its direction).
    const std::vector<RowModel::SortDescriptor>& sortDescriptors() const { return fSortDescriptors; }
    void setSortDescriptors(std::vector<RowModel::SortDescriptor> descriptors);
    void setSortDescriptorsDidChange(std::function<void()> changed) { fSortChanged = std::move(changed); }
    // The width that fits the column's prepared cells (a double-click on
    // the column's divider sizes it so).
    virtual int sizeToFitWidthOfColumn(int column);
    // The width the cell needs for its value (text cells: the text's).
    virtual int cellSizeWidth(Cell& cell, int column, int row);

    // --- Dragging rows.
    // Starts a drag of the selected rows (from a press on a selected row
    // moved by the drag distance); the mime data comes from
    // mimeDataForRows, the picture from dragImageForRows.
    void setAllowsRowDragging(bool allows) { fAllowsRowDragging = allows; }
    virtual QMimeData* mimeDataForRows(const IndexSet& rows);
    virtual QPixmap dragImageForRows(const IndexSet& rows);
    // The picture of rows drawn with the given columns only.
    QPixmap dragImageForRowsWithColumns(const IndexSet& rows, const std::vector<int>& columns);

    // --- Context menu.
    void setMenu(QMenu* menu) { fMenu = menu; }
    QMenu* menu() const { return fMenu; }

    // --- Animation.
    // Repaints every 50 ms while on (one timer for all rows).
    void setAnimating(bool animating);
    bool isAnimating() const { return fAnimationTimer.isActive(); }
    // Ticks run so far (each repaints the view).
    int animationTicks() const { return fAnimationTicks; }

protected:
    // The column's cell for row; the default is one text cell for every
    // column that shows the data source's value.
    virtual Cell* dataCellForColumn(int column, int row);
    virtual void willDisplayCell(Cell& cell, int column, int row);
    // Asked before a click or key changes the selection.
    virtual bool selectionShouldChange() { return true; }
    virtual void itemWillExpand(Item item) { (void)item; }
    virtual void itemDidExpand(Item item) { (void)item; }
    virtual void itemWillCollapse(Item item) { (void)item; }
    virtual void itemDidCollapse(Item item) { (void)item; }
    // The edited text when editing ends with a commit.
    virtual void setObjectValueForItem(const QString& text, int column, Item item);
    // Editing ended (committed or not), after the value was stored.
    virtual void textDidEndEditing(int row, int column);

    // --- Drawing (painter in the view's coordinates).
    virtual void drawBackgroundInClipRect(QPainter& painter, const QRect& clip);
    virtual void highlightSelectionInClipRect(QPainter& painter, int row, const QRect& rowRect);
    virtual void drawRow(QPainter& painter, int row, const QRect& clip);
    virtual void drawOutlineCell(QPainter& painter, int row, const QRect& frame);

    // TableView: a press on a triangle expands or collapses; elsewhere the
    // selection (when it may change) and the cell's tracking.
    void mouseDown(QMouseEvent* event) override;
    bool keyDown(QKeyEvent* event) override;

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // A point of a mouse event in the view's coordinates.
    QPoint viewPoint(const QMouseEvent* event) const;

    // Asked as the user drags the column at visual index from to index to
    // (to is -1 when the drag begins); refusing puts it back.
    virtual bool shouldReorderColumn(int column, int from, int to);
    virtual void columnDidMove(int from, int to) { (void)from, (void)to; }
    // The menu for a context click (the view's menu by default); the view
    // may change the selection first.
    virtual QMenu* menuForEvent(QContextMenuEvent* event);
    // A cell's tool tip (plain text escaped for display), empty for none.
    virtual QString toolTipForCell(Cell& cell, const QRect& frame, int column, int row);
    // The cursor over point (view coordinates); none: the standard one.
    virtual std::optional<QCursor> cursorForPoint(const QPoint& point) const;

    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

    // The items a reload would show in rows 0 .. lastRow with the
    // expansion as it is now (fewer when the outline is shorter), without
    // reloading.
    std::vector<Item> itemsOfReloadUpTo(int lastRow) const;
    // The same, from top-level items already read with topLevelItems().
    std::vector<Item> itemsOfReloadUpTo(int lastRow, const std::vector<Item>& topLevel) const;
    // The source's top-level items, in order, as a reload reads them.
    std::vector<Item> topLevelItems() const;
    // Rebuilds the rows as reloadData does, from top-level items already
    // read: a caller that walks them first reads the source once, not twice.
    void reloadDataFromTopLevel(const std::vector<Item>& topLevel);
    // Appends the rows item shows at level: its own and, while it is
    // expanded, its children's.
    void appendVisibleRows(Item item, int level, std::vector<RowModel::Row>& rows) const;
    // Puts rows worked out by the caller in place of all rows, as a reload
    // that built them would.
    void replaceRows(std::vector<RowModel::Row> rows);

private:
    void connectHeader(QHeaderView* header);
    void setExpandedDeep(Item item, bool expanded);

    const OutlineDataSource* fSource = nullptr;
    int fOutlineColumn = 0;
    int fIndentation = 16;
    QPixmap fCollapsedImage;
    QPixmap fExpandedImage;
    TextCell fTextCell;
    Cell* fTrackingCell = nullptr;
    int fClickedRow = -1;
    int fClickedColumn = -1;
    QLineEdit* fEditor = nullptr;
    int fEditedRow = -1;
    int fEditedColumn = -1;
    Timer fAnimationTimer;
    int fAnimationTicks = 0;
    std::vector<RowModel::SortDescriptor> fSortDescriptors;
    std::function<void()> fSortChanged;
    bool fMovingBack = false;
    bool fAllowsColumnReorderingFlag = false;
    bool fAllowsRowDragging = false;
    QPoint fPressPoint{-1, -1};
    bool fDragCandidate = false;
    QMenu* fMenu = nullptr;
};

}  // namespace varn::ui::kit
