/*
 * Answers rule dates from an installed clock, or from GetCurrentDate while none is set.
 */
#include "store/RuleClock.h"

#include <utility>

namespace varn {

namespace {

std::function<ProgramDate()>& Clock()
{
    // Built at the first call, so it is ready even during static initialisation.
    static std::function<ProgramDate()> clock;
    return clock;
}

}  // namespace

ProgramDate RuleNow()
{
    const std::function<ProgramDate()>& clock = Clock();
    return clock ? clock() : GetCurrentDate();
}

std::function<ProgramDate()> SetRuleClock(std::function<ProgramDate()> clock)
{
    return std::exchange(Clock(), std::move(clock));
}

}  // namespace varn
