/*
 * Checks the scope guards for raw blocks and handles. A guard frees or unlocks at scope exit only
 * what it still answers for; after Release that duty is the caller's.
 */
#include "foundation/MemoryGuards.h"

#include <gtest/gtest.h>

#include <new>

using namespace varn;

TEST(StPointerBlock, ClearedBlockAndReleasedOwnership)
{
    void* kept;
    {
        StPointerBlock block(16, true, true);
        auto* bytes = static_cast<unsigned char*>(block.Get());
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(bytes[i], 0);
        kept = block.Release();
        EXPECT_FALSE(block.IsOwner());
    }
    ::operator delete(kept);   // the guard freed nothing: no double free
}

TEST(StPointerBlock, AdoptFreesOnlyADifferentBlock)
{
    StPointerBlock block(8);
    void* first = block.Get();
    // Adopting the block already held must not free it, or the guard would own a dangling pointer.
    block.Adopt(first);
    EXPECT_EQ(block.Get(), first);
    EXPECT_TRUE(block.IsOwner());

    block.Adopt(::operator new(32));   // first is freed here
    EXPECT_NE(block.Get(), nullptr);
    // Frees the 32-byte block and leaves the guard owning nothing.
    block.Adopt(nullptr);
    EXPECT_FALSE(block.IsOwner());
}

TEST(StHandleBlock, OwnsTheBlockUntilReleased)
{
    Handle kept;
    {
        StHandleBlock block(64, true, true);
        ASSERT_NE(block.Get(), nullptr);
        EXPECT_EQ(GetHandleSize(block), 64u);
        kept = block.Release();
    }
    EXPECT_EQ(GetHandleSize(kept), 64u);
    DisposeHandle(kept);
    StHandleBlock owned(10);   // disposed at scope exit
}

TEST(StHandleLocker, UndoesOnlyItsOwnLock)
{
    // A block that was locked before must stay locked after the guard goes, so both starting
    // states are tried.
    for (bool lockedBefore : {false, true}) {
        SCOPED_TRACE(lockedBefore);
        Handle block = NewHandle(32);
        if (lockedBefore)
            HLock(block);
        {
            StHandleLocker locker(block);
            EXPECT_TRUE(HIsLocked(block));
        }
        EXPECT_EQ(HIsLocked(block), lockedBefore);
        {
            StHandleLocker locker(block);
            EXPECT_EQ(locker.Release(), block);
            EXPECT_EQ(HIsLocked(block), lockedBefore);
            HLock(block);   // after Release the guard leaves the block alone
        }
        // Would fail if the released guard still unlocked the block at scope exit.
        EXPECT_TRUE(HIsLocked(block));
        DisposeHandle(block);
    }
}

TEST(StHandleLocker, NullBlockIsThrown)
{
    // The constructor reports null by throwing an OSErr value.
    EXPECT_THROW(StHandleLocker locker(nullptr), OSErr);
}
