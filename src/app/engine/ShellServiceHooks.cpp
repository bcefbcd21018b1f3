/*
 * Binds the shell's service hooks to the shared schedule managers and to a PowerEvents object. The
 * schedule hook turns its optional times into pointers for ApplyDownloadSchedule, which sets the
 * start and stop schedules separately. The power hooks hold a reference to the caller's object,
 * while the update hook looks up its shared manager at each call.
 */
#include "app/engine/ShellServiceHooks.h"

#include "app/engine/ApplicationShell.h"
#include "app/engine/DownloadScheduleManager.h"
#include "app/engine/PowerEvents.h"
#include "app/engine/UpdateScheduleManager.h"

namespace varn {

void ShellNetworkServices::ScheduleAllUpdatesNow()
{
    UpdateScheduleManager::sharedUpdateScheduleManager().scheduleAllNow();
}

void ApplyDownloadSchedule(bool startOn, const double* start, bool stopOn, const double* stop)
{
    DownloadScheduleManager& schedule = DownloadScheduleManager::sharedDownloadScheduleManager();
    // With the switch on but no time, this passes false and 0.0.
    schedule.initStartSchedule(startOn && start != nullptr, start != nullptr ? *start : 0.0);
    schedule.initStopSchedule(stopOn && stop != nullptr, stop != nullptr ? *stop : 0.0);
}

void ConnectScheduleAndPowerServices(ShellServices& services, PowerEvents& power)
{
    services.setDownloadSchedule = [](bool startOn, std::optional<double> start, bool stopOn,
                                      std::optional<double> stop) {
        // The pointers refer to this lambda's own parameters, so they are good only during the
        // call.
        ApplyDownloadSchedule(startOn, start ? &*start : nullptr, stopOn, stop ? &*stop : nullptr);
    };
    services.scheduleAllNow = [] { UpdateScheduleManager::sharedUpdateScheduleManager().scheduleAllNow(); };
    services.registerForPowerEvents = [&power] { return power.registerForPowerEvents(); };
    services.cancelSleepTimer = [&power] { power.cancelSleepTimer(); };
    services.sleepIfPending = [&power] { power.sleepIfPending(); };
}

}  // namespace varn
