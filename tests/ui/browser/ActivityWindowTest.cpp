/*
 * Drives the activity window with faked trackers and a faked clock, then with real engine
 * trackers. In the fixture tests a tracker or set is just an address; the window asks the
 * recording fake about it, and the test changes the fake's maps and flags between calls to steer
 * what the window finds. Checks read the window's own state, the row the window handed back
 * through setRow, or what the fake logged. The engine tests instead install tracker views for
 * their duration, so that a real tracker's UpdateState reaches the window, and they have to put
 * the previous views back.
 */
#include "ui/browser/ActivityWindowController.h"
#include "ui/browser/ProgressBar.h"
#include "ui/browser/ProgressViewController.h"

#include "network/CThreadProgressTracker.h"
#include "ui/base/CircularProgressIndicator.h"
#include "ui/support/UiTestEnvironment.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varn::ui::browser {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;

// Trackers and sets are only compared by address here.
struct ActivityHandles {
    // Each byte is one tracker's address, so tracker(i) is valid for i from 0 to 31. A test that
    // needs more rows must enlarge this buffer.
    alignas(8) char trackers[32] = {};
    // Room for four sets, indexes 0 to 3.
    alignas(8) char sets[4] = {};
};

// There is no tracker object behind the pointer, so it may be compared and used as a map key but
// must not be followed.
CThreadProgressTracker* ActivityTrackerAt(ActivityHandles& h, int i) { return reinterpret_cast<CThreadProgressTracker*>(&h.trackers[i]); }
HeaderMessageSet* ActivitySetAt(ActivityHandles& h, int i) { return reinterpret_cast<HeaderMessageSet*>(&h.sets[i]); }

// Answers the window's questions from maps keyed by address and records what the window asks for.
// The maps are read with operator[], so a tracker nobody arranged has a null set and 0 retrieved
// articles.
class RecordingTrackers final : public ActivityTrackers {
public:
    std::map<CThreadProgressTracker*, HeaderMessageSet*> setOfTracker;
    std::map<CThreadProgressTracker*, ProgressRow*> rows;
    std::map<CThreadProgressTracker*, std::int32_t> retrievedBy;
    std::vector<std::string> log;
    // Guards now alive per set: keepOpen adds one and the guard's deleter takes it off, so 0 means
    // that nothing holds the set open any more.
    std::map<HeaderMessageSet*, int> openGuards;
    bool running = false;
    bool loading = false;   // the sets' headers are being opened
    int updates = 0;
    CThreadProgressTracker* cancelled = nullptr;

    HeaderMessageSet* setOf(CThreadProgressTracker* t) override { return setOfTracker[t]; }
    std::int32_t retrieved(CThreadProgressTracker* t) override { return retrievedBy[t]; }
    // Removal shows up here as a stored null, not as a missing entry, so the tests can check that
    // the row pointer was taken back.
    void setRow(CThreadProgressTracker* t, ProgressRow* row) override { rows[t] = row; }
    void updateScope(CThreadProgressTracker*) override { log.push_back("scope"); }
    void cancel(CThreadProgressTracker* t) override { cancelled = t; }
    void endDownload(HeaderMessageSet*) override { log.push_back("endDownload"); }
    std::shared_ptr<void> keepOpen(HeaderMessageSet* set) override
    {
        // A set still loading gives no guard and is not counted, so the caller has to ask again
        // later.
        if (loading)
            return nullptr;
        ++openGuards[set];
        // The pointer owns nothing; its deleter just counts down. The deleter uses this object, so
        // guards must be released before the fake is destroyed.
        return std::shared_ptr<void>(set, [this](void* s) { --openGuards[static_cast<HeaderMessageSet*>(s)]; });
    }
    bool connectionRunning() override { return running; }
    void updateProgress() override { ++updates; }
};

class ActivityWindow : public ::testing::Test {
protected:
    CThreadProgressTracker* tracker(int i) { return ActivityTrackerAt(handles, i); }
    HeaderMessageSet* set(int i) { return ActivitySetAt(handles, i); }

    // The order of these members matters. They are destroyed in reverse, so the window and any
    // guards its rows hold go first, while the fake and the addresses still exist.
    ActivityHandles handles;
    RecordingTrackers trackers;
    ActivityWindowController window{trackers};
};

TEST_F(ActivityWindow, FirstRowReplacesIdleAndTheLastRestoresIt)
{
    const int idleHeight = window.height();
    EXPECT_TRUE(window.idleShown());
    window.addProgressTracker(tracker(0));
    EXPECT_FALSE(window.idleShown());
    // The first row takes the place of the idle content, so the window grows by the difference of
    // the two heights and not by a whole row.
    EXPECT_EQ(window.height(), idleHeight + ProgressView::kRowHeight - ActivityWindowController::kIdleContentHeight);
    EXPECT_NE(trackers.rows[tracker(0)], nullptr);
    window.addProgressTracker(tracker(1));
    EXPECT_EQ(window.contentHeight(), 2 * ProgressView::kRowHeight);
    window.removeProgressTracker(tracker(1));
    window.removeProgressTracker(tracker(0));
    EXPECT_TRUE(window.idleShown());
    EXPECT_EQ(window.height(), idleHeight);
    EXPECT_EQ(trackers.rows[tracker(0)], nullptr);
    // By now the tracker is unknown to the window; a second removal must leave the count at 0 and
    // not run below it.
    window.removeProgressTracker(tracker(0));  // not registered: nothing
    EXPECT_EQ(window.trackerCount(), 0u);
}

TEST_F(ActivityWindow, TrackersOfOneSetShareARowThatOutlivesItsFirstTracker)
{
    trackers.setOfTracker[tracker(0)] = set(0);
    trackers.setOfTracker[tracker(1)] = set(0);
    trackers.retrievedBy[tracker(0)] = 5;
    trackers.retrievedBy[tracker(1)] = 7;
    window.addProgressTracker(tracker(0));
    window.addProgressTracker(tracker(1));
    ASSERT_EQ(window.getProgressViewControllers().size(), 1u);
    EXPECT_EQ(trackers.rows[tracker(0)], trackers.rows[tracker(1)]);
    // The row's figure is the sum over the trackers of the set, 5 + 7 = 12. A null set counts as 0
    // and does not gather the trackers that have no set.
    EXPECT_EQ(window.getNumRetrievedForSet(set(0)), 12);
    EXPECT_EQ(window.getNumRetrievedForSet(nullptr), 0);
    EXPECT_FALSE(window.isLastTracker(tracker(0), set(0)));
    // The count does not follow the number of trackers: a row with a single tracker also ends up
    // with two guards in RowKeepsItsSetOpenOnceTheSetHasLoaded.
    EXPECT_EQ(trackers.openGuards[set(0)], 2);

    // The tracker the row was made for goes: the row stays and its stop
    // button now cancels through the remaining tracker.
    window.removeProgressTracker(tracker(0));
    ASSERT_EQ(window.getProgressViewControllers().size(), 1u);
    // The set still has a tracker, so its download must not be ended yet.
    EXPECT_TRUE(trackers.log.empty());
    ProgressViewController* row = window.getProgressViewControllers().front();
    EXPECT_EQ(row->tracker(), tracker(1));
    row->view()->stopButton()->click();
    EXPECT_EQ(trackers.cancelled, tracker(1));

    window.removeProgressTracker(tracker(1));
    EXPECT_TRUE(window.getProgressViewControllers().empty());
    // The download is ended once, and not before the last tracker of the set has left.
    EXPECT_EQ(trackers.log, (std::vector<std::string>{"endDownload"}));
    EXPECT_EQ(trackers.openGuards[set(0)], 0);  // the row's guards went with it
}

TEST_F(ActivityWindow, RowKeepsItsSetOpenOnceTheSetHasLoaded)
{
    trackers.setOfTracker[tracker(0)] = set(2);
    // While this is on, keepOpen answers null, so the row starts without a guard and the count
    // stays 0.
    trackers.loading = true;
    window.addProgressTracker(tracker(0));
    EXPECT_EQ(trackers.openGuards[set(2)], 0);
    trackers.loading = false;
    ProgressRow* row = trackers.rows[tracker(0)];
    ASSERT_NE(row, nullptr);
    // Asking for the figure is also the moment at which the row tries again for its guards. The
    // answer is 0 because nothing was arranged for this tracker.
    EXPECT_EQ(row->getNumRetrievedForSet(set(2)), 0);
    EXPECT_EQ(trackers.openGuards[set(2)], 2);
    // Asking again must not take further guards, or the count would grow with each refresh.
    row->getNumRetrievedForSet(set(2));
    EXPECT_EQ(trackers.openGuards[set(2)], 2);
}

TEST_F(ActivityWindow, RowsKeepRegistrationOrderAndOnlyTheLastLacksItsDivider)
{
    trackers.setOfTracker[tracker(2)] = set(1);
    window.addProgressTracker(tracker(0));   // no set: its own row
    window.addProgressTracker(tracker(1));   // no set: its own row
    window.addProgressTracker(tracker(2));
    const auto rows = window.getProgressViewControllers();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->view()->y(), int(i) * ProgressView::kRowHeight);
        // The window is not shown here, so isVisible() would be false for every divider.
        // isVisibleTo() tells whether the divider would show if its row did.
        EXPECT_EQ(rows[i]->view()->dividerLine()->isVisibleTo(rows[i]->view()), i + 1 < rows.size()) << i;
    }
    window.removeProgressTracker(tracker(0));
    const auto after = window.getProgressViewControllers();
    ASSERT_EQ(after.size(), 2u);
    // The rows below a removed one move up, so the former second row now starts at 0.
    EXPECT_EQ(after[0]->view()->y(), 0);
    EXPECT_FALSE(after[1]->view()->dividerLine()->isVisibleTo(after[1]->view()));
}

TEST_F(ActivityWindow, ManyRowsStopAtTheScreenAndScroll)
{
    const int available = window.screen()->availableGeometry().height();
    // The division rounds down, so adding three gives at least two full rows more than the screen
    // can hold.
    const int rows = available / ProgressView::kRowHeight + 3;
    // The fixture has 32 tracker addresses; a very tall screen would need more than that.
    ASSERT_LE(rows, 32);
    for (int i = 0; i < rows; ++i)
        window.addProgressTracker(tracker(i));
    // The content keeps its full height for scrolling, while the window itself stops at the
    // available height.
    EXPECT_EQ(window.contentHeight(), rows * ProgressView::kRowHeight);
    EXPECT_LE(window.height(), available);
}

TEST_F(ActivityWindow, RefreshTimerStopsOnTheFirstTickWithNothingRunning)
{
    window.addProgressTracker(tracker(0));
    EXPECT_TRUE(window.progressTimerRunning());
    // One timer period. The tracker is still registered, so this tick refreshes.
    FakeClock::advance(250ms);
    EXPECT_EQ(trackers.updates, 1);
    window.removeProgressTracker(tracker(0));
    // No row is left, but a running connection alone is enough to keep the timer going for the
    // next tick.
    trackers.running = true;
    FakeClock::advance(250ms);
    EXPECT_EQ(trackers.updates, 2);
    EXPECT_TRUE(window.progressTimerRunning());
    trackers.running = false;
    FakeClock::advance(250ms);
    // The tick that finds neither a tracker nor a connection stops the timer without refreshing,
    // so the count stays at 2.
    EXPECT_EQ(trackers.updates, 2);
    EXPECT_FALSE(window.progressTimerRunning());
}

TEST_F(ActivityWindow, RowStatesAndSpeed)
{
    window.addProgressTracker(tracker(0));
    auto* row = static_cast<ProgressViewController*>(trackers.rows[tracker(0)]);
    ASSERT_NE(row, nullptr);
    ProgressView* view = row->view();

    struct SpeedCase {
        std::int32_t speed;
        // The cases sit on the borders of the format: plain bytes up to 999, then thousands with
        // one decimal, and no decimal from 99000 on. 98999 is still below that border and rounds
        // to 99.0.
        const char* text;
    } speeds[] = {{999, "999 bytes/s"}, {1000, "1.0 KB/s"}, {12500, "12.5 KB/s"}, {98999, "99.0 KB/s"}, {99000, "99 KB/s"}};
    for (const SpeedCase& c : speeds)
        EXPECT_EQ(ProgressViewController::speedText(c.speed), c.text);

    row->beginProgress(200);
    row->setSpeed(12500);
    EXPECT_EQ(view->bandwidthField()->text(), "12.5 KB/s");
    // The speed text makes way for what is beside it: it stands at 264 with the bar and at 366
    // with the arrows.
    EXPECT_EQ(view->bandwidthField()->x(), 264);
    EXPECT_FALSE(view->progressBar()->isHidden());
    EXPECT_FALSE(view->stopButton()->isHidden());
    EXPECT_EQ(view->getProgressTotal(), 200);
    row->doProgress(50);
    row->incrementProgress(25);
    // 50 and then 25 more make 75 of the 200 begun above.
    EXPECT_EQ(view->getProgressValue(), 75);

    row->beginProgressWithArrows();
    EXPECT_EQ(view->bandwidthField()->x(), 366);
    EXPECT_TRUE(view->progressBar()->isHidden());
    EXPECT_FALSE(view->arrows()->isHidden());

    // Stop hides bar and button at once, before the work has stopped.
    row->setArrows(false);
    // The bar and the stop button have to be back on show first, or the checks after the click
    // would pass without the click doing anything.
    row->beginProgress(10);
    view->stopButton()->click();
    EXPECT_TRUE(view->progressBar()->isHidden());
    EXPECT_TRUE(view->stopButton()->isHidden());
    EXPECT_EQ(trackers.cancelled, tracker(0));

    row->resetProgress(1);
    EXPECT_TRUE(view->bandwidthField()->text().isEmpty());
    // Resetting clears the total as well as the speed text, so nothing of the earlier download
    // remains on the row.
    EXPECT_EQ(view->getProgressTotal(), 0);
    row->endProgress();
    EXPECT_TRUE(view->actionField()->isHidden());
    EXPECT_TRUE(view->infoField()->isHidden());
    EXPECT_FALSE(view->nameField()->isHidden());

    row->setTemporary(true);
    // A temporary row lets the action text run to 2 pixels before the right edge; an ordinary one
    // holds it to a fixed 265.
    EXPECT_EQ(view->actionField()->width(), view->width() - view->actionField()->x() - 2);
    row->setTemporary(false);
    EXPECT_EQ(view->actionField()->width(), 265);
}

TEST_F(ActivityWindow, HostileRowTextsShowAsOneElidedPlainLine)
{
    window.addProgressTracker(tracker(0));
    auto* row = static_cast<ProgressViewController*>(trackers.rows[tracker(0)]);
    ProgressView* view = row->view();
    const int height = view->height();
    const std::string huge(10 * 1024 * 1024, 'x');
    // In turn: a 10 MB text, control characters with line breaks, valid UTF-8, bytes that are not
    // UTF-8, and markup.
    const std::string texts[] = {huge, "a\x01\x1b[31mb\r\nc\td", "caf\xc3\xa9", "caf\xe9 \xff\xfe", "<b>bold</b><img src=x>"};
    for (const std::string& text : texts) {
        row->setNameString(text);
        row->setActionString(text);
        row->setScopeString(text);
        for (QLabel* field : {view->nameField(), view->actionField(), view->infoField()}) {
            // As plain text, tags are shown literally and an image source is not loaded.
            EXPECT_EQ(field->textFormat(), Qt::PlainText);
            EXPECT_FALSE(field->text().contains(QLatin1Char('\n')));
            EXPECT_FALSE(field->text().contains(QChar(0x1b)));
            EXPECT_LE(field->text().size(), 1024);
        }
        EXPECT_EQ(view->height(), height);
    }
    // A long UTF-8 text is cut between characters, so it stays UTF-8.
    std::string euros;
    // 3000 characters of three bytes each make 9000 bytes. A cut inside a character would leave
    // invalid UTF-8, and the fallback to Latin 1 would then turn the whole text into other
    // characters.
    for (int i = 0; i < 3000; ++i)
        euros += "\xe2\x82\xac";
    row->setNameString(euros);
    EXPECT_TRUE(view->nameField()->text().startsWith(QString::fromUtf8("\xe2\x82\xac\xe2\x82\xac")));
    // UTF-8 first, then ISO Latin 1.
    row->setNameString("caf\xc3\xa9");
    // The two spellings, bytes C3 A9 in UTF-8 and E9 in Latin 1, must give the same text.
    EXPECT_EQ(view->nameField()->text(), QString::fromUtf8("caf\xc3\xa9"));
    row->setNameString("caf\xe9");
    EXPECT_EQ(view->nameField()->text(), QString::fromUtf8("caf\xc3\xa9"));
}

TEST(ActivityWindowEngine, RealTrackerJoinsShowsAndLeavesItsRow)
{
    ActivityWindowController window(EngineActivityTrackers());
    ActivityTrackerViews views(window, GetTrackerViews());
    // Hands back the views that were installed before. They must be restored before the local
    // views go out of scope, or the engine would be left with a dangling pointer.
    TrackerViews* previous = SetTrackerViews(&views);
    {
        // The inner block ends the tracker's life while the window and its views are still
        // installed.
        CThreadProgressTracker tracker(nullptr, "Fetching articles", 100);
        tracker.UpdateState();   // the first pass joins the window and begins
        ASSERT_EQ(window.trackerCount(), 1u);
        auto* row = static_cast<ProgressViewController*>(tracker.GetProgressViewController());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->view()->getProgressTotal(), 100);
        EXPECT_FALSE(window.idleShown());
        // Closing takes the tracker off its row and clears its row pointer, although the tracker
        // object itself still exists.
        tracker.AboutToBeDeleted();
        EXPECT_EQ(window.trackerCount(), 0u);
        EXPECT_TRUE(window.idleShown());
        EXPECT_EQ(tracker.GetProgressViewController(), nullptr);
    }
    SetTrackerViews(previous);
}

// A tracker deleted while on its row, as a thread that ends at quit
// deletes its tracker without closing it first, leaves the window: the
// window never asks a deleted tracker.
TEST(ActivityWindowEngine, TrackerDeletedOnItsRowLeavesTheWindow)
{
    ActivityWindowController window(EngineActivityTrackers());
    ActivityTrackerViews views(window, GetTrackerViews());
    TrackerViews* previous = SetTrackerViews(&views);
    auto tracker = std::make_unique<CThreadProgressTracker>(nullptr, "Fetching articles", 100);
    tracker->UpdateState();
    ASSERT_EQ(window.trackerCount(), 1u);
    // No AboutToBeDeleted() comes first here: the destructor alone has to take the tracker off the
    // window.
    tracker.reset();
    EXPECT_EQ(window.trackerCount(), 0u);
    EXPECT_TRUE(window.idleShown());
    EXPECT_TRUE(window.getProgressViewControllers().empty());
    SetTrackerViews(previous);
}

// The program's window outlives a run: trackers still living as the run's
// views go are let go of then, so that the next run's window holds none.
TEST(ActivityWindowEngine, TheProgramsWindowLetsGoOfTrackersAsTheRunsViewsGo)
{
    auto views = std::make_unique<InstalledActivityViews>();
    // This is the program's shared window, not a local one, so a tracker left in it would still be
    // there for later tests.
    ActivityWindowController& window = ActivityWindowController::activityController();
    {
        CThreadProgressTracker tracker(nullptr, "Fetching articles", 100);
        tracker.UpdateState();
        ASSERT_EQ(window.trackerCount(), 1u);
        views.reset();
        EXPECT_EQ(window.trackerCount(), 0u);
        // The tracker is still alive and could use its row again, so its pointer must be cleared
        // along with the row.
        EXPECT_EQ(tracker.GetProgressViewController(), nullptr);
        EXPECT_TRUE(window.idleShown());
    }
    // The tracker has now been destroyed after the views went, and that must not disturb the
    // window's count.
    EXPECT_EQ(window.trackerCount(), 0u);
}

TEST_F(ActivityWindow, SmokeScreenshotWithABarAndASpinner)
{
    window.addProgressTracker(tracker(0));
    window.addProgressTracker(tracker(1));
    auto* bar = static_cast<ProgressViewController*>(trackers.rows[tracker(0)]);
    auto* arrows = static_cast<ProgressViewController*>(trackers.rows[tracker(1)]);
    bar->setNameString("alt.binaries.example");
    bar->setActionString("Downloading articles");
    bar->setScopeString("4 connections, 120 of 400 articles");
    bar->beginProgress(400);
    bar->doProgress(120);
    bar->setSpeed(812000);
    arrows->setNameString("Updating headers");
    arrows->setActionString("Fetching overview");
    arrows->beginProgressWithArrows();
    arrows->setSpeed(2500);
    window.show();
    const QImage image = test::saveSmokeScreenshot(&window, "activity-window");
    // The layout is not compared with anything; the check is that drawing both kinds of row yields
    // a picture.
    EXPECT_FALSE(image.isNull());
    window.hide();
}

}  // namespace
}  // namespace varn::ui::browser
