/*
 * Speaks the client side of SMTP: opens a session on demand, secures it, logs in and sends one
 * draft as a mail. AutoConnect runs greeting, EHLO, optional STARTTLS with a second EHLO, and
 * login in that order, and sets fReady only at the end; DropConnection clears that state again.
 * SendArticle checks the draft first and then runs RSET, MAIL FROM, RCPT TO, DATA, content and the
 * final dot on that session. Failures travel two ways: link and local errors as an OSErr, an
 * unwelcome server reply as a thrown TSMTPResponse. The steps share fScratch, so a reply lasts
 * only until the next command.
 */
#include "network/TSMTPConnection.h"

#include "bodies/CDraftObject.h"
#include "bodies/OutgoingHeaders.h"
#include "bodies/ProgramMail.h"
#include "foundation/Base64.h"
#include "foundation/CramMD5.h"
#include "foundation/LString.h"
#include "foundation/LocalizedStrings.h"
#include "network/NetworkErrors.h"
#include "network/OutgoingWire.h"
#include "network/TSMTPAddressList.h"
#include "network/TSocket.h"
#include "platform/UserDefaultsStore.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/ErrorLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace varn {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The casts are needed because tolower is undefined for negative char values, which bytes
        // above 127 can have.
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string Base64(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    // Base64 makes four characters of every three bytes, rounded up, and one more byte is kept for
    // the terminator: 4 input bytes need 4 * 2 + 1 = 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    if (!base64enc(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        throw OSErr(kSMTPReplyBase + 535);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string& text)
{
    // Writing through a volatile pointer keeps the compiler from dropping stores to a string that
    // is cleared right afterwards.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

bool HasControl(std::string_view text)
{
    // The length 3 is given because the set itself holds a NUL; built from the bare literal, the
    // view would end before it and NUL would go unnoticed.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

// ---- TSMTPResponse ----

void TSMTPResponse::SetResponse(const char* line)
{
    // A null or overlong line leaves the object as it was; ReadReply resets it beforehand, so no
    // code of an earlier reply survives.
    if (!line || std::strlen(line) > kLineMax)
        return;
    TResponse::SetResponse(line);
    const char* end = line;
    while (*end >= '0' && *end <= '9')
        ++end;
    // Only a three-digit code from 100 to 599 is one: a longer number is
    // not cut down to a code that might read as success.
    const int value = end - line == 3 ? std::atoi(line) : 0;
    // "250 OK" gives 250, while "2500 OK" has four digits and gives code 0 with the malformed
    // flag. A line without leading digits also gives 0 but is not flagged, so ReadReply accepts it
    // and Step turns it down.
    fCode = value >= 100 && value <= 599 ? value : 0;
    fMalformed = end > line && fCode == 0;
    // The text starts after the separator: "250-SIZE" gives "SIZE".
    fText = (*end == ' ' || *end == '-') ? end + 1 : end;
}

void TSMTPResponse::Reset()
{
    TResponse::Reset();
    fCode = 0;
    fMalformed = false;
    fText.clear();
}

// ---- TSMTPConnection ----

TSMTPConnection::TSMTPConnection(TNetworkThread* thread) : TConnection(thread)
{
    SetReplyTimeout(kInitialReplyTimeout);
}

TSMTPConnection::~TSMTPConnection()
{
    Wipe(fPassword);
}

// Takes new settings and drops the live session, so that the next AutoConnect logs in with them
// instead of reusing the old link. Port 0 stands for the default port; user and password are cut
// to 255 bytes.
void TSMTPConnection::SetConnectionParams(const std::string& host, std::uint16_t port, const std::string& user,
                                          const std::string& password, std::int16_t authMode, bool ssl,
                                          bool allowClearPassword)
{
    fHost = host;
    fPort = port == 0 ? kDefaultPort : port;
    fUser = user.substr(0, 255);
    // The old password is overwritten first, since a plain assignment could leave its bytes behind
    // in released memory.
    Wipe(fPassword);
    fPassword = password.substr(0, 255);
    fAuthMode = authMode;
    fSSL = ssl;
    fAllowClear = allowClearPassword;
    DropConnection();
}

// TLS from the first byte is asked for only when SSL is on and the port is not the submission
// port. There the session begins in clear and AutoConnect upgrades it with STARTTLS.
TSocket* TSMTPConnection::CreateSocket()
{
    return new TMailSocket(*this, fSSL && fPort != SubmissionPort());
}

// A link that is up but not yet greeted, secured and logged in does not count as connected.
bool TSMTPConnection::IsConnected()
{
    return TConnection::IsConnected() && fReady;
}

void TSMTPConnection::DropConnection()
{
    // The STARTTLS offer and the TLS state belong to one link; kept over, they would mislead the
    // next AutoConnect.
    fReady = false;
    fSTARTTLSOffered = false;
    fTLSStarted = false;
    TConnection::DropConnection();
}

void TSMTPConnection::Disconnect()
{
    // QUIT is a courtesy sent only on a finished session; if it fails, the link is dropped all the
    // same.
    if (fReady) {
        try {
            SendQUIT();
        } catch (...) {
            // The link goes either way.
        }
    }
    DropConnection();
}

// Picks the errors after which ConnectOnce and AutoConnect drop the link and try again; other
// codes are reported at once.
bool TSMTPConnection::IsRetryError(OSErr code)
{
    switch (code) {
    case -3264: case -3205: case -3180: case -3178: case -3168: case -3162: case -3158: case -3157: case -3155:
    case 9: case 32: case 54: case 57: case 60: case 65:
    case kNNTPReplyBase: case kNNTPReplyBase + 400: case kNNTPReplyBase + 412: case kNNTPReplyBase + 503:
    case kNetTimeoutErr: case kNetNoSocketErr: case kNetNoSocketErr + 1:
        return true;
    default:
        return false;
    }
}

// Gives the name the client calls itself in EHLO: an IP address in square brackets, with the
// "IPv6:" tag for IPv6. A null address or another family gives "localhost".
std::string TSMTPConnection::AddressLiteral(const ::sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address && address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        return std::string("[") + text + "]";
    }
    if (address && address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        // An IPv4 address mapped into IPv6 is written as plain IPv4; its four bytes are the last
        // ones, 12 to 15.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
            return std::string("[") + text + "]";
        }
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return std::string("[IPv6:") + text + "]";
    }
    return "localhost";
}

bool TSMTPConnection::IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "::1" || host == "[::1]")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

// Decides whether AUTH LOGIN and AUTH PLAIN may run, as both send the password merely
// Base64-encoded. TLS is enough; without it the account must allow clear passwords or the host
// must be this machine, and the notice callback then runs before the password goes out.
bool TSMTPConnection::PasswordMayGoInClear() const
{
    const TSocket* socket = GetSocket();
    if (socket && socket->IsTLS())
        return true;
    if (!fAllowClear && !IsLoopbackHost(fHost))
        return false;
    if (fClearPasswordNotice)
        fClearPasswordNotice();
    return true;
}

void TSMTPConnection::SendBytes(const std::string& bytes)
{
    // The length is passed on as a signed 32-bit number, so the bytes of one call must stay below
    // 2 GB.
    if (!bytes.empty())
        SendData(bytes.data(), std::int32_t(bytes.size()));
}

void TSMTPConnection::WaitSMTP_EHLOResponse(TSMTPResponse& response, bool& startTLS)
{
    ReadReply(response, &startTLS);
}

// Reads one whole reply, which may span several lines: a '-' as fourth character means more
// follow, and only the last line is stored in response. startTLS, when given, is set to true if an
// extension line names STARTTLS, but never set to false here, so the caller clears it beforehand.
// Too many lines, an overlong line or a malformed code throws kProtocolErr.
void TSMTPConnection::ReadReply(TSMTPResponse& response, bool* startTLS)
{
    response.Reset();
    char piece[kMaxReplyLineLength + 1];
    for (std::size_t lines = 0;; ++lines) {
        if (lines >= kMaxReplyLines)
            throw OSErr(kProtocolErr);
        std::string line;
        // A line can arrive in pieces, so they are joined until the newline is there. The length
        // goes in as the room available and comes back as the bytes received, hence it is set anew
        // each round.
        while (line.empty() || line.back() != '\n') {
            std::int32_t length = std::int32_t(kMaxReplyLineLength);
            Buffer().ReceiveLine(piece, length, GetReplyTimeout());
            line.append(piece, std::size_t(length));
            // Checked after each piece, so that a stopping thread leaves even in the middle of a
            // long reply.
            if (ThreadMustAbort())
                throw OSErr(kNetAbortedErr);
            if (line.size() > kMaxReplyLineLength)
                throw OSErr(kProtocolErr);
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // The extension test below needs 12 characters because "250-" takes 4 and "STARTTLS" 8.
        // The next character must be a space or absent, so "250-STARTTLSX" does not count.
        const bool more = line.size() >= 4 && line[3] == '-';
        // Every line of the EHLO reply names one extension, the last one
        // ("250 STARTTLS") as much as the ones before it.
        if (startTLS && line.size() >= 12 && line.compare(0, 3, "250") == 0 && (line[3] == '-' || line[3] == ' ') &&
            StartsWithNoCase(std::string_view(line).substr(4), "STARTTLS") && (line.size() == 12 || line[12] == ' '))
            *startTLS = true;
        if (!more) {
            response.SetResponse(line.c_str());
            if (response.MalformedCode())
                throw OSErr(kProtocolErr);
            return;
        }
    }
}

// Sends one command and reads its reply on the present link. The result tells only whether the
// exchange worked; the caller judges the reply code. An empty command sends nothing and just
// reads, which is how the greeting is fetched.
OSErr TSMTPConnection::SendCommandWithReplyNoAutoConnect(std::string_view command, TSMTPResponse& response)
{
    try {
        if (!GetSocket())
            return kNilPointerErr;
        std::string line(command.substr(0, 1019));
        // A CR or LF inside the command would end it early and let the rest pass as a second
        // command. The error thrown here is caught below and returned.
        if (HasControl(line))
            throw OSErr(kAssertErr);
        ResetBuffer();
        if (!line.empty()) {
            line += "\r\n";
            SendRaw(line.data(), line.size());
            // The line may carry a password, so it is overwritten once sent.
            Wipe(line);
        }
        const bool ehlo = StartsWithNoCase(command, "EHLO");
        // Before TLS each EHLO starts with the offer cleared, so that only its own reply counts.
        // After TLS the flag is left as the first EHLO set it.
        if (ehlo && !fTLSStarted)
            fSTARTTLSOffered = false;
        if (ehlo)
            WaitSMTP_EHLOResponse(response, fSTARTTLSOffered);
        else
            ReadReply(response, nullptr);
        return kNoErr;
    } catch (OSErr code) {
        return code;
    }
}

OSErr TSMTPConnection::SendCommandWithReply(const char* command, TResponse* response)
{
    // A response of another type gives null here and is reported like a missing one.
    auto* reply = dynamic_cast<TSMTPResponse*>(response);
    if (!command || !reply)
        return kNilPointerErr;
    try {
        // Only an OSErr is turned into a result: if the server refuses the greeting or the login,
        // the TSMTPResponse passes through to the caller.
        if (const OSErr code = AutoConnect(); code != kNoErr)
            return code;
    } catch (OSErr code) {
        return code;
    }
    return SendCommandWithReplyNoAutoConnect(command, *reply);
}

// A command whose reply must carry one of the good codes; other codes throw
// the reply.
OSErr TSMTPConnection::Step(std::string_view command, TSMTPResponse& response,
                            std::initializer_list<std::int32_t> good)
{
    // Callers thus meet three outcomes: kNoErr with a welcome code, an OSErr returned when the
    // exchange failed, and a thrown copy of the reply for any other code. The copy stays intact
    // when response is reused for the next command.
    if (const OSErr code = SendCommandWithReplyNoAutoConnect(command, response); code != kNoErr)
        return code;
    if (std::find(good.begin(), good.end(), response.GetCode()) == good.end())
        throw TSMTPResponse(response);
    return kNoErr;
}

OSErr TSMTPConnection::WaitForServerID()
{
    return Step("", fScratch, {220});
}

// Sends EHLO under the local address of the connected socket, or "localhost" if the system cannot
// tell it. Reading the reply also records whether STARTTLS is offered.
OSErr TSMTPConnection::SendHELO()
{
    TSocket* socket = GetSocket();
    if (!socket)
        return kNilPointerErr;
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    std::string name = "localhost";
    if (::getsockname(socket->Descriptor(), reinterpret_cast<sockaddr*>(&local), &size) == 0)
        name = AddressLiteral(reinterpret_cast<sockaddr*>(&local));
    return Step("EHLO " + name, fScratch, {250});
}

OSErr TSMTPConnection::SendSTARTTLS()
{
    const OSErr code = Step("STARTTLS", fScratch, {220});
    if (code == kNoErr && Buffer().UnreadCount() > 0) {
        // Bytes after the go-ahead would be taken as if they came over TLS.
        throw OSErr(kProtocolErr);
    }
    return code;
}

OSErr TSMTPConnection::NegotiateTLS()
{
    TSocket* socket = GetSocket();
    if (!socket)
        return kNilPointerErr;
    try {
        // Nothing received in clear may be read later as part of the TLS session.
        Buffer().Reset();
        UpgradeToSSL();
        // Set only after the upgrade succeeded; the EHLO that follows relies on it.
        fTLSStarted = true;
    } catch (OSErr code) {
        return code;
    }
    return kNoErr;
}

OSErr TSMTPConnection::SendRSET()
{
    return Step("RSET", fScratch, {250});
}

OSErr TSMTPConnection::SendRCPT(const std::string& address)
{
    // An empty address counts as done without asking the server. Code 251 is welcome too: the
    // recipient is not local and the server will forward the mail.
    if (address.empty())
        return kNoErr;
    return Step("RCPT TO:<" + address + ">", fScratch, {250, 251});
}

OSErr TSMTPConnection::SendDATACmd()
{
    return Step("DATA", fScratch, {354});
}

void TSMTPConnection::SendQUIT()
{
    if (!GetSocket())
        return;
    // Any reply that could be read ends the session, whatever its code; Step is not used, so a
    // refusal does not throw.
    if (SendCommandWithReplyNoAutoConnect("QUIT", fScratch) == kNoErr)
        fReady = false;
}

// Runs the AUTH LOGIN dialogue: the server answers 334 to the command and to the user name, and
// 235 once the password is accepted. Name and password each travel as a Base64 line of their own.
OSErr TSMTPConnection::DoAuthLogin()
{
    if (!PasswordMayGoInClear())
        return kSMTPClearPasswordErr;
    TSMTPResponse& reply = fScratch;
    if (OSErr code = Step("AUTH LOGIN", reply, {334}); code != kNoErr)
        return code;
    std::string user = Base64(fUser);
    if (OSErr code = Step(user, reply, {334}); code != kNoErr)
        return code;
    std::string password = Base64(fPassword);
    const OSErr code = Step(password, reply, {235});
    Wipe(password);
    return code;
}

OSErr TSMTPConnection::DoAuthPlain()
{
    if (!PasswordMayGoInClear())
        return kSMTPClearPasswordErr;
    // The token is NUL, user, NUL, password; nothing before the first NUL means no separate
    // authorization identity. At most 1 + 127 + 1 + 127 = 256 bytes become 344 Base64 characters,
    // and with the 11 of "AUTH PLAIN " the line has 355, well inside the 1019 a command may have.
    std::string token;
    token += '\0';
    token += fUser.substr(0, 127);
    token += '\0';
    token += fPassword.substr(0, 127);
    std::string line = "AUTH PLAIN " + Base64(token);
    Wipe(token);
    const OSErr code = Step(line, fScratch, {235});
    Wipe(line);
    return code;
}

// Answers the server's Base64 challenge with the user name and a keyed digest of the challenge.
// The password itself is not sent, so PasswordMayGoInClear is not asked.
OSErr TSMTPConnection::DoCramMD5()
{
    TSMTPResponse& reply = fScratch;
    if (OSErr code = Step("AUTH CRAM-MD5", reply, {334}); code != kNoErr)
        return code;
    const std::string encoded = reply.GetText().substr(0, 999);
    // Decoding yields three bytes for four characters, and four spare bytes are added: 24
    // characters get 18 + 4 = 22. The string is cut to the decoded length below, as the digest
    // must cover exactly the challenge.
    std::string challenge(3 * encoded.size() / 4 + 4, '\0');
    std::size_t length = 0;
    // An empty or undecodable challenge is reported like a refused login, with 535.
    if (encoded.empty() ||
        !base64dec(reinterpret_cast<unsigned char*>(challenge.data()), encoded.c_str(), &length) || length == 0)
        return kSMTPReplyBase + 535;
    challenge.resize(length);
    unsigned char digest[16];
    cram_md5(reinterpret_cast<const unsigned char*>(fPassword.data()), fPassword.size(),
             reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string answer = fUser + ' ';
    for (const unsigned char byte : digest) {
        // The high half comes first, so byte 0xA7 becomes "a7" and the 16 digest bytes give 32
        // digits.
        answer += kHex[byte >> 4];
        answer += kHex[byte & 15];
    }
    // Keeps the encoded answer from being cut off when sent. The longest one, 255 + 1 + 32 = 288
    // bytes, encodes to 384 characters and passes.
    if ((answer.size() + 2) / 3 * 4 > 1003)
        return kSMTPReplyBase + 535;
    return Step(Base64(answer), reply, {235});
}

// Tries AUTH LOGIN and turns to AUTH PLAIN only for replies such as 502 or 504, which say the
// method is not available. Other refusals, such as 535 for a wrong password, are thrown on, so the
// same password is not offered twice.
OSErr TSMTPConnection::SubmitPassword()
{
    OSErr code = kNoErr;
    try {
        code = DoAuthLogin();
    } catch (const TSMTPResponse& refused) {
        const std::int32_t reply = refused.GetCode();
        if (reply != 502 && reply != 504 && reply != 1504)
            throw;
        return DoAuthPlain();
    }
    if (code == kSMTPReplyBase + 502 || code == kSMTPReplyBase + 504 || code == 102504)
        return DoAuthPlain();
    return code;
}

// Connects, with one further attempt after a retryable error. An error thrown by the first attempt
// is treated like a returned one; one thrown by the second passes to AutoConnect, which returns
// it.
OSErr TSMTPConnection::ConnectOnce()
{
    OSErr code = kNoErr;
    try {
        code = Connect(fHost.c_str(), fPort);
    } catch (OSErr thrown) {
        code = thrown;
    }
    if (code != kNoErr && IsRetryError(code)) {
        DropConnection();
        code = Connect(fHost.c_str(), fPort);
    }
    return code;
}

// Makes sure a logged-in session exists, reusing the present one when its socket is still
// connected. Link errors are returned and server refusals thrown; once a connection has been made,
// every failure drops it, so no half-prepared session is left.
OSErr TSMTPConnection::AutoConnect()
{
    if (fHost.empty())
        return kNoServerErr;
    if (IsConnected() && GetSocket() && GetSocket()->Connected())
        return kNoErr;
    SetReplyTimeout(fSessionTimeout);
    ClearServerState();
    fReady = false;
    try {
        if (OSErr code = ConnectOnce(); code != kNoErr)
            return code;
        OSErr code = WaitForServerID();
        // Covers a link that opened but died before its greeting: one new connection is made and
        // the greeting awaited again. A greeting with a code other than 220 is thrown by Step and
        // not retried.
        if (code != kNoErr && IsRetryError(code)) {
            DropConnection();
            if ((code = Connect(fHost.c_str(), fPort)) != kNoErr)
                return code;
            code = WaitForServerID();
        }
        if (code != kNoErr) {
            DropConnection();
            return code;
        }
        if ((code = SendHELO()) != kNoErr) {
            DropConnection();
            return code;
        }
        const bool implicitTLS = GetSocket() && GetSocket()->IsTLS();
        if (!implicitTLS && !fTLSStarted) {
            // The offer is taken up even when SSL was not asked for. A second EHLO follows because
            // SMTP starts afresh after the TLS handshake.
            if (fSTARTTLSOffered) {
                if ((code = SendSTARTTLS()) == kNoErr && (code = NegotiateTLS()) == kNoErr)
                    code = SendHELO();
                if (code != kNoErr) {
                    DropConnection();
                    return code;
                }
            } else if (fSSL) {
                // SSL asked for and no way to it: nothing is sent in clear.
                DropConnection();
                return kSMTPNoSTARTTLSErr;
            }
        }
        // With any other mode no login is made and the session is ready as it stands.
        if (fAuthMode == kAuthCramMD5)
            code = DoCramMD5();
        else if (fAuthMode == kAuthLogin)
            code = SubmitPassword();
        if (code != kNoErr) {
            DropConnection();
            return code;
        }
        fReady = true;
        return kNoErr;
    } catch (OSErr code) {
        DropConnection();
        return code;
    } catch (const TSMTPResponse&) {
        // The link is dropped, but the reply is passed on so that the caller can see the server's
        // code and text.
        DropConnection();
        throw;
    }
}

void TSMTPConnection::SendEncoded(std::string_view text, bool endMarker)
{
    WireStuffer stuffer(kMaxBodyLine);
    std::string wire;
    stuffer.Feed(text, wire);
    // Finish reports whether the text ended at a line start; if not, a line end is added so that
    // the end marker stands alone on its line.
    if (!stuffer.Finish(wire))
        wire += "\r\n";
    if (endMarker)
        wire += ".\r\n";
    SendBytes(wire);
}

// Sends the draft as one mail and returns only after the server has answered 250 to the end of
// data. Every failure that stops the mail is thrown, as an OSErr or as the server's reply.
void TSMTPConnection::SendArticle(CDraftObject* draft, CAccountObject* account)
{
    // Another kind of account cannot send mail: an error, never a mail
    // counted as sent.
    if (!account || !account->IsMailAccount())
        throw OSErr(kNilPointerErr);
    if (!(fReady && GetSocket())) {
        if (const OSErr code = AutoConnect(); code != kNoErr)
            throw code;
    }
    if (!draft || !draft->GetHeader())
        throw OSErr(kNilPointerErr);
    const bool hasAttachments = draft->GetAttachmentCount() > 0;
    draft->EstablishTestAddress();

    // Everything that can refuse the mail is checked before the server
    // hears of it: sender, recipients, the body's line lengths.
    // The sender is the address of the draft's identity (the program's
    // mail address when the identity has none); a mail the program wrote
    // itself goes from the program's mail address.
    // A mail whose identity is gone has no sender address: it cannot go as
    // it stands, like a mail with no usable address, and is set aside.
    const CAliasObject* identity = draft->GetAlias();
    if (identity == nullptr && !IsProgramMail(draft->GetIdentityID()))
        throw OSErr(kSMTPBadAddressErr);
    const std::string sender = MailEnvelopeSender(draft->GetIdentityID(), identity);
    std::vector<std::string> senders;
    // The envelope takes exactly one sender, so an empty address or a list of several is refused.
    if (!ParseAddressList(sender, senders) || senders.size() != 1)
        throw OSErr(kSMTPBadAddressErr);
    // The envelope covers To, CC and BCC alike, and ParseAddressList appends to one vector.
    // Duplicates stay: an address in both To and CC gets two RCPT commands.
    std::vector<std::string> recipients;
    for (const int kind : {kRecipientsTo, kRecipientsCC, kRecipientsBCC}) {
        const char* list = draft->GetRecipients(kind);
        if (list && !ParseAddressList(list, recipients))
            throw OSErr(kSMTPBadAddressErr);
    }
    // Also reached when the lists hold text but no entry with an "@", as such entries are left out
    // without an error.
    if (recipients.empty())
        throw OSErr(kSMTPBadAddressErr);

    std::int64_t charset = platform::UserDefaultsStore::Standard().IntegerForKey("DefaultTextEncodingMail");
    if (charset < 0 || charset > 2)
        charset = 0;
    std::int16_t width = 0;
    draft->getValue(kDraftKeyWrapWidth, 'shor', &width);
    EncodedDraftText body = EncodeDraftText(DraftPlainText(*draft), std::int16_t(charset), std::uint16_t(width));
    // The body is dot-stuffed in full ahead of time, so that a line the stuffer refuses stops the
    // mail before MAIL FROM.
    std::string bodyWire;
    {
        WireStuffer stuffer(kMaxBodyLine);
        stuffer.Feed(body.text, bodyWire);
        if (!stuffer.Finish(bodyWire))
            bodyWire += "\r\n";
    }

    OSErr code = kNoErr;
    try {
        // RSET clears whatever an earlier mail left unfinished and at the same time tests whether
        // a kept session still lives. A refusal by the server is thrown; only a link error leads
        // to the new session below.
        code = SendRSET();
    } catch (const TSMTPResponse&) {
        throw;
    } catch (OSErr thrown) {
        code = thrown;
    }
    if (code != kNoErr) {
        // The session kept from an earlier mail has gone (the server closed
        // it while idle, or its TLS link was lost): a new one is made once.
        DropConnection();
        if ((code = AutoConnect()) != kNoErr)
            throw code;
    }
    if ((code = Step("MAIL FROM:<" + senders.front() + ">", fScratch, {250})) != kNoErr)
        throw code;
    // The first refused recipient ends the attempt before DATA, so the mail does not go to just
    // some of its recipients.
    for (const std::string& recipient : recipients) {
        if ((code = SendRCPT(recipient)) != kNoErr)
            throw code;
    }
    if ((code = SendDATACmd()) != kNoErr)
        throw code;

    SendBytes(OutgoingHeaders::GetMailHeaders(*draft, body.encoder.get()));
    SendBytes(OutgoingHeaders::GetSegmentHeaders(*draft, 0, body.encoder.get(), hasAttachments, false));
    SendBytes(bodyWire);

    // One stuffer runs through all attachment data and remembers whether a line has just begun, so
    // a dot opening one 16 KB chunk is still doubled when the line break ended the chunk before.
    WireStuffer stuffer;
    std::int16_t encoding = 0;
    draft->getValue(kDraftKeyFileEncoding, 'shor', &encoding);
    // yEnc puts out 8-bit bytes made for news articles, so in mail Base64 takes its place.
    if (encoding == kEncodingYEnc)
        encoding = kEncodingBase64;
    std::string chunk(16 * 1024, '\0');
    std::string wire;
    const std::size_t count = std::size_t(draft->GetAttachmentCount());
    for (std::size_t index = 0; index < count; ++index) {
        const auto file = draft->GetAttachmentNSURL(index);
        std::error_code missing;
        if (!file || !std::filesystem::is_regular_file(*file, missing)) {
            const LStr255 title(GetLocalizedCText(6100, 14).c_str());
            LogError(0, kErrorAreaMailSending, missing ? OSErr(missing.value()) : OSErr(kFileNotFoundErr),
                     title.TextPtr(), 0, draft->GetMailAccountID(), 0,
                     file ? file->filename().string().c_str() : nullptr);
            continue;
        }
        std::unique_ptr<CEncoder> encoder = CEncoder::MakeEncoderForFile(*file, FileEncoding(encoding), true);
        encoder->SetArticle(draft);
        encoder->PreEncode();
        // Segment 0 is the body text, so attachment 0 is segment 1.
        SendBytes(OutgoingHeaders::GetSegmentHeaders(*draft, index + 1, encoder.get(), true, false));
        while (const std::size_t got = encoder->Encode(chunk.data(), chunk.size())) {
            wire.clear();
            stuffer.Feed(std::string_view(chunk.data(), got), wire);
            SendBytes(wire);
        }
        encoder->PostEncode();
    }
    wire.clear();
    // Without attachments nothing was fed and nothing is added, as bodyWire already ends its line.
    // With them, an unfinished last line is ended before the closing boundary.
    const bool atLineStart = stuffer.Finish(wire);
    if (hasAttachments) {
        const std::string boundary = draft->GetUniqueID();
        wire += atLineStart ? "" : "\r\n";
        wire += boundary.empty() ? std::string("\r\n") : "\r\n--" + boundary + "--\r\n";
    }
    SendBytes(wire);
    // Step adds CR LF, which makes this the end-of-data marker. Until its 250 arrives the server
    // has not taken charge of the mail.
    if ((code = Step(".", fScratch, {250})) != kNoErr)
        throw code;
}

}  // namespace varn
