// What the engine asks about the system it runs on.  The version tests of
// the desktop system have one answer on Linux: the newer code paths.
#pragma once

#include <cstddef>
#include <set>

namespace varn {

// True when the newer desktop code paths are taken; set by DetermineOSParams.
extern bool CATALINA_10_15_ORLATER;

// Called once at start-up.
void DetermineOSParams();

bool isOnMountainLionOrBetter();
bool isOnMavericksOrBetter();

// The indexes present in both sets.
std::set<std::size_t> vhIntersectionWithIndexSet(const std::set<std::size_t>& a, const std::set<std::size_t>& b);

}  // namespace varn
