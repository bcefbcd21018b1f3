// Part indicators of multi-part binary subjects ("Holiday (03/12) - yEnc"),
// quote depth of quoted lines and the binaries-group test on newsgroup names.
//
// Subjects come from the network: every function here reads only up to the
// text's terminator and writes only within its outputs, and numbers are
// read with saturation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

constexpr std::size_t kBaseSubjectChars = 254;
// Totals above this are refused; part numbers must stay below it.
constexpr std::uint32_t kMaxPartTotal = 0x6000;

// The part indicator found in a subject.
struct PartInfo {
    std::uint32_t part;           // as written in the subject
    std::uint32_t total;          // as written, plus one when numbering starts at 0
    std::int32_t totalAsWritten;
    std::uint8_t loose;           // a bare number pair, without brackets or the word "part"
    std::uint8_t zeroBased;       // the part number was 0
    char baseSubject[kBaseSubjectChars + 1];  // the subject without the indicator
};

// Clears the numbers, the flags and the base subject.
void InitPartInfo(PartInfo* info);

// True when the subject holds any of ( [ { < or a digit: only then can it
// carry a part indicator.
bool MightContainPart(const char* subject);

// Finds the part indicator of a subject; true when one was found.  The
// last indicator of the subject counts (the per-article yEnc counter of
// "Pictures [01/40] - beach.jpg yEnc (1/2)" is the one found).
bool GetPartInfo(const char* subject, PartInfo* info);

// Whether text (just after an opening bracket, or at a number) is a part
// indicator "n/m" closed by closing (0: no closing character, as for bare
// numbers and after the word "part").  On success *part and *total are set
// and *after is where the text after the indicator starts (null at the end
// of the text).  loose marks a bare number pair, which may not have a total
// from 90 to 101.
bool IsPartIndicator(const char* text, const char** after, char closing, std::uint32_t* total,
                     std::uint32_t* part, bool loose);

// Skips blanks and tabs, reads decimal digits, moves *position past them and
// answers their value (0 when there are none; saturates at 0xFFFFFFFF).
std::uint32_t GetNumFromString(const char** position);

// The number of quote markers at the start of a line: '>', ']' and '|'
// always count; ')', ':' and '~' count unless strict, where they end the
// count.  Blanks, tabs, CR and LF between markers are passed over.
int GetQuoteDepth(const char* line, long length, bool strict);

// A newsgroup that carries binaries: not a ".d" discussion group, and its
// name contains "binaries", "pictures", "sounds" or "multimedia".
bool IsBinariesGroup(const char* groupName);

}  // namespace varn
