// A worker thread bound to protocol connections: it hands its connection to
// each task before the task runs, forwards the progress and speed of its
// tasks to up to three trackers (the thread's, the article's and the
// collection's), answers the network manager's questions about what it is
// doing, stops or pauses itself for one set, article or collection, and
// applies the common error policy after a task fails.
//
// Error policy (HandleError): when the user interrupted the work (stopped or
// paused, no stop-all under way) the connection is dropped, a download job
// resets its download and the task simply fails; otherwise the job hears of
// the failure, and a kill code (0, a socket error, aborted, -128, -108,
// -34) ends every queued job with -128 and drops the connection.  A
// disk-full failure also asks the interface to stop all (update code 45).
//
// Locking: fTrackerLock guards the three tracker links and is a leaf lock
// (trackers are called after it is released).  A link copied to call a
// tracker is held (HeldObjects) from under the lock until the call ends: the
// main thread may drop and delete the tracker meanwhile, and its memory then
// waits for the thread to let go.  Questions about the current job use the
// job thread's own current-job access.
#pragma once

#include "foundation/HeldObjects.h"
#include "foundation/TJobThread.h"
#include "foundation/VarnTypes.h"

#include <atomic>
#include <cstdint>

namespace varn {

class CArticleHeader;
class CFileSet;
class HeaderMessageSet;
class HeaderProgressTracker;
class TConnection;
class TDownloadJobBase;
class ThreadProgressTracker;

// Whether the error policy ends all of a thread's work for code.
bool IsKillCode(OSErr code);
// Posts an update record with one code (a global one without a set).
void PostGlobalUpdate(std::int16_t code, std::int32_t setID = 0, std::int32_t value = 0);

class TNetworkThread : public TJobThread {
public:
    // Global update codes posted by the threads.
    static constexpr std::int16_t kTrackerChangedUpdateCode = 22;
    static constexpr std::int16_t kSetProgressUpdateCode = 34;
    static constexpr std::int16_t kStopAllUpdateCode = 45;

    TNetworkThread();
    ~TNetworkThread() override;

    // ---- Job handling ----
    TJob* ScheduleTask(TTask* task) override;
    void PreTask(TTask* task) override;
    void AbortCurrentOperation() override;
    void KillJobs(OSErr code, bool all) override;
    void DeleteProgress() override;
    void HandleError(OSErr code) override;
    // Not busy and not handling an error.
    bool OKToDelete() const;
    bool IsHandlingError() const { return fHandlingError.load(); }

    // ---- Progress ----
    void DoProgress(std::int32_t amount, std::int32_t completed) override;
    void DoSpeed(std::int32_t value) override;
    void DoHideSpeed() override;
    virtual void DoInfoString(const char* text);
    ThreadProgressTracker* GetProgressTracker();
    ThreadProgressTracker* GetDownloadProgressTracker(HeaderMessageSet* set);
    void DeleteProgressTracker(bool force);
    void ThreadTrackerGoingAway(ThreadProgressTracker* tracker);
    // Main thread: applies or deletes the thread tracker.
    virtual void UpdateProgress();
    void SetThreadTracker(ThreadProgressTracker* tracker);
    ThreadProgressTracker* GetThreadTracker() const;
    void SetArticleTracker(HeaderProgressTracker* tracker);
    HeaderProgressTracker* GetArticleTracker() const;
    void DeleteArticleTracker();
    void SetFileSetTracker(HeaderProgressTracker* tracker);
    HeaderProgressTracker* GetFileSetTracker() const;
    void DeleteFileSetTracker();
    // A header's or collection's tracker is being deleted (main thread): the
    // thread stops pointing at it, so that its own clean-up, which comes
    // after the jobs are gone, cannot reach it.
    void TrackerGoingAway(const HeaderProgressTracker* tracker);
    void SetCircularProgress(void* indicator) { fCircularIndicator = indicator; }
    void ForgetCircularProgress() { fCircularIndicator = nullptr; }
    void* GetCircularProgress() const { return fCircularIndicator.load(); }

    // ---- The connection ----
    TConnection* GetConnection() const { return fConnection.load(); }
    void SetConnection(TConnection* connection) { fConnection = connection; }
    // Drops the current connection, swallowing errors.
    virtual void DropConnection();
    virtual void Disconnect() {}

    // ---- Questions (set matches when null or the current set) ----
    HeaderMessageSet* GetMessageSet() const { return fMessageSet.load(); }
    void SetMessageSet(HeaderMessageSet* set) { fMessageSet = set; }
    bool IsPausedFor(HeaderMessageSet* set) const;
    bool IsStoppedFor(HeaderMessageSet* set) const;
    bool IsActiveFor(HeaderMessageSet* set) const;
    // The current download job's mode, -1 without one.
    std::int16_t GetDownloadJobFlag() const;
    bool IsDownloadingNZB() const;
    bool IsDownloadingSub() const;
    bool DownloadAllInProgressForSet(HeaderMessageSet* set) const;
    bool GlobalDownloadInProgress() const;
    bool GlobalDownloadInProgressForSet(HeaderMessageSet* set) const;
    bool DownloadSelections(HeaderMessageSet* set) const;
    bool MessageSetIsQueuedInJob(HeaderMessageSet* set) const;
    bool HeaderIsQueuedInJob(HeaderMessageSet* set, CArticleHeader* header) const;
    // Busy, not paused and not stopped.
    bool IsRunning() const { return IsBusy() && !IsPaused() && !GetStopped(); }
    // A call into the current job when it is a download job (empty
    // otherwise): the job stays whole until the call ends, also when it
    // ends on this thread meanwhile.  Keep it for the call only.
    struct DownloadJobCall {
        TDownloadJobBase* job = nullptr;
        JobCall call;
        TDownloadJobBase* operator->() const { return job; }
        explicit operator bool() const { return job != nullptr; }
    };
    DownloadJobCall GetDownloadJob() const;

    // ---- Control ----
    void PauseSet(HeaderMessageSet* set);
    void ResumeSet(HeaderMessageSet* set);
    void StopAllForSet(HeaderMessageSet* set);
    void StopAllForArticle(CArticleHeader* header);
    void StopAllForFileSet(CFileSet* fileSet);
    void StopForArticle(CArticleHeader* header);
    void StopForFileSet(CFileSet* fileSet);
    void ResumeForArticle(CArticleHeader* header);
    void ResumeForFileSet(CFileSet* fileSet);
    bool ResetGlobal(HeaderMessageSet* set);
    void MessageSetGoingAway(HeaderMessageSet* set);
    void ResetDownload(HeaderMessageSet* set);

    // ---- Speeds in bytes per second ----
    float GetDownloadRate() const;
    float GetUploadRate() const;
    std::int32_t GetSetSpeed(HeaderMessageSet* set) const;
    std::int32_t GetFileSetSpeed(CFileSet* fileSet) const;
    std::int32_t GetArticleSpeed(CArticleHeader* header) const;

protected:
    // Step 2 of the error policy for threads that add to it: tells task and
    // job, and for a kill code ends all work and drops the connection.
    void ReportFailure(OSErr code);
    void EndAllWork();

private:
    // The trackers to message, copied under the lock.
    struct TrackerLinks {
        ThreadProgressTracker* thread = nullptr;
        HeaderProgressTracker* article = nullptr;
        HeaderProgressTracker* fileSet = nullptr;
    };
    // The links to compare with; not to call.
    TrackerLinks Links() const;
    // The links to call, each held until the copy goes.
    struct HeldLinks : TrackerLinks {
        HeldObjects::Hold threadHold;
        HeldObjects::Hold articleHold;
        HeldObjects::Hold fileSetHold;
    };
    HeldLinks HoldLinks() const;
    std::int32_t ConnectionSpeed() const;

    mutable TMutex fTrackerLock;
    ThreadProgressTracker* fThreadTracker = nullptr;     // owned
    HeaderProgressTracker* fArticleTracker = nullptr;    // the header's
    HeaderProgressTracker* fFileSetTracker = nullptr;    // the collection's
    std::atomic<void*> fCircularIndicator{nullptr};
    std::atomic<TConnection*> fConnection{nullptr};
    std::atomic<HeaderMessageSet*> fMessageSet{nullptr};
    std::atomic<bool> fHandlingError{false};
};

}  // namespace varn
