// The mail thread: a network thread with one POP3 and one SMTP connection,
// picked per task by the task's class code ('popT' or 'smtP').  After every
// task and when its queue runs empty it reports how the last mail check or
// send ended (global update codes 52/53/54 for POP3, 56/57/58 for SMTP:
// failed without a logged error, done, failed after a logged error) instead
// of the idle code the other workers post.
#pragma once

#include "network/ConnectionMakers.h"
#include "network/TNetworkThread.h"

#include <atomic>
#include <functional>
#include <memory>

namespace varn {

class TMailThread : public TNetworkThread {
public:
    static constexpr OSType kPOPTaskCode = 'popT';
    static constexpr OSType kSMTPTaskCode = 'smtP';
    static constexpr std::int16_t kPOPFailedCode = 52;
    static constexpr std::int16_t kPOPDoneCode = 53;
    static constexpr std::int16_t kPOPDoneLoggedCode = 54;
    static constexpr std::int16_t kSMTPFailedCode = 56;
    static constexpr std::int16_t kSMTPDoneCode = 57;
    static constexpr std::int16_t kSMTPDoneLoggedCode = 58;

    // Makes the POP3 and SMTP connections (empty: a POP3 and an SMTP
    // session; tests give a maker of doubles).
    using ConnectionMaker = decltype(ConnectionMakers::mail);

    explicit TMailThread(const ConnectionMaker& maker = {});
    ~TMailThread() override;

    void GoingIdle() override;
    void DoProgress(std::int32_t, std::int32_t) override {}
    void PreTask(TTask* task) override;
    void HandleSuccess() override;
    void HandleError(OSErr code) override;
    void Disconnect() override;
    // Aborts whatever either connection is doing.
    void AbortCurrentOperation() override;

    void DropPOPConnection();
    void DropSMTPConnection();
    TConnection* GetPOPConnection() const { return fPOP.get(); }
    TConnection* GetSMTPConnection() const { return fSMTP.get(); }

    // Set by the mail tasks once they have logged their error.
    void SetErrorLogged(bool logged) { fErrorLogged = logged; }

private:
    // code: how the task ended (kNoErr when it did not fail).
    void ReportFinish(OSErr code);

    std::unique_ptr<TConnection> fPOP;
    std::unique_ptr<TConnection> fSMTP;
    std::atomic<bool> fErrorLogged{false};
    std::atomic<OSType> fKind{0};
};

// The HTTP thread: one HTTP connection, made with the thread.
class THTTPThread : public TNetworkThread {
public:
    // Makes the connection (empty: an HTTP session).
    using ConnectionMaker = decltype(ConnectionMakers::web);

    explicit THTTPThread(const ConnectionMaker& maker = {});
    ~THTTPThread() override;

    void PreTask(TTask* task) override;
    void Disconnect() override { DropHTTPConnection(); }
    void DropHTTPConnection();
    TConnection* GetHTTPConnection() const { return fHTTP.get(); }

private:
    std::unique_ptr<TConnection> fHTTP;
};

}  // namespace varn
