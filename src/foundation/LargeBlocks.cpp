/*
 * Serves small requests from the heap and large ones from mappings aligned to kLargeBlockBytes.
 * The byte count alone decides which, so freeing must be given the same count as allocating.
 */
#include "foundation/LargeBlocks.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace varn {

namespace {

// Rounds up to a whole number of large blocks: 3 MiB becomes 4 MiB.
std::size_t MappedLength(std::size_t bytes)
{
    return (bytes + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes;
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes)
{
    if (bytes < kLargeBlockBytes) {
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (!block)
            throw std::bad_alloc();
        return block;
    }
    const std::size_t length = MappedLength(bytes);
    // Catches sizes so large that the rounding or the extra alignment room wraps around.
    if (length < bytes || length + kLargeBlockBytes < length)
        throw std::bad_alloc();
    // Mapped with room to spare, then trimmed to a 2 MiB boundary so that
    // the whole block can be backed by huge pages.
    void* mapped = ::mmap(nullptr, length + kLargeBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // A 2 MiB request mapped at 5 MiB spans 5 to 9 MiB; the block starts at 6, and 5 to 6 and 8 to
    // 9 are unmapped.
    const std::uintptr_t aligned = (start + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes;
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    const std::uintptr_t tail = aligned + length;
    const std::uintptr_t end = start + length + kLargeBlockBytes;
    if (end > tail)
        ::munmap(reinterpret_cast<void*>(tail), end - tail);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the block works all the same.
    ::madvise(block, length, MADV_HUGEPAGE);
#endif
    return block;
}

void* AllocateZeroedLargeBlock(std::size_t bytes)
{
    if (bytes >= kLargeBlockBytes)
        return AllocateLargeBlock(bytes);
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    // Repeats the allocation's size test and rounding, so the whole trimmed mapping is released.
    if (bytes < kLargeBlockBytes)
        std::free(block);
    else
        ::munmap(block, MappedLength(bytes));
}

}  // namespace varn
