// Room in two sizes per doubling (Even, Odd, 2 * Even, 2 * Odd ... bytes,
// Sizes of them), cut one room after the other from blocks that grow from
// 16 KiB to 128 KiB, then of 2 MiB (huge-page size), with room given back
// kept on a free list per size for the next request of its size.  Each
// room given back holds the next one of its list in its first word, so
// every size is at least a pointer.
//
// The owner makes the blocks and frees them (from TakeBlocks): this class
// only cuts and lists, and is not thread-safe.  A new block is wanted when
// neither the free list nor the block being cut has room of the size:
//     ReserveBlock();                       // may throw std::bad_alloc
//     bytes = NextBlockBytes(index);
//     block = <allocate bytes>;
//     StartBlock(block, bytes);             // then Cut(index) succeeds
#pragma once

#include "foundation/LargeBlocks.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace varn {

template <std::size_t Even, std::size_t Odd, int Sizes>
class SizeClassBlocks {
    static_assert(Even >= sizeof(char*) && Odd > Even && Odd < 2 * Even && Sizes > 1);

public:
    struct Block {
        char* start;
        std::size_t bytes;
    };

    static constexpr int kSizes = Sizes;
    static constexpr std::size_t kFirstBlockBytes = std::size_t(16) << 10;
    static constexpr std::size_t kLastSmallBlockBytes = std::size_t(128) << 10;

    static constexpr std::size_t RoomOf(int index) { return (index % 2 == 0 ? Even : Odd) << (index / 2); }
    static constexpr std::size_t kLargestRoom = RoomOf(Sizes - 1);
    // The smallest size that holds bytes (the largest for more).
    static int SizeIndex(std::size_t bytes)
    {
        int index = 0;
        while (index + 1 < Sizes && RoomOf(index) < bytes)
            ++index;
        return index;
    }

    // Room of the size given back earlier, or null.
    char* TakeFree(int index)
    {
        char* room = fFree[index];
        if (room)
            fFree[index] = NextOf(room);
        return room;
    }
    // Room of the size cut from the block being cut, or null when it has
    // too little left.
    char* Cut(int index)
    {
        const std::size_t bytes = RoomOf(index);
        if (fLeft < bytes)
            return nullptr;
        char* room = fNext;
        fNext += bytes;
        fLeft -= bytes;
        return room;
    }
    void Give(char* room, int index)
    {
        NextOf(room) = fFree[index];
        fFree[index] = room;
    }

    // Makes sure StartBlock can list one more block.
    void ReserveBlock() { fBlocks.reserve(fBlocks.size() + 1); }
    // The bytes of the next block for room of the size: twice the last,
    // and past kLastSmallBlockBytes of huge-page size (an owner that needs
    // that much has much more to come).
    std::size_t NextBlockBytes(int index) const
    {
        std::size_t grown = fBlocks.empty() ? kFirstBlockBytes : fBlocks.back().bytes * 2;
        if (grown > kLastSmallBlockBytes)
            grown = kLargeBlockBytes;
        return std::max(grown, RoomOf(index));
    }
    // Lists a new block and cuts from it from now on; what is left of the
    // block cut so far serves the largest room it holds.  ReserveBlock
    // came first.
    void StartBlock(char* block, std::size_t bytes) noexcept
    {
        while (fLeft >= RoomOf(0)) {
            int fits = 0;
            while (fits + 1 < Sizes && RoomOf(fits + 1) <= fLeft)
                ++fits;
            Give(Cut(fits), fits);
        }
        fBlocks.push_back(Block{block, bytes});
        fBlockBytes += bytes;
        fNext = block;
        fLeft = bytes;
    }

    // Takes every block out, for the owner to free, and forgets the room.
    std::vector<Block> TakeBlocks() noexcept
    {
        std::vector<Block> blocks;
        blocks.swap(fBlocks);
        std::fill(std::begin(fFree), std::end(fFree), nullptr);
        fNext = nullptr;
        fLeft = 0;
        fBlockBytes = 0;
        return blocks;
    }
    // The bytes of the blocks room is cut from.
    std::size_t BlockBytes() const { return fBlockBytes; }

private:
    static char*& NextOf(char* room) { return *reinterpret_cast<char**>(room); }

    char* fFree[Sizes] = {};
    std::vector<Block> fBlocks;
    char* fNext = nullptr;
    std::size_t fLeft = 0;
    std::size_t fBlockBytes = 0;
};

}  // namespace varn
