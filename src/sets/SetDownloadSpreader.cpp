/*
 * Splits a download into jobs over the news accounts and has the current DownloadEngine make and
 * schedule them. A typical operation opens the set, lets BeginSpreading measure the free and
 * wanted connections, fills a SpreadPlan, runs SpreadDownloadJobs and ends with the retry and
 * display steps. The measuring comes first because its answers must describe the state before the
 * new jobs. A set's running count goes through the setDownloadingNow callback: up before a job is
 * made, down again when it could not be scheduled. The engine pointer is process-wide and atomic.
 */
#include "sets/SetDownloadSpreader.h"

#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/HeaderMessageSet.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <atomic>

namespace varn {

namespace {

// Until the network engine's download jobs are wired in: nothing runs and
// nothing can be scheduled.
class NoDownloadEngine : public DownloadEngine {
public:
    bool ConnectionRunning() override { return false; }
    std::int32_t BusyServerCount(CAccountObject*) override { return 0; }
    std::int32_t GlobalDownloadsInProgress() override { return 0; }
    std::int32_t ResetGlobalDownloadsForSet(HeaderMessageSet*, std::int32_t) override { return 0; }
    void ResetDownloads(HeaderMessageSet*) override {}
    void DownloadStarting(std::int32_t, std::int64_t, std::int64_t) override {}
    void SetRetryAllowed(bool allowed) override { fRetry = allowed; }
    bool RetryAllowed() override { return fRetry; }
    bool PostProcessingBusyWithSet(HeaderMessageSet*) override { return false; }
    void NumConnections(HeaderMessageSet*, std::int32_t& active, std::int32_t& paused) override
    {
        active = 0;
        paused = 0;
    }
    std::int32_t MessageSetSpeed(HeaderMessageSet*) override { return 0; }
    bool DownloadSelectionsOnly(HeaderMessageSet*) override { return false; }
    void StopAllForMessageSet(HeaderMessageSet*) override {}
    bool OptionKeyDown() override { return false; }
    // A null job makes SpreadDownloadJobs take back the running count it had just raised, so a set
    // does not stay marked as downloading.
    DownloadJobHandle* MakeJob(const DownloadJobRequest&) override { return nullptr; }
    void TotalAmountQueued(DownloadJobHandle*, std::int32_t& files, std::int64_t& queued,
                           std::int64_t& complete) override
    {
        files = 0;
        queued = 0;
        complete = 0;
    }
    CArticleHeaderList* JobDownloadList(DownloadJobHandle*) override { return nullptr; }
    bool ScheduleJob(DownloadJobHandle*, CAccountObject*, TNNTPThread*) override { return false; }

private:
    std::atomic<bool> fRetry{false};
};

NoDownloadEngine& DefaultEngine()
{
    static NoDownloadEngine engine;
    return engine;
}

// Null stands for the default engine; CurrentDownloadEngine does the mapping, so callers get a
// valid reference either way.
std::atomic<DownloadEngine*>& InstalledEngine()
{
    static std::atomic<DownloadEngine*> engine{nullptr};
    return engine;
}

std::int16_t AccountShortValue(CAccountObject* account, PropertyKey key)
{
    std::int16_t value = 0;
    if (account == nullptr || !account->getValue(key, 'shor', &value, sizeof value))
        return 0;
    // Held to 0 to 100: a stored -1 counts as 0 and 250 as 100. A missing account or an unreadable
    // property has already answered 0, which means no connections.
    return std::clamp<std::int16_t>(value, 0, 100);
}

bool AccountFlag(CAccountObject* account, PropertyKey key)
{
    bool value = false;
    return account != nullptr && account->getValue(key, 'bool', &value, sizeof value) && value;
}

// An unreadable property reads as false here, so an account without a readable downloads flag is
// left out, while unreadable usage flags do not exclude it.
bool Usable(CAccountObject* account)
{
    return AccountFlag(account, kPropAccountDownloads) && !AccountFlag(account, kPropAccountUsageThird) &&
           !AccountFlag(account, kPropAccountUsageSecond);
}

// A walk never takes more steps than this (the account list is small).
constexpr int kMaxAccountSteps = 1000;

}  // namespace

DownloadEngine::~DownloadEngine() = default;
DownloadAccountWalk::~DownloadAccountWalk() = default;

DownloadEngine& CurrentDownloadEngine()
{
    DownloadEngine* engine = InstalledEngine().load();
    return engine != nullptr ? *engine : DefaultEngine();
}

// Answers the engine installed before, or null when the default was in use; passing that answer
// back in restores the earlier state.
DownloadEngine* InstallDownloadEngine(DownloadEngine* engine)
{
    return InstalledEngine().exchange(engine);
}

std::int16_t FreeConnections(CAccountObject* account, DownloadEngine& engine)
{
    // The busy count can exceed the maximum, for example after the setting was lowered: 4 allowed
    // and 6 busy gives 0, not -2.
    const std::int32_t free = AccountShortValue(account, kPropAccountMaxConnections) - engine.BusyServerCount(account);
    return std::int16_t(std::max<std::int32_t>(free, 0));
}

// The smaller of what is free and what the account wants opened. With a maximum of 10, 7 busy and
// 5 to open, 3 are free and 3 jobs result.
std::int16_t JobsForAccount(CAccountObject* account, DownloadEngine& engine)
{
    return std::min(FreeConnections(account, engine), AccountShortValue(account, kPropAccountConnectionsToOpen));
}

void DownloadAvailability(DownloadAccountWalk& walk, DownloadEngine& engine, std::int16_t& free,
                          std::int16_t& wanted)
{
    free = 0;
    wanted = 0;
    CAccountObject* first = walk.First();
    if (first == nullptr) {
        // Without an account the answer is one free and one wanted, so the caller still takes the
        // one-job path of SpreadDownloadJobs.
        free = 1;
        wanted = 1;
        return;
    }
    std::int32_t freeSum = 0;
    std::int32_t wantedSum = 0;
    if (Usable(first)) {
        freeSum = FreeConnections(first, engine);
        wantedSum = AccountShortValue(first, kPropAccountConnectionsToOpen);
    }
    CAccountObject* account = walk.Next(first);
    // The step limit ends the loop even when the walk's Next does not come to null.
    for (int steps = 0; account != nullptr && steps < kMaxAccountSteps; ++steps) {
        if (Usable(account)) {
            freeSum += FreeConnections(account, engine);
            wantedSum += AccountShortValue(account, kPropAccountConnectionsToOpen);
        }
        account = walk.Next(account);
    }
    // The sums are kept in 32 bits and cut here, since many accounts at up to 100 each could pass
    // 32767. Two accounts with 6 and 4 free and 8 and 4 to open give free 10 and wanted 12.
    free = std::int16_t(std::min<std::int32_t>(freeSum, INT16_MAX));
    wanted = std::int16_t(std::min<std::int32_t>(wantedSum, INT16_MAX));
    // At least one job is wanted even when no account is usable; free may stay 0, which
    // ResetConnections treats as a case of its own.
    if (wanted == 0)
        wanted = 1;
}

// Makes room for a new download by asking the engine to reset running ones for this set. When
// handled comes back true, the reset itself serves the request and wanted is unchanged; otherwise
// wanted is lowered to the jobs still to be made, possibly 0. With nothing in progress it changes
// nothing but handled.
void ResetConnections(DownloadEngine& engine, HeaderMessageSet* set, std::int16_t& wanted, std::int16_t& free,
                      bool& handled, bool force)
{
    handled = false;
    if (engine.GlobalDownloadsInProgress() == 0)
        return;
    std::int32_t count = 0;
    if (engine.OptionKeyDown()) {
        count = wanted;
        handled = true;
    } else if (free == 0) {
        count = wanted;
        handled = true;
    } else if (!force) {
        if (wanted <= free)
            return;
        // Just the shortfall is asked for: wanted 10 with free 4 asks for 6. With force the whole
        // of wanted is asked for, even when enough connections are free.
        count = wanted - free;
    } else {
        count = wanted;
    }
    const std::int32_t turned = engine.ResetGlobalDownloadsForSet(set, count);
    // The downloads turned over no longer need a new job, and new jobs may not exceed the free
    // connections. With wanted 10 and free 4, 6 turned leaves 4, 2 turned also leaves 4 because of
    // free, and 10 turned leaves 0.
    if (!handled)
        wanted = std::int16_t(std::max<std::int32_t>(0, std::min<std::int32_t>(free, wanted - turned)));
}

bool BeginSpreading(DownloadAccountWalk& walk, DownloadEngine& engine, std::int16_t& free, std::int16_t& wanted)
{
    // Read before any job is scheduled and handed back, because the closing steps need to know
    // whether a connection ran before this download. Suppressed errors are reset just when
    // starting from idle.
    const bool running = engine.ConnectionRunning();
    if (!running)
        CAccountObject::ResetErrorsSuppressed();
    DownloadAvailability(walk, engine, free, wanted);
    return running;
}

// Prepares the plan for a whole set but schedules nothing. False means that no new job is needed,
// either because running downloads were turned over or because no wanted job is left; the plan is
// then untouched.
bool BeginWholeSetDownload(HeaderMessageSet* set, DownloadAccountWalk& walk, DownloadEngine& engine,
                           bool noAdvance, bool advance, SpreadPlan& plan, std::int16_t& wanted, bool& running)
{
    std::int16_t free = 0;
    running = BeginSpreading(walk, engine, free, wanted);
    if (running) {
        bool handled = false;
        ResetConnections(engine, set, wanted, free, handled, false);
        if (handled || wanted < 1)
            return false;
    }
    plan.job.mode = 0;
    plan.job.set = set;
    // noAdvance outranks advance; when neither is set, the request keeps the autoAdvance value it
    // came with.
    if (noAdvance)
        plan.job.autoAdvance = false;
    else if (advance)
        plan.job.autoAdvance = true;
    return true;
}

// Changes the count and answers the values before and after as one atomic step, so of several
// threads lowering it from 1 just one sees {1, 0}. Lowering at 0 gives {0, 0}, since the count
// does not go below zero.
std::pair<std::int16_t, std::int16_t> ChangeRunningJobCount(std::atomic<std::int16_t>& count, bool raise)
{
    std::int16_t before = count.load();
    std::int16_t after = 0;
    do {
        // A failed exchange reloads before with the current count, so after has to be worked out
        // anew in each round.
        after = std::int16_t(std::max(0, before + (raise ? 1 : -1)));
    } while (!count.compare_exchange_weak(before, after));
    return {before, after};
}

void SetDownloadHold::Take(HeaderMessageSet& set)
{
    // The exchange lets one caller through, so repeated calls open the set once and Release closes
    // it once. Release without a hold does nothing.
    if (!fHeld.exchange(true))
        set.OpenSet();
}

void SetDownloadHold::Release(HeaderMessageSet& set)
{
    if (fHeld.exchange(false))
        set.CloseSet();
}

// A request to let go while jobs still run leaves the hold in place; it ends with a later call
// that finds runningJobs at 0.
void SetDownloadHold::Keep(HeaderMessageSet& set, bool hold, std::int16_t runningJobs)
{
    if (hold)
        Take(set);
    else if (runningJobs == 0)
        Release(set);
}

// The timer keeps a reference to slot and the bare failure pointer, so both must stay valid until
// it has fired or been cancelled. CancelSetTimer is the way to end it early.
void ScheduleSetTimer(platform::MainLoopTimers::TimerID& slot, std::int64_t seconds, std::int32_t setID,
                      const char* failure, std::function<void()> step)
{
    slot = platform::MainLoopTimers::Shared().Schedule(
        std::chrono::seconds(seconds), [&slot, setID, failure, step = std::move(step)]() {
            // Cleared before the step runs, so the step can schedule the next timer into the same
            // slot without its ID being wiped afterwards.
            slot = 0;
            try {
                step();
            } catch (...) {
                // An exception from the step ends here as a log entry with the set's ID instead of
                // passing into the main loop's timer code.
                LogCurrentException(failure, "", setID);
            }
        });
    if (slot == 0)
        throw OSErr(kNilPointerErr);
}

void CancelSetTimer(platform::MainLoopTimers::TimerID& slot)
{
    // The slot is emptied before the cancel, so a repeated call finds 0 and does nothing.
    const auto timer = slot;
    slot = 0;
    if (timer != 0)
        platform::MainLoopTimers::Shared().Cancel(timer);
}

void PostSetUpdate(std::int32_t setID, std::int16_t code, std::int32_t column, std::int32_t value)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = setID;
    update.codes[0] = code;
    update.column = column;
    update.value = value;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

void PostDownloadsEnded(std::int32_t setID)
{
    // Codes: 36 recount and redraw the counts, 5 refresh the set's view,
    // 67 update the toolbar status.
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = setID;
    // The three codes travel in one update, so the interface gets them together.
    update.codes[0] = 36;
    update.codes[1] = 5;
    update.codes[2] = 67;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

// Makes jobs on the first normal account (or, without one, the walk's first), then on the usable
// accounts after it, up to JobsForAccount on each. With wanted at 1 or less it makes a single job;
// above that, wanted no longer limits the number, which the accounts and plan.cap decide. The
// outcome tells callers whether to run their closing steps.
SpreadOutcome SpreadDownloadJobs(SpreadPlan& plan, DownloadAccountWalk& walk, DownloadEngine& engine,
                                 std::int16_t wanted, const std::function<void(bool)>& setDownloadingNow)
{
    // Makes and schedules one job; false when none was made or no thread
    // took it (the running count is given back then).
    bool first = true;
    auto makeAndSchedule = [&](const DownloadJobRequest& request, CAccountObject* account,
                               DownloadJobHandle** made) {
        // Raised before the job exists, so the count already covers the job when ScheduleJob hands
        // it to a thread. Both failure exits must lower it again.
        setDownloadingNow(true);
        DownloadJobHandle* job = engine.MakeJob(request);
        if (job == nullptr) {
            setDownloadingNow(false);
            return false;
        }
        // The first job alone reports the queued amounts and gets plan.firstThread. The flag falls
        // after a successful scheduling, so when the first account fails, a later account's job
        // takes over this role.
        if (first) {
            std::int32_t files = 0;
            std::int64_t queued = 0;
            std::int64_t complete = 0;
            engine.TotalAmountQueued(job, files, queued, complete);
            if (queued > 0)
                engine.DownloadStarting(files, queued, complete);
        }
        TNNTPThread* thread = first ? plan.firstThread : nullptr;
        if (!engine.ScheduleJob(job, account, thread)) {
            setDownloadingNow(false);
            return false;
        }
        if (made != nullptr)
            *made = job;
        first = false;
        return true;
    };

    if (wanted <= 1) {
        CAccountObject* account = walk.FirstNormal();
        if (account == nullptr)
            account = walk.First();
        // The result is not looked at: kSpread is answered and oneJobCase runs even when no job
        // could be made. The account may be null here.
        makeAndSchedule(plan.job, account, nullptr);
        if (plan.oneJobCase)
            plan.oneJobCase();
        return SpreadOutcome::kSpread;
    }

    CAccountObject* firstAccount = walk.FirstNormal();
    if (firstAccount == nullptr)
        firstAccount = walk.First();
    if (firstAccount == nullptr) {
        makeAndSchedule(plan.job, nullptr, nullptr);
        return SpreadOutcome::kNoAccount;
    }

    // A cap of 0 means no limit. It stays 0 until the first job is scheduled, because plan.cap may
    // need that job to count its tasks.
    std::int32_t cap = 0;
    std::int32_t made = 0;
    bool capped = false;
    // Whether another job may be made; sets capped when the cap stops it.
    auto mayMakeAnother = [&]() {
        // The cap is noticed when one more job is asked for. With cap 3 and 5 possible jobs, the
        // fourth request sets capped; with exactly 3 possible jobs the loop ends uncapped, and the
        // next usable account with a free connection sets it.
        if (made > 0 && cap > 0 && made >= cap) {
            capped = true;
            return false;
        }
        return true;
    };

    // Usable is not asked for the first account; its connection numbers alone decide. With 0 jobs
    // here the later accounts are still tried.
    const std::int16_t firstJobs = JobsForAccount(firstAccount, engine);
    for (std::int16_t i = 0; i < firstJobs && !capped; ++i) {
        if (!mayMakeAnother())
            break;
        const bool wasFirst = made == 0;
        DownloadJobHandle* job = nullptr;
        if (!makeAndSchedule(plan.job, firstAccount, &job))
            break;
        ++made;
        // The cap is asked for once, after the first job made. The callback learns whether the
        // account is also the walk's first one, which DownloadFiletypeOf uses for its minimum.
        if (wasFirst && plan.cap)
            cap = plan.cap(firstAccount == walk.First(), job);
    }
    if (capped && !plan.capEndsMakingOnly)
        return SpreadOutcome::kReturnedAtCap;

    // Reached with capped set when capEndsMakingOnly is on: the null account skips the loop and
    // the outcome becomes kSpread, so the caller goes on to its closing steps.
    CAccountObject* account = capped ? nullptr : walk.Next(firstAccount);
    for (int steps = 0; account != nullptr && steps < kMaxAccountSteps && !capped; ++steps) {
        if (Usable(account)) {
            const std::int16_t jobs = JobsForAccount(account, engine);
            // A copy, so that the binding to this account does not leak into plan.job or into the
            // next account's request.
            DownloadJobRequest request = plan.job;
            request.accountOnly = account;
            request.accountOnlyMayMove = true;
            for (std::int16_t i = 0; i < jobs; ++i) {
                if (!mayMakeAnother())
                    break;
                const bool wasFirst = made == 0;
                DownloadJobHandle* job = nullptr;
                // A failure ends the jobs for this account alone; the outer loop goes on with the
                // next one.
                if (!makeAndSchedule(request, account, &job))
                    break;
                ++made;
                if (wasFirst && plan.cap)
                    cap = plan.cap(false, job);
                if (plan.laterAccountJob)
                    plan.laterAccountJob();
            }
        }
        account = walk.Next(account);
    }
    if (capped && !plan.capEndsMakingOnly)
        return SpreadOutcome::kReturnedAtCap;
    return SpreadOutcome::kSpread;
}

// ---------------------------------------------------------------------------
// The shared download operations

namespace {

// Selection kinds of NumTasksToCompleteDownload.
constexpr std::int16_t kTasksQueued = 0;
constexpr std::int16_t kTasksWithoutBody = 1;

std::int32_t QueuedTasks(CMessageSet& set, std::int16_t kind, std::int32_t limit)
{
    return QueuedDownloadTasks(set, kind, limit);
}

SpreadOutcome SpreadFor(SetDownloadTarget& target, SpreadPlan& plan, std::int16_t wanted)
{
    return SpreadDownloadJobs(plan, target.walk, CurrentDownloadEngine(), wanted, target.setDownloadingNow);
}

}  // namespace

// Answers 0 when the header list is missing or closed, so the set should be open before the call.
// Used as a cap, 0 sets no limit in SpreadDownloadJobs.
std::int32_t QueuedDownloadTasks(CMessageSet& set, std::int16_t kind, std::int32_t limit)
{
    CArticleHeaderList* list = set.GetFullHeadersPtr();
    if (list == nullptr || !list->IsOpen())
        return 0;
    return list->NumTasksToCompleteDownload(kind, limit, true, false);
}

// True tells the caller to run its closing steps. When the cap ended the spreading it answers
// false without touching the display; without an account it refreshes progress and counts itself
// first.
bool SpreadToAccounts(SetDownloadTarget& target, SpreadPlan& plan, std::int16_t wanted)
{
    const SpreadOutcome outcome = SpreadFor(target, plan, wanted);
    if (outcome == SpreadOutcome::kReturnedAtCap)
        return false;
    if (outcome == SpreadOutcome::kNoAccount) {
        target.set.UpdateTotalProgress();
        target.set.RedrawCounts(true, true, true, false);
        return false;
    }
    return true;
}

namespace {

// The closing steps after the retry step; startProgress adds the
// progress display to what the target's rows ask.
void CloseDownload(SetDownloadTarget& target, bool connectionWasRunning, bool startProgress = false)
{
    if (startProgress || target.rows.closingStartsProgress)
        target.set.StartProgress();
    target.set.UpdateTotalProgress();
    target.set.RedrawCounts(true, true, true, false);
    // The global totals are updated here just when a connection was already running before this
    // download; the set list may be null.
    if (connectionWasRunning && gMessageSets != nullptr)
        gMessageSets->UpdateGlobalProgressTotals(false);
}

// The retry step of the selection downloads: withdrawn when no connection
// ran before the download.
void WithdrawRetryWhenIdle(bool connectionWasRunning)
{
    if (!connectionWasRunning)
        CurrentDownloadEngine().SetRetryAllowed(false);
}

// The selection flag rows of the selection downloads: set when a job on a
// later account was scheduled, and in the one-job case.
void FlagSelectionOnLaterJobs(SetDownloadTarget& target, SpreadPlan& plan)
{
    // The callbacks hold the set's pointer and not the target, so the set must outlive the plan.
    CMessageSet* set = &target.set;
    plan.laterAccountJob = [set]() { set->SetSelectionFlag(true); };
    plan.oneJobCase = plan.laterAccountJob;
}

}  // namespace

void DownloadSelectedOf(SetDownloadTarget& target, std::int16_t mode)
{
    CMessageSet& set = target.set;
    // The guard lasts to the end of the function and so covers the cap callback as well as the
    // closing steps.
    SMessageSetOpen open(&set);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(target.walk, CurrentDownloadEngine(), free, wanted);
    SpreadPlan plan;
    plan.job.mode = mode;
    plan.job.set = &set;
    plan.job.initDownloadList = true;
    // wanted is captured by value as the counting limit. If wanted is 8 and 3 tasks are counted,
    // the cap is 3 and the fourth request for a job is stopped.
    plan.cap = [&set, mode, wanted](bool, DownloadJobHandle*) { return QueuedTasks(set, mode, wanted); };
    FlagSelectionOnLaterJobs(target, plan);
    if (!SpreadToAccounts(target, plan, wanted))
        return;
    WithdrawRetryWhenIdle(running);
    CloseDownload(target, running);
}

void DownloadFiletypeOf(SetDownloadTarget& target, std::int16_t fileKind, const char* suffix)
{
    CMessageSet& set = target.set;
    // A null suffix becomes an empty string, and the request gets its own copy, so it does not
    // depend on the caller's buffer.
    const std::string name = suffix != nullptr ? suffix : "";
    if (!set.HasHeaderForFiletype(fileKind, name))
        return;
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(&set);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(target.walk, engine, free, wanted);
    SpreadPlan plan;
    plan.job.mode = 5;
    plan.job.set = &set;
    plan.job.fileKind = fileKind;
    plan.job.suffix = name;
    plan.job.initDownloadList = true;
    const bool atLeastOne = target.rows.fileKindCapAtLeastOne;
    // Counts in the list of the job just made, not in the set's full header list, which is why the
    // cap needs the job handle. A job without a list sets no cap.
    plan.cap = [&engine, wanted, atLeastOne](bool firstOnFirstAccount, DownloadJobHandle* job) {
        CArticleHeaderList* list = engine.JobDownloadList(job);
        if (list == nullptr)
            return 0;
        const std::int32_t tasks = list->NumTasksToCompleteDownload(kTasksWithoutBody, wanted, true, false);
        // The minimum of 1 matters because 0 means no limit: with no tasks left, a cap of 1 stops
        // the second job, while 0 lets the accounts' connections decide.
        return firstOnFirstAccount || atLeastOne ? std::max(tasks, 1) : tasks;
    };
    if (!SpreadToAccounts(target, plan, wanted))
        return;
    WithdrawRetryWhenIdle(running);
    CloseDownload(target, running);
    set.RefreshView();
}

void DownloadHeaderListOf(SetDownloadTarget& target, CArticleHeaderList* list)
{
    if (list == nullptr)
        return;
    CMessageSet& set = target.set;
    SMessageSetOpen open(&set);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(target.walk, CurrentDownloadEngine(), free, wanted);
    SpreadPlan plan;
    plan.job.mode = 7;
    plan.job.set = &set;
    plan.job.headerList = list;
    plan.job.initDownloadList = true;
    // Counts in the caller's own list, which therefore has to stay valid while the jobs are
    // spread. The minimum of 1 keeps an empty count from lifting the limit.
    plan.cap = [list, wanted](bool, DownloadJobHandle*) {
        return std::max(list->NumTasksToCompleteDownload(kTasksWithoutBody, wanted, true, false), 1);
    };
    FlagSelectionOnLaterJobs(target, plan);
    if (!SpreadToAccounts(target, plan, wanted))
        return;
    WithdrawRetryWhenIdle(running);
    // The last argument starts the progress display whatever the target's rows say.
    CloseDownload(target, running, true);
}

void DownloadListOf(SetDownloadTarget& target, CVarnObjectList* list)
{
    if (list == nullptr)
        return;
    CMessageSet& set = target.set;
    SMessageSetOpen open(&set);
    set.SetSelectionFlag(false);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(target.walk, CurrentDownloadEngine(), free, wanted);
    SpreadPlan plan;
    plan.job.mode = 4;
    plan.job.set = &set;
    plan.job.setList = list;
    plan.job.autoAdvance = true;
    // No cap is set in this plan, so the accounts' connections limit the jobs. SpreadFor is used
    // directly, so without an account the function ends without the refresh SpreadToAccounts would
    // do.
    if (SpreadFor(target, plan, wanted) != SpreadOutcome::kSpread)
        return;
    if (!target.rows.listKeepsRetry)
        WithdrawRetryWhenIdle(running);
    CloseDownload(target, running);
}

// Works on one given account and so has its own loop instead of SpreadDownloadJobs;
// accountOnlyMayMove is false, unlike for the later accounts there.
void DownloadSelfFromAccountOf(SetDownloadTarget& target, std::int32_t accountID)
{
    if (accountID == 0)
        return;
    CAccountObject* account = nullptr;
    try {
        account = CAccountObject::GetAccountByID(accountID, kNewsAccountType);
    } catch (OSErr) {
        return;  // an unknown account: nothing to download from
    }
    if (account == nullptr)
        return;
    CMessageSet& set = target.set;
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(&set);
    set.SetSelectionFlag(false);
    const bool running = engine.ConnectionRunning();
    if (!running)
        CAccountObject::ResetErrorsSuppressed();
    const std::int16_t jobs = JobsForAccount(account, engine);
    if (jobs <= 0)
        return;
    // Counting is skipped for a single job, since the cap can stop just the second and later ones.
    // With 3 jobs possible and 2 tasks queued, two jobs are made.
    const std::int32_t cap = jobs >= 2 ? QueuedTasks(set, kTasksQueued, jobs) : 0;
    DownloadJobRequest request;
    request.mode = 0;
    request.set = &set;
    request.accountOnly = account;
    request.accountOnlyMayMove = false;
    for (std::int16_t i = 0; i < jobs; ++i) {
        if (i > 0 && cap > 0 && i >= cap)
            break;
        target.setDownloadingNow(true);
        DownloadJobHandle* job = engine.MakeJob(request);
        // A null job is not scheduled. Either failure takes back the count raised for this round;
        // jobs scheduled earlier go on, and the closing steps still run.
        if (job == nullptr || !engine.ScheduleJob(job, account, nullptr)) {
            target.setDownloadingNow(false);
            break;
        }
    }
    CloseDownload(target, running);
}

void DownloadFileSetOf(SetDownloadTarget& target, CFileSet* collection, bool force)
{
    if (collection == nullptr)
        return;
    std::int32_t queuedFiles = 0;
    std::int32_t completedFiles = 0;
    std::int64_t bytesToGo = 0;
    std::int64_t bytesDone = 0;
    collection->GetQueuedSizes(queuedFiles, completedFiles, bytesToGo, bytesDone);
    // Checked before the set is opened or any running download is reset, so a file set with
    // nothing queued has no effect.
    if (queuedFiles <= 0)
        return;
    CMessageSet& set = target.set;
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(&set);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(target.walk, engine, free, wanted);
    if (running) {
        bool handled = false;
        ResetConnections(engine, &set, wanted, free, handled, force);
        // Runs also when ResetConnections handled the request, so it has to stand before the
        // return below.
        engine.ResetDownloads(&set);
        if (handled || wanted < 1)
            return;
    }
    SpreadPlan plan;
    plan.job.mode = 0;
    plan.job.set = &set;
    plan.job.fileSet = collection;
    plan.job.initDownloadList = true;
    FlagSelectionOnLaterJobs(target, plan);
    if (SpreadFor(target, plan, wanted) != SpreadOutcome::kSpread)
        return;
    CloseDownload(target, running);
}

void DownloadSelfForArticleOf(SetDownloadTarget& target, TNNTPThread* thread, CArticleHeader* header,
                              bool singleArticle)
{
    if (thread == nullptr || header == nullptr)
        return;
    CMessageSet& set = target.set;
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(&set);
    set.SetSelectionFlag(false);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(target.walk, engine, free, wanted);
    if (running) {
        bool handled = false;
        // Here handled is not acted on: even with wanted at 0 the one-job path below still makes a
        // job for the article.
        ResetConnections(engine, &set, wanted, free, handled, false);
    }
    SpreadPlan plan;
    plan.job.mode = singleArticle ? 6 : 0;
    plan.job.set = &set;
    plan.job.article = header;
    if (target.rows.articleStopsAdvance)
        plan.job.autoAdvance = false;
    plan.firstThread = thread;
    // Reaching the cap ends the making of jobs but still counts as kSpread. The cap is the
    // article's available parts, at least 1, so 3 parts allow up to 3 jobs.
    plan.capEndsMakingOnly = true;
    plan.cap = [header](bool, DownloadJobHandle*) { return std::max(header->NumPartsAvailableForDownload(), 1); };
    SpreadFor(target, plan, wanted);
    // Done whatever the spreading answered, as are the closing steps; the other downloads withdraw
    // the retry or leave it alone.
    engine.SetRetryAllowed(true);
    CloseDownload(target, running, true);
}

SetDownloadOperations::~SetDownloadOperations() = default;

// Like the wrappers below, passes its arguments through WithDownloadTarget, which supplies the
// target to the shared function.
void SetDownloadOperations::DownloadSelected(std::int16_t mode)
{
    WithDownloadTarget([mode](SetDownloadTarget& target) { DownloadSelectedOf(target, mode); });
}

void SetDownloadOperations::DownloadFiletype(std::int16_t fileKind, const char* suffix)
{
    // suffix is captured as a bare pointer and copied to a string inside DownloadFiletypeOf, so it
    // must be valid until the callback has run.
    WithDownloadTarget([=](SetDownloadTarget& target) { DownloadFiletypeOf(target, fileKind, suffix); });
}

void SetDownloadOperations::DownloadHeaderList(CArticleHeaderList* list)
{
    WithDownloadTarget([list](SetDownloadTarget& target) { DownloadHeaderListOf(target, list); });
}

void SetDownloadOperations::DownloadList(CVarnObjectList* list)
{
    WithDownloadTarget([list](SetDownloadTarget& target) { DownloadListOf(target, list); });
}

void SetDownloadOperations::DownloadSelfFromAccount(std::int32_t accountID)
{
    WithDownloadTarget([accountID](SetDownloadTarget& target) { DownloadSelfFromAccountOf(target, accountID); });
}

void SetDownloadOperations::DownloadFileSet(CFileSet* collection, bool force)
{
    WithDownloadTarget([=](SetDownloadTarget& target) { DownloadFileSetOf(target, collection, force); });
}

void SetDownloadOperations::DownloadSelfForArticle(TNNTPThread* thread, CArticleHeader* header, bool singleArticle)
{
    // Null pointers are passed on as they are; DownloadSelfForArticleOf returns early when the
    // thread or the header is missing.
    WithDownloadTarget([=](SetDownloadTarget& target) {
        DownloadSelfForArticleOf(target, thread, header, singleArticle);
    });
}

}  // namespace varn
