// Defaults of seams that answer "nothing" until the subsystem that owns the
// answer installs itself (a message set, a stored article, the download
// engine).  Each default starts with VARN_QUIET_DEFAULT(name): the first
// time that default answers, the debug log says so, so that a forgotten
// install shows at once instead of as a silent no-op.  Later calls cost one
// relaxed atomic load.
#pragma once

#include <atomic>

namespace varn {

// Writes "<name>: answered by the quiet default; nothing that answers it is
// installed" to the debug log.
void ReportQuietDefault(const char* name);

}  // namespace varn

#define VARN_QUIET_DEFAULT(name)                                    \
    do {                                                            \
        static std::atomic<bool> quietDefaultNoted{false};          \
        if (!quietDefaultNoted.load(std::memory_order_relaxed) &&   \
            !quietDefaultNoted.exchange(true))                      \
            ::varn::ReportQuietDefault(name);                       \
    } while (false)
