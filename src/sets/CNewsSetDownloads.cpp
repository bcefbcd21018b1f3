// The download side of subscriptions: whole-set downloads spread as jobs
// over the accounts of the subscription's newsgroups (the spreading is the
// one NZB sets use), the running-job count with the download hold that keeps
// the set open while jobs use it, and the selection a download works on.
#include "sets/CNewsSet.h"

#include "foundation/TThread.h"
#include "headers/CArticleHeaderList.h"
#include "sets/CMessageSetList.h"
#include "sets/SetDownloadSpreader.h"
#include "store/CAccountObject.h"

#include <algorithm>

namespace varn {

namespace {

// Selection kind of NumTasksToCompleteDownload: the queued headers.
constexpr std::int16_t kTasksQueued = 0;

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
    plan.cap = [this, wanted](bool, DownloadJobHandle*) {
        CArticleHeaderList* list = GetFullHeadersPtr();
        if (list == nullptr || !list->IsOpen())
            return 0;
        return list->NumTasksToCompleteDownload(kTasksQueued, wanted, true, false);
    };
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
        // The main thread lets the set go (update code 40).
        PostSetUpdate(fID, kUpdateCodeProgressColumn, kProgressColumn, 0);
        PostSetUpdate(fID, kUpdateCodeReleaseDownloadHold, 0, 0);
    }
}

void CNewsSet::KeepSetOpenForDownloads(bool hold)
{
    fDownloadHold.Keep(*this, hold, fRunningDownloads.load());
}

}  // namespace varn
