// The files pane: the stored view index, the pane swaps and strips, the
// binding of a set, the progress timer on the fake clock, row counts, the
// status and type columns, the table state, and the selection queries.
#include "platform/NotificationCenter.h"
#include "ui/kit/Services.h"
#include "ui/lists/files/FileRowImages.h"
#include "ui/lists/files/HeaderFilterView.h"
#include "ui/lists/files/HeaderViewController.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/lists/files/FilesPaneFakes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>

#include <stdexcept>

namespace varn::ui {

// Out of line: the fake has two bases.
filesfakes::FakeFilesSource::~FakeFilesSource() = default;

namespace {

using namespace filesfakes;
using namespace std::chrono_literals;

// Counts beep() calls and ignores play(). It is registered with kit::Services by raw pointer, so a
// test must set the sound back to null before its FilesPaneBeep goes out of scope.
class FilesPaneBeep final : public kit::Sound {
public:
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    int beeps = 0;
};

// Holds one pane together with the fakes it talks to. Tests call make() first, because pane is
// empty until then, then usually fill set and bind() it. Row positions are worked out from the
// fixed window size and from file rows 50 points high.
class FilesPaneTest : public ::testing::Test {
protected:
    // The stored index has to be in defaults before the constructor runs, since the pane picks its
    // starting view from it. With no argument the defaults are left as they are, so a value kept
    // from an earlier make() in the same test would still count.
    void make(std::optional<int> storedIndex = std::nullopt)
    {
        if (storedIndex)
            defaults.setObjectForKey(QString::fromLatin1(kLastFilesViewIndexKey), *storedIndex);
        pane = std::make_unique<HeaderViewController>(source, host, defaults);
        pane->setThreads(&threads);
        pane->setGroups(&groups);
        pane->setGallery(&gallery);
        // The counter shows how often the pane asks for a search view, and the object name lets a
        // test recognise the widget it got.
        pane->setSearchViewMaker([this] {
            ++searchViewsMade;
            auto* view = new QWidget;
            view->setObjectName("StandInSearchView");
            return view;
        });
        // Layout, visibility and pixel checks need a window that is really on screen. The height
        // of 320 leaves free space under four rows (4 x 50 = 200), which the click at y 290 relies
        // on.
        pane->resize(420, 320);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    }

    // Sets the view before the set, so the set is bound with that view already chosen. The default
    // of 0 overrides the index given to make(): a test that starts with make(1) must pass 1 here
    // too or it ends up in the files view.
    void bind(FakeSet& target, int viewIndex = 0)
    {
        pane->setViewIndex(viewIndex, false);
        pane->setMessageSet(S(&target), true);
    }

    HeaderTableView& table() { return pane->tableView(); }
    // Reaches the stack through the shown view's parent. The cast is unchecked, so it holds only
    // while the current view is a direct page of a QStackedWidget.
    QStackedWidget* stack() { return static_cast<QStackedWidget*>(pane->currentView()->parentWidget()); }

    StandInThreads threads;
    StandInGroups groups;
    StandInGallery gallery;
    FakeFilesSource source;
    RecordingHost host;
    MemoryDefaults defaults;
    FakeSet set;
    int searchViewsMade = 0;
    // Declared last so that it is destroyed first: the pane still detaches from source while going
    // away, so the fakes and the set must outlive it.
    std::unique_ptr<HeaderViewController> pane;
};

// ---- the stored view index ----

TEST_F(FilesPaneTest, StoredViewIndexChoosesTheStartingViewAndLook)
{
    // Stored 5 and 3 both lead to view 1, 2 stays 2, and 0 or no value gives 0. View 1 is the one
    // with collection cells and a hidden type column.
    struct Case {
        std::optional<int> stored;
        int index;
        const char* cell;
    };
    for (const Case& c : {Case{5, 1, "CollectionCell"}, Case{3, 1, "CollectionCell"}, Case{2, 2, "FileCell"},
                          Case{0, 0, "FileCell"}, Case{std::nullopt, 0, "FileCell"}}) {
        // The case without a stored value is traced as -1, to tell it from a stored 0.
        SCOPED_TRACE(c.stored.value_or(-1));
        // make() writes nothing for the last case, so without this removal it would read the 0
        // left by the case before and pass without testing the missing key.
        defaults.removeObjectForKey(QString::fromLatin1(kLastFilesViewIndexKey));
        make(c.stored);
        EXPECT_EQ(pane->getViewIndex(), c.index);
        EXPECT_EQ(pane->cellColumnIdentifier(), QString::fromLatin1(c.cell));
        EXPECT_EQ(table().isColumnHidden(HeaderTableView::kTypeColumn), c.index == 1);
        // Assigning a new pane in make() would build it before the old one is destroyed. Resetting
        // here keeps two panes from sharing the same fakes at once.
        pane.reset();
    }
}

TEST_F(FilesPaneTest, ViewIndexInTextModeGoesOnlyToTheArticleList)
{
    make(0);
    host.currentMode = 0;
    pane->setViewIndex(1, true);
    // In mode 0 the request is only handed on to the threads fake. The pane's own index and the
    // stored value both stay at the 0 that make() set.
    EXPECT_EQ(threads.calls, std::vector<std::string>{"index 1 keep"});
    EXPECT_EQ(pane->getViewIndex(), 0);
    EXPECT_EQ(defaults.objectForKey(QString::fromLatin1(kLastFilesViewIndexKey)).toInt(), 0);

    // The same call in mode 1 changes the pane itself and stores the new index.
    host.currentMode = 1;
    pane->setViewIndex(1, true);
    EXPECT_EQ(pane->getViewIndex(), 1);
    EXPECT_EQ(defaults.objectForKey(QString::fromLatin1(kLastFilesViewIndexKey)).toInt(), 1);
}

// ---- swaps and strips ----

TEST_F(FilesPaneTest, EverySwapLeavesStripAndViewFillingThePane)
{
    make(0);
    // The strip is up before the first swap, so each swap away from the table has to take it down
    // and each return has to bring it back.
    pane->showFilterView(true, false);
    // The order matters: each step starts from the state the previous one left. Some go straight
    // from one view to another, such as search to groups, without swapping the first one out.
    const std::vector<std::pair<const char*, std::function<void()>>> swaps = {
        {"threads in", [&] { pane->swapInThreadsView(); }},
        {"threads out", [&] { pane->swapOutThreadsView(); }},
        {"search in", [&] { pane->swapInSearchView(); }},
        {"groups in", [&] { pane->swapInGroupsView(); }},
        {"groups out", [&] { pane->swapOutGroupsView(); }},
        {"gallery in", [&] { pane->swapInImageGalleryView(); }},
        {"gallery out", [&] { pane->swapOutImageGalleryView(true); }},
        {"search in again", [&] { pane->swapInSearchView(); }},
        {"search out", [&] { pane->swapOutSearchView(); }},
        {"strip shown twice", [&] { pane->showFilterView(true, false); }},
    };
    for (const auto& [name, swap] : swaps) {
        SCOPED_TRACE(name);
        swap();
        QWidget* view = pane->currentView();
        const QRect area = stack()->geometry();
        // With a strip the stack starts at kHeight and is that much shorter; without one it starts
        // at 0 and takes the full 320 points. Strip and stack together must cover the pane with no
        // gap or overlap.
        int top = 0;
        if (HeaderFilterView* strip = pane->filterView()) {
            EXPECT_EQ(strip->geometry(), QRect(0, 0, pane->width(), HeaderFilterView::kHeight));
            top = HeaderFilterView::kHeight;
        }
        EXPECT_EQ(area, QRect(0, top, pane->width(), pane->height() - top));
        // The view's geometry is relative to the stack, so its origin is (0, 0) whether or not a
        // strip is above it.
        EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), area.size()));
        EXPECT_TRUE(view->isVisible());
        // Only the table's own place carries the strip.
        EXPECT_EQ(pane->filterView() != nullptr, view == pane->scrollView());
    }
}

TEST_F(FilesPaneTest, SwapsRunOnceOrAgainAsEachViewNeeds)
{
    make(0);
    pane->swapInThreadsView();
    ASSERT_TRUE(pane->displayingThreadView());
    EXPECT_EQ(pane->currentView(), threads.view());
    // A copy of the calls so far. Swapping in the threads view that is already shown must leave
    // the host's record exactly equal to it.
    const auto calls = host.calls;
    pane->swapInThreadsView();
    EXPECT_EQ(host.calls, calls);

    // The newsgroup view runs again when shown: the separate window closes
    // and the search field and retrieval offer come back.
    pane->swapInGroupsView();
    pane->swapInGroupsView();
    EXPECT_FALSE(pane->displayingThreadView());
    EXPECT_TRUE(pane->displayingGroupsView());
    EXPECT_EQ(host.count("closeGroupsWindow"), 2);
    EXPECT_EQ(std::count(groups.calls.begin(), groups.calls.end(), "focus"), 2);
    EXPECT_EQ(std::count(groups.calls.begin(), groups.calls.end(), "askRetrieve"), 2);

    pane->swapInImageGalleryView();
    EXPECT_FALSE(pane->displayingGroupsView());
    // Swapping in the gallery directly, with no swapOutGroupsView(), must still tell the newsgroup
    // view that it is no longer shown.
    EXPECT_EQ(groups.calls.back(), "noLonger");
    // With false the gallery goes but the table does not come back by itself; it stays hidden
    // until showScrollView(). The swap test above passes true and finds the table in place at
    // once.
    pane->swapOutImageGalleryView(false);
    EXPECT_FALSE(pane->displayingImageGalleryView());
    EXPECT_FALSE(table().isVisible());
    pane->showScrollView();
    EXPECT_TRUE(table().isVisible());
}

TEST_F(FilesPaneTest, SearchViewIsMadeOnceAndTakesTheFocus)
{
    make(0);
    // The maker must not run until the search view is first wanted. After in, out and in again it
    // has still run only once, while the host hears of two showings and one hiding.
    EXPECT_EQ(searchViewsMade, 0);
    pane->swapInSearchView();
    pane->swapOutSearchView();
    pane->swapInSearchView();
    EXPECT_EQ(searchViewsMade, 1);
    EXPECT_TRUE(pane->displayingSearchView());
    EXPECT_EQ(pane->currentView()->objectName(), "StandInSearchView");
    EXPECT_EQ(host.count("closeSearchWindow"), 2);
    EXPECT_EQ(host.count("searchShown"), 2);
    EXPECT_EQ(host.count("searchHidden"), 1);

    // Delete in the search view only beeps.
    FilesPaneBeep beep;
    // The services keep a pointer to a local object here. The setSound(nullptr) below undoes it,
    // so no early return may be put between the two.
    kit::Services::setSound(&beep);
    int deletes = 0;
    pane->setDeleteHandler([&] { ++deletes; });
    pane->deleteSelections();
    EXPECT_EQ(beep.beeps, 1);
    EXPECT_EQ(deletes, 0);
    kit::Services::setSound(nullptr);
    // With the newsgroup view shown, the delete goes to that view. The pane's own delete handler
    // is again not called.
    pane->swapInGroupsView();
    pane->deleteSelections();
    EXPECT_EQ(groups.calls.back(), "delete");
    EXPECT_EQ(deletes, 0);
}

TEST_F(FilesPaneTest, StripsKeepTheirLayoutWhenAskedTwice)
{
    make(0);
    pane->showFilterView(true, false);
    // The table's height with the strip up. Showing the strip a second time must not take kHeight
    // off again, and hiding it twice must give it back only once.
    const int height = table().height();
    pane->showFilterView(true, false);
    EXPECT_EQ(table().height(), height);
    pane->showFilterView(false, false);
    pane->showFilterView(false, false);
    EXPECT_EQ(table().height(), height + HeaderFilterView::kHeight);
    // Neither the toggle nor an explicit request makes the detail view take up room: it stays
    // hidden at height 0 and the table keeps its full height.
    pane->toggleDetailView();
    pane->showDetailView(true, true);
    EXPECT_FALSE(pane->detailView()->isVisible());
    EXPECT_EQ(pane->detailView()->height(), 0);
    EXPECT_EQ(table().height(), height + HeaderFilterView::kHeight);
}

// ---- binding ----

TEST_F(FilesPaneTest, SetLoadingInTheBackgroundShowsNothing)
{
    make(0);
    Fill(set, 2, 3);
    // A set still loading is not opened and starts no timer, even though it is also downloading.
    // Its rows appear only once backgroundLoadComplete() finds loading cleared: 2 collections of 3
    // files give 6.
    set.loading = true;
    set.downloading = true;
    bind(set);
    EXPECT_EQ(table().numberOfRows(), 0);
    EXPECT_FALSE(pane->timerRunning());
    EXPECT_EQ(set.opens, 0);

    set.loading = false;
    pane->backgroundLoadComplete();
    EXPECT_EQ(table().numberOfRows(), 6);
}

TEST_F(FilesPaneTest, NZBCollectionsTakeTheOrderOfTheirFirstFiles)
{
    make(1);
    Fill(set, 3, 2);
    // The last collection's files are first in the queue.
    set.files[4].sortID = 1;
    set.files[5].sortID = 2;
    // The files with IDs 5 and 6 now lead the queue, and they belong to collection 102. That moves
    // 102 ahead of 100 and 101, and the files view opens with 5 and 6 as well.
    bind(set, 1);
    ASSERT_EQ(table().numberOfRows(), 3);
    EXPECT_EQ(FC(pane->collectionForRow(0))->id, 102);
    EXPECT_EQ(FC(pane->collectionForRow(1))->id, 100);
    EXPECT_EQ(FC(pane->collectionForRow(2))->id, 101);
    pane->setViewIndex(0, true);
    EXPECT_EQ(F(pane->headerForRow(0))->id, 5);
    EXPECT_EQ(F(pane->headerForRow(1))->id, 6);
}

TEST_F(FilesPaneTest, BindingNoSetReleasesTheOldOne)
{
    make(0);
    Fill(set, 1, 2);
    bind(set);
    // opens is a balance, not a total: it goes up when the set is taken and down when it is let
    // go. It has to be back at 0 once the pane has no set.
    EXPECT_EQ(set.opens, 1);
    EXPECT_EQ(set.recounts, 1);
    pane->setMessageSet(nullptr, false);
    EXPECT_EQ(set.opens, 0);
    EXPECT_EQ(table().numberOfRows(), 0);
    EXPECT_EQ(pane->getMessageSet(), nullptr);
}

TEST_F(FilesPaneTest, TheShownSetReachesTheWindowThroughThePaneUntilAnotherIsShown)
{
    // Without this the set's updates while its downloads run (rows, counts,
    // progress, toolbar) would reach no window in files mode.
    make(0);
    Fill(set, 1, 2);
    // Declared after the fixture's members, so it is destroyed before the pane. The pane must have
    // let go of it by the end of the test, which the later bindings take care of.
    FakeSet other;
    Fill(other, 1, 1);
    bind(set);
    EXPECT_EQ(source.attached, &set);
    bind(other);
    EXPECT_EQ(source.attached, &other);
    pane->clearMessageSet();
    EXPECT_EQ(source.attached, nullptr);
    bind(set);
    pane.reset();
    EXPECT_EQ(source.attached, nullptr) << "a pane going away lets go of its set";
}

// ---- progress ----

TEST_F(FilesPaneTest, ProgressTimerFollowsDownloadsAndHoldsTheSet)
{
    make(0);
    Fill(set, 1, 2);
    set.type = kFilesSetTypeSubscription;
    set.downloading = true;
    // Closes the loop that the window forms in the program: when the pane asks the host to
    // establish progress, the host calls back into the pane. It must be in place before bind(),
    // which sets this off.
    host.onEstablishProgress = [&] { pane->establishProgress(); };
    bind(set);
    ASSERT_TRUE(pane->timerRunning());
    EXPECT_EQ(source.progressHeld, &set);
    // One hold is for showing the set and one for its progress. The second keeps the set open
    // while the timer works on it, and it is given back when the timer stops, leaving 1.
    EXPECT_EQ(set.opens, 2);

    // While it downloads, each tick only updates the progress.
    const int recounts = set.recounts;
    // 250 ms of fake time makes exactly one tick, as the single progress update shows.
    test::FakeClock::advance(250ms);
    EXPECT_EQ(set.recounts, recounts);
    EXPECT_EQ(host.count("autoQuit"), 0);
    EXPECT_EQ(set.progressUpdates, 1);

    // The first tick after the download ends does the closing work once: it stops the timer, drops
    // the progress hold, recounts, updates the toolbar and asks about quitting.
    set.downloading = false;
    test::FakeClock::advance(250ms);
    EXPECT_FALSE(pane->timerRunning());
    EXPECT_EQ(source.progressHeld, nullptr);
    EXPECT_EQ(set.opens, 1);
    EXPECT_EQ(set.recounts, recounts + 1);
    EXPECT_EQ(host.count("autoQuit"), 1);
    EXPECT_EQ(host.count("toolbarStatus"), 1);
    // Another second passes with nothing more counted, so the stopped timer has no tick left over.
    test::FakeClock::advance(1000ms);
    EXPECT_EQ(set.recounts, recounts + 1);
}

TEST_F(FilesPaneTest, TickWhilePostProcessingDoesNotRecount)
{
    make(0);
    Fill(set, 1, 1);
    // Post-processing alone is enough to keep the timer running, although downloading is not set.
    // Its tick must not be taken for the end of the work, so there is no recount and no automatic
    // quit.
    set.postProcessing = true;
    bind(set);
    ASSERT_TRUE(pane->timerRunning());
    const int recounts = set.recounts;
    test::FakeClock::advance(250ms);
    EXPECT_EQ(set.recounts, recounts);
    EXPECT_EQ(host.count("autoQuit"), 0);
    EXPECT_EQ(host.count("establishProgress"), 1);
    pane->setIdle(true);
}

TEST_F(FilesPaneTest, RowCountsFollowViewAndList)
{
    make(0);
    Fill(set, 2, 3);
    // With no set bound the count is 0. After that, 2 collections of 3 files give 6 rows in view
    // 0, 2 in view 1 and none in view 2, which has no table rows of its own.
    EXPECT_EQ(pane->numberOfRowsInTable(), 0);
    bind(set);
    EXPECT_EQ(pane->numberOfRowsInTable(), 6);
    pane->setViewIndex(1, true);
    EXPECT_EQ(pane->numberOfRowsInTable(), 2);
    pane->setViewIndex(2, true);
    EXPECT_EQ(pane->numberOfRowsInTable(), 0);
    pane->setViewIndex(0, true);
    // The count looks at the loading flag each time it is asked, so a set that starts loading
    // while bound drops to 0 rows at once.
    set.loading = true;
    EXPECT_EQ(pane->numberOfRowsInTable(), 0);
}

// ---- columns ----

TEST(FileRowImagesTest, StatusColumnPicksTheFirstMatchingPicture)
{
    // Expected picture for a row state, given by position. selected and filesView matter together:
    // {0, 0, 1, 0} selected gives Queued_s in the files view but plain Queued for a collection,
    // whose stopped picture does have a selected form.
    struct Case {
        const char* what;
        FileRowState row;
        bool selected;
        bool filesView;
        const char* image;
    };
    // Several rows match more than one picture, so the order of the tests decides. {4, 0, 1, 3} is
    // Downloading, not Queued, and {6, 0, 7, 0} is Failed. {5, 0, 7, 0} and {5, 0, 6, 0} differ
    // only in the lowest bit of the third number, yet the first is Failed and the second has no
    // picture.
    const Case cases[] = {
        {"queued", {0, 0, 1, 0}, false, true, "Queued"},
        {"selected queued file", {0, 0, 1, 0}, true, true, "Queued_s"},
        {"selected queued collection", {0, 0, 1, 0}, true, false, "Queued"},
        {"paused", {2, 0, 0, 0}, true, true, "Paused_s"},
        {"stopped", {3, 0, 0, 0}, false, true, "Stop"},
        {"stopped selected collection", {3, 0, 0, 0}, true, false, "StopSelected"},
        {"complete and cached", {7, 3, 2, 2}, false, true, "OrangeCircle"},
        {"cached and downloading", {4, 0, 1, 3}, false, true, "Downloading"},
        {"downloaded", {1, 3, 2, 0}, false, true, "Checkmark"},
        {"complete collection", {7, 0, 0, 0}, true, false, "Checkmark"},
        {"downloading selected", {4, 0, 1, 0}, true, true, "Downloading_s"},
        {"marked", {1, 0, 1, 0}, false, true, "Queued"},
        {"failed while marked", {6, 0, 7, 0}, true, true, "Failed_s"},
        {"given up: expired while queued", {5, 0, 7, 0}, false, true, "Failed"},
        {"assembled with gaps", {6, 3, 2, 0}, false, true, "Failed"},
        {"failed collection", {6, 0, 0, 0}, true, false, "Failed"},
        {"expired, never queued", {5, 0, 6, 0}, false, true, ""},
        {"nothing", {1, 0, 0, 0}, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(statusImageName(c.row, c.selected, c.filesView), QString::fromLatin1(c.image));
        // An empty name means that the cell stays blank, so there is no icon to load. Each other
        // name must also lead to a real picture, which catches a misspelt or missing resource.
        if (*c.image != 0) {
            EXPECT_FALSE(statusIcon(QString::fromLatin1(c.image)).isNull());
        }
    }
}

TEST(FileRowImagesTest, TypeColumnUsesTheKindsSuffixOrAGenericIcon)
{
    // A suffix alone does not earn its own icon: {1, 2, 0, 0} with "jpg" still gets the generic
    // document. An error state wins over a suffix, as {6, 2, 6, 0} with "jpg" shows.
    EXPECT_EQ(typeIconKind({1, 4, 2, 0}, "jpg"), TypeIconKind::kSuffix);
    EXPECT_EQ(typeIconKind({7, 0, 2, 0}, "rar"), TypeIconKind::kSuffix);
    EXPECT_EQ(typeIconKind({1, 4, 2, 0}, ""), TypeIconKind::kGenericDocument);
    EXPECT_EQ(typeIconKind({5, 0, 6, 0}, ""), TypeIconKind::kGenericError);
    EXPECT_EQ(typeIconKind({6, 2, 6, 0}, "jpg"), TypeIconKind::kGenericError);
    EXPECT_EQ(typeIconKind({1, 2, 0, 0}, "jpg"), TypeIconKind::kGenericDocument);
    EXPECT_FALSE(genericDocumentIcon().isNull());
    EXPECT_FALSE(genericErrorIcon().isNull());
    // Names alone: a suffix that is a path finds nothing and reads nothing.
    EXPECT_TRUE(iconForFileSuffix("").isNull());
}

TEST_F(FilesPaneTest, StatusAndTypeColumnsComeFromTheRowsState)
{
    make(0);
    Fill(set, 1, 2);
    set.files[0].state = {0, 0, 1, 0};
    set.files[1].state = {5, 0, 6, 0};
    bind(set);
    // IndexSet(0) holds row 0; it is not an empty set. The selection is what turns the expected
    // picture into Queued_s.
    table().selectRowIndexes(kit::IndexSet(0), false);
    EXPECT_EQ(pane->objectValue(0, 0, Qt::UserRole).toString(), "Queued_s");
    EXPECT_EQ(pane->objectValue(1, 1, Qt::UserRole).toInt(), static_cast<int>(TypeIconKind::kGenericError));
    EXPECT_EQ(pane->objectValue(0, 2, Qt::DisplayRole).toString(), "file1.rar");
    // Row 5 lies past the two rows. The answer must be an invalid value, not a read beyond the end
    // of the list.
    EXPECT_FALSE(pane->objectValue(5, 0, Qt::UserRole).isValid());
}

// ---- table state ----

TEST(FilesPaneScrollKeysTest, KeyFollowsModeAndViewIndex)
{
    EXPECT_STREQ(scrollPositionKey(1, 0), "ScrollPosFile");
    EXPECT_STREQ(scrollPositionKey(1, 1), "ScrollPosSet");
    EXPECT_STREQ(scrollPositionKey(1, 2), "ScrollPosImage");
    EXPECT_STREQ(scrollPositionKey(0, 0), "ScrollPosThreadGroup");
    EXPECT_STREQ(scrollPositionKey(0, 1), "ScrollPosFileGroup");
    EXPECT_STREQ(scrollPositionKey(0, 2), "ScrollPosNoGroup");
    // A view index past the known three gives an empty key, not a null pointer, so callers can
    // compare it as a string.
    EXPECT_STREQ(scrollPositionKey(1, 3), "");
    // The slots index one array in the set's table state that both modes share, so the two modes
    // must not overlap: (1, 1) is slot 1 and (0, 2) is slot 5.
    EXPECT_EQ(scrollPositionSlot(1, 1), 1);
    EXPECT_EQ(scrollPositionSlot(0, 2), 5);
}

TEST_F(FilesPaneTest, SavedPositionZeroSelectsTheFirstRowOfARealTable)
{
    make(0);
    // The set is still empty here, so there is no first row to select. Once it has 30 rows, the
    // same saved position of 0 selects row 0.
    bind(set);
    EXPECT_FALSE(table().hasSelection());
    Fill(set, 1, 30);
    bind(set);
    EXPECT_EQ(table().firstSelectedRow(), 0);
    EXPECT_EQ(table().numberOfSelectedRows(), 1u);

    // A saved position scrolls there and selects nothing.
    set.tableState.scrollPositions[0] = 200;
    bind(set);
    EXPECT_FALSE(table().hasSelection());
    EXPECT_EQ(table().visibleRect().top(), 200);
}

TEST_F(FilesPaneTest, SavedHeaderStateComesBackOnTheNextBinding)
{
    make(0);
    Fill(set, 2, 20);
    bind(set);
    // The second collection's row in the collections view, scrolled.
    pane->setViewIndex(1, true);
    for (FakeCollection& collection : set.collections)
        collection.height = 120;
    pane->reloadTable();
    table().selectRowIndexes(kit::IndexSet(1), false);
    table().scrollPoint(QPoint(0, 40));
    // Read back from the table because it need not reach 40: scrolling stops where the content
    // ends. The saved value must match what was shown, not what was asked for.
    const int top = table().visibleRect().top();
    pane->saveHeaderState();
    EXPECT_EQ(set.tableState.selectedRow, 1);
    EXPECT_EQ(set.tableState.selectedID, 101);
    EXPECT_EQ(set.tableState.viewIndex, 1);
    EXPECT_EQ(set.tableState.viewMode, 1);
    EXPECT_EQ(set.tableState.scrollPositions[scrollPositionSlot(1, 1)], top);
    // Saving in the collections view writes only that view's slot, so the files view's slot keeps
    // its 0.
    EXPECT_EQ(set.tableState.scrollPositions[scrollPositionSlot(1, 0)], 0);

    // The files view keeps its own position beside it.
    pane->setViewIndex(0, true);
    table().selectRowIndexes(kit::IndexSet(4), false);
    pane->saveHeaderState();
    // File IDs start at 1, so row 4 holds file 5. The row and ID now describe the files view,
    // while the scroll position of the collections view is untouched.
    EXPECT_EQ(set.tableState.selectedID, 5);
    EXPECT_EQ(set.tableState.scrollPositions[scrollPositionSlot(1, 1)], top);

    // Without a set nothing is kept.
    pane->setMessageSet(nullptr, false);
    // Cleared by hand so that a save without a bound set would show up as a changed ID.
    set.tableState.selectedID = 0;
    pane->saveHeaderState();
    EXPECT_EQ(set.tableState.selectedID, 0);
}

// ---- selection ----

TEST_F(FilesPaneTest, SelectionSurvivesReloadsByTheObjectsFlags)
{
    make(0);
    Fill(set, 1, 5);
    bind(set);
    // inRange takes a start and a length, so this selects rows 1 and 2. Reversing five files moves
    // them to rows 3 and 2, which is inRange(2, 2).
    table().selectRowIndexes(kit::IndexSet::inRange(1, 2), false);
    // Must come before the order changes, because the selection is noted on the files themselves
    // and not as row numbers.
    pane->saveSelections();
    // The files move: the selection follows them.
    std::reverse(source.shown.begin(), source.shown.end());
    pane->reloadTable();
    pane->restoreSelections();
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet::inRange(2, 2));

    // Every selected file gone: nothing stays selected.
    source.shown.erase(source.shown.begin() + 2, source.shown.begin() + 4);
    pane->reloadTable();
    pane->restoreSelections();
    EXPECT_FALSE(table().hasSelection());
}

TEST_F(FilesPaneTest, ContextMenuRowsAndArchiveHeaders)
{
    make(0);
    Fill(set, 2, 3);
    bind(set);
    kit::IndexSet selection(0);
    selection.add(2);
    table().selectRowIndexes(selection, false);
    // Row 2 is part of the selection, so the menu works on both selected rows. Row 4 below is not,
    // so the selection is replaced by that row alone and the menu works on it.
    table().menuForEvent(table().rectOfRow(2).center());
    EXPECT_EQ(pane->indexesToProcessForContextMenu(), selection);
    table().menuForEvent(table().rectOfRow(4).center());
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(4));
    EXPECT_EQ(pane->indexesToProcessForContextMenu(), kit::IndexSet(4));

    pane->setViewIndex(1, true);
    table().selectRowIndexes(kit::IndexSet::inRange(0, 2), false);
    // Selected collections are opened up into their files, in order: two collections of three give
    // IDs 1 to 6. The plain header queries stay empty in this view, because the selected rows are
    // collections.
    const std::vector<CArticleHeader*> headers = pane->selectedHeadersForArchive();
    ASSERT_EQ(headers.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(F(headers[static_cast<std::size_t>(i)])->id, i + 1);
    EXPECT_TRUE(pane->selectedHeaderValues().empty());
    EXPECT_EQ(pane->selectedCollectionValues().size(), 2u);
    EXPECT_EQ(pane->firstSelectedHeader(), nullptr);
    EXPECT_EQ(FC(pane->firstSelectedCollection())->id, 100);
}

TEST_F(FilesPaneTest, SelectingByIDAndRestoringTheStateSelection)
{
    make(0);
    Fill(set, 2, 3);
    bind(set);
    // Takes an ID, not a row: file 5 is in row 4.
    pane->selectHeader(5);
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(4));
    pane->restoreStateSelection(2);
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(1));
    // An ID that is not in the list clears the selection; the earlier row does not stay selected.
    // In the collections view below, the ID is looked up among collections, so 101 means row 1.
    pane->restoreStateSelection(99);
    EXPECT_FALSE(table().hasSelection());
    pane->setViewIndex(1, true);
    pane->restoreStateSelection(101);
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(1));
}

// ---- failures inside the model ----

TEST_F(FilesPaneTest, ModelFailuresAreCaughtAndShowNoRows)
{
    make(0);
    Fill(set, 1, 3);
    bind(set);
    // The exception has to be caught within the pane, since Qt does not support exceptions passing
    // through its event handling. A failed count reads as no rows, and the next reload that works
    // brings the three back.
    source.throwOnCount = true;
    pane->reloadTable();
    EXPECT_EQ(table().numberOfRows(), 0);
    source.throwOnCount = false;
    pane->reloadTable();
    EXPECT_EQ(table().numberOfRows(), 3);
}

TEST_F(FilesPaneTest, CountStripShowsFilesOrCollections)
{
    make(0);
    Fill(set, 2, 3);
    pane->showFilterView(true, false);
    bind(set);
    EXPECT_EQ(pane->filterView()->countText(), "6 files");
    pane->setViewIndex(1, true);
    // The count text is compared after the data change is announced, by which time it must count
    // collections: 2, not the 6 files.
    pane->dataChanged(true, false);
    EXPECT_EQ(pane->filterView()->countText(), "2 collections");
}


// ---- table events ----

void FilesPaneSendMouse(QWidget* target, QEvent::Type type, const QPoint& point, Qt::MouseButton button = Qt::NoButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Follows Qt's rule for the held buttons: a press includes the button that caused it, while a
    // release no longer does and a plain move has none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(point), target->mapToGlobal(QPointF(point)), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

// Downloaded files that still download something: both buttons show.
void FilesPaneGiveButtons(FakeSet& set)
{
    for (FakeFile& file : set.files) {
        file.facts.content = 3;
        file.facts.needsStop = true;
    }
}

TEST_F(FilesPaneTest, HoveringRowButtonsHighlightsThemFromRowZero)
{
    make(0);
    Fill(set, 1, 3);
    FilesPaneGiveButtons(set);
    bind(set);
    QWidget* viewport = table().viewport();
    // Row 0 is tested on purpose: -1 stands for no row, so a check that takes 0 for nothing would
    // lose the first row's highlight. Moving on to the other button must also clear the first one.
    FilesPaneSendMouse(viewport, QEvent::MouseMove, table().actionButtonRect(0).center());
    EXPECT_EQ(table().actionRow(), 0);
    EXPECT_EQ(table().mouseRow(), 0);
    FilesPaneSendMouse(viewport, QEvent::MouseMove, table().revealButtonRect(0).center());
    EXPECT_EQ(table().actionRow(), -1);
    EXPECT_EQ(table().revealRow(), 0);
    FilesPaneSendMouse(viewport, QEvent::MouseMove, table().revealButtonRect(2).center());
    EXPECT_EQ(table().revealRow(), 2);
    // Over the status column the queue cursor shows.
    FilesPaneSendMouse(viewport, QEvent::MouseMove, QPoint(5, 75));
    EXPECT_EQ(viewport->cursor().hotSpot(), QPoint(7, 7));
}

TEST_F(FilesPaneTest, RowButtonClickKeepsTheSelection)
{
    make(0);
    Fill(set, 1, 4);
    FilesPaneGiveButtons(set);
    bind(set);
    table().selectRowIndexes(kit::IndexSet::inRange(0, 3), false);
    // Row 1 is inside the selected rows 0 to 2. A normal press there would select it alone, but a
    // press on its button must leave the selection as it was, through the release too.
    const QPoint button = table().actionButtonRect(1).center();
    FilesPaneSendMouse(table().viewport(), QEvent::MouseMove, button);
    FilesPaneSendMouse(table().viewport(), QEvent::MouseButtonPress, button, Qt::LeftButton);
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet::inRange(0, 3));
    FilesPaneSendMouse(table().viewport(), QEvent::MouseButtonRelease, button, Qt::LeftButton);
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet::inRange(0, 3));
    // The selection held during the click must be dropped after the release, or it could come back
    // on a later click.
    EXPECT_TRUE(table().heldSelection().count() == 0);
    // An ordinary click beside the buttons selects the row alone.
    FilesPaneSendMouse(table().viewport(), QEvent::MouseButtonPress, QPoint(100, 75), Qt::LeftButton);
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(1));
}

TEST_F(FilesPaneTest, StatusClickSelectsTheRowFirst)
{
    make(0);
    Fill(set, 1, 4);
    bind(set);
    table().selectRowIndexes(kit::IndexSet(0), false);
    std::vector<std::pair<int, kit::IndexSet>> clicks;
    // The handler notes the selection at the moment it is called, so the check for row 2 proves
    // that the row was selected before the handler ran, not after.
    pane->setStatusClickHandler([&](int row) { clicks.emplace_back(row, table().selectedRowIndexes()); });
    // y 125 falls in row 2, which covers 100 to 149. The later click at y 290 is below the four
    // rows, which end at 200.
    FilesPaneSendMouse(table().viewport(), QEvent::MouseButtonPress, QPoint(5, 125), Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].first, 2);
    EXPECT_EQ(clicks[0].second, kit::IndexSet(2));
    // Other columns and the space below the rows are no status clicks.
    FilesPaneSendMouse(table().viewport(), QEvent::MouseButtonPress, QPoint(100, 125), Qt::LeftButton);
    FilesPaneSendMouse(table().viewport(), QEvent::MouseButtonPress, QPoint(5, 290), Qt::LeftButton);
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(FilesPaneTest, DeleteKeysDeleteTheSelection)
{
    make(0);
    Fill(set, 1, 2);
    bind(set);
    int deletes = 0;
    pane->setDeleteHandler([&] { ++deletes; });
    // Both the key and its text count. Delete works with the DEL character or with no text, but
    // not with text of two characters, and an ordinary letter does nothing.
    struct Case {
        Qt::Key key;
        const char* text;
        int deletes;
    };
    for (const Case& c : {Case{Qt::Key_Backspace, "\b", 1}, Case{Qt::Key_Delete, "\x7f", 1},
                          Case{Qt::Key_Delete, "", 1}, Case{Qt::Key_Delete, "ab", 0}, Case{Qt::Key_X, "x", 0}}) {
        SCOPED_TRACE(c.text);
        // The handler adds to one counter for the whole test, so it starts from 0 again for each
        // case.
        deletes = 0;
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
        QApplication::sendEvent(&table(), &press);
        EXPECT_EQ(deletes, c.deletes);
    }
}

TEST_F(FilesPaneTest, RightClickOnAnUnselectedRowSelectsItAlone)
{
    make(0);
    Fill(set, 1, 4);
    bind(set);
    table().selectRowIndexes(kit::IndexSet::inRange(0, 2), false);
    // y 75 is row 1, inside the selection of rows 0 and 1, which therefore stays. y 175 is row 3,
    // outside it, so that row is selected alone.
    QContextMenuEvent onSelected(QContextMenuEvent::Mouse, QPoint(100, 75),
                                 table().viewport()->mapToGlobal(QPoint(100, 75)));
    QApplication::sendEvent(table().viewport(), &onSelected);
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet::inRange(0, 2));
    QContextMenuEvent onOther(QContextMenuEvent::Mouse, QPoint(100, 175),
                              table().viewport()->mapToGlobal(QPoint(100, 175)));
    QApplication::sendEvent(table().viewport(), &onOther);
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(3));
}

// ---- geometry ----

TEST_F(FilesPaneTest, RowHeightsByView)
{
    make(0);
    Fill(set, 3, 2);
    // Collection heights count only in the collections view; file rows stay at 50. The rows stack
    // up without gaps, so row 2 starts at 50 + 120 = 170.
    set.collections[1].height = 120;
    set.collections[2].height = 74;
    bind(set);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(table().rectOfRow(row).height(), 50);
    pane->setViewIndex(1, true);
    EXPECT_EQ(table().rectOfRow(0).height(), 50);
    EXPECT_EQ(table().rectOfRow(1).height(), 120);
    EXPECT_EQ(table().rectOfRow(2), QRect(0, 170, table().bounds().width(), 74));
    pane->setViewIndex(0, true);
    EXPECT_EQ(table().rectOfRow(2).height(), 50);
}

TEST_F(FilesPaneTest, FirstVisibleRowAndDropRow)
{
    make(0);
    Fill(set, 1, 20);
    bind(set);
    // A row scrolled partly off the top still counts as the first visible one while 37 of its 50
    // points show (scrolled by 13). At 14 only 36 are left and the next row takes over.
    table().scrollPoint(QPoint(0, 13));
    EXPECT_EQ(table().firstVisibleRow(), 0);
    table().scrollPoint(QPoint(0, 14));
    EXPECT_EQ(table().firstVisibleRow(), 1);
    table().scrollPoint(QPoint(0, 50 * 20));
    const int bottom = table().visibleRect().bottom();
    // A point below the visible part is held to the last row, 19, and does not run past the end.
    EXPECT_EQ(table().dropRowForPoint(QPoint(10, bottom + 40)), 19);
    // Points are in the table's own coordinates, not the window's. In row 5, offsets 10 and 25
    // give the row before, 4, while offset 40 gives the row after, 6, so the exact middle still
    // belongs to the upper half.
    EXPECT_EQ(table().dropRowForPoint(QPoint(10, 50 * 5 + 10)), 4);
    EXPECT_EQ(table().dropRowForPoint(QPoint(10, 50 * 5 + 25)), 4);
    EXPECT_EQ(table().dropRowForPoint(QPoint(10, 50 * 5 + 40)), 6);
}

TEST_F(FilesPaneTest, CenteringTheSelectionScrollsItToTheMiddle)
{
    make(0);
    Fill(set, 1, 40);
    bind(set);
    // Row 20 of 40 is far enough from both ends for the table to scroll it to the middle. The
    // tolerance of 1 allows for QRect::center() rounding to whole points.
    table().selectRowIndexes(kit::IndexSet(20), false);
    table().centerSelectionInVisibleArea();
    const QRect visible = table().visibleRect();
    EXPECT_LE(std::abs(table().rectOfRow(20).center().y() - visible.center().y()), 1);
}

TEST_F(FilesPaneTest, FollowsGeometryCountAndHeaderNotifications)
{
    make(1);
    Fill(set, 2, 2);
    set.collections[0].height = 90;
    pane->showFilterView(true, false);
    bind(set, 1);
    EXPECT_EQ(table().rectOfRow(0).height(), 90);
    set.collections[0].height = 70;
    // The new height is taken up by the notification alone, without a reload from the test.
    platform::NotificationCenter::Default().Post(HeaderViewController::kGeometryChangedNotification);
    EXPECT_EQ(table().rectOfRow(0).height(), 70);
    // A reload changes the rows but not the strip, which still says 2 until the counts
    // notification arrives. The text then uses the singular.
    source.shownCollections.pop_back();
    pane->reloadTable();
    EXPECT_EQ(pane->filterView()->countText(), "2 collections");
    platform::NotificationCenter::Default().Post(HeaderViewController::kHeaderCountsChangedNotification);
    EXPECT_EQ(pane->filterView()->countText(), "1 collection");
    // A header to redraw: only looked up in the files view.
    pane->setViewIndex(0, true);
    platform::UserInfo info;
    // The header travels as a void pointer, so it must be stored as the same pointer type that the
    // receiver casts it back to. The second post carries no info at all and must be tolerated.
    info["HeaderPointer"] = static_cast<void*>(H(&set.files[1]));
    platform::NotificationCenter::Default().Post(HeaderViewController::kHeaderNeedsRefreshNotification, nullptr,
                                                 info);
    platform::NotificationCenter::Default().Post(HeaderViewController::kHeaderNeedsRefreshNotification);
}

// ---- pictures ----

TEST_F(FilesPaneTest, PaneSmokeShotsAndRowLines)
{
    make(0);
    Fill(set, 3, 2);
    // The heights and states are set before binding so that the pictures show a mix of row looks.
    set.collections[0].height = 60;
    set.files[0].state = {7, 4, 2, 0};
    set.files[0].suffix = "jpg";
    set.files[1].state = {4, 0, 1, 0};
    set.files[2].state = {0, 0, 1, 0};
    set.collections[1].state = {4, 0, 1, 0};
    pane->showFilterView(true, false);
    bind(set);
    table().selectRowIndexes(kit::IndexSet(1), false);
    test::saveSmokeScreenshot(pane.get(), "files-pane-files");

    pane->setViewIndex(1, true);
    table().selectRowIndexes(kit::IndexSet(1), false);
    const QImage collections = test::saveSmokeScreenshot(pane.get(), "files-pane-collections");
    const int top = HeaderFilterView::kHeight + table().mapTo(pane.get(), QPoint(0, 0)).y() -
                    HeaderFilterView::kHeight;
    // Under each row its 1-point line: grey under an unselected row, the
    // selected grey under the selected one; the row's gradient above it.
    const QRect row0 = table().rectOfRow(0);
    const QRect row1 = table().rectOfRow(1);
    const int x = table().viewport()->mapTo(pane.get(), QPoint(60, 0)).x();
    // QRect::bottom() is the last line inside the row, which is where the grid line is drawn.
    // Mapping from the viewport to the pane is needed because the picture shows the whole pane,
    // strip included.
    const int y0 = table().viewport()->mapTo(pane.get(), QPoint(0, row0.bottom())).y();
    const int y1 = table().viewport()->mapTo(pane.get(), QPoint(0, row1.bottom())).y();
    (void)top;
    EXPECT_EQ(collections.pixelColor(x, y0).rgb(), HeaderTableView::regularGridColor().rgb());
    EXPECT_EQ(collections.pixelColor(x, y1).rgb(), HeaderTableView::selectedGridColor().rgb());
    // The line above must have another colour, which shows that the selected grey is one line
    // thick and does not fill the row.
    EXPECT_NE(collections.pixelColor(x, y1 - 1).rgb(), HeaderTableView::selectedGridColor().rgb());
    // The strip: white at the top, 0.65 grey at the bottom.
    EXPECT_EQ(collections.pixelColor(10, 0).rgb(), QColor(Qt::white).rgb());
    // The strip starts at the top of the pane, so kHeight - 1 is its last line of pixels.
    EXPECT_EQ(collections.pixelColor(10, HeaderFilterView::kHeight - 1).rgb(),
              HeaderFilterView::bottomLineColor().rgb());

    pane->setViewIndex(2, true);
    pane->swapInImageGalleryView();
    test::saveSmokeScreenshot(pane.get(), "files-pane-images");
}

}  // namespace
}  // namespace varn::ui
