// The sink of one connection's socket errors: the socket reports each
// failure it meets (a connect that failed, a refused certificate, a name
// that cannot be resolved) with a location text, an error number, the
// system's message and a level, and the log keeps the last one for the
// connection's error reports.  The connection empties it at every connect.
#pragma once

#include <cstdint>
#include <string>

namespace varn {

class CSocketErrorLog {
public:
    enum Level : std::int32_t { kWarning = 0, kError = 1, kFatal = 2, kInfo = 3 };

    // Records the error, except at level kInfo (ignored entirely) and for
    // the location texts "shutdown" and "Socket::Close" (a closing link's
    // complaints are not failures).
    void error(const std::string& location, std::int32_t number, const std::string& message, std::int32_t level);
    // Forgets the last error (the connection calls it at every connect).
    void Reset();

    bool HasError() const { return fHasError; }
    std::int32_t Number() const { return fNumber; }
    const std::string& Location() const { return fLocation; }
    const std::string& Message() const { return fMessage; }
    // "Warning", "Error", "Fatal" or "Unknown".
    const std::string& LevelName() const { return fLevelName; }

private:
    bool fHasError = false;
    std::int32_t fNumber = 0;
    std::string fLocation;
    std::string fMessage;
    std::string fLevelName;
};

}  // namespace varn
