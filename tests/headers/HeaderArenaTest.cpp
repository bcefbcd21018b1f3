#include "headers/HeaderArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace varn {
namespace {

TEST(HeaderArena, ObjectsAreAlignedDistinctAndRecycledBySize)
{
    HeaderArena arena;
    std::vector<void*> objects;
    for (int i = 0; i < 5000; ++i) {
        void* object = arena.AllocateObject(i % 2 ? 280 : 44);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object) % 8, 0u);
        std::memset(object, 0xAB, i % 2 ? 280 : 44);
        objects.push_back(object);
    }
    EXPECT_EQ(std::set<void*>(objects.begin(), objects.end()).size(), objects.size());
    EXPECT_EQ(arena.AllocateObject(0), nullptr);
    EXPECT_EQ(arena.AllocateObject(HeaderArena::kLargestObject + 1), nullptr);

    // A freed object serves the next request of its size, never another.
    EXPECT_TRUE(arena.Free(objects[1]));
    EXPECT_NE(arena.AllocateObject(44), objects[1]);
    EXPECT_EQ(arena.AllocateObject(280), objects[1]);
}

TEST(HeaderArena, TextsCostTheirBytesAndFreedOnesServeTheirLength)
{
    HeaderArena arena;
    std::vector<char*> texts;
    for (int i = 0; i < 100000; ++i) {
        const std::string text = "poster" + std::to_string(i);
        char* copy = arena.AllocateText(text.size() + 1);
        std::memcpy(copy, text.c_str(), text.size() + 1);
        texts.push_back(copy);
    }
    // About 12 bytes a text: the blocks hold nothing else.
    EXPECT_LT(arena.ReservedBytes(), 100000u * 12 + (std::size_t(2) << 20));
    for (int i = 0; i < 100000; i += 997)
        EXPECT_EQ(std::string(texts[std::size_t(i)]), "poster" + std::to_string(i));

    char* freed = texts[5];  // "poster5": 8 bytes with its NUL
    EXPECT_TRUE(arena.Free(freed));
    EXPECT_NE(arena.AllocateText(9), freed);
    EXPECT_EQ(arena.AllocateText(8), freed);
}

// An arena that takes over another's blocks answers for them (Holds, Free
// and the recycling of freed objects and texts), counts what they hold, and
// the other goes on carving the rest of its current blocks without taking
// new ones, its later blocks staying its own.
TEST(HeaderArena, AdoptedBlocksBelongToTheAdopterWhileTheOtherCarvesOn)
{
    HeaderArena list;
    HeaderArena worker;
    void* own = list.AllocateObject(152);
    std::vector<void*> objects;
    std::vector<char*> texts;
    for (int i = 0; i < 3000; ++i) {
        objects.push_back(worker.AllocateObject(152));
        texts.push_back(worker.AllocateText(20));
        std::memcpy(texts.back(), "nineteen characters", 20);
    }
    const std::size_t reserved = list.ReservedBytes() + worker.ReservedBytes();
    list.AdoptBlocks(worker);
    EXPECT_EQ(list.ReservedBytes(), reserved);
    EXPECT_EQ(worker.ReservedBytes(), 0u);
    for (std::size_t i = 0; i < objects.size(); i += 97) {
        EXPECT_TRUE(list.Holds(objects[i]));
        EXPECT_TRUE(list.Holds(texts[i]));
        EXPECT_FALSE(worker.Holds(objects[i]));
    }
    EXPECT_TRUE(list.Holds(own));
    // What the adopter frees of them it hands out again; the other arena
    // refuses them.
    EXPECT_FALSE(worker.Free(objects[5]));
    EXPECT_TRUE(list.Free(objects[5]));
    EXPECT_EQ(list.AllocateObject(152), objects[5]);
    EXPECT_TRUE(list.Free(texts[7]));
    EXPECT_EQ(list.AllocateText(20), texts[7]);
    std::size_t carved = 0;
    for (const HeaderArena::KindUse& use : list.Usage())
        carved += use.carved;
    EXPECT_GE(carved, 3001u * 152 + 3000u * 20);

    // The other arena carves on where it stood: its next object follows
    // its last one, in a block the adopter holds.
    void* next = worker.AllocateObject(152);
    EXPECT_EQ(static_cast<char*>(next), static_cast<char*>(objects.back()) + 152);
    EXPECT_TRUE(list.Holds(next));
    EXPECT_EQ(worker.ReservedBytes(), 0u);
    // A block it takes later is its own until the next adoption.
    std::vector<void*> later;
    while (worker.ReservedBytes() == 0)
        later.push_back(worker.AllocateObject(152));
    EXPECT_TRUE(worker.Holds(later.back()));
    EXPECT_FALSE(list.Holds(later.back()));
    list.AdoptBlocks(worker);
    EXPECT_TRUE(list.Holds(later.back()));
    std::set<void*> distinct(objects.begin(), objects.end());
    distinct.insert(later.begin(), later.end());
    EXPECT_EQ(distinct.size(), objects.size() + later.size());
}

TEST(HeaderArena, TellsItsOwnBlocksFromOthersAndReleasesAll)
{
    HeaderArena arena;
    char* text = arena.AllocateText(5000);  // outsized: a block of its own
    void* object = arena.AllocateObject(64);
    int outside = 0;
    EXPECT_TRUE(arena.Holds(text));
    EXPECT_TRUE(arena.Holds(text + 4999));
    EXPECT_TRUE(arena.Holds(object));
    EXPECT_FALSE(arena.Holds(&outside));
    EXPECT_FALSE(arena.Free(&outside));
    EXPECT_FALSE(arena.Free(nullptr));
    arena.ReleaseAll();
    EXPECT_EQ(arena.ReservedBytes(), 0u);
    EXPECT_FALSE(arena.Holds(object));
    EXPECT_NE(arena.AllocateObject(64), nullptr);
}

// Objects enough for a dozen blocks of the largest size, most of them made
// ready ahead by another thread: each holds what was written to it, all
// are distinct and the arena's own, and the ready blocks not taken go back
// when released.
TEST(HeaderArena, BlocksMadeReadyAheadServeLikeOwnOnesAndGoBackWhenReleased)
{
    HeaderArena arena;
    constexpr std::size_t kObjects = 160000;  // 24 MB of 152-byte objects
    std::vector<std::uint64_t*> objects;
    objects.reserve(kObjects);
    for (std::size_t i = 0; i < kObjects; ++i) {
        auto* object = static_cast<std::uint64_t*>(arena.AllocateObject(152));
        ASSERT_NE(object, nullptr);
        std::fill(object, object + 19, std::uint64_t(i) * 0x9E3779B97F4A7C15ull);
        objects.push_back(object);
    }
    for (std::size_t i = 0; i < kObjects; ++i) {
        ASSERT_EQ(objects[i][0], std::uint64_t(i) * 0x9E3779B97F4A7C15ull) << i;
        ASSERT_EQ(objects[i][18], std::uint64_t(i) * 0x9E3779B97F4A7C15ull) << i;
        ASSERT_TRUE(arena.Holds(objects[i]));
    }
    EXPECT_EQ(std::set<std::uint64_t*>(objects.begin(), objects.end()).size(), kObjects);
    EXPECT_GE(arena.ReservedBytes(), kObjects * 152);
    HeaderArena::ReleaseReadyBlocks();
    EXPECT_EQ(HeaderArena::ReadyBlockCount(), 0u);
    // Releasing them leaves the arena's blocks alone.
    EXPECT_EQ(objects[kObjects / 2][7], std::uint64_t(kObjects / 2) * 0x9E3779B97F4A7C15ull);
    arena.ReleaseAll();
    EXPECT_EQ(arena.ReservedBytes(), 0u);
}

// A kind started large takes a block of the largest size first (texts and
// objects alike) while the other kinds still start small; what it hands out
// is distinct, the arena's own and recycled as before, and a size above
// the largest object changes nothing.
TEST(HeaderArena, AKindStartedLargeTakesTheLargestBlockFirstAndServesAsBefore)
{
    constexpr std::size_t kLargest = std::size_t(2) << 20;
    struct Case {
        std::size_t startLarge;  // the size StartLarge is given
        std::size_t allocate;    // 0: a text of 24 bytes, else an object of that size
        bool large;              // whether the first block is of the largest size
    };
    const Case cases[] = {
        {152, 152, true}, {150, 152, true}, {152, 88, false}, {0, 0, true}, {0, 152, false}, {88, 0, false},
        {HeaderArena::kLargestObject + 8, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start large " << c.startLarge << ", allocate " << c.allocate);
        HeaderArena arena;
        arena.StartLarge(c.startLarge);
        auto make = [&]() -> void* {
            if (c.allocate != 0)
                return arena.AllocateObject(c.allocate);
            char* text = arena.AllocateText(24);
            std::memcpy(text, "a text of 23 characters", 24);
            return text;
        };
        std::vector<void*> made;
        for (int i = 0; i < 1000; ++i) {
            void* block = make();
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(arena.Holds(block));
            made.push_back(block);
        }
        EXPECT_EQ(std::set<void*>(made.begin(), made.end()).size(), made.size());
        if (c.large)
            EXPECT_EQ(arena.ReservedBytes(), kLargest);
        else
            EXPECT_LT(arena.ReservedBytes(), kLargest);
        // A freed one serves the next of its size.
        EXPECT_TRUE(arena.Free(made[7]));
        EXPECT_EQ(make(), made[7]);
    }
}

}  // namespace
}  // namespace varn
