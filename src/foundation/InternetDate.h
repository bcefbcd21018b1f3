// Calendar arithmetic and the Date-header grammars that need no locale:
// the internet date-time of RFC 5322 (with the obsolete forms of RFC 822),
// the ISO 8601 / RFC 3339 timestamp, and a loose reader for the month-name
// layouts mail programs write (asctime and friends).
//
// Results are Unix seconds.  Fields without a zone are read in local time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace varn::dates {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
int DaysInMonth(std::int64_t year, int month);

// English month (1-12) and weekday (0 = Sunday) names, full or three-letter,
// any case; 0 / -1 when the word is none.
int MonthFromName(std::string_view word);
int WeekdayFromName(std::string_view word);

// The UTC offset in seconds of a zone abbreviation: the RFC 822 names,
// the military letters (which carry no information and count as UTC) and a
// few common abbreviations; nothing when the name is unknown.
std::optional<int> ZoneOffsetFromName(std::string_view name);

// Broken-down fields to Unix seconds.  With an offset the fields are that
// far east of UTC; without one they are local time (daylight saving as the
// system says).  Nothing when a field is out of range.
struct DateFields {
    std::int64_t year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;  // 0-60
    std::optional<int> offsetSeconds;
};
std::optional<std::int64_t> UnixFromFields(const DateFields& fields);

// RFC 5322 date-time (obsolete syntax included), then ISO 8601.
std::optional<std::int64_t> ParseInternetDateTime(std::string_view text);
// Any order of weekday, month name, day, year, time, zone and AM/PM, with
// punctuation ignored; needs a month name, a day and a year.
std::optional<std::int64_t> ParseLooseDateTime(std::string_view text);

}  // namespace varn::dates
