#include "foundation/Wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varn;

TEST(Wildcard, MatchesAndOrders)
{
    struct Case {
        std::string text, pattern;
        int caseless, exact;
    };
    const Case cases[] = {
        {"Movie.PART1.rar", "*.part?.rar", 0, -1},
        {"", "*", 0, 0},
        {"", "**", 0, 0},
        {"abc", "abc**", 0, 0},
        {"abc", "a%c", 0, 0},
        {"a*b", "a?b", 0, 0},      // '*' in the text is an ordinary character
        {"abc", "a?", 1, 1},       // the pattern runs out first
        {"ab", "abc", -1, -1},     // the text runs out first
        {"abd", "abc", 1, 1},
        {"abb", "abc", -1, -1},
        {"abc", "*x", -1, -1},     // no match after a '*' orders before
        {"ABC", "abc", 0, -1},
        {"", "", 0, 0},
        {"x", "", 1, 1},
        // UTF-8: '?' takes one character, case folding covers Latin-1 letters
        // and never mixes up characters that share bytes.
        {"\xC3\xA9.txt", "?.txt", 0, 0},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", 0, -1},
        {"\xC3\x80", "\xC3\x8A", -1, -1},
        {"\xE3\x81\x82x", "%x", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " vs " + c.pattern);
        EXPECT_EQ(Strcasewildcmp(c.text.c_str(), c.pattern.c_str()), c.caseless);
        EXPECT_EQ(Strwildcmp(c.text.c_str(), c.pattern.c_str()), c.exact);
    }
    EXPECT_EQ(Strwildcmp(nullptr, "*"), 0);
    EXPECT_EQ(Strwildcmp("a", nullptr), 1);
}

TEST(Wildcard, HostilePatternsStayCheap)
{
    // A backtracking recursion would try every way of splitting the text
    // among the stars; this has to finish at once.
    std::string pattern;
    for (int i = 0; i < 25; ++i)
        pattern += "*a";
    pattern += "*b";
    const std::string text(200, 'a');
    EXPECT_EQ(Strwildcmp(text.c_str(), pattern.c_str()), -1);
    EXPECT_EQ(Strwildcmp((text + "b").c_str(), pattern.c_str()), 0);
}

namespace {

// The matching rules written as plain recursion over ASCII text: the
// reference the iterative matcher must agree with.  A run of '*' acts as one.
int Reference(const char* t, const char* p, bool caseless)
{
    auto map = [caseless](unsigned char c) { return caseless && c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (;;) {
        if (*p == 0)
            return *t ? 1 : 0;
        if (*p == '*') {
            const char* rest = p;
            while (*rest == '*')
                ++rest;
            if (*rest == 0)
                return 0;
            for (const char* u = t; *u; ++u)
                if (Reference(u, rest, caseless) == 0)
                    return 0;
            return -1;
        }
        if (*t == 0)
            return -1;
        if (*p != '?' && *p != '%' && map(*p) != map(*t))
            return map(*t) < map(*p) ? -1 : 1;
        ++p;
        ++t;
    }
}

std::vector<std::string> AllStrings(const std::string& alphabet, std::size_t maxLength)
{
    std::vector<std::string> out{""};
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i].size() < maxLength)
            for (char c : alphabet)
                out.push_back(out[i] + c);
    return out;
}

}  // namespace

TEST(Wildcard, AgreesWithTheRecursiveDefinition)
{
    const auto texts = AllStrings("aAb", 5);
    const auto patterns = AllStrings("aA*?", 4);
    for (const std::string& p : patterns)
        for (const std::string& t : texts) {
            ASSERT_EQ(Strcasewildcmp(t.c_str(), p.c_str()), Reference(t.c_str(), p.c_str(), true))
                << t << " vs " << p;
            ASSERT_EQ(Strwildcmp(t.c_str(), p.c_str()), Reference(t.c_str(), p.c_str(), false))
                << t << " vs " << p;
        }
}
