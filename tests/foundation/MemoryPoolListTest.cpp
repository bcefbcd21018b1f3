#include "foundation/MemoryPoolList.h"
#include "foundation/PoolSourceDouble.h"
#include "foundation/SmallBlockAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

using namespace varn;
using varn::test::PoolSourceDouble;

namespace {

std::uint64_t HeaderAt(const void* chunk)
{
    std::uint64_t header;
    std::memcpy(&header, chunk, sizeof header);
    return header;
}

// The pools of one list in the order they were added; an address given back
// to the heap may come again, so the newest pool holding a chunk is its own.
struct PoolLog {
    std::vector<std::pair<const char*, std::size_t>> pools;

    // Which pool (by order of adding) holds the chunk, and where.
    std::pair<std::size_t, std::size_t> Locate(const void* chunk) const
    {
        const auto* at = static_cast<const char*>(chunk);
        for (std::size_t i = pools.size(); i-- > 0;)
            if (at >= pools[i].first && at < pools[i].first + pools[i].second)
                return {i, std::size_t(at - pools[i].first)};
        ADD_FAILURE() << "chunk in no pool";
        return {SIZE_MAX, 0};
    }
};

void ExpectSamePools(const MemoryPoolList& fast, const MemoryPoolList& walk)
{
    const auto a = fast.Describe();
    const auto b = walk.Describe();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].size, b[i].size) << "pool " << i;
        ASSERT_EQ(a[i].inUse, b[i].inUse) << "pool " << i;
        ASSERT_EQ(a[i].freeBlocks.size(), b[i].freeBlocks.size()) << "pool " << i;
        for (std::size_t j = 0; j < a[i].freeBlocks.size(); ++j) {
            ASSERT_EQ(a[i].freeBlocks[j].offset, b[i].freeBlocks[j].offset) << "pool " << i << " block " << j;
            ASSERT_EQ(a[i].freeBlocks[j].size, b[i].freeBlocks[j].size) << "pool " << i << " block " << j;
        }
    }
    ASSERT_EQ(fast.FreeSpace(), walk.FreeSpace());
}

// One long random run of allocations and frees, done twice side by side: by
// the indexed search and by a plain walk of the free chains.  Every chunk
// must come from the same place of the same pool, and the pools must look
// alike throughout.
TEST(MemoryPoolList, IndexedSearchChoosesTheBlockAWalkChooses)
{
    // Pool sizes, some not a multiple of 16; the first three are there from
    // the start, the rest are added in turn whenever no pool has room.
    const std::size_t kPoolSizes[] = {4096, 65536, 20008, 8192, 3000, 40000, 12345};
    // The largest request the small-block allocator pools, and the one below.
    const std::size_t kLargest = SmallBlockAllocator::RequestSize(2035);
    const std::size_t kBelowLargest = SmallBlockAllocator::RequestSize(2034);
    ASSERT_GT(SmallBlockAllocator::RequestSize(2036), SmallBlockAllocator::kLargestPooledRequest);

    PoolSourceDouble fastSource;
    PoolSourceDouble walkSource;
    {
        MemoryPoolList fast(fastSource);
        MemoryPoolList walk(walkSource);
        walk.SetSearchByWalk(true);
        PoolLog fastLog;
        PoolLog walkLog;
        std::size_t nextPool = 0;
        auto addPool = [&] {
            const std::size_t size = kPoolSizes[nextPool++ % std::size(kPoolSizes)];
            void* a = fast.AddPool(size);
            void* b = walk.AddPool(size);
            EXPECT_TRUE(a && b);
            fastLog.pools.emplace_back(static_cast<const char*>(a), size);
            walkLog.pools.emplace_back(static_cast<const char*>(b), size);
            return std::make_pair(a, b);
        };
        for (int i = 0; i < 3; ++i)
            addPool();

        struct Live {
            char* fast;
            char* walk;
        };
        std::vector<Live> live;
        std::mt19937 random(20261214);
        for (int step = 0; step < 40000; ++step) {
            // Grow for a while, then shrink for a while, so pools fill,
            // fragment, empty and go.
            const bool growing = step / 5000 % 2 == 0;
            const bool allocate = live.empty() || random() % 100 < (growing ? 60u : 40u);
            if (allocate) {
                std::size_t s;
                switch (random() % 10) {
                case 0:
                    s = kLargest;
                    break;
                case 1:
                    s = kBelowLargest;
                    break;
                case 2:
                    s = SmallBlockAllocator::RequestSize(random() % 2036);
                    break;
                default:
                    s = SmallBlockAllocator::RequestSize(random() % 200);
                    break;
                }
                char* a = static_cast<char*>(fast.Allocate(s));
                char* b = static_cast<char*>(walk.Allocate(s));
                ASSERT_EQ(a == nullptr, b == nullptr) << "step " << step;
                if (!a) {
                    auto [poolA, poolB] = addPool();
                    a = static_cast<char*>(fast.AllocateFrom(poolA, s));
                    b = static_cast<char*>(walk.AllocateFrom(poolB, s));
                    ASSERT_TRUE(a && b) << "step " << step;
                }
                ASSERT_EQ(fastLog.Locate(a), walkLog.Locate(b)) << "step " << step << " size " << s;
                ASSERT_EQ(HeaderAt(a), HeaderAt(b));
                // Callers write all over their chunks.
                std::memset(a + MemoryPoolList::kChunkHeaderSize, 0xA5, HeaderAt(a) - MemoryPoolList::kChunkHeaderSize);
                std::memset(b + MemoryPoolList::kChunkHeaderSize, 0xA5, HeaderAt(b) - MemoryPoolList::kChunkHeaderSize);
                live.push_back({a, b});
            } else {
                const std::size_t pick = random() % live.size();
                const Live chunk = live[pick];
                live[pick] = live.back();
                live.pop_back();
                fast.Free(chunk.fast, HeaderAt(chunk.fast));
                walk.Free(chunk.walk, HeaderAt(chunk.walk));
            }
            if (step % 1000 == 0)
                ExpectSamePools(fast, walk);
        }
        ExpectSamePools(fast, walk);
        EXPECT_GT(nextPool, 3u);   // the run did outgrow the first pools
        for (const Live& chunk : live) {
            fast.Free(chunk.fast, HeaderAt(chunk.fast));
            walk.Free(chunk.walk, HeaderAt(chunk.walk));
        }
        EXPECT_TRUE(fast.Describe().empty());
        EXPECT_TRUE(walk.Describe().empty());
    }
    EXPECT_EQ(fastSource.outstanding, 0);
    EXPECT_EQ(walkSource.outstanding, 0);
}

}  // namespace
