// The one model behind every list: a flat run of rows, each an opaque item
// at an outline level, with the list's selection.
//
// Tables use it flat: setRowCount(n), items null, level 0.  An outline
// keeps its visible rows here as {item, level}: expanding an item is one
// insertRows after it, collapsing one removeRows of its descendants
// (descendantCount), and a reload is resetRows with the rebuilt rows; the
// set of expanded items lives here too and survives resets, so reloading
// keeps expanded items expanded.  rowForItem uses an item-to-row index
// rebuilt lazily after the rows change.
//
// The selection is an IndexSet of rows.  It moves with the rows as rows
// are inserted or removed before it (removed rows leave it), and a reset
// keeps the rows that still exist.  It is read as ranges, never as a list
// of model indexes.
//
// Cell values come from a DataSource (the list's controller).  Columns are
// fixed by setColumns; rows and columns map onto a QAbstractTableModel so a
// QTableView or a QListView can show them.
#pragma once

#include "ui/kit/IndexSet.h"

#include <QAbstractTableModel>
#include <QString>
#include <QIcon>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace varn::ui::kit {

class RowModel : public QAbstractTableModel {
public:
    // An outline's item: whatever the data source uses (a header, a set).
    using Item = const void*;

    struct Row {
        Item item = nullptr;
        int level = 0;
        bool operator==(const Row&) const = default;
    };

    struct Column {
        std::string identifier;
        QString title;
        int width = 100;
        // The sort descriptor prototype's key (empty: a click on the header
        // does not sort) and whether it starts ascending.
        std::string sortKey{};
        bool sortAscending = true;
        int minWidth = 10;
        int maxWidth = 100000;
        // An image the header shows (beside the title, or in its place).
        QIcon headerImage{};
    };

    // A sort descriptor: a column's key and direction.
    struct SortDescriptor {
        std::string key;
        bool ascending = true;
        bool operator==(const SortDescriptor&) const = default;
    };

    // Answers a cell's value; row and column are the model's.  Roles are
    // Qt's (Qt::DisplayRole, Qt::DecorationRole, ...).
    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual QVariant objectValue(int row, int column, int role) const = 0;
        // A flat table's row count, read by reloadData; an outline's source
        // answers -1 and gives its rows with resetRows.
        virtual int numberOfRowsInTable() const { return -1; }
    };

    explicit RowModel(QObject* parent = nullptr);

    void setDataSource(const DataSource* source) { fSource = source; }
    const DataSource* dataSource() const { return fSource; }

    void setColumns(std::vector<Column> columns);
    const std::vector<Column>& columns() const { return fColumns; }
    // -1 when no column has the identifier.
    int columnWithIdentifier(const std::string& identifier) const;

    // --- Rows.
    int numberOfRows() const { return fFlatCount >= 0 ? fFlatCount : static_cast<int>(fRows.size()); }
    // The row's item and level; null and 0 for a row out of range.
    Item itemAtRow(int row) const;
    int levelForRow(int row) const;
    // The row of item, -1 when it is not shown.  The first time after a
    // change it rebuilds the item index (null items are not indexed).
    int rowForItem(Item item) const;
    // Number of rows after row with a deeper level (an outline item's shown
    // descendants).
    int descendantCount(int row) const;
    // The stored rows (empty for a flat list, which keeps a count only).
    const std::vector<Row>& rows() const { return fRows; }
    // How many times the rows were replaced as a whole (setRowCount,
    // resetRows): a view that built the rows itself can tell whether
    // someone else rebuilt them since.
    std::uint64_t resetCount() const { return fResetCount; }

    // A flat list of count rows (null items, level 0, stored as a count
    // only): a model reset; the selection keeps the rows below count.
    void setRowCount(int count);
    // Replaces every row: a model reset; the selection keeps the rows that
    // still exist (by number, as a table's reload does).
    void resetRows(std::vector<Row> rows);
    // Inserts rows before row at (0 to numberOfRows()): one rowsInserted;
    // selected rows at or after at move down.
    void insertRows(int at, std::vector<Row> rows);
    // Removes count rows from row at: one rowsRemoved; removed rows leave
    // the selection and later ones move up.
    void removeRows(int at, int count);
    // A table's reload: setRowCount with the data source's row count, or,
    // when it gives none, a reset over the same rows.
    void reloadData();
    // Tells the views that rows [first, first + count) changed (dataChanged).
    void reloadRows(int first, int count);

    // --- Expansion (outlines): the expanded items, kept across resets.
    bool isItemExpanded(Item item) const { return fExpanded.count(item) != 0; }
    void setItemExpanded(Item item, bool expanded);
    void clearExpandedItems() { fExpanded.clear(); }
    const std::unordered_set<Item>& expandedItems() const { return fExpanded; }

    // --- Selection.
    const IndexSet& selectedRowIndexes() const { return fSelection; }
    std::size_t numberOfSelectedRows() const { return fSelection.count(); }
    bool isRowSelected(int row) const { return fSelection.contains(row); }
    // The row last selected by a call, when it is still selected; else the
    // first selected row; -1 without a selection.
    int selectedRow() const;
    // Selects rows (those beyond the last row are ignored), replacing the
    // selection unless extending.
    void selectRowIndexes(const IndexSet& rows, bool byExtendingSelection);
    void selectRow(int row, bool byExtendingSelection) { selectRowIndexes(IndexSet(row), byExtendingSelection); }
    void deselectRow(int row);
    void deselectAll();

    // Called after every change of the selection: by a select or deselect
    // call, and when rows removed or a reset drop selected rows (not when
    // rows merely move).  One observer per model; the view installs it.
    using SelectionChanged = std::function<void()>;
    void setSelectionChanged(SelectionChanged changed) { fSelectionChanged = std::move(changed); }

    // --- QAbstractTableModel.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void selectionDidChange();
    // Ends a model reset: the selection keeps the rows that still exist.
    void endReset();
    // Turns a flat count into stored rows, before rows with items arrive.
    void storeFlatRows();

    std::vector<Row> fRows;
    // The row count of a flat list (fRows empty), else -1.
    int fFlatCount = -1;
    std::vector<Column> fColumns;
    const DataSource* fSource = nullptr;
    IndexSet fSelection;
    int fLastSelected = -1;
    std::unordered_set<Item> fExpanded;
    SelectionChanged fSelectionChanged;
    // The item index: row + 1 in the slot an item's hash probes to first
    // (or after it), 0 for an empty slot; twice as many slots as rows.
    mutable std::vector<std::int32_t> fRowOfItem;
    mutable bool fRowOfItemValid = false;
    std::uint64_t fResetCount = 0;
};

}  // namespace varn::ui::kit
