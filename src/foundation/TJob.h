// A unit of background work: a queue of tasks with a four-character type
// code and an error code, run by one worker thread (TJobThread).  The job
// queue of the thread asks the job for one task at a time (GetNextTask);
// when the job has none left it is completed (HandleCompletion) and deleted.
//
// A job of type 'Sjob' wraps a single scheduled task and owns the tasks in
// its task queue; other kinds delete their own tasks.  A task that has been
// handed out is deleted by TaskSucceeded, TaskFailed or KillCurrentTask.
#pragma once

#include "foundation/TQueue.h"
#include "foundation/VarnTypes.h"

#include <atomic>
#include <cstdint>

namespace varn {

class CAccountObject;
class TJobThread;
class TTask;

class TJob : public TLink {
public:
    // The wrapper job that TJobThread::ScheduleTask makes for one task.
    static constexpr OSType kSingleTaskJob = 'Sjob';

    // firstTask, when given, joins the task queue and learns its job.
    explicit TJob(OSType type, TTask* firstTask = nullptr);
    // A job that owns its tasks deletes those still queued, and a task it
    // handed out that was never given back.
    ~TJob() override;

    // A handed-out task ended well: clears the error code, tells the thread
    // the task goes away and deletes it.  Null is ignored.
    virtual void TaskSucceeded(TTask* task);
    // A handed-out task failed: keeps code as the error code, tells the
    // thread and deletes the task.  Null is ignored.
    virtual void TaskFailed(TTask* task, OSErr code);
    // Deletes the handed-out task, if any, after telling the thread.
    virtual void KillCurrentTask();
    virtual void JobSucceeded() { fError = kNoErr; }
    virtual void JobFailed(OSErr code) { fError = code; }
    // JobFailed(error code) when it is not 0, else JobSucceeded; then the
    // completion is no longer pending.
    virtual void HandleCompletion();
    virtual void CancelProgress() {}
    // The next task to hand out, or null when the job is done.  The base
    // takes the next one of the task queue; derived jobs may make theirs here.
    virtual TTask* DoGetTask();

    // DoGetTask, remembered as the current task.
    TTask* GetNextTask();
    // Shows text as the thread's description, when the job has a thread.
    void BroadcastInfoString(const char* text);
    // Appends task to the task queue and makes this job its owner.
    void AddTask(TTask* task);

    OSErr GetError() const { return fError; }
    void SetError(OSErr code) { fError = code; }
    OSType GetType() const { return fType; }
    bool OwnsTasks() const { return fOwnsTasks; }
    bool CompletionPending() const { return fCompletionPending; }
    TTask* GetCurrentTask() const { return fCurrentTask; }
    TJobThread* GetThread() const { return fThread; }
    void SetThread(TJobThread* thread) { fThread = thread; }
    CAccountObject* GetAccount() const { return fAccount; }
    void SetAccount(CAccountObject* account) { fAccount = account; }
    TQueue& GetTaskQueue() { return fTasks; }

private:
    friend class TJobThread;

    // Forgets task when it is the current one.
    void ForgetTask(TTask* task);

    OSErr fError = kNoErr;
    OSType fType;
    bool fOwnsTasks;
    bool fCompletionPending = true;
    TTask* fCurrentTask = nullptr;
    // Set by the job queue on the worker; read by other threads asking
    // which thread runs the job.
    std::atomic<TJobThread*> fThread{nullptr};
    CAccountObject* fAccount = nullptr;
    TQueue fTasks;
    // The calls other threads are making into the job (TJobThread::JobCall),
    // guarded by its thread's call lock.
    int fOutsideCalls = 0;
};

}  // namespace varn
