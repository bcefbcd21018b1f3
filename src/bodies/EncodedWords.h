// RFC 2047 encoded words ("=?charset?B?...?=", "=?charset?Q?...?=") in
// header text.  Decoded words may hold control bytes: whoever stores them in
// TAB-separated files cleans them first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varn {

// Decodes every encoded word of a NUL-terminated header string in place,
// keeping the decoded bytes in the word's own charset.  White space between
// two encoded words goes.  A malformed word leaves the whole text as it
// was.  The result is never longer than the text.
void ProcessMIMEString(char* text);

// One encoded word as UTF-8 text, or nothing when it has fewer than five
// '?'-separated pieces, an encoding letter other than B or Q, or a charset
// that cannot be converted (gb2312 is read as GB 18030).
std::optional<std::string> StringWithMimeEncodedWord(std::string_view word);

// Turns every control byte (below 0x20, and DEL) into a blank, in place:
// for decoded text that goes into TAB-separated or line-based files.
void ReplaceControlBytes(char* text);

// Whether the text begins with "=?" and ends with "?=".
bool IsMimeEncodedWord(std::string_view text);

}  // namespace varn
