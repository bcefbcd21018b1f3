/*
 * Checks the queue that carries closures from any thread to the one that drains it. Post appends a
 * closure, and RunPending or WaitAndRunPending runs the queued ones on the calling thread and
 * returns how many ran. PostAndWait and RunAndWait block a worker until its closure has run or
 * been given up, so another thread has to drain meanwhile. On the recorded main thread they run
 * the closure directly, which is why the tests that use them call SetMainThread first.
 */
#include "platform/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace varn::platform;
using namespace std::chrono_literals;

TEST(MainThreadQueue, RecordsTheMainThread)
{
    MainThreadQueue::SetMainThread();
    EXPECT_TRUE(MainThreadQueue::InMainThread());
    // Starts as true, so the check fails unless the worker really wrote false.
    bool onWorker = true;
    std::thread([&] { onWorker = MainThreadQueue::InMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(MainThreadQueue, ClosuresFromEachThreadRunInPostingOrderOnTheDrainingThread)
{
    MainThreadQueue queue;
    constexpr int kPerWorker = 300;
    std::vector<int> seen[2];
    std::atomic<bool> wrongThread{false};
    const auto drainer = std::this_thread::get_id();
    std::atomic<int> ran{0};

    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPerWorker; ++i)
                queue.Post([&, w, i] {
                    if (std::this_thread::get_id() != drainer)
                        wrongThread = true;
                    // No lock guards these vectors: the closures are expected to run on the
                    // draining thread alone, and the workers only post.
                    seen[w].push_back(i);
                    ++ran;
                });
        });
    // One wait may return after any number of closures, so the loop goes by the running total, 600
    // for both workers.
    while (ran < 2 * kPerWorker)
        queue.WaitAndRunPending(10s);
    for (auto& t : workers)
        t.join();

    EXPECT_FALSE(wrongThread);
    // The two workers' closures may interleave freely; only the order within each worker is
    // promised.
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), std::size_t(kPerWorker));
        for (int i = 0; i < kPerWorker; ++i)
            EXPECT_EQ(s[std::size_t(i)], i);
    }
    EXPECT_EQ(queue.PendingCount(), 0u);
}

TEST(MainThreadQueue, ADrainRunsOnlyWhatWasQueuedWhenItBegan)
{
    MainThreadQueue queue;
    int second = 0;
    // The inner closure is posted during the first drain and has to wait for the second. Otherwise
    // a closure that keeps posting could hold the drain forever.
    queue.Post([&] { queue.Post([&] { ++second; }); });
    EXPECT_EQ(queue.RunPending(), 1u);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(queue.RunPending(), 1u);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(queue.RunPending(), 0u);
    // An empty closure is not queued at all, so a drain never has to call one.
    queue.Post(nullptr);
    EXPECT_EQ(queue.PendingCount(), 0u);
}

TEST(MainThreadQueue, AThrowingClosureLeavesTheRestQueuedInOrder)
{
    MainThreadQueue queue;
    std::vector<char> order;
    queue.Post([&] { order.push_back('a'); });
    queue.Post([] { throw std::runtime_error("boom"); });
    queue.Post([&] { order.push_back('c'); });
    queue.Post([&] { order.push_back('d'); });
    // The exception leaves the drain and the closure that threw is used up. The two behind it keep
    // their places, and a later post goes after them, which makes three for the next drain.
    EXPECT_THROW(queue.RunPending(), std::runtime_error);
    EXPECT_EQ(order, std::vector<char>{'a'});
    queue.Post([&] { order.push_back('e'); });
    EXPECT_EQ(queue.RunPending(), 3u);
    EXPECT_EQ(order, (std::vector<char>{'a', 'c', 'd', 'e'}));
}

TEST(MainThreadQueue, WakeUpIsCalledForEachPost)
{
    MainThreadQueue queue;
    std::atomic<int> wakeUps{0};
    queue.SetWakeUp([&] { ++wakeUps; });
    std::thread([&] {
        queue.Post([] {});
        queue.Post([] {});
    }).join();
    // Checked before any drain: the second post wakes the loop too, although a closure is already
    // waiting.
    EXPECT_EQ(wakeUps, 2);
    EXPECT_EQ(queue.RunPending(), 2u);
    // With a zero timeout and nothing queued the call returns instead of blocking.
    EXPECT_EQ(queue.WaitAndRunPending(0ms), 0u);
}

TEST(MainThreadQueue, PostAndWaitRunsOnTheMainThreadAndPassesFailuresBack)
{
    MainThreadQueue::SetMainThread();
    MainThreadQueue queue;
    bool ranAtOnce = false;
    // Nobody else drains this queue, so waiting here would never end; the closure has to run
    // inside the call.
    queue.PostAndWait([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);

    std::atomic<bool> workerDone{false};
    bool ranOnMain = false;
    bool failurePassed = false;
    std::thread worker([&] {
        queue.PostAndWait([&] { ranOnMain = MainThreadQueue::InMainThread(); });
        try {
            // The closure throws on the main thread, but the exception comes out here in the
            // waiting worker. It must not leave the drain below, which has no handler.
            queue.PostAndWait([] { throw std::runtime_error("no"); });
        } catch (const std::runtime_error&) {
            failurePassed = true;
        }
        workerDone = true;
    });
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The worker's calls finish only if this thread keeps draining; the short timeout lets the
    // loop look at the flag again.
    while (!workerDone && std::chrono::steady_clock::now() < end)
        queue.WaitAndRunPending(10ms);
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(failurePassed);
}

TEST(MainThreadQueue, ABudgetedDrainStopsAfterTheClosureThatSpentTheBudgetAndKeepsTheRestInOrder)
{
    // A clock of the test's: only the third closure moves it on.
    std::chrono::steady_clock::time_point now{};
    // The budget is looked at between closures. The first two take no time, and the third moves
    // the clock 5 ms, past the 4 ms allowed, but is not cut short: three have run and three
    // remain.
    MainThreadQueue queue([&now] { return now; });
    std::vector<int> ran;
    for (int i = 0; i < 6; ++i)
        queue.Post([&ran, &now, i] {
            ran.push_back(i);
            if (i == 2)
                now += 5ms;
        });
    // The third closure spends the budget: the drain ends after it.
    EXPECT_EQ(queue.RunPending(std::chrono::milliseconds(4)), 3u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(queue.PendingCount(), 3u);
    EXPECT_EQ(queue.RunPending(std::chrono::seconds(10)), 3u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // A zero budget runs exactly one closure.
    queue.Post([&] { queue.Post([&ran] { ran.push_back(100); }); });
    // The closure posted before this one queues its 100 only when it runs, so 100 lands behind
    // this 6. The next drain therefore runs two, in the order 6, 100.
    queue.Post([&ran] { ran.push_back(6); });
    EXPECT_EQ(queue.RunPending(std::chrono::steady_clock::duration::zero()), 1u);
    EXPECT_EQ(queue.RunPending(std::chrono::seconds(10)), 2u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 100}));

    // A closure that throws is counted as run; the rest stay queued.
    queue.Post([] { throw std::runtime_error("no"); });
    queue.Post([&ran] { ran.push_back(7); });
    EXPECT_THROW(queue.RunPending(std::chrono::seconds(10)), std::runtime_error);
    EXPECT_EQ(queue.PendingCount(), 1u);
}

TEST(MainThreadQueue, RunAndWaitAnswersWhetherItRanAndNotRunOnceQuittingBegan)
{
    MainThreadQueue::SetMainThread();
    MainThreadQueue queue;
    bool inlineRan = false;
    EXPECT_TRUE(queue.RunAndWait([&] { inlineRan = true; }));
    EXPECT_TRUE(inlineRan);

    // -1 stands for no answer yet, 1 for a closure that ran and 0 for one that did not.
    std::atomic<int> answer{-1};
    std::atomic<int> ran{0};
    std::thread worker([&] { answer = queue.RunAndWait([&] { ++ran; }) ? 1 : 0; });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (answer < 0 && std::chrono::steady_clock::now() < end)
        queue.WaitAndRunPending(10ms);
    worker.join();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(ran, 1);

    // Blocked when quitting begins: released with "not run", and its
    // closure never runs.
    answer = -1;
    std::thread blocked([&] { answer = queue.RunAndWait([&] { ++ran; }) ? 1 : 0; });
    // Quitting must not begin before the closure is in the queue, or the worker would be refused
    // at the door instead of being released from its wait.
    while (queue.PendingCount() == 0)
        std::this_thread::yield();
    queue.BeginQuitting();
    blocked.join();
    EXPECT_EQ(answer, 0);
    // A further drain shows that the closure of the released worker was really given up and not
    // just left behind.
    queue.RunPending();
    EXPECT_EQ(ran, 1);
    // Afterwards: at once, on any thread.
    std::thread later([&] { answer = queue.RunAndWait([&] { ++ran; }) ? 1 : 0; });
    later.join();
    EXPECT_EQ(answer, 0);
    // The main thread is refused as well: while quitting, even the direct call made at the top of
    // this test does not run its closure.
    EXPECT_FALSE(queue.RunAndWait([&] { ++ran; }));
    // A worker's PostAndWait no longer waits either.
    std::thread posting([&] { queue.PostAndWait([&] { ++ran; }); });
    posting.join();
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_EQ(ran, 1);
    // Quitting can be taken back, after which closures run again.
    queue.EndQuitting();
    EXPECT_TRUE(queue.RunAndWait([&] { ++ran; }));
}

TEST(MainThreadQueue, RunAndWaitPassesFailuresBack)
{
    MainThreadQueue::SetMainThread();
    MainThreadQueue queue;
    std::atomic<bool> passed{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            // An exception is the third outcome beside true and false: the caller gets it in place
            // of an answer.
            queue.RunAndWait([] { throw std::runtime_error("no"); });
        } catch (const std::runtime_error&) {
            passed = true;
        }
        // Set after the handler, so the draining loop ends whether or not the exception arrived.
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < end)
        queue.WaitAndRunPending(10ms);
    worker.join();
    EXPECT_TRUE(passed);
}

TEST(MainThreadQueue, DroppedClosuresNeverRunAndReleaseTheirWaiters)
{
    MainThreadQueue::SetMainThread();
    MainThreadQueue queue;
    int ran = 0;
    queue.Post([&] { ++ran; });
    queue.Post([&] { ++ran; });
    std::atomic<int> answer{-1};
    std::thread blocked([&] { answer = queue.RunAndWait([&] { ++ran; }) ? 1 : 0; });
    // Two closures are already queued, so a count of three means that the worker's has joined them
    // and will be dropped too.
    while (queue.PendingCount() < 3)
        std::this_thread::yield();
    EXPECT_EQ(queue.DropPending(), 3u);
    blocked.join();
    // A dropped closure gives its waiter the same answer as quitting does, but the queue goes on
    // accepting work.
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(queue.RunPending(), 0u);
    EXPECT_EQ(ran, 0);
    // The queue works on as before.
    queue.Post([&] { ++ran; });
    EXPECT_EQ(queue.RunPending(), 1u);
    EXPECT_EQ(ran, 1);
}
