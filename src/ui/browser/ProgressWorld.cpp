/*
 * Answers the progress displays' questions by forwarding them to the network manager, the set list
 * and the power events. The single EngineWorld object keeps no data of its own. It looks the set
 * list up again for each question, and without one the totals are 0 and the name list is empty.
 * The power hooks go through one file-wide pointer, which stays null until
 * SetProgressPowerEvents() is called.
 */
#include "ui/browser/ProgressWorld.h"

#include "app/engine/PowerEvents.h"
#include "network/NetworkManager.h"
#include "headers/CArticleHeader.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "store/CAccountObject.h"
#include "store/ObjectDirectory.h"

#include <string>
#include <vector>

namespace varn::ui::browser {

ProgressWorld::~ProgressWorld() = default;

namespace {

// Borrowed, not owned: whoever hands it over must pass null before the object goes, or the hooks
// below would use a dead pointer.
PowerEvents* gProgressPower = nullptr;

// Null when the directory has no list or holds one of another class, so callers test the result
// before use.
CMessageSetList* ProgressSetList()
{
    return dynamic_cast<CMessageSetList*>(ObjectDirectory::GetMessageSetList());
}

class EngineWorld final : public ProgressWorld {
public:
    std::int32_t downloadsInProgress() override { return Net().downloadsInProgress(); }
    std::int32_t uploadsInProgress() override { return Net().uploadsInProgress(); }
    void numConnections(std::int32_t& active, std::int32_t& paused) override
    {
        // Both counts are cleared first, so the caller's old values cannot leak through.
        active = paused = 0;
        Net().numConnections(nullptr, active, paused);
    }
    std::int32_t downloadSpeed() override
    {
        std::int32_t speed = 0;
        // The speed counts only when the manager reports success; otherwise the answer is 0.
        return Net().getDownloadSpeed(speed) ? speed : 0;
    }
    bool connectionRunning() override { return Net().connectionRunning(); }
    void updateNetworkProgress() override { Net().updateProgress(); }

    bool hasSetList() override { return ProgressSetList() != nullptr; }
    std::int32_t queuedFileCount() override
    {
        std::int32_t marked = 0, first = 0, second = 0;
        if (CMessageSetList* list = ProgressSetList())
            list->GetCounts(marked, first, second);
        return first;
    }
    std::int64_t queuedSetBytes() override
    {
        std::int32_t count = 0, files = 0;
        std::int64_t bytes = 0;
        if (CMessageSetList* list = ProgressSetList())
            list->GetQueuedStatus(count, bytes, files);
        return bytes;
    }
    void refreshBadge() override
    {
        if (CMessageSetList* list = ProgressSetList())
            list->UpdateBadge(true, false);
    }
    void resetErrorsSuppressed() override { CAccountObject::ResetErrorsSuppressed(); }
    std::vector<std::string> failedSetNames() override
    {
        std::vector<std::string> names;
        CMessageSetList* list = ProgressSetList();
        if (list == nullptr)
            return names;
        // Set indexes start at 1: a list of three sets is read at 1, 2 and 3.
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
            auto* set = dynamic_cast<CMessageSet*>(list->GetSet(i));
            if (set == nullptr || (set->GetType() != kSetTypeSubscription && set->GetType() != kSetTypeNZB))
                continue;
            if (set->GetStatus() == kStatusFailed)
                names.push_back(set->GetName());
        }
        return names;
    }

    void suppressAppNap() override
    {
        if (gProgressPower != nullptr)
            gProgressPower->suppressAppNap();
    }
    void allowAppNap() override
    {
        if (gProgressPower != nullptr)
            gProgressPower->allowAppNap();
    }
    void autoQuitIfDone() override
    {
        if (gProgressPower != nullptr)
            gProgressPower->autoQuitIfDone();
    }

private:
    static NetworkManager& Net() { return NetworkManager::sharedNetworkManager(); }
};

}  // namespace

ProgressWorld& EngineProgressWorld()
{
    // Built on the first call and shared by later callers.
    static EngineWorld world;
    return world;
}

void SetProgressPowerEvents(PowerEvents* power) { gProgressPower = power; }

bool ProgressAutoQuitIfDone() { return gProgressPower != nullptr && gProgressPower->autoQuitIfDone(); }

}  // namespace varn::ui::browser
