#include "sets/CMessageSetList.h"

#include "sets/SetListDoubles.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

class DockBadge : public SetsTest {
protected:
    DockBadge()
    {
        Open();
        gMessageSets->SetApplication(&application);
        CMessageSetList::sLastBandwidthTicks = 0;
        CMessageSetList::sLastFileTicks = 0;
        CMessageSetList::sSuppressFileBadgeCount = 0;
    }
    ~DockBadge() override
    {
        if (gMessageSets != nullptr)
            gMessageSets->SetApplication(nullptr);
    }
    void Default(const char* key, bool on) { defaults.SetObjectForKey(key, platform::PropertyValue(on)); }
    // The calls of the last refresh, then forgets them.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        calls.swap(application.calls);
        return calls;
    }

    TestTicks ticks;
    FakeNetwork network;
    BadgeRecorder application;
};

}  // namespace

TEST_F(DockBadge, WithoutProgressInTheBadgeABandwidthUpdateChangesNothing)
{
    Default("BadgeDockWithProgress", false);
    gMessageSets->UpdateBadgeBandwidth(false, 5000);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(gMessageSets->GetLastDownloadSpeed(), 0u);
    EXPECT_EQ(CMessageSetList::sLastBandwidthTicks.load(), 0);

    Default("BadgeDockWithProgress", true);
    network.downloads = 1;
    network.pie = 0.25f;
    gMessageSets->UpdateBadgeBandwidth(false, 5000);
    EXPECT_EQ(gMessageSets->GetLastDownloadSpeed(), 5000u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"files 0 0 0 0", "progress 1 5000 1 25", "warning 0", "apply"}));
}

TEST_F(DockBadge, UnforcedRefreshesAreThrottledAgainstFileOrBandwidthRefreshes)
{
    gMessageSets->UpdateBadge(true, false);   // a file refresh now
    ASSERT_FALSE(Calls().empty());
    ticks.now += 60;

    // No download job: measured against the last bandwidth refresh, which
    // is long past.
    gMessageSets->UpdateBadge(false, false);
    EXPECT_FALSE(Calls().empty());

    {
        SSuppressBadge job;
        EXPECT_EQ(CMessageSetList::sSuppressFileBadgeCount.load(), 1);
        ticks.now += 60;
        gMessageSets->UpdateBadge(false, false);
        EXPECT_TRUE(Calls().empty()) << "within 120 ticks of the last file refresh";
        ticks.now += 60;
        gMessageSets->UpdateBadge(false, false);
        EXPECT_FALSE(Calls().empty());

        // A bandwidth call goes by the last bandwidth refresh.
        gMessageSets->UpdateBadge(false, true);
        EXPECT_FALSE(Calls().empty());
        ticks.now += 119;
        gMessageSets->UpdateBadge(false, true);
        EXPECT_TRUE(Calls().empty());
        gMessageSets->UpdateBadge(true, true);
        EXPECT_FALSE(Calls().empty());
    }

    // Without a job, a file refresh within 120 ticks of the bandwidth
    // refresh waits.
    ticks.now += 10;
    gMessageSets->UpdateBadge(false, false);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(DockBadge, TheEndOfTheLastDownloadJobPostsABadgeRefresh)
{
    updates.clear();
    {
        SSuppressBadge first;
        SSuppressBadge second;
        EXPECT_EQ(CMessageSetList::sSuppressFileBadgeCount.load(), 2);
    }
    EXPECT_EQ(CMessageSetList::sSuppressFileBadgeCount.load(), 0);
    EXPECT_EQ(UpdatesWithCode(14), 2);
    EXPECT_EQ(updates.back().setID, 0);

    // Without a set list a job neither counts nor posts.
    CMessageSetBase::Close();
    updates.clear();
    {
        SSuppressBadge job;
        EXPECT_EQ(CMessageSetList::sSuppressFileBadgeCount.load(), 0);
    }
    EXPECT_EQ(UpdatesWithCode(14), 0);
}

TEST_F(DockBadge, TheBadgeShowsNewItemsQueuedBytesSpeedAndWarning)
{
    Default("NewInDock", true);
    Default("FilesInDock", true);
    Default("BadgeDockWithProgress", true);
    CMessageSet* archive = AddArchiveAt("Archive", 20);
    const std::int32_t three = 3;
    archive->setValue(kPropFirstCount, 'long', &three);
    DownloadingSet* nzb = AddDownloadingSet(kSetTypeNZB, "NZB", 2048, 1);
    gMessageSets->UpdateCounts();

    // No downloads: the queued bytes of the badged sets, and no speed.
    network.speedKnown = true;
    network.speed = 700;
    gMessageSets->UpdateBadge(true, false);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"files 1 3 1 2048", "progress 0 0 0 0", "warning 0", "apply"}));

    // Downloads: what the running downloads still fetch, speed and
    // progress, recomputed while the browser window is hidden.
    network.downloads = 1;
    network.globalQueued = 10000;
    network.globalComplete = 2500;
    network.pie = 0.5f;
    application.visible = false;
    gMessageSets->UpdateBadge(true, false);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"files 1 3 1 7500", "progress 1 700 1 50", "warning 0", "apply"}));
    EXPECT_TRUE(network.pieRecomputed);

    // Totals behind the global sizes are recounted from the set list.
    network.globalComplete = 20000;
    nzb->downloading = true;
    nzb->SetSelectionFlag(false);
    ticks.now += 200;
    gMessageSets->UpdateBadge(false, false);
    // An unforced file refresh shows the speed it showed last.
    network.speed = 900;
    EXPECT_EQ(Calls(), (std::vector<std::string>{"files 1 3 1 2048", "progress 1 700 1 50", "warning 0", "apply"}));

    Default("NewInDock", false);
    Default("FilesInDock", false);
    // One unread error entry in the Errors box.
    const std::int32_t one = 1;
    CErrorSet::sErrorSet.load()->setValue(kPropSecondCount, 'long', &one);
    gMessageSets->UpdateBadge(true, true);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"files 0 0 0 0", "progress 1 900 1 50", "warning 1", "apply"}));
}
