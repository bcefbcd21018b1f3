/*
 * Checks three text helpers with tables of input and expected output: decoding bytes of uncertain
 * encoding into UTF-8, splitting at a set of separator characters, and turning web addresses in
 * HTML text into links. Expected texts are written as UTF-8 byte escapes, so the results do not
 * depend on the encoding of the source.
 */
#include "foundation/StringExtensions.h"

#include <gtest/gtest.h>

using namespace varn;

TEST(StringExtensions, GuessesTheEncodingOfBytes)
{
    using E = StringEncoding;
    struct Case {
        const char* bytes;
        E preferred;
        std::optional<std::string> expected;
    };
    // The preferred encoding wins whenever the bytes are valid in it, so C3 A9 read as ISO Latin-1
    // becomes two characters of two bytes each. Otherwise UTF-8 is tried, then ISO Latin-1, where
    // E9 becomes C3 A9. A null pointer gives no string at all.
    const Case cases[] = {
        {"caf\xC3\xA9", E::kUTF8, "caf\xC3\xA9"},
        {"caf\xE9", E::kUTF8, "caf\xC3\xA9"},               // not UTF-8: ISO Latin-1
        {"\xED\xA0\x80", E::kUTF8, "\xC3\xAD\xC2\xA0\xC2\x80"},  // a surrogate is no UTF-8
        {"caf\xC3\xA9", E::kISOLatin1, "caf\xC3\x83\xC2\xA9"},
        {"\x8E", E::kMacOSRoman, "\xC3\xA9"},
        {"\x80", E::kWindowsLatin1, "\xE2\x82\xAC"},
        {"\x81", E::kWindowsLatin1, "\xC2\x81"},             // undefined there: ISO Latin-1
        {"caf\xC3\xA9", E::kASCII, "caf\xC3\xA9"},           // not ASCII: UTF-8
        {nullptr, E::kUTF8, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringWithCStringGuessEncoding(c.bytes, c.preferred), c.expected);
    // Without guessing, bytes that are invalid in the given encoding give no string instead of
    // falling back to ISO Latin-1.
    EXPECT_EQ(stringWithCString("caf\xE9", E::kUTF8), std::nullopt);
}

TEST(StringExtensions, SplitsWithoutEmptyParts)
{
    using Parts = std::vector<std::string>;
    struct Case {
        const char* text;
        const char* separators;
        Parts expected;
    };
    // Leading, trailing and doubled separators add nothing, so ",a,,b," gives two parts and ",,,"
    // none. An empty set of separators leaves the text whole. The bullet takes three bytes, E2 80
    // A2, and none of them may remain in a part.
    const Case cases[] = {
        {",a,,b,", ",", {"a", "b"}},
        {"a b\tc", " \t", {"a", "b", "c"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"abc", "", {"abc"}},
        {"x\xE2\x80\xA2y\xE2\x80\xA2", "\xE2\x80\xA2", {"x", "y"}},
        {"\xC3\xA9,\xC3\xA8", ",", {"\xC3\xA9", "\xC3\xA8"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(betterComponentsSeparatedByCharactersInSet(c.text, c.separators), c.expected) << c.text;
}

TEST(StringExtensions, LinksWebAddresses)
{
    // The input is already HTML: an existing &amp; is kept as it is, while a bare & is escaped.
    // The escaped address appears twice in each link, in the href and as the visible text, so both
    // places must change together.
    const std::pair<const char*, const char*> cases[] = {
        {"see http://example.com/a/b.html now",
         "see <a href=\"http://example.com/a/b.html\" class=\"linkified\">http://example.com/a/b.html</a> now"},
        {"https://www.example.org:8080/x?a=1&amp;b=2",
         "<a href=\"https://www.example.org:8080/x?a=1&amp;b=2\" class=\"linkified\">"
         "https://www.example.org:8080/x?a=1&amp;b=2</a>"},
        {"ftp://ftp.example.net/pub/", "<a href=\"ftp://ftp.example.net/pub/\" class=\"linkified\">"
                                       "ftp://ftp.example.net/pub/</a>"},
        {"\xC3\xA9 http://a.de \xC3\xA9", "\xC3\xA9 <a href=\"http://a.de\" class=\"linkified\">http://a.de</a> \xC3\xA9"},
        // Quotes inside an address cannot leave the attribute.
        {"http://e.com/?q'x", "<a href=\"http://e.com/?q&#39;x\" class=\"linkified\">http://e.com/?q&#39;x</a>"},
        {"http://e.com/?q\"onclick", "<a href=\"http://e.com/?q&quot;onclick\" class=\"linkified\">"
                                     "http://e.com/?q&quot;onclick</a>"},
        {"http://e.com/?a&b", "<a href=\"http://e.com/?a&amp;b\" class=\"linkified\">http://e.com/?a&amp;b</a>"},
        // Other schemes, bare host names and existing links stay as they are.
        {"mailto:a@b.c gopher://x.y javascript://x.y/ www.example.com",
         "mailto:a@b.c gopher://x.y javascript://x.y/ www.example.com"},
        {"<a href=\"http://x.com/\">x</a>", "<a href=\"http://x.com/\">x</a>"},
        {"", ""},
    };
    for (auto [in, expected] : cases)
        EXPECT_EQ(stringByLinkifyingURLsAlt(in), expected) << in;
}
