/*
 * Checks the allocation functions for large memory blocks and the container allocator built on
 * them. The sizes lie on both sides of kLargeBlockBytes, where the alignment promise changes. Each
 * block goes back with the same byte count it was requested with.
 */
#include "foundation/LargeBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace varn {
namespace {

TEST(LargeBlocks, BigBlocksAreAlignedForHugePagesAndSmallOnesComeFromTheHeap)
{
    for (std::size_t bytes : {std::size_t(1), std::size_t(4096), kLargeBlockBytes - 1, kLargeBlockBytes,
                              kLargeBlockBytes * 2 + 17}) {
        auto* block = static_cast<unsigned char*>(AllocateLargeBlock(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        // All sizes are aligned to 16 bytes; from kLargeBlockBytes on, the address must be a
        // multiple of that size too.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << bytes;
        if (bytes >= kLargeBlockBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargeBlockBytes, 0u) << bytes;
        }
        // Every byte asked for is there to write and read.
        block[0] = 1;
        block[bytes - 1] = 2;
        std::memset(block, 7, bytes);
        EXPECT_EQ(block[bytes - 1], 7) << bytes;
        FreeLargeBlock(block, bytes);
    }
    // Freeing a null block does nothing, even with a large size.
    FreeLargeBlock(nullptr, kLargeBlockBytes);
}

TEST(LargeBlocks, ZeroedBlocksHoldOnlyZerosAtEverySize)
{
    // A block used and given back first, so that the heap has dirty memory
    // to hand out again.
    for (std::size_t bytes : {std::size_t(1), std::size_t(4096), std::size_t(300000), kLargeBlockBytes - 1,
                              kLargeBlockBytes, kLargeBlockBytes * 3 + 5}) {
        auto* dirty = static_cast<unsigned char*>(AllocateLargeBlock(bytes));
        // A nonzero pattern in every byte makes it show if reused memory is handed out without
        // being cleared.
        std::memset(dirty, 0xA5, bytes);
        FreeLargeBlock(dirty, bytes);
        auto* block = static_cast<unsigned char*>(AllocateZeroedLargeBlock(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << bytes;
        // Counting first gives one check per size instead of one for each byte.
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            nonZero += block[i] != 0;
        EXPECT_EQ(nonZero, 0u) << bytes;
        block[bytes - 1] = 1;
        FreeLargeBlock(block, bytes);
    }
}

TEST(LargeBlocks, ContainersGrowAcrossTheHugePageSize)
{
    std::vector<std::uint64_t, LargeBlockAllocator<std::uint64_t>> numbers;
    std::basic_string<char, std::char_traits<char>, LargeBlockAllocator<char>> text;
    // Adding one element at a time makes both containers move to larger blocks again and again,
    // and the contents must survive each move.
    for (std::uint64_t i = 0; i < 1000000; ++i) {
        numbers.push_back(i * 3);
        text += char('a' + i % 26);
    }
    // The last number is 999999 * 3. In the text, position 26003 leaves 3 when divided by 26,
    // which is 'd'.
    EXPECT_EQ(numbers[999999], 2999997u);
    EXPECT_EQ(text.size(), 1000000u);
    EXPECT_EQ(text[26 * 1000 + 3], 'd');
}

}  // namespace
}  // namespace varn
