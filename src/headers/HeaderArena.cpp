#include "headers/HeaderArena.h"

#include "foundation/LargeBlocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace varn {

namespace {

// Blocks double up to this size, which large lists fill with huge pages.
constexpr std::size_t kLargestBlock = kLargeBlockBytes;

}  // namespace

HeaderArena::HeaderArena()
{
    std::fill(std::begin(fKindOf), std::end(fKindOf), std::int16_t(-1));
}

HeaderArena::~HeaderArena()
{
    ReleaseAll();
}

void HeaderArena::ReleaseAll()
{
    for (const Block& block : fBlocks)
        FreeLargeBlock(block.start, std::size_t(block.end - block.start));
    fBlocks.clear();
    fKinds.clear();
    std::fill(std::begin(fKindOf), std::end(fKindOf), std::int16_t(-1));
    fReserved = 0;
}

std::uint32_t HeaderArena::KindFor(std::size_t unit)
{
    // Texts have slot 0; objects (multiples of 8) slot unit / 8.
    std::int16_t& slot = fKindOf[unit / 8];
    if (slot < 0) {
        fKinds.emplace_back();
        fKinds.back().unit = unit;
        slot = std::int16_t(fKinds.size() - 1);
    }
    return std::uint32_t(slot);
}

char* HeaderArena::Carve(std::uint32_t kindIndex, std::size_t bytes, std::size_t align)
{
    Kind& kind = fKinds[kindIndex];
    kind.carved += bytes;
    if (kind.next && std::size_t(kind.end - kind.next) >= bytes) {
        char* place = kind.next;
        kind.next += bytes;
        return place;
    }
    // A new block: growing sizes, and one of its own for an outsized text.
    std::size_t size = kind.nextBlockSize;
    if (kind.nextBlockSize < kLargestBlock)
        kind.nextBlockSize *= 2;
    const bool own = bytes > size / 4;
    if (own)
        size = (bytes + align - 1) / align * align;
    char* start = static_cast<char*>(AllocateLargeBlock(size));
    fReserved += size;
    kind.reserved += size;
    const Block block{start, start + size, kindIndex};
    fBlocks.insert(std::upper_bound(fBlocks.begin(), fBlocks.end(), block,
                                    [](const Block& a, const Block& b) { return a.start < b.start; }),
                   block);
    if (own)
        return start;
    kind.next = start + bytes;
    kind.end = start + size;
    return start;
}

void* HeaderArena::AllocateObject(std::size_t size)
{
    if (size == 0 || size > kLargestObject)
        return nullptr;
    const std::size_t unit = (size + 7) & ~std::size_t(7);
    const std::uint32_t kindIndex = KindFor(unit);
    Kind& kind = fKinds[kindIndex];
    if (void* recycled = kind.freeObjects) {
        std::memcpy(&kind.freeObjects, recycled, sizeof(void*));
        return recycled;
    }
    return Carve(kindIndex, unit, 8);
}

char* HeaderArena::AllocateText(std::size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    const std::uint32_t kindIndex = KindFor(0);
    Kind& kind = fKinds[kindIndex];
    if (bytes <= kRecycledTextLength && bytes < kind.freeTexts.size() && !kind.freeTexts[bytes].empty()) {
        char* recycled = kind.freeTexts[bytes].back();
        kind.freeTexts[bytes].pop_back();
        return recycled;
    }
    return Carve(kindIndex, bytes, 1);
}

void HeaderArena::AdoptTexts(char* start, std::size_t bytes)
{
    if (!start || bytes == 0)
        return;
    const Block block{start, start + bytes, KindFor(0)};
    fBlocks.insert(std::upper_bound(fBlocks.begin(), fBlocks.end(), block,
                                    [](const Block& a, const Block& b) { return a.start < b.start; }),
                   block);
    fReserved += bytes;
    fKinds[block.kind].carved += bytes;
    fKinds[block.kind].reserved += bytes;
}

void HeaderArena::AdoptBlocks(HeaderArena& other)
{
    if (&other == this)
        return;
    // Each kind of the other arena maps to this arena's kind of the same
    // unit; what it carved and reserved so far is counted here from now on.
    std::vector<std::uint32_t> kindMap(other.fKinds.size());
    for (std::size_t k = 0; k < other.fKinds.size(); ++k) {
        Kind& from = other.fKinds[k];
        kindMap[k] = KindFor(from.unit);
        Kind& to = fKinds[kindMap[k]];
        to.carved += from.carved;
        to.reserved += from.reserved;
        from.carved = 0;
        from.reserved = 0;
    }
    std::vector<Block> adopted;
    adopted.reserve(other.fBlocks.size());
    for (const Block& block : other.fBlocks)
        adopted.push_back(Block{block.start, block.end, kindMap[block.kind]});
    const auto byStart = [](const Block& a, const Block& b) { return a.start < b.start; };
    const std::size_t middle = fBlocks.size();
    fBlocks.insert(fBlocks.end(), adopted.begin(), adopted.end());
    std::inplace_merge(fBlocks.begin(), fBlocks.begin() + std::ptrdiff_t(middle), fBlocks.end(), byStart);
    fReserved += other.fReserved;
    other.fReserved = 0;
    other.fBlocks.clear();
}

std::vector<HeaderArena::KindUse> HeaderArena::Usage() const
{
    std::vector<KindUse> use;
    for (const Kind& kind : fKinds)
        use.push_back({kind.unit, kind.carved, kind.reserved});
    return use;
}

const HeaderArena::Block* HeaderArena::Find(const void* address) const
{
    const char* p = static_cast<const char*>(address);
    auto it = std::upper_bound(fBlocks.begin(), fBlocks.end(), p,
                               [](const char* value, const Block& b) { return value < b.start; });
    if (it == fBlocks.begin())
        return nullptr;
    --it;
    return p < it->end ? &*it : nullptr;
}

bool HeaderArena::Holds(const void* address) const
{
    return address && Find(address) != nullptr;
}

bool HeaderArena::Free(void* address)
{
    if (!address)
        return false;
    const Block* block = Find(address);
    if (!block)
        return false;
    Kind& kind = fKinds[block->kind];
    if (kind.unit != 0) {
        std::memcpy(address, &kind.freeObjects, sizeof(void*));
        kind.freeObjects = address;
        return true;
    }
    // A text: what it still holds (up to its NUL) can serve a text of that
    // length again.
    char* text = static_cast<char*>(address);
    const std::size_t bytes = ::strnlen(text, std::size_t(block->end - text)) + 1;
    if (bytes <= kRecycledTextLength && text + bytes <= block->end) {
        if (kind.freeTexts.size() <= bytes)
            kind.freeTexts.resize(bytes + 1);
        kind.freeTexts[bytes].push_back(text);
    }
    return true;
}

}  // namespace varn
