/*
 * Checks resizable memory blocks: resizing, locking, copying and disposal, with failures read from
 * MemError after the call.
 */
#include "foundation/MemBlock.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace varn;

TEST(MemBlock, ResizeKeepsBytesAndLockedBlocksNeverMove)
{
    Handle h = NewHandle(4);
    ASSERT_NE(h, nullptr);
    std::memcpy(h->Data(), "abcd", 4);

    SetHandleSize(h, 4096);
    EXPECT_EQ(MemError(), kNoErr);
    EXPECT_EQ(GetHandleSize(h), 4096u);
    EXPECT_EQ(std::memcmp(h->Data(), "abcd", 4), 0);

    HLock(h);
    char* fixed = h->Data();
    // Growing might have to move the block, so it fails while locked and the size stays 4096.
    // Shrinking works in place.
    SetHandleSize(h, 8192);
    EXPECT_EQ(MemError(), kMemFullErr);
    EXPECT_EQ(GetHandleSize(h), 4096u);
    SetHandleSize(h, 2);
    EXPECT_EQ(MemError(), kNoErr);
    EXPECT_EQ(h->Data(), fixed);
    EXPECT_EQ(GetHandleSize(h), 2u);
    HUnlock(h);

    Handle copy = h;
    // Replaces the handle in copy with a new, unlocked block, so both must be disposed.
    ASSERT_EQ(HandToHand(copy), kNoErr);
    EXPECT_NE(copy, h);
    EXPECT_EQ(GetHandleSize(copy), 2u);
    EXPECT_FALSE(HIsLocked(copy));
    EXPECT_EQ(std::memcmp(copy->Data(), "ab", 2), 0);

    DisposeHandle(copy);
    DisposeHandle(h);
    DisposeHandle(nullptr);
}

TEST(MemBlock, NullHandleIsReported)
{
    EXPECT_EQ(GetHandleSize(nullptr), 0u);
    EXPECT_EQ(MemError(), kNilPointerErr);
    Handle h = NewHandleClear(16);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(h->Data()[i], 0);
    DisposeHandle(h);
}
