// The master list of rules: ordering by sort position, the in-place sort
// rewrites, and the view the header download walks.
#include "rules/CFilterObject.h"

#include "foundation/UThreadUIUpdate.h"
#include "sets/CNewsgroupObject.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"

#include <cstdio>
#include <sys/types.h>

namespace varn {

namespace {

// The account ID of a newsgroup of a subscription ('long').
constexpr PropertyKey kPropGroupAccountID = 8002;

}  // namespace

CFilterObjectList::CFilterObjectList(CPooledMemoryMgr* pool) : CRuleBaseObjectList(pool, kFilterClassID) {}

CFilterObjectList::CFilterObjectList(CFilterObjectList* parent) : CRuleBaseObjectList(parent, kFilterClassID) {}

CFilterObjectList::~CFilterObjectList()
{
    if (!IsMaster())
        return;
    // Closed here, while the rules' own operations still answer.
    while (GetOpenCount() > 0) {
        try {
            DecrementOpenCount();
        } catch (...) {
            // Destroying: the list's own close logs what it could not save.
        }
    }
}

CVarnObject* CFilterObjectList::NewObject()
{
    return new (this) CFilterObject(this);
}

std::int32_t CFilterObjectList::GetCurrentVersion() const
{
    return kFilterFileVersion;
}

void CFilterObjectList::DataChanged()
{
    doNotify(5, false);
}

void CFilterObjectList::DataChangedNoCommit()
{
    doNotify(6, false);
}

CFilterObject* CFilterObjectList::GetFilter(ArrayIndexT index) const
{
    return dynamic_cast<CFilterObject*>(GetObject(index));
}

CFilterObjectList* CFilterObjectList::GetNewsFilterList(const CVarnObject* subscription,
                                                        const CVarnObject* newsgroup, bool headerOnly)
{
    CFilterObjectList* view = nullptr;
    try {
        view = new CFilterObjectList(this);
    } catch (...) {
        // No memory for the view: the header download goes on without rules.
        return nullptr;
    }
    std::int32_t accountID = 0;
    if (const auto* group = dynamic_cast<const CNewsgroupObject*>(newsgroup)) {
        if (CAccountObject* account = group->GetAccount())
            accountID = account->GetID();
    } else if (newsgroup != nullptr) {
        newsgroup->getValue(kPropGroupAccountID, 'long', &accountID, sizeof accountID);
    }
    try {
        SReadLock lock(getReadWriteMutex());
        for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
            CFilterObject* rule = GetFilter(i);
            if (rule == nullptr || !rule->IsEnabled() || rule->GetKind() == kFilterKindMail)
                continue;
            if (headerOnly && !rule->IsHeaderRule())
                continue;
            bool passes = false;
            switch (rule->GetScope()) {
            case kScopeAllNews:
            case kScopeAll:
                passes = true;
                break;
            case kScopeNewsAccounts:
                passes = newsgroup != nullptr && rule->ReferencesAccountID(accountID);
                break;
            case kScopeMessageSets:
                passes = subscription != nullptr && rule->ReferencesMessageSetID(subscription->GetID());
                break;
            default:
                break;
            }
            // The view is this thread's own until it is returned.
            if (passes)
                view->InternalAdd(rule);
        }
    } catch (...) {
        LogCurrentException("Choosing the rules of a newsgroup failed");
        delete view;
        return nullptr;
    }
    return view;
}

}  // namespace varn
