// The download operations of NZB sets, the bookkeeping of their running
// jobs, the completion and retry timers and the time-remaining estimate.
#include "sets/CNZBSet.h"

#include "foundation/LockRank.h"
#include "foundation/TThread.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"
#include "platform/MainThreadQueue.h"
#include "sets/CMessageSetList.h"
#include "sets/SetDownloadSpreader.h"
#include "store/CAccountObject.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"

#include <functional>

namespace varn {

namespace {

// How many subscriptions and NZB sets have queued downloads.
std::int32_t QueuedSetCount()
{
    std::int32_t count = 0;
    std::int64_t bytes = 0;
    std::int32_t files = 0;
    gMessageSets->GetQueuedStatus(count, bytes, files);
    return count;
}

}  // namespace

namespace {

constexpr std::int32_t kPrefRetryFailed = 3218;
constexpr std::int32_t kPrefAutoAdvanceNextNZB = 3510;
constexpr std::int16_t kUpdateCodeBadge = 14;
constexpr std::int16_t kUpdateCodeDownloads = 30;
// Selection kinds of NumTasksToCompleteDownload.
constexpr std::int16_t kTasksQueued = 0;
constexpr std::int16_t kTasksWithoutBody = 1;

class NZBAccountWalk : public DownloadAccountWalk {
public:
    explicit NZBAccountWalk(CNZBSet& set) : fSet(set) {}
    CAccountObject* First() override { return fSet.GetFirstAccount(); }
    CAccountObject* FirstNormal() override { return fSet.GetFirstNormalAccount(); }
    CAccountObject* Next(CAccountObject* current) override { return fSet.GetNextAccount(current, nullptr); }

private:
    CNZBSet& fSet;
};

void UpdateSetListTotals()
{
    if (CMessageSetList* sets = gMessageSets)
        sets->UpdateCounts();
}

}  // namespace

// ---------------------------------------------------------------------------
// The common course of a download operation

namespace {

// Closing steps shared by most operations.
void CloseDownload(CNZBSet& set, DownloadEngine& engine, bool connectionWasRunning, bool startProgress)
{
    if (!connectionWasRunning)
        engine.SetRetryAllowed(false);
    if (startProgress)
        set.StartProgress();
    set.UpdateTotalProgress();
    set.RedrawCounts(true, true, true, false);
    if (connectionWasRunning && gMessageSets != nullptr)
        gMessageSets->UpdateGlobalProgressTotals(false);
}

// Runs the spreading for the set; answers the outcome.
SpreadOutcome Spread(CNZBSet& set, SpreadPlan& plan, std::int16_t wanted)
{
    NZBAccountWalk walk(set);
    return SpreadDownloadJobs(plan, walk, CurrentDownloadEngine(), wanted,
                              [&set](bool starting) { set.SetDownloadingNow(starting); });
}

// Spreads the jobs; false when nothing more is to be done here: the
// spreading returned at its cap, or no account took a job (the counts are
// redrawn then).  True when the caller's closing steps follow.
bool SpreadToAccounts(CNZBSet& set, SpreadPlan& plan, std::int16_t wanted)
{
    const SpreadOutcome outcome = Spread(set, plan, wanted);
    if (outcome == SpreadOutcome::kReturnedAtCap)
        return false;
    if (outcome == SpreadOutcome::kNoAccount) {
        set.UpdateTotalProgress();
        set.RedrawCounts(true, true, true, false);
        return false;
    }
    return true;
}

std::int32_t QueuedTasks(CNZBSet& set, std::int16_t kind, std::int32_t limit)
{
    CArticleHeaderList* list = set.GetFullHeadersPtr();
    if (list == nullptr || !list->IsOpen())
        return 0;
    return list->NumTasksToCompleteDownload(kind, limit, true, false);
}

}  // namespace

void CNZBSet::DownloadSelf(bool noAdvance, bool advance)
{
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(this);
    SetSelectionFlag(false);
    NZBAccountWalk walk(*this);
    SpreadPlan plan;
    std::int16_t wanted = 0;
    bool running = false;
    if (!BeginWholeSetDownload(this, walk, engine, noAdvance, advance, plan, wanted, running))
        return;
    plan.cap = [this, wanted](bool firstOnFirstAccount, DownloadJobHandle*) {
        if (firstOnFirstAccount && GetHeaderSettings().PreferenceSwitch(kPrefAutoAdvanceNextNZB) &&
            gMessageSets != nullptr && QueuedSetCount() >= 2)
            return 0;
        return QueuedTasks(*this, kTasksQueued, wanted);
    };
    if (!SpreadToAccounts(*this, plan, wanted))
        return;
    if (noAdvance && running) {
        UpdateTotalProgress();
        RedrawCounts(true, true, true, false);
        if (gMessageSets != nullptr)
            gMessageSets->UpdateGlobalProgressTotals(false);
        return;
    }
    engine.SetRetryAllowed(!noAdvance);
    UpdateTotalProgress();
    RedrawCounts(true, true, true, false);
    if (running && gMessageSets != nullptr)
        gMessageSets->UpdateGlobalProgressTotals(false);
}

void CNZBSet::DownloadSelected(std::int16_t mode)
{
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(this);
    NZBAccountWalk walk(*this);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(walk, engine, free, wanted);
    SpreadPlan plan;
    plan.job.mode = mode;
    plan.job.set = this;
    plan.job.initDownloadList = true;
    plan.cap = [this, mode, wanted](bool, DownloadJobHandle*) { return QueuedTasks(*this, mode, wanted); };
    plan.laterAccountJob = [this]() { SetSelectionFlag(true); };
    plan.oneJobCase = plan.laterAccountJob;
    if (!SpreadToAccounts(*this, plan, wanted))
        return;
    CloseDownload(*this, engine, running, false);
}

void CNZBSet::DownloadFiletype(std::int16_t fileKind, const char* suffix)
{
    if (!HasHeaderForFiletype(fileKind, suffix != nullptr ? suffix : ""))
        return;
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(this);
    NZBAccountWalk walk(*this);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(walk, engine, free, wanted);
    SpreadPlan plan;
    plan.job.mode = 5;
    plan.job.set = this;
    plan.job.fileKind = fileKind;
    plan.job.suffix = suffix != nullptr ? suffix : "";
    plan.job.initDownloadList = true;
    plan.cap = [&engine, wanted](bool firstOnFirstAccount, DownloadJobHandle* job) {
        CArticleHeaderList* list = engine.JobDownloadList(job);
        if (list == nullptr)
            return 0;
        const std::int32_t tasks = list->NumTasksToCompleteDownload(kTasksWithoutBody, wanted, true, false);
        return firstOnFirstAccount ? std::max(tasks, 1) : tasks;
    };
    if (!SpreadToAccounts(*this, plan, wanted))
        return;
    CloseDownload(*this, engine, running, false);
    RefreshView();
}

void CNZBSet::DownloadHeaderList(CArticleHeaderList* list)
{
    if (list == nullptr)
        return;
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(this);
    NZBAccountWalk walk(*this);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(walk, engine, free, wanted);
    SpreadPlan plan;
    plan.job.mode = 7;
    plan.job.set = this;
    plan.job.headerList = list;
    plan.job.initDownloadList = true;
    plan.cap = [list, wanted](bool, DownloadJobHandle*) {
        return std::max(list->NumTasksToCompleteDownload(kTasksWithoutBody, wanted, true, false), 1);
    };
    plan.laterAccountJob = [this]() { SetSelectionFlag(true); };
    plan.oneJobCase = plan.laterAccountJob;
    if (!SpreadToAccounts(*this, plan, wanted))
        return;
    CloseDownload(*this, engine, running, true);
}

void CNZBSet::DownloadList(CMessageSetList* list)
{
    if (list == nullptr)
        return;
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(this);
    SetSelectionFlag(false);
    NZBAccountWalk walk(*this);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(walk, engine, free, wanted);
    SpreadPlan plan;
    plan.job.mode = 4;
    plan.job.set = this;
    plan.job.setList = list;
    plan.job.autoAdvance = true;
    const SpreadOutcome outcome = Spread(*this, plan, wanted);
    if (outcome != SpreadOutcome::kSpread)
        return;
    CloseDownload(*this, engine, running, false);
}

void CNZBSet::DownloadSelfFromAccount(std::int32_t accountID)
{
    if (accountID == 0)
        return;
    CAccountObject* account = nullptr;
    try {
        account = CAccountObject::GetAccountByID(accountID, kNewsAccountType);
    } catch (OSErr) {
        return;
    }
    if (account == nullptr)
        return;
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(this);
    SetSelectionFlag(false);
    const bool running = engine.ConnectionRunning();
    if (!running)
        CAccountObject::ResetErrorsSuppressed();
    const std::int16_t jobs = JobsForAccount(account, engine);
    if (jobs <= 0)
        return;
    const std::int32_t cap = jobs >= 2 ? QueuedTasks(*this, kTasksQueued, jobs) : 0;
    DownloadJobRequest request;
    request.mode = 0;
    request.set = this;
    request.accountOnly = account;
    request.accountOnlyMayMove = false;
    for (std::int16_t i = 0; i < jobs; ++i) {
        if (i > 0 && cap > 0 && i >= cap)
            break;
        SetDownloadingNow(true);
        DownloadJobHandle* job = engine.MakeJob(request);
        if (job == nullptr || !engine.ScheduleJob(job, account, nullptr)) {
            SetDownloadingNow(false);
            break;
        }
    }
    UpdateTotalProgress();
    RedrawCounts(true, true, true, false);
    if (running && gMessageSets != nullptr)
        gMessageSets->UpdateGlobalProgressTotals(false);
}

void CNZBSet::DownloadFileSet(CFileSet* collection, bool force)
{
    if (collection == nullptr)
        return;
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(this);
    NZBAccountWalk walk(*this);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(walk, engine, free, wanted);
    if (running) {
        bool handled = false;
        ResetConnections(engine, this, wanted, free, handled, force);
        engine.ResetDownloads(this);
        if (handled || wanted < 1)
            return;
    }
    SpreadPlan plan;
    plan.job.mode = 0;
    plan.job.set = this;
    plan.job.fileSet = collection;
    plan.laterAccountJob = [this]() { SetSelectionFlag(true); };
    plan.oneJobCase = plan.laterAccountJob;
    const SpreadOutcome outcome = Spread(*this, plan, wanted);
    if (outcome != SpreadOutcome::kSpread)
        return;
    UpdateTotalProgress();
    RedrawCounts(true, true, true, false);
    if (running && gMessageSets != nullptr)
        gMessageSets->UpdateGlobalProgressTotals(false);
}

void CNZBSet::DownloadSelfForArticle(TNNTPThread* thread, CArticleHeader* header, bool singleArticle)
{
    if (thread == nullptr || header == nullptr)
        return;
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(this);
    SetSelectionFlag(false);
    NZBAccountWalk walk(*this);
    std::int16_t free = 0;
    std::int16_t wanted = 0;
    const bool running = BeginSpreading(walk, engine, free, wanted);
    if (running) {
        bool handled = false;
        ResetConnections(engine, this, wanted, free, handled, false);
    }
    SpreadPlan plan;
    plan.job.mode = singleArticle ? 6 : 0;
    plan.job.set = this;
    plan.job.article = header;
    plan.firstThread = thread;
    plan.capEndsMakingOnly = true;
    plan.cap = [header](bool, DownloadJobHandle*) { return std::max(header->NumPartsAvailableForDownload(), 1); };
    Spread(*this, plan, wanted);
    engine.SetRetryAllowed(true);
    StartProgress();
    UpdateTotalProgress();
    RedrawCounts(true, true, true, false);
    if (running && gMessageSets != nullptr)
        gMessageSets->UpdateGlobalProgressTotals(false);
}

// ---------------------------------------------------------------------------
// Running jobs

std::pair<std::int16_t, std::int16_t> CNZBSet::ChangeRunningJobs(bool starting)
{
    return ChangeRunningJobCount(fRunningJobs, starting);
}

void CNZBSet::SetDownloadingNow(bool starting)
{
    const auto [before, after] = ChangeRunningJobs(starting);
    if (before == 0 && after > 0)
        fDownloadHold.Take(*this);
    if (before == 0 || after == 0)
        CocoaUpdateProgressColumn();
    if (after == 0 && before > 0) {
        fSelectionRemaining.store(0);
        fRemaining.Reset();
        fDownloadHold.Release(*this);
        StartNotifyTimer();
    }
}

void CNZBSet::SetDownloadingNow_TS(bool starting)
{
    if (TThread::InMainThread()) {
        SetDownloadingNow(starting);
        return;
    }
    const auto [before, after] = ChangeRunningJobs(starting);
    if (before == 0 && after > 0) {
        fDownloadHold.Take(*this);
        PostSetUpdate(fID, kUpdateCodeProgressColumn, 1, 0);
    } else if (after == 0 && before > 0) {
        fSelectionRemaining.store(0);
        fRemaining.Reset();
        // The timers are the main thread's: the set is looked up again
        // there, so a set deleted meanwhile is left alone.
        const std::int32_t id = fID;
        platform::MainThreadQueue::Shared().Post([id]() {
            if (gMessageSets == nullptr)
                return;
            if (auto* set = dynamic_cast<CNZBSet*>(gMessageSets->GetObjectByID(id)))
                set->StartNotifyTimer();
        });
        PostSetUpdate(fID, kUpdateCodeProgressColumn, 1, 0);
        PostSetUpdate(fID, kUpdateCodeReleaseDownloadHold, 0, 0);
    }
}

void CNZBSet::KeepSetOpenForDownloads(bool hold)
{
    fDownloadHold.Keep(*this, hold, fRunningJobs.load());
}

void CNZBSet::JobSuccess()
{
    SetDownloadingNow_TS(false);
}

void CNZBSet::JobFailure()
{
    SetDownloadingNow_TS(false);
}

void CNZBSet::BeenStopped()
{
    fRemaining.Reset();
    RedrawCounts(true, true, true, false);
    StopRelentlessTimer();
}

namespace {

// A one-shot main-loop timer of a set kept in slot: the slot is cleared
// before step runs, and a failing step is logged with the set.
void ScheduleSetTimer(platform::MainLoopTimers::TimerID& slot, std::int64_t seconds, std::int32_t setID, const char* failure,
                      std::function<void()> step)
{
    slot = platform::MainLoopTimers::Shared().Schedule(
        std::chrono::seconds(seconds), [&slot, setID, failure, step = std::move(step)]() {
            slot = 0;
            try {
                step();
            } catch (...) {
                LogCurrentException(failure, "", setID);
            }
        });
    if (slot == 0)
        throw OSErr(kNilPointerErr);
}

void CancelSetTimer(platform::MainLoopTimers::TimerID& slot)
{
    const auto timer = slot;
    slot = 0;
    if (timer != 0)
        platform::MainLoopTimers::Shared().Cancel(timer);
}

}  // namespace

// ---------------------------------------------------------------------------
// Timers

void CNZBSet::StartNotifyTimer()
{
    if (fNotifyTimer != 0)
        return;
    ScheduleNotify();
}

void CNZBSet::ScheduleNotify()
{
    ScheduleSetTimer(fNotifyTimer, kNotifySeconds, GetID(), "The completion check of an NZB set failed",
                     [this]() { Notify(); });
}

void CNZBSet::StopNotifyTimer()
{
    CancelSetTimer(fNotifyTimer);
}

void CNZBSet::Notify()
{
    if (fRunningJobs.load() > 0) {
        StopNotifyTimer();
        return;
    }
    if (CurrentDownloadEngine().PostProcessingBusyWithSet(this)) {
        ScheduleNotify();  // asks again at the next firing
        return;
    }
    RecalculateCounts();
    std::int32_t expired = 0;
    std::int32_t expiredMarked = 0;
    GetExpiredCounts(expired, expiredMarked);
    if (fQueuedBytes <= 0 && expiredMarked == 0 && fMarkedCount == 0)
        PostSetUpdate(fID, kUpdateCodeDownloadComplete, 0, 0);
    StopNotifyTimer();
}

void CNZBSet::StartRelentlessTimer()
{
    if (fRetryTimer != 0 || !GetHeaderSettings().PreferenceSwitch(kPrefRetryFailed))
        return;
    ScheduleRetry();
}

void CNZBSet::ScheduleRetry()
{
    ScheduleSetTimer(fRetryTimer, kRetrySeconds, GetID(), "Retrying the download of an NZB set failed", [this]() {
        ScheduleRetry();
        BeRelentless();
    });
}

void CNZBSet::StopRelentlessTimer()
{
    CancelSetTimer(fRetryTimer);
}

void CNZBSet::BeRelentless()
{
    DownloadEngine& engine = CurrentDownloadEngine();
    if (fRunningJobs.load() > 0 || fPaused || !engine.RetryAllowed())
        return;
    RecalculateCounts();
    std::int32_t expired = 0;
    std::int32_t expiredMarked = 0;
    GetExpiredCounts(expired, expiredMarked);
    if (fQueuedBytes <= 0 && fMarkedCount == 0 && expiredMarked == 0) {
        StopRelentlessTimer();
        return;
    }
    if (engine.ConnectionRunning()) {
        NZBAccountWalk walk(*this);
        std::int16_t free = 0;
        std::int16_t wanted = 0;
        DownloadAvailability(walk, engine, free, wanted);
        if (free == 0)
            return;
        std::int32_t active = 0;
        std::int32_t paused = 0;
        engine.NumConnections(nullptr, active, paused);
        if (active + paused >= wanted)
            return;
    }
    DownloadSelf(false, false);
    UpdateToolbar();
}

// ---------------------------------------------------------------------------
// Counts with time remaining

void CNZBSet::RecalculateCounts()
{
    CArticleHeaderList* list = fHeaderList.get();
    if (list != nullptr && list->IsOpen() && !list->IsOpening()) {
        SMessageSetOpen open(this);
        const std::int64_t oldQueued = fQueuedBytes;
        FillCounts();
        DownloadEngine& engine = CurrentDownloadEngine();
        if (fQueuedBytes > 0 && !fPaused && engine.ConnectionRunning()) {
            const std::int32_t speed = engine.MessageSetSpeed(this);
            if (speed > 0) {
                std::int64_t remaining = fQueuedBytes;
                if (engine.DownloadSelectionsOnly(this)) {
                    std::int64_t selection = fSelectionRemaining.load();
                    if (selection > 0) {
                        const std::int64_t fetched = oldQueued - fQueuedBytes;
                        selection = selection < fetched ? 0 : selection - fetched;
                    }
                    if (selection == 0) {
                        std::int32_t count = 0;
                        std::int32_t third = 0;
                        std::int64_t bytes = 0;
                        std::int64_t done = 0;
                        list->GetDownloadSelectQueuedSize(count, bytes, third, done);
                        selection = std::max<std::int64_t>(bytes - done, 0);
                    }
                    fSelectionRemaining.store(selection);
                    remaining = selection;
                }
                fRemaining.Record(std::int32_t(std::min<std::int64_t>(remaining / speed, INT32_MAX)));
            }
        } else {
            fRemaining.Reset();
            fSelectionRemaining.store(0);
        }
    }
    if (fList == nullptr)
        return;
    if (TThread::InMainThread()) {
        // The set list's lock ranks before the set's own: a caller that
        // holds one has the totals made when it lets go of its last lock.
        CallWhenThreadHoldsNoLock(&UpdateSetListTotals);
    } else {
        PostSetUpdate(0, kUpdateCodeBadge, 0, 0);
        PostSetUpdate(0, kUpdateCodeDownloads, 0, 0);
    }
}

void CNZBSet::ResetForReDownload()
{
    if (GetInUseCount() > 0)
        CurrentDownloadEngine().StopAllForMessageSet(this);
    try {
        SMessageSetOpen open(this);
        if (CArticleHeaderList* list = fHeaderList.get())
            list->ResetList();
        if (SetArticleStore* store = GetArticleStore())
            store->ClearFile();
        UpdateView();
        RecalculateCounts();
        SyncObjectCount();
        RefreshInSetList();
    } catch (...) {
        LogCurrentException("Preparing an NZB set for downloading again failed", "", GetID());
    }
}

void CNZBSet::SelectedForCurrentDownload(std::int32_t& files, std::int64_t& bytes, std::int32_t& doneFiles,
                                         std::int64_t& doneBytes)
{
    files = 0;
    bytes = 0;
    doneFiles = 0;
    doneBytes = 0;
    CArticleHeaderList* list = fHeaderList.get();
    if (fQueuedBytes <= 0 || fRunningJobs.load() <= 0 || !GetSelectionFlag() || list == nullptr || !list->IsOpen())
        return;
    list->GetDownloadSelectQueuedSize(files, bytes, doneFiles, doneBytes);
}

}  // namespace varn
