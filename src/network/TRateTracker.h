// Transfer rates and bandwidth limits.
//
// A TRateTracker keeps time-stamped byte samples of the last three seconds
// (newest first, at most 2,000), gives rates in KB/s over a window and
// decides whether more data may be read under a KB/s limit.  Every
// connection has a download and an upload tracker; two process-wide
// trackers sum every connection's traffic.  Bytes are first added to a
// pending count without a lock; only when 100 bytes or more are pending does
// one sample go into the list, so a stream of 16 KB reads takes the lock
// once per read and a trickle of small reads is batched.
//
// The daily limit schedule (statics, main thread only): between the start
// and end times of day the limits apply; outside they do not.  A limit the
// user picks by hand ("BWOverridden") applies whatever the window until the
// next boundary of the window, where the override is cleared.
//
// Locking: fLock guards the samples and the limit and is a leaf lock: no
// other lock is taken and nothing outside this class is called while it is
// held.  The pending count is atomic.  The schedule statics are written on
// the main thread only; the answer that AllowData reads is atomic.
#pragma once

#include "foundation/TMutex.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>

namespace varn {

namespace platform {
class MainLoopTimers;
}

class TRateTracker {
public:
    // Samples older than this are dropped, and the average rate covers it.
    static constexpr std::int64_t kSampleSpanMs = 3000;
    static constexpr std::size_t kMaxSamples = 2000;
    // Bytes that must be pending before they become a sample.
    static constexpr std::uint32_t kSampleThreshold = 100;
    static constexpr std::int16_t kNoLimit = -1;

    explicit TRateTracker(std::int16_t limit = kNoLimit);
    virtual ~TRateTracker();

    TRateTracker(const TRateTracker&) = delete;
    TRateTracker& operator=(const TRateTracker&) = delete;

    // Counts bytes; makes a sample once 100 bytes or more are pending.
    void Transferred(std::uint32_t bytes);
    // The rate over three seconds, in KB/s.
    float GetRateAverage();
    // The rate over windowMs milliseconds, in KB/s.
    float GetCurrentRate(std::int64_t windowMs);
    // Whether a read may go ahead: no limit, the schedule says the limit
    // does not apply now, no samples, or the last second stayed below it.
    bool AllowData();
    void SetLimit(std::int16_t kbPerSecond);
    std::int16_t GetLimit();
    // Drops every sample and the pending count.
    void Reset();

    std::size_t SampleCount();
    std::uint32_t PendingBytes() const { return fPending.load(std::memory_order_relaxed); }

    // ---- The daily limit schedule (main thread) ----
    // start and end are program dates (seconds since 2001); only their local
    // time of day counts.  Stops the schedule timer and, when on, arms it.
    static void InitSchedule(bool on, double start, double end);
    // Whether the limits apply now; also stored for AllowData.  False while
    // the schedule is off or the user picked a limit by hand.
    static bool LimitScheduledNow();
    static void StartScheduleTimer();
    static void StopScheduleTimer();
    // The boundary of the window has come: clears the hand-picked override,
    // re-arms the timer, tells the user and the menus.
    static void ScheduleTimer();
    static bool ScheduleOn() { return sLimitScheduled.load(); }
    static bool LimitNow() { return sLimitNow.load(); }
    static bool ScheduleTimerArmed();

    // "BWOverridden": set when the user picks a limit from the bandwidth
    // menu, cleared at each boundary and by the preferences window.
    static void SetOverridden(bool overridden);
    static bool Overridden();


    // The user-defaults keys of the schedule and the override.
    static constexpr const char* kOverriddenKey = "BWOverridden";
    static constexpr const char* kUpdateBandwidthMenuNotification = "UpdateBandwidthMenu";

private:
    struct DataTransfer {
        std::int64_t time;
        std::uint32_t bytes;
    };

    // Both need fLock held.
    void DropOldSamples(std::int64_t now);
    float RateOver(std::int64_t windowMs, std::int64_t now) const;

    std::atomic<std::uint32_t> fPending{0};
    TMutex fLock;
    std::int16_t fLimit;
    std::deque<DataTransfer> fSamples;   // newest first

    static std::atomic<bool> sLimitScheduled;
    static std::atomic<bool> sLimitNow;
    static std::atomic<bool> sOverridden;
    static int sBeginSeconds[3];   // hour, minute, second of the start
    static int sEndSeconds[3];     // hour, minute, second of the end
    static std::uint64_t sScheduleTimer;
};

// The user notification told when the schedule switches the limits on or
// off: nothing unless "NCNotifyEnabled" is on.
void NotifyBandwidthLimitChange(bool limitsOn);

}  // namespace varn
