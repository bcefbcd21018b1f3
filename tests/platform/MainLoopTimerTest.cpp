/*
 * Drives MainLoopTimers with a clock that moves only when a test moves it, so due times are exact
 * and nothing sleeps. Schedule returns an id for a closure, FireDue runs the closures that have
 * come due and returns their number, and Cancel withdraws one by its id. The last test adds a
 * second thread to catch a timer in the middle of firing.
 */
#include "platform/MainLoopTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace varn::platform;
using namespace std::chrono_literals;

namespace {

// The installed function reads the member through this, so a change of the time takes effect at
// once, and the object must stay in place while the timers ask for the time.
struct ManualClock {
    MainLoopTimers::TimePoint now{std::chrono::hours(1)};
    void Install(MainLoopTimers& timers)
    {
        timers.SetClock([this] { return now; });
    }
};

}  // namespace

TEST(MainLoopTimer, FiresDueTimersInDueOrder)
{
    MainLoopTimers timers;
    ManualClock clock;
    clock.Install(timers);
    std::vector<int> fired;
    timers.Schedule(300ms, [&] { fired.push_back(3); });
    timers.Schedule(100ms, [&] { fired.push_back(1); });
    timers.Schedule(200ms, [&] { fired.push_back(2); });
    EXPECT_EQ(timers.FireDue(), 0u);
    // At 199 ms only the 100 ms timer is due. The next step reaches 1199 ms, where the other two
    // fire by due time, although the 300 ms one was scheduled first.
    clock.now += 199ms;
    EXPECT_EQ(timers.FireDue(), 1u);
    clock.now += 1s;
    EXPECT_EQ(timers.FireDue(), 2u);
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(timers.PendingCount(), 0u);
    EXPECT_EQ(timers.Schedule(1ms, {}), 0u);
}

TEST(MainLoopTimer, CancelledTimersNeverFire)
{
    MainLoopTimers timers;
    ManualClock clock;
    clock.Install(timers);
    int fired = 0;
    auto id = timers.Schedule(10ms, [&] { ++fired; });
    EXPECT_TRUE(timers.IsScheduled(id));
    EXPECT_TRUE(timers.Cancel(id));
    EXPECT_FALSE(timers.Cancel(id));
    clock.now += 1s;
    EXPECT_EQ(timers.FireDue(), 0u);
    EXPECT_EQ(fired, 0);
}

TEST(MainLoopTimer, TimersScheduledWhileFiringWaitForTheNextDrain)
{
    MainLoopTimers timers;
    ManualClock clock;
    clock.Install(timers);
    int fired = 0;
    // The closure schedules itself with no delay while the clock stands still, so a drain that
    // also took new timers would never end.
    std::function<void()> again = [&] {
        ++fired;
        timers.Schedule(0ms, again);
    };
    timers.Schedule(0ms, again);
    EXPECT_EQ(timers.FireDue(), 1u);
    EXPECT_EQ(timers.FireDue(), 1u);
    EXPECT_EQ(fired, 2);
}

TEST(MainLoopTimer, AnEarlierTimerWakesTheLoop)
{
    MainLoopTimers timers;
    ManualClock clock;
    clock.Install(timers);
    int wakeUps = 0;
    timers.SetWakeUp([&] { ++wakeUps; });
    timers.Schedule(5s, [] {});
    timers.Schedule(9s, [] {});
    timers.Schedule(1s, [] {});
    // The 5 s timer wakes the loop as the first one and the 1 s timer because it is earlier; the 9
    // s timer changes nothing about the next due time.
    EXPECT_EQ(wakeUps, 2);
    EXPECT_EQ(timers.NextDue(), clock.now + 1s);
}

TEST(MainLoopTimer, CancelWaitsForATimerFiringOnAnotherThread)
{
    MainLoopTimers timers;
    ManualClock clock;
    clock.Install(timers);
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool release = false;
    std::atomic<bool> finished{false};
    auto id = timers.Schedule(0ms, [&] {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        finished = true;
    });
    std::thread loop([&] { timers.FireDue(); });
    {
        std::unique_lock lock(mutex);
        // Cancelling before the closure has started would simply remove the timer and prove
        // nothing.
        changed.wait(lock, [&] { return started; });
        release = true;
        changed.notify_all();
    }
    // The closure may still be running: Cancel returns only after it ended.
    EXPECT_FALSE(timers.Cancel(id));
    // The closure sets this as its last step, so a true value here shows that Cancel waited.
    EXPECT_TRUE(finished);
    loop.join();
}
