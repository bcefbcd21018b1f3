/*
 * Checks sets of message numbers kept as a doubly linked chain of inclusive ranges. Adding and
 * removing must keep the chain sorted, with at least one missing number between neighbours. Both
 * calls return the head, which can change, so each result replaces the old pointer, and the chain
 * is disposed at the end.
 */
#include "foundation/MessageRange.h"

#include <gtest/gtest.h>

#include <limits>

using namespace varn;

namespace {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

MessageRange* Build(const Ranges& ranges)
{
    MessageRange* head = nullptr;
    for (auto [first, last] : ranges)
        head = AddMessageRange(head, first, last);
    return head;
}

// The chain read forwards, after checking the backward links and the gaps.
Ranges Checked(const MessageRange* head)
{
    const MessageRange* prev = nullptr;
    for (const MessageRange* node = head; node; node = node->next) {
        EXPECT_EQ(node->prev, prev);
        EXPECT_LE(node->first, node->last);
        if (prev) {
            // Touching ranges must have been merged: after {1, 4} a range starting at 5 fails,
            // since 4 < 4 is false, while one starting at 6 passes.
            EXPECT_LT(prev->last, node->first - 1);
        }
        prev = node;
    }
    return MessageRangeList(head);
}

}  // namespace

TEST(MessageRange, AddingMergesTouchingAndOverlappingRanges)
{
    struct Case {
        Ranges start;
        // Both ends are included. A first above last, such as 5 to 4, is an empty range and
        // changes nothing.
        std::int64_t first, last;
        Ranges expected;
    };
    const Case cases[] = {
        {{{1, 4}}, 5, 7, {{1, 7}}},
        {{{1, 4}}, 10, 12, {{1, 4}, {10, 12}}},
        {{{1, 4}, {10, 12}}, 3, 11, {{1, 12}}},
        {{{1, 2}, {10, 12}}, 7, 8, {{1, 2}, {7, 8}, {10, 12}}},
        {{{2, 3}}, 0, 0, {{0, 0}, {2, 3}}},
        {{{2, 3}}, 0, 1, {{0, 3}}},
        {{{1, 2}, {4, 5}, {7, 8}, {20, 30}}, 0, 25, {{0, 30}}},
        {{{1, 2}, {4, 5}}, 9, 9, {{1, 2}, {4, 5}, {9, 9}}},
        {{{1, 2}}, 5, 4, {{1, 2}}},
        {{}, 3, 3, {{3, 3}}},
    };
    for (const Case& c : cases) {
        // Adding 0 to {2, 3} puts a new node in front, so the old head would miss it.
        MessageRange* head = AddMessageRange(Build(c.start), c.first, c.last);
        EXPECT_EQ(Checked(head), c.expected) << c.first << "-" << c.last;
        DisposeMessageRanges(head);
    }
}

TEST(MessageRange, RemovingTrimsSplitsAndDrops)
{
    struct Case {
        Ranges start;
        std::int64_t first, last;
        Ranges expected;
    };
    const Case cases[] = {
        {{{1, 5}}, 3, 3, {{1, 2}, {4, 5}}},
        {{{1, 5}}, 1, 5, {}},
        {{{1, 5}, {8, 9}, {15, 30}}, 4, 20, {{1, 3}, {21, 30}}},
        {{{1, 2}, {8, 9}}, 4, 5, {{1, 2}, {8, 9}}},
        {{{1, 5}, {8, 9}}, 0, 8, {{9, 9}}},
        {{{1, 5}, {8, 9}}, 5, 100, {{1, 4}}},
        {{{1, 5}, {8, 9}}, 0, 100, {}},
        {{{1, 5}}, 5, 4, {{1, 5}}},
        {{}, 1, 5, {}},
    };
    for (const Case& c : cases) {
        // Removing 4 to 20 from {1, 5}, {8, 9}, {15, 30} trims the first range to end at 3, drops
        // the second and starts the third at 21.
        MessageRange* head = RemoveMessageRange(Build(c.start), c.first, c.last);
        EXPECT_EQ(Checked(head), c.expected) << c.first << "-" << c.last;
        DisposeMessageRanges(head);
    }
}

TEST(MessageRange, ExtremeNumbersDoNotOverflow)
{
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // A search for touching ranges looks one number past each end, but kMax + 1 and kMin - 1 do
    // not exist.
    MessageRange* head = Build({{kMax - 1, kMax}, {kMin, kMin}, {0, 0}});
    EXPECT_EQ(Checked(head), (Ranges{{kMin, kMin}, {0, 0}, {kMax - 1, kMax}}));
    head = RemoveMessageRange(head, kMax, kMax);
    head = RemoveMessageRange(head, kMin, -1);
    EXPECT_EQ(Checked(head), (Ranges{{0, 0}, {kMax - 1, kMax - 1}}));
    head = AddMessageRange(head, kMin, kMax);
    EXPECT_EQ(Checked(head), (Ranges{{kMin, kMax}}));
    // Splits the one full range, leaving a right part that holds kMax alone.
    head = RemoveMessageRange(head, 1, kMax - 1);
    EXPECT_EQ(Checked(head), (Ranges{{kMin, 0}, {kMax, kMax}}));
    DisposeMessageRanges(head);
}
