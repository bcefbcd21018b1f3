// One TCP connection of a TConnection, optionally with TLS: a non-blocking
// socket driven in a blocking style by its owner's thread.  Connecting
// resolves the host, starts a non-blocking connect and is then polled, with
// retries over the addresses; TLS client sessions verify the server's
// certificate chain against the system's trust store (plus the file named
// by the user default "TrustedCertificatesFile") and its host name, unless
// the connection pins the certificate's SHA-256 fingerprint.
//
// Every errno is translated (SocketErrors.h) before it is thrown.  The
// first socket made sets SIGPIPE to be ignored for the process, since
// OpenSSL writes with write(2) and a vanished peer must give EPIPE.
//
// The socket's events are handled by its On... calls, run only inside the
// owner thread's own waits (PollConnect, CanReadBytes, SendBuf): OnWrite
// finishes a connect attempt (or marks the socket writable), OnConnect or
// OnReconnect (after a retry) tell the owner the link is ready, and
// OnConnectFailed gives the connect up.  Failures are written to the
// owner's error log (CSocketErrorLog).
//
// The per-protocol kinds (TNNTPSocket, TMailSocket, THTTPSocket) add only
// a typed way back to the connection that made them.
#pragma once

#include "foundation/VarnTypes.h"

#include <openssl/ssl.h>

#include <netdb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace varn {

class CSocketErrorLog;
class THTTPConnection;
class TNNTPConnection;

// What a socket reports to the connection that owns it.
class SocketHandler {
public:
    virtual ~SocketHandler() = default;
    // The sink of the socket's failures.
    virtual CSocketErrorLog& ErrorLog() = 0;
    // The link is ready for the protocol (connected, and the TLS
    // handshake and certificate check passed where TLS is on), or the
    // connect was given up.
    virtual void SocketConnected(bool connected) = 0;
};

class TSocket {
public:
    static constexpr const char* kTrustedCertificatesKey = "TrustedCertificatesFile";

    enum class ConnectState { kPending, kConnected };

    // The handler (may be none: a socket on its own) hears of the connect
    // and receives the error reports.
    explicit TSocket(bool tls, SocketHandler* handler = nullptr);
    virtual ~TSocket();

    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    // Starts the connect; 0, or 'SCfa' when the name cannot be resolved or
    // no socket can be made, or the refused code (61) when every address
    // refused at once.
    OSErr Open(const char* host, std::uint16_t port, int retries);
    // Waits up to waitMs for the connect (and the TLS handshake) to go on.
    // Once every address and retry failed it throws the refused code (61)
    // when the last address refused the connection, else the time-out
    // code; or the untrusted-certificate code, or a TLS failure.
    ConnectState PollConnect(int waitMs);

    // Whether unread bytes wait (decrypted bytes first); with wait, polls
    // the socket up to waitMs.
    bool CanReadBytes(bool wait, int waitMs = 200);
    // One read of at most size bytes: the count (0 when nothing could be
    // read yet).  Throws the connection-closed code when a plain peer
    // closed, 32 for a closed or broken TLS link, 'sslS' for a TLS link
    // lost without an error, or the translated errno.
    std::int32_t Read(char* buffer, std::size_t size);
    // Sends every byte.  Throws the time-out code when the socket stays
    // unwritable for timeoutTicks, the aborted code when aborted() answers
    // true, or the translated errno.
    void SendBuf(const char* bytes, std::size_t length, std::int64_t timeoutTicks,
                 const std::function<bool()>& aborted);

    // ---- Events, run inside this socket's own waits ----
    // Unread bytes wait: sets readable.
    virtual void OnRead();
    // While connecting: the attempt is over; a good one makes the link
    // ready (or starts TLS), a failed one is logged ("tcp: connect
    // failed", level fatal) and the next address or retry starts, or the
    // connect is given up.  Otherwise sets writable.
    virtual void OnWrite();
    // The link is ready (first attempt; OnReconnect after a retry): the
    // handler is told.
    virtual void OnConnect();
    virtual void OnReconnect();
    // Every address and retry failed: the handler is told and the refused
    // code (the last address refused) or the time-out code is thrown.
    [[noreturn]] virtual void OnConnectFailed();
    // An error event: throws the socket's pending error (translated) when
    // there is one.
    virtual void OnException();
    // Clears readable and writable as asked.
    void ResetDataFlags(bool read, bool write);
    bool Readable() const { return fReadable; }
    bool Writable() const { return fWritable; }
    SocketHandler* Handler() const { return fHandler; }

    // Turns a connected plain link into a TLS link (after the protocol's
    // STARTTLS exchange); PollConnect then runs the handshake and the
    // certificate check.
    void BeginTLS();

    bool IsTLS() const { return fTLS; }
    SSL* GetSsl() const { return fSsl; }
    int Descriptor() const { return fFD; }
    bool Connected() const { return fConnected; }
    // True when the peer has ended the link (its side shut or reset) while
    // it sat idle: a command sent now would only meet the reset.  Does not
    // read or wait.
    bool PeerHasClosed() const;
    // The text of the last certificate failure.
    const std::string& VerifyFailure() const { return fVerifyFailure; }
    // Accept a certificate with this SHA-256 (lower-case hex) even when the
    // chain or the name check fails.
    void SetPinnedFingerprint(std::string fingerprint) { fPinned = std::move(fingerprint); }
    void Close();

    // For tests: replaces this socket's TLS read (null: SSL_read again),
    // returning what SSL_read would and setting the error kind and errno as
    // SSL_get_error and errno would.  Set on the thread that reads.
    using TLSReadHook = int (*)(SSL* ssl, void* buffer, int size, int* sslError, int* savedErrno);
    void SetTLSReadHook(TLSReadHook hook) { fTLSReadHook = hook; }

private:
    // Sends what one call can; the count, 0 for "wait for writability".
    std::int64_t SendSome(const char* bytes, std::size_t length, bool& wantRead);
    bool WaitWritable(int waitMs, bool forRead);
    bool StartNextAddress();
    // The link is ready: OnConnect, or OnReconnect after a retry.
    void ConnectDone();
    void LogError(const char* location, int number, const std::string& message);
    void StartTLS();
    bool ContinueHandshake(int waitMs);
    void CheckCertificate();

    bool fTLS;
    SocketHandler* fHandler;
    bool fReadable = false;
    bool fWritable = false;
    // Connect attempts made (a second one is a retry).
    int fAttempts = 0;
    int fFD = -1;
    bool fConnected = false;
    bool fTCPConnected = false;
    SSL* fSsl = nullptr;
    std::string fHost;
    std::uint16_t fPort = 0;
    ::addrinfo* fAddresses = nullptr;
    ::addrinfo* fNext = nullptr;
    int fRetriesLeft = 0;
    int fLastErrno = 0;
    std::string fVerifyFailure;
    std::string fPinned;
    TLSReadHook fTLSReadHook = nullptr;
};

// The socket of a news connection.
class TNNTPSocket : public TSocket {
public:
    TNNTPSocket(TNNTPConnection& connection, bool tls);
    TNNTPConnection& Connection() const { return fConnection; }

private:
    TNNTPConnection& fConnection;
};

// The socket of a POP3 or SMTP connection.
class TMailSocket : public TSocket {
public:
    TMailSocket(SocketHandler& connection, bool tls) : TSocket(tls, &connection) {}
};

// The socket of an HTTP connection.
class THTTPSocket : public TSocket {
public:
    THTTPSocket(THTTPConnection& connection, bool tls);
    THTTPConnection& Connection() const { return fConnection; }

private:
    THTTPConnection& fConnection;
};

}  // namespace varn
