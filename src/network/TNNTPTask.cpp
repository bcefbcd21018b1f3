/*
 * Runs a news task on the thread's connection, and once more when the run returns a code that
 * stands for a lost link. PerformTask hands the work to TTask, drops the link and resets the reply
 * after a failure, and leaves the second run to RerunOnNewLink. ConnectToServer gives a run its
 * link, and loads the account's settings again only when it has to connect.
 */
#include "network/TNNTPTask.h"

#include "foundation/ErrorMessages.h"
#include "foundation/LocalizedStrings.h"
#include "network/NetworkErrors.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPThread.h"

namespace varn {

// TTask gets the address before fReply is constructed, so its constructor must not read through
// it.
TNNTPTask::TNNTPTask(TJob* job, OSType classID) : TTask(job, &fReply, classID) {}

TNNTPConnection* TNNTPTask::GetNNTPConnection() const
{
    return dynamic_cast<TNNTPConnection*>(GetConnection());
}

std::string TNNTPTask::FailureDetails(OSErr code) const
{
    std::string text = ErrorMessage(code);
    if (code != kTLSUntrustedErr)
        return text;
    if (TNNTPConnection* connection = GetNNTPConnection(); connection && !connection->LastFailure().empty())
        text += " (" + connection->LastFailure() + ")";
    return text;
}

void TNNTPTask::UseProgressTracker(TTaskProgressTracker* tracker)
{
    TTask::UseProgressTracker(tracker);
}

bool TNNTPTask::IsTaskRetryError(OSErr code)
{
    // Server replies arrive as kNNTPReplyBase plus the reply code: a reply without a code or a 503
    // is retried, a 430 is not.
    switch (code) {
    case 9: case 32: case 54: case 57: case 60: case 65:
    case -3205: case -3264:
    case 10054:
    case kNNTPReplyBase: case kNNTPReplyBase + 503:
    case kNetTimeoutErr: case kNetNoSocketErr: case kNetNoSocketErr + 1:
    case kTLSLostErr:
        return true;
    default:
        return false;
    }
}

OSErr TNNTPTask::ConnectToServer(bool)
{
    TNNTPConnection* connection = GetNNTPConnection();
    if (!connection)
        return kNilPointerErr;
    if (connection->IsConnected()) {
        // ClearServerState forgets the selected group, so GROUP is sent again on the new link,
        // where nothing is selected yet.
        if (!connection->PeerHasClosed())
            return kNoErr;
        // The server ended the idle link: a new one, on the same server.
        connection->ClearServerState();
        connection->DropConnection();
    }
    connection->UpdateHost();
    return connection->AutoConnect();
}

void TNNTPTask::FormatInfoString(int index)
{
    if (index == 1)
        return;
    SetInfoString(GetLocalizedCText(3210, index).c_str());
}

OSErr TNNTPTask::RunOnce()
{
    return TTask::PerformTask();
}

OSErr TNNTPTask::PerformTask()
{
    if (fThread && fThread->GetStopped())
        return kNetAbortedErr;
    TNNTPConnection* connection = GetNNTPConnection();
    auto drop = [&] {
        if (connection) {
            try {
                connection->DropConnection();
            } catch (...) {
                // The link is being dropped before the rerun; a failure while dropping it loses nothing.
            }
        }
        ResetResponse();
    };
    OSErr code;
    try {
        code = RunOnce();
    } catch (OSErr thrown) {
        drop();
        return thrown;
    } catch (...) {
        drop();
        throw;
    }
    if (code == kNoErr)
        return kNoErr;
    drop();
    // The default RerunOnNewLink calls PerformTask again; with fRetrying set, that inner run
    // returns its failure here instead of starting a third.
    if (!IsTaskRetryError(code) || fRetrying)
        return code;
    fRetrying = true;
    const OSErr again = RerunOnNewLink();
    fRetrying = false;
    return again;
}

}  // namespace varn
