// In-place quicksort of a plain run of fixed-size records with a compare
// function and a context pointer (the group lists sort the start offsets of
// their lines this way, with the line bytes as the context).
#pragma once

#include <cstdint>

namespace varn {

// Negative, 0 or positive as record a sorts before, with or after record b.
using ArraySortCompareFunc = int (*)(const void* a, const void* b, void* context);

// Sorts count records of recordSize bytes.  The order of equal records is not
// kept.  The pivot is chosen partly at random, so sorted or reversed input
// does not degrade the sort, and runs of equal records split evenly.
void ArraySort(void* records, std::int32_t count, std::uint32_t recordSize, ArraySortCompareFunc compare,
               void* context);

// The worker behind ArraySort: sorts the records from first up to (not
// including) end.
void SortRange(char* first, char* end, std::uint32_t recordSize, ArraySortCompareFunc compare, void* context);

}  // namespace varn
