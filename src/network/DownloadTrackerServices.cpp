/*
 * Connects headers and file sets to the download machinery without their having to know its
 * classes. Calls arrive through the two service interfaces; stop requests, queue questions and
 * departing trackers go on to the shared NetworkManager, finished transfers to the global
 * counters. Neither class adds fields of its own, so an answer reflects what those shared objects
 * hold at the moment of the call.
 */
#include "network/DownloadTrackerServices.h"

#include "bodies/TMessageHandler.h"
#include "network/CArticleProgressTracker.h"
#include "network/CFileSetProgressTracker.h"
#include "network/NetworkManager.h"
#include "sets/CMessageSetList.h"
#include "sets/TransferCounters.h"

namespace varn {

// The tracker is handed out as a raw pointer and not remembered here; a null header gets none.
HeaderProgressTracker* NetworkHeaderDownloads::MakeProgressTracker(CArticleHeader* header)
{
    return header ? new CArticleProgressTracker(header) : nullptr;
}

std::unique_ptr<HeaderBodyDecoder> NetworkHeaderDownloads::MakeAssemblyDecoder(HeaderStoredArticle* article)
{
    if (!article)
        return nullptr;
    auto handler = std::make_unique<TMessageHandler>(article, false);
    // Assembly mode is switched on here because the caller receives only the HeaderBodyDecoder
    // base and need not know TMessageHandler.
    handler->SetAssemblyMode(true);
    return handler;
}

void NetworkHeaderDownloads::StopAllForArticle(CArticleHeader* header)
{
    NetworkManager::sharedNetworkManager().stopAllForArticle(header);
}

void NetworkHeaderDownloads::ArticleTrackerGoingAway(HeaderProgressTracker* tracker)
{
    NetworkManager::sharedNetworkManager().articleTrackerGoingAway(tracker);
}

bool NetworkHeaderDownloads::HeaderIsQueued(HeaderMessageSet* set, CArticleHeader* header)
{
    return NetworkManager::sharedNetworkManager().headerIsQueued(set, header);
}

void NetworkHeaderDownloads::CountCompletedDownload()
{
    SGlobalDownloadData::CountCompletedDownload();
}

void NetworkHeaderDownloads::CountCompletedUpload()
{
    SGlobalUploadData::CountCompletedUpload();
}

void NetworkHeaderDownloads::UpdateGlobalProgressTotals()
{
    // The set list knows what the running downloads still fetch; it has
    // the totals recomputed while downloads run.
    if (CMessageSetList* sets = gMessageSets)
        sets->UpdateGlobalProgressTotals(false);
}

HeaderProgressTracker* NetworkFileSetServices::MakeFileSetTracker(CFileSet* collection)
{
    return collection ? new CFileSetProgressTracker(collection) : nullptr;
}

void NetworkFileSetServices::FileSetTrackerGoingAway(HeaderProgressTracker* tracker)
{
    NetworkManager::sharedNetworkManager().fileSetTrackerGoingAway(tracker);
}

void NetworkFileSetServices::StopAllForFileSet(CFileSet* collection)
{
    NetworkManager::sharedNetworkManager().stopAllForFileSet(collection);
}

}  // namespace varn
