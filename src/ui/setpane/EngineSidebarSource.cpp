/*
 * Reads the numbers a sidebar label needs from a set's properties, and creates new archives and
 * folders in the set list. Creation fixes the sort position first, then fills in the name and the
 * top-level parent, and only then adds the set to the list, so the list receives a finished
 * object.
 */
#include "ui/setpane/EngineSidebarSource.h"

#include "foundation/VarnTypes.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "store/CReferenceObjectList.h"
#include "store/ErrorLog.h"

namespace varn::ui::setpane {

namespace {

CMessageSetBase* sidebarEngineSet(SetRef set)
{
    return const_cast<CMessageSetBase*>(static_cast<const CMessageSetBase*>(set));
}

// A property that cannot be read counts as 0, so a label needs no separate error case.
std::int64_t sidebarLongValue(const CMessageSetBase* set, PropertyKey key)
{
    std::int32_t value = 0;
    return set->getValue(key, 'long', &value, sizeof value) ? value : 0;
}

}  // namespace

CMessageSetList* EngineSidebarSource::list() const
{
    return fList != nullptr ? fList : CMessageSetBase::sMessageSetList;
}

SidebarCounts EngineSidebarSource::countsOf(SetRef ref)
{
    SidebarCounts counts;
    const CMessageSetBase* set = sidebarEngineSet(ref);
    // A null handle gives the default counts.
    if (set == nullptr)
        return counts;
    counts.type = set->GetType();
    if (counts.type == kSetTypeSubscription) {
        std::int16_t display = 0;
        if (set->getValue(kPropCountDisplayType, 'shor', &display, sizeof display))
            counts.countDisplayType = display;
    }
    counts.unread = sidebarLongValue(set, kPropUnreadCount);
    counts.newCount = sidebarLongValue(set, kPropNewCount);
    counts.count = sidebarLongValue(set, kPropThirdCount);
    counts.queued = sidebarLongValue(set, kPropMarkedCount);
    if (const auto* messages = dynamic_cast<const CMessageSet*>(set))
        counts.queuedSize = messages->GetQueuedSize();
    return counts;
}

// Only archives and folders can be made here; another type, or no list, throws before anything is
// created.
SetRef EngineSidebarSource::createSet(std::int16_t type, const std::string& name)
{
    CMessageSetList* sets = list();
    if (sets == nullptr || (type != kSetTypeArchive && type != kSetTypeFolder))
        throw OSErr(kNilPointerErr);
    // Read before the new set exists, so the set's own sort ID cannot affect the result.
    const std::int16_t sortID = sets->GetLastSortID();
    CMessageSetBase* set = sets->CreateSet(type);
    if (set == nullptr)
        throw OSErr(kNilPointerErr);
    set->setValue(kPropSetName, 'cstr', name.c_str());
    sets->ClearSortIDAsNeeded(sortID);
    // Parent ID 0 files the set at the top level.
    const std::int32_t topLevel = 0;
    set->setValue(kPropSortID, 'shor', &sortID);
    set->setValue(kPropParentID, 'long', &topLevel);
    try {
        sets->CommitSortIDs();
    } catch (...) {
        // The order in memory stands; the file takes it with the next commit.
        LogCurrentException("Writing the sort IDs for a new set failed", name, set->GetID());
    }
    sets->BeginAddingObjects();
    try {
        sets->AddObject(set);
    } catch (...) {
        // Closes the bracket opened by BeginAddingObjects on the failing path too, before the
        // exception goes on to the caller.
        sets->EndAddingObjects();
        throw;
    }
    sets->EndAddingObjects();
    return set;
}

}  // namespace varn::ui::setpane
