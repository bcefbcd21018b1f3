/*
 * Keeps a list's rows in one of two forms, a bare count or a vector of items and levels, and holds
 * the selection and a hash table from item to row in step with them. Row changes run between Qt's
 * begin and end calls and mark the table stale; the next rowForItem rebuilds it. The selection is
 * adjusted before the end call, so a view reacting to the signal already reads the new row
 * numbers. The selection observer runs after the end call, when the model is consistent again.
 */
#include "ui/kit/RowModel.h"

#include <algorithm>
#include <cstdint>

namespace varn::ui::kit {

RowModel::RowModel(QObject* parent) : QAbstractTableModel(parent) {}

void RowModel::setColumns(std::vector<Column> columns)
{
    // Does not go through endReset, because the rows stay as they are: the selection, the item
    // table and the reset count are untouched.
    beginResetModel();
    fColumns = std::move(columns);
    endResetModel();
}

int RowModel::columnWithIdentifier(const std::string& identifier) const
{
    for (std::size_t i = 0; i < fColumns.size(); ++i)
        if (fColumns[i].identifier == identifier)
            return static_cast<int>(i);
    return -1;
}

RowModel::Item RowModel::itemAtRow(int row) const
{
    // A flat list stores no rows, so each of its rows fails this bound and answers null.
    return row >= 0 && row < static_cast<int>(fRows.size()) ? fRows[static_cast<std::size_t>(row)].item : nullptr;
}

int RowModel::levelForRow(int row) const
{
    return row >= 0 && row < static_cast<int>(fRows.size()) ? fRows[static_cast<std::size_t>(row)].level : 0;
}

namespace {

std::size_t ItemSlot(RowModel::Item item, std::size_t mask)
{
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item));
    // The shift drops the low three address bits, which are zero for items aligned to 8 bytes. The
    // multiplication mixes the rest, and the upper half is used. The mask must be a power of two
    // minus one.
    return static_cast<std::size_t>(((bits >> 3) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

int RowModel::rowForItem(Item item) const
{
    if (item == nullptr || fRows.empty())
        return -1;
    if (!fRowOfItemValid) {
        // An open table of row numbers rather than a node per item: a
        // million rows index in one pass over a few megabytes.
        std::size_t tableSize = 16;
        // Keeps the size a power of two, as the mask needs, and at least twice the row count: 100
        // rows give 256 slots. With half the slots or more empty, each probe loop is sure to meet
        // a 0 and stop.
        while (tableSize < fRows.size() * 2)
            tableSize <<= 1;
        fRowOfItem.assign(tableSize, 0);
        const std::size_t mask = tableSize - 1;
        for (std::size_t row = 0; row < fRows.size(); ++row) {
            const Item rowItem = fRows[row].item;
            if (rowItem == nullptr)
                continue;
            std::size_t slot = ItemSlot(rowItem, mask);
            // An item shown twice answers its first row.
            while (fRowOfItem[slot] != 0 && fRows[static_cast<std::size_t>(fRowOfItem[slot] - 1)].item != rowItem)
                slot = (slot + 1) & mask;
            if (fRowOfItem[slot] == 0)
                fRowOfItem[slot] = static_cast<std::int32_t>(row + 1);
        }
        fRowOfItemValid = true;
    }
    const std::size_t mask = fRowOfItem.size() - 1;
    // Follows the same probe path as the build, so reaching an empty slot proves that the item has
    // no row.
    for (std::size_t slot = ItemSlot(item, mask); fRowOfItem[slot] != 0; slot = (slot + 1) & mask) {
        const int row = fRowOfItem[slot] - 1;
        if (fRows[static_cast<std::size_t>(row)].item == item)
            return row;
    }
    return -1;
}

int RowModel::descendantCount(int row) const
{
    if (row < 0 || row >= static_cast<int>(fRows.size()))
        return 0;
    const int level = fRows[static_cast<std::size_t>(row)].level;
    int end = row + 1;
    // Stops at the first row that is not deeper. With levels 0, 1, 2, 1, 0, row 0 has three
    // descendants and row 1 has one.
    while (end < static_cast<int>(fRows.size()) && fRows[static_cast<std::size_t>(end)].level > level)
        ++end;
    return end - row - 1;
}

void RowModel::setRowCount(int count)
{
    beginResetModel();
    fRows = {};
    fFlatCount = std::max(count, 0);
    endReset();
}

// Callers first call beginResetModel and put the new rows in place, since the trimming reads
// numberOfRows. Trimming can only drop rows, so comparing counts is enough to see a change: with
// rows 2 and 6 selected and 4 rows left, only 2 stays and the observer is called.
void RowModel::endReset()
{
    ++fResetCount;
    fRowOfItemValid = false;
    const std::size_t before = fSelection.count();
    fSelection.removeFrom(numberOfRows());
    endResetModel();
    if (fSelection.count() != before)
        selectionDidChange();
}

void RowModel::storeFlatRows()
{
    // A negative count means that the rows are stored already. The conversion sends no signal of
    // its own, as the number of rows and what they answer stay the same.
    if (fFlatCount < 0)
        return;
    fRows.assign(static_cast<std::size_t>(fFlatCount), Row{});
    fFlatCount = -1;
}

void RowModel::resetRows(std::vector<Row> rows)
{
    beginResetModel();
    fRows = std::move(rows);
    fFlatCount = -1;
    endReset();
}

void RowModel::insertRows(int at, std::vector<Row> rows)
{
    if (rows.empty())
        return;
    at = std::clamp(at, 0, numberOfRows());
    const int count = static_cast<int>(rows.size());
    // Default rows can be added to a flat list as a number; one row with an item or a level forces
    // the whole list into stored form.
    const bool flat = std::all_of(rows.begin(), rows.end(), [](const Row& row) { return row == Row{}; });
    beginInsertRows(QModelIndex(), at, at + count - 1);
    if (flat && fFlatCount >= 0)
        fFlatCount += count;
    else {
        storeFlatRows();
        fRows.insert(fRows.begin() + at, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    fRowOfItemValid = false;
    // Inserting 2 rows at 3 turns a selection of 1 and 4 into 1 and 6, and a last selected row 4
    // into 6. The same rows stay selected, so the observer is not called.
    fSelection.shiftIndexesStartingAt(at, count);
    if (fLastSelected >= at)
        fLastSelected += count;
    endInsertRows();
}

void RowModel::removeRows(int at, int count)
{
    if (at < 0 || at >= numberOfRows() || count <= 0)
        return;
    count = std::min(count, numberOfRows() - at);
    beginRemoveRows(QModelIndex(), at, at + count - 1);
    if (fFlatCount >= 0)
        fFlatCount -= count;
    else
        fRows.erase(fRows.begin() + at, fRows.begin() + at + count);
    fRowOfItemValid = false;
    // Has to be asked before the shift, which discards the removed rows. Removing 2 rows at 3 from
    // a selection of 1, 4 and 7 leaves 1 and 5; a last selected 7 becomes 5, and a last selected 4
    // becomes -1.
    const bool droppedSelected = fSelection.countInRange(at, count) != 0;
    fSelection.shiftIndexesStartingAt(at + count, -count);
    if (fLastSelected >= at + count)
        fLastSelected -= count;
    else if (fLastSelected >= at)
        fLastSelected = -1;
    endRemoveRows();
    if (droppedSelected)
        selectionDidChange();
}

void RowModel::reloadData()
{
    // Without a source, or when it answers -1, the present rows are reset in the form they have.
    // resetRows takes its argument by value, so passing fRows hands it a copy.
    const int count = fSource != nullptr ? fSource->numberOfRowsInTable() : -1;
    if (count >= 0)
        setRowCount(count);
    else if (fFlatCount >= 0)
        setRowCount(fFlatCount);
    else
        resetRows(fRows);
}

void RowModel::reloadRows(int first, int count)
{
    first = std::max(first, 0);
    // The last row is inclusive, as dataChanged expects: first 8 and count 5 in a list of 10 rows
    // give rows 8 to 9.
    const int last = std::min(first + count, numberOfRows()) - 1;
    if (last < first || fColumns.empty())
        return;
    emit dataChanged(index(first, 0), index(last, static_cast<int>(fColumns.size()) - 1));
}

void RowModel::setItemExpanded(Item item, bool expanded)
{
    if (expanded)
        fExpanded.insert(item);
    else
        fExpanded.erase(item);
}

int RowModel::selectedRow() const
{
    // Deselecting and resets leave fLastSelected as it was, so it counts only while that row is
    // still in the selection.
    if (fLastSelected >= 0 && fSelection.contains(fLastSelected))
        return fLastSelected;
    return fSelection.firstIndex();
}

void RowModel::selectRowIndexes(const IndexSet& rows, bool byExtendingSelection)
{
    IndexSet chosen = rows;
    chosen.removeFrom(numberOfRows());
    // Set before the early returns below: extending a selection of 2 and 5 by row 2 does not call
    // the observer, yet selectedRow then answers 2.
    if (!chosen.empty())
        fLastSelected = chosen.lastIndex();
    if (byExtendingSelection) {
        const std::size_t before = fSelection.count();
        fSelection.add(chosen);
        // Adding never shrinks the set, so an equal count means that nothing new was selected.
        if (fSelection.count() == before)
            return;
    } else {
        if (fSelection == chosen)
            return;
        fSelection = std::move(chosen);
    }
    selectionDidChange();
}

void RowModel::deselectRow(int row)
{
    if (!fSelection.contains(row))
        return;
    fSelection.remove(row);
    selectionDidChange();
}

void RowModel::deselectAll()
{
    if (fSelection.empty())
        return;
    fSelection.clear();
    selectionDidChange();
}

void RowModel::selectionDidChange()
{
    if (fSelectionChanged)
        fSelectionChanged();
}

int RowModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : numberOfRows();
}

int RowModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(fColumns.size());
}

QVariant RowModel::data(const QModelIndex& index, int role) const
{
    if (fSource == nullptr || !index.isValid() || index.row() >= numberOfRows())
        return {};
    return fSource->objectValue(index.row(), index.column(), role);
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < static_cast<int>(fColumns.size()))
        return fColumns[static_cast<std::size_t>(section)].title;
    if (orientation == Qt::Horizontal && role == Qt::DecorationRole && section >= 0
        && section < static_cast<int>(fColumns.size()) && !fColumns[static_cast<std::size_t>(section)].headerImage.isNull())
        return fColumns[static_cast<std::size_t>(section)].headerImage;
    // Vertical headers, other roles and a column without a header image get Qt's default answer.
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace varn::ui::kit
