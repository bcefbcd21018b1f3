// The files pane's commands: the queue order (move to top or bottom, sort
// by a column), queue and unqueue with the status click, the bookkeeping
// after a change, and deleting with the right confirmation.
#include "foundation/LocalizedStrings.h"
#include "ui/kit/DragTypes.h"
#include "ui/lists/files/FilesPaneCommands.h"
#include "ui/lists/files/HeaderViewController.h"
#include "ui/support/FakeWorkspace.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/lists/files/FilesPaneFakes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <filesystem>

namespace varn::ui {
namespace {

using namespace filesfakes;

// Puts the real pane and its commands on top of fakes, so a test sets file states directly in the
// set, runs a command, and reads the outcome from the table and from the counters and change log
// of the source. View index 0 lists files and 1 lists collections.
class FilesCommandsTest : public ::testing::Test {
protected:
    // One collection of `files` files at positions 10, 20, ...
    void make(int collections, int filesEach, int viewIndex = 0)
    {
        // The tests rely on what this fills in: file ids count up from 1 across the collections,
        // and collection ids start at 100. With two collections of three files, files 4 to 6
        // belong to collection 101.
        Fill(set, collections, filesEach);
        pane = std::make_unique<HeaderViewController>(source, host, defaults);
        // The commands take the pane by reference, so the pane has to exist first. The one fake
        // fills both source arguments, which puts queue changes and file work into the same log
        // and counters.
        commands = std::make_unique<FilesPaneCommands>(*pane, source, source);
        pane->resize(420, 320);
        pane->setViewIndex(viewIndex, false);
        pane->setMessageSet(S(&set), true);
    }
    HeaderTableView& table() { return pane->tableView(); }
    // Replaces the selection instead of adding to it: after select({3}), a select({1}) leaves row
    // 1 alone selected. Rows are table rows from 0, while file ids start at 1, so row 3 of a fresh
    // set is file 4.
    void select(std::initializer_list<int> rows)
    {
        kit::IndexSet chosen;
        for (int row : rows)
            chosen.add(row);
        table().selectRowIndexes(chosen, false);
    }
    // Looks the text up by alert number, so the tests check which alert came up and don't depend
    // on its wording.
    static std::string AlertMessage(int number) { return GetAlertCFString(kAlertMessageList, number); }

    FakeFilesSource source;
    RecordingHost host;
    MemoryDefaults defaults;
    FakeSet set;
    // Members are destroyed in reverse order, so the commands go before the pane they refer to,
    // and the pane goes before the set, defaults, host and source it was given. Keep these two
    // declared last and in this order.
    std::unique_ptr<HeaderViewController> pane;
    std::unique_ptr<FilesPaneCommands> commands;
};

// ---- queue order ----

TEST_F(FilesCommandsTest, MoveToTopPutsTheRowsFirstInTheirOrder)
{
    make(1, 6);
    // Rows 3 and 5 at positions 30 and 50, the first row at 1.
    const std::int32_t positions[] = {1, 10, 20, 30, 40, 50};
    for (std::size_t i = 0; i < 6; ++i)
        set.files[i].sortID = positions[i];
    // The positions were written straight into the files, behind the pane's back, so it has to be
    // told before the move is worked out.
    pane->dataChanged(true, false);
    select({3, 5});
    commands->moveRow(true);
    EXPECT_EQ(source.shownIDs(), (std::vector<int>{4, 6, 1, 2, 3, 5}));
    // The moved rows take positions from the lowest one upwards, here 1 and 2, and the rows that
    // stay shift up by the number moved. So 1, 10, 20 and 40 become 3, 12, 22 and 42, and their
    // gaps survive.
    EXPECT_EQ(source.shownSortIDs(), (std::vector<int>{1, 2, 3, 12, 22, 42}));
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet::inRange(0, 2));
    EXPECT_EQ(source.downloadResets, 1);
    EXPECT_EQ(source.sortCommits, 1);
}

// Row 3 is already the last of four, so the first move leaves the order alone. Moving row 1 then
// turns 1, 2, 3, 4 into 1, 3, 4, 2, and the selection follows the file to row 3.
TEST_F(FilesCommandsTest, MoveToBottomAndTheEdgeCases)
{
    make(1, 4);
    select({3});
    commands->moveRow(false);
    EXPECT_EQ(source.shownIDs(), (std::vector<int>{1, 2, 3, 4}));

    select({1});
    commands->moveRow(false);
    EXPECT_EQ(source.shownIDs(), (std::vector<int>{1, 3, 4, 2}));
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(3));

    // Nothing without a selection.
    table().deselectAll();
    // The earlier moves in this test share the counter, so the check is against its value at this
    // point and not against zero.
    const int resets = source.downloadResets;
    commands->moveRow(true);
    EXPECT_EQ(source.downloadResets, resets);
}

// A lone row has nowhere to go, so the download is not reset for it. Two rows are the smallest
// table in which a move changes the order, and that costs exactly one reset.
TEST_F(FilesCommandsTest, MoveWithOneRowOrTwo)
{
    make(1, 1);
    select({0});
    commands->moveRow(true);
    EXPECT_EQ(source.downloadResets, 0);

    FakeSet two;
    Fill(two, 1, 2);
    pane->setMessageSet(S(&two), true);
    select({1});
    commands->moveRow(true);
    EXPECT_EQ(source.shownIDs(), (std::vector<int>{2, 1}));
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(0));
    EXPECT_EQ(source.downloadResets, 1);
    // The set is a local that dies before the fixture's pane, so it is taken out of the pane
    // first.
    pane->setMessageSet(nullptr, false);
}

// All three positions are above 32767, the largest signed 16-bit value; squeezed into such a type,
// 40000 would turn into -25536 and spoil the order. The moved row takes 40000, and the other two
// go up by one to 40001 and 50001.
TEST_F(FilesCommandsTest, PositionsPastSixteenBitsStillMove)
{
    make(1, 3);
    set.files[0].sortID = 40000;
    set.files[1].sortID = 50000;
    set.files[2].sortID = 60000;
    pane->dataChanged(true, false);
    select({2});
    commands->moveRow(true);
    EXPECT_EQ(source.shownIDs(), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(source.shownSortIDs(), (std::vector<int>{40000, 40001, 50001}));
}

// Sorting by field 12, the queue position, reverses the current order, so a second sort undoes the
// first. The positions are renumbered from 1 upwards in the new order, and each sort is committed
// once.
TEST_F(FilesCommandsTest, SortingByQueuePositionTwiceGivesTheQueueBack)
{
    make(2, 3);
    const std::vector<int> before = source.shownIDs();
    commands->sortBy(12, true);
    EXPECT_EQ(source.shownIDs(), (std::vector<int>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(source.shownSortIDs(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    commands->sortBy(12, true);
    EXPECT_EQ(source.shownIDs(), before);
    EXPECT_EQ(source.sortCommits, 2);

    // Collections keep their order for the file type and name.
    pane->setViewIndex(1, true);
    // Taken after the second sort restored the queue, so collection 100 is first. Fields 13 and 15
    // must leave this order alone, while field 12 still works on collections and brings 101 to the
    // first row.
    std::vector<FakeCollection*> order = source.shownCollections;
    for (int field : {13, 15}) {
        commands->sortBy(field, true);
        EXPECT_EQ(source.shownCollections, order) << field;
    }
    commands->sortBy(12, true);
    EXPECT_EQ(FC(pane->collectionForRow(0))->id, 101);
}

// A field number the sort does not know must leave the order alone and must not commit either,
// since a commit would report a change that never happened.
TEST_F(FilesCommandsTest, UnknownSortFieldChangesNothing)
{
    make(1, 3);
    commands->sortBy(7, true);
    EXPECT_EQ(source.sortCommits, 0);
    EXPECT_EQ(source.shownIDs(), (std::vector<int>{1, 2, 3}));
}

// ---- drag and drop ----

TEST_F(FilesCommandsTest, DragCarriesTheRowUnderTheMouseAndTheDraggedRows)
{
    make(1, 6);
    // One drag carries two row sets under two types: the header type holds just the row under the
    // mouse, here 2, and the thread type holds all the dragged rows, here 1 and 2. A test that
    // reads the wrong type sees the wrong rows.
    std::unique_ptr<QMimeData> data(commands->dragData(kit::IndexSet::inRange(1, 2), 2));
    ASSERT_TRUE(data);
    EXPECT_EQ(kit::DragTypes::readIndexSet(*data, kHeaderTableDragType, 6), kit::IndexSet(2));
    EXPECT_EQ(kit::DragTypes::readIndexSet(*data, kThreadTableDragType, 6), kit::IndexSet::inRange(1, 2));
    // A mouse row of -1 means no row is under the mouse, so there is nothing to drag and no data
    // is made.
    EXPECT_EQ(commands->dragData(kit::IndexSet(1), -1), nullptr);
}

TEST_F(FilesCommandsTest, DropsPutTheRowAtTheDropPoint)
{
    struct Case {
        const char* what;
        QPoint point;
        int dropRow;
        const char* move;
        std::vector<int> order;
    };
    // The new position is one more than that of the row above the drop point, or one less than the
    // first row's when dropped on top. With positions 10 to 60, dropping before row 2 gives 20 + 1
    // = 21, below the last row gives 60 + 1 = 61, and on top gives 10 - 1 = 9.
    const Case cases[] = {
        {"on top", {100, 5}, 0, "move 5 to 9", {5, 1, 2, 3, 4, 6}},
        {"between rows 1 and 2", {100, 90}, 2, "move 5 to 21", {1, 2, 5, 3, 4, 6}},
        {"upper half of row 2", {100, 110}, 2, "move 5 to 21", {1, 2, 5, 3, 4, 6}},
        {"below the rows", {100, 310}, 6, "move 5 to 61", {1, 2, 3, 4, 6, 5}},
    };
    make(1, 6);
    // The fixture's 320 would leave hardly any room under six rows; the extra height makes y 310 a
    // point below the last row.
    pane->resize(420, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A drop renumbers the files, so each case starts from a new set with positions 10 to 60.
        // The changes are cleared for the same reason, as the move is looked for at the front of
        // the log.
        FakeSet fresh;
        Fill(fresh, 1, 6);
        pane->setMessageSet(S(&fresh), true);
        source.changes.clear();
        std::unique_ptr<QMimeData> data(commands->dragData(kit::IndexSet(4), 4));
        // validateDrop reports the row to drop before through this argument, and acceptDrop then
        // needs that same value. Starting from -1 shows whether it was really written.
        int dropRow = -1;
        EXPECT_EQ(commands->validateDrop(*data, &table(), c.point, dropRow), Qt::MoveAction);
        EXPECT_EQ(dropRow, c.dropRow);
        EXPECT_TRUE(commands->acceptDrop(*data, dropRow));
        ASSERT_FALSE(source.changes.empty());
        EXPECT_EQ(source.changes.front(), c.move);
        EXPECT_EQ(source.shownIDs(), c.order);
        // The in-between position, such as 21, lasts only until the drop is finished: afterwards
        // the files are numbered 1 to 6 in their new order, so later drops find gaps of one at
        // most.
        EXPECT_EQ(source.shownSortIDs(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
        pane->setMessageSet(nullptr, false);
    }
    // The fixture's source lives through the whole loop, so this is one reset for each of the four
    // drops.
    EXPECT_EQ(source.downloadResets, 4);
}

TEST_F(FilesCommandsTest, ForeignOrWholeTableDropsAreRefused)
{
    // The drop moves the row under the mouse: in a one-row table that is
    // every row, and the drop is refused.
    make(1, 1);
    std::unique_ptr<QMimeData> all(commands->dragData(kit::IndexSet(0), 0));
    EXPECT_FALSE(commands->acceptDrop(*all, 0));
    EXPECT_FALSE(commands->acceptDrop(*all, 1));
    FakeSet four;
    Fill(four, 1, 4);
    pane->setMessageSet(S(&four), true);
    const std::vector<int> order = source.shownIDs();
    int dropRow = 0;

    QWidget otherTable;
    std::unique_ptr<QMimeData> ours(commands->dragData(kit::IndexSet(1), 1));
    // A drop is accepted just from the pane's own table. Both another widget and a missing source
    // are turned down, even though the data itself is ours.
    EXPECT_EQ(commands->validateDrop(*ours, &otherTable, QPoint(10, 10), dropRow), Qt::IgnoreAction);
    EXPECT_EQ(commands->validateDrop(*ours, nullptr, QPoint(10, 10), dropRow), Qt::IgnoreAction);

    // Another process's data: the type without our token.
    QMimeData foreign;
    foreign.setData(kit::DragTypes::mimeType(kHeaderTableDragType), QByteArray("1"));
    EXPECT_EQ(commands->validateDrop(foreign, &table(), QPoint(10, 10), dropRow), Qt::IgnoreAction);
    EXPECT_FALSE(commands->acceptDrop(foreign, 1));
    // Our token with a row the table does not have.
    std::unique_ptr<QMimeData> outOfRange(kit::DragTypes::newMimeData(kHeaderTableDragType, kit::IndexSet(9)));
    EXPECT_FALSE(commands->acceptDrop(*outOfRange, 1));
    EXPECT_EQ(source.shownIDs(), order);
    // Covers the one-row drops at the start as well: a refused drop must not disturb the running
    // download.
    EXPECT_EQ(source.downloadResets, 0);
    // Data without the type: nothing to do, and the drop is over.
    QMimeData plain;
    plain.setText("x");
    EXPECT_TRUE(commands->acceptDrop(plain, 1));
    pane->setMessageSet(nullptr, false);
}

// ---- queue states ----

TEST_F(FilesCommandsTest, QueueAndUnqueueChangeOnlyWhatTheyMay)
{
    struct Case {
        const char* what;
        FileRowState before;
        bool queue;
        int after;
        bool changed;
    };
    // The third value of the row state is the one compared afterwards. Queueing turns 2 into 1 and
    // 6 into 7, and unqueueing turns 1 into 0 and 7 into 6, so an expired file stays expired
    // either way. A file that is downloaded or downloading keeps its value.
    const Case cases[] = {
        {"read file queued", {1, 2, 2, 0}, true, 1, true},
        {"expired unread queued", {5, 0, 6, 0}, true, 7, true},
        {"downloaded file", {7, 3, 2, 0}, true, 2, false},
        {"queued file unqueued", {0, 2, 1, 0}, false, 0, true},
        {"expired queued unqueued", {5, 2, 7, 0}, false, 6, true},
        {"downloading file", {4, 2, 1, 0}, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSet one;
        Fill(one, 1, 1);
        one.files[0].state = c.before;
        // The pane is built once, with an empty set, and reused by the later cases; each of them
        // puts in its own one-file set.
        if (!pane)
            make(0, 0);
        pane->setMessageSet(S(&one), true);
        select({0});
        // The counter keeps running over the cases, so the difference is what counts: one
        // bookkeeping run if a file changed, none if nothing did.
        const int bookkeeping = source.bookkeeping;
        if (c.queue)
            commands->doMark();
        else
            commands->unMark();
        EXPECT_EQ(one.files[0].state.state, c.after);
        EXPECT_EQ(source.bookkeeping - bookkeeping, c.changed ? 1 : 0);
        pane->setMessageSet(nullptr, false);
    }
}

// The clicked row decides between queueing and unqueueing, and the selection decides which rows it
// applies to. Row 0 is downloaded, so a click there does nothing. Row 1 is queued, so its click
// unqueues rows 1 and 2 together with a single bookkeeping run.
TEST_F(FilesCommandsTest, StatusClickActsOnTheWholeSelectionByTheClickedRow)
{
    make(1, 4);
    set.files[0].state = {1, 3, 2, 0};  // downloaded
    set.files[1].state = {0, 2, 1, 0};  // queued
    set.files[2].state = {0, 2, 1, 0};
    set.files[3].state = {1, 2, 0, 0};
    select({1, 2});
    commands->statusClickedForRow(0);
    EXPECT_EQ(source.bookkeeping, 0);
    commands->statusClickedForRow(1);
    EXPECT_EQ(set.files[1].state.state, 0);
    EXPECT_EQ(set.files[2].state.state, 0);
    EXPECT_EQ(source.bookkeeping, 1);
    select({3});
    commands->statusClickedForRow(3);
    EXPECT_EQ(set.files[3].state.state, 1);
    EXPECT_EQ(source.bookkeeping, 2);
}

// Both collections are selected, but 100 is complete, so just 101 is queued and later unqueued.
// The bookkeeping runs once per command that changed something, however many collections were
// selected.
TEST_F(FilesCommandsTest, CollectionsQueueAndSkipCompleteOnes)
{
    make(2, 2, 1);
    set.collections[0].state = {7, 3, 2, 0};
    select({0, 1});
    commands->doMark();
    EXPECT_EQ(source.changes, std::vector<std::string>{"queue 101"});
    EXPECT_EQ(source.bookkeeping, 1);
    commands->unMark();
    EXPECT_EQ(source.changes.back(), "unqueue 101");
    EXPECT_EQ(source.bookkeeping, 2);
    // Nothing left queued: no bookkeeping.
    commands->unMark();
    EXPECT_EQ(source.bookkeeping, 2);
}

TEST_F(FilesCommandsTest, MarkingAndLabels)
{
    make(1, 3);
    set.files[0].state = {1, 2, 0, 0};
    set.files[1].state = {1, 2, 6, 0};
    set.files[2].state = {1, 2, 3, 0};
    select({0, 1, 2});
    // Marking with 0 turns states 0 and 6 into 2 but leaves 3 as it is. Three selected files still
    // make one commit.
    commands->markSelections(0);
    EXPECT_EQ(set.files[0].state.state, 2);
    EXPECT_EQ(set.files[1].state.state, 2);
    EXPECT_EQ(set.files[2].state.state, 3);
    EXPECT_EQ(source.commitsNow, 1);
    // Marking with 1 goes the other way and does reach state 3, which becomes 0.
    commands->markSelections(1);
    EXPECT_EQ(set.files[2].state.state, 0);
    commands->flagSelections(4);
    EXPECT_EQ(source.changes, (std::vector<std::string>{"label 1=4", "label 2=4", "label 3=4"}));
}

// ---- deletion ----

TEST_F(FilesCommandsTest, DeleteAsksWhenItMust)
{
    struct Case {
        const char* what;
        int rows;
        std::vector<int> selected;
        bool downloading;
        int connections;
        int alert;  // 0: deletes at once
    };
    // Two things lead to a question: clearing a list of more than one row, and deleting a
    // downloading file while a connection is active. When both apply, one alert covers them. The
    // only row of a list goes without asking, and so does a downloading file with no connection
    // active.
    const Case cases[] = {
        {"one of two, nothing downloading", 2, {0}, false, 0, 0},
        {"both rows", 2, {0, 1}, false, 0, kAlertNZBClearWarning},
        {"the only row", 1, {0}, false, 0, 0},
        {"downloading, not all, connection active", 3, {0}, true, 1, kAlertStopAndDeleteNZB},
        {"downloading, no connection", 3, {0}, true, 0, 0},
        {"all rows, one downloading, connection active", 2, {0, 1}, true, 1, kAlertNZBClearWithDownloads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases with an alert run twice, first declined and then confirmed, each time with a new
        // set because a confirmed run removes rows. Cases without one stop after the first run, as
        // there is no answer to vary.
        for (bool confirm : {false, true}) {
            FakeSet target;
            Fill(target, 1, c.rows);
            target.files[0].state.status = c.downloading ? 4 : 1;
            if (!pane)
                make(0, 0);
            source.activeConnectionCount = c.connections;
            pane->setMessageSet(S(&target), true);
            kit::IndexSet chosen;
            for (int row : c.selected)
                chosen.add(row);
            table().selectRowIndexes(chosen, false);
            test::ScriptedAlerts alerts;
            // The answer has to be queued before the deletion starts, because the alert comes up
            // inside it.
            if (c.alert != 0)
                alerts.answer(confirm ? kit::kAlertFirstButtonReturn : kit::kAlertSecondButtonReturn);
            pane->deleteSelections();
            // Part of the deletion is finished from the event loop, so the results are read after
            // the pending events have run.
            QCoreApplication::processEvents();
            if (c.alert != 0) {
                ASSERT_EQ(alerts.shown().size(), 1u);
                EXPECT_EQ(alerts.last().request.message, AlertMessage(c.alert));
                EXPECT_EQ(alerts.last().request.buttons.size(), 2u);
            } else {
                EXPECT_TRUE(alerts.shown().empty());
            }
            const bool deleted = c.alert == 0 || confirm;
            // Declining must keep all rows. For the case with both rows selected, that is 2 after
            // the second button and 2 - 2 = 0 after the first.
            EXPECT_EQ(table().numberOfRows(), deleted ? c.rows - static_cast<int>(c.selected.size()) : c.rows);
            pane->setMessageSet(nullptr, false);
            if (c.alert == 0)
                break;
        }
    }
}

// The rows leave the table at once, but the new selection and the source's follow-up wait for the
// event loop. Rows 3 and 4 of five are gone, so the selection lands on row 2, the last one left,
// and two deletions share one follow-up.
TEST_F(FilesCommandsTest, DeletingTheLastRowsSelectsTheNewLastRow)
{
    make(1, 5);
    select({3, 4});
    test::ScriptedAlerts alerts;
    pane->deleteSelections();
    EXPECT_EQ(table().numberOfRows(), 3);
    EXPECT_EQ(source.afterDeletes, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(2));
    EXPECT_EQ(source.afterDeletes, 1);
    EXPECT_EQ(source.changes, (std::vector<std::string>{"delete 4", "delete 5"}));
}

// ---- post-processing ----

TEST_F(FilesCommandsTest, ProcessingActsOnCollectionsOrTheFirstFile)
{
    make(2, 3, 1);
    // Extraction starts from a collection's first volume and the check from its par2 index.
    // Collection 101 is given no index, which is why a single par2 entry is expected although both
    // collections are selected.
    set.collections[0].firstVolume = &set.files[0];
    set.collections[1].firstVolume = &set.files[3];
    set.collections[0].par2Index = &set.files[2];
    select({0, 1});
    commands->doProcess(3);
    // Joining takes just the first selected collection, while extracting, unzipping and
    // post-processing below go through both. Process 3 joins with the check and process 4 without
    // it.
    EXPECT_EQ(source.changes, std::vector<std::string>{"join 100 checked"});
    source.changes.clear();
    commands->doProcess(4);
    commands->doProcess(1);
    commands->doProcess(2);
    commands->par2Check();
    commands->doPostProcessing();
    EXPECT_EQ(source.changes, (std::vector<std::string>{"join 100", "unrar 1 []", "unrar 4 []", "unzip 100",
                                                         "unzip 101", "par2 3", "process 100", "process 101"}));

    pane->setViewIndex(0, true);
    // Rows 4 and 5 are files 5 and 6, and just the first of them is used. Extracting, unzipping
    // and the par2 check act on file 5 itself, but post-processing and joining go to the
    // collection that holds it, 101.
    select({4, 5});
    source.changes.clear();
    commands->doProcess(1);
    commands->doProcess(2);
    commands->par2Check();
    commands->doPostProcessing();
    commands->doProcess(3);
    EXPECT_EQ(source.changes, (std::vector<std::string>{"unrar 5 []", "unzip 5", "par2 5", "process 101",
                                                         "join 101 checked"}));
}

// Process 5 is an extraction that asks for a password first. The first button passes the typed
// text on, which the fake logs in brackets; the second one drops the text, so the log still holds
// one entry after the second round.
TEST_F(FilesCommandsTest, PasswordSheetIsMaskedAndItsTextGoesOnlyToTheExtraction)
{
    make(1, 2, 1);
    set.collections[0].firstVolume = &set.files[0];
    select({0});
    test::ScriptedAlerts alerts;
    alerts.answer(kit::kAlertFirstButtonReturn, false, "s3cret");
    commands->doProcess(5);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.accessory, kit::AlertAccessory::kSecureTextField);
    EXPECT_EQ(alerts.last().request.style, kit::AlertStyle::kInformational);
    EXPECT_EQ(source.changes, std::vector<std::string>{"unrar 1 [s3cret]"});
    alerts.answer(kit::kAlertSecondButtonReturn, false, "other");
    commands->doProcess(5);
    EXPECT_EQ(source.changes.size(), 1u);
}

TEST_F(FilesCommandsTest, PasswordSheetOnTheBrowserWindowSmoke)
{
    make(1, 1);
    QMainWindow window;
    window.setObjectName("BrowserWindow");
    window.setCentralWidget(pane.release());
    // The window and this pointer now both hold the same widget, which lets the fixture's helpers
    // go on working. The pointer must be released before the fixture ends, or the pane would be
    // deleted twice; the commands go first because they refer to the pane.
    pane.reset(static_cast<HeaderViewController*>(window.centralWidget()));
    window.resize(640, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    select({0});
    commands->doProcess(5);
    QCoreApplication::processEvents();
    auto* field = window.findChild<QLineEdit*>("accessory");
    // The sheet may be a window of its own instead of a child of the browser window, so the other
    // visible top-level widgets are searched too.
    if (field == nullptr)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (field == nullptr && top->isVisible())
                field = top->findChild<QLineEdit*>("accessory");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->size(), QSize(200, 24));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // Text is entered before the sheet is rejected, so the empty log at the end shows that
    // cancelling discards a typed password, not just an empty one.
    field->setText("typed");
    test::saveSmokeScreenshot(field->window(), "files-password-sheet");
    // Cancelled: nothing is extracted.
    QWidget* sheet = field->window();
    if (auto* dialog = qobject_cast<QDialog*>(sheet))
        dialog->reject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(source.changes.empty());
    // The window owns the pane now.
    commands.reset();
    (void)pane.release();
}

// The limit counts UTF-8 bytes, not characters, and a character that would cross it is dropped
// whole. The function is static, so no pane is needed here.
TEST(FilesPasswordTest, TextIsCutToWholeCharactersWithin255Bytes)
{
    EXPECT_EQ(FilesPaneCommands::passwordFromField(""), "");
    EXPECT_EQ(FilesPaneCommands::passwordFromField(QString(255, QChar('a'))).size(), 255u);
    EXPECT_EQ(FilesPaneCommands::passwordFromField(QString(300, QChar('a'))).size(), 255u);
    // 254 ASCII bytes and a two-byte character: the character does not fit.
    const QString split = QString(254, QChar('a')) + QString::fromUtf8("\u00E9");
    EXPECT_EQ(FilesPaneCommands::passwordFromField(split), std::string(254, 'a'));
    // Three-byte characters: 85 of them fill exactly 255 bytes.
    const QString wide = QString(90, QChar(0x20AC));
    // The 90 characters take 270 bytes, so five of them have to go. Decoding the result again
    // shows that no partial character was left at the cut.
    const std::string cut = FilesPaneCommands::passwordFromField(wide);
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size())), QString(85, QChar(0x20AC)));
}

// ---- assembly ----

TEST_F(FilesCommandsTest, AssemblyAsksThenKeepsWhatSucceededBeforeAFailure)
{
    make(1, 4);
    for (FakeFile& file : set.files)
        file.state.content = 1;
    // File 2 gets a different content value from its neighbours, so the assembly passes over it
    // without counting it as a failure.
    set.files[1].state.content = 2;
    select({0, 1, 2, 3});
    {
        test::ScriptedAlerts alerts;
        alerts.answer(kit::kAlertSecondButtonReturn);
        // With true the command asks before it does anything, and the second button leaves all
        // files untouched. With false, further down, it starts at once.
        commands->assemble(true);
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.last().request.message, AlertMessage(kAlertForceAssemble));
        EXPECT_TRUE(source.changes.empty());
    }
    source.failingAssembly = 3;
    commands->assemble(false);
    // File 2 is not incomplete; file 3 fails, so file 4 is not tried; file
    // 1 stays assembled and is recorded.
    EXPECT_EQ(source.changes, std::vector<std::string>{"assemble 1"});
    // The follow-up runs once for the batch, even though file 3 ended it early, because file 1 had
    // already been assembled.
    EXPECT_EQ(source.afterAssembles, 1);
    // Nothing in the collections view.
    pane->setViewIndex(1, true);
    select({0});
    commands->assemble(false);
    EXPECT_EQ(source.afterAssembles, 1);
}

// ---- open and reveal ----

TEST_F(FilesCommandsTest, OpenRefusesProgramsAndRevealShowsTheFile)
{
    const std::filesystem::path folder = test::TestRoot() / "files-open";
    std::filesystem::create_directories(folder);
    // The permissions are set after the file is closed and replace whatever it was created with,
    // so the execute bit depends on the argument alone and not on the umask.
    auto write = [&](const char* name, const char* text, bool executable) {
        const std::filesystem::path path = folder / name;
        std::FILE* file = std::fopen(path.c_str(), "w");
        std::fputs(text, file);
        std::fclose(file);
        std::filesystem::permissions(path,
                                     executable ? std::filesystem::perms::owner_all
                                                : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return path.string();
    };
    make(1, 5);
    set.files[0].path = write("picture.jpg", "not really", false);
    set.files[1].path = write("launch.desktop", "[Desktop Entry]\nExec=rm -rf ~\nIcon=/etc/passwd\n", false);
    set.files[2].path = write("install.sh", "#!/bin/sh\necho hi\n", false);
    // The literal is in two parts because a hex escape swallows all hex digits that follow it, and
    // the E would be taken as one.
    set.files[3].path = write("tool", "\x7f" "ELF", true);
    // Neither the name nor the permissions mark this one as a program, so its first line is what
    // is left to recognise it by.
    set.files[4].path = write("runme", "#!/bin/sh\necho hi\n", false);
    test::FakeWorkspace workspace;
    test::ScriptedAlerts alerts;

    select({0});
    commands->openFile();
    EXPECT_EQ(workspace.openedURLs, QStringList{QUrl::fromLocalFile(QString::fromStdString(set.files[0].path)).toString()});
    EXPECT_TRUE(alerts.shown().empty());

    for (int row : {1, 2, 3, 4}) {
        SCOPED_TRACE(set.files[static_cast<std::size_t>(row)].path);
        alerts.clear();
        workspace.revealed.clear();
        // Each refusal offers to show the file instead. Row 1 accepts and is revealed; the others
        // decline and nothing happens. The count of opened files stays at 1 from the picture
        // above.
        alerts.answer(row == 1 ? kit::kAlertFirstButtonReturn : kit::kAlertSecondButtonReturn);
        select({row});
        commands->openFile();
        EXPECT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(workspace.openedURLs.size(), 1);
        EXPECT_EQ(workspace.revealed.size(), row == 1 ? 1 : 0);
    }

    workspace.revealed.clear();
    select({2});
    commands->revealFile();
    EXPECT_EQ(workspace.revealed, QStringList{QString::fromStdString(set.files[2].path)});
    pane->setViewIndex(1, true);
    // A collection has no path of its own, so revealing one shows its first file.
    select({0});
    commands->revealFile();
    EXPECT_EQ(workspace.revealed.back(), QString::fromStdString(set.files[0].path));
    // Open acts in the files view only.
    commands->openFile();
    EXPECT_EQ(workspace.openedURLs.size(), 1);
}

// A decoded file that is no longer where it was put says so (alert 72, a
// warning) when it is opened or shown; a file never decoded does not.
TEST_F(FilesCommandsTest, OpenOrRevealOfADecodedFileThatIsGoneSaysSo)
{
    make(1, 2);
    set.files[0].path.clear();   // decoded, and gone since
    set.files[0].state.content = 4;
    set.files[1].state.content = 2;
    test::FakeWorkspace workspace;
    test::ScriptedAlerts alerts;

    // Opening and revealing each bring up their own alert, so one scripted answer would not be
    // enough.
    alerts.answerEvery(kit::kAlertFirstButtonReturn);
    select({0});
    commands->openFile();
    commands->revealFile();
    ASSERT_EQ(alerts.shown().size(), 2u);
    for (const auto& shown : alerts.shown()) {
        EXPECT_EQ(shown.request.message, AlertMessage(72));
        EXPECT_EQ(shown.request.informative, GetAlertCFString(kAlertExplanationList, 72));
        EXPECT_EQ(shown.request.style, kit::AlertStyle::kWarning);
    }
    EXPECT_TRUE(workspace.openedURLs.isEmpty());
    EXPECT_TRUE(workspace.revealed.isEmpty());

    alerts.clear();
    select({1});
    commands->openFile();
    commands->revealFile();
    EXPECT_TRUE(alerts.shown().empty());
}

// ---- cached files ----

TEST_F(FilesCommandsTest, SavingCachedFilesOffersTheMissingOnes)
{
    struct Case {
        const char* what;
        std::vector<FakeFilesSource::Cache> caches;  // of rows 0, 1, ...
        int alert;                                   // 0: none
    };
    // In each pair the second number counts the missing parts and the first those present. The
    // singular alert is used when one is missing and nothing is present; a second missing one, or
    // others that are present, lead to the plural one.
    const Case cases[] = {
        {"all present", {{2, 0}, {1, 0}}, 0},
        {"one missing, none present", {{0, 1}}, kAlertDownloadMissingFile},
        {"two missing", {{0, 2}}, kAlertDownloadMissingFiles},
        {"one missing, others present", {{0, 1}, {3, 0}}, kAlertDownloadMissingFiles},
    };
    make(1, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool download : {false, true}) {
            FakeSet target;
            Fill(target, 1, 3);
            // The cache table is keyed by file id, and each new set starts again at id 1, so
            // entries from the previous case would be taken for this one.
            source.cacheOf.clear();
            kit::IndexSet chosen;
            for (std::size_t row = 0; row < c.caches.size(); ++row) {
                // Without this the row does not count as cached, and the save command stays
                // disabled for it.
                target.files[row].state.cache = 2;
                source.cacheOf[target.files[row].id] = c.caches[row];
                chosen.add(static_cast<int>(row));
            }
            pane->setMessageSet(S(&target), true);
            table().selectRowIndexes(chosen, false);
            source.downloads.clear();
            test::ScriptedAlerts alerts;
            if (c.alert != 0)
                alerts.answer(download ? kit::kAlertFirstButtonReturn : kit::kAlertSecondButtonReturn);
            EXPECT_TRUE(commands->validateMenuItem("saveDocument:", kit::Sender::menuItem(0)));
            // Goes through the same selector that was just validated, as the menu would, and not
            // straight to the method.
            commands->perform("saveDocument:", kit::Sender::menuItem(0));
            QCoreApplication::processEvents();
            if (c.alert == 0) {
                EXPECT_TRUE(alerts.shown().empty());
                EXPECT_TRUE(source.downloads.empty());
                pane->setMessageSet(nullptr, false);
                break;
            }
            ASSERT_EQ(alerts.shown().size(), 1u);
            EXPECT_EQ(alerts.last().request.message, AlertMessage(c.alert));
            EXPECT_EQ(alerts.last().request.buttons.front(), LocalizedString("Download", kAlertsStringTable));
            if (download) {
                // Only the files with missing parts go to the download.
                ASSERT_EQ(source.downloads.size(), 1u);
                EXPECT_FALSE(source.downloads.front().empty());
                for (int id : source.downloads.front())
                    EXPECT_GT(source.cacheOf.value(id).missing, 0);
            } else {
                EXPECT_TRUE(source.downloads.empty());
            }
            pane->setMessageSet(nullptr, false);
        }
    }
}

// The file has a missing part, so a set that caches would bring up the download alert here. With
// caching off, the menu item is disabled, and calling the methods directly shows no alert,
// downloads nothing and commits nothing.
TEST_F(FilesCommandsTest, CachedFileCommandsNeedASetThatCaches)
{
    make(1, 2);
    set.files[0].state.cache = 2;
    source.cacheOf[set.files[0].id] = {0, 1};
    select({0});
    source.caches = false;
    test::ScriptedAlerts alerts;
    EXPECT_FALSE(commands->validateMenuItem("saveDocument:", kit::Sender::menuItem(0)));
    commands->saveCachedSelections();
    commands->downloadMissingCachedSelections();
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_TRUE(source.downloads.empty());
    EXPECT_EQ(source.cacheCommits, 0);

    // A selection without cached files cannot be saved either.
    source.caches = true;
    select({1});
    EXPECT_FALSE(commands->validateMenuItem("saveDocument:", kit::Sender::menuItem(0)));
}

// ---- Group as Collection ----

TEST_F(FilesCommandsTest, GroupAsCollectionInEachView)
{
    // One selected collection: nothing to group.
    make(3, 2, 1);
    select({1});
    commands->groupSelections();
    EXPECT_EQ(source.groupings, 0);
    EXPECT_EQ(table().numberOfRows(), 3);

    // Two collections merge into the first, whose row is then the only
    // one selected.
    select({0, 2});
    commands->perform("groupSelections", kit::Sender::none());
    EXPECT_EQ(source.groupings, 1);
    // Three collections of two files become two: the first now holds 2 + 2 = 4 files, and the
    // third is gone.
    ASSERT_EQ(table().numberOfRows(), 2);
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(0));
    EXPECT_EQ(set.collections[0].files.size(), 4u);

    // One selected file becomes a collection of its own.
    pane->setViewIndex(0, true);
    select({1});
    // Taken before the grouping, since the file may sit in another row afterwards.
    CArticleHeader* moved = pane->headerForRow(1);
    commands->groupSelections();
    EXPECT_EQ(source.groupings, 2);
    FakeCollection* own = F(moved)->collection;
    ASSERT_NE(own, nullptr);
    // The ids from 900 upwards belong to newly made collections, so this tells a new one from the
    // filled-in ones at 100 and above.
    EXPECT_GE(own->id, 900);
    EXPECT_EQ(own->files.size(), 1u);
}

// ---- how the window and the menus reach the commands ----

TEST_F(FilesCommandsTest, WindowCommandsReachThePaneAsItsListCommands)
{
    make(1, 3);
    // The window's commands find them on the files list itself.
    browser::ListController* list = pane.get();
    // The pane is handed around as a plain list, and its commands are found by a cast across to
    // the other interface. It fails with null if the pane stops implementing both.
    auto* listCommands = dynamic_cast<browser::ListCommands*>(list);
    ASSERT_NE(listCommands, nullptr);
    select({0, 1});
    listCommands->doMark(0);
    EXPECT_EQ(set.files[0].state.state, 1);
    EXPECT_EQ(set.files[1].state.state, 1);
    listCommands->unMark(0);
    EXPECT_EQ(set.files[0].state.state, 0);
    EXPECT_FALSE(listCommands->showsCollections());
    std::vector<CArticleHeader*> items{pane->headerForRow(2)};
    // A list that is passed in comes back as it is, whatever is selected. With null the selection
    // is used, here the two rows chosen above.
    EXPECT_EQ(listCommands->selectedHeadersForArchive(&items), items);
    EXPECT_EQ(listCommands->selectedHeadersForArchive(nullptr).size(), 2u);
    pane->setViewIndex(1, true);
    EXPECT_TRUE(listCommands->showsCollections());

    // Without commands the pane's own entries do nothing.
    commands.reset();
    // The pane outlives its commands here. Its own entry points must then do nothing instead of
    // reaching for the destroyed object.
    listCommands->doMark(0);
    EXPECT_EQ(pane->listCommands(), nullptr);
}

TEST_F(FilesCommandsTest, MenuRoutesActInFilesModeOnly)
{
    make(1, 3);
    EXPECT_TRUE(commands->respondsTo("moveRow:"));
    EXPECT_TRUE(commands->respondsTo("sortBy:saveSelections:"));
    EXPECT_FALSE(commands->respondsTo("deleteSelection:"));
    select({2});
    // The number in the sender becomes the argument: 1 moves to the top, and 12 below is the sort
    // field. The move gives 3, 1, 2, and sorting by queue position reverses that to 2, 1, 3.
    EXPECT_TRUE(commands->perform("moveRow:", kit::Sender::menuItem(1)));
    EXPECT_EQ(source.shownIDs(), (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(commands->perform("sortBy:saveSelections:", kit::Sender::menuItem(12).setState(1)));
    EXPECT_EQ(source.shownIDs(), (std::vector<int>{2, 1, 3}));

    // The article list has the pane in text mode: nothing moves.
    host.currentMode = 0;
    select({2});
    // The result is still true because the selector is known and handled; the mode just turns the
    // action into nothing. A caller can't take true as proof that rows moved.
    EXPECT_TRUE(commands->perform("moveRow:", kit::Sender::menuItem(1)));
    EXPECT_EQ(source.shownIDs(), (std::vector<int>{2, 1, 3}));
    EXPECT_FALSE(commands->validateMenuItem("saveDocument:", kit::Sender::menuItem(0)));
}

}  // namespace
}  // namespace varn::ui
