/*
 * Checks how the message set list picks the next set to download, when a download may start, and
 * how it adds up queued bytes and files. Tests fill the list with DownloadingSet doubles, given a
 * type, a name, queued bytes and a marked count, and steer the network side through FakeNetwork.
 * Some answers are worked out from the sets at each call, while InitiateDownload goes by a total
 * that UpdateCounts must refresh first. Progress resets and view refreshes are observed through
 * notifications.
 */
#include "sets/CMessageSetList.h"

#include "headers/HeaderServices.h"
#include "network/DownloadTrackerServices.h"
#include "platform/NotificationCenter.h"
#include "sets/SetDoubles.h"
#include "sets/SetListDoubles.h"
#include "sets/TransferCounters.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

class DownloadOrder : public SetsTest {
protected:
    DownloadOrder() { Open(); }

    // Counts the posts of a notification while the test runs.
    class PostCounter {
    public:
        // The observer keeps this object's address, so a counter must stay where it was built; its
        // destructor ends the observation.
        explicit PostCounter(const char* name)
        {
            fToken = platform::NotificationCenter::Default().AddObserver(
                name, nullptr, [this](const platform::Notification&) { ++count; });
        }
        ~PostCounter() { platform::NotificationCenter::Default().RemoveObserver(fToken); }
        int count = 0;

    private:
        platform::ObserverToken fToken = 0;
    };

    FakeNetwork network;
};

}  // namespace

// The walk follows list order and gives nzb, search, sub and then null. It doesn't wrap round: nzb
// still has work when sub is passed in.
TEST_F(DownloadOrder, TheNextSetSkipsPausedSetsAndSetsWithoutWork)
{
    DownloadingSet* paused = AddDownloadingSet(kSetTypeNZB, "Paused", 5000, 2);
    paused->SetPaused(true);
    AddArchiveAt("Archive", 30);
    DownloadingSet* idleSub = AddDownloadingSet(kSetTypeSubscription, "Idle", 5000, 0);
    DownloadingSet* nzb = AddDownloadingSet(kSetTypeNZB, "Queued", 100, 0);
    DownloadingSet* search = AddDownloadingSet(kSetTypeSearch, "Search", 0, 1);
    DownloadingSet* sub = AddDownloadingSet(kSetTypeSubscription, "Marked", 0, 3);

    // A subscription with queued bytes but nothing marked has no work; an
    // NZB set's queued bytes are enough.
    EXPECT_EQ(gMessageSets->GetNextSet(nullptr), nzb);
    EXPECT_EQ(gMessageSets->GetNextSet(nzb), search);
    EXPECT_EQ(gMessageSets->GetNextSet(search), sub);
    EXPECT_EQ(gMessageSets->GetNextSet(sub), nullptr);
    EXPECT_EQ(gMessageSets->GetNextNZB(nullptr), nzb);
    EXPECT_EQ(gMessageSets->GetNextNZB(nzb), nullptr);
    // The set passed in only marks the place to go on from. It needs no work of its own.
    EXPECT_EQ(gMessageSets->GetNextSet(idleSub), nzb);

    paused->SetPaused(false);
    EXPECT_EQ(gMessageSets->GetNextNZB(nullptr), paused);

    // A current set that is no longer a member gives none.
    DownloadingSet gone(gMessageSets);
    gone.SetType(kSetTypeNZB);
    EXPECT_EQ(gMessageSets->GetNextSet(&gone), nullptr);
    EXPECT_EQ(gMessageSets->GetNextNZB(&gone), nullptr);
}

TEST_F(DownloadOrder, ADownloadStartsOnlyWhenTheMarkedTotalIsAboveZero)
{
    DownloadingSet* queuedOnly = AddDownloadingSet(kSetTypeNZB, "Queued", 5000, 0);
    gMessageSets->UpdateCounts();
    // 5000 bytes are queued, but the marked total is zero, and that total alone decides here.
    EXPECT_FALSE(gMessageSets->InitiateDownload());
    EXPECT_TRUE(queuedOnly->downloads.empty());

    DownloadingSet* marked = AddDownloadingSet(kSetTypeNZB, "Marked", 0, 2);
    DownloadingSet* second = AddDownloadingSet(kSetTypeSubscription, "Second", 0, 1);
    EXPECT_FALSE(gMessageSets->InitiateDownload());   // the total is not recounted yet
    gMessageSets->UpdateCounts();
    EXPECT_TRUE(gMessageSets->InitiateDownload());
    // One call starts one set. The first set with marked items gets it, passing over queuedOnly,
    // whose bytes would be work enough for GetNextSet.
    EXPECT_EQ(marked->downloads, (std::vector<std::string>{"00"}));
    EXPECT_TRUE(second->downloads.empty());
    EXPECT_TRUE(queuedOnly->downloads.empty());
}

TEST_F(DownloadOrder, EverythingShownIsDoneWhenNothingIsQueuedMarkedOrInUse)
{
    DownloadingSet* set = AddDownloadingSet(kSetTypeNZB, "Shown", 5000, 0);
    EXPECT_TRUE(gMessageSets->AllDone());   // not shown: not asked

    BrowserDouble browser;
    set->SetBrowserController(&browser);
    // With a browser attached and the set open, it counts as shown, and its 5000 queued bytes now
    // keep AllDone false.
    SMessageSetOpen open(set);
    EXPECT_FALSE(gMessageSets->AllDone());
    set->SetQueued(0, 0);
    // Nothing was completed, and still nothing is left to do.
    EXPECT_TRUE(gMessageSets->AllDone());
    set->SetMarked(1);
    EXPECT_FALSE(gMessageSets->AllDone());
    set->SetMarked(0);
    {
        // Being in use is enough by itself: nothing is queued or marked at this point, and the
        // answer turns true again when the block ends.
        SMessageSetInUse inUse(set);
        EXPECT_FALSE(gMessageSets->AllDone());
    }
    EXPECT_TRUE(gMessageSets->AllDone());
    // The set stays in the list after the local browser is gone, so it must let go of the pointer.
    set->SetBrowserController(nullptr);
}

TEST_F(DownloadOrder, QueuedStatusCountsSetsThatAreQueuedOrDownloading)
{
    DownloadingSet* sub = AddDownloadingSet(kSetTypeSubscription, "Sub", 1000, 4);
    DownloadingSet* nzb = AddDownloadingSet(kSetTypeNZB, "NZB", 2000, 3);
    // Negative amounts show how each total treats them. The overall one takes them as zero: 1000 +
    // 2000 + 0 bytes and 4 + 3 + 0 files. The NZB one adds them as they are: 2000 - 50 = 1950 and
    // 3 - 1 = 2. The set itself is counted in both.
    DownloadingSet* odd = AddDownloadingSet(kSetTypeNZB, "Odd", -50, -1);
    DownloadingSet* idle = AddDownloadingSet(kSetTypeNZB, "Idle", 9000, 9);
    DownloadingSet* search = AddDownloadingSet(kSetTypeSearch, "Search", 7000, 7);
    nzb->status = 4;
    // This status keeps the set out of all the totals despite its 9000 bytes. The search set's
    // 7000 bytes are left out as well.
    idle->status = 1;
    sub->displayType = 0;

    // Starting at -1 shows up an output that a call fails to fill in.
    std::int32_t count = -1;
    std::int64_t bytes = -1;
    std::int32_t files = -1;
    gMessageSets->GetQueuedStatus(count, bytes, files);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bytes, 3000);
    EXPECT_EQ(files, 7);
    gMessageSets->GetQueuedNZBStatus(count, bytes, files);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(bytes, 1950);
    EXPECT_EQ(files, 2);
    gMessageSets->GetQueuedSubStatus(count, bytes, files);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(bytes, 1000);
    gMessageSets->GetBadgedQueuedStatus(count, bytes);
    EXPECT_EQ(count, 2);   // the subscription shows all unread, not its queued size
    EXPECT_EQ(bytes, 2000);
    (void)odd;
    (void)search;
}

TEST_F(DownloadOrder, TotalsOfTheCurrentDownload)
{
    // One row holds the network's counts, the two auto-advance preferences and the expected
    // totals. Whole sets count in full only when a whole-set download runs and the preference for
    // their type is on.
    struct Case {
        const char* what;
        std::int32_t wholeSets;
        std::int32_t setLists;
        bool advanceNZB;
        bool advanceSub;
        bool withSubscription;
        std::int64_t queued;
        std::int64_t complete;
        std::int32_t files;
    };
    // NZB sets: A 1000 bytes, 2 files, downloading the whole set; B 500
    // bytes, 1 file, not downloading; C 300 bytes, downloading a selection
    // that still needs 120 bytes of 4 files with 20 bytes done; D queued on
    // a set-list download, 50 bytes, 5 files.  The subscription, when there
    // is one, holds 7 bytes and 1 file and is not downloading.
    const Case cases[] = {
        {"all in full, no subscription", 1, 0, true, false, false, 1850, 0, 17},
        {"all in full, subscriptions advance too", 1, 0, true, true, true, 1857, 0, 18},
        {"only the NZB sets in full", 1, 0, true, false, true, 1850, 0, 17},
        {"nothing in full", 1, 0, false, false, false, 1120, 20, 6},
        {"no whole-set download", 0, 0, true, true, false, 1120, 20, 6},
        {"set-list downloads", 0, 1, false, false, false, 1170, 20, 11},
    };
    for (const Case& c : cases) {
        // Each row starts from an empty list, or sets of the row before would be added in.
        gMessageSets->RemoveAll();
        DownloadingSet* a = AddDownloadingSet(kSetTypeNZB, "A", 1000, 2);
        a->downloading = true;
        a->SetSelectionFlag(false);
        AddDownloadingSet(kSetTypeNZB, "B", 500, 1);
        // C carries two sets of figures: 300 bytes and 9 files when counted in full, and the
        // selection's 120 bytes and 4 files when only its own download counts.
        DownloadingSet* selection = AddDownloadingSet(kSetTypeNZB, "C", 300, 9);
        selection->downloading = true;
        selection->SetSelectionFlag(true);
        selection->selectedFiles = 4;
        selection->selectedBytes = 120;
        selection->selectedDone = 20;
        DownloadingSet* listed = AddDownloadingSet(kSetTypeNZB, "D", 50, 5);
        // No bytes are queued here, so its 8 files don't enter any total.
        AddDownloadingSet(kSetTypeNZB, "Empty", 0, 8);
        if (c.withSubscription)
            AddDownloadingSet(kSetTypeSubscription, "Sub", 7, 1);
        network.wholeSets = c.wholeSets;
        network.setLists = c.setLists;
        network.normalNZBs = c.wholeSets;
        // D is listed in every row, but outside the full count it matters only in the last, where
        // a set-list download is running.
        network.queuedSets = {listed};
        defaults.SetObjectForKey("AutoAdvanceNextNZB", platform::PropertyValue(c.advanceNZB));
        defaults.SetObjectForKey("AutoAdvanceNextSub", platform::PropertyValue(c.advanceSub));

        std::int64_t queued = -1;
        std::int64_t complete = -1;
        std::int32_t files = -1;
        gMessageSets->TotalQueuedForCurrentDownload(queued, complete, files);
        EXPECT_EQ(queued, c.queued) << c.what;
        EXPECT_EQ(complete, c.complete) << c.what;
        EXPECT_EQ(files, c.files) << c.what;
    }
}

TEST_F(DownloadOrder, GlobalTotalsAreResetWhileDownloadsRunOrWhenForced)
{
    PostCounter resets(kResetGlobalProgressNotification);
    gMessageSets->UpdateGlobalProgressTotals(false);
    EXPECT_EQ(resets.count, 0);
    gMessageSets->UpdateGlobalProgressTotals(true);
    EXPECT_EQ(resets.count, 1);
    network.downloads = 1;
    gMessageSets->UpdateGlobalProgressTotals(false);
    EXPECT_EQ(resets.count, 2);

    // A header's completed download reaches the set list, and the reset
    // takes the totals of the current download.
    DownloadingSet* set = AddDownloadingSet(kSetTypeNZB, "A", 4096, 2);
    set->downloading = true;
    set->SetSelectionFlag(false);
    // Clears the shared totals first, so the 4096 found below must come from the call that
    // follows.
    SGlobalDownloadData::Reset();
    NetworkHeaderDownloads().UpdateGlobalProgressTotals();
    EXPECT_EQ(resets.count, 3);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), 4096);
    // The totals are static and outlast the test, so they are cleared for whatever runs next.
    SGlobalDownloadData::Reset();
}

// The first three calls fall on the same tick: the first passes, the repeat is held back and the
// forced one goes through regardless.
TEST_F(DownloadOrder, TheDownloadsViewIsInvalidatedAtMostOncePer45Ticks)
{
    TestTicks ticks;
    PostCounter invalidations(kInvalidateDownloadsNotification);
    gMessageSets->UpdateDownloads(false);
    gMessageSets->UpdateDownloads(false);
    EXPECT_EQ(invalidations.count, 1);
    gMessageSets->UpdateDownloads(true);
    EXPECT_EQ(invalidations.count, 2);
    // 44 ticks are still too few; one more makes 45, which is enough, so the limit itself counts
    // as elapsed.
    ticks.now += 44;
    gMessageSets->UpdateDownloads(false);
    EXPECT_EQ(invalidations.count, 2);
    ticks.now += 1;
    gMessageSets->UpdateDownloads(false);
    EXPECT_EQ(invalidations.count, 3);
}
