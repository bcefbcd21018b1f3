/*
 * Serves small blocks from shared pools and larger ones straight from the pool source. Allocate
 * and Deallocate agree through the 8 bytes in front of the caller's address, so a block's own
 * header decides which way it goes back. The mutex guards the pool list alone; the large-block
 * path runs without it.
 */
#include "foundation/SmallBlockAllocator.h"

#include "foundation/VarnTypes.h"

#include <cstring>

namespace varn {

namespace {

constexpr std::size_t kHeader = MemoryPoolList::kChunkHeaderSize;

std::uint64_t ReadHeader(const char* chunk)
{
    std::uint64_t value;
    std::memcpy(&value, chunk, sizeof value);
    return value;
}

void WriteHeader(char* chunk, std::uint64_t value)
{
    std::memcpy(chunk, &value, sizeof value);
}

}  // namespace

SmallBlockAllocator::SmallBlockAllocator(PoolSource& source)
    : fSource(source), fPools(source)
{
}

SmallBlockAllocator::~SmallBlockAllocator() = default;

void* SmallBlockAllocator::Allocate(std::size_t n)
{
    // RequestSize adds up to 12 to n, so this test keeps the sum from wrapping round to a tiny
    // request.
    if (n > SIZE_MAX - 16)
        throw kMemFullErr;
    const std::size_t s = RequestSize(n);

    // 2,035 bytes give 2,044 and stay pooled; 2,036 give 2,048 and go to the heap.
    if (s > kLargestPooledRequest) {
        auto* block = static_cast<char*>(fSource.Get(s));
        if (!block)
            throw kMemFullErr;
        WriteHeader(block, kLargeBlockMark);
        return block + kHeader;
    }

    SMutexLock lock(fMutex);
    void* chunk = fPools.Allocate(s);
    // A pool is added only when the existing ones yield no chunk, and the chunk is then cut from
    // the new pool directly.
    if (!chunk) {
        void* pool = fPools.AddPool(kPoolSize);
        if (pool)
            chunk = fPools.AllocateFrom(pool, s);
    }
    if (!chunk)
        throw kMemFullErr;   // the guard releases the mutex
    return static_cast<char*>(chunk) + kHeader;
}

void SmallBlockAllocator::Deallocate(void* address) noexcept
{
    if (!address)
        return;
    char* chunk = static_cast<char*>(address) - kHeader;
    const std::uint64_t size = ReadHeader(chunk);
    if (size == kLargeBlockMark) {
        WriteHeader(chunk, 0);
        fSource.Put(chunk);
        return;
    }
    SMutexLock lock(fMutex);
    fPools.Free(chunk, size);
}

bool SmallBlockAllocator::prealloc_pool(std::size_t size)
{
    SMutexLock lock(fMutex);
    return fPools.AddPool(size) != nullptr;
}

std::vector<MemoryPoolList::PoolInfo> SmallBlockAllocator::Describe() const
{
    SMutexLock lock(fMutex);
    return fPools.Describe();
}

}  // namespace varn

