/*
 * Reuses a returned array of the right size first, then cuts one from the current block, then from
 * a new block; the live count decides when all blocks are freed.
 */
#include "headers/FileTreeChildArrays.h"

#include "foundation/LargeBlocks.h"

namespace varn {

std::int32_t FileTreeChildArrays::CapacityFor(std::int32_t slots)
{
    // Five slots need 40 bytes, which the 48-byte size holds, so the answer is 6.
    return std::int32_t(Room::RoomOf(Room::SizeIndex(std::size_t(slots) * sizeof(Slot))) / sizeof(Slot));
}

FileTreeChildArrays::Slot* FileTreeChildArrays::Take(std::int32_t capacity)
{
    const int index = Room::SizeIndex(std::size_t(capacity) * sizeof(Slot));
    char* array = fRoom.TakeFree(index);
    if (!array)
        array = fRoom.Cut(index);
    if (!array) {
        // Done before allocating, so a throw here strands no block.
        fRoom.ReserveBlock();
        const std::size_t blockBytes = fRoom.NextBlockBytes(index);
        fRoom.StartBlock(static_cast<char*>(AllocateLargeBlock(blockBytes)), blockBytes);
        array = fRoom.Cut(index);
    }
    ++fLive;
    return reinterpret_cast<Slot*>(array);
}

void FileTreeChildArrays::Give(Slot* array, std::int32_t capacity) noexcept
{
    if (!array)
        return;
    // The size is worked out again from capacity, so it must match Take's.
    fRoom.Give(reinterpret_cast<char*>(array), Room::SizeIndex(std::size_t(capacity) * sizeof(Slot)));
    if (--fLive == 0)
        Release();
}

void FileTreeChildArrays::Release() noexcept
{
    for (const Room::Block& block : fRoom.TakeBlocks())
        FreeLargeBlock(block.start, block.bytes);
    fLive = 0;
}

}  // namespace varn
