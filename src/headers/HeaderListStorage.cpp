#include "headers/HeaderListStorage.h"

#include "foundation/LargeBlocks.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace varn {

namespace {

const HeaderListStorage::BlockSource kListStorageBlocks = {&AllocateLargeBlock, &FreeLargeBlock};

char*& NextListRoom(char* room)
{
    return *reinterpret_cast<char**>(room);
}

}  // namespace

HeaderListStorage* HeaderListStorage::Make(const BlockSource* source)
{
    return new HeaderListStorage(source ? *source : kListStorageBlocks);
}

HeaderListStorage::~HeaderListStorage()
{
    std::vector<Block> blocks = TakeBlocksLocked();
    FreeBlocks(blocks);
}

void HeaderListStorage::Release() noexcept
{
    bool last = false;
    {
        SMutexLock lock(fMutex);
        fOwned = false;
        last = fLive == 0;
    }
    if (last)
        delete this;
}

int HeaderListStorage::SizeIndex(std::size_t size)
{
    int index = 0;
    while (index + 1 < kSizes && RoomOf(index) < size)
        ++index;
    return index;
}

std::size_t HeaderListStorage::RoomFor(std::size_t size)
{
    return RoomOf(SizeIndex(size));
}

char* HeaderListStorage::CutLocked(int index)
{
    const std::size_t bytes = RoomOf(index);
    if (fLeft < bytes)
        return nullptr;
    char* room = fNext;
    fNext += bytes;
    fLeft -= bytes;
    return room;
}

void HeaderListStorage::RetireRestLocked()
{
    while (fLeft >= RoomOf(0)) {
        int fits = 0;
        while (fits + 1 < kSizes && RoomOf(fits + 1) <= fLeft)
            ++fits;
        char* room = CutLocked(fits);
        NextListRoom(room) = fFree[fits];
        fFree[fits] = room;
    }
    fNext = nullptr;
    fLeft = 0;
}

std::vector<HeaderListStorage::Block> HeaderListStorage::TakeBlocksLocked()
{
    std::vector<Block> blocks;
    blocks.swap(fBlocks);
    std::fill(std::begin(fFree), std::end(fFree), nullptr);
    fNext = nullptr;
    fLeft = 0;
    fBlockBytes = 0;
    return blocks;
}

void HeaderListStorage::FreeBlocks(std::vector<Block>& blocks) noexcept
{
    for (const Block& block : blocks)
        fSource.free(block.start, block.bytes);
    blocks.clear();
}

char* HeaderListStorage::TakeRoom(std::size_t size, std::size_t& capacity) noexcept
{
    if (size > kLargestRoom) {
        char* room = static_cast<char*>(std::malloc(size));
        if (!room)
            return nullptr;
        SMutexLock lock(fMutex);
        ++fLive;
        capacity = size;
        return room;
    }
    const int index = SizeIndex(size);
    const std::size_t bytes = RoomOf(index);
    std::size_t blockBytes = 0;
    {
        SMutexLock lock(fMutex);
        char* room = fFree[index];
        if (room)
            fFree[index] = NextListRoom(room);
        else
            room = CutLocked(index);
        if (room) {
            ++fLive;
            capacity = bytes;
            return room;
        }
        // A new block, made without the lock: twice the last, and past
        // kLastSmallBlockBytes of huge-page size (lists that need that
        // much have many more headers to come).
        std::size_t grown = fBlocks.empty() ? kFirstBlockBytes : fBlocks.back().bytes * 2;
        if (grown > kLastSmallBlockBytes)
            grown = kLargeBlockBytes;
        blockBytes = std::max(grown, bytes);
    }
    char* block = nullptr;
    try {
        block = static_cast<char*>(fSource.allocate(blockBytes));
    } catch (...) {
        return nullptr;
    }
    if (!block)
        return nullptr;
    bool listed = false;
    char* room = nullptr;
    {
        SMutexLock lock(fMutex);
        try {
            fBlocks.push_back(Block{block, blockBytes});
            listed = true;
        } catch (...) {
        }
        if (listed) {
            // What is left of the block cut so far serves the largest room
            // it holds; the new block is cut from now on.
            fBlockBytes += blockBytes;
            RetireRestLocked();
            fNext = block;
            fLeft = blockBytes;
            room = CutLocked(index);
            ++fLive;
        }
    }
    if (!listed) {
        fSource.free(block, blockBytes);
        return nullptr;
    }
    capacity = bytes;
    return room;
}

void HeaderListStorage::GiveRoom(char* room, std::size_t capacity) noexcept
{
    if (!room)
        return;
    const bool large = capacity > kLargestRoom;
    std::vector<Block> blocks;
    bool last = false;
    {
        SMutexLock lock(fMutex);
        if (!large) {
            const int index = SizeIndex(capacity);
            NextListRoom(room) = fFree[index];
            fFree[index] = room;
        }
        if (--fLive == 0) {
            blocks = TakeBlocksLocked();
            last = !fOwned;
        }
    }
    if (large)
        std::free(room);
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
    return fBlockBytes;
}

}  // namespace varn
