/*
 * Keeps items of differing sizes packed back to back in one block and finds them through a second
 * block of running end offsets. Callers bring 1-based indexes. A change in size goes through
 * AdjustStorage, which resizes both blocks, then updates the count, the byte total and the last
 * offset. The code around it moves the bytes and the other offsets: before the call when
 * shrinking, because the block's end is cut off, and after it when growing, because the room must
 * exist first. Sorting, moving and swapping keep the total size, so they only rearrange bytes and
 * rewrite offsets.
 */
#include "foundation/LVariableArray.h"

#include "foundation/MemoryGuards.h"

#include "foundation/LComparator.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

namespace varn {

namespace {

[[noreturn]] void ThrowMemFull()
{
    throw OSErr(kMemFullErr);
}

// Uses memmove because source and target often overlap when items slide within the block. The zero
// check matters because an empty vector or an absent block can give a null pointer, which memmove
// must not receive even for 0 bytes.
void CopyBytes(void* to, const void* from, std::size_t n)
{
    if (n > 0)
        std::memmove(to, from, n);
}

// Takes the sum in 64 bits, so a total below zero or above what a 32-bit offset can express is
// caught here instead of wrapping.
std::uint32_t CheckedBytes(std::int64_t bytes)
{
    if (bytes < 0 || bytes > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        ThrowMemFull();
    return std::uint32_t(bytes);
}

// Resizes one of the array's blocks; throws the memory error code.
void ResizeBlock(Handle block, std::size_t size)
{
    SetHandleSize(block, size);
    // SetHandleSize itself returns no result, so the error is read at once, while it still belongs
    // to this call.
    const OSErr err = MemError();
    if (err != kNoErr)
        throw OSErr(err);
}

// A private copy of bytes that may lie inside the array's own storage, which
// is about to move.
void CopyToBuffer(std::vector<char>& buffer, const void* bytes, std::uint32_t size)
{
    // Callers of the array see memory failures as OSErr codes, so the vector's exception is
    // translated.
    try {
        buffer.assign(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
    } catch (const std::bad_alloc&) {
        ThrowMemFull();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and copying

LVariableArray::LVariableArray(LComparator* comparator, bool keepSorted) : LArray(0, comparator, keepSorted)
{
}

LVariableArray::LVariableArray(Handle items, Handle offsets, LComparator* comparator, bool isSorted,
                               bool keepSorted)
    : LArray(0, items, comparator, isSorted, keepSorted)
{
    if (offsets) {
        HUnlock(offsets);
        fOffsetsH = offsets;
        // The count comes from the block size: 16 bytes are 4 entries, hence 3 items. A block too
        // small for one entry gives 0 items, and the count is capped below IndexLast.
        const std::size_t entries = GetHandleSize(offsets) / sizeof(std::uint32_t);
        fItemCount = entries > 0 ? ArrayIndexT(std::min<std::size_t>(entries - 1, IndexLast - 1)) : 0;
        fOffsetsAllocated = fItemCount;
    } else {
        fBytesStored = 0;  // bytes without offsets hold no items
    }
}

LVariableArray::LVariableArray(const LVariableArray& other) : LArray(other)
{
    if (other.fOffsetsH) {
        // Copies just the count + 1 entries in use, so spare room in the other array's offsets
        // block is not carried over.
        const std::size_t bytes = (std::size_t(other.fItemCount) + 1) * sizeof(std::uint32_t);
        fOffsetsH = NewHandle(bytes);
        if (!fOffsetsH)
            ThrowMemFull();  // the base destructor frees what the base copied
        std::memcpy(fOffsetsH->Data(), other.fOffsetsH->Data(), bytes);
        fOffsetsAllocated = other.fItemCount;
    }
}

LVariableArray& LVariableArray::operator=(const LVariableArray& other)
{
    if (this == &other || fLockCount > 0)
        return *this;
    // The new offsets are built before anything in this array changes. If that allocation fails,
    // the array keeps its old contents; if the base assignment throws, the new block is released
    // and the old offsets stay in place.
    Handle offsets = nullptr;
    if (other.fOffsetsH) {
        const std::size_t bytes = (std::size_t(other.fItemCount) + 1) * sizeof(std::uint32_t);
        offsets = NewHandle(bytes);
        if (!offsets)
            ThrowMemFull();
        std::memcpy(offsets->Data(), other.fOffsetsH->Data(), bytes);
    }
    try {
        LArray::operator=(other);
    } catch (...) {
        DisposeHandle(offsets);
        throw;
    }
    DestroyVariableArray();
    fOffsetsH = offsets;
    fOffsetsAllocated = offsets ? other.fItemCount : 0;
    return *this;
}

LVariableArray::~LVariableArray()
{
    DestroyVariableArray();
}

void LVariableArray::DestroyVariableArray()
{
    DisposeHandle(fOffsetsH);
    fOffsetsH = nullptr;
    fOffsetsAllocated = 0;
}

std::uint32_t* LVariableArray::Offsets() const
{
    return fOffsetsH ? reinterpret_cast<std::uint32_t*>(fOffsetsH->Data()) : nullptr;
}

// ---------------------------------------------------------------------------
// Queries

std::uint32_t LVariableArray::GetItemSize(ArrayIndexT index) const
{
    if (!ValidIndex(index))
        return 0;
    return GrabItemSize(index);
}

// Does no checking: the index must be valid and the offsets block must exist. GetItemSize is the
// checked form.
std::uint32_t LVariableArray::GrabItemSize(ArrayIndexT index) const
{
    const std::uint32_t* offsets = Offsets();
    return offsets[index] - offsets[index - 1];
}

// The pointer leads straight into the storage block, so it holds only until that block is resized
// or its items are moved. The index is not checked.
void* LVariableArray::GetItemPtr(ArrayIndexT index) const
{
    return StorageBytes() + Offsets()[index - 1];
}

// Subtracts the start of first from the end of last. With offsets 0, 3, 5, 9, items 2 to 3 take 9
// - 3 = 6 bytes.
std::uint32_t LVariableArray::GrabItemRangeSize(ArrayIndexT first, ArrayIndexT last) const
{
    const std::uint32_t* offsets = Offsets();
    return offsets[last] - offsets[first - 1];
}

std::uint32_t LVariableArray::LookupItemOffset(ArrayIndexT index) const
{
    // A result of 0 is ambiguous, since the first item also starts at offset 0.
    if (!ValidIndex(index))
        return 0;
    return Offsets()[index - 1];
}

Handle LVariableArray::GetOffsetsHandle()
{
    // With no extra room requested, both blocks are fitted to the current count and bytes; an
    // array without an offsets block gets one holding the single entry 0. The array keeps its
    // reference to the returned block.
    AdjustAllocation(0, 0);
    return fOffsetsH;
}

// ---------------------------------------------------------------------------
// Allocation

void LVariableArray::SetOffsetsRoom(std::int32_t items)
{
    // One entry more than the items, for the leading 0: room for 3 items takes 16 bytes.
    const std::size_t bytes = (std::size_t(items) + 1) * sizeof(std::uint32_t);
    if (!fOffsetsH) {
        Handle block = NewHandle(bytes);
        if (!block)
            ThrowMemFull();
        fOffsetsH = block;
        // Only entry 0 is set here. The others hold no meaning until AdjustStorage, ShiftItems or
        // StoreNewItems writes them.
        Offsets()[0] = 0;
    } else if (GetHandleSize(fOffsetsH) != bytes) {
        ResizeBlock(fOffsetsH, bytes);
    }
    fOffsetsAllocated = items;
}

void LVariableArray::InternalAdjustAllocation(std::uint32_t items, std::uint32_t bytes)
{
    LArray::InternalAdjustAllocation(items, bytes);
    if (items >= std::uint32_t(IndexLast))
        ThrowMemFull();
    // Any difference leads to a resize, so this also gives up spare room, unlike the growth test
    // in AdjustStorage.
    if (!fOffsetsH || fOffsetsAllocated != std::int32_t(items))
        SetOffsetsRoom(std::int32_t(items));
}

void LVariableArray::AdjustAllocation(std::uint32_t extraItems, std::uint32_t extraBytes)
{
    InternalAdjustAllocation(CheckedBytes(std::int64_t(fItemCount) + extraItems),
                             CheckedBytes(std::int64_t(fBytesStored) + extraBytes));
}

void LVariableArray::AdjustStorage(std::int32_t itemDelta, std::int32_t byteDelta)
{
    // Range checks come before either block is touched. A later failure to grow throws before the
    // count and byte total change, at worst leaving the offsets block with extra room.
    const std::int64_t newCount = std::int64_t(fItemCount) + itemDelta;
    if (newCount < 0 || newCount >= IndexLast)
        ThrowMemFull();
    const std::uint32_t newStored = CheckedBytes(std::int64_t(fBytesStored) + byteDelta);

    // Offsets: room for exactly the new count when it grows beyond the room.
    if (!fOffsetsH || newCount > fOffsetsAllocated) {
        SetOffsetsRoom(std::int32_t(newCount));
    } else if (itemDelta < 0) {
        try {
            // Room shrinks by the number of items removed, not down to the count, so room reserved
            // earlier survives: with room for 10 and 5 items, removing one leaves room for 9.
            SetOffsetsRoom(fOffsetsAllocated + itemDelta);
        } catch (...) {
            // Releasing memory that cannot be released keeps the bigger block.
        }
    }

    // Bytes: exactly what the change needs.
    if (byteDelta > 0 && newStored > fBytesAllocated) {
        LArray::InternalAdjustAllocation(std::uint32_t(newCount), newStored);
    } else if (byteDelta < 0) {
        try {
            LArray::InternalAdjustAllocation(std::uint32_t(newCount), fBytesAllocated - std::uint32_t(-byteDelta));
        } catch (...) {
            // A block that cannot shrink stays bigger; nothing is lost.
        }
    } else if (!fItemsH) {
        // Reached when no bytes are added, such as a first item of size 0; the base is still asked
        // to provide an items block.
        LArray::InternalAdjustAllocation(std::uint32_t(newCount), fBytesAllocated);
    }

    // From here the new count and total hold, and the last offset equals the total. After adding
    // items the entries in between are still stale until the caller shifts and stores.
    fItemCount = ArrayIndexT(newCount);
    fBytesStored = newStored;
    Offsets()[fItemCount] = fBytesStored;
}

// ---------------------------------------------------------------------------
// Changes

void LVariableArray::ShiftItems(ArrayIndexT first, ArrayIndexT last, std::int32_t itemDelta,
                                std::int32_t byteDelta)
{
    // Shifting up needs the room in both blocks beforehand. With offsets 0, 3, 5, 9, opening 6
    // bytes for a new item 2 is a shift of items 2 to 3 by 1 place and 6 bytes: bytes 3 to 8 go to
    // 9 to 14, and ends 5 and 9 become entries 3 and 4 with values 11 and 15.
    if (first > last)
        return;
    std::uint32_t* offsets = Offsets();
    char* base = StorageBytes();
    const std::uint32_t start = offsets[first - 1];
    const std::uint32_t end = offsets[last];
    CopyBytes(base + std::int64_t(start) + byteDelta, base + start, end - start);

    const std::size_t entries = std::size_t(last - first + 1);
    std::memmove(offsets + first + itemDelta, offsets + first, entries * sizeof(std::uint32_t));
    // A negative byteDelta works too, because the unsigned addition wraps to the lower value.
    for (ArrayIndexT i = first + itemDelta; i <= last + itemDelta; ++i)
        offsets[i] += std::uint32_t(byteDelta);
}

void LVariableArray::StoreNewItems(std::uint32_t count, ArrayIndexT index, const void* item, std::uint32_t size)
{
    // Each end builds on the one before it, so the entry at index - 1 must already be right. Two
    // 5-byte items at index 3, with entry 2 at 7, start at 7 and 12 and set entries 3 and 4 to 12
    // and 17. A null item stores zero bytes.
    std::uint32_t* offsets = Offsets();
    char* base = StorageBytes();
    for (std::uint32_t k = 0; k < count; ++k) {
        const ArrayIndexT i = index + ArrayIndexT(k);
        offsets[i] = offsets[i - 1] + size;
        if (size == 0)
            continue;
        if (item)
            std::memcpy(base + offsets[i - 1], item, size);
        else
            std::memset(base + offsets[i - 1], 0, size);
    }
}

void LVariableArray::PokeItem(ArrayIndexT index, const void* item, std::uint32_t size)
{
    const std::uint32_t oldSize = GrabItemSize(index);
    if (size == oldSize) {
        CopyBytes(GetItemPtr(index), item, size);
        return;
    }

    // The storage is about to move: keep a copy of bytes taken from it.
    std::vector<char> own;
    // The function objects give a defined order even for pointers into unrelated blocks, which the
    // built-in operators do not promise.
    const char* base = StorageBytes();
    if (base && std::greater_equal<const void*>()(item, base) &&
        std::less<const void*>()(item, base + fBytesAllocated)) {
        CopyToBuffer(own, item, size);
        item = own.data();
    }

    const std::int64_t delta = std::int64_t(size) - oldSize;
    // Called only for its exception, so an impossible total is refused before any bytes move.
    CheckedBytes(std::int64_t(fBytesStored) + delta);
    const std::uint32_t tailStart = Offsets()[index];
    const std::uint32_t oldStored = fBytesStored;
    if (delta > 0)
        AdjustStorage(0, std::int32_t(delta));

    char* bytes = StorageBytes();
    std::uint32_t* offsets = Offsets();
    // The tail moves after the block has grown but before it shrinks, so it always lies inside the
    // block. The loop leaves out the last entry because AdjustStorage sets it; adding delta there
    // as well would count it twice when growing.
    CopyBytes(bytes + tailStart + delta, bytes + tailStart, oldStored - tailStart);
    for (ArrayIndexT i = index; i < fItemCount; ++i)
        offsets[i] += std::uint32_t(delta);

    if (delta < 0)
        AdjustStorage(0, std::int32_t(delta));
    CopyBytes(StorageBytes() + Offsets()[index - 1], item, size);
}

void LVariableArray::InternalCopyItem(ArrayIndexT fromIndex, ArrayIndexT toIndex)
{
    if (fromIndex == toIndex)
        return;
    std::vector<char> saved;
    const std::uint32_t size = GrabItemSize(fromIndex);
    // PokeItem may move the source item while resizing the target, so it is given a separate copy.
    CopyToBuffer(saved, GetItemPtr(fromIndex), size);
    PokeItem(toIndex, saved.data(), size);
}

ArrayIndexT LVariableArray::AssignItemsAt(std::uint32_t count, ArrayIndexT index, const void* item,
                                          std::uint32_t size)
{
    if (count == 0 || !ValidIndex(index))
        return 0;
    // Refuse up front what the insertion would refuse, so nothing is lost;
    // only existing items are replaced, the count never grows here.
    if (fLockCount > 0 || (fKeepSorted && !item))
        return 0;
    // Clips to the items that exist: with 5 items, asking for 10 from index 4 replaces 2.
    count = std::min(count, std::uint32_t(fItemCount - index + 1));

    std::vector<char> own;
    const char* base = StorageBytes();
    if (item && base && std::greater_equal<const void*>()(item, base) &&
        std::less<const void*>()(item, base + fBytesAllocated)) {
        // The removal below slides later bytes over the old ones, so an item taken from this array
        // must be saved first.
        CopyToBuffer(own, item, size);
        item = own.data();
    }
    RemoveItemsAt(count, index);
    return InsertItemsAt(count, index, item, size);
}

void LVariableArray::RemoveItemByShift(ArrayIndexT index, std::int32_t byteCount)
{
    if (byteCount < 1 || !ValidIndex(index))
        return;
    std::uint32_t* offsets = Offsets();
    const std::uint32_t start = offsets[index - 1];
    // Refuses a range that runs past the stored bytes; the 64-bit sum cannot wrap.
    if (std::uint64_t(start) + std::uint32_t(byteCount) > fBytesStored)
        return;

    char* bytes = StorageBytes();
    CopyBytes(bytes + start, bytes + start + byteCount, fBytesStored - start - std::uint32_t(byteCount));
    // Drops the start entry of the removed item. With offsets 0, 3, 5, 9, removing item 2 (2 bytes
    // at 3) gives 0, 5, 5, 9 and then 0, 3, 3, 9; the caller's AdjustStorage(-1, -2) then writes
    // the new total 7 into entry 2, leaving 0, 3, 7.
    for (ArrayIndexT i = index; i < fItemCount; ++i)
        offsets[i - 1] = offsets[i];
    // Tests every entry by value, not by position, because the offsets need not ascend here.
    for (ArrayIndexT i = 0; i < fItemCount; ++i) {
        if (offsets[i] > start)
            offsets[i] -= std::uint32_t(byteCount);
    }
}

// ---------------------------------------------------------------------------
// Sorting

void LVariableArray::Sort()
{
    if (fIsSorted || fItemCount < 2) {
        fIsSorted = true;
        return;
    }
    // The Shell sort runs over a list of item numbers rather than the items
    // themselves: it makes the same comparisons in the same order, but moves
    // 4-byte numbers instead of resizing items, so the bytes are rearranged
    // once at the end and the storage never changes size (sorting works while
    // the array is locked).
    const std::size_t count = std::size_t(fItemCount);
    std::vector<ArrayIndexT> order;
    std::vector<char> bytes;
    // Both buffers are obtained before anything changes, so running out of memory leaves the array
    // as it was. Slot 0 of order stays unused to keep the numbers 1-based.
    try {
        order.resize(count + 1);
        bytes.resize(fBytesStored);
    } catch (const std::bad_alloc&) {
        ThrowMemFull();
    }
    for (std::size_t i = 1; i <= count; ++i)
        order[i] = ArrayIndexT(i);

    {
        // The item pointer is held across many comparisons, so the block must stay put while they
        // run.
        StHandleLocker lock(fItemsH);
        // Integer division takes a gap of 13 on to 4, then 1, then 0, which ends the loop; the
        // pass with gap 1 completes the order.
        for (ArrayIndexT h = FirstShellGap(fItemCount); h > 0; h /= 3) {
            for (ArrayIndexT i = h + 1; i <= fItemCount; ++i) {
                const ArrayIndexT moving = order[std::size_t(i)];
                const void* item = GetItemPtr(moving);
                const std::uint32_t size = GrabItemSize(moving);
                ArrayIndexT j = i - h;
                while (j > 0) {
                    const ArrayIndexT other = order[std::size_t(j)];
                    if (fComparator->Compare(item, GetItemPtr(other), size, GrabItemSize(other)) >= 0)
                        break;
                    order[std::size_t(j + h)] = other;
                    j -= h;
                }
                order[std::size_t(j + h)] = moving;
            }
        }
    }

    // Lay the items out in their new order, then put bytes and ends back in
    // place (same total size).
    std::uint32_t* offsets = Offsets();
    // The old offsets must stay untouched throughout this loop, as sizes and pointers are still
    // read through them. For sizes 3, 2, 4 and order 3, 1, 2 the new ends are 4, 7, 9. Each slot
    // of order is read before its end overwrites it.
    std::uint32_t end = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        const std::uint32_t size = GrabItemSize(order[i]);
        CopyBytes(bytes.data() + end, GetItemPtr(order[i]), size);
        end += size;
        order[i] = ArrayIndexT(end);  // reuse the list for the new ends
    }
    CopyBytes(StorageBytes(), bytes.data(), end);
    for (std::size_t i = 1; i <= count; ++i)
        offsets[i] = std::uint32_t(order[i]);
    fIsSorted = true;
}

void LVariableArray::InternalMoveItem(ArrayIndexT fromIndex, ArrayIndexT toIndex)
{
    if (fromIndex == toIndex)
        return;
    std::uint32_t* offsets = Offsets();
    char* bytes = StorageBytes();
    const std::uint32_t movedSize = offsets[fromIndex] - offsets[fromIndex - 1];
    if (fromIndex < toIndex) {
        // Items from+1..to move down one place, the moved item goes last.
        char* first = bytes + offsets[fromIndex - 1];
        std::rotate(first, bytes + offsets[fromIndex], bytes + offsets[toIndex]);
        // Runs upward so that each step reads a neighbour not yet changed. Moving item 1 to place
        // 3 turns 0, 3, 5, 9 into 0, 2, 6, 9.
        for (ArrayIndexT i = fromIndex; i < toIndex; ++i)
            offsets[i] = offsets[i + 1] - movedSize;
    } else {
        // Items to..from-1 move up one place, the moved item goes first.
        char* first = bytes + offsets[toIndex - 1];
        std::rotate(first, bytes + offsets[fromIndex - 1], bytes + offsets[fromIndex]);
        // Runs downward for the same reason: moving item 3 to place 1 turns 0, 3, 5, 9 into 0, 4,
        // 7, 9, with entry 1 set after the loop.
        for (ArrayIndexT i = fromIndex; i > toIndex; --i)
            offsets[i] = offsets[i - 1] + movedSize;
        offsets[toIndex] = offsets[toIndex - 1] + movedSize;
    }
}

void LVariableArray::InternalSwapItems(ArrayIndexT indexA, ArrayIndexT indexB)
{
    if (indexA == indexB)
        return;
    // The two moves rely on A being the lower index. Swapping 1 and 3 in a, b, c gives b, c, a and
    // then c, b, a; for neighbours the second move does nothing.
    if (indexA > indexB)
        std::swap(indexA, indexB);
    InternalMoveItem(indexA, indexB);      // A goes to B's place, B moves down one
    InternalMoveItem(indexB - 1, indexA);  // B goes to A's old place
}

}  // namespace varn
