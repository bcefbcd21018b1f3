// NZBGet's test news server (NServ, Debian nzbget) on loopback: every file
// under a data folder is served as yEnc articles by one or more instances
// on consecutive ports.  Message-IDs name the file and range
// ("<folder/FILE?N=OFFSET:SIZE>"); one ending "!2" is held only by instance
// 2, the others answer 430.  With a log file every command an instance
// receives is written there.  Tests skip when nzbget is not installed.
#pragma once

#include "LocalServerTools.h"   // beside this file

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace varn::test {

class NServServer {
public:
    static constexpr const char* kProgram = "/usr/bin/nzbget";

    static bool Available() { return ::access(kProgram, X_OK) == 0; }

    // options: more of NServ's switches ("-r", "KB/s" throttles each
    // connection).
    NServServer(const std::filesystem::path& dataFolder, int instances, const std::filesystem::path& logFile = {},
                const std::vector<std::string>& options = {})
        : fInstances(instances)
    {
        for (int attempt = 0; attempt < 5 && !fRunning; ++attempt) {
            fPort = FreeLoopbackPortRun(instances);
            if (fPort == 0)
                continue;
            const std::string port = std::to_string(fPort);
            const std::string count = std::to_string(instances);
            const std::string data = dataFolder.string();
            std::vector<std::string> args{kProgram, "--nserv", "-b", "127.0.0.1", "-p", port, "-i", count, "-d", data};
            if (!logFile.empty())
                args.insert(args.end(), {"-l", logFile.string(), "-v", "3"});
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const int spawned = posix_spawn(&fPid, kProgram, &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) {
                fPid = -1;
                return;
            }
            fRunning = WaitUntilListening();
            if (!fRunning)
                Stop();
        }
    }
    ~NServServer() { Stop(); }
    NServServer(const NServServer&) = delete;
    NServServer& operator=(const NServServer&) = delete;

    bool Running() const { return fRunning; }
    // The port of instance n (1-based).
    std::uint16_t Port(int instance = 1) const { return std::uint16_t(fPort + instance - 1); }

    void Stop()
    {
        if (fPid > 0) {
            ::kill(fPid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 200 && ::waitpid(fPid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::waitpid(fPid, &status, WNOHANG) == 0) {
                ::kill(fPid, SIGKILL);
                ::waitpid(fPid, &status, 0);
            }
        }
        fPid = -1;
        fRunning = false;
    }

private:
    static bool CanConnect(std::uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }
    bool WaitUntilListening()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 1; i <= fInstances; ++i)
            while (!CanConnect(Port(i))) {
                int status = 0;
                if (::waitpid(fPid, &status, WNOHANG) == fPid) {
                    fPid = -1;  // it ended (the ports were taken after all)
                    return false;
                }
                if (std::chrono::steady_clock::now() > end)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        return true;
    }

    int fInstances;
    pid_t fPid = -1;
    std::uint16_t fPort = 0;
    bool fRunning = false;
};

}  // namespace varn::test
