// A subscription (set type 7): one or more newsgroups, each read from one
// news account, whose headers are fetched into one header list.
//
// Record (one line of "MessageSetList"; every field ends with a TAB):
//   1 ID "%08X", 2 state, 3 type "%04X", 4 sort ID "%04X", 5 parent ID,
//   6 header count, 7-10 first, second, marked, third count, 11 last update
//   date (each "%08X"), 12 cache mode "%04X" (files of version 10 and
//   above), 13-14 queued and complete bytes "%016lX" (version 8 and above),
//   15 update interval "%04X", 16-18 update when opened, automatic updates,
//   only while open (version 11 and above), 19-21 paused, active,
//   thread-tree window, 22 file base name, 23 name, 24 header maximum
//   "%08X", 25 identity ID "%08X", 26 latest without maximum "%04X",
//   27 purge age "%04X", 28 count display type "%04X", 29 purge downloaded
//   too, 30 reserved text, 31 newsgroup count "%04X"; then the newsgroup
//   records (CNewsgroupObject.h), then LF.
// Fields 1 to 21 have fixed widths and are rewritten in place (WriteCounts).
// A record of an older version lacks some of them: it is never patched in
// place, the set list rewrites the file instead.
//
// Header updates go to the network engine as header jobs (NewsSetNetwork):
// the whole subscription on the first newsgroup's account, the newsgroups
// of one account, one newsgroup, or a quiet scheduled update on the update
// thread.  The update-in-progress flag is raised before a job is scheduled
// and lowered again when no thread takes it, so a refused job never blocks
// later updates.
//
// Threads: everything runs on the main thread except RecalculateCounts_TS,
// SetUpdatingNow_TS, SetDownloadingNow_TS, JobSuccess and JobFailure, which
// the workers call; these change only the set's own fields (atomics) and
// post UIUpdate records for the interface.
#pragma once

#include "headers/SubscriptionGroups.h"
#include "sets/CMessageSet.h"
#include "sets/CNewsgroupObject.h"
#include "sets/NewsSetNetwork.h"
#include "sets/SetDownloadSpreader.h"
#include "sets/SetListInterfaces.h"
#include "sets/TRemainingTracker.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace varn {

class CAccountObject;
class CArticleHeader;
class CArticleHeaderList;
class CFileSet;
class CThreadProgressTracker;
class TJob;
class TNNTPThread;

// Properties of subscriptions (kPropCountDisplayType, 8301, is declared
// with the set list).
inline constexpr PropertyKey kPropNewsgroupCount = 8300;     // 'shor'
inline constexpr PropertyKey kPropPurgeAge = 8302;           // 'shor', -1 never
inline constexpr PropertyKey kPropLatestWithoutMax = 8303;   // 'shor'
inline constexpr PropertyKey kPropIdentityID = 8304;         // 'long'
inline constexpr PropertyKey kPropHeaderMaximum = 8305;      // 'long', -1 none
inline constexpr PropertyKey kPropPurgeDownloaded = 8306;    // 'bool'
inline constexpr PropertyKey kPropReservedText = 8307;       // string codes
inline constexpr PropertyKey kPropRunningDownloads = 8309;   // 'shor', memory only
inline constexpr PropertyKey kPropBodyCount = 8110;          // 'long', computed

// Update codes a subscription posts.
inline constexpr std::int16_t kUpdateCodeNothingToDo = 20;
inline constexpr std::int16_t kUpdateCodeToolbarStatus = 67;
// The column of the set pane that shows progress.
inline constexpr std::int32_t kProgressColumn = 1;
// Alert shown when a set in use is to be emptied.
inline constexpr std::int16_t kCantDeleteItemsInUseAlert = 13;

// Byte counts as the set pane shows them ("%d KB", "%.1f MB", "%d MB",
// "%.2f GB"); a count below 1,024 shows as 1 KB.
std::string FormatSetSize(std::int64_t bytes);

class CNewsSet : public CMessageSet,
                 public SubscriptionGroups,
                 public SetDownloadRole,
                 public SetDownloadOperations {
public:
    explicit CNewsSet(CVarnObjectList* list);
    ~CNewsSet() override;

    // ---- CVarnObject ------------------------------------------------------------

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    std::int64_t UpdateFileOffset() override;
    void AboutToBeDeleted() override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;
    void DeallocateMembers() override;

    // ---- CMessageSetBase / CMessageSet ----------------------------------------------

    bool WriteCounts(std::FILE* stream) override;
    std::int16_t GetStatus() override;
    std::string GetBadgeString() override;
    std::int64_t GetBadgedNumber() override;
    std::int64_t GetBadgedQueued() override;
    void RemoveAll() override;
    void RecalculateCounts() override;
    void RecalculateCounts_TS() override;
    void InitializeCounts() override;
    void CocoaUpdateProgressColumnIfNecessary() override;

    // ---- HeaderMessageSet -------------------------------------------------------------

    void ArticleNumberRead(std::int64_t articleNumber, std::int32_t groupID) override;
    std::vector<std::int32_t> GetNewsgroupAccountIDs() const override;
    std::int16_t GetKeepHeadersDays() const override { return fPurgeAge; }
    bool GetExpireAlsoWithBody() const override { return fPurgeDownloaded; }

    // ---- SubscriptionGroups -----------------------------------------------------------

    // 'nilP' without a newsgroup list.
    CVarnObject* GetGroupByID(std::int32_t groupID) override;

    // ---- the newsgroup list --------------------------------------------------------

    void InitList();
    void DeleteList();
    CNewsgroupObjectList* GetNewsgroupList() const { return fGroups; }
    // Adds the group (a new ID when it has none); with write its record is
    // appended to the file at once.  'nilP' without a list.
    void AddNewsgroup(CNewsgroupObject* group, bool write);
    void NewsgroupDeleted();
    std::int32_t GetNewsGroupCount() const;
    CNewsgroupObject* GetFirstGroup() const;
    // The next group after group whose account has not appeared before it.
    CNewsgroupObject* GetNextGroup(CNewsgroupObject* group, CNewsgroupObject* first) const;
    CNewsgroupObject* FindGroupByID(std::int32_t groupID) const;
    CNewsgroupObject* GetGroupByNameAndAccount(const char* name, std::int32_t accountID) const;
    CNewsgroupObject* GetFirstGroupForAccount(std::int32_t accountID) const;
    // Appends the UTF-8 names of the groups that begin with prefix.
    bool AddMatchingGroupsToArray(std::vector<std::string>& names, const char* prefix) const;
    // Resets every group's numbers in place, clears the missed ranges, sets
    // the last update date to 0 and lets the set list write the counts.
    void resetNewsgroups();

    // ---- accounts ----------------------------------------------------------------------

    CAccountObject* GetFirstAccount() const;
    CAccountObject* GetFirstNormalAccount() const;
    bool HasMultipleAccounts() const;
    bool ContainsAccount(const CAccountObject* account) const;
    bool HaveSeenAccount(CNewsgroupObject* group, CNewsgroupObject* first) const;
    bool HasDifferentNewsgroups() const;
    bool IsBinariesSubscription() const;
    void UpdateAlias();

    // ---- header updates ----------------------------------------------------------------

    void UpdateSelf(bool latest, bool userRequest);
    void UpdateSelf(bool latest, std::int32_t accountID, std::int32_t groupID);
    void GetLatestQuietly();
    // When a scheduled job starts: whether it may go ahead (the flag clear,
    // automatic updates on, the interval passed since the last update, the
    // set open when only-while-open is on); when it may, the set turns to
    // updating, quietly.
    bool QuietUpdateMayStart();
    bool UpdateInProgress() override { return fUpdating.load(); }
    // The thread progress tracker that reports the set's header update, as
    // the tracker views record it (main thread); forgetting clears only
    // that tracker.
    void RememberProgressTracker(CThreadProgressTracker* tracker, bool remember);
    bool HasProgressTracker() override { return fProgressTracker.load() != nullptr; }
    // The tracker of the set's running update, null for none (main thread:
    // a tracker is forgotten here before it is freed).
    CThreadProgressTracker* GetProgressTracker() const { return fProgressTracker.load(); }
    // The remembered tracker exists and reports an update.
    bool HasUpdatingProgressTracker() const;
    bool TrackerReportsUpdate() override { return HasUpdatingProgressTracker(); }
    bool UpdatingQuietly() override { return fQuiet.load(); }
    void SetUpdatingNow(bool updating);
    void SetUpdatingNow_TS(bool updating);
    void SetUpdatingQuietly(bool quiet);

    // ---- downloads (CNewsSetDownloads.cpp) ------------------------------------------------
    // Jobs are spread over the accounts of the newsgroups (SetDownloadSpreader).

    // The whole set (its queued headers).
    void DownloadSelf(bool noAdvance, bool advance) override;
    // DownloadSelected and its kin come from SetDownloadOperations.
    bool DownloadInProgress() override { return fRunningDownloads.load() > 0; }
    void SelectedForCurrentDownload(std::int32_t& files, std::int64_t& bytes, std::int32_t& doneFiles,
                                    std::int64_t& doneBytes) override;
    // Free and wanted connections over the usable accounts of the groups.
    void DownloadAvailability(std::int16_t& free, std::int16_t& wanted);
    std::int16_t GetRunningDownloads() const { return fRunningDownloads.load(); }
    // One job more or less.  The first job takes the download hold (the set
    // stays open while jobs use it); when the last ends the hold goes.
    // SetDownloadingNow_TS is the worker threads' version: the main thread
    // releases the hold on update code 40.
    void SetDownloadingNow(bool downloading);
    void SetDownloadingNow_TS(bool downloading);
    // With true the download hold holds the set; with false it lets it go
    // unless jobs still run.
    void KeepSetOpenForDownloads(bool hold);
    bool HasDownloadHold() const { return fDownloadHold.Held(); }
    using CMessageSet::JobFailure;
    using CMessageSet::JobSuccess;
    // Network callbacks: 'dnld' lowers the running-job count, 'hJob' ends
    // the update.
    void JobSuccess(TJob* job);
    void JobFailure(TJob* job, OSErr code);

    // ---- timers (CNewsSetDownloads.cpp) ------------------------------------------------
    // The completion timer fires every 2 s after the last job ended until
    // the set's post-processing is done, then announces a finished
    // download (code 20) when nothing is left queued.  The retry timer
    // fires every 600 s while retrying failed downloads is on and restarts
    // the download of what is still queued.

    void StartNotifyTimer();
    void StopNotifyTimer();
    void Notify();
    void StartRelentlessTimer();
    void StopRelentlessTimer();
    void BeRelentless();
    bool HasNotifyTimer() const { return fNotifyTimer != 0; }
    bool HasRelentlessTimer() const { return fRetryTimer != 0; }
    static constexpr std::int64_t kNotifySeconds = 2;
    static constexpr std::int64_t kRetrySeconds = 600;

    // ---- counts and texts ---------------------------------------------------------------

    void FillCounts();
    std::string GetStatusString();
    void GetStatusProgress(std::int32_t& progress, bool& show, bool& animate);
    std::string GetRemainingString(bool suffix);
    void ResetRemaining();

    std::int16_t GetCountDisplayType() const { return fCountDisplayType; }
    std::int32_t GetHeaderMaximum() const { return fHeaderMaximum; }
    std::int32_t GetIdentityID() const { return fIdentityID; }
    std::int32_t GetBodyCount() const { return fBodyCount; }

protected:
    void WithDownloadTarget(const std::function<void(SetDownloadTarget&)>& operation) override;

private:
    // Posts a UIUpdate for the set with the codes (at most four) and the
    // progress column.
    void PostUpdate(std::initializer_list<std::int16_t> codes) const;
    void PrintCountFields21(std::FILE* stream) const;
    // The count before and after the change (never below 0).
    std::pair<std::int16_t, std::int16_t> AdjustRunningDownloads(bool raise);
    // Schedules request on account with the flag raised first; lowers it
    // again when nothing took the job.
    void ScheduleUpdate(const HeaderUpdateRequest& request, CAccountObject* account);
    void ScheduleNotify();
    void ScheduleRetry();

    std::int16_t fNewsgroupCount = 0;
    std::int16_t fCountDisplayType = 0;
    std::int16_t fPurgeAge = -1;
    std::int32_t fIdentityID = 0;
    std::int32_t fHeaderMaximum = -1;
    std::int16_t fLatestWithoutMax = 0;
    bool fPurgeDownloaded = false;
    CString fReservedText;
    CNewsgroupObjectList* fGroups = nullptr;
    std::int32_t fBodyCount = 0;

    std::atomic<bool> fUpdating{false};
    std::atomic<bool> fQuiet{false};
    std::atomic<std::int16_t> fRunningDownloads{0};
    SetDownloadHold fDownloadHold;
    TRemainingTracker fRemaining;
    std::int64_t fSelectionRemaining = 0;
    std::atomic<CThreadProgressTracker*> fProgressTracker{nullptr};
    platform::MainLoopTimers::TimerID fNotifyTimer = 0;
    platform::MainLoopTimers::TimerID fRetryTimer = 0;
};

}  // namespace varn
