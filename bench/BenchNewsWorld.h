// The ground of the download benchmarks: a home of their own (the XDG
// folders inside a scratch folder), the benchmark thread as main thread,
// the set list and the accounts list open, subscriptions made on demand,
// news accounts aimed at loopback servers, and a news thread run until
// its jobs are done.
#pragma once

#include "foundation/TJob.h"
#include "network/TNNTPThread.h"
#include "platform/MainThreadQueue.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"
#include "store/UserDataFiles.h"

#include "BenchHeaderSupport.h"

#include "../tests/support/InnServer.h"
#include "../tests/support/ScratchFolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <malloc.h>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

namespace varn::bench {

class NewsWorld {
public:
    NewsWorld()
    {
        platform::MainThreadQueue::SetMainThread();
        platform::UserDefaultsStore::ReplaceStandard(&fDefaults);
        fPreviousSink = SetErrorLogSink(nullptr);
        UserDataFolder(true);
        CMessageSetBase::Init(UserDataFileURL("MessageSetList"));
        CAccountObject::Init(fHome / "Accounts");
    }
    ~NewsWorld()
    {
        CMessageSetBase::Close();
        CAccountObject::Close();
        SetErrorLogSink(fPreviousSink);
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }

    // A news account on 127.0.0.1:port without log-in.
    static CAccountObject* NewsAccount(std::uint16_t port)
    {
        CAccountObjectList* list = CAccountObject::GetAccountList();
        auto* account = new (list) CAccountObject(list);
        account->SetAccountType(kNewsAccountType);
        const std::int16_t portValue = std::int16_t(port);
        const std::int16_t noLogin = 0;
        const std::int16_t connections = 4;
        const bool on = true;
        account->setValue(kPropAccountHost, 'cstr', "127.0.0.1");
        account->setValue(kPropAccountPort, 'shor', &portValue);
        account->setValue(kPropAccountAuthentication, 'shor', &noLogin);
        account->setValue(kPropAccountMaxConnections, 'shor', &connections);
        account->setValue(kPropAccountDownloads, 'bool', &on);
        list->AddObject(account);
        return account;
    }

    // A new subscription of one group read through account.
    static CNewsSet* Subscription(const std::string& name, const std::string& group, CAccountObject* account)
    {
        auto* set = new (gMessageSets) CNewsSet(gMessageSets);
        set->SetType(kSetTypeSubscription);
        set->setValue(kPropSetName, 'cstr', name.c_str());
        gMessageSets->AddObject(set);
        auto* newsgroup = static_cast<CNewsgroupObject*>(set->GetNewsgroupList()->NewObject());
        const std::int32_t accountID = account->GetID();
        newsgroup->setValue(kPropNewsgroupName, 'cstr', group.c_str());
        newsgroup->setValue(kPropGroupAccount, 'long', &accountID);
        set->AddNewsgroup(newsgroup, true);
        return set;
    }

    // Runs job on a news thread of account until it is done (at most
    // limit), serving the main thread meanwhile.
    static bool RunJob(CAccountObject* account, TJob* job, std::chrono::seconds limit = std::chrono::seconds(900))
    {
        TNNTPThread thread(account);
        thread.Start();
        thread.ScheduleJob(job);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (thread.IsBusy() && std::chrono::steady_clock::now() < end)
            platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(5));
        const bool done = !thread.IsBusy();
        thread.StopThread(std::chrono::seconds(10));
        platform::MainThreadQueue::Shared().RunPending();
        return done;
    }

    const std::filesystem::path& Home() const { return fHome.Path(); }

private:
    test::IsolatedHome fHome;
    platform::UserDefaultsStore fDefaults{fHome / "config" / "Varnholt" / "Varnholt.plist"};
    ErrorLogSink* fPreviousSink = nullptr;
};

// A plain client socket on loopback: lines read, text sent.
class LoopbackLine {
public:
    explicit LoopbackLine(std::uint16_t port)
    {
        fFD = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fFD, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fFD);
            fFD = -1;
        }
    }
    ~LoopbackLine()
    {
        if (fFD >= 0)
            ::close(fFD);
    }
    bool Good() const { return fFD >= 0; }
    void Send(const std::string& text)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = ::send(fFD, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += std::size_t(n);
        }
    }
    std::string ReadLine()
    {
        while (true) {
            const std::size_t lf = fPending.find('\n');
            if (lf != std::string::npos) {
                std::string line = fPending.substr(0, lf);
                fPending.erase(0, lf + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            char buffer[65536];
            const ssize_t n = ::recv(fFD, buffer, sizeof buffer, 0);
            if (n <= 0)
                return {};
            fPending.append(buffer, std::size_t(n));
        }
    }

private:
    int fFD = -1;
    std::string fPending;
};

// The tests' INN with group made, fed through innd's own port: null (with
// the reason) when it cannot run.
inline test::InnServer* InnWithGroup(const std::string& group, std::string& why)
{
    test::InnServer* inn = test::InnServer::Get(&why);
    if (!inn || inn->feedPort == 0) {
        if (why.empty())
            why = "INN has no feed port";
        return nullptr;
    }
    if (!inn->CreateGroups({group})) {
        why = "the group could not be made";
        return nullptr;
    }
    return inn;
}

// A streaming feed to innd on port (MODE STREAM taken): articles go to it
// with TAKETHIS and each answers "239" when taken.
class StreamingFeed {
public:
    explicit StreamingFeed(std::uint16_t port) : fLine(port)
    {
        if (!fLine.Good() || fLine.ReadLine().rfind("20", 0) != 0)
            return;
        fLine.Send("MODE STREAM\r\n");
        fGood = fLine.ReadLine().rfind("203", 0) == 0;
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char date[64];
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
        fDate = date;
    }
    ~StreamingFeed()
    {
        if (fLine.Good())
            fLine.Send("QUIT\r\n");
    }
    bool Good() const { return fGood; }
    // The article's TAKETHIS with its fixed header lines (Path, From, Date,
    // Newsgroups, Subject, Message-ID) and the extra ones; body dot-stuffed.
    static std::string Article(const std::string& id, const std::string& group, const std::string& subject,
                               const std::string& date, const std::string& extra, const std::string& body)
    {
        return "TAKETHIS " + id + "\r\nPath: feeder!not-for-mail\r\nFrom: Poster <poster@example.com>\r\n"
               "Newsgroups: " + group + "\r\nSubject: " + subject + "\r\nMessage-ID: " + id + "\r\nDate: " +
               date + "\r\n" + extra + "\r\n" + body + ".\r\n";
    }
    const std::string& Date() const { return fDate; }
    void Send(const std::string& text) { fLine.Send(text); }
    // Reads count answers; the number of articles taken.
    int Taken(int count)
    {
        int taken = 0;
        for (int i = 0; i < count; ++i)
            taken += fLine.ReadLine().rfind("239", 0) == 0;
        return taken;
    }

private:
    LoopbackLine fLine;
    bool fGood = false;
    std::string fDate;
};

// size bytes of incompressible data, the same in every run.
inline std::string RandomData(std::size_t size)
{
    std::string data(size, '\0');
    std::mt19937_64 random(20261215);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t value = random();
        std::memcpy(&data[i], &value, 8);
    }
    return data;
}

// The peak resident size of the process so far, in MB.
inline double PeakResidentMB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace varn::bench
