// Program dates: the clock and calendar of the data model.
//
// Every date the program stores (article dates, last-checked times, schedule
// and expiry times) is an unsigned 32-bit count of whole seconds since
// 2001-01-01 00:00:00 GMT.  0 means "no date" to the parsers.  Day rounding
// works on program dates directly, so days begin at 00:00 GMT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace varn {

using ProgramDate = std::uint32_t;

// Seconds between 1970-01-01 and 2001-01-01 (both 00:00 GMT).
inline constexpr std::int64_t kProgramEpochUnixSeconds = 978307200;
inline constexpr std::uint32_t kSecondsPerDay = 86400;

// Conversions to and from Unix seconds.  A Unix time outside the range of
// program dates (before 2001 or after early 2137) gives 0.
ProgramDate ProgramDateFromUnix(std::int64_t unixSeconds);
constexpr std::int64_t UnixFromProgramDate(ProgramDate date)
{
    return std::int64_t(date) + kProgramEpochUnixSeconds;
}

// The current program date.
ProgramDate GetCurrentDate();
// Milliseconds since 1970-01-01 GMT, for speed and elapsed-time measurements.
std::int64_t GetCurrentDate_ms();

// The start of the date's day, and the date rounded up to the next day
// boundary (a date on a boundary is unchanged).
ProgramDate RoundDateDown(ProgramDate date);
ProgramDate RoundDateUp(ProgramDate date);
// True when the two dates lie at most days and hours apart.
bool DateWithin(ProgramDate a, ProgramDate b, std::uint32_t days, std::uint32_t hours);

// "yyMMdd HHmmss" in the local time zone (the NEWGROUPS argument).  The
// output is NUL-terminated and cut to size - 1 bytes.
void DateToNNTP(ProgramDate date, char* out, std::size_t size);
// "yyMMdd HHmmss GMT": the same date in UTC with the zone token, which a
// server reads the same in every time zone.
void DateToNNTPUTC(ProgramDate date, char* out, std::size_t size);
// "EEE, dd MMM yyyy HH:mm:ss ZZZ" in the local time zone with English day and
// month names whatever the user's locale, e.g. "Sun, 13 Dec 2026 20:20:39
// +0100": the Date header of outgoing posts and mails and attribution lines.
void DateToMsgDate(ProgramDate date, char* out, std::size_t size);
// The date alone, in the user's locale, medium style (UTF-8).
void DateToShortMsgDate(ProgramDate date, char* out, std::size_t size);

// The program date of a Date header.  Never 0 for a non-empty text: when no
// parser finds a plausible date (one at most a day in the future), the
// answer is the current date.
ProgramDate MsgDateToDate(const char* text);

// The strict parser: the sixteen RFC 822 style layouts read with strptime
// conventions.  0 when the text does not fit; the current date for a null
// or empty text.
ProgramDate ISO8601StringToDate(const char* text);

namespace detail {
// The strict parser's answer, in Unix seconds, for the layout nearly every
// Date header has: "Thu, 17 Dec 2026 10:29:07 +0000" (weekday optional, day
// of one or two digits, English names as written, a numeric zone, text after
// it ignored as the strict parser ignores it).  Nothing for any other text,
// which the strict parser then reads.
std::optional<std::int64_t> ReadUsualDate(std::string_view text);
// The strict parser without that shortcut.
ProgramDate StrictDateWithoutShortcut(const char* text);
}  // namespace detail

// The lenient pattern parser over the platform's date formats.
enum DateLocaleChoice { kDateLocaleUser = 0, kDateLocaleUS = 1, kDateLocaleGB = 2 };
ProgramDate ExtractDateFromInternetString(const char* text, int localeChoice);

// Re-reads the system's time zone (TZ or /etc/localtime) for every local
// time conversion above, including the cached parsers.  Called when the
// system's zone changes.
void ResetDateTimeZone();

}  // namespace varn
