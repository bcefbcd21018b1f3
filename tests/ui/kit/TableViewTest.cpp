// Table views: row geometry in the table's coordinates, scrolling rows
// into view, and selecting with the mouse and keys through the model.
#include "ui/kit/TableView.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include <memory>

namespace varn::ui::kit {
namespace {

// Checks a table's geometry, scrolling and selection on rows whose text is computed from row and
// column, so the source stores only a row count. ShownTable joins that source to the table's row
// model, fixes the sizes and waits until the table is exposed; the tests then scroll, click or
// press keys and read the result back. With 20-point rows, row r starts at 20 * r, which is how
// the expected numbers are worked out.
class NumberRows final : public RowModel::DataSource {
public:
    explicit NumberRows(int count) : fCount(count) {}
    QVariant objectValue(int row, int column, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return QString("row %1 col %2").arg(row).arg(column);
    }
    int numberOfRowsInTable() const override { return fCount; }

private:
    int fCount;
};

// A shown table of fixed-height rows, 20 points each, 200 points of rows
// visible.
struct ShownTable {
    explicit ShownTable(int rows) : source(rows)
    {
        table = std::make_unique<TableView>();
        table->rowModel().setDataSource(&source);
        table->rowModel().setColumns({{"a", "A", 80}, {"b", "B", 120}});
        table->setColumnWidth(0, 80);
        table->setColumnWidth(1, 120);
        table->setRowHeight(20);
        // A horizontal scroll bar would take its height from the viewport and leave less than 200
        // points for rows.
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->reloadData();
        // Header and both frame edges are added on top, so that exactly 200 points remain for the
        // rows.
        table->resize(260, 200 + table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth());
        table->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    }
    // Declared before table because members are destroyed in reverse order: the table, whose model
    // was given this address, goes first.
    NumberRows source;
    std::unique_ptr<TableView> table;
};

TEST(TableViewTest, RectOfRowMatchesTheVisualRectAtAnyScrollPosition)
{
    ShownTable shown(1000);
    TableView& table = *shown.table;
    // Every row after 3 now starts 25 points later, so a position worked out as row times 20 would
    // fail.
    table.setHeightOfRow(3, 45);
    ASSERT_EQ(table.visibleRect().height(), 200);
    // The rows are 20025 points high, so the largest origin is 19825 and even 19000 is reached
    // without being cut back.
    for (const int origin : {0, 7, 333, 19000}) {
        table.scrollPoint(QPoint(0, origin));
        const QRect visible = table.visibleRect();
        EXPECT_EQ(visible.top(), origin) << origin;
        for (const int row : {0, 3, 4, 17, 500, 999}) {
            // visualRect() covers a single cell, so both columns are joined to get the whole row,
            // 80 + 120 = 200 wide.
            const QRect onScreen = table.visualRect(table.model()->index(row, 0))
                                       .united(table.visualRect(table.model()->index(row, 1)));
            // rectOfRow() ignores scrolling; subtracting the visible origin turns it into the
            // viewport coordinates of visualRect().
            EXPECT_EQ(table.rectOfRow(row).translated(-visible.topLeft()), onScreen)
                << "row " << row << " at origin " << origin;
        }
    }
    EXPECT_EQ(table.rectOfRow(4), QRect(0, 3 * 20 + 45, 200, 20));
    EXPECT_EQ(table.bounds(), QRect(0, 0, 200, 999 * 20 + 45));
    EXPECT_TRUE(table.rectOfRow(1000).isEmpty());
    EXPECT_TRUE(table.rectOfRow(-1).isEmpty());
}

TEST(TableViewTest, ScrollingStopsAtTheEndOfTheRows)
{
    ShownTable shown(50);
    TableView& table = *shown.table;
    table.scrollPoint(QPoint(0, 5000));
    // 1000 points of rows less the 200 visible ones give 800 as the last origin.
    EXPECT_EQ(table.visibleRect().top(), 50 * 20 - 200);
    EXPECT_EQ(table.lastVisibleRow(), 49);
    table.scrollPoint(QPoint(0, -30));
    EXPECT_EQ(table.visibleRect().top(), 0);
}

TEST(TableViewTest, ScrollRowToVisibleMovesByAsLittleAsNeeded)
{
    struct Case {
        const char* name;
        int origin;
        int row;
        int expectedOrigin;
    };
    // Row 30 ends at 31 * 20 = 620, so origin 420 puts its bottom at the bottom edge. Row 5 starts
    // at 100, so at origin 105 its top five points are hidden and the table moves back to 100.
    const Case cases[] = {
        {"visible row: no move", 100, 8, 100},
        {"row below: its bottom at the bottom", 0, 30, 31 * 20 - 200},
        {"row above: its top at the top", 400, 5, 100},
        {"row partly above", 105, 5, 100},
        {"row past the end: no move", 100, 5000, 100},
    };
    ShownTable shown(1000);
    TableView& table = *shown.table;
    for (const Case& c : cases) {
        table.scrollPoint(QPoint(0, c.origin));
        table.scrollRowToVisible(c.row);
        EXPECT_EQ(table.visibleRect().top(), c.expectedOrigin) << c.name;
    }
}

TEST(TableViewTest, FirstAndLastVisibleRowsCountPartlyShownRows)
{
    ShownTable shown(1000);
    TableView& table = *shown.table;
    EXPECT_EQ(table.firstVisibleRow(), 0);
    EXPECT_EQ(table.lastVisibleRow(), 9);
    table.scrollPoint(QPoint(0, 110));
    // Points 110 to 309 are visible. Row 5 covers 100 to 119 and row 15 covers 300 to 319, so both
    // are half shown and both count.
    EXPECT_EQ(table.firstVisibleRow(), 5);
    EXPECT_EQ(table.lastVisibleRow(), 15);
    // The rectangle covers points 39 and 40, the last of row 1 and the first of row 2.
    EXPECT_EQ(table.rowsInRect(QRect(0, 39, 10, 2)).first, 1);
    EXPECT_EQ(table.rowsInRect(QRect(0, 39, 10, 2)).count, 2);

    ShownTable empty(0);
    EXPECT_EQ(empty.table->firstVisibleRow(), -1);
    EXPECT_EQ(empty.table->lastVisibleRow(), -1);
}

TEST(TableViewTest, ClicksAndKeysSelectThroughTheModel)
{
    ShownTable shown(1000);
    TableView& table = *shown.table;
    int changes = 0;
    table.setSelectionDidChange([&changes] { ++changes; });
    QWidget* viewport = table.viewport();
    // Mouse events take viewport coordinates, so the scroll origin is subtracted, read anew at
    // each call. The row must be on screen for the click to reach it.
    const auto centre = [&table](int row) {
        return table.rectOfRow(row).translated(-table.visibleRect().topLeft()).center();
    };

    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(2));
    EXPECT_EQ(table.selectedRowIndexes(), IndexSet(2));
    // Shift extends from the row clicked before, 2, to 5; the Control click after it takes out row
    // 3 alone.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, centre(5));
    EXPECT_EQ(table.selectedRowIndexes(), IndexSet::inRange(2, 4));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, centre(3));
    IndexSet expected = IndexSet(2);
    expected.addRange(4, 2);
    EXPECT_EQ(table.selectedRowIndexes(), expected);
    EXPECT_EQ(table.model()->rowCount(), 1000) << "clicks change no rows";

    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, centre(8));
    QTest::keyClick(&table, Qt::Key_Down);
    // Down has moved the selection from 8 to 9; with Shift, row 10 is added and becomes the row
    // last selected.
    QTest::keyClick(&table, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(table.selectedRowIndexes(), IndexSet::inRange(9, 2));
    EXPECT_EQ(table.selectedRow(), 10);
    QTest::keyClick(&table, Qt::Key_End);
    EXPECT_EQ(table.selectedRowIndexes(), IndexSet(999));
    EXPECT_EQ(table.lastVisibleRow(), 999) << "the selected row is scrolled into view";
    // Four clicks and three keys, each reported once.
    EXPECT_EQ(changes, 7);

    table.setAllowsMultipleSelection(false);
    // End has scrolled to rows 990 to 999, so 995 can be clicked. With multiple selection off,
    // Shift no longer extends from 999.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, centre(995));
    EXPECT_EQ(table.selectedRowIndexes(), IndexSet(995));
}

TEST(TableViewTest, APressBelowTheRowsClearsTheSelectionOnlyWhenAllowed)
{
    ShownTable shown(3);
    TableView& table = *shown.table;
    table.selectRowIndexes(IndexSet(1), false);
    table.setAllowsEmptySelection(false);
    // Three rows end at 60, so y = 150 lies in the empty part of the viewport.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 150));
    EXPECT_EQ(table.selectedRowIndexes(), IndexSet(1));
    table.setAllowsEmptySelection(true);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 150));
    EXPECT_TRUE(table.selectedRowIndexes().empty());
}

}  // namespace
}  // namespace varn::ui::kit
