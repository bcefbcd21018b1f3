// The base of every news task: its reply is a TNNTPResponse, and a task
// whose connection was lost (a dropped link, a time-out, a lost TLS link)
// is run once more on a new connection.
#pragma once

#include "foundation/TTask.h"
#include "network/TNNTPResponse.h"

#include <string>

namespace varn {

class TNNTPConnection;
class TNNTPThread;

class TNNTPTask : public TTask {
public:
    TNNTPTask(TJob* job, OSType classID);

    OSErr PerformTask() override;
    void UseProgressTracker(TTaskProgressTracker* tracker) override;

    void SetThread(TNNTPThread* thread) { fThread = thread; }
    TNNTPThread* GetThread() const { return fThread; }
    TNNTPResponse& Reply() { return fReply; }
    TNNTPConnection* GetNNTPConnection() const;
    // Connects and logs in when the connection is not connected.
    OSErr ConnectToServer(bool flag);
    // The words of a failure for the error log: the code's message, and for
    // a refused certificate what the check found (another host's name, a
    // self-signed certificate, ...).
    std::string FailureDetails(OSErr code) const;
    // The info string from list 3210 (index 1 leaves it).
    void FormatInfoString(int index);

    static bool IsTaskRetryError(OSErr code);

protected:
    // Runs the task once more after its link was lost and dropped: on a new
    // link to the same server.  By default the whole task runs again.
    virtual OSErr RerunOnNewLink() { return PerformTask(); }

private:
    OSErr RunOnce();

    TNNTPResponse fReply;
    TNNTPThread* fThread = nullptr;
    bool fRetrying = false;
};

}  // namespace varn
