/*
 * Caps glibc's arenas through mallopt; without glibc the body compiles empty.
 */
#include "platform/AllocatorArenas.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varn::platform {

void LimitAllocatorArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace varn::platform
