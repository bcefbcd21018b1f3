// Helpers over NUL-terminated byte strings used by subject and file-name
// analysis, the header lists, the trees and the rules: case folding, word
// tests, comparison and search, in-place editing and UTF-8 boundaries.
//
// Text is UTF-8.  Characters are classified as bytes: ASCII bytes by the
// usual classes (digit, letter, upper case, punctuation, white space), bytes
// above 127 fall into no class and are never case-mapped, whatever the
// process locale says, so that multi-byte sequences pass through unharmed.
// None of these functions lock; only copystr allocates.  A null text is
// treated as an empty one unless a function says otherwise.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varn {

// ---- UTF-8 boundaries ------------------------------------------------------

// The longest cut of text[0, length) that is at most limit bytes and does
// not end inside a UTF-8 sequence.  Bytes that do not form a valid sequence
// count as characters of their own, so text in another encoding is cut at
// exactly limit.
std::size_t Utf8CutLength(const void* text, std::size_t length, std::size_t limit);

// The first character boundary at or after pos (length when pos >= length).
std::size_t Utf8NextBoundary(const void* text, std::size_t length, std::size_t pos);

// ---- Case ----------------------------------------------------------------

// Lower-case table: entry i is i + 32 for the upper-case letters, else i.
extern unsigned char UtoL[256];
// (Re)builds UtoL; call once at start-up.  The table is also usable before.
void InitUtoLMap();

// Lower case of a byte value; values outside 0-255 come back unchanged.
int fasttolower(int c);
// Lower-cases every byte in place.  The sized form touches at most size - 1
// bytes; size 0 changes nothing.
void strtolower(char* text);
void strtolower(char* text, std::size_t size);

// ---- Word tests -----------------------------------------------------------
// These look at the text from its second character on: the first character
// is not examined, so «r01» counts as a number.  Callers pass a word together
// with the character that precedes it.

bool IsNumber(const char* text);             // only digits (true when nothing is examined)
bool IsPuncOnly(const char* text);           // only blanks and punctuation
bool IsNumberOrPuncOnly(const char* text);   // only digits, blanks and punctuation
// The examined part starts with digits followed by a blank or punctuation.
bool StartsWithDistinctNumber(const char* text);
// A number standing on its own: IsNumber, StartsWithDistinctNumber, or a run
// of digits between blanks/punctuation (one at the very end does not count).
bool HasDistinctNumber(const char* text);
// More than x ASCII digits among the examined characters.
bool MoreThanXDigits(const char* text, int x);

bool IsAllAscii(const char* text);           // the whole text, no byte above 127
// The same for a counted text, eight bytes at a time: subjects and authors
// are mostly plain ASCII and so valid UTF-8 without a closer look.
bool IsAllAscii(std::string_view text);
bool IsNumberChar(std::uint16_t c);          // '0'..'9'
// False for letters, digits and the characters " ' ( < [; true for all else.
bool IsBreakingChar(unsigned char c);
// A quoted line starts with ':', '>', ']' or '|'; unless strictOnly is set,
// ')' and '~' count too.
bool IsQuotedLine(const char* text, bool strictOnly);

// ---- Comparison and search ------------------------------------------------

int stricmp(const char* a, const char* b);                 // ASCII case-insensitive
int strnicmp(const char* a, const char* b, std::size_t n);
// Case-insensitive substring search; null when either argument is null.
const char* CIstrstr(const char* text, const char* pattern);
char* CIstrstr(char* text, const char* pattern);
// Copies the longest common prefix of a and b into out (which must hold the
// shorter text and its terminator) and returns whether it is not empty.  The
// prefix ends on a character boundary.
bool common_prefix(const char* a, const char* b, char* out);
// The first occurrence of c among the first n characters before the
// terminator, or null.  For c == 0: text + min(strlen(text), n), the end of
// the text cut to n characters.
const char* strnchr(const char* text, int c, std::size_t n);
char* strnchr(char* text, int c, std::size_t n);
int CountChars(const char* text, char c);
// 16-bit wrapping sum of each byte (unsigned) times its 1-based position.
// The value depends on the bytes only, so it is the same in every run.
std::uint16_t HashString(const char* text);

// ---- In-place editing -------------------------------------------------------

// Shortens a text longer than n characters to a head, an ellipsis and a tail,
// and returns true; a text of n bytes or fewer is left alone (false).
// See the definition for how UTF-8 is handled.
bool TruncateString(char* text, std::size_t n);
void SanitizeString(char* text);          // tab, LF, CR -> blank
void stripquotes(char* text);             // removes every '"'
void striptabspacenewline(char* text);    // removes every tab, LF, CR and blank
void StripClosingWhitespace(char* text);  // trailing blanks
void StripClosingCrap(char* text);        // trailing tabs, LF, CR and blanks
void StripClosingNumbers(char* text);     // trailing ASCII digits
void StripClosingDelimiters(char* text);  // trailing blanks and ( - [ _
// Removes a numbering such as "File 3 of 12 - " or "3 of 12 " and everything
// before it.
void StripReleaseInfo(char* text);
const char* skipwhite(const char* text);        // first non-white-space position
char* skipwhite(char* text);
const char* skippunctuation(const char* text);  // first non-space/digit/punctuation
char* skippunctuation(char* text);
// Inserts insert (preceded by a blank when withBlank) at the front of text,
// a buffer of capacity bytes including the terminator.  When the result would
// not fit, text is left unchanged.  Returns text.
char* str_insert(char* text, const char* insert, std::size_t capacity, bool withBlank);
// A new copy allocated with new[]; the caller releases it with delete[].
char* copystr(const char* text);
// The value of one hexadecimal digit (either case); -1 for anything else.
int HexDigitValue(char c);

// Whether two texts are equal when ASCII letters are compared without regard
// to case (other bytes must match exactly).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The byte value of two hexadecimal digits; -1 when either is not one.
int hexCharString(const char* twoChars);
// The decimal text of number as a length-byte string of at most size bytes
// (the length byte included).
void NumToPString(std::int32_t number, StringPtr out, std::size_t size);

}  // namespace varn
