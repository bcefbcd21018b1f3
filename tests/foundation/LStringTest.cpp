/*
 * Checks strings of at most 255 bytes that carry their length in the first byte, both as the
 * LStr255 class and as free functions working on raw buffers. Positions count from 1, and a search
 * gives 0 when nothing is found. Text that is too long is cut without an error, and the cut must
 * not leave part of a multi-byte character behind. Many inputs are therefore sized to end exactly
 * at, or one byte past, the limit.
 */
#include "foundation/LString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varn;

namespace {

// Takes the length from the first byte and the text from the second, so no terminating NUL is
// needed.
std::string Text(ConstStringPtr pstr) { return {reinterpret_cast<const char*>(pstr + 1), pstr[0]}; }

// Two bytes in UTF-8, so a cut at a byte limit can fall in the middle of it.
const std::string kEAcute = "\xC3\xA9";

}  // namespace

TEST(LStr255, ConstructionCutsTo255BytesOnACharacterBoundary)
{
    EXPECT_EQ(LStr255(-12).View(), "-12");
    EXPECT_EQ(LStr255(0).View(), "0");
    EXPECT_EQ(LStr255("abc").View(), "abc");
    // The casts choose between the C string and the length-prefixed constructor; a bare nullptr
    // would fit both. Either way null gives an empty string.
    EXPECT_TRUE(LStr255(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_TRUE(LStr255(static_cast<ConstStringPtr>(nullptr)).IsEmpty());
    EXPECT_EQ(LStr255(std::string(300, 'x').c_str()).View(), std::string(255, 'x'));
    // 254 bytes and a two-byte é: the é does not fit and is dropped whole.
    const std::string text = std::string(254, 'x') + kEAcute;
    // 254 + 2 is 256, one more than fits, so the length stays at 254 instead of 255.
    EXPECT_EQ(LStr255(text.c_str()).Length(), 254);

    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the \x03 escape.
    const unsigned char pstr[] = "\x03" "abc";
    LStr255 fromP(pstr);
    LStr255 copy(fromP);
    EXPECT_EQ(copy.View(), "abc");
    EXPECT_NE(copy.TextPtr(), fromP.TextPtr());
}

TEST(LStr255, InsertAppendAndAssignCutToCapacity)
{
    LStr255 s(std::string(250, 'a').c_str());
    // 250 bytes leave room for 5, so the inserted text is cut to "01234" and the existing text is
    // kept whole.
    s.Insert("0123456789", 10, 1);
    EXPECT_EQ(s.View(), "01234" + std::string(250, 'a'));

    s.Assign(std::string(254, 'a').c_str());
    s.Append(kEAcute.c_str());
    EXPECT_EQ(s.Length(), 254);  // no half character at the end
    // One byte is still free, so "b" fits and "c" is dropped.
    s.Append("bc", 2);
    EXPECT_EQ(s.View(), std::string(254, 'a') + "b");

    struct Case {
        std::size_t position;
        const char* expected;
    };
    // Positions 0 and 1 both mean the front. Position 4 is just past the three characters and
    // appends, as does anything beyond it.
    const Case cases[] = {{0, "XYabc"}, {1, "XYabc"}, {2, "aXYbc"}, {4, "abcXY"}, {99, "abcXY"}};
    for (const Case& c : cases) {
        LStr255 t("abc");
        t.Insert("XY", 2, c.position);
        EXPECT_EQ(t.View(), c.expected) << c.position;
    }

    LStr255 self("abc");
    // Inserting at position 2 shifts "bc", which is part of the source. The original "abc" must
    // still go in, giving "a" + "abc" + "bc".
    self.Insert(self.TextPtr() + 1, 3, 2);  // bytes taken from the string itself
    EXPECT_EQ(self.View(), "aabcbc");

    s.Assign("xyz", 2);
    EXPECT_EQ(s.View(), "xy");
    s.Assign(static_cast<ConstStringPtr>(nullptr));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(LStr255, Remove)
{
    struct Case {
        std::size_t position, count;
        const char* expected;
    };
    // Position 0 counts as 1, a count running past the end is clipped, and a position past the end
    // removes nothing. Removing 3 from position 4 takes out "def".
    const Case cases[] = {
        {3, 100, "ab"}, {0, 2, "cdefghij"}, {1, 2, "cdefghij"}, {10, 5, "abcdefghi"}, {11, 1, "abcdefghij"},
        {4, 0, "abcdefghij"}, {4, 3, "abcghij"},
    };
    for (const Case& c : cases) {
        LStr255 s("abcdefghij");
        s.Remove(c.position, c.count);
        EXPECT_EQ(s.View(), c.expected) << c.position << "," << c.count;
    }
}

TEST(LStr255, FindBeginsWithEndsWith)
{
    const LStr255 joe("Joe (x)");
    EXPECT_EQ(joe.Find("(", 1), 5u);
    EXPECT_EQ(joe.Find("x)", 2), 6u);
    // The third argument is the position to start from; the one "(" is at 5, before it. The next
    // search text has 8 bytes, more than the 7 there are, and cannot match.
    EXPECT_EQ(joe.Find("(", 1, 6), 0u);
    EXPECT_EQ(joe.Find("Joe (x)!", 8), 0u);
    EXPECT_EQ(LStr255().Find("(", 1), 0u);

    struct Case {
        const char* text;
        const char* affix;
        bool begins, ends;
    };
    // The first row differs only in the ninth and last byte, so a shorter comparison would wrongly
    // match. An affix longer than the text matches at neither end.
    const Case cases[] = {
        {"subject:x", "subject: ", false, false},
        {"subject: x", "subject: ", true, false},
        {"file.hqz", ".hqx", false, false},
        {"file.hqx", ".hqx", false, true},
        {"ab", "abc", false, false},
        {"abc", "abc", true, true},
    };
    for (const Case& c : cases) {
        const LStr255 s(c.text);
        EXPECT_EQ(s.BeginsWith(c.affix, std::strlen(c.affix)), c.begins) << c.text;
        EXPECT_EQ(s.EndsWith(c.affix, std::strlen(c.affix)), c.ends) << c.text;
    }
}

TEST(LStr255, CopiesKeepTheCompareFunction)
{
    LStr255 s("Hello");
    // The function returns 0 for equal. It compares the lengths first, so a short text does not
    // match a longer one that begins with it.
    s.SetCompareFunc([](const void* a, const void* b, std::int16_t la, std::int16_t lb) -> std::int16_t {
        return la == lb && strncasecmp(static_cast<const char*>(a), static_cast<const char*>(b), la) == 0 ? 0
                                                                                                          : 1;
    });
    LStr255 copy(s);
    // "LL" matches the "ll" at 3 only if the copy took over the case-blind function; the assigned
    // string is checked the same way.
    EXPECT_EQ(copy.Find("LL", 2), 3u);
    LStr255 assigned;
    assigned = s;
    EXPECT_TRUE(assigned.BeginsWith("HE", 2));
    EXPECT_EQ(LStr255("Hello").Find("LL", 2), 0u);  // the default is case-sensitive
}

TEST(LString, FreeFunctions)
{
    EXPECT_EQ(LString::CStringLength(nullptr), 0);
    EXPECT_EQ(LString::CStringLength("abc"), 3);
    // The length is capped at 255, the largest value a length byte can hold.
    EXPECT_EQ(LString::CStringLength(std::string(300, 'x').c_str()), 255);

    const unsigned char src[] = "\x05" "hello";
    unsigned char dst[8];
    // The last argument is the size of the whole buffer, including the length byte, so 4 leaves
    // room for three characters.
    EXPECT_EQ(Text(LString::CopyPStr(src, dst, 4)), "hel");
    EXPECT_EQ(Text(LString::CopyPStr(src, dst, sizeof dst)), "hello");
    EXPECT_EQ(Text(LString::CopyPStr(nullptr, dst, sizeof dst)), "");

    char buffer[400] = "";
    EXPECT_EQ(LString::CToPStr(buffer)[0], 0);
    std::memset(buffer, 'x', 300);
    buffer[300] = 0;
    // The conversion works in place: the text moves up by one byte to make room for the length,
    // and 300 characters are cut to 255.
    EXPECT_EQ(Text(LString::CToPStr(buffer)), std::string(255, 'x'));
    std::strcpy(buffer, "round trip");
    LString::CToPStr(buffer);
    EXPECT_STREQ(LString::PToCStr(reinterpret_cast<StringPtr>(buffer)), "round trip");
    EXPECT_EQ(LString::CToPStr(nullptr), nullptr);
    // 253 bytes and a three-byte € do not fit into 255: the € goes whole.
    const std::string euro = std::string(253, 'x') + "\xE2\x82\xAC";
    std::strcpy(buffer, euro.c_str());
    EXPECT_EQ(LString::CToPStr(buffer)[0], 253);

    unsigned char acc[16] = "\x02" "ab";
    // A buffer size of 6 allows five characters: "ab" is there already, so three of "hello" fit.
    // The second call finds no room left and changes nothing.
    LString::AppendPStr(acc, src, 6);
    EXPECT_EQ(Text(acc), "abhel");
    LString::AppendPStr(acc, src, 6);
    EXPECT_EQ(Text(acc), "abhel");

    unsigned char code[8];
    EXPECT_EQ(Text(LString::FourCharCodeToPStr('TEXT', code)), "TEXT");
}

TEST(LString, ToolboxCompareText)
{
    struct Case {
        const char* a;
        const char* b;
        int lenA, lenB, sign;
    };
    // The lengths limit what is compared, so "abX" and "abY" are equal over 2 bytes. A NUL ends
    // the text earlier still, which makes both sides of the fourth row just "a".
    const Case cases[] = {
        {"abc", "abd", 3, 3, -1}, {"abc", "ab", 3, 2, 1},     {"abX", "abY", 2, 2, 0},
        {"a\0x", "a\0y", 3, 3, 0},  // cut at the first NUL
        {nullptr, "", 0, 0, 0},   {"\xFF", "a", 1, 1, 1},     // bytes are unsigned
        {"abc", "ABC", 3, 3, 1},
    };
    for (const Case& c : cases) {
        int r = LString::ToolboxCompareText(c.a, c.b, static_cast<std::int16_t>(c.lenA),
                                            static_cast<std::int16_t>(c.lenB));
        // The null text of one row must not be streamed as a C string, so a word is printed in its
        // place.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "null") << " vs " << c.b;
    }
}
