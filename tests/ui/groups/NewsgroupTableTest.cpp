// The subscription editor's newsgroup table: reordering by a dragged row,
// newsgroups dropped from a newsgroup list, deleting the selection, the
// Server cell of a deleted account, and refused drops.
#include "ui/groups/NewsgroupTableView.h"
#include "ui/groups/FakeSubscriptionNewsgroups.h"
#include "ui/kit/DragTypes.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

namespace varn::ui::groups {
namespace {

using testing::FakeSubscriptionNewsgroups;

// The table holds the address of groups, so groups is declared first: members are destroyed in
// reverse order, and the table goes before the data it points to.
struct NewsgroupTableFixture {
    explicit NewsgroupTableFixture(int rows) : groups(rows)
    {
        table.resize(380, 200);
        table.setNewsgroups(&groups);
        table.show();
    }
    // Takes ownership of the raw pointer from mimeDataForRow. When dereferenced inside a call, as
    // in acceptDrop(*w.ownDrag(3), ...), the temporary lives until that full expression ends, so
    // the drop can read it.
    std::unique_ptr<QMimeData> ownDrag(int row) { return std::unique_ptr<QMimeData>(table.mimeDataForRow(row)); }

    FakeSubscriptionNewsgroups groups;
    NewsgroupTableView table;
};

TEST(NewsgroupTable, ADraggedRowMovesToTheDropRow)
{
    struct Case {
        const char* name;
        int dragged;
        int dropRow;
        std::vector<std::string> order;
    };
    // dropRow counts gaps in the order before the move, from 0 above the first row to 5 below the
    // last. In the last case group1 leaves row 1 and is dropped at 5, so it ends at row 4, because
    // the rows below it have moved up by one.
    const Case cases[] = {
        {"row 3 between rows 0 and 1", 3, 1, {"group0", "group3", "group1", "group2", "group4"}},
        {"above the first row", 3, 0, {"group3", "group0", "group1", "group2", "group4"}},
        {"to the end", 1, 5, {"group0", "group2", "group3", "group4", "group1"}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since an accepted drop reorders the groups and the expected
        // orders all start from group0 to group4.
        NewsgroupTableFixture w(5);
        ASSERT_TRUE(w.table.acceptDrop(*w.ownDrag(c.dragged), c.dropRow, &w.table)) << c.name;
        EXPECT_EQ(w.groups.names(), c.order) << c.name;
        EXPECT_EQ(w.groups.fixes, 1);
    }
    NewsgroupTableFixture w(5);
    ASSERT_TRUE(w.table.acceptDrop(*w.ownDrag(3), 1, &w.table));
    // After the move groupAt(1) is the dragged group3, so this checks the sort ID of the moved
    // group and not that of the row it displaced.
    EXPECT_EQ(w.groups.sortID(w.groups.groupAt(1)), 2);   // the sort ID after row 0's
}

TEST(NewsgroupTable, NewsgroupsFromAListLandInOrderAfterTheAnchor)
{
    NewsgroupTableFixture w(5);
    QObject list;
    // The fake is told which object is the newsgroup list, and the same pointer is passed to
    // acceptDrop as the drag's source. A bare QObject is enough for that.
    w.groups.groupList = &list;
    kit::IndexSet rows;
    for (const int row : {4, 7, 9})
        rows.add(row);
    std::unique_ptr<QMimeData> drag(
        kit::DragTypes::newMimeData(QString::fromLatin1(NewsgroupTableView::kGroupListDragType), rows));
    ASSERT_TRUE(w.table.acceptDrop(*drag, 1, &list));
    // Drop row 1 makes group0 the anchor. List rows 4, 7 and 9 follow it in ascending order, and
    // the old rows 1 to 4 move down by three.
    EXPECT_EQ(w.groups.names(),
              (std::vector<std::string>{"group0", "list4", "list7", "list9", "group1", "group2", "group3", "group4"}));
}

TEST(NewsgroupTable, RefusedDropsChangeNothing)
{
    NewsgroupTableFixture w(5);
    QObject list;
    QObject stranger;
    w.groups.groupList = &list;
    kit::IndexSet all;
    all.addRange(0, 5);
    kit::IndexSet far;
    far.addRange(0, 1000000);
    const QString own = QString::fromLatin1(NewsgroupTableView::kDragType);
    const QString fromList = QString::fromLatin1(NewsgroupTableView::kGroupListDragType);
    std::unique_ptr<QMimeData> every(kit::DragTypes::newMimeData(own, all));
    // This drag carries the list's own type and is offered with the list as source, so in that
    // case only the rows it names can be the ground for refusal.
    std::unique_ptr<QMimeData> million(kit::DragTypes::newMimeData(fromList, far));
    // A drag the table made itself; offering it with a different source object is what makes the
    // case a refusal.
    std::unique_ptr<QMimeData> oneRow(w.table.mimeDataForRow(2));
    QMimeData foreign;
    // The type name matches the table's own drags, but the 24 bytes were not written by
    // newMimeData, so a matching type alone must not get the drop accepted.
    foreign.setData(kit::DragTypes::mimeType(own), QByteArray(24, '\x01'));
    QMimeData text;
    text.setText(QStringLiteral("alt.test"));
    struct Case {
        const char* name;
        const QMimeData* data;
        const QObject* source;
    };
    const Case cases[] = {
        {"every row onto itself", every.get(), &w.table},
        {"a row drag from another table", oneRow.get(), &stranger},
        {"a million newsgroups", million.get(), &list},
        {"newsgroups from an unknown source", million.get(), &stranger},
        {"another process's rows", &foreign, &w.table},
        {"plain text", &text, &w.table},
    };
    // One snapshot serves all the cases, because a refused drop must leave the order as it was for
    // the next one.
    const auto before = w.groups.names();
    for (const Case& c : cases) {
        EXPECT_FALSE(w.table.acceptDrop(*c.data, 1, c.source)) << c.name;
        EXPECT_EQ(w.groups.names(), before) << c.name;
    }
    // No anchor: an empty subscription takes no dropped newsgroups.
    NewsgroupTableFixture empty(0);
    // Naming the list as a known source leaves the missing anchor row as the reason for the
    // refusal.
    empty.groups.groupList = &list;
    kit::IndexSet one(1);
    std::unique_ptr<QMimeData> drag(kit::DragTypes::newMimeData(fromList, one));
    EXPECT_FALSE(empty.table.acceptDrop(*drag, 0, &list));
}

TEST(NewsgroupTable, DeletingTheSelectionCommitsOnce)
{
    NewsgroupTableFixture w(5);
    kit::IndexSet rows;
    for (const int row : {1, 2, 4})
        rows.add(row);
    w.table.selectRowIndexes(rows, false);
    w.table.deleteSelections();
    // Rows 1, 2 and 4 are reported under their original names, so removing one must not shift
    // which group the next index refers to.
    EXPECT_EQ(w.groups.deleted, (std::vector<std::string>{"group1", "group2", "group4"}));
    EXPECT_EQ(w.groups.names(), (std::vector<std::string>{"group0", "group3"}));
    // Three groups are deleted with a single commit, not one for each.
    EXPECT_EQ(w.groups.commits, 1);
    EXPECT_EQ(w.table.numberOfRows(), 2);
    // The selection must be empty afterwards, because the surviving rows have new indexes. The key
    // press below relies on it.
    EXPECT_EQ(w.table.selectedRowIndexes().count(), 0U);

    // The Delete key with nothing selected does nothing.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent delivers synchronously and does not take ownership, so the result can be checked
    // on the next line and the same stack event sent again.
    QApplication::sendEvent(&w.table, &key);
    EXPECT_EQ(w.groups.commits, 1);
    // Row 0 is now group0, so the second key press leaves only group3.
    w.table.selectRowIndexes(kit::IndexSet(0), false);
    QApplication::sendEvent(&w.table, &key);
    EXPECT_EQ(w.groups.names(), std::vector<std::string>{"group3"});
}

TEST(NewsgroupTable, CellsShowNameAndServerInRowsFifteenHigh)
{
    NewsgroupTableFixture w(0);
    w.groups.add("alt.binaries.test", "Server1", 1);
    w.groups.add("alt.orphan", "", 2);   // its account was deleted
    // The rows were added to the fake after the table was attached to it, so the table is reloaded
    // before its model is read.
    w.table.reload();
    const kit::RowModel& model = w.table.rowModel();
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("alt.binaries.test"));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("Server1"));
    // A null QString compares equal to an empty one, so the check holds whichever of the two the
    // cell returns.
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(w.table.rowHeight(), NewsgroupTableView::kRowHeight);
    test::saveSmokeScreenshot(&w.table, "newsgroup-table");
}

// The newsgroup column takes the room the server column leaves: a long
// name shows whole in the editor's table, and the two columns fill it.
TEST(NewsgroupTable, TheNewsgroupColumnTakesTheRoomTheServerLeaves)
{
    NewsgroupTableFixture w(0);
    const std::string name = "alt.binaries.pictures.landscapes";
    w.groups.add(name, "Server1", 1);
    w.table.reload();
    // Lets pending show, resize and layout events run before the section widths are read.
    QApplication::processEvents();
    const QHeaderView* header = w.table.horizontalHeader();
    // The minimum is measured with the table's own font, so the check holds whatever font the
    // platform supplies.
    EXPECT_GE(header->sectionSize(0), w.table.fontMetrics().horizontalAdvance(QString::fromStdString(name)) + 8);
    EXPECT_GE(header->sectionSize(1), w.table.fontMetrics().horizontalAdvance(QStringLiteral("Server1")) + 8);
    // Equality rules out both an unused strip at the right and columns wider than the viewport.
    EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1), w.table.viewport()->width());
}

}  // namespace
}  // namespace varn::ui::groups
