// The room in which collections' header lists keep their arrays (and the
// blocks that hold them).  A file tree founds and merges away series by the
// thousand, each collection with a list that grows 24, 48, 96 ... bytes:
// from the heap, every growth is a search of its bins and a copy into
// memory that is often fresh.  Here room comes in two sizes per doubling
// (24, 32, 48, 64, 96 ... bytes, up to kLargestRoom), and room given back
// waits for the next request of its size.  New room is cut one room after
// the other from blocks that grow from 16 KiB to 128 KiB, then of 2 MiB,
// mapped for huge pages (AllocateLargeBlock), so that filling the lists of
// a big group takes one page fault per 2 MiB instead of one per 4 KiB.
// Larger room comes from the heap.  When the last room comes back, every
// block goes.
//
// Lists are grown on the placing thread and shrunk, read and disposed on
// others: every call may come from any thread.  The storage's own lock is
// a leaf, held only around the free lists and the block being cut; no
// block is made or freed under it.  The storage lives while its owner
// holds it or any room it gave is out: the owner lets go with Release and
// the last room given back then deletes it.
#pragma once

#include "foundation/MemBlock.h"
#include "foundation/TMutex.h"
#include "headers/SizeClassBlocks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varn {

class HeaderListStorage final : public MemBlockStore {
public:
    // Where the blocks come from (AllocateLargeBlock and FreeLargeBlock
    // unless given): allocate throws std::bad_alloc when it has none.
    struct BlockSource {
        void* (*allocate)(std::size_t bytes);
        void (*free)(void* block, std::size_t bytes) noexcept;
    };
    static HeaderListStorage* Make(const BlockSource* source = nullptr);
    // The owner lets go; the storage goes now or with its last room.
    void Release() noexcept;

    HeaderListStorage(const HeaderListStorage&) = delete;
    HeaderListStorage& operator=(const HeaderListStorage&) = delete;

    char* TakeRoom(std::size_t size, std::size_t& capacity) noexcept override;
    void GiveRoom(char* room, std::size_t capacity) noexcept override;

    // The room of the largest size cut from blocks.
    static constexpr std::size_t kLargestRoom = std::size_t(32) << 12;
    // The room given for a request of size bytes (1 to kLargestRoom).
    static std::size_t RoomFor(std::size_t size) { return Room::RoomOf(Room::SizeIndex(size)); }

    // Room taken and not given back; the bytes of the blocks room is cut
    // from.
    std::size_t LiveRooms() const;
    std::size_t BlockBytes() const;

private:
    // Two sizes per doubling from 24 bytes up to kLargestRoom.
    using Room = SizeClassBlocks<24, 32, 26>;
    static_assert(Room::kLargestRoom == kLargestRoom);

    explicit HeaderListStorage(const BlockSource& source) : fSource(source) {}
    ~HeaderListStorage();

    void FreeBlocks(const std::vector<Room::Block>& blocks) noexcept;

    BlockSource fSource;
    mutable TMutex fMutex;
    Room fRoom;
    std::size_t fLive = 0;
    bool fOwned = true;
};

}  // namespace varn
