// The two text patterns the subject analysis looks for, as plain scanners:
// quoted strings ("name") and file numbers ("3/12", "3 of 12").  Each
// answers its matches left to right without overlap, as a search that
// resumes after each match finds them.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace varn
