/*
 * Runs one non-blocking client TCP connection, in clear or under OpenSSL. Open resolves the host
 * and starts a connect; PollConnect is then called until it reports kConnected or throws, taking
 * the socket through TCP connect, TLS handshake and certificate check. After that CanReadBytes and
 * Read take bytes in and SendBuf sends them out. BeginTLS upgrades a session begun in clear, and
 * PollConnect must then be run to its end again. Failures are logged through the handler, if there
 * is one, and mostly leave as thrown OSErr codes.
 */
#include "network/TSocket.h"

#include "foundation/NetworkClock.h"
#include "foundation/SocketErrors.h"
#include "foundation/TMutex.h"
#include "network/CSocketErrorLog.h"
#include "network/NetworkErrors.h"
#include "network/THTTPClient.h"
#include "network/TNNTPConnection.h"
#include "platform/UserDefaultsStore.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>

namespace varn {

namespace {

// One client context per trust file (empty: the system's store only),
// made on first use and kept for the run.
SSL_CTX* ClientContext(const std::string& trustFile)
{
    static TMutex mutex;
    // Kept for the whole run (never destroyed, so never used after exit).
    static auto& contexts = *new std::map<std::string, SSL_CTX*>();
    // Held over both lookup and creation, so two threads asking for the same trust file at once
    // share one context.
    std::lock_guard lock(mutex);
    auto found = contexts.find(trustFile);
    if (found != contexts.end())
        return found->second;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        throw OSErr(kNoTLSObjectErr);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    // The trust file adds to the system's store; it does not replace it.
    if (!trustFile.empty())
        SSL_CTX_load_verify_locations(ctx, trustFile.c_str(), nullptr);
    // The chain is checked after the handshake (so that a pinned
    // certificate can be accepted); nothing is sent before that.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // With partial writes SSL_write may report fewer bytes than it was given, and SendBuf advances
    // by that count. The other mode lets a retried write come from a buffer at a different
    // address.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    contexts.emplace(trustFile, ctx);
    return ctx;
}

// Decides in StartTLS whether the certificate is matched by address or by name. inet_pton takes
// only the bare full form, so "::1" is an address but "[::1]" and "127.1" count as names.
bool IsIPAddress(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

[[noreturn]] void ThrowErrno(int number)
{
    throw OSErr(TranslateSocketErrno(number));
}

// What a connect that failed at every address reports: a refusal as
// itself (its own text in the error log), anything else as a time-out.
OSErr ConnectFailure(int lastErrno, OSErr otherwise)
{
    return lastErrno == ECONNREFUSED ? TranslateSocketErrno(ECONNREFUSED) : otherwise;
}

}  // namespace

TSocket::TSocket(bool tls, SocketHandler* handler) : fTLS(tls), fHandler(handler)
{
    // OpenSSL writes with write(2): a peer that has gone must give EPIPE,
    // not end the program.
    static std::once_flag once;
    // The signal setting holds for the whole process, so the first socket makes it for all.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// The address list is freed here and not in Close, because StartNextAddress goes back to its head
// for each retry.
TSocket::~TSocket()
{
    Close();
    if (fAddresses)
        freeaddrinfo(fAddresses);
}

// May be called repeatedly: each resource is tested, released and reset.
void TSocket::Close()
{
    if (fSsl) {
        // The TLS farewell goes out only on a finished connection; OpenSSL does not allow
        // SSL_shutdown in mid-handshake. It needs the descriptor, so it comes before the close
        // below.
        if (fConnected)
            SSL_shutdown(fSsl);
        SSL_free(fSsl);
        fSsl = nullptr;
    }
    if (fFD >= 0) {
        ::close(fFD);
        fFD = -1;
    }
    fConnected = false;
    fTCPConnected = false;
}

// kNoErr means only that a connect is under way. Failures here are returned, while later ones are
// thrown from PollConnect. retries counts extra passes over the whole address list: two addresses
// and retries 1 give at most four attempts.
OSErr TSocket::Open(const char* host, std::uint16_t port, int retries)
{
    if (!host || !*host)
        return kConnectFailedErr;
    fHost = host;
    fPort = port;
    fRetriesLeft = retries;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const std::string service = std::to_string(port);
    if (const int failed = getaddrinfo(host, service.c_str(), &hints, &fAddresses); failed != 0 || !fAddresses) {
        LogError("getaddrinfo", failed, failed != 0 ? gai_strerror(failed) : "no address");
        return kConnectFailedErr;
    }
    fNext = fAddresses;
    fLastErrno = 0;
    return StartNextAddress() ? kNoErr : ConnectFailure(fLastErrno, kConnectFailedErr);
}

// Starts a connect to the next address (after the last, the first again
// while retries remain); false when none is left.
bool TSocket::StartNextAddress()
{
    while (true) {
        if (!fNext) {
            if (fRetriesLeft <= 0)
                return false;
            --fRetriesLeft;
            fNext = fAddresses;
        }
        addrinfo* address = fNext;
        // Moved on before the attempt, so that after a failure the loop, or a later call from
        // OnWrite, continues with the following address.
        fNext = fNext->ai_next;
        ++fAttempts;
        if (fFD >= 0)
            ::close(fFD);
        // Each attempt needs a new socket, as the next address may be of another family (IPv4 or
        // IPv6).
        fFD = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fFD < 0) {
            fLastErrno = errno;
            continue;
        }
        const int one = 1;
        // Short protocol commands go out at once instead of waiting for earlier data to be
        // acknowledged.
        setsockopt(fFD, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // EINPROGRESS is the usual result on a non-blocking socket. Even an immediate success
        // leaves fTCPConnected false; the next PollConnect finds the socket writable and finishes
        // through OnWrite either way.
        if (::connect(fFD, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS)
            return true;
        fLastErrno = errno;
        LogError("tcp: connect failed", fLastErrno, std::strerror(fLastErrno));
    }
}

void TSocket::LogError(const char* location, int number, const std::string& message)
{
    if (fHandler)
        fHandler->ErrorLog().error(location, number, message, CSocketErrorLog::kFatal);
}

void TSocket::OnRead()
{
    fReadable = true;
}

// Writability has two meanings. Before the TCP connect is settled it says that the attempt has
// ended, well or badly, and SO_ERROR tells which; afterwards it says that sending may go on.
void TSocket::OnWrite()
{
    if (fFD < 0 || fTCPConnected) {
        fWritable = true;
        return;
    }
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fFD, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error == 0) {
        // With TLS the connection is not reported yet: PollConnect does that after the handshake
        // and the certificate check.
        fTCPConnected = true;
        if (!fTLS)
            ConnectDone();
        return;
    }
    // This address failed: the next one, or a retry; when none is left the
    // connect is given up.
    fLastErrno = error;
    LogError("tcp: connect failed", error, std::strerror(error));
    if (!StartNextAddress())
        OnConnectFailed();
}

void TSocket::ConnectDone()
{
    // Attempts at other addresses count too, so a first success at the second address is already a
    // reconnect. After BeginTLS this runs a second time for the same socket.
    if (fAttempts > 1)
        OnReconnect();
    else
        OnConnect();
}

void TSocket::OnConnect()
{
    fConnected = true;
    if (fHandler)
        fHandler->SocketConnected(true);
}

void TSocket::OnReconnect()
{
    OnConnect();
}

void TSocket::OnConnectFailed()
{
    // The handler is told before the throw, since this method does not return.
    if (fHandler)
        fHandler->SocketConnected(false);
    throw OSErr(ConnectFailure(fLastErrno, kNetTimeoutErr));
}

// Returns normally when no error is pending. Reading SO_ERROR also clears it, so the same error is
// not reported twice.
void TSocket::OnException()
{
    int error = 0;
    socklen_t size = sizeof error;
    if (fFD >= 0 && getsockopt(fFD, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0)
        ThrowErrno(error);
}

void TSocket::ResetDataFlags(bool read, bool write)
{
    if (read)
        fReadable = false;
    if (write)
        fWritable = false;
}

// One step of the connect, to be repeated while it returns kPending. An interrupted poll also
// counts as pending.
TSocket::ConnectState TSocket::PollConnect(int waitMs)
{
    if (fConnected)
        return ConnectState::kConnected;
    if (fFD < 0)
        throw OSErr(kNetTimeoutErr);
    if (!fTCPConnected) {
        pollfd entry{fFD, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, waitMs);
        if (ready < 0 && errno != EINTR)
            ThrowErrno(errno);
        if (ready <= 0)
            return ConnectState::kPending;
        OnWrite();
        if (!fTCPConnected)
            return ConnectState::kPending;   // the next attempt runs
        if (!fTLS)
            return ConnectState::kConnected;
        StartTLS();
        // The wait may already have been spent on the TCP connect, so the handshake does not wait
        // again in this call.
        waitMs = 0;
    }
    if (ContinueHandshake(waitMs)) {
        // Must precede ConnectDone: a refused certificate throws here, before fConnected is set or
        // the handler hears of success.
        CheckCertificate();
        ConnectDone();
        return ConnectState::kConnected;
    }
    return ConnectState::kPending;
}

void TSocket::BeginTLS()
{
    if (fTLS || fFD < 0 || !fTCPConnected)
        throw OSErr(kNoTLSObjectErr);
    fTLS = true;
    // Without this PollConnect would return kConnected at once and skip the handshake.
    // fTCPConnected stays set, so the TCP stage is not repeated.
    fConnected = false;
    StartTLS();
}

void TSocket::StartTLS()
{
    std::string trustFile;
    if (auto file = platform::UserDefaultsStore::Standard().StringForKey(kTrustedCertificatesKey))
        trustFile = *file;
    fSsl = SSL_new(ClientContext(trustFile));
    if (!fSsl)
        throw OSErr(kNoTLSObjectErr);
    SSL_set_fd(fSsl, fFD);
    X509_VERIFY_PARAM* param = SSL_get0_param(fSsl);
    if (IsIPAddress(fHost)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, fHost.c_str());
    } else {
        // The name is sent to the server as well as matched, so that a host with several
        // certificates can choose the right one; an address may not be sent this way. A mismatch
        // only shows up in the verify result that CheckCertificate reads.
        SSL_set_tlsext_host_name(fSsl, fHost.c_str());
        SSL_set1_host(fSsl, fHost.c_str());
    }
    SSL_set_connect_state(fSsl);
}

bool TSocket::ContinueHandshake(int waitMs)
{
    // SSL_get_error looks at the thread's error queue, so an entry left by an earlier call would
    // be taken for a failure of this one.
    ERR_clear_error();
    const int result = SSL_do_handshake(fSsl);
    if (result == 1)
        return true;
    const int kind = SSL_get_error(fSsl, result);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
        // The poll result does not matter: the next call tries the handshake again in any case.
        pollfd entry{fFD, short(kind == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        ::poll(&entry, 1, waitMs);
        return false;
    }
    if (kind == SSL_ERROR_SYSCALL && errno != 0)
        ThrowErrno(errno);
    throw OSErr(kTLSClosedErr);
}

void TSocket::CheckCertificate()
{
    const long result = SSL_get_verify_result(fSsl);
    X509* leaf = SSL_get1_peer_certificate(fSsl);
    bool pinnedMatch = false;
    // A pin is the SHA-256 digest of the whole certificate as 64 lower-case hex digits without
    // separators. A match accepts the certificate whatever the chain or host name check said.
    if (leaf && !fPinned.empty()) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (X509_digest(leaf, EVP_sha256(), digest, &size) == 1) {
            std::string hex;
            static const char kHex[] = "0123456789abcdef";
            for (unsigned int i = 0; i < size; ++i) {
                // High half first: the byte 0xA7 gives "a", then "7".
                hex += kHex[digest[i] >> 4];
                hex += kHex[digest[i] & 15];
            }
            pinnedMatch = hex == fPinned;
        }
    }
    const bool haveLeaf = leaf != nullptr;
    X509_free(leaf);
    if (pinnedMatch)
        return;
    // Tested separately because OpenSSL reports X509_V_OK when the peer presented no certificate.
    if (!haveLeaf) {
        fVerifyFailure = "no certificate";
        LogError("tls: certificate", 0, fVerifyFailure);
        throw OSErr(kTLSUntrustedErr);
    }
    if (result != X509_V_OK) {
        fVerifyFailure = X509_verify_cert_error_string(result);
        LogError("tls: certificate", std::int32_t(result), fVerifyFailure);
        throw OSErr(kTLSUntrustedErr);
    }
}

bool TSocket::PeerHasClosed() const
{
    if (fFD < 0)
        return true;
    // POLLRDHUP reports the peer's close without reading, so unread data stays in place.
    pollfd entry{fFD, POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool TSocket::CanReadBytes(bool wait, int waitMs)
{
    // Bytes OpenSSL has already decrypted are invisible to poll, which could wait although data is
    // at hand.
    if (fSsl && SSL_pending(fSsl) > 0) {
        OnRead();
        return true;
    }
    if (fFD < 0)
        return false;
    ResetDataFlags(true, false);
    pollfd entry{fFD, POLLIN, 0};
    if (::poll(&entry, 1, wait ? waitMs : 0) > 0) {
        // An error with no data before it; data is read first.
        if ((entry.revents & POLLERR) && !(entry.revents & POLLIN))
            OnException();
        OnRead();
    }
    return fReadable;
}

// A result of 0 means nothing to read for now; a closed or broken connection throws instead.
std::int32_t TSocket::Read(char* buffer, std::size_t size)
{
    // Also keeps an empty request from looking like the peer's close, which recv reports as 0.
    if (size == 0)
        return 0;
    if (fTLS) {
        if (!fSsl)
            throw OSErr(kNoTLSObjectErr);
        ERR_clear_error();
        int kind = SSL_ERROR_NONE;
        int savedErrno = 0;
        int count;
        if (fTLSReadHook != nullptr) {
            count = fTLSReadHook(fSsl, buffer, int(size), &kind, &savedErrno);
        } else {
            errno = 0;
            count = SSL_read(fSsl, buffer, int(size > 0x7fffffff ? 0x7fffffff : size));
            // Saved before SSL_get_error and the later calls can change errno.
            savedErrno = errno;
            if (count <= 0)
                kind = SSL_get_error(fSsl, count);
        }
        if (count > 0) {
            ResetDataFlags(true, false);
            return count;
        }
        switch (kind) {
        case SSL_ERROR_SSL:
        case SSL_ERROR_ZERO_RETURN:
            throw OSErr(kTLSClosedErr);
        case SSL_ERROR_SYSCALL: {
            if (const unsigned long queued = ERR_peek_error())
                throw OSErr(OSErr(queued));
            // Neither OpenSSL nor the system gave a reason, so there is no code to translate.
            if (savedErrno == 0)
                throw OSErr(kTLSLostErr);
            if (savedErrno == EINTR || savedErrno == EAGAIN)
                return 0;
            ThrowErrno(savedErrno);
        }
        default:
            return 0;   // wants to read or write first
        }
    }
    const ssize_t count = ::recv(fFD, buffer, size, 0);
    if (count > 0) {
        ResetDataFlags(true, false);
        return std::int32_t(count);
    }
    if (count == 0)
        throw OSErr(kConnectionClosedErr);   // the peer closed the link
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    ThrowErrno(errno);
}

std::int64_t TSocket::SendSome(const char* bytes, std::size_t length, bool& wantRead)
{
    wantRead = false;
    if (fTLS) {
        if (!fSsl)
            throw OSErr(kNoTLSObjectErr);
        ERR_clear_error();
        // At most 1 MiB a call, which also keeps the length within int; SendBuf loops for the
        // rest.
        const int sent = SSL_write(fSsl, bytes, int(length > 0x100000 ? 0x100000 : length));
        if (sent > 0)
            return sent;
        const int kind = SSL_get_error(fSsl, sent);
        if (kind == SSL_ERROR_WANT_WRITE)
            return 0;
        // TLS must take in data before it can write. The socket may well be writable meanwhile, so
        // waiting for that would spin.
        if (kind == SSL_ERROR_WANT_READ) {
            wantRead = true;
            return 0;
        }
        if (kind == SSL_ERROR_SYSCALL && errno != 0)
            ThrowErrno(errno);
        throw OSErr(kTLSClosedErr);
    }
    const ssize_t sent = ::send(fFD, bytes, length, MSG_NOSIGNAL);
    if (sent >= 0)
        return sent;
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    ThrowErrno(errno);
}

// With forRead it waits for input, yet still sets fWritable: here the flag means that the send is
// worth trying again.
bool TSocket::WaitWritable(int waitMs, bool forRead)
{
    ResetDataFlags(false, true);
    pollfd entry{fFD, short(forRead ? POLLIN : POLLOUT), 0};
    if (::poll(&entry, 1, waitMs) > 0)
        OnWrite();
    return fWritable;
}

// Returns once all bytes are handed over. A throw may come after part of them has gone out.
void TSocket::SendBuf(const char* bytes, std::size_t length, std::int64_t timeoutTicks,
                      const std::function<bool()>& aborted)
{
    if (!bytes || length == 0)
        return;
    if (fFD < 0)
        throw OSErr(kNetNoSocketErr);
    std::int64_t waitStart = network::NowTicks();
    while (length > 0) {
        bool wantRead = false;
        const std::int64_t sent = SendSome(bytes, length, wantRead);
        if (sent > 0) {
            bytes += sent;
            length -= std::size_t(sent);
            // The time-out runs from the last progress, not from the start, so a long transfer may
            // last longer than timeoutTicks.
            waitStart = network::NowTicks();
            continue;
        }
        // Waits in slices of 100 ms so that an abort is noticed quickly; aborted is asked only
        // while the send is stalled.
        while (!WaitWritable(100, wantRead)) {
            if (aborted && aborted())
                throw OSErr(kNetAbortedErr);
            if (network::NowTicks() - waitStart >= timeoutTicks)
                throw OSErr(kNetTimeoutErr);
        }
    }
}

// The connection serves twice: as the base's handler for connect results and errors, and under its
// own type.
TNNTPSocket::TNNTPSocket(TNNTPConnection& connection, bool tls) : TSocket(tls, &connection), fConnection(connection) {}

THTTPSocket::THTTPSocket(THTTPConnection& connection, bool tls) : TSocket(tls, &connection), fConnection(connection) {}

}  // namespace varn
