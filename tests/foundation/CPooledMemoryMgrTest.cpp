/*
 * Drives the pooled arena through a substitute memory source that records the sizes asked for,
 * counts the pools not yet returned and can refuse requests from a given size up. A test hands the
 * source to the arena, allocates and frees, then compares the arena's own account of its space
 * with the source's counters. The source is declared before the arena, so it is destroyed after
 * it.
 */
#include "foundation/CPooledMemoryMgr.h"
#include "foundation/PoolSourceDouble.h"
#include "foundation/VarnTypes.h"

#include <gtest/gtest.h>

#include "support/Thrown.h"

#include <cstring>
#include <functional>
#include <string>

using namespace varn;
using varn::test::PoolSourceDouble;

using varn::test::Thrown;

namespace {

constexpr std::size_t kMB = 0x100000;

// How much the arena's first free block shrank from its fresh size.
std::uint64_t Consumed(const CPooledMemoryMgr& arena, std::size_t poolSize)
{
    const auto pools = arena.Describe();
    EXPECT_EQ(pools.size(), 1u);
    // EXPECT_EQ does not leave the function, so the lists are checked again before they are
    // indexed.
    if (pools.empty() || pools[0].freeBlocks.empty())
        return 0;
    // A fresh pool's free block is taken to be 32 bytes smaller than the pool. If a 1 MB pool's
    // first block is now 0x100000 - 32 - 56 bytes long, the result is 56.
    return poolSize - 32 - pools[0].freeBlocks[0].size;
}

}  // namespace

TEST(CPooledMemoryMgr, StringAndArrayRequestSizes)
{
    const std::string ten(10, 'x');
    const std::string twenty(20, 'y');
    // The string rows follow length + 12 with a floor of 24: 40 gives 52, 20 gives 32, and 0, 5
    // and 10 give 24. The floor does not apply to arrays, as the 1 by 1 row needs only 12, while 3
    // by 8 gives 24 + 12 = 36.
    const struct {
        const char* name;
        std::function<void*(CPooledMemoryMgr&)> allocate;
        std::size_t requestSize;
    } cases[] = {
        {"AllocateString(5)", [](CPooledMemoryMgr& a) { return a.AllocateString(5); }, 24},
        {"AllocateString(0)", [](CPooledMemoryMgr& a) { return a.AllocateString(0); }, 24},
        {"AllocateString(40)", [](CPooledMemoryMgr& a) { return a.AllocateString(40); }, 52},
        {"CopyString of 10 bytes", [&](CPooledMemoryMgr& a) { return a.CopyString(ten.c_str()); }, 24},
        {"CopyString of 20 bytes", [&](CPooledMemoryMgr& a) { return a.CopyString(twenty.c_str()); }, 32},
        {"CopyString of 20 bytes cut to 10",
         [&](CPooledMemoryMgr& a) { return a.CopyString(twenty.c_str(), 10); }, 24},
        {"AllocateObjectArray(3, 8)", [](CPooledMemoryMgr& a) { return a.AllocateObjectArray(3, 8); }, 36},
        {"AllocateObjectArray(1, 1)", [](CPooledMemoryMgr& a) { return a.AllocateObjectArray(1, 1); }, 12},
        {"Allocate(100)", [](CPooledMemoryMgr& a) { return a.Allocate(100); }, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PoolSourceDouble heap;
        CPooledMemoryMgr arena(heap);
        void* address = c.allocate(arena);
        // Returned addresses lie 8 bytes past a 16-byte boundary, so callers must not count on
        // 16-byte alignment.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address) % 16, 8u);
        EXPECT_EQ(heap.requests, std::vector<std::size_t>{kMB});
        // A chunk costs 32 bytes on top of its request, so AllocateString(40) takes 52 + 32 = 84
        // bytes from the pool.
        EXPECT_EQ(Consumed(arena, kMB), c.requestSize + 32);
        arena.DeallocateObject(address);
        // The chunk was the only one in its pool, so freeing it also hands the pool back to the
        // source.
        EXPECT_EQ(heap.outstanding, 0);
    }
}

TEST(CPooledMemoryMgr, CopiesEndInANul)
{
    CPooledMemoryMgr arena;
    EXPECT_STREQ(arena.CopyString("subject line"), "subject line");
    EXPECT_STREQ(arena.CopyString("subject line", 7), "subject");
    EXPECT_STREQ(arena.CopyString("ab", 10), "ab");   // stops at the text's end
    EXPECT_STREQ(arena.CopyString("", 0), "");
    // Null text gives null back, unlike the empty text above, which still gets a terminated
    // buffer.
    EXPECT_EQ(arena.CopyString(nullptr), nullptr);
    EXPECT_EQ(arena.CopyString(nullptr, 4), nullptr);
}

TEST(CPooledMemoryMgr, OversizedRequestsThrowMemFull)
{
    // With its 32 bytes of overhead, kMB - 40 needs kMB - 8, more than the kMB - 32 a fresh pool
    // offers. In 64 bits SIZE_MAX / 2 times 4 wraps to SIZE_MAX - 3, and adding 12 to that would
    // wrap again to a tiny request, so the product has to be checked.
    const struct {
        const char* name;
        std::function<void(CPooledMemoryMgr&)> request;
    } cases[] = {
        {"2 MB", [](CPooledMemoryMgr& a) { a.Allocate(2 * kMB); }},
        {"just too big for a fresh pool", [](CPooledMemoryMgr& a) { a.Allocate(kMB - 40); }},
        {"2 MB string", [](CPooledMemoryMgr& a) { a.AllocateString(2 * kMB); }},
        {"array size overflows", [](CPooledMemoryMgr& a) { a.AllocateObjectArray(SIZE_MAX / 2, 4); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PoolSourceDouble heap;
        CPooledMemoryMgr arena(heap);
        EXPECT_EQ(Thrown([&] { c.request(arena); }), kMemFullErr);
        EXPECT_EQ(heap.outstanding, 0);   // no empty pool left behind
        // The arena must still serve ordinary requests after a throw.
        void* fine = arena.AllocateString(8);
        arena.DeallocateObject(fine);
    }
}

TEST(CPooledMemoryMgr, NewPoolsFallBackToSmallerSizes)
{
    // Sizes at or above refuseFrom are turned down. With 0x20000 the first two tries fail and the
    // pool is made at 0x10000, which is also the last size tried before the arena gives up and
    // throws.
    const struct {
        std::size_t refuseFrom;
        std::vector<std::size_t> requests;
        std::size_t poolSize;   // 0: none could be made
    } cases[] = {
        {SIZE_MAX, {kMB}, kMB},
        {kMB, {kMB, 0x20000}, 0x20000},
        {0x20000, {kMB, 0x20000, 0x10000}, 0x10000},
        {0x10000, {kMB, 0x20000, 0x10000}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuseFrom);
        PoolSourceDouble heap;
        heap.refuseFrom = c.refuseFrom;
        CPooledMemoryMgr arena(heap);
        if (c.poolSize == 0) {
            EXPECT_EQ(Thrown([&] { arena.AllocateString(10); }), kMemFullErr);
            EXPECT_TRUE(arena.Describe().empty());
        } else {
            arena.AllocateString(10);
            ASSERT_EQ(arena.Describe().size(), 1u);
            EXPECT_EQ(arena.Describe()[0].size, c.poolSize);
        }
        EXPECT_EQ(heap.requests, c.requests);
    }
}

TEST(CPooledMemoryMgr, PreallocatedPoolHasTheExactSizeAndNoFallback)
{
    PoolSourceDouble heap;
    CPooledMemoryMgr arena(heap);
    // Refuses exactly the size asked for; a fallback would show up as a second entry in
    // heap.requests. Failure here is a null result, not an exception.
    heap.refuseFrom = 0x80000;
    EXPECT_EQ(arena.PreallocatePool(0x80000), nullptr);
    EXPECT_EQ(heap.requests, std::vector<std::size_t>{0x80000});

    heap.refuseFrom = SIZE_MAX;
    heap.requests.clear();
    ASSERT_NE(arena.PreallocatePool(0x80000), nullptr);
    // An untouched pool counts as free at its whole size, overhead included.
    EXPECT_EQ(arena.GetFreeSpace(), 0x80000u);
    char* text = arena.CopyString("served from the preallocated pool");
    // Still a single request, so the text came out of the existing pool.
    EXPECT_EQ(heap.requests, std::vector<std::size_t>{0x80000});
    EXPECT_LT(arena.GetFreeSpace(), 0x80000u - 36);
    arena.DeallocateObject(text);
    EXPECT_EQ(heap.outstanding, 0);   // an emptied pool goes, preallocated or not
}

TEST(CPooledMemoryMgr, ReleaseAllReturnsEveryPoolAndTheArenaStartsAfresh)
{
    PoolSourceDouble heap;
    CPooledMemoryMgr arena(heap);
    arena.PreallocatePool(0x10000);
    // Each copy takes about 29 + 12 + 32 = 73 bytes, so 2,000 of them need some 146,000 bytes.
    // That overflows the 65,536-byte pool and forces at least one more.
    for (int i = 0; i < 2000; ++i)
        arena.CopyString("a header field of some length");
    EXPECT_GE(arena.Describe().size(), 2u);
    arena.ReleaseAll();
    EXPECT_EQ(heap.outstanding, 0);
    EXPECT_EQ(arena.GetFreeSpace(), 0u);

    arena.CopyString("again");
    EXPECT_EQ(heap.outstanding, 1);
}

TEST(CPooledMemoryMgr, ChunksFreedTwiceOrFromElsewhereAreIgnored)
{
    PoolSourceDouble heap;
    CPooledMemoryMgr arena(heap);
    CPooledMemoryMgr other;
    // Three chunks share one pool, so that c keeps it alive while a and b are each freed twice.
    char* a = arena.AllocateString(30);
    char* b = arena.AllocateString(30);
    char* c = arena.AllocateString(30);
    char* foreign = other.CopyString("foreign");
    const std::uint64_t space = arena.GetFreeSpace();

    // The chunk belongs to another arena, so this one must neither add it to its free space nor
    // touch its text.
    arena.DeallocateObject(foreign);
    arena.DeallocateObject(nullptr);
    EXPECT_EQ(arena.GetFreeSpace(), space);
    EXPECT_STREQ(foreign, "foreign");

    arena.DeallocateObject(b);
    const std::uint64_t afterB = arena.GetFreeSpace();
    arena.DeallocateObject(b);
    EXPECT_EQ(arena.GetFreeSpace(), afterB);
    arena.DeallocateObject(a);
    arena.DeallocateObject(a);
    // If a repeated free counted as a real one, the pool would already be gone while c is still in
    // use.
    EXPECT_EQ(heap.outstanding, 1);
    arena.DeallocateObject(c);
    EXPECT_EQ(heap.outstanding, 0);
}

TEST(CPooledMemoryMgr, TypedObjectsAreBuiltAndDestroyedInTheArena)
{
    struct Entry {
        std::string name;
        int count = 0;
    };
    struct Refuses {
        Refuses() { throw 'nilP'; }
    };
    PoolSourceDouble heap;
    CPooledMemoryMgr arena(heap);
    // The name owns heap memory of its own, so Delete has to run the destructor as well as free
    // the chunk; DeallocateObject is enough for the plain numbers below.
    Entry* entry = arena.New<Entry>(Entry{"a name long enough to live on the heap", 3});
    long* numbers = arena.AllocateArray<long>(5);
    numbers[4] = 44;
    EXPECT_EQ(entry->count, 3);
    arena.Delete(entry);
    arena.DeallocateObject(numbers);
    EXPECT_EQ(heap.outstanding, 0);

    // When a constructor throws, New must give the chunk back and let the exception through, or
    // the pool would stay outstanding.
    EXPECT_EQ(Thrown([&] { arena.New<Refuses>(); }), OSErr('nilP'));
    EXPECT_EQ(heap.outstanding, 0);
}
