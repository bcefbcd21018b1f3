// Times of day in the local time zone, as the daily schedules (bandwidth
// limits, download start and stop) use them.
#pragma once

#include <cstdint>
#include <ctime>

namespace varn::network {

// The local hour, minute and second of a program date (seconds since 2001).
void LocalTimeOfDay(double programDate, int out[3]);

// Seconds from now to the next moment at the local hour, minute and second:
// today's when it is still ahead, else tomorrow's (a time reached this very
// second is tomorrow's, so a timer firing at it does not fire again at
// once).  -1 when the local time cannot be computed.
std::int64_t SecondsUntilLocalTime(const int timeOfDay[3], std::time_t now);

}  // namespace varn::network
