/*
 * Tests ArraySort, which sorts records of any fixed size in place through a compare function and
 * passes a context pointer on to it. The compare functions here use that pointer in different
 * ways: CompareInts logs its calls there, CompareLines finds its text there, and CompareFirstByte
 * ignores it. Besides sorted results, the tests pin down the first compares, and with them how the
 * pivot is chosen.
 */
#include "foundation/ArraySort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace varn;

namespace {

struct CallLog {
    const char* base = nullptr;
    std::uint32_t size = 4;
    std::vector<std::pair<long, long>> calls;  // record indexes of each compare
};

int CompareInts(const void* a, const void* b, void* context)
{
    auto* log = static_cast<CallLog*>(context);
    // Record addresses become indexes relative to base, so the log shows which places in the array
    // were compared. base must therefore be set before each logged sort.
    if (log)
        log->calls.emplace_back((static_cast<const char*>(a) - log->base) / log->size,
                                (static_cast<const char*>(b) - log->base) / log->size);
    std::int32_t x;
    std::int32_t y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // Compares instead of subtracting, since the difference of two distant 32-bit values can
    // overflow.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Records of 3 bytes ordered by their first byte only, so that equal keys
// carry different payloads.
int CompareFirstByte(const void* a, const void* b, void*)
{
    return int(*static_cast<const unsigned char*>(a)) - int(*static_cast<const unsigned char*>(b));
}

// Line start offsets ordered by the line they point at (context: the bytes).
int CompareLines(const void* a, const void* b, void* context)
{
    const char* text = static_cast<const char*>(context);
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    const char* p = text + x;
    const char* q = text + y;
    // Every line must end in CR, because nothing else stops this loop on equal text. CR then
    // counts as 0, so a line sorts before a longer one that begins with it: fig comes before figs.
    while (*p != '\r' && *p == *q) {
        ++p;
        ++q;
    }
    return int(static_cast<unsigned char>(*p == '\r' ? 0 : *p)) - int(static_cast<unsigned char>(*q == '\r' ? 0 : *q));
}

}  // namespace

TEST(ArraySort, SortsEveryShapeOfInput)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> input;
    };
    std::vector<Case> cases = {{"empty", {}}, {"one", {7}}, {"two", {2, 1}}};
    auto add = [&](const char* what, int n, auto gen) {
        Case c{what, {}};
        for (int i = 0; i < n; ++i)
            c.input.push_back(gen(i));
        cases.push_back(c);
    };
    add("sorted", 1000, [](int i) { return i; });
    add("reversed", 1000, [](int i) { return 1000 - i; });
    add("all equal", 2000, [](int) { return 5; });
    // 7919 leaves 2 when divided by 3, so the values run 0, 2, 1 and repeat. Long runs of equal
    // keys are hard on a simple partition.
    add("few distinct", 2000, [](int i) { return (i * 7919) % 3; });
    // 13 has no common factor with 24, so this is a permutation of -12 to 11. With the 25 records
    // of the next case it covers both sides of the size at which the pivot choice changes.
    add("scrambled small", 24, [](int i) { return (i * 13) % 24 - 12; });
    add("scrambled", 25, [](int i) { return (i * 17) % 25; });
    add("organ pipe", 501, [](int i) { return i < 250 ? i : 500 - i; });
    for (Case& c : cases) {
        std::vector<std::int32_t> expected = c.input;
        std::sort(expected.begin(), expected.end());
        ArraySort(c.input.data(), std::int32_t(c.input.size()), 4, CompareInts, nullptr);
        EXPECT_EQ(c.input, expected) << c.what;
    }
}

TEST(ArraySort, TinyRangesAreLeftAloneAndLargeOnesTakeTheMedianOfThree)
{
    CallLog log;
    std::int32_t one = 3;
    log.base = reinterpret_cast<const char*>(&one);
    ArraySort(&one, 1, 4, CompareInts, &log);
    ArraySort(&one, 0, 4, CompareInts, &log);
    EXPECT_TRUE(log.calls.empty());

    struct Case {
        int count;
        bool medianOfThree;
    };
    for (Case c : {Case{24, false}, Case{25, true}}) {
        std::vector<std::int32_t> records;
        // 7 has no common factor with 24 or 25, so all records are distinct.
        for (int i = 0; i < c.count; ++i)
            records.push_back((i * 7) % c.count);
        // The records must be complete before base is taken, since push_back can move them to a
        // new address.
        log = CallLog{};
        log.base = reinterpret_cast<const char*>(records.data());
        ArraySort(records.data(), c.count, 4, CompareInts, &log);
        ASSERT_FALSE(log.calls.empty());
        if (c.medianOfThree) {
            // The first record against the middle one, then against a random
            // one, then those two against each other.
            EXPECT_EQ(log.calls[0], (std::pair<long, long>{0, c.count / 2}));
            // The partner in this compare is picked at random, so only the fixed side can be
            // checked: record 0 here and the middle one, 25 / 2 = 12, in the next.
            EXPECT_EQ(log.calls[1].first, 0);
            EXPECT_EQ(log.calls[2].first, c.count / 2);
        } else {
            // Partitioning starts at once: the second record against the pivot.
            EXPECT_EQ(log.calls[0], (std::pair<long, long>{1, 0}));
        }
        EXPECT_TRUE(std::is_sorted(records.begin(), records.end())) << c.count;
    }
}

TEST(ArraySort, OddRecordSizesKeepTheirPayload)
{
    std::string records;
    for (int i = 0; i < 300; ++i) {
        // 31 leaves 1 when divided by 5, so the keys run a to e over and over, 60 records for
        // each. The two digits behind the key show whether a record was moved whole.
        records += char('a' + (i * 31) % 5);
        records += char('0' + i % 10);
        records += char('0' + (i / 10) % 10);
    }
    std::string before = records;
    ArraySort(records.data(), 300, 3, CompareFirstByte, nullptr);
    for (std::size_t i = 3; i < records.size(); i += 3)
        EXPECT_LE(records[i - 3], records[i]);
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (std::size_t i = 0; i < records.size(); i += 3) {
        a.push_back(before.substr(i, 3));
        b.push_back(records.substr(i, 3));
    }
    // Records with equal keys may come out in any order, so both lists are sorted completely
    // before they are compared.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);  // every record survived whole
}

TEST(ArraySort, SortsLineStartsWithTheTextAsContext)
{
    const std::string text = "pear\rapple\rfig\rapple\rbanana\r";
    std::vector<std::uint32_t> starts = {0, 5, 11, 15, 21};
    // Only the offsets move; the text stays as it is. The const_cast merely fits the context
    // parameter, and CompareLines turns it back into a const pointer.
    ArraySort(starts.data(), std::int32_t(starts.size()), 4, CompareLines, const_cast<char*>(text.data()));
    std::vector<std::string> lines;
    for (std::uint32_t s : starts)
        lines.push_back(text.substr(s, text.find('\r', s) - s));
    EXPECT_EQ(lines, (std::vector<std::string>{"apple", "apple", "banana", "fig", "pear"}));
}
