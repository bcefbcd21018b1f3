// The daily download start and stop: at the chosen time of day (local time)
// the start stops every connection and starts the first set with queued
// items, the stop stops every running connection; each re-arms itself for
// the next day.  Failures inside a start or stop are logged and the next
// day's timer is armed regardless.  Main thread only; the timers run on the
// main loop and the wall clock is the network engine's (tests replace it).
#pragma once

#include <cstdint>
#include <optional>

namespace varn {

class ShellNetwork;

namespace platform {
class MainLoopTimers;
}

class DownloadScheduleManager {
public:
    // The program's schedule, on the main loop's timers and the program's
    // network engine.
    static DownloadScheduleManager& sharedDownloadScheduleManager();

    DownloadScheduleManager(platform::MainLoopTimers& timers, ShellNetwork& network);
    ~DownloadScheduleManager();
    DownloadScheduleManager(const DownloadScheduleManager&) = delete;
    DownloadScheduleManager& operator=(const DownloadScheduleManager&) = delete;

    // Switch and time (a program date; only its local time of day counts).
    // The pending timer of that kind is cancelled and, when on, armed again.
    void initStartSchedule(bool on, double date);
    void initStopSchedule(bool on, double date);

    void beginStartTimer();
    void beginStopTimer();
    void killStartTimer();
    void killStopTimer();
    void handleStart();
    void handleStop();

    bool startScheduled() const { return fStartScheduled; }
    bool stopScheduled() const { return fStopScheduled; }
    bool startTimerPending() const { return fStartTimer != 0; }
    bool stopTimerPending() const { return fStopTimer != 0; }

    // Seconds from now (wall clock) to the next moment at the local time of
    // day; a time already reached today (or this very second) is tomorrow's.
    static std::int64_t SecondsUntil(const int timeOfDay[3], std::int64_t now);
    // The local hour, minute and second of a program date.
    static void TimeOfDay(double programDate, int out[3]);

private:
    std::uint64_t Arm(const int timeOfDay[3], bool start);

    platform::MainLoopTimers& fTimers;
    ShellNetwork& fNetwork;
    std::uint64_t fStartTimer = 0;
    std::uint64_t fStopTimer = 0;
    bool fStartScheduled = false;
    bool fStopScheduled = false;
    int fStartTime[3] = {0, 0, 0};
    int fStopTime[3] = {0, 0, 0};
};

}  // namespace varn
