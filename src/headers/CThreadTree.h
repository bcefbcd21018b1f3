// The thread tree of a header list: the headers linked by their References
// (and by nothing else), one entry per threaded header, one placeholder
// entry per Message-ID that some References text names but no header of
// the list carries.  The tree itself is the root array: the entries without
// a parent, one per thread, new threads at the end.
//
// Locking: the tree has one lock (GetTreeMutex, recursive) that every
// operation of the tree and of its entries takes for its duration; the
// adding, loading and deleting paths change the chains and reply arrays
// only under it, so the views may ask on the main thread at any time.  In
// the program's lock order (docs/locking.md) the tree's lock comes after the
// header list's open-count, commit, compaction and sort mutexes and before
// the lists' array mutexes (tree operations look headers up in the lists)
// and the list's pool and file mutexes, which a tree operation may take
// while it holds its own.  A list walk that asks the tree about its headers
// takes the tree's lock (TreeLock) before its array.  Header setters that may call back into the interface run
// after the lock is released.
//
// Message-IDs are found through an open-addressed table (linear probing) of
// entries and the hashes they were filed under, side by side in one slot,
// which starts with the given slot count and doubles as the tree grows: a
// lookup compares hashes and reads only the entries whose hash agrees.  Entries with the
// same hash lie along their probe sequence newest first.
#pragma once

#include "foundation/LargeBlocks.h"
#include "foundation/TArray.h"
#include "foundation/TMutex.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/OpenAddressing.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;

// Fields of the header list that the sorts read (HeaderField).
enum ThreadSortField : std::int16_t {
    kThreadSortSubject = 0,
    kThreadSortAuthor = 1,
    kThreadSortGroup = 2,
    kThreadSortDate = 3,
    kThreadSortLines = 4,
    kThreadSortFlag = 7,
    kThreadSortAccount = 11,
    kThreadSortScore = 16,
    kThreadSortSize = 17,
};

class CThreadTree : public TArray<CThreadTreeEntry*>, public HeaderThreadTree {
public:
    // The bucket count header lists make their tree with.
    static constexpr std::int64_t kHeaderListBuckets = 2048;
    // A parent lists at most this many replies.
    static constexpr std::int32_t kMaxListedReplies = 1001;

    // An empty tree of the owner's headers; throws 'nilP' without an
    // owner.  The bucket array is made by InitializeHashTable.
    CThreadTree(std::int64_t bucketCount, CArticleHeaderList* owner);
    ~CThreadTree() override;

    CArticleHeaderList* GetOwner() const { return fOwner; }
    TRecursiveMutex& GetTreeMutex() const { return fMutex; }
    TRecursiveMutex* TreeLock() const override { return &fMutex; }
    bool IsAscending() const { return fAscending != 0; }
    void SetAscending(bool ascending) { fAscending = ascending ? 1 : 0; }

    // ---- tables and clearing ------------------------------------------------------

    void InitializeHashTable();
    void DestroyHashTable();
    bool HasHashTable() const { return !fSlots.empty(); }
    // Forgets every entry (they stay in the pool, which is freed with the
    // list) and empties the root array.
    void RemoveAll();
    // Every entry releases its view node.
    void RemoveAllNodes();

    // ---- threading ----------------------------------------------------------------------

    // Threads a header by its References text (changed in place; empty for
    // a new thread) and answers its entry; none for a null header or text.
    CThreadTreeEntry* AddHeaderReferences(CArticleHeader* header, char* references);
    // Keeps the place of a header that is not kept (a deleted record, a
    // header a rule killed): its entry, or a placeholder for its
    // Message-ID, is answered; the header itself is never held.
    CThreadTreeEntry* AddDeletedHeaderReferences(CArticleHeader* header, char* references);
    // The newest entry with the Message-ID; with a header, the entry that
    // holds that header or a placeholder with the Message-ID.
    CThreadTreeEntry* Find(const char* messageID, const CArticleHeader* header = nullptr) const;
    // The header's entry becomes a placeholder; a thread left without any
    // header is removed.
    void DeletingArticle(CArticleHeader* header);
    // Removes every thread without a header, last first: those made since
    // the last call are looked at (the others cannot be empty).
    void RemoveEmpties();
    // The same, looking at every thread.
    void RemoveEveryEmptyThread();
    // Every entry's References mark is set again: the next texts name the
    // whole chain of ancestors.
    void ResetRefFlags();

    // ---- roots ------------------------------------------------------------------------------

    std::int32_t GetRootCount();
    // The root at a 0-based index, or null.
    CThreadTreeEntry* GetEntry(std::int32_t index);
    // The 1-based position of the root from first on; 0 when absent.
    ArrayIndexT FastGetIndex(CThreadTreeEntry* root, ArrayIndexT first);
    std::int32_t FastGetIndexForCurrentList(CArticleHeaderList* list, CThreadTreeEntry* root, ArrayIndexT first);
    // Sets the collapse flag of every root.
    void SetCollapseState(bool collapsed) override;
    void EliminateSelections() {}

    // ---- sorting ---------------------------------------------------------------------------

    // Sorts the threads by a field and writes the headers of slots[0 ..
    // count) in thread order: every thread in preorder, replies under their
    // parent by date, the replies a parent does not list after the listed
    // ones, and the headers without a thread entry after all threads in
    // their former order.  Every header of the slots appears exactly once.
    //
    // When the slots are those the last sort by the same field wrote, with
    // headers added after them and threads only added to since, only the
    // threads that changed and the new ones are placed, each by a binary
    // search into the sorted threads: the same order as sorting them all,
    // at the cost of the changes rather than of the whole list.  Fields a
    // header may change after it arrived (flag, score, size) are always
    // sorted in full.
    void SortByThread(CArticleHeader** slots, std::int16_t field, std::int32_t count);
    // Sorts by thread as SortByThread, always every thread (and remembers
    // the order for the next SortByThread).
    void SortAllByThread(CArticleHeader** slots, std::int16_t field, std::int32_t count);
    // Whether the next SortByThread may place only what changed.
    bool KeepsThreadOrder() const;

    // What a sort that placed only the changed threads did to the order of
    // the roots.  A display that showed the roots of generation from shows
    // those of generation to by taking out the roots it showed at left and
    // putting the threads at placed in; every other root keeps its order,
    // its headers and their places in the slots.
    struct RootOrderChange {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        // The roots before (those appended since the last sort included)
        // and after.
        std::int32_t rootsBefore = 0;
        std::int32_t rootsAfter = 0;
        // 0-based positions before, ascending: the roots that changed, went
        // or were appended.
        std::vector<std::int32_t> left;
        // 0-based positions after, ascending: the roots that changed or are
        // new.
        std::vector<std::int32_t> placed;
    };
    // Moves on with every change of the roots' order or of their threads
    // that no RootOrderChange describes: sorts of every thread, threads
    // that go, headers that leave, the collapse flags of every root.
    // Threads appended after the last root, and threads that change while
    // the order is kept (the next sort places them), leave it as it is.
    std::uint64_t RootOrderGeneration() const;
    // The change from generation from to the current one, when a single
    // placing sort made it; false otherwise.
    bool RootOrderChangeSince(std::uint64_t from, RootOrderChange& change) const;
    // Orders a display list by thread: threads sorted by the keys of their
    // headers in the list, then the list's headers swapped into thread
    // order.
    void SortSecondaryList(CArticleHeaderList* list, std::int16_t field, std::int32_t displayCount);
    // The header list's sort in thread mode: the owner's items by thread,
    // a child list as a secondary list.
    void SortList(CArticleHeaderList& list, std::int16_t field, bool ascending, bool secondary) override;
    bool RootHasUnread(const CThreadTreeEntry* root) override;

    // ---- rows of a display list -------------------------------------------------------------

    // The number of thread rows of the list; numbers the rows' roots.
    std::int32_t GetEntryCountForList(CArticleHeaderList* list);
    // The root shown in a 0-based row, or null.
    CThreadTreeEntry* GetRootEntryForList(CArticleHeaderList* list, std::int32_t row);
    void InvalidateRootIndicesForCurrentList();

    // ---- navigation ------------------------------------------------------------------------

    // The next (or previous) thread that holds a header (with
    // downloadedOnly: a downloaded one); threads without any header met on
    // the way are removed.
    CThreadTreeEntry* GetNextThread(CThreadTreeEntry* entry, bool forward, bool downloadedOnly);
    // The same among the threads that have a header in the list; removes
    // nothing.
    CThreadTreeEntry* GetNextThreadForList(CThreadTreeEntry* entry, CArticleHeaderList* list, bool forward,
                                           bool downloadedOnly);

    // ---- the header list's view of the tree ----------------------------------------------------

    void CreateTables() override;
    CThreadTreeEntry* AddReferences(CArticleHeader* header, const char* references) override;
    CThreadTreeEntry* AddLoadedReferences(CArticleHeader* header, char* references, std::uint32_t idHash) override;
    void AddDeletedReferences(CArticleHeader* header, const char* references) override;
    void HeaderGoing(CArticleHeader* header) override;
    bool EntryHasRoot(const CThreadTreeEntry* entry) override;
    bool GetReferences(const CArticleHeader* header, std::string& out) override;
    bool PeekReferences(const CArticleHeader* header, std::string& out) override;
    void RemoveEmptyThreads() override;
    void ClearEmptyThreads() override;
    void ResetReferenceFlags() override;
    void Clear() override;
    // Grows the Message-ID index so that count more entries fit without
    // growing again.
    void Reserve(std::size_t count) override;
    // Reserve, and room in the thread array for count threads (a header
    // file of a binaries group holds nearly as many threads as headers).
    void ReserveForLoad(std::size_t count) override;
    void PrefetchMessageID(std::uint32_t hash) const override;

    // The replies a parent could not list (beyond the 1,001st), in arrival
    // order; empty for most entries.
    std::vector<CThreadTreeEntry*> GetUnlistedReplies(const CThreadTreeEntry* parent) const;
    // Whether the header belongs to the list as the membership test sees it.
    static bool HeaderBelongsToList(CArticleHeaderList* list, CArticleHeader* header);
    static bool IsPrimary(const CArticleHeaderList* list, const CThreadTree* tree);

protected:
    // A root array of several megabytes is advised huge pages as it grows:
    // a group of a million threads fills it a page fault per 2 MB rather
    // than per 4 KB.
    void InternalAdjustAllocation(std::uint32_t items, std::uint32_t bytes) override;

private:
    bool ReferencesOf(const CArticleHeader* header, std::string& out, bool record);
    friend class CThreadTreeEntry;

    // ownHash: the hash of the header's Message-ID when the caller has it,
    // else 0.
    CThreadTreeEntry* AddReferencesLocked(CArticleHeader* header, char* references, bool deleted, bool collapsed,
                                          std::uint32_t ownHash = 0);
    // hash: the Message-ID's hash when the caller has it, else 0.
    CThreadTreeEntry* NewEntry(CArticleHeader* header, const char* messageID, CThreadTreeEntry* parent,
                               bool collapsed, std::uint32_t hash = 0);
    void LinkReply(CThreadTreeEntry* parent, CThreadTreeEntry* child);
    // Placeholders for ids[first..], each under the one before, hung under
    // parent (a new thread when null); answers the deepest, or parent when
    // there are none.
    CThreadTreeEntry* NewPlaceholderChain(const std::vector<const char*>& ids, std::size_t first,
                                          CThreadTreeEntry* parent, bool collapsed);
    // An entry made but not yet linked or hashed; ReleaseEntry undoes it.
    CThreadTreeEntry* MakeEntry(CArticleHeader* header, const char* messageID, bool collapsed,
                                std::uint32_t hash = 0);
    // Find with the Message-ID's hash already worked out (the lock held).
    CThreadTreeEntry* FindHashed(const char* messageID, std::uint32_t hash, const CArticleHeader* header) const;
    void ReleaseEntry(CThreadTreeEntry* entry);
    void Hash(CThreadTreeEntry* entry);
    void Unhash(CThreadTreeEntry* entry);
    void GrowSlots();
    // Moves every entry into an index of slotCount slots (a power of two
    // larger than the current one).
    void ResizeSlots(std::size_t slotCount);
    void EraseSlot(std::uint32_t slot);
    void AttachHeader(CThreadTreeEntry* entry, CArticleHeader* header);
    void RemoveIfEmpty(CThreadTreeEntry* root);
    void RemoveThread(CThreadTreeEntry* root);
    void FreeEntry(CThreadTreeEntry* entry);
    void FlushGoneRoots();
    // A root was appended: the next RemoveEmpties looks at it.
    void NoteNewRoot(CThreadTreeEntry* root);
    // The noted roots that went (before they are freed).
    void ForgetGoneNewRoots();
    bool ReadCollapsePreference() const;
    const std::vector<CThreadTreeEntry*>* Unlisted(const CThreadTreeEntry* parent) const;
    void SortRoots(std::int16_t field, CArticleHeaderList* list);
    void ScanRows(CArticleHeaderList* list);
    // The incremental SortByThread; false (nothing changed) when the slots
    // or the threads are not as the last sort left them.
    bool PlaceChangedThreads(CArticleHeader** slots, std::int16_t field, std::int32_t count);
    // The thread of the root gained an entry or a header.
    void NoteThreadChanged(CThreadTreeEntry* root);
    void ForgetThreadOrder();

    // What the last sort by thread left: the sorted roots, the slots it
    // wrote and where each root's headers start among them, and the roots
    // whose threads changed since.  Kept while valid only.
    struct ThreadOrder {
        bool valid = false;
        std::int16_t field = -1;
        bool ascending = true;
        // Roots [1, roots] of the array are in sorted order.
        std::int32_t roots = 0;
        std::uint64_t rootHash = 0;
        std::int32_t slotCount = 0;
        std::uint64_t slotHash = 0;
        // roots + 1 values: where the headers of each sorted root start in
        // the slots; the last one is where the headers without a thread
        // start.
        std::vector<std::int32_t> blockStart;
        // Roots whose threads changed since (repeats allowed; some may have
        // gone, and are then never read).
        std::vector<const CThreadTreeEntry*> changed;
    };
    ThreadOrder fOrder;
    // The generation of the roots' order and the change the last placing
    // sort made (current while its to is the generation).
    std::uint64_t fOrderGeneration = 1;
    RootOrderChange fLastOrderChange;
    // The roots appended since the last RemoveEmpties, or, past
    // kMaxNewRoots of them, the overflow mark (every root is looked at).
    static constexpr std::size_t kMaxNewRoots = 65536;
    std::vector<CThreadTreeEntry*> fNewRoots;
    bool fNewRootsOverflow = false;

    // The entries by slot and the hashes they were filed under (0: free); a
    // large array in huge pages.
    std::vector<HashedSlot<CThreadTreeEntry>, LargeBlockAllocator<HashedSlot<CThreadTreeEntry>>> fSlots;
    std::int64_t fBucketCount;
    std::uint32_t fSlotMask = 0;
    std::int64_t fEntryCount = 0;
    std::uint8_t fAscending = 1;
    CArticleHeaderList* fOwner = nullptr;
    mutable TRecursiveMutex fMutex{kLockRankTree};
    std::int32_t fLastRootIndex = 0;
    std::int32_t fLastDisplayIndex = 0;
    std::uint32_t fMarkRound = 1;
    std::int32_t fGoneRoots = 0;
    std::unordered_map<const CThreadTreeEntry*, std::vector<CThreadTreeEntry*>> fUnlisted;
    // The root of each row of the last display list counted.
    std::vector<CThreadTreeEntry*> fRowRoots;
    CArticleHeaderList* fRowList = nullptr;
    // The view nodes the interface gave entries: only the few entries it
    // draws have one, so they are kept here rather than in every entry.
    std::unordered_map<const CThreadTreeEntry*, ThreadTreeViewNode*> fViewNodes;
    // The References of the header being threaded, split (under the lock).
    std::vector<const char*> fAncestors;
    // The index's slots and mask as last set under the lock, for
    // PrefetchMessageID without it: a stale value only fetches the wrong
    // line (a prefetch never faults).
    void PublishSlots();
    std::atomic<const HashedSlot<CThreadTreeEntry>*> fPrefetchSlots{nullptr};
    std::atomic<std::uint32_t> fPrefetchMask{0};
};

// Holds a thread tree's lock for a scope.
class SThreadTreeLock {
public:
    explicit SThreadTreeLock(const CThreadTree& tree) : fLock(tree.GetTreeMutex()) {}

private:
    std::lock_guard<TRecursiveMutex> fLock;
};

}  // namespace varn
