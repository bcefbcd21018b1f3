/*
 * Checks the UMessageUtils helpers that reduce subjects, addresses and sender names to a plain
 * form, judge addresses and references, and count or rewrap quoted lines. Most tests walk a table
 * of inputs and expected texts. Many of the helpers write into a caller's buffer of a given size,
 * so some calls pass a buffer too small for the result. The wrapping tests reuse one output
 * string, so a call must replace what the last one left there.
 */
#include "subjects/UMessageUtils.h"

#include "foundation/VarnTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace varn {
namespace {

// The buffer starts full of X, so a result without its terminating null shows up as extra text
// instead of passing by luck on zeroed memory. The size must be at least 1 to leave room for that
// null.
std::string Canonize(const char* subject, std::size_t size = 256)
{
    std::vector<char> buffer(size, 'X');
    UMessageUtils::CanonizeSubject(subject, buffer.data(), size);
    return buffer.data();
}

TEST(UMessageUtils, SubjectsAndReplies)
{
    // Reply and forward marks are removed repeatedly, along with the punctuation after them, and
    // ASCII letters become lower case. The match is not bound to whole words: "rpg night" loses
    // its "rp". Bytes outside ASCII stay as they are.
    struct Case {
        const char* subject;
        const char* canonical;
    } cases[] = {
        {"Re: Fwd: re: Hello", "hello"},
        {"RE: -- [News] Hello", "news] hello"},
        {"rpg night", "g night"},
        {"Repost: Reposts: files", "files"},
        {"REP: x", "x"},
        {"   ", ""},
        {"Ünïcode stays", "Ünïcode stays"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Canonize(c.subject), c.canonical) << c.subject;
    }
    // Size 4 leaves three characters and the null, and the cut applies to the text after "Re: " is
    // gone.
    EXPECT_EQ(Canonize("Re: Hello World", 4), "hel");
    EXPECT_EQ(Canonize(nullptr), "");

    // A reply needs "re:" in either case with a space after it; a null subject is simply no reply.
    EXPECT_TRUE(UMessageUtils::IsReply("RE: x"));
    EXPECT_TRUE(UMessageUtils::IsReply("re: x"));
    EXPECT_FALSE(UMessageUtils::IsReply("Re:x"));
    EXPECT_FALSE(UMessageUtils::IsReply(nullptr));
}

TEST(UMessageUtils, AddressesNamesAndSenders)
{
    // A nonzero keep gives the address in angle brackets, adding them where the input had none,
    // even around an empty or broken value. With 0 they are removed, but "<>" stays whole.
    struct AddressCase {
        const char* value;
        std::uint8_t keep;
        const char* address;
    } addresses[] = {
        {"John Doe <john@example.com>", 0, "john@example.com"},
        {"John Doe <john@example.com>", 1, "<john@example.com>"},
        {"john@example.com (John Doe)", 0, "john@example.com"},
        {"john@example.com (John Doe)", 1, "<john@example.com>"},
        {" john@example.com\r\n", 0, "john@example.com"},
        {"<>", 0, "<>"},
        {"broken <john", 1, "<broken <john>"},
        {"broken <john", 0, "broken <john"},
        {"", 1, "<>"},
    };
    for (const AddressCase& c : addresses) {
        char buffer[256];
        UMessageUtils::ExtractEmailAddress(c.value, buffer, sizeof buffer, c.keep);
        EXPECT_STREQ(buffer, c.address) << c.value << " keep " << int(c.keep);
    }
    char tiny[6];
    UMessageUtils::ExtractEmailAddress("John <john@example.com>", tiny, sizeof tiny, 0);
    EXPECT_STREQ(tiny, "John");  // the '<' lies beyond the copy the buffer allows

    // "unchanged" marks the rows where the name buffer must not be written at all. A bare address
    // differs: it sets the name to an empty string.
    struct NameCase {
        const char* value;
        const char* address;
        const char* name;
    } names[] = {
        {"John Doe <john@example.com>", "john@example.com", "John Doe"},
        {"john@example.com (John Doe)", "john@example.com", "John Doe"},
        {"<john@example.com>", "john@example.com", "unchanged"},
        {"john@example.com", "john@example.com", ""},
        {"a <b", "a <b", "unchanged"},
    };
    for (const NameCase& c : names) {
        char address[256];
        char name[256] = "unchanged";
        // One size serves both buffers, so address and name must be equally large.
        UMessageUtils::ExtractNameAndAddress(c.value, address, name, sizeof address);
        EXPECT_STREQ(address, c.address) << c.value;
        EXPECT_STREQ(name, c.name) << c.value;
    }

    // Quotes are removed, and an empty or absent name falls back to the address. Encoded words are
    // passed on undecoded.
    struct SenderCase {
        const char* value;
        const char* name;
    } senders[] = {
        {"\"John Doe\" <john@example.com>", "John Doe"},
        {"<john@example.com>", "john@example.com"},
        {"john@example.com (\"John Doe\")", "John Doe"},
        {"=?utf-8?q?J=C3=B6rg?= <j@example.com>", "=?utf-8?q?J=C3=B6rg?="},
        {"\"\" <john@example.com>", "john@example.com"},
        {"plain \"name\"", "plain name"},
    };
    for (const SenderCase& c : senders) {
        char buffer[256];
        UMessageUtils::CanonizeSender(c.value, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.name) << c.value;
    }
}

TEST(UMessageUtils, ValidityChecks)
{
    struct Case {
        const char* text;
        bool address;
        bool forHeader;
    } cases[] = {
        {"a@b.co", true, true},
        {"a@b.c", false, false},
        {"john@example.com.", false, false},
        {"john@.example.com", false, false},
        {"john@example", false, false},
        {"john doe@example.com", false, false},
        {"john<@example.com", false, false},
        {"jöhn@example.com", false, false},
        {kPlaceholderAddress, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UMessageUtils::IsValidEmailAddress(c.text), c.address) << c.text;
        EXPECT_EQ(UMessageUtils::IsValidEmailForHeader(c.text), c.forHeader) << c.text;
    }
    EXPECT_TRUE(UMessageUtils::IsValidReference(" <abc@def>"));
    EXPECT_FALSE(UMessageUtils::IsValidReference("<a b@def>"));
    EXPECT_FALSE(UMessageUtils::IsValidReference("abc@def"));
    EXPECT_FALSE(UMessageUtils::IsValidReference("<@d>x"));
}

TEST(UMessageUtils, QuotePrefixes)
{
    // Spaces between quote marks do not add to the depth, but a space before the first mark ends
    // the search at 0. "=" counts only as part of "=>".
    struct Case {
        const char* line;
        int depth;
        const char* text;
    } cases[] = {
        {"> > text", 2, "text"}, {">>text", 2, "text"}, {"=> x", 1, "x"}, {"=x", 0, "=x"},
        {" > x", 0, " > x"},     {"|:~ x", 3, "x"},     {"", 0, ""},
    };
    for (const Case& c : cases) {
        const char* start = nullptr;
        // Starting at -1 makes a call that never sets the depth fail even in the rows that expect
        // 0.
        int depth = -1;
        UMessageUtils::AnalyzeLine(c.line, long(std::strlen(c.line)), &start, &depth);
        EXPECT_EQ(depth, c.depth) << c.line;
        EXPECT_STREQ(start, c.text) << c.line;
    }
}

// Splits at LF only: a CR would stay in its line, and a final LF adds no empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(UMessageUtils, WrapQuotedText)
{
    std::string out;
    // The "-- " line and everything after it are dropped, with an empty line left in their place.
    const std::string signature = "> first line\n-- \nsignature\n";
    UMessageUtils::WrapQuotedText(signature.data(), long(signature.size()), out, 72, 0);
    EXPECT_EQ(out, "> first line\n\n");

    std::string words;
    for (int i = 0; i < 40; ++i) {
        words += "word ";
    }
    // One body is 200 characters without a break, the other 40 words of 5 characters with their
    // spaces, so both a forced split and a split at spaces are tried.
    for (const std::string& body : {std::string(200, 'x'), words}) {
        const std::string text = "> " + body + "\n";
        UMessageUtils::WrapQuotedText(text.data(), long(text.size()), out, 72, 0);
        std::string joined;
        for (const std::string& line : Lines(out)) {
            // The width passed is 72, but lines of up to 78 characters are accepted.
            EXPECT_LE(line.size(), 78u);
            ASSERT_EQ(line.substr(0, 2), "> ");
            joined += line.substr(2);
        }
        std::string expected = body;
        // A break between words may use up the space there, so spaces are left out of this
        // comparison. The unbroken body must come back character for character.
        if (body == words) {
            expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
            joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
        }
        EXPECT_EQ(joined, expected);
    }

    const std::string mixed = "a\r\n\r\n>> b\r\n";
    UMessageUtils::WrapQuotedText(mixed.data(), long(mixed.size()), out, 998, 1);
    EXPECT_EQ(out, "a\r\n\r\n>> b\r\n");
}

TEST(UMessageUtils, ForceWrapQuotedText)
{
    std::string out;
    // Neighbouring lines of the same depth are joined into one paragraph. The bare ">" ends it and
    // comes out as "> ", while the lines from "-- " on stay as they are, the last still without a
    // line end.
    const std::string text = "> one two\n> three four\n>\n> five\n-- \nsig line\nmore";
    UMessageUtils::ForceWrapQuotedText(text.data(), long(text.size()), out, 998);
    EXPECT_EQ(out, "> one two three four\n> \n> five\n-- \nsig line\nmore");

    // The width is inclusive: "> three four" is exactly 12 characters, whereas adding "three" to
    // the first line would make 15.
    UMessageUtils::ForceWrapQuotedText(text.data(), long(text.size()), out, 12);
    EXPECT_EQ(out, "> one two\n> three four\n> \n> five\n-- \nsig line\nmore");

    // Lines of different depth are never joined, or the text would change its quoted author.
    const std::string depths = "> a\n>> b\nc\n";
    UMessageUtils::ForceWrapQuotedText(depths.data(), long(depths.size()), out, 0);
    EXPECT_EQ(out, "> a\n>> b\nc\n");

    // A word longer than the width is cut: 30 characters at width 25 give 25 and 5.
    const std::string longWord = std::string(30, 'y') + "\n";
    UMessageUtils::ForceWrapQuotedText(longWord.data(), long(longWord.size()), out, 25);
    EXPECT_EQ(out, std::string(25, 'y') + "\n" + std::string(5, 'y') + "\n");
}

TEST(UMessageUtils, SmallHelpers)
{
    char buffer[16];
    UMessageUtils::MakeMimeFileName("a\"b\\c", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "a\\\"b\\\\c");
    char small[4];
    // The escaped quote needs two characters and only one is free before the null, so the pair is
    // left out whole rather than leaving a lone backslash.
    UMessageUtils::MakeMimeFileName("ab\"c", small, sizeof small);
    EXPECT_STREQ(small, "ab");
    UMessageUtils::strtolower("MiXeD Case", small, sizeof small);
    EXPECT_STREQ(small, "mix");
}

}  // namespace
}  // namespace varn
