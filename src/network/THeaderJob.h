// The header download job ('hJob'): fetches the headers of new (or older)
// articles of one subscription, group by group, on the news thread that
// runs it.  For each group the task that plans the range (the overview
// task, or the XHDR Lines task without an overview) selects the group,
// plans the article numbers (ArticleRangePlan) and fetches; one XHDR task
// follows for each field the overview lacks (eight XHDR tasks without an
// overview).  When the group's last task has succeeded the replies are
// assembled into headers (HeaderAssembly), filtered by the rules and added
// to the set; the interface hears codes 3, 9 and 14, and at the end of a
// job that found nothing and was asked to say so, code 65.
//
// A quiet job (an automatic update) runs only when the update is due,
// never logs errors and ends at its first hand-out without touching the
// server otherwise.  Failing tasks end the job; their error is logged once
// ("Check for new news failed") with the set's, account's and group's IDs.
//
// The job owns its tasks: they stay in their slots until the group is done
// so that their replies can be assembled, and go when the job moves on or
// ends.
#pragma once

#include "foundation/ProgramDate.h"
#include "network/ArticleRangePlan.h"
#include "network/HeaderAssembly.h"
#include "network/TNNTPTask.h"
#include "network/TNetworkJob.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace varn {

class CAccountObject;
class CArticleRangeObject;
class CFilterObjectList;
class CNewsSet;
class CNewsgroupObject;
class SMessageSetInUseOnly;
class TNetworkThread;
class THeadersJob;
class ThreadProgressTracker;
struct HeaderUpdateRequest;

class TXHeaderTask : public TNNTPTask {
public:
    static constexpr OSType kClassID = 'xhdr';

    // field: the XHDR field, or empty for the overview task.
    TXHeaderTask(THeadersJob* job, CNewsgroupObject* group, const char* field, std::int64_t maximum);

    OSErr PerformTask() override;
    void ProcessResponse() override;

    const std::string& GetField() const { return fField; }
    bool PlansRange() const { return fPlansRange; }
    bool IsOverviewTask() const { return fField.empty(); }
    bool LinesPreCountDue() const { return fLinesPreCount; }

private:
    OSErr Run();
    void DetermineTaskParams();
    void SetupTracker();
    OSErr DoOverview();
    OSErr HandleError(OSErr code);

    THeadersJob* fHeadersJob;
    CNewsgroupObject* fGroup;
    std::string fField;
    bool fPlansRange;
    std::int64_t fMaximum;
    bool fLinesPreCount = false;
    bool fTrimLines = false;
    bool fRetryingOverview = false;
};

class THeadersJob : public TNetworkJob {
public:
    static constexpr std::int16_t kNoNewNewsUpdateCode = 65;

    // Whether the current user is the master user (none: yes).
    using MasterUserQuestion = std::function<bool()>;

    // mode 1 newer articles, 0 older; maximum 0 takes the set's (8305).
    // 'nilP' without a set, newsgroup list or first newsgroup.
    THeadersJob(CNewsSet* set, int mode, bool reportNoNews, std::int64_t maximum,
                MasterUserQuestion masterUser = {});
    ~THeadersJob() override;

    void SetAccountOnly(CAccountObject* account);
    void SetGroupOnly(CNewsgroupObject* group);
    void SetQuiet(bool quiet) { fQuiet = quiet; }
    bool IsQuiet() const { return fQuiet; }
    void SetNotify(bool notify) { fNotify = notify; }

    TTask* DoGetTask() override;
    void TaskSucceeded(TTask* task) override;
    void TaskFailed(TTask* task, OSErr code) override;
    void KillCurrentTask() override;
    void JobSucceeded() override;
    void JobFailed(OSErr code) override;
    HeaderMessageSet* GetJobMessageSet() const override;
    void ThreadTrackerGoingAway(ThreadProgressTracker* tracker) override;
    void CancelProgressTracker();

    // ---- what the tasks use ----
    CNewsSet* GetSet() const { return fSet; }
    CNewsgroupObject* GetCurrentGroup() const { return fGroup; }
    int GetMode() const { return fMode; }
    void SetMode(int mode) { fMode = mode; }
    bool XrefWanted() const { return fXrefWanted; }
    std::int64_t GetRangeCount() const { return fRangeCount; }
    std::int64_t GetRangeFirst() const { return fRangeFirst; }
    std::int64_t GetRangeLast() const { return fRangeLast; }
    void SetRange(std::int64_t count, std::int64_t first, std::int64_t last);
    void SetRangeFirst(std::int64_t first) { fRangeFirst = first; }
    void SetMissedRangeInWork(CArticleRangeObject* range) { fMissedRange = range; }
    int GetTaskCount() const { return fTaskCount; }
    bool HeadersProcessed() const { return fHeadersProcessed; }
    bool ArticlesExpected() const { return fArticlesExpected; }
    void SetGroupDone(bool done) { fGroupDone = done; }
    void SetArticlesExpected() { fArticlesExpected = true; }
    ThreadProgressTracker* GetTracker() const { return fTracker; }
    ThreadProgressTracker* MakeProgressTracker();
    // The group's scope text for the progress display.
    std::string ScopeText(bool withAccount) const;
    // Logs code with "Check for new news failed" and the IDs, unless quiet.
    // details: the words of the failure (the code's message when empty).
    void LogFailure(OSErr code, const std::string& details = {}) const;
    std::int64_t GetHeadersAdded() const { return fHeadersAdded; }
    // The overview was cut short by a cancel; what arrived is assembled.
    void SetCutShort() { fCutShort = true; }

    // ---- the application's answers ----
    // Whether the current user is the master user (yes unless told).
    bool IsMasterUser() const;

private:
    void ScheduleXHeaderTasks();
    // Makes the current group's tasks; a failure ends the thread's jobs,
    // is logged and thrown.
    void StartGroup(TNetworkThread* thread);
    // The first task at or after slot (it becomes the next index), or none.
    TTask* FirstTaskFrom(int slot);
    void DeleteTasks();
    bool IsDue() const;
    CNewsgroupObject* NextGroup();
    void ProcessResponseFiles();
    void AssembleInto(HeaderAssembly& assembly);
    void CloseTracker();
    void PostSetUpdate(std::initializer_list<std::int16_t> codes, bool keepClosed, std::int32_t packed = -1) const;
    void TouchLastUpdate();
    bool TaskIsHighestSlot(TTask* task) const;

    CNewsSet* fSet;
    CNewsgroupObject* fGroup = nullptr;
    std::int32_t fNextGroupIndex = 2;
    CAccountObject* fOnlyAccount = nullptr;
    bool fOnlyGroup = false;
    ThreadProgressTracker* fTracker = nullptr;
    bool fQuiet = false;
    bool fNotify = true;
    int fMode;
    bool fReportNoNews;
    bool fStarted = false;
    bool fGroupDone = false;
    bool fArticlesExpected = false;
    bool fHeadersProcessed = false;
    bool fFailed = false;
    bool fNotDue = false;
    int fNextTaskIndex = 0;
    int fTaskCount = 0;
    TXHeaderTask* fTasks[kSlotCount] = {};
    std::unique_ptr<SMessageSetInUseOnly> fGuard;
    bool fListOpened = false;
    std::int64_t fMaximum;
    MasterUserQuestion fMasterUser;
    std::int64_t fHeadersAdded = 0;
    ProgramDate fExpiry = 0;
    bool fXrefWanted = true;
    std::int64_t fRangeCount = 0;
    std::int64_t fRangeFirst = 0;
    std::int64_t fRangeLast = 0;
    CArticleRangeObject* fMissedRange = nullptr;
    bool fXrefFailureLogged = false;
    bool fCutShort = false;
};

// The header job for a subscription's update request (the maker the
// subscriptions use).
TJob* MakeHeadersJob(const HeaderUpdateRequest& request);

}  // namespace varn
