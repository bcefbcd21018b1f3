#include "headers/FileTreeChildArrays.h"

#include "foundation/LargeBlocks.h"

#include <algorithm>
#include <new>

namespace varn {

int FileTreeChildArrays::SizeIndex(std::int32_t capacity)
{
    int index = 0;
    while (index + 1 < kSizes && CapacityOf(index) < capacity)
        ++index;
    return index;
}

std::int32_t FileTreeChildArrays::CapacityFor(std::int32_t slots)
{
    return CapacityOf(SizeIndex(slots));
}

FileTreeChildArrays::Slot* FileTreeChildArrays::Take(std::int32_t capacity)
{
    const int index = SizeIndex(capacity);
    if (Slot* array = fFree[index]) {
        fFree[index] = reinterpret_cast<Slot*>(array[0]);
        ++fLive;
        return array;
    }
    const std::size_t bytes = std::size_t(CapacityOf(index)) * sizeof(Slot);
    if (fLeft < bytes) {
        // The rest of the block serves the largest arrays it holds, and a
        // new block follows: twice the last, and past kLastSmallBlockBytes
        // of huge-page size (a tree that needs that much has many more
        // files to come).
        while (fLeft >= std::size_t(CapacityOf(0)) * sizeof(Slot)) {
            int fits = 0;
            while (fits + 1 < kSizes && std::size_t(CapacityOf(fits + 1)) * sizeof(Slot) <= fLeft)
                ++fits;
            auto* rest = reinterpret_cast<Slot*>(fNext);
            rest[0] = reinterpret_cast<Slot>(fFree[fits]);
            fFree[fits] = rest;
            const std::size_t cut = std::size_t(CapacityOf(fits)) * sizeof(Slot);
            fNext += cut;
            fLeft -= cut;
        }
        std::size_t grown = fBlocks.empty() ? kFirstBlockBytes : fBlocks.back().bytes * 2;
        if (grown > kLastSmallBlockBytes)
            grown = kLargeBlockBytes;
        const std::size_t blockBytes = std::max(grown, bytes);
        fBlocks.reserve(fBlocks.size() + 1);
        fNext = static_cast<char*>(AllocateLargeBlock(blockBytes));
        fLeft = blockBytes;
        fBlocks.push_back(Block{fNext, blockBytes});
        fBlockBytes += blockBytes;
    }
    auto* array = reinterpret_cast<Slot*>(fNext);
    fNext += bytes;
    fLeft -= bytes;
    ++fLive;
    return array;
}

void FileTreeChildArrays::Give(Slot* array, std::int32_t capacity) noexcept
{
    if (!array)
        return;
    const int index = SizeIndex(capacity);
    array[0] = reinterpret_cast<Slot>(fFree[index]);
    fFree[index] = array;
    if (--fLive == 0)
        Release();
}

void FileTreeChildArrays::Release() noexcept
{
    for (const Block& block : fBlocks)
        FreeLargeBlock(block.start, block.bytes);
    fBlocks.clear();
    std::fill(std::begin(fFree), std::end(fFree), nullptr);
    fNext = nullptr;
    fLeft = 0;
    fLive = 0;
    fBlockBytes = 0;
}

}  // namespace varn
