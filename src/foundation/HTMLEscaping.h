// Percent-encoding of URI components and escaping of text and paths for
// HTML, on NUL-terminated byte strings.
#pragma once

#include <cstddef>

namespace varn {

// Percent-encodes text into out: ASCII letters and digits, "@!'()*-._~" and
// every character of keep (when given) are copied, every other byte becomes
// '%' and two upper-case hexadecimal digits.  A null or empty text gives the
// empty string.  out holds 3 * strlen(text) + 1 bytes.
void URIEscapeStr(const char* text, char* out, const char* keep = nullptr);

// Replace '&', '>' and '<' by their character references, and '?' and the
// blank by "%3F" and "%20", in place; the result is cut to size - 1 bytes.
void SanitizeStringForHTML(char* text, std::size_t size);
void EncodePathForHTML(char* text, std::size_t size);

}  // namespace varn
