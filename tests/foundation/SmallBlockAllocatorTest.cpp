/*
 * Checks an allocator that carves chunks for small requests out of 64 KB pools and passes larger
 * requests straight to the heap. The tests drive Allocate and Deallocate, then compare the 8-byte
 * header below the returned address, the pool list from Describe and the requests recorded by a
 * PoolSourceDouble. A pool goes back once its last chunk is freed, so an empty Describe and zero
 * outstanding blocks mark a complete cleanup. Each double is declared before the allocator that
 * uses it and therefore outlives it.
 */
#include "foundation/SmallBlockAllocator.h"
#include "foundation/VarnTypes.h"
#include "foundation/PoolSourceDouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace varn;
using varn::test::PoolSourceDouble;

namespace {

// Reads the 8 bytes just below an allocated address: the chunk's size for a pooled block,
// kLargeBlockMark for one taken directly from the heap. Call it before Deallocate, as the memory
// may be gone afterwards.
std::uint64_t HeaderOf(const void* address)
{
    std::uint64_t header;
    std::memcpy(&header, static_cast<const char*>(address) - 8, sizeof header);
    return header;
}

const char* Start(const MemoryPoolList::PoolInfo& pool)
{
    return static_cast<const char*>(pool.start);
}

// Free blocks lie inside their pool, in ascending order, apart (touching
// blocks should have merged), and leave room for what is in use.
void ExpectSoundPools(const std::vector<MemoryPoolList::PoolInfo>& pools)
{
    for (const auto& pool : pools) {
        std::size_t previousEnd = MemoryPoolList::kPoolHeaderSize;
        std::uint64_t freeBytes = 0;
        for (const auto& block : pool.freeBlocks) {
            // freeBytes is 0 only for the first block, which may begin right where the pool header
            // ends. For a later block an offset equal to previousEnd would mean two touching
            // blocks left unmerged, so that comparison is strict.
            if (freeBytes == 0) {
                ASSERT_GE(block.offset, previousEnd);
            } else {
                ASSERT_GT(block.offset, previousEnd);
            }
            ASSERT_GE(block.size, 16u);
            ASSERT_LE(block.offset + block.size, pool.size);
            ASSERT_EQ(block.offset % 16, 0u);
            previousEnd = block.offset + block.size;
            freeBytes += block.size;
        }
        // The sum may fall short of the limit because of alignment gaps. One chunk for n = 1 in a
        // 65536-byte pool gives 32 + 65460 = 65492, against a limit of 65504.
        ASSERT_LE(pool.inUse + freeBytes, pool.size - MemoryPoolList::kPoolHeaderSize);
    }
}

// Random allocations and frees; every block is filled and checked before it
// is freed, so overlapping blocks show up.
void Churn(SmallBlockAllocator& allocator, unsigned seed, bool checkPools)
{
    struct Live {
        unsigned char* address;
        std::size_t size;
        unsigned char fill;
    };
    // The seed fixes the sequence of sizes and picks, so a failing run can be repeated.
    std::mt19937 random(seed);
    std::vector<Live> live;
    for (int step = 0; step < 3000; ++step) {
        // At most 150 blocks live at once; below that, about two steps in three allocate. One size
        // in eight is drawn from 0 to 2999 and can pass 2035, the largest pooled size, so heap
        // blocks mix with chunks.
        if (live.size() < 150 && random() % 3 != 0) {
            const std::size_t size = random() % 8 == 0 ? random() % 3000 : random() % 200;
            auto* address = static_cast<unsigned char*>(allocator.Allocate(size));
            const auto fill = static_cast<unsigned char>(random());
            std::memset(address, fill, size);
            live.push_back({address, size, fill});
        } else if (!live.empty()) {
            const std::size_t pick = random() % live.size();
            // Copied before the last entry overwrites the slot; the copy is still needed for the
            // fill check and the free.
            const Live block = live[pick];
            live[pick] = live.back();
            live.pop_back();
            for (std::size_t i = 0; i < block.size; ++i)
                ASSERT_EQ(block.address[i], block.fill);
            allocator.Deallocate(block.address);
        }
        if (checkPools)
            ExpectSoundPools(allocator.Describe());
    }
    for (const Live& block : live)
        allocator.Deallocate(block.address);
}

}  // namespace

// The results fit n + 9 rounded up to a multiple of 4: 3 gives 12, while 4 gives 13 and so 16.
static_assert(SmallBlockAllocator::RequestSize(0) == 12);
static_assert(SmallBlockAllocator::RequestSize(3) == 12);
static_assert(SmallBlockAllocator::RequestSize(4) == 16);

TEST(SmallBlockAllocator, RequestSizesDecideBetweenPoolAndHeap)
{
    // The rows for 2035 and 2036 pin the boundary: 2044 is still pooled, 2045 rounds up to 2048
    // and goes to the heap.
    const struct {
        std::size_t n;
        std::size_t requestSize;
        bool pooled;
    } cases[] = {
        {1, 12, true},
        {100, 112, true},
        {2035, 2044, true},
        {2036, 2048, false},
        {100000, 100012, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // A new double for each case, so that requests holds exactly the one entry this allocation
        // caused.
        PoolSourceDouble heap;
        SmallBlockAllocator allocator(heap);
        EXPECT_EQ(SmallBlockAllocator::RequestSize(c.n), c.requestSize);

        void* address = allocator.Allocate(c.n);
        // The header starts on a 16-byte boundary, which puts the caller's address 8 bytes past
        // one.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address) % 16, 8u);
        const auto pools = allocator.Describe();
        if (c.pooled) {
            EXPECT_EQ(heap.requests, std::vector<std::size_t>{SmallBlockAllocator::kPoolSize});
            ASSERT_EQ(pools.size(), 1u);
            ASSERT_EQ(pools[0].freeBlocks.size(), 1u);
            // The free block keeps its start and shrinks by s + 32.
            EXPECT_EQ(pools[0].freeBlocks[0].offset, 32u);
            EXPECT_EQ(pools[0].freeBlocks[0].size, 65536u - 32 - (c.requestSize + 32));
            // The chunk is carved from the top, on a 16-byte boundary.
            const std::uint64_t chunkSize = HeaderOf(address);
            EXPECT_EQ(static_cast<const char*>(address) - 8 + chunkSize, Start(pools[0]) + 65536);
            // The s + 32 bytes taken begin at an offset that is rounded up to the boundary, and
            // the skipped bytes are lost to the chunk. With s = 12, 44 bytes start at 65492,
            // rounded to 65504, which leaves a chunk of 32.
            EXPECT_GT(chunkSize, c.requestSize + 16);
            EXPECT_LE(chunkSize, c.requestSize + 32);
            EXPECT_EQ(pools[0].inUse, chunkSize);
        } else {
            EXPECT_EQ(heap.requests, std::vector<std::size_t>{c.requestSize});
            EXPECT_EQ(HeaderOf(address), SmallBlockAllocator::kLargeBlockMark);
            EXPECT_TRUE(pools.empty());
        }
        std::memset(address, 0x5A, c.n);

        allocator.Deallocate(address);
        EXPECT_TRUE(allocator.Describe().empty());
        EXPECT_EQ(heap.outstanding, 0);
    }
}

TEST(SmallBlockAllocator, PoolIsReleasedWhenItsLastChunkGoesInAnyOrder)
{
    // Small, odd sizes leave alignment gaps that keep free blocks apart.
    const std::size_t sizes[] = {1, 100, 37, 500, 2035, 13};
    // Must start in ascending order: next_permutation then visits all 720 orders before it answers
    // false.
    std::vector<int> order = {0, 1, 2, 3, 4, 5};
    do {
        PoolSourceDouble heap;
        SmallBlockAllocator allocator(heap);
        void* blocks[6];
        for (int i = 0; i < 6; ++i)
            blocks[i] = allocator.Allocate(sizes[i]);
        for (std::size_t k = 0; k < order.size(); ++k) {
            ASSERT_EQ(allocator.Describe().size(), 1u);
            allocator.Deallocate(blocks[order[k]]);
        }
        ASSERT_TRUE(allocator.Describe().empty());
        ASSERT_EQ(heap.outstanding, 0);

        // The next request makes a new pool.
        void* again = allocator.Allocate(1);
        // One request for the pool that held all six blocks, one for the pool made after that one
        // was released.
        EXPECT_EQ(heap.requests.size(), 2u);
        allocator.Deallocate(again);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SmallBlockAllocator, ChurnKeepsBlocksApartAndReturnsEveryPool)
{
    // Fresh 64 KB pools, and one large preallocated pool.
    for (std::size_t prealloc : {std::size_t(0), std::size_t(2048000)}) {
        SCOPED_TRACE(prealloc);
        PoolSourceDouble heap;
        SmallBlockAllocator allocator(heap);
        if (prealloc) {
            ASSERT_TRUE(allocator.prealloc_pool(prealloc));
        }
        Churn(allocator, 7, /*checkPools=*/true);
        EXPECT_TRUE(allocator.Describe().empty());
        EXPECT_EQ(heap.outstanding, 0);
    }
}

TEST(SmallBlockAllocator, ThreadsShareThePools)
{
    // Uses the default source, because PoolSourceDouble keeps its records without a lock. Describe
    // is read only after the joins.
    SmallBlockAllocator allocator;
    std::vector<std::thread> threads;
    for (unsigned seed = 1; seed <= 4; ++seed)
        threads.emplace_back([&allocator, seed] { Churn(allocator, seed, false); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(allocator.Describe().empty());
}

TEST(SmallBlockAllocator, PreallocatedPoolServesFirstAndGoesWithItsLastChunk)
{
    PoolSourceDouble heap;
    SmallBlockAllocator allocator(heap);
    ASSERT_TRUE(allocator.prealloc_pool(2048000));
    void* address = allocator.Allocate(40);
    // The single recorded request shows that the chunk came from the preallocated pool and no 64
    // KB pool was asked for.
    EXPECT_EQ(heap.requests, std::vector<std::size_t>{2048000});
    ASSERT_EQ(allocator.Describe().size(), 1u);
    EXPECT_EQ(allocator.Describe()[0].size, 2048000u);
    allocator.Deallocate(address);
    EXPECT_EQ(heap.outstanding, 0);

    // The double refuses when size >= refuseFrom, so 0 refuses every request.
    heap.refuseFrom = 0;
    EXPECT_FALSE(allocator.prealloc_pool(2048000));
}

TEST(SmallBlockAllocator, RefusedMemoryThrowsMemFullAndLeavesTheAllocatorUsable)
{
    PoolSourceDouble heap;
    SmallBlockAllocator allocator(heap);
    heap.refuseFrom = 0;
    // 1 needs a new pool, 5000 goes directly to the heap, and SIZE_MAX leaves no room to add a
    // header.
    for (std::size_t n : {std::size_t(1), std::size_t(5000), SIZE_MAX}) {
        try {
            allocator.Allocate(n);
            ADD_FAILURE() << "no exception for " << n;
        } catch (OSErr err) {
            EXPECT_EQ(err, kMemFullErr);
        }
    }
    heap.refuseFrom = SIZE_MAX;
    void* address = allocator.Allocate(1);   // the mutex was released
    allocator.Deallocate(address);
    EXPECT_EQ(heap.outstanding, 0);
}

TEST(SmallBlockAllocator, AddressesOfNoPoolAreIgnored)
{
    SmallBlockAllocator one;
    SmallBlockAllocator other;
    void* mine = one.Allocate(24);
    void* foreign = other.Allocate(24);
    one.Deallocate(foreign);
    one.Deallocate(nullptr);
    ASSERT_EQ(other.Describe().size(), 1u);
    // The foreign chunk is the only one in its pool, so inUse still equals the size in its header
    // if the other allocator left it alone.
    EXPECT_EQ(other.Describe()[0].inUse, HeaderOf(foreign));
    one.Deallocate(mine);
    other.Deallocate(foreign);
    EXPECT_TRUE(one.Describe().empty());
    EXPECT_TRUE(other.Describe().empty());
}
