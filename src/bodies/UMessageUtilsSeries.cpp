// The number tests and the canonical form of series names.
#include "subjects/UMessageUtils.h"

#include "foundation/TextUtilities.h"

#include <algorithm>
#include <cstring>

namespace varn {

namespace {

// Bounds ScanNumericKeeper, which also keeps its offsets small enough for a std::int16_t.
constexpr std::size_t kSeriesScanChars = 255;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsYear(int value)
{
    return value >= 1801 && value <= 2099;
}

// A text read with bounds; positions outside read as NUL.
struct Span {
    const char* s;
    long n;
    char operator[](long i) const { return i >= 0 && i < n ? s[i] : '\0'; }
    // last is the index of the word's final character, not one past it. A word that would start
    // before the text does not match.
    bool EndsWithNoCase(long last, const char* word) const
    {
        long len = long(std::strlen(word));
        long first = last - len + 1;
        if (first < 0) {
            return false;
        }
        for (long k = 0; k < len; ++k) {
            if (fasttolower(static_cast<unsigned char>((*this)[first + k])) !=
                fasttolower(static_cast<unsigned char>(word[k]))) {
                return false;
            }
        }
        return true;
    }
    bool EndsWith(long last, const char* word) const
    {
        long len = long(std::strlen(word));
        long first = last - len + 1;
        return first >= 0 && std::strncmp(s + first, word, std::size_t(len)) == 0;
    }
};

long DigitRun(const Span& t, long i)
{
    long k = i;
    while (IsDigit(t[k])) {
        ++k;
    }
    return k - i;
}

// How a number at i relates to the word before it (one blank allowed
// between): a keeper (Vol 2, Part 3, Pics 4, CD 1 ...), or not.  With
// discOnly only the Disc/Disk marker counts.
bool IsKeeperNumber(const Span& t, long i, bool discOnly)
{
    const long digits = DigitRun(t, i);
    // w ends on the last character of the word before. Only one blank is stepped over, so two
    // blanks hide the word.
    long w = i - 1;
    if (t[w] == ' ') {
        --w;
    }
    const char after = t[i + digits];
    // One or two digits, then a blank, a closing bracket or the end: "Disc 1" counts, "Disc 1/3"
    // and "Disc 100" do not.
    const bool shortNumber =
        digits <= 2 && (after == ' ' || after == ')' || after == ']' || after == '\0');
    if (shortNumber && (t.EndsWithNoCase(w, "disc") || t.EndsWithNoCase(w, "disk"))) {
        return true;
    }
    if (discOnly) {
        return false;
    }
    if (t[w] == '.' && (t.EndsWith(w, "Vol.") || t.EndsWith(w, "vol."))) {
        return true;
    }
    // t[w - 3] is the character before "Vol"; a dot there refuses the match.
    if ((t.EndsWith(w, "Vol") || t.EndsWith(w, "vol")) && t[w - 3] != '.') {
        return true;
    }
    if (t.EndsWith(w, "lume")) {
        return true;
    }
    // The blank in front keeps out words that merely end in pt: in "Script 2" the character there
    // is 'i'.
    if ((t.EndsWith(w, "Pt") || t.EndsWith(w, "pt")) && t[w - 2] == ' ') {
        return true;
    }
    if (t.EndsWith(w, "Part") || t.EndsWith(w, "part") || t.EndsWith(w, "Pics") ||
        t.EndsWith(w, "pics")) {
        return true;
    }
    if (shortNumber && (t.EndsWithNoCase(w, "cd") || t.EndsWithNoCase(w, "day"))) {
        return true;
    }
    return false;
}

// Whether the last letter of the word before a number at i is C or K.
bool WordBeforeEndsInCOrK(const Span& t, long i)
{
    long w = i - 1;
    if (t[w] == ' ') {
        --w;
    }
    // Setting bit 0x20 lowers an ASCII letter, so C and K need no tests of their own.
    char c = char(t[w] | 0x20);
    return c == 'c' || c == 'k';
}

// A number start: a digit after no digit and no letter.
bool IsStandaloneNumberStart(const Span& t, long i)
{
    return IsDigit(t[i]) && !IsDigit(t[i - 1]) && !IsAsciiLetter(t[i - 1]);
}

}  // namespace

bool UMessageUtils::LooksLikeADate(const char* text, std::int16_t* length)
{
    return LooksLikeADate(text, text != nullptr ? std::strlen(text) : 0, length);
}

// Accepts a four-digit year alone or digit groups of which one is a year. On success *dateLength
// gets the index of the date's last character, not a count: 3 for "2010". On failure it is left
// untouched.
bool UMessageUtils::LooksLikeADate(const char* text, std::size_t length, std::int16_t* dateLength)
{
    if (text == nullptr) {
        return false;
    }
    const Span t{text, long(strnlen(text, length))};
    if (t.n < 4 || !IsDigit(t[0]) || !IsDigit(t[1])) {
        return false;
    }
    if (IsDigit(t[2])) {
        if (!IsDigit(t[3])) {
            return false;
        }
        int value = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
        if (IsYear(value)) {
            if (IsDigit(t[4])) {
                return false;
            }
            // A leading year ends the search at once, so for "2010-05-12" only "2010" is covered.
            if (dateLength != nullptr) {
                *dateLength = 3;
            }
            return true;
        }
    }
    // Digit groups joined by '-', '.' or '/', such as 12-05-2010.
    long i = 0;
    // "12-05-2010" gives groups of 2, 2 and 4 digits; the last is a year, the loop ends with i =
    // 10 and the reported index is 9.
    long group = 0;
    int groupValue = 0;
    int groups = 0;
    bool year = false;
    for (; i < t.n; ++i) {
        const char c = t[i];
        if (IsDigit(c)) {
            if (++group > 4) {
                return false;
            }
            groupValue = groupValue * 10 + (c - '0');
            continue;
        }
        if (c == '-' || c == '.' || c == '/') {
            if (group < 2) {
                return false;
            }
            ++groups;
            if (group == 4 && IsYear(groupValue)) {
                year = true;
            }
            // A third separator is refused after a two-digit group: "12-05-10-2010" fails, while
            // "12-05-2010-" passes.
            if (groups == 3 && group == 2) {
                return false;
            }
            group = 0;
            groupValue = 0;
            continue;
        }
        // These characters end the date; others, such as the letter in "12-2010a", refuse the
        // whole text.
        if (c == ' ' || c == '\t' || c == ')' || c == ']') {
            break;
        }
        return false;
    }
    // The last group has no separator after it, so its year test is made here.
    if (group == 4 && IsYear(groupValue)) {
        year = true;
    }
    if (year && dateLength != nullptr) {
        *dateLength = std::int16_t(std::min<long>(i - 1, 0x7FFF));
    }
    return year;
}

bool UMessageUtils::HasProbableDate(const char* text, long length)
{
    if (text == nullptr || length <= 0) {
        return false;
    }
    const Span t{text, long(strnlen(text, std::size_t(length)))};
    for (long i = 0; i < t.n; ++i) {
        if (!IsDigit(t[i]) || IsDigit(t[i - 1])) {
            continue;
        }
        if (DigitRun(t, i) != 4) {
            continue;
        }
        int value = (t[i] - '0') * 1000 + (t[i + 1] - '0') * 100 + (t[i + 2] - '0') * 10 + (t[i + 3] - '0');
        // The year must end before the given length: "Concert 2005" with length 12 fails, as 8 + 4
        // is not below 12.
        if (IsYear(value) && i + 4 < length) {
            return true;
        }
    }
    return false;
}

bool UMessageUtils::SeriesHasNumericIdentifier(const char* text, std::int16_t* offset)
{
    if (offset != nullptr) {
        *offset = 0;
    }
    if (text == nullptr) {
        return false;
    }
    bool found = false;
    // Advancing by one character lets the closing " - " of one number open the next. The last
    // match wins: in "A - 01 - 02 - B" the offset is 9, that of 02.
    for (const char* p = std::strstr(text, " - "); p != nullptr; p = std::strstr(p + 1, " - ")) {
        const char* number = p + 3;
        const char* q = number;
        // Stops at four digits, enough to know that the number is too long for the one to three
        // accepted.
        while (IsDigit(*q) && q - number < 4) {
            ++q;
        }
        const long digits = long(q - number);
        if (digits >= 1 && digits <= 3 && std::strncmp(q, " - ", 3) == 0) {
            found = true;
            if (offset != nullptr) {
                *offset = std::int16_t(std::min<long>(number - text, 0x7FFF));
            }
        }
    }
    return found;
}

bool UMessageUtils::SeriesHasNumericKeeper(const char* text, std::int16_t* offset)
{
    if (offset != nullptr) {
        *offset = 0;
    }
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    const NumericKeeperScan scan = ScanNumericKeeper(text, 5);
    // A keeper is preferred to a date even when the date comes first.
    const long found = scan.keeper >= 0 ? scan.keeper : scan.date;
    if (found < 0) {
        return false;
    }
    if (offset != nullptr) {
        *offset = std::int16_t(found);
    }
    return true;
}

// Visits the standalone numbers and stops at the first keeper, remembering the first date met on
// the way. Callers take a negative field as nothing found.
UMessageUtils::NumericKeeperScan UMessageUtils::ScanNumericKeeper(const char* text, long from)
{
    NumericKeeperScan scan;
    if (text == nullptr) {
        return scan;
    }
    const Span t{text, long(strnlen(text, kSeriesScanChars))};
    // Numbers starting in the first five characters are passed over, whatever from says.
    for (long i = std::max(from, 5L); i < t.n; ++i) {
        if (!IsStandaloneNumberStart(t, i)) {
            continue;
        }
        // After a word ending in c or k only the disc marker counts, and a date is ignored as
        // well: "Music 2005" yields neither.
        const bool discOnly = i >= 6 && WordBeforeEndsInCOrK(t, i);
        if (IsKeeperNumber(t, i, discOnly)) {
            scan.keeper = i;
            return scan;
        }
        std::int16_t length = 0;
        if (!discOnly && scan.date < 0 && LooksLikeADate(text + i, std::size_t(t.n - i), &length)) {
            scan.date = i;
        }
    }
    return scan;
}

// Replaces a standalone number by one '*', whatever its digit count, unless it is a date or a
// keeper: "Trip Vol 2 (03)" becomes "Trip Vol 2 (*)". The result is cut to size - 1 characters and
// terminated; a null text gives an empty string.
void UMessageUtils::CanonizeSeries(const char* text, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (text == nullptr) {
        return;
    }
    const Span t{text, long(std::strlen(text))};
    const std::size_t limit = size - 1;

    bool digitsAndPunctuation = true;
    for (long i = 0; i < t.n && digitsAndPunctuation; ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        digitsAndPunctuation = c >= 0x20 && c < 0x7F && !IsAsciiLetter(char(c));
    }
    // Printable ASCII without letters would shrink to little but stars, so it is copied unchanged,
    // as is a text for which MoreThanXDigits answers true. An empty text takes this path too.
    if (digitsAndPunctuation || MoreThanXDigits(text, 20)) {
        std::size_t n = std::min(std::size_t(t.n), limit);
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
        return;
    }

    std::size_t out = 0;
    long i = 0;
    while (i < t.n && out < limit) {
        // Digits joined to a letter, as in "mp3", are no standalone number and are copied as they
        // are.
        if (!IsStandaloneNumberStart(t, i)) {
            buffer[out++] = t[i++];
            continue;
        }
        const long digits = DigitRun(t, i);
        std::int16_t dateLast = 0;
        long keep = 0;
        if (LooksLikeADate(text + i, std::size_t(t.n - i), &dateLast)) {
            // dateLast is an index, so one is added to get the count.
            keep = long(dateLast) + 1;
        } else if (i >= 5 && IsKeeperNumber(t, i, i >= 6 && WordBeforeEndsInCOrK(t, i))) {
            keep = digits;
        }
        if (keep > 0) {
            const std::size_t n = std::min(std::size_t(keep), limit - out);
            std::memcpy(buffer + out, text + i, n);
            out += n;
            i += keep;
        } else {
            buffer[out++] = '*';
            i += digits;
        }
    }
    buffer[out] = '\0';
}

}  // namespace varn
