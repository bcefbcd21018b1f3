#include "headers/HeaderArena.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace varn
