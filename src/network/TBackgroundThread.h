// The background threads of the message sets: they read large sets' header
// lists and run the last close of very large ones, so the interface never
// waits for either.  The thread registry keeps three of them in its
// background slots (NetworkManager::getBackgroundThreadForSet); a set's
// tasks go to the thread that works on that set.
//
// A background task names its set; while it runs, that set is the thread's
// current set.  The code a task's PerformTask answers is ignored: only a
// thrown code fails it, and a failure posts no notification.
#pragma once

#include "foundation/TTask.h"
#include "network/TSetWorkerThread.h"
#include "sets/TBackgroundSetTask.h"

namespace varn {

class TBackgroundThread : public TSetWorkerThread {
public:
    TBackgroundThread() = default;
    // Ends the thread, then empties its registry slot.
    ~TBackgroundThread() override;

    // The set of the running task, or none.
    HeaderMessageSet* GetMessageSet() const { return GetWorkingSet(); }
    // Stops every job when set is none or the set being worked on.
    void StopAllForSet(HeaderMessageSet* set);
    // Busy, and (for a set) working on that set.
    bool IsActiveForSet(HeaderMessageSet* set) const;
    // Throws 'nilP' when no job could be made.
    TJob* ScheduleTask(TTask* task) override;
    void PreTask(TTask* task) override;
    void PostTask(TTask* task) override;
    // The task and its job are told of the failure; nothing is posted.
    void HandleError(OSErr code) override;

protected:
    bool TaskResultCounts() const override { return false; }
};

}  // namespace varn
