// One-shot timers on the main loop.  Any thread schedules a closure to run
// after a delay; the main loop fires the timers that are due when it drains
// (FireDue), on the main thread, in the order of their due times.  A timer
// can be cancelled until it fires.
//
// The clock is injectable, so that tests move time forward instead of
// sleeping.  The program's event loop arms one system timer for NextDue and
// calls FireDue when it expires; the wake-up callback tells it that an
// earlier timer was scheduled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace varn::platform {

class MainLoopTimers {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using TimerID = std::uint64_t;
    using Task = std::function<void()>;
    using NowFunction = std::function<TimePoint()>;

    MainLoopTimers() = default;
    MainLoopTimers(const MainLoopTimers&) = delete;
    MainLoopTimers& operator=(const MainLoopTimers&) = delete;

    // The program's timers.
    static MainLoopTimers& Shared();

    // Schedules fn to run delay from now; answers the timer's ID (never 0).
    // An empty fn is not scheduled (0).
    TimerID Schedule(std::chrono::milliseconds delay, Task fn);
    // Cancels a timer that has not fired; true when it was pending.  When
    // the timer is firing on another thread, waits until it has run, so the
    // closure's captures may go away afterwards.  Cancelling from inside
    // the closure itself does not wait.
    bool Cancel(TimerID id);
    bool IsScheduled(TimerID id) const;
    std::size_t PendingCount() const;

    // Runs, on the calling thread, every timer due when the call began, in
    // due order; timers the closures schedule wait for the next call.
    // Answers how many ran.  A closure that throws has been removed; the
    // exception passes on.
    std::size_t FireDue();
    // The due time of the next timer, if any.
    std::optional<TimePoint> NextDue() const;

    // Replaces the clock (null restores the steady clock).
    void SetClock(NowFunction now);
    TimePoint Now() const;
    // Called (outside the lock) whenever a newly scheduled timer becomes the
    // earliest one.
    void SetWakeUp(std::function<void()> wakeUp);

private:
    struct Timer {
        TimerID id;
        Task fn;
    };

    mutable std::mutex fMutex;
    std::condition_variable fFired;
    std::multimap<TimePoint, Timer> fTimers;
    std::map<TimerID, TimePoint> fDueByID;
    TimerID fNextID = 1;
    TimerID fFiringID = 0;
    std::thread::id fFiringThread;
    NowFunction fNow;
    std::function<void()> fWakeUp;
};

}  // namespace varn::platform
