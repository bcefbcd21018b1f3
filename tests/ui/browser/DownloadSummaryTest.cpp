/*
 * Checks the download row's texts, oval and bar geometry, click handling and timer, the feeder
 * behind its remaining-time estimate, and the bar that draws progress. The fixture's view reads a
 * fake world, static transfer counters, a static estimate tracker and a stored preference. Because
 * the static state outlives a test, it is reset around each fixture test. Most tests set the
 * counters, bring the view up to date, and then compare its text or rectangles. Time moves by
 * advancing fake clocks, so ticks and sample ages are exact.
 */
#include "ui/browser/ProgressBar.h"
#include "ui/browser/SetDownloadView.h"

#include "FakeProgressWorld.h"
#include "foundation/NetworkClock.h"
#include "network/NetworkServices.h"
#include "network/RemoteCommands.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "sets/TRemainingTracker.h"
#include "ui/support/UiTestEnvironment.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace varn::ui::browser {
namespace {

using namespace std::chrono_literals;
using progresstest::FakeProgressWorld;
using test::FakeClock;

class DownloadSummary : public ::testing::Test {
protected:
    void SetUp() override
    {
        progresstest::ResetTransferCounters();
        SetDownloadView::resetRemaining();
        // The oval tests leave this key true in the shared store. Without the removal, a later
        // test that expects file counts or a false start value would depend on test order.
        platform::UserDefaultsStore::Standard().RemoveObjectForKey("RemainingShowSize");
    }
    void TearDown() override
    {
        // The view goes before the static state is reset, so it cannot act on the cleared
        // counters. Resetting an already empty pointer does nothing, which matters for the test
        // that destroys the view itself.
        view.reset();
        SetDownloadView::resetRemaining();
        progresstest::ResetTransferCounters();
    }
    // Brings the three sources into agreement: the world, the static speed and the view. Needs a
    // live view.
    void running(std::int32_t active, std::int32_t speed)
    {
        world.downloads = 1;
        world.active = active;
        SGlobalDownloadData::sSpeed = speed;
        view->establishProgress(active, 0, speed);
        view->updateState();
    }

    // Declared before the view, which is built over it: members are destroyed in reverse order, so
    // the world outlives the view.
    FakeProgressWorld world;
    std::unique_ptr<SetDownloadView> view = std::make_unique<SetDownloadView>(world);
};

TEST_F(DownloadSummary, StatusLines)
{
    EXPECT_EQ(view->statusText(), "Not connected");
    running(1, 12800);
    // 12800 / 1024 = 12.5, so a KB is 1024 bytes here. 500 is below one KB and stays in bytes, and
    // a count of 1 takes the singular.
    EXPECT_EQ(view->statusText(), "12.5 KB/s (1 connection)");
    running(3, 500);
    EXPECT_EQ(view->statusText(), "500 bytes/s (3 connections)");
    // The paused text takes its count from this static, not from the 3 active connections set
    // above.
    SGlobalDownloadData::sNumConnections = 2;
    view->setPaused(true);
    view->updateState();
    EXPECT_EQ(view->statusText(), "Paused, (2 connections)");
    // No active but paused connections: paused and idle.
    view->establishProgress(0, 2, 0);
    EXPECT_TRUE(view->getIdle());
    EXPECT_EQ(view->statusText(), "Paused");
}

TEST_F(DownloadSummary, ProgressTextWithAndWithoutAnEstimate)
{
    running(1, 1000);
    EXPECT_EQ(view->progressText(), "0 KB of 1 KB");
    SGlobalDownloadData::sQueuedSize = 4 * 1048576;
    SGlobalDownloadData::sCompleteSize = 1048576;
    view->updateState();
    // Exactly 1048576 bytes still reads as 1024 KB, while four times that reads in MB.
    EXPECT_EQ(view->progressText(), "1024 KB of 4.0 MB");
    SetDownloadView::recordRemaining(0);
    EXPECT_EQ(view->progressText(), "1024 KB of 4.0 MB");  // an estimate of 0: no part, no comma
    SetDownloadView::recordRemaining(90);
    SetDownloadView::recordRemaining(90);
    // The expected text is built from the estimate itself, so this test does not fix its wording.
    // An empty estimate would make the comparison pointless, hence the assertion.
    const std::string estimate = SetDownloadView::getRemainingString(false);
    ASSERT_FALSE(estimate.empty());
    EXPECT_EQ(view->progressText(), "1024 KB of 4.0 MB, " + estimate);
    EXPECT_EQ(SetDownloadView::getGlobalRemainingString(true), SetDownloadView::getRemainingString(true));
}

TEST_F(DownloadSummary, RemainingTimeIsTheMeanOfTheLastTenSeconds)
{
    std::int64_t now = 1000000;
    // The clock reads the local variable by reference, so adding to it ages the samples already
    // recorded.
    network::ScopedNetworkClocks clocks({.milliseconds = [&] { return now; }});
    SetDownloadView::recordRemaining(1000);  // older than ten seconds by the end
    now += 10001;
    SetDownloadView::recordRemaining(30);
    SetDownloadView::recordRemaining(90);
    // (30 + 90) / 2 = 60. Had the sample from 10001 ms ago counted, the mean would be 1120 / 3,
    // about 373.
    EXPECT_EQ(SetDownloadView::remainingTracker().GetSecondsRemaining(), 60);
    // Nothing recent: the newest.
    now += 20000;
    EXPECT_EQ(SetDownloadView::remainingTracker().GetSecondsRemaining(), 90);
}

TEST_F(DownloadSummary, OvalAndBarGeometry)
{
    view->resize(300, 52);
    running(1, 1000);
    // Without queued files there is no oval, and the bar runs to 4 points from the right edge. The
    // rectangles are read after a grab, since that draws the view with the new count.
    world.queuedFiles = 0;
    (void)view->grab();
    EXPECT_TRUE(view->countRect().isEmpty());
    EXPECT_EQ(view->barRect().right() + 1, 300 - 4);

    world.queuedFiles = 7;
    EXPECT_EQ(view->ovalText(), "7");
    (void)view->grab();
    ASSERT_FALSE(view->countRect().isEmpty());
    EXPECT_EQ(view->barRect().right() + 1 + 4 + 4, view->countRect().x());

    platform::UserDefaultsStore::Standard().SetObjectForKey("RemainingShowSize", platform::PropertyValue(true));
    SGlobalDownloadData::sQueuedSize = 3 * 1048576;
    SGlobalDownloadData::sCompleteSize = 1048576;
    view->updateState();
    // With the preference on, the oval shows bytes left instead of files: 3 MB queued less 1 MB
    // complete.
    EXPECT_EQ(view->ovalText(), "2.0 MB");
    // Idle: the bytes still queued over the sets; 0 reads as 1 KB.
    view->establishProgress(0, 0, 0);
    world.setBytes = 0;
    EXPECT_EQ(view->ovalText(), "1 KB");
    world.setList = false;
    EXPECT_EQ(view->ovalText(), "");
}

TEST_F(DownloadSummary, ClickOnTheOvalTogglesTheRemainingSize)
{
    view->resize(300, 52);
    // A count above zero is needed, or there would be no oval to click.
    world.queuedFiles = 3;
    (void)view->grab();
    const QRect oval = view->countRect();
    ASSERT_FALSE(oval.isEmpty());
    int redraws = 0;
    const auto token = platform::NotificationCenter::Default().AddObserver(
        "RedrawSetTable", view.get(), [&](const platform::Notification&) { ++redraws; });
    // Pressed inside but released outside: this must not count as a click, so the preference stays
    // off.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, oval.center());
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_FALSE(platform::UserDefaultsStore::Standard().BoolForKey("RemainingShowSize"));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, oval.center());
    EXPECT_TRUE(platform::UserDefaultsStore::Standard().BoolForKey("RemainingShowSize"));
    // One redraw for two gestures shows that the abandoned press posted nothing.
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(world.badgeRefreshes, 1);
    // The handler holds a reference to a local counter, so it must be removed before the test
    // returns.
    platform::NotificationCenter::Default().RemoveObserver(token);
}

TEST_F(DownloadSummary, TimerRunsWhileBusyAndClearsTheTotalsWhenStopped)
{
    running(2, 5000);
    EXPECT_TRUE(view->timerRunning());
    SGlobalDownloadData::sQueuedSize = 9000;
    // Changes the world without telling the view, so that the tick has to discover it.
    world.active = 0;
    FakeClock::advance(350ms);  // the tick finds no active connection
    EXPECT_TRUE(view->getIdle());
    EXPECT_FALSE(view->timerRunning());
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), 0);
    EXPECT_EQ(world.errorResets, 1);
    EXPECT_GE(world.badgeRefreshes, 1);
    // A view going away leaves no timer behind.
    running(2, 5000);
    view.reset();
    SGlobalDownloadData::sQueuedSize = 55;
    FakeClock::advance(1000ms);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), 55);
}

TEST_F(DownloadSummary, FeederRecordsWhileDownloadsRunAndStopsAfter)
{
    GlobalRemainingFeeder feeder(world);
    world.downloads = 1;
    SGlobalDownloadData::sIdle = 0;
    SGlobalDownloadData::sQueuedSize = 100000;
    SGlobalDownloadData::sCompleteSize = 40000;
    SGlobalDownloadData::sSpeed = 1000;
    feeder.downloadsRunning();
    FakeClock::advance(350ms);
    // (100000 - 40000) / 1000 = 60 seconds.
    EXPECT_EQ(SetDownloadView::remainingTracker().GetSecondsRemaining(), 60);
    world.downloads = 0;
    FakeClock::advance(350ms);
    EXPECT_FALSE(feeder.feeding());
}

TEST_F(DownloadSummary, StatusReplyReadsTheEstimateAndFeedingFollowsTheTransport)
{
    GlobalRemainingFeeder feeder(world);
    feeder.watchTransfers();
    world.downloads = 1;
    SGlobalDownloadData::sIdle = 0;
    SGlobalDownloadData::sQueuedSize = 700000;
    SGlobalDownloadData::sCompleteSize = 100000;
    SGlobalDownloadData::sSpeed = 2000;
    // Here the notification starts the feeding; the test above calls the feeder directly.
    platform::NotificationCenter::Default().Post("UpdateSpeed");
    EXPECT_TRUE(feeder.feeding());
    FakeClock::advance(350ms);
    // The windows' network services answer the estimate of the download row.
    struct EstimateServices : NetworkServices {
        std::string RemainingEstimate() override { return SetDownloadView::getGlobalRemainingString(false); }
    } services;
    NetworkServices* const previous = SetNetworkServices(&services);
    const std::string report = RemoteCommands::GetStatusInfo("status");
    // Put back before the checks, because the replacement is a local object.
    SetNetworkServices(previous);
    EXPECT_NE(report.find("~ " + SetDownloadView::getRemainingString(false) + " remaining"), std::string::npos) << report;
    // (700000 - 100000) / 2000 = 300 seconds.
    EXPECT_NE(report.find("5 minutes"), std::string::npos) << report;
    feeder.stopWatching();
    EXPECT_FALSE(feeder.feeding());
}

TEST(ProgressBarTest, NeverSetTotalCountsInThousandthsAndRedrawsOnlyOnChange)
{
    ProgressBar bar;
    bar.resize(100, 12);
    bar.setValue(250);
    EXPECT_EQ(bar.getTotal(), 0);
    (void)bar.grab();
    // The total stays 0 until the first drawing sets it to 1000, which makes 250 a quarter.
    EXPECT_EQ(bar.getTotal(), 1000);
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.25);
    const int before = bar.redrawRequests();
    bar.setValue(250);
    EXPECT_EQ(bar.redrawRequests(), before);
    bar.setValue(5000);
    EXPECT_EQ(bar.redrawRequests(), before + 1);
    EXPECT_DOUBLE_EQ(bar.fraction(), 1.0);  // above the total: full
    // A negative total gives an empty bar, even though the value is still 5000.
    bar.setTotal(-3);
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.0);
}

TEST(ProgressBarTest, GradientHasItsHardEdgeAtHalfHeight)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        ProgressGradients::paintBar(painter, QRectF(0, 0, 40, 20), 0.5, false);
    }
    // Left half blue: 0.97 of the base just below the middle, 0.87 above.
    const QColor below = image.pixelColor(5, 10);
    const QColor above = image.pixelColor(5, 9);
    // The expected values are about 0.89 and 0.80. The tolerance of 0.02 is well below their
    // distance, so swapped halves would fail.
    EXPECT_NEAR(below.blueF(), 0.92 * 0.97, 0.02);
    EXPECT_NEAR(above.blueF(), 0.92 * 0.87, 0.02);
    // Right half grey.
    EXPECT_NEAR(image.pixelColor(30, 0).redF(), 0.94, 0.03);
    // Half of 40 is 20, so column 19 is the last filled one and column 20 the first grey one.
    EXPECT_LT(image.pixelColor(19, 5).redF(), 0.5);
    EXPECT_GT(image.pixelColor(20, 5).redF(), 0.8);
}

}  // namespace
}  // namespace varn::ui::browser
