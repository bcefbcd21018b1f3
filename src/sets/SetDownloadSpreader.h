// Spreading a download request of a set over download jobs: one job per
// free connection, over the set's usable accounts, never more jobs than
// the operation's cap.  NZB sets and subscriptions both use it; each
// operation gives its job description, its cap and its hooks (SpreadPlan),
// the set gives its account walk.
//
// The network engine is reached through DownloadEngine, the narrow seam of
// what spreading and the set's timers ask of it; tests install a double.
//
// Account terms: an account's free connections are its allowed
// connections (7307, at most 100) minus those the engine has busy with
// it; the jobs it gets are min(free, its connections to open (7332, at
// most 100)).
#pragma once

#include "platform/MainLoopTimer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace varn {

class CAccountObject;
class CArticleHeader;
class CArticleHeaderList;
class CFileSet;
class CMessageSet;
class CMessageSetList;
class CVarnObjectList;
class HeaderMessageSet;
class TNNTPThread;

// What one download job is to do (the download job's set-up).
struct DownloadJobRequest {
    // 0 whole set, 2 selected headers, 3 selected collections, 4 a list of
    // sets, 5 one file kind, 6 one article, 7 a given header list.
    std::int16_t mode = 0;
    std::optional<bool> autoAdvance;
    HeaderMessageSet* set = nullptr;
    // The sets of mode 4: the set list or a view of it.
    CVarnObjectList* setList = nullptr;
    CArticleHeaderList* headerList = nullptr;
    std::int16_t fileKind = 0;
    std::string suffix;
    CFileSet* fileSet = nullptr;
    CArticleHeader* article = nullptr;
    bool initDownloadList = false;
    // The job starts on this account; with mayMove it may go on to others.
    CAccountObject* accountOnly = nullptr;
    bool accountOnlyMayMove = false;
    // Progress per article and per collection.
    bool trackArticles = true;
    bool trackCollections = true;
};

// The user-defaults key of the "work offline" switch: while it is on, no
// download starts by itself (NetworkManager keeps the same key).
inline constexpr const char* kGlobalOfflineKey = "GlobalOffline";

// A job made by the engine and not yet scheduled.
struct DownloadJobHandle;

class DownloadEngine {
public:
    virtual ~DownloadEngine();

    virtual bool ConnectionRunning() = 0;
    virtual std::int32_t BusyServerCount(CAccountObject* account) = 0;
    virtual std::int32_t GlobalDownloadsInProgress() = 0;
    // Turns up to count threads downloading the whole set list over to the
    // set; answers how many it turned.
    virtual std::int32_t ResetGlobalDownloadsForSet(HeaderMessageSet* set, std::int32_t count) = 0;
    virtual void ResetDownloads(HeaderMessageSet* set) = 0;
    virtual void DownloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete) = 0;
    virtual void SetRetryAllowed(bool allowed) = 0;
    virtual bool RetryAllowed() = 0;
    virtual bool PostProcessingBusyWithSet(HeaderMessageSet* set) = 0;
    virtual void NumConnections(HeaderMessageSet* set, std::int32_t& active, std::int32_t& paused) = 0;
    virtual std::int32_t MessageSetSpeed(HeaderMessageSet* set) = 0;
    virtual bool DownloadSelectionsOnly(HeaderMessageSet* set) = 0;
    virtual void StopAllForMessageSet(HeaderMessageSet* set) = 0;
    // Whether the user holds the Option (Alt) key.
    virtual bool OptionKeyDown() = 0;

    // Makes a job; none when it cannot be made.
    virtual DownloadJobHandle* MakeJob(const DownloadJobRequest& request) = 0;
    virtual void TotalAmountQueued(DownloadJobHandle* job, std::int32_t& files, std::int64_t& queued,
                                   std::int64_t& complete) = 0;
    // The job's own download list (mode 5), none without one.
    virtual CArticleHeaderList* JobDownloadList(DownloadJobHandle* job) = 0;
    // Hands the job to a thread; false when no thread took it (the engine
    // has then dropped the job).  thread: that thread instead of a new or
    // free one.
    virtual bool ScheduleJob(DownloadJobHandle* job, CAccountObject* account, TNNTPThread* thread) = 0;
};

// The engine the sets use.  Until the network engine's download jobs are
// wired in, the installed default answers "no connection" and schedules
// nothing.
DownloadEngine& CurrentDownloadEngine();
// Installs engine (null: the default); answers the previous one.
DownloadEngine* InstallDownloadEngine(DownloadEngine* engine);

// The accounts of a set in their order.
class DownloadAccountWalk {
public:
    virtual ~DownloadAccountWalk();
    virtual CAccountObject* First() = 0;
    // The first usable account, none when there is none.
    virtual CAccountObject* FirstNormal() = 0;
    // The next active account after current that is not restricted; none
    // at the end (no wrapping).
    virtual CAccountObject* Next(CAccountObject* current) = 0;
};

std::int16_t FreeConnections(CAccountObject* account, DownloadEngine& engine);
std::int16_t JobsForAccount(CAccountObject* account, DownloadEngine& engine);

// Free and wanted connections over the usable accounts (both 1 without
// any account; wanted at least 1).
void DownloadAvailability(DownloadAccountWalk& walk, DownloadEngine& engine, std::int16_t& free,
                          std::int16_t& wanted);

// Takes threads from a running download of the whole set list for the set.
void ResetConnections(DownloadEngine& engine, HeaderMessageSet* set, std::int16_t& wanted, std::int16_t& free,
                      bool& handled, bool force);

struct SpreadPlan {
    DownloadJobRequest job;
    // The cap after the first job was scheduled (0: none); the argument
    // tells whether that job went to the first account.
    std::function<std::int32_t(bool firstOnFirstAccount, DownloadJobHandle* firstJob)> cap;
    // Reaching the cap only ends the job making; the closing steps run.
    bool capEndsMakingOnly = false;
    // A job on a later account was scheduled, or the one-job case ran.
    std::function<void()> laterAccountJob;
    std::function<void()> oneJobCase;
    // The first job goes to this thread.
    TNNTPThread* firstThread = nullptr;
};

enum class SpreadOutcome {
    kSpread,          // jobs made; the closing steps follow
    kReturnedAtCap,   // the cap was reached: the operation returns at once
    kNoAccount        // one job without account; closing without retry flag and totals
};

// Steps 1 and 2 of every download: notes whether a connection runs (when
// none does, every account's error suppression is cleared) and computes
// free and wanted.  Answers whether a connection was running.
bool BeginSpreading(DownloadAccountWalk& walk, DownloadEngine& engine, std::int16_t& free, std::int16_t& wanted);

// Steps 1 and 2 of a whole-set download (mode 0): spreading begins and,
// while a connection runs, threads downloading the whole set list are
// taken over (without force).  False when that handled the request or left
// nothing wanted: the download stops there.  Otherwise plan.job describes
// the whole set, with auto-advance off for noAdvance, on for advance.
bool BeginWholeSetDownload(HeaderMessageSet* set, DownloadAccountWalk& walk, DownloadEngine& engine,
                           bool noAdvance, bool advance, SpreadPlan& plan, std::int16_t& wanted, bool& running);

// Raises or lowers a set's running-job count, never below 0; answers the
// count before and after.
std::pair<std::int16_t, std::int16_t> ChangeRunningJobCount(std::atomic<std::int16_t>& count, bool raise);

// Asks the main thread to let a set's download hold go once its last job
// has ended.
inline constexpr std::int16_t kUpdateCodeReleaseDownloadHold = 40;

// The download hold of a set: one open count held while its downloads run,
// so the set is not closed under them.  Exchanged atomically, so a take and
// a release on different threads never count twice.
class SetDownloadHold {
public:
    void Take(HeaderMessageSet& set);
    void Release(HeaderMessageSet& set);
    // With true takes the hold; with false lets it go unless jobs still run.
    void Keep(HeaderMessageSet& set, bool hold, std::int16_t runningJobs);
    bool Held() const { return fHeld.load(); }

private:
    std::atomic<bool> fHeld{false};
};

// The completion and retry timers of a set: one-shot main-loop timers
// kept in slot.  ScheduleSetTimer clears the slot before step runs and logs
// a failing step (failure, with the set's ID); it throws 'nilP' when the
// timer cannot be made.
void ScheduleSetTimer(platform::MainLoopTimers::TimerID& slot, std::int64_t seconds, std::int32_t setID,
                      const char* failure, std::function<void()> step);
void CancelSetTimer(platform::MainLoopTimers::TimerID& slot);

// Posts a UIUpdate record for a set with one code, a column and a value.
void PostSetUpdate(std::int32_t setID, std::int16_t code, std::int32_t column, std::int32_t value);
// After the last download job of a set ended on a worker: the main thread
// recounts the set and redraws its row, its files and the toolbar, so that
// what the windows show follows the finished work.
void PostDownloadsEnded(std::int32_t setID);

// Makes the jobs.  setDownloadingNow is called with true once per job made
// and with false for a job no thread took.
SpreadOutcome SpreadDownloadJobs(SpreadPlan& plan, DownloadAccountWalk& walk, DownloadEngine& engine,
                                 std::int16_t wanted, const std::function<void(bool)>& setDownloadingNow);

// ---------------------------------------------------------------------------
// The download operations NZB sets and subscriptions share.  The two kinds
// of set differ only in the rows below; everything else is one course.

struct SetDownloadRows {
    // The closing steps start the progress display (subscriptions).
    bool closingStartsProgress = false;
    // A file-kind download's cap is at least 1 for every first job, not
    // only for one on the first account (subscriptions).
    bool fileKindCapAtLeastOne = false;
    // A download of a list of sets leaves the retry permission alone
    // (subscriptions); otherwise it is withdrawn when no connection ran.
    bool listKeepsRetry = false;
    // A download that starts with one article turns auto-advance off
    // (subscriptions).
    bool articleStopsAdvance = false;
};

// The set a download operation works on, its account walk and its count of
// running jobs (called with true per job made, false per job given back).
struct SetDownloadTarget {
    CMessageSet& set;
    DownloadAccountWalk& walk;
    std::function<void(bool)> setDownloadingNow;
    SetDownloadRows rows;
};

// The set's queued download tasks of one selection kind (0 queued headers,
// 1 every file without body), counted up to just past limit; 0 while its
// header list is not open.
std::int32_t QueuedDownloadTasks(CMessageSet& set, std::int16_t kind, std::int32_t limit);

// Spreads the jobs of plan; false when nothing more is to be done: the
// spreading returned at its cap, or no account took a job (the counts are
// redrawn then).  True when the closing steps follow.
bool SpreadToAccounts(SetDownloadTarget& target, SpreadPlan& plan, std::int16_t wanted);

// mode 2: the selected headers; 3: the selected collections.
void DownloadSelectedOf(SetDownloadTarget& target, std::int16_t mode);
// Every file of one kind (and file-name suffix, none for any).
void DownloadFiletypeOf(SetDownloadTarget& target, std::int16_t fileKind, const char* suffix);
// Exactly the headers of list.
void DownloadHeaderListOf(SetDownloadTarget& target, CArticleHeaderList* list);
// A download that works through a list of sets.
void DownloadListOf(SetDownloadTarget& target, CVarnObjectList* list);
// The whole set from one account only.
void DownloadSelfFromAccountOf(SetDownloadTarget& target, std::int32_t accountID);
// One collection; force takes over every thread downloading the set list.
void DownloadFileSetOf(SetDownloadTarget& target, CFileSet* collection, bool force);
// One header's article (singleArticle) or the set starting with it, the
// first job on thread.
void DownloadSelfForArticleOf(SetDownloadTarget& target, TNNTPThread* thread, CArticleHeader* header,
                              bool singleArticle);

// The shared operations as members of a kind of set, which gives its
// account walk, its running-job count and its rows through
// WithDownloadTarget.
class SetDownloadOperations {
public:
    virtual ~SetDownloadOperations();
    void DownloadSelected(std::int16_t mode);
    void DownloadFiletype(std::int16_t fileKind, const char* suffix);
    void DownloadHeaderList(CArticleHeaderList* list);
    void DownloadList(CVarnObjectList* list);
    void DownloadSelfFromAccount(std::int32_t accountID);
    void DownloadFileSet(CFileSet* collection, bool force);
    void DownloadSelfForArticle(TNNTPThread* thread, CArticleHeader* header, bool singleArticle);

protected:
    virtual void WithDownloadTarget(const std::function<void(SetDownloadTarget&)>& operation) = 0;
};

}  // namespace varn
