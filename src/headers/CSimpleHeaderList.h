// The headers of one collection: an ordered list of pointers to headers of
// the set's primary header list, in the order the collection received them,
// with no file, no lookup tables and no trees.  The collection makes the
// list from its header list's pool when its first header arrives and gives
// it back when the last one leaves (Dispose).
#pragma once

#include "foundation/TArray.h"
#include "foundation/TMutex.h"

#include <cstddef>
#include <cstdint>

namespace varn {

class CArticleHeader;
class CFileSet;
class CArticleHeaderList;
class HeaderMessageSet;
class PoolRecycler;

class CSimpleHeaderList : public TArray<CArticleHeader*> {
public:
    // Makes a list in the owner's pool (through the recycler when one is
    // given); throws 'nilP' without an owner.
    static CSimpleHeaderList* Make(CArticleHeaderList* owner, PoolRecycler* recycler = nullptr);
    // Destroys the list and returns its block to the owner's pool.  A list
    // made through a recycler goes back to it emptied but whole, with a
    // small storage block kept for the next list made there.
    static void Dispose(CSimpleHeaderList* list);
    // Destroys a list the recycler kept, leaving its block to the pool.
    static void Destroy(CSimpleHeaderList* list);
    // Asks the processor to fetch what adding to a list (or reusing a
    // kept one) reads: at stage 0 the list's own fields, at 1 its storage
    // handle (read from the fields), at 2 its storage (read from the
    // handle).  Changes nothing.
    void Prefetch(int stage) const;
    // Lists whose storage holds at most this many bytes are kept whole.
    static constexpr std::uint32_t kMostKeptBytes = 64;

    CSimpleHeaderList(HeaderMessageSet* set, CArticleHeaderList* owner);
    ~CSimpleHeaderList() override;

    // Appends a header (null is ignored); a header without a record ID gets
    // the list's next one.
    void AddArticle(CArticleHeader* header);
    // The same for a list no other thread can reach yet (just made, not yet
    // handed to its collection): the array mutex is not taken.
    void AddArticleUnshared(CArticleHeader* header);
    // Appends the pointer as AddItem does (same items, count and order),
    // without the general insertion's steps when the list is not kept
    // sorted, not locked and has no iterator; the first block holds
    // kFirstCapacity pointers.  The caller holds the array mutex, or no
    // other thread can reach the list yet.
    void AppendLocked(CArticleHeader* header);
    static constexpr std::uint32_t kFirstCapacity = 3;
    // The header at a 1-based index, or null.
    CArticleHeader* GetArticle(ArrayIndexT index) const;
    HeaderMessageSet* GetMessageSet() const { return fMessageSet; }
    CArticleHeaderList* GetOwner() const { return fOwner; }
    // Removes the header when it is listed; nothing otherwise.
    void PeerDeletedArticle(CArticleHeader* header);
    // The same, answering whether the header was listed.
    bool RemoveIfListed(CArticleHeader* header);
    // The 1-based index of the header, 0 when absent.
    virtual ArrayIndexT GetIndexOf(CArticleHeader* header);
    // Gives the headers, in list order, the sort IDs first, first + 1, ...
    // and answers the number after the last.
    std::int32_t ResetSortIDs(std::int32_t first);

    // Queues (state 1) or unqueues the collection's headers still to
    // download, as the header list does, without writing; answers how many
    // changed.
    std::int32_t SetQueued(bool queue, bool skipRecovery, bool skipIndex, bool automaticOnly);
    // Sums over the headers whose collection is the given one.  Without
    // all, a header still to download and not queued counts only when the
    // queueing preferences would queue it.
    std::int32_t GetFileSetTotalScore(CFileSet* collection);
    std::int64_t GetFileSetTotalSize(CFileSet* collection, bool all);
    void GetDownloadCounts(std::int32_t& queued, std::int32_t& completed, std::int64_t& bytesToGo,
                           std::int64_t& bytesDone);
    std::int64_t GetDownloadedSize();
    // The lines of the headers taking part in the download and those done.
    void GetLinesCounts(bool queuedOnly, std::int64_t& lines, std::int64_t& linesDone, std::int64_t& bytesDone);

    TMutex& GetArrayMutex() { return fArrayMutex; }

protected:
    // A list made through a recycler keeps its array in the recycler's
    // list storage; others in the heap.
    void InternalAdjustAllocation(std::uint32_t items, std::uint32_t bytes) override;

private:
    ArrayIndexT IndexOfLocked(CArticleHeader* header) const;
    // Empties a list to be kept whole: as a new list, except that its
    // storage block stays.  False when something (a lock, an iterator, a
    // sort order, a large block) keeps it from serving as a new list.
    bool EmptyForReuse();

    std::int32_t fNextID = 0;
    TMutex fArrayMutex{kLockRankHeaderListArray};
    HeaderMessageSet* fMessageSet = nullptr;
    CArticleHeaderList* fOwner = nullptr;
    PoolRecycler* fRecycler = nullptr;
};

}  // namespace varn
