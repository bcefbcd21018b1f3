/*
 * Orders two raw blocks by their first unequal byte, and by length when one is a prefix of the
 * other.
 */
#include "foundation/BlockCompare.h"

#include <algorithm>
#include <limits>

namespace varn {

std::int32_t BlockCompare(const void* a, const void* b, std::uint32_t lengthA, std::uint32_t lengthB)
{
    const std::uint32_t common = std::min(lengthA, lengthB);
    if (common > 0) {
        const auto* pa = static_cast<const unsigned char*>(a);
        const auto* pb = static_cast<const unsigned char*>(b);
        const auto [da, db] = std::mismatch(pa, pa + common, pb);
        if (da != pa + common)
            return std::int32_t(*da) - std::int32_t(*db);
    }
    // Widened first: lengths 0 and 0xFFFFFFFF differ by -4294967295, clamped to -2147483648, where
    // 32-bit arithmetic would wrap to 1.
    const std::int64_t diff = std::int64_t(lengthA) - std::int64_t(lengthB);
    return std::int32_t(std::clamp<std::int64_t>(diff, std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max()));
}

}  // namespace varn
