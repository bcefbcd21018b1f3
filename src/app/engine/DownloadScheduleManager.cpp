#include "app/engine/DownloadScheduleManager.h"

#include "app/engine/ApplicationShell.h"
#include "app/engine/UNotify.h"
#include "network/NetworkClock.h"
#include "platform/MainLoopTimer.h"
#include "sets/CMessageSetList.h"
#include "store/ErrorLog.h"

#include <chrono>
#include <ctime>

namespace varn {

namespace {

// Seconds from 1970 to the program dates' origin, 2001-01-01 00:00:00 GMT.
constexpr double kProgramDateOrigin = 978307200.0;

}  // namespace

DownloadScheduleManager& DownloadScheduleManager::sharedDownloadScheduleManager()
{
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
    killStartTimer();
    killStopTimer();
}

void DownloadScheduleManager::TimeOfDay(double programDate, int out[3])
{
    const std::time_t when = std::time_t(programDate + kProgramDateOrigin);
    std::tm parts{};
    localtime_r(&when, &parts);
    out[0] = parts.tm_hour;
    out[1] = parts.tm_min;
    out[2] = parts.tm_sec;
}

std::int64_t DownloadScheduleManager::SecondsUntil(const int timeOfDay[3], std::int64_t now)
{
    const std::time_t current = std::time_t(now);
    std::tm at{};
    localtime_r(&current, &at);
    at.tm_hour = timeOfDay[0];
    at.tm_min = timeOfDay[1];
    at.tm_sec = timeOfDay[2];
    at.tm_isdst = -1;
    std::time_t target = std::mktime(&at);
    // A time reached this very second counts as passed: the timer that fires
    // at it re-arms for tomorrow instead of firing again at once.
    if (target <= current) {
        localtime_r(&current, &at);
        at.tm_mday += 1;   // normalised by mktime; the same local time tomorrow
        at.tm_hour = timeOfDay[0];
        at.tm_min = timeOfDay[1];
        at.tm_sec = timeOfDay[2];
        at.tm_isdst = -1;
        target = std::mktime(&at);
    }
    if (target == std::time_t(-1))
        return 24 * 3600;
    return std::int64_t(target) - now;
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
        UNotify::AutoKillDownload();
    }
    if (fStopScheduled)
        beginStopTimer();
}

}  // namespace varn
