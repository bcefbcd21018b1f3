// Connects the shell's start-up and quit hooks (ShellServices) to the
// update and download schedules and the power events.
#pragma once

namespace varn {

struct ShellServices;
class PowerEvents;

// Fills setDownloadSchedule, scheduleAllNow, registerForPowerEvents,
// cancelSleepTimer and sleepIfPending; power must outlive the shell.
void ConnectScheduleAndPowerServices(ShellServices& services, PowerEvents& power);

// Installs the network engine's services of the shell: going online again
// arms the automatic header updates.  Once at start-up.
void InstallShellNetworkServices();

// The download schedule as the settings give it: a switch whose time is
// missing stays off.
void ApplyDownloadSchedule(bool startOn, const double* start, bool stopOn, const double* stop);

}  // namespace varn
