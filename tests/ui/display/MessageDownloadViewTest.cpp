// The download strip over an article window's page: when it shows (at
// once for large articles, after 5 seconds for small ones still
// downloading), what a refresh does with the tracker's snapshot, the stop
// button, and a tracker that has gone.  The tracker is a double; time is
// the fake clock's.
#include "ui/display/MessageDownloadView.h"

#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <deque>

namespace varn::ui {
namespace {

using namespace std::chrono_literals;

class StripTracker final : public DownloadStripTracker {
public:
    std::deque<Snapshot> script;   // one per refresh; the last repeats unchanged
    Snapshot steady;               // when the script is used up
    int taken = 0, cancels = 0;
    Snapshot takeSnapshot() override
    {
        ++taken;
        if (script.empty())
            return steady;
        Snapshot next = script.front();
        script.pop_front();
        return next;
    }
    void cancel() override { ++cancels; }
};

struct StripWorld {
    QWidget page;
    StripTracker tracker;
    bool trackerGone = false;
    std::int64_t bytes = 0;
    bool downloading = true;
    bool inWindow = true;
    DownloadStripPlacer placer;
    StripWorld()
        : placer(&page, DownloadStripPlacer::Hooks{[this] { return bytes; }, [this] { return downloading; },
                                                   [this] { return inWindow; },
                                                   [this]() -> DownloadStripTracker* {
                                                       return trackerGone ? nullptr : &tracker;
                                                   }})
    {
        page.resize(400, 300);
    }
};

TEST(MessageDownloadStrip, ASmallArticleShowsItsStripOnlyAfterFiveSecondsIfStillDownloading)
{
    StripWorld world;
    world.bytes = 40000;
    world.placer.downloadScheduled();
    EXPECT_FALSE(world.placer.showing());
    test::FakeClock::advance(4900ms);
    EXPECT_FALSE(world.placer.showing());
    test::FakeClock::advance(100ms);
    EXPECT_TRUE(world.placer.showing());

    StripWorld finished;
    finished.bytes = 40000;
    finished.placer.downloadScheduled();
    finished.downloading = false;
    test::FakeClock::advance(5s);
    EXPECT_FALSE(finished.placer.showing());

    // Outside an article window the late check shows nothing.
    StripWorld browser;
    browser.bytes = 40000;
    browser.inWindow = false;
    browser.placer.downloadScheduled();
    test::FakeClock::advance(5s);
    EXPECT_FALSE(browser.placer.showing());
}

TEST(MessageDownloadStrip, ALargeFileShowsItAtOnceAndCancellingRemovesIt)
{
    StripWorld world;
    world.bytes = 2 * 1024 * 1024;
    world.placer.downloadScheduled();
    ASSERT_TRUE(world.placer.showing());
    EXPECT_GT(world.placer.stripHeight(), 0);
    EXPECT_TRUE(world.placer.strip()->timerRunning());
    world.placer.endProgress();
    EXPECT_FALSE(world.placer.showing());
    EXPECT_EQ(world.placer.stripHeight(), 0);

    StripWorld edge;
    edge.bytes = DownloadStripPlacer::kLargeArticleBytes;   // not above the threshold
    edge.placer.downloadScheduled();
    EXPECT_FALSE(edge.placer.showing());
}

TEST(MessageDownloadStrip, RefreshesFollowTheSnapshotAndAssemblyWins)
{
    StripWorld world;
    world.bytes = 1 << 20;
    using Snapshot = DownloadStripTracker::Snapshot;
    Snapshot progress;
    progress.changed = true;
    progress.progress = 1;
    progress.total = 10;
    progress.done = 4;
    progress.speed = 1;
    progress.speedText = "1.2 MB/s";
    progress.canStop = true;
    world.tracker.script.push_back(progress);
    world.placer.downloadScheduled();
    MessageDownloadController& strip = *world.placer.strip();
    MessageDownloadView& view = *strip.view();
    EXPECT_EQ(view.progressBar()->maximum(), 10);
    EXPECT_EQ(view.progressBar()->value(), 4);
    EXPECT_EQ(view.bandwidthField()->text(), QStringLiteral("1.2 MB/s"));
    EXPECT_TRUE(view.stopButton()->isEnabled());

    // Assembly in the same refresh as a speed change: the speed is hidden,
    // the stop button disabled, the indicator runs.
    Snapshot assembling;
    assembling.changed = true;
    assembling.speed = 1;
    assembling.speedText = "9 MB/s";
    assembling.assembly = 1;
    assembling.arrows = 2;
    assembling.canStop = true;
    world.tracker.script.push_back(assembling);
    world.tracker.steady.canStop = true;
    world.tracker.steady.assembling = true;
    test::FakeClock::advance(MessageDownloadController::kRefreshInterval);
    EXPECT_TRUE(view.bandwidthField()->isHidden());
    EXPECT_FALSE(view.stopButton()->isEnabled());
    EXPECT_FALSE(view.arrows()->isHidden());
    EXPECT_TRUE(view.progressBar()->isHidden());
    EXPECT_EQ(view.actionField()->text(), QStringLiteral("Assembling parts..."));
    // The stop button cancels only while the download can be stopped.
    strip.cancel();
    EXPECT_EQ(world.tracker.cancels, 1);
    world.tracker.steady.canStop = false;
    strip.cancel();
    EXPECT_EQ(world.tracker.cancels, 1);
    world.tracker.steady.assembling = false;
    test::FakeClock::advance(MessageDownloadController::kRefreshInterval);
    EXPECT_FALSE(view.stopButton()->isEnabled());
}

TEST(MessageDownloadStrip, AStripWhoseTrackerHasGoneStopsChanging)
{
    StripWorld world;
    world.bytes = 1 << 20;
    world.placer.downloadScheduled();
    MessageDownloadView& view = *world.placer.strip()->view();
    const int taken = world.tracker.taken;
    world.trackerGone = true;
    DownloadStripTracker::Snapshot change;
    change.changed = true;
    change.progress = 2;
    world.tracker.script.push_back(change);
    test::FakeClock::advance(2s);
    EXPECT_EQ(world.tracker.taken, taken);
    EXPECT_FALSE(view.progressBar()->isHidden());
    world.placer.strip()->cancel();
    EXPECT_EQ(world.tracker.cancels, 0);
}

}  // namespace
}  // namespace varn::ui
