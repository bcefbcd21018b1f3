// The job queue of one worker thread.  Any thread may queue jobs; the owner
// thread takes tasks from it with GetNextTask, which serves the head job one
// task per pass until the job has none left, then completes and deletes it.
// Jobs are served strictly in queue order; AddAtFront is the only way to
// jump the queue.  The queue owns its jobs: a job leaves it only to be
// deleted.
//
// The condition's mutex guards the queue.  It is never held while a job
// reports (JobSucceeded, JobFailed) or while the owner is told it went idle,
// so a job may schedule more work on its own thread from its report.
//
// While the owner works on a job (from the moment GetNextTask takes it at
// the head until ReleaseHeldJob), the job is held: a kill or a cancel from
// another thread then takes it out of the queue but leaves the report and
// the deletion to the owner, which does both when it lets go of the job.  So
// no job is ever deleted under the task that is running for it.
#pragma once

#include "foundation/TCondition.h"
#include "foundation/TQueue.h"
#include "foundation/VarnTypes.h"

#include <optional>

namespace varn {

class TJob;
class TJobThread;
class TTask;

class TJobQueue : public TQueue {
public:
    // owner may be null for a queue that no thread serves.
    explicit TJobQueue(TJobThread* owner = nullptr);
    // Every job still queued gets JobFailed(30001) and is deleted.
    ~TJobQueue() override;

    std::int32_t GetSize() const override;
    bool IsEmpty() const override;
    // Appends a job and wakes the owner.
    TLink* NextPut(TLink* job) override;
    // Removes and returns the head job, unless the owner holds it (then
    // null).  The caller then owns the job.
    TLink* NextGet() override;
    // Removes job; false when it is not queued or the owner holds it.  The
    // caller then owns the job.
    bool Remove(TLink* job) override;
    // Runs proc over the jobs with the queue locked: proc must not call the
    // queue, and must not delete a job.
    void DoForEach(ForEachProc proc, void* data) override;

    // Puts job at the head (moving it there when it is queued already) and
    // wakes the owner.  Null is ignored.
    void AddAtFront(TJob* job);
    // Waits while the queue is empty, then returns the head job without
    // removing it.  Returns null once the owner thread is asked to stop.
    TJob* PeekNextJob();

    // The next task for thread (the owner) to run, or null when the thread
    // must look at its pause and stop flags again (or was asked to stop).
    // Blocks while no job is queued.  The job of the returned task stays
    // held until ReleaseHeldJob.
    TTask* GetNextTask(TJobThread* thread);
    // Lets go of the held job.  A job that was killed or cancelled meanwhile
    // loses its handed-out task, reports (when the kill asked for it) and
    // is deleted here, on the owner thread.
    void ReleaseHeldJob();
    // The job the owner is working on, or null.
    TJob* GetHeldJob() const;

    enum class TakeResult { kTaken, kHeld, kNotQueued };
    // Takes job out of the queue for the caller to delete, unless the owner
    // holds it.
    TakeResult Take(TJob* job);

    // Removes every job but keep (which stays in its place); each gets
    // JobFailed(code) and is deleted.  A held job reports and goes when the
    // owner lets go of it.
    void KillJobs(OSErr code, TJob* keep = nullptr);
    // Removes and deletes every job without a report.
    void KillJobsQuietly();
    // As KillJobsQuietly, sparing keep.
    void KillWaitingJobsQuietly(TJob* keep);

    // Wakes a PeekNextJob that waits, so that it can see a stop request.
    void WakeWaiters();

private:
    // Moves every job but keep into doomed; a held job instead is marked to
    // report and go when the owner lets go of it.
    void DetachAllBut(TJob* keep, std::optional<OSErr> report, TQueue& doomed);
    // Reports (when asked) and deletes every job of doomed.
    static void DeleteAll(TQueue& doomed, std::optional<OSErr> report);
    // Disposes of a job that was taken out of the queue while held.
    static void FinishRetired(TJob* job, std::optional<OSErr> report);
    // Takes the head job and holds it; null when the owner must stop.
    TJob* PeekAndHold();
    // The hand-out of one job has ended without a task: completes the job
    // when it is still queued, and lets go of it.
    void FinishHeldJob(TJobThread* thread, TJob* job);

    TJobThread* fOwner;
    mutable TCondition fCondition{kLockRankJobQueue};
    // Guarded by fCondition:
    TJob* fHeld = nullptr;
    bool fHeldRetired = false;              // taken out of the queue meanwhile
    std::optional<OSErr> fHeldReport;       // JobFailed code for a retired job
};

}  // namespace varn
