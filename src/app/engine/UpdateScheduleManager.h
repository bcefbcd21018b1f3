// The automatic header updates of subscriptions.  A pass runs five seconds
// after the schedule is armed and then every five minutes; each pass starts
// a quiet header update (on the update thread) for every subscription whose
// own interval has run out since its last update.  Offline, or with no sets,
// a pass arms no further one: going online arms the schedule again.
// Main thread only; the timers run on the main loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace varn {

class CMessageSetBase;

namespace platform {
class MainLoopTimers;
}

// What a pass reads of one set.
struct SubscriptionUpdateState {
    bool subscription = false;   // set type 7
    bool automatic = false;      // automatic updates on
    std::int16_t interval = 0;   // minutes
    bool onlyWhileOpen = false;
    bool open = false;
    bool updating = false;       // a header update runs now
    bool active = false;         // takes part in getting the latest headers
    std::uint32_t lastUpdate = 0;   // program date
};

class UpdateScheduleManager {
public:
    static constexpr std::chrono::seconds kFirstPassDelay{5};
    static constexpr int kPassMinutes = 5;

    // The program's schedule on the main loop's timers and the clock.
    static UpdateScheduleManager& sharedUpdateScheduleManager();

    // Tests give their own timers and program-date clock.
    UpdateScheduleManager(platform::MainLoopTimers& timers, std::function<std::uint32_t()> programDate);
    ~UpdateScheduleManager();
    UpdateScheduleManager(const UpdateScheduleManager&) = delete;
    UpdateScheduleManager& operator=(const UpdateScheduleManager&) = delete;

    // The next pass in 5 seconds (a pending one is cancelled).
    void scheduleAllNow();
    // The next pass in minutes (a pending one is cancelled).
    void scheduleUpdates(int minutes);
    void killTimer();
    // Runs one pass now.
    void scheduleJobs();
    bool timerPending() const;

    // Whether a pass at now starts an update of a set in this state: a
    // subscription with automatic updates, open when only-while-open is on,
    // not updating, taking part, whose whole minutes since its last update
    // (now strictly later) reach its interval, both read unsigned, so a
    // negative interval never runs out.
    static bool UpdateIsDue(const SubscriptionUpdateState& state, std::uint32_t now);
    // The state of a set as the pass reads it.
    static SubscriptionUpdateState StateOf(CMessageSetBase* set);

private:
    void Arm(std::chrono::milliseconds delay);

    platform::MainLoopTimers& fTimers;
    std::function<std::uint32_t()> fProgramDate;
    std::uint64_t fTimer = 0;
};

}  // namespace varn
