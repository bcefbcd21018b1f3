// A throwaway Dovecot POP3 server for the mail tests, started once per test
// program in a temporary folder by pop3-server.sh (127.0.0.1 only: plain
// POP3 with STLS and implicit TLS) and stopped when the program ends.  Tests
// skip themselves when Dovecot is not installed or the program does not run
// as root (the mail folders belong to the mail user).
#pragma once

#include "support/LocalServerTools.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace varn::test {

class DovecotServer {
public:
    static DovecotServer* Get(std::string* why = nullptr)
    {
        static std::once_flag once;
        static DovecotServer* server = nullptr;
        static std::string reason;
        std::call_once(once, [] {
            if (!std::filesystem::exists("/usr/sbin/dovecot") ||
                !std::filesystem::exists("/usr/lib/dovecot/pop3")) {
                reason = "Dovecot (dovecot-pop3d) is not installed";
                return;
            }
            if (::geteuid() != 0) {
                reason = "Dovecot's test mail folders need root to set up";
                return;
            }
            auto* made = new DovecotServer();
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

    std::uint16_t port = 0;
    std::uint16_t tlsPort = 0;
    std::filesystem::path folder;
    // The server's self-signed certificate, to be trusted by the client.
    std::filesystem::path CertificateFile() const { return folder / "cert.pem"; }

    // A new user of its own (each test gets an empty mailbox).
    std::string NewUser(const std::string& password)
    {
        const int number = ++fUsers;
        const std::string user = "user" + std::to_string(number);
        Run({"/bin/bash", Script(), "add-user", folder.string(), user, password});
        // Dovecot reads the users file again when its time changes: users
        // added within one second would go unseen.
        const std::filesystem::path users = folder / "users";
        timespec times[2] = {};
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) + number;
        ::utimensat(AT_FDCWD, users.c_str(), times, 0);
        // It also looks at the file at most once a second: a log-in in the
        // second of an earlier one would not see the new user.  Wait for
        // the next second.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000'000L - now.tv_nsec) +
                                    std::chrono::milliseconds(20));
        return user;
    }
    // Drops one message into the user's mailbox.
    bool Deliver(const std::string& user, const std::string& message)
    {
        const std::filesystem::path file = folder / ("message-" + std::to_string(++fMessages));
        if (FILE* out = std::fopen(file.c_str(), "w")) {
            std::fwrite(message.data(), 1, message.size(), out);
            std::fclose(out);
        } else {
            return false;
        }
        // The script reads the message on its standard input.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
        std::string script = Script();
        std::string dir = folder.string();
        std::string command = "deliver";
        char* argv[] = {const_cast<char*>("/bin/bash"), script.data(), command.data(), dir.data(),
                        const_cast<char*>(user.c_str()), nullptr};
        pid_t pid = 0;
        const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!spawned)
            return false;
        int status = 0;
        waitpid(pid, &status, 0);
        std::filesystem::remove(file);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Messages waiting in the user's mailbox (new and seen).
    std::size_t MessageCount(const std::string& user) const
    {
        std::size_t count = 0;
        for (const char* sub : {"new", "cur"}) {
            const std::filesystem::path dir = folder / "mail" / user / "Maildir" / sub;
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
                (void)entry;
                ++count;
            }
        }
        return count;
    }

private:
    static std::uint16_t FreePort() { return FreeLoopbackPort(); }
    static int Run(const std::vector<std::string>& arguments) { return RunProgram(arguments); }
    static std::string Script() { return std::string(VARNHOLT_SOURCE_DIR) + "/tests/support/pop3-server.sh"; }
    // Starts Dovecot in a new folder; a try whose ports did not open is
    // stopped and made again on other ports.
    bool Start(std::string& reason)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0)
                Stop();
            char pattern[] = "/tmp/varnholt-pop3-XXXXXX";
            if (!mkdtemp(pattern)) {
                reason = "no temporary folder";
                return false;
            }
            folder = pattern;
            ::chmod(pattern, 0755);
            port = FreePort();
            tlsPort = FreePort();
            if (Run({"/bin/bash", Script(), "start", folder.string(), std::to_string(port),
                     std::to_string(tlsPort)}) == 0)
                return true;
            reason = "Dovecot did not start; see " + folder.string() + "/log";
        }
        return false;
    }
    void Stop()
    {
        Run({"/bin/bash", Script(), "stop", folder.string()});
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::atomic<int> fUsers{0};
    std::atomic<int> fMessages{0};
};

}  // namespace varn::test
