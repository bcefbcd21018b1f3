/*
 * Carries progress from a network thread to a row in the window. Workers change fields and add
 * entries to a small queue under fQueueLock; UpdateState copies both into a Snapshot, empties the
 * queue, and Apply then changes the row without holding that lock throughout. A tracker serves
 * either one thread's action or the download of a whole set, whose scope text and speed come from
 * the set. Closing a tracker only marks it: DeleteIfNecessary tells when it may go, and
 * AboutToBeDeleted cuts its links to the set, the owner and the row.
 */
#include "network/CThreadProgressTracker.h"

#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/NetworkClock.h"
#include "foundation/StringExtensions.h"
#include "foundation/TThread.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/HeaderMessageSet.h"
#include "network/TNetworkThread.h"
#include "network/TrackerViews.h"
#include "platform/MainThreadQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

namespace varn {

namespace {

// The last speed refresh of each followed set.
TMutex sSpeedTimesLock;
// Keyed by set and not by tracker, so the threads that download for one set share a single refresh
// interval.
std::map<HeaderMessageSet*, std::int64_t> sSpeedTimes;

bool InMainThread()
{
    return platform::MainThreadQueue::InMainThread();
}

// Cuts text to at most max bytes on a character boundary.
std::string CutText(const char* text, std::size_t max)
{
    if (!text)
        return {};
    std::size_t length = std::strlen(text);
    if (length <= max)
        return std::string(text, length);
    length = max;
    // Steps back while the byte at the cut is a UTF-8 continuation byte. Text of "abcd" and a
    // two-byte character, cut at 5, lands on the character's second byte and comes back as "abcd".
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return std::string(text, length);
}

}  // namespace

// What one update pass shows, copied under the queue lock.
struct CThreadProgressTracker::Snapshot {
    Entry entries[kQueueSize];
    int count = 0;
    // -1 means no end of progress is queued; Apply's test for earlier entries is then false for
    // every index.
    int endIndex = -1;
    std::string name, action, scope;
    std::int16_t scopeIndex = 0;
    bool tempText = false;
    std::int64_t total = 0, value = 0, increment = 0;
    std::int32_t speed = 0;
};

CThreadProgressTracker::CThreadProgressTracker(TNetworkThread* owner, const char* action, std::int64_t total,
                                               bool update, bool upload)
    : fSetDownload(false), fUpload(upload)
{
    fAction = CutText(action, kTextMax);
    fTotal = total;
    // Must be set before Init, which chooses between the bar and the arrows by it.
    fUpdate = update;
    Init(owner);
}

CThreadProgressTracker::CThreadProgressTracker(TNetworkThread* owner, HeaderMessageSet* set)
    : fSetDownload(set != nullptr), fUpload(false)
{
    // Without a set the tracker does not count as a set download, and the scope formats stay empty
    // because ComputeScope does not reach them.
    fSet = set;
    if (set) {
        fOneConnectionFormat = GetLocalizedCText(3210, 11);
        fConnectionsFormat = GetLocalizedCText(3210, 10);
    }
    Init(owner);
}

void CThreadProgressTracker::Init(TNetworkThread* owner)
{
    fOwner = owner;
    SMutexLock lock(fQueueLock);
    QueueStartUpdates();
}

CThreadProgressTracker::~CThreadProgressTracker()
{
    // An update tracker deleted without being finished or closed is still
    // the one its set remembers: the set forgets it (only if it is this
    // one), so that no reader of the set reaches a deleted tracker.  A set
    // download's tracker is never remembered.
    HeaderMessageSet* set = fSet.exchange(nullptr);
    if (set && fUpdate.load()) {
        try {
            GetTrackerViews().SetProgressTracker(set, this, false);
        } catch (...) {
            // Nothing may leave a destructor; forgetting is all there is.
        }
    }
    // A tracker deleted while still on a row (its thread went without
    // closing it first, as at quit) leaves the row's window, which would
    // otherwise go on asking it.  Trackers are deleted on the main thread,
    // where the window lives.
    if (fRow.load() != nullptr && InMainThread()) {
        try {
            GetTrackerViews().RemoveTracker(this);
        } catch (...) {
            // Nothing may leave a destructor.
        }
        fRow = nullptr;
    }
}

void CThreadProgressTracker::QueueStartUpdates()
{
    // The order matters: the row has to be added before it can begin.
    // SetUpdateTrackerForMessageSet also relies on the begin entry being in slot 1.
    Queue(kAny, kAddToWindow);
    Queue(kAny, fUpdate ? kBeginArrows : kBegin);
}

// ---- The queue ----

void CThreadProgressTracker::Queue(std::uint16_t target, std::uint16_t item, std::uint8_t value, bool allowDuplicate)
{
    // The caller holds fQueueLock. Entries are contiguous and the first kEmpty ends the queue, so
    // this finds both the length and the next free slot.
    int used = 0;
    while (used < kQueueSize && fQueue[used].item != kEmpty)
        ++used;
    if (!allowDuplicate)
        for (int i = 0; i < used; ++i)
            if (fQueue[i].target == target && fQueue[i].item == item)
                return;
    // A speed update and a speed hiding cancel each other.
    if (target == kSpeed && (item == kUpdate || item == kHidden)) {
        // The newer of the two wins. The older entry is marked kCancelled and not emptied, because
        // a hole would end the queue early for its readers.
        const std::uint16_t opposite = item == kUpdate ? kHidden : kUpdate;
        for (int i = 0; i < used; ++i)
            if (fQueue[i].target == kSpeed && fQueue[i].item == opposite)
                fQueue[i].item = kCancelled;
    }
    // When the queue is full the last entry is overwritten; the earlier ones, with the start
    // updates among them, are kept.
    const int slot = used < kQueueSize ? used : kQueueSize - 1;
    fQueue[slot] = Entry{target, item, value};
}

std::vector<CThreadProgressTracker::Entry> CThreadProgressTracker::QueuedEntries() const
{
    // A copy taken under the lock; cancelled entries are included, since only an empty one stops
    // the loop.
    SMutexLock lock(fQueueLock);
    std::vector<Entry> entries;
    for (const Entry& entry : fQueue) {
        if (entry.item == kEmpty)
            break;
        entries.push_back(entry);
    }
    return entries;
}

// ---- Worker side ----

std::int32_t CThreadProgressTracker::SpeedToShow(bool now)
{
    // Returns -1 when the last refresh is too recent, and otherwise the speed in bytes rounded
    // down to whole KB: for a set, 5000 becomes 4 * 1024 = 4096.
    const std::int64_t ms = network::NowMilliseconds();
    HeaderMessageSet* set = fSetDownload ? fSet.load() : nullptr;
    if (set) {
        SMutexLock lock(sSpeedTimesLock);
        auto found = sSpeedTimes.find(set);
        if (!now && found != sSpeedTimes.end() && ms - found->second < kSpeedIntervalMs)
            return -1;
        // A forced refresh passes the interval test but still restarts the interval for the other
        // trackers of the set.
        sSpeedTimes[set] = ms;
    } else {
        // 0 stands for no refresh yet, so the first one goes through.
        const std::int64_t last = fLastSpeedMs.load();
        if (!now && last != 0 && ms - last < kSpeedIntervalMs)
            return -1;
        fLastSpeedMs = ms;
    }
    // Whole KB per second.
    if (set)
        return GetTrackerViews().SetSpeed(set) / 1024 * 1024;
    // Without an owner the speed is 0, which is still shown, unlike -1.
    TNetworkThread* owner = fOwner.load();
    if (!owner)
        return 0;
    const float rate = fUpload ? owner->GetUploadRate() : owner->GetDownloadRate();
    // The fraction is dropped before the multiplication, so a rate of 4.9 gives 4096.
    return std::int32_t(rate) * 1024;
}

void CThreadProgressTracker::ResetSpeedTimes()
{
    SMutexLock lock(sSpeedTimesLock);
    sSpeedTimes.clear();
}

void CThreadProgressTracker::MessageFromThread(std::int32_t code, void* argument, void* second)
{
    // What needs no lock, or calls out, happens first.
    std::int32_t speed = -1;
    // The cancel check may throw, and the speed calls out to the views and takes another lock, so
    // neither is done while fQueueLock is held.
    switch (code) {
    case kCheckForCancelMessage:
        CheckForCancel();
        return;
    case kSpeedMessage:
    case kSpeedNowMessage:
        speed = SpeedToShow(code == kSpeedNowMessage);
        // Too early for a refresh: the message is dropped and fSpeed keeps its value.
        if (speed < 0)
            return;
        break;
    default:
        break;
    }
    bool endProgress = false;
    {
        SMutexLock lock(fQueueLock);
        // A closed tracker drops every message that gets this far; the cancel check above still
        // works.
        if (fClosed)
            return;
        switch (code) {
        case kProgressMessage: {
            // The pointer must match the code: 32 bits for an amount, 64 for a total or value, 16
            // for a text index, 8 for the reset byte. Null counts as 0.
            const std::int32_t amount = argument ? *static_cast<std::int32_t*>(argument) : 0;
            fValue += amount;
            // fValue is the absolute position, while fIncrement collects what has been added since
            // a pass last took it.
            fIncrement += amount;
            Queue(kProgress, kUpdate);
            break;
        }
        case kSpeedMessage:
        case kSpeedNowMessage:
            fSpeed = speed;
            Queue(kSpeed, kUpdate);
            break;
        case kHideSpeedMessage: Queue(kSpeed, kHidden); break;
        case kCancelMessage:
            // Only sets the flag; the worker is stopped when it next sends kCheckForCancelMessage.
            if (fCanCancel)
                fCancelRequested = true;
            break;
        case kArrowsOnMessage: Queue(kArrows, kUpdate); break;
        case kArrowsOffMessage: Queue(kArrows, kHidden); break;
        case kPartRetrievedMessage: Queue(kAction, kUpdate); break;
        case kSetTotalMessage:
            fTotal = argument ? *static_cast<std::int64_t*>(argument) : 0;
            // A second argument of 1 starts the value again from zero; otherwise the progress made
            // so far is kept under the new total.
            if (second && *static_cast<std::uint8_t*>(second) == 1) {
                fValue = 0;
                fIncrement = 0;
            }
            Queue(kAny, kTotal);
            break;
        case kSetValueMessage:
            fValue = argument ? *static_cast<std::int64_t*>(argument) : 0;
            // The absolute value replaces whatever was collected, so a pending increment must not
            // be added on top.
            fIncrement = 0;
            Queue(kProgress, kValue);
            break;
        // Apply treats kValue like kUpdate for the arrows, except that it does not skip it ahead
        // of an end of progress.
        case kArrowsWithCancelMessage: Queue(kArrows, kValue); break;
        case kHideProgressBarMessage: Queue(kProgress, kHidden); break;
        case kReZeroTotalMessage:
            if (fTotal >= 1)
                Queue(kAny, kTotalZeroValue);
            break;
        case kCancelStateMessage: Queue(kAny, kCancelState); break;
        case kActionIndexMessage:
            fActionIndex = argument ? *static_cast<std::int16_t*>(argument) : 0;
            Queue(kAction, kUpdate);
            break;
        case kScopeIndexMessage:
            fScopeIndex = argument ? *static_cast<std::int16_t*>(argument) : 0;
            Queue(kScope, kUpdate);
            break;
        case kBeginProgressMessage: Queue(kAny, kBegin); break;
        case kEndProgressMessage:
            Queue(kAny, kEnd);
            // The change is announced after the block, when the lock has been released.
            endProgress = true;
            break;
        case kResetProgressMessage:
            Queue(kAny, kReset, argument ? *static_cast<std::uint8_t*>(argument) : 0);
            break;
        case kBeginArrowsMessage: Queue(kAny, kBeginArrows); break;
        default: break;   // 1004, 1005, 1010 to 1015: for the article and collection trackers
        }
    }
    if (endProgress)
        PostTrackerChanged();
}

void CThreadProgressTracker::CheckForCancel()
{
    // A request made while cancelling was allowed has no effect as long as fCanCancel is off.
    if (fCancelRequested.load() && fCanCancel.load())
        throw OSErr(kUserCanceledErr);
}

bool CThreadProgressTracker::StoreText(std::string& field, const char* text)
{
    // The caller holds fQueueLock. False tells it to queue nothing, as the tracker is closed.
    if (fClosed)
        return false;
    field = CutText(text, kTextMax);
    return true;
}

void CThreadProgressTracker::SetActionString(const char* text)
{
    SMutexLock lock(fQueueLock);
    if (!StoreText(fAction, text))
        return;
    // An index left standing would make the next pass replace this text with the localized one.
    fActionIndex = 0;
    fTempText = false;
    Queue(kAction, kUpdate);
}

void CThreadProgressTracker::SetScopeString(const char* text)
{
    SMutexLock lock(fQueueLock);
    if (!StoreText(fScope, text))
        return;
    // ComputeScope prefers an index to the stored text, so the index has to go.
    fScopeIndex = 0;
    Queue(kScope, kUpdate);
}

void CThreadProgressTracker::SetNameString(const char* text)
{
    SMutexLock lock(fQueueLock);
    if (StoreText(fName, text))
        Queue(kName, kUpdate);
}

void CThreadProgressTracker::SetTempString(const char* text)
{
    SMutexLock lock(fQueueLock);
    if (!StoreText(fAction, text))
        return;
    fActionIndex = 0;
    fTempText = true;
    Queue(kAction, kUpdate);
    // Apart from the action, the row's look is queued; Apply passes it fTempText, which is true
    // here and false after MakePermanent.
    Queue(kTemporaryLook, kValue);
}

void CThreadProgressTracker::SetTemporary()
{
    SMutexLock lock(fQueueLock);
    if (fClosed)
        return;
    fTemporary = true;
    // Both the tracker's remaining life and that of its indicator are counted from this moment.
    fTemporarySince = network::NowTicks();
    Queue(kArrows, kHidden);
    Queue(kProgress, kHidden);
    Queue(kSpeed, kHidden);
    Queue(kStopButton, kHidden);
}

void CThreadProgressTracker::DeleteTemporary()
{
    // Only a request, ignored unless the tracker is temporary. DeleteIfNecessary grants it once
    // kTemporaryLifeTicks have passed.
    if (fTemporary.load())
        fDeleteRequested = true;
}

void CThreadProgressTracker::DeleteInMainThread()
{
    SMutexLock lock(fQueueLock);
    // Nothing is deleted here: the mark makes later messages drop out and lets DeleteIfNecessary
    // answer true without waiting for an age.
    fClosed = true;
}

void CThreadProgressTracker::MakePermanent()
{
    HeaderMessageSet* forgetFor = nullptr;
    {
        SMutexLock lock(fQueueLock);
        // Reopens a closed tracker even if it is not temporary; the rest applies to temporary
        // ones.
        fClosed = false;
        if (!fTemporary)
            return;
        fTemporary = false;
        fDeleteRequested = false;
        fTempText = false;
        Queue(kTemporaryLook, kValue);
        fUpdate = false;
        // Copied under the lock and used after it, so that the views are not called while
        // fQueueLock is held.
        forgetFor = fSet.load();
    }
    KillUpdateProgressIndicator();
    if (forgetFor) {
        if (InMainThread())
            GetTrackerViews().SetProgressTracker(forgetFor, this, false);
        else
            platform::MainThreadQueue::Shared().Post(
                [forgetFor, this] { GetTrackerViews().SetProgressTracker(forgetFor, this, false); });
        PostGlobalUpdate(kRefreshColumnUpdateCode, forgetFor->GetID(), 1);
    }
}

void CThreadProgressTracker::ArticleRetrieved()
{
    if (!fSetDownload)
        return;
    // The count rises even on a closed tracker. The scope is queued because its text contains the
    // count.
    ++fRetrieved;
    SMutexLock lock(fQueueLock);
    if (!fClosed)
        Queue(kScope, kUpdate);
}

void CThreadProgressTracker::PostTrackerChanged()
{
    PostGlobalUpdate(kTrackerChangedUpdateCode);
}

void CThreadProgressTracker::TS_DoArrows()
{
    // On the main thread the row is changed directly. A worker goes through the queue and makes at
    // most two attempts at the lock, one second apart, then gives up without blocking on it.
    if (InMainThread()) {
        if (ProgressRow* row = fRow.load()) {
            row->setArrows(true);
            row->setCanCancel(true);
        }
        fArrowsMode = true;
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        SMutexTryLock lock(fQueueLock);
        if (!lock.IsLocked())
            continue;
        // A closed tracker lets go of its row instead of queueing for it.
        if (fClosed) {
            fRow = nullptr;
            fArrowsMode = false;
            return;
        }
        Queue(kArrows, kUpdate);
        // Released by hand so that the announcement is posted outside the lock.
        lock.UnLock();
        PostTrackerChanged();
        return;
    }
}

// A change of the cancel state from a worker queues the cancel-state update:
// the arrows update would turn the indicator on as a side effect.
void CThreadProgressTracker::TS_SetCanCancel(bool canCancel)
{
    // Stored before the row is looked at, so DoCancel and CheckForCancel follow it even when there
    // is no row.
    fCanCancel = canCancel;
    if (!fRow.load())
        return;
    if (InMainThread()) {
        if (ProgressRow* row = fRow.load())
            row->setCanCancel(canCancel);
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        SMutexTryLock lock(fQueueLock);
        if (!lock.IsLocked())
            continue;
        if (fClosed && attempt == 1) {
            fRow = nullptr;
            fArrowsMode = false;
            return;
        }
        // One entry is enough for several changes, since Apply reads fCanCancel when it runs and
        // so shows the latest state.
        Queue(kAny, kCancelState, 0, false);
        lock.UnLock();
        PostTrackerChanged();
        return;
    }
}

void CThreadProgressTracker::ChangeMessageSet(HeaderMessageSet* set)
{
    if (!fSetDownload)
        return;
    // Null only detaches the set: counts, texts and the row stay, and ComputeScope falls back to
    // the stored scope.
    if (!set) {
        fSet = nullptr;
        return;
    }
    HeaderMessageSet* old = nullptr;
    {
        // The reset, the new start updates and the new set go in under one lock, so a pass cannot
        // take a queue in which old entries are mixed with the new start.
        SMutexLock lock(fQueueLock);
        old = fSet.load();
        fKeptTotal = 0;
        fRetrieved = 0;
        fTotal = fValue = fIncrement = 0;
        fSpeed = 0;
        fName.clear();
        fScope.clear();
        fAction.clear();
        fActionIndex = fScopeIndex = 0;
        for (Entry& entry : fQueue)
            entry = Entry{};
        // Queued into the emptied queue, so they are again its first two entries.
        QueueStartUpdates();
        fSet = set;
    }
    // The old row goes; the next pass adds a new one for the new set.
    // Posted from a worker, the removal may run after the tracker went:
    // then the tracker's deletion already took it off its row.
    auto removeRow = [this, old, alive = std::weak_ptr<void>(fAlive)] {
        if (alive.expired())
            return;
        GetTrackerViews().RemoveTracker(this);
        fRow = nullptr;
        if (old)
            GetTrackerViews().RefreshRowsForSet(old);
    };
    if (InMainThread())
        removeRow();
    else
        platform::MainThreadQueue::Shared().Post(removeRow);
}

void CThreadProgressTracker::SetUpdateTrackerForMessageSet(HeaderMessageSet* set)
{
    // The exchange hands back the former set; it must forget this tracker, or it would still point
    // to it while the tracker reports on another set.
    HeaderMessageSet* previous = fSet.exchange(set);
    if (previous && previous != set) {
        KillUpdateProgressIndicator();
        GetTrackerViews().SetProgressTracker(previous, this, false);
    }
    fUpdate = true;
    if (set) {
        GetTrackerViews().SetProgressTracker(set, this, true);
        GetTrackerViews().RefreshProgressColumn(set);
    }
    SMutexLock lock(fQueueLock);
    // If the start updates have not been shown yet, the begin in slot 1 becomes one with arrows,
    // as for a tracker made as an update tracker.
    if (fQueue[1].item == kBegin)
        fQueue[1].item = kBeginArrows;
}

void CThreadProgressTracker::UpdateFinishedForMessageSet(HeaderMessageSet* set)
{
    // Ignored unless this tracker still serves that very set, so a late call cannot take away
    // another set's display.
    if (!set || fSet.load() != set || fClosed.load())
        return;
    KillUpdateProgressIndicator();
    GetTrackerViews().SetProgressTracker(set, this, false);
    GetTrackerViews().RefreshProgressColumn(set);
    // With the set cleared, neither the destructor nor AboutToBeDeleted withdraws the tracker from
    // it a second time.
    fSet = nullptr;
}

void CThreadProgressTracker::InitQueued()
{
    HeaderMessageSet* set = fSet.load();
    if (!fSetDownload || !set)
        return;
    // The views are asked before the lock is taken.
    const std::int64_t bytes = GetTrackerViews().QueuedDownloadBytes(set);
    SMutexLock lock(fQueueLock);
    // A total that a worker has set already is kept. The unit is lines of 130 bytes: 13,000 queued
    // bytes make 100.
    if (fTotal == 0)
        fTotal = bytes / 130;
}

// ---- Main thread ----

bool CThreadProgressTracker::DeleteIfNecessary() const
{
    // A closed tracker skips the waiting time; an open one must be temporary, have been asked to
    // go and be old enough.
    if (!fClosed.load()) {
        if (!fTemporary.load() || !fDeleteRequested.load())
            return false;
        SMutexLock lock(fQueueLock);
        if (network::NowTicks() - fTemporarySince <= kTemporaryLifeTicks)
            return false;
    }
    // Not while a worker is inside a group of changes: the next pass asks
    // again.
    if (fClientLock.TryLock() != 0)
        return false;
    // The lock was taken only to see whether it was free, so it is given back at once.
    fClientLock.Unlock();
    return true;
}

void CThreadProgressTracker::AboutToBeDeleted()
{
    HeaderMessageSet* set = nullptr;
    TNetworkThread* owner = nullptr;
    {
        // Taking fClientLock as well waits for a worker inside a group of changes. The pointers
        // are swapped for null here and the calls made afterwards with the copies.
        SMutexLock queue(fQueueLock);
        SMutexLock client(fClientLock);
        fClosed = true;
        set = fSet.exchange(nullptr);
        owner = fOwner.exchange(nullptr);
    }
    KillUpdateProgressIndicator();
    if (set) {
        GetTrackerViews().SetProgressTracker(set, this, false);
        GetTrackerViews().RefreshProgressColumn(set);
    }
    // Tells the owner, through the copy taken above, that this tracker is about to go.
    if (owner)
        owner->ThreadTrackerGoingAway(this);
    if (fRow.load())
        GetTrackerViews().RemoveTracker(this);
    fRow = nullptr;
}

void CThreadProgressTracker::SetProgressViewController(ProgressRow* row)
{
    fRow = row;
}

void CThreadProgressTracker::SetUpdateProgressIndicator(void* indicator)
{
    {
        SMutexLock lock(fIndicatorLock);
        fIndicator = indicator;
        // Stays true after the indicator has gone; IsUpdating uses it to tell "not made yet" from
        // "taken away".
        if (indicator)
            fHadIndicator = true;
    }
    if (!indicator)
        return;
    if (TNetworkThread* owner = fOwner.load())
        owner->SetCircularProgress(indicator);
    if (HeaderMessageSet* set = fSet.load())
        GetTrackerViews().RefreshProgressColumn(set);
    GetTrackerViews().RedrawIndicator(indicator);
}

void* CThreadProgressTracker::GetUpdateProgressIndicator() const
{
    SMutexLock lock(fIndicatorLock);
    return fIndicator;
}

void CThreadProgressTracker::KillUpdateProgressIndicator()
{
    void* indicator = nullptr;
    {
        SMutexLock lock(fIndicatorLock);
        // Read and cleared under one lock, so of two callers only one gets the indicator to
        // remove.
        indicator = fIndicator;
        fIndicator = nullptr;
    }
    if (!indicator)
        return;
    if (TNetworkThread* owner = fOwner.load())
        owner->ForgetCircularProgress();
    // Views are handled on the main thread. The posted task captures the indicator and not the
    // tracker, so it does not depend on the tracker's life.
    if (InMainThread())
        GetTrackerViews().RemoveIndicator(indicator);
    else
        platform::MainThreadQueue::Shared().Post([indicator] { GetTrackerViews().RemoveIndicator(indicator); });
}

bool CThreadProgressTracker::IsUpdating() const
{
    if (!fUpdate.load())
        return false;
    SMutexLock lock(fIndicatorLock);
    // True while the indicator exists or before the first one was made; once it has been taken
    // away the update no longer counts as running.
    return fIndicator != nullptr || !fHadIndicator;
}

void CThreadProgressTracker::DoCancel()
{
    if (!fCanCancel.load())
        return;
    // Set before the owner is stopped, so a worker that checks in the meantime already finds the
    // request.
    fCancelRequested = true;
    TNetworkThread* owner = fOwner.load();
    if (!owner)
        return;
    HeaderMessageSet* set = fSet.load();
    // An update tracker also aborts the loading of its set, if one is under way.
    if (fUpdate.load() && set && GetTrackerViews().IsLoading(set))
        GetTrackerViews().AbortLoading(set);
    owner->StopAll();
    if (fSetDownload && set) {
        // Lives to the end of the block and so spans the StopAllForSet call.
        SMessageSetOpen open(set);
        GetTrackerViews().StopAllForSet(set);
    }
}

// ---- The update pass ----

void CThreadProgressTracker::UpdateState()
{
    // Lets one pass run at a time; a second call, also one made from within Apply, returns at
    // once.
    bool expected = false;
    if (!fUpdating.compare_exchange_strong(expected, true))
        return;
    Snapshot snapshot;
    bool taken = false;
    {
        // The pass does not wait for a worker: if the lock is taken, the entries stay queued for
        // the next pass.
        SMutexTryLock lock(fQueueLock);
        if (lock.IsLocked() && !fClosed) {
            taken = true;
            for (const Entry& entry : fQueue) {
                if (entry.item == kEmpty)
                    break;
                // Remembers the first end of progress only, as an index into the copied entries.
                if (entry.item == kEnd && snapshot.endIndex < 0)
                    snapshot.endIndex = snapshot.count;
                snapshot.entries[snapshot.count++] = entry;
            }
            // Emptied under the lock that covered the copy, so no entry is lost or applied twice.
            for (Entry& entry : fQueue)
                entry = Entry{};
            // The localized text replaces fAction itself, so GetActionString returns it from now
            // on.
            if (fActionIndex != 0)
                fAction = GetLocalizedCText(6100, fActionIndex);
            snapshot.name = fName;
            snapshot.action = fAction;
            snapshot.scope = fScope;
            snapshot.scopeIndex = fScopeIndex;
            snapshot.tempText = fTempText;
            snapshot.total = fTotal;
            snapshot.value = fValue;
            snapshot.speed = fSpeed;
            for (int i = 0; i < snapshot.count; ++i)
                if (snapshot.entries[i].target == kProgress && snapshot.entries[i].item == kUpdate && fSetDownload) {
                    snapshot.increment = fIncrement;
                    // Handed over to this snapshot; left in place it would be added to the row
                    // again by a later pass.
                    fIncrement = 0;
                }
        }
    }
    if (taken) {
        Apply(snapshot);
        HeaderMessageSet* set = fSet.load();
        if (fUpdate.load() && set) {
            std::int64_t since = 0;
            {
                SMutexLock lock(fQueueLock);
                since = fTemporarySince;
            }
            // The indicator of a temporary tracker goes after its own time limit, independently of
            // when the tracker is deleted.
            if (fTemporary.load() && network::NowTicks() - since > kIndicatorLifeTicks)
                KillUpdateProgressIndicator();
            GetTrackerViews().RefreshProgressColumn(set);
        }
    }
    fUpdating = false;
}

std::string CThreadProgressTracker::ComputeScope(const std::string& scope, std::int16_t scopeIndex,
                                                 std::int32_t retrieved)
{
    // A text index comes first, then the stored text for anything but a set download; only a set
    // download gets a computed text.
    if (scopeIndex != 0)
        return GetLocalizedCText(6100, scopeIndex);
    HeaderMessageSet* set = fSet.load();
    if (!fSetDownload || !set)
        return scope;
    TrackerViews& views = GetTrackerViews();
    const std::int32_t left = views.DownloadListCount(set);
    // Nothing left to download gives an empty scope, and fKeptTotal stays as it was.
    if (left <= 0)
        return {};
    std::int32_t kept = fKeptTotal.load();
    // The first call finds kept at 0 and takes left, say 100. With 80 left and 20 retrieved it
    // stays 100. If articles are added and left grows to 120, kept rises to 120.
    if (left < kept)
        kept = left + retrieved;
    else if (kept < left || kept == 0)
        kept = left;
    fKeptTotal = kept;
    std::string remaining = views.RemainingText(set);
    // The mark stands in for a missing remaining time. The text is cut at it further down, which
    // also drops whatever the format puts after the time.
    if (remaining.empty())
        remaining = "~";
    const std::int32_t active = views.ActiveConnections(set);
    std::string text;
    if (active == 1) {
        // A single connection shows its own count, several show the count for the set. The maximum
        // keeps the total from falling below it: 12 retrieved with 10 kept shows 12.
        const std::int32_t own = fRetrieved.load();
        text = FormatText(fOneConnectionFormat, {own, std::max(kept, own), remaining});
    } else {
        text = FormatText(fConnectionsFormat, {active, retrieved, std::max(kept, retrieved), remaining});
    }
    const std::size_t cut = text.find('~');
    if (cut != std::string::npos)
        text.resize(cut);
    return text;
}

void CThreadProgressTracker::Apply(const Snapshot& snapshot)
{
    ProgressRow* row = fRow.load();
    TrackerViews& views = GetTrackerViews();
    const bool temporary = fTemporary.load();
    for (int i = 0; i < snapshot.count; ++i) {
        const Entry& entry = snapshot.entries[i];
        // Before an end of progress, what it ends is not shown.
        if (i < snapshot.endIndex && entry.item == kUpdate &&
            (entry.target == kAction || entry.target == kSpeed || entry.target == kProgress || entry.target == kArrows))
            continue;
        if (entry.item == kAddToWindow) {
            views.AddTracker(this);
            // Read again because adding the tracker can attach a row, which the entries after this
            // one need.
            row = fRow.load();
            continue;
        }
        if (entry.item == kCancelled)
            continue;
        // Items that concern the whole row are finished here and continue with the next entry; the
        // rest are sorted by target below.
        switch (entry.item) {
        case kBegin:
            fArrowsMode = false;
            if (row)
                row->beginProgress(snapshot.total);
            continue;
        case kBeginArrows:
            fArrowsMode = true;
            if (row)
                row->beginProgressWithArrows();
            continue;
        case kEnd:
            if (row)
                row->endProgress();
            continue;
        case kReset:
            if (row) {
                row->resetProgress(entry.value);
                // A temporary tracker keeps its action text through a reset.
                if (!temporary)
                    row->resetAction();
            }
            if (fSetDownload)
                if (HeaderMessageSet* set = fSet.load()) {
                    // The size is asked for before the lock is taken; then the total is renewed
                    // from what is still queued, in lines of 130 bytes.
                    const std::int64_t total = views.QueuedDownloadBytes(set) / 130;
                    SMutexLock lock(fQueueLock);
                    fTotal = total;
                }
            continue;
        case kTotal:
            if (row)
                row->setTotal(snapshot.total, snapshot.value);
            continue;
        case kTotalZeroValue:
            // Shows a value of 0 while fValue keeps its own.
            if (row)
                row->setTotal(snapshot.total, 0);
            continue;
        case kCancelState:
            if (row)
                row->setCanCancel(fCanCancel.load());
            continue;
        default:
            break;
        }
        switch (entry.target) {
        case kName:
            if (row && entry.item == kUpdate)
                row->setNameString(snapshot.name);
            break;
        case kScope:
        case kAction:
            if (entry.item == kHidden) {
                if (row)
                    entry.target == kScope ? row->setScopeString({}) : row->setActionString({});
            } else if (entry.target == kScope) {
                // Without a row the count is 0, yet the scope is still computed, which keeps
                // fKeptTotal up to date.
                const std::int32_t retrieved = row && fSetDownload ? row->getNumRetrievedForSet(fSet.load()) : 0;
                const std::string scope = ComputeScope(snapshot.scope, snapshot.scopeIndex, retrieved);
                if (row)
                    row->setScopeString(scope);
            } else if (row) {
                row->setActionString(snapshot.action);
            }
            break;
        case kSpeed:
            if (!row)
                break;
            if (entry.item == kHidden)
                row->showSpeed(false);
            else
                row->setSpeed(snapshot.speed);
            break;
        case kProgress:
            if (entry.item == kHidden) {
                if (row)
                    row->hideProgress();
            } else if (entry.item == kValue) {
                if (row)
                    row->setProgressValue(snapshot.value);
            } else if (fSetDownload) {
                // A set download adds the increment; any other tracker sets the absolute value
                // below. The scope is recomputed too, since its counts and remaining time move
                // with the progress.
                if (row)
                    row->incrementProgress(snapshot.increment);
                const std::int32_t retrieved = row ? row->getNumRetrievedForSet(fSet.load()) : 0;
                const std::string scope = ComputeScope(snapshot.scope, snapshot.scopeIndex, retrieved);
                if (row)
                    row->setScopeString(scope);
            } else if (row && !(fUpdate.load() && fArrowsMode.load())) {
                // Not reached by an update tracker in arrows mode, which leaves the bar alone.
                row->doProgress(snapshot.value);
            }
            break;
        case kArrows:
            if (entry.item == kHidden) {
                fArrowsMode = false;
                if (row)
                    row->setArrows(false);
            } else {
                // Reached for kUpdate and kValue alike; both also enable the cancel button.
                fArrowsMode = true;
                if (row) {
                    row->setArrows(true);
                    row->setCanCancel(true);
                }
            }
            break;
        case kStopButton:
            if (row && entry.item == kHidden)
                row->showStop(false);
            break;
        case kTemporaryLook:
            if (row)
                row->setTemporary(snapshot.tempText);
            break;
        default:
            break;
        }
    }
}

// ---- Copies ----

std::string CThreadProgressTracker::GetActionString() const
{
    // Returned as a copy, since a worker may replace the text at any time. After an index message
    // the old text is returned until a pass has looked up the new one.
    SMutexLock lock(fQueueLock);
    return fAction;
}

std::string CThreadProgressTracker::GetScopeString() const
{
    // The stored scope, not the text ComputeScope builds for the row of a set download.
    SMutexLock lock(fQueueLock);
    return fScope;
}

std::string CThreadProgressTracker::GetNameString() const
{
    SMutexLock lock(fQueueLock);
    return fName;
}

std::int64_t CThreadProgressTracker::GetTotal() const
{
    SMutexLock lock(fQueueLock);
    return fTotal;
}

std::int64_t CThreadProgressTracker::GetProgressValue() const
{
    SMutexLock lock(fQueueLock);
    return fValue;
}

CThreadProgressTracker::SpinnerState CThreadProgressTracker::GetSpinnerState() const
{
    SpinnerState state;
    // Total and progress are read under one lock, so they belong together and a change of set
    // cannot fall between them.
    SMutexLock lock(fQueueLock);
    state.arrowsMode = fArrowsMode.load();
    state.temporary = fTemporary.load();
    state.processingPhase = fSecondPhase.load();
    state.total = fTotal;
    state.progress = fValue;
    return state;
}

std::int32_t CThreadProgressTracker::GetSpeed() const
{
    SMutexLock lock(fQueueLock);
    return fSpeed;
}

}  // namespace varn
