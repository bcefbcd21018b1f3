// The scanners of the subject analysis give the matches the regular
// expressions they replaced gave (kept here as the oracle), on random texts
// dense in the characters that matter and on subjects shaped like those of
// a binaries group.
#include "headers/SubjectPatterns.h"

#include "../../bench/OverviewGenerator.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace varn;

namespace {

const std::regex kQuoted("\"([^\"]*)\"", std::regex::ECMAScript | std::regex::icase);
const std::regex kSlash("(([0-9]{1,4})[\\s]*/[\\s]*([0-9]{1,4}))", std::regex::ECMAScript | std::regex::icase);
const std::regex kOf("(([0-9]{1,4})[\\s]*of[\\s]*([0-9]{1,4}))", std::regex::ECMAScript | std::regex::icase);

std::vector<SubjectMatch> Oracle(const std::string& text, const std::regex& pattern, bool numbers)
{
    std::vector<SubjectMatch> matches;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        SubjectMatch m;
        m.position = std::size_t(it->position(0));
        m.length = std::size_t(it->length(0));
        if (numbers) {
            m.first = std::stoi((*it)[2].str());
            m.second = std::stoi((*it)[3].str());
        } else {
            m.innerPosition = std::size_t(it->position(1));
            m.innerLength = std::size_t(it->length(1));
        }
        matches.push_back(m);
    }
    return matches;
}

void ExpectSameMatches(const std::string& text)
{
    std::vector<SubjectMatch> found;
    const std::pair<const std::regex*, int> kinds[] = {{&kQuoted, 0}, {&kSlash, 1}, {&kOf, 2}};
    for (const auto& [pattern, kind] : kinds) {
        if (kind == 0)
            FindQuotedStrings(text, found);
        else
            FindFileNumbers(text, kind == 2, found);
        const std::vector<SubjectMatch> expected = Oracle(text, *pattern, kind != 0);
        ASSERT_EQ(found.size(), expected.size()) << kind << " in [" << text << "]";
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].position, expected[i].position) << kind << " in [" << text << "]";
            EXPECT_EQ(found[i].length, expected[i].length) << kind << " in [" << text << "]";
            EXPECT_EQ(found[i].innerPosition, expected[i].innerPosition) << kind << " in [" << text << "]";
            EXPECT_EQ(found[i].innerLength, expected[i].innerLength) << kind << " in [" << text << "]";
            EXPECT_EQ(found[i].first, expected[i].first) << kind << " in [" << text << "]";
            EXPECT_EQ(found[i].second, expected[i].second) << kind << " in [" << text << "]";
        }
    }
}

}  // namespace

TEST(SubjectPatterns, ScannersMatchTheRegularExpressionsOnChosenTexts)
{
    const char* const texts[] = {
        "",
        "\"",
        "\"\"",
        "a \"b\" c \"d",
        "\"x\"\"y\"",
        "12345/6",
        "123456 / 7890123",
        "1/",
        "/2",
        "1 /\t\n2",
        "3 of 12",
        "3OF12",
        "3 oF\v\f\r 4",
        "12345 of 12",
        "1 o f 2",
        "01/02/2024",
        "[01/40] - \"beach.jpg\" yEnc (1/2)",
        "File 3 of 10 - \"a\xE9.rar\" (10/10)",
        "\xC3\xA9 9/9 \xFF 1/1",
    };
    for (const char* text : texts)
        ExpectSameMatches(text);
}

TEST(SubjectPatterns, ScannersMatchTheRegularExpressionsOnRandomTexts)
{
    static const char kAlphabet[] = "0123456789012345 \t\n\v\f\r//\"\"oOfFx-[]().\xE9\xC3";
    std::mt19937 random(91);
    for (int i = 0; i < 4000; ++i) {
        std::string text(random() % 40, ' ');
        for (char& c : text)
            c = kAlphabet[random() % (sizeof kAlphabet - 1)];
        ExpectSameMatches(text);
        if (HasFailure())
            return;
    }
}

TEST(SubjectPatterns, ScannersMatchTheRegularExpressionsOnBinarySubjects)
{
    bench::OverviewGenerator generator(5);
    for (int i = 0; i < 3000; ++i) {
        ExpectSameMatches(generator.Subject());
        if (HasFailure())
            return;
    }
}

// The keeper search that remembers the latest texts answers what the search
// of every text on its own answers, on runs of texts that share their first
// bytes up to every point (the segments of a file differ only at the end),
// made of the words, numbers, dates and separators the search reacts to,
// some longer than the 255 bytes it reads.
TEST(SubjectPatterns, RememberedKeeperSearchAnswersTheSearchOfEachText)
{
    const char* const fragments[] = {"Vol ", "vol.", "Vol", "Part ", "part", "Pics ", "CD", "cd ", "Disc ", "disk",
                                  "Day ", "Volume ", "Pt ", " pt ", "Lume", " ", " ", "-", ".", "/", "(", ")", "]",
                                  "2004", "1999", "12-05-2010", "2010.05.12", "05/12/2010", "0", "1", "7", "12",
                                  "123", "4567", "x", "Name", "k ", "c", "File ", " of "};
    std::mt19937 random(20261216);
    auto fragment = [&] { return std::string(fragments[random() % std::size(fragments)]); };
    RecentKeeperSearch remembered;
    std::string text = "Some.Release.Name - ";
    for (int i = 0; i < 60000; ++i) {
        // Keep a random share of the latest text and write a new end, now
        // and then starting over.
        if (random() % 40 == 0)
            text = fragment() + fragment() + fragment();
        text.resize(random() % (text.size() + 1));
        const int more = 1 + int(random() % 6);
        for (int k = 0; k < more; ++k)
            text += fragment();
        if (text.size() > 300)
            text.erase(0, text.size() - 300);
        std::int16_t expected = -1;
        const bool expectedFound = UMessageUtils::SeriesHasNumericKeeper(text.c_str(), &expected);
        std::int16_t found = -2;
        ASSERT_EQ(remembered.Find(text, found), expectedFound) << "[" << text << "]";
        ASSERT_EQ(found, expected) << "[" << text << "]";
    }
}
