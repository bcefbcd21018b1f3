/*
 * Tracks a place in an LArray with two fields: the current index and the index the next forward
 * step will take. A step moves the position first and then reads through the array, which finds no
 * item at the special values because they lie outside 1..count. The array reports insertions,
 * removals and its own destruction, and each report adjusts the fields so the walk can go on. The
 * count must already be up to date when a change is reported, because the new position is checked
 * against it.
 */
#include "foundation/LArrayIterator.h"

#include <algorithm>

namespace varn {

LArrayIterator::LArrayIterator(LArray& array, ArrayIndexT position) : fArray(&array)
{
    array.AttachIterator(this);
    ResetTo(position);
}

LArrayIterator::~LArrayIterator()
{
    // After ArrayDestroyed fArray is null, so there is no array left to detach from.
    if (Alive())
        fArray->DetachIterator(this);
}

void LArrayIterator::ArrayDestroyed()
{
    fArray = nullptr;
    fNextIterator = nullptr;
    fCurrentIndex = kArrayDestroyed;
    fNextIndex = kArrayDestroyed;
}

// Must not run while fCurrentIndex is kCurrentRemoved: adding 1 to that marker gives no real
// position. StepBack replaces the marker first, and ItemsInserted returns before getting here.
void LArrayIterator::RecomputeNext()
{
    if (fCurrentIndex == kAfterEnd) {
        fNextIndex = kAfterEnd;
        return;
    }
    const ArrayIndexT next = fCurrentIndex + 1;
    fNextIndex = next > fArray->GetCount() ? kAfterEnd : next;
}

void LArrayIterator::ResetTo(ArrayIndexT position)
{
    if (!Alive())
        return;
    // Position 0 on an empty array is not caught here: it becomes kBeforeStart with kAfterEnd as
    // the next index.
    if (position == kFromEnd || position > fArray->GetCount()) {
        fCurrentIndex = kAfterEnd;
        fNextIndex = kAfterEnd;
        return;
    }
    fCurrentIndex = position < 1 ? kBeforeStart : position;
    RecomputeNext();
}

void LArrayIterator::StepForward()
{
    // Taking fNextIndex instead of adding 1 makes a step after a removal land on the item that
    // moved into the gap.
    fCurrentIndex = fNextIndex;
    if (fNextIndex != kAfterEnd)
        RecomputeNext();
}

void LArrayIterator::StepBack()
{
    switch (fCurrentIndex) {
    case kAfterEnd:
        // In an empty array this gives 0, which is kBeforeStart.
        fCurrentIndex = fArray->GetCount();
        break;
    case kCurrentRemoved:
        // fNextIndex is the item after the gap, so its predecessor is one lower: with item 3 of 5
        // removed, fNextIndex is 3 and the step back goes to 2.
        fCurrentIndex = fNextIndex == kAfterEnd ? fArray->GetCount() : fNextIndex - 1;
        break;
    case kBeforeStart:
        break;
    default:
        --fCurrentIndex;
        break;
    }
    RecomputeNext();
}

bool LArrayIterator::Next(void* buffer)
{
    if (!Alive())
        return false;
    StepForward();
    return fArray->FetchItemAt(fCurrentIndex, buffer);
}

bool LArrayIterator::Next(void* buffer, std::uint32_t& size)
{
    if (!Alive()) {
        size = 0;
        return false;
    }
    StepForward();
    return fArray->FetchItemAt(fCurrentIndex, buffer, size);
}

bool LArrayIterator::Previous(void* buffer)
{
    if (!Alive())
        return false;
    StepBack();
    return fArray->FetchItemAt(fCurrentIndex, buffer);
}

bool LArrayIterator::Previous(void* buffer, std::uint32_t& size)
{
    if (!Alive()) {
        size = 0;
        return false;
    }
    StepBack();
    return fArray->FetchItemAt(fCurrentIndex, buffer, size);
}

bool LArrayIterator::Current(void* buffer)
{
    return Alive() && fArray->FetchItemAt(fCurrentIndex, buffer);
}

bool LArrayIterator::Current(void* buffer, std::uint32_t& size)
{
    if (!Alive()) {
        size = 0;
        return false;
    }
    return fArray->FetchItemAt(fCurrentIndex, buffer, size);
}

void* LArrayIterator::PtrToCurrent()
{
    std::uint32_t size;
    return PtrToCurrent(size);
}

void* LArrayIterator::PtrToCurrent(std::uint32_t& size)
{
    size = 0;
    if (!Alive())
        return nullptr;
    // ValidIndex writes to its argument and would turn IndexLast into the count, so it gets a copy
    // and IndexLast is refused beforehand.
    ArrayIndexT index = fCurrentIndex;
    if (index == IndexLast || !fArray->ValidIndex(index))
        return nullptr;
    size = fArray->GrabItemSize(index);
    return fArray->GetItemPtr(index);
}

void* LArrayIterator::PtrToNext()
{
    std::uint32_t size;
    return PtrToNext(size);
}

void* LArrayIterator::PtrToNext(std::uint32_t& size)
{
    size = 0;
    if (!Alive())
        return nullptr;
    StepForward();
    return PtrToCurrent(size);
}

void* LArrayIterator::PtrToPrevious()
{
    std::uint32_t size;
    return PtrToPrevious(size);
}

void* LArrayIterator::PtrToPrevious(std::uint32_t& size)
{
    size = 0;
    if (!Alive())
        return nullptr;
    StepBack();
    return PtrToCurrent(size);
}

void LArrayIterator::ItemsInserted(std::uint32_t count, ArrayIndexT index)
{
    if (!Alive())
        return;
    if (fCurrentIndex == kCurrentRemoved) {
        // kAfterEnd is negative, so it fails this test and stays as it is.
        if (fNextIndex >= index)
            fNextIndex += ArrayIndexT(count);
        return;
    }
    if (fCurrentIndex >= index)
        fCurrentIndex += ArrayIndexT(count);
    RecomputeNext();
}

void LArrayIterator::ItemsRemoved(std::uint32_t count, ArrayIndexT index)
{
    if (!Alive())
        return;
    const ArrayIndexT removed = ArrayIndexT(count);
    if (fCurrentIndex == kCurrentRemoved) {
        // The walk resumes at the item that took the removed one's place;
        // keep that place right when more items before it go.
        if (fNextIndex > index)
            fNextIndex -= std::min(removed, fNextIndex - index);
        if (fNextIndex > fArray->GetCount())
            fNextIndex = kAfterEnd;
        return;
    }
    if (fCurrentIndex < index)
        return;
    // With items 2 and 3 of 5 removed and the current index 3, 3 < 2 + 2 holds: the current item
    // is gone and fNextIndex becomes 2, where the former item 4 now sits.
    if (fCurrentIndex < index + removed) {
        fCurrentIndex = kCurrentRemoved;
        fNextIndex = index > fArray->GetCount() ? kAfterEnd : index;
        return;
    }
    fCurrentIndex -= removed;
    RecomputeNext();
}

}  // namespace varn
