// A list of persistent objects of one kind.
//
// A master list owns a text file (four header lines, then one record per
// object; see the file operations below) and owns its objects, which it
// allocates from a memory pool; it is opened and closed by counting.  A view
// is a second list over the same objects (a sorted copy for an editor, a
// filtered subset for a menu): it shares the master's objects and pool,
// never writes the file, and is told when the master or a sibling view
// deletes an object.  Every kind derives its list from this class.
//
// Threads: the master, its views and the embedded lists stored in its
// records share one TReadWriteMutex (getReadWriteMutex).  The list's own
// operations take it (shared to find, exclusive to change, open, close,
// commit and sort); callers take it themselves around walks and multi-step
// changes.  It comes before the list's other mutexes, which are taken in
// the order open count, commit, compaction; SortBy takes the sort mutex.
// A list's memory pool is used under one program-wide pool mutex.  These
// ranks in the program's lock order are in docs/locking.md.
//
// Errors are thrown as OSErr: kNilPointerErr for a missing file or object,
// kCorruptErr for a damaged file, kWriteErr when a write fails, kOpenErr or
// a system code when the file cannot be opened.
#pragma once

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/TArray.h"
#include "foundation/TMutex.h"
#include "foundation/VarnTypes.h"
#include "store/CVarnObject.h"
#include "store/TReadWriteMutex.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace varn {

// Header line formats.
inline constexpr const char* kVarnInfoLineFormat = "%08X\t%08X\n";
inline constexpr const char* kVarnDefaultLineFormat = "%08X\t%08X\n";
inline constexpr const char* kVarnTypeLineFormat = "%08d\t%08X\t%08llX\n";

// Reading: chunks of 256 KB ending on a line break, lines of at most
// 131,071 characters.
inline constexpr std::size_t kObjectChunkSize = 262144;
inline constexpr std::size_t kObjectLineBufferSize = 131072;
// A read gives up at the sixth damaged record.
inline constexpr std::int16_t kMaxDamagedRecords = 5;
// Every 21st in-place state write flushes the file.
inline constexpr std::int64_t kStateWritesPerFlush = 20;
// The name of the compaction's new file, made beside the list file.
inline constexpr const char* kCompactorFileName = "Varnholt Data File Compactor";

class CVarnObjectList : public TArray<CVarnObject*> {
public:
    // A master list.  Without a pool it creates and owns one.
    explicit CVarnObjectList(CPooledMemoryMgr* pool = nullptr);
    // A view of parent (null pool: the parent's).  The view is appended to
    // the parent's children and starts with open count 1.
    CVarnObjectList(CVarnObjectList* parent, CPooledMemoryMgr* pool);
    // Releases the objects and closes the file without writing: the kind's
    // own operations no longer answer here, so kinds close their list
    // (DecrementOpenCount) before it is destroyed.  A view unregisters from
    // its parent.
    ~CVarnObjectList() override;

    CVarnObjectList(const CVarnObjectList&) = delete;
    CVarnObjectList& operator=(const CVarnObjectList&) = delete;

    // --- file operations (virtual) ------------------------------------------

    // Creates the empty list file (an existing one is accepted) and
    // initialises it with a header.
    virtual void CreateFile();
    // Opens the file for reading and writing; a missing or empty file is
    // created with a header first.
    virtual void OpenFile();
    // Compacts when force is set or compaction was requested, otherwise
    // flushes; nothing when nothing is pending.
    virtual void CommitChanges(bool force);
    virtual void CommitChangesNoMutex(bool force);
    // Rewrites the header in place and flushes; failures are swallowed.
    virtual void UpdateHeader();
    virtual void WriteAll();
    // Rewrites the whole file through a new file beside it (see the .cpp).
    virtual void CompactFile();
    virtual void UpdateStandardFileOffsets();
    virtual void ConvertFromVersion(std::int32_t versionRead);
    virtual void ReadCustomHeader();
    virtual void ReadFile();
    // Reads the records of one chunk (length bytes at position of the
    // file).  The base walks the chunk line by line with a new object from
    // NewObject for each line; kinds without a NewObject read nothing.
    virtual void ReadChunk(char* chunk, std::size_t length, std::int64_t position);
    // Hooks for a kind whose records need more than ReadChunk: reading a
    // record that a chunk cut short, and checking the file or a chunk
    // without loading it (for debugging).  Nothing in the base, and no
    // kind here needs them.
    virtual void ReadChunkPart(char* /*chunk*/, std::size_t /*length*/, std::int64_t /*position*/) {}
    virtual void DebugScanFile() {}
    virtual void DebugScanChunk(char* /*chunk*/, std::size_t /*length*/, std::int64_t /*position*/) {}
    // Re-reads one object's record from the file.
    virtual void ReadObject(CVarnObject* object);
    virtual void BeginAddingObjects();
    virtual void EndAddingObjects();
    // The version written to new files; the base answers -5.
    virtual std::int32_t GetCurrentVersion() const;
    virtual void WriteCustomHeader(std::FILE* stream);
    virtual void WriteStandard(std::FILE* stream);

    // --- interface hooks (virtual; the base does nothing) ------------------
    virtual void* GetViewController();
    virtual void RefreshObject(CVarnObject* object);
    virtual void RefreshObjectColumn(CVarnObject* object, std::int32_t column);
    virtual void SelectObject(CVarnObject* object);
    virtual void DataChanged();
    virtual void DataChangedNoCommit();
    virtual bool UseTabView() const;

    // --- objects (virtual) ------------------------------------------------------

    // Sorts by a property: counting passes over its bytes, then the
    // property's comparator keeps the list sorted.  Codes: 'TEXT', 'bool',
    // 'shor', 'ushr', 'long', 'magn', 'strp'; any other code leaves the
    // order alone and switches kept-sorted insertion off.
    virtual void SortBy(PropertyKey key, TypeCode type, bool descending);
    // Releases every object; compacts when due, otherwise commits when
    // asked.  Destroys the views.
    virtual void PurgeObjects(bool commit);
    virtual std::int32_t GetNewID();
    virtual ArrayIndexT GetIndexOf(const CVarnObject* object) const;
    virtual CVarnObjectList* FindAllByTagValue(PropertyKey key, TypeCode type, const void* value);
    virtual CVarnObjectList* FindRestrictionMatch(const void* restriction);
    virtual void DeallocateVarnObject(CVarnObject* object);
    virtual TMutex& getIncDecMutex();
    virtual TMutex& getSortMutex();
    virtual TMutex& getCompactMutex();
    virtual TMutex& getCommitMutex();
    virtual TReadWriteMutex& getReadWriteMutex();
    virtual void InternalAdd(CVarnObject* object);
    virtual void InternalRemove(ArrayIndexT index, CVarnObject* object, bool writeState);
    // A new, empty object of the list's kind allocated from the list (new
    // (this) Kind(this)), for reading; the base answers null.
    virtual CVarnObject* NewObject();
    // Whether records are written inside a parent's record (embedded lists).
    virtual bool WritesEmbeddedRecords() const;
    // Whether objects are being written to a compacted copy of the file.
    virtual bool IsWritingCompactedCopy() const;

    // Array operations ordered by the list's comparator and direction.
    void Sort() override;
    ArrayIndexT FetchInsertIndexOf(const void* item, std::uint32_t size = 0) const override;
    using TArray<CVarnObject*>::FetchInsertIndexOf;

    // --- opening and closing -----------------------------------------------

    // The first open opens the file and reads every record; a failure is
    // thrown after the objects read so far are released (nothing is written
    // then), and the open still counts.
    void IncrementOpenCount();
    // The last close commits or compacts, releases the objects, destroys the
    // views and closes the file.
    void DecrementOpenCount();

    // Closes a store's master list kept in slot: the slot is cleared, the
    // open made at start-up is closed (errors are ignored: quitting goes on)
    // and the list is deleted.  Nothing happens when the slot is empty.
    template <class List>
    static void CloseMasterList(List*& slot) noexcept
    {
        List* list = slot;
        slot = nullptr;
        if (list == nullptr)
            return;
        try {
            list->DecrementOpenCount();
        } catch (...) {
            // Quitting goes on; the list's own close logged what it could not save.
        }
        delete list;
    }

    // --- adding, finding, deleting -------------------------------------------

    // Appends the object and its record (an ID is assigned when it has
    // none); the open file is required.  When the record cannot be written,
    // the file is cut back, the object is taken out again and the error is
    // thrown: the caller still owns it.  Null is ignored.
    void AddObject(CVarnObject* object);
    // Adds without writing; the record reaches the file at the next
    // compaction.  Null throws kNilPointerErr.
    void AddObjectNoWrite(CVarnObject* object);
    // For views: adds a pointer to a master's object.
    void AddObjectToList(CVarnObject* object);
    void UpdateForID(std::int32_t id);

    CVarnObject* GetObject(ArrayIndexT index) const;
    // ID 0 answers null.
    CVarnObject* GetObjectByID(std::int32_t id) const;
    CVarnObject* GetObjectByFirstID() const;
    ArrayIndexT GetIndex(const CVarnObject* object) const { return GetIndexOf(object); }
    ArrayIndexT GetObjectIndex(const CVarnObject* object) const;

    // Removes the object at index from this list, every view of the master
    // and the master, where its record is marked deleted in place.
    void DeleteObject(ArrayIndexT index, bool writeState);
    void PeerDeletedObject(CVarnObject* object);
    void RemoveAll();

    bool CompactIfNeeded();
    void CountingSort(std::uint8_t (*accessor)(const CVarnObject*, PropertyKey, TypeCode, unsigned),
                      PropertyKey key, TypeCode type, unsigned byteIndex, bool last);

    // --- file, header and state ---------------------------------------------

    void SetURL(const std::filesystem::path& url) { fURL = url; }
    const std::filesystem::path& GetURL() const { return fURL; }
    std::FILE* GetFile() const { return fFile; }
    bool IsFileOpen() const { return fFile != nullptr; }

    // Writes the four header lines at the start of stream (null: the list's
    // own file).  Answers the seek's error, or kNoErr.
    OSErr WriteHeader(std::FILE* stream);
    void ReadHeader();
    void FlushFile();
    void CheckFileLength();
    void VerifyLastID();
    void FileIsCorrupt();
    void InitFile();
    void CloseFile();

    // Before the first write to a file whose read failed, a copy of the
    // file is kept beside it as "<name>.damaged-<date>" and the error log is
    // told.  Kinds that write into the file themselves call this first.
    void SaveDamagedFileIfNeeded();
    const std::filesystem::path& GetDamagedCopyPath() const { return fDamagedCopy; }
    // Copies the file beside it as "<name>.damaged-<date>" and answers the
    // copy; when no copy can be made the error log is told and the code is
    // thrown (nothing may then be written that would lose what the file
    // holds).  LogDamagedCopy tells the error log where the copy is.
    std::filesystem::path KeepDamagedCopy();
    static void LogDamagedCopy(OSErr code, const std::filesystem::path& copy);

    // Memory of the objects.
    void* Allocate(std::size_t size);
    char* CopyString(const char* text);
    char* CopyString(const char* text, std::size_t length);
    void DeallocateObject(void* block);
    CPooledMemoryMgr* GetPool() const { return fPool; }

    // The count of objects with changes not yet in the file.  An embedded
    // list counts in its host, whose file holds its records.
    virtual void AddPendingChange();
    virtual void RemovePendingChange();
    std::uint64_t GetPendingChanges() const { return fPendingChanges.load(); }
    std::int64_t GetDeletedCount() const { return fDeletedCount; }
    std::int64_t GetStateWritesSinceFlush() const { return fStateWritesSinceFlush; }
    bool IsCompactionRequested() const { return fCompactionRequested; }
    void RequestCompaction() { fCompactionRequested = true; }
    bool IsMaster() const { return fMaster; }
    bool IsAscending() const { return fAscending; }
    bool IsAdding() const { return fAdding; }
    bool IsReading() const { return fReading; }
    void SetReadWholeFile(bool whole) { fReadWholeFile = whole; }
    std::int16_t GetOpenCount() const { return fOpenCount; }
    std::uint64_t GetFileLength() const { return fFileLength; }
    std::int32_t GetFileVersion() const { return fFileVersion; }
    std::int32_t GetLastID() const { return fLastID; }
    void SetLastID(std::int32_t id) { fLastID = id; }
    std::uint32_t GetClassID() const { return fClassID; }
    void SetClassID(std::uint32_t classID) { fClassID = classID; }
    void SetUseTabView(bool useTabView) { fUseTabView = useTabView; }
    std::int32_t GetDefaultObjectID() const { return fDefaultObjectID; }
    void SetDefaultObjectID(std::int32_t id) { fDefaultObjectID = id; }
    CVarnObjectList* GetParent() const { return fParent; }
    CVarnObjectList* GetDisplayChild() const { return fDisplayChild; }
    void SetDisplayChild(CVarnObjectList* child) { fDisplayChild = child; }
    ArrayIndexT CountChildren() const { return fChildren.GetCount(); }

protected:
    // Drops every open of the list, ignoring errors.  A kind's destructor
    // calls it so that the closing writes run while the kind's own
    // operations still answer.
    void CloseAllOpens() noexcept
    {
        try {
            while (GetOpenCount() > 0)
                DecrementOpenCount();
        } catch (...) {
            // Destroying: the list's own close logged what it could not save.
        }
    }

    // Replaces target by newFile (same folder) and makes the change durable:
    // rename(2), then fsync of the folder.  Answers a code on failure.
    virtual OSErr ReplaceFile(const std::filesystem::path& newFile, const std::filesystem::path& target);

    // The line-by-line reading of a chunk (the base ReadChunk).
    void ReadLineChunk(char* chunk, std::size_t length, std::int64_t position);
    // Adopts one object read from the file: live ones join the list; deleted
    // ones are released and counted.
    void AdoptReadObject(CVarnObject* object, bool live);
    // Makes an object from the record in the shared line buffer (the caller
    // holds the line mutex) and adopts it; a damaged record is counted and
    // skipped.  False when the kind makes no objects.
    bool ReadRecordFromLineBuffer(std::int64_t lineOffset);
    // Releases an object of this list's master (destructor and pool).
    void ReleaseObject(CVarnObject* object);
    // Shares the read/write mutex of another list (views and embedded lists
    // use the one of the list that owns their objects' file).
    void ShareReadWriteMutex(TReadWriteMutex& mutex) { fRWMutex = &mutex; }
    // Forgets requested compaction, pending changes and deletions.
    void ClearFileBookkeeping();

    std::filesystem::path fURL;
    std::FILE* fFile = nullptr;
    std::int32_t fLastID = 0;
    std::int64_t fDeletedCount = 0;
    std::atomic<std::uint64_t> fPendingChanges{0};
    std::int64_t fStateWritesSinceFlush = 0;
    bool fCompactionRequested = false;
    bool fMaster = true;
    bool fAscending = true;
    bool fOwnsPool = false;
    bool fAdding = false;
    bool fReading = false;
    bool fReadWholeFile = false;
    bool fCompacting = false;
    TMutex fIncDecMutex{kLockRankObjectListOpenCount};
    TMutex fSortMutex{kLockRankObjectListSort};
    TMutex fCompactMutex{kLockRankObjectListCompaction};
    TMutex fCommitMutex{kLockRankObjectListCommit};
    TReadWriteMutex fOwnRWMutex{kLockRankObjectList};
    TReadWriteMutex* fRWMutex;
    CPooledMemoryMgr* fPool;
    std::int16_t fOpenCount = 0;
    std::uint64_t fFileLength = 0;
    std::int16_t fDamagedRecords = 0;
    std::int32_t fFileVersion = 0;
    std::uint16_t fReservedWord1 = 0;
    std::uint32_t fClassID = 0;
    bool fUseTabView = false;
    std::uint32_t fReservedWord2 = 0;
    std::uint64_t fReservedWord3 = 0;
    bool fKeepDeletedObjects = true;
    std::int32_t fDefaultObjectID = 0;
    std::uint32_t fReservedHeaderValue = 0;
    CVarnObjectList* fParent = nullptr;
    CVarnObjectList* fDisplayChild = nullptr;
    TArray<CVarnObjectList*> fChildren;
    // Deleted objects stay allocated until the objects are purged.
    TArray<CVarnObject*> fDeletedObjects;
    // The highest ID met while reading, deleted records included.
    std::int32_t fHighestIDRead = 0;
    // The first read failed with this code; the file is kept as a damaged
    // copy before anything is written to it.
    OSErr fReadFailure = kNoErr;
    bool fDamagedFileHandled = false;
    std::filesystem::path fDamagedCopy;
    // Bytes of the header as it stands in the file (0 while unknown): the
    // header is only rewritten in place when its new form has this length.
    std::int64_t fHeaderLength = 0;

private:
    void PurgeChildren();
    void ReleaseAllObjects();
    void FailedCompaction(OSErr err);
    std::string FormatHeader(std::int32_t version) const;
    void WriteNewFileHeader();
};

// Holds an object list open for the length of a scope: IncrementOpenCount
// at the start, DecrementOpenCount at the end.  A failed open is balanced at
// once and its error thrown; a failed close at the end of the scope is
// written to the debug log (a destructor cannot throw), with the list's
// file name.  Null does nothing.
class SObjectListOpen {
public:
    explicit SObjectListOpen(CVarnObjectList* list);
    ~SObjectListOpen();
    SObjectListOpen(const SObjectListOpen&) = delete;
    SObjectListOpen& operator=(const SObjectListOpen&) = delete;

private:
    CVarnObjectList* fList;
};

}  // namespace varn
