/*
 * Hands out rooms for arrays and takes them back, counting each one in fLive whether it was cut
 * from a block or came from malloc. Under the lock the code only changes the lists and decides
 * what has to go; freeing and deletion follow once the lock is dropped. The storage ends when
 * fOwned is false and fLive is 0, and whichever of Release and GiveRoom completes that pair
 * deletes it.
 */
#include "headers/HeaderListStorage.h"

#include "foundation/LargeBlocks.h"

#include <cstdlib>
#include <new>

namespace varn {

namespace {

const HeaderListStorage::BlockSource kListStorageBlocks = {&AllocateLargeBlock, &FreeLargeBlock};

}  // namespace

HeaderListStorage* HeaderListStorage::Make(const BlockSource* source)
{
    // The source is copied, so the caller's BlockSource need not outlive this call.
    return new HeaderListStorage(source ? *source : kListStorageBlocks);
}

HeaderListStorage::~HeaderListStorage()
{
    FreeBlocks(fRoom.TakeBlocks());
}

void HeaderListStorage::Release() noexcept
{
    bool last = false;
    {
        // The inner scope ends before the delete because the mutex is a member of the object being
        // deleted.
        SMutexLock lock(fMutex);
        fOwned = false;
        last = fLive == 0;
    }
    if (last)
        delete this;
}

void HeaderListStorage::FreeBlocks(const std::vector<Room::Block>& blocks) noexcept
{
    for (const Room::Block& block : blocks)
        fSource.free(block.start, block.bytes);
}

char* HeaderListStorage::TakeRoom(std::size_t size, std::size_t& capacity) noexcept
{
    if (size > kLargestRoom) {
        char* room = static_cast<char*>(std::malloc(size));
        if (!room)
            return nullptr;
        SMutexLock lock(fMutex);
        // Large rooms count too, so one still out keeps the storage and its blocks alive.
        ++fLive;
        capacity = size;
        return room;
    }
    const int index = Room::SizeIndex(size);
    std::size_t blockBytes = 0;
    {
        SMutexLock lock(fMutex);
        char* room = fRoom.TakeFree(index);
        if (!room)
            room = fRoom.Cut(index);
        if (room) {
            ++fLive;
            // The caller gets the whole room, not just what it asked for: a request of 40 bytes
            // reports a capacity of 48. GiveRoom needs this same number back to find the free
            // list.
            capacity = Room::RoomOf(index);
            return room;
        }
        blockBytes = fRoom.NextBlockBytes(index);
    }
    // The new block is made without the lock.
    char* block = nullptr;
    try {
        block = static_cast<char*>(fSource.allocate(blockBytes));
    } catch (...) {
        // No block to be had: the caller reports the memory error.
        return nullptr;
    }
    if (!block)
        return nullptr;
    char* room = nullptr;
    {
        SMutexLock lock(fMutex);
        bool listed = true;
        try {
            fRoom.ReserveBlock();
        } catch (...) {
            // The block cannot be listed: it goes back below, and the
            // caller reports the memory error.
            listed = false;
        }
        if (listed) {
            // Another thread may have started a block meanwhile: what is
            // left of it serves other requests.
            fRoom.StartBlock(block, blockBytes);
            room = fRoom.Cut(index);
            ++fLive;
        }
    }
    if (!room) {
        fSource.free(block, blockBytes);
        return nullptr;
    }
    capacity = Room::RoomOf(index);
    return room;
}

void HeaderListStorage::GiveRoom(char* room, std::size_t capacity) noexcept
{
    if (!room)
        return;
    const bool large = capacity > kLargestRoom;
    std::vector<Room::Block> blocks;
    bool last = false;
    {
        SMutexLock lock(fMutex);
        if (!large)
            fRoom.Give(room, Room::SizeIndex(capacity));
        if (--fLive == 0) {
            // Free rooms lie inside the blocks, so the blocks can go only when no room is out.
            blocks = fRoom.TakeBlocks();
            last = !fOwned;
        }
    }
    if (large)
        std::free(room);
    // Uses fSource, so it has to come before the delete.
    FreeBlocks(blocks);
    if (last)
        delete this;
}

std::size_t HeaderListStorage::LiveRooms() const
{
    SMutexLock lock(fMutex);
    return fLive;
}

std::size_t HeaderListStorage::BlockBytes() const
{
    SMutexLock lock(fMutex);
    return fRoom.BlockBytes();
}

}  // namespace varn
