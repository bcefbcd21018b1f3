/*
 * Builds the debug-log line for one default; the macro holds back the repeats.
 */
#include "store/QuietDefaults.h"

#include "store/DebugLog.h"

#include <string>

namespace varn {

void ReportQuietDefault(const char* name)
{
    DebugMessage(std::string(name) + ": answered by the quiet default; nothing that answers it is installed");
}

}  // namespace varn
