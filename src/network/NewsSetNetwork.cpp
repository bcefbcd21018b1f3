/*
 * Carries out the sets' network requests through the shared NetworkManager. A header request is
 * first turned into a job, then handed over either to a news thread the manager picks for the
 * account or to the update thread. Speed and status questions are passed straight on. Current
 * prefers an installed replacement over this manager-backed object, and Install swaps the pointer
 * without taking ownership.
 */
#include "sets/NewsSetNetwork.h"

#include "foundation/TJob.h"
#include "network/CThreadProgressTracker.h"
#include "network/NetworkManager.h"
#include "network/THeaderJob.h"

#include <atomic>
#include <memory>

namespace varn {

namespace {

// The header download's job for request.
std::unique_ptr<TJob> MakeJob(const HeaderUpdateRequest& request)
{
    // The OSErr becomes a null job, which lets both schedulers answer false; any other exception
    // passes through to the caller.
    try {
        return std::unique_ptr<TJob>(MakeHeadersJob(request));
    } catch (OSErr) {
        return nullptr;   // a set without newsgroups or account: no job
    }
}

class ManagerNetwork final : public NewsSetNetwork {
public:
    bool ScheduleHeaderJob(const HeaderUpdateRequest& request, CAccountObject* account) override
    {
        std::unique_ptr<TJob> job = MakeJob(request);
        if (!job || account == nullptr)
            return false;
        // The job is still owned here during the call. When no thread is returned the unique_ptr
        // deletes it, so release may only follow this check.
        if (NetworkManager::sharedNetworkManager().scheduleNewsJob(job.get(), account, true) == nullptr)
            return false;
        job.release();   // the thread owns it now
        return true;
    }
    bool HasUpdateThread() override { return NetworkManager::sharedNetworkManager().getUpdateThread() != nullptr; }
    bool ScheduleQuietHeaderJob(const HeaderUpdateRequest& request, CAccountObject* account) override
    {
        NetworkManager& manager = NetworkManager::sharedNetworkManager();
        TNNTPThread* thread = manager.getUpdateThread();
        std::unique_ptr<TJob> job = MakeJob(request);
        // Everything is checked before the job is released, because scheduleNewsJobForThread
        // returns nothing and could not report a refusal.
        if (thread == nullptr || !job || account == nullptr)
            return false;
        manager.scheduleNewsJobForThread(job.release(), account, thread);
        return true;
    }
    bool ConnectionRunning() override { return NetworkManager::sharedNetworkManager().connectionRunning(); }
    std::int32_t MessageSetSpeed(HeaderMessageSet* set) override
    {
        return NetworkManager::sharedNetworkManager().messageSetSpeed(set);
    }
    bool DownloadSelectionsOnly(HeaderMessageSet* set) override
    {
        return NetworkManager::sharedNetworkManager().downloadSelectionsOnly(set);
    }
};

ManagerNetwork gManagerNetwork;
std::atomic<NewsSetNetwork*> gInstalled{nullptr};

}  // namespace

NewsSetNetwork::~NewsSetNetwork() = default;

bool NewsSetNetwork::TrackerIsUpdating(const CThreadProgressTracker& tracker)
{
    return tracker.IsUpdating();
}

NewsSetNetwork& NewsSetNetwork::Current()
{
    NewsSetNetwork* installed = gInstalled.load();
    return installed != nullptr ? *installed : gManagerNetwork;
}

NewsSetNetwork* NewsSetNetwork::Install(NewsSetNetwork* network)
{
    // Returns null when the manager-backed default was in use; installing that null again restores
    // the default.
    return gInstalled.exchange(network);
}

}  // namespace varn
