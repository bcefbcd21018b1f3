#include "foundation/ProgramDate.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace varn;

namespace {

// Every test here runs in Berlin time (CET +0100, CEST +0200), so that local
// and universal time differ.
class ProgramDates : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (const char* tz = std::getenv("TZ")) {
            sHadTZ = true;
            sOldTZ = tz;
        }
        setenv("TZ", "Europe/Berlin", 1);
        ResetDateTimeZone();
    }
    static void TearDownTestSuite()
    {
        if (sHadTZ)
            setenv("TZ", sOldTZ.c_str(), 1);
        else
            unsetenv("TZ");
        ResetDateTimeZone();
    }

    static inline bool sHadTZ = false;
    static inline std::string sOldTZ;
};

ProgramDate FromUnix(std::int64_t unixSeconds) { return ProgramDate(unixSeconds - 978307200); }

// 2026-12-13 19:20:39 UTC
constexpr std::int64_t kDecember2026 = 1797189639;

}  // namespace

TEST_F(ProgramDates, ProgramDatesCountFrom2001)
{
    EXPECT_EQ(UnixFromProgramDate(0), 978307200);
    EXPECT_EQ(UnixFromProgramDate(FromUnix(kDecember2026)), kDecember2026);
    EXPECT_EQ(ProgramDateFromUnix(978307199), 0u);
    std::int64_t now = std::time(nullptr);
    EXPECT_NEAR(double(UnixFromProgramDate(GetCurrentDate())), double(now), 1.0);
    EXPECT_NEAR(double(GetCurrentDate_ms() / 1000), double(now), 1.0);
}

TEST_F(ProgramDates, DayRoundingAndDistance)
{
    EXPECT_EQ(RoundDateDown(86399), 0u);
    EXPECT_EQ(RoundDateDown(86400 * 3 + 5), 86400u * 3);
    EXPECT_EQ(RoundDateUp(86400 * 3), 86400u * 3);
    EXPECT_EQ(RoundDateUp(1), 86400u);
    EXPECT_EQ(RoundDateUp(UINT32_MAX), RoundDateDown(UINT32_MAX));

    EXPECT_TRUE(DateWithin(1000, 1000 + 3600, 0, 1));
    EXPECT_TRUE(DateWithin(1000 + 3600, 1000, 0, 1));
    EXPECT_FALSE(DateWithin(1000, 1000 + 3601, 0, 1));
    EXPECT_TRUE(DateWithin(0, 2 * 86400 + 3600, 2, 1));
    EXPECT_FALSE(DateWithin(0, UINT32_MAX, 49710, 0));
}

TEST_F(ProgramDates, OutgoingTextsUseLocalTimeAndEnglishNames)
{
    icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);

    char text[64];
    DateToMsgDate(FromUnix(kDecember2026), text, sizeof text);
    EXPECT_STREQ(text, "Sun, 13 Dec 2026 20:20:39 +0100");
    DateToMsgDate(FromUnix(1593597600), text, sizeof text);  // 2020-07-01 10:00 UTC
    EXPECT_STREQ(text, "Wed, 01 Jul 2020 12:00:00 +0200");
    DateToMsgDate(FromUnix(kDecember2026), text, 4);
    EXPECT_STREQ(text, "Sun");

    DateToNNTP(FromUnix(kDecember2026), text, sizeof text);
    EXPECT_STREQ(text, "261213 202039");
    // The UTC form with its zone token does not follow the local zone.
    DateToNNTPUTC(FromUnix(kDecember2026), text, sizeof text);
    EXPECT_STREQ(text, "261213 192039 GMT");

    // The short date follows the user's locale.
    DateToShortMsgDate(FromUnix(kDecember2026), text, sizeof text);
    EXPECT_STREQ(text, "13.12.2026");

    icu::Locale::setDefault(previous, status);
}

TEST_F(ProgramDates, StagesOfTheDateHeaderParser)
{
    // The strict stage reads RFC 822 dates with a numeric zone or GMT.
    EXPECT_EQ(ISO8601StringToDate("Sun, 13 Dec 2026 19:20:39 +0000"), FromUnix(kDecember2026));
    EXPECT_EQ(ISO8601StringToDate("13 Dec 26 19:20 GMT"), FromUnix(kDecember2026 - 39));
    EXPECT_EQ(ISO8601StringToDate("Sun, 13 Dec 2026 19:20:39 +0100 (CET)"), FromUnix(kDecember2026 - 3600));
    EXPECT_EQ(ISO8601StringToDate("Sun, 13 Dec 2026 19:20:39 CET"), FromUnix(kDecember2026 - 3600));
    // No zone, an unknown zone name, or dashes: not for the strict stage.
    EXPECT_EQ(ISO8601StringToDate("Sun, 13-Dec-2026 19:20:39"), 0u);
    EXPECT_EQ(ISO8601StringToDate("Sun, 13 Dec 2026 19:20:39 EST"), 0u);
    EXPECT_EQ(ISO8601StringToDate("Sun, 31 Feb 2026 19:20:39 +0000"), 0u);

    // The lenient stage takes the missing zone as local time.
    EXPECT_EQ(ExtractDateFromInternetString("Sun, 13-Dec-2026 19:20:39", kDateLocaleUser),
              FromUnix(kDecember2026 - 3600));
    // Zone names as each locale knows them.
    EXPECT_EQ(ExtractDateFromInternetString("Sun, 13 Dec 2026 19:20:39 EST", kDateLocaleUS),
              FromUnix(kDecember2026 + 5 * 3600));
    EXPECT_EQ(ExtractDateFromInternetString("Sun, 13 Dec 2026 19:20:39 CET", kDateLocaleGB),
              FromUnix(kDecember2026 - 3600));
    EXPECT_EQ(ExtractDateFromInternetString("Sun,13 Dec 2026", kDateLocaleGB), 0u);

    const ProgramDate before = GetCurrentDate();
    EXPECT_GE(ISO8601StringToDate(""), before);
    EXPECT_GE(ExtractDateFromInternetString(nullptr, kDateLocaleUser), before);
}

TEST_F(ProgramDates, DateHeadersOfReceivedArticles)
{
    struct Case {
        const char* text;
        std::int64_t unix;
    };
    // 2020-12-13 19:20:39 UTC is 1607887239; Berlin is an hour ahead.
    const Case cases[] = {
        {"Sun, 13 Dec 2020 19:20:39 +0000", 1607887239},
        {"13 Dec 20 19:20 GMT", 1607887200},
        {"Sun, 13-Dec-2020 19:20:39", 1607887239 - 3600},
        {"Sun, 13 Dec 2020 19:20:39 -0500 (EST)", 1607887239 + 5 * 3600},
        {"Sun, 13 Dec 2020 19:20:39 EST", 1607887239 + 5 * 3600},
        {"Sun Dec 13 19:20:39 2020", 1607887239 - 3600},
        {"2020-12-13T19:20:39Z", 1607887239},
        {"13 December 2020, 7:20:39 PM +0000", 1607887239},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsgDateToDate(c.text), FromUnix(c.unix)) << c.text;
}

TEST_F(ProgramDates, ImplausibleOrMissingDatesGiveTheCurrentDate)
{
    char future[64];
    DateToMsgDate(GetCurrentDate() + 86400 * 2, future, sizeof future);
    for (const char* text : {"", "garbage", static_cast<const char*>(future), "Sun, 13 Dec 1999 19:20:39 +0000"}) {
        const ProgramDate before = GetCurrentDate();
        const ProgramDate date = MsgDateToDate(text);
        const ProgramDate after = GetCurrentDate();
        EXPECT_GE(date, before) << text;
        EXPECT_LE(date, after) << text;
    }
    EXPECT_NE(MsgDateToDate(nullptr), 0u);

    // Less than a day ahead is still believed.
    char soon[64];
    const ProgramDate inAnHour = GetCurrentDate() + 3600;
    DateToMsgDate(inAnHour, soon, sizeof soon);
    EXPECT_EQ(MsgDateToDate(soon), inAnHour);
}

TEST_F(ProgramDates, UsualLayoutReadsAsTheStrictParserReadsIt)
{
    // The usual layouts are read by the one-pass reader, with the strict
    // parser's answer.
    const char* usual[] = {
        "Sun, 13 Dec 2020 19:20:39 +0000",       "Thu, 1 Feb 2024 00:00:00 -0130",
        "13 Dec 2020 19:20:39 +0100",            "Sun, 13 Dec 2020 19:20:39 +0100 (CET)",
        "Mon, 29 Feb 2016 23:59:60 +2359",       "Wed, 07 Jan 2004 10:00:00 +0000 garbage1",
    };
    for (const char* text : usual) {
        const std::optional<std::int64_t> read = detail::ReadUsualDate(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(ProgramDateFromUnix(*read), detail::StrictDateWithoutShortcut(text)) << text;
    }
    // Near misses go to the strict parser: lower-case or full names, a zone
    // name, a missing zone or seconds, a comma after the date, an impossible
    // day, a zone the strict parser would take as local time.
    const char* others[] = {
        "sun, 13 Dec 2020 19:20:39 +0000",   "Sunday, 13 Dec 2020 19:20:39 +0000", "Sun, 13 dec 2020 19:20:39 +0000",
        "Sun, 13 Dec 2020 19:20:39 GMT",     "Sun, 13 Dec 2020 19:20:39",          "Sun, 13 Dec 2020 19:20 +0000",
        "13 Dec 2020 19:20:39 +0000, x",     "Sun, 31 Feb 2020 19:20:39 +0000",    "Sun, 13 Dec 2020 19:20:39 +0000 GMT",
        "Sun, 13 Dec 20 19:20:39 +0000",     "Sun, 13 Dec 2020 19:20:39 +00:00",   "Sun,  13 Dec 2020 19:20:39 +0000",
        "Sun, 13 Dec 2020 24:00:00 +0000",   "Sun, 0 Dec 2020 19:20:39 +0000",     "Sun, 13 Dec 0000 19:20:39 +0000",
    };
    for (const char* text : others)
        EXPECT_FALSE(detail::ReadUsualDate(text).has_value()) << text;

    // Every text, usual or not, gets the strict parser's answer: texts of
    // the usual layout with good fields, texts built from good and bad
    // pieces, and either with a byte changed, dropped or added.
    std::mt19937 random(20261217);
    bool goodOnly = false;
    auto pick = [&](const std::vector<std::string>& choices, std::size_t good) {
        // The first good choices are those of the usual layout.
        const std::size_t count = goodOnly ? good : choices.size();
        return choices[std::uniform_int_distribution<std::size_t>(0, count - 1)(random)];
    };
    const std::vector<std::string> weekdays = {"", "Sun, ", "Thu, ", "thu, ", "Thursday, ", "Xyz, ", "Sun,", "Sun ,"};
    const std::vector<std::string> days = {"1", "7", "07", "13", "29", "30", "31", "32", "0", "00", " 7", "x"};
    const std::vector<std::string> months = {"Jan", "Feb", "Dec", "Sep", "dec", "December", "Dex", "Fe"};
    const std::vector<std::string> years = {"2020", "2026", "2000", "2137", "1999", "2138", "20", "99", "00000", "0000"};
    const std::vector<std::string> times = {"19:20:39", "00:00:00", "23:59:60", "23:59:61", "24:00:00", "19:60:00",
                                            "19:20",    "9:20:39",  "19:2:39",  "19:20:3x"};
    const std::vector<std::string> zones = {"+0000", "-0500", "+0130", "+2359", "+2400", "+0060", "+00:30", "+01",
                                            "GMT",   "UTC",   "CET",   "EST",   "Z",     "",      "+000",   "-00001"};
    const std::vector<std::string> tails = {"", " (UTC)", "1", " (CET", " GMT", "x", ",", " 12:00:00", ")"};
    const std::vector<std::string> gaps = {" ", "  ", "\t", ""};
    int usualCount = 0;
    for (int i = 0; i < 20000; ++i) {
        goodOnly = i % 4 < 2;
        std::string text = pick(weekdays, 3) + pick(days, 6) + pick(gaps, 1) + pick(months, 4) + pick(gaps, 1) +
                           pick(years, 4) + pick(gaps, 1) + pick(times, 3) + pick(gaps, 1) + pick(zones, 4) +
                           pick(tails, 3);
        if (i % 2 == 1 && !text.empty()) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
            const char byte = " ,:+-0123456789()JDecSunGMT\t"[random() % 28];
            switch (random() % 3) {
            case 0: text[at] = byte; break;
            case 1: text.erase(at, 1); break;
            default: text.insert(text.begin() + std::ptrdiff_t(at), byte); break;
            }
        }
        usualCount += detail::ReadUsualDate(text).has_value();
        EXPECT_EQ(ISO8601StringToDate(text.c_str()), detail::StrictDateWithoutShortcut(text.c_str())) << text;
    }
    // Both kinds of text were met often.
    EXPECT_GT(usualCount, 1000);
    EXPECT_LT(usualCount, 19000);
}
