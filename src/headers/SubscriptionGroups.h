// What the headers code asks of a subscription (a news set of the message
// sets): its newsgroup objects by ID.  The subscription kind implements this
// interface beside its CVarnObject base; a set that does not implement it is
// no subscription.  Sets are found through the program's set list, which
// the ObjectDirectory names.
#pragma once

#include "foundation/CString.h"
#include "store/CVarnObject.h"

#include <cstdint>

namespace varn {

// The name of a newsgroup object ('cstr').
inline constexpr PropertyKey kPropNewsgroupName = 8001;

class SubscriptionGroups {
public:
    virtual ~SubscriptionGroups();
    // The subscription's newsgroup object with that ID, or null; throws
    // kNilPointerErr when the subscription has no newsgroup list.
    virtual CVarnObject* GetGroupByID(std::int32_t groupID) = 0;
};

// The subscription with that ID in the program's set list, or null when
// there is no set list, no such live set, or the set is no subscription.
SubscriptionGroups* FindSubscription(std::int32_t setID);

// The name of newsgroup groupID of subscription setID, with bytes 0-31
// turned into blanks.  False when the subscription or the group cannot be
// found (a subscription without a newsgroup list has no groups).
bool FindSubscriptionGroupName(std::int32_t setID, std::int32_t groupID, CString& name);

}  // namespace varn
