/*
 * Implements byte-wise and signed 64-bit ordering, with equality and key tests beside each order.
 * Each class hands out one lazily made instance from an atomic slot, and its destructor empties
 * that slot.
 */
#include "foundation/LComparator.h"

#include "foundation/BlockCompare.h"

#include <cstring>

namespace varn {

std::atomic<LComparator*> LComparator::sComparator{nullptr};
std::atomic<LLongComparator*> LLongComparator::sLongComparator{nullptr};

LComparator::~LComparator()
{
    // Also runs for derived comparators; their address does not match the slot, so the shared
    // instance stays.
    ForgetInstance<LComparator>(sComparator, this);
}

std::int32_t LComparator::Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const
{
    return BlockCompare(a, b, sizeA, sizeB);
}

bool LComparator::IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const
{
    // Calls the virtual Compare, so a subclass that overrides only Compare gets matching equality.
    return Compare(a, b, sizeA, sizeB) == 0;
}

std::int32_t LComparator::CompareToKey(const void*, std::uint32_t, const void*) const
{
    return 1;
}

bool LComparator::IsEqualToKey(const void* item, std::uint32_t size, const void* key) const
{
    return CompareToKey(item, size, key) == 0;
}

LComparator* LComparator::Clone()
{
    return new LComparator;
}

LComparator* LComparator::GetComparator()
{
    return SharedInstance(sComparator);
}

LLongComparator::~LLongComparator()
{
    ForgetInstance(sLongComparator, this);
}

std::int32_t LLongComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    std::int64_t x;
    std::int64_t y;
    // Copying avoids any alignment demand on the items; both must have 8 readable bytes, as the
    // sizes are ignored.
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool LLongComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    return std::memcmp(a, b, 8) == 0;
}

LComparator* LLongComparator::Clone()
{
    return new LLongComparator;
}

LLongComparator* LLongComparator::GetComparator()
{
    return SharedInstance(sLongComparator);
}

}  // namespace varn
