// The program's error log as the object store sees it: one entry per failure
// that the user should be able to look up later (a data file that could not
// be read or compacted).  The errors window's store implements the sink and
// installs it once its set exists; until then entries are dropped.
//
// The sink is never called while the calling thread holds a lock of ours
// (any ranked lock: object lists, header lists, trees, sets; see
// docs/locking.md).  An entry raised under a lock is kept by the thread that
// raised it and handed to the sink, in order, as soon as that thread
// releases its last lock; so a list's own failure never re-enters that list
// and the sink may take any lock it needs.  An entry raised with no lock
// held reaches the sink before LogError returns.  An entry raised while the
// sink itself runs on that thread (its own list failing) goes to the debug
// log instead, so that a failing errors list cannot log into itself without
// end.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstdint>
#include <string>

namespace varn {

// Error areas of a log entry.
inline constexpr std::int16_t kErrorAreaMailReceiving = 1;
inline constexpr std::int16_t kErrorAreaNews = 2;
inline constexpr std::int16_t kErrorAreaDataFiles = 3;
inline constexpr std::int16_t kErrorAreaMailSending = 4;

class ErrorLogSink {
public:
    // Called on the thread that raised the entry, with no lock of ours held.
    // An exception thrown by a deferred delivery is written to the debug
    // log and the entry dropped.
    virtual ~ErrorLogSink();
    // message is a length-byte string; extra may be null.
    virtual void LogError(std::int16_t value, std::int16_t area, OSErr code, ConstStringPtr message,
                          std::int32_t setID, std::int32_t accountID, std::int32_t groupID,
                          const char* extra) = 0;
};

// Installs the sink (null removes it) and returns the one installed before.
ErrorLogSink* SetErrorLogSink(ErrorLogSink* sink);

// Codes that are never logged: cancellations and aborts the user asked for,
// and "no such article" replies that are part of normal operation.
bool IsUnloggedErrorCode(OSErr code);

// Adds an entry through the installed sink; nothing happens without one or
// for an unlogged code.
void LogError(std::int16_t value, std::int16_t area, OSErr code, ConstStringPtr message,
              std::int32_t setID = 0, std::int32_t accountID = 0, std::int32_t groupID = 0,
              const char* extra = nullptr);

// The data-file form used by the stores: value 0, area 3, no set, account
// or group.  The text is cut to 255 bytes.
void LogDataFileError(OSErr code, const char* text);

// Inside a catch block: logs the exception being handled in the data-file
// form, with text saying what failed and detail naming what it failed on
// (a file, a set); the code is the OSErr thrown, kMemFullErr for an
// allocation failure and kIOErr for anything else, whose own message goes
// into the detail.
void LogCurrentException(const char* text, const std::string& detail = std::string(), std::int32_t setID = 0);

}  // namespace varn
