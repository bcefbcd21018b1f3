#include "foundation/MemoryPoolList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace varn {

namespace {

class SystemHeapSource final : public PoolSource {
public:
    void* Get(std::size_t size) noexcept override
    {
        void* block = nullptr;
        if (posix_memalign(&block, 16, size) != 0)
            return nullptr;
        return block;
    }
    void Put(void* block) noexcept override { std::free(block); }
};

char* Bytes(void* p)
{
    return static_cast<char*>(p);
}

constexpr std::size_t kUnit = 16;   // chunks and free blocks start on it
constexpr std::size_t kNone = SIZE_MAX;

constexpr std::uint64_t Bit(std::size_t i)
{
    return std::uint64_t(1) << i;
}
// Bits 0..i.
constexpr std::uint64_t UpTo(std::size_t i)
{
    return i == 63 ? ~std::uint64_t(0) : Bit(i + 1) - 1;
}
// Bits i..63.
constexpr std::uint64_t From(std::size_t i)
{
    return ~std::uint64_t(0) << i;
}
std::size_t Highest(std::uint64_t word)
{
    return 63 - std::size_t(__builtin_clzll(word));
}
std::size_t Lowest(std::uint64_t word)
{
    return std::size_t(__builtin_ctzll(word));
}

}  // namespace

// The free blocks of one pool.  Their starts are a set of unit indexes with
// a second level (one bit per non-empty word), so that the nearest start
// below or above an index is found in a few word scans however large the
// pool.  Over the words lies a max tree: each leaf holds the largest free
// size starting in its word's 64 units (0 for none), each inner node the
// larger of its children's, so the lowest word holding a block of at least
// a given size is found by one descent from the root.  The sizes are read
// from the free blocks themselves; the owner reports every block that was
// set or grew (Raised) and every one that was cleared or shrank (Lowered),
// once the blocks are in their new state.  The leaves are always exact; a
// lowered leaf updates the nodes above it only when another leaf goes down
// or a search begins, so that carving the same block again and again costs
// no climb each time.
class MemoryPoolList::FreeIndex {
public:
    FreeIndex(const char* base, std::size_t units)
        : fBase(base), fWords((units + 63) / 64), fSummary((fWords.size() + 63) / 64)
    {
        while (fLeaves < fWords.size())
            fLeaves *= 2;
        fMax.assign(2 * fLeaves, 0);
    }

    bool Test(std::size_t i) const { return fWords[i / 64] & Bit(i % 64); }
    void Set(std::size_t i)
    {
        fWords[i / 64] |= Bit(i % 64);
        fSummary[i / 4096] |= Bit(i / 64 % 64);
    }
    void Clear(std::size_t i)
    {
        std::uint64_t& word = fWords[i / 64];
        word &= ~Bit(i % 64);
        if (!word)
            fSummary[i / 4096] &= ~Bit(i / 64 % 64);
    }

    // After the block at unit i was set or grew.
    void Raised(std::size_t i)
    {
        const std::uint64_t size = SizeAt(i);
        for (std::size_t node = fLeaves + i / 64; node > 0 && fMax[node] < size; node /= 2)
            fMax[node] = size;
    }

    // After the block at unit i, formerly of oldSize bytes, was cleared or
    // shrank: only when it was the largest of its word does anything change.
    void Lowered(std::size_t i, std::uint64_t oldSize)
    {
        const std::size_t w = i / 64;
        std::size_t node = fLeaves + w;
        if (fMax[node] != oldSize)
            return;
        std::uint64_t largest = 0;
        for (std::uint64_t bits = fWords[w]; bits; bits &= bits - 1)
            largest = std::max(largest, SizeAt(w * 64 + Lowest(bits)));
        if (fMax[node] == largest)
            return;
        fMax[node] = largest;
        // The nodes above wait until a search needs them: a pool filling up
        // shrinks the same block many times in a row.
        if (fPending != w) {
            Settle();
            fPending = w;
        }
    }

    // At least the size of the pool's largest free block (exactly it while
    // no leaf is pending).
    std::uint64_t Bound() const { return fMax[1]; }

    // The start of the lowest free block of at least size bytes, or kNone.
    std::size_t FirstFit(std::uint64_t size)
    {
        Settle();
        if (fMax[1] < size)
            return kNone;
        std::size_t node = 1;
        while (node < fLeaves)
            node = fMax[2 * node] >= size ? 2 * node : 2 * node + 1;
        const std::size_t w = node - fLeaves;
        for (std::uint64_t bits = fWords[w]; bits; bits &= bits - 1) {
            const std::size_t unit = w * 64 + Lowest(bits);
            if (SizeAt(unit) >= size)
                return unit;
        }
        return kNone;   // not reached while the tree matches the blocks
    }

    // The largest member below i, or kNone.
    std::size_t Below(std::size_t i) const
    {
        if (i == 0)
            return kNone;
        const std::size_t j = i - 1;
        if (std::uint64_t bits = fWords[j / 64] & UpTo(j % 64))
            return j / 64 * 64 + Highest(bits);
        std::size_t w = j / 64;   // look at the words below w
        if (w == 0)
            return kNone;
        --w;
        for (std::size_t s = w / 64;; --s) {
            std::uint64_t bits = fSummary[s] & (s == w / 64 ? UpTo(w % 64) : ~std::uint64_t(0));
            if (bits) {
                const std::size_t word = s * 64 + Highest(bits);
                return word * 64 + Highest(fWords[word]);
            }
            if (s == 0)
                return kNone;
        }
    }

    // The smallest member at or above i, or kNone.
    std::size_t AtOrAbove(std::size_t i) const
    {
        if (i / 64 >= fWords.size())
            return kNone;
        if (std::uint64_t bits = fWords[i / 64] & From(i % 64))
            return i / 64 * 64 + Lowest(bits);
        const std::size_t w = i / 64 + 1;   // look at the words from w up
        if (w >= fWords.size())
            return kNone;
        for (std::size_t s = w / 64; s < fSummary.size(); ++s) {
            std::uint64_t bits = fSummary[s] & (s == w / 64 ? From(w % 64) : ~std::uint64_t(0));
            if (bits) {
                const std::size_t word = s * 64 + Lowest(bits);
                return word * 64 + Lowest(fWords[word]);
            }
        }
        return kNone;
    }

private:
    // Brings the nodes above the pending leaf up to date.
    void Settle()
    {
        if (fPending == kNone)
            return;
        for (std::size_t node = (fLeaves + fPending) / 2; node > 0; node /= 2)
            fMax[node] = std::max(fMax[2 * node], fMax[2 * node + 1]);
        fPending = kNone;
    }

    std::uint64_t SizeAt(std::size_t unit) const
    {
        return reinterpret_cast<const FreeBlock*>(fBase + unit * kUnit)->size;
    }

    const char* fBase;
    std::vector<std::uint64_t> fWords;
    std::vector<std::uint64_t> fSummary;
    std::size_t fLeaves = 1;
    std::vector<std::uint64_t> fMax;   // fMax[1] is the root; leaves from fLeaves
    // The word whose leaf went down last without its nodes above following
    // (they may hold more than their children, never less), or kNone.
    std::size_t fPending = kNone;
};

PoolSource& PoolSource::SystemHeap()
{
    static SystemHeapSource heap;
    return heap;
}

MemoryPoolList::MemoryPoolList(PoolSource& source) : fSource(source) {}

MemoryPoolList::~MemoryPoolList()
{
    ReleaseAll();
}

void* MemoryPoolList::AddPool(std::size_t size) noexcept
{
    if (size < kSmallestPool)
        return nullptr;
    void* block = fSource.Get(size);
    if (!block)
        return nullptr;
    if (reinterpret_cast<std::uintptr_t>(block) % kUnit != 0) {
        fSource.Put(block);
        return nullptr;
    }
    Indexed* indexed;
    try {
        auto free = std::make_unique<FreeIndex>(Bytes(block), (size + kUnit - 1) / kUnit);
        fByAge.reserve(fByAge.size() + 1);
        fRoom.reserve(fRoom.size() + 1);
        indexed = &fIndex.emplace(reinterpret_cast<std::uintptr_t>(block),
                                  Indexed{static_cast<Pool*>(block), std::move(free), fFirstIndexed, fByAge.size()})
                       .first->second;
    } catch (const std::bad_alloc&) {
        fSource.Put(block);
        return nullptr;
    }
    auto* first = new (Bytes(block) + kPoolHeaderSize) FreeBlock{nullptr, size - kPoolHeaderSize};
    fFirst = new (block) Pool{fFirst, size, 0, first};
    fFirstIndexed = indexed;
    indexed->free->Set(kPoolHeaderSize / kUnit);
    indexed->free->Raised(kPoolHeaderSize / kUnit);
    fByAge.push_back(indexed);
    fRoom.push_back(Room(*indexed));
    return block;
}

void MemoryPoolList::SetSearchByWalk(bool on) noexcept
{
    fSearchByWalk = on;
    for (const Indexed* indexed : fByAge)
        if (indexed)
            UpdateRoom(*indexed);
}

std::uint64_t MemoryPoolList::Room(const Indexed& indexed) const noexcept
{
    if (fSearchByWalk)
        return indexed.pool->size - indexed.pool->inUse;
    return indexed.free->Bound();
}

MemoryPoolList::Indexed* MemoryPoolList::Find(const char* address) noexcept
{
    const auto key = reinterpret_cast<std::uintptr_t>(address);
    auto it = fIndex.upper_bound(key);
    if (it == fIndex.begin())
        return nullptr;
    --it;
    // Both ends of the pool's range count as inside.
    return key - it->first <= it->second.pool->size ? &it->second : nullptr;
}

void* MemoryPoolList::Allocate(std::size_t s) noexcept
{
    const std::uint64_t cost = std::uint64_t(s) + 32;
    if (cost < s)
        return nullptr;
    // Newest first, as the list runs; a pool whose room is below the cost
    // would refuse the request at once.
    for (std::size_t i = fByAge.size(); i-- > 0;) {
        if (fRoom[i] < cost || !fByAge[i])
            continue;
        void* chunk = Carve(*fByAge[i], s);
        UpdateRoom(*fByAge[i]);
        if (chunk)
            return chunk;
    }
    return nullptr;
}

void* MemoryPoolList::AllocateFrom(void* pool, std::size_t s) noexcept
{
    auto it = fIndex.find(reinterpret_cast<std::uintptr_t>(pool));
    if (it == fIndex.end())
        return nullptr;
    void* chunk = Carve(it->second, s);
    UpdateRoom(it->second);
    return chunk;
}

void* MemoryPoolList::Carve(Indexed& indexed, std::size_t s) noexcept
{
    const std::uint64_t cost = std::uint64_t(s) + 32;
    if (cost < s)
        return nullptr;
    Pool* pool = indexed.pool;
    FreeIndex& free = *indexed.free;
    char* base = Bytes(pool);

    // First fit in address order: the lowest free block of cost bytes or
    // more.
    FreeBlock* block = nullptr;
    if (fSearchByWalk) {
        if (pool->size - pool->inUse < cost)
            return nullptr;
        for (block = pool->firstFree; block && block->size < cost; block = block->next) {
        }
    } else if (free.Bound() < cost) {
        return nullptr;   // no block of the pool is large enough
    } else if (pool->firstFree && pool->firstFree->size >= cost) {
        block = pool->firstFree;   // the usual case while a pool fills
    } else {
        const std::size_t unit = free.FirstFit(cost);
        if (unit != kNone)
            block = reinterpret_cast<FreeBlock*>(base + unit * kUnit);
    }
    if (!block)
        return nullptr;
    const std::size_t unit = std::size_t(Bytes(block) - base) / kUnit;

    char* chunk;
    std::uint64_t chunkSize;
    if (block->size < cost + 16) {
        // Too small to leave a free block behind: take it whole.
        const std::size_t belowUnit = free.Below(unit);
        FreeBlock** link =
            belowUnit == kNone ? &pool->firstFree : &reinterpret_cast<FreeBlock*>(base + belowUnit * kUnit)->next;
        *link = block->next;
        chunk = Bytes(block);
        chunkSize = block->size;
        free.Clear(unit);
        free.Lowered(unit, chunkSize);
    } else {
        // From the top of the block, starting on a 16-byte boundary; the
        // block keeps its start and loses cost bytes, and the 0 to 15
        // bytes between the two belong to neither.
        char* end = Bytes(block) + block->size;
        auto start = reinterpret_cast<std::uintptr_t>(end - cost);
        start = (start + kUnit - 1) & ~std::uintptr_t(kUnit - 1);
        chunk = reinterpret_cast<char*>(start);
        chunkSize = std::uint64_t(end - chunk);
        block->size -= cost;
        free.Lowered(unit, block->size + cost);
    }
    pool->inUse += chunkSize;
    std::memcpy(chunk, &chunkSize, sizeof chunkSize);
    return chunk;
}

void MemoryPoolList::Free(void* chunkStart, std::uint64_t size) noexcept
{
    char* chunk = Bytes(chunkStart);
    Indexed* indexed = Find(chunk);
    if (!indexed)
        return;
    Pool* pool = indexed->pool;
    FreeIndex& starts = *indexed->free;
    char* base = Bytes(pool);
    const std::size_t offset = std::size_t(chunk - base);
    // Chunks start on the unit past the header, and end inside the pool.
    if (offset % kUnit != 0 || offset < kPoolHeaderSize || size < sizeof(FreeBlock) ||
        size > pool->size - offset)
        return;
    const std::size_t unit = offset / kUnit;
    char* chunkEnd = chunk + size;

    // The nearest free blocks below and above; one that overlaps the chunk
    // means the chunk was freed already.
    if (starts.Test(unit))
        return;
    const std::size_t belowUnit = starts.Below(unit);
    FreeBlock* below = belowUnit == kNone ? nullptr : reinterpret_cast<FreeBlock*>(base + belowUnit * kUnit);
    if (below && Bytes(below) + below->size > chunk)
        return;
    const std::size_t aboveUnit = starts.AtOrAbove(unit + 1);
    FreeBlock* above = aboveUnit == kNone ? nullptr : reinterpret_cast<FreeBlock*>(base + aboveUnit * kUnit);
    if (above && Bytes(above) < chunkEnd)
        return;

    FreeBlock* lower = below && Bytes(below) + below->size == chunk ? below : nullptr;
    FreeBlock* upper = above && Bytes(above) == chunkEnd ? above : nullptr;
    FreeBlock** link = below ? &below->next : &pool->firstFree;   // *link is above

    pool->inUse = pool->inUse > size ? pool->inUse - size : 0;

    if (lower && upper) {
        const std::uint64_t upperSize = upper->size;
        lower->size += size + upperSize;
        lower->next = upper->next;
        starts.Clear(aboveUnit);
        starts.Raised(belowUnit);
        starts.Lowered(aboveUnit, upperSize);
    } else if (lower) {
        lower->size += size;
        starts.Raised(belowUnit);
    } else if (upper) {
        const std::uint64_t upperSize = upper->size;
        *link = new (chunk) FreeBlock{upper->next, size + upperSize};
        starts.Clear(aboveUnit);
        starts.Set(unit);
        starts.Raised(unit);
        starts.Lowered(aboveUnit, upperSize);
    } else {
        *link = new (chunk) FreeBlock{*link, size};
        starts.Set(unit);
        starts.Raised(unit);
    }

    UpdateRoom(*indexed);
    if (pool->inUse == 0)
        ReleasePool(pool);
}

void MemoryPoolList::ReleasePool(void* target) noexcept
{
    // The two lists run in the same order.
    Indexed** entry = &fFirstIndexed;
    for (Pool** link = &fFirst; *link; link = &(*link)->next, entry = &(*entry)->next) {
        if (*link == target) {
            const std::size_t order = (*entry)->order;
            fByAge[order] = nullptr;
            fRoom[order] = 0;
            *link = (*link)->next;
            *entry = (*entry)->next;
            fIndex.erase(reinterpret_cast<std::uintptr_t>(target));
            fSource.Put(target);
            // Released pools leave gaps; close them once they are the most.
            if (fIndex.size() * 2 < fByAge.size()) {
                std::size_t kept = 0;
                for (std::size_t i = 0; i < fByAge.size(); ++i) {
                    if (Indexed* indexed = fByAge[i]) {
                        indexed->order = kept;
                        fByAge[kept] = indexed;
                        fRoom[kept++] = fRoom[i];
                    }
                }
                fByAge.resize(kept);
                fRoom.resize(kept);
            }
            return;
        }
    }
}

void MemoryPoolList::ReleaseAll() noexcept
{
    while (fFirst) {
        Pool* next = fFirst->next;
        fSource.Put(fFirst);
        fFirst = next;
    }
    fFirstIndexed = nullptr;
    fIndex.clear();
    fByAge.clear();
    fRoom.clear();
}

std::uint64_t MemoryPoolList::FreeSpace() const noexcept
{
    std::uint64_t total = 0;
    for (const Pool* pool = fFirst; pool; pool = pool->next)
        total += pool->size - pool->inUse;
    return total;
}

std::vector<MemoryPoolList::PoolInfo> MemoryPoolList::Describe() const
{
    std::vector<PoolInfo> pools;
    for (const Pool* pool = fFirst; pool; pool = pool->next) {
        PoolInfo info{pool, pool->size, pool->inUse, {}};
        for (const FreeBlock* block = pool->firstFree; block; block = block->next)
            info.freeBlocks.push_back(
                {std::size_t(reinterpret_cast<const char*>(block) - reinterpret_cast<const char*>(pool)),
                 block->size});
        pools.push_back(std::move(info));
    }
    return pools;
}

}  // namespace varn
