// The message set made from one NZB file (type 10): one header per file of
// the NZB with its segments as parts, the news accounts it may download
// from, the path of its NZB file and its download counts and sizes.
//
// Record (one line of "MessageSetList", every field followed by a TAB):
//   fields 1-16 as in the version-11 layout below, each fixed width and
//   rewritten in place by WriteCounts:
//     ID, state, type, sort ID, parent ID, header count, first, second,
//     queued files, third, last update ("%08X"/"%c"/"%04X"), queued size and
//     complete size ("%016lX"), paused, active, thread-tree window ('0'/'1');
//   then file base name, name, NZB path, count display type "%04X",
//   account count "%04X", and one embedded account reference per account
//   ("%08X\t%c\t%s\t%08X\t%04X\t" and one more TAB); then LF.
// Older files: the sizes appear only from version 4 on, the NZB path only
// from version 3 on.
//
// The archive password given by the NZB lives only in the secret store
// (CMessageSet::SaveUnRarPassword).
//
// Threads: the record, the account list and the timers change on the main
// thread (a worker's last job hands the completion timer to the main
// thread).  The running-jobs count and the download hold change on the
// main thread and on the network engine's workers; both are atomic.
#pragma once

#include "platform/MainLoopTimer.h"
#include "sets/CMessageSet.h"
#include "sets/SetDownloadSpreader.h"
#include "sets/SetListInterfaces.h"
#include "sets/TRemainingTracker.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>
#include <utility>

namespace varn {

class CAccountIDObjectList;
class CAccountObject;
class CArticleHeaderList;
class CFileSet;
class CMessageSetList;
class TNNTPThread;

inline constexpr PropertyKey kPropExpiryDays = 8302;      // 'shor', always -1 here
inline constexpr PropertyKey kPropRunningJobs = 8309;     // 'shor'
inline constexpr PropertyKey kPropDownloadedFiles = 8110; // 'long', read only
inline constexpr PropertyKey kPropAccountCount = 9500;    // 'shor'

// The longest NZB path kept in the record, in bytes.
inline constexpr std::size_t kNZBPathMaxBytes = 1022;

// Update codes of NZB sets.
inline constexpr std::int16_t kUpdateCodeDownloadComplete = 20;

class CNZBSet : public CMessageSet, public SetDownloadRole, public SetDownloadOperations {
public:
    explicit CNZBSet(CVarnObjectList* list);
    ~CNZBSet() override;

    // ---- record and properties -------------------------------------------------

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    std::int64_t UpdateFileOffset() override;
    bool WriteCounts(std::FILE* stream) override;
    void AboutToBeDeleted() override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;
    void DeallocateMembers() override;

    // ---- the NZB file ------------------------------------------------------------

    // Keeps the file's path (UTF-8, cut to 1,022 bytes on a character
    // boundary, TAB/LF/CR as blanks).
    void SetOrigNZBFile(const std::filesystem::path& file);
    const std::string& GetNZBPath() const { return fNZBPath; }

    // ---- accounts ---------------------------------------------------------------

    void InitList();
    void DeleteList();
    // Appends a reference to the account; with write the record is written.
    // 'nilP' without a list; a null account adds nothing.
    void AddAccount(CAccountObject* account, bool write);
    // Every news account, in the account list's order; errors swallowed.
    void AddAllAccounts();
    // A new list with every news account; errors swallowed.
    void SyncAccounts() override;
    // The first reference's account; when it no longer resolves every NZB
    // set resynchronises first.  'nilP' without a list.
    CAccountObject* GetFirstAccount();
    CAccountObject* GetFirstNormalAccount();
    CAccountObject* GetNextAccount(CAccountObject* current, CAccountObject* stop);
    // Every account a segment may be asked of, in the order a segment is
    // asked: the active accounts of normal usage in list order, then the
    // active fill-in accounts in list order.  Accounts that take no part in
    // downloads are left out.
    std::vector<CAccountObject*> GetDownloadServers() const;
    bool HasMultipleAccounts() const { return fAccountCount > 1; }
    std::int32_t GetAccountCount() const;
    CAccountIDObjectList* GetAccountList() const { return fAccounts; }
    // SyncAccounts for every NZB set of the set list.
    static void SyncAllAccounts(CMessageSetList* list);

    // An account is usable when it downloads and is set to neither of the
    // restricted usages.
    static bool IsUsableAccount(CAccountObject* account);
    static bool IsActiveAccount(CAccountObject* account);
    static std::int16_t AccountShort(CAccountObject* account, PropertyKey key);

    // ---- counts and texts ------------------------------------------------------------

    void InitializeCounts() override;
    void RecalculateCounts() override;
    void RecalculateCounts_TS() override;
    std::int16_t GetStatus() override;
    std::string GetStatusString();
    // Progress 0-500 with the show and animate flags.
    void GetStatusProgress(std::int32_t& progress, bool& show, bool& animate);
    std::string GetRemainingString(bool flag);
    void ResetRemaining();
    std::string GetBadgeString() override;
    std::int64_t GetBadgedNumber() override { return 0; }
    std::int64_t GetBadgedQueued() override;
    std::int16_t GetStateColumn() const override { return 1; }
    std::int16_t GetContentColumn() const override { return 2; }
    std::int16_t GetSubjectColumn() const override { return 3; }
    std::int16_t GetAuthorColumn() const override { return 0; }
    std::int16_t GetCollectionColumn() const override { return 2; }
    std::int32_t GetDownloadedFiles() const { return fDownloadedFiles; }
    void SetSizes(std::int64_t queued, std::int64_t complete);

    // The NZB size rule of the status texts and the badge.
    static std::string SizeText(std::int64_t bytes);

    // ---- downloads (CNZBSetDownloads.cpp) ----------------------------------------

    void DownloadSelf(bool noAdvance, bool advance) override;
    // DownloadSelected and its kin come from SetDownloadOperations.
    bool DownloadInProgress() override { return fRunningJobs.load() > 0; }
    std::int16_t GetRunningJobs() const { return fRunningJobs.load(); }
    void SetDownloadingNow(bool starting);
    void SetDownloadingNow_TS(bool starting);
    void KeepSetOpenForDownloads(bool hold);
    // On the main thread once its downloads ended: recounts the set and
    // redraws its row, its files and the toolbar.
    void ShowDownloadsEnded();
    void JobSuccess() override;
    void JobFailure() override;
    void BeenStopped() override;
    void ResetForReDownload();
    void SelectedForCurrentDownload(std::int32_t& files, std::int64_t& bytes, std::int32_t& doneFiles,
                                    std::int64_t& doneBytes) override;

    // Timers.
    void StartRelentlessTimer();
    void StopRelentlessTimer();
    void BeRelentless();
    void StartNotifyTimer();
    void StopNotifyTimer();
    void Notify();
    bool HasRelentlessTimer() const { return fRetryTimer != 0; }
    bool HasNotifyTimer() const { return fNotifyTimer != 0; }

    // Seconds between the firings of the two timers.
    static constexpr std::int64_t kNotifySeconds = 2;
    static constexpr std::int64_t kRetrySeconds = 600;

protected:
    void WithDownloadTarget(const std::function<void(SetDownloadTarget&)>& operation) override;

private:
    void FillCounts();
    void ScheduleNotify();
    void ScheduleRetry();
    void DeleteNZBFile();
    // Fields 1-16 of the record, the fixed-width ones.
    void PrintNZBCountFields(std::FILE* stream) const;
    // Adds one job (starting) or takes one away, never below 0; answers
    // the counts before and after.
    std::pair<std::int16_t, std::int16_t> ChangeRunningJobs(bool starting);

    std::int16_t fAccountCount = 0;
    std::int16_t fCountDisplayType = 1;
    std::string fNZBPath;
    CAccountIDObjectList* fAccounts = nullptr;
    std::atomic<std::int16_t> fRunningJobs{0};
    std::int32_t fDownloadedFiles = 0;
    TRemainingTracker fRemaining;
    SetDownloadHold fDownloadHold;
    std::atomic<std::int64_t> fSelectionRemaining{0};
    platform::MainLoopTimers::TimerID fRetryTimer = 0;
    platform::MainLoopTimers::TimerID fNotifyTimer = 0;
};

}  // namespace varn
