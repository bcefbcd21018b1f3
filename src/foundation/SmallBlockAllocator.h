// A thread-safe small-block allocator: requests of up to 2,035 bytes are
// served first-fit from shared 64 KB pools under one mutex, larger ones come
// straight from the system heap.  Every block carries an 8-byte header in
// front of the caller's address: the chunk size for pooled blocks, all bits
// set (-1) for heap blocks, so a block is returned without telling its size.
//
// The program keeps the standard global operator new/delete; this class is
// for code that wants many small blocks without a system call each.  The
// caller's address is 8 bytes past a 16-byte boundary: fit for any type with
// alignof <= 8.  Memory exhaustion throws the integer kMemFullErr (-108).
#pragma once

#include "foundation/MemoryPoolList.h"
#include "foundation/TMutex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varn {

class SmallBlockAllocator {
public:
    static constexpr std::size_t kPoolSize = 65536;
    // Largest request size served from a pool (requests of up to 2,035 bytes).
    static constexpr std::size_t kLargestPooledRequest = 2047;
    // The header value of a block from the system heap.
    static constexpr std::uint64_t kLargeBlockMark = ~std::uint64_t(0);

    explicit SmallBlockAllocator(PoolSource& source = PoolSource::SystemHeap());
    ~SmallBlockAllocator();

    SmallBlockAllocator(const SmallBlockAllocator&) = delete;
    SmallBlockAllocator& operator=(const SmallBlockAllocator&) = delete;

    // The request size for n bytes: ((n + 8) rounded down to a multiple of
    // 4) + 4, which is at least n + 8.
    static constexpr std::size_t RequestSize(std::size_t n) { return ((n + 8) & ~std::size_t(3)) + 4; }

    // n bytes; throws kMemFullErr when memory is exhausted.
    void* Allocate(std::size_t n);
    // Returns a block; null, and addresses that belong to no pool, are ignored.
    void Deallocate(void* address) noexcept;

    // Adds a pool of the given size at the head of the list in advance;
    // false when the system heap refuses it.  Like every pool it is released
    // as soon as its last chunk is freed.
    bool prealloc_pool(std::size_t size);

    // A picture of the pools, newest first, for diagnostics and tests.
    std::vector<MemoryPoolList::PoolInfo> Describe() const;

private:
    mutable TMutex fMutex;   // held only inside one call; takes no other lock
    PoolSource& fSource;
    MemoryPoolList fPools;
};

}  // namespace varn
