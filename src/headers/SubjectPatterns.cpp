#include "headers/SubjectPatterns.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace varn {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

std::size_t SharedPrefixLength(std::string_view a, std::string_view b)
{
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t same = 0;
    while (same + 8 <= shorter) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a.data() + same, 8);
        std::memcpy(&y, b.data() + same, 8);
        if (x != y) {
            // The first byte in memory is the lowest on a little-endian
            // machine, the highest on a big-endian one.
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(x ^ y)
                                                                        : std::countl_zero(x ^ y);
            return same + std::size_t(bit / 8);
        }
        same += 8;
    }
    while (same < shorter && a[same] == b[same])
        ++same;
    return same;
}

void FindQuotedStrings(std::string_view text, std::vector<SubjectMatch>& matches)
{
    matches.clear();
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t open = text.find('"', from);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos)
            break;
        SubjectMatch match;
        match.position = open;
        match.length = close + 1 - open;
        match.innerPosition = open + 1;
        match.innerLength = close - open - 1;
        matches.push_back(match);
        from = close + 1;
    }
}

void FindFileNumbers(std::string_view text, bool ofWord, std::vector<SubjectMatch>& matches)
{
    // A match holds exactly one separator ("/" or "of"), so the scan goes
    // from separator to separator: the numbers are read around each, the
    // left one never reaching back before the end of the previous match.
    // That is where a scan trying every digit in turn finds them: in a
    // longer run of digits every start before the last four reads on into
    // a digit instead of the separator.
    matches.clear();
    const std::size_t size = text.size();
    const std::size_t separatorLength = ofWord ? 2 : 1;
    std::size_t resume = 0;
    std::size_t from = 0;
    // The next "o" and "O" at or after the place searched from, each found
    // again only once the search passes it.
    std::size_t lower = 0;
    std::size_t upper = 0;
    bool lowerKnown = false;
    bool upperKnown = false;
    while (from < size) {
        std::size_t separator = std::string_view::npos;
        if (ofWord) {
            // The next "o" or "O" followed by "f" or "F".
            std::size_t o = from;
            while (true) {
                if (!lowerKnown || (lower != std::string_view::npos && lower < o)) {
                    lower = text.find('o', o);
                    lowerKnown = true;
                }
                if (!upperKnown || (upper != std::string_view::npos && upper < o)) {
                    upper = text.find('O', o);
                    upperKnown = true;
                }
                o = std::min(lower, upper);
                if (o == std::string_view::npos || o + 1 >= size)
                    break;
                if (Lower(text[o + 1]) == 'f') {
                    separator = o;
                    break;
                }
                ++o;
            }
        } else {
            separator = text.find('/', from);
        }
        if (separator == std::string_view::npos)
            break;
        from = separator + 1;
        std::size_t left = separator;
        while (left > resume && IsWhite(text[left - 1]))
            --left;
        std::size_t start = left;
        while (start > resume && left - start < 4 && IsDigit(text[start - 1]))
            --start;
        if (start == left)
            continue;
        std::size_t p = separator + separatorLength;
        while (p < size && IsWhite(text[p]))
            ++p;
        const std::size_t digits = p;
        std::int32_t second = 0;
        while (p < size && p - digits < 4 && IsDigit(text[p]))
            second = second * 10 + (text[p++] - '0');
        if (p == digits)
            continue;
        std::int32_t first = 0;
        for (std::size_t i = start; i < left; ++i)
            first = first * 10 + (text[i] - '0');
        SubjectMatch match;
        match.position = start;
        match.length = p - start;
        match.first = first;
        match.second = second;
        matches.push_back(match);
        resume = p;
        from = p;
    }
}

bool RecentKeeperSearch::Find(const std::string& text, std::int16_t& keeper)
{
    constexpr std::size_t kWhole = 255;
    keeper = 0;
    if (text.size() >= kWhole)
        return UMessageUtils::SeriesHasNumericKeeper(text.c_str(), &keeper);
    UMessageUtils::NumericKeeperScan scan;
    bool searched = false;
    // The latest first: the segments of one file follow one another.
    for (std::size_t k = 1; k <= fKnown.size(); ++k) {
        const Known& known = fKnown[(fNext + fKnown.size() - k) % fKnown.size()];
        if (!known.valid || known.text.size() < 8 || text.size() < 8 ||
            std::memcmp(known.text.data(), text.data(), 8) != 0)
            continue;
        const std::size_t same = SharedPrefixLength(known.text, text);
        if (same == known.text.size() && same == text.size()) {
            scan = known.scan;
            searched = true;
            break;
        }
        // The first position whose reads may pass the shared bytes: four
        // before their end, or the start of the run of digits, '-', '.'
        // and '/' they end in.
        std::size_t run = same;
        while (run > 0 && (IsDigit(known.text[run - 1]) || known.text[run - 1] == '-' ||
                           known.text[run - 1] == '.' || known.text[run - 1] == '/'))
            --run;
        const long restart = long(std::min(same >= 4 ? same - 4 : 0, run));
        if (restart <= 5)
            continue;
        if (known.scan.keeper >= 0 && known.scan.keeper < restart) {
            scan = known.scan;
        } else {
            scan = UMessageUtils::ScanNumericKeeper(text.c_str(), restart);
            if (known.scan.date >= 0 && known.scan.date < restart)
                scan.date = known.scan.date;
        }
        searched = true;
        break;
    }
    if (!searched)
        scan = UMessageUtils::ScanNumericKeeper(text.c_str(), 5);
    Known& entry = fKnown[fNext];
    fNext = (fNext + 1) % fKnown.size();
    entry.text.assign(text);
    entry.scan = scan;
    entry.valid = true;
    const long found = scan.keeper >= 0 ? scan.keeper : scan.date;
    if (found < 0)
        return false;
    keeper = std::int16_t(found);
    return true;
}

}  // namespace varn
