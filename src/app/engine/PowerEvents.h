// Quitting or putting the computer to sleep when all downloads are done,
// keeping the system from sleeping while connections run, and keeping it
// awake for the length of a download.
//
// Quit when done: each progress refresh asks autoQuitIfDone; with nothing
// running, nothing stopped by hand or paused, and the set list reporting
// all downloads done, the program quits once a check finds the user idle
// for 10 seconds ("QuitWhenDone").  Sleep when done ("SleepWhenDone"): the
// same moment arms a 35-second timer; when it fires with no connection
// running and the user idle for 60 seconds the computer is suspended.  A
// user whose idle time cannot be told counts as active: nothing quits or
// suspends on a guess.
//
// "PreventSleep": while a connection runs (paused ones do not count) a
// sleep inhibitor is held.  suppressAppNap/allowAppNap hold an idle
// inhibitor from the start of download progress to its end.
//
// Main thread only; the timer runs on the main loop.
#pragma once

#include "app/engine/PowerService.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace varn {

class ShellNetwork;

namespace platform {
class MainLoopTimers;
}

class PowerEvents {
public:
    static constexpr const char* kQuitWhenDoneKey = "QuitWhenDone";
    static constexpr const char* kSleepWhenDoneKey = "SleepWhenDone";
    static constexpr const char* kPreventSleepKey = "PreventSleep";
    static constexpr const char* kNoSleepNotification = "NoSleep";
    static constexpr double kQuitIdleSeconds = 10;
    static constexpr double kSleepIdleSeconds = 60;
    static constexpr std::int64_t kSleepDelaySeconds = 35;
    // The power messages: may the system sleep (idle sleep, refusable), the
    // system will sleep (not refusable).
    static constexpr std::uint32_t kCanSystemSleep = 0xE0000270;
    static constexpr std::uint32_t kSystemWillSleep = 0xE0000280;

    enum class SleepAnswer { kNone, kAllow, kRefuse };

    // terminate asks the program to quit (the normal quit follows); power
    // is the system's power management.
    PowerEvents(ShellNetwork& network, platform::MainLoopTimers& timers, std::function<void()> terminate,
                PowerService& power);
    ~PowerEvents();
    PowerEvents(const PowerEvents&) = delete;
    PowerEvents& operator=(const PowerEvents&) = delete;

    // True when the program is quitting.
    bool autoQuitIfDone();
    void scheduleSleep();
    void sleepIfDone();
    // "NoSleep": sleeping when done was switched off.
    void noSleep();

    // Registration with the system's power management; false when it cannot
    // be reached (sleep is then never refused).
    bool registerForPowerEvents();
    bool registered() const { return fRegistered; }
    // The answer to a power message: refuse idle sleep while "PreventSleep"
    // is on and a connection runs.
    SleepAnswer sleepCallback(std::uint32_t messageType);
    // Holds or releases the sleep inhibitor as sleepCallback would answer.
    void refreshSleepInhibitor();
    bool holdsSleepInhibitor() const { return fSleepInhibitor != nullptr; }

    void suppressAppNap();
    void allowAppNap();
    bool holdsActivity() const { return fActivity != nullptr; }

    // At quit: the pending timer goes; a pending sleep happens now when the
    // user has been idle for more than 60 seconds.
    void cancelSleepTimer();
    void sleepIfPending();

    bool waitingToSleep() const { return fWaitingToSleep; }
    bool sleepTimerPending() const { return fSleepTimer != 0; }

private:
    // The user's idle seconds; 0 (active) when unknown.
    double IdleSeconds();
    void PutComputerToSleep();

    ShellNetwork& fNetwork;
    platform::MainLoopTimers& fTimers;
    PowerService& fPower;
    std::function<void()> fTerminate;
    std::uint64_t fSleepTimer = 0;
    bool fWaitingToSleep = false;
    bool fRegistered = false;
    bool fInhibitRefused = false;
    std::unique_ptr<PowerService::Inhibitor> fSleepInhibitor;
    std::unique_ptr<PowerService::Inhibitor> fActivity;
    std::uint64_t fNoSleepObserver = 0;
};

}  // namespace varn
