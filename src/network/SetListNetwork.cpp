// The set list's network as the program runs it: the base class of
// SetListNetwork (sets/SetListInterfaces.h) asks the program's
// NetworkManager; tests install a fake instead.
#include "sets/SetListInterfaces.h"

#include "network/NetworkManager.h"
#include "network/TSetWorkerThread.h"
#include "sets/CMessageSet.h"
#include "sets/TBackgroundSetTask.h"
#include "sets/TransferCounters.h"

#include <atomic>

namespace varn {

namespace {

// Serves whenever gNetwork is null, so the program need not install anything.
SetListNetwork gProgramNetwork;
std::atomic<SetListNetwork*> gNetwork{nullptr};

NetworkManager& Manager()
{
    // The manager is looked up at each call, so this class keeps no pointer to it.
    return NetworkManager::sharedNetworkManager();
}

}  // namespace

SetListNetwork::~SetListNetwork() = default;

bool SetListNetwork::connectionRunning()
{
    return Manager().connectionRunning();
}

std::int32_t SetListNetwork::downloadsInProgress()
{
    return Manager().downloadsInProgress();
}

void SetListNetwork::numConnections(CMessageSet* set, std::int32_t& active, std::int32_t& paused)
{
    Manager().numConnections(set, active, paused);
}

void SetListNetwork::connectionTypes(std::int32_t& set, std::int32_t& setList, std::int32_t& headerList,
                                     std::int32_t& fileSetList)
{
    Manager().connectionTypes(set, setList, headerList, fileSetList);
}

void SetListNetwork::normalConnectionTypes(std::int32_t& normal, std::int32_t& normalNZB)
{
    Manager().normalConnectionTypes(normal, normalNZB);
}

bool SetListNetwork::messageSetIsQueued(CMessageSet* set)
{
    return Manager().messageSetIsQueued(set);
}

bool SetListNetwork::getDownloadSpeed(std::int32_t& speed)
{
    return Manager().getDownloadSpeed(speed);
}

void SetListNetwork::stopAllForMessageSet(CMessageSet* set)
{
    Manager().stopAllForMessageSet(set);
}

void SetListNetwork::waitForThreadsToFinish(CMessageSet* set, bool updateWindow)
{
    Manager().waitForThreadsToFinish(set, updateWindow);
}

void SetListNetwork::messageSetGoingAway(CMessageSet* set)
{
    Manager().messageSetGoingAway(set);
}

std::int64_t SetListNetwork::globalQueuedSize()
{
    // Read straight from the shared counter, without going through the manager.
    return SGlobalDownloadData::sQueuedSize.load();
}

std::int64_t SetListNetwork::globalCompleteSize()
{
    return SGlobalDownloadData::sCompleteSize.load();
}

// Takes the task over in either case: it goes to the manager with the thread, or is deleted here.
// After false the caller must not touch the task again and has to do the work itself.
bool SetListNetwork::scheduleInBackground(TBackgroundSetTask* task, HeaderMessageSet* set)
{
    NetworkManager& registry = Manager();
    TSetWorkerThread* thread = nullptr;
    try {
        // A thrown OSErr leaves thread null, so it ends in the same branch as a null result.
        thread = registry.getBackgroundThreadForSet(set);
    } catch (OSErr) {
        // No thread could be made: the caller does the work itself.
    }
    if (thread == nullptr) {
        delete task;
        return false;
    }
    registry.scheduleBackgroundTaskForThread(task, thread);
    return true;
}

float SetListNetwork::globalPieValue(bool recompute)
{
    if (recompute)
        SGlobalDownloadData::UpdateProgressPieValue();
    return SGlobalDownloadData::sPieValue.load();
}

SetListNetwork& GetSetListNetwork()
{
    // The acquire load pairs with the exchange in SetSetListNetwork, so a thread that sees a new
    // network also sees it fully built.
    SetListNetwork* network = gNetwork.load(std::memory_order_acquire);
    return network != nullptr ? *network : gProgramNetwork;
}

SetListNetwork* SetSetListNetwork(SetListNetwork* network)
{
    // Returns the network installed before, or null if the program's own was in use; passing that
    // back restores the earlier state. Ownership does not change hands, and a replaced network
    // must live on while other threads may still hold the reference from GetSetListNetwork.
    return gNetwork.exchange(network, std::memory_order_acq_rel);
}

}  // namespace varn
