#include "network/TSocket.h"

#include "foundation/NetworkClock.h"
#include "foundation/SocketErrors.h"
#include "foundation/TMutex.h"
#include "network/NetworkErrors.h"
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

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>

namespace varn {

namespace {

std::atomic<TSocket::TLSReadHook> gTLSReadHook{nullptr};

// One client context per trust file (empty: the system's store only),
// made on first use and kept for the run.
SSL_CTX* ClientContext(const std::string& trustFile)
{
    static TMutex mutex;
    // Kept for the whole run (never destroyed, so never used after exit).
    static auto& contexts = *new std::map<std::string, SSL_CTX*>();
    std::lock_guard lock(mutex);
    auto found = contexts.find(trustFile);
    if (found != contexts.end())
        return found->second;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        throw OSErr(kNoTLSObjectErr);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    if (!trustFile.empty())
        SSL_CTX_load_verify_locations(ctx, trustFile.c_str(), nullptr);
    // The chain is checked after the handshake (so that a pinned
    // certificate can be accepted); nothing is sent before that.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    contexts.emplace(trustFile, ctx);
    return ctx;
}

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

void TSocket::SetTLSReadHook(TLSReadHook hook)
{
    gTLSReadHook = hook;
}

TSocket::TSocket(bool tls) : fTLS(tls)
{
    // OpenSSL writes with write(2): a peer that has gone must give EPIPE,
    // not end the program.
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

TSocket::~TSocket()
{
    Close();
    if (fAddresses)
        freeaddrinfo(fAddresses);
}

void TSocket::Close()
{
    if (fSsl) {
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
    if (getaddrinfo(host, service.c_str(), &hints, &fAddresses) != 0 || !fAddresses)
        return kConnectFailedErr;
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
        fNext = fNext->ai_next;
        if (fFD >= 0)
            ::close(fFD);
        fFD = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fFD < 0) {
            fLastErrno = errno;
            continue;
        }
        const int one = 1;
        setsockopt(fFD, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fFD, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS)
            return true;
        fLastErrno = errno;
    }
}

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
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(fFD, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) {
            // This address failed: the next one, or a retry; when none is
            // left the connect is given up.
            fLastErrno = error;
            if (!StartNextAddress())
                throw OSErr(ConnectFailure(fLastErrno, kNetTimeoutErr));
            return ConnectState::kPending;
        }
        fTCPConnected = true;
        if (!fTLS) {
            fConnected = true;
            return ConnectState::kConnected;
        }
        StartTLS();
        waitMs = 0;
    }
    if (ContinueHandshake(waitMs)) {
        CheckCertificate();
        fConnected = true;
        return ConnectState::kConnected;
    }
    return ConnectState::kPending;
}

void TSocket::BeginTLS()
{
    if (fTLS || fFD < 0 || !fTCPConnected)
        throw OSErr(kNoTLSObjectErr);
    fTLS = true;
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
        SSL_set_tlsext_host_name(fSsl, fHost.c_str());
        SSL_set1_host(fSsl, fHost.c_str());
    }
    SSL_set_connect_state(fSsl);
}

bool TSocket::ContinueHandshake(int waitMs)
{
    ERR_clear_error();
    const int result = SSL_do_handshake(fSsl);
    if (result == 1)
        return true;
    const int kind = SSL_get_error(fSsl, result);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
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
    if (leaf && !fPinned.empty()) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (X509_digest(leaf, EVP_sha256(), digest, &size) == 1) {
            std::string hex;
            static const char kHex[] = "0123456789abcdef";
            for (unsigned int i = 0; i < size; ++i) {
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
    if (!haveLeaf) {
        fVerifyFailure = "no certificate";
        throw OSErr(kTLSUntrustedErr);
    }
    if (result != X509_V_OK) {
        fVerifyFailure = X509_verify_cert_error_string(result);
        throw OSErr(kTLSUntrustedErr);
    }
}

bool TSocket::CanReadBytes(bool wait, int waitMs)
{
    if (fSsl && SSL_pending(fSsl) > 0)
        return true;
    if (fFD < 0)
        return false;
    pollfd entry{fFD, POLLIN, 0};
    const int ready = ::poll(&entry, 1, wait ? waitMs : 0);
    return ready > 0;
}

std::int32_t TSocket::Read(char* buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    if (fTLS) {
        if (!fSsl)
            throw OSErr(kNoTLSObjectErr);
        ERR_clear_error();
        int kind = SSL_ERROR_NONE;
        int savedErrno = 0;
        int count;
        if (TLSReadHook hook = gTLSReadHook.load()) {
            count = hook(fSsl, buffer, int(size), &kind, &savedErrno);
        } else {
            errno = 0;
            count = SSL_read(fSsl, buffer, int(size > 0x7fffffff ? 0x7fffffff : size));
            savedErrno = errno;
            if (count <= 0)
                kind = SSL_get_error(fSsl, count);
        }
        if (count > 0)
            return count;
        switch (kind) {
        case SSL_ERROR_SSL:
        case SSL_ERROR_ZERO_RETURN:
            throw OSErr(kTLSClosedErr);
        case SSL_ERROR_SYSCALL: {
            if (const unsigned long queued = ERR_peek_error())
                throw OSErr(OSErr(queued));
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
    if (count > 0)
        return std::int32_t(count);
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
        const int sent = SSL_write(fSsl, bytes, int(length > 0x100000 ? 0x100000 : length));
        if (sent > 0)
            return sent;
        const int kind = SSL_get_error(fSsl, sent);
        if (kind == SSL_ERROR_WANT_WRITE)
            return 0;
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

bool TSocket::WaitWritable(int waitMs, bool forRead)
{
    pollfd entry{fFD, short(forRead ? POLLIN : POLLOUT), 0};
    return ::poll(&entry, 1, waitMs) > 0;
}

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
            waitStart = network::NowTicks();
            continue;
        }
        while (!WaitWritable(100, wantRead)) {
            if (aborted && aborted())
                throw OSErr(kNetAbortedErr);
            if (network::NowTicks() - waitStart >= timeoutTicks)
                throw OSErr(kNetTimeoutErr);
        }
    }
}

}  // namespace varn
