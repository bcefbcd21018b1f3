// The clock of rule criteria and rule expiry: the current program date, or
// a date a test sets.
#pragma once

#include "foundation/ProgramDate.h"

#include <functional>

namespace varn {

// The current program date (GetCurrentDate) unless a clock is installed.
ProgramDate RuleNow();
// Installs a clock (empty restores the system clock) and returns the one
// installed before.  Install before other threads use rules.
std::function<ProgramDate()> SetRuleClock(std::function<ProgramDate()> clock);

}  // namespace varn
