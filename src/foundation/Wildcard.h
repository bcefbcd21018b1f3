// Wildcard matching of a text against a pattern: '*' matches any run of
// characters (also none), '?' and '%' match exactly one character, every
// other character matches itself.  Text and pattern are UTF-8 and are
// compared character by character; bytes that do not form a valid sequence
// are characters of their own.
#pragma once

namespace varn {

// 0 when the text matches the pattern, otherwise -1 or 1 for ordering (the
// text orders before or after the pattern).  Strcasewildcmp ignores case for
// the ASCII letters and the Latin-1 letters (A-Z, À-Þ), Strwildcmp does not.
// A null text or pattern counts as empty.
int Strcasewildcmp(const char* text, const char* pattern);
int Strwildcmp(const char* text, const char* pattern);

}  // namespace varn
