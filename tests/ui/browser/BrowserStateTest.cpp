// The browser list state: records and restores of the visible list on real
// kit tables of 20-point rows, 10 rows visible.
#include "ui/browser/BrowserState.h"

#include "FakeLists.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <stdexcept>

namespace varn::ui::browser {
namespace {

using listfakes::FakeArticles;
using listfakes::FakeBrowserModel;
using listfakes::FakeFiles;
using listfakes::FakeGallery;
using listfakes::HeaderPool;

// The window as the state sees it: a mode and view over the fake lists.
class StateHost final : public BrowserStateHost {
public:
    // Tests write these fields directly, and the state reads them back through the overrides below
    // when it records or restores.
    int modeNow = 0;
    int viewNow = 0;
    bool paneShown = false;
    // Null means that no article is shown. A test that frees the header has to clear this first,
    // or the state would be handed a dead pointer.
    CArticleHeader* shownArticle = nullptr;
    bool setPaneFocused = false;
    int focusCalls = 0;
    // Saving is just counted. The model is not touched, so scroll positions a test puts there stay
    // as written.
    int saves = 0;
    FakeArticles articles;
    FakeFiles files;
    FakeGallery gallery;
    FakeBrowserModel model;

    int mode() const override { return modeNow; }
    int viewIndex() const override { return viewNow; }
    // The set comes from the list that the mode and view make visible, so setting that list's set
    // to null is how a test says that no set is displayed. Mode 0 ignores the view.
    CMessageSet* displayedSet() override
    {
        if (modeNow == 0)
            return articles.set;
        return viewNow == 2 ? gallery.set : files.set;
    }
    BrowserLists lists() override { return {&articles, &files, &gallery, nullptr, nullptr}; }
    BrowserModel& browserModel() override { return model; }
    bool articlePaneShown() override { return paneShown; }
    CArticleHeader* displayedArticleHeader() override { return shownArticle; }
    bool setPaneHasFocus() override { return setPaneFocused; }
    void saveCurrentState() override { ++saves; }
    void establishFirstResponder() override { ++focusCalls; }
};

// Tests record the state, change the list the way an operation would, restore, and then read
// selection and scroll position from the table.
class BrowserStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // There is one state at a time, reached through static functions, so an earlier one is
        // dropped before this fixture makes its own.
        BrowserState::browserGoingAway();
        state = &BrowserState::makeBrowserState(host);
        set = host.model.addSet(5);
    }
    // The state works on host, a member of this fixture, and so has to go before host is
    // destroyed.
    void TearDown() override { BrowserState::browserGoingAway(); }

    // Gives list count headers with IDs 1..count and shows them.
    template <class List>
    void fill(List& list, int count)
    {
        // Without a set the host would report none displayed, and a record would leave nothing to
        // restore.
        list.set = set;
        list.list.headers.clear();
        // IDs start at 1 and rows at 0, so right after a fill row n holds ID n + 1. The tests rely
        // on this to turn rows into IDs.
        for (int id = 1; id <= count; ++id)
            list.list.headers.push_back(pool.make(id));
        list.showList();
    }
    // Removes the headers with these IDs from the list and frees them,
    // unless they only leave the list (a filter hides them).
    template <class List>
    void removeIDs(List& list, std::initializer_list<int> ids, bool freed = true)
    {
        // This changes the header list but not the table's rows; callers reload the list before
        // they restore.
        auto& headers = list.list.headers;
        for (int id : ids)
            for (auto it = headers.begin(); it != headers.end(); ++it)
                if (listfakes::IDOfHeader(*it) == id) {
                    // The pointer is copied out first because erase() invalidates the iterator.
                    CArticleHeader* gone = *it;
                    headers.erase(it);
                    if (freed)
                        pool.free(gone);
                    // Stopping here is required: after the erase the iterator may not be advanced.
                    // IDs are unique in a filled list, so one match is enough.
                    break;
                }
    }
    // The top of the visible area in points, measured from the start of the table: 300 means that
    // row 15 is the first one shown.
    static int ScrollTop(kit::TableView& table) { return table.visibleRect().top(); }

    StateHost host;
    HeaderPool pool;
    BrowserState* state = nullptr;
    CMessageSet* set = nullptr;
};

TEST_F(BrowserStateTest, ARecordWhilePendingIsRefusedAndKeepsTheFirst)
{
    fill(host.articles, 50);
    host.articles.table().selectRowIndexes(kit::IndexSet(4), false);
    ASSERT_TRUE(state->recordState(kStateMarked, true));
    EXPECT_EQ(host.saves, 1);
    // The pending record holds what the list looked like before the first operation. A second one
    // taken midway would replace it with a half-changed list.
    EXPECT_FALSE(state->recordState(kStateWorkerUpdate, true));
    EXPECT_EQ(state->action(), kStateMarked);
    EXPECT_EQ(host.saves, 1) << "a refused record saves nothing";
    state->restoreState(true);
    EXPECT_FALSE(state->waitingOnRestore());
    // Restoring ends the pending state, so the next record is taken again.
    EXPECT_TRUE(state->recordState(kStateWorkerUpdate, true));
}

TEST_F(BrowserStateTest, WithoutADisplayedSetARecordLeavesNothingToRestore)
{
    fill(host.articles, 50);
    host.articles.set = nullptr;
    host.articles.table().scrollPoint(QPoint(0, 300));
    // The call succeeds although nothing is pending afterwards; true here means that it was not
    // refused.
    EXPECT_TRUE(state->recordState(kStateMarked, true));
    EXPECT_FALSE(state->waitingOnRestore());
    state->restoreState(true);
    // With nothing recorded, a restore neither scrolls the list nor moves the focus.
    EXPECT_EQ(ScrollTop(host.articles.table()), 300);
    EXPECT_EQ(host.focusCalls, 0);

    // Recorded with a set, restored without one: the list goes to its top.
    host.articles.set = set;
    ASSERT_TRUE(state->recordState(kStateMarked, true));
    host.articles.set = nullptr;
    state->restoreState(true);
    EXPECT_EQ(ScrollTop(host.articles.table()), 0);
}

TEST_F(BrowserStateTest, DeletingTheSelectionReselectsItsFirstRowOrTheRowAbove)
{
    struct Case {
        const char* name;
        int rows;
        int expected;
    };
    // Rows 5 to 7 hold IDs 6 to 8. Of 20 rows 17 remain and row 5 still exists; of 8 rows 5
    // remain, numbered 0 to 4, so the choice falls on row 4.
    const Case cases[] = {
        {"row 5 still exists", 20, 5},
        {"row 5 is now past the end", 8, 4},
    };
    for (const Case& c : cases) {
        fill(host.articles, c.rows);
        host.articles.table().selectRowIndexes(kit::IndexSet::inRange(5, 3), false);
        ASSERT_TRUE(state->recordState(kStateSelectionDeleted, true)) << c.name;
        // The selected headers are freed here, so the restore has to go by row number and cannot
        // look for them again.
        removeIDs(host.articles, {6, 7, 8});
        host.articles.reloadCleared();
        state->restoreState(true);
        EXPECT_EQ(host.articles.table().selectedRowIndexes(), kit::IndexSet(c.expected)) << c.name;
    }
}

TEST_F(BrowserStateTest, MarkedArticlesThatLeaveAFilteredListGiveWayToTheNextThenThePreviousThenTheFirst)
{
    struct Case {
        const char* name;
        int selectedID;
        std::initializer_list<int> leaving;
        int expectedID;
    };
    // The order is next, previous, first row. With 5 and 6 gone the choice is 4. For ID 10 there
    // is no next article, and the list goes to its first row, not to 9.
    const Case cases[] = {
        {"the next article is still shown", 5, {5}, 6},
        {"the next one left too: the previous", 5, {5, 6}, 4},
        {"the last article: no next, so the first row", 10, {10}, 1},
        {"next and previous left: the first row", 5, {4, 5, 6}, 1},
    };
    for (const Case& c : cases) {
        fill(host.articles, 10);
        host.articles.table().selectRowIndexes(kit::IndexSet(c.selectedID - 1), false);
        ASSERT_TRUE(state->recordState(kStateMarked, true)) << c.name;
        // Passing false keeps the headers alive, as when a filter hides them, so the recorded
        // neighbours can still be looked up.
        removeIDs(host.articles, c.leaving, false);
        host.articles.reloadCleared();
        state->restoreState(true);
        const int row = host.articles.table().selectedRow();
        // selectedRow() is negative when nothing is selected, so this has to stop the test before
        // the value is used as an index.
        ASSERT_GE(row, 0) << c.name;
        EXPECT_EQ(listfakes::IDOfHeader(host.articles.rows[row]), c.expectedID) << c.name;
        EXPECT_EQ(host.articles.table().numberOfSelectedRows(), 1u) << c.name;
    }
}

TEST_F(BrowserStateTest, ArchivingSelectsTheFirstSelectedRowOnlyBelowTheTop)
{
    struct Case {
        const char* name;
        int first;
        kit::IndexSet expected;
    };
    kit::IndexSet reselected = kit::IndexSet(0);
    reselected.add(6);
    // Selecting rows 0 and 6 brings back both. Selecting 3 and 6 leaves row 3 alone, because the
    // first selected row is below the top.
    const Case cases[] = {
        {"first selected row 0: the reselection stays", 0, reselected},
        {"first selected row 3: row 3 alone", 3, kit::IndexSet(3)},
    };
    for (const Case& c : cases) {
        fill(host.articles, 20);
        kit::IndexSet selection(c.first);
        selection.add(6);
        host.articles.table().selectRowIndexes(selection, false);
        ASSERT_TRUE(state->recordState(kStateArchived, true)) << c.name;
        host.articles.reloadCleared();
        state->restoreState(true);
        EXPECT_EQ(host.articles.table().selectedRowIndexes(), c.expected) << c.name;
    }
}

TEST_F(BrowserStateTest, AGalleryRowPastTheLastImageSelectsTheLastImage)
{
    host.modeNow = 1;
    host.viewNow = 2;
    fill(host.gallery, 12);
    // Rows 9 and 10 hold IDs 10 and 11, which both survive the removal below. The expected row
    // therefore comes from the recorded row number, not from finding the images again.
    host.gallery.table().selectRowIndexes(kit::IndexSet::inRange(9, 2), false);
    ASSERT_TRUE(state->recordState(kStateSelectionDeleted, true));
    removeIDs(host.gallery, {1, 2, 3, 4, 5, 6, 7, 8});
    host.gallery.reloadCleared();
    // Images 9 to 12 are left as rows 0 to 3. The recorded row 9 is past the end, which gives row
    // 3.
    ASSERT_EQ(host.gallery.table().numberOfRows(), 4);
    state->restoreState(true);
    EXPECT_EQ(host.gallery.table().selectedRowIndexes(), kit::IndexSet(3));
}

TEST_F(BrowserStateTest, AWorkerUpdateKeepsAListAtItsTopAtItsTop)
{
    fill(host.articles, 100);
    ASSERT_TRUE(state->recordState(kStateWorkerUpdate, true));
    // Five new headers sort in above.
    for (int id = 101; id <= 105; ++id)
        host.articles.list.headers.insert(host.articles.list.headers.begin(), pool.make(id));
    // Five rows above would push the old first row 100 points down. Staying at 0 keeps the new
    // headers in sight.
    host.articles.showList();
    state->restoreState(true);
    EXPECT_EQ(ScrollTop(host.articles.table()), 0);

    // Scrolled down, the first visible row keeps its place instead.
    host.articles.table().scrollPoint(QPoint(0, 400));
    // At 400 points with 20-point rows, row 20 is the first visible one. Its ID is noted now
    // because its row number is about to change.
    const int firstID = listfakes::IDOfHeader(host.articles.rows[20]);
    ASSERT_TRUE(state->recordState(kStateWorkerUpdate, true));
    // Three rows go in above, so the noted row moves from 20 to 23 and the scroll position from
    // 400 to 460.
    for (int id = 106; id <= 108; ++id)
        host.articles.list.headers.insert(host.articles.list.headers.begin(), pool.make(id));
    host.articles.showList();
    state->restoreState(true);
    EXPECT_EQ(host.articles.rowOf(firstID), 23);
    EXPECT_EQ(ScrollTop(host.articles.table()), 460);
}

TEST_F(BrowserStateTest, ExpandingAllPutsTheAnchorBackAndCollapsingAllDoesNotReselect)
{
    // Slot 3 is the saved position for text mode with view 0. It is a value the restore must not
    // use, and 777 cannot be mistaken for the expected position.
    host.model.record(set).table.scrollPositions[3] = 777;
    fill(host.articles, 100);
    host.articles.table().scrollPoint(QPoint(0, 200));
    host.articles.table().selectRowIndexes(kit::IndexSet(14), false);  // 80 points down
    ASSERT_TRUE(state->recordState(kStateExpandedAll, true));
    // The 30 headers go in at row 3, above the selected row, which moves from 14 to 44. Its top is
    // then at 880, so the list has to scroll to 800 to keep it 80 points down.
    for (int id = 201; id <= 230; ++id)
        host.articles.list.headers.insert(host.articles.list.headers.begin() + 3, pool.make(id));
    host.articles.reloadCleared();
    state->restoreState(true);
    EXPECT_EQ(host.articles.table().selectedRowIndexes(), kit::IndexSet(44));
    EXPECT_EQ(host.articles.table().rectOfRow(44).top() - ScrollTop(host.articles.table()), 80)
        << "the anchor row stands where it stood, not at the saved scroll position";

    // Expanding may have logged calls as well, so the log is emptied to make the count below cover
    // the collapse alone.
    host.articles.calls.clear();
    ASSERT_TRUE(state->recordState(kStateCollapsedAll, true));
    host.articles.reloadCleared();
    state->restoreState(true);
    // Row 44 was selected when the state was recorded, so an empty selection shows that it was
    // deliberately not brought back.
    EXPECT_TRUE(host.articles.table().selectedRowIndexes().empty());
    EXPECT_EQ(std::count(host.articles.calls.begin(), host.articles.calls.end(), "restoreSelections"), 0);
}

TEST_F(BrowserStateTest, PuttingARowBackLeavesAnUnmovedRowAndMerelyShowsOneThatWouldGoAboveTheStart)
{
    fill(host.articles, 100);
    kit::TableView& table = host.articles.table();
    table.scrollPoint(QPoint(0, 300));
    ASSERT_TRUE(state->recordState(kStateResorted, false));
    // This drops the pending record but keeps the recorded scroll position of 300, which the calls
    // below measure against.
    state->ignoreState();
    ASSERT_EQ(state->scrollPosition(), 300);

    // Row 20 stood at 400, 100 points into the visible area.
    table.scrollPoint(QPoint(0, 1000));
    // The row is far outside the visible area at 1000, yet nothing scrolls: its old and present
    // tops are both 400, and that comparison decides.
    state->scrollRowIntoView(20, table.rectOfRow(20));
    EXPECT_EQ(ScrollTop(table), 1000) << "a row whose top has not moved";

    // The old frame's top of 400 less the recorded 300 puts the row 100 points down. Row 25 now
    // starts at 500, so the origin becomes 400.
    state->scrollRowIntoView(25, QRect(0, 400, 200, 20));
    EXPECT_EQ(ScrollTop(table), 400) << "row 25 (at 500) 100 points into the visible area";

    // Row 2 recorded 100 points down would need an origin of -60.
    state->scrollRowIntoView(2, QRect(0, 400, 200, 20));
    EXPECT_EQ(ScrollTop(table), 40) << "only scrolled into view";

    // Near the end the visible area stops at the last row.
    state->scrollRowIntoView(99, QRect(0, 300, 200, 20));
    // Row 99 stood at the very top, which would need an origin of 1980. The table is 2000 points
    // high and shows 200, so it stops at 1800.
    EXPECT_EQ(ScrollTop(table), 2000 - 200);

    table.scrollPoint(QPoint(0, 500));
    // A null rectangle gives no offset to keep, so the list scrolls just far enough to show row 3,
    // whose top is at 60.
    state->scrollRowIntoView(3, QRect());
    EXPECT_EQ(ScrollTop(table), 60) << "no previous frame: scrolled into view";
}

TEST_F(BrowserStateTest, RestoresWithSavedStateReadTheScrollPositionOfTheVisibleList)
{
    struct Case {
        int mode;
        int view;
        int expected;  // the slot's value: files 0-2, then text 0-2
    };
    const Case cases[] = {{1, 0, 110}, {1, 1, 120}, {1, 2, 130}, {0, 0, 140}, {0, 1, 150}, {0, 2, 160}};
    HeaderTableState& table = host.model.record(set).table;
    // The slots get different values, so a restore that reads the wrong slot cannot pass. Files
    // views use slots 0 to 2 and text views 3 to 5: mode 0 with view 1 reads slot 4, which is 150.
    for (int slot = 0; slot < 6; ++slot)
        table.scrollPositions[slot] = 110 + 10 * slot;
    fill(host.articles, 100);
    fill(host.files, 100);
    fill(host.gallery, 100);
    for (const Case& c : cases) {
        host.modeNow = c.mode;
        host.viewNow = c.view;
        kit::TableView& shown = c.mode == 0 ? host.articles.table()
                                : c.view == 2 ? host.gallery.table()
                                              : host.files.table();
        // Starting at the top makes sure that the expected position comes from the slot and not
        // from the scroll left by an earlier case.
        shown.scrollPoint(QPoint(0, 0));
        // Another set selected, none saved as selected: the plain scroll.
        ASSERT_TRUE(state->recordState(kStateSetSelected, true));
        state->restoreState(true);
        EXPECT_EQ(ScrollTop(shown), c.expected) << "mode " << c.mode << " view " << c.view;
        // The restore also notes the mode and view as the last ones used, the values a set without
        // its own falls back to.
        EXPECT_EQ(host.model.lastMode[0], c.mode);
        EXPECT_EQ(host.model.lastIndex[0], c.view);
    }
    // Without the saved state the recorded position is used.
    host.modeNow = 0;
    host.viewNow = 0;
    // The position 333 differs from the 140 in this view's slot, so the check below can tell which
    // of the two was used.
    host.articles.table().scrollPoint(QPoint(0, 333));
    ASSERT_TRUE(state->recordState(kStateSetSelected, true));
    host.articles.table().scrollPoint(QPoint(0, 0));
    state->restoreState(false);
    EXPECT_EQ(ScrollTop(host.articles.table()), 333);
}

TEST_F(BrowserStateTest, PointersThatMayDieAreDroppedWhenRecorded)
{
    // Every header the record saw is freed before the restore; the fakes
    // read through every header they are given.  Without the dropping, the
    // restore would look up the recorded neighbours of the first rows.
    host.model.record(set).table.selectedID = 3;
    for (const int action : {kStateSetSelected, kStateOutgoingShown, kStateArchived, kStateHeadersRemoved,
                             kStateSelectionDeleted}) {
        host.paneShown = true;
        // The previous round freed 20 headers, so each action starts with a fresh list of 30.
        fill(host.articles, 30);
        host.shownArticle = host.articles.rows[4];
        // The visible area now starts at row 2. The visible rows, the selected rows and the shown
        // article all have IDs up to 20, so the removal below frees every one of them.
        host.articles.table().scrollPoint(QPoint(0, 40));
        host.articles.table().selectRowIndexes(kit::IndexSet::inRange(0, 3), false);
        ASSERT_TRUE(state->recordState(action, true)) << action;
        // Cleared before the freeing, so that the host does not offer a dead header during the
        // restore.
        host.shownArticle = nullptr;
        removeIDs(host.articles, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
        host.articles.reloadCleared();
        state->restoreState(true);
        EXPECT_FALSE(state->restorable()) << action;
    }
}

TEST_F(BrowserStateTest, AnOperationThatEndsWithoutRestoringDropsItsRecord)
{
    fill(host.articles, 20);
    const auto failing = [] {
        // The operation takes just the action and finds the state itself. When the exception
        // leaves the lambda, its destructor runs and drops the record.
        BrowserState::Operation operation(kStateMarked);
        EXPECT_TRUE(operation.recorded());
        throw std::runtime_error("marking failed");
    };
    EXPECT_THROW(failing(), std::runtime_error);
    EXPECT_FALSE(state->waitingOnRestore());
    {
        BrowserState::Operation operation(kStateFilterChanged);
        EXPECT_TRUE(operation.recorded());
        // Ends the operation without a restore and without an exception, leaving the list as it
        // is.
        operation.abandon();
    }
    // A record is refused while another is pending, so success here proves that both earlier ones
    // are gone.
    BrowserState::Operation operation(kStateMarked);
    EXPECT_TRUE(operation.recorded()) << "later records are taken";
    operation.restore();
    EXPECT_FALSE(state->waitingOnRestore());
}

TEST_F(BrowserStateTest, FocusStaysInTheSetPaneForOneRestoreOnly)
{
    fill(host.articles, 20);
    host.setPaneFocused = true;
    ASSERT_TRUE(state->recordState(kStateSetSelected, true));
    // Recording while the set pane has the focus switches off the focus change for the restore
    // that follows.
    EXPECT_FALSE(state->restoreFocus());
    state->restoreState(true);
    EXPECT_EQ(host.focusCalls, 0);
    // The restore switches it on again, so the exception does not carry over to later operations.
    EXPECT_TRUE(state->restoreFocus());

    // The focus leaves the pane before the next record, whose restore then asks for the first
    // responder once.
    host.setPaneFocused = false;
    ASSERT_TRUE(state->recordState(kStateMarked, true));
    state->restoreState(true);
    EXPECT_EQ(host.focusCalls, 1);
}

TEST_F(BrowserStateTest, ASetStillLoadingIsNeitherReselectedNorSavedBack)
{
    fill(host.articles, 20);
    // The set is marked as loading before the record, so record and restore both see it that way.
    host.model.record(set).loading = true;
    host.articles.table().selectRowIndexes(kit::IndexSet(3), false);
    ASSERT_TRUE(state->recordState(kStateViewChanged, true));
    // Taken after the record, which may save on its own; the comparison is about the restore
    // alone.
    const int saves = host.saves;
    host.articles.calls.clear();
    host.articles.reloadCleared();
    state->restoreState(true);
    EXPECT_EQ(host.saves, saves);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // log.
    EXPECT_TRUE(host.articles.calls.empty()) << host.articles.calls.front();
}

}  // namespace
}  // namespace varn::ui::browser
