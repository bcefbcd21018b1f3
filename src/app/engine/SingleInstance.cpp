/*
 * Decides by a file lock which process is the running program, and carries file paths to it over a
 * local stream socket. Claim comes first: the lock holder binds and listens, and a process that
 * finds the lock taken calls HandOver. The items travel as NUL-ended strings, the sender closes
 * its writing side to mark the end, and AcceptHandOver checks the peer, parses the bytes and sends
 * back one answer byte. The lock is held until the object is destroyed, which is what keeps a
 * second process from taking over the socket.
 */
#include "app/engine/SingleInstance.h"

#include "app/engine/TextChecks.h"


#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace varn {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool SocketAddress(const fs::path& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The path must leave room for its ending NUL; with Linux's 108-byte sun_path the longest that
    // fits is 107 bytes.
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Waits until fd is ready for events or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // The remaining time is worked out anew each round, so a poll interrupted by a signal
        // doesn't lengthen the wait. Less than a whole millisecond counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left));
        // poll also reports a hang-up or an error here, so the caller still has to check what recv
        // returns.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace

fs::path SingleInstance::DefaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored, since it would name a different folder for each working
    // directory. For user 1000 the fallback is /tmp/Varnholt-runtime-1000.
    if (runtime != nullptr && runtime[0] == '/')
        return fs::path(runtime) / "Varnholt";
    return fs::path("/tmp") / ("Varnholt-runtime-" + std::to_string(::geteuid()));
}

SingleInstance::SingleInstance(fs::path folder) : fFolder(std::move(folder)), fExpectedUser(::geteuid()) {}

SingleInstance::~SingleInstance()
{
    // The socket file goes while the lock is still held. Released earlier, the lock could let a
    // new process bind its own socket, which this removal would then delete.
    if (fListen >= 0) {
        ::close(fListen);
        std::error_code ec;
        fs::remove(SocketPath(), ec);
    }
    if (fLock >= 0)
        ::close(fLock);   // releases the lock
}

bool SingleInstance::PrepareFolder()
{
    if (::mkdir(fFolder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    // lstat does not follow links, so a symbolic link at this path fails the folder test. EEXIST
    // above says only that something has the name, hence the checks of kind and owner.
    if (::lstat(fFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 0077) != 0 && ::chmod(fFolder.c_str(), 0700) != 0)
        return false;
    return true;
}

SingleInstance::Role SingleInstance::Claim()
{
    // Set first so that the early returns below report kUnavailable.
    fRole = Role::kUnavailable;
    if (!PrepareFolder())
        return fRole;
    const fs::path lockPath = fFolder / "instance.lock";
    // The lock belongs to the open file, so a started program that inherited the descriptor could
    // keep it held after this process ends; O_CLOEXEC prevents that.
    fLock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fLock < 0)
        return fRole;
    if (::flock(fLock, LOCK_EX | LOCK_NB) != 0) {
        ::close(fLock);
        fLock = -1;
        if (errno == EWOULDBLOCK)
            fRole = Role::kSecondary;
        return fRole;
    }
    // The lock is ours: whatever socket is left is from a program that
    // ended without removing it.
    sockaddr_un address;
    if (!SocketAddress(SocketPath(), address))
        return fRole;
    ::unlink(SocketPath().c_str());
    // Non-blocking, so that AcceptHandOver returns at once when no connection is waiting.
    fListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fListen < 0)
        return fRole;
    // Connections are refused until listen, so the file mode is in place before a peer can get
    // through.
    if (::bind(fListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(SocketPath().c_str(), 0600) != 0 || ::listen(fListen, 8) != 0) {
        ::close(fListen);
        fListen = -1;
        return fRole;
    }
    fRole = Role::kPrimary;
    return fRole;
}

// "/a", "" and "/b" become the seven bytes "/a\0\0/b\0". An item must not contain a NUL itself, or
// it would be read back as two.
std::string SingleInstance::EncodeHandOver(const std::vector<std::string>& items)
{
    std::string bytes;
    for (const std::string& item : items) {
        bytes += item;
        bytes += '\0';
    }
    return bytes;
}

std::optional<std::vector<std::string>> SingleInstance::ParseHandOver(const std::string& bytes)
{
    // Requiring a final NUL also means that the find below succeeds for each item, so end is never
    // npos. No bytes at all give an empty list, not a refusal.
    if (bytes.size() >= kHandOverLimit || (!bytes.empty() && bytes.back() != '\0'))
        return std::nullopt;
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        std::string item = bytes.substr(start, end - start);
        // One bad path refuses the whole list, including the items already read.
        if (!item.empty() && (item.front() != '/' || !IsValidUTF8(item)))
            return std::nullopt;
        items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

bool SingleInstance::HandOver(const std::vector<std::string>& items, std::chrono::milliseconds timeout)
{
    sockaddr_un address;
    if (!SocketAddress(SocketPath(), address))
        return false;
    const auto deadline = Clock::now() + timeout;
    int fd = -1;
    // The running program may still be setting up its socket.
    for (;;) {
        // Each attempt gets a new socket, because POSIX leaves a socket's state unspecified after
        // a failed connect.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        ::close(fd);
        fd = -1;
        // Tested after the attempt, so even a zero timeout tries to connect once.
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string bytes = EncodeHandOver(items);
    std::size_t sent = 0;
    bool ok = true;
    while (ok && sent < bytes.size()) {
        // Without MSG_NOSIGNAL, a peer that has closed its end would raise SIGPIPE, which by
        // default ends this process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;   // the program stopped reading: refused
    }
    ::shutdown(fd, SHUT_WR);
    // A timeout leaves this '0', so silence counts as a refusal. The wait shares its deadline with
    // the connecting above.
    char answer = '0';
    if (WaitFor(fd, POLLIN, deadline) && ::recv(fd, &answer, 1, 0) != 1)
        answer = '0';
    ::close(fd);
    return answer == '1';
}

std::optional<std::vector<std::string>> SingleInstance::AcceptHandOver()
{
    if (fListen < 0)
        return std::nullopt;
    const int fd = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::vector<std::string>> items;
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel supplies the peer's user id, so it doesn't depend on anything the peer writes.
    // For another user nothing is read and the answer is '0'.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
        peer.uid == fExpectedUser) {
        // A short wait for the whole hand-over: the peer has written it
        // before it waits for the answer.
        const auto deadline = Clock::now() + std::chrono::milliseconds(2000);
        std::string bytes;
        // Only the end of the stream sets this. A timeout, an error or reaching the limit leaves
        // it false, since a cut-off list could happen to end at a NUL and look whole.
        bool complete = false;
        char buffer[16384];
        while (bytes.size() < kHandOverLimit && WaitFor(fd, POLLIN, deadline)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0) {
                complete = true;
                break;
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            bytes.append(buffer, std::size_t(n));
        }
        if (complete)
            items = ParseHandOver(bytes);
    }
    // This tests whether a list was accepted, not whether it has items: an accepted empty list
    // still answers '1'.
    const char answer = items ? '1' : '0';
    ::send(fd, &answer, 1, MSG_NOSIGNAL);
    ::close(fd);
    return items;
}

}  // namespace varn
