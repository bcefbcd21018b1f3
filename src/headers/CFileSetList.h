// The ordered list of a header list's collections.  The file tree adds a
// collection for every new series and removes it with its series; the
// views find collections by index, ID or series name, sort them and pass
// display events to each of them.  The list does not own the collections:
// they live in the header list's pool, and the list returns them there
// when it drops them.  Its mutexes come after the file tree's lock and
// before the header list's pool (docs/locking.md).
#pragma once

#include "foundation/TArray.h"
#include "foundation/TMutex.h"
#include "headers/CFileSet.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/PoolRecycler.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace varn {

class CArticleHeaderList;
class CFileSet;

class CFileSetList : public TArray<CFileSet*>, public HeaderCollectionList {
public:
    // An empty list of the header list's collections; throws 'nilP'
    // without one.
    explicit CFileSetList(CArticleHeaderList* headerList);
    ~CFileSetList() override;

    CArticleHeaderList* GetHeaderList() const { return fHeaderList; }
    // The collection whose child collections the list holds; 'nilP' for
    // none.
    void SetParent(CFileSet* parent);
    CFileSet* GetParent() const { return fParent; }

    // The highest collection ID handed out and the sort ID of the next new
    // collection; the file tree keeps both when it numbers a collection.
    std::int32_t GetLastFileSetID() const { return fLastFileSetID; }
    void SetLastFileSetID(std::int32_t id) { fLastFileSetID = id; }
    std::int32_t GetNextSortID() const { return fNextSortID; }
    void SetNextSortID(std::int32_t id) { fNextSortID = id; }
    bool IsAscending() const { return fAscending != 0; }

    // ---- finding ---------------------------------------------------------------

    CFileSet* GetFileSet(ArrayIndexT index) const;
    // The first collection with the ID; null for ID 0 or none.
    CFileSet* GetFileSetByID(std::int32_t id) const override;
    // The 1-based index of the collection, 0 when absent.
    ArrayIndexT GetIndex(CFileSet* set);
    // The first collection, in list order, whose series text (series set;
    // the raw text) or canonical series (series clear) equals the name:
    // with wildcard the name is matched without regard to case against the
    // series taken as a pattern ('*' any run, '?' and '%' one character),
    // otherwise byte for byte.  Collections with an empty series never
    // match; an empty name finds nothing.
    CFileSet* FindSetForFile(const char* name, bool series, bool wildcard) const;

    // ---- membership --------------------------------------------------------------

    void AddFileSet(CFileSet* set);
    // A new top-level collection from the list's recycler (CFileSet::Make)
    // with its file-name series set, made in the block of a collection
    // the list dropped when one is kept.  Not added to the list.
    CFileSet* MakeFileSet(std::int16_t derivation, const char* series, const char* fileNameSeries);
    // Cleans up the collection, tells it that it goes away, drops it and
    // returns it to the pool.  Nothing for none or an absent collection.
    void RemoveFileSet(CFileSet* set);
    // The same for several collections at once, in one pass over the list.
    void RemoveFileSets(const std::vector<CFileSet*>& sets);
    void DeleteFileSet(ArrayIndexT index);
    // A children list places a file on disk in the child collection named
    // after the folder holding it (made and appended when missing; the
    // series from the file name when the folder's name cannot be read).
    // Null for a folder, an unreadable entry, a name without kind, no
    // series at all, or a list without parent.
    CFileSet* AddFile(const std::filesystem::path& file);
    // Removes every collection without headers, last first.
    void CleanUpEmptyFileSets();
    // Has no effect: collections are merged by the file tree.
    void ConsolidateFileSets();
    // Every collection is cleaned up and told that it goes away; the list
    // is emptied.  The _TS form does no interface work (off the main
    // thread).
    void RemoveAll() override;
    void RemoveAll_TS();

    // ---- requests to every collection, last first ----------------------------------

    void WindowClosed() override;
    void NoLongerDisplayed() override;
    void DisposeControls() override;
    void ResetProgress() override;
    void UpdateProgress() override;
    // Every collection is reset for downloading again; with resetHeaders
    // their headers too.
    void ResetList(bool resetHeaders);
    void ResetForDownload() override { ResetList(true); }

    // ---- order ---------------------------------------------------------------------

    // Sorts by a header field and keeps the list sorted: 0 by series name
    // without regard to case, 5 by status, 6 by content, 12 by sort ID;
    // equal keys keep their order.  Other fields switch sorting off.
    void SortBy(std::int16_t field, bool descending) override;
    void ZeroSortIDs();
    // Numbers the collections 1, 2, ... in list order.
    void ResetSortIDs() override;
    // Numbers the headers of all collections consecutively from 1, in list
    // order and each collection's header order.
    void ResetHeaderSortIDs() override;
    // Numbers the collections in the order of their first headers in the
    // header list (collections with no header there keep 0).
    void ResetFileSetSortIDsByHeaders(CArticleHeaderList& list) override;
    // Makes the sort IDs strictly increasing in list order, moving later
    // ones up to make room.
    void FixSortIDs();
    // Gives the collection the sort ID, moving the others from there up by
    // one; answers the collection.
    CFileSet* MoveFileSet(CFileSet* set, std::int32_t sortID);
    // Clears the list's and every collection's selection.
    void EliminateSelections();

    TMutex& GetMutex() { return fMutex; }
    // Where the file tree makes the list's collections.
    PoolRecycler* GetRecycler() { return &fRecycler; }

private:
    void RemoveEverything(bool dispose);
    // InsertItemsAt after the last collection, stored in place while the
    // array has room and nothing (lock, iterator, order) asks for the
    // general insertion; under fMutex.
    void AppendLocked(CFileSet* set);

    // Every collection whose sort ID is at least start moves up by one,
    // except those within lo..hi (nothing protected when either is -1).
    void MakeRoomForSortID(std::int32_t start, std::int32_t lo, std::int32_t hi);

    CArticleHeaderList* fHeaderList = nullptr;
    CFileSet* fParent = nullptr;
    std::int32_t fLastFileSetID = 0;
    std::int32_t fNextSortID = 0;
    mutable TMutex fMutex{kLockRankFileSetList};
    TMutex fSortMutex{kLockRankFileSetListSort};
    std::uint8_t fAscending = 1;
    std::uint8_t fSelected = 0;
    std::int16_t fSortField = -1;
    PoolRecycler fRecycler;
    // Collections dropped by RemoveFileSets, destroyed but kept with their
    // blocks and texts for MakeFileSet (up to kMostSpareSets).
    static constexpr std::size_t kMostSpareSets = 4096;
    std::vector<CFileSet::Spare> fSpareSets;
    void DisposeSpareSets();
};

}  // namespace varn
