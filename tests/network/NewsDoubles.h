// Doubles for the news session tests: a scripted news server's usual
// answers, a newsgroup that keeps the counts of GROUP, a news thread bound
// to an account that points at a test server, and a task with a command.
#pragma once

#include "NetworkDoubles.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPTask.h"
#include "sets/NewsgroupTarget.h"
#include "support/ScriptedServer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace varn::test {

// Greets, then answers each command: the handler first (true when it
// answered), else the usual replies of a small reader.
inline void ServeNews(ScriptedPeer& peer, const std::function<bool(ScriptedPeer&, const std::string&)>& handler = nullptr,
                      const std::string& greeting = "200 scripted news ready\r\n")
{
    peer.Send(greeting);
    while (!peer.Stopping()) {
        bool closed = false;
        const std::string line = peer.ReadLine(&closed);
        if (closed)
            return;
        if (handler && handler(peer, line))
            continue;
        if (line == "MODE READER")
            peer.Send("200 reader\r\n");
        else if (line == "LIST OVERVIEW.FMT")
            peer.Send("215 order of fields\r\nSubject:\r\nFrom:\r\nXref:full\r\n.\r\n");
        else if (line.rfind("AUTHINFO USER ", 0) == 0)
            peer.Send("381 password please\r\n");
        else if (line.rfind("AUTHINFO PASS ", 0) == 0)
            peer.Send(line == "AUTHINFO PASS secret" ? "281 welcome\r\n" : "481 no\r\n");
        else if (line.rfind("GROUP ", 0) == 0)
            peer.Send("211 3 1 3 " + line.substr(6) + "\r\n");
        else if (line == "QUIT") {
            peer.Send("205 bye\r\n");
            return;
        } else
            peer.Send("500 what\r\n");
    }
}

class TestGroup : public NewsgroupTarget {
public:
    TestGroup(std::string name, CAccountObject* account) : fName(std::move(name)), fAccount(account) {}
    std::string GetGroupName() const override { return fName; }
    CAccountObject* GetGroupAccount() const override { return fAccount; }
    void UpdateStats(const char* statistics, ThreadProgressTracker*, bool) override
    {
        std::istringstream in(statistics);
        std::string name;
        in >> count >> first >> last >> name;
        auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
            return text;
        };
        if (lower(name) != lower(fName))
            throw OSErr(kNNTPReplyBase + 211);
        ++updates;
    }
    long long count = 0, first = 0, last = 0;
    int updates = 0;

private:
    std::string fName;
    CAccountObject* fAccount;
};

// An account aimed at a local server, and a news thread (not started) that
// serves it.
class NewsSession {
public:
    NewsSession(std::uint16_t port, std::int16_t authMode = 3, const char* user = "tester",
                const char* password = "secret", bool tls = false)
    {
        account = accounts.Add();
        const std::int16_t portValue = std::int16_t(port);
        account->setValue(kPropAccountPort, 'shor', &portValue);
        account->setValue(kPropAccountAuthentication, 'shor', &authMode);
        account->setValue(kPropAccountUser, 'cstr', user);
        account->setValue(kPropAccountPassword, 'cstr', password);
        account->setValue(kPropAccountTLS, 'bool', &tls);
        thread = std::make_unique<TNNTPThread>(account);
    }
    TNNTPConnection& Connection() { return *thread->GetNNTPConnection(); }

    TestAccounts accounts;
    CAccountObject* account = nullptr;
    std::unique_ptr<TNNTPThread> thread;
};

// A news task that sends one command.
class CommandTask : public TNNTPTask {
public:
    explicit CommandTask(const char* command) : TNNTPTask(nullptr, 'cmdT') { SetCommand(command); }
    void ProcessResponse() override { ++processed; }
    int processed = 0;
};

}  // namespace varn::test
