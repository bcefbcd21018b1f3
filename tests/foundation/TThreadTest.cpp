/*
 * Checks starting, stopping and restarting a thread, a stop from inside it, and the main-thread
 * test. A helper thread runs a body given by the test and can wait on a gate, which is a flag
 * guarded by a condition. Stop requests the end and calls WakeForStop, whose broadcast makes a
 * waiting body look at the request again. Where a test depends on the thread being inside its
 * body, a promise signals that before the test goes on, so no test relies on sleeping.
 */
#include "foundation/TCondition.h"
#include "foundation/TThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

using namespace varn;

namespace {

// Runs a given body; WakeForStop opens the stop gate when wakeOnStop is set.
class TestThread : public TThread {
public:
    explicit TestThread(std::function<void(TestThread&)> body, bool wakeOnStop = true)
        : fBody(std::move(body)), fWakeOnStop(wakeOnStop)
    {
    }
    // The gate is opened first, since a body in WaitForGate does not react to a stop. Stop has to
    // be called here and not left to the base class: by then fBody and fGate would be gone while
    // Run might still be using them.
    ~TestThread() override
    {
        OpenGate();
        Stop();
    }

    // Blocks until the stop is requested (or the gate is opened by hand).
    void WaitForStop()
    {
        // The conditions are tested under the lock and again after each wake, as a wait may end
        // for no reason. WakeForStop takes the same lock, so its broadcast cannot fall between the
        // test and the wait.
        SMutexLock lock(fGate);
        while (!StopRequested() && !fGateOpen)
            fGate.Wait();
    }
    // Blocks until the gate is opened by hand, ignoring stop requests.
    void WaitForGate()
    {
        SMutexLock lock(fGate);
        while (!fGateOpen)
            fGate.Wait();
    }
    void OpenGate()
    {
        SMutexLock lock(fGate);
        fGateOpen = true;
        fGate.Broadcast();
    }

    // Atomic because the test reads these while the thread may still be running.
    std::atomic<int> runs{0};
    std::atomic<int> wakes{0};
    std::atomic<pthread_t> idInside{};

protected:
    void Run() override
    {
        ++runs;
        // Stored before the body runs, so once the body has signalled, the test can compare it
        // with GetThreadID.
        idInside = pthread_self();
        fBody(*this);
    }
    void WakeForStop() override
    {
        // Counts the call even when no broadcast follows.
        ++wakes;
        if (fWakeOnStop) {
            SMutexLock lock(fGate);
            fGate.Broadcast();
        }
    }

private:
    std::function<void(TestThread&)> fBody;
    bool fWakeOnStop;
    TCondition fGate;
    bool fGateOpen = false;
};

}  // namespace

TEST(TThread, StopWithoutAThreadDoesNothing)
{
    TestThread thread([](TestThread&) {});
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetThreadID(), pthread_t{});
    EXPECT_EQ(thread.runs, 0);
}

TEST(TThread, HoweverRunEndsTheThreadIsReapedAndCanStartAgain)
{
    const struct {
        const char* name;
        std::function<void()> ending;
    } cases[] = {
        {"returns", [] {}},
        {"throws an integer", [] { throw -108; }},
        {"throws an exception", [] { throw std::runtime_error("x"); }},
        {"exits the thread", [] { pthread_exit(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> finished{0};
        TestThread thread([&](TestThread&) {
            // Counted before the ending, because three of the four endings never come back from
            // it.
            ++finished;
            c.ending();
        });
        // Stop follows Start at once, yet finished equals the round: a body that has been started
        // runs even if the stop comes early. The second round shows that an ended thread leaves
        // nothing behind that blocks a new start.
        for (int round = 1; round <= 2; ++round) {
            thread.Start();
            EXPECT_TRUE(thread.Stop());
            EXPECT_FALSE(thread.IsRunning());
            EXPECT_EQ(thread.GetThreadID(), pthread_t{});
            EXPECT_EQ(finished, round);
        }
    }
}

TEST(TThread, StopWakesTheThreadAndWaitsForItsEnd)
{
    std::promise<void> inside;
    bool sawStop = false;
    TestThread thread([&](TestThread& self) {
        inside.set_value();
        self.WaitForStop();
        sawStop = self.StopRequested();
    });
    thread.Start();
    // Without this wait, Stop could come before the body has reached its wait, and the wake would
    // not be tested.
    inside.get_future().wait();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(pthread_equal(thread.GetThreadID(), thread.idInside.load()));

    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.wakes, 1);
    EXPECT_TRUE(sawStop);   // written before Run returned; Stop joined
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetThreadID(), pthread_t{});
}

TEST(TThread, StopGivesUpAfterItsTimeLimitWhileTheThreadKeepsRunning)
{
    std::promise<void> inside;
    TestThread thread(
        [&](TestThread& self) {
            inside.set_value();
            self.WaitForGate();
        },
        /*wakeOnStop=*/false);
    thread.Start();
    inside.get_future().wait();

    // The body waits only for the gate, so the time limit must run out. Stop then returns false
    // and keeps the thread ID and the request, which lets the second Stop finish the job once the
    // gate is open.
    EXPECT_FALSE(thread.Stop(std::chrono::milliseconds(1)));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.StopRequested());
    EXPECT_NE(thread.GetThreadID(), pthread_t{});

    thread.OpenGate();
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
}

TEST(TThread, StopOnItselfEndsTheThreadAndReleasesItsLocks)
{
    TMutex mutex;
    std::atomic<bool> beforeStop{false};
    std::atomic<bool> afterStop{false};
    TestThread thread([&](TestThread& self) {
        // Stop called on its own thread does not return. The stack is unwound instead, which runs
        // this lock's destructor; otherwise the mutex would stay locked for good.
        SMutexLock lock(mutex);
        beforeStop = true;
        self.Stop();
        afterStop = true;
    });
    thread.Start();
    EXPECT_TRUE(thread.Stop());
    EXPECT_TRUE(beforeStop);
    EXPECT_FALSE(afterStop);
    // 0 means that the lock was obtained, so it has to be released again.
    EXPECT_EQ(mutex.TryLock(), 0);
    mutex.Unlock();
}

// The main thread is process-wide and cannot be unset, and other tests in
// this binary set it; the checks run in a freshly started copy of the test
// binary (the thread-safe death-test style re-executes it) so that they see
// a process in which nothing has set it yet.
TEST(TThread, InMainThreadIsFalseEverywhereUntilSetMainThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each failed check sets its own bit in the exit code: 9 would mean the first and the last, 0
    // means that all passed. On the other thread the answer starts as true, so before
    // SetMainThread a missing result would count as a failure.
    EXPECT_EXIT(
        {
            auto onOtherThread = [] {
                bool answer = true;
                std::thread other([&] { answer = TThread::InMainThread(); });
                other.join();
                return answer;
            };
            int failed = 0;
            failed |= TThread::InMainThread() ? 1 : 0;
            failed |= onOtherThread() ? 2 : 0;
            TThread::SetMainThread();
            failed |= TThread::InMainThread() ? 0 : 4;
            failed |= onOtherThread() ? 8 : 0;
            std::_Exit(failed);
        },
        testing::ExitedWithCode(0), "");
}
