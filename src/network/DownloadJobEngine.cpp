/*
 * Connects the code that starts downloads with the network manager and the download jobs.
 * Questions and commands about connections, speeds, retries and stopping go straight to the
 * manager. A job has a longer path: MakeJob builds it from a request and returns it as an opaque
 * handle, the handle can be asked for its totals and its download list, and ScheduleJob passes it
 * to the manager. The engine keeps no list of the jobs it made, so until then the handle is the
 * caller's only hold on a job.
 */
#include "network/DownloadJobEngine.h"

#include "bodies/DownloadFolders.h"

#include "network/NetworkManager.h"
#include "network/NetworkServices.h"
#include "network/TDownloadJob.h"
#include "network/TNNTPThread.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CNZBSet.h"
#include "sets/TransferCounters.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace varn {

DownloadJobEngine::DownloadJobEngine(NetworkManager* manager) : fManager(manager) {}

NetworkManager& DownloadJobEngine::Manager() const
{
    // Chosen anew at each call, so an engine built with a null manager reaches for the shared one
    // only when a call needs it.
    return fManager ? *fManager : NetworkManager::sharedNetworkManager();
}

bool DownloadJobEngine::ConnectionRunning()
{
    return Manager().connectionRunning();
}

std::int32_t DownloadJobEngine::BusyServerCount(CAccountObject* account)
{
    return Manager().busyServerCount(account);
}

std::int32_t DownloadJobEngine::GlobalDownloadsInProgress()
{
    return Manager().globalDownloadsInProgress();
}

std::int32_t DownloadJobEngine::ResetGlobalDownloadsForSet(HeaderMessageSet* set, std::int32_t count)
{
    return Manager().resetGlobalDownloadsForSet(set, count);
}

void DownloadJobEngine::ResetDownloads(HeaderMessageSet* set)
{
    Manager().resetDownloads(set);
}

void DownloadJobEngine::DownloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete)
{
    // The shared counters are filled before the services are called, so code reached from that
    // call already reads the new totals.
    SGlobalDownloadData::sQueuedNum = files;
    SGlobalDownloadData::sQueuedSize = queued;
    SGlobalDownloadData::sCompleteSize = complete;
    SGlobalDownloadData::sIdle = 0;
    // The main window's progress areas show the start.
    GetNetworkServices().DownloadStarting(files, queued, complete);
}

void DownloadJobEngine::SetRetryAllowed(bool allowed)
{
    Manager().setRetryAllowed(allowed);
}

bool DownloadJobEngine::RetryAllowed()
{
    return Manager().retryAllowed();
}

bool DownloadJobEngine::PostProcessingBusyWithSet(HeaderMessageSet* set)
{
    return Manager().postProcessingThreadIsBusyWithSet(set);
}

void DownloadJobEngine::NumConnections(HeaderMessageSet* set, std::int32_t& active, std::int32_t& paused)
{
    Manager().numConnections(set, active, paused);
}

std::int32_t DownloadJobEngine::MessageSetSpeed(HeaderMessageSet* set)
{
    return Manager().messageSetSpeed(set);
}

bool DownloadJobEngine::DownloadSelectionsOnly(HeaderMessageSet* set)
{
    return Manager().downloadSelectionsOnly(set);
}

void DownloadJobEngine::StopAllForMessageSet(HeaderMessageSet* set)
{
    Manager().stopAllForMessageSet(set);
}

bool DownloadJobEngine::OptionKeyDown()
{
    return GetNetworkServices().OptionKeyHeld();
}

TDownloadJob* DownloadJobEngine::JobOf(DownloadJobHandle* handle)
{
    // The handle is the job's own address under another type, so this cast must stay the exact
    // reverse of the one in MakeJob. A null handle gives a null job.
    return reinterpret_cast<TDownloadJob*>(handle);
}

TDownloadJob* DownloadJobEngine::MakeDownloadJob(const DownloadJobRequest& request)
{
    // A null set fails this cast too, so both a missing set and one of another kind end with no
    // job.
    auto* set = dynamic_cast<CMessageSet*>(request.set);
    if (!set)
        return nullptr;
    // Declared outside the try so that the handler can delete it. If the constructor itself
    // throws, it is still null and the delete does nothing.
    TDownloadJob* job = nullptr;
    try {
        job = new TDownloadJob(set, request.mode);
        if (request.mode == TDownloadJob::kModeSetList && request.setList) {
            std::vector<CMessageSet*> sets;
            // The list counts from 1, and members that are not a CMessageSet are left out: three
            // entries with one of another kind give the job two sets.
            for (ArrayIndexT i = 1; i <= request.setList->GetCount(); ++i)
                if (auto* member = dynamic_cast<CMessageSet*>((*request.setList)[i]))
                    sets.push_back(member);
            job->SetMessageSetList(sets);
        }
        if (request.mode == TDownloadJob::kModeHeaderList)
            job->SetHeaderList(request.headerList);
        if (request.mode == TDownloadJob::kModeFileKind)
            job->SetFiletype(request.fileKind, request.suffix);
        if (request.article)
            job->StartWithArticle(request.article);
        if (request.initDownloadList && request.fileSet)
            job->InitListFromFileSet(request.fileSet);
        // Tests whether the request holds a choice, not what the choice is: a stored false is
        // still passed on, and without one the job keeps its own setting.
        if (request.autoAdvance)
            job->SetAutoAdvance(*request.autoAdvance);
        // The flag is inverted on the way: a request that may move passes false here.
        if (request.accountOnly)
            job->SetAccountOnly(request.accountOnly, !request.accountOnlyMayMove);
        job->SetTracking(request.trackArticles, request.trackCollections);
    } catch (OSErr) {
        delete job;
        return nullptr;
    }
    return job;
}

bool DownloadJobEngine::DownloadFolderChosen()
{
    std::filesystem::path folder;
    // Only the yes or no answer is used; the path filled in is dropped.
    return GetDownloadFolderSource().Folder(kFolderPrefDownloadFolder, true, folder);
}

DownloadJobHandle* DownloadJobEngine::MakeJob(const DownloadJobRequest& request)
{
    // Every file an NZB set's job fetches is saved below the download
    // folder: without one the job could only end at its first file with an
    // internal error.  Nothing is started (an NZB opened to start on its
    // own, a retry); the windows are told, later on the main thread, so that
    // they ask for a folder and start the set again.  A subscription's jobs
    // also fetch article bodies into the store, which need no download
    // folder; its file downloads ask for one when the command is given.
    auto* set = dynamic_cast<CMessageSet*>(request.set);
    if (dynamic_cast<CNZBSet*>(set) != nullptr && !DownloadFolderChosen()) {
        const std::int32_t setID = set != nullptr ? set->GetID() : 0;
        // The block captures the set's number rather than its pointer, so it does not depend on
        // the set still existing when it runs.
        platform::MainThreadQueue::Shared().Post([setID] {
            platform::NotificationCenter::Default().Post(kDownloadFolderNeededNotification, nullptr,
                                                         {{"setID", setID}});
        });
        return nullptr;
    }
    return reinterpret_cast<DownloadJobHandle*>(MakeDownloadJob(request));
}

void DownloadJobEngine::TotalAmountQueued(DownloadJobHandle* handle, std::int32_t& files, std::int64_t& queued,
                                          std::int64_t& complete)
{
    // Cleared first, so a null handle reports three zeros instead of leaving the caller's
    // variables as they were.
    files = 0;
    queued = 0;
    complete = 0;
    if (TDownloadJob* job = JobOf(handle))
        job->TotalAmountQueued(files, queued, complete);
}

CArticleHeaderList* DownloadJobEngine::JobDownloadList(DownloadJobHandle* handle)
{
    TDownloadJob* job = JobOf(handle);
    return job ? job->GetDownloadListPtr() : nullptr;
}

// Takes the job over whatever the outcome. After false the job has been deleted and the handle
// must not be used again, not even to ask for totals.
bool DownloadJobEngine::ScheduleJob(DownloadJobHandle* handle, CAccountObject* account, TNNTPThread* thread)
{
    TDownloadJob* job = JobOf(handle);
    if (!job)
        return false;
    try {
        if (thread) {
            // With a given thread only a thrown code counts as failure; without one, the manager's
            // false does as well.
            Manager().scheduleNewsJobForThread(job, account, thread);
            return true;
        }
        if (Manager().scheduleNewsJob(job, account, true))
            return true;
    } catch (OSErr) {
        // Not scheduled: dropped below.
    }
    // Reached by a refusal and by a thrown code alike, so the manager must not have kept the job
    // in either case.
    delete job;
    return false;
}

}  // namespace varn
