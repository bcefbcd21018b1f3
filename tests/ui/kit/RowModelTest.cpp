// The row model: selections move with inserted and removed rows, resets
// keep what still exists, items are found by row and rows by item.
#include "ui/kit/RowModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

namespace varn::ui::kit {
namespace {

// Items are the addresses of these values.
int gRowModelItems[16];

// The address is the item's identity and the int behind it is never read. The same i therefore
// names the same item in every list of rows, which lets a reset recognise it. i must stay within 0
// to 15.
RowModel::Item RowModelItem(int i)
{
    return &gRowModelItems[i];
}

// Gives items first to first + count - 1, all at one level, so first + count may not exceed 16.
std::vector<RowModel::Row> RowModelRowsOfItems(int first, int count, int level = 0)
{
    std::vector<RowModel::Row> rows;
    for (int i = first; i < first + count; ++i)
        rows.push_back({RowModelItem(i), level});
    return rows;
}

TEST(RowModelTest, RangeSelectionSurvivesRowsInsertedOrRemovedAboveIt)
{
    RowModel model;
    model.setRowCount(100);
    model.selectRowIndexes(IndexSet::inRange(40, 10), false);
    int changes = 0;
    // Set after the selection is made, so the count holds only what the row edits below cause.
    model.setSelectionChanged([&changes] { ++changes; });

    // Three rows put in at 5 push the selection from 40-49 to 43-52; taking ten rows from the top
    // then pulls it back to 33-42.
    model.insertRows(5, std::vector<RowModel::Row>(3));
    EXPECT_EQ(model.selectedRowIndexes(), IndexSet::inRange(43, 10));
    model.removeRows(0, 10);
    EXPECT_EQ(model.selectedRowIndexes(), IndexSet::inRange(33, 10));
    model.insertRows(60, std::vector<RowModel::Row>(5));  // below: no move
    EXPECT_EQ(model.selectedRowIndexes(), IndexSet::inRange(33, 10));
    EXPECT_EQ(changes, 0) << "rows that only move are no change of the selection";

    // Removing selected rows takes them out and is a change.
    model.removeRows(30, 5);
    // Rows 30 to 34 go, and 33 and 34 were selected. The other eight, 35 to 42, move up by five to
    // 30-37.
    EXPECT_EQ(model.selectedRowIndexes(), IndexSet::inRange(30, 8));
    EXPECT_EQ(changes, 1);
    // 100 + 3 - 10 + 5 - 5 = 93.
    EXPECT_EQ(model.numberOfRows(), 93);
}

TEST(RowModelTest, InsertingInsideASelectedRangeSplitsIt)
{
    RowModel model;
    model.resetRows(RowModelRowsOfItems(0, 10));
    model.selectRowIndexes(IndexSet::inRange(2, 4), false);
    // The selection is rows 2 to 5. Rows 2 and 3 stay, 4 and 5 become 6 and 7, and the two new
    // rows between them are not selected.
    model.insertRows(4, RowModelRowsOfItems(10, 2, 1));
    IndexSet expected = IndexSet::inRange(2, 2);
    expected.addRange(6, 2);
    EXPECT_EQ(model.selectedRowIndexes(), expected);
    EXPECT_EQ(model.itemAtRow(4), RowModelItem(10));
    EXPECT_EQ(model.levelForRow(4), 1);
    EXPECT_EQ(model.rowForItem(RowModelItem(5)), 7);
}

TEST(RowModelTest, ResetKeepsSelectedRowsThatStillExistAndExpandedItems)
{
    RowModel model;
    model.resetRows(RowModelRowsOfItems(0, 10));
    model.setItemExpanded(RowModelItem(3), true);
    model.selectRowIndexes(IndexSet::inRange(4, 5), false);
    int changes = 0;
    model.setSelectionChanged([&changes] { ++changes; });
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    // Rows 4 to 8 were selected, but only items 0 to 5 come back, so 4 and 5 stay selected. Losing
    // three rows is reported as one change.
    model.resetRows(RowModelRowsOfItems(0, 6));
    EXPECT_EQ(model.selectedRowIndexes(), IndexSet::inRange(4, 2));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(model.isItemExpanded(RowModelItem(3)));
    EXPECT_EQ(model.rowForItem(RowModelItem(8)), -1);
}

TEST(RowModelTest, ExpandingAndCollapsingAreOneInsertOrRemoveOfDescendants)
{
    // 0, 1 (with children 10, 11 and grandchild 12), 2
    RowModel model;
    model.resetRows({{RowModelItem(0), 0}, {RowModelItem(1), 0}, {RowModelItem(2), 0}});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.insertRows(2, {{RowModelItem(10), 1}, {RowModelItem(11), 1}, {RowModelItem(12), 2}});
    // Only records the state: the descendants were inserted by the call above, and the count of
    // one shows that expanding inserts no rows itself.
    model.setItemExpanded(RowModelItem(1), true);
    ASSERT_EQ(inserted.count(), 1);
    // Descendants are the rows directly after a row with a deeper level. Row 1 has rows 2 to 4 at
    // levels 1, 1 and 2, ended by item 2 at level 0 in row 5.
    EXPECT_EQ(model.descendantCount(1), 3);
    EXPECT_EQ(model.descendantCount(3), 1);
    EXPECT_EQ(model.descendantCount(0), 0);
    EXPECT_EQ(model.rowForItem(RowModelItem(2)), 5);

    // Row 5 holds item 2, below the subtree; removing the three rows above it must leave it
    // selected as row 2.
    model.selectRowIndexes(IndexSet(5), false);
    model.removeRows(2, model.descendantCount(1));
    model.setItemExpanded(RowModelItem(1), false);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(model.numberOfRows(), 3);
    EXPECT_EQ(model.selectedRow(), 2);
    EXPECT_EQ(model.rowForItem(RowModelItem(12)), -1);
    EXPECT_FALSE(model.isItemExpanded(RowModelItem(1)));
}

TEST(RowModelTest, SelectingIgnoresRowsPastTheEndAndReportsOnlyChanges)
{
    RowModel model;
    model.setRowCount(10);
    int changes = 0;
    model.setSelectionChanged([&changes] { ++changes; });
    IndexSet rows = IndexSet::inRange(8, 5);
    model.selectRowIndexes(rows, false);
    EXPECT_EQ(model.selectedRowIndexes(), IndexSet::inRange(8, 2));
    // Neither this call nor the next alters the set of rows 8 and 9, so the count stays at one.
    model.selectRowIndexes(IndexSet::inRange(8, 2), false);
    model.selectRowIndexes(IndexSet(9), true);
    EXPECT_EQ(changes, 1);
    model.selectRow(2, true);
    EXPECT_EQ(model.numberOfSelectedRows(), 3u);
    EXPECT_EQ(model.selectedRow(), 2) << "the row last selected";
    model.deselectRow(2);
    // With row 2 gone, the answer falls back to the lower of the remaining rows 8 and 9.
    EXPECT_EQ(model.selectedRow(), 8);
    model.deselectAll();
    EXPECT_EQ(model.selectedRow(), -1);
    // The four are the first selection, row 2 added, row 2 removed and everything cleared.
    EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace varn::ui::kit
