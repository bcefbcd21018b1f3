#include "headers/FileTreeChildArrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

using namespace varn;

namespace {

using Slot = FileTreeChildArrays::Slot;

Slot Mark(std::size_t array, std::int32_t slot)
{
    return reinterpret_cast<Slot>((std::uintptr_t(array) << 16 | std::uintptr_t(slot)) * 8 + 8);
}

}  // namespace

// The sizes run 4, 6, 8, 12, 16, 24 ... and each request gets the smallest
// that holds it, up to room for the longest series.
TEST(FileTreeChildArrays, EachRequestGetsTheSmallestSizeThatHoldsIt)
{
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {1, 4},    {4, 4},     {5, 6},     {6, 6},     {7, 8},     {9, 12},      {13, 16},
        {17, 24},  {25, 32},   {33, 48},   {97, 128},  {129, 192}, {4097, 6144}, {5000, 6144},
        {6144, FileTreeChildArrays::kLargestCapacity},
    };
    for (const auto& [slots, capacity] : cases)
        EXPECT_EQ(FileTreeChildArrays::CapacityFor(slots), capacity) << slots;
}

// Arrays of every size, taken while others are given back and past the
// end of several blocks, never share a slot: each keeps what was written
// into it.  An array given back serves the next request of its size, and
// every block goes when the last array comes back.
TEST(FileTreeChildArrays, ArraysKeepTheirSlotsAndAreReusedUntilTheLastGoes)
{
    FileTreeChildArrays arrays;
    struct Taken {
        Slot* array;
        std::int32_t capacity;
    };
    std::vector<Taken> live;
    std::size_t made = 0;
    auto take = [&](std::int32_t slots) {
        const std::int32_t capacity = FileTreeChildArrays::CapacityFor(slots);
        Slot* array = arrays.Take(capacity);
        for (std::int32_t i = 0; i < capacity; ++i)
            array[i] = Mark(made, i);
        live.push_back(Taken{array, capacity});
        ++made;
    };
    auto intact = [&](std::size_t index, std::size_t number) {
        for (std::int32_t i = 0; i < live[index].capacity; ++i)
            if (live[index].array[i] != Mark(number, i))
                return false;
        return true;
    };
    std::vector<std::size_t> numbers;
    for (int round = 0; round < 3; ++round)
        for (std::int32_t slots : {1, 5, 9, 40, 300, 1000, 4096, 6000}) {
            take(slots);
            numbers.push_back(made - 1);
        }
    EXPECT_GT(arrays.BlockBytes(), std::size_t(0));
    EXPECT_EQ(arrays.LiveArrays(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i)
        EXPECT_TRUE(intact(i, numbers[i])) << i;

    // A given-back array is the next one of its size.
    Slot* given = live[3].array;
    const std::int32_t capacity = live[3].capacity;
    arrays.Give(given, capacity);
    live.erase(live.begin() + 3);
    numbers.erase(numbers.begin() + 3);
    EXPECT_EQ(arrays.Take(capacity), given);
    arrays.Give(given, capacity);
    for (std::size_t i = 0; i < live.size(); ++i)
        EXPECT_TRUE(intact(i, numbers[i])) << i;

    for (const Taken& taken : live)
        arrays.Give(taken.array, taken.capacity);
    EXPECT_EQ(arrays.LiveArrays(), std::size_t(0));
    EXPECT_EQ(arrays.BlockBytes(), std::size_t(0));
    // Made anew after that.
    Slot* again = arrays.Take(4);
    again[3] = Mark(1, 3);
    EXPECT_EQ(arrays.LiveArrays(), std::size_t(1));
    arrays.Give(again, 4);
}
