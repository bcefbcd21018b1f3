/*
 * Tests how download jobs are spread over the accounts' connections, first on the bare functions
 * and then through an NZB set's DownloadSelf. The accounts come from a walk object, the free
 * connections and the started jobs from the engine double, and a callback keeps the count of
 * running jobs. DownloadAvailability gives the free and wanted numbers that SpreadDownloadJobs
 * works from, and ResetConnections can hand a whole-list download to connections that already run.
 */
#include "sets/NZBTestSupport.h"

using namespace varn;
using namespace varn::test;

namespace {

// The accounts of a set as a plain list.
class ListWalk : public DownloadAccountWalk {
public:
    std::vector<CAccountObject*> accounts;
    CAccountObject* First() override { return accounts.empty() ? nullptr : accounts.front(); }
    // Unlike First, skips accounts that can't be used.
    CAccountObject* FirstNormal() override
    {
        for (CAccountObject* account : accounts)
            if (CNZBSet::IsUsableAccount(account))
                return account;
        return nullptr;
    }
    CAccountObject* Next(CAccountObject* current) override
    {
        // Finds current, then takes the next active account after it. The answer is null when
        // current is the last one, isn't in the list or has no active account after it; i + 1
        // keeps the test valid for an empty list.
        for (std::size_t i = 0; i + 1 < accounts.size(); ++i)
            if (accounts[i] == current)
                for (std::size_t k = i + 1; k < accounts.size(); ++k)
                    if (CNZBSet::IsActiveAccount(accounts[k]))
                        return accounts[k];
        return nullptr;
    }
};

class DownloadSpreading : public NZBSetsTest {
protected:
    SpreadOutcome Run(SpreadPlan& plan, std::int16_t wanted)
    {
        // A job that starts counts 1 and one that is given back takes it off again.
        return SpreadDownloadJobs(plan, walk, engine, wanted, [this](bool starting) { running += starting ? 1 : -1; });
    }
    ListWalk walk;
    int running = 0;
};

TEST_F(DownloadSpreading, NoAccountGivesOneJobWithoutAccount)
{
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    DownloadAvailability(walk, engine, free, wanted);
    EXPECT_EQ(free, 1);
    EXPECT_EQ(wanted, 1);
    SpreadPlan plan;
    EXPECT_EQ(Run(plan, wanted), SpreadOutcome::kSpread);
    ASSERT_EQ(engine.jobs.size(), 1u);
    EXPECT_EQ(engine.jobs[0].account, nullptr);
    EXPECT_EQ(running, 1);
}

TEST_F(DownloadSpreading, JobsFollowEachAccountsFreeConnections)
{
    CAccountObject* first = NewsAccounts().front();
    SetAccount(first, 4, 6);
    CAccountObject* second = AddNewsAccount(5, 3);
    // Three of the first account's four connections are in use, so one is free and gets one job
    // even though six are wanted. The second gives min(5, 3) = 3, which makes four jobs in all.
    engine.busy[first] = 3;
    walk.accounts = {first, second};
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    DownloadAvailability(walk, engine, free, wanted);
    EXPECT_EQ(free, 1 + 5);
    EXPECT_EQ(wanted, 6 + 3);
    SpreadPlan plan;
    EXPECT_EQ(Run(plan, wanted), SpreadOutcome::kSpread);
    EXPECT_EQ(engine.ScheduledOn(first), 1);
    EXPECT_EQ(engine.ScheduledOn(second), 3);  // min(5 free, 3 to open)
    EXPECT_EQ(engine.jobs.back().request.accountOnly, second);
    EXPECT_TRUE(engine.jobs.back().request.accountOnlyMayMove);
    EXPECT_EQ(engine.starting.size(), 1u);  // the first job only
    EXPECT_EQ(running, 4);
}

TEST_F(DownloadSpreading, TheCapEndsTheJobMakingAndTheOperation)
{
    CAccountObject* account = NewsAccounts().front();
    SetAccount(account, 8, 8);
    walk.accounts = {account};
    SpreadPlan plan;
    // The cap of 2 stops the spreading although eight are wanted and eight connections are free.
    plan.cap = [](bool, DownloadJobHandle*) { return 2; };
    EXPECT_EQ(Run(plan, 8), SpreadOutcome::kReturnedAtCap);
    EXPECT_EQ(engine.jobs.size(), 2u);
}

TEST_F(DownloadSpreading, AJobNoThreadTakesGivesItsCountBack)
{
    CAccountObject* account = NewsAccounts().front();
    SetAccount(account, 3, 3);
    walk.accounts = {account};
    engine.refuseThreads = true;
    SpreadPlan plan;
    Run(plan, 3);
    EXPECT_EQ(running, 0);
}

TEST_F(DownloadSpreading, WholeListDownloadsAreTurnedOverToTheSet)
{
    struct Case {
        std::int16_t free;
        bool option;
        bool handled;
        std::int32_t requested;
        std::int16_t wantedAfter;
    };
    // With 4 wanted: no free connection, or the option key, turns all 4 over and handles the
    // download; 2 free turn over 4 - 2 = 2 and leave 2 for new jobs; 6 free turn over none.
    for (const Case& c : {Case{0, false, true, 4, 4}, Case{2, true, true, 4, 4}, Case{2, false, false, 2, 2},
                          Case{6, false, false, 0, 4}}) {
        engine.globalDownloads = 4;
        engine.optionKey = c.option;
        engine.turnedRequests.clear();
        std::int16_t wanted = 4;
        std::int16_t free = c.free;
        bool handled = false;
        ResetConnections(engine, nullptr, wanted, free, handled, false);
        EXPECT_EQ(handled, c.handled) << c.free << c.option;
        EXPECT_EQ(engine.turnedRequests.empty() ? 0 : engine.turnedRequests[0], c.requested) << c.free;
        EXPECT_EQ(wanted, c.wantedAfter) << c.free << c.option;
    }
}

// The operations of an NZB set over the spreading.
class NZBDownloads : public NZBSetsTest {
protected:
    CNZBSet* SetWithQueuedFiles(int files)
    {
        std::vector<NZBFileSpec> specs;
        // Each file has one segment, so the number of files is also the number of queued parts.
        for (int i = 0; i < files; ++i)
            specs.push_back(OneSegmentFile("\"f" + std::to_string(i) + ".bin\" yEnc (1/1)"));
        NZBReaderOptions options;
        options.autoQueue = true;
        return OpenNZB(WriteNZB("queued.nzb", MakeNZB(specs)), options);
    }
};

TEST_F(NZBDownloads, WithoutAutoAdvanceTheQueuedPartsCapTheJobs)
{
    SetAccount(NewsAccounts().front(), 8, 8);
    CNZBSet* set = SetWithQueuedFiles(2);
    ASSERT_NE(set, nullptr);
    set->DownloadSelf(true, false);
    EXPECT_EQ(engine.jobs.size(), 2u);
    EXPECT_EQ(set->GetRunningJobs(), 2);
    EXPECT_EQ(engine.jobs[0].request.autoAdvance, std::optional<bool>(false));
    // The cap returned before the closing steps: retries were not touched.
    EXPECT_TRUE(engine.retryAllowed);
}

TEST_F(NZBDownloads, AWholeListDownloadOnEveryConnectionIsTakenOverWithoutAJob)
{
    CAccountObject* account = NewsAccounts().front();
    SetAccount(account, 4, 4);
    CNZBSet* set = SetWithQueuedFiles(3);
    engine.connectionRunning = true;
    engine.globalDownloads = 4;
    // All four connections are busy, so nothing is free and no job is made. Later the connections
    // are idle, and the option key alone has the same effect.
    engine.busy[account] = 4;
    set->DownloadSelf(false, false);
    EXPECT_TRUE(engine.jobs.empty());
    EXPECT_EQ(engine.turnedRequests, std::vector<std::int32_t>{4});

    engine.busy[account] = 0;
    engine.optionKey = true;
    set->DownloadSelf(false, false);
    EXPECT_TRUE(engine.jobs.empty());
    EXPECT_EQ(engine.turnedRequests.size(), 2u);
}

TEST_F(NZBDownloads, RunningJobsHoldTheSetUntilTheLastEnds)
{
    SetAccount(NewsAccounts().front(), 2, 2);
    CNZBSet* set = SetWithQueuedFiles(2);
    set->DownloadSelf(false, false);
    ASSERT_EQ(set->GetRunningJobs(), 2);
    EXPECT_TRUE(set->IsOpen());
    set->JobSuccess();
    EXPECT_TRUE(set->IsOpen());
    // A failed job gives its count back as a successful one does. At 0 the notify timer runs, and
    // it is stopped here so that it doesn't outlast the test.
    set->JobFailure();
    EXPECT_EQ(set->GetRunningJobs(), 0);
    EXPECT_TRUE(set->HasNotifyTimer());
    set->StopNotifyTimer();
}

}  // namespace
