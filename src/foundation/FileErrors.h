// Error codes of file and stream operations, and the translation of the
// system's errno values into them.  Callers compare against these codes, so
// the numbers are the classic file-system ones.
#pragma once

#include "foundation/VarnTypes.h"

namespace varn {

constexpr OSErr kStreamReadErr = -19;    // read past the end of a memory stream
constexpr OSErr kStreamWriteErr = -20;   // a stream that cannot be written
constexpr OSErr kBadNameErr = -37;       // a name the file system rejects
constexpr OSErr kPositionErr = -40;      // a position before the start
constexpr OSErr kTooManyFilesErr = -42;
constexpr OSErr kWriteProtectErr = -44;
constexpr OSErr kFileLockedErr = -45;
constexpr OSErr kFileOpenErr = -49;      // already open for writing
constexpr OSErr kRefNumErr = -51;        // no open file
constexpr OSErr kPermissionErr = -54;
constexpr OSErr kDirNotFoundErr = -120;
constexpr OSErr kAccessDeniedErr = -5000;
constexpr OSErr kURLUnknownErr = -4960;  // a URL without a usable path

// The file-system code for an errno value (0 gives kNoErr).
OSErr OSErrFromErrno(int error);

}  // namespace varn
