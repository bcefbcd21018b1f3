// Socket error numbers.  The program's codes 1 to 99 are the BSD (macOS)
// errno numbers that its texts and retry rules are keyed on; Linux numbers
// many of the same conditions differently (ECONNRESET is 104 here, 54 in the
// program).  The socket layer translates every errno with
// TranslateSocketErrno before anything else sees it.  An errno without a
// counterpart keeps its own number in a family of its own
// (kUntranslatedSocketErrorBase + errno), which still counts as a socket
// error everywhere.
#pragma once

#include "foundation/VarnTypes.h"

namespace varn {

inline constexpr OSErr kUntranslatedSocketErrorBase = 0x10010000;

// The program's code for a Linux errno (errno 0 gives 0).
OSErr TranslateSocketErrno(int linuxErrno);
// The Linux errno a program code stands for, or 0 when it is not a socket
// error code.
int LinuxErrnoForSocketCode(OSErr code);
// Codes 1 to 99 and the untranslated family.
bool IsSocketErrorCode(OSErr code);

}  // namespace varn
