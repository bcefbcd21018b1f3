// The collection's progress tracker and the display hooks that forward to
// it.  The tracker pointer is read by news threads (a retrieved part) and
// changed by the main thread; see fTrackerMutex in CFileSet.h.
#include "postprocess/CFileSet.h"

#include "headers/HeaderArticleSeams.h"
#include "postprocess/FileSetServices.h"

namespace varn {

namespace {

// Part-retrieved message to a collection tracker.
constexpr std::int32_t kPartRetrievedMessage = HeaderProgressTracker::kPartRetrievedMessage;

}  // namespace

// A tracker is made outside the lock, so two threads may each make one. The second test under the
// lock lets the first stored tracker win; the other thread disposes of its own and returns the
// stored one. Null comes back when none exists and create is false, or when the services make
// none.
HeaderProgressTracker* CFileSet::GetProgressTracker(bool create)
{
    {
        SMutexLock lock(fTrackerMutex);
        if (fTracker || !create)
            return fTracker;
    }
    HeaderProgressTracker* made = GetFileSetServices().MakeFileSetTracker(this);
    if (!made)
        return nullptr;
    HeaderProgressTracker* surplus = nullptr;
    HeaderProgressTracker* tracker;
    {
        SMutexLock lock(fTrackerMutex);
        if (fTracker)
            surplus = made;  // another thread made one first
        else
            fTracker = made;
        tracker = fTracker;
    }
    if (surplus) {
        surplus->Dispose();
        delete surplus;
    }
    return tracker;
}

void CFileSet::PartRetrieved()
{
    if (HeaderProgressTracker* tracker = GetProgressTracker(false))
        tracker->MessageFromThread(kPartRetrievedMessage, nullptr);
}

// Reads the pointer under its own lock because GetProgressTracker is not const and cannot be
// called from here.
bool CFileSet::IsDownloadingNow() const
{
    HeaderProgressTracker* tracker;
    {
        SMutexLock lock(fTrackerMutex);
        tracker = fTracker;
    }
    return tracker && tracker->RunningTaskCount() > 0;
}

void CFileSet::UpdateProgress()
{
    if (HeaderProgressTracker* tracker = GetProgressTracker(false))
        tracker->UpdateState();
}

void CFileSet::ResetProgress()
{
    if (HeaderProgressTracker* tracker = GetProgressTracker(false))
        tracker->ResetProgress();
}

void CFileSet::Stop()
{
    if (HeaderProgressTracker* tracker = GetProgressTracker(false))
        tracker->Stop();
}

void CFileSet::Resume()
{
    if (HeaderProgressTracker* tracker = GetProgressTracker(false))
        tracker->Resume();
}

void CFileSet::WindowClosed()
{
    if (HeaderProgressTracker* tracker = GetProgressTracker(false))
        tracker->WindowClosed();
}

void CFileSet::NoLongerDisplayed()
{
    if (HeaderProgressTracker* tracker = GetProgressTracker(false))
        tracker->NoLongerDisplayed();
}

void CFileSet::KillDownloads()
{
    GetFileSetServices().StopAllForFileSet(this);
}

// The pointer is taken out of the collection under the lock before anything else, so a later
// GetProgressTracker(false) finds none and PartRetrieved sends nothing to a tracker about to be
// deleted. A second call finds null and returns.
void CFileSet::CleanUp(bool dispose)
{
    HeaderProgressTracker* tracker;
    {
        SMutexLock lock(fTrackerMutex);
        tracker = fTracker;
        fTracker = nullptr;
    }
    if (!tracker)
        return;
    FileSetServices& services = GetFileSetServices();
    // KillDownloads works through the services with the collection, not through fTracker, so it
    // can still run after the pointer was cleared.
    if (tracker->RunningTaskCount() > 0 && services.IsMainThread())
        KillDownloads();
    // Has to come before the delete: once it returns, no worker uses the tracker.
    services.FileSetTrackerGoingAway(tracker);
    if (dispose)
        tracker->Dispose();
    delete tracker;
}

// The tracker stays while two or more headers remain: a count of 2 returns at once, a count of 1
// or 0 removes it. The header argument is not read.
void CFileSet::CleanUpRuleKill(CArticleHeader*)
{
    if (NumHeadersInSet() >= 2)
        return;
    HeaderProgressTracker* tracker;
    {
        SMutexLock lock(fTrackerMutex);
        tracker = fTracker;
        fTracker = nullptr;
    }
    if (!tracker)
        return;
    GetFileSetServices().FileSetTrackerGoingAway(tracker);
    tracker->KillProgressIndicator();
    delete tracker;
}

}  // namespace varn
