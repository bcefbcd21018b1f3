// The pool machinery shared by the small-block allocator and the per-list
// arenas (CPooledMemoryMgr).
//
// A pool is one block from the system heap.  Its first 32 bytes are its
// header (next pool, pool size, bytes in use, first free block); the rest is
// divided into chunks and free blocks.  A free block starts with the pointer
// to the next free block and its own size; free blocks are chained in
// ascending address order.  A chunk starts on a 16-byte boundary with an
// 8-byte header holding its size (header included); its user receives the
// address just after the header, which is therefore 8 bytes past a 16-byte
// boundary (good for any type with alignof <= 8).
//
// A request of size s (already rounded by the caller, header included) costs
// s + 32 bytes of a free block: first fit in address order, carved from the
// top of the block, or the whole block when less than s + 48 bytes.  A pool
// whose bytes in use drop to 0 goes back to the system heap at once.
//
// Beside the pools the list keeps, off the pools' own bytes, an address
// index of the pools and, for each pool, a bitmap of its free-block starts
// and a tree holding the largest free size over each run of 64 units (a unit
// is 16 bytes).  Returning a chunk finds its pool and its free neighbours
// without walking the pool list or the free chain, and the first fitting
// free block is found by descending the tree to the lowest run that holds
// one, without walking the free chain either; a pool whose largest free
// block is too small is passed over at once.  (Walking would cost time
// quadratic in the number of chunks once the chain is long: freeing a run in
// rising address order, or refilling a list after many deletions.)  The
// block found is the one the walk would find, so the pools' contents do not
// depend on the index.
//
// Not thread-safe: the owner serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace varn {

// Where pools and large blocks come from.  The system heap in the program;
// tests put a double in its place to refuse chosen sizes.
class PoolSource {
public:
    virtual ~PoolSource() = default;
    // A block of size bytes aligned to 16, or null when refused.
    virtual void* Get(std::size_t size) noexcept = 0;
    virtual void Put(void* block) noexcept = 0;

    static PoolSource& SystemHeap();
};

class MemoryPoolList {
public:
    static constexpr std::size_t kPoolHeaderSize = 32;
    static constexpr std::size_t kChunkHeaderSize = 8;
    // The smallest pool that holds a free block.
    static constexpr std::size_t kSmallestPool = kPoolHeaderSize + 16;

    explicit MemoryPoolList(PoolSource& source);
    ~MemoryPoolList();

    MemoryPoolList(const MemoryPoolList&) = delete;
    MemoryPoolList& operator=(const MemoryPoolList&) = delete;

    // Adds a pool of exactly size bytes at the head of the list.  Null when
    // the source (or the memory for the pool's index) is refused, or size is
    // below kSmallestPool.
    void* AddPool(std::size_t size) noexcept;

    // A chunk for request size s from the pools in list order (newest
    // first); returns the chunk's start (its header), or null when no pool
    // has room.
    void* Allocate(std::size_t s) noexcept;
    // The same from one pool of the list only.
    void* AllocateFrom(void* pool, std::size_t s) noexcept;

    // Returns a chunk (addressed by its header) of the given size to the
    // pool that contains it; a chunk in no pool, or one that is already
    // free, is ignored.  An emptied pool is released.
    void Free(void* chunk, std::uint64_t size) noexcept;

    // Unlinks one pool and returns it to the source without visiting its
    // chunks.
    void ReleasePool(void* pool) noexcept;
    // Returns every pool to the source without visiting the chunks.
    void ReleaseAll() noexcept;

    // Sum over the pools of pool size - bytes in use.
    std::uint64_t FreeSpace() const noexcept;

    // A read-only picture of the pools, newest first, for diagnostics.
    struct FreeBlockInfo {
        std::size_t offset;   // from the pool's start
        std::uint64_t size;
    };
    struct PoolInfo {
        const void* start;
        std::uint64_t size;
        std::uint64_t inUse;
        std::vector<FreeBlockInfo> freeBlocks;
    };
    std::vector<PoolInfo> Describe() const;

    // For checking the index: when on, Allocate and AllocateFrom find their
    // block by walking the free chains from their starts, as plainly as
    // possible; the index is kept up to date either way.
    void SetSearchByWalk(bool on) noexcept;

private:
    struct FreeBlock {
        FreeBlock* next;
        std::uint64_t size;
    };
    struct Pool {
        Pool* next;
        std::uint64_t size;
        std::uint64_t inUse;
        FreeBlock* firstFree;
    };
    static_assert(sizeof(Pool) == kPoolHeaderSize);
    static_assert(sizeof(FreeBlock) == 16);

    class FreeIndex;   // the free blocks of one pool by 16-byte unit
    struct Indexed {
        Pool* pool;
        std::unique_ptr<FreeIndex> free;
        Indexed* next;   // the next pool's entry, in list order
        std::size_t order;   // the pool's place in fByAge
    };

    void* Carve(Indexed& indexed, std::size_t s) noexcept;
    // The most a request may cost for Carve to look into the pool (it
    // refuses dearer ones at once), kept in fRoom after every change.
    std::uint64_t Room(const Indexed& indexed) const noexcept;
    void UpdateRoom(const Indexed& indexed) noexcept { fRoom[indexed.order] = Room(indexed); }
    Indexed* Find(const char* address) noexcept;

    PoolSource& fSource;
    Pool* fFirst = nullptr;                      // newest first
    Indexed* fFirstIndexed = nullptr;            // fFirst's entry; same order
    std::map<std::uintptr_t, Indexed> fIndex;    // by start address
    // The pools oldest first (null once released) and their room side by
    // side, so that Allocate passes over full pools without touching them.
    std::vector<Indexed*> fByAge;
    std::vector<std::uint64_t> fRoom;
    bool fSearchByWalk = false;
};

}  // namespace varn
