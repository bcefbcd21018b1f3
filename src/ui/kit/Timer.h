// A timer of the windows on the main loop's timers: one-shot or repeating,
// cancelled when it goes away.  It runs on platform::MainLoopTimers, so a
// test that replaces that clock moves every timer and tick of the windows.
#pragma once

#include "platform/MainLoopTimer.h"

#include <chrono>
#include <functional>
#include <memory>

namespace varn::ui::kit {

class Timer {
public:
    using Task = std::function<void()>;

    explicit Timer(platform::MainLoopTimers& timers = platform::MainLoopTimers::Shared());
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Runs fn once after the interval (replacing whatever was armed).
    void startOneShot(std::chrono::milliseconds interval, Task fn);
    // Runs fn every interval until stopped; the next run is armed before fn
    // runs, so fn may stop or restart the timer.
    void startRepeating(std::chrono::milliseconds interval, Task fn);
    void stop();
    bool isActive() const;

    // The clock the timer runs on (for elapsed times measured with it).
    platform::MainLoopTimers::TimePoint now() const { return fTimers.Now(); }

private:
    void arm();

    platform::MainLoopTimers& fTimers;
    platform::MainLoopTimers::TimerID fID = 0;
    std::chrono::milliseconds fInterval{0};
    bool fRepeats = false;
    // Shared with the armed closure, so a run after stop() (already firing
    // on the main loop) sees the new generation and does nothing.
    std::shared_ptr<Task> fTask;
};

}  // namespace varn::ui::kit
