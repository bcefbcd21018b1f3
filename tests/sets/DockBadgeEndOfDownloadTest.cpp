// The badge at the end of a download, from the set list's refreshes to
// what the badge and the launcher entry show.
#include "sets/DockBadge.h"

#include "sets/CMessageSetList.h"
#include "sets/SetListDoubles.h"

#include "foundation/UIUpdate.h"
#include "platform/LauncherBadge.h"
#include "platform/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

class LauncherEntry : public platform::LauncherBadgeSink {
public:
    LauncherEntry() { fPrevious = platform::SetLauncherBadgeSink(this); }
    ~LauncherEntry() override { platform::SetLauncherBadgeSink(fPrevious); }
    void Show(const platform::LauncherBadgeState& state) override { shown.push_back(state); }
    std::vector<platform::LauncherBadgeState> shown;

private:
    platform::LauncherBadgeSink* fPrevious = nullptr;
};

class BadgeAtTheEndOfADownload : public SetsTest {
protected:
    BadgeAtTheEndOfADownload()
    {
        platform::MainThreadQueue::SetMainThread();
        Open();
        gMessageSets->SetApplication(&application);
        CMessageSetList::sLastBandwidthTicks = 0;
        CMessageSetList::sLastFileTicks = 0;
        CMessageSetList::sSuppressFileBadgeCount = 0;
    }
    ~BadgeAtTheEndOfADownload() override
    {
        if (gMessageSets != nullptr)
            gMessageSets->SetApplication(nullptr);
    }
    void Default(const char* key, bool on) { defaults.SetObjectForKey(key, platform::PropertyValue(on)); }

    TestTicks ticks;
    FakeNetwork network;
    LauncherEntry launcher;
    DockBadge badge;
    DockBadgeApplication application{badge};
};

}  // namespace

// A download ends just after the badge was refreshed: the set's own
// refresh comes within the rate limit and is skipped, so the badge still
// shows the bytes to go, the speed and the progress.  The end of the
// download job posts a forced refresh; handled as the main thread handles
// it, it clears what the badge and the launcher entry show.
TEST_F(BadgeAtTheEndOfADownload, TheJobsEndClearsWhatTheSkippedRefreshOfTheSetLeftShown)
{
    Default("NewInDock", false);
    Default("FilesInDock", true);
    Default("BadgeDockWithProgress", true);
    constexpr std::int16_t kDownloading = 4;
    constexpr std::int16_t kDone = 2;
    DownloadingSet* nzb = AddDownloadingSet(kSetTypeNZB, "NZB", 4096, 1);
    nzb->status = kDownloading;
    nzb->downloading = true;
    gMessageSets->UpdateCounts();

    // The job starts and the badge follows the download.
    auto job = std::make_unique<SSuppressBadge>();
    network.downloads = 1;
    network.running = true;
    network.globalQueued = 4096;
    network.globalComplete = 1024;
    network.speedKnown = true;
    network.speed = 700 * 1024;
    network.pie = 0.25f;
    gMessageSets->UpdateBadge(true, false);
    const DockBadgeState downloading = badge.GetShown();
    ASSERT_TRUE(downloading.showQueued && downloading.showSpeed && downloading.showProgress);
    ASSERT_EQ(downloading.queuedBytes, 3072);

    // The download ends; the set's own refresh comes soon after the last
    // one and is skipped.
    ticks.now += 30;
    network.downloads = 0;
    network.running = false;
    network.speed = 0;
    network.globalQueued = 0;
    network.globalComplete = 0;
    nzb->status = kDone;
    nzb->downloading = false;
    nzb->SetQueued(0);
    nzb->SetMarked(0);
    gMessageSets->UpdateCounts();
    gMessageSets->UpdateBadge(false, false);
    ASSERT_EQ(badge.GetShown(), downloading) << "the set's refresh was not skipped";

    // The job's end: its refresh is posted to the main thread, which
    // forces it.
    updates.clear();
    job.reset();
    ASSERT_EQ(UpdatesWithCode(14), 1);
    for (const UIUpdate& update : updates)
        if (update.codes[0] == 14)
            gMessageSets->UpdateBadge(true, false);
    EXPECT_EQ(badge.TitleText(), "");
    const DockBadgeState state = badge.GetShown();
    EXPECT_FALSE(state.showSpeed);
    EXPECT_FALSE(state.showProgress);
    EXPECT_EQ(state.queuedBytes, 0);
    ASSERT_FALSE(launcher.shown.empty());
    EXPECT_FALSE(launcher.shown.back().countVisible);
    EXPECT_FALSE(launcher.shown.back().progressVisible);
}
