/*
 * Defines the virtual destructors that let implementations be destroyed through base pointers.
 */
#include "app/engine/PowerService.h"

namespace varn {

PowerService::Inhibitor::~Inhibitor() = default;
PowerService::~PowerService() = default;

}  // namespace varn
