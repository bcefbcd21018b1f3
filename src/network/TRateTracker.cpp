#include "network/TRateTracker.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/NetworkClock.h"
#include "foundation/ProgramDate.h"
#include "foundation/TMutex.h"
#include "network/DailyTime.h"
#include "platform/MainLoopTimer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "platform/UserNotifications.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>

namespace varn {

std::atomic<bool> TRateTracker::sLimitScheduled{false};
std::atomic<bool> TRateTracker::sLimitNow{false};
std::atomic<bool> TRateTracker::sOverridden{false};
int TRateTracker::sBeginSeconds[3] = {0, 0, 0};
int TRateTracker::sEndSeconds[3] = {0, 0, 0};
std::uint64_t TRateTracker::sScheduleTimer = 0;

namespace {


// The schedule's timer runs on the network's main-loop timers.
platform::MainLoopTimers& ScheduleTimers()
{
    return network::NetworkTimers();
}

std::tm LocalTime(std::time_t when)
{
    std::tm parts{};
    localtime_r(&when, &parts);
    return parts;
}


}  // namespace

TRateTracker::TRateTracker(std::int16_t limit) : fLimit(limit) {}

TRateTracker::~TRateTracker() = default;

void TRateTracker::Transferred(std::uint32_t bytes)
{
    if (bytes == 0)
        return;
    const std::uint32_t pending = fPending.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (pending < kSampleThreshold)
        return;
    // Whoever takes the pending bytes makes the sample; another thread that
    // added at the same moment finds the count already taken.
    const std::uint32_t taken = fPending.exchange(0, std::memory_order_relaxed);
    if (taken == 0)
        return;
    const std::int64_t now = network::NowMilliseconds();
    SMutexLock lock(fLock);
    try {
        // Bytes of the same millisecond share one sample, so that the 2,000
        // samples always span more than the one-second limit window, however
        // many small reads the connections make.
        if (!fSamples.empty() && fSamples.front().time >= now)
            fSamples.front().bytes += taken;
        else
            fSamples.push_front({now, taken});
    } catch (const std::bad_alloc&) {
        throw OSErr(kMemFullErr);
    }
    DropOldSamples(now);
}

void TRateTracker::DropOldSamples(std::int64_t now)
{
    if (fSamples.empty())
        return;
    if (now - fSamples.front().time > kSampleSpanMs) {
        fSamples.clear();
        fPending.store(0, std::memory_order_relaxed);
        return;
    }
    // Newest first: the old end is trimmed, so each sample is dropped once.
    while (fSamples.size() > kMaxSamples || now - fSamples.back().time > kSampleSpanMs)
        fSamples.pop_back();
}

float TRateTracker::RateOver(std::int64_t windowMs, std::int64_t now) const
{
    if (windowMs <= 0 || fSamples.empty())
        return 0.0f;
    const std::int64_t from = now - windowMs;
    double bytes = 0;
    std::size_t summed = 0;
    for (const DataTransfer& sample : fSamples) {
        if (sample.time <= from)
            break;
        bytes += sample.bytes;
        ++summed;
    }
    double divisor = double(windowMs);
    if (summed == fSamples.size()) {
        // The samples do not fill the window: divide by the time they span,
        // but never by less than a second.
        const std::int64_t age = now - fSamples.back().time;
        divisor = age > 500 ? double(age) : 1000.0;
    }
    return float((1000.0 / divisor) * (bytes / 1024.0));
}

float TRateTracker::GetRateAverage()
{
    return GetCurrentRate(kSampleSpanMs);
}

float TRateTracker::GetCurrentRate(std::int64_t windowMs)
{
    const std::int64_t now = network::NowMilliseconds();
    SMutexLock lock(fLock);
    return RateOver(windowMs, now);
}

bool TRateTracker::AllowData()
{
    {
        SMutexLock lock(fLock);
        if (fLimit == kNoLimit)
            return true;
    }
    // With the schedule on, the limits rest outside the window unless the
    // user picked one by hand.
    if (sLimitScheduled.load() && !sLimitNow.load() && !sOverridden.load())
        return true;
    const std::int64_t now = network::NowMilliseconds();
    SMutexLock lock(fLock);
    if (fLimit == kNoLimit || fSamples.empty())
        return true;
    // Over one second the divisor is never above 1,000 ms, so once the
    // bytes of that second reach the limit the answer is no: the walk
    // stops there and costs at most a second's worth of samples.
    const double limitBytes = double(fLimit) * 1024.0;
    double bytes = 0;
    for (const DataTransfer& sample : fSamples) {
        if (sample.time <= now - 1000)
            break;
        bytes += sample.bytes;
        if (bytes >= limitBytes)
            return false;
    }
    return RateOver(1000, now) < float(fLimit);
}

void TRateTracker::SetLimit(std::int16_t kbPerSecond)
{
    SMutexLock lock(fLock);
    fLimit = kbPerSecond < 0 ? kNoLimit : kbPerSecond;
}

std::int16_t TRateTracker::GetLimit()
{
    SMutexLock lock(fLock);
    return fLimit;
}

void TRateTracker::Reset()
{
    SMutexLock lock(fLock);
    fSamples.clear();
    fPending.store(0, std::memory_order_relaxed);
}

std::size_t TRateTracker::SampleCount()
{
    SMutexLock lock(fLock);
    return fSamples.size();
}

// ---- The daily schedule ----

void TRateTracker::SetOverridden(bool overridden)
{
    sOverridden.store(overridden);
    platform::UserDefaultsStore::Standard().SetObjectForKey(kOverriddenKey, platform::PropertyValue(overridden ? 1 : 0));
}

bool TRateTracker::Overridden()
{
    const bool overridden = platform::UserDefaultsStore::Standard().BoolForKey(kOverriddenKey);
    sOverridden.store(overridden);
    return overridden;
}

void TRateTracker::InitSchedule(bool on, double start, double end)
{
    sLimitScheduled.store(on);
    network::LocalTimeOfDay(start, sBeginSeconds);
    network::LocalTimeOfDay(end, sEndSeconds);
    StopScheduleTimer();
    if (on)
        StartScheduleTimer();
}

bool TRateTracker::LimitScheduledNow()
{
    bool applies = false;
    if (!Overridden() && sLimitScheduled.load()) {
        const int begin = sBeginSeconds[0] * 3600 + sBeginSeconds[1] * 60;
        const int end = sEndSeconds[0] * 3600 + sEndSeconds[1] * 60;
        const std::tm now = LocalTime(network::NowWallClock());
        const int t = now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec;
        if (begin < end)
            applies = begin <= t && t < end;
        else if (end < begin)
            applies = t >= begin || t < end;
    }
    sLimitNow.store(applies);
    return applies;
}

void TRateTracker::StartScheduleTimer()
{
    if (sScheduleTimer != 0)
        return;
    const bool applies = LimitScheduledNow();
    const int* boundary = applies ? sEndSeconds : sBeginSeconds;
    const std::int64_t seconds = network::SecondsUntilLocalTime(boundary, network::NowWallClock());
    if (seconds < 0)
        throw OSErr('nilP');
    const auto delay = std::chrono::milliseconds(seconds * 1000);
    sScheduleTimer = ScheduleTimers().Schedule(delay, [] { ScheduleTimer(); });
    if (sScheduleTimer == 0)
        throw OSErr('nilP');
}

void TRateTracker::StopScheduleTimer()
{
    if (sScheduleTimer != 0) {
        ScheduleTimers().Cancel(sScheduleTimer);
        sScheduleTimer = 0;
    }
    LimitScheduledNow();
}

bool TRateTracker::ScheduleTimerArmed()
{
    return sScheduleTimer != 0 && ScheduleTimers().IsScheduled(sScheduleTimer);
}

void TRateTracker::ScheduleTimer()
{
    sScheduleTimer = 0;   // this one-shot timer has fired
    SetOverridden(false);
    StopScheduleTimer();
    StartScheduleTimer();
    NotifyBandwidthLimitChange(sLimitNow.load());
    platform::NotificationCenter::Default().PostOnMainThread(kUpdateBandwidthMenuNotification);
}

void NotifyBandwidthLimitChange(bool limitsOn)
{
    if (!platform::UserDefaultsStore::Standard().BoolForKey("NCNotifyEnabled"))
        return;
    char stamp[64];
    const std::time_t now = network::NowWallClock();
    const std::tm parts = LocalTime(now);
    if (std::strftime(stamp, sizeof stamp, "%x %X", &parts) == 0)
        return;
    platform::UserNotification note;
    note.title = "Bandwidth Limits Changed";
    note.text = GetLocalizedCText(6215, limitsOn ? 5 : 6) + " " + stamp;
    platform::DeliverUserNotification(note);
}

}  // namespace varn
