#include "network/TMailThread.h"

#include "foundation/TJob.h"
#include "foundation/TMutex.h"
#include "foundation/TTask.h"
#include "foundation/UThreadUIUpdate.h"
#include "foundation/VarnTypes.h"
#include "network/NetworkManager.h"
#include "network/TConnection.h"
#include "network/THTTPClient.h"
#include "network/TPOP3Connection.h"
#include "network/TSMTPConnection.h"

#include <mutex>

namespace varn {

namespace {

void DropQuietly(TConnection* connection)
{
    if (connection)
        connection->DropConnection();
}

}  // namespace

TMailThread::TMailThread(const ConnectionMaker& maker)
{
    fPOP.reset(maker ? maker(this, kPOPTaskCode) : new TPOPConnection(this));
    fSMTP.reset(maker ? maker(this, kSMTPTaskCode) : new TSMTPConnection(this));
}

TMailThread::~TMailThread()
{
    StopThread(std::chrono::milliseconds::max());
    SetConnection(nullptr);
    try {
        DropQuietly(fPOP.get());
        DropQuietly(fSMTP.get());
    } catch (...) {
        // The link is being dropped; a failure while dropping it loses nothing.
    }
    NetworkManager::sharedNetworkManager().mailThreadDeleted(this);
}

void TMailThread::PreTask(TTask* task)
{
    OSType kind = 0;
    if (task) {
        const OSType code = task->GetClassID();
        if (code == kSMTPTaskCode) {
            SetConnection(fSMTP.get());
            kind = code;
        } else if (code == kPOPTaskCode) {
            SetConnection(fPOP.get());
            kind = code;
        }
    }
    fKind = kind;
    TNetworkThread::PreTask(task);
}

void TMailThread::HandleSuccess()
{
    TNetworkThread::HandleSuccess();
    ReportFinish(kNoErr);
}

void TMailThread::HandleError(OSErr code)
{
    // The task tells the thread whether it logged its error before it
    // failed; the mark is kept for the finish report.
    TJobThread::HandleError(code);
    if (IsKillCode(code)) {
        ReallyStopAll();
        try {
            DropQuietly(fPOP.get());
            DropQuietly(fSMTP.get());
        } catch (...) {
            // After a failed POP3 drop the SMTP connection stays.
        }
    }
    ReportFinish(code);
}

void TMailThread::GoingIdle()
{
    ReportFinish(kNoErr);
}

void TMailThread::ReportFinish(OSErr code)
{
    const OSType kind = fKind.exchange(0);
    const bool logged = fErrorLogged.exchange(false);
    // A task that failed without logging (its link lost on the way) still
    // failed: it is never told as a clean end.  Only a stop the user or the
    // program asked for ends as before.
    const bool failed = code != kNoErr && code != kNetAbortedErr && code != kUserCanceledErr;
    if (kind == kPOPTaskCode)
        PostGlobalUpdate(logged ? kPOPDoneLoggedCode : failed ? kPOPFailedCode : kPOPDoneCode);
    else if (kind == kSMTPTaskCode)
        PostGlobalUpdate(logged ? kSMTPDoneLoggedCode : failed ? kSMTPFailedCode : kSMTPDoneCode);
}

void TMailThread::AbortCurrentOperation()
{
    if (fPOP)
        fPOP->AbortCurrentOperation();
    if (fSMTP)
        fSMTP->AbortCurrentOperation();
}

void TMailThread::DropPOPConnection()
{
    try {
        DropQuietly(fPOP.get());
    } catch (...) {
        // The link is being dropped; a failure while dropping it loses nothing.
    }
}

void TMailThread::DropSMTPConnection()
{
    try {
        DropQuietly(fSMTP.get());
    } catch (...) {
        // The link is being dropped; a failure while dropping it loses nothing.
    }
}

void TMailThread::Disconnect()
{
    DropPOPConnection();
    DropSMTPConnection();
}

// ---- THTTPThread ----

THTTPThread::THTTPThread(const ConnectionMaker& maker)
{
    fHTTP.reset(maker ? maker(this) : new THTTPConnection(this));
    SetConnection(fHTTP.get());
}

THTTPThread::~THTTPThread()
{
    StopThread(std::chrono::milliseconds::max());
    SetConnection(nullptr);
    DropHTTPConnection();
}

void THTTPThread::PreTask(TTask* task)
{
    SetConnection(fHTTP.get());
    TNetworkThread::PreTask(task);
}

void THTTPThread::DropHTTPConnection()
{
    try {
        DropQuietly(fHTTP.get());
    } catch (...) {
        // The link is being dropped; a failure while dropping it loses nothing.
    }
}

}  // namespace varn
