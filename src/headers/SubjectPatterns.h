// The two text patterns the subject analysis looks for, as plain scanners:
// quoted strings ("name") and file numbers ("3/12", "3 of 12").  Each
// answers its matches left to right without overlap, as a search that
// resumes after each match finds them.
#pragma once

#include "subjects/UMessageUtils.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

struct SubjectMatch {
    // The whole match.
    std::size_t position = 0;
    std::size_t length = 0;
    // Quoted strings: the text between the quotes.
    std::size_t innerPosition = 0;
    std::size_t innerLength = 0;
    // File numbers: the two numbers (one to four digits each).
    std::int32_t first = 0;
    std::int32_t second = 0;
};

// Every text between a pair of double quotes, the quotes included in the
// match.
void FindQuotedStrings(std::string_view text, std::vector<SubjectMatch>& matches);

// Every pair of one to four digits around "/" (or the word "of", in any
// case, when ofWord is set) with any white space (blank, tab, CR, LF, VT,
// FF) on either side.  In a longer run of digits the pair starts at the
// last four digits before the separator.
void FindFileNumbers(std::string_view text, bool ofWord, std::vector<SubjectMatch>& matches);

// How many first bytes two texts share (compared eight at a time).
std::size_t SharedPrefixLength(std::string_view a, std::string_view b);

// UMessageUtils::SeriesHasNumericKeeper for one thread's texts, remembering
// the latest few it searched: the segments of one file have subjects that
// share all but their last bytes.  The search looks at each position with
// the bytes before it, up to four after it and the run of digits, '-', '.'
// and '/' from it with the byte after that.  So for a text that shares its
// first bytes with a remembered one, every position whose reads stay in the
// shared bytes finds what it found there, and only the positions from there
// on are searched.  Texts of 255 bytes and more (the search reads only
// those) are searched whole.
class RecentKeeperSearch {
public:
    // What SeriesHasNumericKeeper answers for the text (which holds no NUL).
    bool Find(const std::string& text, std::int16_t& keeper);

private:
    struct Known {
        bool valid = false;
        std::string text;
        UMessageUtils::NumericKeeperScan scan;
    };
    std::array<Known, 8> fKnown;
    std::size_t fNext = 0;
};

}  // namespace varn
