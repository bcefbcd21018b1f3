// The stored-article list of a message set and its file "<base>.dat".
//
// The file is plain text, every line ended by a line feed:
//   "%d"          the version: 4 for the outgoing and sent boxes, else 3;
//   "%08X\t%08X"  the number of records when written (a size hint) and the
//                 last ID given;
//   "%02d\t%02d\t%04d"  the list type, then two fields that are always 0;
// then one record per stored article, in the order they were added:
//   ID, date, text-file number ("%08X" each), file count ("%04X"), state and
//   content (one character, '0' plus the value), each followed by a TAB,
//   then, with files, each path followed by a TAB and one empty field.
// The first 36 bytes of a record have a fixed width and are rewritten in
// place; a deleted record keeps its line with state 5 until the file is
// compacted (rebuilt in a new file beside it that is then renamed over it).
#pragma once

#include "bodies/CArticleObject.h"
#include "foundation/CPooledMemoryMgr.h"
#include "foundation/MemoryPoolList.h"
#include "foundation/TMutex.h"
#include "foundation/URLUtilities.h"
#include "platform/MainLoopTimer.h"
#include "sets/SetArticleStore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varn {

class CMessageSet;

// The longest record line read (with its line end); longer ones are corrupt.
inline constexpr std::size_t kArticleRecordMaxLine = 2462719;
// The chunk size of reading.
inline constexpr std::size_t kArticleListChunk = 524288;
// Commits below this many dirty records wait unless forced.
inline constexpr std::int32_t kArticleCommitThreshold = 25;
// More dirty records than this make a commit compact (when allowed).
inline constexpr std::int32_t kArticleCompactDirty = 800;
// This many dead records make unloading compact.
inline constexpr std::int32_t kArticleCompactDead = 800;
// More corrupt records than this fail the read.
inline constexpr std::int32_t kArticleMaxCorrupt = 500;
// The name of the file a compaction writes beside the list file.
inline constexpr char kArticleTempSaveName[] = "Varnholt Temp Save";
// The seconds between the commits of an open subscription's list.
inline constexpr int kArticleCommitTimerSeconds = 5;

class CArticleObjectList : public SetArticleStore {
public:
    // The list's records and texts come from pools taken from poolSource.
    explicit CArticleObjectList(CMessageSet* set, PoolSource& poolSource = PoolSource::SystemHeap());
    ~CArticleObjectList() override;
    CArticleObjectList(const CArticleObjectList&) = delete;
    CArticleObjectList& operator=(const CArticleObjectList&) = delete;

    // ---- identity ------------------------------------------------------------------
    // The list type of a set type (8 leaves it as it is).
    void SetType(std::int16_t setType);
    std::int16_t GetListType() const { return fListType; }
    std::int16_t GetCurrentVersion() const { return (fListType == 3 || fListType == 4) ? 4 : 3; }
    std::int16_t GetFileVersion() const { return fFileVersion; }
    CMessageSet* GetMessageSet() const { return fSet; }
    void SetURL(const URL& url) override;
    void SetPath(const std::filesystem::path& path);
    const std::filesystem::path& GetPath() const { return fPath; }
    // The folder of the text files for a list without a set (a set's list
    // uses the set's ".articles" folder).
    void SetTextFolder(const std::filesystem::path& folder) { fTextFolder = folder; }
    const std::filesystem::path& GetTextFolder() const { return fTextFolder; }

    // ---- opening and closing ---------------------------------------------------------
    bool IsOpen() const override { return fOpenCount.load() > 0; }
    std::int16_t GetOpenCount() const { return fOpenCount.load(); }
    void IncrementOpenCount() override;
    void DecrementOpenCount() override;
    bool IsReading() const override { return fOpening.load(); }
    void WaitUntilRead() override;
    void InitEmptyFile() override;
    // Opens the file, making it (with its header lines) when missing.
    void OpenFile();
    // Writes the header lines into a newly made file.
    void InitFile();
    void ReadFile();
    void CloseFile(bool commit);
    bool IsFileOpen() const { return fFile != nullptr; }
    void FlushFile();
    void CheckFileLength();
    std::int64_t GetFileLength() const { return fFileLength; }

    // ---- adding ----------------------------------------------------------------------
    void BeginAddingArticles();
    void AddArticle(CArticleObject* article);
    void EndAddingArticles();
    void BeginArchivingArticles();
    void EndArchivingArticles();
    void BeginArchiving() override { BeginArchivingArticles(); }
    void EndArchiving() override { EndArchivingArticles(); }
    bool IsAdding() const { return fAdding; }
    // Makes an article (with the header's date and state), adds it in one
    // adding batch and links it with the header.
    CArticleObject* CreateArticleObject(CArticleHeader* header);
    HeaderStoredArticle* CreateArticle(CArticleHeader* header) override;
    bool HoldArticle(const HeaderStoredArticle* article, HeldObjects::Hold& hold) override;
    // A new article from the list's pool, not yet in the list.
    CArticleObject* NewArticle();

    // ---- removing ----------------------------------------------------------------------
    // Cleans up the article at a 1-based index with its text file, removes it
    // (with writeNow its record is marked deleted at once) and frees it.
    void DeleteArticle(std::int32_t index, bool writeNow);
    void RemoveArticle(HeaderStoredArticle* article) override;
    void ClearFile() override;
    void CloseAndDrop() override;
    void PurgeArticles();

    // ---- committing ------------------------------------------------------------------
    void CommitChanges(bool force, bool allowCompaction);
    void Commit(bool force, bool allowCompaction) override { CommitChanges(force, allowCompaction); }
    // Rebuilds the file; false when it failed (the old file stays in use).
    bool CompactFile(bool forced);
    void StartCommitTimer();
    void StopCommitTimer();
    bool HasCommitTimer() const { return fCommitTimer.load() != 0; }

    // ---- finding --------------------------------------------------------------------
    std::int32_t GetCount() const override;
    CArticleObject* GetArticle(std::int32_t index) const;  // 1-based
    CArticleObject* GetArticleByID(std::int32_t id) const;
    HeaderStoredArticle* FindArticle(std::int32_t id) override { return GetArticleByID(id); }
    std::int32_t GetArticleIndex(const CArticleObject* article) const;
    // The same search from a 1-based start index (the caller's guess of
    // where the article stands); 0 when it is not at or after the start.
    std::int32_t FastGetArticleIndex(const CArticleObject* article, std::int32_t start) const;
    // The 1-based index under the array lock; 0 when absent or the list is
    // empty.
    std::int32_t GetIndexOf(const CArticleObject* article) const;
    std::int32_t GetIndexOfWithMutex(const CArticleObject* article) const { return GetIndexOf(article); }
    // Where an article would be inserted: the list keeps no order, so
    // always after the last one (IndexLast).
    std::int32_t FetchInsertIndexOf(const CArticleObject* article, bool flag) const;
    CArticleObject* GetFirstDownloadedArticle() const;
    void UpdateArticlesForPathChange(const char* oldText, const char* newText);
    void HeadersClosed() override;
    std::optional<URL> TextURLFor(HeaderStoredArticle* article) override;

    // ---- state the articles change -----------------------------------------------
    std::int32_t GetLastID() const { return fLastID.load(); }
    // The next article's ID (last ID + 1, which becomes the last ID).
    std::int32_t NextID();
    void ArticlesIDRead(std::int32_t id);
    void CountDirty() { ++fDirtyCount; }
    std::int32_t GetDirtyCount() const { return fDirtyCount.load(); }
    std::int32_t GetDeadCount() const { return fDeadCount.load(); }
    void SetStringsChanged() { fStringsChanged = true; }
    bool GetStringsChanged() const { return fStringsChanged.load(); }

    // ---- memory -------------------------------------------------------------------
    void* Allocate(std::size_t size);
    char* CopyString(const char* text);
    char** AllocateCharStarArray(std::size_t count);
    void DeallocateObject(void* block);

private:
    void OpenFileLocked();
    void CreateFile();
    void WriteFileHeader(std::FILE* file, std::int32_t count);
    void ReadRecords(std::int64_t start);
    void ReadLine(const char* line, std::size_t length, std::int64_t position);
    void RecordCorrupt();
    // Keeps a dated copy of a file that is refused on opening (once).
    void KeepDamagedFile();
    void InternalAdd(CArticleObject* article);
    bool InternalRemove(std::int32_t index, CArticleObject* article, bool writeNow);
    void DeallocateArticle(CArticleObject* article);
    void DropArticles(bool deleteText);
    void CommitInPlace();
    bool CompactLocked(bool forced);
    void CountWrite();
    void CommitTimerFired(std::uint64_t id);
    void LogFailure(OSErr code, const char* text) const;
    std::int32_t OwnerSetID() const;

    CMessageSet* fSet;
    std::filesystem::path fPath;
    std::filesystem::path fTextFolder;
    std::FILE* fFile = nullptr;
    std::int64_t fFileLength = 0;
    std::vector<CArticleObject*> fArticles;

    TRecursiveMutex fOpenCountMutex{kLockRankArticleListOpenCount};
    TRecursiveMutex fCommitMutex{kLockRankArticleListCommit};
    TRecursiveMutex fAddCompactMutex{kLockRankArticleListCompaction};
    mutable TRecursiveMutex fArrayMutex{kLockRankArticleListArray};
    TMutex fPoolMutex{kLockRankPool};

    std::atomic<std::int32_t> fLastID{0};
    std::atomic<bool> fStringsChanged{false};
    std::atomic<std::int32_t> fDeadCount{0};
    std::atomic<std::int32_t> fDirtyCount{0};
    std::int32_t fWritesSinceFlush = 0;
    std::atomic<std::int16_t> fOpenCount{0};
    std::int32_t fCorruptCount = 0;
    bool fAdding = false;
    bool fArchiving = false;
    std::atomic<bool> fOpening{false};
    std::int16_t fListType = 0;
    std::int16_t fFileVersion = 0;
    CPooledMemoryMgr fPool;
    bool fCommitting = false;
    bool fCompacting = false;
    bool fDamagedCopyKept = false;
    std::atomic<std::uint64_t> fCommitTimer{0};
public:
    // Called between writing this list's compaction's new file and swapping
    // it in (tests stop or fail the compaction there).
    void SetBeforeSwapHook(void (*hook)(const std::filesystem::path& newFile)) { fBeforeSwapHook = hook; }

private:
    std::atomic<void (*)(const std::filesystem::path&)> fBeforeSwapHook{nullptr};

    // A dropped record's object, reused for the next line while reading.
    CArticleObject* fSpare = nullptr;

    // The end of a read, for WaitUntilRead.
    TMutex fReadMutex;
    std::condition_variable_any fReadDone;
};

// Holds a list loaded for the length of a scope (nothing for none).
class SArticleObjectListOpen {
public:
    explicit SArticleObjectListOpen(CArticleObjectList* list) : fList(list)
    {
        if (fList)
            fList->IncrementOpenCount();
    }
    ~SArticleObjectListOpen()
    {
        if (fList) {
            try {
                fList->DecrementOpenCount();
            } catch (...) {
                // Unloading writes what it can; the list reports its own
                // failures when it is next committed.
            }
        }
    }
    SArticleObjectListOpen(const SArticleObjectListOpen&) = delete;
    SArticleObjectListOpen& operator=(const SArticleObjectListOpen&) = delete;

private:
    CArticleObjectList* fList;
};

}  // namespace varn
