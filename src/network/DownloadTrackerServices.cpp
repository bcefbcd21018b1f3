#include "network/DownloadTrackerServices.h"

#include "network/CArticleProgressTracker.h"
#include "network/CFileSetProgressTracker.h"
#include "network/NetworkManager.h"

namespace varn {

HeaderProgressTracker* NetworkHeaderDownloads::MakeProgressTracker(CArticleHeader* header)
{
    return header ? new CArticleProgressTracker(header) : nullptr;
}

void NetworkHeaderDownloads::StopAllForArticle(CArticleHeader* header)
{
    NetworkManager::sharedNetworkManager().stopAllForArticle(header);
}

void NetworkHeaderDownloads::ArticleTrackerGoingAway(HeaderProgressTracker* tracker)
{
    NetworkManager::sharedNetworkManager().articleTrackerGoingAway(tracker);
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
