// Index sets: ranges merge and split, lookups, and shifting as rows are
// inserted or removed.
#include "ui/kit/IndexSet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace varn::ui::kit {
namespace {

using IndexRanges = std::vector<IndexSet::Range>;

// Each pair is a first index and a count, not a first and last index: {2, 3} stands for 2, 3 and
// 4. The pairs are added in the order given, so a case can pick the order of insertion as well as
// the ranges.
IndexSet IndexSetOfRanges(std::initializer_list<std::pair<int, int>> ranges)
{
    IndexSet set;
    for (const auto& [first, count] : ranges)
        set.addRange(first, count);
    return set;
}

// Visits the indexes one at a time, so that count() is checked against what forEach really yields
// and not just against the list of ranges.
std::size_t CountIndexesOneByOne(const IndexSet& set)
{
    std::size_t count = 0;
    set.forEach([&count](int) { ++count; });
    return count;
}

TEST(IndexSetTest, AddingMergesTouchingAndOverlappingRanges)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, int>> added;
        IndexRanges expected;
    };
    // Touching counts as overlapping: [2,5) and [5,8) leave no gap and become [2,8), in either
    // order of adding. In the bridging case, {1, 8} covers 1 to 8, which reaches into [0,2), [4,6)
    // and [8,10) and leaves the single range [0,10). Clipping {-3, 5}, which is -3 to 1, keeps
    // just 0 and 1.
    const Case cases[] = {
        {"ascending, apart", {{0, 2}, {5, 1}, {9, 3}}, {{0, 2}, {5, 1}, {9, 3}}},
        {"touching joins", {{2, 3}, {5, 3}}, {{2, 6}}},
        {"touching from the left", {{5, 3}, {2, 3}}, {{2, 6}}},
        {"inside an existing range", {{0, 10}, {3, 2}}, {{0, 10}}},
        {"bridging three", {{0, 2}, {4, 2}, {8, 2}, {1, 8}}, {{0, 10}}},
        {"before all", {{10, 2}, {20, 2}, {1, 1}}, {{1, 1}, {10, 2}, {20, 2}}},
        {"between, apart", {{0, 1}, {10, 1}, {5, 1}}, {{0, 1}, {5, 1}, {10, 1}}},
        {"negative start clipped", {{-3, 5}}, {{0, 2}}},
        {"empty and wholly negative ignored", {{4, 0}, {-5, 2}}, {}},
    };
    for (const Case& c : cases) {
        const IndexSet set = IndexSetOfRanges(c.added);
        EXPECT_EQ(set.ranges(), c.expected) << c.name;
        EXPECT_EQ(set.count(), CountIndexesOneByOne(set)) << c.name;
    }
}

// The arguments are a first index and a count here too. Removing 9 indexes from 3 takes out
// [3,12), so [0,5) keeps its first three and [10,15) its last three. A removal may cover gaps or
// run past the last index.
TEST(IndexSetTest, RemovingSplitsTrimsAndDropsRanges)
{
    struct Case {
        const char* name;
        int first;
        int count;
        IndexRanges expected;
    };
    // Start: [0,5) [10,15) [20,25).
    const Case cases[] = {
        {"middle of a range splits it", 2, 1, {{0, 2}, {3, 2}, {10, 5}, {20, 5}}},
        {"across two ranges trims both", 3, 9, {{0, 3}, {12, 3}, {20, 5}}},
        {"whole range and more", 8, 10, {{0, 5}, {20, 5}}},
        {"gap only", 5, 5, {{0, 5}, {10, 5}, {20, 5}}},
        {"to the end", 12, 1000, {{0, 5}, {10, 2}}},
        {"everything", 0, 25, {}},
    };
    for (const Case& c : cases) {
        IndexSet set = IndexSetOfRanges({{0, 5}, {10, 5}, {20, 5}});
        set.removeRange(c.first, c.count);
        EXPECT_EQ(set.ranges(), c.expected) << c.name;
        EXPECT_EQ(set.count(), CountIndexesOneByOne(set)) << c.name;
    }
}

TEST(IndexSetTest, LookupsAnswerAcrossRangesAndGaps)
{
    // The set holds 2, 3, 4 and 10.
    const IndexSet set = IndexSetOfRanges({{2, 3}, {10, 1}});
    EXPECT_FALSE(set.contains(1));
    EXPECT_TRUE(set.contains(4));
    EXPECT_FALSE(set.contains(5));
    EXPECT_TRUE(set.contains(10));
    EXPECT_TRUE(set.containsRange(2, 3));
    // Four indexes from 2 would include 5, which lies in the gap.
    EXPECT_FALSE(set.containsRange(2, 4));
    EXPECT_EQ(set.firstIndex(), 2);
    EXPECT_EQ(set.lastIndex(), 10);
    EXPECT_EQ(set.indexGreaterThanOrEqualTo(5), 10);
    EXPECT_EQ(set.indexGreaterThanOrEqualTo(3), 3);
    EXPECT_EQ(set.indexGreaterThanOrEqualTo(11), -1);
    EXPECT_EQ(set.indexLessThanOrEqualTo(9), 4);
    EXPECT_EQ(set.indexLessThanOrEqualTo(1), -1);
    // The 8 is a count, so the span is 3 to 10 and holds 3, 4 and 10.
    EXPECT_EQ(set.countInRange(3, 8), 3u);
    EXPECT_EQ(IndexSet().firstIndex(), -1);
    EXPECT_EQ(IndexSet().lastIndex(), -1);
}

// A positive delta opens a gap at the start index: with start 3 and delta 2, index 2 stays while 3
// and 4 become 5 and 6. A negative delta removes the rows just before the start: with start 10 and
// delta -5, rows 5 to 9 go and 10 becomes 5, touching [2,5). With start 1 and delta -4 only row 0
// can go, so the rest moves down by one, not four.
TEST(IndexSetTest, ShiftingMovesIndexesLikeRowsAndDropsRemovedOnes)
{
    struct Case {
        const char* name;
        int start;
        int delta;
        IndexRanges expected;
    };
    // Start: [2,5) [10,13).
    const Case cases[] = {
        {"insert above all", 0, 3, {{5, 3}, {13, 3}}},
        {"insert inside a range splits it", 3, 2, {{2, 1}, {5, 2}, {12, 3}}},
        {"insert between", 7, 1, {{2, 3}, {11, 3}}},
        {"insert below all", 20, 5, {{2, 3}, {10, 3}}},
        {"remove rows above", 2, -2, {{0, 3}, {8, 3}}},
        {"remove rows in the gap joins ranges", 10, -5, {{2, 6}}},
        {"remove part of a range", 4, -1, {{2, 2}, {9, 3}}},
        {"remove the first range", 5, -3, {{7, 3}}},
        {"remove more than exist above", 1, -4, {{1, 3}, {9, 3}}},
    };
    for (const Case& c : cases) {
        IndexSet set = IndexSetOfRanges({{2, 3}, {10, 3}});
        set.shiftIndexesStartingAt(c.start, c.delta);
        EXPECT_EQ(set.ranges(), c.expected) << c.name;
        EXPECT_EQ(set.count(), CountIndexesOneByOne(set)) << c.name;
    }
}

TEST(IndexSetTest, TwentyThousandSeparateRowsStayTwentyThousandRanges)
{
    IndexSet set;
    // The step of two leaves a gap after each row, so no two ranges can merge.
    for (int row = 0; row < 40000; row += 2)
        set.add(row);
    EXPECT_EQ(set.ranges().size(), 20000u);
    EXPECT_EQ(set.count(), 20000u);
    set.shiftIndexesStartingAt(0, 1);
    EXPECT_EQ(set.firstIndex(), 1);
    EXPECT_EQ(set.lastIndex(), 39999);
    // After the shift the set holds the odd numbers 1 to 39999; those below 20000 number 10000.
    set.removeFrom(20000);
    EXPECT_EQ(set.count(), 10000u);
}

}  // namespace
}  // namespace varn::ui::kit
