// RFC 2047 encoded words ("=?charset?B?...?=", "=?charset?Q?...?=") in
// header text.  Decoded words may hold control bytes: whoever stores them in
// TAB-separated files cleans them first.
#pragma once

#include <cstddef>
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

// bytes read as Latin-1 (ISO 8859-1), written as UTF-8: every byte is a
// character, so nothing is lost whatever the bytes.
std::string Latin1AsUTF8(std::string_view bytes);

// A header value as UTF-8 text, whatever its bytes: encoded words are
// decoded (a charset the platform does not know is read with the built-in
// Latin-1 and Mac Roman tables, else as UTF-8 or Latin-1), white space
// between two adjacent encoded words goes (RFC 2047 section 6.2), and text
// outside the words that is not UTF-8 is read as Latin-1.
std::string DecodeHeaderText(std::string_view text);

// DecodeHeaderText in place, the result cut to at most kHeaderTextMax
// bytes on a character boundary.
inline constexpr std::size_t kHeaderTextMax = 2047;
void DecodeHeaderWords(std::string& text);

// Turns every control byte (below 0x20, and DEL) into a blank, in place:
// for decoded text that goes into TAB-separated or line-based files.
void ReplaceControlBytes(char* text);

// Whether the text begins with "=?" and ends with "?=".
bool IsMimeEncodedWord(std::string_view text);

}  // namespace varn
