// Subscription downloads: jobs spread over the accounts of the newsgroups,
// the running-job count with its download hold, from the main thread and
// from workers.
#include "sets/CNewsSet.h"

#include "sets/NZBTestSupport.h"
#include "sets/NewsSetDoubles.h"

#include <gtest/gtest.h>

#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

class NewsSetDownloads : public NewsSetTest {
protected:
    NewsSetDownloads() { fPrevious = InstallDownloadEngine(&engine); }
    ~NewsSetDownloads() override { InstallDownloadEngine(fPrevious); }
    static void SetConnections(std::int32_t accountID, std::int16_t allowed, std::int16_t toOpen)
    {
        Account(accountID)->setValue(kPropAccountMaxConnections, 'shor', &allowed);
        Account(accountID)->setValue(kPropAccountConnectionsToOpen, 'shor', &toOpen);
    }

    DownloadEngineDouble engine;

private:
    DownloadEngine* fPrevious = nullptr;
};

TEST_F(NewsSetDownloads, TheWholeSetIsSpreadOverTheAccountsOfItsGroups)
{
    SetConnections(1, 3, 2);
    SetConnections(2, 4, 3);
    engine.busy[Account(2)] = 2;
    CNewsSet* set = MakeSubscription("Spread", {{"alt.a", 1}, {"alt.b", 2}, {"alt.c", 1}});
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    set->DownloadAvailability(free, wanted);
    EXPECT_EQ(free, 3 + 2);
    EXPECT_EQ(wanted, 2 + 3);

    set->DownloadSelf(false, false);
    EXPECT_EQ(engine.ScheduledOn(Account(1)), 2);
    EXPECT_EQ(engine.ScheduledOn(Account(2)), 2);
    ASSERT_EQ(engine.jobs.size(), 4u);
    EXPECT_EQ(engine.jobs[0].request.accountOnly, nullptr);
    EXPECT_EQ(engine.jobs[2].request.accountOnly, Account(2));
    EXPECT_EQ(engine.jobs[0].request.mode, 0);
    EXPECT_EQ(set->GetRunningDownloads(), 4);
    EXPECT_TRUE(set->DownloadInProgress());
    EXPECT_TRUE(set->HasDownloadHold());
    EXPECT_TRUE(engine.retryAllowed);

    // The hold goes with the last job.
    for (int i = 0; i < 4; ++i)
        set->SetDownloadingNow(false);
    set->SetDownloadingNow(false);
    EXPECT_EQ(set->GetRunningDownloads(), 0);
    EXPECT_FALSE(set->HasDownloadHold());
}

TEST_F(NewsSetDownloads, WithoutAccountsOneJobIsMadeAndRefusedJobsAreGivenBack)
{
    CNewsSet* orphan = MakeSubscription("Orphan", {{"alt.orphan", 0}});
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    orphan->DownloadAvailability(free, wanted);
    EXPECT_EQ(free, 1);
    EXPECT_EQ(wanted, 1);
    orphan->DownloadSelf(true, false);
    EXPECT_EQ(engine.jobs.size(), 1u);
    EXPECT_EQ(engine.jobs[0].request.autoAdvance, std::optional<bool>(false));
    EXPECT_EQ(orphan->GetRunningDownloads(), 1);
    EXPECT_FALSE(engine.retryAllowed);

    engine.refuseThreads = true;
    SetConnections(1, 2, 2);
    CNewsSet* refused = MakeSubscription("Refused", {{"alt.r", 1}, {"alt.s", 1}});
    refused->DownloadSelf(false, true);
    EXPECT_GE(engine.jobs.size(), 2u);
    EXPECT_EQ(refused->GetRunningDownloads(), 0);
    EXPECT_FALSE(refused->HasDownloadHold());
}

TEST_F(NewsSetDownloads, WorkersCountJobsAndLeaveTheHoldToTheMainThread)
{
    CNewsSet* set = MakeSubscription("Worker", {{"alt.w", 1}});
    updates.clear();
    std::thread([set] { set->SetDownloadingNow_TS(true); }).join();
    std::thread([set] { set->SetDownloadingNow_TS(true); }).join();
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeProgressColumn), 1);
    EXPECT_TRUE(set->HasDownloadHold());
    std::thread([set] {
        set->SetDownloadingNow_TS(false);
        set->SetDownloadingNow_TS(false);
    }).join();
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeProgressColumn), 2);
    EXPECT_EQ(UpdatesWithCode(40), 1);
    EXPECT_FALSE(set->DownloadInProgress());
    EXPECT_TRUE(set->HasDownloadHold());
    set->KeepSetOpenForDownloads(false);
    EXPECT_FALSE(set->HasDownloadHold());
}

}  // namespace
