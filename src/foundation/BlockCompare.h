// Byte-wise comparison of two blocks of possibly different lengths.
#pragma once

#include <cstdint>

namespace varn {

// Compares the common length of a and b as unsigned bytes and returns the
// difference of the first pair that differs; when the common part is equal
// it returns lengthA - lengthB, so a shorter block sorts first.  The result
// is clamped to the 32-bit range.
std::int32_t BlockCompare(const void* a, const void* b, std::uint32_t lengthA, std::uint32_t lengthB);

}  // namespace varn
