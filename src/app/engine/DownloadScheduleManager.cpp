/*
 * Runs two independent daily timers, one for the start and one for the stop, each with its own
 * switch, time of day and timer id. The init methods store the settings and arm; when a timer
 * fires, its handler clears the id, does its work and arms again for the next occurrence. An id of
 * 0 means that no timer is pending, and the begin methods rely on this to avoid arming twice.
 */
#include "app/engine/DownloadScheduleManager.h"

#include "app/engine/ApplicationShell.h"
#include "app/engine/UNotify.h"
#include "foundation/NetworkClock.h"
#include "network/DailyTime.h"
#include "platform/MainLoopTimer.h"
#include "sets/CMessageSetList.h"
#include "store/ErrorLog.h"

#include <chrono>
#include <ctime>

namespace varn {

DownloadScheduleManager& DownloadScheduleManager::sharedDownloadScheduleManager()
{
    // Declared before the manager, which keeps a reference to it; statics are destroyed in reverse
    // order, so the network also outlives the manager.
    static ShellNetwork network;
    static DownloadScheduleManager manager(platform::MainLoopTimers::Shared(), network);
    return manager;
}

DownloadScheduleManager::DownloadScheduleManager(platform::MainLoopTimers& timers, ShellNetwork& network)
    : fTimers(timers), fNetwork(network)
{
}

DownloadScheduleManager::~DownloadScheduleManager()
{
    // The scheduled callbacks capture this, so no timer may stay pending after destruction.
    killStartTimer();
    killStopTimer();
}

void DownloadScheduleManager::TimeOfDay(double programDate, int out[3])
{
    network::LocalTimeOfDay(programDate, out);
}

std::int64_t DownloadScheduleManager::SecondsUntil(const int timeOfDay[3], std::int64_t now)
{
    const std::int64_t seconds = network::SecondsUntilLocalTime(timeOfDay, std::time_t(now));
    // A local time that cannot be computed: try again in a day.
    return seconds >= 0 ? seconds : 24 * 3600;
}

std::uint64_t DownloadScheduleManager::Arm(const int timeOfDay[3], bool start)
{
    const std::int64_t seconds = SecondsUntil(timeOfDay, std::int64_t(network::NowWallClock()));
    return fTimers.Schedule(std::chrono::seconds(seconds), [this, start] {
        if (start)
            handleStart();
        else
            handleStop();
    });
}

void DownloadScheduleManager::initStartSchedule(bool on, double date)
{
    fStartScheduled = on;
    TimeOfDay(date, fStartTime);
    // The old timer must go first: beginStartTimer does nothing while an id is set, and the old
    // time would stay in force.
    killStartTimer();
    if (on)
        beginStartTimer();
}

void DownloadScheduleManager::initStopSchedule(bool on, double date)
{
    fStopScheduled = on;
    TimeOfDay(date, fStopTime);
    killStopTimer();
    if (on)
        beginStopTimer();
}

void DownloadScheduleManager::beginStartTimer()
{
    if (fStartTimer == 0)
        fStartTimer = Arm(fStartTime, true);
}

void DownloadScheduleManager::beginStopTimer()
{
    if (fStopTimer == 0)
        fStopTimer = Arm(fStopTime, false);
}

void DownloadScheduleManager::killStartTimer()
{
    if (fStartTimer != 0) {
        fTimers.Cancel(fStartTimer);
        fStartTimer = 0;
    }
}

void DownloadScheduleManager::killStopTimer()
{
    if (fStopTimer != 0) {
        fTimers.Cancel(fStopTimer);
        fStopTimer = 0;
    }
}

void DownloadScheduleManager::handleStart()
{
    // The id of the timer that just fired is still set; without clearing it, the re-arming below
    // would do nothing.
    killStartTimer();
    try {
        fNetwork.stopAllConnections();
        if (gMessageSets != nullptr && gMessageSets->InitiateDownload())
            UNotify::AutoStartDownload();
    } catch (...) {
        LogCurrentException("The scheduled download could not start");
    }
    if (fStartScheduled)
        beginStartTimer();
}

void DownloadScheduleManager::handleStop()
{
    killStopTimer();
    bool running = false;
    try {
        running = fNetwork.connectionRunning();
    } catch (...) {
        // If the state cannot be determined, nothing is stopped today, but the timer is still
        // armed again.
        running = false;
    }
    if (running) {
        try {
            fNetwork.stopAllConnections();
            if (gMessageSets != nullptr)
                gMessageSets->ConnectionsAllStopped();
        } catch (...) {
            LogCurrentException("The scheduled download could not be stopped");
        }
        // Sent after a failed stop too, since the exception has been handled above.
        UNotify::AutoKillDownload();
    }
    if (fStopScheduled)
        beginStopTimer();
}

}  // namespace varn
