// The blocking, line-oriented client connection every protocol of the
// program stands on.  It owns one socket at a time (TSocket, optionally
// TLS), connects with a 45-second time-out, sends commands of at most 510
// characters and reads replies: a status line and, for replies that carry
// data, the multi-line data up to the "." line, dot-unstuffed (RFC 3977)
// into the reply's data.  It counts lines and bytes, reports progress to its
// network thread and feeds the rate trackers that measure and limit the
// transfer; the download limits are obeyed by the receive buffer.  Another
// thread may abort the blocking read or connect in progress.
//
// Locking: sConnectionsLock guards the list of every connection; it is taken
// alone (rate trackers lock themselves after it is released, never under it)
// except by UpdateTracking, which sets limits under it (a tracker's lock is a
// leaf).  A connection is used by its own thread; AbortCurrentOperation is
// the one call other threads make.
#pragma once

#include "foundation/TTask.h"
#include "foundation/VarnTypes.h"
#include "network/CSocketErrorLog.h"
#include "network/TRateTracker.h"
#include "network/TSocket.h"
#include "network/TTCPBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varn {

class TDynamicBuffer;
class TNetworkThread;

class TConnection : public TTaskConnection, public SocketHandler {
public:
    // The user-defaults keys of the per-connection limit.
    static constexpr const char* kLimitConnectionKey = "LimitCBandwidth";
    static constexpr const char* kConnectionLimitKey = "CBandwidthLimit";
    static constexpr const char* kUpdateSpeedNotification = "UpdateSpeed";

    explicit TConnection(TNetworkThread* thread = nullptr);
    ~TConnection() override;

    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // The longest command without its CR LF.
    static constexpr std::size_t kCommandMax = 510;
    static constexpr std::uint32_t kDefaultReplyTimeout = 90;
    static constexpr std::int64_t kConnectTimeoutTicks = 45 * 60;
    static constexpr std::int64_t kSendTimeoutTicks = 45 * 60;
    static constexpr int kConnectRetries = 2;
    // Pieces of a status line are read this long at most.
    static constexpr std::int32_t kStatusPieceMax = 2047;
    // A status line kept open longer than this is a protocol error.
    static constexpr std::size_t kStatusLineCap = 65536;
    // Progress goes out when it grew by more than this many lines.
    static constexpr std::uint32_t kProgressStep = 16;
    static constexpr std::uint32_t kBytesPerLine = 130;

    // Connects and logs in; 0 in the base.  Protocol kinds do nothing when
    // already logged in.
    virtual OSErr AutoConnect() { return kNoErr; }
    // Connects to host and port: 0, 'SCfa' when the connect cannot start,
    // the time-out code after 45 seconds; throws the aborted code and what
    // the socket throws (an untrusted certificate, a TLS failure).
    virtual OSErr Connect(const char* host, std::uint16_t port);
    // Sends the command and CR LF.  'asrt' (thrown, nothing sent) for more
    // than 510 characters or an embedded CR or LF; AutoConnect's code when
    // that fails; 'nilP' without a socket.
    virtual OSErr SendCmd(const char* command);
    // Empties the receive buffer, sends the command (unless empty) and
    // reads the reply; the reply's error code or the send's.
    OSErr SendCommandWithReply(const char* command, TResponse* response) override;
    // Sends bytes counted as upload (posting).
    void DoSend(const void* bytes, std::int32_t length);
    // Sends bytes in blocks of 4,096, not counted (SMTP).
    void SendData(const void* bytes, std::int32_t length);
    // Sends the buffer's bytes from its start in blocks of 4,096, not
    // counted; nothing for an empty buffer.
    void SendTDynamicBuffer(TDynamicBuffer& buffer);
    // Reads one reply into response: the status line and, when the reply
    // announces data, BeginMultiResponse and WaitMultiResponse.
    virtual void WaitResponse(TResponse* response);
    // Reads count replies in turn (the replies to pipelined commands).
    virtual void GetResponses(TResponse* const* responses, std::size_t count);
    // The data phase starts: the reply gets a data buffer (empty data
    // included) and takes the bytes that came after its status line;
    // true when they already ended the data.
    virtual bool BeginMultiResponse(TResponse* response, const std::string& rest);
    // Reads the rest of the data up to the "." line.
    virtual void WaitMultiResponse(TResponse* response);
    // Takes one received chunk of data: unstuffed, counted and appended to
    // the reply; true when the "." line was in it.
    virtual bool HandleIncomingData(TResponse* response, const char* chunk, std::int32_t length);

    // Closes the link; the next command connects again.
    virtual void DropConnection();
    // Logs out (where the protocol has a log-out) and drops.
    virtual void Disconnect() { DropConnection(); }
    // Ends the blocking read or connect wait in progress with the aborted
    // code; any thread.
    virtual void AbortCurrentOperation();
    virtual bool IsConnected();
    // True when a link is open but the server has ended it meanwhile
    // (servers end links left idle too long); the link's own thread asks
    // before it reuses the link, and connects anew instead.
    bool PeerHasClosed() const { return fSocket && fSocket->PeerHasClosed(); }
    // Per-connection server state (the selected group) is forgotten.
    virtual void ClearServerState() {}
    // Keeps an idle session alive; nothing in the base.
    virtual void NoopServer() {}
    // The keep-alive interval in seconds (0: none), for NoopServer's caller.
    virtual void SetTickleSeconds(std::uint32_t seconds) { fTickleSeconds = seconds; }
    virtual std::uint32_t GetTickleSeconds() const { return fTickleSeconds; }
    // Clears a pending abort and empties the receive buffer.
    void ResetBuffer();
    // A new socket for this connection (TLS as the kind's settings say).
    virtual TSocket* CreateSocket();

    void SetReplyTimeout(std::uint32_t seconds) { fReplyTimeout = seconds; }
    std::uint32_t GetReplyTimeout() const { return fReplyTimeout; }
    void SetByteProgress(bool bytes) { fByteProgress = bytes; }
    std::uint32_t GetLineCount() const { return fLineCount; }
    // The text of the last connect or certificate failure, for the logs.
    const std::string& LastFailure() const { return fLastFailure; }
    // Accept the server certificate with this SHA-256 (lower-case hex)
    // even when it does not verify (the user confirmed it).
    void SetPinnedFingerprint(std::string fingerprint) { fPinned = std::move(fingerprint); }
    TTCPBuffer& Buffer() { return fBuffer; }
    // The socket's failure reports; emptied at every connect.
    CSocketErrorLog& ErrorLog() override { return fErrorLog; }
    void SocketConnected(bool connected) override { fConnected = connected; }

    TNetworkThread* GetThread() const { return fThread; }
    void SetThread(TNetworkThread* thread) { fThread = thread; }
    // The connection's thread is being ended (the quit): from now on every
    // read, connect and wait to send is aborted at once.
    bool ThreadEnding() const;

    // Counting and limits.
    void DataDownloaded(std::uint32_t bytes);
    void DataUploaded(std::uint32_t bytes);
    // Both the connection's and the process-wide download tracker allow a
    // read.
    bool AllowData();
    // Either download tracker has a limit.
    bool RestrictData();
    // Three-second averages in KB/s while connected, else 0.
    float GetAverageDownloadRate();
    float GetAverageUploadRate();
    // Asks the thread to hide its speed display and resets both trackers;
    // ResetSpeed(false) only resets them.
    void HideSpeed();
    void ResetSpeed(bool hide);
    TRateTracker& DownloadTracker() { return fDownloadTracker; }
    TRateTracker& UploadTracker() { return fUploadTracker; }

    // ---- Process-wide ----
    static TRateTracker& GlobalDownloadTracker();
    static TRateTracker& GlobalUploadTracker();
    static float GlobalGetDownloadRate();
    static float GlobalGetUploadRate();
    // Sets the overall download limit and every connection's own limit
    // (KB/s, -1 none).
    static void UpdateTracking(std::int16_t overall, std::int16_t perConnection);
    // Drops every connection, in creation order (at quit).  Only once no
    // thread uses a connection any more (the threads are ended first): it
    // closes sockets the owning threads would otherwise read.
    static void DropAllConnections();
    static std::size_t ConnectionCount();

    // The bandwidth timer: first after 0.5 s, then every 2 s while a
    // download or an upload runs; publishes the speeds ("UpdateSpeed").
    static void StartBandwidthTimer();
    static void StopBandwidthTimer();
    static bool BandwidthTimerRunning();
    static void BandwidthTimerFired();

    // The per-connection limit a new connection starts with, from the user
    // defaults.
    static std::int16_t DefaultConnectionLimit();

    // The link's socket (null while there is none).
    TSocket* GetSocket() const { return fSocket.get(); }

protected:
    // Runs the TLS handshake on the connected plain link (after the
    // protocol agreed to it) with the connect time-out; what PollConnect
    // throws passes on (an untrusted certificate, a TLS failure), and the
    // link is closed on any failure.
    void UpgradeToSSL();
    // Sends bytes as they are, with the socket's blocking send.
    void SendRaw(const char* bytes, std::size_t length);
    // Whether the thread must abort (stopped, paused or killed).
    bool ThreadMustAbort() const;

private:
    void CloseSocket();
    void ReadStatusLine(TResponse* response, std::string& rest);
    // Unstuffs chunk into the first fChunkUsed bytes of fChunk; true when
    // the terminator was seen.
    bool Unstuff(const char* chunk, std::int32_t length);
    void ReportProgress(bool final);

    TNetworkThread* fThread;
    TRateTracker fDownloadTracker;
    TRateTracker fUploadTracker;
    std::unique_ptr<TSocket> fSocket;
    TTCPBuffer fBuffer;
    std::atomic<bool> fConnected{false};
    std::uint32_t fReplyTimeout = kDefaultReplyTimeout;
    bool fByteProgress = false;
    std::uint32_t fLineCount = 0;
    std::uint32_t fEstimatedLines = 0;
    std::uint32_t fBytesSinceReport = 0;
    std::uint32_t fLastReported = 0;
    // Unstuffing state, carried over read boundaries.
    enum class LineState : std::uint8_t { kLineStart, kInLine, kDot, kDotCR };
    LineState fLineState = LineState::kLineStart;
    std::vector<char> fChunk;
    std::size_t fChunkUsed = 0;   // the bytes of fChunk the last Unstuff gave
    std::string fLastFailure;
    std::string fPinned;
    CSocketErrorLog fErrorLog;
    std::uint32_t fTickleSeconds = 0;
};

}  // namespace varn
