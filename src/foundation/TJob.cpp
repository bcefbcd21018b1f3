/*
 * Hands out queued tasks one by one and deletes each when its end is reported. GetNextTask records
 * the task in fCurrentTask, and the three ending methods go through ForgetTask before the delete,
 * so that neither job nor thread keeps a pointer to it. HandleCompletion then reports by the error
 * code left at the end.
 */
#include "foundation/TJob.h"

#include "foundation/TJobThread.h"
#include "foundation/TTask.h"

namespace varn {

TJob::TJob(OSType type, TTask* firstTask) : fType(type), fOwnsTasks(type == kSingleTaskJob)
{
    if (firstTask)
        AddTask(firstTask);
}

TJob::~TJob()
{
    if (!fOwnsTasks)
        return;
    // Only the base's own hand-out can run here: the derived part is gone.
    while (TTask* task = TJob::DoGetTask())
        delete task;
    delete fCurrentTask;
}

void TJob::AddTask(TTask* task)
{
    if (!task)
        return;
    task->SetJob(this);
    fTasks.NextPut(task);
}

TTask* TJob::DoGetTask()
{
    return static_cast<TTask*>(fTasks.NextGet());
}

TTask* TJob::GetNextTask()
{
    fCurrentTask = DoGetTask();
    return fCurrentTask;
}

void TJob::ForgetTask(TTask* task)
{
    if (TJobThread* thread = fThread.load())
        thread->TaskGoingAway(task);
    if (fCurrentTask == task)
        fCurrentTask = nullptr;
}

void TJob::TaskSucceeded(TTask* task)
{
    if (!task)
        return;
    // A success wipes an earlier task's failure, so the last task to end decides between
    // JobSucceeded and JobFailed, unless SetError steps in.
    fError = kNoErr;
    ForgetTask(task);
    delete task;
}

void TJob::TaskFailed(TTask* task, OSErr code)
{
    if (!task)
        return;
    fError = code;
    ForgetTask(task);
    delete task;
}

void TJob::KillCurrentTask()
{
    if (TTask* task = fCurrentTask) {
        ForgetTask(task);
        delete task;
    }
}

void TJob::HandleCompletion()
{
    if (fError != kNoErr)
        JobFailed(fError);
    else
        JobSucceeded();
    fCompletionPending = false;
}

void TJob::BroadcastInfoString(const char* text)
{
    if (TJobThread* thread = fThread.load())
        thread->DoDescription(text);
}

}  // namespace varn
