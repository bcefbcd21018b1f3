// The progress model of one worker thread's current activity: action,
// scope and name texts, a total and a value, a speed, the indeterminate
// "arrows" mode, a cancel request and a stop button.
//
// Workers change it through numbered messages (1000 to 1022, 2000 to 2005)
// and the text setters, which only record the change and queue an update:
// at most one queued update per (target, item), 15 at most between two
// passes (a sixteenth overwrites the fifteenth); a speed update and a speed
// hiding cancel each other.  The main thread's update pass (UpdateState)
// takes the queued updates and shows them on the activity-window row; a
// pass finding the queue lock busy or a pass under way simply skips, so the
// interface never waits for a worker.
//
// Life: made by the owning thread with two queued updates (add to the
// activity window, begin progress); finished work makes it temporary (a
// result text, controls hidden) or closes it.  A temporary tracker whose
// deletion was requested goes 180 ticks after it became temporary, a closed
// one at the owner's next pass; AboutToBeDeleted detaches it from its set,
// owner and row first.  MakePermanent reopens it for new work.
//
// Locks (in this order; both below the owning thread's tracker lock, which
// is never held while a tracker is called):
//  - fQueueLock guards the queue, the texts, the values and the flags the
//    workers set.  Held only to copy or record; the row, the views, the
//    owner and the update posts are called after it is released.
//  - fClientLock is held by a worker around a group of changes that belong
//    together (SClientLock); deletion takes it after the queue lock, so a
//    tracker is never deleted inside such a group.
//  - fIndicatorLock guards the spinning indicator alone (a leaf), released
//    before the indicator is removed.
//  - sSpeedTimesLock (class-wide, a leaf) guards the per-set times of the
//    last speed refresh.
#pragma once

#include "foundation/TMutex.h"
#include "foundation/ThreadProgressTracker.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varn {

class HeaderMessageSet;
class ProgressRow;
class TNetworkThread;

class CThreadProgressTracker : public ThreadProgressTracker {
public:
    // Tracker messages beyond those of the interface.
    enum Message : TrackerMessageCode {
        kCancelMessage = 1003,
        kPartRetrievedMessage = 1008,
        kSpeedNowMessage = 1009,
        kCheckForCancelMessage = 1016,
        kSetTotalMessage = 1017,
        kSetValueMessage = 1018,
        kArrowsWithCancelMessage = 1019,
        kHideProgressBarMessage = 1020,
        kReZeroTotalMessage = 1021,
        kCancelStateMessage = 1022,
        kActionIndexMessage = 2000,
        kScopeIndexMessage = 2001,
        kBeginProgressMessage = 2002,
        kEndProgressMessage = 2003,
        kBeginArrowsMessage = 2005,
    };

    static constexpr int kQueueSize = 15;
    static constexpr std::size_t kTextMax = 255;
    static constexpr std::int64_t kSpeedIntervalMs = 1300;
    static constexpr std::int64_t kTemporaryLifeTicks = 180;
    static constexpr std::int64_t kIndicatorLifeTicks = 90;
    static constexpr std::int16_t kTrackerChangedUpdateCode = 22;
    static constexpr std::int16_t kRefreshColumnUpdateCode = 39;

    // Queue targets and items (an entry is target, item, value).
    enum Target : std::uint16_t {
        kAny = 0, kName = 2, kScope = 3, kAction = 4, kSpeed = 5, kProgress = 6, kArrows = 7,
        kTemporaryLook = 9, kStopButton = 10,
    };
    enum Item : std::uint16_t {
        kEmpty = 0, kAddToWindow = 1, kBegin = 2, kBeginArrows = 3, kEnd = 4, kReset = 5, kHidden = 6,
        kTotal = 7, kUpdate = 8, kValue = 9, kCancelled = 10, kTotalZeroValue = 11, kCancelState = 12,
    };
    struct Entry {
        std::uint16_t target = 0;
        std::uint16_t item = kEmpty;
        std::uint8_t value = 0;
    };

    // A general tracker with an action text and a total.  An update tracker
    // begins with arrows; an upload tracker shows the upload rate.
    CThreadProgressTracker(TNetworkThread* owner, const char* action, std::int64_t total, bool update = false,
                           bool upload = false);
    // A set-download tracker following set (a general one without a set).
    CThreadProgressTracker(TNetworkThread* owner, HeaderMessageSet* set);
    ~CThreadProgressTracker() override;

    CThreadProgressTracker(const CThreadProgressTracker&) = delete;
    CThreadProgressTracker& operator=(const CThreadProgressTracker&) = delete;

    // ---- Worker side (any thread) ----
    void MessageFromThread(std::int32_t code, void* argument) override { MessageFromThread(code, argument, nullptr); }
    void MessageFromThread(std::int32_t code, void* argument, void* second);
    void CheckForCancel() override;
    void TaskStarting() override { fCancelRequested = false; }
    void SetUploading(bool uploading) override { fUpload = uploading; }
    bool IsUploading() const override { return fUpload.load(); }
    void SetActionString(const char* text);
    void SetScopeString(const char* text);
    void SetNameString(const char* text);
    void SetTempString(const char* text);
    void SetTemporary() override;
    void DeleteTemporary();
    void DeleteInMainThread();
    void ArticleRetrieved();
    void UpdateNumQueued() {}
    void BeginJob() {}
    void EndJob() {}
    void TS_DoArrows();
    void TS_SetCanCancel(bool canCancel);
    void ChangeMessageSet(HeaderMessageSet* set);
    void SetUpdateTrackerForMessageSet(HeaderMessageSet* set);
    void UpdateFinishedForMessageSet(HeaderMessageSet* set);
    void InitQueued();
    TMutex& ClientLock() { return fClientLock; }

    // ---- Main thread ----
    void UpdateState();
    void AboutToBeDeleted();
    bool DeleteIfNecessary() const;
    void SetProgressViewController(ProgressRow* row);
    ProgressRow* GetProgressViewController() const { return fRow.load(); }
    void SetUpdateProgressIndicator(void* indicator);
    void* GetUpdateProgressIndicator() const;
    void KillUpdateProgressIndicator();
    bool IsUpdating() const;
    // The row's stop button.
    void DoCancel();

    // ---- The interface the network threads use ----
    void SetActionText(const char* text) override { SetActionString(text); }
    void SetScopeText(const char* text) override { SetScopeString(text); }
    void SetNameText(const char* text) override { SetNameString(text); }
    bool IsTemporary() const override { return fTemporary.load(); }
    void MakePermanent() override;
    void MarkForDeletion() override { DeleteTemporary(); }
    void Close() override { DeleteInMainThread(); }
    bool WantsDeletion() const override { return DeleteIfNecessary(); }
    void AboutToDelete() override { AboutToBeDeleted(); }
    void ApplyQueuedUpdates() override { UpdateState(); }

    // ---- Questions (tests and views) ----
    bool IsClosed() const { return fClosed.load(); }
    bool IsSetDownload() const { return fSetDownload; }
    HeaderMessageSet* GetMessageSet() const { return fSet.load(); }
    bool CancelRequested() const { return fCancelRequested.load(); }
    bool CanCancel() const { return fCanCancel.load(); }
    bool InArrowsMode() const { return fArrowsMode.load(); }
    bool SecondPhase() const { return fSecondPhase.load(); }
    void SetSecondPhase(bool second) { fSecondPhase = second; }
    std::int32_t GetRetrieved() const { return fRetrieved.load(); }
    // Copies of the state under the queue lock.
    std::string GetActionString() const;
    std::string GetScopeString() const;
    std::string GetNameString() const;
    std::int64_t GetTotal() const;
    std::int64_t GetProgressValue() const;
    std::int32_t GetSpeed() const;
    // The queued entries up to the first empty one.
    std::vector<Entry> QueuedEntries() const;
    // What a set's update spinner shows, copied together under the queue
    // lock (which is held only for the copy).
    struct SpinnerState {
        bool arrowsMode = false;
        bool temporary = false;
        bool processingPhase = false;
        std::int64_t total = 0;
        std::int64_t progress = 0;
    };
    SpinnerState GetSpinnerState() const;

    // Forgets every set's last speed time (tests).
    static void ResetSpeedTimes();

private:
    struct Snapshot;

    void Init(TNetworkThread* owner);
    // Under fQueueLock.
    void Queue(std::uint16_t target, std::uint16_t item, std::uint8_t value = 0, bool allowDuplicate = false);
    void QueueStartUpdates();
    bool StoreText(std::string& field, const char* text);
    // The speed to show now, or -1 when a refresh is not due.
    std::int32_t SpeedToShow(bool now);
    // Applies one snapshot to the row; main thread, no lock held.
    void Apply(const Snapshot& snapshot);
    std::string ComputeScope(const std::string& scope, std::int16_t scopeIndex, std::int32_t retrieved);
    void PostTrackerChanged();

    mutable TMutex fQueueLock;
    mutable TMutex fClientLock;
    mutable TMutex fIndicatorLock;

    // Guarded by fQueueLock.
    Entry fQueue[kQueueSize];
    std::string fName;
    std::string fAction;
    std::string fScope;
    std::int16_t fActionIndex = 0;
    std::int16_t fScopeIndex = 0;
    bool fTempText = false;
    std::int64_t fTotal = 0;
    std::int64_t fValue = 0;
    std::int64_t fIncrement = 0;
    std::int32_t fSpeed = 0;
    std::int64_t fTemporarySince = 0;
    std::string fOneConnectionFormat;
    std::string fConnectionsFormat;

    // Read without the lock by the main thread's questions.
    std::atomic<bool> fClosed{false};
    std::atomic<bool> fTemporary{false};
    std::atomic<bool> fDeleteRequested{false};
    std::atomic<bool> fCancelRequested{false};
    std::atomic<bool> fCanCancel{true};
    std::atomic<bool> fArrowsMode{false};
    std::atomic<bool> fUpdating{false};
    std::atomic<bool> fUpdate{false};
    std::atomic<bool> fSecondPhase{false};
    const bool fSetDownload;
    std::atomic<bool> fUpload;
    std::atomic<std::int32_t> fKeptTotal{0};
    std::atomic<std::int32_t> fRetrieved{0};
    std::atomic<std::int64_t> fLastSpeedMs{0};
    std::atomic<ProgressRow*> fRow{nullptr};
    std::atomic<TNetworkThread*> fOwner{nullptr};
    std::atomic<HeaderMessageSet*> fSet{nullptr};
    // Lives as long as the tracker: main-thread work posted for it checks
    // it before reaching the tracker.
    const std::shared_ptr<void> fAlive = std::make_shared<int>(0);

    // Guarded by fIndicatorLock.
    void* fIndicator = nullptr;
    bool fHadIndicator = false;
};

// Holds a tracker's client lock around a group of changes.
class SClientLock {
public:
    explicit SClientLock(CThreadProgressTracker& tracker) : fLock(tracker.ClientLock()) {}

private:
    SMutexLock fLock;
};

}  // namespace varn
