// One step of a background job: one protocol command with its reply, one
// tool run, one background load.  A task belongs to one job, is handed out
// once by its job, run once by the job's worker thread and then deleted by
// the job (TaskSucceeded, TaskFailed or KillCurrentTask).
//
// The connection a command goes over and the progress trackers of a task
// belong to the network engine; a task sees them through the two small
// interfaces below, which the engine's classes implement.
#pragma once

#include "foundation/VarnTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/TQueue.h"

namespace varn {

class TJob;
class TResponse;

// Where a task sends its command: the network engine's connection.
class TTaskConnection {
public:
    virtual ~TTaskConnection() = default;
    // Sends the NUL-terminated command line and reads the reply into
    // response.  0 on success, otherwise an error code.
    virtual OSErr SendCommandWithReply(const char* command, TResponse* response) = 0;
};

// What a task needs of a progress tracker (article, collection or thread
// tracker of the network engine).
class TTaskProgressTracker {
public:
    virtual ~TTaskProgressTracker() = default;
    // Throws -128 when the tracked work was cancelled; otherwise nothing.
    virtual void CheckForCancel() = 0;
    // A progress message from the worker (kTaskCancelledMessage and others).
    virtual void MessageFromThread(std::int32_t message, void* data) = 0;
};

class TTask : public TLink {
public:
    // Message sent to every tracker when the task is cancelled: the task
    // will send nothing more.
    static constexpr std::int32_t kTaskCancelledMessage = 1003;
    // Longest progress text and command, in bytes (a NUL follows each).
    static constexpr std::size_t kInfoStringMax = 255;
    static constexpr std::size_t kCommandMax = 511;

    // job may be null until a job takes the task; response may be null for
    // a task that sends nothing.
    TTask(TJob* job, TResponse* response, OSType classID);
    ~TTask() override;

    // Runs the task: announces the progress text to the job, sends the
    // command (when there is one) and on a good send lets ProcessResponse
    // read the reply.  Returns 0 or the error code; an integer thrown inside
    // is returned, anything else passes on.
    virtual OSErr PerformTask();
    virtual OSType GetClassID() const { return fClassID; }
    // Asks the collection, article and thread trackers, in that order,
    // whether the work was cancelled; throws -128 when it was.
    virtual void CheckForCancel();
    virtual void UseProgressTracker(TTaskProgressTracker* threadTracker) { fThreadTracker = threadTracker; }
    virtual void UseArticleTracker(TTaskProgressTracker* tracker) { fArticleTracker = tracker; }
    virtual void UseFileSetTracker(TTaskProgressTracker* tracker) { fFileSetTracker = tracker; }
    // Tells the collection, article and thread trackers, in that order, that
    // the task is cancelled, and forgets each.
    virtual void CancelProgress();
    // The tracker is about to be deleted (on the main thread): the task
    // forgets it wherever it uses it.  The links are atomic for this.
    void TrackerGoingAway(const TTaskProgressTracker* tracker);
    virtual void DoProgress(std::int32_t /*amount*/) {}
    // Called by the worker when the task has ended, well or not.
    virtual void TaskFinished(bool /*succeeded*/) {}
    // Reads the reply of the command; called after a good send.
    virtual void ProcessResponse() {}

    // Keeps at most kInfoStringMax bytes (cut on a character boundary);
    // null empties the text.
    void SetInfoString(const char* text);
    const char* GetInfoString() const { return fInfoString; }

    // The protocol command line; empty when the task sends nothing.  A
    // command longer than kCommandMax bytes throws 'asrt' rather than being
    // sent cut short.  Null empties it.
    void SetCommand(const char* command);
    const char* GetCommand() const { return fCommand; }

    TJob* GetJob() const { return fJob; }
    void SetJob(TJob* job) { fJob = job; }
    TTaskConnection* GetConnection() const { return fConnection; }
    void SetConnection(TTaskConnection* connection) { fConnection = connection; }
    TResponse* GetResponse() const { return fResponse; }
    // Resets the reply, when there is one.
    void ResetResponse();

    std::uint8_t GetFlag() const { return fFlag; }
    void SetFlag(std::uint8_t flag) { fFlag = flag; }

protected:
    TTaskProgressTracker* GetThreadTracker() const { return fThreadTracker.load(); }
    TTaskProgressTracker* GetArticleTracker() const { return fArticleTracker.load(); }
    TTaskProgressTracker* GetFileSetTracker() const { return fFileSetTracker.load(); }

private:
    std::uint8_t fFlag = 0;   // for the derived task's own use
    TJob* fJob;
    OSType fClassID;
    char fInfoString[kInfoStringMax + 1];
    std::atomic<TTaskProgressTracker*> fArticleTracker{nullptr};
    std::atomic<TTaskProgressTracker*> fFileSetTracker{nullptr};
    std::atomic<TTaskProgressTracker*> fThreadTracker{nullptr};
    TTaskConnection* fConnection = nullptr;
    TResponse* fResponse;
    char fCommand[kCommandMax + 1];
};

}  // namespace varn
