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
#pragma once

#include "foundation/VarnTypes.h"

#include <openssl/ssl.h>

#include <netdb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace varn {

class TSocket {
public:
    static constexpr const char* kTrustedCertificatesKey = "TrustedCertificatesFile";

    enum class ConnectState { kPending, kConnected };

    explicit TSocket(bool tls);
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

    // Turns a connected plain link into a TLS link (after the protocol's
    // STARTTLS exchange); PollConnect then runs the handshake and the
    // certificate check.
    void BeginTLS();

    bool IsTLS() const { return fTLS; }
    SSL* GetSsl() const { return fSsl; }
    int Descriptor() const { return fFD; }
    bool Connected() const { return fConnected; }
    // The text of the last certificate failure.
    const std::string& VerifyFailure() const { return fVerifyFailure; }
    // Accept a certificate with this SHA-256 (lower-case hex) even when the
    // chain or the name check fails.
    void SetPinnedFingerprint(std::string fingerprint) { fPinned = std::move(fingerprint); }
    void Close();

    // For tests: replaces the TLS read, returning what SSL_read would and
    // setting the error kind and errno as SSL_get_error and errno would.
    using TLSReadHook = int (*)(SSL* ssl, void* buffer, int size, int* sslError, int* savedErrno);
    static void SetTLSReadHook(TLSReadHook hook);

private:
    // Sends what one call can; the count, 0 for "wait for writability".
    std::int64_t SendSome(const char* bytes, std::size_t length, bool& wantRead);
    bool WaitWritable(int waitMs, bool forRead);
    bool StartNextAddress();
    void StartTLS();
    bool ContinueHandshake(int waitMs);
    void CheckCertificate();

    bool fTLS;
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
};

}  // namespace varn
