// A message set that holds articles: its header list, its counts and flags,
// and its record in the set list file.  A plain CMessageSet is an archive
// (type 6); the Inbox, Drafts, Sent and Errors boxes, subscriptions and NZB
// sets derive from it.
//
// Record (one line of the set list file; every field ends with a TAB):
//   ID "%08X", state '0'/'1', type "%04X", sort ID "%04X", parent ID "%08X",
//   header count, first, second, marked and third count, last update date
//   (each "%08X"), paused, active, thread-tree window ('0'/'1'), file base
//   name, name; then LF.
// The first fourteen fields have fixed widths and are rewritten in place
// (WriteCounts; the first five by WriteSort).  A record read with other
// widths is never patched in place: the list rewrites the file instead.
// Texts are written with control bytes as blanks, so no name can break
// the record.
//
// Counts (8106 first, 8107 second, 8108 third, 8109 marked) come from the
// header list (GetAllCounts) whenever the set recounts; they are kept while
// the list is closed.
//
// The set is the HeaderMessageSet of its header list.  Its files lie in the
// message folder of its type: "<base>.dat" and the "<base>.articles" folder
// in "Messages", "<base>.lst", "<base>.log" and "<base>.plist" in
// "Headers", each name made by MakeSetFileName from the base name before
// the extension is added.
//
// Opening is counted: the first holder reads the header list and the
// stored-article list, the last one lets them go (CMessageSetOpen.cpp).
// Large sets are read, and their last close run, on a background thread
// (TLoadSetTask.h).
//
// Threads: counts and flags are plain fields written on the main thread and
// by the set's own worker callbacks; the header list has its own locks.
// The set's own locks, all below the set list's and above the header
// list's in the program's lock order, each taken alone:
//   fOpenMutex     (recursive) guards opening and closing of both lists and
//                  the purge decision; held while a list reads its file.
//                  Nothing under it calls callbacks, sinks, alerts or waits
//                  for the main thread.
//   fRemovalMutex  serialises workers' two-step removals; never taken on
//                  the main thread (the worker holding it waits for the
//                  main thread).
//   fLogMutex      guards the log file, its read position and the timer ID;
//                  updates are posted after it is released.
//   fBrowserMutex  guards the browser pointer; views are called after it is
//                  released, except the selection calls, which are made on
//                  the main thread only.
#pragma once

#include "foundation/TMutex.h"
#include "headers/HeaderMessageSet.h"
#include "platform/MainLoopTimer.h"
#include "platform/PropertyList.h"
#include "sets/CMessageSetBase.h"
#include "sets/SetArticleStore.h"
#include "sets/SetGuards.h"
#include "sets/SetViews.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace varn {

class CArticleHeaderList;
class CFileSet;
class RecordParser;
class SetArticleStore;

// The file kinds of a set (kSetFileKindHeaders, 2, is the header file).
inline constexpr int kSetFileKindArticles = 1;     // "%s.dat" in "Messages"
inline constexpr int kSetFileKindLog = 3;          // "%s.log" in "Headers"
inline constexpr int kSetFileKindSettings = 4;     // "%s.plist" in "Headers"
inline constexpr int kSetFileKindTextFolder = 5;   // "%s.articles" in "Messages"

// Failure code of a set type without folder.
inline constexpr OSErr kSetTypeWithoutFolderErr = 520;

// Thresholds of background loading and purging.
inline constexpr std::int32_t kThresholdForBGSetLoad = 2000;
inline constexpr std::int64_t kThresholdBytesForBGSetLoad = 2000000000;
inline constexpr std::int32_t kThresholdForBGPurge = 9999;
inline constexpr std::int32_t kMinHeadersForLoadProgress = 1000;

// Update codes the set posts.
inline constexpr std::int16_t kUpdateCodeRemoved = 11;
inline constexpr std::int16_t kUpdateCodeLoadStarted = 23;
inline constexpr std::int16_t kUpdateCodeLoadEnded = 25;
inline constexpr std::int16_t kUpdateCodeLogAppended = 29;
inline constexpr std::int16_t kUpdateCodeProgressColumn = 39;
inline constexpr std::int16_t kUpdateCodeHeaderCount = 66;

// Header-list commands of the marking and deleting operations.
inline constexpr std::int32_t kCommandAuthor = 9712;
inline constexpr std::int32_t kCommandSubject = 9713;

// Properties of sets that hold articles.
inline constexpr PropertyKey kPropHeaderCount = 8104;     // 'long'
inline constexpr PropertyKey kPropNewCount = 8105;        // 'long', computed
inline constexpr PropertyKey kPropFirstCount = 8106;      // 'long'
inline constexpr PropertyKey kPropSecondCount = 8107;     // 'long'
inline constexpr PropertyKey kPropThirdCount = 8108;      // 'long'
inline constexpr PropertyKey kPropMarkedCount = 8109;     // 'long'
inline constexpr PropertyKey kPropUnreadCount = 8111;     // 'long', computed
inline constexpr PropertyKey kPropLastUpdate = 8116;      // 'magn'
inline constexpr PropertyKey kPropDotIndex = 8117;        // 'shor', computed
inline constexpr PropertyKey kPropQueuedCount = 8120;     // 'long', computed
inline constexpr PropertyKey kPropSetStatus = 8122;       // 'shor', computed
inline constexpr PropertyKey kPropPaused = 8201;          // 'bool'
inline constexpr PropertyKey kPropActive = 8202;          // 'bool'
inline constexpr PropertyKey kPropThreadWindow = 8203;    // 'bool'
inline constexpr PropertyKey kPropFileBaseName = 8204;    // string codes
inline constexpr PropertyKey kPropInUseCount = 8205;      // 'shor'
inline constexpr PropertyKey kPropEditFrameHeight = 8208; // 'shor', write only
inline constexpr PropertyKey kPropCacheMode = 8209;       // 'shor'
inline constexpr PropertyKey kPropUpdateInterval = 8210;  // 'shor'
inline constexpr PropertyKey kPropUpdateWhenOpened = 8211;// 'bool'
inline constexpr PropertyKey kPropUpdateOnlyOpen = 8212;  // 'bool'
inline constexpr PropertyKey kPropAutoUpdate = 8213;      // 'bool'

// The dot index that means "no dot".
inline constexpr std::int16_t kNoDotIndex = 1;

class CMessageSet : public CMessageSetBase, public HeaderMessageSet {
public:
    explicit CMessageSet(CVarnObjectList* list);
    ~CMessageSet() override;

    // ---- CVarnObject ------------------------------------------------------------

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    std::int64_t UpdateFileOffset() override;
    void AboutToBeDeleted() override;
    bool IsInUse() override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;
    void DeallocateMembers() override;

    // ---- CMessageSetBase ---------------------------------------------------------

    bool WriteCounts(std::FILE* stream) override;
    std::int32_t GetCountForDisplayType(std::int16_t displayType) override;
    void GetNewCount(std::int32_t& first, std::int32_t& second) override;
    std::int32_t GetMarked() override;
    std::int32_t GetUnread() override;
    std::int32_t GetIgnored() override;
    std::string GetBadgeString() override;
    std::int64_t GetBadgedNumber() override;
    std::int64_t GetBadgedQueued() override;
    void SetType(std::int16_t type) override;

    // ---- CMessageSet ---------------------------------------------------------------

    // Column numbers of the article list.
    virtual std::int16_t GetStateColumn() const { return 2; }
    virtual std::int16_t GetContentColumn() const { return 3; }
    virtual std::int16_t GetSubjectColumn() const { return 5; }
    virtual std::int16_t GetAuthorColumn() const { return 4; }
    virtual std::int16_t GetCollectionColumn() const { return 2; }
    // The standard boxes repair their fixed base names here.
    virtual void DoubleCheckFilename();
    // Network callbacks; the kinds that download override them.
    virtual void JobSuccess();
    virtual void JobFailure();
    virtual void BeenStopped();
    // Takes the four counts from the open header list (nothing while it is
    // closed or loading); the totals of the set list follow for user sets.
    void RecalculateCounts() override;
    // Stores the open header list's number of headers as the header count.
    void SyncObjectCount() override;
    virtual std::int64_t GetQueuedSize() const { return fQueuedBytes; }
    virtual std::int64_t GetCompleteSize() const { return fCompleteBytes; }
    // The files of the set the user wanted and does not have whole (given
    // up, with gaps, failed repair or extraction), as last counted.
    std::int32_t GetFailedCount() const { return fFailedCount; }
    // The dot index that property 8117 answers.
    virtual std::int16_t GetDotIndex() const;

    // ---- HeaderMessageSet ----------------------------------------------------------

    std::int32_t GetID() const override { return fID; }
    bool IsDeleted() const override { return fState == kObjectDeleted; }
    std::int16_t GetSetType() const override { return fType; }
    std::string GetName() const override { return fName.c_str(); }
    std::int16_t GetKeepHeadersDays() const override { return -1; }
    bool GetExpireAlsoWithBody() const override { return false; }
    // The header file (kind 2): "<base>.lst" in the type folder's
    // "Headers", the folder made when missing.  None for other kinds and
    // for a type without folder.
    std::optional<URL> GetFileURL(int kind, bool create, bool* created, bool* exists) override;
    // Gives a set without file base name its name as base name.
    void DetermineFileNameX() override;
    void CommitSetList() override;
    CArticleHeaderList* GetHeaderList() override { return fHeaderList.get(); }
    void ArticleNumberRead(std::int64_t articleNumber, std::int32_t groupID) override;
    void SaveCounts() override;
    bool IsPaused() const override { return fPaused; }
    void OpenSet() override;
    void CloseSet() override;

    // ---- files (CMessageSetFiles.cpp) -------------------------------------------------

    // Makes the set's files ready; does its work once.  Throws 520 for a
    // type outside 1 to 11.
    virtual void InitDataFiles();
    // The ".articles" folder, made and remembered on first use.
    std::optional<URL> GetArticleFolder();
    // After the name changed: a new base name, the files moved to it.
    virtual void RenameDatabases();
    // Deletes every file of the set; never throws.
    virtual void DeleteFiles();
    // Deletes every item inside the ".articles" folder.
    void ClearAllTextFiles();
    // The name of a file of a kind (after the file-name rule), and its
    // folder inside the type folder ("Messages" or "Headers"); empty for an
    // unknown kind.
    std::string FileNameForKind(int kind) const;
    static const char* FolderForKind(int kind);
    static std::string FileNameFor(const std::string& base, int kind);

    // ---- settings (CMessageSetSettings.cpp) -------------------------------------------

    void InitSettings();
    bool ReadSettings();
    void WriteSettings();
    void DeleteSettings();
    // Records the table state of the window that shows the set (none:
    // defaults) and writes the property list.
    void SaveTableState(SetBrowser* browser);
    void GetTableState(HeaderTableState& state) const;
    void GetModeAndViewIndex(std::int16_t& mode, std::int16_t& index) const;
    void SaveModeAndViewIndex(std::int16_t mode, std::int16_t index);
    std::int16_t GetEditFrameHeight() const;
    bool GetUnRarPassword(char* buffer, std::size_t length);
    void SaveUnRarPassword(const char* text);
    // Removes the set's password from the secret store (the set is deleted).
    void DeleteUnRarPassword();
    // The last view mode and index of each kind (NZB sets, others).
    static void InitLastViewIndex();
    static void SaveLastViewIndex(bool synchronize, bool nzb);
    static std::int16_t GetLastViewIndex(bool nzb);
    static std::int16_t GetLastViewMode(bool nzb);
    static void SetLastViewIndex(bool nzb, std::int16_t index);
    static void SetLastViewMode(bool nzb, std::int16_t mode);
    const platform::PropertyValue::Dictionary* GetSettings() const
    {
        return fSettingsLoaded ? &fSettings : nullptr;
    }

    // ---- log (CMessageSetLog.cpp) ----------------------------------------------------

    // Appends to the set log; any thread.
    void AppendLogFile(const char* bytes, std::size_t length);
    // The whole log (length 0 or nothing read yet) or what was appended
    // since the last read; none when there is nothing new.
    std::optional<std::string> GetNewLogFileText(std::size_t currentLength);
    bool HasLogFile() const;
    // Update code 29 arrived: the log window reads the new text.
    void LogFileAppended();
    void SetLogFileListener(std::function<void()> listener) { fLogListener = std::move(listener); }

    // ---- opening (CMessageSetOpen.cpp) ----------------------------------------------

    virtual void IncrementOpenCount();
    virtual void DecrementOpenCount();
    bool IsOpen() const;
    bool IsLoaded() const { return IsOpen(); }
    bool IsLoading() const { return fLoading.load(); }
    bool GetLoadHandOver() const { return fLoadHandOver.load(); }
    // The first view after a background load gives back the load's count.
    void TakeLoadHandOver();
    bool ShouldLoadSetInBackground() const;
    bool ShouldDecrementInBGThread();
    void LoadInBackground();
    void LoadComplete(bool opened);
    void AbortLoading(bool wait);
    SetArticleStore* GetArticleStore() const { return fArticleStore.get(); }

    // ---- counts, marking, finding, removal (CMessageSetOperations.cpp) ----------------

    virtual void RecalculateCounts_TS();
    virtual void InitializeCounts();
    std::int32_t GetMessageCount(bool force);
    void GetExpiredCounts(std::int32_t& expired, std::int32_t& expiredMarked);
    // Recounts, then answers whether the set has nothing left to fetch:
    // nothing queued, nothing marked, no marked header past its expiry.
    bool NothingLeftToFetch();
    void MarkThread(CArticleHeader* header);
    void MarkSeries(CArticleHeader* header);
    ArrayIndexT KillThread(CArticleHeader* header, CArticleHeaderList* shown);
    ArrayIndexT KillSeries(CArticleHeader* header, CArticleHeaderList* shown);
    void MarkObjects(std::int32_t command, const char* text);
    ArrayIndexT KillObjects(std::int32_t command, const char* text, CArticleHeader* header,
                            CArticleHeaderList* shown);
    void MarkAllArticlesRead();
    void MarkIgnoredArticles();
    void DeleteReadArticles();
    void DeleteIgnoredArticles();
    void AutoQueue(bool queue);
    CArticleHeader* FindHeader(std::int32_t headerID);
    CArticleHeader* FindHeader(std::string_view messageID);
    CFileSet* FindFileSet(std::int32_t collectionID);
    CArticleHeader* FindCrosspost(std::string_view messageID);
    CArticleHeaderList* GetFullHeadersPtr() { return fHeaderList.get(); }
    CArticleHeaderList* GetCurrentHeadersPtr();
    // Child lists of the full list, owned by the caller; none while the set
    // is closed or its headers are being read.
    std::unique_ptr<CArticleHeaderList> GetCurrentFileHeadersPtr();
    std::unique_ptr<CArticleHeaderList> GetCurrentImageHeadersPtr(bool withBodyOnly);
    bool HasHeaderForFiletype(std::int16_t fileKind, std::string_view name);
    std::unique_ptr<CArticleHeaderList> GetHeadersForFiletype(std::int16_t fileKind, std::string_view name);
    std::unique_ptr<CArticleHeaderList> GetHeadersForFileSet(CFileSet* collection);
    std::unique_ptr<CArticleHeaderList> GetHeadersForSelectedFileSets();
    std::unique_ptr<CArticleHeaderList> GetSelectedHeaders(bool flag);
    void TS_RemoveHeader(CArticleHeader* header, bool twoStep);
    virtual void RemoveAll();
    void CommitIfNecessary();
    void FlushHeaders();
    bool IsCommitting() const;
    void AddDownloadList(std::int16_t kind, CArticleHeaderList* list);
    CArticleHeaderList* GetDownloadList();
    std::int32_t DownloadListCount();
    void GetDownloadListCounts(std::int64_t& bytesToGo, std::int64_t& bytesDone);
    void ClearDownloadList(bool zeroTotals);
    void ClearExpiredList();
    void EndDownload();
    // Stops the set's network work: everything the news threads and the
    // update thread run for it (the set list's network).
    void StopAllForSet();

    // ---- views (CMessageSetViews.cpp) ----------------------------------------------

    void SetBrowserController(SetBrowser* browser);
    SetBrowser* GetBrowserController() const;
    bool ShownInCocoaBrowser() const { return GetBrowserController() != nullptr; }
    virtual void WindowClosed();
    // The list visible in the window that shows the set; none without one.
    SetListView* VisibleListView() const;
    void UpdateViewNoCommit();
    void UpdateView_TS(bool wait);
    void UpdateViewGeometry();
    void UpdateViewForDeletions();
    void UpdateViewForDeletions_TS(bool wait);
    void ThreadDeleteImmediate();
    void ThreadDeleteFollowup();
    void RefreshView();
    void UpdateHeader(CArticleHeader* header);
    void CocoaUpdateHeader(CArticleHeader* header);
    void UpdateFileSet(CFileSet* collection);
    void CocoaUpdateFileSet(CFileSet* collection);
    void UpdateColumnForArticle(CArticleHeader* header, std::int32_t column);
    void CocoaUpdateColumnForArticle(CArticleHeader* header, std::int32_t column);
    void UpdateColumnForFileSet(CFileSet* collection, std::int32_t column);
    void CocoaUpdateColumnForFileSet(CFileSet* collection, std::int32_t column);
    void CocoaUpdateProgressColumn();
    virtual void CocoaUpdateProgressColumnIfNecessary();
    void CocoaUpdateProgressColumn_TS();
    void UpdateTotalProgress();
    void StartProgress();
    virtual void UpdateToolbar();
    virtual void ForceCommandUpdate();
    void RefreshSetID(std::int32_t setID);
    virtual void SaveSelections();
    virtual void RestoreSelections();
    virtual void TS_SaveSelections();

    // ---- HeaderMessageSet services built here -------------------------------------

    TMutex* GetDownloadLock() override;
    void CommitHeaders(bool force, bool allowCompaction) override;
    void CommitArticles(bool force, bool allowCompaction) override;
    // The stored-article calls, answered by the set's stored-article list.
    HeaderStoredArticle* FindStoredArticle(CArticleHeader* header) override;
    HeaderStoredArticle* CreateStoredArticle(CArticleHeader* header) override;
    bool HoldStoredArticle(const HeaderStoredArticle* article, HeldObjects::Hold& hold) override;
    void DeleteStoredArticle(CArticleHeader* header) override;
    bool GetStoredArticleFullHeaders(CArticleHeader* header, char* buffer, std::size_t size) override;
    std::optional<URL> FindOrCreateArticleTextURL(CArticleHeader* header) override;
    void BeginArchivingArticles() override;
    void EndArchivingArticles() override;
    void RedrawCounts(bool first, bool refreshRow, bool third, bool fourth) override;
    void RefreshSetID() override;
    void RemoveHeader(CArticleHeader* header, bool update) override;
    void TS_RemoveArticle(HeaderStoredArticle* article, CArticleHeader* header, bool update) override;
    void SendNotification(CArticleHeader* header) override;
    void UpdateView() override;
    void RefreshInSetList() override;
    void IncrementInUseCount() override;
    void DecrementInUseCount() override;
    void CloseSetWithBackgroundPurge() override;

    // ---- fields ---------------------------------------------------------------------

    const CString& GetFileBaseName() const { return fFileBaseName; }
    std::uint32_t GetHeaderCount() const { return fHeaderCount; }
    std::int16_t GetInUseCount() const { return fInUseCount.load(); }
    bool GetSelectionFlag() const { return fSelectionFlag; }
    void SetSelectionFlag(bool selection) { fSelectionFlag = selection; }
    // Whether the record read had the fixed field widths that in-place
    // rewrites need (true for records this program wrote).
    bool HasFixedWidthRecord() const { return fFixedWidthRecord; }

    // The type folder of a set type ("Standard", "Errors", "Archives",
    // "Subscriptions", "Searches", "NZB"); empty for a type without one.
    static const char* TypeFolderName(std::int16_t type);

protected:
    // Stores a count; marks the set dirty when it changes.
    void SetCount(std::int32_t& field, std::int32_t value);
    // The first fourteen record fields.
    void PrintCountFields(std::FILE* stream) const;
    // Reads ID, state, type, sort ID, parent ID, the five counts and the
    // last update date; answers the type read.
    std::int16_t ReadLeadingFields(RecordParser& parser);
    // A flag field: true only for "1".
    static bool ReadFlagField(RecordParser& parser);
    // After a record was printed with the fixed widths.
    void NoteFixedWidthsWritten();

    std::uint32_t fHeaderCount = 0;
    std::uint32_t fLastUpdate = 0;
    std::int32_t fFirstCount = 0;
    std::int32_t fSecondCount = 0;
    std::int32_t fThirdCount = 0;
    std::int32_t fMarkedCount = 0;
    std::int32_t fFailedCount = 0;
    std::int64_t fQueuedBytes = 0;
    std::int64_t fCompleteBytes = 0;
    bool fPaused = false;
    bool fActive = true;
    bool fThreadWindowShown = false;
    std::int16_t fCacheMode = 0;
    std::int16_t fUpdateInterval = 10;
    bool fUpdateWhenOpened = true;
    bool fUpdateOnlyWhileOpen = false;
    bool fAutomaticUpdates = false;
    CString fFileBaseName;
    bool fSelectionFlag = true;
    std::atomic<std::int16_t> fInUseCount{0};
    bool fDataFilesInitialised = false;
    std::int16_t fEditFrameHeight = 0;
    bool fFixedWidthRecord = true;
    bool fFixedWidthInCopy = false;
    std::unique_ptr<CArticleHeaderList> fHeaderList;

    // Opening.
    TRecursiveMutex fOpenMutex{kLockRankMessageSet};
    std::unique_ptr<SetArticleStore> fArticleStore;
    std::atomic<bool> fLoading{false};
    std::atomic<bool> fLoadHandOver{false};
    SMessageSetOpenBackground fBackgroundOpener;
    std::optional<URL> fArticleFolder;

    // Settings (main thread).
    platform::PropertyValue::Dictionary fSettings;
    bool fSettingsLoaded = false;

    // Log.
    mutable TMutex fLogMutex;
    std::FILE* fLogFile = nullptr;
    std::int64_t fLogReadPosition = 0;
    bool fLogRead = false;
    platform::MainLoopTimers::TimerID fLogTimer = 0;
    std::function<void()> fLogListener;

    // Removal and downloads.
    TMutex fRemovalMutex{kLockRankMessageSet};
    std::unique_ptr<TMutex> fDownloadLock = std::make_unique<TMutex>(kLockRankSetDownload);

    // The window that shows the set.
    mutable TMutex fBrowserMutex;
    SetBrowser* fBrowser = nullptr;

private:
    // The set's stored-article list file URL (kind 1), created when missing;
    // the list takes it; a new file is made an empty list.
    void PrepareArticleStore();
    // Gives the header list the ".lst" URL; a new file is made an empty
    // header file.
    void PrepareHeaderFile(bool resetCounts);
    void StartLogTimer();
    void LogTimerFired();
    void OpenLogFileLocked();
    void CloseLogFile();
    void DeleteLogFile();
    std::string PasswordAccount() const;
    // The two-step removal of a worker's header; keptArticle (its stored
    // article) stays and only lets go of the header.
    void RemoveForWorker(CArticleHeader* header, HeaderStoredArticle* keptArticle, bool twoStep);
    // The list controller's row of a header (visible list; -1 none).
    std::int32_t RowForHeader(CArticleHeader* header);
};

}  // namespace varn
