// The file tree of a header list groups its file posts into series: every
// file of one multi-file post (RAR volumes, PAR2 files, split parts, the
// images of a gallery) should land in one series, and every series is
// backed by one collection.  The tree itself is the root array: one series
// root per item, in creation order until sorted.
//
// A new file header joins the series that accepted the previous header, a
// series of its hash chain or any series that accepts it (by author, file
// series, names, near names or gallery rules), or founds a new series with
// a new collection.  Loaded headers rejoin their series by the series ID
// stored in their record.  After a batch, series that hold a single file
// are merged by series name and by author.
//
// The rules decide on the first accepting series in a fixed order (the
// last match, the hash chain, then the root array).  To keep that order
// without testing every series, the tree indexes its series by what any
// accepting series must share with the header (the first file's author and
// the names); only the indexed candidates are tested, in the same order.
// A series enters the indexes of its author's keys only when that author
// is next searched for (most series, one per obfuscated file, are merged
// away before), and the search for an author of a few series tests all of
// them without the indexes.
// Code that reorders the root array calls RootsReordered afterwards.
//
// Locking: one recursive lock (GetTreeMutex) guards the roots, the entries,
// the indexes and the collections' membership; every operation takes it.
// In the program's lock order (docs/locking.md) the header list's
// open-count, commit, compaction and sort mutexes come before it; the lists'
// array mutexes, the collection list's, the analyzer's and the header list's
// pool and file mutexes come after.  Commands that change headers (marking, reset)
// collect them under the lock and change them after releasing it.
#pragma once

#include "foundation/TArray.h"
#include "foundation/TMutex.h"
#include "headers/CFileTreeEntry.h"
#include "headers/FileTreeAnalysis.h"
#include "headers/FileTreeChildArrays.h"
#include "headers/FileTreeConsolidation.h"
#include "headers/FileTreeKeyIndex.h"
#include "headers/FileTreeSeriesIDIndex.h"
#include "headers/FileTreeTextTable.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/PoolRecycler.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CFileSet;
class CFileSetList;

// The code with which a full series refuses a file.  It never reaches the
// error log.
inline constexpr OSErr kSeriesFullErr = 'TMch';

class CFileTree : public TArray<CFileTreeEntry*>, public HeaderFileTree {
public:
    static constexpr std::int16_t kHeaderListBuckets = 1024;
    static constexpr std::int32_t kMaxSeriesFiles = 5000;
    // Two dates are near when they lie at most this many days apart.
    static constexpr std::uint32_t kNearNameDays = 1;

    // An empty tree of the owner's file posts; throws 'nilP' without an
    // owner.
    CFileTree(std::int16_t bucketCount, CArticleHeaderList* owner);
    ~CFileTree() override;

    CArticleHeaderList* GetOwner() const { return fOwner; }
    TRecursiveMutex& GetTreeMutex() const { return fMutex; }
    bool IsAscending() const { return fAscending != 0; }
    void SetAscending(bool ascending) { fAscending = ascending ? 1 : 0; }
    std::int32_t GetLastSeriesID() const { return fLastSeriesID; }
    std::int32_t GetHashedSeriesCount() const { return fHashedCount; }

    // ---- tables and clearing ---------------------------------------------------------------

    void InitializeHashTable();
    void DestroyHashTable();
    // Forgets every series (their entries stay in the pool) after releasing
    // their wrappers.
    void RemoveAll();

    // ---- placing and finding ------------------------------------------------------------------

    // Files a header into a series; answers its file entry, or none for a
    // header the analyzer does not take for a file post or that its series
    // cannot list.
    CFileTreeEntry* AddHeader(CArticleHeader* header) override;
    // AddHeader and the links to the entry and its root collection under
    // one hold of the tree's lock.
    void PlaceHeader(CArticleHeader* header) override;
    // ---- placing a run of headers (FileTreeBatch.cpp) ----
    // AddHeader for each header in order, entries[i] getting header i's
    // answer, with the subject analyses of the run worked out ahead on a
    // few threads: the tree ends up as adding them one by one leaves it.
    // The headers must not change until they are added.  Should an
    // addition throw, the headers after it are not added.
    void AddHeaders(std::span<CArticleHeader* const> headers, std::span<CFileTreeEntry*> entries);
    // ----
    // The first series that accepts the header, or none; matchKind is the
    // way it accepted it.  seriesText and fileSeries are canonical.
    CFileTreeEntry* FindSeriesForHeader(CArticleHeader* header, const FileTreeTexts& texts,
                                        const std::string& seriesText, const std::string& fileSeries,
                                        const std::string& firstWord, std::int16_t& matchKind);
    // The series test of one root; flag is always set to 0.
    bool HeaderMatchesSeries(CFileTreeEntry* root, CArticleHeader* header, const FileTreeTexts& texts,
                             const std::string& seriesText, const std::string& fileSeries,
                             const std::string& firstWord, std::int16_t& matchKind, std::int16_t& flag);
    // last series ID + 1, stored.
    std::int32_t GetNewID();
    // The root with the series ID, or none (also for 0 and IDs above the
    // last one handed out).
    CFileTreeEntry* GetFileTreeEntryByID(std::int32_t id);

    // ---- consolidating and removing ---------------------------------------------------------------

    // Merges single-file series by name, then by author; errors are
    // swallowed (FileTreeConsolidation does the work).
    void ConsolidateFileTreeEntries();
    // The name of the group's header file, for log entries (empty without
    // one).
    std::string OwnerFileName() const;
    void ConsolidateLonersBySeries();
    void ConsolidateLonersByAuthor();
    // The header leaves the list: its file entry goes, and an emptied
    // series goes with its collection.
    void DeletingArticle(CArticleHeader* header);
    void RemoveRoot(CFileTreeEntry* root);

    // ---- roots ----------------------------------------------------------------------------------

    std::int32_t GetRootCount();
    // The root at a 0-based index, or null.
    CFileTreeEntry* GetEntry(std::int32_t index);
    // Every root's collapse flag.
    void SetCollapseState(bool collapsed) override;
    // Tells the tree that the root array was reordered.
    void RootsReordered();
    // With exhaustive set, searches and merges test every series instead
    // of the indexed candidates: the slow form the indexes must agree with.
    void SetExhaustiveSearch(bool exhaustive) { fExhaustive = exhaustive; }
    // After a consolidation the pages that only the blocks of merged series
    // cover go back to the system once the recyclers keep this many bytes
    // (0: after every consolidation).
    void SetPageReleaseBytes(std::size_t bytes) { fConsolidation.SetPageReleaseBytes(bytes); }

    // ---- the header list's view ---------------------------------------------------------------------

    // ---- rows and sorting of display lists (CFileTreeSeries.cpp) ----------------------------

    void InvalidateRootIndicesForCurrentList();
    // The number of series rows the list shows; numbers the rows' roots.
    std::int32_t GetEntryCountForList(CArticleHeaderList* list);
    // The root of a 0-based row, or null.
    CFileTreeEntry* GetRootEntryForList(CArticleHeaderList* list, std::int32_t row);
    void EliminateSelections();
    // Orders the roots by a field and writes every series' files in order
    // over the list's items.
    void SortBySeries(CArticleHeaderList* list, std::int16_t field);
    // Orders a filtered list: series by the keys of their files in it,
    // then the list's headers swapped into series order.
    void SortSecondaryList(CArticleHeaderList* list, std::int16_t field, std::int32_t count);
    void SortList(CArticleHeaderList& list, std::int16_t field, bool ascending, bool secondary) override;
    bool RootHasUnread(const CFileTreeEntry* root) override;

    void CreateTables() override;
    CFileSet* RootCollection(CFileTreeEntry* entry) override;
    bool EntryHasRoot(const CFileTreeEntry* entry) override;
    bool CollectionSeriesName(CFileSet* collection, std::string& name) override;
    void HeaderGoing(CArticleHeader* header) override;
    void Consolidate() override;
    void Clear() override;

private:
    friend class CFileTreeEntry;
    friend class FileTreeConsolidation;

    using NameKey = FileTreeNameKey;
    using RootSet = std::unordered_set<CFileTreeEntry*>;
    using KeyIndex = FileTreeKeyIndex<CFileTreeEntry>;

    CFileSetList* Collections() const;
    // AddHeader under the tree lock the caller holds.
    CFileTreeEntry* AddHeaderLocked(CArticleHeader* header);
    CFileTreeEntry* NewEntry(CArticleHeader* header, std::uint8_t kind);
    // keySum: the HashString of the text that chooses the root's hash
    // bucket, when known (else -1).
    CFileTreeEntry* NewRoot(const FileTreeTexts& texts, const std::string& seriesText,
                            const std::string& fileSeries, std::int32_t seriesID, std::int32_t keySum);
    void DiscardEntry(CFileTreeEntry* entry);
    // The series fields of an entry, made on first use.  Asked for many
    // times for each series founded and merged: the fields made already
    // are given inline.
    CFileTreeEntry::SeriesFields& SeriesOf(CFileTreeEntry* entry)
    {
        return entry->fSeries ? *entry->fSeries : MakeSeriesFields(entry);
    }
    CFileTreeEntry::SeriesFields& MakeSeriesFields(CFileTreeEntry* entry);
    void FreeSeriesTexts(CFileTreeEntry::SeriesFields& series);
    // Gives back an entry's series fields with their texts.
    void FreeSeries(CFileTreeEntry* entry);
    // Gives back the array of a root's files (none stays listed).
    void FreeChildren(CFileTreeEntry::SeriesFields& series);
    char* CopyText(const std::string& text);
    // The text as given: callers pass it cut at its first NUL.
    char* CopyText(std::string_view text);
    void FreeText(char*& text);
    // CopyText for the field of a new series given by slot (0 to 4): the
    // same field's text of the series founded last is compared first.
    char* CopyFoundedText(std::string_view text, std::size_t slot);

    void AddChild(CFileTreeEntry* root, CFileTreeEntry* child, bool append);
    void RemoveChild(CFileTreeEntry* root, CFileTreeEntry* child, bool tellCollection);
    // Moves the entry under the parent; tellOldCollection clear leaves
    // its header listed in the old root's collection.
    void MoveEntry(CFileTreeEntry* entry, CFileTreeEntry* parent, bool append, bool tellOldCollection = true);
    CFileTreeEntry* JoinSeries(CFileTreeEntry* root, CArticleHeader* header);
    void SetDerivation(CFileTreeEntry* root, std::int16_t derivation, bool updateHeaders);
    void DeleteRootEntry(CFileTreeEntry* root);
    void FlushGoneRoots();
    // AddItem for a new root, stored in place while the array has room
    // and nothing (lock, iterator, order) asks for the general insertion.
    void AppendRoot(CFileTreeEntry* root);
    void RenumberRoots();
    // Sorts the roots by the field with keys from the list (null: every
    // file); roots without a key leave the tree.
    void SortRootsLocked(std::int16_t field, CArticleHeaderList* list);

    // The search indexes.
    void IndexRoot(CFileTreeEntry* root);
    // Enters the named root at the end of its name's group, and takes it
    // out again.
    void ListName(CFileTreeEntry* root);
    void UnlistName(CFileTreeEntry* root);
    // The first root of the group after skip, or null.
    static CFileTreeEntry* FirstOfName(const FileTreeNameGroup& group, const CFileTreeEntry* skip);
    void UnindexRoot(CFileTreeEntry* root);
    void IndexAuthorKeys(CFileTreeEntry* root, bool add);
    // Lists the roots of the author key waiting in fPendingAuthors under
    // their keys.
    void ListPendingAuthor(std::uint64_t author);
    void ListAuthorKeys(CFileTreeEntry* root);
    // Takes the root out of the indexes of its author's keys that list it.
    void UnlistAuthorKeys(CFileTreeEntry* root);
    // The bits of SeriesFields::fListed: the indexes that list a root.
    static constexpr std::uint8_t kListedWord = 1;
    static constexpr std::uint8_t kListedGallery = 2;
    static constexpr std::uint8_t kListedFileSeries = 4;
    static constexpr std::uint8_t kListedName = 8;
    static constexpr std::uint8_t kListedNearName = 16;
    static constexpr std::uint8_t kListedOpenName = 32;
    static constexpr std::uint8_t kListedAllNames = 64;
    static constexpr std::uint8_t kListedPending = 128;
    void UpdateAuthorKey(CFileTreeEntry* root);
    // Where the candidates of a search came from: any series (a search the
    // tree does not remember), every series of the author, or the indexes
    // by the keys of the author, the first word, whether the header is an
    // image and its canonical texts (SearchMemo).
    enum class CandidateSource : std::uint8_t { kAny, kAllOfAuthor, kKeys };
    // The candidates of the header's search (author: the key of its
    // author's text).  The author's roots waiting to be listed by their
    // keys are read where they wait for the first few searches
    // (kPendingReads), listed by a later one.
    CandidateSource CollectCandidates(CArticleHeader* header, const FileTreeTexts& texts, const std::string& seriesText,
                           const std::string& fileSeries, const std::string& firstWord, const char* authorText,
                           std::uint64_t author, std::vector<CFileTreeEntry*>& candidates);
    // The series of the author whose names can take the header's name when
    // many names share more than half of it: the names that begin it or
    // that it begins, and the near names.
    void CollectNameCandidates(std::uint64_t author, const FileTreeTexts& texts, std::string_view name,
                               const std::string& fileSeries, std::vector<CFileTreeEntry*>& candidates);
    // FindSeriesForHeader under the tree lock the caller holds, with a
    // slot where the answer of whether the series text keeps a number is
    // kept (null: none), and the HashString of the text that chooses the
    // hash bucket when known (else -1).
    CFileTreeEntry* FindSeries(CArticleHeader* header, const FileTreeTexts& texts, const std::string& seriesText,
                               const std::string& fileSeries, const std::string& firstWord, std::int16_t& matchKind,
                               std::int8_t* keeper, std::int32_t keySum);
    // Whether the root's first file is of another author than the one of
    // the text and key given, told by the root's author key alone (false
    // when it cannot tell).
    static bool OtherAuthorsSeries(const CFileTreeEntry* root, const char* authorText, std::uint64_t author);
    // HeaderMatchesSeries under the tree lock the caller holds.
    bool MatchesSeriesLocked(CFileTreeEntry* root, CArticleHeader* header, const FileTreeTexts& texts,
                             const std::string& seriesText, const std::string& fileSeries,
                             const std::string& firstWord, std::int16_t& matchKind, std::int16_t& flag);
    // Whether a file kind is an image or a sound, asked of every series
    // tested: the answers for the kind asked last are kept (fKnownKind).
    bool ImageKind(std::int16_t kind)
    {
        KnowKind(kind);
        return fKnownImage;
    }
    bool AudioKind(std::int16_t kind)
    {
        KnowKind(kind);
        return fKnownAudio;
    }
    void KnowKind(std::int16_t kind);
    // Whether the header's series text keeps a number; the answer is kept
    // for the text of the search under way (fSearchSeries).
    bool SearchSeriesHasKeeper(const std::string& seriesText);
    // Lists or unlists a named root among those of several files after its
    // file count changed.
    void UpdateMultiName(CFileTreeEntry* root);
    // The search an author's series answered last.  When the candidates
    // of a search depend on the author's listed series and the texts only
    // (CollectCandidates), and the first of them tested (the newest of the
    // header's hash chain) took the header, a later search with the same
    // texts by the same author, while no series of that author entered or
    // left an index and no series is without files, would test the same
    // series of the author in the same order, after only series of other
    // authors (which refuse it): that series first.  Taking it at once
    // when it accepts answers as the full search does; a refusal falls
    // back to the full search.  A series of the author entering or leaving
    // an index forgets the author's search unless it can be none of its
    // candidates (SeriesListingChanged).
    struct SearchMemo {
        std::uint64_t author = 0;
        CFileTreeEntry* root = nullptr;
        bool image = false;
        CandidateSource source = CandidateSource::kAny;
        std::string seriesText;
        std::string fileSeries;
        std::string firstWord;
        // When it last answered or was made (the least recent one of a
        // full set makes room).
        std::uint64_t used = 0;
        bool SameSearch(std::uint64_t key, bool isImage, const std::string& series, const std::string& files,
                        const std::string& word) const
        {
            return author == key && image == isImage && seriesText == series && fileSeries == files &&
                   firstWord == word;
        }
    };
    // Sets of a few searches by author key: a poster posts several
    // releases at once, and several posters share a set.
    static constexpr std::size_t kSearchMemoSets = 64;
    static constexpr std::size_t kSearchMemoWays = 4;
    SearchMemo* SearchMemoSet(std::uint64_t author) const
    {
        return &fSearchMemos[(std::size_t(author >> 58) & (kSearchMemoSets - 1)) * kSearchMemoWays];
    }
    // The root of a series of a keyed author is about to enter (or, with
    // leaving, to leave) the indexes of its author's keys.
    void SeriesListingChanged(const CFileTreeEntry* root, bool leaving);
    // Forgets the remembered search of the root's author unless it answers
    // as before with the root entering or leaving.  few keeps for the
    // author's other searches whether the author's series, the one leaving
    // among them, are few (-1: not yet counted).
    void ForgetUnlessStill(SearchMemo& memo, const CFileTreeEntry* root, bool leaving, std::int8_t& few);
    // Whether the indexes, once listing the root, could give it to the
    // remembered search.
    static bool MayBeCandidate(const SearchMemo& memo, const CFileTreeEntry* root);
    static void AddTo(KeyIndex& index, std::uint64_t key, CFileTreeEntry* root);
    static void RemoveFrom(KeyIndex& index, std::uint64_t key,
                           CFileTreeEntry* root);
    static void Gather(const KeyIndex& index, std::uint64_t key,
                       std::vector<CFileTreeEntry*>& out);

    std::int32_t fLastSeriesID = 0;
    std::int16_t fBucketCount;
    std::int16_t fBucketMask;
    bool fHasBuckets = false;
    CFileTreeEntry* fLastMatched = nullptr;
    std::uint8_t fAscending = 1;
    CArticleHeaderList* fOwner = nullptr;
    std::int32_t fHashedCount = 0;
    mutable TRecursiveMutex fMutex{kLockRankTree};
    std::int32_t fLastRootIndex = 0;
    std::int32_t fLastDisplayIndex = 0;
    CFileTreeEntry* fLastFoundByID = nullptr;
    // The roots of the rows of the list last counted.
    std::vector<CFileTreeEntry*> fRowRoots;
    CArticleHeaderList* fRowList = nullptr;

    // The series text of the header being searched for and whether it
    // keeps a number (-1: not yet asked).
    const std::string* fSearchSeries = nullptr;
    std::int8_t fSearchKeeper = -1;
    // Where the answer is kept instead, when the search was given a slot.
    std::int8_t* fSearchKeeperSlot = nullptr;
    // The header being searched for and its author (read once for the
    // series tests of the search).
    const CArticleHeader* fSearchHeader = nullptr;
    const char* fSearchAuthor = nullptr;
    // The file kind last asked about (ImageKind) and its answers: no kind
    // (0) is neither.
    std::int16_t fKnownKind = 0;
    bool fKnownImage = false;
    bool fKnownAudio = false;
    std::int64_t fNextOrder = 0;
    std::int64_t fNextHashSeq = 0;
    bool fOrderStale = false;
    bool fExhaustive = false;
    std::int32_t fGoneRoots = 0;
    // The roots by series ID.
    FileTreeSeriesIDIndex<CFileTreeEntry> fByID;
    // The roots without files: few and short-lived (a new series until its
    // first file joins, an emptied one until it goes), so a plain vector.
    std::vector<CFileTreeEntry*> fFileless;
    KeyIndex fGalleries;
    KeyIndex fByWord;
    // Keyed by the file series folded to lower case.
    KeyIndex fByFileSeries;
    KeyIndex fByTrimmedFileSeries;
    FileTreeNameSet fByName;
    // The series of one name (by NameHash) that an equal name may take
    // whatever its file series: those not named by their file series or
    // with no file series or the NZB one (fOpenNames), and those listing
    // several files (fMultiNames).  Those of the header's file series are
    // found by fByFileSeries.
    KeyIndex fOpenNames;
    KeyIndex fMultiNames;
    // The same names by a hash of author and name (NameHash), so that the
    // names equal to each prefix of a header's name are looked up without
    // walking the ordered set once per prefix.
    KeyIndex fByExactName;
    // Every named root by its canonical name (for the consolidation).
    FileTreeNameGroups fAllNames;
    // The groups named last, compared by their copy of the name before
    // fAllNames is asked: a few posts found their series in turn.
    static constexpr std::size_t kRecentNameGroups = 4;
    FileTreeNameGroups::iterator fRecentNameGroups[kRecentNameGroups] = {fAllNames.end(), fAllNames.end(),
                                                                         fAllNames.end(), fAllNames.end()};
    std::size_t fNextNameGroup = 0;
    void ForgetRecentNameGroups();
    // The keyed roots not yet listed by their author's keys, by author
    // key: a search lists those of its header's author first.  Each keeps
    // its place (SeriesFields::fPendingPlace).
    FileTreeKeyLog<CFileTreeEntry> fPendingAuthors;
    // The listed roots by author key (with fPendingAuthors: every keyed
    // root).  The series search of an author of at most kFewAuthorSeries
    // series tests them all instead of asking the indexes.
    KeyIndex fListedAuthors;
    static constexpr std::size_t kFewAuthorSeries = 8;
    std::vector<CFileTreeEntry*> fPendingScratch;
    // The searches of an author read its waiting roots where they wait,
    // testing their texts as the indexes' keys would, this many times;
    // the next one lists them.  Listing a root and taking it out again
    // costs about as much as reading it a few dozen times, and most wait
    // only until the consolidation merges them away.
    static constexpr std::size_t kPendingReads = 32;
    std::vector<CFileTreeEntry*> fWaitingScratch;
    // The authors' remembered searches, by author key (made on the first
    // search that may be remembered).
    std::unique_ptr<SearchMemo[]> fSearchMemos;
    std::uint64_t fSearchMemoClock = 0;
    // The names of fByName that may take a header as a near name: those
    // that neither end in a digit nor open with a bracket.  The near names
    // are found in this narrower set, so that a poster's many numbered
    // series sharing most of their names are not walked for every file.
    FileTreeNameSet fByNearName;
    // The blocks of entries, series fields and texts given back.  Every
    // call is made under fMutex, so the recycler takes no lock of its own.
    PoolRecycler fRecycler;
    // The arrays of the series' files (AddChild, FreeChildren), under
    // fMutex too.
    FileTreeChildArrays fChildArrays;
    static_assert(kMaxSeriesFiles <= FileTreeChildArrays::kLargestCapacity);
    // The series texts, one copy of each text for all series that bear it
    // (CopyText, FreeText); a copy keeps the count of its users.
    FileTreeTextTable fTexts;
    // The texts copied last, compared before fTexts is asked.
    struct RecentText {
        char* text = nullptr;
        std::size_t size = 0;
    };
    // Enough for the five texts of each of three posts founding series in
    // turn.
    static constexpr std::size_t kRecentTexts = 16;
    RecentText fRecentTexts[kRecentTexts];
    std::size_t fNextRecentText = 0;
    // The five texts of the series founded last, by field (CopyFoundedText).
    RecentText fFoundedTexts[5];
    // Roots flushed from the array, kept with their series blocks for the
    // next new roots: series are founded and merged away by the thousand.
    struct SpareRoot {
        CFileTreeEntry* entry;
        CFileTreeEntry::SeriesFields* series;
    };
    static constexpr std::size_t kMostSpareRoots = 8192;
    std::vector<SpareRoot> fSpareRoots;
    // Notes a root that may now hold a collection of one header.
    void NoteMaybeLoner(CFileTreeEntry* root) { fConsolidation.NoteMaybeLoner(root); }
    // The merging of single-file series, with what it keeps between
    // consolidations.
    FileTreeConsolidation fConsolidation{*this};
};

}  // namespace varn
