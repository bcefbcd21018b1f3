// An NZB set from file to finished download: an NZB file for articles two
// NServ instances serve is opened the way the application opens one
// (auto-queue, auto-start), and the real download engine fetches every
// file over both accounts.
#include "headers/HeaderServices.h"
#include "network/DownloadJobEngine.h"
#include "network/DownloadTestSupport.h"
#include "network/DownloadTrackerServices.h"
#include "network/NetworkManager.h"
#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "support/LocalServerTools.h"
#include "support/NServServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// The real engine, recording the account of every job it schedules.
class RecordingJobEngine : public DownloadJobEngine {
public:
    using DownloadJobEngine::DownloadJobEngine;
    // Lets the real engine decide first and records the account only if the job was accepted, so a
    // refused job leaves no trace in the counts.
    bool ScheduleJob(DownloadJobHandle* job, CAccountObject* account, TNNTPThread* thread) override
    {
        const bool scheduled = DownloadJobEngine::ScheduleJob(job, account, thread);
        if (scheduled)
            scheduledOn.push_back(account);
        return scheduled;
    }
    int JobsOn(CAccountObject* account) const
    {
        return int(std::count(scheduledOn.begin(), scheduledOn.end(), account));
    }
    // One entry per accepted job in the order of scheduling, so an account appears as often as it
    // got work. The accounts are not owned here.
    std::vector<CAccountObject*> scheduledOn;
};

// Installs the recording engine and the header download services for the length of one test and
// restores the previous engine afterwards.
class NZBSetDownloads : public DownloadTasks {
protected:
    NZBSetDownloads()
    {
        fPreviousEngine = InstallDownloadEngine(&jobEngine);
        fDownloadsScope.emplace(HeaderContext{.downloads = &headerDownloads});
        defaults.SetObjectForKey("AutoAdvanceNextNZB", platform::PropertyValue(false));
    }
    ~NZBSetDownloads() override
    {
        // The order matters. The threads end first, while the engine and services they may call
        // are still in place. Then the services are withdrawn, and the previous engine returns
        // before jobEngine is destroyed, so no pointer to a dead engine stays installed.
        manager.safeDestroyThreads();
        threads.clear();
        fDownloadsScope.reset();
        InstallDownloadEngine(fPreviousEngine);
    }

    // Must stay above jobEngine, which takes its address: members are built in this order and
    // destroyed in reverse.
    NetworkManager manager;
    RecordingJobEngine jobEngine{&manager};
    NetworkHeaderDownloads headerDownloads;

private:
    DownloadEngine* fPreviousEngine = nullptr;
    // An optional, so that the destructor can end the scope at a chosen point and not when the
    // members are destroyed.
    std::optional<ScopedHeaderContext> fDownloadsScope;
};

}  // namespace

TEST_F(NZBSetDownloads, AnOpenedNZBFileDownloadsEveryFileOverBothServers)
{
    if (!NServServer::Available())
        GTEST_SKIP() << "nzbget (NServ) is not installed";
    // Three files of 10 segments; every third segment carries "!2", which
    // only the second instance answers (the first answers 430).
    constexpr int kSegments = 10;
    constexpr int kSegmentBytes = 2000;
    const fs::path data = home.Path() / "nserv";
    fs::create_directories(data / "post");
    std::vector<std::pair<std::string, std::string>> posted;
    std::vector<NZBFileSpec> specs;
    int onlySecond = 0;
    for (int f = 0; f < 3; ++f) {
        const std::string name = "e" + std::to_string(f) + ".bin";
        // The files have 20000, 19923 and 19846 bytes, so the last segment of the second and third
        // is shorter than the rest: 19923 - 18000 = 1923.
        const std::string content = BinaryData(std::size_t(kSegments) * kSegmentBytes - 77 * f, 40 + f);
        std::ofstream(data / "post" / name, std::ios::binary) << content;
        posted.emplace_back(name, content);
        NZBFileSpec spec;
        spec.subject = "\"" + name + "\" yEnc (1/" + std::to_string(kSegments) + ")";
        for (int i = 0; i < kSegments; ++i) {
            const std::size_t offset = std::size_t(i) * kSegmentBytes;
            const std::size_t size = std::min<std::size_t>(kSegmentBytes, content.size() - offset);
            // The ID tells the server which bytes to send: file, segment number, offset and size.
            // The second segment of the first file becomes post/e0.bin?2=2000:2000, followed by !2
            // from the branch below.
            std::string id = "post/" + name + "?" + std::to_string(i + 1) + "=" + std::to_string(offset) + ":" +
                             std::to_string(size);
            // Counts across all 30 segments and picks 1, 4, 7 and so on up to 28, ten in all. Each
            // file gets at least three of them, so none can be completed from the first server
            // alone.
            if ((f * kSegments + i) % 3 == 1) {
                id += "!2";
                ++onlySecond;
            }
            spec.segments.push_back({std::to_string(size), "", id});
        }
        specs.push_back(spec);
    }
    ASSERT_GT(onlySecond, 0);
    NServServer nserv(data, 2);
    ASSERT_TRUE(nserv.Running());
    CAccountObject* first = Server(nserv.Port(1), 2);
    CAccountObject* second = Server(nserv.Port(2), 2);
    const std::int16_t two = 2;
    first->setValue(kPropAccountConnectionsToOpen, 'shor', &two);
    second->setValue(kPropAccountConnectionsToOpen, 'shor', &two);

    NZBReaderOptions options;
    options.autoQueue = true;
    options.autoStart = true;
    CNZBSet* set = OpenNZB(WriteNZB("post.nzb", MakeNZB(specs)), options);
    ASSERT_NE(set, nullptr);
    SMessageSetOpen open(set);
    EXPECT_EQ(set->GetAccountCount(), 2);
    EXPECT_GT(jobEngine.JobsOn(first), 0) << "the opener started the download on the first server";
    EXPECT_GT(jobEngine.JobsOn(second), 0) << "and on the second";
    // The files and counts below are final only when no connection is still at work.
    ASSERT_TRUE(WaitUntilNoConnectionBusy(manager));

    // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of binary bytes.
    for (const auto& [name, content] : posted)
        EXPECT_TRUE(varn::test::ReadAll(downloads / name) == content) << name;
    set->RecalculateCounts_TS();
    std::int32_t queued = -1;
    set->getValue(kPropMarkedCount, 'long', &queued, sizeof queued);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(set->GetRunningJobs(), 0);

    // The finished download is announced once the completion timer fires.
    updates.clear();
    // The timers read this variable through the lambda, so adding to it moves their time without
    // waiting.
    platform::MainLoopTimers::TimePoint now = platform::MainLoopTimers::Clock::now();
    platform::MainLoopTimers::Shared().SetClock([&now]() { return now; });
    // Three full intervals pass although one is enough for the timer. The count of 1 at the end
    // therefore also shows that the announcement is not repeated.
    for (int i = 0; i < 3; ++i) {
        now += std::chrono::seconds(CNZBSet::kNotifySeconds);
        platform::MainLoopTimers::Shared().FireDue();
        platform::MainThreadQueue::Shared().RunPending();
    }
    // The installed clock refers to the local variable now, so it must be taken out before the
    // test returns.
    platform::MainLoopTimers::Shared().SetClock(nullptr);
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeDownloadComplete), 1);
}

TEST_F(NZBSetDownloads, AnNZBThatStartsOnItsOwnWithoutADownloadFolderStartsNothingAndAsksForOne)
{
    // No download folder: the opened NZB's own start makes no job (one
    // would end at its first file with an internal error) and the windows
    // are told which set wanted to download.
    folders.folders.erase(kFolderPrefDownloadFolder);
    // An account exists, so the missing folder is what holds the download back and not the lack of
    // a server.
    Server(FreeLoopbackPort(), 2);
    std::vector<std::int32_t> asked;
    const platform::ObserverToken token = platform::NotificationCenter::Default().AddObserver(
        kDownloadFolderNeededNotification, nullptr, [&](const platform::Notification& note) {
            // The cast throws unless the set ID was stored as exactly std::int32_t.
            asked.push_back(std::any_cast<std::int32_t>(note.userInfo.at("setID")));
        });
    NZBReaderOptions options;
    options.autoQueue = true;
    options.autoStart = true;
    NZBFileSpec file;
    file.subject = "\"lone.bin\" yEnc (1/1)";
    file.segments.push_back({"1000", "", "lone@example.com"});
    CNZBSet* set = OpenNZB(WriteNZB("lone.nzb", MakeNZB({file})), options);
    ASSERT_NE(set, nullptr);
    SMessageSetOpen open(set);
    // Work waiting in the main thread queue runs while the observer is still registered, so a
    // request posted there is not missed.
    platform::MainThreadQueue::Shared().RunPending();
    // The observer writes to the local vector and must be gone before that vector is.
    platform::NotificationCenter::Default().RemoveObserver(token);
    EXPECT_TRUE(jobEngine.scheduledOn.empty());
    // Stops here if nothing was asked, since front must not be called on an empty vector. More
    // than one request is accepted, and the first must name this set.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), set->GetID());
    for (const Errors::Entry& entry : errors.entries)
        EXPECT_NE(entry.code, kNilPointerErr) << entry.text;
}
