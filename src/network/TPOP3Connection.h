// The client side of one POP3 session (RFC 1939) with the mail account's
// server: greeting, log-in (APOP when the greeting offers a timestamp and the
// account allows it, else USER/PASS), the unique-ID listing, retrieval,
// deletion and QUIT, with one retry over a fresh connection.  It is the mail
// thread's POP3 connection; the mail-check task drives it.
//
// Security: with implicit TLS off the session upgrades with STLS whenever
// the server offers it (CAPA).  A password is never sent in clear to a host
// outside 127.0.0.0/8 and ::1 unless the account allows it; APOP sends only
// a digest.  The password stays in memory and goes into the PASS command and
// the APOP digest only, never into a log, an error text or an exception.
#pragma once

#include "foundation/TResponse.h"
#include "network/TConnection.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace varn {

class CAccountObject;
class TNetworkThread;

// The user-defaults switch that lets the mail password go in clear to a
// server elsewhere when the server offers no TLS (off by default).  The
// settings store keeps no key naming a password, hence "Login".
inline constexpr const char* kPOPAllowClearPasswordKey = "POPAllowClearTextLogin";

// A -ERR reply to a step of the session, thrown with the server's text.
class TPOPRefusal : public std::runtime_error {
public:
    explicit TPOPRefusal(const std::string& text) : std::runtime_error(text) {}
};

// The reply of one POP3 command: success is a status line starting with
// "+", the text what follows its first blank (at most 255 bytes).
class TPOPResponse : public TResponse {
public:
    void SetResponse(const char* line) override;
    void Reset() override;
    // A refusal of a multi-line command is one line only.
    bool ExpectData() override { return fExpectData && fSuccess; }
    void FailIfError() override {}
    OSErr GetError() override { return fSuccess ? kNoErr : 1; }

    void SetExpectData(bool expect) { fExpectData = expect; }
    bool Succeeded() const { return fSuccess; }
    const std::string& GetText() const { return fText; }
    // The data part as text (empty without data).
    std::string DataText() const;
    // The length of that text, without reading it.
    std::int64_t DataLength() const;

private:
    bool fSuccess = false;
    bool fExpectData = false;
    std::string fText;
};

// One entry of a unique-ID listing.
struct POPListElem {
    std::uint32_t number = 0;
    std::uint32_t size = 0;
    std::string uid;
};

class TPOPConnection : public TConnection {
public:
    enum State : std::int32_t { kStateNone = 0, kStateAuthorization = 1, kStateTransaction = 2, kStateClosed = 3 };
    // Log-in modes: APOP when offered, else USER/PASS; USER/PASS only.
    static constexpr std::int16_t kModeAPOP = 1;
    static constexpr std::int16_t kModeUserPass = 2;
    static constexpr std::uint16_t kDefaultPort = 110;
    static constexpr std::uint32_t kObjectReplyTimeout = 180;
    static constexpr std::uint32_t kSessionReplyTimeout = 280;
    // A unique ID longer than this is not a valid one (RFC 1939 allows 70);
    // such a listing line counts but adds no entry.
    static constexpr std::size_t kUIDMax = 127;
    // A retrieved message may bring twice its listed size plus this margin
    // (line ends the server counted as one byte, a size it listed low).
    static constexpr std::int64_t kMessageSizeMargin = 64 * 1024;
    // The most a message may bring when LIST gave no size (and the listed
    // size counted at most).
    static constexpr std::int64_t kMaxMessageBytes = std::int64_t(1) << 30;
    // The session refused to send the password in clear: the server offers
    // no TLS and the host is not on this machine.
    static constexpr OSErr kClearPasswordRefusedErr = 'pClr';
    // Logged once when a log-in went through only after APOP was refused.
    static constexpr OSErr kAPOPRefusedCode = 'apOp';

    explicit TPOPConnection(TNetworkThread* thread = nullptr);
    ~TPOPConnection() override;

    // Stores the settings (mode other than 2 is 1) and drops the session.
    // allowClearPassword lets PASS go in clear to a host elsewhere.
    void SetConnectionParams(const std::string& host, std::uint16_t port, const std::string& user,
                             const std::string& password, std::int16_t mode, bool tls, bool allowClearPassword);
    void SetAccount(CAccountObject* account, std::int32_t accountID)
    {
        fAccount = account;
        fAccountID = accountID;
    }
    std::int32_t GetAccountID() const { return fAccountID; }
    // The reply time-out of each new session (tests make it short).
    void SetSessionTimeout(std::uint32_t seconds) { fSessionTimeout = seconds; }

    // Makes sure a logged-in session exists: 0 or a code; a -ERR greeting
    // or a refused USER or PASS is thrown as TPOPRefusal.
    OSErr AutoConnect() override;
    OSErr SendCommandWithReply(const char* command, TResponse* response) override;
    bool IsConnected() override;
    TSocket* CreateSocket() override;
    void DropConnection() override;
    void Disconnect() override;

    // The unique-ID listing into entries; the count of listing lines.  A
    // retryable failure is retried once over a new session.
    std::uint32_t GetTheMessageIDs(std::vector<POPListElem>& entries);
    // LIST n, then RETR n into response (data); with deleteAfter DELE n.
    // Both log in again first when the session was dropped.  A message
    // that brings nothing where LIST gave it a size (or gave none) cannot
    // have been read whole: kProtocolErr, and the link is dropped.
    void RetrieveMessage(std::uint32_t number, TPOPResponse& response, bool deleteAfter);
    void DeleteMessage(std::uint32_t number);
    void SendQUIT();
    // LIST n: the size the server gives (false when it gives none that can
    // be read).  LIST: the listing into entries (no IDs); the count of
    // listing lines.  RSET: the deletions of this session are undone.
    // STAT: the number of messages and their total size.  Each logs in
    // again first when the session was dropped; a refusal is thrown.
    bool DoLIST(std::uint32_t number, std::uint64_t& size);
    std::uint32_t DoLIST(std::vector<POPListElem>& entries);
    void ResetServer();
    void ServerStatus(std::uint32_t& count, std::uint64_t& bytes);

    OSErr WaitForServerID();
    OSErr DoAuthorization();
    // Sends command (cut to 1019 bytes) and CR LF without logging in first
    // and reads the reply; its GetError, or a thrown code as the result.
    OSErr SendCommandWithReplyNoAutoConnect(const std::string& command, TPOPResponse& response);

    // Network failures worth one more try over a new connection.
    static bool IsRetryError(OSErr code);
    // Whether host names this machine (127.0.0.0/8, ::1, "localhost").
    static bool IsLoopbackHost(const std::string& host);

    std::int32_t GetState() const { return fState; }
    bool LoggedIn() const { return fLoggedIn; }
    bool NoTimestamp() const { return fNoTimestamp; }
    bool APOPRefused() const { return fAPOPRefused; }
    const std::string& GetTimestamp() const { return fTimestamp; }
    std::uint32_t GetLastMessageLines() const { return fLastMessageLines; }
    const std::string& GetHost() const { return fHost; }
    bool UsesTLS() const { return fTLS || fUpgraded; }
    // Whether the last UIDL was refused by the server.
    bool UIDLRefused() const { return fUIDLRefused; }
    // True the first time it is asked for this session object (the mail
    // thread's, kept for the program's run).
    bool TellNoUIDLOnce() { return !std::exchange(fToldNoUIDL, true); }

private:
    OSErr ConnectGreetAndLogIn(int fromStep);
    void UpgradeWithSTLS();
    void CheckState(State wanted) const;
    void EnsureSession();
    std::uint32_t CollectTheMessageIDs(std::vector<POPListElem>& entries);
    std::uint32_t DoUIDL(std::vector<POPListElem>& entries);
    void SendCommandWithMultiReply(const std::string& command, TPOPResponse& response);
    void SimpleCommand(const std::string& command, TPOPResponse& reply);
    void DropQuietly();

    CAccountObject* fAccount = nullptr;
    std::int32_t fAccountID = 0;
    bool fLoggedIn = false;
    std::int32_t fState = kStateNone;
    bool fNoTimestamp = false;
    bool fAPOPRefused = false;
    bool fUIDLRefused = false;
    bool fToldNoUIDL = false;
    std::string fTimestamp;
    std::uint32_t fLastMessageLines = 0;
    std::string fHost;
    std::uint16_t fPort = kDefaultPort;
    std::string fUser;
    std::string fPassword;
    std::int16_t fMode = kModeAPOP;
    bool fTLS = false;
    bool fUpgraded = false;
    bool fAllowClearPassword = false;
    std::uint32_t fSessionTimeout = kSessionReplyTimeout;
    TPOPResponse fScratch;
};

}  // namespace varn
