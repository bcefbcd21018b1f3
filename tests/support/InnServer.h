// A throwaway INN for the network tests, started once per test program in a
// temporary folder by inn-server.sh (127.0.0.1 only) and stopped when the
// program ends.  Tests skip themselves when INN is not installed or the
// program does not run as root (INN's programs switch to the news user).
#pragma once

#include "LocalServerTools.h"   // beside this file (the benchmarks include it too)

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace varn::test {

class InnServer {
public:
    // The running server, or null (with the reason) when it cannot run.
    static InnServer* Get(std::string* why = nullptr)
    {
        static std::once_flag once;
        static InnServer* server = nullptr;
        static std::string reason;
        std::call_once(once, [] {
            if (!std::filesystem::exists("/usr/lib/news/bin/innd")) {
                reason = "INN (inn2) is not installed";
                return;
            }
            if (::geteuid() != 0) {
                reason = "INN's daemons need root to start";
                return;
            }
            auto* made = new InnServer();
            if (!made->Start(reason)) {
                delete made;
                return;
            }
            server = made;
            std::atexit([] { server->Stop(); });
        });
        if (why)
            *why = reason;
        return server;
    }

    std::uint16_t readerPort = 0;
    // innd's own port (peers feed articles to it; loopback is a peer).
    std::uint16_t feedPort = 0;
    std::uint16_t tlsPort = 0;
    std::uint16_t authPort = 0;
    std::filesystem::path folder;
    std::filesystem::path CAFile() const { return folder / "etc" / "ca.pem"; }

    // Creates the named groups in one batch; false when that failed.
    bool CreateGroups(const std::vector<std::string>& names)
    {
        const std::filesystem::path list = folder / "tmp" / "group-names";
        if (FILE* file = std::fopen(list.c_str(), "w")) {
            for (const std::string& name : names)
                std::fprintf(file, "%s\n", name.c_str());
            std::fclose(file);
        } else {
            return false;
        }
        return Run({"/bin/bash", Script(), "groups", folder.string(), list.string()}) == 0;
    }

private:
    static std::uint16_t FreePort() { return FreeLoopbackPort(); }
    static int Run(const std::vector<std::string>& arguments) { return RunProgram(arguments); }
    static std::string Script()
    {
        return std::string(VARNHOLT_SOURCE_DIR) + "/tests/support/inn-server.sh";
    }
    // Starts INN in a new folder; a try whose ports did not open (taken by
    // another program after they were chosen) is stopped and made again on
    // other ports.
    bool Start(std::string& reason)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0)
                Stop();
            char pattern[] = "/tmp/varnholt-inn-XXXXXX";
            if (!mkdtemp(pattern)) {
                reason = "no temporary folder";
                return false;
            }
            folder = pattern;
            ::chmod(pattern, 0755);
            feedPort = FreePort();
            readerPort = FreePort();
            tlsPort = FreePort();
            authPort = FreePort();
            if (Run({"/bin/bash", Script(), "start", folder.string(), std::to_string(feedPort),
                     std::to_string(readerPort), std::to_string(tlsPort), std::to_string(authPort)}) == 0)
                return true;
            reason = "INN did not start; see " + folder.string() + "/log";
        }
        return false;
    }
    void Stop()
    {
        Run({"/bin/bash", Script(), "stop", folder.string()});
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace varn::test
