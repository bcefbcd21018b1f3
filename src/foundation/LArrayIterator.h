// Walks an LArray and stays correct while the array changes: removing the
// current item makes Next yield the item that moved into its place, items
// inserted after the current one are visited, and an iterator whose array
// was destroyed answers false (or null) and never touches it again.
//
// An iterator lives on its creator's stack: it attaches itself to the array
// on construction and detaches on destruction.
#pragma once

#include "foundation/LArray.h"

#include <cstdint>

namespace varn {

class LArrayIterator {
public:
    static constexpr ArrayIndexT kFromStart = 0;  // before the first item
    static constexpr ArrayIndexT kFromEnd = -1;   // after the last item, for walking back

    // Special values of the two index fields besides ordinary indexes.
    static constexpr ArrayIndexT kBeforeStart = 0;
    static constexpr ArrayIndexT kAfterEnd = -2;
    static constexpr ArrayIndexT kCurrentRemoved = -4;
    static constexpr ArrayIndexT kArrayDestroyed = -6;

    explicit LArrayIterator(LArray& array, ArrayIndexT position = kFromStart);
    ~LArrayIterator();
    LArrayIterator(const LArrayIterator&) = delete;
    LArrayIterator& operator=(const LArrayIterator&) = delete;

    // Position 0 (or below) starts before the first item; -1, or a position
    // beyond the count, after the last one.  Ignored once the array is gone.
    void ResetTo(ArrayIndexT position);

    // Move on / back and fetch the item there; false at the end, before the
    // start, or after the array was destroyed.
    bool Next(void* buffer);
    bool Next(void* buffer, std::uint32_t& size);
    bool Previous(void* buffer);
    bool Previous(void* buffer, std::uint32_t& size);
    bool Current(void* buffer);
    bool Current(void* buffer, std::uint32_t& size);

    // As above, but answer the item's address in the storage block (and its
    // size), or null when there is no item there.
    void* PtrToCurrent();
    void* PtrToCurrent(std::uint32_t& size);
    void* PtrToNext();
    void* PtrToNext(std::uint32_t& size);
    void* PtrToPrevious();
    void* PtrToPrevious(std::uint32_t& size);

    ArrayIndexT GetCurrentIndex() const { return fCurrentIndex; }
    ArrayIndexT GetNextIndex() const { return fNextIndex; }
    // The array walked, or null once it was destroyed.
    LArray* GetArray() const { return fArray; }

private:
    friend class LArray;

    void ItemsInserted(std::uint32_t count, ArrayIndexT index);
    void ItemsRemoved(std::uint32_t count, ArrayIndexT index);
    void ArrayDestroyed();

    bool Alive() const { return fArray != nullptr && fCurrentIndex != kArrayDestroyed; }
    void StepForward();
    void StepBack();
    void RecomputeNext();

    LArrayIterator* fNextIterator = nullptr;
    LArray* fArray;
    ArrayIndexT fCurrentIndex = kBeforeStart;
    ArrayIndexT fNextIndex = kBeforeStart;
};

}  // namespace varn
