// The download job ('dnld'): downloads the queued articles and multi-part
// files of one subscription or NZB set on one news thread.  It walks a
// download list (a child list of the set's headers) and hands out one task
// at a time: a TPartTask for each part of a multi-part file, a TArticleTask
// for a single article.  Several jobs of one set share the work: a part is
// claimed (status 3) under the header's assembly lock when it is handed out,
// a single article is passed over while another job downloads it, and the
// whole choice runs under the set's download lock.
//
// What a job downloads (its mode):
//   0 the marked headers (state 1; state 7 too on the first build) of the
//     list the set shows, else of the full list; rebuilt when it runs out
//   2 the selected headers, 3 the headers of collections, 5 one file kind,
//   7 a given header list: built once
//   4 each set of a list of sets in turn (as mode 0 for each)
//   6 one article, without a list
// With auto-advance on (modes 0 and 4), a job whose set is done moves on to
// the next set with queued work that is not paused.
//
// Missing articles (411, 423, 430) follow the account's expired policy
// (7309): 1 deletes the header from the download list, anything else marks
// it expired; NZB sets always mark.  A long run of missing articles in a
// subscription selects the first group again.  Every task starts at the
// job's own server, whichever server served the task before; the job keeps
// the server position that last served an article and the positions that
// refused (at most 8) for the queue's questions only.
//
// Locks (docs/locking.md): the set's download lock, then the set list's
// advance lock, then the job lock, then a stored article's network lock and
// a header's assembly lock.  The job lock guards the download list, the
// position and the counters against the queue queries of other threads.
#pragma once

#include "foundation/HeldObjects.h"
#include "foundation/ProgramDate.h"
#include "foundation/TMutex.h"
#include "network/TArticleTaskBase.h"
#include "network/TNetworkJob.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varn {

class CAccountObject;
class CArticleHeader;
class CArticleHeaderList;
class CArticleObject;
class CFileSet;
class CMessageSet;
class CNZBSet;
class CNewsSet;
class CNewsgroupObject;
class SMessageSetInUseOnly;
class SSuppressBadge;
class TNNTPThread;
class ThreadProgressTracker;

// What a download job downloads (see above): 0 and 1 the whole set, 2
// selected headers, 3 selected collections, 4 a list of sets, 5 one file
// kind, 6 one article, 7 a given header list.
using DownloadMode = std::int16_t;

class TDownloadJob : public TDownloadJobBase, public DownloadTaskJob {
public:
    // Rounds of one hand-out without a task before the job gives up.
    static constexpr int kMaxIdleRounds = 99;
    // Missing articles in a row after which the first group is selected
    // again.
    static constexpr std::int16_t kFailuresBeforeReselect = 21;
    static constexpr std::size_t kBadServerSlots = 8;
    // An article this much newer than the one that set the server position
    // starts the walk at the first good position again.
    static constexpr std::uint32_t kServerMemorySeconds = 86400;
    // Expired policy values (account property 7309).
    static constexpr std::int16_t kPolicyDelete = 1;
    static constexpr std::int16_t kPolicyNZB = 3;
    // Update codes posted by the job.
    static constexpr std::int16_t kUpdateRemoveRows = 4;
    static constexpr std::int16_t kUpdateRefreshColumn = 7;
    static constexpr std::int16_t kUpdateHeaderRow = 8;
    static constexpr std::int16_t kUpdateCounts = 6;
    static constexpr std::int16_t kUpdateSetRow = 10;
    static constexpr std::int16_t kUpdateRetryTimers = 37;
    static constexpr std::int16_t kUpdateLowerOpenCount = 33;

    // 'nilP' when the set is null or neither an NZB set nor a subscription.
    TDownloadJob(CMessageSet* set, DownloadMode mode);
    ~TDownloadJob() override;
    TDownloadJob(const TDownloadJob&) = delete;
    TDownloadJob& operator=(const TDownloadJob&) = delete;

    // ---- set-up ----
    // Binds the job to one account; a null account changes nothing.
    void SetAccountOnly(CAccountObject* account, bool fixed);
    // Mode 4: the sets to download in turn (auto-advance on).
    void SetMessageSetList(const std::vector<CMessageSet*>& sets);
    // Mode 7: a copy of the given headers becomes the download list.
    void SetHeaderList(CArticleHeaderList* list);
    // Mode 3 for one collection.
    void InitListFromFileSet(CFileSet* collection);
    // Mode 6: the article to fetch.
    void StartWithArticle(CArticleHeader* header);
    // Mode 5: the file kind and its name.
    void SetFiletype(std::int16_t code, const std::string& name);
    void SetAutoAdvance(bool advance) { fAutoAdvance = advance; }
    void SetTracking(bool articles, bool collections)
    {
        fUseArticleTracker = articles;
        fUseFileSetTracker = collections;
    }
    // Switches the job's news thread to the group's (or the given) account.
    void SetCurrentAccount(CNewsgroupObject* group);
    void SetCurrentAccount(CAccountObject* account) override;

    // ---- TJob ----
    TTask* DoGetTask() override;
    void TaskSucceeded(TTask* task) override;
    void TaskFailed(TTask* task, OSErr code) override;
    void JobSucceeded() override;
    void JobFailed(OSErr code) override;
    void CancelProgress() override;

    // ---- TNetworkJob / TDownloadJobBase ----
    HeaderMessageSet* GetJobMessageSet() const override;
    std::int16_t GetMode() const override { return fMode; }
    bool IsGlobal() const override;
    bool HasSetQueued(HeaderMessageSet* set) override;
    bool HasHeaderQueued(HeaderMessageSet* set, CArticleHeader* header) override;
    void ResetDownload(HeaderMessageSet* set) override;
    bool ResetGlobal(HeaderMessageSet* set) override;
    void MessageSetGoingAway(HeaderMessageSet* set) override;
    void ArticleTrackerGoingAway(HeaderProgressTracker* tracker) override;
    void FileSetTrackerGoingAway(HeaderProgressTracker* tracker) override;
    void TakeUpDownloadList(HeaderMessageSet* set) override;
    void ThreadTrackerGoingAway(ThreadProgressTracker* tracker) override;

    // ---- DownloadTaskJob ----
    void DontUseAccountAgain(std::int16_t accountIndex) override;
    void SetLastAccount(std::int16_t accountIndex, ProgramDate date) override;
    void SetPartSucceeded() override { fPartSucceeded = true; }

    // ---- queue queries (any thread; under the job lock) ----
    bool MessageSetQueued(HeaderMessageSet* set);
    bool HeaderQueued(CArticleHeader* header);
    bool FileSetQueued(CFileSet* collection);
    void TotalAmountQueued(std::int32_t& count, std::int64_t& queued, std::int64_t& complete);
    void GetQueuedSize(std::int32_t& count, std::int64_t& queued, std::int64_t& complete);
    // The download list (mode 5 callers read it before the job runs).
    CArticleHeaderList* GetDownloadListPtr() const { return fList.get(); }

    // ---- state, for the engine and tests ----
    CMessageSet* GetSet() const { return fSet; }
    bool IsActive() const { return fActive; }
    bool GetAutoAdvance() const { return fAutoAdvance; }
    std::int16_t GetAccountIndex() const { return fAccountIndex; }
    std::uint32_t GetLastDate() const { return fLastDate; }
    std::vector<std::int16_t> GetBadServers() const;
    std::int16_t GetBuildCount() const { return fBuildCount; }
    std::int16_t GetConsecutiveFailures() const { return fFailures; }
    // Counts selections of the first group again (tests).
    int GetReselections() const { return fReselections; }

    // Advancing and the global reset (the set list's advance lock).
    bool AdvanceToNextSet();
    void AdvanceToResetNZBSet();

private:
    enum class Step { kTask, kNext, kLeave };

    TNNTPThread* NewsThread() const;
    void Initialize();
    // Builds the download list as the mode says (under the job lock).
    void GetDownloadList();
    // Hands the list to the set (the first time: raises its open count).
    void InitDownloadList();
    void AdjustIndex();
    // One round of the hand-out loop.
    Step NextRound(bool& rebuilt, TTask*& task);
    Step HandOut(CArticleHeader* header, TTask*& task);
    TTask* MakeTask(CArticleHeader* header, std::int16_t part);
    void AfterTaskMade(TTask* task);
    void ListExhausted();
    void ForgetCurrent();
    bool SetQualifies(HeaderMessageSet* set) const;
    bool InOwnSetList(HeaderMessageSet* set) const;
    void HandleMissingArticle(OSErr code);
    void ReselectFirstGroup();
    std::int16_t ExpiredPolicy() const;
    void SwitchToSet(CMessageSet* next);
    void CleanUp();
    // Ends the job's use of its trackers, then has the thread close them.
    void LetGoOfProgress(TNNTPThread* thread);
    void CreateTracker();
    void SetupTracker(bool quiet);
    // Switches the header's (article) or the collection's link to tracker:
    // ends the job on the tracker it had, begins it on the new one and
    // links the thread to it.  ownersTracker answers the tracker its owner
    // has now: one deleted since it was asked for is not taken.
    template <typename OwnersTracker>
    void SwitchItemTracker(bool article, HeaderProgressTracker* tracker, OwnersTracker ownersTracker);
    void UpdateTrackerAccount();
    void EndTrackerJobs();
    // The thread's tracker copied under fItemTrackerLock and held for calls
    // made after it is released; Take also clears the link.
    struct HeldThreadTracker {
        ThreadProgressTracker* tracker = nullptr;
        HeldObjects::Hold hold;
    };
    HeldThreadTracker HoldThreadTracker() const;
    HeldThreadTracker TakeThreadTracker();
    void PostUpdate(std::initializer_list<std::int16_t> codes, CArticleHeader* header = nullptr) const;
    void BindSet(CMessageSet* set);

    CMessageSet* fSet = nullptr;
    CNZBSet* fNZB = nullptr;
    CNewsSet* fNews = nullptr;
    bool fIsNZB = false;
    std::unique_ptr<SMessageSetInUseOnly> fInUse;
    std::unique_ptr<SSuppressBadge> fSuppressBadge;
    DownloadMode fMode;
    std::vector<CMessageSet*> fOwnSets;
    bool fAutoAdvance = false;
    bool fWrapAllowed = true;

    mutable TMutex fJobLock{kLockRankDownloadJob};
    std::unique_ptr<CArticleHeaderList> fList;
    std::int32_t fPosition = 1;
    std::int32_t fHandled = 0;
    std::int32_t fTotal = 0;
    std::int32_t fLastSize = 0;
    std::int16_t fBuildCount = 0;
    bool fIncludeExpiredMarked = true;

    CArticleHeader* fCurrentHeader = nullptr;
    CArticleObject* fCurrentArticle = nullptr;
    CFileSet* fCurrentFileSet = nullptr;
    CArticleHeader* fStartHeader = nullptr;
    CArticleHeader* fFixedArticle = nullptr;   // mode 6: the article asked for
    // The headers and article above stay in memory while the job works on
    // them, also when they are deleted meanwhile (they then read as
    // deleted).
    HeldObjects::Hold fCurrentHeaderHold;
    HeldObjects::Hold fCurrentArticleHold;
    HeldObjects::Hold fFixedArticleHold;
    CFileSet* fFixedFileSet = nullptr;         // mode 3 for one collection
    std::int16_t fPartCount = 1;
    std::int16_t fPartIndex = 0;
    std::int16_t fCurrentPart = 0;
    std::int16_t fNextPart = 0;

    bool fActive = true;
    bool fNeedNextHeader = true;
    bool fFailureSeen = false;
    bool fPartSucceeded = false;
    bool fInitialized = false;

    CAccountObject* fCurrentAccount = nullptr;
    CAccountObject* fOnlyAccount = nullptr;
    CAccountObject* fHomeAccount = nullptr;   // where each segment starts
    bool fFixed = true;
    std::int16_t fAccountIndex = 1;
    std::uint32_t fLastDate = 0;
    std::array<std::int16_t, kBadServerSlots> fBadServers{};

    std::int16_t fFileKind = 0;
    std::string fFileKindName;
    std::int16_t fFailures = 0;
    int fReselections = 0;

    bool fResetRequest = false;
    HeaderMessageSet* fResetSet = nullptr;
    bool fGlobalResetRequest = false;
    CMessageSet* fGlobalResetSet = nullptr;

    // The thread's tracker the job reports to, and the header's and the
    // collection's, with whether it has begun a job on each.  The main
    // thread drops one that goes while the job runs, so they are guarded by
    // fItemTrackerLock (a leaf); the job copies a tracker under it, held
    // (HeldObjects) until the call after the lock ends.
    ThreadProgressTracker* fThreadTracker = nullptr;
    struct ItemTrackerLink {
        HeaderProgressTracker* tracker = nullptr;
        bool begun = false;
    };
    mutable TMutex fItemTrackerLock;
    ItemTrackerLink fArticleLink;
    ItemTrackerLink fFileSetLink;
    bool fUseArticleTracker = true;
    bool fUseFileSetTracker = true;
    bool fQueuedChanged = false;
    // Whether the job raised its set's open count; the main thread may
    // lower it when the set goes.
    std::atomic<bool> fSetOpenCounted{false};
};

}  // namespace varn
