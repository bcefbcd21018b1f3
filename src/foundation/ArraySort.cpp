#include "foundation/ArraySort.h"

#include <algorithm>
#include <cstddef>
#include <random>

namespace varn {

namespace {

// The pivot's random source: one small generator per thread, so concurrent
// sorts neither race nor disturb each other.
std::size_t RandomBelow(std::size_t n)
{
    thread_local std::minstd_rand generator;
    return std::size_t(generator()) % n;
}

void SwapRecords(char* a, char* b, std::uint32_t size)
{
    if (a != b)
        std::swap_ranges(a, a + size, b);
}

}  // namespace

void SortRange(char* first, char* end, std::uint32_t size, ArraySortCompareFunc compare, void* context)
{
    for (;;) {
        const std::size_t count = std::size_t(end - first) / size;
        if (count < 2)
            return;

        // Pivot choice, swapped into the first place.
        if (count > 24) {
            char* a = first;
            char* b = first + (count / 2) * size;
            char* c = first + RandomBelow(count) * size;
            const bool aNotAboveB = compare(a, b, context) <= 0;
            const bool aNotAboveC = compare(a, c, context) <= 0;
            const bool bNotAboveC = compare(b, c, context) <= 0;
            char* median = a;
            if (aNotAboveB && aNotAboveC)
                median = bNotAboveC ? b : c;  // the smaller of the other two
            else if (!aNotAboveB && !aNotAboveC)
                median = bNotAboveC ? c : b;  // the larger of the other two
            SwapRecords(first, median, size);
        } else {
            SwapRecords(first, first + RandomBelow(count) * size, size);
        }

        // Partition around the first record.  Records before left are not
        // above the pivot, records after right are not below it.
        char* left = first + size;
        char* right = end;
        for (;;) {
            while (left < end && compare(left, first, context) < 0)
                left += size;
            while (right - size > first && compare(right - size, first, context) > 0)
                right -= size;
            right -= size;
            if (left >= right)
                break;
            SwapRecords(left, right, size);
            left += size;  // an equal record stays where it is, so equal runs split evenly
        }
        SwapRecords(first, right, size);

        // Recurse on the smaller side, loop on the larger one.
        char* lowEnd = right;
        char* highStart = right + size;
        if (lowEnd - first < end - highStart) {
            SortRange(first, lowEnd, size, compare, context);
            first = highStart;
        } else {
            SortRange(highStart, end, size, compare, context);
            end = lowEnd;
        }
    }
}

void ArraySort(void* records, std::int32_t count, std::uint32_t recordSize, ArraySortCompareFunc compare,
               void* context)
{
    if (!records || count < 2 || recordSize == 0 || !compare)
        return;
    char* first = static_cast<char*>(records);
    SortRange(first, first + std::size_t(count) * recordSize, recordSize, compare, context);
}

}  // namespace varn
