// Connects the shell's start-up and quit hooks (ShellServices) to the
// update and download schedules and the power events, and gives the network
// engine the shell's services.
#pragma once

#include "network/NetworkServices.h"

namespace varn {

struct ShellServices;
class PowerEvents;

// Fills setDownloadSchedule, scheduleAllNow, registerForPowerEvents,
// cancelSleepTimer and sleepIfPending; power must outlive the shell.
void ConnectScheduleAndPowerServices(ShellServices& services, PowerEvents& power);

// The network engine's services of the shell: going online again arms the
// automatic header updates.  The windows add their part in a subclass and
// install it at start-up.
class ShellNetworkServices : public NetworkServices {
public:
    void ScheduleAllUpdatesNow() override;
};

// The download schedule as the settings give it: a switch whose time is
// missing stays off.
void ApplyDownloadSchedule(bool startOn, const double* start, bool stopOn, const double* stop);

}  // namespace varn
