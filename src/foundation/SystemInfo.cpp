#include "foundation/SystemInfo.h"

#include <algorithm>
#include <iterator>

namespace varn {

bool CATALINA_10_15_ORLATER = true;

void DetermineOSParams()
{
    // Every supported Linux desktop has what the newer code paths use.
    CATALINA_10_15_ORLATER = true;
}

bool isOnMountainLionOrBetter() { return true; }
bool isOnMavericksOrBetter() { return true; }

std::set<std::size_t> vhIntersectionWithIndexSet(const std::set<std::size_t>& a, const std::set<std::size_t>& b)
{
    std::set<std::size_t> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.end()));
    return both;
}

}  // namespace varn
