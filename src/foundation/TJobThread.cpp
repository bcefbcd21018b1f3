#include "foundation/TJobThread.h"

#include "foundation/TJob.h"
#include "foundation/TTask.h"
#include "foundation/UThreadUIUpdate.h"

namespace varn {

std::atomic<bool> TJobThread::sNotifyWhenDone{false};

// Ends one pass of the loop however it ends: the current task and job are
// forgotten and the job queue lets go of the job the pass worked on.  When
// the thread is stopping, a task still in hand goes back to its job.
class TJobThread::HoldRelease {
public:
    explicit HoldRelease(TJobThread& thread) : fThread(thread) {}
    ~HoldRelease()
    {
        try {
            fThread.SetCurrentTask(nullptr);
            fThread.SetCurrentJob(nullptr);
            if (fThread.StopRequested())
                if (TJob* held = fThread.fQueue.GetHeldJob())
                    held->KillCurrentTask();
            fThread.fQueue.ReleaseHeldJob();
        } catch (...) {
            // Nothing can be reported from here; the loop goes on.
        }
    }

    HoldRelease(const HoldRelease&) = delete;
    HoldRelease& operator=(const HoldRelease&) = delete;

private:
    TJobThread& fThread;
};

TJobThread::TJobThread() : fQueue(this) {}

TJobThread::~TJobThread()
{
    if (!StopThread(kQuitTimeLimit))
        StopThread(std::chrono::milliseconds::max());
    fQueue.KillJobs(kWorkerJobAbandonedErr);
}

bool TJobThread::StopThread(std::chrono::milliseconds limit)
{
    return Stop(limit);
}

void TJobThread::WakeForStop()
{
    AbortCurrentOperation();
    fQueue.WakeWaiters();
    SMutexLock lock(fPause);
    fPause.Broadcast();
}

// ---- Scheduling ----

void TJobThread::ScheduleJob(TJob* job)
{
    fQueue.NextPut(job);
}

void TJobThread::ScheduleJobFirst(TJob* job)
{
    fQueue.AddAtFront(job);
}

TJob* TJobThread::ScheduleTask(TTask* task)
{
    if (!task)
        return nullptr;
    auto* job = new TJob(TJob::kSingleTaskJob, task);
    ScheduleJob(job);
    return job;
}

void TJobThread::CancelJob(TJob* job)
{
    if (!job)
        return;
    if (job != GetCurrentJob()) {
        switch (fQueue.Take(job)) {
        case TJobQueue::TakeResult::kTaken:
            WaitForJobCalls(job);
            delete job;
            return;
        case TJobQueue::TakeResult::kNotQueued:
            return;
        case TJobQueue::TakeResult::kHeld:
            break;   // the loop is working on it: stop it like the current job
        }
    }
    SetStopped(true);
    AbortCurrentOperation();
}

void TJobThread::KillJobs(OSErr code, bool all)
{
    if (all) {
        CancelCurrentProgress();
        fQueue.KillJobs(code);
        ForgetCurrentWork();
    } else {
        fQueue.KillJobs(code, GetCurrentJob());
    }
    DeleteProgress();
}

// ---- Control ----

void TJobThread::Pause()
{
    {
        SMutexLock lock(fPause);
        if (fPaused)
            return;
        fPaused = true;
    }
    AbortCurrentOperation();
}

void TJobThread::Resume()
{
    {
        SMutexLock lock(fPause);
        if (!fPaused)
            return;
        fPaused = false;
        fErrorWhilePaused = false;
    }
    fPause.Broadcast();
}

void TJobThread::StopAll()
{
    fKilled = true;
    fStopped = true;
    if (fQueue.IsEmpty() && !GetCurrentJob()) {
        fKilled = false;
        fStopped = false;
        return;
    }
    AbortCurrentOperation();
    CancelCurrentProgress();
    // The thread's progress goes only once no job can report to it: a queued
    // job keeps its thread's tracker between its tasks, and the main thread
    // deletes a closed tracker at its next update.  A running loop closes it
    // after it has deleted the jobs; a paused one is ended here first.
    if (!IsPaused())
        return;   // the loop sees killed at its top and ends everything
    // A paused loop cannot act: end the work here, without reports.  The
    // task hears it is finished after the job lock is released, since its
    // clean-up may take locks ranked before it (a header's assembly lock);
    // the paused loop neither runs nor deletes it meanwhile, and its job
    // goes only after.
    TTask* task = nullptr;
    {
        SMutexLock lock(fJobMutex);
        task = fCurrentTask.exchange(nullptr);
        fCurrentJob = nullptr;
    }
    if (task)
        task->TaskFinished(false);
    fQueue.KillJobsQuietly();
    DeleteProgress();
    fKilled = false;
    fStopped = false;
    Resume();
}

void TJobThread::ReallyStopAll()
{
    CancelCurrentProgress();
    KillJobs(kUserCanceledErr, true);   // deletes the progress after the jobs
    Resume();
    fKilled = false;
    fStopped = false;
}

// ---- Hooks ----

void TJobThread::GoingIdle()
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.codes[0] = kGoingIdleUpdateCode;
    UThreadUIUpdate::DoUIUpdate(update, 1);
}

void TJobThread::HandleSuccess()
{
    TTask* task = GetCurrentTask();
    if (task)
        task->TaskFinished(true);
    if (TJob* job = GetCurrentJob())
        job->TaskSucceeded(task);
}

void TJobThread::HandleError(OSErr code)
{
    TTask* task = GetCurrentTask();
    if (task)
        task->TaskFinished(false);
    if (TJob* job = GetCurrentJob())
        job->TaskFailed(task, code);
}

// ---- Current work ----

void TJobThread::SetCurrentJob(TJob* job)
{
    SMutexLock lock(fJobMutex);
    fCurrentJob = job;
}

TJobThread::JobCall TJobThread::CallCurrentJob() const
{
    SMutexLock lock(fJobMutex);
    TJob* job = fCurrentJob.load();
    if (!job)
        return {};
    SMutexLock calls(fJobCalls);
    ++job->fOutsideCalls;
    return JobCall(this, job);
}

void TJobThread::WaitForJobCalls(const TJob* job) const
{
    SMutexLock lock(fJobCalls);
    while (job->fOutsideCalls > 0)
        fJobCalls.Wait();
}

TJobThread::JobCall::JobCall(JobCall&& other) noexcept : fThread(other.fThread), fJob(other.fJob)
{
    other.fThread = nullptr;
    other.fJob = nullptr;
}

TJobThread::JobCall& TJobThread::JobCall::operator=(JobCall&& other) noexcept
{
    if (this != &other) {
        reset();
        fThread = other.fThread;
        fJob = other.fJob;
        other.fThread = nullptr;
        other.fJob = nullptr;
    }
    return *this;
}

void TJobThread::JobCall::reset()
{
    if (!fJob)
        return;
    fThread->EndJobCall(fJob);
    fJob = nullptr;
    fThread = nullptr;
}

void TJobThread::EndJobCall(TJob* job) const
{
    SMutexLock lock(fJobCalls);
    if (--job->fOutsideCalls == 0)
        fJobCalls.Broadcast();
}

void TJobThread::SetCurrentTask(TTask* task)
{
    SMutexLock lock(fJobMutex);
    fCurrentTask = task;
}

void TJobThread::TaskGoingAway(TTask* task)
{
    SMutexLock lock(fJobMutex);
    if (task && fCurrentTask.load() == task)
        fCurrentTask = nullptr;
}

void TJobThread::CancelCurrentProgress()
{
    // The trackers report the ended work as interface updates, whose
    // observers must not run while the job lock is held.
    SQueueUIUpdates queued;
    SMutexLock lock(fJobMutex);
    if (TTask* task = fCurrentTask.load())
        task->CancelProgress();
    if (TJob* job = fCurrentJob.load())
        job->CancelProgress();
}

void TJobThread::ForgetTrackerInCurrentTask(const TTaskProgressTracker* tracker)
{
    SMutexLock lock(fJobMutex);
    if (TTask* task = fCurrentTask.load())
        task->TrackerGoingAway(tracker);
}

void TJobThread::ForgetCurrentWork()
{
    SMutexLock lock(fJobMutex);
    fCurrentTask = nullptr;
    fCurrentJob = nullptr;
}

// ---- The loop ----

bool TJobThread::PauseGate()
{
    SMutexLock lock(fPause);
    while (fPaused && !StopRequested())
        fPause.Wait();
    return !StopRequested();
}

void TJobThread::ReportError(OSErr code)
{
    try {
        HandleError(code);
    } catch (const TThread::Exit&) {
        throw;
    } catch (...) {
        // An error policy that fails itself must not end the thread.
    }
}

void TJobThread::Run()
{
    while (!StopRequested()) {
        HoldRelease release(*this);
        try {
            RunOnePass();
        } catch (const TThread::Exit&) {
            throw;
        } catch (OSErr code) {
            ReportError(code);
        } catch (...) {
            // Not an OSErr: reported as kWorkerExceptionErr.
            ReportError(kWorkerExceptionErr);
        }
    }
}

void TJobThread::RunOnePass()
{
    // Kill check: end all work, then wait for new jobs.  A paused thread is
    // left to StopAll, which ends its work itself.
    if (fKilled && !fPaused) {
        if (TTask* task = GetCurrentTask())
            task->TaskFinished(false);
        ReallyStopAll();
    }

    if (!PauseGate())
        return;

    TTask* task = fQueue.GetNextTask(this);
    SetCurrentTask(task);
    if (!task) {
        SetCurrentJob(nullptr);
        fStopped = false;
        fStoppedCurrent = false;
        return;
    }
    TJob* job = task->GetJob();
    if (!job)
        job = fQueue.GetHeldJob();
    SetCurrentJob(job);

    if (fStopped || fStoppedCurrent || fKilled) {
        // Handed out while stopping: the task is not run and goes back to its
        // job as cancelled.  A kill reports -128 to every job, this one
        // included, at the top of the next pass.
        if (job && job->GetCurrentTask() == task)
            job->TaskFailed(task, kUserCanceledErr);
        fStopped = false;
        fStoppedCurrent = false;
        return;
    }

    if (!PauseGate())
        return;
    if (GetCurrentTask() != task)
        return;   // dropped while paused (StopAll, or the job let it go)

    try {
        PreTask(task);
        OSErr result = task->PerformTask();
        if (result != kNoErr && TaskResultCounts()) {
            ReportError(result);
        } else {
            PostTask(task);
            HandleSuccess();
        }
    } catch (const TThread::Exit&) {
        throw;
    } catch (OSErr code) {
        ReportError(code);
    } catch (...) {
        // Not an OSErr: reported as kWorkerExceptionErr.
        ReportError(kWorkerExceptionErr);
    }
}

}  // namespace varn
