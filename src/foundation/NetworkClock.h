// The clocks of the network engine: the millisecond clock that time-stamps
// rate and remaining-time samples, the tick counter (60 ticks a second) that
// times the blocking waits, and the local wall clock that the daily
// bandwidth schedule reads.  Each can be replaced by tests, which then move
// time forward instead of sleeping.  Replace them before other threads use
// them and restore them afterwards (null restores the system clock).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace varn::network {

// Milliseconds; by default the program's millisecond clock.
std::int64_t NowMilliseconds();
// Ticks of 1/60 second from a monotonic clock.
std::int64_t NowTicks();
// Seconds since 1970 (the wall clock), read by the daily schedule.
std::time_t NowWallClock();

using MillisecondClock = std::function<std::int64_t()>;
using WallClock = std::function<std::time_t()>;

void SetMillisecondClock(MillisecondClock clock);
void SetTickClock(MillisecondClock ticks);
void SetWallClock(WallClock clock);

inline constexpr std::int64_t kTicksPerSecond = 60;

}  // namespace varn::network
