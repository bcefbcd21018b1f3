// An ordered collection of fixed-size items kept back to back in one growable
// memory block, addressed by 1-based indexes.  0 means "none"; IndexLast
// stands for the last item wherever an index is taken.
//
// The array is not thread-safe: the lists that own arrays guard them with
// their own mutexes.  The lock count is a guard against relocation while
// item pointers are in use: while it is above 0 the array refuses to add,
// insert, remove and be assigned, but in-place changes (assign in an array
// not kept sorted, swap, move, poke) and sorting still work.
//
// Subclasses override single virtual operations (variable-size items, the
// header lists' sorting and insertion position), so the order and set of the
// virtual operations below is part of the class's contract.
#pragma once

#include "foundation/MemBlock.h"

#include <cstdint>
#include <cstring>

namespace varn {

class LComparator;
class LArrayIterator;

using ArrayIndexT = std::int32_t;

constexpr ArrayIndexT IndexNone = 0;
constexpr ArrayIndexT IndexLast = 0x7FFFFFFF;

class LArray {
public:
    // Item size 8, ordered by the shared LLongComparator.
    LArray();
    // A comparator given here is owned by the array.  Without one the array
    // uses the shared LLongComparator for 8-byte items and the shared
    // byte-wise LComparator otherwise, without owning it.
    explicit LArray(std::uint32_t itemSize, LComparator* comparator = nullptr, bool keepSorted = false);
    // As above, then reserves room for itemsToReserve items.
    LArray(std::int32_t itemsToReserve, std::uint32_t itemSize, LComparator* comparator, bool keepSorted);
    // Adopts an existing storage block (unlocking it first); the item count
    // is the block's size divided by the item size.
    LArray(std::uint32_t itemSize, Handle items, LComparator* comparator, bool isSorted, bool keepSorted);

    LArray(const LArray& other);
    // Does nothing for self-assignment or while this array is locked.
    LArray& operator=(const LArray& other);

    virtual ~LArray();

    // --- virtual operations, in slot order ---------------------------------

    // The size of the item at index (every item has the array's item size
    // here; subclasses with variable items answer per index).  GrabItemSize
    // does not check the index.
    virtual std::uint32_t GetItemSize(ArrayIndexT index) const;
    virtual std::uint32_t GrabItemSize(ArrayIndexT index) const;

    // Copy the item into buffer; false for an index outside 1..count.  The
    // sized form copies at most size bytes and sets size to the bytes copied
    // (0 for an invalid index).
    virtual bool FetchItemAt(ArrayIndexT index, void* buffer) const;
    virtual bool FetchItemAt(ArrayIndexT index, void* buffer, std::uint32_t& size) const;

    // Index of an item equal to item (size 0 means the item size), 0 when
    // none: binary search while sorted, linear search otherwise.
    virtual ArrayIndexT FetchIndexOf(const void* item, std::uint32_t size = 0) const;

    // Appends (or, kept sorted, inserts at the sorted position); returns the
    // index used or 0 when refused.
    virtual ArrayIndexT AddItem(const void* item, std::uint32_t size = 0);
    // Inserts count copies of item before index (0 is the front, anything
    // beyond the count appends).  Without an item the new slots are zeroed for
    // the caller to fill.  Returns the index used, or 0 when refused (count 0,
    // locked, or kept sorted without an item).
    virtual ArrayIndexT InsertItemsAt(std::uint32_t count, ArrayIndexT index, const void* item,
                                      std::uint32_t size = 0);
    // Removes up to count items starting at index.
    virtual void RemoveItemsAt(std::uint32_t count, ArrayIndexT index);
    // Fetches the last item into buffer, then removes it; false when the
    // array is empty or locked.
    virtual bool RemoveLastItem(void* buffer);
    virtual bool RemoveLastItem(void* buffer, std::uint32_t& size);
    // Overwrites count existing items from index with copies of item; in a
    // kept-sorted array the new items go to their sorted place.  Returns the
    // index of the (first) assigned item, 0 when refused.
    virtual ArrayIndexT AssignItemsAt(std::uint32_t count, ArrayIndexT index, const void* item,
                                      std::uint32_t size = 0);
    // Exchange two items / take one out and put it back elsewhere.  Nothing
    // happens in a kept-sorted array or for an invalid index.
    virtual void SwapItems(ArrayIndexT indexA, ArrayIndexT indexB);
    virtual void MoveItem(ArrayIndexT fromIndex, ArrayIndexT toIndex);
    // Removes the first item found equal to item.
    virtual void Remove(const void* item, std::uint32_t size = 0);

    // Address of the item inside the storage block, unchecked.  Valid only
    // while the block's size does not change.
    virtual void* GetItemPtr(ArrayIndexT index) const;

    // Sets the allocation to (count + extraItems) items.
    virtual void AdjustAllocation(std::uint32_t extraItems, std::uint32_t extraBytes = 0);

    // Shell sort in comparator order.
    virtual void Sort();

    virtual ArrayIndexT FetchIndexOfKey(const void* key) const;
    // The index at which item (or key) belongs in comparator order; IndexLast
    // when the array is not sorted or no item is given.  An item equal to an
    // existing one goes before the equal item the search probed.
    virtual ArrayIndexT FetchInsertIndexOf(const void* item, std::uint32_t size = 0) const;
    virtual ArrayIndexT FetchInsertIndexOfKey(const void* key) const;

    // Copy one item out or in, unchecked.
    virtual void PeekItem(ArrayIndexT index, void* buffer) const;
    virtual void PokeItem(ArrayIndexT index, const void* item, std::uint32_t size);

protected:
    // Sizes the storage block to bytes (creating it when absent); throws the
    // memory error code as an integer when refused.
    virtual void InternalAdjustAllocation(std::uint32_t items, std::uint32_t bytes);
    // Every insertion and removal goes through here to change the count.
    virtual void AdjustStorage(std::int32_t itemDelta, std::int32_t byteDelta);
    // Moves the items first..last by itemDelta slots (byteDelta bytes).
    virtual void ShiftItems(ArrayIndexT first, ArrayIndexT last, std::int32_t itemDelta,
                            std::int32_t byteDelta);
    // Fills count new slots from index with copies of item (zeroes without).
    virtual void StoreNewItems(std::uint32_t count, ArrayIndexT index, const void* item, std::uint32_t size);
    virtual void InternalSwapItems(ArrayIndexT indexA, ArrayIndexT indexB);
    virtual void InternalMoveItem(ArrayIndexT fromIndex, ArrayIndexT toIndex);
    // Makes the item at toIndex a copy of the item at fromIndex.
    virtual void InternalCopyItem(ArrayIndexT fromIndex, ArrayIndexT toIndex);
    virtual std::uint32_t GrabItemRangeSize(ArrayIndexT first, ArrayIndexT last) const;

public:
    // --- non-virtual interface ----------------------------------------------

    ArrayIndexT GetCount() const { return fItemCount; }
    // Replaces IndexLast by the count in index and tells whether
    // 1 <= index <= count.
    bool ValidIndex(ArrayIndexT& index) const;

    // Trims the allocation to the bytes stored and returns the storage block
    // (null while nothing was ever allocated).
    Handle GetItemsHandle();
    std::uint32_t GetBytesStored() const { return fBytesStored; }
    std::uint32_t GetBytesAllocated() const { return fBytesAllocated; }

    bool IsSorted() const { return fIsSorted; }
    bool IsKeptSorted() const { return fKeepSorted; }
    // Stores the flag; when set, sorts.
    void SetKeepSorted(bool keepSorted);
    LComparator* GetComparator() const { return fComparator; }
    bool OwnsComparator() const { return fOwnsComparator; }
    // Ignored for null.  Sorts when the array is kept sorted.
    void SetComparator(LComparator* comparator, bool owns);

    // Raise / lower the lock count; the first Lock locks the storage block in
    // place and the Unlock back to 0 unlocks it.  Searches take the lock for
    // their own duration, which is why these work on const arrays.
    void Lock() const;
    void Unlock() const;
    bool IsLocked() const { return fLockCount > 0; }
    std::int32_t GetLockCount() const { return fLockCount; }

    void AttachIterator(LArrayIterator* iterator);
    void DetachIterator(LArrayIterator* iterator);

    // The first Shell sort gap for count items (Knuth's 1, 4, 13, 40 ...);
    // later gaps are each the previous one divided by 3.
    static ArrayIndexT FirstShellGap(ArrayIndexT count);

protected:
    // Tell every attached iterator about inserted or removed items.
    void ItemsInserted(std::uint32_t count, ArrayIndexT index);
    void ItemsRemoved(std::uint32_t count, ArrayIndexT index);

    // Holds the lock count raised for a scope (searches).
    class SearchLock {
    public:
        explicit SearchLock(const LArray& array) : fArray(array) { fArray.Lock(); }
        ~SearchLock() { fArray.Unlock(); }
        SearchLock(const SearchLock&) = delete;
        SearchLock& operator=(const SearchLock&) = delete;

    private:
        const LArray& fArray;
    };

    char* StorageBytes() const { return fItemsH ? fItemsH->Data() : nullptr; }

    // Whether an item of itemSize bytes may be appended by storing it
    // straight after the last one (StoreAtEnd): the array is not kept
    // sorted, not locked, has no iterator, holds items of that size and
    // has an index left.  Room is not checked.
    bool AppendsInPlace(std::uint32_t itemSize) const
    {
        return !fKeepSorted && fLockCount <= 0 && !fFirstIterator && fItemSize == itemSize &&
               fItemCount < IndexLast - 1;
    }
    // Whether the allocation has room for one more item.
    bool HasRoomForOne() const { return fBytesAllocated - fBytesStored >= fItemSize; }
    // Stores the item after the last one, as AddItem does on an array that
    // AppendsInPlace and HasRoomForOne (same items, count and order).
    void StoreAtEnd(const void* item)
    {
        std::memcpy(StorageBytes() + fBytesStored, item, fItemSize);
        ++fItemCount;
        fBytesStored += fItemSize;
        fIsSorted = false;
    }

    std::uint32_t fItemSize = 8;
    ArrayIndexT fItemCount = 0;
    std::uint32_t fBytesStored = 0;
    std::uint32_t fBytesAllocated = 0;
    Handle fItemsH = nullptr;
    mutable std::int32_t fLockCount = 0;
    LArrayIterator* fFirstIterator = nullptr;
    LComparator* fComparator = nullptr;
    bool fOwnsComparator = false;
    bool fIsSorted = true;
    bool fKeepSorted = false;

private:
    void InitArray(std::uint32_t itemSize, LComparator* comparator, bool keepSorted);
    void DestroyArray();
    ArrayIndexT BinarySearch(const void* item, std::uint32_t size) const;
    ArrayIndexT BinarySearchKey(const void* key) const;
};

}  // namespace varn
