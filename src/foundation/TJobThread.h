// The worker thread: a TThread with its own job queue that runs the tasks of
// its jobs one at a time, with pause, resume, stop and kill.  The network
// engine, post-processing and the message sets derive their thread kinds
// from it; any thread may schedule jobs on a worker and control it.
//
// Failure codes a job sees: the task's own code, -128 when its thread stops
// or kills its work, 30000 when a task raised something other than an integer
// code, 30001 when the job was still queued when its thread was destroyed.
//
// Lock order (docs/locking.md): the job queue's mutex, then the job mutex,
// then the pause mutex.  The job mutex is held while another thread asks the
// current task or job to CancelProgress, so those must not touch the job
// queue.
//
// Ending a worker is cooperative: StopThread asks the loop to end, wakes it
// wherever it waits (for a job, at the pause gate), aborts the running
// operation and waits a bounded time for the thread to end.
#pragma once

#include "foundation/TCondition.h"
#include "foundation/TJobQueue.h"
#include "foundation/TMutex.h"
#include "foundation/TThread.h"
#include "foundation/VarnTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace varn {

namespace platform {
class MainThreadQueue;
}

class CAccountObject;
class TJob;
class TTask;
class TTaskProgressTracker;

class TJobThread : public TThread {
public:
    // Update code posted (as a global UIUpdate) when the queue runs empty.
    static constexpr std::int16_t kGoingIdleUpdateCode = 27;
    // How long quitting waits for one worker to end.
    static constexpr std::chrono::milliseconds kQuitTimeLimit{4000};

    // The network engine's notify-when-done setting, shared by all workers:
    // read and cleared when a queue runs empty.
    static std::atomic<bool> sNotifyWhenDone;

    TJobThread();
    // Ends the thread (waiting for it as long as it takes: the object of a
    // running thread is never destroyed; call StopThread first for a bounded
    // wait), then every job still queued gets JobFailed(30001) and is deleted.
    ~TJobThread() override;

    // Ends the thread cooperatively and waits at most limit; true when it
    // has ended (or never ran).  A thread that did not end in time must not
    // be destroyed yet.
    bool StopThread(std::chrono::milliseconds limit = kQuitTimeLimit);

    // ---- Scheduling (any thread) ----
    virtual void ScheduleJob(TJob* job);
    // Serves job at the very next hand-out, between two tasks of the running
    // job, which goes on afterwards.
    virtual void ScheduleJobFirst(TJob* job);
    // Cancels job: the current job is stopped (its running operation is
    // aborted); a queued job is deleted without a report; an unknown job or
    // null is ignored.
    virtual void CancelJob(TJob* job);
    // Wraps task in a new 'Sjob' job that owns it, queues it and returns it
    // (null for a null task).
    virtual TJob* ScheduleTask(TTask* task);
    // Ends every queued job with code (JobFailed, then deleted).  With all,
    // the current job too (its task is cancelled); otherwise the current job
    // stays.  Then DeleteProgress.
    virtual void KillJobs(OSErr code, bool all);

    // ---- Control (any thread) ----
    // Pauses before the next task and aborts the running one.  Pausing a
    // paused thread does nothing.
    void Pause();
    // Lets a paused thread go on.
    void Resume();
    // Stops all work.  Nothing happens on an idle thread.  A running thread
    // ends its work at the top of its loop (every job gets JobFailed(-128));
    // a paused thread has its jobs deleted here without reports and is
    // resumed, idle.
    void StopAll();
    // Ends all work with -128 and resumes; run by the loop when killed.
    void ReallyStopAll();

    // ---- Hooks for the derived kinds; the base does nothing ----
    // Called when the queue has become empty; the base posts update code 27.
    virtual void GoingIdle();
    virtual void DoProgress(std::int32_t /*amount*/, std::int32_t /*completed*/) {}
    virtual void DoSpeed(std::int32_t /*speed*/) {}
    virtual void DoHideSpeed() {}
    virtual void DoDescription(const char* /*text*/) {}
    // kind 1: all work is done (notify-when-done).
    virtual void DoNotification(std::uint8_t /*kind*/) {}
    // Interrupts the running operation (a blocking read, a tool run).  May be
    // called from any thread.
    virtual void AbortCurrentOperation() {}
    virtual void DeleteProgress() {}
    virtual void PreTask(TTask* /*task*/) {}
    virtual void PostTask(TTask* /*task*/) {}
    // A task ended well: TaskFinished(true), then the job's TaskSucceeded.
    virtual void HandleSuccess();
    // A task failed with code (its result, a thrown integer, or 30000): the
    // task is told it did not succeed and the job gets TaskFailed(code).
    // Derived kinds replace this with their error policy.
    virtual void HandleError(OSErr code);

    // Switches the thread to the account a job works for before each of the
    // job's tasks is handed out.  The news thread overrides it; the base does
    // nothing.  May throw an error code, which fails the job.
    virtual void ChangeAccount(CAccountObject* /*account*/, bool /*force*/) {}
    // Whether a notify-when-done report is pending for this thread, clearing
    // the mark.  The news thread overrides it; the base has none.
    virtual bool TakeNotifyPending() { return false; }

    // ---- Current work ----
    virtual void SetCurrentJob(TJob* job);
    // The current job, as a pointer to compare only: another thread that
    // calls into it uses CallCurrentJob.
    virtual TJob* GetCurrentJob() const { return fCurrentJob.load(); }

    // A call another thread makes into the thread's current job.  The job
    // may end on its own thread meanwhile; it is deleted only once every
    // such call has ended (whoever deletes it waits).  Empty when there was
    // no current job.  Keep it for the call only: the thread deleting the
    // job waits for it.
    class JobCall {
    public:
        JobCall() = default;
        ~JobCall() { reset(); }
        JobCall(JobCall&& other) noexcept;
        JobCall& operator=(JobCall&& other) noexcept;
        JobCall(const JobCall&) = delete;
        JobCall& operator=(const JobCall&) = delete;
        TJob* get() const { return fJob; }
        explicit operator bool() const { return fJob != nullptr; }
        // Ends the call.
        void reset();

    private:
        friend class TJobThread;
        JobCall(const TJobThread* thread, TJob* job) : fThread(thread), fJob(job) {}
        const TJobThread* fThread = nullptr;
        TJob* fJob = nullptr;
    };
    JobCall CallCurrentJob() const;
    // Waits until no other thread calls into job any more: its deleter
    // calls it first, holding no lock such a call may take.
    void WaitForJobCalls(const TJob* job) const;
    // Forgets task when it is the current task (jobs call it before deleting
    // a task).
    virtual void TaskGoingAway(TTask* task);
    virtual TTask* GetCurrentTask() const { return fCurrentTask.load(); }

    // ---- Flags ----
    // Stopped, paused or killed: derived jobs hand out no task then.
    virtual bool AbortNow() const { return fStopped || fPaused || fKilled; }
    virtual bool GetKilled() const { return fKilled; }
    virtual bool GetStopped() const { return fStopped; }
    virtual void SetStopped(bool flag) { fStopped = flag; }
    virtual void SetStoppedCurrent(bool flag) { fStoppedCurrent = flag; }
    bool GetStoppedCurrent() const { return fStoppedCurrent; }
    bool IsPaused() const { return fPaused; }
    bool IsStopped() const { return GetStopped(); }
    bool StillBeingKilled() const { return fStopped && fKilled; }
    bool GetErrorWhilePaused() const { return fErrorWhilePaused; }
    void SetErrorWhilePaused(bool flag) { fErrorWhilePaused = flag; }
    // A job is queued (the thread is not idle).
    bool IsBusy() const { return !fQueue.IsEmpty(); }
    bool IsActive() const { return IsBusy(); }

    TJobQueue& GetJobQueue() { return fQueue; }

    // The main thread's event queue, filled in before Start by whoever makes
    // the thread; this class does not use it.
    void SetMainEventQueue(platform::MainThreadQueue* queue) { fMainEventQueue = queue; }
    platform::MainThreadQueue* GetMainEventQueue() const { return fMainEventQueue; }

protected:
    // Whether a code returned by a task's PerformTask counts as its failure
    // (HandleError).  Kinds whose tasks report through other channels
    // answer false: then only a thrown code fails a task.
    virtual bool TaskResultCounts() const { return true; }
    // The job loop; returns only when the thread is asked to stop.
    void Run() override;
    void WakeForStop() override;
    // A tracker is about to be deleted: the current task forgets it.
    // Under the job lock, so the task cannot go away meanwhile.
    void ForgetTrackerInCurrentTask(const TTaskProgressTracker* tracker);

private:
    class HoldRelease;

    // A JobCall into job ends.
    void EndJobCall(TJob* job) const;

    // One pass of the loop.
    void RunOnePass();
    // Waits while paused; false when the thread is asked to stop.
    bool PauseGate();
    // Runs HandleError, swallowing whatever it throws.
    void ReportError(OSErr code);
    // Asks the current task and job to CancelProgress.
    void CancelCurrentProgress();
    // Forgets the current task and job.
    void ForgetCurrentWork();
    void SetCurrentTask(TTask* task);

    mutable TMutex fJobMutex{kLockRankJobThread};
    // Guards the jobs' counts of calls from other threads; broadcast when
    // one drops to 0.  A leaf, declared before the queue, whose deletions
    // wait on it.
    mutable TCondition fJobCalls;
    TJobQueue fQueue;
    std::atomic<TTask*> fCurrentTask{nullptr};
    std::atomic<TJob*> fCurrentJob{nullptr};
    TCondition fPause{kLockRankJobThreadPause};
    std::atomic<bool> fKilled{false};
    std::atomic<bool> fStopped{false};
    std::atomic<bool> fStoppedCurrent{false};
    std::atomic<bool> fPaused{false};
    std::atomic<bool> fErrorWhilePaused{false};
    platform::MainThreadQueue* fMainEventQueue = nullptr;
};

}  // namespace varn
