#include "network/DailyTime.h"

#include "foundation/ProgramDate.h"

namespace varn::network {

namespace {

std::tm LocalParts(std::time_t when)
{
    std::tm parts{};
    localtime_r(&when, &parts);
    return parts;
}

// The moment at the time of day on the day of now, dayOffset days later.
std::time_t At(const int timeOfDay[3], std::time_t now, int dayOffset)
{
    std::tm at = LocalParts(now);
    at.tm_mday += dayOffset;   // normalised by mktime
    at.tm_hour = timeOfDay[0];
    at.tm_min = timeOfDay[1];
    at.tm_sec = timeOfDay[2];
    at.tm_isdst = -1;
    return std::mktime(&at);
}

}  // namespace

void LocalTimeOfDay(double programDate, int out[3])
{
    const std::tm parts = LocalParts(std::time_t(kProgramEpochUnixSeconds + std::int64_t(programDate)));
    out[0] = parts.tm_hour;
    out[1] = parts.tm_min;
    out[2] = parts.tm_sec;
}

std::int64_t SecondsUntilLocalTime(const int timeOfDay[3], std::time_t now)
{
    std::time_t when = At(timeOfDay, now, 0);
    if (when != std::time_t(-1) && when <= now)
        when = At(timeOfDay, now, 1);   // the same local time tomorrow
    if (when == std::time_t(-1))
        return -1;
    return std::int64_t(when) - std::int64_t(now);
}

}  // namespace varn::network
