// The system's power management as the program asks it of systemd-logind
// on the system bus (and of the desktop's idle monitor on the session
// bus): the window process gives it to the power events.  Where a piece is
// missing it says so once on stderr and the request is skipped.
#pragma once

#include "app/engine/PowerService.h"

namespace varn::ui {

// The program's service, made on first use.  Any thread.
PowerService& SystemPowerService();

}  // namespace varn::ui
