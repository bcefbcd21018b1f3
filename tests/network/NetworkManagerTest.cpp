#include "network/NetworkManager.h"
#include "network/NewsThreadChoice.h"
#include "NetworkDoubles.h"
#include "NewsDoubles.h"

#include "foundation/NetworkClock.h"
#include "network/NetworkServices.h"
#include "network/TConnection.h"
#include "network/TMailThread.h"
#include "network/TSetWorkerThread.h"
#include "platform/MainLoopTimer.h"
#include "platform/UserDefaultsStore.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <optional>

namespace varn {
namespace {

using namespace test;
using Action = NewsThreadChoice::Action;

TEST(NewsThreadChoice, FollowsTheStepsOverTheSlotTable)
{
    // Slot letters: '.' empty, 'I' idle of the account, 'B' busy of the
    // account, 'i' idle of another account, 'b' busy of another account.
    auto table = [](const std::string& slots) {
        std::vector<NewsSlotView> view(slots.size());
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const char c = slots[i];
            view[i].filled = c != '.';
            view[i].servesAccount = c == 'I' || c == 'B';
            view[i].freeForReuse = c == 'I' || c == 'i';
        }
        return view;
    };
    struct Case {
        const char* slots;
        bool newThread;
        Action action;
        std::size_t slot;
    } cases[] = {
        {"biI..", true, Action::kReuse, 2},     // an idle thread of the account first
        {"bBi..", true, Action::kSwitch, 2},    // else any idle thread, switched
        {"bB...", true, Action::kCreate, 2},    // else a new thread
        {"bB...", false, Action::kQueue, 1},    // no new thread asked: wait behind the account's
        {"bb...", false, Action::kCreate, 2},   // the account's first thread is always made
        {".....", false, Action::kCreate, 0},
        {"bbbbb", false, Action::kQueue, 0},    // all busy, no thread of the account: slot 0
        {"bbbBb", true, Action::kQueue, 3},     // no slot free: behind the account's thread
        {"bb.I.", true, Action::kCreate, 2},    // scans end at the first empty slot
    };
    for (const Case& c : cases) {
        const NewsThreadChoice choice = ChooseNewsThread(table(c.slots), c.newThread);
        EXPECT_EQ(choice.action, c.action) << c.slots << " " << c.newThread;
        EXPECT_EQ(choice.slot, c.slot) << c.slots << " " << c.newThread;
    }
}

// A manager of its own with stub connections.
class ManagerTest : public ::testing::Test {
protected:
    ManagerTest()
    {
        defaults = std::make_unique<platform::UserDefaultsStore>(std::filesystem::path());
        platform::UserDefaultsStore::ReplaceStandard(defaults.get());
    }
    ~ManagerTest() override
    {
        for (auto& release : releases)
            release();
        manager.reset();
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }
    // Queues a job that holds its thread until the test ends.
    TNNTPThread* Hold(CAccountObject* account, bool newThread)
    {
        JobRecord& record = records.emplace_back();
        auto* job = new RecordingJob(record, BlockingTask());
        TNNTPThread* thread = manager->scheduleNewsJob(job, account, newThread);
        releases.push_back([thread] {
            if (thread)
                thread->AbortCurrentOperation();
        });
        return thread;
    }

    std::unique_ptr<platform::UserDefaultsStore> defaults;
    std::deque<JobRecord> records;   // outlive the jobs, which end after the test
    StubConnections stubs{true};
    TestAccounts accounts;
    std::unique_ptr<NetworkManager> manager = std::make_unique<NetworkManager>(stubs.Makers());
    std::vector<std::function<void()>> releases;
};

TEST_F(ManagerTest, NewThreadsOnlyWithinTheAccountsLimit)
{
    CAccountObject* account = accounts.Add(2);
    TNNTPThread* first = Hold(account, true);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return first->IsBusy() && manager->newThreadOK(account); }));
    TNNTPThread* second = Hold(account, true);
    EXPECT_NE(second, first);
    EXPECT_EQ(manager->nntpThread(1), second);
    EXPECT_FALSE(manager->newThreadOK(account));            // 2 of 2 connected
    TNNTPThread* third = Hold(account, true);
    EXPECT_EQ(third, first);                                // waits behind the first
    EXPECT_EQ(manager->nntpThread(2), nullptr);

    CAccountObject* mail = accounts.Add(4, kMailAccountType);
    EXPECT_FALSE(manager->newThreadOK(mail));
    EXPECT_FALSE(manager->newThreadOK(nullptr));
    EXPECT_EQ(manager->busyServerCount(account), 2);

    // A stored limit above 100 reads as 100.
    const std::int16_t many = 150;
    account->setValue(kPropAccountMaxConnections, 'shor', &many);
    std::int16_t limit = 0;
    account->getValue(kPropAccountMaxConnections, 'shor', &limit, sizeof limit);
    EXPECT_EQ(limit, 100);
    EXPECT_TRUE(manager->newThreadOK(account));
}

TEST_F(ManagerTest, AStoppedIdleThreadIsReusedAndItsMarkCleared)
{
    CAccountObject* account = accounts.Add();
    TNNTPThread* thread = manager->getNNTPThread(account, true);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetCurrentAccount(), account);
    thread->SetStopped(true);
    EXPECT_EQ(manager->getNNTPThread(account, true), thread);
    EXPECT_FALSE(thread->GetStopped());
    // Another account takes the idle thread over.
    CAccountObject* other = accounts.Add();
    EXPECT_EQ(manager->getNNTPThread(other, true), thread);
    EXPECT_EQ(thread->GetCurrentAccount(), other);
}

TEST_F(ManagerTest, PostProcessingWorkJoinsTheThreadOfItsSet)
{
    auto* setA = reinterpret_cast<HeaderMessageSet*>(0x1000);   // only compared
    auto* setB = reinterpret_cast<HeaderMessageSet*>(0x2000);
    std::mutex gate;
    gate.lock();
    auto blocker = [&](HeaderMessageSet* set) {
        return new ActionTask([&gate, set](ActionTask&) {
            std::lock_guard hold(gate);
            return kNoErr;
        });
    };
    TSetWorkerThread* first = manager->getPostProcessThreadForSet(setA);
    first->SetWorkingSet(setA);
    first->ScheduleTask(blocker(setA));
    EXPECT_EQ(manager->getPostProcessThreadForSet(setA), first);
    TSetWorkerThread* second = manager->getPostProcessThreadForSet(setB);
    EXPECT_NE(second, first);
    second->SetWorkingSet(setB);
    second->ScheduleTask(blocker(setB));
    TSetWorkerThread* third = manager->getPostProcessThread();
    third->SetWorkingSet(setB);
    third->ScheduleTask(blocker(setB));
    auto* setC = reinterpret_cast<HeaderMessageSet*>(0x3000);
    EXPECT_EQ(manager->getPostProcessThreadForSet(setC), first);   // all busy: the first
    EXPECT_TRUE(manager->postProcessingThreadIsBusyWithSet(setB));
    EXPECT_FALSE(manager->postProcessingThreadIsBusyWithSet(setC));

    for (int i = 0; i < 6; ++i)
        manager->getBackgroundThread()->ScheduleTask(blocker(nullptr));
    EXPECT_NE(manager->backgroundThread(2), nullptr);
    EXPECT_EQ(manager->backgroundThread(3), nullptr);
    EXPECT_EQ(manager->backgroundThread(4), nullptr);
    gate.unlock();
    EXPECT_TRUE(WaitUntil([&] {
        for (std::size_t i = 0; i < 3; ++i)
            if (manager->postProcessThread(i)->IsBusy() || manager->backgroundThread(i)->IsBusy())
                return false;
        return true;
    }));
}

TEST_F(ManagerTest, DownloadSpeedIsNoWhileNothingDownloads)
{
    TConnection::GlobalDownloadTracker().Transferred(100000);
    std::int32_t speed = -1;
    EXPECT_FALSE(manager->getDownloadSpeed(speed));
    EXPECT_EQ(speed, 0);
    EXPECT_FALSE(manager->getUploadSpeed(speed));
}

TEST_F(ManagerTest, WaitingIgnoresOtherSetsAndGivesUpAfterThirtySeconds)
{
    CAccountObject* account = accounts.Add();
    auto* mine = reinterpret_cast<HeaderMessageSet*>(0x1000);   // only compared
    auto* other = reinterpret_cast<HeaderMessageSet*>(0x2000);
    // A task that ignores aborts keeps its thread "being killed".
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    JobRecord& held = records.emplace_back();
    TNNTPThread* thread = manager->scheduleNewsJob(new RecordingJob(held, new ActionTask([&](ActionTask&) {
                                                       started = true;
                                                       WaitUntil([&] { return release.load(); });
                                                       return kNoErr;
                                                   })),
                                                   account, true);
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    thread->SetMessageSet(mine);
    thread->StopAll();
    ASSERT_TRUE(thread->StillBeingKilled());

    FakeClock clock;
    // Not waiting on the stubborn thread: a wait for it would hang here
    // (its task is released only below).
    manager->waitForThreadsToFinish(other, false);
    EXPECT_FALSE(manager->waitingOnThreads());

    std::atomic<bool> sawWaiting{false};
    std::thread ticker([&] {
        WaitUntil([&] { return manager->waitingOnThreads(); });
        sawWaiting = manager->waitingOnThreads();
        clock.now += NetworkManager::kWaitLimitMs + 1;
    });
    manager->waitForThreadsToFinish(mine, false);
    ticker.join();
    EXPECT_TRUE(sawWaiting);
    EXPECT_FALSE(manager->waitingOnThreads());
    EXPECT_TRUE(thread->StillBeingKilled());   // gave up, still killing
    release = true;
    ASSERT_TRUE(WaitUntil([&] { return !thread->StillBeingKilled(); }));
}

// Journals the order in which quitting reaches each kind of thread.
class QuitOrder : public NetworkServices {
public:
    // A thread or connection kind that notes its name when aborted.
    template <class Base>
    class Journaling : public Base {
    public:
        template <class... Args>
        Journaling(QuitOrder& order, const char* name, Args... args) : Base(args...), fOrder(order), fName(name)
        {
        }
        void AbortCurrentOperation() override
        {
            fOrder.Add(fName);
            Base::AbortCurrentOperation();
        }

    private:
        QuitOrder& fOrder;
        const char* fName;
    };
    TSetWorkerThread* MakePostProcessThread() override { return new Journaling<TSetWorkerThread>(*this, "post"); }
    TSetWorkerThread* MakeBackgroundThread() override { return new Journaling<TSetWorkerThread>(*this, "background"); }
    void Add(const std::string& name)
    {
        std::lock_guard lock(mutex);
        if (order.empty() || order.back() != name)
            order.push_back(name);
    }
    std::mutex mutex;
    std::vector<std::string> order;
};

TEST_F(ManagerTest, QuitEndsEveryKindInOrderAndWaitsForAThreadThatIgnoresTheFirstAborts)
{
    // No wait between aborts beyond the least one.
    manager = std::make_unique<NetworkManager>(stubs.Makers(), std::chrono::milliseconds(0));
    QuitOrder order;
    NetworkServices* before = SetNetworkServices(&order);
    using Recording = QuitOrder::Journaling<TConnection>;
    using JournalStub = QuitOrder::Journaling<StubConnection>;
    manager->UseConnectionMakers(ConnectionMakers{
        .news = [&](TNNTPThread* thread) {
            return new JournalStub(order, manager->updateThread() ? "news" : "update", thread);
        },
        .mail = [&](TMailThread*, OSType) { return new Recording(order, "mail", nullptr); },
        .web = [&](THTTPThread*) { return new Recording(order, "http", nullptr); }});

    CAccountObject* account = accounts.Add();
    manager->getMailThread();
    manager->scheduleHTTPTask(new ActionTask([](ActionTask&) { return kNoErr; }));
    manager->getUpdateThread();
    manager->getPostProcessThread();
    manager->getBackgroundThread();
    // A news task that goes on through many aborts of its connection (as
    // one that retries its read would) and ends only then.
    constexpr int kAbortsIgnored = 12;
    std::atomic<bool> started{false};
    JobRecord& record = records.emplace_back();
    manager->scheduleNewsJob(new RecordingJob(record, new ActionTask([&](ActionTask& task) {
                                 started = true;
                                 StubConnection* stub = task.Stub();
                                 if (!stub)
                                     return OSErr(kNilPointerErr);
                                 WaitUntil([&] { return stub->aborts.load() >= kAbortsIgnored; },
                                           std::chrono::minutes(2));
                                 return OSErr(kNetAbortedErr);
                             })),
                             account, true);
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    {
        std::lock_guard lock(order.mutex);
        order.order.clear();
    }
    manager->safeDestroyThreads();
    // Quit came back only once the task had ended and its thread was gone.
    EXPECT_TRUE(record.failed.load());
    EXPECT_EQ(manager->nntpThread(0), nullptr);
    std::vector<std::string> seen;
    {
        std::lock_guard lock(order.mutex);
        seen = order.order;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"mail", "http", "update", "post", "background", "news"}));
    SetNetworkServices(before);
}

// Makes post-processing threads that note when quitting aborts them.
class MarkedPostProcessing : public NetworkServices {
public:
    class Worker : public TSetWorkerThread {
    public:
        void AbortCurrentOperation() override { aborted = true; }
        std::atomic<bool> aborted{false};
    };
    TSetWorkerThread* MakePostProcessThread() override
    {
        auto* worker = new Worker;
        latest = worker;
        return worker;
    }
    std::atomic<Worker*> latest{nullptr};
};

// A download that ends while quit is ending the news threads starts its
// post-processing, on a new thread in a slot quit has already emptied.
// Quit ends that thread too, before it returns.
TEST_F(ManagerTest, QuitEndsPostProcessingThatADownloadEndingInsideTheQuitStarted)
{
    manager = std::make_unique<NetworkManager>(stubs.Makers(), std::chrono::milliseconds(0));
    MarkedPostProcessing services;
    NetworkServices* before = SetNetworkServices(&services);
    CAccountObject* account = accounts.Add();
    ASSERT_NE(manager->getPostProcessThread(), nullptr);   // a slot the quit empties first

    std::atomic<bool> downloading{false};
    std::atomic<bool> postStarted{false};
    std::atomic<bool> postEnded{false};
    std::atomic<bool> startedAfterEmptying{false};
    JobRecord& record = records.emplace_back();
    manager->scheduleNewsJob(new RecordingJob(record, new ActionTask([&](ActionTask& task) {
                                 downloading = true;
                                 // The quit reaches the news threads only after
                                 // it has emptied the post-processing slots.
                                 StubConnection* stub = task.Stub();
                                 if (!stub || !stub->WaitForAbort(std::chrono::minutes(2)))
                                     return OSErr(kNetTimeoutErr);
                                 startedAfterEmptying = manager->postProcessThread(0) == nullptr;
                                 // The download's end starts its post-processing.
                                 manager->schedulePostProcessTask(new ActionTask([&](ActionTask&) {
                                     MarkedPostProcessing::Worker* mine = services.latest.load();
                                     postStarted = true;
                                     WaitUntil([&] { return mine->aborted.load(); }, std::chrono::minutes(2));
                                     postEnded = true;
                                     return OSErr(kNetAbortedErr);
                                 }));
                                 // Ends only once the post-processing runs.
                                 WaitUntil([&] { return postStarted.load(); }, std::chrono::minutes(2));
                                 return OSErr(kNetAbortedErr);
                             })),
                             account, true);
    ASSERT_TRUE(WaitUntil([&] { return downloading.load(); }));

    manager->safeDestroyThreads();
    EXPECT_TRUE(record.failed.load());
    EXPECT_TRUE(startedAfterEmptying.load());
    ASSERT_TRUE(postStarted.load());
    // Quit returned only after the late thread was ended and deleted.
    EXPECT_TRUE(postEnded.load()) << "post-processing runs on after the quit";
    for (std::size_t i = 0; i < NetworkManager::kPostProcessSlots; ++i)
        EXPECT_EQ(manager->postProcessThread(i), nullptr) << i;
    manager.reset();   // ends what a failed quit left, while the task's latches live
    SetNetworkServices(before);
}

// A news thread waiting in a socket read for a reply that never comes
// (the server went silent, also to the QUIT sent on the way out) does not
// hold the quit: the abort ends the read, and every later read of the
// ending thread ends at once, well before the reply time-out.
TEST_F(ManagerTest, QuitEndsANewsThreadWaitingInASocketReadForASilentServer)
{
    std::atomic<bool> silent{false};
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeNews(peer, [&](ScriptedPeer&, const std::string& line) {
            if (line == "LIST ACTIVE")
                silent = true;
            return silent.load();   // nothing is answered from here on
        });
    });
    CAccountObject* account = accounts.Add();
    const std::int16_t port = std::int16_t(server.Port());
    account->setValue(kPropAccountPort, 'shor', &port);
    JobRecord& record = records.emplace_back();
    // Real connections, no wait between aborts beyond the least one.
    manager = std::make_unique<NetworkManager>(ConnectionMakers{}, std::chrono::milliseconds(0));
    TNNTPThread* thread = manager->scheduleNewsJob(new RecordingJob(record, new CommandTask("LIST ACTIVE")), account, true);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return silent.load(); }, std::chrono::seconds(60)));

    // The cap is a safety net below the reply time-out: a quit held by the
    // read would only end with that time-out.
    static_assert(TConnection::kDefaultReplyTimeout > 60);
    std::future<void> quit = std::async(std::launch::async, [&] { manager->safeDestroyThreads(); });
    ASSERT_EQ(quit.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the quit waits for the read";
    EXPECT_TRUE(record.failed.load());
    EXPECT_EQ(manager->nntpThread(0), nullptr);
}

TEST_F(ManagerTest, TheBandwidthTimerStopsWhenNothingRuns)
{
    platform::MainLoopTimers timers;
    platform::MainLoopTimers::TimePoint now{};
    timers.SetClock([&] { return now; });
    std::optional<network::ScopedNetworkClocks> clocks(std::in_place, network::NetworkClocks{.timers = &timers});
    platform::MainThreadQueue::SetMainThread();
    int speeds = 0;
    const auto token = platform::NotificationCenter::Default().AddObserver(
        TConnection::kUpdateSpeedNotification, nullptr, [&](const platform::Notification&) { ++speeds; });

    TConnection::StartBandwidthTimer();
    EXPECT_TRUE(TConnection::BandwidthTimerRunning());
    now += std::chrono::milliseconds(499);
    EXPECT_EQ(timers.FireDue(), 0u);
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(timers.FireDue(), 1u);   // first firing after 0.5 s: nothing downloads
    EXPECT_FALSE(TConnection::BandwidthTimerRunning());
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(speeds, 0);
    platform::NotificationCenter::Default().RemoveObserver(token);
    TConnection::StopBandwidthTimer();
    clocks.reset();
}

}  // namespace
}  // namespace varn

namespace varn {
namespace {

using namespace test;

TEST(BandwidthTimer, FiresAfterHalfASecondThenEveryTwoWhileDownloading)
{
    auto defaults = std::make_unique<platform::UserDefaultsStore>(std::filesystem::path());
    platform::UserDefaultsStore::ReplaceStandard(defaults.get());
    platform::MainLoopTimers timers;
    platform::MainLoopTimers::TimePoint now{};
    timers.SetClock([&] { return now; });
    std::optional<network::ScopedNetworkClocks> clocks(std::in_place, network::NetworkClocks{.timers = &timers});
    platform::MainThreadQueue::SetMainThread();
    int speeds = 0;
    const auto token = platform::NotificationCenter::Default().AddObserver(
        TConnection::kUpdateSpeedNotification, nullptr, [&](const platform::Notification&) { ++speeds; });

    // The shared manager's thread keeps its account and its maker.
    static StubConnections stubs(true);
    static TestAccounts accounts;
    static JobRecord record;
    std::atomic<bool> started{false};
    NetworkManager& manager = NetworkManager::sharedNetworkManager();
    manager.UseConnectionMakers(stubs.Makers());
    TNNTPThread* thread = manager.scheduleNewsJob(new RecordingJob(record, BlockingTask(&started)), accounts.Add(), true);
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    EXPECT_EQ(manager.downloadsInProgress(), 1);

    TConnection::StartBandwidthTimer();
    now += std::chrono::milliseconds(500);
    EXPECT_EQ(timers.FireDue(), 1u);
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(speeds, 1);
    now += std::chrono::milliseconds(1999);
    EXPECT_EQ(timers.FireDue(), 0u);
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(timers.FireDue(), 1u);
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(speeds, 2);

    thread->AbortCurrentOperation();
    ASSERT_TRUE(WaitUntil([&] { return record.Ended() && !thread->IsBusy(); }));
    now += std::chrono::milliseconds(2000);
    EXPECT_EQ(timers.FireDue(), 1u);
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(speeds, 2);   // nothing runs: stopped without a post
    EXPECT_FALSE(TConnection::BandwidthTimerRunning());

    platform::NotificationCenter::Default().RemoveObserver(token);
    TConnection::StopBandwidthTimer();
    clocks.reset();
    manager.UseConnectionMakers({});
    platform::UserDefaultsStore::ReplaceStandard(nullptr);
}

}  // namespace
}  // namespace varn
