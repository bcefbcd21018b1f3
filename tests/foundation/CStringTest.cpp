/*
 * Exercises a string that holds at most 255 bytes and can be read both as a Pascal string, with
 * its length in the first byte, and as a NUL-terminated C string. The tests cover cutting, the
 * buffer shared by empty strings, assignment from a string's own text, and the two equality rules.
 * SetValue and GetValue convert to and from other forms, chosen by a four-character code.
 */
#include "foundation/CString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

using namespace varn;

TEST(CString, LongTextKeeps255BytesAndANul)
{
    const std::string text(300, 'q');
    CString s(text.c_str());
    EXPECT_EQ(s.Length(), 255);
    EXPECT_EQ(s.PStr()[0], 255);
    // Index 0 is the length byte and the text fills 1 to 255, so the NUL of a full string sits at
    // 256.
    EXPECT_EQ(s.PStr()[256], 0);
    EXPECT_EQ(std::string(s.c_str()), text.substr(0, 255));

    // A two-byte character across byte 255 is dropped whole.
    const std::string accented = std::string(254, 'q') + "\xC3\xA9";
    s = accented.c_str();
    EXPECT_EQ(s.Length(), 254);
    EXPECT_EQ(s.PStr()[255], 0);
}

TEST(CString, EveryEmptyStringSharesOneBuffer)
{
    CString a;
    CString b("");
    // The cast selects the const char* constructor, since a bare nullptr would also fit other
    // pointer types.
    CString c(static_cast<const char*>(nullptr));
    const unsigned char emptyP[] = {0};
    CString d(emptyP);
    CString e("x");
    e = "";
    CString f("y");
    // Moving leaves f empty on the shared buffer, which is why f is in the loop below and g is
    // checked apart.
    CString g(std::move(f));
    for (const CString* s : {&a, &b, &c, &d, &e, &f}) {
        EXPECT_TRUE(s->UsesSharedEmptyBuffer());
        EXPECT_EQ(s->PStr(), a.PStr());
        EXPECT_STREQ(s->c_str(), "");
    }
    EXPECT_FALSE(g.UsesSharedEmptyBuffer());
    EXPECT_EQ(g, "y");
    // Control-character cleaning of an empty string must not write to it.
    a.SetValue('long', nullptr);
    EXPECT_TRUE(a.UsesSharedEmptyBuffer());
}

TEST(CString, AssignmentReusesAndNeverReadsFreedText)
{
    CString s("abc");
    const unsigned char* buffer = s.PStr();
    s = "xyz";
    EXPECT_EQ(s.PStr(), buffer);  // same length: same buffer
    // The source is the target's own buffer, so its text must not be cleared or freed before it is
    // copied.
    s = s.c_str();
    EXPECT_EQ(s, "xyz");
    s = s;
    EXPECT_EQ(s, "xyz");

    CString t("hello world");
    t = t.c_str() + 6;  // its own tail, into a buffer of another size
    EXPECT_EQ(t, "world");
    t = t.PStr();
    EXPECT_EQ(t, "world");

    CString copy(t);
    EXPECT_NE(copy.PStr(), t.PStr());
    EXPECT_EQ(copy, t);
}

TEST(CString, Equality)
{
    // The length byte says 3, but the C view ends after 'a'. Comparison with a C string or another
    // CString uses that view and finds "a" equal, whereas comparison with a Pascal string also
    // looks at the length.
    const unsigned char withNul[] = {3, 'a', 0, 'b'};
    const CString s(withNul);
    EXPECT_EQ(s.Length(), 3);
    EXPECT_TRUE(s == "a");                                  // NUL-terminated views
    EXPECT_TRUE(s == CString("a"));
    // The literal is split because "\x01a" would be read as the single hex escape 0x1A.
    EXPECT_FALSE(s == reinterpret_cast<ConstStringPtr>("\x01" "a"));  // lengths differ
    EXPECT_TRUE(s == withNul);
    EXPECT_TRUE(CString() == static_cast<const char*>(nullptr));
}

TEST(CString, SetValueBlanksControlCharacters)
{
    struct Case {
        OSType code;
        std::string start;
        const void* value;
        const char* expected;
    };
    const char* text = "a\tb\nc";
    const unsigned char pstr[] = {4, 'p', 0x01, 'q', 0x1F};
    const CString other("x\ry");
    const char* pointer = "ptr\x1Bz";
    const std::int32_t number = 42;
    // The code tells what value points to: 'strp' takes the address of a char pointer, 'strC' a
    // CString, 'pstr' a length byte and text. Each control byte becomes one blank, so the length
    // stays the same.
    const Case cases[] = {
        {'cstr', "", text, "a b c"},
        {'text', "", text, "a b c"},
        {'pstr', "", pstr, "p q "},
        {'strC', "", &other, "x y"},
        {'strp', "", &pointer, "ptr z"},
        {'long', "x\ty", &number, "x y"},   // not accepted: only the blank rule
        {'strU', "k\x01", text, "k "},      // only ever read out
        {'cstr', "old", nullptr, ""},
    };
    for (const Case& c : cases) {
        CString s(c.start.c_str());
        s.SetValue(c.code, c.value);
        EXPECT_STREQ(s.c_str(), c.expected) << std::string(reinterpret_cast<const char*>(&c.code), 4);
    }
}

TEST(CString, GetValueWritesTheRequestedForm)
{
    const CString s("abc");

    char cstr[256];
    s.GetValue('cstr', cstr);
    EXPECT_STREQ(cstr, "abc");

    unsigned char pstr[256];
    s.GetValue('pstr', pstr);
    EXPECT_EQ(pstr[0], 3);
    EXPECT_EQ(std::memcmp(pstr + 1, "abc", 3), 0);

    const char* pointer = nullptr;
    s.GetValue('strp', &pointer);
    // 'strp' hands out the string's own buffer, not a copy, so the pointer is good only while s
    // keeps that buffer.
    EXPECT_EQ(pointer, s.c_str());

    CString target("something else");
    s.GetValue('strC', &target);
    EXPECT_EQ(target, "abc");

    unsigned char untouched[8];
    // The fill pattern reveals any byte written for a code that GetValue does not support.
    std::memset(untouched, 0xAA, sizeof untouched);
    s.GetValue('long', untouched);
    for (unsigned char byte : untouched)
        EXPECT_EQ(byte, 0xAA);
}

TEST(CString, UnicodeNameRecords)
{
    struct Case {
        OSType code;
        const char* text;
        std::u16string expected;
    };
    // 'strU' keeps the characters as they are, while 'stFN' turns a leading dot into '_' and each
    // slash, colon, semicolon or backslash into '-'.
    const Case cases[] = {
        {'strU', "Caf\xC3\xA9/x", u"Caf\u00E9/x"},
        {'stFN', "Caf\xC3\xA9/x", u"Caf\u00E9-x"},
        {'stFN', ".a/b:c;d\\e", u"_a-b-c-d-e"},
        {'strU', ".a/b:c;d\\e", u".a/b:c;d\\e"},
        {'strU', "\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
        {'strU', "a\xFF" "b", u"a\uFFFDb"},              // not UTF-8: replacement character
        {'strU', "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HFSUniStr255 name;
        // A wrong starting length, so the empty row passes only if 0 is stored.
        name.length = 999;
        CString(c.text).GetValue(c.code, &name);
        EXPECT_EQ(std::u16string(name.unicode, name.length), c.expected);
    }

    // 255 bytes of ASCII give 255 units.
    HFSUniStr255 name;
    CString(std::string(255, 'n').c_str()).GetValue('strU', &name);
    EXPECT_EQ(name.length, 255);
    EXPECT_EQ(name.unicode[254], u'n');
}
