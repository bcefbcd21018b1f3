// The set commands' world over the program's set list, the network engine
// and the secret store.  Main thread only.  Stopping a set never blocks:
// its end is polled on the main loop (at most 30 s).
#pragma once

#include "ui/kit/Timer.h"
#include "ui/setpane/SetCommandWorld.h"

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <utility>

namespace varn {
class CMessageSet;
class CMessageSetBase;
class CMessageSetList;
}

namespace varn::ui::setpane {

class EngineSetCommandWorld final : public SetCommandWorld {
public:
    static constexpr std::chrono::milliseconds kStopPollInterval{50};
    static constexpr std::chrono::milliseconds kStopWaitLimit{30000};

    // Called for every set about to be discarded, while it still stands,
    // so that the windows showing its articles let go of it first.
    using SetGoingAway = std::function<void(CMessageSet*)>;

    // The program's set list when none is given.
    explicit EngineSetCommandWorld(CMessageSetList* list = nullptr, SetGoingAway goingAway = {})
        : fList(list), fGoingAway(std::move(goingAway))
    {
    }
    ~EngineSetCommandWorld() override;

    std::int32_t sortIDOf(SetRef set) const override;
    std::int32_t lastSortID() const override;
    std::int32_t lastChildSortID(SetRef folder) const override;
    int descendantCount(SetRef folder) const override;
    void fixSortIDs() override;
    void resetSortIDs() override;
    SetRef createSet(std::int16_t type, const std::string& name, std::int32_t sortID, std::int32_t parentID) override;
    void moveSet(SetRef set, std::int32_t sortID, std::int32_t parentID) override;
    void sortSets(int tag) override;
    bool isPaused(SetRef set) const override;
    void pause(SetRef set) override;
    void resume(SetRef set) override;
    void autoQueue(SetRef set, bool queue) override;
    bool connectionRunning() const override;
    int activeConnections(SetRef set) const override;
    bool hasQueuedFiles(SetRef set) const override;
    std::int16_t statusOf(SetRef set) const override;
    bool hasNZBSets() const override;
    void applyRules(SetRef set, int ruleTag) override;
    void stopSet(SetRef set, std::function<void()> done) override;
    void quitChildConnections(SetRef folder) override;
    void discardSet(SetRef set) override;
    void discardFolder(SetRef folder) override;
    void afterRemoval() override;
    std::optional<std::string> unrarPassword(SetRef set) override;
    void saveUnrarPassword(SetRef set, const std::string& password) override;
    void post(const char* name) override;

private:
    CMessageSetList* list() const;
    // Writes the sort IDs; a failure is logged and the order in memory
    // stands.
    void commitSortIDs();

    // Tells fGoingAway of the set (a header set only).
    void setGoingAway(CMessageSetBase* set);

    CMessageSetList* fList;
    SetGoingAway fGoingAway;
    // The polls of sets being stopped.
    std::list<std::unique_ptr<kit::Timer>> fStops;
};

}  // namespace varn::ui::setpane
