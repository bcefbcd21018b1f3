// One entry of a file tree: a series root (the row of a series, holding its
// collection and its names) or a file entry (one header of the series).
// Entries live in their list's memory pool; the tree makes them and returns
// them.  Every query takes the tree's lock for its duration.
#pragma once

#include "headers/FileTreeKeyIndex.h"
#include "headers/HeaderTypes.h"
#include "foundation/ProgramDate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CFileSet;
class CFileTree;
class HeaderWrapper;

// How a series is named; each member header keeps it as its file-tree
// status.
enum SeriesNameDerivation : std::int16_t {
    kSeriesBySubject = 0,
    kSeriesByFileName = 1,
    kSeriesGallery = 2,
    kSeriesOfSender = 3,
};

// Entry kinds.
inline constexpr std::uint8_t kFileTreeRoot = 0;
inline constexpr std::uint8_t kFileTreeFile = 2;
inline constexpr std::uint8_t kFileTreeUnlisted = 3;

class CFileTreeEntry {
public:
    // Entries are returned to their pool by the tree only: a direct delete
    // or destruction only reports the attempt.  Nothing derives from an
    // entry: the destructor is not virtual, so an entry carries no table
    // pointer.
    static void operator delete(void* block) noexcept;
    ~CFileTreeEntry();
    CFileTreeEntry(const CFileTreeEntry&) = delete;
    CFileTreeEntry& operator=(const CFileTreeEntry&) = delete;

    CFileTree* GetTree() const { return fTree; }
    CArticleHeaderList* GetOwner() const;

    // ---- structure ------------------------------------------------------------------

    bool IsRoot() const;
    CFileTreeEntry* GetParent() const;
    CFileTreeEntry* GetRoot() const;
    std::uint8_t GetKind() const;
    CArticleHeader* GetHeader() const;
    // The listed files of a root; GetChild is 0-based (null outside).
    std::int32_t GetChildCount() const;
    CFileTreeEntry* GetChild(std::int32_t index) const;
    // Its own header, else the first header below its first listed child.
    CArticleHeader* GetActualFirstHeader() const;

    // ---- series ------------------------------------------------------------------------

    std::int32_t GetSeriesID() const;
    // The series name as found in the subject, the series taken from the
    // file name, and the first word of the subject that founded the series.
    std::string GetSeriesName() const;
    std::string GetFileSeries() const;
    std::string GetFirstWord() const;
    // The canonical form of the root's series name (walking up from a file
    // entry); empty for an entry its series could not list.
    std::string GetCanonSeries() const;
    std::int16_t GetSeriesNameDerivation() const;
    // Stores the derivation; when it changed, every listed file's header
    // takes it as its file-tree status.
    void SetSeriesNameDerivation(std::int16_t derivation);
    // The range of the dates of the files added (0 until one is).
    ProgramDate GetEarliestDate() const;
    ProgramDate GetLatestDate() const;
    // The series lists 5,000 files (or refused one).
    bool IsFull() const;
    // True when the root lists no file yet; else both display authors exist
    // and are equal.
    bool AuthorMatchesEntry(const CArticleHeader* header) const;

    // ---- collection --------------------------------------------------------------------

    // Stores the collection on a root; a file entry stores none.
    void SetFileSet(CFileSet* set);
    CFileSet* GetFileSet() const;
    // The collection of the entry's root.
    CFileSet* GetFileSetFromRoot() const;

    // ---- moving ------------------------------------------------------------------------

    // Moves the entry under a new parent (at the end with append, else by
    // date); throws 'TMch' when the new parent's series is full, leaving
    // the entry where it was.
    void SetParent(CFileTreeEntry* parent, bool append);
    // Unlists a child; its header leaves the root's collection.
    void ChildDeleted(CFileTreeEntry* child);
    // Moves this root's files into the target root (which must hold a
    // collection); false when either is no root or they are the same.
    // Throws 'TMch' when the target is full.
    bool ConsolidateWithEntry(CFileTreeEntry* target);

    // ---- display state -------------------------------------------------------------------

    bool GetCollapseState() const;
    void SetCollapseState(bool collapsed);
    // The runtime flag that the article list opened the series while
    // reading through it.  Never stored.
    bool GetOpenedWhileReading() const;
    void SetOpenedWhileReading(bool opened);
    bool IsSelected() const;
    void SetSelected(bool selected);
    std::int32_t GetDisplayRootIndex() const;
    void SetDisplayRootIndex(std::int32_t index);

    // ---- interface wrapper -----------------------------------------------------------------

    // The wrapper that stands for the row, made on first use.
    HeaderWrapper* GetWrapper();
    HeaderWrapper* PeekWrapper() const;
    void SetWrapper(HeaderWrapper* wrapper);
    void ReleaseWrapper();

    // ---- series rows, values and commands (CFileTreeSeries.cpp) ---------------------------
    // A list argument limits a series to its files in that list; the
    // primary list, the all-files list and no list stand for every file.

    // The number of child rows the outline shows under the series for the
    // list (none when it is 1), and whether it is exactly 1.
    std::int32_t GetHeaderCount(CArticleHeaderList* list) const;
    bool HeaderCountIsOne(CArticleHeaderList* list) const;
    bool IsExpandableForList(CArticleHeaderList* list) const;
    CArticleHeader* GetFirstHeader(bool downloadedOnly) const;
    CArticleHeader* GetFirstHeaderPresent(CArticleHeaderList* list, bool downloadedOnly) const;
    CArticleHeader* GetLastHeader() const;

    std::int64_t GetTotalSize(CArticleHeaderList* list) const;
    std::int64_t GetTotalLines(CArticleHeaderList* list) const;
    std::int32_t GetTotalScore(CArticleHeaderList* list) const;
    bool HasUnreadBody(CArticleHeaderList* list) const;
    bool HasUnreadBodyForCountType(std::int16_t countType, CArticleHeaderList* list) const;
    std::int8_t GetCacheStatus(CArticleHeaderList* list) const;
    HeaderContentState GetContent(CArticleHeaderList* list) const;
    std::int32_t GetColorIDForMask(std::uint8_t kind, CArticleHeaderList* list) const;
    std::int32_t GetNumMarked() const;
    bool HasUnread() const;
    bool HasMarked() const;
    bool HasDownloadable() const;
    bool IsDownloadingNow() const;
    bool ShouldMark() const;
    // Field 0: the sort subject (a series: its display series); field 1:
    // the display author (a series: its first file's).
    std::string GetStringField(std::int16_t field) const;
    // The series' 64-bit key for a numeric sort field, from its files in
    // the list (all without one); false when it has none.
    bool GetNumericFieldForList(std::int16_t field, CArticleHeaderList* list, std::int64_t& key) const;
    // The text shown for the series; append adds the file series to a
    // series name that does not hold it.
    std::string GetSeriesDisplayString(bool append) const;
    // The same with the user default "ShowCompleteSubject" as append flag.
    std::string GetSeriesDisplayString() const;

    // Commands on every listed file of a series; a file entry ignores them.
    // Marking unmarks instead when some file is already marked, read or
    // downloaded, unless forced; answers whether it marked.
    bool MarkForDownload(bool force);
    void MarkAsRead();
    void MarkAsUnRead();
    void SetLabel(std::int8_t label);
    void Colorize(std::uint8_t kind, std::int32_t colorID, bool exclusive);
    void RemoveColor();
    void Reset(bool resetHeaders);
    void SetSelected(bool selected, bool propagate);
    // The cached files of the series' files (cache status 2 or 3 with a
    // stored article): add the missing ones, verify them, save them.
    // Saving answers 0 when nothing was saved, 1 when files were saved, 2
    // when a file could not be saved (it stays cached; what did move is
    // saved).  Only a file whose cached files all moved is marked saved.
    bool AddMissingCachedFiles(CArticleHeaderList* list);
    void VerifyCachedFiles(std::int32_t& verified, std::int32_t& failed);
    std::int16_t SaveCachedFiles();

private:
    friend class CFileTree;
    friend class FileTreeConsolidation;

    // The headers of the listed files, in child order (a file entry: its
    // own header).  The caller holds the tree mutex.
    template <class Visit>
    void ForEachFileHeader(Visit visit) const;
    // A root's file headers, collected under the tree mutex (none for
    // another entry); the caller acts on them after it is released.
    std::vector<CArticleHeader*> RootFileHeaders();

    CFileTreeEntry(CFileTree* tree, CArticleHeader* header, std::uint8_t kind);
    CFileTreeEntry* RootLocked() const;
    void ReleaseWrapperLocked();
    CArticleHeader* FirstHeaderLocked() const;

    // What only a series root keeps: its files, its collection, its ID, its
    // names, its date range and the search bookkeeping.  A file entry (one
    // per header) has none, so these are made with the root
    // (CFileTree::SeriesOf) and read through Series(), which gives the
    // defaults to an entry without them.
    struct SeriesFields {
        // The listed files in order (on the heap, or fOneChild while the
        // series lists one file) and the collection.
        CFileTreeEntry** fChildren = nullptr;
        CFileTreeEntry* fOneChild = nullptr;
        CFileSet* fFileSet = nullptr;
        std::int32_t fChildCount = 0;
        std::int32_t fChildCapacity = 0;
        std::int32_t fSeriesID = 0;
        std::int32_t fDisplayRootIndex = -1;
        char* fSeriesName = nullptr;
        char* fFileSeries = nullptr;
        char* fFirstWord = nullptr;
        // Canonical forms of the series name and the file series, kept for
        // the series test.
        char* fCanonSeries = nullptr;
        char* fCanonFileSeries = nullptr;
        // Its place in the root array, and when it entered its hash bucket.
        std::int64_t fOrder = 0;
        std::int64_t fHashSeq = 0;
        // The key of its first file's author (state 0 none yet, 1 a first
        // file without author, 2 keyed).
        std::uint64_t fAuthorKey = 0;
        ProgramDate fEarliestDate = 0;
        ProgramDate fLatestDate = 0;
        std::int16_t fBucket = 0;
        std::uint8_t fAuthorState = 0;
        std::uint8_t fDatesSorted = 1;
        // A removed root waiting to leave the root array.
        std::uint8_t fGone = 0;
        // Listed among the named series of several files (CFileTree's
        // fMultiNames).
        std::uint8_t fIndexedMulti = 0;
        // The indexes that list the series by its first file's author
        // (CFileTree's kListed... bits), the keys it is listed under and
        // its places in the ordered name indexes: unlisting it computes no
        // key and searches no name again.
        std::uint8_t fListed = 0;
        std::uint64_t fWordKey = 0;
        std::uint64_t fFileSeriesKey = 0;
        std::uint64_t fTrimmedFileSeriesKey = 0;
        std::uint64_t fNameKey = 0;
        FileTreeNameSet::iterator fNameAt{};
        FileTreeNameSet::iterator fNearNameAt{};
        FileTreeNameGroups::iterator fAllNamesAt{};
        std::uint32_t fAllNamesPlace = 0;
        // Its place among its author's roots waiting to be listed.
        std::uint32_t fPendingPlace = 0;
        // The interface wrapper of the row: series rows have one, a file
        // entry only when asked for (its fields are made then).
        HeaderWrapper* fWrapper = nullptr;
    };
    static const SeriesFields kNoSeriesFields;
    const SeriesFields& Series() const { return fSeries ? *fSeries : kNoSeriesFields; }

    // Fields ordered by size so that no padding is left between them: a
    // file entry is 40 bytes.
    CFileTreeEntry* fParent = nullptr;
    CArticleHeader* fHeader = nullptr;
    CFileTree* fTree = nullptr;
    SeriesFields* fSeries = nullptr;
    std::int16_t fDerivation = kSeriesByFileName;
    std::uint8_t fCollapsed = 0;
    // Runtime only: opened while reading (never stored).
    std::uint8_t fOpenedWhileReading = 0;
    std::uint8_t fSelected = 0;
    std::uint8_t fKind = kFileTreeFile;
    // The series lists 5,000 files (or refused one).
    std::uint8_t fFull = 0;
};

}  // namespace varn
