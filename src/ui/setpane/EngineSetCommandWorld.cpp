/*
 * Carries out the set commands on the engine: the set list, the network manager and the filter
 * rules. A SetRef is turned back into an engine set, and work that needs headers or connections is
 * skipped for sets that are not a CMessageSet. Changes of order are made in the list first and
 * then written by commitSortIDs. Removal is split into steps for the caller to join: stopSet waits
 * for the connections and calls back, discardSet or discardFolder removes, and afterRemoval
 * updates the totals. Exceptions from creating, writing, applying rules and updating after a
 * removal are logged here and not passed on.
 */
#include "ui/setpane/EngineSetCommandWorld.h"

#include "headers/HeaderMessageSet.h"
#include "network/NetworkManager.h"
#include "platform/NotificationCenter.h"
#include "rules/CFilterObject.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "store/ErrorLog.h"

#include <array>

namespace varn::ui::setpane {

namespace {

// Nothing is checked at run time, so the reference must really stem from a CMessageSetBase. Null
// stays null, and callers that use the result directly need a set that is not null.
CMessageSetBase* engineSetOf(SetRef set) { return const_cast<CMessageSetBase*>(static_cast<const CMessageSetBase*>(set)); }

// Null both for no set and for a set of another class, so one test covers both cases.
CMessageSet* headerSetOf(SetRef set) { return set != nullptr ? dynamic_cast<CMessageSet*>(engineSetOf(set)) : nullptr; }

}  // namespace

EngineSetCommandWorld::~EngineSetCommandWorld() = default;

CMessageSetList* EngineSetCommandWorld::list() const
{
    // Looked up at each call, not once in the constructor, so a world made before the program's
    // list exists finds it later. Until then this is null, which is why the callers test it.
    return fList != nullptr ? fList : CMessageSetBase::sMessageSetList;
}

void EngineSetCommandWorld::commitSortIDs()
{
    try {
        if (list() != nullptr)
            list()->CommitSortIDs();
    } catch (...) {
        LogCurrentException("The order of the sets could not be written");
    }
}

std::int32_t EngineSetCommandWorld::sortIDOf(SetRef set) const { return engineSetOf(set)->GetSortID(); }

std::int32_t EngineSetCommandWorld::lastSortID() const
{
    // With no list the answer is the number the first set would take.
    return list() != nullptr ? list()->GetLastSortID() : kFirstSetSortID;
}

std::int32_t EngineSetCommandWorld::lastChildSortID(SetRef folder) const
{
    return list() != nullptr ? list()->LastChildSortID(engineSetOf(folder)->GetID()) : 0;
}

int EngineSetCommandWorld::descendantCount(SetRef folder) const
{
    return list() != nullptr ? list()->NumChildren(engineSetOf(folder)->GetID(), true, 0) : 0;
}

void EngineSetCommandWorld::fixSortIDs()
{
    if (list() != nullptr)
        list()->FixSortIDs();
}

void EngineSetCommandWorld::resetSortIDs()
{
    if (list() == nullptr)
        return;
    list()->ResetSortIDs();
    commitSortIDs();
}

// Returns null if there is no list or a step fails. The set gets its type, ID, name and place
// before it joins the list, so the list is never handed a half-filled set.
SetRef EngineSetCommandWorld::createSet(std::int16_t type, const std::string& name, std::int32_t sortID,
                                        std::int32_t parentID)
{
    CMessageSetList* sets = list();
    if (sets == nullptr)
        return nullptr;
    CMessageSetBase* set = nullptr;
    try {
        set = sets->CreateSet(type);
        set->SetType(type);
        set->SetID(sets->GetNewID());
        set->setValue(kPropSetName, 'cstr', name.c_str());
        if (type == kSetTypeFolder) {
            // The value written to the expanded property is false, so a new folder starts closed.
            const bool collapsed = false;
            set->setValue(kPropExpanded, 'bool', &collapsed);
        }
        if (auto* headers = dynamic_cast<CMessageSet*>(set)) {
            try {
                headers->DetermineFileNameX();
            } catch (...) {
                // The file name is chosen when the set is first opened.
            }
        }
        // The property is written through a pointer with the type code 'shor', so the variable
        // must be 16 bits wide, just as 'long' below goes with a 32-bit one. The sort ID therefore
        // has to fit in 16 bits, at most 32767.
        const auto sort = static_cast<std::int16_t>(sortID);
        // Runs before the new set has the number and before it is in the list, so only the sets
        // already there are concerned.
        sets->ClearSortIDAsNeeded(sort);
        set->setValue(kPropSortID, 'shor', &sort);
        set->setValue(kPropParentID, 'long', &parentID);
        // A failed write is logged inside and does not throw, so the set is still added.
        commitSortIDs();
        sets->BeginAddingObjects();
        try {
            sets->AddObject(set);
        } catch (...) {
            // Closes the bracket opened by BeginAddingObjects on the failing path too, then lets
            // the outer handler log and clean up.
            sets->EndAddingObjects();
            throw;
        }
        sets->EndAddingObjects();
    } catch (...) {
        LogCurrentException("A new set could not be made");
        // List positions start at 1, so 0 means the set never got in and nobody else will free it.
        // A set that is in the list belongs to the list and must not be freed here.
        if (set != nullptr && sets->GetObjectIndex(set) == 0)
            sets->DeallocateVarnObject(set);
        return nullptr;
    }
    return set;
}

void EngineSetCommandWorld::moveSet(SetRef set, std::int32_t sortID, std::int32_t parentID)
{
    CMessageSetList* sets = list();
    if (sets == nullptr)
        return;
    CMessageSetBase* moved = engineSetOf(set);
    sets->MoveSet(moved, static_cast<std::int16_t>(sortID));
    moved->setValue(kPropParentID, 'long', &parentID);
    // The list is put in order again once the set has both its new sort ID and its new parent.
    sets->SortBy(0, 0, false);
    commitSortIDs();
    // A false answer leads to a second sort and a full commit, because the repair may have changed
    // more than the sort IDs already written. If that write fails, the repaired state stays in
    // memory.
    if (!sets->VerifyHierarchy(true)) {
        sets->SortBy(0, 0, false);
        try {
            sets->CommitChanges(true);
        } catch (...) {
            LogCurrentException("The repaired folders could not be written");
        }
    }
}

void EngineSetCommandWorld::sortSets(int tag)
{
    CMessageSetList* sets = list();
    if (sets == nullptr)
        return;
    // Tag 1 sorts by name, 2 by status, and 3 passes no property but sets the last argument. Any
    // other tag returns before the sort IDs are touched.
    if (tag == 1)
        sets->SortBy(kPropSetName, 'cstr', false);
    else if (tag == 2)
        sets->SortBy(kPropSetStatus, 'shor', false);
    else if (tag == 3)
        sets->SortBy(0, 0, true);
    else
        return;
    sets->ResetSortIDs();
    commitSortIDs();
}

bool EngineSetCommandWorld::isPaused(SetRef set) const
{
    // Starts as false, so a set without a stored value counts as running.
    bool paused = false;
    engineSetOf(set)->getValue(kPropPaused, 'bool', &paused, sizeof paused);
    return paused;
}

void EngineSetCommandWorld::pause(SetRef set)
{
    const bool paused = true;
    engineSetOf(set)->setValue(kPropPaused, 'bool', &paused);
    // The flag is kept on any set, but only a CMessageSet has connections to pause.
    if (CMessageSet* headers = headerSetOf(set))
        NetworkManager::sharedNetworkManager().pauseAllConnections(headers);
}

void EngineSetCommandWorld::resume(SetRef set)
{
    const bool paused = false;
    engineSetOf(set)->setValue(kPropPaused, 'bool', &paused);
    if (CMessageSet* headers = headerSetOf(set)) {
        NetworkManager::sharedNetworkManager().resumeAllConnections(headers);
        NetworkManager::sharedNetworkManager().resetDownloads(headers);
    }
}

void EngineSetCommandWorld::autoQueue(SetRef set, bool queue)
{
    if (CMessageSet* headers = headerSetOf(set))
        headers->AutoQueue(queue);
}

bool EngineSetCommandWorld::connectionRunning() const
{
    return NetworkManager::sharedNetworkManager().connectionRunning();
}

int EngineSetCommandWorld::activeConnections(SetRef set) const
{
    CMessageSet* headers = headerSetOf(set);
    if (headers == nullptr)
        return 0;
    std::int32_t active = 0;
    std::int32_t paused = 0;
    NetworkManager::sharedNetworkManager().numConnections(headers, active, paused);
    // Paused connections are left out: with 2 active and 3 paused the answer is 2. stopSet, in
    // contrast, waits for both kinds.
    return active;
}

bool EngineSetCommandWorld::hasQueuedFiles(SetRef set) const
{
    CMessageSet* headers = headerSetOf(set);
    if (headers == nullptr)
        return false;
    // Both counts start at 0, so a value that is not filled in reads as nothing queued. Any one of
    // the three figures above zero is enough.
    std::int32_t marked = 0;
    headers->getValue(kPropMarkedCount, 'long', &marked, sizeof marked);
    std::int32_t queued = 0;
    headers->getValue(kPropQueuedCount, 'long', &queued, sizeof queued);
    return marked > 0 || queued > 0 || headers->GetQueuedSize() > 0;
}

std::int16_t EngineSetCommandWorld::statusOf(SetRef set) const { return engineSetOf(set)->GetStatus(); }

bool EngineSetCommandWorld::hasNZBSets() const
{
    CMessageSetList* sets = list();
    if (sets == nullptr)
        return false;
    // The list counts from 1, so the loop includes GetCount() itself.
    for (ArrayIndexT i = 1; i <= sets->GetCount(); ++i)
        if (sets->GetSet(i)->GetType() == kSetTypeNZB)
            return true;
    return false;
}

void EngineSetCommandWorld::applyRules(SetRef set, int ruleTag)
{
    CMessageSet* headers = headerSetOf(set);
    if (headers == nullptr)
        return;
    try {
        // A negative tag means all rules; any other is the ID of one rule. An ID that is no longer
        // in the master list finds nothing, and the set is left as it is.
        if (ruleTag < 0) {
            CFilterObject::ApplyAllFiltersToMessageSet(headers);
            return;
        }
        CFilterObjectList* rules = CFilterObject::GetMasterList();
        auto* rule = rules != nullptr ? dynamic_cast<CFilterObject*>(rules->GetObjectByID(ruleTag)) : nullptr;
        if (rule != nullptr)
            rule->ApplyFilterToMessageSet(headers);
    } catch (...) {
        LogCurrentException("A rule could not be applied to the set", {}, engineSetOf(set)->GetID());
    }
}

void EngineSetCommandWorld::stopSet(SetRef set, std::function<void()> done)
{
    CMessageSet* headers = headerSetOf(set);
    if (headers == nullptr) {
        // Here done runs before stopSet returns, while for a header set it runs later from the
        // timer. Callers must cope with both.
        done();
        return;
    }
    NetworkManager& network = NetworkManager::sharedNetworkManager();
    network.stopAllForMessageSet(headers);
    // The ID is kept instead of the pointer, because the set may be deleted between two polls;
    // each poll looks it up afresh.
    const std::int32_t id = headers->GetID();
    auto timer = std::make_unique<kit::Timer>();
    // The closure needs the timer after its ownership has moved into fStops, hence the plain
    // pointer.
    kit::Timer* poll = timer.get();
    fStops.push_back(std::move(timer));
    const auto started = poll->now();
    poll->startRepeating(kStopPollInterval, [this, poll, id, started, done = std::move(done)] {
        CMessageSet* standing = list() != nullptr ? dynamic_cast<CMessageSet*>(list()->GetSetByID(id)) : nullptr;
        std::int32_t active = 0;
        std::int32_t paused = 0;
        if (standing != nullptr)
            NetworkManager::sharedNetworkManager().numConnections(standing, active, paused);
        const bool timedOut = poll->now() - started >= kStopWaitLimit;
        // Waiting goes on while the set exists, has connections of either kind and the limit is
        // not reached. With 0 active and 2 paused it polls again; at 30000 ms it finishes
        // regardless, and a set that has vanished ends the wait at once.
        if (standing != nullptr && active + paused > 0 && !timedOut)
            return;
        // Stopped before done is called, so no later tick can call it a second time.
        poll->stop();
        if (standing != nullptr)
            NetworkManager::sharedNetworkManager().messageSetGoingAway(standing);
        auto finished = done;
        // The timer goes after its closure has run.
        for (auto it = fStops.begin(); it != fStops.end(); ++it)
            if (it->get() == poll) {
                // Taken out of fStops before done runs, so done may itself start another stop and
                // change the list. The loop is left right after, since the iterator is no longer
                // valid.
                std::unique_ptr<kit::Timer> gone = std::move(*it);
                fStops.erase(it);
                finished();
                return;
            }
        finished();
    });
}

void EngineSetCommandWorld::quitChildConnections(SetRef folder)
{
    if (list() != nullptr)
        list()->QuitChildConnections(engineSetOf(folder)->GetID(), 0);
}

void EngineSetCommandWorld::setGoingAway(CMessageSetBase* set)
{
    // A failure in the callback is logged and goes no further, so the discard that follows still
    // takes place.
    if (auto* headers = dynamic_cast<CMessageSet*>(set); headers != nullptr && fGoingAway) {
        try {
            fGoingAway(headers);
        } catch (...) {
            LogCurrentException("The windows of a deleted set did not let go of it", "", headers->GetID());
        }
    }
}

void EngineSetCommandWorld::discardSet(SetRef set)
{
    if (list() == nullptr)
        return;
    setGoingAway(engineSetOf(set));
    list()->DiscardSet(engineSetOf(set));
}

void EngineSetCommandWorld::discardFolder(SetRef folder)
{
    CMessageSetList* sets = list();
    if (sets == nullptr)
        return;
    CMessageSetBase* going = engineSetOf(folder);
    // Every set inside is announced before the list discards the first of them, so each pointer
    // passed is still good. Going from the end keeps the positions still to be visited steady
    // should the list shrink on the way.
    for (ArrayIndexT i = sets->GetCount(); i >= 1; --i)
        if (CMessageSetBase* inside = sets->GetSet(i); inside != nullptr && inside->HasParent(going->GetID()))
            setGoingAway(inside);
    sets->DiscardSetAndChildren(going);
}

void EngineSetCommandWorld::afterRemoval()
{
    CMessageSetList* sets = list();
    if (sets == nullptr)
        return;
    // The steps share one try, so a failure in one skips those after it; the removal itself is
    // already done.
    try {
        sets->UpdateGlobalProgressTotals(false);
        if (sets->GetCount() == 0)
            sets->CommitChanges(true);
        sets->UpdateCounts();
        sets->UpdateBadge(true, false);
    } catch (...) {
        LogCurrentException("The set list could not be brought up to date after a deletion");
    }
}

std::optional<std::string> EngineSetCommandWorld::unrarPassword(SetRef set)
{
    CMessageSet* headers = headerSetOf(set);
    if (headers == nullptr)
        return std::nullopt;
    // Holds up to 255 characters and the closing zero, which ends the string built below. No
    // password found is reported as nullopt, not as an empty string.
    std::array<char, 256> buffer{};
    if (!headers->GetUnRarPassword(buffer.data(), buffer.size()))
        return std::nullopt;
    return std::string(buffer.data());
}

void EngineSetCommandWorld::saveUnrarPassword(SetRef set, const std::string& password)
{
    CMessageSet* headers = headerSetOf(set);
    if (headers == nullptr)
        return;
    // An empty password removes the stored one instead of saving an empty entry.
    if (password.empty())
        headers->DeleteUnRarPassword();
    else
        headers->SaveUnRarPassword(password.c_str());
}

void EngineSetCommandWorld::post(const char* name) { platform::NotificationCenter::Default().Post(name); }

}  // namespace varn::ui::setpane
