// The download side of subscriptions: whole-set downloads spread as jobs
// over the accounts of the subscription's newsgroups (the spreading is the
// one NZB sets use), the running-job count with the download hold that keeps
// the set open while jobs use it, and the selection a download works on.
#include "sets/CNewsSet.h"

#include "foundation/TThread.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"
#include "platform/MainThreadQueue.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSetList.h"
#include "sets/SetDownloadSpreader.h"
#include "store/CAccountObject.h"

#include <algorithm>

namespace varn {

namespace {

// Selection kind of NumTasksToCompleteDownload: the queued headers.
constexpr std::int16_t kTasksQueued = 0;
// Preference: retry failed downloads.
constexpr std::int32_t kPrefRetryFailed = 3218;

// The accounts of a subscription in the order of its newsgroups, each
// account once.
class NewsAccountWalk : public DownloadAccountWalk {
public:
    explicit NewsAccountWalk(CNewsSet& set) : fSet(set) {}
    CAccountObject* First() override
    {
        CNewsgroupObject* first = fSet.GetFirstGroup();
        return first != nullptr ? first->GetAccount() : nullptr;
    }
    CAccountObject* FirstNormal() override { return fSet.GetFirstNormalAccount(); }
    CAccountObject* Next(CAccountObject* current) override
    {
        CNewsgroupObject* first = fSet.GetFirstGroup();
        if (first == nullptr || current == nullptr)
            return nullptr;
        // The group that brought the current account into the walk.
        CNewsgroupObject* group = fSet.GetFirstGroupForAccount(current->GetID());
        if (group == nullptr)
            return nullptr;
        for (CNewsgroupObject* next = fSet.GetNextGroup(group, first); next != nullptr;
             next = fSet.GetNextGroup(next, first)) {
            if (CAccountObject* account = next->GetAccount())
                return account;
        }
        return nullptr;
    }

private:
    CNewsSet& fSet;
};

}  // namespace

void CNewsSet::DownloadAvailability(std::int16_t& free, std::int16_t& wanted)
{
    NewsAccountWalk walk(*this);
    varn::DownloadAvailability(walk, CurrentDownloadEngine(), free, wanted);
}

void CNewsSet::DownloadSelf(bool noAdvance, bool advance)
{
    DownloadEngine& engine = CurrentDownloadEngine();
    SMessageSetOpen open(this);
    SetSelectionFlag(false);
    NewsAccountWalk walk(*this);
    SpreadPlan plan;
    std::int16_t wanted = 0;
    bool running = false;
    if (!BeginWholeSetDownload(this, walk, engine, noAdvance, advance, plan, wanted, running))
        return;
    // At the cap the job making ends and the download closes as usual.
    plan.capEndsMakingOnly = true;
    plan.cap = [this, wanted](bool, DownloadJobHandle*) { return QueuedDownloadTasks(*this, kTasksQueued, wanted); };
    SpreadDownloadJobs(plan, walk, engine, wanted, [this](bool starting) { SetDownloadingNow(starting); });
    if (!noAdvance)
        engine.SetRetryAllowed(true);
    else if (!running)
        engine.SetRetryAllowed(false);
    StartProgress();
    UpdateTotalProgress();
    RedrawCounts(true, true, true, false);
    if (running && gMessageSets != nullptr)
        gMessageSets->UpdateGlobalProgressTotals(false);
}

// The operations subscriptions share with NZB sets (SetDownloadSpreader).

void CNewsSet::WithDownloadTarget(const std::function<void(SetDownloadTarget&)>& operation)
{
    NewsAccountWalk walk(*this);
    SetDownloadRows rows;
    rows.closingStartsProgress = true;
    rows.fileKindCapAtLeastOne = true;
    rows.listKeepsRetry = true;
    rows.articleStopsAdvance = true;
    SetDownloadTarget target{*this, walk, [this](bool starting) { SetDownloadingNow(starting); }, rows};
    operation(target);
}

void CNewsSet::SelectedForCurrentDownload(std::int32_t& files, std::int64_t& bytes, std::int32_t& doneFiles,
                                          std::int64_t& doneBytes)
{
    files = 0;
    bytes = 0;
    doneFiles = 0;
    doneBytes = 0;
    CArticleHeaderList* list = fHeaderList.get();
    if (fQueuedBytes == 0 || !DownloadInProgress() || !GetSelectionFlag() || list == nullptr || !list->IsOpen())
        return;
    list->GetDownloadSelectQueuedSize(files, bytes, doneFiles, doneBytes);
}

// ---------------------------------------------------------------------------
// Running jobs and the download hold

std::pair<std::int16_t, std::int16_t> CNewsSet::AdjustRunningDownloads(bool raise)
{
    return ChangeRunningJobCount(fRunningDownloads, raise);
}

void CNewsSet::SetDownloadingNow(bool downloading)
{
    if (!TThread::InMainThread()) {
        SetDownloadingNow_TS(downloading);
        return;
    }
    const auto [before, after] = AdjustRunningDownloads(downloading);
    if (before == 0 && after > 0)
        fDownloadHold.Take(*this);
    if ((before == 0 || after == 0) && sMessageSetList != nullptr)
        sMessageSetList->RefreshObjectColumn(this, kProgressColumn);
    if (after == 0 && before > 0) {
        fSelectionRemaining = 0;
        fRemaining.Reset();
        fDownloadHold.Release(*this);
        StartNotifyTimer();
    }
}

void CNewsSet::SetDownloadingNow_TS(bool downloading)
{
    if (TThread::InMainThread()) {
        SetDownloadingNow(downloading);
        return;
    }
    const auto [before, after] = AdjustRunningDownloads(downloading);
    if (before == 0 && after > 0) {
        fDownloadHold.Take(*this);
        PostSetUpdate(fID, kUpdateCodeProgressColumn, kProgressColumn, 0);
    } else if (after == 0 && before > 0) {
        fRemaining.Reset();
        // The timers are the main thread's: the set is looked up again
        // there, so a set deleted meanwhile is left alone.
        const std::int32_t id = fID;
        platform::MainThreadQueue::Shared().Post([id]() {
            if (gMessageSets == nullptr)
                return;
            if (auto* set = dynamic_cast<CNewsSet*>(gMessageSets->GetObjectByID(id)))
                set->StartNotifyTimer();
        });
        // The main thread lets the set go (update code 40).
        PostSetUpdate(fID, kUpdateCodeProgressColumn, kProgressColumn, 0);
        PostDownloadsEnded(fID);
        PostSetUpdate(fID, kUpdateCodeReleaseDownloadHold, 0, 0);
    }
}

void CNewsSet::KeepSetOpenForDownloads(bool hold)
{
    fDownloadHold.Keep(*this, hold, fRunningDownloads.load());
}

// ---------------------------------------------------------------------------
// Timers

void CNewsSet::StartNotifyTimer()
{
    if (fNotifyTimer == 0)
        ScheduleNotify();
}

void CNewsSet::ScheduleNotify()
{
    ScheduleSetTimer(fNotifyTimer, kNotifySeconds, GetID(), "The completion check of a subscription failed",
                     [this]() { Notify(); });
}

void CNewsSet::StopNotifyTimer()
{
    CancelSetTimer(fNotifyTimer);
}

void CNewsSet::Notify()
{
    if (DownloadInProgress()) {
        StopNotifyTimer();
        return;
    }
    if (CurrentDownloadEngine().PostProcessingBusyWithSet(this)) {
        ScheduleNotify();  // asks again at the next firing
        return;
    }
    if (NothingLeftToFetch())
        PostSetUpdate(fID, kUpdateCodeNothingToDo, 0, 0);
    StopNotifyTimer();
}

void CNewsSet::StartRelentlessTimer()
{
    if (fRetryTimer != 0 || !GetHeaderSettings().PreferenceSwitch(kPrefRetryFailed))
        return;
    ScheduleRetry();
}

void CNewsSet::ScheduleRetry()
{
    ScheduleSetTimer(fRetryTimer, kRetrySeconds, GetID(), "Retrying the download of a subscription failed",
                     [this]() {
                         ScheduleRetry();
                         BeRelentless();
                     });
}

void CNewsSet::StopRelentlessTimer()
{
    CancelSetTimer(fRetryTimer);
}

void CNewsSet::BeRelentless()
{
    DownloadEngine& engine = CurrentDownloadEngine();
    if (DownloadInProgress() || fPaused || !engine.RetryAllowed())
        return;
    if (NothingLeftToFetch() ||
        platform::UserDefaultsStore::Standard().BoolForKey(kGlobalOfflineKey)) {
        StopRelentlessTimer();
        return;
    }
    if (engine.ConnectionRunning()) {
        std::int16_t free = 0;
        std::int16_t wanted = 0;
        DownloadAvailability(free, wanted);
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

}  // namespace varn
