/*
 * Checks when transfer progress rows appear, what they show and when they leave, by driving a
 * SetProgressAreaController and its SetProgressView rows against a fake world and a recording
 * host. A test sets the fake world's work counts and the totals, calls the controller or a row,
 * then moves FakeClock forward so that delays and ticks fire without real waiting. Results are
 * read from the rows, from the host's call counts and from the static counters in
 * SGlobalDownloadData and SGlobalUploadData. Those counters and the user defaults are shared by
 * the whole process, so the fixture resets them around each test. How long a row stays depends on
 * its first drawing, so tests about its lifetime draw it explicitly.
 */
#include "ui/browser/SetProgressAreaController.h"
#include "ui/browser/SetProgressView.h"

#include "FakeProgressWorld.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramResources.h"
#include "platform/UserDefaultsStore.h"
#include "sets/TransferCounters.h"
#include "ui/support/UiTestEnvironment.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace varn::ui::browser {
namespace {

using namespace std::chrono_literals;
using progresstest::FakeProgressWorld;
using test::FakeClock;

// A host that only records what the controller asks of it.
class RecordingAreaHost final : public QWidget, public ProgressAreaHost {
public:
    // Wide enough for ordinary rows; tests that depend on an exact width set the row's geometry
    // themselves.
    RecordingAreaHost() { resize(300, 90); }
    QWidget* progressAreaWidget() override { return this; }
    void addProgressView(SetProgressView* row, bool) override
    {
        ++adds;
        // The host shows and hides the row but never deletes it. Tests rely on this when they read
        // a row after the controller has removed it.
        row->show();
    }
    void removeProgressView(SetProgressView* row, bool) override
    {
        ++removes;
        row->hide();
    }
    int adds = 0;
    int removes = 0;
};

// Builds one controller for each test over a shared world and host. The controller is created by
// its member initializer, before SetUp runs, and tests that loop over cases replace it with a new
// one for each case.
class SetProgressArea : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counters are static, so numbers left by an earlier test would otherwise decide
        // whether a row is idle and which delay or tick period it gets.
        progresstest::ResetTransferCounters();
        // The set list's totals for the current download: what the test set.
        SGlobalDownloadData::SetTotalsSource([this] { return totals; });
        // The size keys are cleared at the start because a test may leave one set, as RowTexts
        // does. With the key absent BoolForKey gives false, and rows count items instead of bytes.
        auto& defaults = platform::UserDefaultsStore::Standard();
        defaults.RemoveObjectForKey("GlobalProgressShowSize");
        defaults.RemoveObjectForKey("GlobalUploadShowSize");
    }
    void TearDown() override
    {
        // The controller goes first, while the totals source, the host and the world still exist.
        // The source captures this fixture, so it must be cleared before the fixture is destroyed.
        controller.reset();
        SGlobalDownloadData::SetTotalsSource(nullptr);
        progresstest::ResetTransferCounters();
    }

    // The row's first full drawing.
    static void draw(SetProgressView* row) { (void)row->grab(); }

    FakeProgressWorld world;
    // Filled in the order queued bytes, completed bytes, number of files. The source reads this
    // member at the time of each call, so a test can change it in the middle of a download.
    DownloadTotals totals;
    RecordingAreaHost host;
    // Declared last so that it is destroyed before the host and the world it was given, even if
    // TearDown did not reset it.
    std::unique_ptr<SetProgressAreaController> controller = std::make_unique<SetProgressAreaController>(host, world);
};

// Both values sit exactly on their limits: 10 files, and 15000 + 5000 = 20000 bytes. Neither
// exceeds its limit, so the row is held back for 1600 ms. The two size arguments are added to give
// the queued size.
TEST_F(SetProgressArea, SmallDownloadEndingWithinTheDelayShowsNoRow)
{
    world.downloads = 1;
    controller->downloadStarting(10, 15000, 5000);
    EXPECT_EQ(controller->numProgressViews(), 0u);
    EXPECT_TRUE(controller->downloadDelayRunning());
    EXPECT_EQ(SGlobalDownloadData::sQueuedNum.load(), 10);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), 20000);
    // The work ends before the delay does. When the delay fires it finds nothing running, so it
    // resets the counters and marks the download idle instead of adding a row.
    world.downloads = 0;
    // 1599 ms and then 1 ms pin the end of the delay to exactly 1600 ms.
    FakeClock::advance(1599ms);
    EXPECT_TRUE(controller->downloadDelayRunning());
    FakeClock::advance(1ms);
    EXPECT_EQ(controller->numProgressViews(), 0u);
    EXPECT_EQ(host.adds, 0);
    EXPECT_EQ(SGlobalDownloadData::sIdle.load(), 1);
    EXPECT_EQ(SGlobalDownloadData::sQueuedNum.load(), 0);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), 0);
}

// Exceeding either limit is enough: 11 files with 100 bytes, or one file with 20001 bytes.
// Together with the previous test this fixes both limits as inclusive.
TEST_F(SetProgressArea, LargerDownloadsShowTheRowAtOnce)
{
    struct Case {
        std::int32_t files;
        std::int64_t queued;
    } cases[] = {{11, 100}, {1, 20001}, {11, 20001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        // The new controller is built before the assignment destroys the old one, so for a moment
        // two of them share the host and the world.
        controller = std::make_unique<SetProgressAreaController>(host, world);
        controller->downloadStarting(c.files, c.queued, 0);
        ASSERT_NE(controller->getDownloadView(), nullptr);
        EXPECT_FALSE(controller->downloadDelayRunning());
        EXPECT_EQ(SGlobalDownloadData::sQueuedNum.load(), c.files);
        EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), c.queued);
    }
}

// The delay ends with work still running, so the row is added and progress starts without a call
// to establishProgress from the test. The connection count of 2 comes from world.active.
TEST_F(SetProgressArea, SmallDownloadStillRunningAfterTheDelayShowsItsRow)
{
    world.downloads = 1;
    world.active = 2;
    world.speed = 5000;
    totals = {20000, 0, 3};
    controller->downloadStarting(3, 20000, 0);
    FakeClock::advance(1600ms);
    SetProgressView* row = controller->getDownloadView();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(SGlobalDownloadData::sIdle.load(), 0);
    EXPECT_EQ(SGlobalDownloadData::sNumConnections.load(), 2);
    EXPECT_TRUE(row->timerRunning());
    // 20000 queued bytes are below the 50000 at which the period becomes 350 ms, so the row ticks
    // at the faster rate.
    EXPECT_EQ(row->tickPeriod(), 100ms);
}

// Each start is small enough to be delayed by itself. The second one, arriving at 800 ms of the
// 1600, cancels the delay and shows the row.
TEST_F(SetProgressArea, SecondStartWithinTheDelayShowsTheRowAtOnce)
{
    controller->downloadStarting(1, 100, 0);
    EXPECT_EQ(controller->numProgressViews(), 0u);
    FakeClock::advance(800ms);
    controller->downloadStarting(1, 100, 0);
    EXPECT_NE(controller->getDownloadView(), nullptr);
    EXPECT_FALSE(controller->downloadDelayRunning());
}

// While the row is shown but still idle, a new start replaces the numbers: 200000 + 1000 = 201000
// bytes queued, of which 1000 count as already complete. Once establishProgress has cleared sIdle,
// a further start must not overwrite the figures of the running download.
TEST_F(SetProgressArea, StartWhileShownUpdatesTheQueuedNumbersOnlyWhileIdle)
{
    world.downloads = 1;
    controller->downloadStarting(20, 100000, 0);
    SetProgressView* row = controller->getDownloadView();
    ASSERT_NE(row, nullptr);
    controller->downloadStarting(30, 200000, 1000);
    EXPECT_EQ(controller->numProgressViews(), 1u);
    EXPECT_EQ(SGlobalDownloadData::sQueuedNum.load(), 30);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), 201000);
    EXPECT_EQ(row->displayCompleteSize(), 1000);

    // Running: a new start leaves the numbers alone.
    totals = {201000, 1000, 30};
    controller->establishProgress(1, 0, 0);
    EXPECT_EQ(SGlobalDownloadData::sIdle.load(), 0);
    controller->downloadStarting(40, 300000, 0);
    EXPECT_EQ(SGlobalDownloadData::sQueuedNum.load(), 30);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), 201000);
}

// The connection count of 3 must not reach the counters, and the call must not bring up a row
// early; the delay alone decides that.
TEST_F(SetProgressArea, EstablishProgressIsIgnoredWhileTheDelayRuns)
{
    controller->downloadStarting(1, 10, 0);
    controller->establishProgress(3, 0, 100);
    EXPECT_EQ(SGlobalDownloadData::sNumConnections.load(), 0);
    EXPECT_EQ(controller->numProgressViews(), 0u);
}

// Exactly one draft and no attachments gives the delay. Zero drafts is not treated as a small
// upload: that case shows its row at once, like two drafts or one attachment.
TEST_F(SetProgressArea, UploadRowIsDelayedOnlyForOneDraftWithoutAttachments)
{
    struct Case {
        std::int32_t drafts;
        std::int32_t attachments;
        bool delayed;
    } cases[] = {{1, 0, true}, {2, 0, false}, {1, 1, false}, {0, 0, false}};
    world.uploads = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drafts << " drafts, " << c.attachments << " attachments");
        controller = std::make_unique<SetProgressAreaController>(host, world);
        // uploadStarting takes no arguments and decides from these counters, so they must be set
        // before the call.
        SGlobalUploadData::sQueuedDrafts = c.drafts;
        SGlobalUploadData::sQueuedAttachments = c.attachments;
        controller->uploadStarting();
        EXPECT_EQ(controller->uploadDelayRunning(), c.delayed);
        EXPECT_EQ(controller->getUploadView() != nullptr, !c.delayed);
        if (!c.delayed) {
            EXPECT_EQ(SGlobalUploadData::sIdle.load(), 0);
            EXPECT_EQ(SGlobalUploadData::sNumConnections.load(), 1);
        }
    }
    // A delayed draft still posting after the delay gets its row; one that
    // ended leaves the counters reset.
    controller = std::make_unique<SetProgressAreaController>(host, world);
    SGlobalUploadData::sQueuedDrafts = 1;
    SGlobalUploadData::sQueuedAttachments = 0;
    controller->uploadStarting();
    // The work ends while the delay still runs, so at 1600 ms no row is added and the queued draft
    // count returns to 0.
    world.uploads = 0;
    FakeClock::advance(1600ms);
    EXPECT_EQ(controller->getUploadView(), nullptr);
    EXPECT_EQ(SGlobalUploadData::sQueuedDrafts.load(), 0);
}

// With 500000 bytes queued the row ticks every 350 ms, at 350, 700 and so on. The tick at 700
// finds the work ended, but the row has not yet been visible for 1200 ms since its first drawing.
// Its next firing is therefore moved to 1200 instead of 1050, and the row leaves there.
TEST_F(SetProgressArea, DownloadRowStaysItsMinimumAfterItsFirstDrawing)
{
    world.downloads = 1;
    totals = {500000, 0, 20};
    controller->downloadStarting(20, 500000, 0);
    controller->establishProgress(1, 0, 0);
    SetProgressView* row = controller->getDownloadView();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->tickPeriod(), 350ms);
    draw(row);
    // Drawing sets the creation time, from which the minimum stay is counted. Removal sets it back
    // to 0, as checked below, so a reused row starts a new stay.
    const std::int64_t created = row->creationTime();
    EXPECT_GT(created, 0);

    FakeClock::advance(500ms);  // one tick at 350 ms, work still running
    world.downloads = 0;
    FakeClock::advance(200ms);  // the tick at 700 ms finds the work ended
    ASSERT_EQ(controller->getDownloadView(), row);
    EXPECT_TRUE(row->timerRunning());  // its next firing moved, not dropped
    // 700 + 499 = 1199 ms, one short of the minimum; the next millisecond removes the row.
    FakeClock::advance(499ms);
    ASSERT_EQ(controller->getDownloadView(), row);
    FakeClock::advance(1ms);
    EXPECT_EQ(controller->getDownloadView(), nullptr);
    EXPECT_FALSE(row->timerRunning());
    EXPECT_EQ(row->creationTime(), 0);
    EXPECT_EQ(host.removes, 1);
    // Removing the row of a finished download also resets its counters and marks it idle, so the
    // next start is judged afresh.
    EXPECT_EQ(SGlobalDownloadData::sIdle.load(), 1);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), 0);
}

// This row has no work behind it, so only its minimum stay keeps it up. Counted from the drawing,
// it is still there at 1799 ms and gone at 1800 ms, longer than the 1200 ms of a download row.
TEST_F(SetProgressArea, NoNewNewsStaysOneAndAHalfSecondsThenGoes)
{
    controller->showNoNewNews(true);
    SetProgressView* row = controller->getOtherView();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mainText(), "No new news");
    draw(row);
    FakeClock::advance(1799ms);
    EXPECT_EQ(controller->getOtherView(), row);
    FakeClock::advance(1ms);
    EXPECT_EQ(controller->getOtherView(), nullptr);

    // The stored row is reused, and says the other text for older news.
    controller->showNoNewNews(false);
    // The same pointer comes back, which means that removal keeps the row for later use. A pointer
    // held from before may therefore refer to a row that is shown again.
    EXPECT_EQ(controller->getOtherView(), row);
    EXPECT_EQ(row->mainText(), "No more news");
}

// A set that failed (files missing, a repair or an extraction that failed)
// is named in a row of its own once the work has ended, never shown as a
// download that simply finished; the row stays while such sets remain and
// leaves with the last of them.
TEST_F(SetProgressArea, FailedSetsAreNamedInARowOfTheirOwnWhileTheyRemain)
{
    world.downloads = 1;
    world.active = 2;
    controller->downloadStarting(40, 900000, 0);
    controller->establishProgress(2, 0, 0);
    EXPECT_EQ(controller->getFailedView(), nullptr);

    // The download ends; the set is shown failed.
    world.downloads = 0;
    world.active = 0;
    world.failedSets = {"show"};
    // The controller looks for failed sets at this interval, so moving the clock by it is enough
    // for the row to appear without another call.
    FakeClock::advance(SetProgressAreaController::kFailedCheck);
    SetProgressView* row = controller->getFailedView();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mainText(), "Failed: show");
    EXPECT_TRUE(row->countText().empty());
    // Once drawn, the row has a creation time. The 10 seconds that follow are well past the
    // minimum stay of the other rows, so it remains because the set is still failed.
    draw(row);
    // It does not leave on its own, and a "No new news" row still shows.
    FakeClock::advance(10s);
    EXPECT_EQ(controller->getFailedView(), row);
    controller->showNoNewNews(true);
    EXPECT_NE(controller->getOtherView(), nullptr);

    world.failedSets = {"show", "broken"};
    // establishProgress also refreshes the failed row, so the text changes without waiting for the
    // next check. One set is named; with two, the row gives their number instead.
    controller->establishProgress(0, 0, 0);
    EXPECT_EQ(row->mainText(), "2 sets failed");

    // Requeued or deleted: the row goes.
    world.failedSets.clear();
    FakeClock::advance(SetProgressAreaController::kFailedCheck);
    EXPECT_EQ(controller->getFailedView(), nullptr);
}

// The minimum stay counts from the first drawing. This row is never drawn, so it has no stay to
// complete and goes at the first tick, 350 ms after it was added.
TEST_F(SetProgressArea, RowNeverDrawnLeavesAtItsFirstTickWithoutWork)
{
    controller->showNoNewNews(true);
    FakeClock::advance(350ms);
    EXPECT_EQ(controller->numProgressViews(), 0u);
}

// Adding a type that is already present returns null and leaves the list unchanged, so callers
// must check the result. Rows are removed by index, not by type.
TEST_F(SetProgressArea, AtMostOneRowOfEachType)
{
    world.downloads = world.uploads = 1;
    EXPECT_NE(controller->addProgressView(SetProgressView::kDownload), nullptr);
    EXPECT_EQ(controller->addProgressView(SetProgressView::kDownload), nullptr);
    EXPECT_NE(controller->addProgressView(SetProgressView::kUpload), nullptr);
    EXPECT_NE(controller->addProgressView(SetProgressView::kOther), nullptr);
    EXPECT_EQ(controller->numProgressViews(), 3u);
    EXPECT_EQ(controller->addProgressView(SetProgressView::kOther), nullptr);
    EXPECT_EQ(controller->numProgressViews(), 3u);
    controller->removeProgressView(7);  // out of range: nothing
    EXPECT_EQ(controller->numProgressViews(), 3u);
    // Index 0 is the download row because it was added first. The upload row then moves to the
    // front, so indexes held from before a removal no longer match.
    controller->removeProgressView(0);
    EXPECT_EQ(controller->getDownloadView(), nullptr);
    EXPECT_EQ(controller->progressViews().front()->getProgressType(), SetProgressView::kUpload);
}

// The fast period applies from 1 to 49999 queued bytes. Zero, where no size is known, and 50000 or
// more both give 350 ms.
TEST_F(SetProgressArea, TickPeriodFollowsTheQueuedBytesAtTimerStart)
{
    struct Case {
        std::int64_t queued;
        std::chrono::milliseconds period;
    } cases[] = {{0, 350ms}, {1, 100ms}, {49999, 100ms}, {50000, 350ms}};
    world.downloads = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        controller = std::make_unique<SetProgressAreaController>(host, world);
        SetProgressView* row = controller->addProgressView(SetProgressView::kDownload);
        ASSERT_NE(row, nullptr);
        // Set before establishProgress because the period is chosen when the timer starts. The
        // totals carry the same size, so the counter and its source agree.
        SGlobalDownloadData::sQueuedSize = c.queued;
        totals = {c.queued, 0, 1};
        row->establishProgress(1, 0, 0);
        EXPECT_EQ(row->tickPeriod(), c.period);
    }
}

// Covers the wording of each text and the values where the format changes.
TEST_F(SetProgressArea, RowTexts)
{
    world.downloads = 1;
    SetProgressView* row = controller->addProgressView(SetProgressView::kDownload);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mainText(), "Downloading");
    // Puts the shared counters into a running state with 5 - 2 = 3 files left, then lets the row
    // take them up.
    auto running = [&](std::int32_t speed, std::int64_t queued) {
        SGlobalDownloadData::sIdle = 0;
        SGlobalDownloadData::sQueuedNum = 5;
        SGlobalDownloadData::sCompleteNum = 2;
        SGlobalDownloadData::sQueuedSize = queued;
        SGlobalDownloadData::sCompleteSize = 0;
        SGlobalDownloadData::sSpeed = speed;
        row->updateState();
    };
    struct SpeedCase {
        std::int32_t speed;
        // Below 1000 the speed is given in bytes, above that in units of 1024: 1000 / 1024 rounds
        // to 1.0. 98999 / 1024 is 96.68 and shows as 96.7, while from 99000 the fraction is
        // dropped, giving 96.
        const char* text;
    } speeds[] = {{999, "999 bytes/s"}, {1000, "1.0 KB/s"}, {98999, "96.7 KB/s"}, {99000, "96 KB/s"}};
    for (const SpeedCase& c : speeds) {
        running(c.speed, 5000000);
        EXPECT_EQ(row->speedText(), c.text);
        EXPECT_EQ(row->countText(), "3");
    }

    auto& defaults = platform::UserDefaultsStore::Standard();
    defaults.SetObjectForKey("GlobalProgressShowSize", platform::PropertyValue(true));
    // Exactly 1048576 bytes still reads as 1024 KB; one byte more switches to MB. Nothing is
    // complete here, so the whole queued size is what remains.
    running(1000, 1048576);
    EXPECT_EQ(row->countText(), "1024 KB");
    running(1000, 1048577);
    EXPECT_EQ(row->countText(), "1.0 MB");

    // No count (and so no speed) while idle or without the set list.
    SGlobalDownloadData::sIdle = 1;
    // There is no updateState call between the change and the check, so countText must look at the
    // idle flag and at the set list each time it is asked.
    EXPECT_EQ(row->countText(), "");
    EXPECT_EQ(row->speedText(), "");
    SGlobalDownloadData::sIdle = 0;
    world.setList = false;
    EXPECT_EQ(row->countText(), "");
    world.setList = true;

    SetProgressView* upload = controller->addProgressView(SetProgressView::kUpload);
    ASSERT_NE(upload, nullptr);
    struct PostCase {
        std::int32_t queued, complete;
        // The number shown is the completed count plus one, capped at the queued count: with 7
        // complete of 3 it gives 3, not 8. With one draft or none there is nothing to count, and
        // the plain text is used.
        const char* text;
    } posts[] = {{3, 0, "Posting 1 of 3"}, {3, 1, "Posting 2 of 3"}, {3, 7, "Posting 3 of 3"}, {1, 0, "Posting message"},
                 {0, 0, "Posting message"}};
    for (const PostCase& c : posts) {
        SGlobalUploadData::sQueuedDrafts = c.queued;
        SGlobalUploadData::sCompleteDrafts = c.complete;
        EXPECT_EQ(upload->mainText(), c.text);
    }
}

// Runs the same steps for both row types, because each has its own defaults key. A click must flip
// that key, post one redraw notification and refresh the badge once.
TEST_F(SetProgressArea, ClickOnTheCountOvalTogglesTheSizeKey)
{
    world.downloads = world.uploads = 1;
    host.resize(400, 90);
    host.show();
    struct Case {
        std::int16_t type;
        const char* key;
    } cases[] = {{SetProgressView::kDownload, "GlobalProgressShowSize"}, {SetProgressView::kUpload, "GlobalUploadShowSize"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SetProgressView* row = controller->addProgressView(c.type);
        ASSERT_NE(row, nullptr);
        row->setGeometry(0, 0, 400, 30);
        SGlobalDownloadData::sIdle = 0;
        SGlobalDownloadData::sQueuedNum = 12;
        SGlobalUploadData::sIdle = 0;
        SGlobalUploadData::sQueuedParts = 12;
        // The oval's rectangle is worked out while drawing, so countRect is of use only after the
        // row has been drawn with its current size and numbers.
        draw(row);
        const QRect oval = row->countRect();
        ASSERT_FALSE(oval.isEmpty());

        int redraws = 0;
        auto token = platform::NotificationCenter::Default().AddObserver("RedrawSetTable", nullptr,
                                                                 [&](const platform::Notification&) { ++redraws; });
        auto& defaults = platform::UserDefaultsStore::Standard();
        // Taken before the clicks because the count carries over from the first case to the
        // second.
        const int badges = world.badgeRefreshes;
        // Pressed on the oval, released outside: nothing.
        QTest::mousePress(row, Qt::LeftButton, {}, oval.center());
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_FALSE(defaults.BoolForKey(c.key));
        EXPECT_EQ(redraws, 0);
        QTest::mouseClick(row, Qt::LeftButton, {}, oval.center());
        EXPECT_TRUE(defaults.BoolForKey(c.key));
        EXPECT_EQ(redraws, 1);
        EXPECT_EQ(world.badgeRefreshes, badges + 1);
        // The observer refers to the local redraws, so it must be removed before this pass of the
        // loop ends.
        platform::NotificationCenter::Default().RemoveObserver(token);
    }
}

// The wide drawing first shows that both parts appear with these numbers, so their absence later
// is due to the width. Speed goes together with the oval: when the oval does not fit, neither is
// drawn.
TEST_F(SetProgressArea, NarrowRowDrawsNeitherOvalNorSpeed)
{
    world.downloads = 1;
    SetProgressView* row = controller->addProgressView(SetProgressView::kDownload);
    ASSERT_NE(row, nullptr);
    SGlobalDownloadData::sIdle = 0;
    SGlobalDownloadData::sQueuedNum = 123456;
    SGlobalDownloadData::sSpeed = 50000;
    row->updateState();
    row->setGeometry(0, 0, 400, 30);
    draw(row);
    EXPECT_FALSE(row->countRect().isEmpty());
    EXPECT_TRUE(row->speedShown());
    // Too narrow: the oval would begin within 2 points of "Downloading".
    row->setGeometry(0, 0, row->mainRightEdge() + 40, 30);
    draw(row);
    // The rectangle from the wide drawing must be cleared, or a click could still hit an oval that
    // is no longer on screen.
    EXPECT_TRUE(row->countRect().isEmpty());
    EXPECT_FALSE(row->speedShown());
}

// Outside the compact sidebar a row follows FullSidebarTheme, inside it SidebarTheme. The keys
// hold different values in each step, so reading the wrong one can show up in the result.
TEST_F(SetProgressArea, ThemeAndSidebarModeReachTheRows)
{
    auto& defaults = platform::UserDefaultsStore::Standard();
    defaults.SetObjectForKey("FullSidebarTheme", platform::PropertyValue(0));
    defaults.SetObjectForKey("SidebarTheme", platform::PropertyValue(1));
    world.downloads = 1;
    SetProgressView* row = controller->addProgressView(SetProgressView::kDownload);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->allowsVibrancy());   // the dark theme of the set list
    defaults.SetObjectForKey("FullSidebarTheme", platform::PropertyValue(2));
    // Rows that already exist take up a changed key through this call.
    controller->updateTheme();
    EXPECT_TRUE(row->allowsVibrancy());

    // In the compact sidebar: its own theme, no speed, and no clicks.
    auto sidebar = std::make_unique<SetProgressAreaController>(host, world);
    // Set before the row is added, so the row is created in sidebar mode.
    sidebar->setSideBarMode(true);
    defaults.SetObjectForKey("SidebarTheme", platform::PropertyValue(0));
    SetProgressView* small = sidebar->addProgressView(SetProgressView::kUpload);
    ASSERT_NE(small, nullptr);
    // FullSidebarTheme is still 2 here, which gave vibrancy above; the false result comes from
    // SidebarTheme being 0.
    EXPECT_FALSE(small->allowsVibrancy());
    SGlobalUploadData::sIdle = 0;
    SGlobalUploadData::sQueuedParts = 4;
    SGlobalUploadData::sSpeed = 3000;
    world.uploads = 1;
    small->updateState();
    EXPECT_EQ(small->countText(), "4");
    EXPECT_EQ(small->speedText(), "");
    small->setGeometry(0, 0, 200, 30);
    draw(small);
    ASSERT_FALSE(small->countRect().isEmpty());
    QTest::mouseClick(small, Qt::LeftButton, {}, small->countRect().center());
    // The click lands on a drawn oval, so it is the sidebar mode that keeps the key unchanged.
    EXPECT_FALSE(defaults.BoolForKey("GlobalUploadShowSize"));
    sidebar.reset();
    // SetUp clears only the two size keys, so the theme keys are removed here to keep them out of
    // later tests.
    defaults.RemoveObjectForKey("FullSidebarTheme");
    defaults.RemoveObjectForKey("SidebarTheme");
}

// Uses rows without a controller or host, since the image name depends only on the row's own mode,
// theme and type. For the other type each pair of theme and mode has its own image.
TEST_F(SetProgressArea, EachRowShowsTheProgramsImageForItsTypeThemeAndMode)
{
    struct Case {
        std::int16_t type;
        std::int64_t theme;
        bool sidebar;
        const char* image;
    } const kCases[] = {
        {SetProgressView::kDownload, 1, false, "SetProgressDownloading5"},
        {SetProgressView::kUpload, 0, false, "SetProgressUploading"},
        {SetProgressView::kOther, 1, false, "ChatLM2"},
        {SetProgressView::kOther, 0, false, "ChatDM"},
        {SetProgressView::kOther, 1, true, "zeroLM"},
        {SetProgressView::kOther, 0, true, "zeroDM"},
    };
    for (const Case& c : kCases) {
        SetProgressView row(world);
        row.setSidebarMode(c.sidebar);
        row.setTheme(c.theme);
        row.setProgressType(c.type);
        EXPECT_EQ(row.iconImageName(), QString::fromLatin1(c.image));
        // The program carries each image.
        EXPECT_FALSE(QImage(QString::fromStdString(platform::ResourcePath(std::string(c.image) + ".png").string())).isNull())
            << c.image;
    }
}

// The row pointer is still used after the reset, so the row has to outlive the controller that
// showed it, with its timer stopped.
TEST_F(SetProgressArea, ControllerGoingAwayStopsItsRowsAndDelays)
{
    world.downloads = 1;
    controller->downloadStarting(50, 900000, 0);
    controller->establishProgress(1, 0, 0);
    controller->uploadStarting();
    SetProgressView* row = controller->getDownloadView();
    ASSERT_NE(row, nullptr);
    controller.reset();
    EXPECT_FALSE(row->timerRunning());
    // The download goes on: its counters are left alone.
    EXPECT_EQ(SGlobalDownloadData::sQueuedNum.load(), 50);
    EXPECT_EQ(SGlobalDownloadData::sIdle.load(), 0);
    // A leftover timer must not keep changing the counters.
    SGlobalDownloadData::sQueuedSize = 77;
    FakeClock::advance(2000ms);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), 77);
}

}  // namespace
}  // namespace varn::ui::browser
