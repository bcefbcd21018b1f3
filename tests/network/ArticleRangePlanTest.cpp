// Which article numbers a header download asks for, and the trim of an
// XHDR Lines pre-count to the maximum.
#include "network/ArticleRangePlan.h"
#include "foundation/TDynamicBuffer.h"
#include "network/ReplyLineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varn {
namespace {

// One row holds the inputs of a plan and the fields expected back. The missedFirst and missedLast
// values are compared just when missed is true, so the other rows carry 0 there.
struct PlanCase {
    const char* what;
    RangeInputs in;
    std::int64_t count, first, last;
    int mode;
    bool missed;
    std::int64_t missedFirst, missedLast;
    bool preCount;
};

// Fills the number fields by position; the flags and the missed range stay as RangeInputs sets
// them, and a case that needs them changes the result afterwards. The first six parameters share
// one type, so two swapped arguments would still compile.
RangeInputs Inputs(std::int64_t f, std::int64_t l, std::int64_t N, std::int64_t lo, std::int64_t hi, std::int64_t m,
                   int mode)
{
    RangeInputs in;
    in.first = f;
    in.last = l;
    in.count = N;
    in.low = lo;
    in.high = hi;
    in.maximum = m;
    in.mode = mode;
    return in;
}

TEST(ArticleRangePlan, PlansTheNumbersEachKindOfRequestFetches)
{
    RangeInputs takeAll = Inputs(1, 150000, 150000, 1, 50000, 10000, 1);
    takeAll.takeAll = true;
    // The missed range spans 40001 numbers, more than the maximum of 10000, so the plan takes its
    // top part: 60000 - 10000 + 1 = 50001 up to 60000.
    RangeInputs olderWithGap = Inputs(1, 150000, 150000, 100000, 150000, 10000, 0);
    olderWithGap.hasMissedRange = true;
    olderWithGap.missedFirst = 20000;
    olderWithGap.missedLast = 60000;
    RangeInputs olderSmallGap = olderWithGap;
    olderSmallGap.missedFirst = 55000;
    olderSmallGap.missedLast = 56000;
    // 150000 articles spread over 200000 numbers mean gaps. The table also has a row with the same
    // inputs but without linesRefused, so that flag alone decides whether linesPreCount is
    // expected.
    RangeInputs refused = Inputs(1, 200000, 150000, 1, 50000, 10000, 1);
    refused.linesRefused = true;
    RangeInputs takeAllOlder = Inputs(1, 100, 100, 0, 0, 10, 1);
    takeAllOlder.takeAll = true;

    // In the first row the numbers 50001 to 150000 are new; the maximum keeps the top 10000,
    // 140001 to 150000, and 50001 to 140000 is to be recorded as missed. A count of 0 is what
    // marks an empty plan: the bounds may then be 101 and 100, but also 4 and 4.
    const PlanCase cases[] = {
        {"gap-free, 100,000 new, maximum 10,000", Inputs(1, 150000, 150000, 1, 50000, 10000, 1), 10000, 140001,
         150000, 1, true, 50001, 140000, false},
        {"gaps: a Lines pre-count over the estimate", Inputs(1, 200000, 150000, 1, 50000, 10000, 1), 23433, 176558,
         200000, 1, true, 50001, 176557, true},
        {"gaps, Lines refused: the estimate whole", refused, 23433, 176558, 200000, 1, true, 50001, 176557, false},
        {"take-all fetches every new number", takeAll, 100000, 50001, 150000, 1, false, 0, 0, false},
        {"fewer new than the maximum", Inputs(1, 150000, 150000, 1, 149000, 10000, 1), 1000, 149001, 150000, 1, false,
         0, 0, false},
        {"older: the missed range from its high end", olderWithGap, 10000, 50001, 60000, 0, false, 0, 0, false},
        {"older: a small missed range whole", olderSmallGap, 1001, 55000, 56000, 0, false, 0, 0, false},
        {"older with lo <= f: nothing", Inputs(5, 150000, 149996, 5, 150000, 10000, 0), 0, 4, 4, 0, false, 0, 0,
         false},
        {"older without a maximum takes 10,000", Inputs(1, 150000, 150000, 100000, 150000, -1, 0), 10000, 90000,
         99999, 0, false, 0, 0, false},
        {"older below lo, fewer than the maximum", Inputs(1, 150000, 150000, 501, 150000, 10000, 0), 500, 1, 500, 0,
         false, 0, 0, false},
        {"nothing held (8004 = 0) plans newer", Inputs(1, 100, 100, 0, 0, 10000, 0), 100, 1, 100, 1, false, 0, 0,
         false},
        {"nothing held turns take-all off", takeAllOlder, 10, 91, 100, 1, false, 0, 0, false},
        {"no limit in mode 1", Inputs(1, 300, 250, 1, 100, -1, 1), 200, 101, 300, 1, false, 0, 0, false},
        {"nothing new", Inputs(1, 100, 100, 1, 100, 10000, 1), 0, 101, 100, 1, false, 0, 0, false},
    };
    for (const PlanCase& c : cases) {
        // Names the row in a failure message, since the checks below share their lines between all
        // rows.
        SCOPED_TRACE(c.what);
        const RangePlan plan = PlanArticleRange(c.in);
        EXPECT_EQ(plan.count, c.count);
        EXPECT_EQ(plan.first, c.first);
        EXPECT_EQ(plan.last, c.last);
        EXPECT_EQ(plan.mode, c.mode);
        EXPECT_EQ(plan.addMissedRange, c.missed);
        if (c.missed) {
            EXPECT_EQ(plan.missedFirst, c.missedFirst);
            EXPECT_EQ(plan.missedLast, c.missedLast);
        }
        EXPECT_EQ(plan.linesPreCount, c.preCount);
        EXPECT_FALSE(plan.renumbered);
    }
}

TEST(ArticleRangePlan, MissedRangesAreTakenRemovedOrClearedAsTheServerSays)
{
    // The portion of a missed range is recorded for the fetch.
    RangeInputs older = Inputs(1, 150000, 150000, 100000, 150000, 10000, 0);
    older.hasMissedRange = true;
    older.missedFirst = 20000;
    older.missedLast = 60000;
    RangePlan plan = PlanArticleRange(older);
    EXPECT_TRUE(plan.useMissedRange);
    EXPECT_EQ(plan.retrieveFirst, 50001);
    EXPECT_EQ(plan.retrieveLast, 60000);

    // A range the server no longer holds (below its first number) goes.
    older.first = 70000;
    // Keeps the group free of gaps after the first number moved: 150000 - 70000 + 1 = 80001.
    older.count = 80001;
    plan = PlanArticleRange(older);
    EXPECT_TRUE(plan.removeMissedRange);
    EXPECT_FALSE(plan.useMissedRange);
    // With the missed range gone, the plan falls back to the numbers just below the lowest one
    // held, 100000.
    EXPECT_EQ(plan.last, 99999);

    // A last number below a tenth of the set's highest: renumbered.
    plan = PlanArticleRange(Inputs(1, 50000, 50000, 900000, 1000000, 10000, 1));
    // A tenth of 1000000 is 100000, and the server's last number, 50000, lies below it. The plan
    // then fetches nothing and reports 50000 as the new high.
    EXPECT_TRUE(plan.renumbered);
    EXPECT_EQ(plan.newHigh, 50000);
    EXPECT_EQ(plan.count, 0);
    // A last number just below the highest is not a renumbering.
    plan = PlanArticleRange(Inputs(1, 990000, 990000, 900000, 1000000, 10000, 1));
    EXPECT_FALSE(plan.renumbered);
}

// Builds lines of article number and line count without a closing "." line: LinesReply(101, 2)
// gives "101 10" and "102 11", each ended by CR LF.
std::string LinesReply(int first, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(first + i) + " " + std::to_string(10 + i) + "\r\n";
    return text;
}

// The result is the number on the first line kept, or nullopt when nothing is cut. In the case
// with a "." line, the numbers 1 to 3 trimmed to two give 2; reading on past the "." would give
// 78.
TEST(ArticleRangePlan, ALinesReplyIsTrimmedToTheMaximum)
{
    // 30 articles, maximum 10: the first kept is the 21st.
    EXPECT_EQ(TrimLinesReply(LinesReply(101, 30), 10), std::optional<std::int64_t>(121));
    // Fewer lines than the maximum leave the first number alone.
    EXPECT_EQ(TrimLinesReply(LinesReply(101, 5), 10), std::nullopt);
    EXPECT_EQ(TrimLinesReply(LinesReply(101, 10), 10), std::nullopt);
    EXPECT_EQ(TrimLinesReply("", 10), std::nullopt);
    // A "." line ends the data; a line without number stops the trim.
    EXPECT_EQ(TrimLinesReply(LinesReply(1, 3) + ".\r\n" + LinesReply(50, 30), 2), std::optional<std::int64_t>(2));
    // The line without a number lies outside the last two, so it does no harm; in the next check
    // it is one of those two and no first number results.
    EXPECT_EQ(TrimLinesReply("x 1\r\n2 1\r\n3 1\r\n", 2), std::optional<std::int64_t>(2));
    EXPECT_EQ(TrimLinesReply("1 1\r\nx 1\r\n3 1\r\n", 2), std::nullopt);
}

}  // namespace
}  // namespace varn

namespace varn {
namespace {

TEST(ReplyLineReader, ReadsTheLinesOfAReplyStream)
{
    // The line that starts with spaces continues the one before it, so four lines of text are read
    // as three. The trailing NUL counts in text.size() and is handed over too, yet must not show
    // up as a line.
    const std::string text = std::string("1 \r\n2 a\r\n  more\r\n3 \r\n") + '\0';
    TDynamicBuffer buffer;
    buffer.SetBuffer(text.data(), std::int64_t(text.size()));
    ReplyLineReader reader(buffer.GetBufferStream(), 1024);
    std::vector<std::string> lines;
    std::string_view line;
    // The bound of 10 keeps a reader that never reports the end from looping forever. Each view is
    // copied into a string before the next call to Next.
    for (int i = 0; i < 10 && reader.Next(line, true); ++i)
        lines.emplace_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"1 ", "2 a  more", "3 "}));
}

}  // namespace
}  // namespace varn
