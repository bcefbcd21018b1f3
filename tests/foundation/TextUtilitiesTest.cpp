/*
 * Checks the text helpers mostly through tables of inputs and expected results: classifying,
 * searching, hashing, cutting and editing C strings. Functions that edit in place run on a copy in
 * a local buffer, so string literals can serve as input. Two rules come back throughout: case
 * folding touches ASCII letters only, and a cut never leaves half a UTF-8 character.
 */
#include "foundation/TextUtilities.h"

#include <gtest/gtest.h>

#include <utility>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

using namespace varn;

namespace {

// Runs an in-place editor over a copy of text in a roomy buffer.
template <typename Fn>
std::string Edited(const std::string& text, Fn fn)
{
    // Room for 1023 bytes and the NUL; a longer text would overrun the buffer. The returned string
    // ends at the first NUL the editor leaves.
    char buffer[1024] = {};
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    fn(buffer);
    return buffer;
}

}  // namespace

TEST(TextUtilities, WordTestsSkipTheFirstCharacter)
{
    // The first character never counts, so "r01" and "101" give the same answers. A distinct
    // number at the start needs something after it that is no letter: "x12-" has one, while in
    // "x2" the digits run to the end and in "x12a 3" into a letter. "x(3)" does contain a distinct
    // number but does not start with it.
    struct Case {
        const char* text;
        bool number, puncOnly, numberOrPunc, startsDistinct, hasDistinct;
    };
    const Case cases[] = {
        {"r01", true, false, true, false, true},
        {"101", true, false, true, false, true},
        {"1a1", false, false, false, false, false},
        {"x- _", false, true, true, false, false},
        {"xCD 2 of", false, false, false, false, true},
        {"xpart2", false, false, false, false, false},
        {"x2", true, false, true, false, true},
        {"x12-", false, false, true, true, true},
        {"x(3)", false, false, true, false, true},
        {"x12a 3", false, false, false, false, false},  // letter ends the number, last one at the end
        {"x\xC3\xA9 3 ", false, false, false, false, true},  // non-ASCII bytes form words
        {"x", true, true, true, false, true},               // nothing to examine
        {"", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsNumber(c.text), c.number);
        EXPECT_EQ(IsPuncOnly(c.text), c.puncOnly);
        EXPECT_EQ(IsNumberOrPuncOnly(c.text), c.numberOrPunc);
        EXPECT_EQ(StartsWithDistinctNumber(c.text), c.startsDistinct);
        EXPECT_EQ(HasDistinctNumber(c.text), c.hasDistinct);
    }
}

TEST(TextUtilities, CharacterTests)
{
    // Five digits follow the first character: more than 4, but not more than 5. They need not
    // stand together, as "a1b2c3" with its three shows.
    EXPECT_TRUE(MoreThanXDigits("a12345", 4));
    EXPECT_FALSE(MoreThanXDigits("a12345", 5));
    EXPECT_FALSE(MoreThanXDigits("912345", 5));  // the first digit is not counted
    EXPECT_TRUE(MoreThanXDigits("a1b2c3", 2));

    EXPECT_TRUE(IsAllAscii("plain ~text"));
    EXPECT_FALSE(IsAllAscii("caf\xC3\xA9"));
    // The counted form looks at every byte, embedded NULs and the tail after
    // the last whole eight-byte word included.
    for (std::size_t at = 0; at < 19; ++at) {
        std::string text(19, 'a');
        text[3] = '\0';
        EXPECT_TRUE(IsAllAscii(std::string_view(text)));
        text[at] = '\x80';
        EXPECT_FALSE(IsAllAscii(std::string_view(text))) << at;
        EXPECT_TRUE(IsAllAscii(std::string_view(text).substr(at + 1))) << at;
    }
    EXPECT_TRUE(IsNumberChar(u'7'));
    EXPECT_FALSE(IsNumberChar(u'\x0667'));  // an Arabic-Indic digit is not '0'..'9'

    for (unsigned char c : {'a', 'Z', '5', '"', '\'', '(', '<', '['})
        EXPECT_FALSE(IsBreakingChar(c)) << c;
    for (unsigned char c : {' ', '.', ')', '>', '\n', '\0', '\xC3'})
        EXPECT_TRUE(IsBreakingChar(c)) << int(c);

    struct Quote {
        const char* text;
        bool strict, expected;
    };
    // Strict mode accepts fewer marks: ")" counts as a quote only without it. Only the start of
    // the line matters, so "a>" is not quoted.
    const Quote quotes[] = {
        {"> x", false, true}, {"|x", true, true}, {":x", true, true}, {"]x", true, true},
        {")x", false, true},  {")x", true, false}, {"~x", true, false}, {"a>", false, false},
        {"", false, false},   {nullptr, false, false},
    };
    for (const Quote& q : quotes)
        EXPECT_EQ(IsQuotedLine(q.text, q.strict), q.expected) << (q.text ? q.text : "null");
}

TEST(TextUtilities, CaseFoldingIsAsciiOnly)
{
    EXPECT_EQ(fasttolower('A'), 'a');
    EXPECT_EQ(fasttolower('z'), 'z');
    EXPECT_EQ(fasttolower(0xC3), 0xC3);
    // The table gives the same answer before and after this call of InitUtoLMap.
    EXPECT_EQ(UtoL['Q'], 'q');
    InitUtoLMap();
    EXPECT_EQ(UtoL['Q'], 'q');
    EXPECT_EQ(UtoL[0xC9], 0xC9);

    EXPECT_EQ(Edited("MiXeD \xC3\x89T\xC3\x89", [](char* s) { strtolower(s); }), "mixed \xC3\x89t\xC3\x89");
    // The second argument limits how many bytes are changed; 0 means none, not the whole text.
    EXPECT_EQ(Edited("ABCDEF", [](char* s) { strtolower(s, 4); }), "abcDEF");
    EXPECT_EQ(Edited("ABC", [](char* s) { strtolower(s, 0); }), "ABC");

    EXPECT_EQ(stricmp("HeLLo", "hello"), 0);
    // Shows that both sides are folded: as plain bytes "a" (97) would come after "B" (66).
    EXPECT_LT(stricmp("a", "B"), 0);
    EXPECT_GT(stricmp("abc", "AB"), 0);
    EXPECT_NE(stricmp("\xC3\x89", "\xC3\xA9"), 0);  // É and é: bytes above 127 are not folded
    EXPECT_EQ(strnicmp("abcX", "ABCy", 3), 0);
    EXPECT_NE(strnicmp("abcX", "ABCy", 4), 0);

    const char* hay = "Hello World";
    EXPECT_EQ(CIstrstr(hay, "WORLD"), hay + 6);
    EXPECT_EQ(CIstrstr(hay, ""), hay);
    EXPECT_EQ(CIstrstr(hay, "worlds"), nullptr);
    EXPECT_EQ(CIstrstr(static_cast<const char*>(nullptr), "a"), nullptr);
    EXPECT_EQ(CIstrstr(hay, nullptr), nullptr);
    // Against a plain walk that compares at every position: overlapping
    // starts, either case of the first character, non-letters and bytes
    // above 127 (matched only as themselves).
    auto walk = [](const char* text, const char* pattern) -> const char* {
        // Compares by position, so finding a later match also fails. For "aab" in "aaab" the match
        // starts at 1, inside the failed attempt at 0; a search that skipped what it had already
        // compared would miss it.
        const std::size_t n = std::strlen(pattern);
        for (const char* t = text;; ++t) {
            if (strnicmp(t, pattern, n) == 0)
                return t;
            if (!*t)
                return nullptr;
        }
    };
    const char* const texts[] = {"aaab", "AaAb", "x.Scans.RAR", "scans.ra", "..rar", "\xC3\x89t\xC3\xA9", "", "b"};
    const char* const patterns[] = {"aab", "AAB", "scans.rar", ".rar", ".", "\xC3\xA9", "\xC3\x89T", "b", "zz"};
    for (const char* text : texts)
        for (const char* pattern : patterns)
            EXPECT_EQ(CIstrstr(text, pattern), walk(text, pattern)) << text << " / " << pattern;
}

TEST(TextUtilities, SearchHelpers)
{
    struct Prefix {
        const char* a;
        const char* b;
        const char* expected;
    };
    // The result says whether anything is shared, and out is terminated even when nothing is. In
    // the last pair the common byte C3 is only half a character, so it is dropped.
    const Prefix prefixes[] = {
        {"abcd", "abxy", "ab"},
        {"ab", "abc", "ab"},
        {"same", "same", "same"},
        {"abc", "xyz", ""},
        {"x\xC3\xA9", "x\xC3\xA8", "x"},  // é and è share their first byte only
    };
    for (const Prefix& p : prefixes) {
        char out[16];
        EXPECT_EQ(common_prefix(p.a, p.b, out), p.expected[0] != 0) << p.a;
        EXPECT_STREQ(out, p.expected);
    }

    const char* text = "hello";
    EXPECT_EQ(strnchr(text, 'l', 5), text + 2);
    // The "o" is at index 4, and a limit of 4 covers the indexes 0 to 3 only.
    EXPECT_EQ(strnchr(text, 'o', 4), nullptr);
    EXPECT_EQ(strnchr(text, 'o', 5), text + 4);
    // The terminator can be searched for. It is found at 5 when the limit reaches that far; with
    // limit 3 the result is the place where the search stopped, not null.
    EXPECT_EQ(strnchr(text, 0, 10), text + 5);
    EXPECT_EQ(strnchr(text, 0, 3), text + 3);

    EXPECT_EQ(CountChars("a.b.c", '.'), 2);
    EXPECT_EQ(CountChars(nullptr, '.'), 0);
    // Ends, runs and texts longer than a word; a NUL ends the text.
    const std::pair<const char*, int> colons[] = {
        {"", 0}, {":", 1}, {"::", 2}, {":a:", 2}, {"abc", 0},
        {"Xref: news.example.com alt.binaries.example:400000001", 2},
        {"a:b:c:d:e:f:g:h:i:j:k:l:m:n:o:p:q:r:s:t:u:v:w:x:y:z:", 26}};
    for (const auto& [colonText, count] : colons)
        EXPECT_EQ(CountChars(colonText, ':'), count) << colonText;
    EXPECT_EQ(CountChars("a\0:b", ':'), 0);
    EXPECT_EQ(CountChars("abc", '\0'), 0);

    const char* spaced = " \t\r\n x";
    EXPECT_EQ(skipwhite(spaced), spaced + 5);
    // Digits and blanks are skipped along with the punctuation: six characters before the "a".
    const char* numbered = " 12-. ab";
    EXPECT_EQ(skippunctuation(numbered), numbered + 6);
    EXPECT_EQ(*skippunctuation("..."), '\0');

    EXPECT_EQ(hexCharString("4f"), 0x4F);
    EXPECT_EQ(hexCharString("A0"), 0xA0);
    // A wrong digit and a missing second one both give -1, which no pair of hex digits can
    // produce.
    EXPECT_EQ(hexCharString("g1"), -1);
    EXPECT_EQ(hexCharString("1"), -1);
}

TEST(TextUtilities, HashStringIsAFixedFunctionOfTheBytes)
{
    EXPECT_EQ(HashString(nullptr), 0);
    EXPECT_EQ(HashString(""), 0);
    // Each byte is multiplied by its place, counted from 1, so the order matters: "ab" gives 97 +
    // 196 = 293, "ba" would give 98 + 194 = 292.
    EXPECT_EQ(HashString("ab"), 97 * 1 + 98 * 2);
    EXPECT_EQ(HashString("\xFF"), 255);  // bytes are unsigned
    // 122 * (1 + 2 + ... + 300) = 5,508,300, wrapped to 16 bits.
    EXPECT_EQ(HashString(std::string(300, 'z').c_str()), 5508300 % 65536);
}

TEST(TextUtilities, TruncateStringKeepsHeadAndTailAroundAnEllipsis)
{
    // The ellipsis counts as one in n but takes three bytes. For n = 10 that is 4 + 1 + 5, which
    // needs 12 bytes; a text of 11 bytes has no room for that and loses one byte of the tail. "ab"
    // is too short for any ellipsis and is simply cut.
    struct Case {
        const char* text;
        std::size_t n;
        const char* expected;
        bool truncated;
    };
    const Case cases[] = {
        {"abcdefghijkl", 10, "abcd\u2026hijkl", true},
        {"abcdefghijkl", 9, "abcd\u2026ijkl", true},
        {"abcdefghi", 9, "abcdefghi", false},
        // One byte over: the result may not outgrow the text's buffer.
        {"abcdefghijk", 10, "abcd\u2026hijk", true},
        {"abc", 1, "\u2026", true},
        {"ab", 1, "a", true},
        {"abc", 0, "", true},
        // Never a split character: the head shrinks, the tail moves forward.
        {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 7, "a\xC3\xA9\u2026\xC3\xA9", true},
        {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 9, "a\xC3\xA9\u2026\xC3\xA9\xC3\xA9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " to " << c.n);
        bool result = false;
        // The lambda stores the result while Edited runs, so it can be checked only after this
        // line.
        EXPECT_EQ(Edited(c.text, [&](char* s) { result = TruncateString(s, c.n); }), c.expected);
        EXPECT_EQ(result, c.truncated);
    }
}

TEST(TextUtilities, StripReleaseInfo)
{
    struct Case {
        std::string text, expected;
    };
    const std::string longName(300, 'a');
    std::string accented = "ab";
    // After "ab" the two-byte characters start at even offsets. The limit of 255 falls in the
    // middle of one, so the cut goes back to 254.
    for (int i = 0; i < 150; ++i)
        accented += "\xC3\xA9";
    // Everything up to a number, "of", another number and the dash is removed. In "Best of 2 of 3
    // - y" the first "of" has no number before it, so the search must go on to the second. If a
    // number is missing on either side, the text stays as it is.
    const Case cases[] = {
        {"File 3 of 12 - holiday.jpg", "holiday.jpg"},
        {"Movie 01 of 10", ""},
        {"one of them", "one of them"},
        {"My file 2 of 5 - beach.png", "beach.png"},
        {"Pics 3 of 12 - x.jpg", "x.jpg"},
        {"Best of 2 of 3 - y", "y"},
        {"File 3 of x", "File 3 of x"},
        {" of 3", " of 3"},
        {"File 1 of 2 " + longName, std::string(255, 'a')},
        {"File 1 of 2 " + accented, accented.substr(0, 254)},  // cut before a split é
    };
    for (const Case& c : cases)
        EXPECT_EQ(Edited(c.text, StripReleaseInfo), c.expected) << c.text;
}

TEST(TextUtilities, StrippingAndSanitizing)
{
    struct Case {
        void (*fn)(char*);
        const char* text;
        const char* expected;
    };
    // Similar names differ in reach: StripClosingWhitespace removes blanks but stops at a tab,
    // which StripClosingCrap removes too. SanitizeString puts one blank in place of each control
    // character, whereas striptabspacenewline takes them out. StripClosingNumbers may leave
    // nothing.
    const Case cases[] = {
        {StripClosingDelimiters, "name [ (", "name"},
        {StripClosingDelimiters, "a_-", "a"},
        {StripClosingWhitespace, "a b \t  ", "a b \t"},
        {StripClosingCrap, "a b \t\r\n ", "a b"},
        {StripClosingNumbers, "part123", "part"},
        {StripClosingNumbers, "123", ""},
        {SanitizeString, "a\tb\nc\rd", "a b c d"},
        {stripquotes, "\"a\"b\"", "ab"},
        {striptabspacenewline, " a\tb\nc d\r", "abcd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Edited(c.text, c.fn), c.expected) << c.text;
}

TEST(TextUtilities, StrInsertRefusesWhatDoesNotFit)
{
    // The size passed is that of the whole buffer. If the result does not fit, the text is left
    // untouched rather than cut.
    char buffer[16] = "<c>";
    // "<c>" + blank + "<b>" + NUL needs 8 bytes.
    str_insert(buffer, "<b>", 7, true);
    EXPECT_STREQ(buffer, "<c>");
    str_insert(buffer, "<b>", 8, true);
    EXPECT_STREQ(buffer, " <b><c>");

    // The way a References line is built: parent first, root last.
    char refs[64] = "";
    // The last argument asks for a blank in front of the new piece: " <p>", then " <g> <p>". The
    // final call passes false, so the finished line does not start with a blank.
    str_insert(refs, "<p>", sizeof refs, true);
    str_insert(refs, "<g>", sizeof refs, true);
    str_insert(refs, "<r>", sizeof refs, false);
    EXPECT_STREQ(refs, "<r> <g> <p>");

    char self[16] = "abc";
    // The inserted text lies in the buffer that is being shifted. It has to be "bc" as it stood
    // before the shift.
    str_insert(self, self + 1, sizeof self, false);
    EXPECT_STREQ(self, "bcabc");
}

TEST(TextUtilities, CopiesAndNumbers)
{
    char* copy = copystr("text");
    EXPECT_STREQ(copy, "text");
    // The copy belongs to the caller and comes from new[], hence the array form of delete.
    delete[] copy;
    EXPECT_EQ(copystr(nullptr), nullptr);

    struct Case {
        std::int32_t number;
        std::size_t size;
        const char* expected;
    };
    // The size includes the length byte, so 3 leaves room for two digits. INT32_MIN is tested
    // because its positive value does not fit into 32 bits.
    const Case cases[] = {
        {-12, 256, "-12"}, {0, 256, "0"}, {INT32_MIN, 256, "-2147483648"}, {12345, 3, "12"},
    };
    for (const Case& c : cases) {
        unsigned char out[256];
        NumToPString(c.number, out, c.size);
        // The first byte is the length and the text follows it, so the string is built from a
        // count and not up to a NUL.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), c.expected);
    }
}

TEST(TextUtilities, Utf8Boundaries)
{
    // The literal is split before "b" because that is a hex digit and would be read as part of the
    // escape. The characters start at 0, 1, 3 and 6, and the length is 7.
    const char text[] = "a\xC3\xA9\xE2\x82\xAC" "b";  // a é € b
    const std::size_t len = sizeof text - 1;
    // Each pair is the wanted length and the one allowed: 5 lies inside the three-byte character
    // and goes back to 3, and 9 is limited to the length of 7.
    const std::size_t cuts[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 7}, {9, 7}};
    for (const auto& c : cuts)
        EXPECT_EQ(Utf8CutLength(text, len, c[0]), c[1]) << c[0];
    // Moves forward where the cut moves back: 4 goes to 6, and an offset that is already a
    // boundary, such as 3, stays.
    EXPECT_EQ(Utf8NextBoundary(text, len, 2), 3u);
    EXPECT_EQ(Utf8NextBoundary(text, len, 4), 6u);
    EXPECT_EQ(Utf8NextBoundary(text, len, 3), 3u);
    // Not UTF-8 (Latin-1 "é" then a stray continuation byte): cut as bytes.
    EXPECT_EQ(Utf8CutLength("\xE9\x80x", 3, 1), 1u);
    // C3 announces a second byte that does not follow, so there is no character to protect and the
    // cut stays at 1.
    EXPECT_EQ(Utf8CutLength("\xC3x", 2, 1), 1u);
}
