// What the tests' real servers share: a free port on 127.0.0.1 and running
// their control script with an argument vector.
#pragma once

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace varn::test {

// Whether a server could bind 127.0.0.1:port now (as servers do, with
// SO_REUSEADDR, so a port left in TIME_WAIT counts as free).
inline bool LoopbackPortFree(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The first of count consecutive ports nothing listens on now, 0 when none
// was found.  The ports come from below the kernel's range for outgoing
// connections: a port from that range can be taken by any client socket of
// another test program between this check and the server's bind, which
// under load made a server's port fail to open.  The choice is random per
// process so that test programs running side by side rarely pick alike; a
// port handed out once in this process is not handed out again.
inline std::uint16_t FreeLoopbackPortRun(int count)
{
    static std::mutex lock;
    static std::set<std::uint16_t> handedOut;
    static std::mt19937 random(std::random_device{}() ^ std::uint32_t(::getpid()));
    unsigned low = 10000, ephemeralLow = 32768, ephemeralHigh = 60999;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%u %u", &ephemeralLow, &ephemeralHigh) != 2)
            ephemeralLow = 32768, ephemeralHigh = 60999;
        std::fclose(range);
    }
    // Below the outgoing range when there is room there, else above it.
    unsigned first = low, last = 65535;
    if (ephemeralLow > low + 2000)
        last = ephemeralLow - 1;
    else if (ephemeralHigh + 2000 < 65535)
        first = ephemeralHigh + 1;
    const std::lock_guard<std::mutex> guard(lock);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto start =
            std::uint16_t(std::uniform_int_distribution<unsigned>(first, last - unsigned(count) + 1)(random));
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            const auto port = std::uint16_t(start + i);
            free = !handedOut.count(port) && LoopbackPortFree(port);
        }
        if (free) {
            for (int i = 0; i < count; ++i)
                handedOut.insert(std::uint16_t(start + i));
            return start;
        }
    }
    return 0;
}

// A port nothing listens on now, for a server about to be started.
inline std::uint16_t FreeLoopbackPort() { return FreeLoopbackPortRun(1); }

// Runs the program (arguments[0], a full path) and answers its exit code,
// -1 when it could not run or did not exit.
inline int RunProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace varn::test
