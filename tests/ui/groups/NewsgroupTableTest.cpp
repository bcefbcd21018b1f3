// The subscription editor's newsgroup table: reordering by a dragged row,
// newsgroups dropped from a newsgroup list, deleting the selection, the
// Server cell of a deleted account, and refused drops.
#include "ui/groups/NewsgroupTableView.h"
#include "ui/kit/DragTypes.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>
#include <deque>
#include <memory>

namespace varn::ui::groups {
namespace {

struct NewsgroupEntry {
    std::string name;
    std::string server;
    std::int32_t sortID = 0;
};

// The subscription's newsgroups in list order, moved as the program's
// newsgroup list moves them.
class FakeSubscriptionNewsgroups final : public SubscriptionNewsgroups {
public:
    explicit FakeSubscriptionNewsgroups(int count)
    {
        for (int i = 0; i < count; ++i)
            add("group" + std::to_string(i), "Server1", i + 1);
    }
    void add(std::string name, std::string server, std::int32_t sortID)
    {
        fEntries.push_back({std::move(name), std::move(server), sortID});
        fOrder.push_back(&fEntries.back());
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> names;
        for (const NewsgroupEntry* entry : fOrder)
            names.push_back(entry->name);
        return names;
    }
    static NewsgroupEntry& of(Group group) { return *const_cast<NewsgroupEntry*>(static_cast<const NewsgroupEntry*>(group)); }

    int count() const override { return static_cast<int>(fOrder.size()); }
    Group groupAt(int row) const override
    {
        return row >= 0 && row < count() ? fOrder[static_cast<std::size_t>(row)] : nullptr;
    }
    int rowOf(Group group) const override
    {
        const auto it = std::find(fOrder.begin(), fOrder.end(), group);
        return it != fOrder.end() ? static_cast<int>(it - fOrder.begin()) : -1;
    }
    std::string name(int row) const override { return fOrder[static_cast<std::size_t>(row)]->name; }
    std::string serverName(int row) const override { return fOrder[static_cast<std::size_t>(row)]->server; }
    std::int32_t sortID(Group group) const override { return of(group).sortID; }
    void fixSortIDs() override { ++fixes; }
    void moveNewsgroup(Group group, std::int32_t sortID) override
    {
        for (NewsgroupEntry* entry : fOrder)
            if (entry != group && entry->sortID >= sortID)
                ++entry->sortID;
        of(group).sortID = sortID;
    }
    void sortBySortID() override
    {
        std::stable_sort(fOrder.begin(), fOrder.end(), [](auto* a, auto* b) { return a->sortID < b->sortID; });
    }
    void deleteNewsgroup(Group group) override
    {
        deleted.push_back(of(group).name);
        fOrder.erase(std::find(fOrder.begin(), fOrder.end(), group));
    }
    void commit() override { ++commits; }
    int groupListRowCount(const QObject* source) const override { return source == groupList ? listRows : -1; }
    void addFromGroupList(const QObject*, const kit::IndexSet& rows, std::int32_t sortID) override
    {
        // As the newsgroup view adds them: in row order from sortID on.
        rows.forEach([&](std::int64_t row) {
            NewsgroupEntry& entry = fEntries.emplace_back();
            entry.name = "list" + std::to_string(row);
            fOrder.push_back(&entry);
            moveNewsgroup(&entry, sortID++);
        });
    }

    int fixes = 0;
    int commits = 0;
    std::vector<std::string> deleted;
    const QObject* groupList = nullptr;
    int listRows = 20;

private:
    std::deque<NewsgroupEntry> fEntries;
    std::vector<NewsgroupEntry*> fOrder;
};

struct NewsgroupTableFixture {
    explicit NewsgroupTableFixture(int rows) : groups(rows)
    {
        table.resize(380, 200);
        table.setNewsgroups(&groups);
        table.show();
    }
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
    const Case cases[] = {
        {"row 3 between rows 0 and 1", 3, 1, {"group0", "group3", "group1", "group2", "group4"}},
        {"above the first row", 3, 0, {"group3", "group0", "group1", "group2", "group4"}},
        {"to the end", 1, 5, {"group0", "group2", "group3", "group4", "group1"}},
    };
    for (const Case& c : cases) {
        NewsgroupTableFixture w(5);
        ASSERT_TRUE(w.table.acceptDrop(*w.ownDrag(c.dragged), c.dropRow, &w.table)) << c.name;
        EXPECT_EQ(w.groups.names(), c.order) << c.name;
        EXPECT_EQ(w.groups.fixes, 1);
    }
    NewsgroupTableFixture w(5);
    ASSERT_TRUE(w.table.acceptDrop(*w.ownDrag(3), 1, &w.table));
    EXPECT_EQ(w.groups.sortID(w.groups.groupAt(1)), 2);   // the sort ID after row 0's
}

TEST(NewsgroupTable, NewsgroupsFromAListLandInOrderAfterTheAnchor)
{
    NewsgroupTableFixture w(5);
    QObject list;
    w.groups.groupList = &list;
    kit::IndexSet rows;
    for (const int row : {4, 7, 9})
        rows.add(row);
    std::unique_ptr<QMimeData> drag(
        kit::DragTypes::newMimeData(QString::fromLatin1(NewsgroupTableView::kGroupListDragType), rows));
    ASSERT_TRUE(w.table.acceptDrop(*drag, 1, &list));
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
    std::unique_ptr<QMimeData> million(kit::DragTypes::newMimeData(fromList, far));
    std::unique_ptr<QMimeData> oneRow(w.table.mimeDataForRow(2));
    QMimeData foreign;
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
    const auto before = w.groups.names();
    for (const Case& c : cases) {
        EXPECT_FALSE(w.table.acceptDrop(*c.data, 1, c.source)) << c.name;
        EXPECT_EQ(w.groups.names(), before) << c.name;
    }
    // No anchor: an empty subscription takes no dropped newsgroups.
    NewsgroupTableFixture empty(0);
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
    EXPECT_EQ(w.groups.deleted, (std::vector<std::string>{"group1", "group2", "group4"}));
    EXPECT_EQ(w.groups.names(), (std::vector<std::string>{"group0", "group3"}));
    EXPECT_EQ(w.groups.commits, 1);
    EXPECT_EQ(w.table.numberOfRows(), 2);
    EXPECT_EQ(w.table.selectedRowIndexes().count(), 0U);

    // The Delete key with nothing selected does nothing.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(&w.table, &key);
    EXPECT_EQ(w.groups.commits, 1);
    w.table.selectRowIndexes(kit::IndexSet(0), false);
    QApplication::sendEvent(&w.table, &key);
    EXPECT_EQ(w.groups.names(), std::vector<std::string>{"group3"});
}

TEST(NewsgroupTable, CellsShowNameAndServerInRowsFifteenHigh)
{
    NewsgroupTableFixture w(0);
    w.groups.add("alt.binaries.test", "Server1", 1);
    w.groups.add("alt.orphan", "", 2);   // its account was deleted
    w.table.reload();
    const kit::RowModel& model = w.table.rowModel();
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("alt.binaries.test"));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("Server1"));
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(w.table.rowHeight(), NewsgroupTableView::kRowHeight);
    test::saveSmokeScreenshot(&w.table, "newsgroup-table");
}

}  // namespace
}  // namespace varn::ui::groups
