/*
 * Implements a growable array of fixed-size items, numbered from 1, kept back to back in one
 * Handle block. Insertion enlarges the block, shifts the tail, stores the new items and then tells
 * the attached iterators; removal shifts first and shrinks afterwards. Searches go through the
 * comparator and are binary only while fIsSorted holds, so code that may disturb the order has to
 * clear that flag. While the lock count is above zero, insertion, removal and assignment from
 * another array are refused without an error. Memory trouble is thrown as an OSErr.
 */
#include "foundation/LArray.h"

#include "foundation/LArrayIterator.h"
#include "foundation/LComparator.h"
#include "foundation/MemoryGuards.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace varn {

namespace {

[[noreturn]] void ThrowMemFull()
{
    throw OSErr(kMemFullErr);
}

// memcpy/memmove/memset that accept empty ranges with null pointers.
void CopyBytes(void* to, const void* from, std::size_t n)
{
    // memmove, because ShiftItems moves ranges that overlap. The test is needed because the C
    // library does not allow null pointers even for zero bytes.
    if (n > 0)
        std::memmove(to, from, n);
}

void ZeroBytes(void* to, std::size_t n)
{
    if (n > 0)
        std::memset(to, 0, n);
}

// A byte count that must fit the array's 32-bit fields.
std::uint32_t CheckedBytes(std::uint64_t bytes)
{
    // Callers multiply in 64 bits and narrow here, so 600 million items of 8 bytes raise the
    // memory error instead of wrapping to a small size.
    if (bytes > std::numeric_limits<std::uint32_t>::max())
        ThrowMemFull();
    return std::uint32_t(bytes);
}

// A temporary buffer of one item; exhaustion surfaces as the memory error.
class ItemBuffer {
public:
    explicit ItemBuffer(std::size_t size)
    {
        // Items up to 64 bytes live inside the object and cost no allocation. The non-throwing new
        // returns null on failure, which becomes the OSErr the rest of the class uses.
        if (size > sizeof fSmall) {
            fLarge.reset(new (std::nothrow) char[size]);
            if (!fLarge)
                ThrowMemFull();
        }
    }
    char* Get() { return fLarge ? fLarge.get() : fSmall; }

private:
    alignas(8) char fSmall[64];
    std::unique_ptr<char[]> fLarge;
};

LComparator* CloneComparator(LComparator* comparator)
{
    // Keeps std::bad_alloc from reaching callers, who get the same OSErr as for a failed block;
    // other exceptions pass through.
    try {
        return comparator->Clone();
    } catch (const std::bad_alloc&) {
        ThrowMemFull();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and copying

LArray::LArray()
{
    InitArray(8, nullptr, false);
}

LArray::LArray(std::uint32_t itemSize, LComparator* comparator, bool keepSorted)
{
    InitArray(itemSize, comparator, keepSorted);
}

LArray::LArray(std::int32_t itemsToReserve, std::uint32_t itemSize, LComparator* comparator, bool keepSorted)
{
    InitArray(itemSize, comparator, keepSorted);
    if (itemsToReserve > 0) {
        try {
            AdjustAllocation(std::uint32_t(itemsToReserve));
        } catch (...) {
            // The destructor does not run when a constructor throws, so the comparator taken over
            // by InitArray has to be released here. The caller must not delete it after a failure.
            DestroyArray();
            throw;
        }
    }
}

LArray::LArray(std::uint32_t itemSize, Handle items, LComparator* comparator, bool isSorted, bool keepSorted)
{
    InitArray(itemSize, comparator, keepSorted);
    // The caller's word is taken without a check. A wrong true sends lookups into a binary search
    // over unordered items, which can miss items that are present.
    fIsSorted = isSorted;
    if (items) {
        // The array adopts the block and disposes of it in DestroyArray. It is unlocked because
        // later insertions must be able to resize it.
        HUnlock(items);
        fItemsH = items;
        const std::uint32_t blockSize = CheckedBytes(GetHandleSize(items));
        fBytesAllocated = blockSize;
        if (itemSize > 0) {
            // Only whole items count: a 20-byte block of 8-byte items holds 2 items and 16 stored
            // bytes, and the other 4 are spare room. The cap keeps the count below IndexLast,
            // which is reserved as the marker for the last item.
            fItemCount = ArrayIndexT(std::min<std::uint32_t>(blockSize / itemSize, IndexLast - 1));
            fBytesStored = std::uint32_t(fItemCount) * itemSize;
        } else {
            fBytesStored = blockSize;
        }
    }
}

LArray::LArray(const LArray& other)
    : fItemSize(other.fItemSize),
      fItemCount(other.fItemCount),
      fBytesStored(other.fBytesStored),
      fBytesAllocated(other.fBytesStored),
      fOwnsComparator(other.fOwnsComparator),
      fIsSorted(other.fIsSorted),
      fKeepSorted(other.fKeepSorted)
{
    // Only the stored bytes are copied, so the copy starts without the other array's reserve.
    if (other.fItemsH) {
        fItemsH = NewHandle(other.fBytesStored);
        if (!fItemsH)
            ThrowMemFull();
        CopyBytes(fItemsH->Data(), other.fItemsH->Data(), other.fBytesStored);
    }
    // An owned comparator is cloned, since both arrays will delete their own; a shared one is just
    // pointed to. If cloning fails, the new block is freed here because no destructor will run.
    if (other.fOwnsComparator) {
        try {
            fComparator = CloneComparator(other.fComparator);
        } catch (...) {
            DisposeHandle(fItemsH);
            throw;
        }
    } else {
        fComparator = other.fComparator;
    }
}

LArray& LArray::operator=(const LArray& other)
{
    // Assigning to a locked array does nothing and reports nothing; callers who need the copy must
    // unlock first.
    if (this == &other || fLockCount > 0)
        return *this;

    // Make the copies first so that a failure leaves this array as it was.
    Handle items = nullptr;
    if (other.fItemsH) {
        items = NewHandle(other.fBytesStored);
        if (!items)
            ThrowMemFull();
        CopyBytes(items->Data(), other.fItemsH->Data(), other.fBytesStored);
    }
    LComparator* comparator = other.fComparator;
    if (other.fOwnsComparator) {
        try {
            comparator = CloneComparator(other.fComparator);
        } catch (...) {
            DisposeHandle(items);
            throw;
        }
    }

    // Iterators attached to this array are told that it is gone and do not carry over to the new
    // contents. The lock count is already 0 here.
    DestroyArray();
    fItemSize = other.fItemSize;
    fItemCount = other.fItemCount;
    fBytesStored = other.fBytesStored;
    fBytesAllocated = other.fBytesStored;
    fItemsH = items;
    fComparator = comparator;
    fOwnsComparator = other.fOwnsComparator;
    fIsSorted = other.fIsSorted;
    fKeepSorted = other.fKeepSorted;
    return *this;
}

LArray::~LArray()
{
    DestroyArray();
}

// Sets the fields without releasing what they held, so it is for constructors only. A comparator
// passed in becomes the array's property; the default ones are shared and must never be deleted.
// An empty array counts as sorted.
void LArray::InitArray(std::uint32_t itemSize, LComparator* comparator, bool keepSorted)
{
    fItemSize = itemSize;
    fItemCount = 0;
    fBytesStored = 0;
    fBytesAllocated = 0;
    fItemsH = nullptr;
    fLockCount = 0;
    fFirstIterator = nullptr;
    fIsSorted = true;
    fKeepSorted = keepSorted;
    if (comparator) {
        fComparator = comparator;
        fOwnsComparator = true;
    } else {
        fComparator = itemSize == 8 ? LLongComparator::GetComparator() : LComparator::GetComparator();
        fOwnsComparator = false;
    }
}

void LArray::DestroyArray()
{
    if (fOwnsComparator)
        delete fComparator;
    fComparator = nullptr;
    fOwnsComparator = false;

    DisposeHandle(fItemsH);
    fItemsH = nullptr;
    fItemCount = 0;
    fBytesStored = 0;
    fBytesAllocated = 0;

    // The list head is cleared and each successor read before the call, so the walk does not
    // depend on what an iterator does to its own link in ArrayDestroyed.
    LArrayIterator* iterator = fFirstIterator;
    fFirstIterator = nullptr;
    while (iterator) {
        LArrayIterator* next = iterator->fNextIterator;
        iterator->ArrayDestroyed();
        iterator = next;
    }
}

// ---------------------------------------------------------------------------
// Queries

std::uint32_t LArray::GetItemSize(ArrayIndexT) const
{
    return fItemSize;
}

std::uint32_t LArray::GrabItemSize(ArrayIndexT) const
{
    return fItemSize;
}

// Changes the caller's index: IndexLast becomes the number of the last item. In an empty array
// that is 0, which then fails the range test.
bool LArray::ValidIndex(ArrayIndexT& index) const
{
    if (index == IndexLast)
        index = fItemCount;
    return index >= 1 && index <= fItemCount;
}

bool LArray::FetchItemAt(ArrayIndexT index, void* buffer) const
{
    if (!ValidIndex(index))
        return false;
    PeekItem(index, buffer);
    return true;
}

bool LArray::FetchItemAt(ArrayIndexT index, void* buffer, std::uint32_t& size) const
{
    if (!ValidIndex(index)) {
        size = 0;
        return false;
    }
    // On entry size is the room in the buffer, on return the number of bytes copied; a small
    // buffer gets the front of the item. A bad index sets it to 0.
    size = std::min(size, GrabItemSize(index));
    CopyBytes(buffer, GetItemPtr(index), size);
    return true;
}

// Does not check the index. The pointer holds only until the block is resized or moves, so it must
// not be kept across an insertion or removal.
void* LArray::GetItemPtr(ArrayIndexT index) const
{
    return StorageBytes() + std::size_t(index - 1) * fItemSize;
}

Handle LArray::GetItemsHandle()
{
    // Trims the reserve first, so that the handle's size matches the stored items. The array still
    // owns the handle.
    AdjustAllocation(0, 0);
    return fItemsH;
}

void LArray::PeekItem(ArrayIndexT index, void* buffer) const
{
    if (fItemSize == 8)
        std::memcpy(buffer, GetItemPtr(index), 8);  // one 64-bit word
    else
        CopyBytes(buffer, GetItemPtr(index), GrabItemSize(index));
}

void LArray::PokeItem(ArrayIndexT index, const void* item, std::uint32_t size)
{
    if (fItemSize == 8 && (size == 8 || size == 0)) {
        std::memcpy(GetItemPtr(index), item, 8);
        return;
    }
    // A shorter item fills the front of the slot and the rest is cleared; a
    // longer one is cut to the slot.
    char* slot = static_cast<char*>(GetItemPtr(index));
    // Size 0 means a full slot. In a 16-byte slot a 4-byte item is followed by 12 zero bytes, and
    // a 20-byte item loses its last 4.
    const std::uint32_t n = (size == 0) ? fItemSize : std::min(size, fItemSize);
    CopyBytes(slot, item, n);
    ZeroBytes(slot + n, fItemSize - n);
}

std::uint32_t LArray::GrabItemRangeSize(ArrayIndexT first, ArrayIndexT last) const
{
    return std::uint32_t(last - first + 1) * fItemSize;
}

// ---------------------------------------------------------------------------
// Searching

ArrayIndexT LArray::BinarySearch(const void* item, std::uint32_t size) const
{
    // Needs sorted items; the callers check that. The stored item is the first argument of
    // Compare, so a negative result means it comes before the one sought. Among equal items the
    // first one probed is returned, not the lowest: with five equal items that is number 3.
    ArrayIndexT low = 1;
    ArrayIndexT high = fItemCount;
    while (low <= high) {
        const ArrayIndexT middle = low + (high - low) / 2;
        const std::int32_t result = fComparator->Compare(GetItemPtr(middle), item, GrabItemSize(middle), size);
        if (result < 0)
            low = middle + 1;
        else if (result > 0)
            high = middle - 1;
        else
            return middle;
    }
    return 0;
}

ArrayIndexT LArray::BinarySearchKey(const void* key) const
{
    // The same search with the comparator's key test; the key is handed through untouched, so its
    // form is a matter between caller and comparator.
    ArrayIndexT low = 1;
    ArrayIndexT high = fItemCount;
    while (low <= high) {
        const ArrayIndexT middle = low + (high - low) / 2;
        const std::int32_t result = fComparator->CompareToKey(GetItemPtr(middle), GrabItemSize(middle), key);
        if (result < 0)
            low = middle + 1;
        else if (result > 0)
            high = middle - 1;
        else
            return middle;
    }
    return 0;
}

ArrayIndexT LArray::FetchIndexOf(const void* item, std::uint32_t size) const
{
    if (fItemCount == 0 || !item)
        return 0;
    if (size == 0)
        size = fItemSize;
    SearchLock lock(*this);
    // Sorted arrays are searched in halves, others from the front, where the first match is
    // returned.
    if (fIsSorted)
        return BinarySearch(item, size);
    for (ArrayIndexT i = 1; i <= fItemCount; ++i) {
        if (fComparator->IsEqualTo(item, GetItemPtr(i), size, GrabItemSize(i)))
            return i;
    }
    return 0;
}

ArrayIndexT LArray::FetchIndexOfKey(const void* key) const
{
    if (fItemCount == 0)
        return 0;
    SearchLock lock(*this);
    if (fIsSorted)
        return BinarySearchKey(key);
    for (ArrayIndexT i = 1; i <= fItemCount; ++i) {
        if (fComparator->IsEqualToKey(GetItemPtr(i), GrabItemSize(i), key))
            return i;
    }
    return 0;
}

ArrayIndexT LArray::FetchInsertIndexOf(const void* item, std::uint32_t size) const
{
    // With no order to go by, the answer is the end of the array.
    if (!item || !fIsSorted)
        return IndexLast;
    if (size == 0)
        size = fItemSize;
    SearchLock lock(*this);
    ArrayIndexT low = 1;
    ArrayIndexT high = fItemCount;
    ArrayIndexT middle = 1;
    std::int32_t result = 0;
    while (low <= high) {
        middle = low + (high - low) / 2;
        result = fComparator->Compare(GetItemPtr(middle), item, GrabItemSize(middle), size);
        if (result < 0)
            low = middle + 1;
        else if (result > 0)
            high = middle - 1;
        else
            break;
    }
    // The last probe decides the side. For 30 in {10, 20, 40} the probes are 2 and then 3; 40 is
    // greater, so the place is 3. For 50 the last probe is smaller and the place is 4. An empty
    // array never enters the loop and gives 1, and an equal item is inserted before the one that
    // was hit.
    return result < 0 ? middle + 1 : middle;
}

ArrayIndexT LArray::FetchInsertIndexOfKey(const void* key) const
{
    if (!fIsSorted)
        return IndexLast;
    SearchLock lock(*this);
    ArrayIndexT low = 1;
    ArrayIndexT high = fItemCount;
    ArrayIndexT middle = 1;
    std::int32_t result = 0;
    while (low <= high) {
        middle = low + (high - low) / 2;
        result = fComparator->CompareToKey(GetItemPtr(middle), GrabItemSize(middle), key);
        if (result < 0)
            low = middle + 1;
        else if (result > 0)
            high = middle - 1;
        else
            break;
    }
    return result < 0 ? middle + 1 : middle;
}

// ---------------------------------------------------------------------------
// Changes

ArrayIndexT LArray::AddItem(const void* item, std::uint32_t size)
{
    // The 0 is only a placeholder: InsertItemsAt works out the place itself when the array is kept
    // sorted.
    if (fKeepSorted)
        return InsertItemsAt(1, 0, item, size);
    return InsertItemsAt(1, IndexLast, item, size);
}

ArrayIndexT LArray::InsertItemsAt(std::uint32_t count, ArrayIndexT index, const void* item, std::uint32_t size)
{
    // Returns 0, which is no valid index, when nothing is inserted. A kept-sorted array also
    // refuses a null item, because blank slots have no content to place them by.
    if (count == 0 || fLockCount > 0 || (fKeepSorted && !item))
        return 0;
    if (size == 0)
        size = fItemSize;
    if (count > std::uint32_t(IndexLast - 1 - fItemCount))
        ThrowMemFull();

    if (fKeepSorted) {
        // The order may be out of date, for instance after a block was adopted as unsorted, and
        // the search for the place relies on it. One place serves the whole count, since the new
        // items are copies of a single item.
        if (!fIsSorted)
            Sort();
        index = FetchInsertIndexOf(item, size);
    }
    // Index 0 means the front. The comparison is unsigned, so IndexLast, negative values and
    // numbers past the end all append.
    if (index == 0)
        index = 1;
    else if (std::uint32_t(index) > std::uint32_t(fItemCount))
        index = fItemCount + 1;

    // An item taken from this array's own storage must survive its move.
    std::optional<ItemBuffer> own;
    const char* base = StorageBytes();
    // std::less and std::greater_equal give a usable order even for pointers into unrelated
    // blocks, where the built-in operators promise none.
    if (item && base && std::greater_equal<const void*>()(item, base) &&
        std::less<const void*>()(item, base + fBytesAllocated)) {
        own.emplace(size);
        CopyBytes(own->Get(), item, size);
        item = own->Get();
    }

    // AdjustStorage changes fItemCount, but only the old items may be shifted, hence the saved
    // count. Growing comes first because it can throw, and at that point no item has moved.
    const ArrayIndexT oldCount = fItemCount;
    const std::uint32_t bytes = CheckedBytes(std::uint64_t(count) * size);
    AdjustStorage(std::int32_t(count), std::int32_t(bytes));
    ShiftItems(index, oldCount, std::int32_t(count), std::int32_t(bytes));
    // Without fKeepSorted the new items may lie anywhere in the order, so searches turn linear
    // until the next Sort.
    fIsSorted = fKeepSorted;
    StoreNewItems(count, index, item, size);
    ItemsInserted(count, index);
    return index;
}

void LArray::RemoveItemsAt(std::uint32_t count, ArrayIndexT index)
{
    if (fLockCount > 0 || count == 0 || !ValidIndex(index))
        return;
    // A count past the end is cut: 10 items from index 4 of 5 removes 2.
    count = std::min(count, std::uint32_t(fItemCount - index + 1));
    const ArrayIndexT last = index + ArrayIndexT(count) - 1;
    const std::uint32_t bytes = GrabItemRangeSize(index, last);
    // The tail must move down before the block shrinks, or its last items would be cut off;
    // insertion uses the opposite order. Removing items cannot break the sorting, so fIsSorted
    // stays.
    ShiftItems(last + 1, fItemCount, -std::int32_t(count), -std::int32_t(bytes));
    AdjustStorage(-std::int32_t(count), -std::int32_t(bytes));
    ItemsRemoved(count, index);
}

bool LArray::RemoveLastItem(void* buffer)
{
    // The lock is tested before the copy, so the buffer is not filled with an item that would then
    // remain in the array.
    if (fItemCount == 0 || fLockCount > 0)
        return false;
    PeekItem(fItemCount, buffer);
    RemoveItemsAt(1, fItemCount);
    return true;
}

bool LArray::RemoveLastItem(void* buffer, std::uint32_t& size)
{
    if (fItemCount == 0 || fLockCount > 0)
        return false;
    FetchItemAt(fItemCount, buffer, size);
    RemoveItemsAt(1, fItemCount);
    return true;
}

ArrayIndexT LArray::AssignItemsAt(std::uint32_t count, ArrayIndexT index, const void* item, std::uint32_t size)
{
    if (count == 0 || !ValidIndex(index))
        return 0;
    // Only existing items are overwritten: the array never grows here.
    count = std::min(count, std::uint32_t(fItemCount - index + 1));
    if (fKeepSorted) {
        // The new items go to their sorted place; refuse up front what the
        // insertion would refuse, so that nothing is lost.
        if (!item || fLockCount > 0)
            return 0;
        RemoveItemsAt(count, index);
        // The returned index is where the items landed, which may differ from the one passed in.
        return InsertItemsAt(count, index, item, size);
    }
    if (size == 0)
        size = fItemSize;
    for (std::uint32_t i = 0; i < count; ++i)
        PokeItem(index + ArrayIndexT(i), item, size);
    // The overwritten items may no longer fit their neighbours.
    fIsSorted = false;
    return index;
}

void LArray::SwapItems(ArrayIndexT indexA, ArrayIndexT indexB)
{
    // In a kept-sorted array the comparator alone decides positions, so swapping is refused, as
    // moving is in MoveItem.
    if (fKeepSorted || !ValidIndex(indexA) || !ValidIndex(indexB))
        return;
    if (indexA != indexB)
        InternalSwapItems(indexA, indexB);
    fIsSorted = false;
}

void LArray::MoveItem(ArrayIndexT fromIndex, ArrayIndexT toIndex)
{
    if (fKeepSorted || !ValidIndex(fromIndex) || !ValidIndex(toIndex) || fromIndex == toIndex)
        return;
    InternalMoveItem(fromIndex, toIndex);
    fIsSorted = false;
}

void LArray::Remove(const void* item, std::uint32_t size)
{
    // Removes at most one match. In a sorted array with duplicates it is the one the binary search
    // hits.
    const ArrayIndexT index = FetchIndexOf(item, size);
    if (index != 0)
        RemoveItemsAt(1, index);
}

// ---------------------------------------------------------------------------
// Storage

void LArray::AdjustAllocation(std::uint32_t extraItems, std::uint32_t)
{
    // Sizes the block for exactly this many items, so it also shrinks: 0 extra items gives up the
    // whole reserve.
    const std::uint64_t items = std::uint64_t(fItemCount) + extraItems;
    InternalAdjustAllocation(CheckedBytes(items), CheckedBytes(items * fItemSize));
}

void LArray::InternalAdjustAllocation(std::uint32_t, std::uint32_t bytes)
{
    if (fItemsH && GetHandleSize(fItemsH) == bytes) {
        fBytesAllocated = bytes;
        return;
    }
    if (!fItemsH) {
        Handle block = NewHandle(bytes);
        if (!block) {
            // Never throws kNoErr: a failed allocation that left no error code counts as memory
            // full.
            const OSErr err = MemError();
            throw OSErr(err != kNoErr ? err : kMemFullErr);
        }
        fItemsH = block;
        // Lock had no block to lock when it was called, so a block created under a lock catches up
        // here.
        if (fLockCount > 0)
            HLock(fItemsH);
    } else {
        // The outcome shows only in MemError. On failure fBytesAllocated keeps its old value.
        SetHandleSize(fItemsH, bytes);
        const OSErr err = MemError();
        if (err != kNoErr)
            throw OSErr(err);
    }
    fBytesAllocated = bytes;
}

void LArray::AdjustStorage(std::int32_t itemDelta, std::int32_t)
{
    const std::int64_t newCount = std::int64_t(fItemCount) + itemDelta;
    const std::uint32_t newBytes = CheckedBytes(std::uint64_t(newCount) * fItemSize);

    if (newBytes > fBytesAllocated) {
        // Grow by at least the current allocation (amortised constant-time
        // appends); when that much is not to be had, try the exact size.
        const std::uint64_t wanted = std::uint64_t(itemDelta > 0 ? itemDelta : 0) * fItemSize;
        // Four 8-byte items fill 32 bytes; adding one asks for 32 + max(8, 32) = 64. An empty
        // array starts with exactly what the insertion needs. The sum is formed in 64 bits and
        // then capped at the 32-bit limit.
        const std::uint64_t grown = std::uint64_t(fBytesAllocated) + std::max<std::uint64_t>(wanted, fBytesAllocated);
        const std::uint32_t target =
            std::uint32_t(std::min<std::uint64_t>(grown, std::numeric_limits<std::uint32_t>::max()));
        try {
            InternalAdjustAllocation(std::uint32_t(newCount), target);
        } catch (...) {
            // No room for the reserve: exactly what is needed (a failure of that is thrown).
            InternalAdjustAllocation(std::uint32_t(newCount), newBytes);
        }
    } else if (itemDelta < 0) {
        // Release exactly what was removed; when the block cannot shrink it
        // simply stays bigger.
        try {
            // The reserve survives a removal: with 64 bytes allocated and 40 stored, dropping one
            // 8-byte item leaves 56 allocated and 32 stored, 24 spare before and after.
            InternalAdjustAllocation(std::uint32_t(newCount), fBytesAllocated - (fBytesStored - newBytes));
        } catch (...) {
            // A block that cannot shrink stays bigger; nothing is lost.
        }
    }
    // Updated only after the allocation, so that a throw above leaves count and contents in
    // agreement.
    fItemCount = ArrayIndexT(newCount);
    fBytesStored = newBytes;
}

void LArray::ShiftItems(ArrayIndexT first, ArrayIndexT last, std::int32_t itemDelta, std::int32_t)
{
    // The range is empty when items are appended or the tail is removed.
    if (first > last)
        return;
    char* base = StorageBytes();
    CopyBytes(base + std::size_t(first - 1 + itemDelta) * fItemSize, base + std::size_t(first - 1) * fItemSize,
              std::size_t(last - first + 1) * fItemSize);
}

void LArray::StoreNewItems(std::uint32_t count, ArrayIndexT index, const void* item, std::uint32_t size)
{
    // Null stands for blank items: the new slots are zeroed, since the block may hold old bytes
    // there.
    if (!item) {
        ZeroBytes(GetItemPtr(index), std::size_t(count) * fItemSize);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
        PokeItem(index + ArrayIndexT(i), item, size);
}

void LArray::InternalSwapItems(ArrayIndexT indexA, ArrayIndexT indexB)
{
    const std::uint32_t sizeA = GrabItemSize(indexA);
    ItemBuffer saved(sizeA);
    CopyBytes(saved.Get(), GetItemPtr(indexA), sizeA);
    // Item B overwrites slot A, so A has to be saved beforehand.
    InternalCopyItem(indexB, indexA);
    PokeItem(indexB, saved.Get(), sizeA);
}

void LArray::InternalMoveItem(ArrayIndexT fromIndex, ArrayIndexT toIndex)
{
    const std::uint32_t size = GrabItemSize(fromIndex);
    ItemBuffer saved(size);
    CopyBytes(saved.Get(), GetItemPtr(fromIndex), size);
    // Neighbours step into the gap one by one, beginning next to it so that none is overwritten
    // before it is copied. Moving 2 to 4 copies 3 to 2 and 4 to 3, then stores the saved item at
    // 4.
    if (fromIndex < toIndex) {
        for (ArrayIndexT i = fromIndex; i < toIndex; ++i)
            InternalCopyItem(i + 1, i);
    } else {
        for (ArrayIndexT i = fromIndex; i > toIndex; --i)
            InternalCopyItem(i - 1, i);
    }
    PokeItem(toIndex, saved.Get(), size);
}

void LArray::InternalCopyItem(ArrayIndexT fromIndex, ArrayIndexT toIndex)
{
    CopyBytes(GetItemPtr(toIndex), GetItemPtr(fromIndex), fItemSize);
}

// ---------------------------------------------------------------------------
// Sorting and ordering

ArrayIndexT LArray::FirstShellGap(ArrayIndexT count)
{
    ArrayIndexT h = 1;
    // The gaps are 1, 4, 13, 40 and so on, up to the first that reaches a ninth of the count: for
    // 100 items the bound is 11 and the gap 13. Below 18 items it is 1, a plain insertion sort.
    if (count >= 18) {
        h = 4;
        while (h < count / 9)
            h = 3 * h + 1;
    }
    return h;
}

void LArray::Sort()
{
    if (fIsSorted || fItemCount < 2) {
        fIsSorted = true;
        return;
    }
    // The block must stay put while the comparator holds pointers into it.
    StHandleLocker lock(fItemsH);
    ItemBuffer temp(fItemSize);
    // Dividing by 3 walks the same gaps down, 13, 4, 1, and reaches 0 to stop. The last pass with
    // gap 1 is what guarantees the order. Equal items may change their relative order in the wider
    // passes.
    for (ArrayIndexT h = FirstShellGap(fItemCount); h > 0; h /= 3) {
        for (ArrayIndexT i = h + 1; i <= fItemCount; ++i) {
            PeekItem(i, temp.Get());
            ArrayIndexT j = i - h;
            while (j > 0 && fComparator->Compare(temp.Get(), GetItemPtr(j), fItemSize, fItemSize) < 0) {
                InternalCopyItem(j, j + h);
                j -= h;
            }
            if (j + h != i)
                PokeItem(j + h, temp.Get(), fItemSize);
        }
    }
    fIsSorted = true;
}

void LArray::SetKeepSorted(bool keepSorted)
{
    // Switching it on sorts at once; switching it off leaves items and fIsSorted as they are.
    fKeepSorted = keepSorted;
    if (keepSorted)
        Sort();
}

void LArray::SetComparator(LComparator* comparator, bool owns)
{
    if (!comparator)
        return;
    // Passing the current comparator again does not delete it, so the call can also change just
    // the ownership.
    if (comparator != fComparator && fOwnsComparator)
        delete fComparator;
    fComparator = comparator;
    fOwnsComparator = owns;
    // The old order means nothing to a new comparator, except with fewer than two items.
    if (fItemCount > 1)
        fIsSorted = false;
    if (fKeepSorted)
        Sort();
}

// ---------------------------------------------------------------------------
// Lock count and iterators

void LArray::Lock() const
{
    // Locks nest: only the first Lock and the matching last Unlock touch the block. Each call must
    // be paired, because insertions and removals are refused in between.
    if (fLockCount++ == 0 && fItemsH)
        HLock(fItemsH);
}

void LArray::Unlock() const
{
    // An Unlock too many is ignored rather than driving the count below zero.
    if (fLockCount <= 0)
        return;
    if (--fLockCount == 0 && fItemsH)
        HUnlock(fItemsH);
}

void LArray::AttachIterator(LArrayIterator* iterator)
{
    // New iterators go to the front of a list linked through the iterators themselves, so
    // attaching allocates nothing.
    iterator->fNextIterator = fFirstIterator;
    fFirstIterator = iterator;
}

void LArray::DetachIterator(LArrayIterator* iterator)
{
    // Walks the links rather than the iterators, so the head needs no special case. An iterator
    // that is not in the list changes nothing.
    for (LArrayIterator** link = &fFirstIterator; *link; link = &(*link)->fNextIterator) {
        if (*link == iterator) {
            *link = iterator->fNextIterator;
            iterator->fNextIterator = nullptr;
            return;
        }
    }
}

void LArray::ItemsInserted(std::uint32_t count, ArrayIndexT index)
{
    // Called after the items are in place and the count is updated, so iterators can already rely
    // on the new state.
    for (LArrayIterator* it = fFirstIterator; it; it = it->fNextIterator)
        it->ItemsInserted(count, index);
}

void LArray::ItemsRemoved(std::uint32_t count, ArrayIndexT index)
{
    for (LArrayIterator* it = fFirstIterator; it; it = it->fNextIterator)
        it->ItemsRemoved(count, index);
}

}  // namespace varn
