// Keeps blocks a tree gives back for reuse instead of returning them to the
// header list's pool.  The pool serves first fit across all its pools, so
// blocks that are given back one by one (the texts and entries of merged
// series, the collections that go with them) leave holes that every later
// allocation walks; blocks kept here are handed out again for the next
// request of the same size.  Everything kept belongs to the pool and goes
// with it: Forget before the pool is released.  Its own lock is innermost
// (only the pool's comes after it).  An owner that makes every call under a
// lock of its own (a file tree, under its tree mutex) has the recycler take
// no lock of its own.
//
// Small blocks the pool has to make are made a few at a time (more as a
// size keeps being asked for), under one take of the pool's lock, and
// handed out one by one in address order.
#pragma once

#include "foundation/TMutex.h"
#include "headers/HeaderListStorage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varn {

class CArticleHeaderList;
class CSimpleHeaderList;

class PoolRecycler {
public:
    // Who keeps calls from overlapping: the recycler's own lock, or the
    // caller, who makes every call (Forget and ReleaseUnusedPages too) while
    // holding one lock of its own.
    enum class Calls : std::uint8_t { kLocked, kSerializedByCaller };
    // The arrays of the header lists made here are kept in a storage of
    // the recycler's, whose blocks come from listBlocks when given.
    explicit PoolRecycler(CArticleHeaderList* owner, Calls calls = Calls::kLocked,
                          const HeaderListStorage::BlockSource* listBlocks = nullptr)
        : fOwner(owner), fCallerSerializes(calls == Calls::kSerializedByCaller),
          fListStorage(HeaderListStorage::Make(listBlocks))
    {
    }
    // The list storage goes with the last array it holds.
    ~PoolRecycler() { fListStorage->Release(); }
    PoolRecycler(const PoolRecycler&) = delete;
    PoolRecycler& operator=(const PoolRecycler&) = delete;

    // A block of size bytes; throws 'nilP' when the pool has none.
    void* Allocate(std::size_t size);
    void Free(void* block, std::size_t size);
    // A copy of the first length bytes of text and a NUL.
    char* CopyString(const char* text, std::size_t length);
    // Gives back a string made by CopyString (its length read again).
    void FreeString(char* text);
    // A copy of the first length bytes of text and a NUL that is shared
    // with every other holder of an equal text made here (it must never be
    // written to); FreeSharedString gives back one holder's share.
    char* CopySharedString(const char* text, std::size_t length);
    void FreeSharedString(char* text);
    // Drops every kept block and destroys the kept header lists (the pool
    // is about to be released).
    void Forget();
    // Emptied header lists of collections, kept whole with their storage
    // for the next collection: series are founded and merged away by the
    // thousand, each with a list.  TakeSpareList answers null when none is
    // kept; KeepSpareList answers false when enough are kept already (the
    // caller then destroys the list itself).
    CSimpleHeaderList* TakeSpareList();
    bool KeepSpareList(CSimpleHeaderList* list);
    // Where the header lists made here keep their arrays (any thread may
    // use it: it takes its own leaf lock).
    HeaderListStorage& ListStorage() const { return *fListStorage; }
    // A consolidation of 10,000 headers of an obfuscated group merges some
    // 2,400 single-file series away, and as many are founded before the
    // next: all their lists are kept (a kept list is some 200 bytes).
    static constexpr std::size_t kMostSpareLists = 4096;
    // Gives the memory pages that lie wholly within kept blocks back to the
    // system when at least minimumBytes are kept and some were kept since
    // the last time.
    // The blocks stay kept and their addresses valid: a page given back
    // reads as zeros and is filled in again when a block on it is handed
    // out.  Only blocks the pool cut from its object blocks count (up to
    // kLargestReleasedBlock bytes, each taking its size rounded up to 8).
    // Answers the bytes given back.
    static constexpr std::size_t kLargestReleasedBlock = 1024;
    std::size_t ReleaseUnusedPages(std::size_t minimumBytes = 0);

private:
    // Blocks of fewer than kSmallBlockSizes bytes (the entries, collections,
    // lists and texts a tree gives back) are kept in a table indexed by
    // their size, made on the first such block; larger ones by hash.
    static constexpr std::size_t kSmallBlockSizes = 512;
    using SpareBlocks = std::vector<void*>;
    // Blocks made by the pool and not handed out yet, by size rounded up to
    // 8 (the pool cuts every block so), next one last; batch is how many the
    // next request of the pool makes.
    struct FreshBlocks {
        std::vector<void*> blocks;
        std::uint32_t batch = kFirstFreshBatch;
    };
    static constexpr std::uint32_t kFirstFreshBatch = 2;
    static constexpr std::uint32_t kMostFreshBatch = 64;
    // The recycler's own lock, unless the caller keeps calls apart.
    class Hold {
    public:
        explicit Hold(PoolRecycler& recycler) : fMutex(recycler.fCallerSerializes ? nullptr : &recycler.fMutex)
        {
            if (fMutex)
                fMutex->Lock();
        }
        ~Hold()
        {
            if (fMutex)
                fMutex->Unlock();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        TMutex* fMutex;
    };
    CArticleHeaderList* fOwner;
    bool fCallerSerializes;
    TMutex fMutex{kLockRankPoolRecycler};
    HeaderListStorage* fListStorage;
    std::unique_ptr<SpareBlocks[]> fSmallSpare;
    std::unique_ptr<FreshBlocks[]> fSmallFresh;
    std::unordered_map<std::size_t, SpareBlocks> fSpare;
    std::vector<CSimpleHeaderList*> fSpareLists;
    struct SharedString {
        char* text;
        std::size_t users;
    };
    std::unordered_map<std::string_view, SharedString> fShared;
    // The shared strings copied or given back last (their entries in
    // fShared, whose nodes never move), compared before fShared is asked:
    // the collections of one post bear the same texts and come and go one
    // after the other.
    static constexpr std::size_t kRecentShared = 4;
    struct RecentShared {
        SharedString* entry = nullptr;
        std::size_t length = 0;
    };
    RecentShared fRecentShared[kRecentShared];
    std::size_t fNextRecentShared = 0;
    void NoteRecentSharedLocked(SharedString* entry, std::size_t length);
    void ForgetRecentSharedLocked(const SharedString* entry);
    // Bytes of the blocks kept since pages were last given back, and of
    // those kept now.
    std::size_t fKeptSinceRelease = 0;
    std::size_t fKeptBytes = 0;
    void* AllocateLocked(std::size_t size);
    // A block of a small size the pool makes (the caller holds fMutex).
    void* AllocateFreshLocked(std::size_t size);
    // Keeps a block given back (the caller holds fMutex).
    void KeepLocked(void* block, std::size_t size);
    // Calls visit(size, blocks) for every size with kept blocks.
    template <class Visit>
    void ForEachSpareLocked(Visit visit) const;
};

}  // namespace varn
