// Memory for large buffers that are filled once from start to end (the
// segment table of an NZB file, the text blocks of a big header list).
// From 2 MiB on a block is mapped directly, aligned and marked for
// transparent huge pages: filling it then takes one page fault per 2 MiB
// instead of one per 4 KiB, which is most of the cost of filling fresh
// memory on a virtual machine.  Smaller blocks come from the heap.
#pragma once

#include <cstddef>
#include <new>

namespace varn {

inline constexpr std::size_t kLargeBlockBytes = std::size_t(2) << 20;

// A block of at least bytes bytes (16-byte aligned); throws std::bad_alloc.
void* AllocateLargeBlock(std::size_t bytes);
// Returns a block AllocateLargeBlock gave for the same byte count.
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;
// The same as AllocateLargeBlock with every byte 0 (a mapped block is
// fresh from the kernel and needs no clearing); FreeLargeBlock returns it.
void* AllocateZeroedLargeBlock(std::size_t bytes);

// The same for standard containers.
template <class T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() noexcept = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(AllocateLargeBlock(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { FreeLargeBlock(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargeBlockAllocator<U>&) const noexcept
    {
        return true;
    }
};

}  // namespace varn
