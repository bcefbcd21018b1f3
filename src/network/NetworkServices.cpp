/*
 * Keeps a process-wide pointer to the installed network services and supplies the base answers
 * that apply while none is installed. Requests about sets and collections are passed on to those
 * objects after a null check, while the window and sound hooks do nothing. SetNetworkServices
 * swaps the pointer and GetNetworkServices reads it, so callers get a usable reference either way.
 * The pointer is not owned here: an installed object must outlive its last use.
 */
#include "network/NetworkServices.h"

#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/HeaderMessageSet.h"
#include "network/CThreadProgressTracker.h"
#include "network/TBackgroundThread.h"
#include "sets/CMessageSetList.h"

#include <atomic>

namespace varn {

namespace {

NetworkServices gDefaultServices;
std::atomic<NetworkServices*> gServices{nullptr};

}  // namespace

NetworkServices::~NetworkServices() = default;

bool NetworkServices::OptionKeyHeld()
{
    return false;
}

void NetworkServices::ScheduleAllUpdatesNow() {}
void NetworkServices::BadgeBandwidthUpdate(bool downloading, std::int32_t speed)
{
    // A negative speed counts as 0; cast directly, -1 would become 4294967295.
    if (CMessageSetList* sets = gMessageSets)
        sets->UpdateBadgeBandwidth(downloading, std::uint32_t(speed > 0 ? speed : 0));
}

HeaderProgressTracker* NetworkServices::FileSetTracker(CFileSet* fileSet, bool create)
{
    return fileSet ? fileSet->GetProgressTracker(create) : nullptr;
}

ThreadProgressTracker* NetworkServices::MakeThreadTracker(TNetworkThread* thread, HeaderMessageSet* set)
{
    if (set)
        return new CThreadProgressTracker(thread, set);
    return new CThreadProgressTracker(thread, "", 0);
}

TSetWorkerThread* NetworkServices::MakeBackgroundThread()
{
    return new TBackgroundThread();
}

void NetworkServices::ClearDownloadList(HeaderMessageSet* set)
{
    if (CArticleHeaderList* list = set ? set->GetHeaderList() : nullptr)
        list->ClearDownloadList(true);
}

void NetworkServices::RecountDownloadList(HeaderMessageSet* set)
{
    std::int64_t bytesToGo = 0;
    std::int64_t bytesDone = 0;
    if (CArticleHeaderList* list = set ? set->GetHeaderList() : nullptr)
        list->GetDownloadListCounts(bytesToGo, bytesDone, true);
}

void NetworkServices::DownloadStarting(std::int32_t, std::int64_t, std::int64_t) {}
void NetworkServices::UploadStarting() {}
void NetworkServices::EstablishProgress() {}
void NetworkServices::PlaySound(const std::string&, const std::string&) {}

std::string NetworkServices::RemainingEstimate()
{
    return {};
}

NetworkServices& GetNetworkServices()
{
    NetworkServices* services = gServices.load(std::memory_order_acquire);
    return services ? *services : gDefaultServices;
}

NetworkServices* SetNetworkServices(NetworkServices* services)
{
    // The release half pairs with the acquire load in GetNetworkServices, so a thread that sees
    // the new pointer also sees the finished object behind it.
    NetworkServices* previous = gServices.exchange(services, std::memory_order_acq_rel);
    // Not null even on the first install: the default object is returned, and installing it again
    // later brings the base behaviour back.
    return previous ? previous : &gDefaultServices;
}

}  // namespace varn
