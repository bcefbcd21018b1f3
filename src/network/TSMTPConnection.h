// The client side of an SMTP session (RFC 5321) with the mail account's
// outgoing server, and the transfer of one outgoing mail.
//
// Log-in (AutoConnect): connect, greeting, EHLO, STARTTLS, TLS handshake and
// EHLO again, then authentication (CRAM-MD5, or LOGIN falling back to
// PLAIN).  TLS:
//   - SSL on, port 587 (the submission port): the session starts in clear and must be upgraded
//     with STARTTLS; a server that does not offer it is refused before any
//     authentication (kSMTPNoSTARTTLSErr).
//   - SSL on, any other port: TLS from the first byte.
//   - SSL off: STARTTLS whenever the server offers it.
// After STARTTLS the certificate and host name are checked as for a TLS
// connect.  A LOGIN or PLAIN password never goes in clear to a host outside
// 127.0.0.0/8 (and ::1) unless the account allows it (kSMTPClearPasswordErr);
// CRAM-MD5 sends no password.  The password stays in memory only and goes
// nowhere but the AUTH exchange (never into a log, an error text or an
// exception).
//
// Replies: a reply is read whole (every "NNN-" line up to the "NNN " line);
// a reply of more than kMaxReplyLines lines or a line of more than
// kMaxReplyLineLength bytes is a protocol error.  A refused step throws a
// copy of the TSMTPResponse; the task turns it into 101000 + code.
#pragma once

#include "foundation/TResponse.h"
#include "network/TConnection.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace varn {

class CAccountObject;
class CDraftObject;

// Port 587 with SSL on met a server that offers no STARTTLS.
inline constexpr OSErr kSMTPNoSTARTTLSErr = 'sTLS';
// A LOGIN or PLAIN password would go in clear to a host that is not on
// this machine.
inline constexpr OSErr kSMTPClearPasswordErr = 'sClr';
// A recipient list that cannot be parsed or holds CR, LF or NUL.
inline constexpr OSErr kSMTPBadAddressErr = 'sAdr';

class TSMTPResponse : public TResponse {
public:
    static constexpr std::size_t kLineMax = 1024;

    TSMTPResponse() = default;
    // A refused step throws a copy: the status line, code and text (no data).
    TSMTPResponse(const TSMTPResponse& other) : TResponse()
    {
        TResponse::SetResponse(other.GetStatusLine());
        fCode = other.fCode;
        fMalformed = other.fMalformed;
        fText = other.fText;
    }
    TSMTPResponse& operator=(const TSMTPResponse&) = delete;

    // The code is the number before the first blank (or dash), the text
    // everything after it; a line longer than kLineMax is ignored.  A
    // number other than a three-digit code from 100 to 599 gives code 0 and
    // MalformedCode (the connection takes that as a protocol error).
    void SetResponse(const char* line) override;
    void Reset() override;
    void FailIfError() override {}
    OSErr GetError() override { return kNoErr; }

    std::int32_t GetCode() const { return fCode; }
    bool MalformedCode() const { return fMalformed; }
    const std::string& GetText() const { return fText; }

private:
    std::int32_t fCode = 0;
    bool fMalformed = false;
    std::string fText;
};

class TSMTPConnection : public TConnection {
public:
    enum AuthMode : std::int16_t { kAuthLogin = 0, kAuthCramMD5 = 1, kAuthNone = 2 };

    static constexpr std::uint16_t kDefaultPort = 25;
    static constexpr std::uint16_t kSubmissionPort = 587;
    static constexpr std::uint32_t kInitialReplyTimeout = 120;
    static constexpr std::uint32_t kSessionReplyTimeout = 45;
    static constexpr std::size_t kMaxReplyLines = 256;
    static constexpr std::size_t kMaxReplyLineLength = 4096;
    static constexpr std::size_t kMaxBodyLine = 998;
    // The user-defaults key that lets a LOGIN or PLAIN password go in clear
    // to a server on another machine (the settings store keeps no key
    // naming a password, hence "Login").
    static constexpr const char* kAllowClearPasswordKey = "SMTPAllowClearTextLogin";

    explicit TSMTPConnection(TNetworkThread* thread = nullptr);
    ~TSMTPConnection() override;

    // Stores the settings and drops any session; the next command connects
    // with them.
    void SetConnectionParams(const std::string& host, std::uint16_t port, const std::string& user,
                             const std::string& password, std::int16_t authMode, bool ssl,
                             bool allowClearPassword = false);

    OSErr AutoConnect() override;
    OSErr SendCommandWithReply(const char* command, TResponse* response) override;
    // Sends command (cut to 1019 characters) without connecting first and
    // reads the whole reply; 0 or the thrown code.
    OSErr SendCommandWithReplyNoAutoConnect(std::string_view command, TSMTPResponse& response);
    void DropConnection() override;
    void Disconnect() override;
    bool IsConnected() override;
    TSocket* CreateSocket() override;

    // Sends one mail; throws an error code or a TSMTPResponse on failure
    // ('nilP' for an account that is not the mail account).
    void SendArticle(CDraftObject* draft, CAccountObject* account);

    // The single steps (each throws the refusing reply).
    OSErr WaitForServerID();
    OSErr SendHELO();
    OSErr SendSTARTTLS();
    OSErr NegotiateTLS();
    OSErr SendRSET();
    OSErr SendRCPT(const std::string& address);
    OSErr SendDATACmd();
    void SendQUIT();
    OSErr DoAuthLogin();
    OSErr DoAuthPlain();
    OSErr DoCramMD5();
    OSErr SubmitPassword();

    // Sends text as data lines: CR LF line ends, dot-stuffed; a line of
    // more than 998 characters throws 'asrt' before anything is sent.
    // With endMarker the "." line follows.
    void SendEncoded(std::string_view text, bool endMarker);

    static bool IsRetryError(OSErr code);
    // The port on which SSL means STARTTLS rather than TLS from the first
    // byte: 587 (a test moves it to its server's port; 0 restores 587).
    void SetSubmissionPort(std::uint16_t port) { fSubmissionPort = port == 0 ? kSubmissionPort : port; }
    std::uint16_t SubmissionPort() const { return fSubmissionPort; }
    // "[a.b.c.d]", "[IPv6:...]" or a host name for EHLO.
    static std::string AddressLiteral(const ::sockaddr* address);
    static bool IsLoopbackHost(const std::string& host);

    bool Ready() const { return fReady; }
    bool STARTTLSOffered() const { return fSTARTTLSOffered; }
    bool TLSStarted() const { return fTLSStarted; }
    const std::string& GetHost() const { return fHost; }
    std::uint16_t GetPort() const { return fPort; }
    // Called just before a LOGIN or PLAIN password goes in clear (to a host
    // on this machine, or one the account allows); the task logs the
    // account's warning there.
    void SetClearPasswordNotice(std::function<void()> notice) { fClearPasswordNotice = std::move(notice); }
    // The reply time-out of a session (tests shorten it).
    void SetSessionReplyTimeout(std::uint32_t seconds) { fSessionTimeout = seconds; }

private:
    // One reply, all its lines; with startTLS (an EHLO reply) a line that
    // offers STARTTLS sets it.
    void ReadReply(TSMTPResponse& response, bool* startTLS);
    // The reply to EHLO: startTLS is set when any of its lines offers
    // STARTTLS, the last line included.
    void WaitSMTP_EHLOResponse(TSMTPResponse& response, bool& startTLS);
    OSErr Step(std::string_view command, TSMTPResponse& response, std::initializer_list<std::int32_t> good);
    OSErr ConnectOnce();
    bool PasswordMayGoInClear() const;
    void SendBytes(const std::string& bytes);

    std::string fHost;
    std::uint16_t fPort = kDefaultPort;
    std::uint16_t fSubmissionPort = kSubmissionPort;
    std::string fUser;
    std::string fPassword;
    std::int16_t fAuthMode = kAuthNone;
    bool fSSL = false;
    bool fAllowClear = false;
    bool fReady = false;
    bool fSTARTTLSOffered = false;
    bool fTLSStarted = false;
    std::uint32_t fSessionTimeout = kSessionReplyTimeout;
    TSMTPResponse fScratch;
    std::function<void()> fClearPasswordNotice;
};

}  // namespace varn
