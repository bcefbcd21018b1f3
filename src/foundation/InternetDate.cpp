/*
 * Turns date text into Unix seconds. Two strict readers and a loose one each walk a Cursor over
 * the text, collect what they find in a DateFields and hand it to UnixFromFields, which checks the
 * ranges and does the arithmetic. ParseInternetDateTime tries the RFC 5322 reader and then the ISO
 * 8601 reader, each from the start of the text; ParseLooseDateTime is a separate entry that a
 * caller picks itself. Failure comes back as an empty optional, so a reader can give up at
 * whatever point the text stops fitting.
 */
#include "foundation/InternetDate.h"

#include "foundation/TextUtilities.h"

#include <array>
#include <cctype>
#include <ctime>
#include <string>

namespace varn::dates {

namespace {

// Calendar order matters: MonthFromName returns the index plus one. The first three letters differ
// for all twelve, so the short form is unambiguous.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Full name, or its first three letters.
template <std::size_t N>
int IndexOfName(const std::array<std::string_view, N>& names, std::string_view word)
{
    // Only the full name or exactly three letters match, so "Sep" and "September" are found but
    // "Sept" is not.
    for (std::size_t i = 0; i < N; ++i)
        if (EqualsIgnoringCase(word, names[i]) || EqualsIgnoringCase(word, names[i].substr(0, 3)))
            return int(i);
    return -1;
}

struct ZoneName {
    std::string_view name;
    // Minutes, positive to the east; ZoneOffsetFromName turns them into seconds, so EST at -300
    // becomes -18000.
    int minutesEast;
};

constexpr ZoneName kZoneNames[] = {
    {"UT", 0},       {"UTC", 0},      {"GMT", 0},      {"Z", 0},        {"EST", -300},
    {"EDT", -240},   {"CST", -360},   {"CDT", -300},   {"MST", -420},   {"MDT", -360},
    {"PST", -480},   {"PDT", -420},   {"AKST", -540},  {"AKDT", -480},  {"HST", -600},
    {"WET", 0},      {"WEST", 60},    {"BST", 60},     {"CET", 60},     {"CEST", 120},
    {"MET", 60},     {"MEST", 120},   {"MEZ", 60},     {"MESZ", 120},   {"EET", 120},
    {"EEST", 180},   {"MSK", 180},    {"HKT", 480},    {"SGT", 480},    {"AWST", 480},
    {"JST", 540},    {"KST", 540},    {"ACST", 570},   {"AEST", 600},   {"AEDT", 660},
    {"NZST", 720},   {"NZDT", 780},
};

// Plain ASCII ranges keep the answer independent of the locale, and bytes above 127, which may be
// negative as char, simply fail both tests.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A reading position in a header text.
class Cursor {
public:
    explicit Cursor(std::string_view text) : fText(text) {}

    bool AtEnd() const { return fPos >= fText.size(); }
    // Reads as '\0' beyond the end, so callers can test the next character without asking AtEnd
    // first.
    char Peek(std::size_t ahead = 0) const
    {
        return fPos + ahead < fText.size() ? fText[fPos + ahead] : '\0';
    }
    std::size_t Position() const { return fPos; }
    void Reset(std::size_t pos) { fPos = pos; }

    // Blanks, line breaks and (nested) comments.
    void SkipCFWS()
    {
        while (!AtEnd()) {
            char c = fText[fPos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++fPos;
            } else if (c == '(') {
                // Counts open parentheses: "(a (b) c)" goes 1, 2, 1, 0 and ends at the last one. A
                // backslash takes the next character with it, so "\)" closes nothing. An unclosed
                // comment runs to the end of the text.
                int depth = 0;
                while (!AtEnd()) {
                    char d = fText[fPos++];
                    if (d == '\\' && !AtEnd())
                        ++fPos;
                    else if (d == '(')
                        ++depth;
                    else if (d == ')' && --depth == 0)
                        break;
                }
            } else {
                break;
            }
        }
    }

    bool Take(char c)
    {
        if (Peek() != c)
            return false;
        ++fPos;
        return true;
    }

    // minDigits to maxDigits decimal digits; the count read goes to count.
    bool Number(int minDigits, int maxDigits, std::int64_t& value, int* count = nullptr)
    {
        // Stops at maxDigits even when more digits follow; they stay for the next read. With too
        // few digits the cursor goes back to where it was and value is left untouched, so a caller
        // may try something else or keep its default.
        int n = 0;
        std::int64_t v = 0;
        while (n < maxDigits && IsDigit(Peek())) {
            v = v * 10 + (fText[fPos++] - '0');
            ++n;
        }
        if (n < minDigits) {
            fPos -= n;
            return false;
        }
        value = v;
        if (count)
            *count = n;
        return true;
    }

    // The run of letters at the cursor, as a view into the text. It is empty when no letter is
    // there, and the name lookups then report an unknown name.
    std::string_view Word()
    {
        std::size_t start = fPos;
        while (IsAlpha(Peek()))
            ++fPos;
        return fText.substr(start, fPos - start);
    }

private:
    std::string_view fText;
    std::size_t fPos = 0;
};

// Two digits pivot at 50: 49 becomes 2049 and 50 becomes 1950. Three digits count from 1900, so
// 103 becomes 2003. Four digits stand as written, which is why the digit count is passed along
// with the value.
std::int64_t WidenTwoDigitYear(std::int64_t year, int digits)
{
    if (digits == 2)
        return year < 50 ? 2000 + year : 1900 + year;
    if (digits == 3)
        return 1900 + year;
    return year;
}

// "+hhmm" / "-hhmm" at the cursor.
bool NumericZone(Cursor& in, int& offsetSeconds)
{
    std::size_t start = in.Position();
    char sign = in.Peek();
    if (sign != '+' && sign != '-')
        return false;
    in.Take(sign);
    std::int64_t hhmm = 0;
    // The four digits are read as one number and split by 100: "0530" is 530, giving 5 hours and
    // 30 minutes, or 19800 seconds. On a bad value the cursor returns to the sign, so the caller
    // sees the text unconsumed.
    if (!in.Number(4, 4, hhmm) || hhmm % 100 >= 60 || hhmm / 100 > 23) {
        in.Reset(start);
        return false;
    }
    int seconds = int(hhmm / 100) * 3600 + int(hhmm % 100) * 60;
    offsetSeconds = sign == '-' ? -seconds : seconds;
    return true;
}

std::optional<std::int64_t> ParseRFC5322(std::string_view text)
{
    Cursor in(text);
    DateFields f;
    in.SkipCFWS();
    if (IsAlpha(in.Peek())) {
        // The weekday must be a known name followed by a comma, but it is not compared with the
        // date.
        if (WeekdayFromName(in.Word()) < 0)
            return std::nullopt;
        in.SkipCFWS();
        if (!in.Take(','))
            return std::nullopt;
        in.SkipCFWS();
    }
    std::int64_t value = 0;
    if (!in.Number(1, 2, value))
        return std::nullopt;
    f.day = int(value);
    in.SkipCFWS();
    f.month = MonthFromName(in.Word());
    if (f.month == 0)
        return std::nullopt;
    in.SkipCFWS();
    int digits = 0;
    if (!in.Number(2, 4, value, &digits))
        return std::nullopt;
    f.year = WidenTwoDigitYear(value, digits);
    in.SkipCFWS();
    if (!in.Number(1, 2, value))
        return std::nullopt;
    f.hour = int(value);
    in.SkipCFWS();
    if (!in.Take(':'))
        return std::nullopt;
    in.SkipCFWS();
    if (!in.Number(2, 2, value))
        return std::nullopt;
    f.minute = int(value);
    // Seconds are optional, so the place after the minutes is kept in case no second colon
    // follows.
    std::size_t afterMinutes = in.Position();
    in.SkipCFWS();
    if (in.Take(':')) {
        in.SkipCFWS();
        if (!in.Number(2, 2, value))
            return std::nullopt;
        f.second = int(value);
    } else {
        in.Reset(afterMinutes);
    }
    in.SkipCFWS();
    int offset = 0;
    // A zone is required here, numeric or named. Without one the word is empty or unknown and the
    // parse fails, so this reader never falls back to local time.
    if (NumericZone(in, offset)) {
        f.offsetSeconds = offset;
    } else if (auto named = ZoneOffsetFromName(in.Word())) {
        f.offsetSeconds = *named;
    } else {
        return std::nullopt;
    }
    // Whatever follows the zone (a comment, a repeated zone name) is ignored.
    return UnixFromFields(f);
}

std::optional<std::int64_t> ParseISO8601(std::string_view text)
{
    Cursor in(text);
    in.SkipCFWS();
    DateFields f;
    std::int64_t value = 0;
    if (!in.Number(4, 4, value))
        return std::nullopt;
    f.year = value;
    if (!in.Take('-') || !in.Number(2, 2, value))
        return std::nullopt;
    f.month = int(value);
    if (!in.Take('-') || !in.Number(2, 2, value))
        return std::nullopt;
    f.day = int(value);
    // A blank separates date and time only when a digit follows it; otherwise it is trailing
    // space, left for SkipCFWS below. Take comes last in the condition so that the cursor moves
    // only when both tests hold.
    if (in.Take('T') || in.Take('t') || (in.Peek() == ' ' && IsDigit(in.Peek(1)) && in.Take(' '))) {
        if (!in.Number(2, 2, value))
            return std::nullopt;
        f.hour = int(value);
        if (!in.Take(':') || !in.Number(2, 2, value))
            return std::nullopt;
        f.minute = int(value);
        if (in.Take(':')) {
            if (!in.Number(2, 2, value))
                return std::nullopt;
            f.second = int(value);
            // Fractions of a second are dropped, not rounded.
            if (in.Take('.') || in.Take(','))
                while (IsDigit(in.Peek()))
                    in.Take(in.Peek());
        }
        char sign = in.Peek();
        if (in.Take('Z') || in.Take('z')) {
            f.offsetSeconds = 0;
        } else if (sign == '+' || sign == '-') {
            in.Take(sign);
            std::int64_t hh = 0, mm = 0;
            if (!in.Number(2, 2, hh))
                return std::nullopt;
            // The colon and the minutes are both optional, so "+05:30", "+0530" and "+05" are all
            // read; mm stays 0 when no two digits follow.
            in.Take(':');
            in.Number(2, 2, mm);
            if (hh > 23 || mm > 59)
                return std::nullopt;
            int seconds = int(hh) * 3600 + int(mm) * 60;
            f.offsetSeconds = sign == '-' ? -seconds : seconds;
        }
    }
    // Only blanks and comments may follow, in contrast to the RFC 5322 reader. When no zone was
    // given, offsetSeconds is still empty and the fields count as local time; a date alone means
    // local midnight.
    in.SkipCFWS();
    if (!in.AtEnd())
        return std::nullopt;
    return UnixFromFields(f);
}

}  // namespace

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Counted in 400-year eras starting on 1 March, so that the leap day is
    // the last day of each era year.
    year -= month <= 2 ? 1 : 0;
    // Division rounds toward zero, so negative years are lowered by 399 first to get the floor.
    // Year -1 gives era -1 and year 399 of that era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = unsigned(year - era * 400);
    // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 31
    // for April, 61 for May. 1970-01-01 is year 369 of era 4, day 306 of that year and day 135080
    // of the era; 4 * 146097 + 135080 - 719468 is 0.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

int DaysInMonth(std::int64_t year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Zero days for an impossible month makes a day check against the result fail.
    if (month < 1 || month > 12)
        return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

int MonthFromName(std::string_view word)
{
    return IndexOfName(kMonthNames, word) + 1;
}

int WeekdayFromName(std::string_view word)
{
    return IndexOfName(kWeekdayNames, word);
}

std::optional<int> ZoneOffsetFromName(std::string_view name)
{
    // The table goes first, so "Z" is found there; the single-letter rule below covers the other
    // letters. J names no fixed zone and stays unknown.
    for (const ZoneName& zone : kZoneNames)
        if (EqualsIgnoringCase(name, zone.name))
            return zone.minutesEast * 60;
    // Military zones: their sign was used both ways in practice, so they
    // tell nothing and count as UTC.
    if (name.size() == 1 && IsAlpha(name[0]) && name[0] != 'J' && name[0] != 'j')
        return 0;
    return std::nullopt;
}

std::optional<std::int64_t> UnixFromFields(const DateFields& f)
{
    // The month is checked before DaysInMonth is asked about it. Second 60 is let through for leap
    // seconds; with an offset, 23:59:60 gives the same result as midnight of the next day.
    if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > DaysInMonth(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
        f.minute > 59 || f.second < 0 || f.second > 60)
        return std::nullopt;
    if (f.offsetSeconds) {
        std::int64_t days = DaysFromCivil(f.year, unsigned(f.month), unsigned(f.day));
        // Fields east of UTC are ahead of it, so the offset is subtracted: 23:13:20 at +0100 on 14
        // November 2023 is 19675 * 86400 + 83600 - 3600, or 1700000000.
        return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second - *f.offsetSeconds;
    }
    std::tm tm{};
    tm.tm_year = int(f.year - 1900);
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    // A negative value lets mktime decide whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1))
        return std::nullopt;
    return std::int64_t(t);
}

std::optional<std::int64_t> ParseInternetDateTime(std::string_view text)
{
    // An ISO date cannot pass as RFC 5322: "2023-11-14" yields day 20, then a digit where the
    // month name must be, and fails. The second reader then starts from the beginning.
    if (auto rfc = ParseRFC5322(text))
        return rfc;
    return ParseISO8601(text);
}

std::optional<std::int64_t> ParseLooseDateTime(std::string_view text)
{
    DateFields f;
    bool haveDay = false, haveYear = false, haveTime = false, pm = false, am = false;
    std::optional<int> namedZone;
    Cursor in(text);
    while (!in.AtEnd()) {
        char c = in.Peek();
        if (IsAlpha(c)) {
            std::string_view word = in.Word();
            // The first month name wins. Weekdays need no case of their own: they fall through to
            // the zone lookup, which does not know them and leaves namedZone empty for a later
            // word.
            if (f.month == 0 && MonthFromName(word) > 0) {
                f.month = MonthFromName(word);
            } else if (EqualsIgnoringCase(word, "am")) {
                am = true;
            } else if (EqualsIgnoringCase(word, "pm")) {
                pm = true;
            } else if (word.size() >= 2 && !namedZone) {
                namedZone = ZoneOffsetFromName(word);
            }
            continue;
        }
        // A sign starts a zone only after a time has been seen, so the hyphens of "14-Nov-2023"
        // remain punctuation.
        if ((c == '+' || c == '-') && haveTime && !f.offsetSeconds && IsDigit(in.Peek(1))) {
            int offset = 0;
            if (NumericZone(in, offset)) {
                f.offsetSeconds = offset;
                continue;
            }
        }
        if (IsDigit(c)) {
            std::int64_t value = 0;
            int digits = 0;
            in.Number(1, 9, value, &digits);
            if (in.Peek() == ':' && !haveTime && digits <= 2) {
                std::size_t colon = in.Position();
                in.Take(':');
                std::int64_t minute = 0, second = 0;
                if (in.Number(2, 2, minute)) {
                    if (in.Peek() == ':') {
                        in.Take(':');
                        in.Number(2, 2, second);
                    }
                    f.hour = int(value);
                    f.minute = int(minute);
                    f.second = int(second);
                    haveTime = true;
                    continue;
                }
                // Not a time after all: back to the colon, and the number is tried as a day or
                // year below.
                in.Reset(colon);
            }
            // Three or more digits are a year. Shorter numbers fill the day first and then the
            // year, so "Nov 14 23" is 14 November 2023. Further numbers are ignored.
            if (digits >= 3 && !haveYear) {
                f.year = WidenTwoDigitYear(value, digits);
                haveYear = true;
            } else if (digits <= 2 && !haveDay) {
                f.day = int(value);
                haveDay = true;
            } else if (digits <= 2 && !haveYear) {
                f.year = WidenTwoDigitYear(value, 2);
                haveYear = true;
            }
            continue;
        }
        // c is what Peek just returned, so this always moves on by one character and the loop
        // ends.
        in.Take(c);
    }
    if (f.month == 0 || !haveDay || !haveYear)
        return std::nullopt;
    // 3 pm becomes 15 and 12 am becomes 0; 12 pm stays 12, and an hour already above 12 is left
    // alone.
    if (pm && f.hour >= 1 && f.hour < 12)
        f.hour += 12;
    else if (am && f.hour == 12)
        f.hour = 0;
    // A numeric offset outranks a zone name. With neither, the fields are taken as local time.
    if (!f.offsetSeconds)
        f.offsetSeconds = namedZone;
    return UnixFromFields(f);
}

}  // namespace varn::dates
