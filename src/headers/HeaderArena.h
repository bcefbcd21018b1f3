// The bump arena a header list keeps its headers, tree entries and texts in.
//
// A binaries group holds millions of headers of a few hundred bytes each,
// every one with half a dozen short texts.  A general pool charges each
// chunk its header, rounding and free-block bookkeeping (some 40 bytes);
// here a text costs its own bytes and its NUL, and an object its size
// rounded to 8.  Blocks come from the heap in growing sizes (4 KB up to
// 1 MB, then 2 MB of huge pages) and each serves one kind only: texts, or
// objects of one size.
//
// Freed objects go on a free list of their size and are handed out again;
// freed texts of up to kRecycledTextLength bytes go on a list of their
// length (the length of the text they still hold, plus its NUL) and serve
// the next text of that length.  Longer freed texts stay dead until the
// arena is released.  Everything goes back to the heap at once with
// ReleaseAll or the destructor; addresses never move before that, so a
// header keeps its address while it lives.
//
// Blocks of the largest size (huge pages) are made ready ahead, on two
// threads of their own, once arenas take them: the first write to fresh
// memory makes the kernel clear it, a fifth of the time of building a large
// list on the thread that builds it.  The ready blocks are shared by every
// arena; the few not taken go back to the system when a large load or
// ingest ends (ReleaseReadyBlocks) or after a second without demand.
//
// Not thread-safe: the owning list serialises every call under its pool
// mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varn {

class HeaderArena {
public:
    // Objects above this size are left to the caller's pool.
    static constexpr std::size_t kLargestObject = 1024;
    static constexpr std::size_t kRecycledTextLength = 256;

    HeaderArena();
    ~HeaderArena();
    HeaderArena(const HeaderArena&) = delete;
    HeaderArena& operator=(const HeaderArena&) = delete;

    // Room for one object of size bytes (8-byte aligned); null when size is
    // 0 or above kLargestObject.  Throws std::bad_alloc when the heap is
    // exhausted.
    void* AllocateObject(std::size_t size);
    // Room for bytes bytes of text (unaligned).
    char* AllocateText(std::size_t bytes);
    // Makes the kind of objects of size bytes (0: texts) take blocks of the
    // largest size from its next block on, rather than doubling up to
    // them: for an arena that will surely fill several of them (a thread
    // reading a large share of a header file), whose first megabytes would
    // otherwise come in small blocks of the heap, a page fault per 4 KB.
    void StartLarge(std::size_t size);
    // Takes over a block of texts made with AllocateLargeBlock(bytes); its
    // texts are then the arena's (Holds, Free) and it goes back with the
    // others.
    void AdoptTexts(char* start, std::size_t bytes);
    // Takes over every block other took so far (Holds and Free answer for
    // them here from now on, and they go back with this arena's blocks).
    // Other goes on handing out the rest of its current blocks and the
    // objects and texts on its free lists; a block it takes later is its
    // own until the next call.  For the arenas of threads that read a
    // header file beside the loading thread; neither arena may be in use
    // by another thread meanwhile.
    void AdoptBlocks(HeaderArena& other);
    // Takes back a block this arena handed out; false (and nothing done)
    // for any other address.
    bool Free(void* block);
    // Whether the address lies in one of the arena's blocks.
    bool Holds(const void* address) const;
    // Returns every block to the heap.
    void ReleaseAll();
    // Returns the blocks made ready ahead and not taken (see above); the
    // next block of the largest size an arena takes starts the making
    // again.  Thread-safe.
    static void ReleaseReadyBlocks();
    // How many ready blocks are waiting to be taken (thread-safe).
    static std::size_t ReadyBlockCount();
    // Bytes taken from the heap.
    std::size_t ReservedBytes() const { return fReserved; }
    // What each kind holds: the object size (0 for texts), the bytes handed
    // out (recycled ones counted once) and the bytes of its blocks.
    struct KindUse {
        std::size_t unit = 0;
        std::size_t carved = 0;
        std::size_t reserved = 0;
    };
    std::vector<KindUse> Usage() const;

private:
    struct Block {
        char* start;
        char* end;
        std::uint32_t kind;  // index into fKinds
    };
    struct Kind {
        std::size_t unit = 0;  // object size, 0 for texts
        char* next = nullptr;
        char* end = nullptr;
        std::size_t nextBlockSize = 4096;
        std::size_t carved = 0;
        std::size_t reserved = 0;
        void* freeObjects = nullptr;                    // intrusive list of objects
        std::vector<std::vector<char*>> freeTexts;      // by length with NUL
    };

    std::uint32_t KindFor(std::size_t unit);
    std::uint32_t NewKind(std::size_t unit);
    char* Carve(std::uint32_t kind, std::size_t bytes, std::size_t align);
    char* CarveNewBlock(std::uint32_t kind, std::size_t bytes, std::size_t align);
    const Block* Find(const void* address) const;

    std::vector<Kind> fKinds;
    // The kind of each object size (by size / 8) and of texts; -1 none yet.
    std::int16_t fKindOf[kLargestObject / 8 + 2];
    std::vector<Block> fBlocks;  // sorted by start
    std::size_t fReserved = 0;
};

}  // namespace varn
