/*
 * Keeps the last socket error that passes a filter on level and one on location, with the level
 * turned into a name.
 */
#include "network/CSocketErrorLog.h"

namespace varn {

void CSocketErrorLog::error(const std::string& location, std::int32_t number, const std::string& message,
                            std::int32_t level)
{
    const char* name;
    switch (level) {
    case kWarning:
        name = "Warning";
        break;
    case kError:
        name = "Error";
        break;
    case kFatal:
        name = "Fatal";
        break;
    case kInfo:
        // Returns before any field changes, so an earlier error survives.
        return;
    default:
        name = "Unknown";
        break;
    }
    if (location == "shutdown" || location == "Socket::Close")
        return;
    fNumber = number;
    fLocation = location;
    fMessage = message;
    fLevelName = name;
    fHasError = true;
}

void CSocketErrorLog::Reset()
{
    // The texts stay behind; HasError tells whether they are current.
    fNumber = 0;
    fHasError = false;
}

}  // namespace varn
