// Subscription downloads: jobs spread over the accounts of the newsgroups,
// the running-job count with its download hold, from the main thread and
// from workers.
#include "sets/CNewsSet.h"

#include "sets/NZBTestSupport.h"
#include "sets/NewsSetDoubles.h"

#include "headers/CArticleHeaderList.h"
#include "network/CThreadProgressTracker.h"
#include "network/NetworkManager.h"
#include "network/TrackerViews.h"
#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

// Drives the download operations of a subscription against a recording double, so no connection
// runs. The fixture installs the double for the length of a test and then puts the earlier engine
// back. A test sets connection limits per account, calls an operation, and reads from the double
// which jobs were asked for and whether retries stay allowed. Since no job ends by itself here, a
// test that starts jobs ends them with SetDownloadingNow(false), which lowers the running count
// and at zero lets go of the hold that keeps the set open. Timers run on a clock the test moves by
// hand.
class NewsSetDownloads : public NewsSetTest {
protected:
    // The constructor body runs after the members are built, so the engine installed here is
    // already complete.
    NewsSetDownloads() { fPrevious = InstallDownloadEngine(&engine); }
    // Runs before the members are destroyed, so the installed engine pointer does not outlive the
    // double it points to.
    ~NewsSetDownloads() override { InstallDownloadEngine(fPrevious); }
    // setValue gets only an address, so the type code 'shor' has to match the 16-bit parameters.
    // The first value bounds how many connections the account may have, the second how many a
    // download would like to open.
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
    // Two of account 2's four connections are taken, which leaves 2 free although 3 are wanted.
    // Account 1 is the reverse case: 3 are free and 2 wanted.
    engine.busy[Account(2)] = 2;
    // Two groups share account 1, which must be counted once: the free total is 3 + 2 = 5, not 3 +
    // 2 + 3 = 8.
    CNewsSet* set = MakeSubscription("Spread", {{"alt.a", 1}, {"alt.b", 2}, {"alt.c", 1}});
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    set->DownloadAvailability(free, wanted);
    EXPECT_EQ(free, 3 + 2);
    EXPECT_EQ(wanted, 2 + 3);

    // Each account gets the smaller of free and wanted: min(3, 2) = 2 for account 1 and min(2, 3)
    // = 2 for account 2, so four jobs in all.
    set->DownloadSelf(false, false);
    EXPECT_EQ(engine.ScheduledOn(Account(1)), 2);
    EXPECT_EQ(engine.ScheduledOn(Account(2)), 2);
    ASSERT_EQ(engine.jobs.size(), 4u);
    // The first job is tied to no account. Index 2 is the first job past account 1's two, and it
    // names account 2.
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
    // One end more than there were jobs: the count has to stay at 0 and not drop to -1.
    set->SetDownloadingNow(false);
    EXPECT_EQ(set->GetRunningDownloads(), 0);
    EXPECT_FALSE(set->HasDownloadHold());
}

TEST_F(NewsSetDownloads, WithoutAccountsOneJobIsMadeAndRefusedJobsAreGivenBack)
{
    // Account ID 0 means the group has no account. Availability then falls back to one free and
    // one wanted connection, so the set can still ask for one job.
    CNewsSet* orphan = MakeSubscription("Orphan", {{"alt.orphan", 0}});
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    orphan->DownloadAvailability(free, wanted);
    EXPECT_EQ(free, 1);
    EXPECT_EQ(wanted, 1);
    orphan->DownloadSelf(true, false);
    EXPECT_EQ(engine.jobs.size(), 1u);
    // An optional holding false differs from an empty one: the request has to say no explicitly
    // instead of leaving the choice open.
    EXPECT_EQ(engine.jobs[0].request.autoAdvance, std::optional<bool>(false));
    EXPECT_EQ(orphan->GetRunningDownloads(), 1);
    EXPECT_FALSE(engine.retryAllowed);

    // From here on the engine takes no job, though the double still records what it was asked for.
    engine.refuseThreads = true;
    SetConnections(1, 2, 2);
    CNewsSet* refused = MakeSubscription("Refused", {{"alt.r", 1}, {"alt.s", 1}});
    refused->DownloadSelf(false, true);
    // The orphan's job is still in the list, so a size of 2 shows that at least one new job was
    // offered. A refused job must be taken off the count again, or the set would look busy and
    // keep its hold with nothing running.
    EXPECT_GE(engine.jobs.size(), 2u);
    EXPECT_EQ(refused->GetRunningDownloads(), 0);
    EXPECT_FALSE(refused->HasDownloadHold());
}

TEST_F(NewsSetDownloads, WorkersCountJobsAndLeaveTheHoldToTheMainThread)
{
    CNewsSet* set = MakeSubscription("Worker", {{"alt.w", 1}});
    updates.clear();
    // Each thread is joined before the next starts, so the count goes 0, 1, 2 in a fixed order.
    std::thread([set] { set->SetDownloadingNow_TS(true); }).join();
    std::thread([set] { set->SetDownloadingNow_TS(true); }).join();
    // No main loop turns during the test, so work the threads left for the main thread runs only
    // when the queue is emptied by hand.
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeProgressColumn), 1);
    EXPECT_TRUE(set->HasDownloadHold());
    std::thread([set] {
        set->SetDownloadingNow_TS(false);
        set->SetDownloadingNow_TS(false);
    }).join();
    platform::MainThreadQueue::Shared().RunPending();
    // The updates were not cleared in between, so 2 means one for the two starts and one for the
    // two ends.
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeProgressColumn), 2);
    EXPECT_EQ(UpdatesWithCode(40), 1);
    EXPECT_FALSE(set->DownloadInProgress());
    // Unlike SetDownloadingNow on the main thread, the worker call leaves the hold in place when
    // the count reaches zero. The main thread has to release it with the call below.
    EXPECT_TRUE(set->HasDownloadHold());
    set->KeepSetOpenForDownloads(false);
    EXPECT_FALSE(set->HasDownloadHold());
}

// The operations beside the whole-set download: each row gives the job
// the engine is asked for, whether it may move between accounts, the
// selection flag and the retry permission afterwards (no connection ran).
TEST_F(NewsSetDownloads, EachOperationAsksForItsOwnJobs)
{
    SetConnections(1, 2, 2);
    SetConnections(2, 2, 2);
    CArticleHeaderList given(nullptr, nullptr);
    CMessageSetList* sets = gMessageSets;
    // Only a distinct, non-null address to compare with the thread in the recorded job. No thread
    // object lies behind it, so nothing may be called through it.
    auto* thread = reinterpret_cast<TNNTPThread*>(&given);
    struct Row {
        const char* name;
        std::function<void(CNewsSet*, CArticleHeader*)> run;
        std::size_t jobs;  // 0: one per part of the article, at most 4
        std::int16_t mode;
        bool initList;
        // Empty when the operation leaves the choice open, which is not the same as an explicit
        // false.
        std::optional<bool> autoAdvance;
        bool selection;
        bool retry;
    };
    const Row rows[] = {
        // Nothing selected leaves the cap unset: both accounts get jobs.
        {"selected", [](CNewsSet* set, CArticleHeader*) { set->DownloadSelected(2); }, 4, 2, true, {}, true, false},
        {"collections", [](CNewsSet* set, CArticleHeader*) { set->DownloadSelected(3); }, 4, 3, true, {}, true,
         false},
        // An empty list caps at one job: the operation returns at once.
        {"header list", [&given](CNewsSet* set, CArticleHeader*) { set->DownloadHeaderList(&given); }, 1, 7, true,
         {}, false, true},
        {"set list", [sets](CNewsSet* set, CArticleHeader*) { set->DownloadList(sets); }, 4, 4, false, true, false,
         true},
        {"one article",
         [thread](CNewsSet* set, CArticleHeader* header) { set->DownloadSelfForArticle(thread, header, true); }, 0, 6,
         false, false, false, true},
        {"from the article on",
         [thread](CNewsSet* set, CArticleHeader* header) { set->DownloadSelfForArticle(thread, header, false); }, 0, 0,
         false, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The double is shared by the rows, so jobs left from the row before would be counted
        // again. The retry permission starts as true, so a row that expects false shows that the
        // operation withdrew it.
        engine.jobs.clear();
        engine.retryAllowed = true;
        CNewsSet* set = MakeSubscription(row.name, {{"alt.a", 1}, {"alt.b", 2}});
        SMessageSetOpen open(set);
        set->GetHeaderList()->BeginAddingHeaders();
        CArticleHeader* header = AddHeader(set, Group(set, 1), 7);
        set->GetHeaderList()->EndAddingHeaders();
        // Cleared first, so that a true flag afterwards can only come from the operation.
        set->SetSelectionFlag(false);
        row.run(set, header);
        // An article with no available part still gets one job, and one with nine parts gets four,
        // the two connections of each account together.
        const std::size_t jobs =
            row.jobs > 0 ? row.jobs : std::size_t(std::clamp(header->NumPartsAvailableForDownload(), 1, 4));
        ASSERT_EQ(engine.jobs.size(), jobs);
        EXPECT_EQ(engine.jobs[0].request.mode, row.mode);
        EXPECT_EQ(engine.jobs[0].request.initDownloadList, row.initList);
        EXPECT_EQ(engine.jobs[0].request.autoAdvance, row.autoAdvance);
        EXPECT_EQ(set->GetSelectionFlag(), row.selection);
        EXPECT_EQ(engine.retryAllowed, row.retry);
        EXPECT_EQ(set->GetRunningDownloads(), std::int16_t(jobs));
        // Account 1 takes the first two jobs, so only a third one reaches account 2. It starts
        // there but may move to another account.
        if (jobs > 2) {
            EXPECT_EQ(engine.jobs[2].request.accountOnly, Account(2));
            EXPECT_TRUE(engine.jobs[2].request.accountOnlyMayMove);
        }
        if (row.jobs == 0) {
            EXPECT_EQ(engine.jobs[0].thread, thread);
            EXPECT_EQ(engine.jobs[0].request.article, header);
        }
        // Ending the jobs brings the count to zero and can leave the notify timer running, so that
        // timer is stopped too before the next row.
        while (set->DownloadInProgress())
            set->SetDownloadingNow(false);
        set->StopNotifyTimer();
    }
}

TEST_F(NewsSetDownloads, OneAccountOnlyAndNothingWithoutAFileOfTheKind)
{
    SetConnections(1, 2, 2);
    SetConnections(2, 3, 3);
    engine.busy[Account(2)] = 1;
    CNewsSet* set = MakeSubscription("Account", {{"alt.a", 1}, {"alt.b", 2}});
    // None of these calls may make a job: no account, an account no group uses, a file type no
    // header has, and null arguments.
    set->DownloadSelfFromAccount(0);
    set->DownloadSelfFromAccount(77);
    set->DownloadFiletype(1, "jpg");
    set->DownloadHeaderList(nullptr);
    set->DownloadFileSet(nullptr, false);
    set->DownloadSelfForArticle(nullptr, nullptr, true);
    EXPECT_TRUE(engine.jobs.empty());

    set->DownloadSelfFromAccount(2);
    // Account 2 allows 3 connections and 1 is busy, so min(3 - 1, 3) = 2 jobs.
    ASSERT_EQ(engine.jobs.size(), 2u);
    for (const auto& job : engine.jobs) {
        EXPECT_EQ(job.account, Account(2));
        EXPECT_EQ(job.request.accountOnly, Account(2));
        // The user asked for this account alone, so the job must not move on to another, unlike
        // the jobs of a whole-set download.
        EXPECT_FALSE(job.request.accountOnlyMayMove);
        EXPECT_EQ(job.request.mode, 0);
    }
    EXPECT_EQ(set->GetRunningDownloads(), 2);
    while (set->DownloadInProgress())
        set->SetDownloadingNow(false);
    set->StopNotifyTimer();
}

TEST_F(NewsSetDownloads, CompletionWaitsForPostProcessingAndRetryStopsWhenOffline)
{
    platform::MainLoopTimers::TimePoint now = platform::MainLoopTimers::Clock::now();
    // The clock reads the local variable by reference, so adding to it is enough to move the
    // timers forward.
    platform::MainLoopTimers::Shared().SetClock([&now]() { return now; });
    CNewsSet* set = MakeSubscription("Done", {{"alt.a", 1}});
    set->SetDownloadingNow(true);
    // Set before the job ends, so the end finds post-processing under way and has to wait with its
    // announcement.
    engine.postProcessing = true;
    set->SetDownloadingNow(false);
    EXPECT_TRUE(set->HasNotifyTimer());
    updates.clear();
    // Each round makes the timer due, finds post-processing still busy and leaves the timer
    // running for another try.
    for (int i = 0; i < 3; ++i) {
        now += std::chrono::seconds(2);
        platform::MainLoopTimers::Shared().FireDue();
    }
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeNothingToDo), 0);
    EXPECT_TRUE(set->HasNotifyTimer());
    engine.postProcessing = false;
    now += std::chrono::seconds(2);
    platform::MainLoopTimers::Shared().FireDue();
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeNothingToDo), 1);
    EXPECT_FALSE(set->HasNotifyTimer());

    // Something still queued: no announcement.
    std::int32_t marked = 1;
    static_cast<CMessageSet*>(set)->setValue(kPropMarkedCount, 'long', &marked);
    set->StartNotifyTimer();
    now += std::chrono::seconds(2);
    platform::MainLoopTimers::Shared().FireDue();
    // Still the one announcement from before.
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeNothingToDo), 1);
    // Has to happen before the test returns, because the installed clock refers to a local
    // variable that ends with it.
    platform::MainLoopTimers::Shared().SetClock(nullptr);

    // The retry timer downloads what is queued, and stops offline.
    defaults.SetObjectForKey("RetryFailed", platform::PropertyValue(true));
    set->StartRelentlessTimer();
    ASSERT_TRUE(set->HasRelentlessTimer());
    engine.retryAllowed = true;
    // Called directly, so the clock plays no part. The marked count of 1 set above is what is
    // still queued, and it leads to one job.
    set->BeRelentless();
    EXPECT_EQ(engine.jobs.size(), 1u);
    while (set->DownloadInProgress())
        set->SetDownloadingNow(false);
    defaults.SetObjectForKey(NetworkManager::kGlobalOfflineKey, platform::PropertyValue(true));
    // Offline, the same call adds no job and ends the retry timer as well.
    set->BeRelentless();
    EXPECT_EQ(engine.jobs.size(), 1u);
    EXPECT_FALSE(set->HasRelentlessTimer());
    set->StopNotifyTimer();
}

TEST_F(NewsSetDownloads, TheUpdateTrackerIsRememberedUntilItFinishes)
{
    CNewsSet* set = MakeSubscription("Tracked", {{"alt.a", 1}});
    EXPECT_FALSE(set->HasProgressTracker());
    CThreadProgressTracker update(nullptr, "Updating", 0, true);
    update.SetUpdateTrackerForMessageSet(set);
    EXPECT_TRUE(set->HasProgressTracker());
    EXPECT_TRUE(set->HasUpdatingProgressTracker());
    // Another tracker forgetting the set leaves this one.
    CThreadProgressTracker other(nullptr, "Other", 0, true);
    GetTrackerViews().SetProgressTracker(set, &other, false);
    EXPECT_TRUE(set->HasProgressTracker());
    update.UpdateFinishedForMessageSet(set);
    EXPECT_FALSE(set->HasProgressTracker());
    EXPECT_FALSE(set->HasUpdatingProgressTracker());
}

// A tracker deleted before its update finished or it was closed leaves the
// set holding nothing of it.
TEST_F(NewsSetDownloads, ADeletedUpdateTrackerIsForgotten)
{
    CNewsSet* set = MakeSubscription("Dropped", {{"alt.a", 1}});
    auto update = std::make_unique<CThreadProgressTracker>(nullptr, "Updating", 0, true);
    update->SetUpdateTrackerForMessageSet(set);
    // Without this check the null pointer expected below would also pass if the tracker had never
    // been remembered.
    ASSERT_EQ(set->GetProgressTracker(), update.get());
    update.reset();
    EXPECT_EQ(set->GetProgressTracker(), nullptr);
    EXPECT_FALSE(set->HasUpdatingProgressTracker());
}

}  // namespace
