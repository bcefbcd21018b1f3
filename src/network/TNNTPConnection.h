// The news-server client connection.  It serves one account, whose
// connection settings (host, port, user, password, TLS) the news thread
// loads into it; the password stays in memory only and goes nowhere but the
// AUTHINFO PASS command (never into a log, an error text or an exception).
//
// Log-in (AutoConnect): connect, greeting, AUTHINFO when the account asks
// for it up front (mode 2), MODE READER, LIST OVERVIEW.FMT; a lost link is
// retried once per step.  Any command answered 450 or 480 logs in with
// AUTHINFO and is sent once more.  GROUP is sent only when another group is
// wanted; OVER falls back to XOVER, and what works is stored in the account.
#pragma once

#include "network/TConnection.h"
#include "network/TNNTPResponse.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varn {

class CAccountObject;
class NewsgroupTarget;
class TNNTPThread;
class ThreadProgressTracker;

class TNNTPConnection : public TConnection {
public:
    // How the connection fetches overview data: 0 untested (OVER, falling
    // back to XOVER), 1 OVER, 2 XOVER, 3 none (XHDR only).
    enum OverviewMode : std::int16_t { kOverviewUntested = 0, kOverviewOver = 1, kOverviewXOver = 2, kOverviewNone = 3 };
    enum State : std::int32_t { kStateNone = 0, kStateGreeted = 1, kStateReady = 2, kStateQuit = 3 };

    struct OverviewHeader {
        char name[32] = {};
        bool full = false;
    };

    static constexpr std::uint32_t kLoginReplyTimeout = 45;

    explicit TNNTPConnection(TNNTPThread* thread = nullptr);
    ~TNNTPConnection() override;

    // Stores the settings, drops the link (the next command connects with
    // them) and reads the account's overview mode.  'nilP' without an
    // account.
    virtual void SetConnectionParams(const std::string& host, std::uint16_t port, const std::string& user,
                                     const std::string& password, bool tls);
    // Asks the news thread to load the account's settings again.
    void UpdateHost();

    OSErr AutoConnect() override;
    OSErr SendCommandWithReply(const char* command, TResponse* response) override;
    void DropConnection() override;
    void Disconnect() override;
    void ClearServerState() override { fCurrentGroup.clear(); }
    bool IsConnected() override;
    TSocket* CreateSocket() override;

    // Logs out when logged in, then drops; errors are swallowed.
    virtual void QuitAndDisconnect();
    // QUIT on the open link; a failure is swallowed.
    virtual void SendQuit();
    virtual OSErr WaitForServerID();
    virtual OSErr SendModeReader();
    virtual OSErr ListOverviewFormat();
    virtual OSErr DoAuthorization(const std::string& user, const std::string& password);
    // Sends command (with its CR LF) without logging in first; with
    // authRetry a 450/480 logs in and sends it once more.
    OSErr SendCommandWithReplyNoAutoConnect(const std::string& command, TNNTPResponse& response, bool authRetry);

    // GROUP; see the class comment.  Throws 100000 + code or 100211.
    void SelectGroup(NewsgroupTarget* group, ThreadProgressTracker* tracker, bool purge, bool force);
    // OVER or XOVER first-last into response: 1 when sent, 0 in XHDR-only
    // mode; failures are thrown.
    std::int32_t GetArticleOverview(std::int64_t first, std::int64_t last, TNNTPResponse& response);

    static bool IsRetryError(OSErr code);

    CAccountObject* GetAccount() const { return fAccount; }
    void SetAccount(CAccountObject* account) { fAccount = account; }
    TNNTPThread* GetNNTPThread() const { return fNNTPThread; }

    const std::string& GetHost() const { return fHost; }
    std::uint16_t GetPort() const { return fPort; }
    const std::string& GetUser() const { return fUser; }
    bool GetTLS() const { return fTLS; }
    std::int16_t GetOverviewMode() const { return fOverviewMode; }
    void SetOverviewMode(std::int16_t mode) { fOverviewMode = mode; }
    const std::string& GetCurrentGroup() const { return fCurrentGroup; }
    bool LoggedIn() const { return fLoggedIn; }
    std::int32_t GetState() const { return fState; }
    const std::vector<OverviewHeader>& GetOverviewFormat() const { return fOverviewFormat; }
    void SetQuietSelection(bool quiet) { fQuietSelection = quiet; }
    bool GetQuietSelection() const { return fQuietSelection; }

protected:
    const std::string& GetPassword() const { return fPassword; }

private:
    // A connect and greeting; codes returned, thrown codes too.
    OSErr ConnectAndGreet();
    std::int16_t AuthenticationMode() const;
    void DropQuietly();
    OSErr LogIn();

    TNNTPThread* fNNTPThread;
    CAccountObject* fAccount = nullptr;
    std::string fHost;
    std::uint16_t fPort = 119;
    std::string fUser;
    std::string fPassword;
    bool fTLS = false;
    std::int16_t fOverviewMode = kOverviewUntested;
    bool fLoggedIn = false;
    std::int32_t fState = kStateNone;
    std::string fCurrentGroup;
    std::vector<OverviewHeader> fOverviewFormat;
    bool fQuietSelection = false;
    TNNTPResponse fScratch;
};

}  // namespace varn
