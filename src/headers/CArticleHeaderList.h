// The headers of one message set.  Every set owns one primary header list:
// it owns the set's header file, the memory pool from which every header,
// header string and table of the set is allocated, the lookup tables by
// Message-ID and by part-stripped subject and the set's trees.  Views,
// filters, searches and downloads work on child lists, which point to the
// parent's headers in an order of their own, hold their parent open and
// own no file.
//
// The header file (one text line per header, changed records rewritten in
// place, compacted into a new file when enough records are dead or dirty)
// is handled by the file half of this class (CArticleHeaderListFile.cpp).
//
// Locks, in the order in which they nest (docs/locking.md gives the whole
// program's order): open count, commit, compaction, sort, children, array,
// the trees' locks; a child list's commit mutex before its parent's.
// Commits only try the commit mutex.  Two further locks are innermost: the
// pool lock (one pool call) and the file lock (one positioned write).  No
// lock of the list is held while it calls the trees' clean-up, collections,
// headers' clean-up or the error log (see PurgeArticles).
#pragma once

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/HeldObjects.h"
#include "foundation/TArray.h"
#include "foundation/TMutex.h"
#include "foundation/URLUtilities.h"
#include "headers/CArticleHeaderHashTable.h"
#include "headers/HeaderArena.h"
#include "headers/HeaderGalleryPositions.h"
#include "headers/HeaderListRegistry.h"
#include "headers/HeaderSharedFields.h"
#include "headers/HeaderTypes.h"
#include "headers/RecentTexts.h"
#include "headers/THeaderFileStream.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace varn {

class CArticleHeader;
class CFileSet;
class CFileTreeEntry;
class CThreadTreeEntry;
class HeaderCollectionList;
class HeaderFileTree;
class HeaderMessageSet;
class HeaderThreadTree;
class HeaderWrapper;
struct TreeLoadBatch;

// The progress display of a long list operation (reading, expiring).
class HeaderListProgress {
public:
    virtual ~HeaderListProgress();
    virtual void SetActionText(const std::string& text) = 0;
    virtual void Step() = 0;
};

// Its number (HeaderListNumber) is its first base, so that it is given back
// only after every member is gone.
class CArticleHeaderList : public HeaderListNumber, public TArray<CArticleHeader*> {
public:
    // A list of the set (or none).  With a parent the list is a child: it
    // registers with the parent and holds it open (open count 1).
    CArticleHeaderList(HeaderMessageSet* set, CArticleHeaderList* parent);
    ~CArticleHeaderList() override;

    // ---- virtual operations (after those of LArray) ----------------------

    virtual std::int32_t GetCurrentVersion() const { return kCurrentHeaderFileVersion; }
    // The index of the header, searching from where the last lookup found
    // its header; 0 when absent.
    virtual ArrayIndexT GetIndexOf(CArticleHeader* header);
    virtual ArrayIndexT GetIndexOfWithMutex(CArticleHeader* header);


    // ---- sorting, finding and filtering (CArticleHeaderListViews.cpp) ----------

    // Sorts by a column (HeaderField) and keeps the list sorted by it; a
    // grouped list is ordered by its tree, and columns without a comparator
    // (8, 9, above 19) leave the order and switch keeping sorted off.
    void SortBy(std::int16_t field, bool descending);
    // A stable sort with the list's comparator in the list's direction.  The
    // caller holds the array mutex.
    void Sort() override;
    // Sorts by sort ID and keeps the list sorted by it.
    void EstablishSortedByID();
    // The index at which a new header keeps the sorted list sorted: after
    // the run of headers with an equal key.  The caller holds the array mutex.
    ArrayIndexT FetchInsertIndexOf(const void* item, std::uint32_t size = 0) const override;
    // Swaps two items regardless of keeping sorted and stores their new
    // indexes as the headers' current-list indexes.
    void ForceSwapItems(ArrayIndexT indexA, ArrayIndexT indexB);
    // The index of the header searching from first (1: from the last hit).
    ArrayIndexT HeaderSearchFromIndex(CArticleHeader* header, ArrayIndexT first);
    ArrayIndexT HeaderSearchFromIndexWithMutex(CArticleHeader* header, ArrayIndexT first);

    // Filtered child lists, owned by the caller; none when the arguments
    // select no filter.
    std::unique_ptr<CArticleHeaderList> FindAllBySearchValue(std::int16_t field, std::string_view text,
                                                             bool filesOnly);
    std::unique_ptr<CArticleHeaderList> FindAllByTagValue(std::uint32_t tag, std::int16_t value,
                                                          std::int16_t field, std::string_view text,
                                                          bool filesOnly);
    std::unique_ptr<CArticleHeaderList> FindAllByFileStatus();
    std::unique_ptr<CArticleHeaderList> FindAllByImageStatus(bool withBodyOnly);
    // Selection and download child lists; the parent (this list when null)
    // becomes the new list's parent.
    std::unique_ptr<CArticleHeaderList> FindSelected(CArticleHeaderList* parent = nullptr);
    std::unique_ptr<CArticleHeaderList> FindSelectedFileTreeEntries(bool markedOnly,
                                                                    CArticleHeaderList* parent = nullptr);
    std::unique_ptr<CArticleHeaderList> FindMarkedForDownload(bool includeExpired,
                                                              CArticleHeaderList* parent = nullptr);
    std::unique_ptr<CArticleHeaderList> FindNonDownloadedArticles(CArticleHeaderList* parent = nullptr);
    std::unique_ptr<CArticleHeaderList> FindSelectedThreads(CArticleHeaderList* parent = nullptr);
    std::unique_ptr<CArticleHeaderList> FindMarkedConnectToOnly(bool includeExpired,
                                                                CArticleHeaderList* parent = nullptr);
    std::unique_ptr<CArticleHeaderList> FindForSelectedFileSets(bool skipIndex, bool skipRecovery,
                                                                CArticleHeaderList* parent = nullptr);
    std::unique_ptr<CArticleHeaderList> FindForFileSet(CFileSet* collection, bool skipIndex, bool skipRecovery,
                                                       CArticleHeaderList* parent = nullptr);
    std::unique_ptr<CArticleHeaderList> FindForFiletype(std::int16_t fileKind, std::string_view suffix,
                                                        bool withoutBodyOnly, bool mark,
                                                        CArticleHeaderList* parent = nullptr);
    bool HasHeaderForFiletype(std::int16_t fileKind, std::string_view suffix, bool withoutBodyOnly);
    // Whether a tree shows the header in this list.
    bool HeaderShouldBeInList(CArticleHeader* header, bool exact);
    static bool MatchesSearchValue(CArticleHeader* header, std::int16_t field, std::string_view text);
    static bool MatchesRestriction(CArticleHeader* header, std::uint32_t tag, std::int16_t value,
                                   bool filesOnly, HeaderFileTree* fileTree, HeaderThreadTree* threadTree);
    void UpdateCurrentListValues();
    void InvalidateAllCurrentListValues();
    void ZeroCurrentListValues();
    bool CurrentListValuesValid() const { return fCurrentListValuesValid; }
    std::uint32_t GetRestrictionTag() const { return fRestrictionTag; }
    std::int16_t GetRestrictionValue() const { return fRestrictionValue; }
    std::int16_t GetSearchField() const { return fSearchField; }
    const std::string& GetSearchText() const { return fSearchText; }

    // ---- bulk operations, counts and queue order (CArticleHeaderListBulk.cpp) --

    void MarkRead(bool withoutBodyOnly);
    std::int32_t SetQueued(bool queue, bool skipRecovery, bool skipIndex, bool automaticOnly);
    void DeleteReadArticles();
    void DeleteIgnoredArticles();
    void ResetList();
    // Group commands: the 1-based index of the header to select next, or 0.
    ArrayIndexT DoSubjectCommand(CArticleHeader* header, const char* subject, std::int32_t command);
    ArrayIndexT DoAuthorCommand(CArticleHeader* header, const char* author, std::int32_t command);
    ArrayIndexT DoThreadCommand(CArticleHeader* header, std::int32_t command);
    ArrayIndexT DoSeriesCommand(CArticleHeader* header, std::int32_t command);
    // The wildcard pattern that selects every part of a posting.
    static std::string SubjectGroupPattern(const char* subject);

    void GetAllCounts(std::int32_t& first, std::int32_t& second, std::int32_t& third, std::int32_t& fourth);
    void GetReadyToSend(std::int32_t& mail, std::int32_t& news);
    void GetExpiredCounts(std::int32_t& expired, std::int32_t& expiredMarked);
    void GetDownloadCounts(std::int32_t& queued, std::int32_t& completed, std::int64_t& bytesToGo,
                           std::int64_t& bytesDone);
    // The same counts with the failed files apart (IsFailedFile): a file
    // given up is then neither queued nor in the bytes to download, and
    // failed counts every failed file.
    void GetDownloadCounts(std::int32_t& queued, std::int32_t& completed, std::int32_t& failed,
                           std::int64_t& bytesToGo, std::int64_t& bytesDone);
    std::int32_t NumTasksToCompleteDownload(std::int16_t kind, std::int32_t limit, bool includeExpired,
                                            bool connectionOnly);
    bool ContainsFileSet(CFileSet* collection);
    bool HasFile();

    std::int32_t GetNextSortID();
    void ResetSortIDs();
    void FixSortIDs();
    void ClearSortID(std::int32_t first, std::int32_t low, std::int32_t high);
    std::int32_t MoveHeader(CArticleHeader* header, std::int32_t newID);
    void ResetFileSetSortIDs();
    void ResetHeaderSortIDsByFileSet();

    // The download list: the headers a download job fetches, with their
    // byte totals.
    void AddDownloadList(std::int16_t unused, CArticleHeaderList* list);
    void ClearDownloadList(bool zeroTotals);
    void GetDownloadListCounts(std::int64_t& bytesToGo, std::int64_t& bytesDone, bool recount);
    std::int32_t DownloadListCount() const;
    // Queued headers the download jobs hold for this set, with their sizes.
    void GetDownloadSelectQueuedSize(std::int32_t& count, std::int64_t& bytes, std::int32_t& third,
                                     std::int64_t& bytesDone);

    // The image gallery: every image of every header in list order.
    std::int32_t GetImageGalleryCount();
    std::int32_t GetImageGalleryArticleIndex(CArticleHeader* header);
    HeaderWrapper* GetImageGalleryItem(std::int32_t position);
    void ResetImageGalleryIndexCache();
    // Called where a header's gallery count may change (its content passes
    // the body mark, its stored article changes or gains or loses files):
    // every list's gallery positions are then counted again on their next
    // look-up, as after ResetImageGalleryIndexCache.
    static void ImageCountsChanged() { HeaderGalleryPositions<CArticleHeader>::CountsChanged(); }

    // ---- settings ------------------------------------------------------------

    HeaderMessageSet* GetMessageSet() const { return fMessageSet; }
    // The list type follows the set type; 8 (folder) and unknown types keep
    // it.  Re-derives whether the Message-ID table is in use.
    void SetType(std::int16_t setType);
    HeaderListType GetListType() const { return fListType; }
    bool UsesMessageIDTable() const { return fUsesMessageIDTable; }
    // Lists of type 2 or lower keep thread tree, file tree and collections.
    bool UsesTrees() const { return fListType <= kListTypeArchive; }
    bool IsPrimaryList() const { return fIsPrimary; }
    // Clearing the flag gives the list its own empty lookup tables.
    void SetIsPrimaryList(bool primary);
    std::int16_t GetGroupState() const { return fGroupState; }
    void SetGroupState(std::int16_t state) { fGroupState = state; }
    void SetURL(const URL& url);
    void SetFilePath(const std::filesystem::path& path) { fFilePath = path; }
    const std::filesystem::path& GetFilePath() const { return fFilePath; }
    CArticleHeaderList* GetParent() const { return fParent; }
    CArticleHeaderList* GetDisplayChild() const { return fDisplayChild; }
    void SetDisplayChild(CArticleHeaderList* child) { fDisplayChild = child; }
    bool GetAllPresent() const { return fAllPresent; }
    void SetAllPresent(bool allPresent) { fAllPresent = allPresent; }
    bool IsFiltered() const { return fFiltered; }
    // The list of every file header of the set, shown whole in series mode.
    bool IsFilesList() const { return fFilesList; }
    void SetFilesList(bool filesList) { fFilesList = filesList; }
    void SetFiltered(bool filtered) { fFiltered = filtered; }
    bool IsAscending() const { return fAscending; }
    void SetAscending(bool ascending) { fAscending = ascending; }

    // ---- child lists ------------------------------------------------------------

    void AddChild(CArticleHeaderList* child);
    void RemoveChild(CArticleHeaderList* child);
    // Deletes one child list (its own children are detached first).
    void PurgeChild(CArticleHeaderList* child);
    // Deletes every child list, the download list and the expired list.
    void PurgeChildren();
    // A primary list's thread tree and file tree cleared and its
    // collections removed (nothing for other lists).
    void ClearTreesAndCollections();
    std::int32_t GetChildCount() const;
    CArticleHeaderList* GetDownloadList() const { return fDownloadList; }
    // Makes (on first use) the download list, a child of this list.
    CArticleHeaderList* MakeDownloadList();

    // ---- opening and closing ----------------------------------------------------

    // The first open reads the header file (creating it when missing);
    // later opens only count.  See the definition for failures.
    void IncrementOpenCount();
    // The last close purges the list and closes the file.
    void DecrementOpenCount();
    std::int16_t GetOpenCount() const { return fOpenCount.load(); }
    bool IsOpen() const { return fOpenCount.load() > 0; }
    bool IsOpening() const { return fOpening.load(); }
    // Asks a read in progress to stop (the reading worker raises 0x10000065).
    void SetAbortLoading() { fAbortLoading = true; }
    // True after a read failed or was aborted: the list holds only part of
    // its file and never rewrites the file until it has been read whole.
    bool IsIncomplete() const { return fIncomplete; }
    // Empties the list, its tables and trees after a final commit, then
    // saves the set's counts.
    void PurgeArticles();
    void CloseFile(bool commit);
    // The purge without the counts, for callers holding the open-count
    // lock; answers whether a purge ran (and so the counts want saving).
    bool PurgeArticlesKeepingCounts();
    // Saves the set's counts to the set list (no list lock may be held).
    void SaveSetCounts();

    // ---- adding -------------------------------------------------------------------

    void BeginAddingHeaders();
    // Appends the records that waited for the end of the batch, then
    // commits.
    void EndAddingHeaders();
    // Appends a new header, enters it in the tables, gives it a record ID
    // and appends its record (with the References text, which may be null).
    // Between BeginAddingHeaders and EndAddingHeaders a multi-part header
    // still missing parts (and every header after it in the batch) has its
    // record appended only at EndAddingHeaders: the parts that come later
    // in the batch would otherwise change a record already on disk, which
    // costs a rewrite of the whole file.
    void AddHeader(CArticleHeader* header, const char* references);
    void AddHeaderWithMutex(CArticleHeader* header, const char* references);
    void BeginArchivingHeaders();
    void EndArchivingHeaders();
    void ArchiveHeader(CArticleHeader* header, const char* references);
    void ArchiveHeaderWithMutex(CArticleHeader* header, const char* references);
    // Adds an existing header to a child list (array and tables only).
    void AddArticle(CArticleHeader* header);
    // idHash: the hash of the header's Message-ID as ProbeHashOfText gives
    // it, when the caller has it (0: the tree works it out).
    CThreadTreeEntry* AddThreadTreeReferences(CArticleHeader* header, const char* references,
                                              std::uint32_t idHash = 0);
    CFileTreeEntry* AddFileTreeReferences(CArticleHeader* header);
    void AddDeletedReferences(CArticleHeader* header, const char* references);
    void AddHeaderToTable(CArticleHeader* header);

    // ---- lookup -------------------------------------------------------------------

    CArticleHeader* FindByMessageID(std::string_view messageID);
    // subjectHeld, when given, tells whether any header of the list has
    // this stripped subject, whatever its part count.
    CArticleHeader* FindByStrippedSubject(std::string_view strippedSubject, std::int16_t partCount,
                                          bool* subjectHeld = nullptr);
    CArticleHeader* GetArticle(ArrayIndexT index) const;
    // The header at index, read under the array lock with a hold taken on
    // it (HeldObjects) before the lock is released: a thread that hands it
    // out keeps its memory even when it is deleted at once after the read
    // (the deletion takes it out of this list under the same lock).
    CArticleHeader* GetArticleHeld(ArrayIndexT index, HeldObjects::Hold& hold) const;
    ArrayIndexT GetArticleIndex(CArticleHeader* header) const;
    ArrayIndexT GetIndex(CArticleHeader* header) { return GetIndexOf(header); }
    CArticleHeader* GetArticleByID(std::int32_t id) const;
    CArticleHeader* GetArticleByMessageID(std::string_view messageID) const;
    // A header with the same date and Message-ID is in the list.
    bool HeaderPresent(const CArticleHeader* header);
    CArticleHeader* GetThreadChild(CArticleHeader* header, std::int32_t offset);
    CArticleHeader* GetSeriesChild(CArticleHeader* header, std::int32_t offset);
    ArrayIndexT FastGetArticleIndex(CArticleHeader* header, ArrayIndexT first) const;

    // ---- removing -----------------------------------------------------------------

    // Removes the header at index from this list and every list of its
    // family; a primary list marks its record deleted (state 5), written at
    // once with writeNow.  With release the header goes back to the pool.
    void DeleteArticle(ArrayIndexT index, bool deleteStoredArticle, bool writeNow, bool release);
    // Another list of the family removed the header: drop it here too.
    // Never throws.
    void PeerDeletedArticle(CArticleHeader* header) noexcept;
    void PeerDeletedArticleWithMutex(CArticleHeader* header) noexcept;
    // Deletes every header, last first, without writes.
    void RemoveAll();
    void AddExpiredList(CArticleHeader* header);
    bool HeaderInExpiredList(CArticleHeader* header);
    void ClearExpiredList();
    CArticleHeaderList* GetExpiredList() const { return fExpiredList; }

    // ---- pool -------------------------------------------------------------------

    void* Allocate(std::size_t size);
    // Up to count blocks of size bytes, each as Allocate makes it, under
    // one take of the pool's lock; answers how many were made (fewer only
    // when the pool ran out: 0 then, or what was made before).
    std::size_t AllocateObjects(std::size_t size, void** blocks, std::size_t count);
    char* CopyString(const char* text);
    char* CopyString(const char* text, std::size_t length);
    char* AllocateString(std::size_t length);
    // Takes over a block of texts made with AllocateLargeBlock(bytes) (or
    // AllocateZeroedLargeBlock): the headers may then keep texts inside it
    // as their own, and part tables (CArticleHeader::UsePartTable), and it
    // goes back with the list's other texts.  False (the caller keeps the
    // block) when the list has no pool.
    bool AdoptTextBlock(char* start, std::size_t bytes);
    std::int32_t* AllocateLongArray(std::size_t count);
    void** AllocateVoidStarArray(std::size_t count);
    char** AllocateCharStarArray(std::size_t count);
    CThreadTreeEntry** AllocateThreadTreeEntryArray(std::size_t count);
    CFileTreeEntry** AllocateFileTreeEntryArray(std::size_t count);
    void DeallocateObject(void* block);
    // One shared copy of a text many headers repeat (senders and their
    // display names): equal texts give the same copy, which lives until the
    // pool is released and is never freed one by one.
    const char* InternText(std::string_view text);
    // The shared copy of a sender (From) text: like InternText, with the
    // sender's display name kept just before the text (SharedSenderAuthor
    // reads it), so that a header needs no pointer of its own to it.
    // Holds the pool mutex for a run of this thread's allocations, copies
    // and interned texts of the list (a header's construction from its
    // fields), which then take it no more.  Nothing slow runs under it: the
    // run only reads and copies texts.  A hold inside another of the same
    // list does nothing.
    class PoolHold {
    public:
        explicit PoolHold(CArticleHeaderList& list);
        ~PoolHold();
        PoolHold(const PoolHold&) = delete;
        PoolHold& operator=(const PoolHold&) = delete;

    private:
        CArticleHeaderList* fHeld;
        const CArticleHeaderList* fOuter;
    };
    // The text holds no control byte and no NUL.
    const char* InternSender(std::string_view text);
    // The shared copy InternSender gave for a text equal to this one, null
    // when there is none yet.  Such a text holds no control byte, so it
    // needs no cleaning before it is shared.
    const char* FindInternedSender(std::string_view text);
    // InternText for a text without control bytes; FindCleanText answers the
    // copy it gave last when the text equals it (null otherwise), so that a
    // text repeated from header to header needs no cleaning.
    const char* InternCleanedText(std::string_view text);
    const char* FindCleanText(std::string_view text);
    // The shared copy of a subject: like InternText, for the subjects of
    // the segments of multi-part posts, which repeat once for every
    // segment; the table holds only the texts and their hashes.
    const char* InternSubject(std::string_view text);
    // The display name stored for a sender InternSender gave, null when none
    // yet; the setter stores it.
    const char* InternedSenderAuthor(const char* from);
    void SetInternedSenderAuthor(const char* from, const char* author);
    // The sender, Xref text and group and set IDs a header names by number
    // (no lock), and the number of a combination (the pool mutex is taken
    // unless this thread shared the combination lately).
    const HeaderSharedFields& SharedFieldsAt(std::uint32_t number) const { return fSharedFields.At(number); }
    std::uint32_t ShareFields(const HeaderSharedFields& fields);
    std::uint64_t GetFreeSpace() const;
    // What the list's arena holds, by kind (for measurements).
    std::vector<HeaderArena::KindUse> ArenaUsage() const;
    // Makes room in the list for count more headers, so that a large batch
    // of additions does not grow the array, the Message-ID table and the
    // thread tree's index step by step.
    void MakeRoom(std::size_t count);
    // Returns the header's strings and tables, then the header, to the pool.
    void DeallocateHeader(CArticleHeader* header);
    // The list whose pool mutex the calling thread holds through a PoolHold.
    static inline thread_local const CArticleHeaderList* sPoolHeld = nullptr;
    // fPoolMutex for one call, unless this thread holds it (PoolHold).
    class PoolLock {
    public:
        explicit PoolLock(const CArticleHeaderList& list)
            : fMutex(sPoolHeld == &list ? nullptr : &list.fPoolMutex)
        {
            if (fMutex)
                fMutex->Lock();
        }
        ~PoolLock()
        {
            if (fMutex)
                fMutex->Unlock();
        }
        PoolLock(const PoolLock&) = delete;
        PoolLock& operator=(const PoolLock&) = delete;

    private:
        TMutex* fMutex;
    };
    // Doubles an open-addressed text table (to smallest slots at first)
    // before count + 1 texts would fill more than half of it (fPoolMutex
    // held).
    void MakeRoomInTextTable(HashedSlot<const char>*& slots, std::size_t& slotCount, std::size_t count,
                             std::size_t smallest);
    // InternText with fPoolMutex held.
    const char* InternTextLocked(std::string_view text);
    // Drops the arena and interned texts (with fPoolMutex held).
    void ReleaseArenaLocked();

    // ---- trees and forwarding -------------------------------------------------

    // The trees of the family (those of the primary list); none for lists
    // of types above 2.
    HeaderThreadTree* GetThreadTree() const;
    HeaderFileTree* GetFileTree() const;
    HeaderCollectionList* GetCollectionList() const;
    void SetCollapseState(bool collapsed);
    void SetThreadCollapseState(bool collapsed);
    void SetFileCollapseState(bool collapsed);
    void ClearEmptyThreads();
    void WindowClosed();
    void NoLongerDisplayed();
    // Asks every header, last first, to look up its file name if it needs
    // one (a set's stored articles were read).
    void UpdateFilenames();
    void DisposeControls();
    void ResetProgress();
    void UpdateProgress();
    void SetProgress(HeaderListProgress* progress) { fProgress = progress; }
    HeaderListProgress* GetProgress() const { return fProgress; }
    void ProgressGoingAway(HeaderListProgress* progress);

    // ---- bookkeeping the headers use ------------------------------------------

    void IncrementDirtyCount() { ++fDirtyCount; }
    // The record of a header marked dirty went out whole at the end of the
    // file (its writer cleared the flag): it no longer counts as a record
    // to patch, only as a change the next commit flushes.  count: that many
    // such records at once.
    void CountAppendedRecord(std::int32_t count = 1);
    // A change an in-place rewrite cannot express: the next commit compacts.
    void SetCompactionNeeded() { fCompactionNeeded = true; }
    bool IsCompactionNeeded() const { return fCompactionNeeded.load(); }
    std::int32_t GetDirtyCount() const { return fDirtyCount.load(); }
    std::int32_t GetDeadCount() const { return fDeadCount.load(); }
    std::uint32_t GetNextRecordID() const { return fNextRecordID; }
    std::int32_t GetFileVersion() const { return fFileVersion; }
    std::int64_t GetFileLength() const { return fFileLength; }
    bool HasOpenFile() const { return fFile.IsOpen(); }
    // The header's record ID is unique among the list's; a header without
    // one gets the next.
    void AssignRecordID(CArticleHeader* header);
    // The set a news header's article numbers are recorded in (its
    // subscription), looked up once per set ID in a row.
    HeaderMessageSet* SetForArticleNumbers(std::int32_t setID);
    // Unlinks the header from the tables of every list of the family before
    // one of its keys (Message-ID, stripped subject) changes, and links it
    // again afterwards.
    void HeaderKeysChanging(CArticleHeader* header);
    void HeaderKeysChanged(CArticleHeader* header);

    // ---- the header file --------------------------------------------------------

    void OpenFile();
    void CreateFile();
    void InitFile();
    void SeekToEndOfFile();
    void FlushFile();
    std::int64_t CheckFileLength();
    void ReadFile();
    // Reads the records of a buffer that ends on a line break (or at the end
    // of the file); offset is the file position of the buffer's first byte.
    void ReadChunk(char* buffer, std::size_t length, std::int64_t offset);
    // Writes the three header lines at the start of the stream (the list's
    // own file without one).
    void WriteFileHeader(THeaderFileStream* stream);
    std::string FormatFileHeader() const;
    void CommitChanges(bool force, bool allowCompaction, bool stringsChanged);
    void StartCommitTimer();
    void StopCommitTimer();
    bool HasCommitTimer() const { return fCommitTimer.load() != 0; }
    void CommitTimer();
    void CompactFile(bool force);
    bool CompactIfNeeded(bool force);
    std::int32_t GetCompactThreshold() const;
    bool WillCompactOnDecrement() const;
    void CommitSortIDs();
    void ClearFile();
    void FileIsCorrupt();
    void CheckAbortNow();

protected:
    // Creates the new file a compaction writes, beside the header file, and
    // answers 0 or the failure's code.  A test double overrides it.
    virtual OSErr CreateCompactionFile(std::filesystem::path& file);

private:
    friend class CArticleHeader;
    friend class SHeadersListOpen;
    friend class ParallelRecordReader;

    bool IsDue() const;
    void CountDownloads(bool failedApart, std::int32_t& queued, std::int32_t& completed, std::int32_t& failed,
                        std::int64_t& bytesToGo, std::int64_t& bytesDone);
    void CreateHashTables();
    void FreeHashTables(bool returnEntries);
    void CreateTrees();
    // Before a header file is read: the trees make room for the headers its
    // count announces (at most as many as fileLength can hold).
    void ReserveTreesForLoad(std::uint32_t count, std::int64_t fileLength);
    // After the array has made room for a large number of headers: its
    // storage is to be backed by huge pages, which the headers entered
    // fill with one page fault per 2 MB instead of one per 4 KB.  Called
    // with the array mutex.
    void AdviseArrayHugePages();
    // While a chunk of the file is read with trees: the header read from
    // line waits for its places in the trees (answers true); false when it
    // is to be placed at once (TreeLoadBatch.cpp).
    bool WaitForTreePlacement(CArticleHeader* header, const char* line, char* references, bool cleanBefore,
                              std::int64_t recordOffset);
    // Places the waiting headers of the chunk in the trees, in the order of
    // their records, while the chunk still holds their lines.
    void PlaceWaitingInTrees();
    // A header the array refused leaves the headers waiting for the trees.
    void LeaveTreeBatch(CArticleHeader* header);
    // Appends the header to the array and enters it in the tables; with a
    // thread tree, the tree's slot for its Message-ID is fetched too.  With
    // messageIDHash, the hash of its Message-ID (0: none worked out) goes
    // there.
    bool InternalAdd(CArticleHeader* header, const HeaderThreadTree* threading = nullptr,
                     std::uint32_t* messageIDHash = nullptr);
    bool InternalRemove(ArrayIndexT index, CArticleHeader* header, bool deleteStoredArticle, bool writeNow);
    bool PeerRemove(CArticleHeader* header) noexcept;
    void CollectFamily(std::vector<CArticleHeaderList*>& lists);
    void DiscardChild(CArticleHeaderList* child);
    void ClearChildContents();
    void WriteRecordInPlace(CArticleHeader* header);
    // Appends the header's whole record at the end of the file (with the
    // file lock); false when the end could not be reached.
    bool AppendRecord(CArticleHeader* header, const char* references);
    // Appends the whole records of the headers whose records waited for the
    // end of a batch; on failure the next commit compacts the file.
    void AppendWaitingRecords();
    void CountWrite();
    void WriteDirtyInPlace();
    void RemoveFromTables(CArticleHeader* header);
    void ExpireOnLoad();
    void CompactFailed(OSErr code);
    void WriteFreshFile();
    void LogCompactionError(OSErr code);
    // Logs a failure of the list (what failed, in English, is localized)
    // with the set's ID and the header file's name; extra replaces the
    // file name when given.
    void LogListFailure(OSErr code, const char* what, const char* extra = nullptr) const;
    void DetachFromParent();
    void DeleteChildList(CArticleHeaderList* child);
    void AddToTables(CArticleHeader* header);
    void ReadHeaderLines(std::int32_t& version, std::uint32_t& count);
    // Enters headers just read (already in the array) into the lookup
    // tables, in their order, under the hashes of their keys in each table
    // (as the tables' BatchHashFor answers them).
    void AddLoadedToTables(CArticleHeader* const* headers, const std::uint32_t* idHashes,
                           const std::uint32_t* subjectHashes, std::size_t count);
    // Appends headers just read to the array and enters them in the lookup
    // tables, under one hold of the array mutex.  As InternalAdd: a walk
    // that holds the array locked refuses the insertion, so it is tried
    // twice; a header the array still refuses leaves the headers waiting
    // for the trees and goes to refused (called under the array mutex).
    // The hashes are the headers' (see AddLoadedToTables); the three arrays
    // are closed up over refused headers.
    void EnterLoadedBatch(CArticleHeader** headers, std::uint32_t* idHashes, std::uint32_t* subjectHashes,
                          std::size_t count, const std::function<void(CArticleHeader*)>& refused);
    bool OnOpeningThread() const;
    ArrayIndexT IndexFromLocked(CArticleHeader* header, ArrayIndexT first);
    std::unique_ptr<CArticleHeaderList> NewChildList(CArticleHeaderList* parent);
    void FinishIndexedChild(CArticleHeaderList& child);
    template <class Test>
    std::unique_ptr<CArticleHeaderList> CollectInto(CArticleHeaderList* parent, Test test);
    void ShiftSortIDsFrom(std::int32_t from, std::int32_t except);
    bool CountsPast800(bool (*qualifies)(const CArticleHeader*));
    void DeleteWhere(bool (*qualifies)(const CArticleHeader*));
    ArrayIndexT DoGroupCommand(CArticleHeader* header, std::int32_t command, std::int32_t markCommand,
                               std::int32_t deleteCommand, const std::function<bool(CArticleHeader*)>& inGroup);
    CArticleHeaderList* Root();
    const CArticleHeaderList* Root() const;
    // AddToTables with the hashes the tables' HashFor answered.
    void AddToTablesHashed(CArticleHeader* header, std::uint32_t idHash, std::uint32_t subjectHash);
    // Files every header of the array in the tables when they were put
    // off (the array's mutex held).
    void FillPendingTables();

    // Commit timer.
    std::atomic<std::uint64_t> fCommitTimer{0};

    // The header file.
    std::filesystem::path fFilePath;
    THeaderFileStream fFile;
    std::int64_t fFileLength = 0;
    std::uint32_t fNextRecordID = 0;
    bool fIsPrimary = true;
    bool fAllPresent = false;
    bool fFiltered = false;
    bool fFilesList = false;
    // The Message-ID and subject tables are filled the first time they are
    // asked: a child list made by a filter pass (one per keystroke while a
    // search is typed) is mostly only shown, and filing a million headers
    // costs more than finding them.
    bool fTablesPending = false;
    std::atomic<bool> fCompactionNeeded{false};
    bool fAscending = true;
    std::atomic<std::int32_t> fDeadCount{0};
    std::atomic<std::int32_t> fDirtyCount{0};
    // Dirty headers whose records were appended whole since the last
    // commit: the commit flushes them and writes the file header, but they
    // never make it compact the file.
    std::atomic<std::int32_t> fAppendedCount{0};
    std::int32_t fUnflushedWrites = 0;
    std::atomic<std::int16_t> fOpenCount{0};
    std::int16_t fBadRecordCount = 0;
    bool fAdding = false;
    // A header of the current batch waits for its record (see AddHeader).
    bool fRecordsWaiting = false;
    bool fArchiving = false;
    std::atomic<bool> fOpening{false};
    std::thread::id fOpeningThread;
    bool fCurrentListValuesValid = false;
    // Headers share one current-list index, so the indexes a list wrote
    // are whole only until any list writes them again: every writing pass
    // takes a new round from sIndexRound, and a list remembers the round of
    // its own pass and its count then.  While both still hold, a header
    // without an index is not in the list, which answers look-ups of
    // absent headers without walking the list.
    std::uint64_t fIndexRound = 0;
    ArrayIndexT fIndexedCount = 0;
    static inline std::atomic<std::uint64_t> sIndexRound{0};
    HeaderListType fListType = kListTypeNews;
    std::int32_t fFileVersion = kCurrentHeaderFileVersion;
    std::int16_t fGroupState = 1;
    mutable ArrayIndexT fLastFoundIndex = 0;

    TMutex fOpenCountMutex{kLockRankHeaderListOpenCount};
    TMutex fSortMutex{kLockRankHeaderListSort};
    TMutex fCompactionMutex{kLockRankHeaderListCompaction};
    TMutex fCommitMutex{kLockRankHeaderListCommit};
    TMutex fChildListMutex{kLockRankHeaderListChildren};
    mutable TMutex fArrayMutex{kLockRankHeaderListArray};
    mutable TMutex fPoolMutex{kLockRankPool};
    TMutex fFileMutex{kLockRankHeaderFile};

    // Filter of a child list.
    std::uint32_t fRestrictionTag = 0;
    std::int16_t fRestrictionValue = 0;
    std::int16_t fSearchField = 8817;
    std::string fSearchText;

    HeaderMessageSet* fMessageSet = nullptr;
    CArticleHeaderHashTable fMessageIDTable;
    CArticleHeaderHashTable fStrippedSubjectTable;

    std::unique_ptr<HeaderThreadTree> fThreadTree;
    std::unique_ptr<HeaderFileTree> fFileTree;
    std::unique_ptr<HeaderCollectionList> fCollections;
    bool fCollectionsFlag = true;

    CArticleHeaderList* fParent = nullptr;
    bool fHoldsParentOpen = false;
    CArticleHeaderList* fDisplayChild = nullptr;
    TArray<CArticleHeaderList*> fChildren;
    CArticleHeaderList* fDownloadList = nullptr;
    std::int64_t fDownloadBytesToGo = 0;
    std::int64_t fDownloadBytesDone = 0;
    CArticleHeaderList* fExpiredList = nullptr;

    std::unique_ptr<CPooledMemoryMgr> fPool;
    HeaderArena fArena;  // headers, tree entries and texts (fPoolMutex)
    // Interned texts and the display name cached for each (fPoolMutex).
    std::unordered_map<std::string_view, const char*> fInterned;
    // The sender texts InternSender gave, open-addressed with their hashes
    // like the subjects (fPoolMutex).
    HashedSlot<const char>* fSenderSlots = nullptr;
    std::size_t fSenderSlotCount = 0;
    std::size_t fSenderCount = 0;
    // The subject texts InternSubject gave, open-addressed with their
    // hashes in one slot each, so that a probe reads one cache line
    // (fPoolMutex).  A large table lies in huge pages and comes cleared.
    HashedSlot<const char>* fSubjectSlots = nullptr;
    std::size_t fSubjectSlotCount = 0;
    std::size_t fSubjectCount = 0;
    // The text InternText gave last (fPoolMutex): the Xref prefixes of a
    // group's headers are mostly one text.
    std::string_view fLastInterned;
    // The text InternCleanedText gave last (fPoolMutex).
    std::string_view fLastCleanText;
    // The sender text InternSender gave last (fPoolMutex): the segments of a
    // file come from one poster, mostly one after the other.
    std::string_view fLastSender;
    // The recent texts of the chunk being read (ReadChunk sets it for the
    // reading of a chunk; the loading thread only).
    LoadRecentTexts* fLoadRecent = nullptr;
    // The recent texts of the calling thread's reading: its own when it
    // reads records for this list beside the loading thread, else
    // fLoadRecent.
    LoadRecentTexts* LoadRecent() const;
    // The headers of the chunk being read that wait for their places in the
    // trees (ReadFile sets it when it reads with trees; the loading thread
    // only).
    TreeLoadBatch* fTreeBatch = nullptr;
    // The combinations of sender, Xref and IDs the headers name (fPoolMutex
    // to add one).
    HeaderSharedFieldsTable fSharedFields;
    HeaderListProgress* fProgress = nullptr;
    std::atomic<bool> fCommitting{false};
    std::atomic<bool> fCompacting{false};
    std::atomic<bool> fPurging{false};
    bool fUsesMessageIDTable = true;
    // The gallery's positions for GetImageGalleryItem (fArrayMutex).
    HeaderGalleryPositions<CArticleHeader> fGallery;
    std::atomic<bool> fAbortLoading{false};
    std::atomic<bool> fIncomplete{false};
    std::int32_t fLookupSetID = 0;
    HeaderMessageSet* fLookupSet = nullptr;
    TMutex fTimerMutex{kLockRankHeaderListTimer};
};

// Holds a header list open for the length of a scope (IncrementOpenCount at
// the start, DecrementOpenCount at the end).  A failed open is still
// balanced by the destructor.
class SHeadersListOpen {
public:
    explicit SHeadersListOpen(CArticleHeaderList* list);
    ~SHeadersListOpen();
    SHeadersListOpen(const SHeadersListOpen&) = delete;
    SHeadersListOpen& operator=(const SHeadersListOpen&) = delete;

private:
    CArticleHeaderList* fList;
};

}  // namespace varn
