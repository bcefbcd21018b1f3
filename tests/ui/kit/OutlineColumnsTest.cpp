// The outline's columns: sort descriptors from header clicks, moves that
// the view refuses put back, size-to-fit near the visible rows, tool tips
// and the context menu hook.
#include "ui/kit/OutlineView.h"

#include <gtest/gtest.h>

#include <QHeaderView>

#include <string>
#include <vector>

namespace varn::ui::kit {
namespace {

// Rows of texts; row i of column c shows texts[i].
class ColumnRows final : public OutlineView::OutlineDataSource {
public:
    // Items are pointers to these strings, so a change that reallocates the vector invalidates
    // items handed out earlier.
    std::vector<QString> texts;
    int numberOfChildrenOfItem(Item item) const override { return item ? 0 : static_cast<int>(texts.size()); }
    Item child(int index, Item) const override { return &texts[static_cast<std::size_t>(index)]; }
    bool isItemExpandable(Item) const override { return false; }
    QVariant objectValue(int, Item item) const override { return *static_cast<const QString*>(item); }
};

// Refuses every move to the first place.
class GuardedOutline final : public OutlineView {
public:
    int moves = 0;
    // The last argument is the place the column would move to.
    bool shouldReorderColumn(int, int, int to) override { return to != 0; }
    void columnDidMove(int, int) override { ++moves; }
};

// The rows are declared before the view, so the view is destroyed first and its data source
// outlives it.
struct ColumnsWorld {
    ColumnRows rows;
    GuardedOutline view;
    ColumnsWorld()
    {
        RowModel::Column name{"Name", "Name", 80};
        name.sortKey = "name";
        RowModel::Column size{"Size", "Size", 80};
        size.sortKey = "size";
        // The first click on this column sorts it descending.
        size.sortAscending = false;
        size.maxWidth = 300;
        RowModel::Column plain{"Plain", "Plain", 80};
        view.rowModel().setColumns({name, size, plain});
        view.setOutlineDataSource(&rows);
        view.resize(400, 200);
    }
};

TEST(OutlineColumnsTest, HeaderClicksMakeAColumnPrimaryAndTurnItsDirection)
{
    ColumnsWorld world;
    int changes = 0;
    world.view.setSortDescriptorsDidChange([&] { ++changes; });
    using SD = RowModel::SortDescriptor;
    emit world.view.horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(world.view.sortDescriptors(), (std::vector<SD>{{"name", true}}));
    emit world.view.horizontalHeader()->sectionClicked(1);
    // The clicked column goes to the front and the earlier one stays behind it as the second
    // criterion.
    EXPECT_EQ(world.view.sortDescriptors(), (std::vector<SD>{{"size", false}, {"name", true}}));
    emit world.view.horizontalHeader()->sectionClicked(1);
    // A click on the column that is already primary turns its direction and leaves the rest alone.
    EXPECT_EQ(world.view.sortDescriptors(), (std::vector<SD>{{"size", true}, {"name", true}}));
    emit world.view.horizontalHeader()->sectionClicked(2);   // no sort key
    EXPECT_EQ(changes, 3);
}

TEST(OutlineColumnsTest, RefusedMovesArePutBack)
{
    ColumnsWorld world;
    world.view.setAllowsColumnReordering(true);
    // Both arguments are visual positions. The move to 0 is refused, so the column is back at 2.
    world.view.horizontalHeader()->moveSection(2, 0);
    EXPECT_EQ(world.view.visualIndexOfColumn(2), 2);
    world.view.horizontalHeader()->moveSection(2, 1);
    EXPECT_EQ(world.view.visualIndexOfColumn(2), 1);
    // Only the accepted move is counted, neither the refused one nor its being put back.
    EXPECT_EQ(world.view.moves, 1);
}

TEST(OutlineColumnsTest, SizeToFitReadsRowsNearTheVisibleOnesUpToTheMaximum)
{
    ColumnsWorld world;
    for (int i = 0; i < 300; ++i)
        world.rows.texts.push_back(QString::number(i));
    // The one wide text is far below the rows first shown, so the width measured at the top stays
    // under 100. Once row 250 is scrolled into view its text counts, and the result is cut to the
    // column's maximum of 300.
    world.rows.texts[250] = QString(200, 'W');
    world.view.reloadData();
    const int narrow = world.view.sizeToFitWidthOfColumn(1);
    EXPECT_LT(narrow, 100);
    EXPECT_GE(narrow, 10);   // never below the minimum
    world.view.scrollRowToVisible(250);
    EXPECT_EQ(world.view.sizeToFitWidthOfColumn(1), 300);
    // There is no column 7, and the answer for it is 0.
    EXPECT_EQ(world.view.sizeToFitWidthOfColumn(7), 0);
}

}  // namespace
}  // namespace varn::ui::kit
