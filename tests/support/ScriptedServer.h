// A small TCP server on 127.0.0.1 for protocol tests: each accepted
// connection runs the test's script on a thread of its own.  The script
// reads command lines and writes replies, split at chosen bytes with short
// pauses, closes the link mid-reply, stays silent or never reads, so that a
// client meets the faults a real server would rarely produce.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace varn::test {

class ScriptedPeer {
public:
    using Recorder = std::function<void(const std::string&)>;
    ScriptedPeer(int fd, std::atomic<bool>& stopping, Recorder record = nullptr)
        : fFD(fd), fStopping(stopping), fRecord(std::move(record))
    {
    }

    // The next line without its CR LF; empty when the client closed (or the
    // server stops).  closed tells the two apart.
    std::string ReadLine(bool* closed = nullptr)
    {
        std::string line;
        while (true) {
            const std::size_t lf = fPending.find('\n');
            if (lf != std::string::npos) {
                line = fPending.substr(0, lf);
                fPending.erase(0, lf + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                fLines.push_back(line);
                if (fRecord)
                    fRecord(line);
                return line;
            }
            char buffer[4096];
            pollfd entry{fFD, POLLIN, 0};
            const int ready = ::poll(&entry, 1, 100);
            if (fStopping.load() || (ready < 0 && errno != EINTR)) {
                if (closed)
                    *closed = true;
                return {};
            }
            if (ready <= 0)
                continue;
            const ssize_t n = ::recv(fFD, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed)
                    *closed = true;
                return {};
            }
            fPending.append(buffer, std::size_t(n));
        }
    }
    // The next count bytes (fewer when the client closed first).
    std::string ReadBytes(std::size_t count)
    {
        while (fPending.size() < count) {
            char buffer[4096];
            pollfd entry{fFD, POLLIN, 0};
            const int ready = ::poll(&entry, 1, 100);
            if (fStopping.load() || (ready < 0 && errno != EINTR))
                break;
            if (ready <= 0)
                continue;
            const ssize_t n = ::recv(fFD, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            fPending.append(buffer, std::size_t(n));
        }
        std::string bytes = fPending.substr(0, count);
        fPending.erase(0, bytes.size());
        return bytes;
    }
    // Sends text; with splits, in pieces ending at those offsets, pausing
    // pauseMs between them.
    void Send(const std::string& text, const std::vector<std::size_t>& splits = {}, int pauseMs = 20)
    {
        std::size_t at = 0;
        for (std::size_t split : splits) {
            if (split <= at || split > text.size())
                continue;
            SendAll(text.data() + at, split - at);
            at = split;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        SendAll(text.data() + at, text.size() - at);
    }
    void SendAll(const char* bytes, std::size_t length)
    {
        while (length > 0) {
            const ssize_t n = ::send(fFD, bytes, length, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes += n;
            length -= std::size_t(n);
        }
    }
    // Waits (bounded) without reading; the client's data piles up.
    void Idle(int ms)
    {
        for (int waited = 0; waited < ms && !fStopping.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Closes the link at once, with a reset when hard is set.
    void Close(bool hard = false)
    {
        if (fFD < 0)
            return;
        if (hard) {
            linger off{1, 0};
            setsockopt(fFD, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        }
        ::close(fFD);
        fFD = -1;
    }
    bool Stopping() const { return fStopping.load(); }
    const std::vector<std::string>& Lines() const { return fLines; }
    int Descriptor() const { return fFD; }
    ~ScriptedPeer() { Close(); }

private:
    int fFD;
    std::atomic<bool>& fStopping;
    Recorder fRecord;
    std::string fPending;
    std::vector<std::string> fLines;
};

class ScriptedServer {
public:
    using Script = std::function<void(ScriptedPeer&)>;

    // Each connection runs the next script of the list (the last repeats).
    explicit ScriptedServer(std::vector<Script> scripts, int backlog = 16) : fScripts(std::move(scripts))
    {
        fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(fListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fListen, backlog) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t size = sizeof address;
        getsockname(fListen, reinterpret_cast<sockaddr*>(&address), &size);
        fPort = ntohs(address.sin_port);
        if (!fScripts.empty())
            fAcceptor = std::thread([this] { AcceptLoop(); });
    }
    explicit ScriptedServer(Script script) : ScriptedServer(std::vector<Script>{std::move(script)}) {}
    ~ScriptedServer()
    {
        fStopping = true;
        if (fAcceptor.joinable())
            fAcceptor.join();
        for (auto& worker : fWorkers)
            worker.join();
        ::close(fListen);
    }

    std::uint16_t Port() const { return fPort; }
    int Connections() const { return fConnections.load(); }
    // Every command line the scripts read, in order.
    std::vector<std::string> Commands()
    {
        std::lock_guard lock(fMutex);
        return fCommands;
    }

private:
    void AcceptLoop()
    {
        while (!fStopping.load()) {
            pollfd entry{fListen, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int index = fConnections++;
            Script script = fScripts[std::size_t(index) < fScripts.size() ? std::size_t(index) : fScripts.size() - 1];
            fWorkers.emplace_back([this, fd, script] {
                ScriptedPeer peer(fd, fStopping, [this](const std::string& line) {
                    std::lock_guard lock(fMutex);
                    fCommands.push_back(line);
                });
                try {
                    script(peer);
                } catch (...) {
                }
            });
        }
    }

    std::vector<Script> fScripts;
    int fListen = -1;
    std::uint16_t fPort = 0;
    std::atomic<bool> fStopping{false};
    std::atomic<int> fConnections{0};
    std::thread fAcceptor;
    std::vector<std::thread> fWorkers;
    std::mutex fMutex;
    std::vector<std::string> fCommands;
};

}  // namespace varn::test
