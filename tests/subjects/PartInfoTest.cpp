/*
 * Runs fixed inputs with known answers through the part counter search, the helpers under it,
 * quote depth, group names and the line readers. Subjects go through a table whose rows give the
 * verdict and the expected fields. The line reader cases share one driver, which feeds the pointer
 * a reader returns back in as its next source until the source or the reader gives out.
 */
#include "bodies/LineReaders.h"
#include "subjects/PartInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace varn {
namespace {

TEST(PartInfo, IndicatorsInSubjects)
{
    // base is the text before the indicator joined to the text after it. In "x 2/9 y" the counter
    // has no bracket, so the one character after the 9 goes too: "x " plus "y". A bare total from
    // 90 to 101 is refused, hence "2/95" fails where "(2/95)" passes. Counting from zero adds one
    // to the total: (0/10) gives 11, with 10 kept as written.
    struct Case {
        const char* subject;
        bool found;
        std::uint32_t part, total;
        std::int32_t written;
        int loose, zeroBased;
        const char* base;
    } cases[] = {
        {"Holiday pictures (03/12) - yEnc", true, 3, 12, 12, 0, 0, "Holiday pictures  - yEnc"},
        {"[1/5] - file.rar (02/40)", true, 2, 40, 40, 0, 0, "[1/5] - file.rar "},
        {"file.part1.rar (1/1)", true, 1, 1, 1, 0, 0, "file.part1.rar "},
        {"Photos 1/2/2003", false, 0, 0, 0, 0, 0, ""},
        {"2/95", false, 0, 0, 0, 0, 0, ""},
        {"x 2/95", false, 0, 0, 0, 0, 0, ""},
        {"(2/95)", true, 2, 95, 95, 0, 0, ""},
        {"x 2/9 y", true, 2, 9, 9, 1, 0, "x y"},
        {"(0/10)", true, 0, 11, 10, 0, 1, ""},
        {"(12/3)", false, 0, 0, 0, 0, 0, ""},
        {"a (1/24576)", true, 1, 24576, 24576, 0, 0, "a "},
        {"a (1/24577)", false, 0, 0, 0, 0, 0, ""},
        {"a (24576/24576)", false, 0, 0, 0, 0, 0, ""},
        {"Pictures [01/40] - beach.jpg yEnc (1/2)", true, 1, 2, 2, 0, 0,
         "Pictures [01/40] - beach.jpg yEnc "},
        {"Pictures [01/40] - beach.jpg yEnc (1/2", false, 0, 0, 0, 0, 0, ""},
        {"Show [3 / 7] trailer", true, 3, 7, 7, 0, 0, "Show  trailer"},
        {"Files part 4/9 here", true, 4, 9, 9, 0, 0, "Files here"},
        {"ab", false, 0, 0, 0, 0, 0, ""},
        {"(1/2) (3/4) (5/6)x", true, 5, 6, 6, 0, 0, "(1/2) (3/4) x"},
        {"(99999999999999999999/2)", false, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        PartInfo info;
        // The 0x55 fill makes a field the call leaves unwritten differ from the small numbers
        // expected below.
        std::memset(&info, 0x55, sizeof info);
        ASSERT_EQ(GetPartInfo(c.subject, &info), c.found) << c.subject;
        // The other columns of a refused row are placeholders and are not compared.
        if (!c.found) {
            continue;
        }
        EXPECT_EQ(info.part, c.part) << c.subject;
        EXPECT_EQ(info.total, c.total) << c.subject;
        EXPECT_EQ(info.totalAsWritten, c.written) << c.subject;
        EXPECT_EQ(info.loose, c.loose) << c.subject;
        EXPECT_EQ(info.zeroBased, c.zeroBased) << c.subject;
        EXPECT_STREQ(info.baseSubject, c.base) << c.subject;
    }
    EXPECT_FALSE(GetPartInfo(nullptr, nullptr));
}

TEST(PartInfo, IndicatorTextAndNumbers)
{
    const char* after = nullptr;
    std::uint32_t total = 0, part = 0;
    const char* text = "3 | 12] tail";
    // The text starts just past the opening bracket, and the total is passed before the part.
    EXPECT_TRUE(IsPartIndicator(text, &after, ']', &total, &part, false));
    EXPECT_EQ(part, 3u);
    EXPECT_EQ(total, 12u);
    EXPECT_STREQ(after, " tail");
    EXPECT_TRUE(IsPartIndicator("1\\2)", &after, ')', &total, &part, false));
    // With nothing behind the closing bracket the pointer comes back null, not as an empty string.
    EXPECT_EQ(after, nullptr);
    EXPECT_FALSE(IsPartIndicator("1-2)", &after, ')', &total, &part, false));
    // A complete later indicator in parentheses disqualifies the earlier one.
    EXPECT_FALSE(IsPartIndicator("1/2) then (1/3)", &after, ')', &total, &part, false));

    const char* p = "  \t042x";
    EXPECT_EQ(GetNumFromString(&p), 42u);
    EXPECT_STREQ(p, "x");
    p = "x";
    // Zero also stands for "no number here", so a caller that must tell the two apart has to check
    // for a digit first.
    EXPECT_EQ(GetNumFromString(&p), 0u);

    EXPECT_TRUE(MightContainPart("a<b"));
    // A digit or an opening bracket is enough; no slash is needed, so true does not promise a
    // counter.
    EXPECT_TRUE(MightContainPart("track 7"));
    EXPECT_FALSE(MightContainPart("plain words"));
}

TEST(PartInfo, QuoteDepthAndBinariesGroups)
{
    EXPECT_EQ(GetQuoteDepth(">> > text", 9, true), 3);
    EXPECT_EQ(GetQuoteDepth(":) text", 7, true), 0);
    // The same smiley counts as two quote marks once the last argument is false.
    EXPECT_EQ(GetQuoteDepth(":) text", 7, false), 2);
    // The length stops the count before the third mark.
    EXPECT_EQ(GetQuoteDepth("|]>", 2, false), 2);
    EXPECT_EQ(GetQuoteDepth(nullptr, 5, false), 0);

    // The trailing .d outweighs the binaries component, and the match below is case-sensitive.
    EXPECT_FALSE(IsBinariesGroup("alt.binaries.pictures.d"));
    EXPECT_TRUE(IsBinariesGroup("alt.binaries.misc"));
    EXPECT_TRUE(IsBinariesGroup("alt.sounds.mp3"));
    EXPECT_FALSE(IsBinariesGroup("alt.BINARIES.misc"));
    EXPECT_FALSE(IsBinariesGroup("comp.lang.c"));
}

// Every line a reader gives for a source, read to the end.
std::vector<std::string> ReadAll(const std::string& source, long lineSize, bool header, bool flag)
{
    std::vector<std::string> lines;
    std::vector<char> line(std::size_t(std::max(lineSize, 1L)));
    const char* p = source.data();
    const char* end = source.data() + source.size();
    while (p != nullptr && p < end) {
        // flag goes to whichever reader is chosen, but means something different to each: dropping
        // line ends for one, joining folded lines for the other.
        const char* next = header
            ? GetHeaderLineFromBuffer(line.data(), lineSize, p, long(end - p), flag, false)
            : GetLineFromBuffer(line.data(), lineSize, p, long(end - p), flag);
        // A reader may give up with bytes left, as it does on a source that starts with a NUL.
        if (next == nullptr) {
            break;
        }
        EXPECT_GT(next, p) << "no progress";
        EXPECT_LE(next, end);
        EXPECT_LT(std::strlen(line.data()), std::size_t(lineSize));
        lines.emplace_back(line.data());
        p = next;
    }
    return lines;
}

TEST(LineReaders, LinesOfABuffer)
{
    using Lines = std::vector<std::string>;
    // Dropping line ends also swallows the blank line after "a"; keeping them returns it as a line
    // of its own.
    EXPECT_EQ(ReadAll("a\r\n\r\nb", 64, false, true), (Lines{"a", "b"}));
    EXPECT_EQ(ReadAll("a\r\n\r\nb", 64, false, false), (Lines{"a\r\n", "\r\n", "b"}));
    // Four bytes hold three characters and the terminator, so a long line comes back in pieces.
    EXPECT_EQ(ReadAll("abcdefgh\n", 4, false, true), (Lines{"abc", "def", "gh"}));
    EXPECT_EQ(ReadAll(std::string("ab\0cd", 5), 64, false, true), (Lines{"ab"}));
    EXPECT_EQ(ReadAll(std::string("\0cd", 3), 64, false, false), (Lines{}));
    EXPECT_EQ(ReadAll("abc", 1, false, true), (Lines{}));
    // Leading line ends yield one empty line, not three.
    EXPECT_EQ(ReadAll("\n\n\nx", 64, false, true), (Lines{"", "x"}));

    // The continuation joins its header, while the empty line that ends the headers is still
    // reported.
    EXPECT_EQ(ReadAll("Subject: one\r\n two\r\nFrom: x\r\n\r\nbody", 64, true, true),
              (Lines{"Subject: one two", "From: x", "", "body"}));
    EXPECT_EQ(ReadAll("Subject: one\r\n two\r\n", 64, true, false),
              (Lines{"Subject: one", " two"}));
    EXPECT_EQ(ReadAll("A: b\nC: d\n\nx", 64, true, true), (Lines{"A: b", "C: d", "", "x"}));
    // The NUL ends the continuation after its blank, so x is never returned.
    EXPECT_EQ(ReadAll(std::string("A: b\r\n \0x", 9), 64, true, true), (Lines{"A: b "}));
    // A line that exactly fills the buffer keeps its line end, so it does
    // not read as the end of the header block.
    EXPECT_EQ(ReadAll("abc\r\ndef\r\n\r\nx", 4, true, true), (Lines{"abc", "def", "", "x"}));

    char line[16];
    const char* src = "a\rb\r\n";
    // The comma discards the returned pointer and compares the buffer. The last argument decides
    // whether a lone carriage return ends a line.
    EXPECT_STREQ((GetHeaderLineFromBuffer(line, 16, src, 5, false, true), line), "a");
    EXPECT_EQ(GetHeaderLineFromBuffer(line, 16, src, 5, false, false), src + 5);
    EXPECT_STREQ(line, "a\rb");
}

TEST(LineReaders, SmallHelpers)
{
    char text[] = "a\r\nb\nc";
    ConvertToMacText(text);
    // Line feeds are removed, not converted, so b and c run together.
    EXPECT_STREQ(text, "a\rbc");
    const char raw[] = {'\r', '\0', '\n', 'x', '\n'};
    EXPECT_EQ(SkipBlanks(raw, raw + 5), raw + 3);
    // The end pointer bounds the skip, as raw has no terminator.
    EXPECT_EQ(SkipBlanks(raw, raw + 2), raw + 2);
}

}  // namespace
}  // namespace varn
