// The progress tracker of one network thread as the thread sees it: the
// thread forwards its tasks' progress and speed messages, shows an action
// text, and closes the tracker when the work is done; the main thread then
// applies the queued updates and finally deletes it.  CThreadProgressTracker
// is the engine's tracker; the rows it shows on are behind TrackerViews.
#pragma once

#include "foundation/HeldObjects.h"
#include "foundation/TMutex.h"
#include "foundation/TTask.h"

namespace varn {

// A numbered message from a worker thread to a tracker: 1000 to 1022 go to
// any tracker, 2000 to 2005 to a thread's tracker only.
using TrackerMessageCode = std::int32_t;

class ThreadProgressTracker : public TTaskProgressTracker {
public:
    // Messages from the thread.
    static constexpr TrackerMessageCode kProgressMessage = 1000;
    static constexpr TrackerMessageCode kSpeedMessage = 1001;
    static constexpr TrackerMessageCode kHideSpeedMessage = 1002;
    static constexpr TrackerMessageCode kArrowsOnMessage = 1006;
    static constexpr TrackerMessageCode kArrowsOffMessage = 1007;
    static constexpr TrackerMessageCode kResetProgressMessage = 2004;

    ~ThreadProgressTracker() override = default;

    // The row's action, scope (the collection or group worked on) and name
    // (the set worked for).
    virtual void SetActionText(const char* text) = 0;
    virtual void SetScopeText(const char* text) = 0;
    virtual void SetNameText(const char* text) = 0;
    // A temporary tracker is deleted when its work ends unless made
    // permanent.
    virtual bool IsTemporary() const = 0;
    virtual void MakePermanent() = 0;
    virtual void MarkForDeletion() = 0;
    // Closes the tracker; the main thread deletes it afterwards.
    virtual void Close() = 0;
    // Main thread: whether the tracker asks to be deleted; told just before.
    virtual bool WantsDeletion() const = 0;
    virtual void AboutToDelete() = 0;
    // Main thread: applies the updates queued by the worker.
    virtual void ApplyQueuedUpdates() = 0;

    // The text the row shows once the work is done, and the mark that lets
    // it go when the work ends.  Rows that show neither ignore them.
    virtual void SetTemporaryText(const char* /*text*/) {}
    virtual void SetTemporary() {}
    // A new task of the thread starts: a cancel asked of the task before
    // (a cancelled task's last message) no longer applies.
    virtual void TaskStarting() {}
    // The posting mark: while set, the row's speed is the upload rate.
    virtual void SetUploading(bool /*uploading*/) {}
    virtual bool IsUploading() const { return false; }
};

// Main thread: a tracker that asks to be deleted is unlinked from its
// thread (`link`, guarded by `linkLock`) and deleted, once the thread lets
// go of a copy of the link it holds (HeldObjects): then on that thread.
// Any other applies the updates its thread queued.  The tracker is called
// with the lock free.
inline void ApplyOrDeleteThreadTracker(ThreadProgressTracker* tracker, TMutex& linkLock,
                                       ThreadProgressTracker*& link)
{
    if (!tracker)
        return;
    if (tracker->WantsDeletion()) {
        tracker->AboutToDelete();
        {
            SMutexLock lock(linkLock);
            if (link == tracker)
                link = nullptr;
        }
        HeldObjects::ReleaseWhenLetGo(tracker, [tracker] { delete tracker; });
        return;
    }
    tracker->ApplyQueuedUpdates();
}

}  // namespace varn
