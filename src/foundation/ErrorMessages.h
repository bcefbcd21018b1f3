// Turns any error code of the program into a message for the user.
//
// Each code family has keys in the string table "Errors": system codes
// ("kMacErrorCode_neg108"), socket error numbers ("kSocketError_32"), NNTP
// and SMTP replies at 100000 and 101000 ("kNNTPError_430"), the network
// time-out and the four-character codes ("kArticleHeaderList_corr").  A code
// without a key of its own is told as the unknown-error text with its number;
// socket numbers (1-99, SocketErrors.h) also get the system's own text of
// the errno they were translated from.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <string>

namespace varn {

// The "Errors" key of a code.  hasOwnKey is false when the code has none and
// "kUnknownErrorCode" stands in (code 1 counts as having that key as its own).
std::string ErrorKeyForCode(OSErr code, bool& hasOwnKey);

// Writes the message of code into buffer: at most size - 1 bytes and a NUL
// (never inside a UTF-8 sequence).  Nothing is written when buffer is null
// or size is 0.
void LookupError(OSErr code, char* buffer, std::size_t size);

// The message of code, as LookupError writes it with a 1,024-byte buffer.
std::string ErrorMessage(OSErr code);

}  // namespace varn
