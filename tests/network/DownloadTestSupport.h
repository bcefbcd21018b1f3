// The fixture of the download tests: NZB sets on real stored-article
// lists, partial and download folders, recorded error-log entries and
// hooks, news accounts aimed at loopback test servers, and yEnc posts.
#pragma once

#include "bodies/BodyParserTestSupport.h"
#include "bodies/CArticleObject.h"
#include "foundation/FileUtilities.h"
#include "foundation/TJob.h"
#include "headers/HeaderServices.h"
#include "network/TArticleTaskBase.h"
#include "network/NetworkManager.h"
#include "network/TNNTPThread.h"
#include "network/TArticleTask.h"
#include "network/TPartTask.h"
#include "NetworkDoubles.h"
#include "network/ProgramHeaderDownloads.h"
#include "platform/MainThreadQueue.h"
#include "sets/NZBTestSupport.h"
#include "support/ScriptedArticles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varn::test {

namespace fs = std::filesystem;

class TaskSettings : public HeaderSettings {
public:
    fs::path partial;
    bool assembleIncompletes = false;
    fs::path PartialFilesFolder() override { return partial; }
    bool PreferenceSwitch(std::int32_t number) override
    {
        return number == 3408 ? assembleIncompletes : HeaderSettings::PreferenceSwitch(number);
    }
};

class TaskHooks : public DownloadTaskHooks {
public:
    int music = 0, locations = 0;
    std::atomic<int> writes{0};
    std::int16_t rules = 0;
    OSErr writeFailure = 0;
    void ApplyLocations(CArticleObject*) override { ++locations; }
    void ExportToMusic(CArticleObject*) override { ++music; }
    std::int16_t ApplyRules(CArticleObject*) override { return rules; }
    OSErr WritePart(int fd, std::int64_t& count, const void* bytes) override
    {
        ++writes;
        if (writeFailure != 0) {
            count = 0;
            return writeFailure;
        }
        return DownloadTaskHooks::WritePart(fd, count, bytes);
    }
    OSErr WriteSegment(int fd, const void* bytes, std::size_t count, std::uint64_t offset) override
    {
        ++writes;
        if (writeFailure != 0)
            return writeFailure;
        return DownloadTaskHooks::WriteSegment(fd, bytes, count, offset);
    }
};

class Errors : public ErrorLogSink {
public:
    struct Entry {
        OSErr code;
        std::string text;
        std::string detail;
    };
    void LogError(std::int16_t, std::int16_t, OSErr code, ConstStringPtr message, std::int32_t, std::int32_t,
                  std::int32_t, const char* extra) override
    {
        entries.push_back({code, std::string(reinterpret_cast<const char*>(message + 1), message[0]),
                           extra ? std::string(extra) : std::string()});
    }
    std::vector<Entry> entries;
};

class FailoverJob : public TJob, public DownloadTaskJob {
public:
    FailoverJob() : TJob('dnld') {}
    void DontUseAccountAgain(std::int16_t index) override { dontUse.push_back(index); }
    void SetLastAccount(std::int16_t index, ProgramDate) override { lastAccount = index; }
    void SetCurrentAccount(CAccountObject* account) override { switchedTo.push_back(account); }
    void SetPartSucceeded() override { ++succeeded; }
    std::vector<std::int16_t> dontUse;
    std::int16_t lastAccount = 0;
    std::vector<CAccountObject*> switchedTo;
    int succeeded = 0;
};

// A yEnc post of data in parts of partSize bytes, as article texts.
inline std::vector<std::string> PostParts(const std::string& name, const std::string& data, std::size_t partSize)
{
    const int total = int((data.size() + partSize - 1) / partSize);
    std::vector<std::string> parts;
    for (int i = 1; i <= total; ++i)
        parts.push_back("From: poster@example.com\r\nSubject: \"" + name + "\" yEnc (" + std::to_string(i) + "/" +
                        std::to_string(total) + ")\r\nMessage-ID: <p" + std::to_string(i) + "@t>\r\n\r\n" +
                        YEncPart(name, data, i, total, partSize));
    return parts;
}

// Waits (bounded) until no news thread of the manager is busy, running the
// main thread's queue meanwhile.
inline bool WaitUntilNoConnectionBusy(NetworkManager& manager)
{
    // A connection that finished a job may hand the next step (a fail-over
    // to another server, the next job) to the main thread and go idle for a
    // moment, so one idle poll is not the end: the downloads are over once
    // no connection is busy and the main thread has had nothing to run for
    // several polls in a row.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int quietPolls = 0;
    while (std::chrono::steady_clock::now() < end) {
        const std::size_t ran = platform::MainThreadQueue::Shared().RunPending();
        if (ran == 0 && !manager.connectionBusy() && platform::MainThreadQueue::Shared().PendingCount() == 0) {
            if (++quietPolls == 5)
                return true;
        } else {
            quietPolls = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class DownloadTasks : public NZBSetsTest {
protected:
    DownloadTasks()
    {
        InstallSetArticleStoreMaker(nullptr);  // real stored-article lists
        CAccountObject::GetAccountList()->RemoveAll();  // only the tests' servers
        partial = home.Path() / "partial";
        downloads = home.Path() / "downloads";
        fs::create_directories(partial);
        fs::create_directories(downloads);
        folders.folders[kFolderPrefPartialFolder] = partial;
        folders.folders[kFolderPrefDownloadFolder] = downloads;
        settings.partial = partial;
        fSettingsScope.emplace(HeaderContext{.settings = &settings});
        fPreviousHooks = SetDownloadTaskHooks(&hooks);
        fPreviousSink = SetErrorLogSink(&errors);
        TPartTask::sNumPartsNoCommit = 0;
        TPartTask::sMaxPartDataNoCommit = 0;
        TArticleTask::sNumArticlesNoCommit = 0;
        TArticleTask::sMaxDataNoCommit = 0;
    }
    ~DownloadTasks() override
    {
        threads.clear();
        SetErrorLogSink(fPreviousSink);
        SetDownloadTaskHooks(fPreviousHooks);
        fSettingsScope.reset();
    }

    CAccountObject* Server(std::uint16_t port, std::int16_t maxConnections = 4)
    {
        CAccountObject* account = AddNewsAccount(maxConnections, 1);
        const std::int16_t portValue = std::int16_t(port);
        const std::int16_t noLogin = 0;
        account->setValue(kPropAccountHost, 'cstr', "127.0.0.1");
        account->setValue(kPropAccountPort, 'shor', &portValue);
        account->setValue(kPropAccountAuthentication, 'shor', &noLogin);
        return account;
    }
    // Points an account at another port with another connection limit.
    static void Aim(CAccountObject* account, std::uint16_t port, std::int16_t maxConnections = 4)
    {
        const std::int16_t portValue = std::int16_t(port);
        account->setValue(kPropAccountPort, 'shor', &portValue);
        account->setValue(kPropAccountMaxConnections, 'shor', &maxConnections);
    }
    // Earlier servers take no part in sets opened afterwards.
    void DisableAllServers()
    {
        const bool off = false;
        for (CAccountObject* account : NewsAccounts())
            account->setValue(kPropAccountDownloads, 'bool', &off);
    }
    // An NZB set of one file whose segments have the given Message-IDs
    // (without angle brackets) and sizes.
    CNZBSet* OpenFile(const std::string& subject, const std::vector<std::string>& ids, int bytes = 3000)
    {
        NZBFileSpec file;
        file.subject = subject;
        for (const std::string& id : ids)
            file.segments.push_back({std::to_string(bytes), "", id});
        CNZBSet* set = OpenNZB(WriteNZB("t" + std::to_string(++fNZBs) + ".nzb", MakeNZB({file})));
        if (set)
            fOpen.push_back(std::make_unique<SMessageSetOpen>(set));
        return set;
    }
    TNNTPThread& ThreadFor(CAccountObject* account)
    {
        threads.push_back(std::make_unique<TNNTPThread>(account));
        return *threads.back();
    }
    template <typename Task>
    OSErr Run(TNNTPThread& thread, Task& task)
    {
        thread.PreTask(&task);
        OSErr code;
        try {
            code = task.PerformTask();
        } catch (OSErr thrown) {
            code = thrown;
        }
        task.TaskFinished(code == kNoErr);
        return code;
    }
    OSErr RunPart(TNNTPThread& thread, CArticleHeader* header, std::int16_t part, TJob* job = nullptr,
                  std::int16_t accountIndex = 1)
    {
        auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
        EXPECT_NE(article, nullptr);
        header->BeginDownloadingPart(part);
        article->BeginDownload(job);
        TPartTask task(job, article, header, nullptr, part, true, 0);
        task.SetAccountIndex(accountIndex);
        return Run(thread, task);
    }
    std::vector<int> Codes()
    {
        platform::MainThreadQueue::Shared().RunPending();
        std::vector<int> codes;
        for (const UIUpdate& update : updates)
            for (std::int16_t code : update.codes)
                if (code != 0)
                    codes.push_back(code);
        return codes;
    }
    std::vector<OSErr> LoggedCodes() const
    {
        std::vector<OSErr> codes;
        for (const auto& entry : errors.entries)
            codes.push_back(entry.code);
        return codes;
    }
    int Logged(OSErr code) const
    {
        int n = 0;
        for (const auto& entry : errors.entries)
            n += entry.code == code;
        return n;
    }

    // First, so that it goes after the threads and sets that use it.
    ProgramHeaderDownloads programDownloads;
    fs::path partial, downloads;
    TestFolderSource folders;
    TaskSettings settings;
    TaskHooks hooks;
    Errors errors;
    std::vector<std::unique_ptr<TNNTPThread>> threads;

private:
    int fNZBs = 0;
    std::vector<std::unique_ptr<SMessageSetOpen>> fOpen;
    std::optional<ScopedHeaderContext> fSettingsScope;
    DownloadTaskHooks* fPreviousHooks = nullptr;
    ErrorLogSink* fPreviousSink = nullptr;
};

}  // namespace varn::test
