/*
 * Turns the text of Date headers into ProgramDate values and writes such values back as text.
 * Reading goes in stages, from quick and strict to slow and tolerant: one fixed layout read by
 * position, a strict reader steered by the text's shape, ICU formatters in a chosen locale, and
 * last the locale-free readers of InternetDate. MsgDateToDate runs through them until one gives a
 * plausible date. The stages pass Unix seconds, and a ProgramDate of 0 stands for no date. The C
 * library and ICU each hold a time zone of their own, which ResetDateTimeZone renews together.
 */
#include "foundation/ProgramDate.h"

#include "foundation/InternetDate.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <time.h>

namespace varn {

namespace {

// Copies text into out, NUL-terminated and cut to size - 1 bytes without
// splitting a UTF-8 sequence.
void CopyCut(std::string_view text, char* out, std::size_t size)
{
    if (!out || size == 0)
        return;
    std::size_t n = std::min(text.size(), size - 1);
    // text[n] is the first byte left out. While it is a continuation byte the cut would fall
    // inside a character, so it moves back to that character's lead byte: "aé" (3 bytes) with size
    // 3 starts at n = 2 and ends as "a".
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool LocalTime(ProgramDate date, std::tm& tm)
{
    std::time_t t = std::time_t(UnixFromProgramDate(date));
    return localtime_r(&t, &tm) != nullptr;
}

// ---------------------------------------------------------------------------
// The shape of a Date header, as both pattern parsers see it.

struct DateShape {
    // These flags choose the layout the strict reader expects and the pattern the ICU stage
    // builds, so a wrong guess here makes a stage fail rather than read the text differently.
    std::size_t length = 0;
    bool seconds = false;
    bool endsWithTime = false;
    bool hasComma = false;
    bool twoDigitYear = false;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

DateShape ShapeOf(std::string_view s)
{
    DateShape shape;
    const std::size_t len = s.size();
    shape.length = len;
    std::size_t colon = s.find(':');
    // In "12:34:56" the first colon is at 2 and another stands at 5, so there are seconds; in
    // "12:34 GMT" position 5 is a blank. Text without a colon counts as having seconds.
    shape.seconds = colon == std::string_view::npos || (colon + 3 < len && s[colon + 3] == ':');
    shape.endsWithTime = len >= 6 && s[len - 3] == ':' && s[len - 6] == ':';
    shape.hasComma = s.find(',') != std::string_view::npos;
    std::size_t k = 0;
    bool longEnough = false;
    if (shape.hasComma) {
        // k is where the year starts, assuming three-letter names: 11 in "Sun, 6 Nov 94 ", 12 in
        // "Sun, 06 Nov 94 ". Without the weekday the places are 6 and 7.
        k = len > 6 && IsDigit(s[5]) && s[6] == ' ' ? 11 : 12;
        longEnough = len >= 15;
    } else {
        k = len > 1 && IsDigit(s[0]) && s[1] == ' ' ? 6 : 7;
        longEnough = len >= 10;
    }
    // The blank after the two digits tells "94 " from the first half of "1994".
    shape.twoDigitYear = longEnough && k + 2 < len && IsDigit(s[k]) && IsDigit(s[k + 1]) && s[k + 2] == ' ';
    return shape;
}

// ---------------------------------------------------------------------------
// The strict stage: the sixteen layouts, read as strptime reads them
// (English names, blanks in the layout match any run of blanks, numbers may
// be preceded by blanks, text after the layout is ignored).

class StrictReader {
public:
    explicit StrictReader(std::string_view text) : fText(text) {}

    void SkipBlanks()
    {
        while (fPos < fText.size() && std::isspace(static_cast<unsigned char>(fText[fPos])))
            ++fPos;
    }

    bool Literal(char c)
    {
        if (fPos >= fText.size() || fText[fPos] != c)
            return false;
        ++fPos;
        return true;
    }

    bool Number(int maxDigits, int minValue, int maxValue, int& value)
    {
        // A failed read may leave the position moved, so callers give up on the text instead of
        // trying something else there. value is written only on success.
        SkipBlanks();
        int n = 0, v = 0;
        while (n < maxDigits && fPos < fText.size() && IsDigit(fText[fPos])) {
            v = v * 10 + (fText[fPos++] - '0');
            ++n;
        }
        if (n == 0 || v < minValue || v > maxValue)
            return false;
        value = v;
        return true;
    }

    // A full or three-letter English name; answers its index or -1.
    int Name(int (*lookup)(std::string_view))
    {
        // Blanks are not skipped here, so the caller does that first. The whole run of letters is
        // looked up, and the position goes back when the lookup fails.
        std::size_t start = fPos;
        while (fPos < fText.size() && std::isalpha(static_cast<unsigned char>(fText[fPos])))
            ++fPos;
        int index = lookup(fText.substr(start, fPos - start));
        if (index < 0)
            fPos = start;
        return index;
    }

    // "+hhmm", "-hhmm", "+hh", "+hh:mm" or "Z".
    bool NumericZone(int& offsetSeconds)
    {
        SkipBlanks();
        if (Literal('Z')) {
            offsetSeconds = 0;
            return true;
        }
        char sign = fPos < fText.size() ? fText[fPos] : '\0';
        if (sign != '+' && sign != '-')
            return false;
        ++fPos;
        int digits = 0, hh = 0, mm = 0;
        while (digits < 2 && fPos < fText.size() && IsDigit(fText[fPos])) {
            hh = hh * 10 + (fText[fPos++] - '0');
            ++digits;
        }
        if (digits != 2)
            return false;
        // Minutes are optional. When no digit follows the hours, a colon just read is handed back
        // and "+01" counts as one hour; a single minute digit fails.
        std::size_t beforeMinutes = fPos;
        Literal(':');
        digits = 0;
        while (digits < 2 && fPos < fText.size() && IsDigit(fText[fPos])) {
            mm = mm * 10 + (fText[fPos++] - '0');
            ++digits;
        }
        if (digits == 0)
            fPos = beforeMinutes;
        else if (digits != 2)
            return false;
        if (hh > 23 || mm > 59)
            return false;
        // Seconds east of UTC: "-0330" gives -(3 * 3600 + 30 * 60) = -12600.
        offsetSeconds = (sign == '-' ? -1 : 1) * (hh * 3600 + mm * 60);
        return true;
    }

    // A run of upper-case letters: GMT and UTC are UTC, the local zone's own
    // names mean local time, any other name fails.  No name at all leaves the
    // time local.
    bool ZoneName(std::optional<int>& offsetSeconds)
    {
        SkipBlanks();
        std::size_t start = fPos;
        while (fPos < fText.size() && std::isupper(static_cast<unsigned char>(fText[fPos])))
            ++fPos;
        std::string name(fText.substr(start, fPos - start));
        if (name.empty())
            return true;
        if (name == "GMT" || name == "UTC" || name == "UT") {
            offsetSeconds = 0;
            return true;
        }
        // offsetSeconds stays empty for the zone's own names, which is what marks the time as
        // local. tzname belongs to the C library and is refreshed by the tzset call in
        // ResetDateTimeZone.
        return name == tzname[0] || name == tzname[1];
    }

private:
    std::string_view fText;
    std::size_t fPos = 0;
};

// Counts months from 0, because Name takes a negative index as failure; ParseStrict adds the 1
// again.
int StrictMonth(std::string_view word) { return dates::MonthFromName(word) - 1; }

// Reads the fields in one fixed order, with no going back. Comma, two-digit year, seconds and kind
// of zone are each a yes or no, which makes the 2 * 2 * 2 * 2 = 16 layouts.
std::optional<std::int64_t> ParseStrict(std::string_view text, const DateShape& shape, bool numericZone)
{
    StrictReader in(text);
    dates::DateFields f;
    if (shape.hasComma) {
        in.SkipBlanks();
        // The weekday only has to be a known name; it is not compared with the date.
        if (in.Name(dates::WeekdayFromName) < 0 || !in.Literal(','))
            return std::nullopt;
    }
    int value = 0;
    // The month is not known yet, so the day is only held to 1-31 here.
    if (!in.Number(2, 1, 31, value))
        return std::nullopt;
    f.day = value;
    in.SkipBlanks();
    int month = in.Name(StrictMonth);
    if (month < 0)
        return std::nullopt;
    f.month = month + 1;
    if (shape.twoDigitYear) {
        if (!in.Number(2, 0, 99, value))
            return std::nullopt;
        // The century turns at 69: 68 is 2068 and 69 is 1969.
        f.year = value < 69 ? 2000 + value : 1900 + value;
    } else {
        if (!in.Number(4, 0, 9999, value))
            return std::nullopt;
        f.year = value;
    }
    if (!in.Number(2, 0, 23, value))
        return std::nullopt;
    f.hour = value;
    if (!in.Literal(':') || !in.Number(2, 0, 59, value))
        return std::nullopt;
    f.minute = value;
    if (shape.seconds) {
        // 60 is let through for a leap second.
        if (!in.Literal(':') || !in.Number(2, 0, 60, value))
            return std::nullopt;
        f.second = value;
    }
    if (numericZone) {
        int offset = 0;
        if (!in.NumericZone(offset))
            return std::nullopt;
        f.offsetSeconds = offset;
    } else if (!in.ZoneName(f.offsetSeconds)) {
        return std::nullopt;
    }
    return dates::UnixFromFields(f);
}

// ---------------------------------------------------------------------------
// The lenient stage: the platform's date formats in three locales, each
// pattern's formatter made once and kept.  The formatters are not safe to
// share between threads, so they are used under one lock; the other stages
// need none.

class LenientFormatters {
public:
    static LenientFormatters& Shared()
    {
        static LenientFormatters shared;
        return shared;
    }

    // Parses text with the pattern in the chosen locale; Unix seconds.
    std::optional<std::int64_t> Parse(int localeChoice, const char* pattern, const icu::UnicodeString& text)
    {
        // Held through the parse as well as the lookup, since a formatter changes its own state
        // while parsing.
        std::lock_guard<std::mutex> lock(fMutex);
        icu::SimpleDateFormat* format = Formatter(localeChoice, pattern);
        if (!format)
            return std::nullopt;
        icu::ParsePosition position(0);
        UDate when = format->parse(text, position);
        // Where the parse stopped is not compared with the text's length, so text after the
        // pattern is ignored.
        if (position.getErrorIndex() >= 0 || position.getIndex() == 0)
            return std::nullopt;
        // UDate is milliseconds; truncate towards zero.
        return std::int64_t(when / 1000.0);
    }

    void ResetTimeZone()
    {
        // A formatter keeps the zone it was made with, so those already in the map must be given
        // the new one. The zone comes from ICU's default, which has to be renewed before this
        // call.
        std::lock_guard<std::mutex> lock(fMutex);
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
        for (auto& [key, format] : fFormats)
            format->setTimeZone(*zone);
    }

private:
    // The caller holds fMutex. The map owns the formatter answered, and entries are not removed,
    // so the pointer stays good. A pattern ICU refuses gives null and is not remembered.
    icu::SimpleDateFormat* Formatter(int localeChoice, const char* pattern)
    {
        if (!fLocalesTaken) {
            // The user's locale as it is at the first parse.
            fLocales[kDateLocaleUser] = icu::Locale::getDefault();
            fLocales[kDateLocaleUS] = icu::Locale("en_US");
            fLocales[kDateLocaleGB] = icu::Locale("en_GB");
            fLocalesTaken = true;
        }
        // Keeps the index within fLocales; an unknown choice means the user's locale.
        if (localeChoice < 0 || localeChoice > 2)
            localeChoice = kDateLocaleUser;
        auto key = std::make_pair(localeChoice, std::string(pattern));
        auto found = fFormats.find(key);
        if (found != fFormats.end())
            return found->second.get();
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern, -1, US_INV),
                                                              fLocales[localeChoice], status);
        if (U_FAILURE(status))
            return nullptr;
        // Lenient parsing lets ICU carry over values that are out of range, such as 32 January
        // into February, where the strict reader would refuse them.
        format->setLenient(true);
        return fFormats.emplace(key, std::move(format)).first->second.get();
    }

    std::mutex fMutex;
    bool fLocalesTaken = false;
    icu::Locale fLocales[3];
    // Keyed by locale choice and pattern, as both are fixed when a formatter is made.
    std::map<std::pair<int, std::string>, std::unique_ptr<icu::SimpleDateFormat>> fFormats;
};

ProgramDate FromUnix(std::optional<std::int64_t> unixSeconds)
{
    return unixSeconds ? ProgramDateFromUnix(*unixSeconds) : 0;
}

// Three ASCII letters as one number, for the name tables below.
constexpr std::uint32_t Letters(char a, char b, char c)
{
    // Each letter gets 8 bits of its own, so different triples give different numbers and can
    // serve as case labels. The casts keep a byte above 127 from spreading its sign over the other
    // letters.
    return std::uint32_t(static_cast<unsigned char>(a)) | std::uint32_t(static_cast<unsigned char>(b)) << 8 |
           std::uint32_t(static_cast<unsigned char>(c)) << 16;
}

// The month (1-12) of a three-letter English name as headers write it
// ("Dec"), 0 for any other three letters.
int UsualMonth(const char* at)
{
    // Reads three bytes without checking for an end, so the caller must have checked the length.
    // Case matters: "DEC" gives 0 and is left to the strict reader.
    switch (Letters(at[0], at[1], at[2])) {
    case Letters('J', 'a', 'n'): return 1;
    case Letters('F', 'e', 'b'): return 2;
    case Letters('M', 'a', 'r'): return 3;
    case Letters('A', 'p', 'r'): return 4;
    case Letters('M', 'a', 'y'): return 5;
    case Letters('J', 'u', 'n'): return 6;
    case Letters('J', 'u', 'l'): return 7;
    case Letters('A', 'u', 'g'): return 8;
    case Letters('S', 'e', 'p'): return 9;
    case Letters('O', 'c', 't'): return 10;
    case Letters('N', 'o', 'v'): return 11;
    case Letters('D', 'e', 'c'): return 12;
    default: return 0;
    }
}

bool IsUsualWeekday(const char* at)
{
    switch (Letters(at[0], at[1], at[2])) {
    case Letters('S', 'u', 'n'):
    case Letters('M', 'o', 'n'):
    case Letters('T', 'u', 'e'):
    case Letters('W', 'e', 'd'):
    case Letters('T', 'h', 'u'):
    case Letters('F', 'r', 'i'):
    case Letters('S', 'a', 't'): return true;
    default: return false;
    }
}

// The value of n digits at at, or -1 when one of them is no digit.
int Digits(const char* at, int n)
{
    int value = 0;
    for (int i = 0; i < n; ++i) {
        // In unsigned arithmetic a character below '0' wraps to a huge value, so the one
        // comparison with 9 catches both sides.
        const unsigned digit = unsigned(static_cast<unsigned char>(at[i])) - '0';
        if (digit > 9)
            return -1;
        value = value * 10 + int(digit);
    }
    return value;
}

}  // namespace

namespace detail {

// Reads "Sun, 06 Nov 1994 08:49:37 +0000" and its close variants by position alone. An empty
// answer means only that the text is not in this layout, and ISO8601StringToDate then asks the
// strict reader. Whatever is accepted here must therefore get the value the strict reader would
// give.
std::optional<std::int64_t> ReadUsualDate(std::string_view s)
{
    // "Www, " is optional; without it the text holds no comma at all, as a
    // comma anywhere makes the strict reader expect a weekday first.
    std::size_t at = 0;
    if (s.size() >= 5 && s[3] == ',') {
        if (s[4] != ' ' || !IsUsualWeekday(s.data()))
            return std::nullopt;
        at = 5;
    } else if (s.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    // "D " or "DD ", then "Mon YYYY HH:MM:SS +hhmm" (23 bytes).
    if (s.size() < at + 25)
        return std::nullopt;
    const char* p = s.data() + at;
    int day = 0;
    // A blank in second place means a one-digit day. Either way p ends on the month, and the
    // length checks make sure that 23 bytes follow from there.
    if (p[1] == ' ') {
        day = Digits(p, 1);
        p += 2;
    } else {
        if (p[2] != ' ' || s.size() < at + 26)
            return std::nullopt;
        day = Digits(p, 2);
        p += 3;
    }
    // Places counted from the month in "Nov 1994 08:49:37 +0000": blanks at 3, 8 and 17, colons at
    // 11 and 14, the sign at 18. A day that was no number is -1 and fails here too.
    if (day < 1 || p[3] != ' ' || p[8] != ' ' || p[11] != ':' || p[14] != ':' || p[17] != ' ' ||
        (p[18] != '+' && p[18] != '-'))
        return std::nullopt;
    const int month = UsualMonth(p);
    const int year = Digits(p + 4, 4);
    const int hour = Digits(p + 9, 2);
    const int minute = Digits(p + 12, 2);
    const int second = Digits(p + 15, 2);
    const int zoneHours = Digits(p + 19, 2);
    const int zoneMinutes = Digits(p + 21, 2);
    // Digits answers -1 for a field that is no number, which the lower bounds catch. The month is
    // tested before DaysInMonth is asked, and 29 Feb 2023 is turned away by the last test.
    if (month == 0 || year < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 60 || zoneHours < 0 || zoneHours > 23 || zoneMinutes < 0 || zoneMinutes > 59 ||
        day > dates::DaysInMonth(year, month))
        return std::nullopt;
    // Text after the zone is ignored, as long as the strict reader would
    // read the zone as a number: otherwise it takes the time as local.
    const std::size_t len = s.size();
    const bool endsWithTime = s[len - 3] == ':' && s[len - 6] == ':';
    // Must agree with the choice of numericZone in StrictDateWithoutShortcut. "+0100 (CET)" passes
    // by its closing parenthesis; "+0000 GMT" ends in letters and is left to the strict reader.
    if (!(endsWithTime || IsDigit(s[len - 1]) || IsDigit(s[len - 2]) || s[len - 1] == ')'))
        return std::nullopt;
    const int offset = (p[18] == '-' ? -1 : 1) * (zoneHours * 3600 + zoneMinutes * 60);
    // The offset is subtracted because zones east of UTC are ahead of it: 1 Jan 2000 01:00:00
    // +0100 is 10957 * 86400 + 3600 - 3600 = 946684800.
    return dates::DaysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second -
           offset;
}

ProgramDate StrictDateWithoutShortcut(const char* text)
{
    if (!text || !*text)
        return GetCurrentDate();
    std::string_view s(text);
    DateShape shape = ShapeOf(s);
    const std::size_t len = s.size();
    // The end of the text tells the kind of zone: "-0500" ends in a digit and is read as a number,
    // "GMT" as a name. The length test comes first so that the places counted from the end exist.
    // Text ending with its time has no zone for NumericZone to find, so it gives 0 and is left to
    // later stages.
    bool numericZone = len < 3 || shape.endsWithTime || IsDigit(s[len - 1]) || IsDigit(s[len - 2]) ||
                       s[len - 1] == ')';
    return FromUnix(ParseStrict(s, shape, numericZone));
}

}  // namespace detail

// ---------------------------------------------------------------------------

ProgramDate ProgramDateFromUnix(std::int64_t unixSeconds)
{
    // ProgramDate is unsigned with 32 bits, so moments before the program's epoch or beyond that
    // range become 0. The epoch itself is 0 as well and cannot be told from no date.
    std::int64_t date = unixSeconds - kProgramEpochUnixSeconds;
    if (date < 0 || date > std::int64_t(UINT32_MAX))
        return 0;
    return ProgramDate(date);
}

ProgramDate GetCurrentDate()
{
    return ProgramDateFromUnix(std::int64_t(std::time(nullptr)));
}

std::int64_t GetCurrentDate_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ProgramDate RoundDateDown(ProgramDate date)
{
    // Days are counted from the program's epoch, without regard to the local time zone.
    return date - date % kSecondsPerDay;
}

ProgramDate RoundDateUp(ProgramDate date)
{
    std::uint32_t rest = date % kSecondsPerDay;
    if (rest == 0)
        return date;
    // The last day of the range has no following boundary; stay on it.
    if (date > UINT32_MAX - (kSecondsPerDay - rest))
        return RoundDateDown(date);
    return date + (kSecondsPerDay - rest);
}

bool DateWithin(ProgramDate a, ProgramDate b, std::uint32_t days, std::uint32_t hours)
{
    // The smaller is taken from the larger because an unsigned difference would wrap. The limit is
    // worked out in 64 bits so that a large number of days cannot overflow, and a distance equal
    // to it still counts as within.
    std::uint64_t distance = a > b ? a - b : b - a;
    return distance <= std::uint64_t(days) * kSecondsPerDay + std::uint64_t(hours) * 3600;
}

void DateToNNTP(ProgramDate date, char* out, std::size_t size)
{
    std::tm tm{};
    char text[32] = "";
    // tm_year counts from 1900, so 2024 is 124 and is written as 24. When the local time cannot be
    // had, the text stays empty.
    if (LocalTime(date, tm))
        std::snprintf(text, sizeof text, "%02d%02d%02d %02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    CopyCut(text, out, size);
}

void DateToNNTPUTC(ProgramDate date, char* out, std::size_t size)
{
    std::tm tm{};
    char text[32] = "";
    const std::time_t seconds = std::time_t(UnixFromProgramDate(date));
    if (gmtime_r(&seconds, &tm))
        std::snprintf(text, sizeof text, "%02d%02d%02d %02d%02d%02d GMT", tm.tm_year % 100, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    CopyCut(text, out, size);
}

void DateToMsgDate(ProgramDate date, char* out, std::size_t size)
{
    // Fixed English names, because a message header must not follow the user's locale.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    char text[64] = "";
    if (LocalTime(date, tm)) {
        long offset = tm.tm_gmtoff;
        // The sign is taken off first so that hours and minutes divide cleanly: -12600 gives '-',
        // 12600 / 3600 = 3 and 210 % 60 = 30, written "-0330".
        char sign = offset < 0 ? '-' : '+';
        offset = offset < 0 ? -offset : offset;
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday % 7],
                      tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      sign, offset / 3600, (offset / 60) % 60);
    }
    CopyCut(text, out, size);
}

void DateToShortMsgDate(ProgramDate date, char* out, std::size_t size)
{
    // Made anew on each call, so it follows the current default locale, unlike the formatters kept
    // for parsing. If ICU cannot make one, the answer is an empty string.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    std::string text;
    if (format) {
        icu::UnicodeString formatted;
        format->format(UDate(UnixFromProgramDate(date)) * 1000.0, formatted);
        formatted.toUTF8String(text);
    }
    CopyCut(text, out, size);
}

// Takes header dates such as "6 Nov 1994 08:49:37 GMT" with English names. Null or empty text
// answers the current date, unreadable text 0.
ProgramDate ISO8601StringToDate(const char* text)
{
    // Nearly every header has the usual layout, read in one pass; the
    // layouts the strict reader knows besides go through it.
    if (text && *text)
        if (const std::optional<std::int64_t> usual = detail::ReadUsualDate(text))
            return FromUnix(usual);
    return detail::StrictDateWithoutShortcut(text);
}

// Builds an ICU pattern from the text's shape and tries up to three patterns in the chosen locale.
// "Sun, 06 Nov 1994 08:49:37 GMT" gives "EEE, dd-MMM-yyyy HH:mm:ss zzz". Null or empty text
// answers the current date, failure 0.
ProgramDate ExtractDateFromInternetString(const char* text, int localeChoice)
{
    if (!text || !*text)
        return GetCurrentDate();
    std::string_view s(text);
    DateShape shape = ShapeOf(s);
    const std::size_t len = s.size();
    bool zoneName = !(len < 3 || shape.endsWithTime) && !IsDigit(s[len - 1]) && !IsDigit(s[len - 2]);

    std::string pattern;
    if (shape.hasComma)
        pattern += "EEE, ";
    pattern += "dd-MMM-";
    pattern += shape.twoDigitYear ? "yy" : "yyyy";
    pattern += " HH:mm";
    if (shape.seconds)
        pattern += ":ss";
    pattern += zoneName ? " zzz" : " ZZZ";

    LenientFormatters& formatters = LenientFormatters::Shared();
    icu::UnicodeString whole = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(len)));
    std::optional<std::int64_t> found = formatters.Parse(localeChoice, pattern.c_str(), whole);

    // Text that ends with its time has no zone for the first pattern to match, so this one asks
    // for none and the formatter's own zone applies.
    if (!found && shape.endsWithTime)
        found = formatters.Parse(localeChoice, shape.seconds ? "EEE, dd-MMM-yyyy HH:mm:ss" : "EEE, dd-MMM-yyyy HH:mm",
                                 whole);

    // The last try drops the weekday, which may be a name the chosen locale does not know. It
    // needs a blank after the comma: "Sun, 06 Nov 1994" is read on from "06".
    if (!found && shape.hasComma) {
        std::size_t comma = s.find(',');
        if (comma + 1 >= len || s[comma + 1] != ' ')
            return 0;
        const char* tail = shape.seconds ? (zoneName ? "dd-MMM-yyyy HH:mm:ss zzz" : "dd-MMM-yyyy HH:mm:ss ZZZ")
                                         : (zoneName ? "dd-MMM-yyyy HH:mm zzz" : "dd-MMM-yyyy HH:mm ZZZ");
        std::string_view rest = s.substr(comma + 2);
        found = formatters.Parse(localeChoice, tail,
                                 icu::UnicodeString::fromUTF8(icu::StringPiece(rest.data(), int32_t(rest.size()))));
    }
    return FromUnix(found);
}

// Answers the first plausible date of the stages, or the current date when there is none, so
// callers need not handle a failure.
ProgramDate MsgDateToDate(const char* text)
{
    const ProgramDate now = GetCurrentDate();
    if (!text || !*text)
        return now;
    // A day of grace allows for senders whose clock or zone is ahead. The sum is made in 64 bits
    // so that it cannot wrap.
    const std::uint64_t limit = std::uint64_t(now) + kSecondsPerDay;
    auto acceptable = [limit](ProgramDate d) { return d != 0 && d < limit; };

    ProgramDate date = ISO8601StringToDate(text);
    if (acceptable(date))
        return date;
    date = ExtractDateFromInternetString(text, kDateLocaleUser);
    if (acceptable(date))
        return date;
    date = ExtractDateFromInternetString(text, kDateLocaleGB);
    if (acceptable(date))
        return date;

    // Locale-free readers last: RFC 822 and ISO 8601, then the loose reader.
    std::string_view s(text);
    if (auto internet = dates::ParseInternetDateTime(s)) {
        date = FromUnix(internet);
    } else if (auto loose = dates::ParseLooseDateTime(s)) {
        if (*loose >= 1)
            date = FromUnix(loose);
    }
    // date may still hold a value refused above when the last readers find nothing, so it is
    // checked once more.
    return date >= 1 && date <= limit ? date : now;
}

// The order matters: tzset renews the C library's zone for localtime_r and tzname, then ICU's
// default is taken from the host, and only then can the kept formatters copy that default. Call it
// after the system's time zone has changed.
void ResetDateTimeZone()
{
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    LenientFormatters::Shared().ResetTimeZone();
}

}  // namespace varn
