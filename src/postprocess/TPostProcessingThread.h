// The worker threads of post-processing: PAR2, RAR, ZIP and join steps run
// here one task at a time, so that they never hold up a download or the
// interface.  The network manager keeps up to three of them and queues work
// of one set on the thread already busy with it.
//
// A task's returned code is not looked at: tasks report through their
// headers, the set's log and the collection.  Only a thrown code reaches
// HandleError.
//
// Quitting stops a running tool: the thread's stop (StopThread, and the
// destructor) raises the tool-stop flag that the tasks hand to the tool
// runner, which sends SIGTERM and then SIGKILL to the tool's process group
// and reaps it; the thread is then joined.
#pragma once

#include "foundation/TMutex.h"
#include "network/TSetWorkerThread.h"

#include <atomic>

namespace varn {

class CFileSet;
class HeaderMessageSet;
class HeaderProgressTracker;
class ThreadProgressTracker;

class TPostProcessingThread : public TSetWorkerThread {
public:
    // Global update code: the thread's activity row came or went.
    static constexpr std::int16_t kTrackerChangedUpdateCode = 22;
    static constexpr std::int32_t kProgressMessage = 1000;

    TPostProcessingThread() = default;
    ~TPostProcessingThread() override;

    // Queues the task in a job of its own; 'nilP' when none is made.
    TJob* ScheduleTask(TTask* task) override;

    void PreTask(TTask* task) override;
    // Message 1000 with the amount to the collection's tracker.
    void DoProgress(std::int32_t amount, std::int32_t completed) override;
    void DoDescription(const char*) override {}
    // A running tool is not interrupted by a pause or a stop of the work;
    // only the thread's own stop ends it (see above).
    void AbortCurrentOperation() override {}
    void DeleteProgress() override;
    void TaskGoingAway(TTask* task) override;
    void HandleError(OSErr code) override;

    // The collection whose task runs (or ran last) and its tracker (not
    // owned).
    void SetFileSetTracker(HeaderProgressTracker* tracker, CFileSet* collection);
    HeaderProgressTracker* GetFileSetTracker() const;
    void DeleteFileSetTracker();

    void SetThreadTracker(ThreadProgressTracker* tracker);
    // The activity row, made on first request; made permanent; posts update
    // code 22 every time.
    ThreadProgressTracker* GetProgressTracker();
    ThreadProgressTracker* CurrentThreadTracker() const;
    // Not forced, a temporary row only drops its temporary state; otherwise
    // it is closed for the main thread to delete (update code 22).
    void DeleteProgressTracker(bool force);
    // Main thread: deletes a row that asks for it, else applies its queued
    // updates.
    void UpdateProgress() override;

    HeaderMessageSet* GetMessageSet() const;
    CFileSet* GetFileSet() const;
    // The set and collection of the running (or next) task; else what the
    // thread was told with SetWorkingSet and SetWorkingFileSet.
    HeaderMessageSet* GetWorkingSet() const override;
    CFileSet* GetWorkingFileSet() const override;

    // Raised when the thread is asked to end; tasks pass it to the tool
    // runner as the stop flag.
    const std::atomic<bool>* GetToolStopFlag() const { return &fToolStop; }

protected:
    bool TaskResultCounts() const override { return false; }
    void WakeForStop() override;

private:
    // fTrackerMutex guards the four pointers below: a leaf lock, taken
    // after the job thread's own locks, never while a tracker, callback or
    // service is called (the pointers are copied out first).
    mutable TMutex fTrackerMutex;
    ThreadProgressTracker* fThreadTracker = nullptr;
    HeaderProgressTracker* fFileSetTracker = nullptr;
    CFileSet* fFileSet = nullptr;
    HeaderMessageSet* fMessageSet = nullptr;  // the set of fFileSet
    std::atomic<bool> fToolStop{false};
};

}  // namespace varn
