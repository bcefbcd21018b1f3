// Throwaway SMTP servers (aiosmtpd, tests/support/smtp-server.py) for the
// mail tests, started on first use in a temporary folder on 127.0.0.1 and
// stopped (by the process ID this program started) when the program ends.
// Each kind is one server: a plain port offering STARTTLS and an implicit
// TLS port; one without STARTTLS; one whose certificate names another
// host; and one that answers AUTH LOGIN with 504 (PLAIN and CRAM-MD5 only).  The certificates are self-signed; trust.pem holds them all.
// Tests skip themselves when python3-aiosmtpd or openssl is missing.
#pragma once

#include "support/LocalServerTools.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace varn::test {

class SmtpServer {
public:
    enum class Kind { kStandard, kNoSTARTTLS, kWrongHost, kNoLogin };

    // The running server of that kind, or null (with the reason).
    static SmtpServer* Get(Kind kind, std::string* why = nullptr)
    {
        static std::mutex mutex;
        static std::map<Kind, SmtpServer*> servers;
        static std::string reason;
        std::lock_guard lock(mutex);
        auto found = servers.find(kind);
        if (found == servers.end()) {
            SmtpServer* made = nullptr;
            if (!std::filesystem::exists("/usr/bin/python3") || !HasAiosmtpd())
                reason = "python3-aiosmtpd is not installed";
            else if (!MakeCertificates())
                reason = "openssl could not make the test certificates";
            else {
                made = new SmtpServer();
                if (!made->Start(kind, reason)) {
                    delete made;
                    made = nullptr;
                }
            }
            found = servers.emplace(kind, made).first;
            if (made)
                std::atexit(StopAll);
            All().push_back(made);
        }
        if (why)
            *why = reason;
        return found->second;
    }

    // The file that trusts every test certificate.
    static std::filesystem::path TrustFile() { return Root() / "trust.pem"; }

    std::uint16_t port = 0;      // plain, STARTTLS unless kNoSTARTTLS
    std::uint16_t tlsPort = 0;   // TLS from the first byte
    std::filesystem::path folder;

    // The messages received so far: the DATA bytes and the JSON envelope.
    struct Message {
        std::string data;
        std::string envelope;
    };
    std::vector<Message> Messages() const
    {
        std::vector<Message> messages;
        for (int n = 1;; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d", n);
            const std::filesystem::path eml = folder / "messages" / (std::string(name) + ".eml");
            if (!std::filesystem::exists(eml))
                break;
            messages.push_back({Read(eml), Read(folder / "messages" / (std::string(name) + ".json"))});
        }
        return messages;
    }
    // Waits up to two seconds for more than count messages.
    std::vector<Message> WaitForMessages(std::size_t count) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::vector<Message> messages = Messages();
        while (messages.size() <= count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            messages = Messages();
        }
        return messages;
    }

private:
    static std::vector<SmtpServer*>& All()
    {
        // Kept past the exit handlers that stop the servers.
        static auto& all = *new std::vector<SmtpServer*>();
        return all;
    }
    static void StopAll()
    {
        for (SmtpServer* server : All()) {
            if (server)
                server->Stop();
        }
        std::error_code ignored;
        std::filesystem::remove_all(Root(), ignored);
    }
    static std::filesystem::path Root()
    {
        static const std::filesystem::path& root = *new std::filesystem::path([] {
            std::string pattern = (std::filesystem::temp_directory_path() / "varnholt-smtp-XXXXXX").string();
            const char* made = ::mkdtemp(pattern.data());
            return std::filesystem::path(made ? made : "/tmp/varnholt-smtp");
        }());
        return root;
    }
    static std::string Read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool HasAiosmtpd()
    {
        return Run({"/usr/bin/python3", "-c", "import aiosmtpd"}) == 0;
    }
    static int Run(const std::vector<std::string>& arguments, pid_t* started = nullptr)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            return -1;
        if (started) {
            *started = pid;
            return 0;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::uint16_t FreePort() { return FreeLoopbackPort(); }

    static const char* FolderName(Kind kind)
    {
        switch (kind) {
        case Kind::kStandard: return "standard";
        case Kind::kNoSTARTTLS: return "plain";
        case Kind::kWrongHost: return "wrong";
        case Kind::kNoLogin: return "nologin";
        }
        return "other";
    }
    // Every server's certificate, made at once: the trust file is read once
    // per run by the TLS set-up, so it must be whole before the first use.
    static bool MakeCertificates()
    {
        static int made = 0;   // 1 done, -1 failed
        if (made != 0)
            return made > 0;
        made = -1;
        std::string trust;
        for (const Kind kind : {Kind::kStandard, Kind::kNoSTARTTLS, Kind::kWrongHost, Kind::kNoLogin}) {
            const std::filesystem::path folder = Root() / FolderName(kind);
            std::filesystem::create_directories(folder);
            const std::string host = kind == Kind::kWrongHost ? "wrong.test" : "127.0.0.1";
            const std::string names = kind == Kind::kWrongHost ? "subjectAltName=DNS:wrong.test"
                                                               : "subjectAltName=IP:127.0.0.1,DNS:localhost";
            if (Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-days", "30", "-subj", "/CN=" + host, "-addext", names, "-keyout",
                     (folder / "key.pem").string(), "-out", (folder / "cert.pem").string()}) != 0)
                return false;
            trust += Read(folder / "cert.pem");
        }
        std::ofstream(TrustFile(), std::ios::binary) << trust;
        made = 1;
        return true;
    }

    // Starts the server; a try that ended before it was listening (a port
    // taken by another program after it was chosen) is made again on other
    // ports.
    bool Start(Kind kind, std::string& reason)
    {
        folder = Root() / FolderName(kind);
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (StartOnce(kind, reason))
                return true;
        }
        return false;
    }
    bool StartOnce(Kind kind, std::string& reason)
    {
        port = FreePort();
        tlsPort = FreePort();
        std::error_code ignored;
        std::filesystem::remove(folder / "smtp.pid", ignored);
        std::vector<std::string> arguments = {"/usr/bin/python3",
                                              std::string(VARNHOLT_SOURCE_DIR) + "/tests/support/smtp-server.py",
                                              "--dir", folder.string(), "--port", std::to_string(port),
                                              "--tls-port", std::to_string(tlsPort)};
        if (kind == Kind::kNoSTARTTLS)
            arguments.push_back("--no-starttls");
        if (kind == Kind::kNoLogin)
            arguments.push_back("--no-login");
        if (Run(arguments, &fPid) != 0) {
            reason = "the SMTP server could not be started";
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(folder / "smtp.pid") && std::filesystem::file_size(folder / "smtp.pid") > 0)
                return true;
            int status = 0;
            if (waitpid(fPid, &status, WNOHANG) == fPid) {
                fPid = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        reason = "the SMTP server did not start";
        Stop();
        return false;
    }
    void Stop()
    {
        if (fPid <= 0)
            return;
        ::kill(fPid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && waitpid(fPid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(fPid, &status, WNOHANG) == 0) {
            ::kill(fPid, SIGKILL);
            waitpid(fPid, &status, 0);
        }
        fPid = 0;
    }

    pid_t fPid = 0;
};

}  // namespace varn::test
