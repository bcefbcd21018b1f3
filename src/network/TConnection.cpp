/*
 * Blocking client connection code: it opens a socket, upgrades it to TLS when asked, sends
 * commands and turns the received bytes into replies. A command goes out through SendCmd and
 * SendRaw, and WaitResponse then takes the status line from the receive buffer and passes data
 * through HandleIncomingData and Unstuff into the TResponse. Line and byte counts are kept per
 * reply and drive the progress reports, while the rate trackers exist per connection and once for
 * the process. The connections are also kept in one locked list, which the process-wide calls
 * walk. A self-renewing timer measures the overall speed while a transfer runs.
 */
#include "network/TConnection.h"

#include "foundation/NetworkClock.h"
#include "foundation/SocketErrors.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/TMutex.h"
#include "foundation/TResponse.h"
#include "foundation/TStream.h"
#include "network/NetworkErrors.h"
#include "network/NetworkManager.h"
#include "network/TSocket.h"
#include "network/NetworkServices.h"
#include "network/TNetworkThread.h"
#include "platform/MainLoopTimer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "sets/TransferCounters.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace varn {

namespace {

// Received data is unstuffed and handed to the reply this many bytes at a
// time.
constexpr std::int32_t kUnstuffPiece = 8192;

// Held around each use of Connections(), which does no locking itself.
TMutex gConnectionsLock;
std::vector<TConnection*>& Connections()
{
    static std::vector<TConnection*> connections;
    return connections;
}

// The bandwidth timer's ID (0 none).  Jobs start the timer from their
// worker threads and its firings run on the main thread, so the ID is
// claimed with a compare-and-swap: a thread first swaps 0 for kClaimed,
// then the claimed mark for the new timer's ID, so only one timer runs.
std::atomic<std::uint64_t> gBandwidthTimer{0};
// Marks a timer that is being made but has no ID yet. It works only as long as no real timer ID is
// 0 or all ones.
constexpr std::uint64_t kClaimed = ~std::uint64_t(0);

void ScheduleBandwidthTimer(std::chrono::milliseconds delay);

// The timer runs on the network's main-loop timers.
platform::MainLoopTimers& BandwidthTimers()
{
    return network::NetworkTimers();
}

constexpr std::chrono::milliseconds kFirstFiring{500};
constexpr std::chrono::milliseconds kFiringInterval{2000};

}  // namespace

// The download limit comes from the user defaults, while the upload tracker starts with its own
// default. Joining the list comes last, because UpdateTracking may reach the connection from
// another thread as soon as the lock is released.
TConnection::TConnection(TNetworkThread* thread)
    : fThread(thread), fDownloadTracker(DefaultConnectionLimit())
{
    fBuffer.SetConnection(this);
    std::lock_guard lock(gConnectionsLock);
    Connections().push_back(this);
}

// The connection leaves the list before its parts go. UpdateTracking holds the same lock for its
// whole loop, so it is either done with this connection or no longer finds it.
TConnection::~TConnection()
{
    {
        std::lock_guard lock(gConnectionsLock);
        auto& all = Connections();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    fBuffer.SetSocket(nullptr);
    fSocket.reset();
}

TSocket* TConnection::CreateSocket()
{
    return new TSocket(false, this);
}

// The buffer holds a plain pointer to the socket, so it must let go before the socket is freed.
// Calling this without a socket is harmless. It does not set fConnected itself; that is left to
// the callers.
void TConnection::CloseSocket()
{
    fBuffer.SetSocket(nullptr);
    if (fSocket) {
        try {
            fSocket->Close();
        } catch (...) {
            // The socket goes either way; a failed close loses nothing.
        }
        fSocket.reset();
    }
}

// A connection without a thread never has to abort on a thread's account.
bool TConnection::ThreadMustAbort() const
{
    return fThread && fThread->AbortNow();
}

bool TConnection::ThreadEnding() const
{
    return fThread && fThread->StopRequested();
}

// Keeps a link that is still up, whatever host and port are given, and otherwise starts afresh.
// Failures leave by two ways: a failed Open and the time-out are returned, while an abort and the
// socket's own errors are thrown. Callers have to handle both.
OSErr TConnection::Connect(const char* host, std::uint16_t port)
{
    if (fConnected.load() && fSocket && fSocket->Connected())
        return kNoErr;
    CloseSocket();
    fConnected = false;
    fLastFailure.clear();
    fErrorLog.Reset();
    // An abort asked for before the socket exists is honoured here and used up, so that it does
    // not also end the next attempt.
    if (fBuffer.AbortPending()) {
        fBuffer.ClearAbort();
        throw OSErr(kNetAbortedErr);
    }
    fSocket.reset(CreateSocket());
    if (!fSocket)
        throw OSErr(kNilPointerErr);
    // The fingerprint has to be known to the socket before the connect starts.
    if (!fPinned.empty())
        fSocket->SetPinnedFingerprint(fPinned);
    fBuffer.SetSocket(fSocket.get());
    if (const OSErr opened = fSocket->Open(host, port, kConnectRetries); opened != kNoErr) {
        fLastFailure = std::string(opened == kConnectFailedErr ? "cannot open a connection to "
                                                               : "the connection was refused by ") +
                       (host ? host : "");
        CloseSocket();
        return opened;
    }
    const std::int64_t start = network::NowTicks();
    try {
        while (true) {
            // Success is tested first, so a link completed in this round wins over an abort or
            // time-out that falls in the same round.
            if (fSocket->PollConnect(100) == TSocket::ConnectState::kConnected) {
                fConnected = true;
                return kNoErr;
            }
            if (fBuffer.AbortPending()) {
                fBuffer.ClearAbort();
                throw OSErr(kNetAbortedErr);
            }
            if (network::NowTicks() - start >= kConnectTimeoutTicks) {
                fLastFailure = "the connect did not complete in time";
                CloseSocket();
                return kNetTimeoutErr;
            }
        }
    } catch (OSErr code) {
        // The abort thrown in the loop above also lands here. The verify text must be read before
        // CloseSocket frees the socket that holds it.
        if (fSocket && !fSocket->VerifyFailure().empty())
            fLastFailure = "certificate refused: " + fSocket->VerifyFailure();
        else if (code == TranslateSocketErrno(ECONNREFUSED))
            fLastFailure = std::string("the connection was refused by ") + (host ? host : "");
        CloseSocket();
        fConnected = false;
        throw;
    }
}

// Polls like Connect, but on the socket already open, and throws the time-out instead of returning
// it. A failed handshake closes the link, so there is no falling back to plain text on it.
void TConnection::UpgradeToSSL()
{
    if (!fSocket)
        throw OSErr(kNetNoSocketErr);
    const std::int64_t start = network::NowTicks();
    try {
        fSocket->BeginTLS();
        while (fSocket->PollConnect(100) != TSocket::ConnectState::kConnected) {
            if (fBuffer.AbortPending()) {
                fBuffer.ClearAbort();
                throw OSErr(kNetAbortedErr);
            }
            if (network::NowTicks() - start >= kConnectTimeoutTicks)
                throw OSErr(kNetTimeoutErr);
        }
    } catch (OSErr) {
        if (fSocket && !fSocket->VerifyFailure().empty())
            fLastFailure = "certificate refused: " + fSocket->VerifyFailure();
        CloseSocket();
        fConnected = false;
        throw;
    }
}

void TConnection::SendRaw(const char* bytes, std::size_t length)
{
    if (!fSocket)
        throw OSErr(kNetNoSocketErr);
    // A pending abort is only looked at here, not cleared; ResetBuffer clears it before the next
    // command.
    fSocket->SendBuf(bytes, length, kSendTimeoutTicks, [this] { return fBuffer.AbortPending(); });
}

// The text is checked before AutoConnect runs, so a bad command neither opens a connection nor
// logs in.
OSErr TConnection::SendCmd(const char* command)
{
    if (!command)
        return kNoErr;
    const std::size_t length = std::strlen(command);
    // An embedded CR or LF would make the server see two commands where the caller meant one.
    if (length > kCommandMax || std::strpbrk(command, "\r\n"))
        throw OSErr(kAssertErr);
    if (const OSErr code = AutoConnect(); code != kNoErr)
        return code;
    // The base AutoConnect reports success without connecting, so a missing socket is still
    // possible here.
    if (!fSocket)
        return kNilPointerErr;
    // The longest command takes 510 bytes plus CR LF, 512 in all. The line is sent by length and
    // gets no terminating zero.
    char line[kCommandMax + 3];
    std::memcpy(line, command, length);
    line[length] = '\r';
    line[length + 1] = '\n';
    SendRaw(line, length + 2);
    return kNoErr;
}

// An empty command sends nothing and only reads a reply, for one the server gives unasked. The
// send's failure is returned before response is touched.
OSErr TConnection::SendCommandWithReply(const char* command, TResponse* response)
{
    if (!command || !response)
        return kNoErr;
    // Bytes left over from an earlier reply would otherwise be taken for the answer to this
    // command.
    ResetBuffer();
    if (*command) {
        if (const OSErr code = SendCmd(command); code != kNoErr)
            return code;
    }
    WaitResponse(response);
    return response->GetError();
}

void TConnection::DoSend(const void* bytes, std::int32_t length)
{
    if (!fSocket)
        throw OSErr(kNetNoSocketErr);
    if (!bytes || length <= 0)
        return;
    SendRaw(static_cast<const char*>(bytes), std::size_t(length));
    // Counted after the send, so bytes whose send threw do not enter the upload rate.
    DataUploaded(std::uint32_t(length));
    if (fThread)
        fThread->DoSpeed(0);
}

void TConnection::SendData(const void* bytes, std::int32_t length)
{
    if (!fSocket)
        throw OSErr(kNetNoSocketErr);
    if (!bytes || length <= 0)
        return;
    const char* at = static_cast<const char*>(bytes);
    while (length > 0) {
        // 10,000 bytes go out as 4,096, 4,096 and 1,808. Each block is a send of its own with its
        // own time-out, and a throw leaves the earlier blocks sent.
        const std::int32_t block = std::min<std::int32_t>(length, 4096);
        SendRaw(at, std::size_t(block));
        at += block;
        length -= block;
    }
}

void TConnection::SendTDynamicBuffer(TDynamicBuffer& buffer)
{
    if (!fSocket)
        throw OSErr(kNetNoSocketErr);
    TStream* stream = buffer.GetBufferStream();
    if (!stream || stream->GetLength() == 0)
        return;
    stream->SetMarker(0, streamFrom_Start);
    char block[4096];
    while (true) {
        // The count goes in as the bytes wanted and comes back as the bytes read. A short block
        // ends the loop: with 8,192 bytes the third read gives 0, sends nothing and returns.
        std::int64_t count = sizeof block;
        stream->GetBytes(block, count);
        if (count > 0)
            SendRaw(block, std::size_t(count));
        if (count < std::int64_t(sizeof block))
            return;
    }
}

// Passes on what was added since the last report, in lines counted or, with fByteProgress, in
// lines estimated from bytes. After a report at 0, a value of 16 is held back and 17 goes out. The
// final call flushes a smaller remainder only in the byte mode.
void TConnection::ReportProgress(bool final)
{
    const std::uint32_t value = fByteProgress ? fEstimatedLines : fLineCount;
    // The values are unsigned, so a smaller value would make the difference below wrap to a huge
    // one.
    if (value < fLastReported)
        return;
    if (value - fLastReported > kProgressStep || (final && fByteProgress && value > fLastReported)) {
        if (fThread) {
            fThread->DoProgress(std::int32_t(value - fLastReported), std::int32_t(fBytesSinceReport));
            fThread->DoSpeed(0);
        }
        fBytesSinceReport = 0;
        fLastReported = value;
    }
}

// Collects pieces until the first CR is followed by LF. Searching the collected text, not the
// single piece, finds a pair split between two pieces. Each piece read adds one to fLineCount,
// even when several make up one line.
void TConnection::ReadStatusLine(TResponse* response, std::string& rest)
{
    std::string scratch;
    char piece[kStatusPieceMax + 1];
    while (true) {
        std::int32_t length = kStatusPieceMax;
        fBuffer.ReceiveLine(piece, length, fReplyTimeout);
        ++fLineCount;
        scratch.append(piece, std::size_t(length));
        if (ThreadMustAbort())
            throw OSErr(kNetAbortedErr);
        const std::size_t cr = scratch.find('\r');
        if (cr != std::string::npos && cr + 1 < scratch.size() && scratch[cr + 1] == '\n') {
            // The bytes after CR LF are already data and must be saved before scratch is cut. For
            // "220 ok", CR LF, "ab", cr is 6 and rest takes "ab" from position 8.
            rest.assign(scratch, cr + 2, std::string::npos);
            scratch.resize(cr);
            response->SetResponse(scratch.c_str());
            return;
        }
        // A line kept open by bare CRs is not a reply.
        if (scratch.size() > kStatusLineCap)
            throw OSErr(kProtocolErr);
    }
}

// Removes dot-stuffing and finds the "." line, one state step at a time at line starts and in bulk
// elsewhere. The state lives in fLineState between calls, so a terminator cut by a chunk boundary
// is still recognised. A line "..a" comes out as ".a".
bool TConnection::Unstuff(const char* chunk, std::int32_t length)
{
    // Only a line's first bytes can be a stuffed dot or the terminator: the
    // rest of a line is copied up to its line feed in one go.  The output
    // never outgrows the input by more than the two bytes a state carried
    // over from the last chunk can give back ("." and CR).
    if (fChunk.size() < std::size_t(length) + 2)
        fChunk.resize(std::size_t(length) + 2);
    char* const out = fChunk.data();
    std::size_t used = 0;
    const char* at = chunk;
    const char* const end = chunk + length;
    while (at < end) {
        if (fLineState == LineState::kInLine) {
            const void* feed = std::memchr(at, '\n', std::size_t(end - at));
            const char* const stop = feed ? static_cast<const char*>(feed) + 1 : end;
            std::memcpy(out + used, at, std::size_t(stop - at));
            used += std::size_t(stop - at);
            at = stop;
            if (feed) {
                ++fLineCount;
                fLineState = LineState::kLineStart;
            }
            continue;
        }
        const char c = *at++;
        switch (fLineState) {
        case LineState::kLineStart:
            if (c == '.') {
                fLineState = LineState::kDot;
                continue;
            }
            break;
        // The dot is held back until the next byte decides: CR may start the terminator, LF gives
        // the dot back, and anything else shows it was stuffing. After "..", the second dot is the
        // byte written below.
        case LineState::kDot:
            if (c == '\r') {
                fLineState = LineState::kDotCR;
                continue;
            }
            if (c == '\n')
                out[used++] = '.';   // "." followed by LF keeps its dot
            break;   // a stuffed dot is dropped
        case LineState::kDotCR:
            if (c == '\n') {
                ++fLineCount;   // the terminator's line feed
                fLineState = LineState::kLineStart;
                fChunkUsed = used;
                return true;
            }
            // Not the terminator after all, so the two bytes held back are written before c. A
            // one-byte chunk "x" arriving in this state gives three bytes, which is why fChunk has
            // two to spare.
            out[used++] = '.';
            out[used++] = '\r';
            break;
        // Never reached, since the bulk copy above deals with this state.
        case LineState::kInLine:
            break;
        }
        out[used++] = c;
        if (c == '\n') {
            ++fLineCount;
            fLineState = LineState::kLineStart;
        } else {
            fLineState = LineState::kInLine;
        }
    }
    // A "." or "." CR at the very end of the chunk is not in the output yet; only fLineState
    // remembers it.
    fChunkUsed = used;
    return false;
}

// Reads exactly one reply. The counters and the line state start anew each time, because a reply
// that ended in a throw may have left them in the middle of a line.
void TConnection::WaitResponse(TResponse* response)
{
    if (ThreadMustAbort())
        throw OSErr(kNetAbortedErr);
    fLineCount = 0;
    fEstimatedLines = 0;
    fBytesSinceReport = 0;
    fLastReported = 0;
    fLineState = LineState::kLineStart;

    std::string rest;
    ReadStatusLine(response, rest);
    ReportProgress(false);
    if (!response->ExpectData()) {
        return;
    }
    // Short data can arrive together with its status line. Reading on after the terminator was
    // seen would wait for bytes that the server has no reason to send.
    if (!BeginMultiResponse(response, rest))
        WaitMultiResponse(response);
    ReportProgress(true);
    response->EndData();
}

// The replies are matched to responses by order alone. A throw from one leaves the later ones
// unread.
void TConnection::GetResponses(TResponse* const* responses, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        WaitResponse(responses[i]);
}

bool TConnection::BeginMultiResponse(TResponse* response, const std::string& rest)
{
    response->WriteData(nullptr, 1);   // a data buffer in every case (nothing added)
    return !rest.empty() && HandleIncomingData(response, rest.data(), std::int32_t(rest.size()));
}

void TConnection::WaitMultiResponse(TResponse* response)
{
    bool ended = false;
    while (!ended) {
        const char* chunk = nullptr;
        std::int32_t length = 0;
        fBuffer.ReceiveAvailableData(chunk, length, fReplyTimeout);
        // The chunk is stored before the abort check, and the check also runs after the last
        // chunk, so an abort can still throw when the data is complete.
        ended = HandleIncomingData(response, chunk, length);
        if (ThreadMustAbort())
            throw OSErr(kNetAbortedErr);
        ReportProgress(false);
    }
}

bool TConnection::HandleIncomingData(TResponse* response, const char* chunk, std::int32_t length)
{
    // Whole-number division for each chunk: 1,000 bytes add 7 lines, and a chunk under 130 bytes
    // adds none. The byte count below is exact and includes the stuffed dots.
    fEstimatedLines += std::uint32_t(length) / kBytesPerLine;
    fBytesSinceReport += std::uint32_t(length);
    // A piece at a time, so that the unstuffed copy each connection keeps
    // is a piece long, not as long as the receive buffer.
    for (std::int32_t at = 0; at < length; at += kUnstuffPiece) {
        // A chunk of 20,000 bytes is taken as 8,192, 8,192 and 3,616. The line state carries over
        // from piece to piece just as it does between chunks.
        const std::int32_t piece = std::min(kUnstuffPiece, length - at);
        const bool ended = Unstuff(chunk + at, piece);
        response->WriteData(fChunk.data(), std::int32_t(fChunkUsed));
        if (ended)
            return true;
    }
    return false;
}

// The flag goes down first, so the rate readers on the main thread already answer 0 while the
// socket is closed and the trackers are emptied.
void TConnection::DropConnection()
{
    fConnected = false;
    ClearServerState();
    CloseSocket();
    fDownloadTracker.Reset();
    fUploadTracker.Reset();
}

// Leaves the socket alone, which belongs to the connection's own thread. That thread notices the
// abort in its wait and throws the aborted code itself.
void TConnection::AbortCurrentOperation()
{
    fBuffer.Abort();
}

// Unlike the rate getters, this reaches into the socket, so it is for the connection's own thread.
bool TConnection::IsConnected()
{
    return fConnected.load() && fSocket && fSocket->Connected();
}

void TConnection::ResetBuffer()
{
    fBuffer.ClearAbort();
    fBuffer.Reset();
}

std::int16_t TConnection::DefaultConnectionLimit()
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    if (!defaults.BoolForKey(kLimitConnectionKey))
        return TRateTracker::kNoLimit;
    // Clamped before narrowing to 16 bits: a stored 40,000 becomes 32,767, where a bare cast would
    // give -25,536. A negative setting becomes 0.
    return std::int16_t(std::clamp<std::int64_t>(defaults.IntegerForKey(kConnectionLimitKey), 0, 32767));
}

// Each byte counts twice, once for this connection's limit and once for the overall one.
void TConnection::DataDownloaded(std::uint32_t bytes)
{
    fDownloadTracker.Transferred(bytes);
    GlobalDownloadTracker().Transferred(bytes);
}

void TConnection::DataUploaded(std::uint32_t bytes)
{
    fUploadTracker.Transferred(bytes);
    GlobalUploadTracker().Transferred(bytes);
}

bool TConnection::AllowData()
{
    return fDownloadTracker.AllowData() && GlobalDownloadTracker().AllowData();
}

bool TConnection::RestrictData()
{
    return fDownloadTracker.GetLimit() != TRateTracker::kNoLimit ||
           GlobalDownloadTracker().GetLimit() != TRateTracker::kNoLimit;
}

// The rates are read by the main thread while the connection's own thread
// may close and free its socket: they go by the connected flag alone and
// never reach the socket.
float TConnection::GetAverageDownloadRate()
{
    return fConnected.load() ? fDownloadTracker.GetRateAverage() : 0.0f;
}

float TConnection::GetAverageUploadRate()
{
    return fConnected.load() ? fUploadTracker.GetRateAverage() : 0.0f;
}

void TConnection::HideSpeed()
{
    if (fThread)
        fThread->DoHideSpeed();
    fDownloadTracker.Reset();
    fUploadTracker.Reset();
}

void TConnection::ResetSpeed(bool hide)
{
    if (hide) {
        HideSpeed();
        return;
    }
    fDownloadTracker.Reset();
    fUploadTracker.Reset();
}

// ---- Process-wide ----

TRateTracker& TConnection::GlobalDownloadTracker()
{
    // Made on first use and shared by the connections of all threads.
    static TRateTracker tracker;
    return tracker;
}

TRateTracker& TConnection::GlobalUploadTracker()
{
    static TRateTracker tracker;
    return tracker;
}

float TConnection::GlobalGetDownloadRate()
{
    return GlobalDownloadTracker().GetRateAverage();
}

float TConnection::GlobalGetUploadRate()
{
    return GlobalUploadTracker().GetRateAverage();
}

// Changes only connections that exist now; later ones read DefaultConnectionLimit, so the user
// defaults must hold the same setting. Keeping the lock through the loop stops a connection from
// being destroyed while its limit is set.
void TConnection::UpdateTracking(std::int16_t overall, std::int16_t perConnection)
{
    GlobalDownloadTracker().SetLimit(overall);
    std::lock_guard lock(gConnectionsLock);
    for (TConnection* connection : Connections())
        connection->fDownloadTracker.SetLimit(perConnection);
}

// The list is copied so that the virtual DropConnection runs without the lock. The copy holds
// plain pointers, so no connection may be destroyed before the loop ends.
void TConnection::DropAllConnections()
{
    std::vector<TConnection*> all;
    {
        std::lock_guard lock(gConnectionsLock);
        all = Connections();
    }
    for (TConnection* connection : all) {
        try {
            connection->DropConnection();
        } catch (...) {
            // Quitting goes on whatever a connection does.
        }
    }
}

std::size_t TConnection::ConnectionCount()
{
    std::lock_guard lock(gConnectionsLock);
    return Connections().size();
}

// ---- The bandwidth timer ----

namespace {

// Schedules the timer unless one is running or being made.
void ScheduleBandwidthTimer(std::chrono::milliseconds delay)
{
    std::uint64_t expected = 0;
    // The claim fails when a timer is running or another thread is making one, and then there is
    // nothing to do.
    if (!gBandwidthTimer.compare_exchange_strong(expected, kClaimed))
        return;
    const std::uint64_t id = BandwidthTimers().Schedule(delay, [] { TConnection::BandwidthTimerFired(); });
    // If the new ID is 7, the variable goes from 0 to kClaimed to 7. Had StopBandwidthTimer put
    // back 0 in between, this swap fails and timer 7 is cancelled at once.
    expected = kClaimed;
    if (!gBandwidthTimer.compare_exchange_strong(expected, id))
        BandwidthTimers().Cancel(id);   // stopped meanwhile
}

}  // namespace

void TConnection::StartBandwidthTimer()
{
    // Only a shortcut for the usual case; the compare-and-swap in ScheduleBandwidthTimer decides
    // between threads that get past it together.
    if (gBandwidthTimer.load() != 0)
        return;
    ScheduleBandwidthTimer(kFirstFiring);
}

// The exchange hands the ID to one caller only, so a timer is not cancelled twice. For kClaimed
// there is no timer to cancel yet: the thread making it finds its claim gone and cancels it.
void TConnection::StopBandwidthTimer()
{
    const std::uint64_t id = gBandwidthTimer.exchange(0);
    if (id != 0 && id != kClaimed)
        BandwidthTimers().Cancel(id);
}

bool TConnection::BandwidthTimerRunning()
{
    return gBandwidthTimer != 0;
}

// One firing: measures both directions, publishes the speeds and schedules the next firing if
// either is active. The firing that finds nothing running updates the badge but posts no
// notification.
void TConnection::BandwidthTimerFired()
{
    // This timer is spent. Without the 0, the claim in ScheduleBandwidthTimer would fail and the
    // firings would end here.
    gBandwidthTimer = 0;
    bool downloading = false;
    bool uploading = false;
    try {
        NetworkManager& manager = NetworkManager::sharedNetworkManager();
        std::int32_t speed = 0;
        downloading = manager.getDownloadSpeed(speed);
        GetNetworkServices().BadgeBandwidthUpdate(downloading, speed);
        if (downloading)
            SGlobalDownloadData::sSpeed = speed;
        std::int32_t upSpeed = 0;
        uploading = manager.getUploadSpeed(upSpeed);
        if (uploading)
            SGlobalUploadData::sSpeed = upSpeed;
    } catch (...) {
        // A failed firing is skipped; the timer goes on.
        downloading = true;
    }
    if (!downloading && !uploading)
        return;   // nothing runs: the timer stops
    ScheduleBandwidthTimer(kFiringInterval);
    platform::NotificationCenter::Default().PostOnMainThread(kUpdateSpeedNotification);
}

}  // namespace varn
