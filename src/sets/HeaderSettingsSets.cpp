// The header settings' answers that read the set list and its
// subscriptions: the set with an ID, and a subscription's newsgroup (its
// name and the account it is read from).  HeaderSettings is declared by the
// headers (headers/HeaderServices.h); these of its bodies live here, beside
// the sets they read.
#include "headers/HeaderServices.h"

#include "headers/HeaderMessageSet.h"
#include "headers/SubscriptionGroups.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsgroupObject.h"
#include "store/CAccountObject.h"
#include "store/CVarnObject.h"
#include "store/CVarnObjectList.h"
#include "store/ObjectDirectory.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varn {

namespace {

// The account ID of a newsgroup.
constexpr std::uint32_t kGroupAccountIDProperty = 8002;

CVarnObject* FindNewsgroup(std::int32_t setID, std::int32_t groupID)
{
    SubscriptionGroups* subscription = FindSubscription(setID);
    if (!subscription || groupID == 0)
        return nullptr;
    try {
        return subscription->GetGroupByID(groupID);
    } catch (OSErr) {
        return nullptr;
    }
}

}  // namespace

HeaderMessageSet* HeaderSettings::FindMessageSet(std::int32_t setID)
{
    CVarnObjectList* sets = ObjectDirectory::GetMessageSetList();
    // The set list also finds the standard boxes, which are not members.
    if (auto* setList = dynamic_cast<CMessageSetList*>(sets))
        return dynamic_cast<HeaderMessageSet*>(setList->GetSetByID(setID));
    return sets ? dynamic_cast<HeaderMessageSet*>(sets->GetObjectByID(setID)) : nullptr;
}

std::optional<std::string> HeaderSettings::NewsgroupName(std::int32_t setID, std::int32_t groupID)
{
    CVarnObject* group = FindNewsgroup(setID, groupID);
    if (!group)
        return std::nullopt;
    char text[256] = {};
    if (!group->getValue(kPropNewsgroupName, 'cstr', text, sizeof text))
        text[0] = 0;
    return std::string(text);
}

std::optional<std::int32_t> HeaderSettings::NewsgroupAccountID(std::int32_t setID, std::int32_t groupID)
{
    CVarnObject* group = FindNewsgroup(setID, groupID);
    if (!group)
        return std::nullopt;
    // A subscription's newsgroup answers the account it is read from (none
    // when that account is gone); other group objects their property.
    if (auto* newsgroup = dynamic_cast<CNewsgroupObject*>(group)) {
        CAccountObject* account = newsgroup->GetAccount();
        return account ? account->GetID() : 0;
    }
    std::int32_t accountID = 0;
    if (!group->getValue(kGroupAccountIDProperty, 'long', &accountID, sizeof accountID))
        return std::nullopt;
    return accountID;
}

}  // namespace varn
