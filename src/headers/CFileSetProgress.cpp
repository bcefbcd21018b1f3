// The collection's progress tracker and the display hooks that forward to
// it.  The tracker pointer is read by news threads (a retrieved part) and
// changed by the main thread; see fTrackerMutex in CFileSet.h.
#include "headers/CFileSet.h"

#include "foundation/HeldObjects.h"
#include "foundation/TMutex.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"

namespace varn {

namespace {

// Part-retrieved message to a collection tracker.
constexpr std::int32_t kPartRetrievedMessage = HeaderProgressTracker::kPartRetrievedMessage;

}  // namespace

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

template <typename Call>
void CFileSet::WithTracker(Call call)
{
    // Held from the copy on: the main thread may take the tracker away and
    // delete it meanwhile, and its memory waits for the call to end.
    HeldObjects::Hold hold;
    HeaderProgressTracker* tracker = nullptr;
    {
        SMutexLock lock(fTrackerMutex);
        tracker = fTracker;
        hold.reset(tracker);
    }
    if (tracker)
        call(*tracker);
}

HeaderProgressTracker* CFileSet::TakeTracker()
{
    SMutexLock lock(fTrackerMutex);
    HeaderProgressTracker* tracker = fTracker;
    fTracker = nullptr;
    return tracker;
}

void CFileSet::PartRetrieved()
{
    WithTracker([](HeaderProgressTracker& tracker) { tracker.MessageFromThread(kPartRetrievedMessage, nullptr); });
}

HeaderProgressTracker* CFileSet::CurrentTracker() const
{
    SMutexLock lock(fTrackerMutex);
    return fTracker;
}

bool CFileSet::IsDownloadingNow() const
{
    HeaderProgressTracker* tracker = CurrentTracker();
    return tracker && tracker->RunningTaskCount() > 0;
}

void CFileSet::UpdateProgress()
{
    WithTracker([](HeaderProgressTracker& tracker) { tracker.UpdateState(); });
}

void CFileSet::ResetProgress()
{
    WithTracker([](HeaderProgressTracker& tracker) { tracker.ResetProgress(); });
}

void CFileSet::Stop()
{
    WithTracker([](HeaderProgressTracker& tracker) { tracker.Stop(); });
}

void CFileSet::Resume()
{
    WithTracker([](HeaderProgressTracker& tracker) { tracker.Resume(); });
}

void CFileSet::WindowClosed()
{
    WithTracker([](HeaderProgressTracker& tracker) { tracker.WindowClosed(); });
}

void CFileSet::NoLongerDisplayed()
{
    WithTracker([](HeaderProgressTracker& tracker) { tracker.NoLongerDisplayed(); });
}

void CFileSet::KillDownloads()
{
    GetFileSetServices().StopAllForFileSet(this);
}

void CFileSet::CleanUp(bool dispose)
{
    HeaderProgressTracker* tracker = TakeTracker();
    if (!tracker)
        return;
    FileSetServices& services = GetFileSetServices();
    if (tracker->RunningTaskCount() > 0 && services.IsMainThread())
        KillDownloads();
    services.FileSetTrackerGoingAway(tracker);
    if (dispose)
        tracker->Dispose();
    HeaderProgressTracker::DeleteWhenLetGo(tracker);
}

void CFileSet::CleanUpRuleKill(CArticleHeader*)
{
    if (NumHeadersInSet() >= 2)
        return;
    HeaderProgressTracker* tracker = TakeTracker();
    if (!tracker)
        return;
    GetFileSetServices().FileSetTrackerGoingAway(tracker);
    tracker->KillProgressIndicator();
    HeaderProgressTracker::DeleteWhenLetGo(tracker);
}

}  // namespace varn
