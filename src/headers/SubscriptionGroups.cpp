/*
 * Turns numeric IDs into subscription and newsgroup objects; the name lookup goes through
 * FindSubscription, so set ID 0 and deleted sets are refused there too.
 */
#include "headers/SubscriptionGroups.h"

#include "store/CVarnObjectList.h"
#include "store/ObjectDirectory.h"

namespace varn {

SubscriptionGroups::~SubscriptionGroups() = default;

SubscriptionGroups* FindSubscription(std::int32_t setID)
{
    CVarnObjectList* sets = ObjectDirectory::GetMessageSetList();
    if (sets == nullptr || setID == 0)
        return nullptr;
    CVarnObject* set = sets->GetObjectByID(setID);
    if (set == nullptr || set->IsDeleted())
        return nullptr;
    // A cast across from the CVarnObject base to the interface beside it, decided by the run-time
    // type.
    return dynamic_cast<SubscriptionGroups*>(set);
}

bool FindSubscriptionGroupName(std::int32_t setID, std::int32_t groupID, CString& name)
{
    SubscriptionGroups* subscription = FindSubscription(setID);
    if (subscription == nullptr || groupID == 0)
        return false;
    CVarnObject* group = nullptr;
    try {
        group = subscription->GetGroupByID(groupID);
    } catch (OSErr) {
        return false;
    }
    if (group == nullptr)
        return false;
    char text[256] = {};
    // A group whose name cannot be read still counts as found, with an empty text.
    if (!group->getValue(kPropNewsgroupName, 'cstr', text, sizeof text))
        text[0] = 0;
    name.SetValue('cstr', text);
    return true;
}

}  // namespace varn
