/*
 * Runs post-processing tasks on a worker thread and remembers the collection, set and trackers
 * they concern. ScheduleTask or the task's own PerformTask names the collection, PreTask links the
 * task to the thread, and TaskGoingAway lets go of its tracker. The four pointers are guarded by
 * fTrackerMutex and copied out before the objects are called. The activity row is made by
 * GetProgressTracker, kept across tasks, and closed or marked in DeleteProgressTracker, with its
 * deletion left to UpdateProgress or the destructor.
 */
#include "postprocess/TPostProcessingThread.h"

#include "foundation/TJob.h"
#include "foundation/TTask.h"
#include "foundation/ThreadProgressTracker.h"
#include "headers/CFileSet.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"
#include "network/NetworkServices.h"
#include "postprocess/TPostProcessingTask.h"

namespace varn {

TPostProcessingThread::~TPostProcessingThread()
{
    // While this class's part still exists, so that WakeForStop stops a
    // running tool; the thread is joined before anything goes.
    fToolStop = true;
    StopThread(std::chrono::milliseconds::max());
    ThreadProgressTracker* row;
    {
        // Detached under the lock but deleted outside it, so that the row's destructor does not
        // run with this leaf lock held.
        SMutexLock lock(fTrackerMutex);
        row = fThreadTracker;
        fThreadTracker = nullptr;
    }
    delete row;
}

void TPostProcessingThread::WakeForStop()
{
    // Raised before the base wakes the thread, so that a woken thread finds it set; it is not
    // lowered again during the thread's life.
    fToolStop = true;
    TSetWorkerThread::WakeForStop();
}

TJob* TPostProcessingThread::ScheduleTask(TTask* task)
{
    // An idle thread names its new collection at once, so that further
    // work of the same set is queued here before this task starts.
    if (auto* step = dynamic_cast<TPostProcessingTask*>(task); step && !IsBusy())
        SetFileSetTracker(step->GetCollectionTracker(), step->GetFileSet());
    TJob* job = TSetWorkerThread::ScheduleTask(task);
    if (!job)
        throw OSErr(kNilPointerErr);
    return job;
}

void TPostProcessingThread::PreTask(TTask* task)
{
    if (auto* step = dynamic_cast<TPostProcessingTask*>(task))
        step->RunBy(this);
}

void TPostProcessingThread::DoProgress(std::int32_t amount, std::int32_t)
{
    if (HeaderProgressTracker* tracker = GetFileSetTracker())
        tracker->MessageFromThread(kProgressMessage, &amount);
}

void TPostProcessingThread::DeleteProgress()
{
    DeleteFileSetTracker();
    DeleteProgressTracker(false);
}

void TPostProcessingThread::SetFileSetTracker(HeaderProgressTracker* tracker, CFileSet* collection)
{
    // Asked before locking, because the mutex is not to be held during calls on other objects; a
    // null collection clears the set as well.
    HeaderMessageSet* set = collection ? collection->GetMessageSet() : nullptr;
    SMutexLock lock(fTrackerMutex);
    fFileSetTracker = tracker;
    fFileSet = collection;
    fMessageSet = set;
}

HeaderProgressTracker* TPostProcessingThread::GetFileSetTracker() const
{
    SMutexLock lock(fTrackerMutex);
    return fFileSetTracker;
}

void TPostProcessingThread::DeleteFileSetTracker()
{
    DoHideSpeed();
    SMutexLock lock(fTrackerMutex);
    fFileSetTracker = nullptr;
    fFileSet = nullptr;
    fMessageSet = nullptr;
}

void TPostProcessingThread::SetThreadTracker(ThreadProgressTracker* tracker)
{
    SMutexLock lock(fTrackerMutex);
    fThreadTracker = tracker;
}

ThreadProgressTracker* TPostProcessingThread::CurrentThreadTracker() const
{
    SMutexLock lock(fTrackerMutex);
    return fThreadTracker;
}

ThreadProgressTracker* TPostProcessingThread::GetProgressTracker()
{
    FileSetServices& services = GetFileSetServices();
    ThreadProgressTracker* tracker = CurrentThreadTracker();
    if (!tracker) {
        ThreadProgressTracker* made = services.MakePostProcessTracker(this);
        if (!made)
            return nullptr;
        // Only this thread makes its row; another thread never races here.
        SetThreadTracker(made);
        tracker = made;
    }
    // A row that the previous task left temporary is reused, so it has to become permanent before
    // the new step fills it.
    if (tracker->IsTemporary())
        tracker->MakePermanent();
    services.PostUpdate(nullptr, kTrackerChangedUpdateCode);
    return tracker;
}

void TPostProcessingThread::DeleteProgressTracker(bool force)
{
    ThreadProgressTracker* tracker = CurrentThreadTracker();
    if (!tracker)
        return;
    // A temporary row, such as one showing a step's final text, is only marked and no update is
    // posted; a forced call closes it regardless.
    if (!force && tracker->IsTemporary()) {
        tracker->MarkForDeletion();
        return;
    }
    tracker->Close();
    GetFileSetServices().PostUpdate(nullptr, kTrackerChangedUpdateCode);
}

void TPostProcessingThread::UpdateProgress()
{
    ApplyOrDeleteThreadTracker(CurrentThreadTracker(), fTrackerMutex, fThreadTracker);
}

void TPostProcessingThread::TaskGoingAway(TTask* task)
{
    if (auto* step = dynamic_cast<TPostProcessingTask*>(task)) {
        SMutexLock lock(fTrackerMutex);
        // A tracker set since by another task stays. The collection and set are kept too, so
        // GetWorkingSet goes on answering the last set until DeleteFileSetTracker or a new task
        // changes it.
        if (fFileSetTracker && fFileSetTracker == step->GetCollectionTracker())
            fFileSetTracker = nullptr;
    }
    TSetWorkerThread::TaskGoingAway(task);
}

void TPostProcessingThread::HandleError(OSErr code)
{
    TSetWorkerThread::HandleError(code);
    // A killed thread notifies even when stopped or paused. Otherwise a paused thread records the
    // error, and the last branch is left for one stopped but neither paused nor killed, whose stop
    // is cleared.
    if (!(GetStopped() || IsPaused()) || GetKilled()) {
        DoNotification(0);
    } else if (IsPaused()) {
        SetErrorWhilePaused(true);
    } else {
        SetStopped(false);
    }
}

HeaderMessageSet* TPostProcessingThread::GetMessageSet() const
{
    SMutexLock lock(fTrackerMutex);
    return fMessageSet;
}

CFileSet* TPostProcessingThread::GetFileSet() const
{
    SMutexLock lock(fTrackerMutex);
    return fFileSet;
}

HeaderMessageSet* TPostProcessingThread::GetWorkingSet() const
{
    HeaderMessageSet* set = GetMessageSet();
    return set ? set : TSetWorkerThread::GetWorkingSet();
}

CFileSet* TPostProcessingThread::GetWorkingFileSet() const
{
    CFileSet* collection = GetFileSet();
    return collection ? collection : TSetWorkerThread::GetWorkingFileSet();
}

// The network services' maker of post-processing threads (declared with
// the network's services, which queue work on these threads).
TSetWorkerThread* NetworkServices::MakePostProcessThread()
{
    // The destructor is virtual, so deleting through the returned base pointer still stops the
    // tool and joins the thread.
    return new TPostProcessingThread();
}

}  // namespace varn
