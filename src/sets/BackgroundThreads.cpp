/*
 * Loads and closes message sets on a small pool of worker threads. A caller gets a thread from the
 * registry and schedules a task on it; while the task runs, PreTask and PostTask keep its set in
 * the atomic fSet, which the registry and the per-set stop and activity tests compare against.
 * Loading reports its outcome through UI update records instead of the task result, and purging
 * reports nothing. The registry's mutex is not recursive, so threads are started, stopped and
 * deleted only after it is released.
 */
#include "sets/BackgroundThreads.h"

#include "foundation/TJob.h"
#include "foundation/UThreadUIUpdate.h"
#include "sets/CMessageSet.h"

#include <vector>

namespace varn {

// ---------------------------------------------------------------------------
// Thread

TBackgroundThread::TBackgroundThread() = default;

// Empties the slot that still points to this thread, so the registry cannot hand it out again.
// This takes the registry's mutex, so code holding that mutex must not delete a thread.
TBackgroundThread::~TBackgroundThread()
{
    BackgroundThreadRegistry::Shared().ThreadDeleted(this);
}

void TBackgroundThread::StopAllForSet(CMessageSet* set)
{
    if (set == nullptr || set == fSet.load())
        StopAll();
}

// Between tasks fSet is null, so asking about a particular set then answers false even if jobs for
// it are still queued.
bool TBackgroundThread::IsActiveForSet(CMessageSet* set) const
{
    if (set != nullptr && set != fSet.load())
        return false;
    return IsActive();
}

TJob* TBackgroundThread::ScheduleTask(TTask* task)
{
    TJob* job = TJobThread::ScheduleTask(task);
    if (job == nullptr)
        throw OSErr(kNilPointerErr);
    return job;
}

// A task that is not a set task leaves fSet as it is, normally null from the previous PostTask.
void TBackgroundThread::PreTask(TTask* task)
{
    if (auto* setTask = dynamic_cast<TBackgroundSetTask*>(task))
        fSet.store(setTask->GetMessageSet());
}

void TBackgroundThread::PostTask(TTask*)
{
    fSet.store(nullptr);
}

// ---------------------------------------------------------------------------
// Registry

BackgroundThreadRegistry& BackgroundThreadRegistry::Shared()
{
    static BackgroundThreadRegistry registry;
    return registry;
}

TBackgroundThread* BackgroundThreadRegistry::GetBackgroundThreadForSet(CMessageSet* set)
{
    TBackgroundThread* made = nullptr;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        // Only a thread whose current task works on the set matches; a null set skips this search
        // and goes on to the free slots.
        for (TBackgroundThread* thread : fThreads)
            if (thread != nullptr && set != nullptr && thread->GetMessageSet() == set)
                return thread;
        for (TBackgroundThread*& slot : fThreads) {
            if (slot == nullptr) {
                made = new TBackgroundThread();
                slot = made;
                break;
            }
        }
        // With all three slots taken and none working on the set, the task shares the first thread
        // and waits behind its jobs.
        if (made == nullptr)
            return fThreads[0];
    }
    made->Start();
    return made;
}

void BackgroundThreadRegistry::ScheduleBackgroundTask(TTask* task, TBackgroundThread* thread)
{
    // The task is owned here even on failure: without a thread it is deleted before the throw, so
    // the caller must not delete it again.
    if (thread == nullptr) {
        delete task;
        throw OSErr(kNilPointerErr);
    }
    thread->ScheduleTask(task);
}

void BackgroundThreadRegistry::StopAll()
{
    // The pointers are moved out and the slots cleared under the lock, then the threads are
    // stopped without it. Deleting them under the lock would deadlock, as each destructor calls
    // ThreadDeleted, which locks the same mutex.
    std::vector<TBackgroundThread*> threads;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        for (TBackgroundThread*& slot : fThreads) {
            if (slot != nullptr)
                threads.push_back(slot);
            slot = nullptr;
        }
    }
    for (TBackgroundThread* thread : threads) {
        thread->StopThread();
        delete thread;
    }
}

int BackgroundThreadRegistry::ThreadCount() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    int count = 0;
    for (TBackgroundThread* thread : fThreads)
        if (thread != nullptr)
            ++count;
    return count;
}

TBackgroundThread* BackgroundThreadRegistry::ThreadInSlot(int slot) const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return slot >= 0 && slot < kSlots ? fThreads[std::size_t(slot)] : nullptr;
}

void BackgroundThreadRegistry::ThreadDeleted(TBackgroundThread* thread)
{
    std::lock_guard<std::mutex> lock(fMutex);
    for (TBackgroundThread*& slot : fThreads)
        if (slot == thread)
            slot = nullptr;
}

// ---------------------------------------------------------------------------
// Tasks

TBackgroundSetTask::TBackgroundSetTask(CMessageSet* set, OSType classID)
    : TTask(nullptr, &fBackgroundResponse, classID), fSet(set)
{
}

OSErr TLoadSetTask::PerformTask()
{
    if (fSet == nullptr)
        return 0;
    // Only a set above the threshold announces its start; the end is reported for every set.
    const bool large = std::int32_t(fSet->GetHeaderCount()) > kMinHeadersForLoadProgress;
    UIUpdate update;
    if (large) {
        UThreadUIUpdate::InitUIUpdateStruct(update);
        update.setID = fSet->GetID();
        update.codes[0] = kUpdateCodeLoadStarted;
        UThreadUIUpdate::DoUIUpdate(update, 0);
    }
    OSErr error = 0;
    bool opened = false;
    bool succeeded = false;
    try {
        fSet->IncrementOpenCount();
        opened = true;
        fSet->RecalculateCounts();
        fSet->SyncObjectCount();
        succeeded = true;
    } catch (OSErr code) {
        error = code;
    } catch (...) {
        // An exception that is not an OSErr carries no code, so it is reported as 0; succeeded
        // staying false is what tells it from a good load.
        error = 0;
    }
    // Runs after failures too, and learns whether the open count was raised, which can be true
    // although a later step threw.
    fSet->LoadComplete(opened);
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = fSet->GetID();
    update.codes[0] = kUpdateCodeLoadEnded;
    update.packed.SetValue(std::uint32_t(error));
    update.keepClosed = succeeded ? 1 : 0;
    update.afterKeepClosed = large ? 1 : 0;
    UThreadUIUpdate::DoUIUpdate(update, 0);
    return 0;
}

OSErr TPurgeHeadersTask::PerformTask()
{
    if (fSet == nullptr)
        return 0;
    try {
        fSet->DecrementOpenCount();
    } catch (...) {
        // A failed close leaves the count as it was; nobody is told.
    }
    return 0;
}

}  // namespace varn
