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
    // GetQueuedStatus fills three totals at once and just the set count is wanted here.
    // gMessageSets is dereferenced unchecked, so a caller tests it first, as the cap in
    // DownloadSelf does.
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
// Selection kind of NumTasksToCompleteDownload: the queued headers.
constexpr std::int16_t kTasksQueued = 0;

// Lets the shared spreading code step through this set's accounts without knowing the set's class.
// It holds a plain reference, so it is made on the stack for one operation and must not outlive
// the set. Next passes no stop account.
class NZBAccountWalk : public DownloadAccountWalk {
public:
    explicit NZBAccountWalk(CNZBSet& set) : fSet(set) {}
    CAccountObject* First() override { return fSet.GetFirstAccount(); }
    CAccountObject* FirstNormal() override { return fSet.GetFirstNormalAccount(); }
    CAccountObject* Next(CAccountObject* current) override { return fSet.GetNextAccount(current, nullptr); }

private:
    CNZBSet& fSet;
};

// A plain function without captured state, because RecalculateCounts hands over its address and it
// may run later. It therefore reads gMessageSets afresh when it runs.
void UpdateSetListTotals()
{
    if (CMessageSetList* sets = gMessageSets)
        sets->UpdateCounts();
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
    // The lambda copies wanted, so it has to be built after BeginWholeSetDownload has filled it
    // in; built earlier it would keep the initial 0.
    plan.cap = [this, wanted](bool firstOnFirstAccount, DownloadJobHandle*) {
        // A cap of 0 is given for the first job on the first account when auto-advance is on and
        // at least two sets are queued. With one queued set the real number of tasks is counted
        // instead.
        if (firstOnFirstAccount && GetHeaderSettings().PreferenceSwitch(kPrefAutoAdvanceNextNZB) &&
            gMessageSets != nullptr && QueuedSetCount() >= 2)
            return 0;
        return QueuedDownloadTasks(*this, kTasksQueued, wanted);
    };
    SetDownloadTarget target{*this, walk, [this](bool starting) { SetDownloadingNow(starting); }, {}};
    if (!SpreadToAccounts(target, plan, wanted))
        return;
    // When jobs were already running, a noAdvance call leaves before SetRetryAllowed, so the
    // engine's present retry permission stays. With nothing running, the same call switches
    // retries off and BeRelentless then returns at once.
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

// The operations NZB sets share with subscriptions (SetDownloadSpreader).

void CNZBSet::WithDownloadTarget(const std::function<void(SetDownloadTarget&)>& operation)
{
    // Walk and target live just for this call, so the operation must not keep a reference to
    // either.
    NZBAccountWalk walk(*this);
    SetDownloadTarget target{*this, walk, [this](bool starting) { SetDownloadingNow(starting); }, {}};
    operation(target);
}

// ---------------------------------------------------------------------------
// Running jobs

std::pair<std::int16_t, std::int16_t> CNZBSet::ChangeRunningJobs(bool starting)
{
    return ChangeRunningJobCount(fRunningJobs, starting);
}

// Acts on the changes from and to zero. Going 0 to 1 takes the hold and redraws the column, 1 to 2
// does neither, and 1 to 0 clears the estimate, recounts, releases the hold and starts the
// completion check. The timers belong to the main thread, so workers go through
// SetDownloadingNow_TS.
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
        // The recount reads nothing but an open header list, so it has to come before the hold is
        // released.
        ShowDownloadsEnded();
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
        PostDownloadsEnded(fID);
        // Posted after the notice that the downloads ended, which keeps the order of
        // SetDownloadingNow: recount first, then let go of the set.
        PostSetUpdate(fID, kUpdateCodeReleaseDownloadHold, 0, 0);
    }
}

void CNZBSet::ShowDownloadsEnded()
{
    // Nothing may escape from here: SetDownloadingNow still has to release the hold and start the
    // completion timer after this call.
    try {
        RecalculateCounts();
        RedrawCounts(true, true, true, false);
        RefreshView();
        UpdateToolbar();
    } catch (...) {
        LogCurrentException("Showing the end of an NZB set's downloads failed", "", GetID());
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
    // A failed job leaves the count just like a successful one; otherwise the count would not get
    // back to 0 and the hold would stay taken.
    SetDownloadingNow_TS(false);
}

void CNZBSet::BeenStopped()
{
    fRemaining.Reset();
    RedrawCounts(true, true, true, false);
    StopRelentlessTimer();
}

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
    // Jobs started again since the timer was set. Their own end starts a new check, so this one is
    // dropped.
    if (fRunningJobs.load() > 0) {
        StopNotifyTimer();
        return;
    }
    if (CurrentDownloadEngine().PostProcessingBusyWithSet(this)) {
        ScheduleNotify();  // asks again at the next firing
        return;
    }
    // Post-processing may have changed what the files show (a repair or an
    // extraction that failed).
    ShowDownloadsEnded();
    if (NothingLeftToFetch())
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
    // The timer is set again before the retry runs, so that a StopRelentlessTimer inside
    // BeRelentless cancels the new timer. In the other order a finished set would be armed again
    // after it had been stopped.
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
    if (NothingLeftToFetch()) {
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
        // Paused connections count as taken. With 8 wanted, 5 active and 3 paused leave nothing to
        // add, while 5 active and 2 paused let the retry go on. Without a running connection these
        // checks are skipped.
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
        // Must be read before FillCounts overwrites fQueuedBytes; the difference is what was
        // fetched since the last recount.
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
                        // With 900 bytes queued before and 700 now, 200 were fetched: a selection
                        // of 500 drops to 300, and one of 150 drops to 0 and is measured again
                        // below.
                        const std::int64_t fetched = oldQueued - fQueuedBytes;
                        selection = selection < fetched ? 0 : selection - fetched;
                    }
                    // Zero stands for both "not measured yet" and "used up", and either way the
                    // header list is asked for the selection's real remainder.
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
            // Reached when nothing is queued, the set is paused or no connection runs. A speed of
            // 0 on a running connection does not come here, so the last estimate stays.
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
    // The jobs are stopped first, before the header list and the stored articles they work on are
    // reset.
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
    // Cleared up front, so each early return below reports an empty selection.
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
