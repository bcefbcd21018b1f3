/*
 * Joins a job thread to its connection and to the trackers that show its progress, and answers
 * questions about the work under way. Running work reports through DoProgress, DoSpeed and
 * DoInfoString, which pass the figures to the linked trackers; the links are guarded by
 * fTrackerLock and are cleared when a tracker goes away. HandleError separates a user's stop or
 * pause from a real failure, and some failures end all of the thread's work. The questions and
 * controls reach the current job through GetDownloadJob and compare message sets, articles or file
 * sets with what the thread is working on.
 */
#include "network/TNetworkThread.h"

#include "foundation/SocketErrors.h"
#include "foundation/TJob.h"
#include "foundation/TTask.h"
#include "foundation/ThreadProgressTracker.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderMessageSet.h"
#include "network/NetworkServices.h"
#include "network/TConnection.h"
#include "network/TNetworkJob.h"

namespace varn {

void PostGlobalUpdate(std::int16_t code, std::int32_t setID, std::int32_t value)
{
    UIUpdate update;
    // The structure is initialised before the fields are set, or the values would be overwritten.
    // Only the first code slot is used; the others keep their initial values.
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = setID;
    update.codes[0] = code;
    update.value = value;
    UThreadUIUpdate::DoUIUpdate(update, 1);
}

namespace {

bool SetMatches(HeaderMessageSet* asked, HeaderMessageSet* current)
{
    // A null set asks about the thread as a whole, so it matches whatever set is current, even
    // none.
    return asked == nullptr || asked == current;
}

// Clears the handling-error mark however the policy ends.
class HandlingErrorMark {
public:
    // Setting the mark in the constructor and clearing it in the destructor covers early returns
    // and exceptions alike. A mark left standing would keep OKToDelete false for good.
    explicit HandlingErrorMark(std::atomic<bool>& mark) : fMark(mark) { fMark = true; }
    ~HandlingErrorMark() { fMark = false; }
    HandlingErrorMark(const HandlingErrorMark&) = delete;
    HandlingErrorMark& operator=(const HandlingErrorMark&) = delete;

private:
    std::atomic<bool>& fMark;
};

}  // namespace

bool IsKillCode(OSErr code)
{
    // These are the codes after which ReportFailure gives up the waiting work too, instead of
    // going on with the next job.
    return code == 0 || IsSocketErrorCode(code) || code == kNetAbortedErr || code == kUserCanceledErr ||
           code == kMemFullErr || code == kDiskFullErr;
}

TNetworkThread::TNetworkThread() = default;

TNetworkThread::~TNetworkThread()
{
    // The thread must have ended before its trackers are closed and deleted, since its tasks
    // report to them.
    StopThread(std::chrono::milliseconds::max());
    DeleteProgressTracker(true);
    ThreadProgressTracker* tracker = nullptr;
    {
        SMutexLock lock(fTrackerLock);
        // The link is emptied under the lock and the tracker deleted after it, so nobody can pick
        // up the pointer from the link while the deletion runs.
        tracker = fThreadTracker;
        fThreadTracker = nullptr;
    }
    delete tracker;
}

// ---- Job handling ----

TJob* TNetworkThread::ScheduleTask(TTask* task)
{
    TJob* job = TJobThread::ScheduleTask(task);
    if (!job)
        throw OSErr(kNilPointerErr);
    return job;
}

void TNetworkThread::PreTask(TTask* task)
{
    // The task gets whichever connection is current at this moment, so a switch of account has to
    // come before this call.
    if (task)
        task->SetConnection(GetConnection());
    if (ThreadProgressTracker* tracker = GetThreadTracker())
        tracker->TaskStarting();
}

void TNetworkThread::AbortCurrentOperation()
{
    if (TConnection* connection = GetConnection())
        connection->AbortCurrentOperation();
}

void TNetworkThread::KillJobs(OSErr code, bool all)
{
    TJobThread::KillJobs(code, all);
    DeleteProgress();
    DropConnection();
}

void TNetworkThread::DeleteProgress()
{
    // The article and file set trackers go first: letting go of them hides the speed in the thread
    // tracker as well, which the last call then closes or marks for deletion.
    DeleteArticleTracker();
    DeleteFileSetTracker();
    DeleteProgressTracker(false);
}

void TNetworkThread::DropConnection()
{
    if (TConnection* connection = GetConnection()) {
        try {
            connection->DropConnection();
        } catch (...) {
            // A failed drop leaves nothing to do.
        }
    }
}

bool TNetworkThread::OKToDelete() const
{
    // Error handling still uses this object after the work itself has ended, so not being busy is
    // not enough.
    return !IsBusy() && !IsHandlingError();
}

void TNetworkThread::HandleError(OSErr code)
{
    HandlingErrorMark mark(fHandlingError);
    // A killed thread takes the other path even when it is also stopped or paused.
    if ((GetStopped() || IsPaused()) && !GetKilled()) {
        // The user interrupted the work: nothing is reported as an error.
        DoHideSpeed();
        DropConnection();
        // The reset lets the download job fetch the interrupted items again, so a stop or pause
        // does not count them as done or failed.
        if (const DownloadJobCall job = GetDownloadJob())
            job->ResetDownload(GetMessageSet());
        TJobThread::HandleError(code);
        // A stop counts only for the work it interrupted, so the flag is cleared once that is
        // handled. While the thread is paused it is left as it is.
        if (!IsPaused() && GetStopped())
            SetStopped(false);
        return;
    }
    ReportFailure(code);
}

void TNetworkThread::ReportFailure(OSErr code)
{
    TJobThread::HandleError(code);
    // Other codes concern one task or job and end here, after the base class has dealt with them.
    if (!IsKillCode(code))
        return;
    EndAllWork();
    // A full disk hits every thread that writes to it, so this failure is also announced globally;
    // running out of memory, for example, ends this thread's work without the announcement.
    if (code == kDiskFullErr)
        PostGlobalUpdate(kStopAllUpdateCode);
}

void TNetworkThread::EndAllWork()
{
    ReallyStopAll();
    DropConnection();
}

// ---- Progress ----

TNetworkThread::TrackerLinks TNetworkThread::Links() const
{
    // These pointers carry no hold on the trackers, so they suit null tests and comparisons.
    // HoldLinks is for calling into them.
    SMutexLock lock(fTrackerLock);
    return {fThreadTracker, fArticleTracker, fFileSetTracker};
}

TNetworkThread::HeldLinks TNetworkThread::HoldLinks() const
{
    HeldLinks links;
    // Pointers and holds are taken under the same lock, so no tracker can be unlinked between
    // being read and being held. The lock is free again when the caller sends its messages.
    SMutexLock lock(fTrackerLock);
    links.thread = fThreadTracker;
    links.article = fArticleTracker;
    links.fileSet = fFileSetTracker;
    links.threadHold.reset(links.thread);
    links.articleHold.reset(links.article);
    links.fileSetHold.reset(links.fileSet);
    return links;
}

void TNetworkThread::DoProgress(std::int32_t amount, std::int32_t completed)
{
    // Late reports from a killed thread are dropped, for trackers, task and message set alike.
    if (GetKilled())
        return;
    const HeldLinks links = HoldLinks();
    // The trackers take a pointer, so they get a copy and the task below still receives the amount
    // as it was passed in.
    std::int32_t value = amount;
    if (links.thread)
        links.thread->MessageFromThread(ThreadProgressTracker::kProgressMessage, &value);
    if (links.article)
        links.article->MessageFromThread(ThreadProgressTracker::kProgressMessage, &value);
    if (links.fileSet)
        links.fileSet->MessageFromThread(ThreadProgressTracker::kProgressMessage, &value);
    if (TTask* task = GetCurrentTask())
        task->DoProgress(amount);
    // The two figures are independent: an amount of 1500 with 0 completed reaches trackers and
    // task only, while 2 completed also posts an update with the value 2 for the current set.
    if (completed > 0)
        if (HeaderMessageSet* set = GetMessageSet())
            PostGlobalUpdate(kSetProgressUpdateCode, set->GetID(), completed);
}

void TNetworkThread::DoSpeed(std::int32_t value)
{
    const HeldLinks links = HoldLinks();
    std::int32_t speed = value;
    if (links.thread)
        links.thread->MessageFromThread(ThreadProgressTracker::kSpeedMessage, &speed);
    // Only the thread tracker is given the figure; the article and file set trackers get the
    // message without a value.
    if (links.article)
        links.article->MessageFromThread(ThreadProgressTracker::kSpeedMessage, nullptr);
    if (links.fileSet)
        links.fileSet->MessageFromThread(ThreadProgressTracker::kSpeedMessage, nullptr);
}

void TNetworkThread::DoHideSpeed()
{
    const HeldLinks links = HoldLinks();
    if (links.thread)
        links.thread->MessageFromThread(ThreadProgressTracker::kHideSpeedMessage, nullptr);
    if (links.article)
        links.article->MessageFromThread(ThreadProgressTracker::kHideSpeedMessage, nullptr);
    if (links.fileSet)
        links.fileSet->MessageFromThread(ThreadProgressTracker::kHideSpeedMessage, nullptr);
}

void TNetworkThread::DoInfoString(const char* text)
{
    const HeldLinks links = HoldLinks();
    if (links.thread)
        links.thread->SetActionText(text);
}

ThreadProgressTracker* TNetworkThread::GetProgressTracker()
{
    // No set is named, so a tracker made here belongs to the thread alone.
    return GetDownloadProgressTracker(nullptr);
}

ThreadProgressTracker* TNetworkThread::GetDownloadProgressTracker(HeaderMessageSet* set)
{
    HeldLinks links = HoldLinks();
    ThreadProgressTracker* tracker = links.thread;
    // The set matters only when a tracker has to be made; one that is already linked is reused
    // whatever set it was made for.
    if (!tracker) {
        tracker = GetNetworkServices().MakeThreadTracker(this, set);
        if (!tracker)
            return nullptr;
        SMutexLock lock(fTrackerLock);
        fThreadTracker = tracker;
    }
    // Also a permanent tracker is opened again: one closed when the queue
    // last ran empty would otherwise be deleted by the main thread while the
    // new task reports to it.
    tracker->MakePermanent();
    PostGlobalUpdate(kTrackerChangedUpdateCode);
    return tracker;
}

void TNetworkThread::DeleteProgressTracker(bool force)
{
    const HeldLinks links = HoldLinks();
    ThreadProgressTracker* tracker = links.thread;
    if (!tracker)
        return;
    // A temporary tracker is only marked here, and its deletion follows later. With force, as in
    // the destructor, it is closed at once like a permanent one. Neither way clears the link,
    // which is left to ThreadTrackerGoingAway or the destructor.
    if (!force && tracker->IsTemporary()) {
        tracker->MarkForDeletion();
        return;
    }
    tracker->Close();
    PostGlobalUpdate(kTrackerChangedUpdateCode);
}

void TNetworkThread::ThreadTrackerGoingAway(ThreadProgressTracker* tracker)
{
    {
        SMutexLock lock(fTrackerLock);
        // The comparison protects a newer tracker that has taken the link in the meantime.
        if (fThreadTracker == tracker)
            fThreadTracker = nullptr;
    }
    // The task running now may report to it too.
    ForgetTrackerInCurrentTask(tracker);
    // The job is told after the lock is released, because its handler may call back into this
    // thread.
    const JobCall call = CallCurrentJob();
    if (TJob* job = call.get())
        if (job->GetType() == kHeaderJobType || job->GetType() == kPostJobType || job->GetType() == kDownloadJobType)
            if (auto* holder = dynamic_cast<TNetworkJob*>(job))
                holder->ThreadTrackerGoingAway(tracker);
}

void TNetworkThread::UpdateProgress()
{
    ApplyOrDeleteThreadTracker(Links().thread, fTrackerLock, fThreadTracker);
}

void TNetworkThread::SetThreadTracker(ThreadProgressTracker* tracker)
{
    SMutexLock lock(fTrackerLock);
    fThreadTracker = tracker;
}

ThreadProgressTracker* TNetworkThread::GetThreadTracker() const
{
    return Links().thread;
}

void TNetworkThread::SetArticleTracker(HeaderProgressTracker* tracker)
{
    SMutexLock lock(fTrackerLock);
    fArticleTracker = tracker;
}

HeaderProgressTracker* TNetworkThread::GetArticleTracker() const
{
    return Links().article;
}

void TNetworkThread::DeleteArticleTracker()
{
    if (!Links().article)
        return;
    // DoHideSpeed finds the tracker through the link, so it must run before the link is cleared.
    // It takes fTrackerLock itself, which is why the lock is taken only afterwards.
    DoHideSpeed();
    SMutexLock lock(fTrackerLock);
    fArticleTracker = nullptr;
}

void TNetworkThread::TrackerGoingAway(const HeaderProgressTracker* tracker)
{
    SMutexLock lock(fTrackerLock);
    // Both links are checked, since the caller does not say which kind of tracker is going away.
    if (fArticleTracker == tracker)
        fArticleTracker = nullptr;
    if (fFileSetTracker == tracker)
        fFileSetTracker = nullptr;
}

void TNetworkThread::SetFileSetTracker(HeaderProgressTracker* tracker)
{
    SMutexLock lock(fTrackerLock);
    fFileSetTracker = tracker;
}

HeaderProgressTracker* TNetworkThread::GetFileSetTracker() const
{
    return Links().fileSet;
}

void TNetworkThread::DeleteFileSetTracker()
{
    if (!Links().fileSet)
        return;
    // As with the article tracker, the speed is hidden while the link still leads to the tracker.
    DoHideSpeed();
    SMutexLock lock(fTrackerLock);
    fFileSetTracker = nullptr;
}

// ---- Questions ----

TNetworkThread::DownloadJobCall TNetworkThread::GetDownloadJob() const
{
    DownloadJobCall call;
    // The call object is returned together with the job pointer, so callers keep the result in a
    // local variable for as long as they use the job.
    call.call = CallCurrentJob();
    TJob* job = call.call.get();
    if (!job || job->GetType() != kDownloadJobType)
        return {};
    // The type code alone does not prove the class; a job that fails the cast is treated as no
    // download, and the result tests false.
    call.job = dynamic_cast<TDownloadJobBase*>(job);
    if (!call.job)
        return {};
    return call;
}

bool TNetworkThread::IsPausedFor(HeaderMessageSet* set) const
{
    // With a null set this answers whether the thread is paused at all.
    return IsPaused() && SetMatches(set, GetMessageSet());
}

bool TNetworkThread::IsStoppedFor(HeaderMessageSet* set) const
{
    return GetStopped() && SetMatches(set, GetMessageSet());
}

bool TNetworkThread::IsActiveFor(HeaderMessageSet* set) const
{
    if (!IsBusy())
        return false;
    // A null set matches here, so any busy thread counts as active for it.
    if (SetMatches(set, GetMessageSet()))
        return true;
    // The job may work for a set that the thread has not taken as its current one, so the job
    // itself is asked as well.
    const JobCall call = CallCurrentJob();
    TJob* job = call.get();
    if (!job)
        return false;
    const OSType type = job->GetType();
    if (type != kPostJobType && type != kHeaderJobType && type != kDownloadJobType)
        return false;
    auto* networkJob = dynamic_cast<TNetworkJob*>(job);
    return networkJob && networkJob->GetJobMessageSet() == set;
}

std::int16_t TNetworkThread::GetDownloadJobFlag() const
{
    const DownloadJobCall job = GetDownloadJob();
    // -1 stands for no download job, because 0 is already a mode.
    return job ? job->GetMode() : -1;
}

bool TNetworkThread::IsDownloadingNZB() const
{
    const DownloadJobCall job = GetDownloadJob();
    HeaderMessageSet* set = job ? job->GetJobMessageSet() : nullptr;
    // Without a download job or a set, both this and IsDownloadingSub are false, so neither can be
    // used as the opposite of the other.
    return set && set->GetSetType() == 10;
}

bool TNetworkThread::IsDownloadingSub() const
{
    const DownloadJobCall job = GetDownloadJob();
    HeaderMessageSet* set = job ? job->GetJobMessageSet() : nullptr;
    return set && set->GetSetType() != 10;
}

bool TNetworkThread::DownloadAllInProgressForSet(HeaderMessageSet* set) const
{
    const DownloadJobCall job = GetDownloadJob();
    // Here a null set is no wildcard: it matches only when the thread has no current set.
    return job && set == GetMessageSet() && job->DownloadsEverything();
}

bool TNetworkThread::GlobalDownloadInProgress() const
{
    const DownloadJobCall job = GetDownloadJob();
    return job && job->IsGlobal();
}

bool TNetworkThread::GlobalDownloadInProgressForSet(HeaderMessageSet* set) const
{
    return GlobalDownloadInProgress() && set == GetMessageSet();
}

bool TNetworkThread::DownloadSelections(HeaderMessageSet* set) const
{
    const DownloadJobCall job = GetDownloadJob();
    // An article tracker must be linked too, so a selection job that has not yet started on an
    // article, or has finished with it, does not count.
    if (!job || !GetArticleTracker() || set != GetMessageSet())
        return false;
    const std::int16_t mode = job->GetMode();
    return mode == TDownloadJobBase::kModeSelection || mode == TDownloadJobBase::kModeFileSets;
}

bool TNetworkThread::MessageSetIsQueuedInJob(HeaderMessageSet* set) const
{
    const DownloadJobCall job = GetDownloadJob();
    return job && job->HasSetQueued(set);
}

bool TNetworkThread::HeaderIsQueuedInJob(HeaderMessageSet* set, CArticleHeader* header) const
{
    const DownloadJobCall job = GetDownloadJob();
    return job && job->HasHeaderQueued(set, header);
}

// ---- Control ----

void TNetworkThread::PauseSet(HeaderMessageSet* set)
{
    if (!SetMatches(set, GetMessageSet()))
        return;
    // The figures are reset before the pause, through held links, as the trackers may be let go by
    // the working thread at the same time.
    const HeldLinks links = HoldLinks();
    if (links.article)
        links.article->ResetProgress();
    if (links.fileSet)
        links.fileSet->ResetProgress();
    Pause();
}

void TNetworkThread::ResumeSet(HeaderMessageSet* set)
{
    if (SetMatches(set, GetMessageSet()))
        Resume();
}

void TNetworkThread::StopAllForSet(HeaderMessageSet* set)
{
    if (IsBusy())
        GetJobQueue().KillWaitingJobsQuietly(GetCurrentJob());
    if (SetMatches(set, GetMessageSet()))
        StopAll();
}

void TNetworkThread::StopAllForArticle(CArticleHeader* header)
{
    if (!header)
        return;
    HeaderProgressTracker* tracker = header->GetProgressTracker(true);
    // Without the test for null, an article that has no tracker would equal an empty link and stop
    // work that has nothing to do with it.
    if (tracker && tracker == GetArticleTracker())
        StopAll();
}

void TNetworkThread::StopAllForFileSet(CFileSet* fileSet)
{
    if (!fileSet)
        return;
    HeaderProgressTracker* tracker = GetNetworkServices().FileSetTracker(fileSet, true);
    // The null test again keeps a file set without a tracker from matching an empty link.
    if (tracker && tracker == GetFileSetTracker())
        StopAll();
}

void TNetworkThread::StopForArticle(CArticleHeader* header)
{
    HeaderProgressTracker* current = GetArticleTracker();
    if (!header || !current || header->GetProgressTracker(false) != current)
        return;
    // The flag is set before the abort, so that the error the abort causes finds it in HandleError
    // and is treated as the user's stop, not as a failure.
    SetStopped(true);
    AbortCurrentOperation();
}

void TNetworkThread::StopForFileSet(CFileSet* fileSet)
{
    HeaderProgressTracker* current = GetFileSetTracker();
    if (!fileSet || !current || GetNetworkServices().FileSetTracker(fileSet, false) != current)
        return;
    SetStopped(true);
    StopAll();
}

void TNetworkThread::ResumeForArticle(CArticleHeader*)
{
    // The header is not looked at: the reset goes to the current set's download as a whole, and
    // without a download job nothing happens.
    if (const DownloadJobCall job = GetDownloadJob())
        job->ResetDownload(GetMessageSet());
}

void TNetworkThread::ResumeForFileSet(CFileSet*)
{
    if (const DownloadJobCall job = GetDownloadJob())
        job->ResetDownload(GetMessageSet());
}

bool TNetworkThread::ResetGlobal(HeaderMessageSet* set)
{
    const DownloadJobCall job = GetDownloadJob();
    // False also means that there is no global download, in which case the job is not asked to
    // reset anything.
    return job && job->IsGlobal() && job->ResetGlobal(set);
}

void TNetworkThread::MessageSetGoingAway(HeaderMessageSet* set)
{
    if (const DownloadJobCall job = GetDownloadJob())
        if (job->GetJobMessageSet() == set)
            job->MessageSetGoingAway(set);
    // The current set is cleared only if it is still the one going away; a set that another thread
    // has stored meanwhile stays. The exchange writes to its first argument on failure, hence the
    // local copy.
    HeaderMessageSet* expected = set;
    fMessageSet.compare_exchange_strong(expected, nullptr);
}

void TNetworkThread::ResetDownload(HeaderMessageSet* set)
{
    if (const DownloadJobCall job = GetDownloadJob())
        job->ResetDownload(set);
}

// ---- Speeds ----

float TNetworkThread::GetDownloadRate() const
{
    TConnection* connection = GetConnection();
    // A thread without a connection reports a rate of zero, so callers need no check of their own.
    return connection ? connection->GetAverageDownloadRate() : 0.0f;
}

float TNetworkThread::GetUploadRate() const
{
    TConnection* connection = GetConnection();
    return connection ? connection->GetAverageUploadRate() : 0.0f;
}

std::int32_t TNetworkThread::ConnectionSpeed() const
{
    // The fraction is cut off only after the multiplication: a rate of 1.5 gives 1536, where
    // converting first would give 1024.
    return std::int32_t(GetDownloadRate() * 1024.0f);
}

std::int32_t TNetworkThread::GetSetSpeed(HeaderMessageSet* set) const
{
    // The speed belongs to the connection, so it is credited only to the set now being worked on;
    // other sets and a null set show 0.
    return set && set == GetMessageSet() ? ConnectionSpeed() : 0;
}

std::int32_t TNetworkThread::GetFileSetSpeed(CFileSet* fileSet) const
{
    if (!fileSet)
        return 0;
    HeaderProgressTracker* tracker = GetNetworkServices().FileSetTracker(fileSet, true);
    // The file set counts as active only when its tracker is the linked one, and an empty link
    // never matches.
    return tracker && tracker == GetFileSetTracker() ? ConnectionSpeed() : 0;
}

std::int32_t TNetworkThread::GetArticleSpeed(CArticleHeader* header) const
{
    if (!header)
        return 0;
    HeaderProgressTracker* tracker = header->GetProgressTracker(true);
    // The whole connection's speed is credited to the one article whose tracker is linked.
    return tracker && tracker == GetArticleTracker() ? ConnectionSpeed() : 0;
}

}  // namespace varn
