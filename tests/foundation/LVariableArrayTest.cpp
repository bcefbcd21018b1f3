/*
 * Checks an array whose items each have their own size. The items lie end to end in one block, and
 * a second block holds their start offsets plus one closing entry for the total, so an item's size
 * is normally the difference between two neighbouring entries. Many tests compare the decoded
 * items, the raw bytes and the offsets, because an edit has to keep all three in step. LineArray
 * opens up the protected parts needed for that and for removing lines whose offsets are no longer
 * ascending.
 */
#include "foundation/LArrayIterator.h"
#include "foundation/LComparator.h"
#include "foundation/LVariableArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace varn;

namespace {

// Exposes what a group list uses of its base.
class LineArray : public LVariableArray {
public:
    using LVariableArray::LVariableArray;

    // The caller passes the length because reordered offsets cannot give it as a difference of
    // neighbours. Bytes and entries are shifted first, while the totals still cover them all; then
    // the totals drop by one item and length bytes, and the removal is reported last.
    void RemoveLine(ArrayIndexT index, std::int32_t length)
    {
        RemoveItemByShift(index, length);
        AdjustStorage(-1, -length);
        ItemsRemoved(1, index);
    }
    void ShiftOnly(ArrayIndexT index, std::int32_t length) { RemoveItemByShift(index, length); }
    // Reads one entry more than there are items, to include the closing one. With no offsets block
    // the result is empty.
    std::vector<std::uint32_t> OffsetEntries() const
    {
        const std::uint32_t* entries = Offsets();
        return entries ? std::vector<std::uint32_t>(entries, entries + GetCount() + 1)
                       : std::vector<std::uint32_t>{};
    }
    // Built from the stored byte count, since items may contain NULs.
    std::string Bytes() const { return std::string(StorageBytes(), GetBytesStored()); }
};

void Add(LVariableArray& array, const std::string& text)
{
    array.AddItem(text.data(), std::uint32_t(text.size()));
}

std::vector<std::string> Items(const LVariableArray& array)
{
    std::vector<std::string> out;
    for (ArrayIndexT i = 1; i <= array.GetCount(); ++i) {
        char buffer[64];
        // Set again for each item: it goes in as the room in the buffer and comes back as the
        // item's size. Items over 64 bytes would be cut.
        std::uint32_t size = sizeof buffer;
        EXPECT_TRUE(array.FetchItemAt(i, buffer, size));
        out.emplace_back(buffer, size);
    }
    return out;
}

// Sizes 2, 3 and 1 give the offsets 0, 2, 5 and 6. The differing sizes make a wrongly shifted
// offset visible.
LineArray AbCdeF()
{
    LineArray array;
    for (const char* s : {"ab", "cde", "f"})
        Add(array, s);
    return array;
}

}  // namespace

TEST(LVariableArray, PacksItemsBehindOffsets)
{
    LineArray array = AbCdeF();
    EXPECT_EQ(array.GetComparator(), LComparator::GetComparator());
    EXPECT_EQ(array.OffsetEntries(), (std::vector<std::uint32_t>{0, 2, 5, 6}));
    EXPECT_EQ(array.GetItemSize(2), 3u);
    EXPECT_EQ(array.GetItemSize(IndexLast), 1u);
    EXPECT_EQ(array.GetItemPtr(2), static_cast<void*>(array.GetItemsHandle()->Data() + 2));
    EXPECT_EQ(array.LookupItemOffset(3), 5u);

    struct Bad {
        ArrayIndexT index;
    };
    for (Bad b : {Bad{0}, Bad{4}, Bad{-1}}) {
        EXPECT_EQ(array.GetItemSize(b.index), 0u) << b.index;
        // 0 is also the true offset of the first item, so this result alone does not tell a bad
        // index from index 1.
        EXPECT_EQ(array.LookupItemOffset(b.index), 0u) << b.index;
    }

    // Growth allocates exactly what is needed.
    EXPECT_EQ(array.GetBytesAllocated(), 6u);
    // Three items need four entries of 4 bytes.
    EXPECT_EQ(GetHandleSize(array.GetOffsetsHandle()), 16u);
}

TEST(LVariableArray, PokeItemResizesInPlace)
{
    struct Case {
        ArrayIndexT index;
        std::string item;
        std::vector<std::uint32_t> offsets;
        std::string bytes;
    };
    // Replacing the 3-byte "cde" with "xy" moves what follows down by one, so the later offsets 5
    // and 6 become 4 and 5. An empty item is allowed and shows as two equal neighbouring entries.
    const Case cases[] = {
        {2, "xy", {0, 2, 4, 5}, "abxyf"},
        {2, "wxyz", {0, 2, 6, 7}, "abwxyzf"},
        {2, "123", {0, 2, 5, 6}, "ab123f"},
        {1, "", {0, 0, 3, 4}, "cdef"},
        {3, "ghij", {0, 2, 5, 9}, "abcdeghij"},
    };
    for (const Case& c : cases) {
        LineArray array = AbCdeF();
        array.PokeItem(c.index, c.item.data(), std::uint32_t(c.item.size()));
        EXPECT_EQ(array.OffsetEntries(), c.offsets) << c.item;
        EXPECT_EQ(array.Bytes(), c.bytes) << c.item;
    }

    // An item taken from the array itself survives the move of its bytes.
    LineArray array = AbCdeF();
    // "f" grows from one byte to three, which may move the block that the source pointer points
    // into. The old bytes of item 2 must still be what is written.
    array.PokeItem(3, array.GetItemPtr(2), 3);
    EXPECT_EQ(array.Bytes(), "abcdecde");
}

TEST(LVariableArray, InsertRemoveAssignAndMove)
{
    LineArray array = AbCdeF();
    const std::string xyz = "xyz";
    // The arguments are count, index, item and size: two copies go in from position 2, and the
    // first one's position comes back.
    EXPECT_EQ(array.InsertItemsAt(2, 2, xyz.data(), 3), 2);
    EXPECT_EQ(Items(array), (std::vector<std::string>{"ab", "xyz", "xyz", "cde", "f"}));
    array.RemoveItemsAt(2, 3);
    EXPECT_EQ(Items(array), (std::vector<std::string>{"ab", "xyz", "f"}));
    EXPECT_EQ(array.OffsetEntries(), (std::vector<std::uint32_t>{0, 2, 5, 6}));

    EXPECT_EQ(array.AssignItemsAt(1, 2, "12345", 5), 2);
    EXPECT_EQ(Items(array), (std::vector<std::string>{"ab", "12345", "f"}));
    // Five items are asked for from position 3, but only that one exists; assignment does not
    // extend the array.
    EXPECT_EQ(array.AssignItemsAt(5, 3, "q", 1), 3);  // only existing items are replaced
    EXPECT_EQ(Items(array), (std::vector<std::string>{"ab", "12345", "q"}));

    array.SwapItems(1, 2);
    EXPECT_EQ(Items(array), (std::vector<std::string>{"12345", "ab", "q"}));
    array.MoveItem(1, 3);
    EXPECT_EQ(Items(array), (std::vector<std::string>{"ab", "q", "12345"}));
    // The bytes themselves are rearranged, not just the offsets.
    EXPECT_EQ(array.Bytes(), "abq12345");

    EXPECT_EQ(array.FetchIndexOf("q", 1), 2);
    array.Remove("ab", 2);
    EXPECT_EQ(Items(array), (std::vector<std::string>{"q", "12345"}));

    // Inserting without an item leaves zeroed room of the given size.
    EXPECT_EQ(array.InsertItemsAt(1, 1, nullptr, 2), 1);
    EXPECT_EQ(array.GetItemSize(1), 2u);
    EXPECT_EQ(Items(array)[0], std::string(2, '\0'));
}

TEST(LVariableArray, KeptSortedAssignmentMovesTheItem)
{
    LineArray array(nullptr, true);
    for (const char* s : {"pear", "apple", "fig"})
        Add(array, s);
    EXPECT_EQ(Items(array), (std::vector<std::string>{"apple", "fig", "pear"}));
    // Replacing "fig" with "zebra" puts it last, so the result is 3, not the index 2 that was
    // passed.
    EXPECT_EQ(array.AssignItemsAt(1, 2, "zebra", 5), 3);
    EXPECT_EQ(array.GetItemSize(3), 5u);
    EXPECT_EQ(Items(array), (std::vector<std::string>{"apple", "pear", "zebra"}));
    EXPECT_EQ(array.AssignItemsAt(1, 2, nullptr, 5), 0);  // refused, nothing lost
    EXPECT_EQ(array.GetCount(), 3);
}

TEST(LVariableArray, ShellSortWithItemsOfTheirOwnSize)
{
    LineArray array;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        // Items are 1 to 7 bytes long, and some are equal: rounds 0 and 35 both give "0". This
        // covers moves between unequal sizes as well as ties.
        const std::string s = std::string(std::size_t(i % 7), 'a' + char((i * 11) % 26)) + std::to_string(i % 5);
        Add(array, s);
        expected.push_back(s);
    }
    array.Sort();
    std::sort(expected.begin(), expected.end());  // byte order, shorter first on a tie
    EXPECT_EQ(Items(array), expected);
    EXPECT_TRUE(array.IsSorted());
    // The last item must end exactly where the stored bytes end, or offsets and bytes have drifted
    // apart.
    EXPECT_EQ(array.GetBytesStored(), array.LookupItemOffset(IndexLast) + array.GetItemSize(IndexLast));
}

TEST(LVariableArray, CopyAdoptAndIterate)
{
    LineArray array = AbCdeF();
    LineArray copy(array);
    EXPECT_EQ(copy.OffsetEntries(), array.OffsetEntries());
    EXPECT_EQ(copy.Bytes(), "abcdef");
    // Growing the copy must not touch the source, which shows that the blocks are not shared.
    Add(copy, "gh");
    EXPECT_EQ(array.GetCount(), 3);

    LineArray assigned;
    assigned = copy;
    EXPECT_EQ(Items(assigned), (std::vector<std::string>{"ab", "cde", "f", "gh"}));

    Handle items = NewHandle(5);
    std::memcpy(items->Data(), "hello", 5);
    Handle offsets = NewHandle(12);
    // Two items need three entries; the last, 5, is the end of "hello" and the place where the
    // next item is added.
    const std::uint32_t entries[] = {0, 2, 5};
    std::memcpy(offsets->Data(), entries, sizeof entries);
    LineArray adopted(items, offsets, nullptr, false, false);
    EXPECT_EQ(Items(adopted), (std::vector<std::string>{"he", "llo"}));
    Add(adopted, "!");
    EXPECT_EQ(adopted.Bytes(), "hello!");

    LArrayIterator it(adopted);
    std::vector<std::string> seen;
    char buffer[8];
    std::uint32_t size = sizeof buffer;
    while (it.Next(buffer, size)) {
        seen.emplace_back(buffer, size);
        // Next leaves the size of the item it copied, so the full room has to be restored. After
        // "he" the size would be 2, and "llo" would be cut.
        size = sizeof buffer;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"he", "llo", "!"}));
}

TEST(LVariableArray, RemoveByShiftWorksOnSortedStartOffsets)
{
    LineArray array;
    for (const char* line : {"b\r", "cc\r", "a\r"})
        Add(array, line);
    // A group list sorts the start offsets directly: b, cc, a -> a, b, cc.
    Handle offsets = array.GetOffsetsHandle();
    auto* starts = reinterpret_cast<std::uint32_t*>(offsets->Data());
    const std::uint32_t sorted[] = {5, 0, 2};
    // Three start entries are overwritten; the fourth, the total of 7 bytes, stays in place.
    std::memcpy(starts, sorted, sizeof sorted);

    // Bytes 0 and 1 go. Starts behind them drop by 2, so 5 becomes 3, 2 becomes 0 and the total 7
    // becomes 5, while the entry at position 2 disappears.
    array.RemoveLine(2, 2);  // "b\r", whose start entry is at position 2
    EXPECT_EQ(array.Bytes(), "cc\ra\r");
    EXPECT_EQ(array.OffsetEntries(), (std::vector<std::uint32_t>{3, 0, 5}));
    EXPECT_EQ(array.GetCount(), 2);

    array.ShiftOnly(1, 0);       // nothing for a byte count below 1
    array.ShiftOnly(1, 0x7FFF);  // nor beyond the bytes stored
    EXPECT_EQ(array.Bytes(), "cc\ra\r");
}

TEST(LVariableArray, MovesSwapsAndSortsWithoutResizingEvenWhenLocked)
{
    struct Case {
        bool swap;
        ArrayIndexT a;
        ArrayIndexT b;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true, 1, 4, {"gh", "cde", "f", "ab"}},
        {true, 4, 2, {"ab", "gh", "f", "cde"}},
        {true, 2, 3, {"ab", "f", "cde", "gh"}},
        {false, 1, 4, {"cde", "f", "gh", "ab"}},
        {false, 4, 1, {"gh", "ab", "cde", "f"}},
        {false, 2, 3, {"ab", "f", "cde", "gh"}},
    };
    for (const Case& c : cases) {
        LineArray array = AbCdeF();
        Add(array, "gh");
        // With no spare room and a locked block, an operation that needed extra space in it would
        // fail.
        array.GetItemsHandle();  // trimmed: any growth would have to move it
        array.Lock();
        if (c.swap)
            array.SwapItems(c.a, c.b);
        else
            array.MoveItem(c.a, c.b);
        // Swapping items of 3 and 2 bytes also shifts whatever lies between them, though the total
        // stays at 8 bytes.
        EXPECT_EQ(Items(array), c.expected) << c.swap << " " << c.a << " " << c.b;
        array.Sort();
        EXPECT_EQ(Items(array), (std::vector<std::string>{"ab", "cde", "f", "gh"}));
        EXPECT_EQ(array.Bytes(), "abcdefgh");
        array.Unlock();
    }
}
