/*
 * Keeps one session with a news server: it opens the link, reads the greeting, logs in, and sends
 * single-line commands whose replies come back as error codes. AutoConnect drives LogIn, which
 * sets fLoggedIn only after its last step; DropConnection clears that flag, so the next
 * AutoConnect logs in afresh. Settings must be stored with SetConnectionParams before a login can
 * succeed. A server that demands authorization in mid-session gets it once, and the command is
 * then repeated once. Group selection and overview fetching build on this, and the overview
 * command that works is remembered in the account.
 */
#include "network/TNNTPConnection.h"

#include "foundation/SocketErrors.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/TStream.h"
#include "foundation/ThreadProgressTracker.h"
#include "network/ConnectionHelpers.h"
#include "network/TNNTPThread.h"
#include "network/TSocket.h"
#include "foundation/LocalizedStrings.h"
#include "sets/NewsgroupTarget.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace varn {

namespace {

using network::Catching;
using network::Wipe;

// LogIn forgives these replies to its optional commands, while GetArticleOverview takes them as a
// reason to try the other overview command.
bool MissingCommand(OSErr code)
{
    return code == kNNTPReplyBase + 500 || code == kNNTPReplyBase + 501 || code == kNNTPReplyBase + 503;
}

// Either reply makes the senders below authorize once and repeat the refused command once.
bool AuthenticationWanted(OSErr code)
{
    return code == kNNTPReplyBase + 450 || code == kNNTPReplyBase + 480;
}

// The text of a reply's data.
std::string DataText(TResponse& response)
{
    std::string text;
    TDynamicBuffer* data = response.GetData();
    if (!data)
        return text;
    TStream* stream = data->GetBufferStream();
    if (!stream)
        return text;
    const std::int64_t length = stream->GetLength();
    text.resize(std::size_t(length));
    stream->SetMarker(0, streamFrom_Start);
    // The read may return fewer bytes than the stream's length, so the text is cut to what really
    // arrived, and after that at the first NUL.
    text.resize(std::size_t(stream->ReadData(text.data(), length)));
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

}  // namespace

TNNTPConnection::TNNTPConnection(TNNTPThread* thread) : TConnection(thread), fNNTPThread(thread) {}

TNNTPConnection::~TNNTPConnection()
{
    Wipe(fPassword);
}

// Throws before anything is changed when there is no account, because the overview mode is read
// from it at the end.
void TNNTPConnection::SetConnectionParams(const std::string& host, std::uint16_t port, const std::string& user,
                                          const std::string& password, bool tls)
{
    if (!fAccount)
        throw OSErr(kNilPointerErr);
    fHost = host;
    fPort = port;
    fUser = user;
    // The old password is wiped before the assignment, which could otherwise release its buffer
    // with the bytes still in it.
    Wipe(fPassword);
    fPassword = password;
    fTLS = tls;
    // The open link belongs to the old host, login and TLS choice. Dropping it also clears
    // fLoggedIn, so the next AutoConnect uses the new values.
    DropConnection();
    std::int16_t mode = 0;
    fAccount->getValue(kPropAccountOverviewMode, 'shor', &mode, sizeof mode);
    // Any stored value but these two counts as untested, which makes GetArticleOverview probe the
    // server again.
    fOverviewMode = mode == kOverviewOver ? kOverviewOver : mode == kOverviewXOver ? kOverviewXOver : kOverviewUntested;
}

void TNNTPConnection::UpdateHost()
{
    if (!fNNTPThread)
        return;
    try {
        fNNTPThread->SetConnectionParamsForAccount();
    } catch (...) {
        LogCurrentException("Reading the server settings of an account failed", "");
    }
}

TSocket* TNNTPConnection::CreateSocket()
{
    // fTLS is read when the socket is made, so a changed setting has no effect on a socket that
    // already exists.
    return new TNNTPSocket(*this, fTLS);
}

// Failures worth one more attempt on a new link. Reply 503 is listed here and in MissingCommand,
// so the order of the tests matters: LogIn asks MissingCommand first after MODE READER and keeps
// the link on a 503.
bool TNNTPConnection::IsRetryError(OSErr code)
{
    switch (code) {
    case 9: case 32: case 49: case 54: case 57: case 60: case 65:
    case -3155: case -3157: case -3158: case -3162: case -3168: case -3178: case -3180: case -3205: case -3264:
    case 10054:
    case kNNTPReplyBase: case kNNTPReplyBase + 400: case kNNTPReplyBase + 412: case kNNTPReplyBase + 503:
    case kNetTimeoutErr: case kNetNoSocketErr: case kNetNoSocketErr + 1:
    case kConnectFailedErr:
    case kTLSLostErr:
        return true;
    default:
        return false;
    }
}

// Mode 2 makes LogIn send the user name and password unasked; with any other value they go out
// only once the server demands them. When there is a thread, its current account decides, and
// fAccount is not consulted even if that account is null.
std::int16_t TNNTPConnection::AuthenticationMode() const
{
    std::int16_t mode = 0;
    if (CAccountObject* account = fNNTPThread ? fNNTPThread->GetCurrentAccount() : fAccount)
        account->getValue(kPropAccountAuthentication, 'shor', &mode, sizeof mode);
    return mode;
}

void TNNTPConnection::DropQuietly()
{
    try {
        DropConnection();
    } catch (...) {
        // The link is being closed; a failure while closing it loses nothing.
    }
}

OSErr TNNTPConnection::ConnectAndGreet()
{
    if (const OSErr code = Catching([&] { return Connect(fHost.c_str(), fPort); }); code != kNoErr)
        return code;
    return Catching([&] { return WaitForServerID(); });
}

OSErr TNNTPConnection::WaitForServerID()
{
    fScratch.Reset();
    WaitResponse(&fScratch);
    // The state moves on even when the greeting is an error reply; callers must go by the returned
    // code.
    fState = kStateGreeted;
    return fScratch.GetError();
}

OSErr TNNTPConnection::AutoConnect()
{
    // fLoggedIn alone is not enough, since the link can be lost without DropConnection having run.
    if (fLoggedIn && GetSocket() && TConnection::IsConnected())
        return kNoErr;
    if (fHost.empty())
        return kNoServerErr;
    // The login time-out has to be undone on both ways out: LogIn restores the default when it
    // succeeds, the failure branch below does it otherwise.
    SetReplyTimeout(kLoginReplyTimeout);
    ClearServerState();
    const OSErr code = Catching([&] { return LogIn(); });
    if (code != kNoErr) {
        SetReplyTimeout(kDefaultReplyTimeout);
        // A half-done log-in leaves a greeted link behind; the next attempt
        // must start with a new connect, not wait for a second greeting.
        DropQuietly();
    }
    return code;
}

// Connecting and greeting may each be tried twice, whatever happened before. Authorization and
// MODE READER get a second link only if none of the earlier steps used one. So a time-out on
// connecting and another on the greeting are both retried, but one during the authorization that
// follows is returned.
OSErr TNNTPConnection::LogIn()
{
    bool retried = false;
    OSErr code = Catching([&] { return Connect(fHost.c_str(), fPort); });
    if (code != kNoErr) {
        if (!IsRetryError(code))
            return code;
        DropQuietly();
        retried = true;
        if ((code = Catching([&] { return Connect(fHost.c_str(), fPort); })) != kNoErr)
            return code;
    }
    code = Catching([&] { return WaitForServerID(); });
    if (code != kNoErr) {
        if (!IsRetryError(code))
            return code;
        DropQuietly();
        retried = true;
        if ((code = ConnectAndGreet()) != kNoErr)
            return code;
    }
    if (!fNNTPThread || !fNNTPThread->GetCurrentAccount())
        return kNilPointerErr;

    const std::int16_t authMode = AuthenticationMode();
    if (authMode == 2) {
        // An empty user name or password gives kNoErr here, and the login goes on without
        // credentials.
        code = DoAuthorization(fUser, fPassword);
        if (code != kNoErr) {
            if (retried || !IsRetryError(code))
                return code;
            DropQuietly();
            retried = true;
            if ((code = ConnectAndGreet()) != kNoErr)
                return code;
            if ((code = DoAuthorization(fUser, fPassword)) != kNoErr)
                return code;
        }
    }

    code = SendModeReader();
    if (code != kNoErr && !MissingCommand(code)) {
        // No second link in mode 2: this branch only connects, greets and repeats MODE READER, so
        // the new link would lack the authorization already given on the old one.
        if (authMode == 2 || retried || !IsRetryError(code))
            return code;
        DropQuietly();
        if ((code = ConnectAndGreet()) != kNoErr)
            return code;
        code = Catching([&] { return SendCommandWithReplyNoAutoConnect("MODE READER\r\n", fScratch, false); });
        if (code != kNoErr && !MissingCommand(code))
            return code;
    }

    code = Catching([&] { return ListOverviewFormat(); });
    if (MissingCommand(code))
        fOverviewMode = kOverviewNone;   // headers by XHDR only, for the life of the link
    else if (code != kNoErr)
        return code;

    // Set last, because AutoConnect takes it as proof that every step is done. Until then the
    // login must not use a path that calls AutoConnect, which would start LogIn again.
    fLoggedIn = true;
    fState = kStateReady;
    SetReplyTimeout(kDefaultReplyTimeout);
    if (CAccountObject* account = fNNTPThread->GetCurrentAccount())
        account->SetConnectedBefore(true);
    return kNoErr;
}

// The command must bring its own CR LF, unlike those given to SendCommandWithReply. A user name
// made of a, CR LF and b gives AUTHINFO USER a 20-character line whose first CR stands at 15
// instead of 18, so kAssertErr is thrown and nothing is sent. Without a socket it answers
// kNilPointerErr and opens none.
OSErr TNNTPConnection::SendCommandWithReplyNoAutoConnect(const std::string& command, TNNTPResponse& response,
                                                         bool authRetry)
{
    if (!GetSocket())
        return kNilPointerErr;
    // One command line: its own CR LF at the end and no other.
    if (command.size() < 2 || command.size() > kCommandMax + 2 ||
        command.compare(command.size() - 2, 2, "\r\n") != 0 ||
        command.find_first_of(std::string("\r\n\0", 3)) != command.size() - 2)
        throw OSErr(kAssertErr);
    // Run a second time after an authorization, so it clears the buffer and the response itself;
    // the refusal must not mix with the new reply.
    auto exchange = [&] {
        ResetBuffer();
        response.Reset();
        SendRaw(command.data(), command.size());
        WaitResponse(&response);
        return response.GetError();
    };
    OSErr code = Catching(exchange);
    // DoAuthorization sends its own commands through this method with authRetry false; with true,
    // a server answering them with 480 would make the two call each other without end.
    if (authRetry && AuthenticationWanted(code)) {
        if (const OSErr auth = DoAuthorization(fUser, fPassword); auth != kNoErr)
            return auth;
        code = Catching(exchange);
    }
    return code;
}

// kNoErr does not prove that the server accepted a login: with an empty user name or password
// nothing is sent at all.
OSErr TNNTPConnection::DoAuthorization(const std::string& user, const std::string& password)
{
    if (user.empty() || password.empty())
        return kNoErr;
    TNNTPResponse reply;
    OSErr code = SendCommandWithReplyNoAutoConnect("AUTHINFO USER " + user + "\r\n", reply, false);
    if (code != kNoErr)
        return code;
    // The warning comes before the password is put into a command, so a throw from it leaves the
    // password unsent.
    if (CAccountObject* account = fNNTPThread ? fNNTPThread->GetCurrentAccount() : fAccount)
        account->WarnBeforeSendingCredentials(AccountServer::kIncoming);
    std::string command = "AUTHINFO PASS " + password + "\r\n";
    // The command holds a copy of the password and is wiped on both ways out, for example when a
    // line break in the password makes the send throw kAssertErr.
    try {
        code = SendCommandWithReplyNoAutoConnect(command, reply, false);
    } catch (...) {
        Wipe(command);
        throw;
    }
    Wipe(command);
    return code;
}

OSErr TNNTPConnection::SendModeReader()
{
    return SendCommandWithReplyNoAutoConnect("MODE READER\r\n", fScratch, true);
}

OSErr TNNTPConnection::ListOverviewFormat()
{
    // Cleared before asking, so a refused or failed command leaves an empty list and not the
    // fields of an earlier link.
    fOverviewFormat.clear();
    TNNTPResponse reply;
    const OSErr code = SendCommandWithReplyNoAutoConnect("LIST OVERVIEW.FMT\r\n", reply, true);
    if (code != kNoErr)
        return code;
    const std::string text = DataText(reply);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // Only the first 1024 characters of a line are parsed, but the position still moves past
        // the whole line.
        std::string line = text.substr(at, std::min<std::size_t>(end - at, 1024));
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        OverviewHeader header;
        if (colon == 0) {
            // RFC 3977 metadata items (":bytes", ":lines") carry their name
            // after the colon.
            const std::size_t n = std::min<std::size_t>(line.size() - 1, sizeof header.name - 1);
            std::memcpy(header.name, line.data() + 1, n);
        } else {
            const std::size_t n = std::min<std::size_t>(colon, sizeof header.name - 1);
            std::memcpy(header.name, line.data(), n);
            // Subject: gives the name Subject with full false; Xref:full gives Xref with full
            // true, meaning that the field's text carries its header name too.
            header.full = line.compare(colon + 1, 4, "full") == 0;
        }
        fOverviewFormat.push_back(header);
    }
    return kNoErr;
}

// The command comes without CR LF. After a demand for authorization it is sent a second time, and
// a second demand is returned as the error.
OSErr TNNTPConnection::SendCommandWithReply(const char* command, TResponse* response)
{
    OSErr code = Catching([&] { return TConnection::SendCommandWithReply(command, response); });
    if (AuthenticationWanted(code)) {
        const OSErr auth = Catching([&] { return DoAuthorization(fUser, fPassword); });
        if (auth != kNoErr)
            return auth;
        code = Catching([&] { return TConnection::SendCommandWithReply(command, response); });
    }
    return code;
}

void TNNTPConnection::DropConnection()
{
    // Cleared before the base class closes the link, so a throw from there cannot leave a broken
    // link marked as logged in.
    fLoggedIn = false;
    TConnection::DropConnection();
    fQuietSelection = false;
}

// A failure while closing is swallowed for a logged-in link but reaches the caller for one that is
// not.
void TNNTPConnection::Disconnect()
{
    ClearServerState();
    if (fLoggedIn) {
        fLoggedIn = false;
        DropQuietly();
    } else {
        TConnection::DropConnection();
    }
}

void TNNTPConnection::SendQuit()
{
    try {
        TNNTPResponse reply;
        // Goes to the base class directly, so a 480 in answer to QUIT does not start an
        // authorization.
        TConnection::SendCommandWithReply("QUIT", &reply);
    } catch (...) {
        // The link is being closed; a failure while closing it loses nothing.
    }
    fState = kStateQuit;
}

void TNNTPConnection::QuitAndDisconnect()
{
    if (fLoggedIn)
        SendQuit();
    try {
        Disconnect();
    } catch (...) {
        // The link is being closed; a failure while closing it loses nothing.
    }
    // Runs even after Disconnect has already dropped the link, so DropConnection must bear being
    // called twice in a row.
    DropQuietly();
}

// Stricter than the base class: a link that is greeted but not yet logged in does not count.
bool TNNTPConnection::IsConnected()
{
    return TConnection::IsConnected() && fLoggedIn;
}

// Returns without error or change for a group with no name or of another account, so a plain
// return does not prove that the group is selected. With force the command is sent even for the
// current group, which refreshes its counts.
void TNNTPConnection::SelectGroup(NewsgroupTarget* group, ThreadProgressTracker* tracker, bool purge, bool force)
{
    if (!group)
        throw OSErr(kNilPointerErr);
    const std::string name = group->GetGroupName();
    if (name.empty())
        return;
    if (!fNNTPThread)
        throw OSErr(kNilPointerErr);
    CAccountObject* account = group->GetGroupAccount();
    if (!account || account != fNNTPThread->GetCurrentAccount() || account != fAccount)
        return;
    if (!force && fCurrentGroup == name)
        return;
    if (tracker && !fQuietSelection)
        tracker->SetActionText(GetLocalizedCText(6100, 30).c_str());
    const std::string command = "GROUP " + name;
    TNNTPResponse reply;
    OSErr code = Catching([&] { return SendCommandWithReply(command.c_str(), &reply); });
    if (code != kNoErr) {
        if (!IsRetryError(code))
            throw code;
        DropQuietly();
        code = Catching([&] { return SendCommandWithReply(command.c_str(), &reply); });
    }
    // The code of a second attempt is not tested; the reply decides. FailIfError throws the
    // reply's own error, and a reply that is no error but not 211 either ends as kNNTPReplyBase +
    // 211.
    if (reply.GetCode() != 211) {
        reply.FailIfError();
        throw OSErr(kNNTPReplyBase + 211);
    }
    // A status line of 211 1234 3000 4233 misc.test leaves 1234 3000 4233 misc.test for
    // UpdateStats.
    const char* rest = reply.GetStatusLine();
    while (std::isdigit(static_cast<unsigned char>(*rest)))
        ++rest;
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    // Stored only after a 211, so a refused group keeps the old name, and before UpdateStats, so
    // the name matches the server even if that call throws.
    fCurrentGroup = name;
    group->UpdateStats(rest, fQuietSelection ? nullptr : tracker, purge);
}

// Answers 1 when response holds the overview and 0, with nothing sent, when the server has none;
// failures are thrown.
std::int32_t TNNTPConnection::GetArticleOverview(std::int64_t first, std::int64_t last, TNNTPResponse& response)
{
    CAccountObject* account = fNNTPThread ? fNNTPThread->GetCurrentAccount() : nullptr;
    if (!account)
        throw OSErr(kNilPointerErr);
    if (fOverviewMode == kOverviewNone)
        return 0;
    // The longest command is XOVER, a blank, two numbers of 20 characters and a hyphen: 47
    // characters and the closing zero.
    char command[96];
    std::snprintf(command, sizeof command, "%s %lld-%lld", fOverviewMode == kOverviewXOver ? "XOVER" : "OVER",
                  static_cast<long long>(first), static_cast<long long>(last));
    OSErr code = Catching([&] { return SendCommandWithReply(command, &response); });
    if (code == kNoErr) {
        account->UpdateXOver(fOverviewMode);
        return 1;
    }
    if (fOverviewMode == kOverviewOver || fOverviewMode == kOverviewXOver) {
        if (MissingCommand(code)) {
            // The switch serves the next call, as this one still throws. A 500 to OVER sets XOVER
            // for next time; a 500 to XOVER goes back to untested. A time-out changes nothing.
            fOverviewMode = fOverviewMode == kOverviewOver ? kOverviewXOver : kOverviewUntested;
            account->UpdateXOver(fOverviewMode);
        }
        throw code;
    }
    // Untested: XOVER at once, whatever OVER's failure was.
    fOverviewMode = kOverviewXOver;
    account->UpdateXOver(kOverviewXOver);
    std::snprintf(command, sizeof command, "XOVER %lld-%lld", static_cast<long long>(first),
                  static_cast<long long>(last));
    // The response still holds the refusal of OVER.
    response.Reset();
    code = Catching([&] { return SendCommandWithReply(command, &response); });
    if (code != kNoErr)
        throw code;
    return 1;
}

}  // namespace varn
