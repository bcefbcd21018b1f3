/*
 * Checks a one-based, handle-backed array of fixed-size items, through both its typed and its raw
 * form, together with the comparators that order it. Most tests build a small array with
 * MakeArray, change it, and read it back with Items to compare the whole contents. Table-driven
 * tests build a fresh array for each row, so no row depends on the one before. Index 0 means "no
 * such item" or "refused" in results, and IndexLast stands for the last item or, on insertion, the
 * end.
 */
#include "foundation/BlockCompare.h"
#include "foundation/LArray.h"
#include "foundation/LComparator.h"
#include "foundation/TArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace varn;

namespace {

// Reads the array back through its own one-based interface, from 1 to GetCount() inclusive. A
// failed fetch is reported and still contributes a 0, so the result keeps one entry per item.
std::vector<std::int32_t> Items(const LArray& array)
{
    std::vector<std::int32_t> out;
    for (ArrayIndexT i = 1; i <= array.GetCount(); ++i) {
        std::int32_t v = 0;
        EXPECT_TRUE(array.FetchItemAt(i, &v));
        out.push_back(v);
    }
    return out;
}

// Adds the values one at a time, so they keep the given order: the default array is not kept
// sorted. Growth happens on the way, which is why four 4-byte items end up in a full 16-byte
// allocation.
TArray<std::int32_t> MakeArray(std::initializer_list<std::int32_t> values)
{
    TArray<std::int32_t> array;
    for (std::int32_t v : values)
        array.AddItem(v);
    return array;
}

// Orders 4-byte items as signed integers and records the distance between
// the values it compares (the items hold their own original positions).
class RecordingComparator : public LComparator {
public:
    explicit RecordingComparator(std::vector<std::int32_t>* log) : fLog(log) {}
    std::int32_t Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const override
    {
        // The items arrive as untyped bytes, so they are copied into real integers instead of
        // being read through a cast pointer that might be misaligned.
        std::int32_t x;
        std::int32_t y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        // A null log turns recording off and leaves a plain signed comparison.
        if (fLog)
            fLog->push_back(x - y);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // The clone writes to the same log, so that vector must outlive the original and every clone.
    LComparator* Clone() override { return new RecordingComparator(fLog); }

private:
    std::vector<std::int32_t>* fLog;
};

// An int comparator that also knows keys: the key is an int the item must equal.
class KeyedComparator : public RecordingComparator {
public:
    KeyedComparator() : RecordingComparator(nullptr) {}
    // The item is stored first and the key second, so a negative result means the item belongs
    // before the key. The key is read through a cast and must point to a properly aligned 32-bit
    // integer.
    std::int32_t CompareToKey(const void* item, std::uint32_t, const void* key) const override
    {
        std::int32_t x;
        std::memcpy(&x, item, 4);
        const std::int32_t k = *static_cast<const std::int32_t*>(key);
        return x < k ? -1 : (x > k ? 1 : 0);
    }
    // Overridden again because the inherited Clone would build a RecordingComparator, and the copy
    // would lose CompareToKey.
    LComparator* Clone() override { return new KeyedComparator; }
};

}  // namespace

TEST(LArray, IndexLastAddressesTheLastItemAndZeroIsNone)
{
    auto array = MakeArray({10, 20, 30});
    std::int32_t v = 0;
    EXPECT_TRUE(array.FetchItemAt(IndexLast, &v));
    EXPECT_EQ(v, 30);
    // Valid indexes for three items run from 1 to 3, so both neighbours of that range and a
    // negative index are refused.
    EXPECT_FALSE(array.FetchItemAt(0, &v));
    EXPECT_FALSE(array.FetchItemAt(4, &v));
    EXPECT_FALSE(array.FetchItemAt(-1, &v));

    // The size argument works both ways: it goes in as the room in the buffer and comes back as
    // the bytes copied, which is 0 when there is no such item.
    std::uint32_t size = 4;
    EXPECT_FALSE(array.FetchItemAt(7, &v, size));
    EXPECT_EQ(size, 0u);
    size = 2;  // a short buffer receives only what fits
    std::int16_t half = 0;
    EXPECT_TRUE(array.FetchItemAt(IndexLast, &half, size));
    EXPECT_EQ(size, 2u);

    TArray<std::int32_t> empty;
    // With no items, IndexLast has nothing to stand for and the fetch fails. A search that finds
    // nothing gives 0, which cannot be mistaken for a position because positions start at 1.
    EXPECT_FALSE(empty.FetchItemAt(IndexLast, &v));
    EXPECT_EQ(empty.FetchIndexOf(10), 0);
}

TEST(LArray, InsertItemsAtClampsTheIndex)
{
    struct Case {
        std::uint32_t count;
        ArrayIndexT index;
        ArrayIndexT expectedIndex;
        std::vector<std::int32_t> expected;
    };
    // Each row inserts copies of 9 into {1, 2, 3}. An index past the end becomes count + 1, so 5
    // becomes 4, and index 0 becomes 1. The result is the position of the first inserted copy, or
    // 0 when the count is 0 and nothing is inserted.
    const Case cases[] = {
        {2, 5, 4, {1, 2, 3, 9, 9}},
        {1, 0, 1, {9, 1, 2, 3}},
        {1, 2, 2, {1, 9, 2, 3}},
        {1, IndexLast, 4, {1, 2, 3, 9}},
        {1, -7, 4, {1, 2, 3, 9}},  // a negative index counts as a huge one
        {0, 1, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        auto array = MakeArray({1, 2, 3});
        const std::int32_t item = 9;
        EXPECT_EQ(array.InsertItemsAt(c.count, c.index, item), c.expectedIndex) << c.count << "@" << c.index;
        EXPECT_EQ(Items(array), c.expected) << c.count << "@" << c.index;
    }
}

TEST(LArray, RemoveItemsAtClipsTheCount)
{
    struct Case {
        std::uint32_t count;
        ArrayIndexT index;
        std::vector<std::int32_t> expected;
    };
    // Ten items asked for from index 2 of four are clipped to the three that exist, leaving {1}.
    // An index outside the array removes nothing; unlike insertion, it is not pulled to the
    // nearest valid position.
    const Case cases[] = {
        {10, 2, {1}},
        {1, IndexLast, {1, 2, 3}},
        {2, 1, {3, 4}},
        {1, 5, {1, 2, 3, 4}},
        {1, 0, {1, 2, 3, 4}},
        {0, 1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        auto array = MakeArray({1, 2, 3, 4});
        array.RemoveItemsAt(c.count, c.index);
        EXPECT_EQ(Items(array), c.expected) << c.count << "@" << c.index;
        // The stored byte count must follow the item count, at 4 bytes an item.
        EXPECT_EQ(array.GetBytesStored(), c.expected.size() * 4);
    }
    auto array = MakeArray({1, 2});
    std::int32_t last = 0;
    // The removed value is handed back through the argument. The third call finds the array empty
    // and reports false.
    EXPECT_TRUE(array.RemoveLastItem(last));
    EXPECT_EQ(last, 2);
    EXPECT_TRUE(array.RemoveLastItem(last));
    EXPECT_FALSE(array.RemoveLastItem(last));
}

TEST(LArray, LockedArrayRefusesSizeChangesButChangesInPlace)
{
    auto array = MakeArray({3, 1, 2});
    // Locks are counted, so two Locks need two Unlocks before the size may change again. The count
    // also shows on the handle, which stays locked until the last one.
    array.Lock();
    array.Lock();
    EXPECT_TRUE(HIsLocked(array.GetItemsHandle()));

    // A refused insertion reports index 0 and does not throw.
    EXPECT_EQ(array.AddItem(7), 0);
    EXPECT_EQ(array.InsertItemsAt(1, 1, 7), 0);
    array.RemoveItemsAt(1, 1);
    std::int32_t v;
    EXPECT_FALSE(array.RemoveLastItem(v));
    // Assignment would replace the whole contents, so it counts as a size change and leaves the
    // locked array as it was.
    array = MakeArray({8});
    EXPECT_EQ(Items(array), (std::vector<std::int32_t>{3, 1, 2}));

    // Swapping, moving, sorting and overwriting keep the byte count, so they work on a locked
    // block: {3, 1, 2} becomes {2, 1, 3}, and moving item 3 to the front gives {3, 2, 1}.
    array.SwapItems(1, 3);
    EXPECT_EQ(Items(array), (std::vector<std::int32_t>{2, 1, 3}));
    array.MoveItem(3, 1);
    EXPECT_EQ(Items(array), (std::vector<std::int32_t>{3, 2, 1}));
    array.SetComparator(new RecordingComparator(nullptr), true);
    array.Sort();
    EXPECT_EQ(Items(array), (std::vector<std::int32_t>{1, 2, 3}));
    // The arguments are count, index and item: one item at position 2 becomes 5, and the result is
    // the position written.
    EXPECT_EQ(array.AssignItemsAt(1, 2, 5), 2);
    EXPECT_EQ(Items(array), (std::vector<std::int32_t>{1, 5, 3}));

    array.Unlock();
    EXPECT_TRUE(HIsLocked(array.GetItemsHandle()));
    array.Unlock();
    EXPECT_FALSE(HIsLocked(array.GetItemsHandle()));
    array.Unlock();  // an unmatched Unlock leaves the count at 0
    EXPECT_EQ(array.GetLockCount(), 0);
    EXPECT_EQ(array.AddItem(7), 4);
}

TEST(LArray, AllocationDoublesOnGrowthAndShrinksByWhatWasRemoved)
{
    // Room for 10 items of 4 bytes is taken up front, so the first ten additions need no growth.
    LArray array(10, 4, nullptr, false);
    EXPECT_EQ(array.GetBytesAllocated(), 40u);
    for (std::int32_t i = 1; i <= 10; ++i)
        array.AddItem(&i);
    EXPECT_EQ(array.GetBytesAllocated(), 40u);
    const std::int32_t eleven = 11;
    // The eleventh item needs 44 bytes; the allocation doubles from 40 to 80 instead of growing by
    // one item.
    array.AddItem(&eleven);
    EXPECT_EQ(array.GetBytesAllocated(), 80u);
    // Two items of 4 bytes go, so the allocation drops from 80 to 72. It is not cut to the 36
    // bytes that the nine remaining items need.
    array.RemoveItemsAt(2, 1);
    EXPECT_EQ(array.GetBytesAllocated(), 72u);
    EXPECT_EQ(array.GetCount(), 9);

    Handle items = array.GetItemsHandle();  // trims to what is stored
    EXPECT_EQ(GetHandleSize(items), 36u);
}

TEST(LArray, GrowthThatCannotBeHadThrowsMemFullAndKeepsTheItems)
{
    auto array = MakeArray({1, 2, 3, 4});  // allocation 16 bytes, full
    Handle items = array.GetItemsHandle();
    // This locks the handle without going through the array's own Lock. The array therefore does
    // not refuse the addition with 0 as a locked array does, but tries to grow and throws when
    // that fails.
    HLock(items);  // a block locked from outside cannot grow
    try {
        array.AddItem(5);
        ADD_FAILURE() << "growth succeeded";
    } catch (OSErr err) {
        EXPECT_EQ(err, kMemFullErr);
    }
    // The failed growth must leave both the items and the recorded allocation unchanged, so that
    // the same addition succeeds once the block is unlocked.
    EXPECT_EQ(Items(array), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(array.GetBytesAllocated(), 16u);
    HUnlock(items);
    EXPECT_EQ(array.AddItem(5), 5);
}

TEST(LArray, KeptSortedInsertionGoesBeforeTheProbedEqualItem)
{
    // One-byte items, no comparator given, kept sorted. The null comparator is replaced by the
    // shared byte-wise one.
    LArray array(1, nullptr, true);
    EXPECT_EQ(array.GetComparator(), LComparator::GetComparator());
    for (unsigned char v : {5, 1, 3})
        array.AddItem(&v);
    const unsigned char three = 3;
    // The array holds {1, 3, 5}. The binary search probes position 2 first, meets an equal item
    // and offers that position, so the new 3 goes in front of the old one.
    EXPECT_EQ(array.FetchInsertIndexOf(&three), 2);
    EXPECT_EQ(array.AddItem(&three), 2);
    unsigned char got[4] = {};
    for (ArrayIndexT i = 1; i <= 4; ++i)
        array.PeekItem(i, &got[i - 1]);
    EXPECT_EQ(std::vector<unsigned char>(got, got + 4), (std::vector<unsigned char>{1, 3, 3, 5}));
    // Without an item there is nothing to compare and so no sorted position to choose; the
    // insertion is refused with 0.
    EXPECT_EQ(array.InsertItemsAt(1, 1, nullptr), 0);  // kept sorted needs an item

    // In a run of equal items the probe lands in the middle, not the front.
    LArray run(1, nullptr, true);
    for (int i = 0; i < 5; ++i)
        run.AddItem(&three);
    // Of positions 1 to 5 the middle one, 3, is probed first and already matches.
    EXPECT_EQ(run.FetchInsertIndexOf(&three), 3);
    LArray empty(1, nullptr, true);
    EXPECT_EQ(empty.FetchInsertIndexOf(&three), 1);

    // Swapping and moving would break the order: ignored.
    array.SwapItems(1, 4);
    array.MoveItem(1, 4);
    array.PeekItem(1, got);
    EXPECT_EQ(got[0], 1);
    EXPECT_TRUE(array.IsSorted());

    // Assignment in a kept-sorted array moves the new item to its place.
    const unsigned char nine = 9;
    // Replacing the 1 in {1, 3, 3, 5} with 9 gives {3, 3, 5, 9}. The result is the position where
    // the item ended up, 4, not the index passed in, and the count stays the same.
    EXPECT_EQ(array.AssignItemsAt(1, 1, &nine), 4);
    array.PeekItem(4, got);
    EXPECT_EQ(got[0], 9);
    EXPECT_EQ(array.GetCount(), 4);
}

TEST(LArray, ShellSortUsesKnuthGaps)
{
    struct Case {
        std::int32_t count;
        std::vector<std::int32_t> gaps;
    };
    // The rows agree with gap = 3 * gap + 1, starting at 1 and repeated while gap < count / 9 in
    // whole numbers. For 17, 17 / 9 is 1 and the gap stays 1; for 18 it is 2 and the gap becomes
    // 4. For 360 the limit is 40, which stops at 40, while 369 gives 41 and goes on to 121.
    const Case cases[] = {{2, {1}}, {17, {1}}, {18, {4, 1}}, {100, {13, 4, 1}}, {360, {40, 13, 4, 1}}, {369, {121, 40, 13, 4, 1}}};
    for (const Case& c : cases) {
        // Items already in order: each pass compares every item once with the
        // one a gap before it, so the compared distances spell the gaps.
        std::vector<std::int32_t> log;
        // The log is declared before the array, so it is destroyed after it and the comparator's
        // pointer stays valid.
        TArray<std::int32_t> array(new RecordingComparator(&log));
        for (std::int32_t i = 1; i <= c.count; ++i)
            array.AddItem(i);
        // The values are in order, yet the array does not count as sorted until Sort has run. The
        // check makes sure that Sort has work to do and the log gets filled.
        ASSERT_FALSE(array.IsSorted());
        array.Sort();
        EXPECT_TRUE(array.IsSorted());
        std::vector<std::int32_t> gaps;
        for (std::int32_t d : log) {
            // Runs of the same distance collapse into one entry, leaving one number for each pass.
            if (gaps.empty() || gaps.back() != d)
                gaps.push_back(d);
        }
        EXPECT_EQ(gaps, c.gaps) << c.count;
    }
}

TEST(LArray, SortOrdersItemsAndSearchesFindThem)
{
    TArray<std::int64_t> array;  // 8-byte items: signed 64-bit order by default
    EXPECT_EQ(array.GetComparator(), LLongComparator::GetComparator());
    std::vector<std::int64_t> expected;
    for (std::int64_t i = 0; i < 60; ++i) {
        // 37 and 60 share no factor, so the 60 values are distinct and run from -30 to 29 before
        // scaling. The large multiplier takes most of them beyond 32 bits, so a comparison of the
        // low halves alone would put them in the wrong order.
        const std::int64_t v = ((i * 37) % 60 - 30) * 1000000007LL;
        array.AddItem(v);
        expected.push_back(v);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(array.FetchIndexOf(array[6]), 6);  // linear while unsorted
    array.Sort();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The array counts from 1 and the vector from 0.
        EXPECT_EQ(array[ArrayIndexT(i + 1)], expected[i]);
        EXPECT_EQ(array.FetchIndexOf(expected[i]), ArrayIndexT(i + 1));
    }
    EXPECT_EQ(array.FetchIndexOf(std::int64_t(12345)), 0);

    auto unsorted = MakeArray({4, 7, 4, 1});
    // The linear search returns the first of the two equal items. An unsorted array has no
    // preferred place for a new one, so the insertion index is IndexLast.
    EXPECT_EQ(unsorted.FetchIndexOf(4), 1);
    EXPECT_EQ(unsorted.FetchInsertIndexOf(4), IndexLast);
    // Only the first 4 goes; the second stays. Removing an absent value changes nothing.
    unsorted.Remove(4);
    EXPECT_EQ(Items(unsorted), (std::vector<std::int32_t>{7, 4, 1}));
    unsorted.Remove(99);
    EXPECT_EQ(unsorted.GetCount(), 3);
}

TEST(LArray, KeyForms)
{
    TArray<std::int32_t> array(new KeyedComparator);
    for (std::int32_t v : {30, 10, 20})
        array.AddItem(v);
    const std::int32_t key = 20;
    EXPECT_EQ(array.FetchIndexOfKey(&key), 3);  // linear while unsorted
    EXPECT_EQ(array.FetchInsertIndexOfKey(&key), IndexLast);
    array.Sort();
    EXPECT_EQ(array.FetchIndexOfKey(&key), 2);
    const std::int32_t absent = 25;
    EXPECT_EQ(array.FetchIndexOfKey(&absent), 0);
    // In {10, 20, 30} the absent key 25 belongs before 30, at position 3. The plain key search
    // gives 0 for it because no item is equal.
    EXPECT_EQ(array.FetchInsertIndexOfKey(&absent), 3);

    // The byte-wise base comparator has no key at all.
    auto plain = MakeArray({20});
    // The item holds the same value as the key and is still not found, because the comparator must
    // know about keys for this to work.
    EXPECT_EQ(plain.FetchIndexOfKey(&key), 0);
}

TEST(LArray, SwapAndMove)
{
    struct Case {
        bool swap;
        ArrayIndexT a;
        ArrayIndexT b;
        std::vector<std::int32_t> expected;
    };
    // The target of a move is the item's final position: moving 1 to 4 in {1, 2, 3, 4, 5} gives
    // {2, 3, 4, 1, 5}. If either index is outside the array, nothing changes.
    const Case cases[] = {
        {true, 1, IndexLast, {5, 2, 3, 4, 1}},
        {true, 2, 9, {1, 2, 3, 4, 5}},
        {false, 1, 4, {2, 3, 4, 1, 5}},
        {false, 5, 2, {1, 5, 2, 3, 4}},
        {false, IndexLast, 1, {5, 1, 2, 3, 4}},
        {false, 3, 3, {1, 2, 3, 4, 5}},
        {false, 0, 3, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        auto array = MakeArray({1, 2, 3, 4, 5});
        if (c.swap)
            array.SwapItems(c.a, c.b);
        else
            array.MoveItem(c.a, c.b);
        EXPECT_EQ(Items(array), c.expected) << c.swap << " " << c.a << " " << c.b;
    }
}

TEST(LArray, CopiesCloneOwnedComparatorsAndShareTheOthers)
{
    // The second argument keeps the array sorted, so 3, 1, 2 is stored as 1, 2, 3.
    TArray<std::int32_t> owned(new KeyedComparator, true);
    for (std::int32_t v : {3, 1, 2})
        owned.AddItem(v);
    TArray<std::int32_t> copy(owned);
    EXPECT_EQ(Items(copy), (std::vector<std::int32_t>{1, 2, 3}));
    // Each array owns its own comparator object. If both owned the same one, it would be freed
    // twice.
    EXPECT_NE(copy.GetComparator(), owned.GetComparator());
    EXPECT_TRUE(copy.OwnsComparator());
    EXPECT_TRUE(copy.IsKeptSorted());
    // The copy allocates just the 12 bytes its three items need.
    EXPECT_EQ(copy.GetBytesAllocated(), 12u);

    auto shared = MakeArray({7});
    shared = owned;
    EXPECT_EQ(Items(shared), (std::vector<std::int32_t>{1, 2, 3}));
    // Self-assignment must not release the items or the comparator before reading them.
    shared = shared;
    EXPECT_EQ(shared.GetCount(), 3);

    auto plain = MakeArray({4, 5});
    LArray plainCopy(plain);
    EXPECT_EQ(plainCopy.GetComparator(), plain.GetComparator());
    EXPECT_FALSE(plainCopy.OwnsComparator());

    // Replacing an owned comparator by a shared one, and by itself.
    LComparator* mine = copy.GetComparator();
    // Setting the same pointer again must not free it, and a null pointer leaves the current
    // comparator in place.
    copy.SetComparator(mine, true);
    copy.SetComparator(nullptr, false);
    EXPECT_EQ(copy.GetComparator(), mine);
    copy.SetComparator(LComparator::GetComparator(), false);  // frees the owned one
    EXPECT_FALSE(copy.OwnsComparator());
    EXPECT_TRUE(copy.IsSorted());  // kept sorted: sorted again at once
}

TEST(LArray, AdoptsAnExistingBlock)
{
    Handle block = NewHandle(10);
    std::memcpy(block->Data(), "abcdefghij", 10);
    // The block is locked on purpose: adopting it must undo the lock, or the array could not
    // resize it.
    HLock(block);
    LArray array(4, block, nullptr, false, false);
    EXPECT_FALSE(HIsLocked(block));
    // Ten bytes hold two whole items of 4 bytes; the last two bytes do not count as an item.
    EXPECT_EQ(array.GetCount(), 2);
    char item[4];
    ASSERT_TRUE(array.FetchItemAt(2, item));
    EXPECT_EQ(std::memcmp(item, "efgh", 4), 0);
    // "abcd" does come before "efgh", but the array does not examine adopted items to find that
    // out.
    EXPECT_FALSE(array.IsSorted());
}

TEST(Comparators, ByteWiseAndSignedLongOrder)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"ab", "abc", -1}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"abc", "abc", 0},
        {"", "", 0},       {"\x80", "\x01", 1}, {"b", "abc", 1},
    };
    LComparator* bytes = LComparator::GetComparator();
    for (const Case& c : cases) {
        const std::int32_t r = bytes->Compare(c.a, c.b, std::uint32_t(std::strlen(c.a)), std::uint32_t(std::strlen(c.b)));
        // Only the sign of a comparison is fixed here, so any result is reduced to -1, 0 or 1
        // before it is checked.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(bytes->IsEqualTo(c.a, c.b, std::uint32_t(std::strlen(c.a)), std::uint32_t(std::strlen(c.b))), c.sign == 0);
    }
    EXPECT_FALSE(bytes->IsEqualToKey("a", 1, "a"));

    // The exact differences: first differing bytes as unsigned, else lengths.
    EXPECT_EQ(BlockCompare("ab", "abc", 2, 3), -1);
    EXPECT_EQ(BlockCompare("abd", "abc", 3, 3), 1);
    // 0x80 counts as 128, and 128 - 1 is 127. As a signed byte it would be negative and the order
    // would turn round.
    EXPECT_EQ(BlockCompare("\x80", "\x01", 1, 1), 127);
    EXPECT_EQ(BlockCompare("xyz", "x", 3, 1), 2);
    EXPECT_EQ(BlockCompare(nullptr, nullptr, 0, 0), 0);

    LLongComparator* longs = LLongComparator::GetComparator();
    EXPECT_EQ(longs, LLongComparator::GetComparator());
    const std::int64_t minus = -5;
    const std::int64_t plus = 3;
    EXPECT_LT(longs->Compare(&minus, &plus, 8, 8), 0);
    EXPECT_GT(longs->Compare(&plus, &minus, 8, 8), 0);
    EXPECT_TRUE(longs->IsEqualTo(&plus, &plus, 8, 8));

    // The clone is a separate object that the caller must delete, unlike the shared instance. The
    // cast checks that it kept its real type.
    std::unique_ptr<LComparator> clone(longs->Clone());
    EXPECT_NE(dynamic_cast<LLongComparator*>(clone.get()), nullptr);
    EXPECT_NE(clone.get(), longs);
}
