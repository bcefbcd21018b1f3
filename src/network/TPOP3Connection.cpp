/*
 * Runs a POP3 mail session on top of the general connection class: connect, log in, list, fetch
 * and delete messages, quit. AutoConnect drives the opening steps in a fixed order (link,
 * greeting, log-in) and moves the state to kStateTransaction, which the mailbox commands check for
 * before they send anything. Each reply lands in a TPOPResponse, which keeps the status text apart
 * from the data of a listing or message. A server's refusal is mostly thrown as TPOPRefusal while
 * other failures travel as OSErr codes, thrown or returned, so callers must be ready for both.
 */
#include "network/TPOP3Connection.h"

#include "foundation/LString.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/TStream.h"
#include "network/ConnectionHelpers.h"
#include "network/NetworkErrors.h"
#include "network/TSocket.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"
#include "subjects/UInternet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

namespace {

using network::Catching;
using network::Wipe;

// The greeting's APOP timestamp: "<" to the first ">" inclusive, when ">"
// lies at most 126 characters after "<".
bool FindTimestamp(const std::string& text, std::string& stamp)
{
    const std::size_t open = text.find('<');
    const std::size_t close = text.find('>');
    // The first ">" of the whole text counts, so one standing before the "<" means no timestamp
    // even if another follows. The longest stamp accepted is 127 characters, both brackets
    // included.
    if (open == std::string::npos || close == std::string::npos || close < open || close - open > 126)
        return false;
    stamp = text.substr(open, close - open + 1);
    return true;
}

// Compares only the first word of each line, raised to upper case, so name must be given in upper
// case: "sasl PLAIN" matches "SASL".
bool HasCapability(const std::string& listing, const char* name)
{
    std::size_t at = 0;
    while (at < listing.size()) {
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos)
            end = listing.size();
        std::string line = listing.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Without a blank this is npos, and substr then takes the whole line as the word.
        const std::size_t blank = line.find(' ');
        std::string word = line.substr(0, blank);
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        if (word == name)
            return true;
        at = end + 1;
    }
    return false;
}

// Digits only, no sign, at most max: the number; false for anything else
// (an empty text, another character, a value that does not fit).
bool ReadCount(std::string_view digits, std::uint64_t max, std::uint64_t& value)
{
    if (digits.empty())
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Tests before multiplying, so value never wraps. With max 4294967295 and value 429496729,
        // a next digit 5 passes (4294967290 / 10 is 429496729) but 6 fails (4294967289 / 10 is
        // 429496728). Needs max to be at least 9, or the subtraction would wrap.
        if (value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line)
{
    // The words are views into the caller's text, not copies, and are valid only as long as that
    // text is.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsSpaceOrTab(line[at]))
            ++at;
        std::size_t end = at;
        while (end < line.size() && !IsSpaceOrTab(line[end]))
            ++end;
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// A UIDL line: a message number from 1 to 2^32 - 1 and a unique-id of
// visible characters, at most kUIDMax of them.  A number that does not fit
// is refused rather than wrapped onto another message.
bool ReadUIDLLine(std::string_view line, std::uint32_t& number, std::string& uid)
{
    const std::vector<std::string_view> words = Words(line);
    std::uint64_t value = 0;
    // Words after the second are ignored, so trailing extras do not spoil a line.
    if (words.size() < 2 || !ReadCount(words[0], UINT32_MAX, value) || value == 0)
        return false;
    const std::string_view id = words[1];
    if (id.size() > TPOPConnection::kUIDMax)
        return false;
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative numbers
    // otherwise.
    for (char c : id)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    // The results are written only once every check has passed, so a refused line leaves the
    // caller's number and uid as they were.
    number = std::uint32_t(value);
    uid.assign(id);
    return true;
}

// The size a "+OK n size" reply to LIST gives, when it gives one.
bool ListedSize(const std::string& text, std::uint64_t& size)
{
    // The text arrives with its "+OK" already removed: for "12 3456" the second word, 3456, is the
    // size. The message number is not compared with the one asked for.
    const std::vector<std::string_view> words = Words(text);
    return words.size() >= 2 && ReadCount(words[1], UINT64_MAX, size);
}

}  // namespace

// ---- TPOPResponse ------------------------------------------------------------------

void TPOPResponse::SetResponse(const char* line)
{
    if (!line)
        return;
    TResponse::SetResponse(line);
    std::string text(line);
    // Anything after the first line end is already data and goes to the data buffer; only the part
    // before it is judged as the status line.
    const std::size_t lineEnd = text.find("\r\n");
    if (lineEnd != std::string::npos) {
        WriteData(text.data() + lineEnd + 2, std::int32_t(text.size() - lineEnd - 2));
        text.resize(lineEnd);
    }
    // The first character alone decides success, so any status line that does not begin with "+"
    // counts as a refusal.
    fSuccess = !text.empty() && text[0] == '+';
    const std::size_t blank = text.find(' ');
    // "+OK 2 320" leaves "2 320", which the LIST and STAT parsers rely on. A line without a blank
    // leaves an empty text; longer texts are cut at 255 characters.
    fText = blank == std::string::npos ? std::string() : text.substr(blank + 1, 255);
}

void TPOPResponse::Reset()
{
    TResponse::Reset();
    fSuccess = false;
    fText.clear();
}

// Copies the whole data buffer into memory, which suits listings. It moves the stream's marker:
// reading starts from the beginning whatever was read before, and the result shrinks to the bytes
// actually delivered.
std::string TPOPResponse::DataText() const
{
    std::string text;
    TDynamicBuffer* data = GetData();
    TStream* stream = data ? data->GetBufferStream() : nullptr;
    if (!stream)
        return text;
    const std::int64_t length = stream->GetLength();
    text.resize(std::size_t(length));
    stream->SetMarker(0, streamFrom_Start);
    text.resize(std::size_t(stream->ReadData(text.data(), length)));
    // EndData's closing NUL is not part of the text.
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// Works from the stream's length alone, without reading or moving the marker. The lower bound
// keeps an empty stream at 0 instead of -1.
std::int64_t TPOPResponse::DataLength() const
{
    TDynamicBuffer* data = GetData();
    TStream* stream = data ? data->GetBufferStream() : nullptr;
    if (!stream)
        return 0;
    // EndData's closing NUL is not part of the text.
    return std::max<std::int64_t>(stream->GetLength() - 1, 0);
}

// ---- TPOPConnection ----------------------------------------------------------------

TPOPConnection::TPOPConnection(TNetworkThread* thread) : TConnection(thread)
{
    SetReplyTimeout(kObjectReplyTimeout);
}

TPOPConnection::~TPOPConnection()
{
    Wipe(fPassword);
}

// Ends any session in progress, since it belongs to the former server or user; the next command
// that needs a session has to log in anew. Port 0 selects the default port, and any mode other
// than kModeUserPass becomes APOP.
void TPOPConnection::SetConnectionParams(const std::string& host, std::uint16_t port, const std::string& user,
                                          const std::string& password, std::int16_t mode, bool tls,
                                          bool allowClearPassword)
{
    fHost = host;
    fPort = port ? port : kDefaultPort;
    fUser = user.substr(0, 255);
    // Wiped before the assignment, which could otherwise leave characters of the old password
    // behind in memory.
    Wipe(fPassword);
    fPassword = password.substr(0, 255);
    fMode = mode == kModeUserPass ? kModeUserPass : kModeAPOP;
    fTLS = tls;
    fAllowClearPassword = allowClearPassword;
    DropConnection();
}

// Tells which failures are worth a second try on a fresh link. AutoConnect and GetTheMessageIDs
// ask it; a code not listed here is reported at once.
bool TPOPConnection::IsRetryError(OSErr code)
{
    switch (code) {
    case -3264: case -3205: case -3180: case -3178: case -3168: case -3162: case -3158: case -3157: case -3155:
    case 9: case 32: case 54: case 57: case 60: case 65:
    case 100000: case 100400: case 100412: case 100503:
    case kNetTimeoutErr: case kNetNoSocketErr: case kNetNoSocketErr + 1:
        return true;
    default:
        return false;
    }
}

// Judges the text only and looks up no name: "localhost" in lower case, or a literal loopback
// address. DoAuthorization uses it to permit a password without TLS.
bool TPOPConnection::IsLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

TSocket* TPOPConnection::CreateSocket()
{
    // A new socket has not been through STLS. A flag left over from the previous link would make
    // UpgradeWithSTLS skip the upgrade.
    fUpgraded = false;
    return new TMailSocket(*this, fTLS);
}

bool TPOPConnection::IsConnected()
{
    return fLoggedIn && TConnection::IsConnected();
}

void TPOPConnection::DropConnection()
{
    // The session flags go first, so that they are already right if dropping the link throws.
    fLoggedIn = false;
    fState = kStateNone;
    TConnection::DropConnection();
}

void TPOPConnection::DropQuietly()
{
    try {
        DropConnection();
    } catch (...) {
        // The link goes either way.
    }
}

void TPOPConnection::Disconnect()
{
    // QUIT has to go out before the link is dropped, because a POP3 server removes the messages
    // marked by DELE only when the session ends with QUIT.
    if (fLoggedIn) {
        try {
            SendQUIT();
        } catch (...) {
            // The server may already be gone; the link is dropped below.
        }
        // Repeated here because SendQUIT can return or throw before it gets to clear these itself.
        fLoggedIn = false;
        fState = kStateClosed;
    }
    try {
        TConnection::DropConnection();
    } catch (...) {
        // Dropping loses nothing.
    }
}

void TPOPConnection::CheckState(State wanted) const
{
    if (fState != wanted)
        throw OSErr(kAssertErr);
}

// The path for the log-in commands and QUIT: with no socket it gives kNilPointerErr rather than
// opening a session, which during log-in would mean starting a log-in inside itself.
OSErr TPOPConnection::SendCommandWithReplyNoAutoConnect(const std::string& command, TPOPResponse& response)
{
    return Catching([&] {
        ResetBuffer();
        response.Reset();
        // Cuts the command to 1019 characters, 1021 with the line end. The copy may hold a PASS
        // command, so each way out of the sending step wipes it.
        std::string line = command.substr(0, 1019);
        line += "\r\n";
        if (!GetSocket()) {
            Wipe(line);
            return OSErr(kNilPointerErr);
        }
        try {
            SendRaw(line.data(), line.size());
        } catch (...) {
            Wipe(line);
            throw;
        }
        Wipe(line);
        WaitResponse(&response);
        return response.GetError();
    });
}

OSErr TPOPConnection::SendCommandWithReply(const char* command, TResponse* response)
{
    return Catching([&] { return TConnection::SendCommandWithReply(command, response); });
}

// Drops the code that the send returns, so callers must check Succeeded() on the response
// themselves. The local guard switches data mode off again even when the send throws; otherwise a
// reused response would go on expecting data after a one-line reply.
void TPOPConnection::SendCommandWithMultiReply(const std::string& command, TPOPResponse& response)
{
    response.Reset();
    response.SetExpectData(true);
    struct Clear {
        TPOPResponse& r;
        ~Clear() { r.SetExpectData(false); }
    } clear{response};
    TConnection::SendCommandWithReply(command.c_str(), &response);
}

OSErr TPOPConnection::WaitForServerID()
{
    fScratch.Reset();
    WaitResponse(&fScratch);
    if (!fScratch.Succeeded())
        throw TPOPRefusal(fScratch.GetText());
    std::string stamp;
    // Exactly one of the two fields is set for a greeting, and DoAuthorization reads both before
    // it tries APOP.
    if (FindTimestamp(fScratch.GetText(), stamp))
        fTimestamp = stamp;
    else
        fNoTimestamp = true;
    fState = kStateAuthorization;
    return kNoErr;
}

void TPOPConnection::UpgradeWithSTLS()
{
    if (fTLS || fUpgraded)
        return;
    // The capability listing; a server without CAPA offers no STLS.
    TPOPResponse capabilities;
    capabilities.SetExpectData(true);
    if (SendCommandWithReplyNoAutoConnect("CAPA", capabilities) != kNoErr || !capabilities.Succeeded())
        return;
    if (!HasCapability(capabilities.DataText(), "STLS"))
        return;
    TPOPResponse reply;
    // Code 1 stands for a reply that refuses the command. Only that lets the session continue
    // without TLS, and DoAuthorization then decides whether a password may be sent; any other
    // failure is thrown.
    if (const OSErr code = SendCommandWithReplyNoAutoConnect("STLS", reply); code != kNoErr) {
        if (!reply.Succeeded() && code == 1)
            return;   // refused: the session goes on as it was
        throw code;
    }
    UpgradeToSSL();
    // Set only after the upgrade has returned, so a failed one leaves the flag false.
    fUpgraded = true;
}

OSErr TPOPConnection::DoAuthorization()
{
    CheckState(kStateAuthorization);
    TPOPResponse reply;
    // APOP needs a timestamp from the greeting and is not tried again after it has failed once.
    // The digest buffer holds 32 hexadecimal digits and a closing NUL.
    if (fMode == kModeAPOP && !fNoTimestamp && !fAPOPRefused && !fTimestamp.empty()) {
        std::string material = fTimestamp + fPassword;
        char digest[33] = {};
        const bool made = UInternet::MD5String(material.c_str(), digest);
        Wipe(material);
        if (made) {
            const OSErr code = SendCommandWithReplyNoAutoConnect("APOP " + fUser + " " + digest, reply);
            std::fill(std::begin(digest), std::end(digest), '\0');
            if (code == kNoErr)
                return kNoErr;
            // Set for any failure, a lost link included. The log-in then goes on with USER and
            // PASS on the same link, and AutoConnect reads the flag if that fails too.
            fAPOPRefused = true;
        }
    }
    UpgradeWithSTLS();
    // Evaluated after the STLS attempt, so a link that has just been upgraded passes. Otherwise
    // the password goes out only with the account's permission or to this machine itself, and the
    // check comes before USER so that nothing is sent first.
    const bool inClear = !UsesTLS();
    if (inClear && !fAllowClearPassword && !IsLoopbackHost(fHost))
        throw OSErr(kClearPasswordRefusedErr);
    if (SendCommandWithReplyNoAutoConnect("USER " + fUser, reply) != kNoErr)
        throw TPOPRefusal(reply.GetText());
    if (inClear && fAccount)
        fAccount->WarnBeforeSendingCredentials(AccountServer::kIncoming);
    std::string command = "PASS " + fPassword;
    const OSErr code = SendCommandWithReplyNoAutoConnect(command, reply);
    Wipe(command);
    if (code != kNoErr)
        throw TPOPRefusal(reply.GetText());
    return kNoErr;
}

// Steps 1 connect, 2 greeting, 3 log-in; fromStep is where to begin.
OSErr TPOPConnection::ConnectGreetAndLogIn(int fromStep)
{
    if (fromStep <= 1)
        if (const OSErr code = Connect(fHost.c_str(), fPort); code != kNoErr)
            return code;
    if (fromStep <= 2)
        if (const OSErr code = WaitForServerID(); code != kNoErr)
            return code;
    return DoAuthorization();
}

// Leaves a logged-in session in the transaction state, or returns or throws with the link dropped.
// At most two sessions are tried, whatever the reasons for failing.
OSErr TPOPConnection::AutoConnect()
{
    if (fHost.empty())
        return kNoServerErr;
    if (IsConnected()) {
        fState = kStateTransaction;
        return kNoErr;
    }
    SetReplyTimeout(fSessionTimeout);
    ClearServerState();
    bool retried = false;
    bool apopRetry = false;
    while (true) {
        OSErr code = kNoErr;
        // Tells an APOP failure in this round from an earlier one. In round one the flag goes from
        // false to true, which earns a retry; in round two it is true from the start, so APOP is
        // skipped and a failure is final.
        const bool refusedBefore = fAPOPRefused;
        try {
            code = ConnectGreetAndLogIn(1);
        } catch (OSErr thrown) {
            code = thrown;
        } catch (const TPOPRefusal&) {
            // A refused APOP on a server that then closed the link: the
            // next session logs in with USER/PASS.
            if (!retried && fAPOPRefused && !refusedBefore) {
                DropQuietly();
                retried = true;
                apopRetry = true;
                continue;
            }
            DropQuietly();
            throw;
        }
        if (code == kNoErr)
            break;
        const bool apopFailure = fAPOPRefused && !refusedBefore;
        if (!retried && (IsRetryError(code) || apopFailure)) {
            DropQuietly();
            retried = true;
            apopRetry = apopFailure;
            continue;
        }
        DropQuietly();
        return code;
    }
    fLoggedIn = true;
    fState = kStateTransaction;
    // Logged only when the second session got in after an APOP failure, so the entry reports a
    // log-in that worked by the other method.
    if (apopRetry) {
        LStr255 text(LocalizedString("POP Authentication Error").c_str());
        LogError(0, kErrorAreaMailReceiving, kAPOPRefusedCode, text.TextPtr(), 0, fAccountID);
    }
    return kNoErr;
}

// Returns the number of listing lines, not of entries added: with three lines of which one is
// unreadable it returns 3 and appends 2. A refused UIDL gives 0 and sets fUIDLRefused, which tells
// it apart from an empty mailbox.
std::uint32_t TPOPConnection::DoUIDL(std::vector<POPListElem>& entries)
{
    CheckState(kStateTransaction);
    TPOPResponse reply;
    SendCommandWithMultiReply("UIDL", reply);
    fUIDLRefused = !reply.Succeeded();
    if (fUIDLRefused)
        return 0;
    const std::string data = reply.DataText();
    std::uint32_t count = 0;
    std::size_t at = 0;
    while (at < data.size()) {
        // Splits at either character of a line end; the empty piece between CR and LF is skipped
        // by the test below.
        std::size_t end = data.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = data.size();
        if (end > at) {
            const std::string line = data.substr(at, end - at);
            if (line == ".")
                break;
            ++count;
            std::uint32_t number = 0;
            std::string uid;
            if (ReadUIDLLine(line, number, uid))
                entries.push_back({number, 0, std::move(uid)});
        }
        at = end + 1;
    }
    return count;
}

std::uint32_t TPOPConnection::CollectTheMessageIDs(std::vector<POPListElem>& entries)
{
    CheckState(kStateTransaction);
    return DoUIDL(entries);
}

std::uint32_t TPOPConnection::GetTheMessageIDs(std::vector<POPListElem>& entries)
{
    try {
        if (!fLoggedIn)
            if (const OSErr code = AutoConnect(); code != kNoErr)
                throw code;
        return CollectTheMessageIDs(entries);
    } catch (OSErr code) {
        // Only OSErr failures get here; a TPOPRefusal passes straight to the caller, as asking
        // again would not change the answer.
        if (!IsRetryError(code))
            throw;
        DropQuietly();
        // The first attempt may have added entries before it failed, and the second would list
        // them again. Whatever the caller had in the vector goes too.
        entries.clear();
        if (const OSErr again = AutoConnect(); again != kNoErr)
            throw again;
        return CollectTheMessageIDs(entries);
    }
}

void TPOPConnection::EnsureSession()
{
    if (!IsConnected())
        if (const OSErr code = AutoConnect(); code != kNoErr)
            throw code;
    CheckState(kStateTransaction);
}

// Sends a one-line command in the transaction state; a refusal is thrown.
void TPOPConnection::SimpleCommand(const std::string& command, TPOPResponse& reply)
{
    EnsureSession();
    if (const OSErr code = TConnection::SendCommandWithReply(command.c_str(), &reply); code != kNoErr) {
        // Code 1 is the server's refusal and is thrown with its text; other codes are thrown as
        // they are.
        if (code != 1)
            throw code;
        throw TPOPRefusal(reply.GetText());
    }
}

bool TPOPConnection::DoLIST(std::uint32_t number, std::uint64_t& size)
{
    TPOPResponse listing;
    SimpleCommand("LIST " + std::to_string(number), listing);
    return ListedSize(listing.GetText(), size);
}

std::uint32_t TPOPConnection::DoLIST(std::vector<POPListElem>& entries)
{
    EnsureSession();
    TPOPResponse reply;
    SendCommandWithMultiReply("LIST", reply);
    if (!reply.Succeeded())
        throw TPOPRefusal(reply.GetText());
    const std::string data = reply.DataText();
    std::uint32_t count = 0;
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t end = data.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = data.size();
        if (end > at) {
            const std::vector<std::string_view> words = Words(std::string_view(data).substr(at, end - at));
            ++count;
            std::uint64_t number = 0;
            std::uint64_t size = 0;
            // Sizes are held in 32 bits here, so a message of 4 GB or more is counted but gets no
            // entry. The one-message form of DoLIST reads 64 bits.
            if (words.size() >= 2 && ReadCount(words[0], UINT32_MAX, number) && number != 0 &&
                ReadCount(words[1], UINT32_MAX, size))
                entries.push_back({std::uint32_t(number), std::uint32_t(size), std::string()});
        }
        at = end + 1;
    }
    return count;
}

void TPOPConnection::ResetServer()
{
    TPOPResponse reply;
    SimpleCommand("RSET", reply);
}

void TPOPConnection::ServerStatus(std::uint32_t& count, std::uint64_t& bytes)
{
    TPOPResponse reply;
    SimpleCommand("STAT", reply);
    const std::vector<std::string_view> words = Words(reply.GetText());
    std::uint64_t messages = 0;
    // For "+OK 2 320" the words are 2 and 320. Without two readable numbers the reply is useless,
    // and count is left alone.
    if (words.size() < 2 || !ReadCount(words[0], UINT32_MAX, messages) || !ReadCount(words[1], UINT64_MAX, bytes))
        throw OSErr(kProtocolErr);
    count = std::uint32_t(messages);
}

void TPOPConnection::RetrieveMessage(std::uint32_t number, TPOPResponse& response, bool deleteAfter)
{
    // The message may bring no more than LIST said, with room for line
    // ends counted as one byte: a server that sends without end stops at
    // that limit instead of filling the disk.
    std::uint64_t listed = 0;
    const bool sized = DoLIST(number, listed);
    // The size is capped before it is doubled, which keeps the sum from overflowing: a listed 1000
    // bytes allows 2000 plus the margin. Without a listed size the general maximum applies.
    const std::int64_t limit =
        sized ? std::int64_t(std::min<std::uint64_t>(listed, kMaxMessageBytes) * 2 + kMessageSizeMargin)
              : kMaxMessageBytes;
    // The response belongs to the caller, so its own limit is put back on every way out, failures
    // included.
    const std::int64_t previousLimit = response.GetDataLimit();
    response.SetDataLimit(limit);
    try {
        SendCommandWithMultiReply("RETR " + std::to_string(number), response);
    } catch (OSErr code) {
        response.SetDataLimit(previousLimit);
        // The rest of the message is still on its way: the link is of no
        // more use.
        if (code == TResponse::kDataLimitErr)
            DropQuietly();
        throw;
    } catch (...) {
        response.SetDataLimit(previousLimit);
        throw;
    }
    response.SetDataLimit(previousLimit);
    fLastMessageLines = GetLineCount();
    if (!response.Succeeded())
        throw TPOPRefusal(response.GetText());
    // Nothing where the server listed a message: never an empty success,
    // which would be handled (and maybe deleted) as if it were the mail.
    if (response.DataLength() == 0 && !(sized && listed == 0)) {
        DropQuietly();
        throw OSErr(kProtocolErr);
    }
    // DELE is sent only after all checks on the message have passed. If it fails, the exception
    // reaches the caller although the message is already complete in response.
    if (deleteAfter)
        DeleteMessage(number);
}

void TPOPConnection::DeleteMessage(std::uint32_t number)
{
    TPOPResponse reply;
    SimpleCommand("DELE " + std::to_string(number), reply);
}

void TPOPConnection::SendQUIT()
{
    if (!IsConnected())
        return;
    TPOPResponse reply;
    const OSErr code = SendCommandWithReplyNoAutoConnect("QUIT", reply);
    // The session counts as over whatever the server answered, so the state is cleared before the
    // result is examined. The link itself is left for Disconnect to drop.
    fLoggedIn = false;
    fState = kStateClosed;
    ClearServerState();
    if (code != kNoErr && code != 1)
        throw code;
    if (!reply.Succeeded())
        throw TPOPRefusal(reply.GetText());
}

}  // namespace varn
