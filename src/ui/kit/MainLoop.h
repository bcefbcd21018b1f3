// Qt's event loop drives the platform's main-thread queue and main-loop
// timers.
//
// A post to the queue sets a flag; when the flag was clear it queues one Qt
// event.  That event runs queued closures for at most the slice budget
// (8 ms; a slice may overrun by the closure running when it ends) and
// queues itself again while closures remain, so input, painting and timers
// are served between slices however much the workers post.  One QTimer is
// armed for the timers' next due time and fires them.  Ticks and timers
// read the timers' clock, which tests replace.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

namespace varn::platform {
class MainThreadQueue;
class MainLoopTimers;
}  // namespace varn::platform

namespace varn::ui::kit {

class MainLoop {
public:
    static constexpr std::chrono::milliseconds kSliceBudget{8};

    // Connects the program's queue and timers to the running QApplication
    // (which must exist).  Call on the main thread; calling again first
    // uninstalls.
    static void install();
    static void install(platform::MainThreadQueue& queue, platform::MainLoopTimers& timers);
    // Disconnects; what is queued stays queued.
    static void uninstall();
    static bool installed();

    // The timers' clock moved (a test's fake clock): re-arms the timer.
    static void clockChanged();

    // What a closure or timer throws goes here (on the main thread);
    // without a handler it is written to standard error.  The closures
    // after it still run.
    static void setErrorHandler(std::function<void(std::exception_ptr)> handler);

    // Tests: called after every slice with its length, the number of
    // closures it ran, the longest of them and when (from the slice's
    // start) its last closure started, which is always within the budget.
    struct Slice {
        std::chrono::steady_clock::duration length;
        std::size_t ran;
        std::chrono::steady_clock::duration longest;
        std::chrono::steady_clock::duration lastStart;
    };
    static void setSliceObserver(std::function<void(const Slice&)> observer);

    // Ticks of 1/60 s on the timers' clock.
    static std::int64_t ticks();
};

}  // namespace varn::ui::kit
