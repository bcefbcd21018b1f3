/*
 * Ties a worker thread to the message set its current task works on, so that stop requests and
 * activity queries can be limited to that set. PreTask records the set; PostTask and HandleError
 * clear it.
 */
#include "network/TBackgroundThread.h"

#include "foundation/TJob.h"
#include "network/NetworkManager.h"

namespace varn {

TBackgroundThread::~TBackgroundThread()
{
    // Run may use this part: end the thread before it goes.
    StopThread(std::chrono::milliseconds::max());
    NetworkManager::sharedNetworkManager().bg_threadDeleted(this);
}

void TBackgroundThread::StopAllForSet(HeaderMessageSet* set)
{
    // A null set matches whatever is running.
    if (set == nullptr || set == GetWorkingSet())
        StopAll();
}

bool TBackgroundThread::IsActiveForSet(HeaderMessageSet* set) const
{
    if (set != nullptr && set != GetWorkingSet())
        return false;
    return IsActive();
}

TJob* TBackgroundThread::ScheduleTask(TTask* task)
{
    TJob* job = TSetWorkerThread::ScheduleTask(task);
    // Callers never get null: a failed scheduling arrives as a thrown OSErr.
    if (job == nullptr)
        throw OSErr(kNilPointerErr);
    return job;
}

void TBackgroundThread::PreTask(TTask* task)
{
    // Tasks of other kinds leave the working set unchanged.
    if (auto* setTask = dynamic_cast<TBackgroundSetTask*>(task))
        SetWorkingSet(setTask->GetWorkSet());
}

void TBackgroundThread::PostTask(TTask*)
{
    SetWorkingSet(nullptr);
}

void TBackgroundThread::HandleError(OSErr code)
{
    // Cleared first, so the inherited handler already runs without a working set.
    SetWorkingSet(nullptr);
    TSetWorkerThread::HandleError(code);
}

}  // namespace varn
