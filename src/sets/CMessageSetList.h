// The one list of message sets (gMessageSets) and its file "MessageSetList"
// in the user-data folder.
//
// File: the four header lines of every object-list file (version 11), a
// fifth line "%08X\t%08X\t%08X\t%08X\t\n" (a reserved word and the first,
// second and third totals; a file of version 8 or older has three words),
// then one record per set.  Every record starts "%08X\t%c\t%04X\t" (ID,
// state, type); the rest is the kind's.  After a rewrite the standard boxes
// come first (Errors, Drafts, Sent, Inbox), then the user sets in list
// order.
//
// The standard boxes are singletons outside the list's array: iteration and
// totals see only user sets.  Kinds register a maker for their type
// (RegisterKind); a record of a type whose kind is not in this program
// (subscriptions, folders and NZB sets before their kinds exist) is kept
// as read and written back unchanged, so nothing is lost.
//
// Safety of the file:
// - After a failed read nothing is written on the list's own account
//   (counts, sort IDs, quitting): the file stays as it is.  Only a change
//   the user makes (a new set) rewrites it, after the damaged original has
//   been kept beside it.
// - A read that dropped damaged records keeps a copy of the file beside it
//   before the start-up rewrite removes them.
// - A version newer than 11 is not read (and so never rewritten).
//
// Locks: the list's read/write mutex (shared walks, exclusive changes), then
// the open-count, commit and compaction mutexes of the base; the
// advance-download mutex is taken alone by the download job.
#pragma once

#include "foundation/TMutex.h"
#include "platform/PropertyList.h"
#include "sets/SetListInterfaces.h"
#include "store/CVarnObjectList.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace varn {

class CNewsSet;
class CNewsgroupObject;

class CMessageSetBase;

inline constexpr std::int32_t kSetListFileVersion = 11;
// More deleted records than this make a commit rewrite the file.
inline constexpr std::int64_t kSetListDeletedRecordLimit = 25;
// Notifications of the download views: the downloads list is out of date;
// the global download totals are to be recomputed (the set list itself
// recomputes them on the main thread).
inline constexpr const char* kInvalidateDownloadsNotification = "InvalidateDownloads";
inline constexpr const char* kResetGlobalProgressNotification = "ResetGlobalProgress";
// Property of subscriptions: which count the badge shows.
inline constexpr std::uint32_t kPropCountDisplayType = 8301;

class CMessageSetList : public CVarnObjectList {
public:
    using KindMaker = std::function<CMessageSetBase*(CMessageSetList*)>;

    explicit CMessageSetList(CPooledMemoryMgr* pool);
    ~CMessageSetList() override;

    // ---- file -------------------------------------------------------------------

    void CreateFile() override;
    void CommitChanges(bool force) override;
    void CommitChangesNoMutex(bool force) override;
    void UpdateHeader() override;
    void CompactFile() override;
    void UpdateStandardFileOffsets() override;
    void ConvertFromVersion(std::int32_t versionRead) override;
    void ReadCustomHeader() override;
    void ReadChunk(char* chunk, std::size_t length, std::int64_t position) override;
    std::int32_t GetCurrentVersion() const override { return kSetListFileVersion; }
    void WriteCustomHeader(std::FILE* stream) override;
    void WriteStandard(std::FILE* stream) override;
    void InternalAdd(CVarnObject* object) override;

    // The object that reads a record of the type: a standard box, or a new
    // set of the kind.  'nilP' for type 9 and a missing box, 'corr' for an
    // unknown type.
    CMessageSetBase* CreateSet(std::int16_t type);
    static void RegisterKind(std::int16_t type, KindMaker maker);

    // Rewrites the fixed-width counts of every dirty member in place and
    // flushes.  'nilP' without an open file.
    void CommitCounts();
    // The same with the five sort fields.
    void CommitSortIDs();

    // ---- totals -------------------------------------------------------------------

    // Recomputes the totals from the archives, subscriptions and NZB sets;
    // answers the badge total.
    std::int32_t UpdateCounts();
    // The marked, first and second totals.
    void GetCounts(std::int32_t& marked, std::int32_t& first, std::int32_t& second) const;
    std::int32_t GetThirdTotal() const { return fThirdTotal.load(); }
    std::int32_t GetBadgeTotal() const { return fBadgeTotal.load(); }

    // ---- interface hooks ----------------------------------------------------------

    void DataChanged() override;
    void DataChangedNoCommit() override;
    void* GetViewController() override { return fViewController; }
    void SetViewController(void* controller) { fViewController = controller; }
    void* GetAppController() const { return fAppController; }
    void SetAppController(void* controller) { fAppController = controller; }
    // Loads "Browser.plist" (CMessageSetListOperations.cpp).
    virtual void InitBrowserState();

    TMutex& getAdvanceDownloadMutex() { return fAdvanceDownloadMutex; }

    // ---- set list operations (CMessageSetListOperations.cpp) ----------------------
    // The folder tree and the order of sets by sort ID.  A folder's contents
    // follow it directly in list order: each child in sort-ID order, a nested
    // folder's contents right after that folder.  Walks up and down the tree
    // stop after as many steps as the list has members, and a folder found
    // inside its own child is moved to top level by the counting walks, so a
    // damaged file never makes them loop.

    // Registers the folder kind and the download totals with the engine;
    // once per program, from the constructor.
    static void InstallOperations();

    std::int16_t GetLastSortID();
    void ClearSortIDs(std::int16_t from, std::int16_t amount, std::int16_t low, std::int16_t high);
    void ClearSortID(std::int16_t from, std::int16_t low, std::int16_t high) { ClearSortIDs(from, 1, low, high); }
    void ClearSortIDAsNeeded(std::int16_t sortID);
    std::int16_t MoveSet(CMessageSetBase* set, std::int16_t newSortID);
    void FixSortIDs();
    void ResetSortIDs();
    std::int16_t VerifyChildrenSortIDs(CMessageSetBase* folder, bool repair);
    bool VerifyHierarchy(bool repair);

    std::int16_t NumChildren(std::int32_t parentID, bool deep, std::int32_t guardID);
    std::int16_t NumChildrenOfType(std::int32_t parentID, std::int16_t type, bool deep, std::int32_t guardID);
    std::int16_t LastChildSortID(std::int32_t folderID);
    CMessageSetBase* GetLastChild(CMessageSetBase* folder);
    bool IsChild(std::int32_t folderID, CMessageSetBase* set);
    std::int32_t RootCount();
    CMessageSetBase* GetRoot(std::int32_t index);
    std::int32_t GetRootIndex(CMessageSetBase* set);
    CMessageSetBase* GetChild(CMessageSetBase* folder, std::int32_t index);
    CMessageSetBase* GetChildBruteForce(CMessageSetBase* folder, std::int32_t index);
    std::int32_t GetChildIndex(CMessageSetBase* set);
    void GetStatusOfChildren(std::int32_t folderID, std::int32_t guardID, std::int32_t& count, std::int64_t& bytes,
                             bool stopAtFirst);
    std::int16_t GetDotIndexFromChildren(std::int32_t folderID);

    // A folder's disclosure character rewritten in place and flushed;
    // nothing for other sets.  'nilP' without an open file.
    void CommitDisclosure(CMessageSetBase* set);

    void DeleteSet(CMessageSetBase* set, bool writeNow);
    void DiscardSet(CMessageSetBase* set);
    void DiscardSetAndChildren(CMessageSetBase* folder);
    void QuitChildConnections(std::int32_t folderID, std::int32_t guardID);

    std::int32_t GetNewID() override;
    std::int32_t GetTypeCount(std::int16_t type);
    // A view of the members of the type in list order (NZB sets the browser
    // window shows left out); it owns none of them.
    std::unique_ptr<CVarnObjectList> GetListByType(std::int16_t type);
    // A member or a standard box by ID; none for 0 or an unknown ID.
    CMessageSetBase* GetSetByID(std::int32_t id);
    // Key 0 sorts by sort ID and then appends the sets added afterwards
    // instead of inserting them in order; other keys sort as any list does.
    void SortBy(PropertyKey key, TypeCode type, bool descending) override;
    // The first subscription (and search, when asked) that holds the
    // newsgroup name on the account, and that newsgroup; none otherwise.
    CNewsSet* GetSetForGroup(const char* name, std::int32_t accountID, bool includeSearches);
    CNewsgroupObject* GetGroup(const char* name, std::int32_t accountID, bool includeSearches);
    // The names of the subscribed newsgroups that begin with prefix, from
    // every subscription, sorted ignoring case when asked; empty when none.
    std::vector<std::string> GetNewsgroupArrayForCompletion(const char* prefix, std::size_t capacity, bool sorted);
    // The member at a 1-based list position; none outside the list.
    CMessageSetBase* GetSet(ArrayIndexT index) const;
    CMessageSetBase* GetSetDisplayedInBrowser();
    CMessageSetBase* GetDefaultSetToDisplay();

    void GetBrowserState(BrowserPersistentState& state);
    void SaveBrowserState(const BrowserPersistentState& state);
    std::int16_t GetBrowserListHeightState();
    void SaveBrowserListHeightState(std::int16_t height);
    std::filesystem::path BrowserStateURL() const;

    // The menu of the top-level members; none when nothing was added (a
    // menu with the single disabled "No subscriptions with unread messages"
    // item when only badged sets were asked for).
    std::optional<SetMenu> GetSetMenu(bool withGoToItem, bool onlyBadged);
    void PopulateGroup(std::vector<SetMenuItem>& menu, CMessageSetBase* folder, bool onlyBadged);

    void SetSetPane(SetPaneView* pane)
    {
        fSetPane = pane;
        fViewController = pane;
    }
    SetPaneView* GetSetPane() const { return fSetPane; }
    void SetApplication(SetListApplication* application)
    {
        fApplication = application;
        fAppController = application;
    }
    SetListApplication* GetApplication() const { return fApplication; }
    void RefreshObject(CVarnObject* object) override;
    void RefreshObjectColumn(CVarnObject* object, std::int32_t column) override;
    void SelectObject(CVarnObject* object) override { SelectObject(object, false); }
    void SelectObject(CVarnObject* object, bool notify);
    void ExposeObject(CVarnObject* object);
    void RevealSet(CMessageSetBase* set, bool edit);
    void MakeBrowserVisible();
    void NZBLoaded(CMessageSetBase*) {}

    // ---- download order, totals, badge (CMessageSetListOrder.cpp) -------------------

    CMessageSet* GetNextSet(CMessageSetBase* current);
    CMessageSet* GetNextNZB(CMessageSetBase* current);
    bool InitiateDownload();
    bool AllDone(bool ignored = false);
    void GetQueuedStatus(std::int32_t& count, std::int64_t& bytes, std::int32_t& files);
    void GetQueuedSubStatus(std::int32_t& count, std::int64_t& bytes, std::int32_t& files);
    void GetQueuedNZBStatus(std::int32_t& count, std::int64_t& bytes, std::int32_t& files);
    void GetBadgedQueuedStatus(std::int32_t& count, std::int64_t& bytes);
    void TotalQueuedForCurrentDownload(std::int64_t& queued, std::int64_t& complete, std::int32_t& files);
    void AbortBackgroundLoading(bool onlyQuiet);
    void AbortAllLoading();
    void SyncAccounts();
    void ConnectionsAllStopped();
    void RedrawCounts();
    void UpdateToolbars();
    void UpdateDownloads(bool forced);
    void UpdateGlobalProgressTotals(bool forced);
    void UpdateBadge(bool forced, bool bandwidth);
    void UpdateBadgeBandwidth(bool ignored, std::uint32_t speed);
    std::uint32_t GetLastDownloadSpeed() const { return fLastDownloadSpeed.load(); }
    std::int32_t GetMarkedTotal() const { return fMarkedTotal.load(); }

    // Badge refresh times (ticks of 1/60 s) and the number of download jobs
    // alive (each holds an SSuppressBadge).
    static std::atomic<std::int16_t> sSuppressFileBadgeCount;
    static std::atomic<std::int64_t> sLastBandwidthTicks;
    static std::atomic<std::int64_t> sLastFileTicks;
    static std::atomic<std::int64_t> sLastDownloadsTicks;

    // Whether the last read failed (the file is then left alone).
    bool ReadFailed() const { return fReadFailure != kNoErr; }
    // The copy kept before a rewrite dropped damaged records; empty when
    // none was needed.
    const std::filesystem::path& GetDroppedRecordsCopy() const { return fDroppedRecordsCopy; }

    // ---- the standard boxes --------------------------------------------------------

    // Makes the Inbox, Drafts, Sent and Errors boxes, each failure on its
    // own.
    static void InitStandardSets();
    static void LoadStandardSets() {}
    // Lets the standard boxes go (when the list goes).
    void ReleaseStandardSets();

    // The next sort ID that Verify hands out; 20 at the start of each chunk.
    static std::int16_t sNextSortID;

private:
    // Writes one standard box into stream: counts refreshed from its header
    // list, then its record.  Failures to open it are skipped; a failed
    // write throws.
    void WriteStandardSet(CMessageSetBase* set, std::FILE* stream);
    void WriteStandardSets();
    // The user's own change after a failed read: the file may be rewritten.
    bool MayWriteFile() const { return fReadFailure == kNoErr || fUserChangedAfterFailure; }
    // Reads one record line; returns false when nothing was made of it.
    void ReadRecordLine(char* line, std::int64_t lineOffset);
    void KeepCopyBeforeDroppingRecords();
    // Rewrites the fixed-width fields of every dirty member in place with
    // rewrite, then flushes.
    void RewriteDirtyRecords(bool (CMessageSetBase::*rewrite)(std::FILE*));

    std::uint32_t fReservedWord = 0;
    std::atomic<std::int32_t> fFirstTotal{0};
    std::atomic<std::int32_t> fSecondTotal{0};
    std::atomic<std::int32_t> fThirdTotal{0};
    std::atomic<std::int32_t> fMarkedTotal{0};
    std::atomic<std::int32_t> fBadgeTotal{0};
    std::atomic<std::uint32_t> fLastDownloadSpeed{0};
    TMutex fAdvanceDownloadMutex{kLockRankSetAdvance};
    void* fViewController = nullptr;
    void* fAppController = nullptr;
    SetPaneView* fSetPane = nullptr;
    SetListApplication* fApplication = nullptr;
    // "Browser.plist" as read; none until InitBrowserState.
    std::optional<platform::PropertyValue::Dictionary> fBrowserState;
    // The length of the fifth line in the file (0 while unknown): it is
    // rewritten in place only when its new form has this length.
    std::int64_t fCustomHeaderLength = 0;
    bool fUserChangedAfterFailure = false;
    // Records were dropped while reading (damaged or of no known type).
    bool fDroppedRecords = false;
    std::filesystem::path fDroppedRecordsCopy;
};

// The program's set list; none before CMessageSetBase::Init.
extern CMessageSetList* gMessageSets;

// Held by every download job for its life: while one is alive the badge's
// file refreshes are throttled against the last file refresh.  Its end
// posts a badge refresh (global update code 14).  Nothing without a set
// list.
class SSuppressBadge {
public:
    SSuppressBadge();
    ~SSuppressBadge();
    SSuppressBadge(const SSuppressBadge&) = delete;
    SSuppressBadge& operator=(const SSuppressBadge&) = delete;

private:
    bool fCounted = false;
};

}  // namespace varn
