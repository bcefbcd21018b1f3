// A collection: the files of one binary post (RAR volumes, PAR2 files,
// split parts, archives, images) that the file tree grouped into one
// series.  It lists its headers in a simple header list, counts them by
// kind, and knows its PAR2 index and its first RAR volume; completion and
// post-processing build on these counts.
//
// Collections live in their header list's memory pool: Make places one
// there, Dispose destroys it and returns the block.  They are never deleted
// one by one otherwise.
#pragma once

#include "foundation/TMutex.h"
#include "foundation/VarnTypes.h"
#include "headers/CArticleHeader.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CFileSetList;
class CFileTreeEntry;
class CSimpleHeaderList;
class TFileList;
class HeaderMessageSet;
class HeaderProgressTracker;
class PoolRecycler;

class CFileSet {
public:
    // A top-level collection in the owner's pool: ID 0, sort ID 0, showing
    // its file series, a copy of the series text (empty for none), no
    // headers and no root.  Throws 'nilP' without an owner.
    // With a recycler the collection, its texts and its header list come
    // from it and go back to it.
    static CFileSet* Make(std::int16_t derivation, const char* series, CArticleHeaderList* owner,
                          PoolRecycler* recycler = nullptr);
    // Destroys the collection (its header list goes back to the pool first)
    // and returns its block and texts to the pool.
    static void DeallocateFileSet(CFileSet* set);
    // The block a collection made with a recycler leaves when it is
    // destroyed but its block is kept for the next collection (Retire):
    // series are founded and merged away by the thousand.  The block of
    // its texts (textBytes long) is kept with it for the next one's texts.
    struct Spare {
        void* block = nullptr;
        PoolRecycler* recycler = nullptr;
        char* texts = nullptr;
        std::uint32_t textBytes = 0;
    };
    // Destroys the collection as Dispose does and answers its block and
    // the block of its texts; a collection made with another recycler than
    // the one given is disposed (the answer holds no block).
    static Spare Retire(CFileSet* set, PoolRecycler* recycler);
    // The largest texts' block a spare keeps.
    static constexpr std::uint32_t kMostSpareTextBytes = 256;
    // Gives a spare's blocks back to its recycler.
    static void DisposeSpare(Spare& spare);
    // Make followed by SetSeriesFromFileName(fileNameSeries), in the
    // spare's block when one is given (taken: it is emptied).  The spare
    // must come from the same recycler.
    static CFileSet* Make(std::int16_t derivation, const char* series, const char* fileNameSeries,
                          CArticleHeaderList* owner, PoolRecycler* recycler, Spare* spare);
    CFileSet(std::int16_t derivation, const char* series, CArticleHeaderList* owner);
    virtual ~CFileSet();
    CFileSet(const CFileSet&) = delete;
    CFileSet& operator=(const CFileSet&) = delete;

    // ---- identity and display ------------------------------------------------

    std::int32_t GetFileSetID() const { return fFileSetID; }
    void SetFileSetID(std::int32_t id) { fFileSetID = id; }
    std::int32_t GetSortID() const { return fSortID; }
    void SetSortID(std::int32_t id) { fSortID = id; }
    bool IsSelected() const { return fSelected != 0; }
    void SetSelected(bool selected) { fSelected = selected ? 1 : 0; }
    // 1: the collection shows (and is named by) its file-name series;
    // 0: it shows its own series text.  The file tree clears it when a
    // header joins other than by its file-name series.
    bool UsesFileNameSeries() const { return fUseFileNameSeries != 0; }
    void SetUsesFileNameSeries(bool use) { fUseFileNameSeries = use ? 1 : 0; }
    std::int16_t GetSeriesDerivation() const { return fSeriesDerivation; }
    CArticleHeaderList* GetOwner() const { return fOwner; }
    HeaderMessageSet* GetMessageSet() const;

    // The root entry of the collection's series in the file tree.
    CFileTreeEntry* GetFileTreeEntry() const { return fFileTreeEntry; }
    void SetFileTreeEntry(CFileTreeEntry* entry) { fFileTreeEntry = entry; }

    // The series text (never null; empty for none), the series taken from
    // the file names (never null), and their canonical forms (at most 255
    // characters).
    const char* GetSeries() const { return fSeries; }
    const char* GetSeriesFromFileName() const { return fFileNameSeries ? fFileNameSeries : ""; }
    // Replaces the file-name series; null stores an empty text.
    void SetSeriesFromFileName(const char* series);
    std::string GetCanonSeries() const;
    std::string GetCanonSeriesFromFileName() const;
    // The series name the collection's headers report (their key 8839): the
    // file-name series when it is not empty, except that the collection's
    // own series text is taken when the collection does not show its
    // file-name series and has a series text of its own.  Empty when
    // neither exists.
    std::string GetSeriesName() const;

    // ---- headers ---------------------------------------------------------------

    // Adds a header: makes the header list on first use, adds the header,
    // establishes its file attributes and counts it by kind.  Throws 'nilP'
    // without an owner or message set.
    void AddHeader(CArticleHeader* header);
    // The header left the collection: it is no longer index or first
    // volume, its kind is counted out and it leaves the header list (an
    // emptied list goes back to the pool).
    void HeaderDeleted(CArticleHeader* header);
    // Returns the header list to the pool (with clearLinks each header first
    // loses its link to the collection) and clears index, first volume and
    // counters.
    void RemoveAllHeaders(bool clearLinks);
    // The count is kept in the collection itself: the consolidation asks
    // every series' collection for it, and the collection's header list
    // lies elsewhere in memory.
    std::int32_t NumHeadersInSet() const { return fHeaderCount < kManyHeaders ? fHeaderCount : CountListed(); }
    CSimpleHeaderList* GetHeaderList() const { return fHeaders; }
    // The header at a 1-based index of the collection's list, or null.
    CArticleHeader* GetHeader(std::int32_t index) const;
    CArticleHeader* GetFirstHeader() const { return GetHeader(1); }

    // Ask the processor to fetch, ahead of AddHeader, what it reads: the
    // collection's own fields, and (read from them) the header list's.
    // Change nothing.
    void PrefetchForAdding() const;
    void PrefetchHeaderList() const;

    CArticleHeader* GetPar2Index() const { return fPar2Index; }
    CArticleHeader* GetFirstVolume() const { return fFirstVolume; }
    bool HasSeveralPar2Indexes() const { return fSeveralPar2Indexes != 0; }
    bool HasPartZero() const { return fHasPartZero != 0; }
    std::int16_t GetPar2Count() const { return fPar2Count; }
    std::int16_t GetRARCount() const { return fRARCount; }
    std::int16_t GetZIPCount() const { return fZIPCount; }
    std::int16_t GetSplitCount() const { return fSplitCount; }
    std::int16_t GetOtherCount() const { return fOtherCount; }
    std::int16_t GetImageCount() const { return fImageCount; }

    // ---- child collections (CFileSetChildren.cpp) -----------------------------------

    // A child collection of parent in the owner's pool: it holds files on
    // disk that came out of the parent's archives.  Throws 'nilP' without a
    // parent or owner.
    static CFileSet* MakeChild(CFileSet* parent, std::int16_t derivation, const char* series,
                               CArticleHeaderList* owner, PoolRecycler* recycler = nullptr);
    bool IsTopLevel() const { return fIsTopLevel != 0; }
    CFileSet* GetParent() const { return fParent; }
    // For a child, the nearest top-level ancestor; null for a top-level
    // collection.
    CFileSet* GetRootParent() const;
    // The list of child collections, made once on first need.
    CFileSetList* EstablishChildren();
    CFileSetList* GetChildren() const { return fChildren; }
    // A child's files (null in a top-level collection).
    TFileList* GetFileList() const { return fFiles; }
    // Adds a file on disk to a child collection and counts it by kind
    // (duplicates are listed again).  False for a top-level collection.
    bool AddFile(const std::filesystem::path& file);
    // In a child: the first file that is split piece n; empty for none.
    std::filesystem::path GetSplitFileRefByPartNum(std::int16_t part) const;
    // A child's first RAR volume and PAR2 index files (empty for none).
    const std::filesystem::path& GetFirstVolumeFile() const { return fPaths ? fPaths->firstVolumeFile : NoPath(); }
    const std::filesystem::path& GetPar2IndexFile() const { return fPaths ? fPaths->par2IndexFile : NoPath(); }
    // The owning set's progress display starts (update code 37).
    void StartProgress();

    // ---- state -----------------------------------------------------------------

    // 1 when some header is marked for download (read state 1 or 7), else 0.
    std::int16_t GetState() const;
    // 3 when some header is downloaded (content above 2), else 1 when some
    // header has content 1, else 2 (also for an empty collection).
    std::int16_t GetContent() const;
    // The collection's status: 0 for an empty collection, 7 when complete,
    // else 0 when some header is marked for download and 1 when none is.
    FileSetStatus GetStatus() const;
    // Whether every file the collection needs is downloaded: no header that
    // is missing blocks (see the definition) and at least one is there.
    bool IsComplete() const;

    // Resets the collection for downloading again: with resetHeaders every
    // header is reset as the PAR2 preferences (3215 index files, 3212
    // recovery files) ask.
    void Reset(bool resetHeaders);

    // ---- row display (CFileSetStatus.cpp) -----------------------------------------

    // The localized text of the status, and of any status code.
    void GetStatusString(std::string& text) const;
    static std::string GetStatusText(FileSetStatus status);
    // "0 KB", "%d KB", "%.1f MB", "%d MB" or "%.2f GB" (1 KB = 1,024 bytes;
    // a boundary belongs to the lower unit).
    static std::string SizeText(std::int64_t bytes);
    // The row title (at most 254 bytes), with " (size)" when asked; with
    // the prefix flag the series text goes before a different file-name
    // series.
    std::string GetSeriesDisplayString(bool withSize, bool withPrefix) const;
    // The row height in points; records whether the PAR2 and the
    // extraction lines show.
    std::int16_t CalculateRowHeight();
    bool ShowsPar2Line() const { return fShowsPar2Line != 0; }
    bool ShowsArchiveLine() const { return fShowsArchiveLine != 0; }
    // The step's text (an index of the post-processing text list) and its
    // result mark (2 success, 3 failure, -1 none); running gives the text
    // of the step at work.
    void GetPar2StatusInfo(std::int16_t& index, std::int16_t& mark, bool running);
    void GetUnArchiveStatusInfo(std::int16_t& index, std::int16_t& mark, bool running) const;
    // Failure tests: a missing recovery file and a wrong password are not
    // counted here, though their rows show the failure mark.
    // Complete as far as downloads go, yet not whole: segments missing on
    // every server and no repair that made them good, or a repair or an
    // extraction that failed.  Such a collection shows status 6.
    bool HasFailed() const;
    // The PAR2 check found every file correct or repaired them: data that
    // no server had has been made good.
    bool RepairedMissingData() const;
    bool HasPar2Error() const;
    bool HasUnArchiveError() const;
    bool Par2HasRun() const;
    bool UnArchiveHasRun() const;

    // ---- interface and progress hooks -------------------------------------------

    // One more part of the collection was retrieved.
    void PartRetrieved();
    // A file of the collection was downloaded and decoded: the
    // post-processing chain looks at the file, then decides whether the
    // collection starts its chain; downloads finishing at the same time
    // decide one after the other.
    void FileDownloaded(CArticleHeader* header);
    // The RAR signature test of a downloaded split header (see AddHeader),
    // for a header counted already: its attributes change, not the counts.
    void RecheckRARSignature(CArticleHeader* header) { TestRARSignature(header); }
    // A rule removed the header.
    void CleanUpRuleKill(CArticleHeader* header);

    // Detaches the header list and clears the root's link to the collection.
    void GoingAway();
    // Releases what the collection holds for the interface.
    void CleanUp(bool dispose);
    void WindowClosed();
    void NoLongerDisplayed();
    void ResetProgress();
    void UpdateProgress();

    // ---- split parts, archives and PAR2 ---------------------------------------------
    // (CFileSetParts.cpp)

    // The first header of split piece n (only a downloaded one when asked);
    // none without split pieces.
    CArticleHeader* GetSplitFileByPartNum(std::int16_t part, bool downloadedOnly) const;
    // Whether every split piece is downloaded: pieces 1, 2, ... are looked
    // up while they are found, each RAR volume met among them (a piece
    // without the split flag) adding one to the count; complete when the
    // search reached the count (or one less when there is a piece 0).
    // count answers the count.
    bool SplitSetComplete(std::int16_t& count) const;
    // Over the downloaded ZIP headers that are not split pieces: how many
    // wait for expansion (content below 8), are expanded (8) or failed.
    void GetUnZippedStatus(std::int32_t& pending, std::int32_t& done, std::int32_t& failed) const;
    std::int32_t GetNumFilesReadyForUnZIP() const;
    // The recovery blocks of the PAR2 headers not downloaded yet.
    std::int32_t BlocksAvailable() const;
    // Without a named PAR2 index (and with other files than PAR2 ones): the
    // first downloaded PAR2 header, else the one with the fewest blocks.
    void Par2UseRecoveryFileAsIndex();
    // The same, choosing the first PAR2 header with a post-processing result.
    void EstablishRecoveryFileAsIndex();
    bool WasPar2Repaired() const;
    bool HasExpired() const;
    // The first cache status 2 or 3 of the headers, else 0.
    std::int8_t GetCacheStatus() const;
    // Whether opening the collection should open its NZB file: a single
    // header, or a single downloaded one with no other marked for download.
    bool ShouldOpenNZB() const;

    // ---- bulk header operations --------------------------------------------------------

    // read: unread and expired-unread headers become read; unread: read,
    // replied and forwarded headers become unread.
    void MarkReadState(bool read);
    void SetLabel(std::int8_t label);
    // Unqueues every header; answers how many changed.
    std::int32_t UnQueueAll();
    // The headers' exact total size, else their estimated total.
    std::int64_t GetTotalSize() const;
    std::int64_t GetAmountDownloaded() const;
    // The header list's line counts and download counts; all 0 without
    // headers.
    void GetProgressSizes(bool queuedOnly, std::int64_t& lines, std::int64_t& linesDone,
                          std::int64_t& bytesDone) const;
    void GetQueuedSizes(std::int32_t& queued, std::int32_t& completed, std::int64_t& bytesToGo,
                        std::int64_t& bytesDone) const;
    std::string GetAuthorDisplayString() const;
    // Forwarded to the collection's file-tree entry.  SaveCachedFiles
    // answers 1 saved, 0 nothing to save, 2 a file could not be saved or
    // there is no entry.
    bool AddMissingCachedFiles();
    void VerifyCachedFiles(std::int32_t& verified, std::int32_t& failed);
    std::int16_t SaveCachedFiles();
    // Shows the first downloaded header's file; errors are ignored.
    void RevealLocation();

    // ---- files found under a wrong name --------------------------------------------------

    // Asks each downloaded header's stored article to rename the found file
    // to the wanted name; the first that knows the file decides.  On
    // success the header is counted again under its new name and
    // "GeometryChanged" is posted.  -43 when no article knows the file.
    OSErr RenameMisnamedFile(const char* foundName, const char* wantedName);
    // The named file now lies beside a downloaded header's file: that
    // header is counted again and "GeometryChanged" is posted.
    void Par2MayHaveMovedFile(const char* name);
    // PAR2 already renamed the file foundName to wantedName: the downloaded
    // header whose file was foundName takes the file under its new name
    // (its stored article points there) and is counted again, as after
    // RenameMisnamedFile.  -43 when no article had that file.
    OSErr AdoptRenamedFile(const char* foundName, const char* wantedName);
    // Counts a renamed header again (old: its attributes before).
    void UpdateForNewAttributes(CArticleHeader* header, const FileAttributes& old);

    // ---- progress tracker and downloads (CFileSetProgress.cpp) ----------------------------

    // The collection's tracker; with create a missing one is made.
    HeaderProgressTracker* GetProgressTracker(bool create);
    bool IsDownloadingNow() const;
    void Stop();
    void Resume();
    // Stops all network work on the collection.
    void KillDownloads();

    // ---- folders ---------------------------------------------------------------------------

    // Once: the location rules' save folder, kept when reachable.
    void EstablishCollectionURL();
    // Keep a folder only when it is reachable (an empty path clears).
    void SetSaveCollectionURL(const std::filesystem::path& folder);
    void SetSaveExtractedURL(const std::filesystem::path& folder);
    const std::filesystem::path& GetSaveCollectionURL() const { return fPaths ? fPaths->saveFolder : NoPath(); }
    const std::filesystem::path& GetSaveExtractedURL() const { return fPaths ? fPaths->extractedFolder : NoPath(); }
    // The folder the collection's archives are extracted into: the rules'
    // extraction folder adjusted for the first header, else that folder,
    // else the folder holding file.
    std::filesystem::path GetExtractionRef(const std::filesystem::path& file);

private:
    // Calls call with the tracker when there is one (outside the lock).
    template <typename Call>
    void WithTracker(Call call);
    // Takes the tracker out of the collection (null when none).
    HeaderProgressTracker* TakeTracker();
    // The tracker as it is now (null when none), read under its mutex.
    HeaderProgressTracker* CurrentTracker() const;
    // Counts a header again under the name it now has.
    void RecountRenamed(CArticleHeader* header, const char* name);
    // The collection Make places.  Without a recycler its series text is
    // copied into the owner's pool here; with one the texts are placed by
    // the maker (PlaceTexts) and the series stays null until then.
    CFileSet(std::int16_t derivation, const char* series, CArticleHeaderList* owner, PoolRecycler* recycler);
    // Make for a recycler: the collection in the spare's blocks when one is
    // given (taken: it is emptied), its texts placed (the file-name series
    // only with withFileName).
    static CFileSet* MakeWithRecycler(std::int16_t derivation, const char* series, const char* fileNameSeries,
                                      bool withFileName, CArticleHeaderList* owner, PoolRecycler* recycler,
                                      Spare* spare);
    // A collection of a recycler keeps both its texts in one block of the
    // recycler (fTextBytes long, the series first, then the file-name
    // series when there is one), taken over from the collection before it
    // and reused while the texts fit: a new series' collection then copies
    // its texts without asking the recycler (and taking its lock) for each.
    // The texts are never written to otherwise.  fileNameSeries null: none.
    // The series is the collection's own series text or lies outside the
    // block; the file-name series may lie anywhere in the block only when
    // the series is the collection's own.
    void PlaceTexts(const char* series, const char* fileNameSeries);
    void FreeTexts();
    // The RAR signature test of a downloaded split header (see AddHeader).
    void TestRARSignature(CArticleHeader* header);
    void CountHeader(CArticleHeader* header, int direction);
    void ReleaseHeaderList();
    // The header list's own count (0 without a list), and the kept count
    // taken from it.
    std::int32_t CountListed() const;
    void KeepHeaderCount();
    // Deletes the children list (and so the child collections) and the
    // file list.
    void ReleaseChildren();
    char* CopyText(const char* text);
    void FreeText(char*& text);

    // The paths a collection holds only once its files are on disk or its
    // folders were chosen; most collections never do, so they are made on
    // first use (PathsToSet).
    struct Paths {
        std::filesystem::path firstVolumeFile;
        std::filesystem::path par2IndexFile;
        std::filesystem::path saveFolder;
        std::filesystem::path extractedFolder;
    };
    static const std::filesystem::path& NoPath();
    Paths& PathsToSet();

    // Fields ordered by size so that little padding is left between them:
    // there is a collection for every series, also for those that a
    // consolidation merges away.
    CArticleHeaderList* fOwner = nullptr;
    PoolRecycler* fRecycler = nullptr;
    CSimpleHeaderList* fHeaders = nullptr;
    char* fSeries = nullptr;
    char* fFileNameSeries = nullptr;
    CArticleHeader* fPar2Index = nullptr;
    CArticleHeader* fFirstVolume = nullptr;
    CFileTreeEntry* fFileTreeEntry = nullptr;
    CFileSet* fParent = nullptr;
    CFileSetList* fChildren = nullptr;  // owned
    TFileList* fFiles = nullptr;        // owned; children only
    std::unique_ptr<Paths> fPaths;
    std::int32_t fFileSetID = 0;
    std::int32_t fSortID = 0;
    // The bytes of the texts' block (0: none, or not the collection's to
    // give back).
    std::uint32_t fTextBytes = 0;
    std::int16_t fSeriesDerivation = 0;
    std::int16_t fPar2Count = 0;
    std::int16_t fRARCount = 0;
    std::int16_t fZIPCount = 0;
    std::int16_t fSplitCount = 0;
    std::int16_t fOtherCount = 0;
    std::int16_t fImageCount = 0;
    std::uint8_t fIsTopLevel = 1;
    std::uint8_t fSelected = 0;
    std::uint8_t fUseFileNameSeries = 1;
    std::uint8_t fSeveralPar2Indexes = 0;
    std::uint8_t fHasPartZero = 0;
    std::uint8_t fShowsPar2Line = 0;
    std::uint8_t fShowsArchiveLine = 0;
    std::uint8_t fCollectionURLEstablished = 0;
    // The header list's count (0 without a list), taken again whenever the
    // collection changes its list; kManyHeaders stands for that many or
    // more, which the list is asked for.  It fills the two bytes the flags
    // leave before the mutex, so a collection is no larger for it.
    std::uint16_t fHeaderCount = 0;
    static constexpr std::uint16_t kManyHeaders = 0xFFFF;

    // The collection's progress tracker, made on demand and owned here.
    // fTrackerMutex guards the pointer alone: it is a leaf (no other lock
    // is taken while it is held) and no tracker call is made under it;
    // callers copy the pointer and release it first.
    mutable TMutex fTrackerMutex;
    HeaderProgressTracker* fTracker = nullptr;
    // One finished download at a time decides whether the chain starts:
    // the thread that sets fChainDeciding decides, also for the downloads
    // that finish meanwhile (fChainRequests), without holding a lock.
    std::atomic<bool> fChainDeciding{false};
    std::atomic<std::int32_t> fChainRequests{0};
};

}  // namespace varn
