// Background threads of the message sets: they read large sets' header
// lists (TLoadSetTask) and run the last close of very large ones
// (TPurgeHeadersTask), so the interface never waits for either.
//
// BackgroundThreadRegistry keeps at most three of them in three slots: the
// thread working on a set gets that set's tasks, otherwise a new thread in
// a free slot, otherwise the first.  Its mutex guards the slots only and is
// the innermost lock; threads are started and stopped outside it.
#pragma once

#include "foundation/TJobThread.h"
#include "foundation/TResponse.h"
#include "foundation/TTask.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace varn {

class CMessageSet;
class TBackgroundThread;

// Background tasks report no protocol errors.
class TBackgroundResponse : public TResponse {
public:
    void FailIfError() override {}
    OSErr GetError() override { return 0; }
};

class TBackgroundThread : public TJobThread {
public:
    TBackgroundThread();
    ~TBackgroundThread() override;

    // The set of the running task, or none.
    CMessageSet* GetMessageSet() const { return fSet.load(); }
    void SetMessageSet(CMessageSet* set) { fSet.store(set); }
    // Stops every job when set is none or the set being worked on.
    void StopAllForSet(CMessageSet* set);
    // Busy, and (for a set) working on that set.
    bool IsActiveForSet(CMessageSet* set) const;
    // Throws 'nilP' when no job could be made.
    TJob* ScheduleTask(TTask* task) override;
    void PreTask(TTask* task) override;
    void PostTask(TTask* task) override;

private:
    std::atomic<CMessageSet*> fSet{nullptr};
};

class BackgroundThreadRegistry {
public:
    static constexpr int kSlots = 3;

    static BackgroundThreadRegistry& Shared();

    // The thread for a set's task (see above); none only when a thread
    // cannot be made.
    TBackgroundThread* GetBackgroundThreadForSet(CMessageSet* set);
    // Queues task on thread; throws 'nilP' without a thread.
    void ScheduleBackgroundTask(TTask* task, TBackgroundThread* thread);
    // Stops and deletes every thread (quitting, tests).
    void StopAll();
    int ThreadCount() const;
    TBackgroundThread* ThreadInSlot(int slot) const;
    // A thread is going away: its slot is emptied.
    void ThreadDeleted(TBackgroundThread* thread);

private:
    mutable std::mutex fMutex;
    std::array<TBackgroundThread*, kSlots> fThreads{};
};

// A task of a background thread on one set.
class TBackgroundSetTask : public TTask {
public:
    TBackgroundSetTask(CMessageSet* set, OSType classID);
    void ProcessResponse() override {}
    CMessageSet* GetMessageSet() const { return fSet; }

protected:
    CMessageSet* fSet;

private:
    TBackgroundResponse fBackgroundResponse;
};

// Opens a set on a background thread and reports codes 23 and 25.
class TLoadSetTask : public TBackgroundSetTask {
public:
    static constexpr OSType kClassID = 'lseT';
    explicit TLoadSetTask(CMessageSet* set) : TBackgroundSetTask(set, kClassID) {}
    OSErr PerformTask() override;
};

// Runs a set's last close on a background thread.
class TPurgeHeadersTask : public TBackgroundSetTask {
public:
    static constexpr OSType kClassID = 'pHsT';
    explicit TPurgeHeadersTask(CMessageSet* set) : TBackgroundSetTask(set, kClassID) {}
    OSErr PerformTask() override;
};

}  // namespace varn
