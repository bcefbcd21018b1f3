// The clocks of the network engine: the millisecond clock that time-stamps
// rate and remaining-time samples, the tick counter (60 ticks a second) that
// times the blocking waits, the local wall clock that the daily bandwidth
// schedule reads, and the main-loop timers that the bandwidth timer and the
// daily schedule's timer run on.  The four are one NetworkClocks: the engine
// context makes the system's the network's clocks at start-up, and a test
// replaces some for a scope (ScopedNetworkClocks) and then moves time
// forward instead of sleeping.  Replace them before other threads use them;
// a test that replaces the timers stops what it started on them before it
// puts the earlier ones back.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace varn::platform {
class MainLoopTimers;
}

namespace varn::network {

// Milliseconds; by default the program's millisecond clock.
std::int64_t NowMilliseconds();
// Ticks of 1/60 second from a monotonic clock.
std::int64_t NowTicks();
// Seconds since 1970 (the wall clock), read by the daily schedule.
std::time_t NowWallClock();
// The main-loop timers of the network's timers; by default the program's.
platform::MainLoopTimers& NetworkTimers();

using MillisecondClock = std::function<std::int64_t()>;
using WallClock = std::function<std::time_t()>;

// The network's clocks; an empty one is the system's.
struct NetworkClocks {
    MillisecondClock milliseconds{};
    MillisecondClock ticks{};
    WallClock wall{};
    platform::MainLoopTimers* timers = nullptr;
};

// The clocks in use, and making clocks the ones in use (answers the ones
// before).
NetworkClocks CurrentNetworkClocks();
NetworkClocks UseNetworkClocks(NetworkClocks clocks);

// Replaces the clocks given (the non-empty ones) for the life of the
// object, then puts back the ones before.
class ScopedNetworkClocks {
public:
    explicit ScopedNetworkClocks(NetworkClocks replacements);
    ~ScopedNetworkClocks();
    ScopedNetworkClocks(const ScopedNetworkClocks&) = delete;
    ScopedNetworkClocks& operator=(const ScopedNetworkClocks&) = delete;

private:
    NetworkClocks fPrevious;
};

inline constexpr std::int64_t kTicksPerSecond = 60;

}  // namespace varn::network
