// The arrays in which a file tree's series list their files.  An array
// grows through two sizes per doubling (4, 6, 8, 12, 16, 24 ... slots), and
// one given back waits for the next array of its size.  New arrays are cut
// one after the other from blocks that grow from 16 KiB to 128 KiB, then
// of 2 MiB, mapped for huge pages (AllocateLargeBlock), so that
// filling the arrays of a big group takes one page fault per 2 MiB instead
// of one per 4 KiB, and no array is looked for in the heap's bins.
//
// Not thread-safe: the tree makes every call under its lock.
#pragma once

#include "headers/SizeClassBlocks.h"

#include <cstddef>
#include <cstdint>

namespace varn {

class CFileTreeEntry;

class FileTreeChildArrays {
public:
    using Slot = CFileTreeEntry*;

    FileTreeChildArrays() = default;
    ~FileTreeChildArrays() { Release(); }
    FileTreeChildArrays(const FileTreeChildArrays&) = delete;
    FileTreeChildArrays& operator=(const FileTreeChildArrays&) = delete;

    // The largest array made: room for every file a series may list.
    static constexpr std::int32_t kLargestCapacity = 6144;
    // The smallest array size that holds slots slots (1 to kLargestCapacity).
    static std::int32_t CapacityFor(std::int32_t slots);

    // An array of capacity slots, a size CapacityFor answers; its slots are
    // not cleared.  Throws std::bad_alloc when no memory is to be had.
    Slot* Take(std::int32_t capacity);
    // Gives back an array Take made with the same capacity.  When the last
    // array comes back, every block goes.
    void Give(Slot* array, std::int32_t capacity) noexcept;

    // The arrays taken and not given back.
    std::size_t LiveArrays() const { return fLive; }
    // The bytes of the blocks arrays are cut from.
    std::size_t BlockBytes() const { return fRoom.BlockBytes(); }

private:
    // Two sizes per doubling from 4 slots (32 bytes) up to kLargestCapacity.
    using Room = SizeClassBlocks<4 * sizeof(Slot), 6 * sizeof(Slot), 22>;
    static_assert(Room::kLargestRoom == std::size_t(kLargestCapacity) * sizeof(Slot));
    void Release() noexcept;

    Room fRoom;
    std::size_t fLive = 0;
};

}  // namespace varn
