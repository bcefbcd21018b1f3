// The C library allocator's arenas, limited once at start-up.
#pragma once

namespace varn::platform {

// glibc gives each thread that allocates an arena of its own, up to eight
// per core, and an arena keeps what its thread freed for that thread's next
// allocation.  The program runs a thread per connection, and each such
// thread allocates little and briefly (its buffers are made once), so an
// arena per thread mostly holds freed memory.  Two arenas serve them all.
// Call before the first thread starts; without glibc it does nothing.
void LimitAllocatorArenas();

}  // namespace varn::platform
