/*
 * Serves a worker thread from the head job and settles who may delete a job that several threads
 * can reach. GetNextTask holds the head job through PeekAndHold; the job is let go by
 * FinishHeldJob when it yields no task, or by ReleaseHeldJob after a task. A kill from elsewhere
 * only sets fHeldRetired and fHeldReport on a held job, and the worker acts on them when it lets
 * go. List changes and these fields are handled under fCondition, then reports and deletions
 * follow with it released.
 */
#include "foundation/TJobQueue.h"

#include "foundation/TJob.h"
#include "foundation/TJobThread.h"
#include "foundation/TTask.h"

namespace varn {

namespace {

// Deletes a job that has left the queue, making sure its thread no longer
// calls it the current job, once no other thread calls into it.
struct JobDisposer {
    TJob* job;
    // As a destructor this also runs when the job's report throws, so the job is still deleted.
    ~JobDisposer()
    {
        if (TJobThread* thread = job->GetThread()) {
            if (thread->GetCurrentJob() == job)
                thread->SetCurrentJob(nullptr);
            thread->WaitForJobCalls(job);
        }
        delete job;
    }
};

}  // namespace

TJobQueue::TJobQueue(TJobThread* owner) : fOwner(owner) {}

TJobQueue::~TJobQueue()
{
    // No thread works on this queue any more, so nothing is held.
    TJob* retired = nullptr;
    std::optional<OSErr> report;
    {
        SMutexLock lock(fCondition);
        // A retired job has already left the list, so KillJobs below would not find it. A held job
        // that is still queued becomes an ordinary one once fHeld is cleared.
        if (fHeld && fHeldRetired) {
            retired = fHeld;
            report = fHeldReport;
        }
        fHeld = nullptr;
        fHeldRetired = false;
    }
    if (retired)
        FinishRetired(retired, report);
    KillJobs(kWorkerJobAbandonedErr);
}

std::int32_t TJobQueue::GetSize() const
{
    SMutexLock lock(fCondition);
    // The qualified call goes straight to the base list; the override would take the lock again.
    return TQueue::GetSize();
}

bool TJobQueue::IsEmpty() const
{
    SMutexLock lock(fCondition);
    return TQueue::IsEmpty();
}

TLink* TJobQueue::NextPut(TLink* job)
{
    if (!job)
        return nullptr;
    SMutexLock lock(fCondition);
    TLink* previous = TQueue::NextPut(job);
    fCondition.Signal();
    return previous;
}

TLink* TJobQueue::NextGet()
{
    SMutexLock lock(fCondition);
    // Only the head is checked: if AddAtFront has put another job before the held one, that job
    // can still be taken.
    if (TQueue::GetHead() && TQueue::GetHead() == fHeld)
        return nullptr;
    return TQueue::NextGet();
}

bool TJobQueue::Remove(TLink* job)
{
    SMutexLock lock(fCondition);
    if (!job || job == fHeld)
        return false;
    return TQueue::Remove(job);
}

void TJobQueue::DoForEach(ForEachProc proc, void* data)
{
    SMutexLock lock(fCondition);
    TQueue::DoForEach(proc, data);
}

void TJobQueue::AddAtFront(TJob* job)
{
    if (!job)
        return;
    SMutexLock lock(fCondition);
    // Unlinking first keeps a job that is already queued from being linked twice.
    TQueue::Remove(job);
    PutAtHead(job);
    fCondition.Signal();
}

TJob* TJobQueue::PeekNextJob()
{
    SMutexLock lock(fCondition);
    // The condition is tested again after every wake-up, since another thread may have emptied the
    // queue in between.
    while (TQueue::IsEmpty() && !(fOwner && fOwner->StopRequested()))
        fCondition.Wait();
    return static_cast<TJob*>(TQueue::GetHead());
}

TJob* TJobQueue::PeekAndHold()
{
    SMutexLock lock(fCondition);
    while (TQueue::IsEmpty() && !(fOwner && fOwner->StopRequested()))
        fCondition.Wait();
    // A stop wins here even when jobs are queued, whereas PeekNextJob would still return the head.
    if (fOwner && fOwner->StopRequested())
        return nullptr;
    fHeld = static_cast<TJob*>(TQueue::GetHead());
    fHeldRetired = false;
    fHeldReport.reset();
    return fHeld;
}

TJob* TJobQueue::GetHeldJob() const
{
    SMutexLock lock(fCondition);
    return fHeld;
}

TTask* TJobQueue::GetNextTask(TJobThread* thread)
{
    for (;;) {
        TJob* job = PeekAndHold();
        if (!job)
            return nullptr;
        job->SetThread(thread);

        // When the thread cannot work for the job's account, the job fails
        // with the code instead of being offered again and again.
        std::optional<OSErr> accountError;
        try {
            thread->ChangeAccount(job->GetAccount(), false);
        } catch (const TThread::Exit&) {
            // Exit must pass through; the catch (...) below would otherwise turn it into an
            // account error.
            throw;
        } catch (OSErr code) {
            accountError = code;
        } catch (...) {
            // Not an OSErr: reported as kWorkerExceptionErr.
            accountError = kWorkerExceptionErr;
        }
        if (accountError) {
            job->SetError(*accountError);
            FinishHeldJob(thread, job);
            continue;
        }

        try {
            thread->SetCurrentJob(job);
            if (thread->GetStopped())
                thread->SetStoppedCurrent(true);
            if (TTask* task = job->GetNextTask()) {
                bool retired;
                {
                    // The job made its task with the queue unlocked, so a kill may have arrived
                    // meanwhile.
                    SMutexLock lock(fCondition);
                    retired = fHeldRetired;
                }
                if (!retired)
                    return task;
                // Killed while it made the task: the task is not run.
                thread->SetCurrentJob(nullptr);
                // This deletes the unused task as well: the job recorded it as current, and
                // FinishRetired kills the current task.
                ReleaseHeldJob();
                continue;
            }
        } catch (const TThread::Exit&) {
            throw;
        } catch (OSErr code) {
            job->TaskFailed(nullptr, code);
            // On a pause or stop the job stays queued and can be offered again. Otherwise control
            // falls through to FinishHeldJob, which ends the job.
            if (thread->IsPaused() || thread->GetStopped())
                return nullptr;
        } catch (...) {
            // Not an OSErr: the task fails with kWorkerExceptionErr.
            job->TaskFailed(nullptr, kWorkerExceptionErr);
            if (thread->IsPaused() || thread->GetStopped())
                return nullptr;
        }
        FinishHeldJob(thread, job);
    }
}

void TJobQueue::FinishHeldJob(TJobThread* thread, TJob* job)
{
    bool queued;
    bool nowEmpty;
    bool retired;
    std::optional<OSErr> report;
    {
        SMutexLock lock(fCondition);
        // Removal and letting go happen under one lock, so no other thread can find the job once
        // it is about to be deleted.
        queued = TQueue::Remove(job);
        nowEmpty = TQueue::IsEmpty();
        retired = fHeldRetired;
        report = fHeldReport;
        fHeld = nullptr;
        fHeldRetired = false;
        fHeldReport.reset();
    }
    // A kill has already taken the job out, so the report it asked for replaces HandleCompletion.
    if (!queued) {
        if (retired)
            FinishRetired(job, report);
        return;
    }

    // The report runs with the queue unlocked: a job may schedule more work
    // on this very thread from JobSucceeded or JobFailed.
    {
        // The inner block ends the job's life before the stop flags are reset and the thread goes
        // idle.
        JobDisposer disposer{job};
        job->HandleCompletion();
    }

    // A stop aimed at the job that has just ended is over; a kill goes on
    // until the thread has ended everything.
    if (thread->GetStopped() && !thread->GetKilled()) {
        thread->SetStopped(false);
        thread->SetStoppedCurrent(false);
    }

    if (nowEmpty) {
        // The exchange reads and clears the shared flag in one step, so of several workers going
        // idle together only one sees it set.
        if (TJobThread::sNotifyWhenDone.exchange(false) && thread->TakeNotifyPending())
            thread->DoNotification(1);
        thread->DeleteProgress();
        thread->GoingIdle();
        thread->Resume();
    }
}

void TJobQueue::ReleaseHeldJob()
{
    TJob* job;
    bool retired;
    std::optional<OSErr> report;
    {
        SMutexLock lock(fCondition);
        job = fHeld;
        retired = fHeldRetired;
        report = fHeldReport;
        fHeld = nullptr;
        fHeldRetired = false;
        fHeldReport.reset();
    }
    // A job that was not retired simply stays in the queue, ready to give its next task.
    if (job && retired)
        FinishRetired(job, report);
}

void TJobQueue::FinishRetired(TJob* job, std::optional<OSErr> report)
{
    JobDisposer disposer{job};
    // The task goes before the report and while its job still exists, since KillCurrentTask works
    // through the job.
    job->KillCurrentTask();
    if (report)
        job->JobFailed(*report);
}

TJobQueue::TakeResult TJobQueue::Take(TJob* job)
{
    SMutexLock lock(fCondition);
    if (!job)
        return TakeResult::kNotQueued;
    // On kHeld the job is still queued and the caller must not delete it. Once retired it has left
    // the list and counts as not queued.
    if (job == fHeld)
        return fHeldRetired ? TakeResult::kNotQueued : TakeResult::kHeld;
    return TQueue::Remove(job) ? TakeResult::kTaken : TakeResult::kNotQueued;
}

void TJobQueue::DetachAllBut(TJob* keep, std::optional<OSErr> report, TQueue& doomed)
{
    SMutexLock lock(fCondition);
    bool kept = false;
    while (TLink* link = TQueue::NextGet()) {
        auto* job = static_cast<TJob*>(link);
        // Testing keep first spares it even when it is held. With jobs 1, 2 and 3 queued, 1 held
        // and 2 kept, job 1 is marked, 3 goes to doomed and 2 is queued again.
        if (job == keep) {
            kept = true;
        } else if (job == fHeld) {
            fHeldRetired = true;
            fHeldReport = report;
        } else {
            doomed.NextPut(job);
        }
    }
    // Every other job is gone, so the kept one is back in its place.
    if (kept)
        TQueue::NextPut(keep);
}

void TJobQueue::DeleteAll(TQueue& doomed, std::optional<OSErr> report)
{
    while (TLink* link = doomed.NextGet()) {
        auto* job = static_cast<TJob*>(link);
        // Each pass deletes its job at the closing brace, after the report.
        JobDisposer disposer{job};
        if (report)
            job->JobFailed(*report);
    }
}

void TJobQueue::KillJobs(OSErr code, TJob* keep)
{
    TQueue doomed;
    // Only this step locks the queue. Jobs that a report adds during DeleteAll are not in doomed
    // and survive.
    DetachAllBut(keep, code, doomed);
    DeleteAll(doomed, code);
}

void TJobQueue::KillJobsQuietly()
{
    TQueue doomed;
    DetachAllBut(nullptr, std::nullopt, doomed);
    DeleteAll(doomed, std::nullopt);
}

void TJobQueue::KillWaitingJobsQuietly(TJob* keep)
{
    TQueue doomed;
    DetachAllBut(keep, std::nullopt, doomed);
    DeleteAll(doomed, std::nullopt);
}

void TJobQueue::WakeWaiters()
{
    // The stop request must be set before this call. With the lock taken, a waiter has either yet
    // to test the request or is already waiting, so the wake-up is not lost.
    SMutexLock lock(fCondition);
    fCondition.Broadcast();
}

}  // namespace varn
