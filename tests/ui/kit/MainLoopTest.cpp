// The main loop under Qt: workers' closures in order and in bounded
// slices with input and timers served between, main-loop timers on the
// fake clock, and the main-thread waits of workers.
#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"
#include "ui/kit/MainLoop.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>

#include <array>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varn::ui::kit {
namespace {

using platform::MainLoopTimers;
using platform::MainThreadQueue;

// Runs the Qt loop until done() or the (generous) deadline passes.
template <class Done>
bool SpinUntil(Done done, int milliseconds = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class KeyRecorder final : public QWidget {
public:
    std::function<void()> onKey;

protected:
    void keyPressEvent(QKeyEvent*) override
    {
        if (onKey)
            onKey();
    }
};

class SliceRecorder {
public:
    SliceRecorder()
    {
        MainLoop::setSliceObserver([this](const MainLoop::Slice& slice) { slices.push_back(slice); });
    }
    ~SliceRecorder() { MainLoop::setSliceObserver({}); }
    std::vector<MainLoop::Slice> slices;
};

TEST(MainLoopTest, PostsOfFourThreadsRunInEachThreadsOrderInBoundedSlicesWithInputAndTimersBetween)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25000;
    constexpr int kTotal = kThreads * kPerThread;
    SliceRecorder recorder;
    std::array<int, kThreads> lastSeen;
    lastSeen.fill(-1);
    int ran = 0;
    int outOfOrder = 0;
    std::atomic<std::uint64_t> sink{0};

    // The workers post while the main thread is busy joining them, so the
    // whole load is queued before the loop drains it.
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                MainThreadQueue::Shared().Post([&, t, i] {
                    if (i != lastSeen[t] + 1)
                        ++outOfOrder;
                    lastSeen[t] = i;
                    ++ran;
                    // A little work, so that the load needs many slices.
                    std::uint64_t x = std::uint64_t(i);
                    for (int k = 0; k < 300; ++k)
                        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                    sink += x;
                });
        });
    for (auto& worker : workers)
        worker.join();

    // An input event and a timer that is due on the fake clock, both
    // waiting behind the load.
    KeyRecorder widget;
    int ranAtKey = -1;
    int ranAtTimer = -1;
    widget.onKey = [&] { ranAtKey = ran; };
    QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    MainLoopTimers::Shared().Schedule(std::chrono::milliseconds(0), [&] { ranAtTimer = ran; });

    ASSERT_TRUE(SpinUntil([&] { return ran == kTotal && ranAtKey >= 0 && ranAtTimer >= 0; }));
    EXPECT_EQ(outOfOrder, 0);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(lastSeen[t], kPerThread - 1);
    EXPECT_GT(ranAtKey, 0);
    EXPECT_LT(ranAtKey, kTotal) << "the key press waited for the whole load";
    EXPECT_GT(ranAtTimer, 0);
    EXPECT_LT(ranAtTimer, kTotal) << "the due timer waited for the whole load";

    ASSERT_GT(recorder.slices.size(), 2u);
    std::size_t total = 0;
    for (const MainLoop::Slice& slice : recorder.slices) {
        total += slice.ran;
        // The slice starts no closure but its first once the budget is
        // spent, so it lasts at most the budget plus one closure (the
        // wall-clock length itself also counts any time the machine took
        // the thread away, even before the first closure).
        if (slice.ran > 1)
            EXPECT_LT(slice.lastStart, MainLoop::kSliceBudget);
        EXPECT_LE(slice.longest, slice.length);
    }
    EXPECT_EQ(total, std::size_t(kTotal));
}

TEST(MainLoopTest, AClosureThatThrowsIsReportedAndTheOthersStillRun)
{
    std::vector<std::string> errors;
    MainLoop::setErrorHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.push_back(e.what());
        }
    });
    int after = 0;
    std::thread worker([&] {
        MainThreadQueue::Shared().Post([] { throw std::runtime_error("broken"); });
        MainThreadQueue::Shared().Post([&] { ++after; });
    });
    worker.join();
    EXPECT_TRUE(SpinUntil([&] { return after == 1; }));
    MainLoop::setErrorHandler({});
    EXPECT_EQ(errors, std::vector<std::string>{"broken"});
}

TEST(MainLoopTest, TimersFollowTheFakeClockNotTheWallClock)
{
    int fired = 0;
    const std::int64_t ticksBefore = MainLoop::ticks();
    // Scheduled from a worker: the wake-up reaches the loop's timer.
    std::thread worker([&] { MainLoopTimers::Shared().Schedule(std::chrono::milliseconds(100), [&] { ++fired; }); });
    worker.join();
    SpinUntil([] { return false; }, 150);
    EXPECT_EQ(fired, 0) << "wall-clock time fired a fake-clock timer";
    test::FakeClock::advance(std::chrono::milliseconds(99));
    EXPECT_EQ(fired, 0);
    test::FakeClock::advance(std::chrono::milliseconds(1));
    EXPECT_EQ(fired, 1);
    // 100 ms is six ticks of 1/60 s.
    EXPECT_EQ(MainLoop::ticks() - ticksBefore, 6);

    // A timer due now fires through the loop itself.
    MainLoopTimers::Shared().Schedule(std::chrono::milliseconds(0), [&] { ++fired; });
    EXPECT_TRUE(SpinUntil([&] { return fired == 2; }, 5000));
}

TEST(MainLoopTest, RunAndWaitRunsInlineOnTheMainThreadAndThroughTheLoopFromWorkers)
{
    MainThreadQueue& queue = MainThreadQueue::Shared();
    bool inline_ = false;
    EXPECT_TRUE(platform::RunAndWait([&] { inline_ = true; }));
    EXPECT_TRUE(inline_);

    std::atomic<int> answer{-1};
    bool ranOnMain = false;
    std::thread worker([&] {
        answer = platform::RunAndWait([&] { ranOnMain = MainThreadQueue::InMainThread(); }) ? 1 : 0;
    });
    EXPECT_TRUE(SpinUntil([&] { return answer.load() >= 0; }, 10000));
    worker.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_TRUE(ranOnMain);
    EXPECT_FALSE(queue.QuittingBegan());
}

TEST(MainLoopTest, RunAndWaitAnswersNotRunOnceQuittingBegan)
{
    MainThreadQueue& queue = MainThreadQueue::Shared();
    std::atomic<int> ran{0};

    // A worker already waiting when quitting begins is released.
    std::atomic<int> blocked{-1};
    std::thread waiting([&] { blocked = platform::RunAndWait([&] { ++ran; }) ? 1 : 0; });
    while (queue.PendingCount() == 0)
        std::this_thread::yield();
    queue.BeginQuitting();
    waiting.join();
    EXPECT_EQ(blocked.load(), 0);

    // Later waits answer at once, without the loop running.
    std::atomic<int> later{-1};
    std::thread worker([&] { later = platform::RunAndWait([&] { ++ran; }) ? 1 : 0; });
    worker.join();
    EXPECT_EQ(later.load(), 0);
    EXPECT_FALSE(platform::RunAndWait([&] { ++ran; })) << "on the main thread too";

    // The released closure never runs.
    SpinUntil([&] { return queue.PendingCount() == 0; }, 5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), 0);
    queue.EndQuitting();
}

}  // namespace
}  // namespace varn::ui::kit
