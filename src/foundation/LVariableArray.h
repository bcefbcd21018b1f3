// An LArray whose items have individual sizes (the server group lists keep
// their packed group lines in one).  The item bytes lie back to back in the
// storage block; a second block holds count + 1 unsigned 32-bit offsets:
// entry 0 is 0 and entry i is the end of item i, so item i occupies the bytes
// from entry i-1 up to entry i.
//
// Growth does not double: each change allocates what it needs, so an array
// of many lines costs the lines' bytes plus 4 bytes each.
#pragma once

#include "foundation/LArray.h"

#include <cstdint>

namespace varn {

class LVariableArray : public LArray {
public:
    // Empty, ordered by the shared byte-wise comparator unless one is given
    // (a given comparator is owned).
    explicit LVariableArray(LComparator* comparator = nullptr, bool keepSorted = false);
    // Adopts both blocks (the items block is unlocked first); the count is
    // the offsets block's entries minus one.
    LVariableArray(Handle items, Handle offsets, LComparator* comparator, bool isSorted, bool keepSorted);

    LVariableArray(const LVariableArray& other);
    // Does nothing for self-assignment or while this array is locked.
    LVariableArray& operator=(const LVariableArray& other);

    ~LVariableArray() override;

    // Size of the item at index; 0 for an invalid index.
    std::uint32_t GetItemSize(ArrayIndexT index) const override;
    std::uint32_t GrabItemSize(ArrayIndexT index) const override;
    // Replaces count items from index by copies of item (of any size).
    ArrayIndexT AssignItemsAt(std::uint32_t count, ArrayIndexT index, const void* item,
                              std::uint32_t size = 0) override;
    void* GetItemPtr(ArrayIndexT index) const override;
    void AdjustAllocation(std::uint32_t extraItems, std::uint32_t extraBytes = 0) override;
    void Sort() override;
    // Replaces the item's bytes; a different size moves the later items.
    void PokeItem(ArrayIndexT index, const void* item, std::uint32_t size) override;

    // Start offset of the item at index in the storage block; 0 for an
    // invalid index.
    virtual std::uint32_t LookupItemOffset(ArrayIndexT index) const;

    // Trims both blocks to what they hold and returns the offsets block.
    Handle GetOffsetsHandle();

protected:
    void InternalAdjustAllocation(std::uint32_t items, std::uint32_t bytes) override;
    void AdjustStorage(std::int32_t itemDelta, std::int32_t byteDelta) override;
    void ShiftItems(ArrayIndexT first, ArrayIndexT last, std::int32_t itemDelta, std::int32_t byteDelta) override;
    void StoreNewItems(std::uint32_t count, ArrayIndexT index, const void* item, std::uint32_t size) override;
    void InternalCopyItem(ArrayIndexT fromIndex, ArrayIndexT toIndex) override;
    // Moving and swapping rotate the bytes in place: the total size never
    // changes, so they need no memory and work while the block is locked.
    void InternalSwapItems(ArrayIndexT indexA, ArrayIndexT indexB) override;
    void InternalMoveItem(ArrayIndexT fromIndex, ArrayIndexT toIndex) override;
    std::uint32_t GrabItemRangeSize(ArrayIndexT first, ArrayIndexT last) const override;

    // Removes byteCount bytes at the item's start and drops one offset entry,
    // lowering every entry above that start; it works on offsets that no
    // longer ascend (after sorting the offsets directly).  The caller then
    // calls AdjustStorage(-1, -byteCount) and ItemsRemoved(1, index).
    virtual void RemoveItemByShift(ArrayIndexT index, std::int32_t byteCount);

    std::uint32_t* Offsets() const;

    Handle fOffsetsH = nullptr;
    std::int32_t fOffsetsAllocated = 0;  // items the offsets block has room for

private:
    void SetOffsetsRoom(std::int32_t items);
    void DestroyVariableArray();
};

}  // namespace varn
