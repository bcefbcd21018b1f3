/*
 * Answers the newsgroup view's questions about accounts and group lists from the program's account
 * list and CGroupList's static lookups, keeping no state of its own beyond three callbacks.
 * Lookups by account id pass through groupsNewsAccount, so an id of zero or below, or accounts
 * already closed, gives a null list. Fetching hands a task to the network manager, and calls that
 * need the browser window go to the callbacks, each with a fallback when none is installed.
 */
#include "ui/groups/EngineGroupsWorld.h"

#include "network/NetworkManager.h"
#include "network/TGroupsTask.h"
#include "sets/CGroupList.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "store/CAccountObject.h"
#include "ui/groups/EngineEditedSubscription.h"

#include <memory>

namespace varn::ui::groups {

namespace {

std::string groupsAccountText(const CVarnObject& object, PropertyKey key)
{
    // The buffer starts zeroed, so a property for which getValue writes nothing reads as an empty
    // string.
    char text[1024] = {};
    object.getValue(key, 'cstr', text, sizeof text);
    return text;
}

// None once the accounts have closed (the program is ending, and the group
// lists went with them): a window that goes last finds nothing to release.
CAccountObject* groupsNewsAccount(std::int32_t id)
{
    if (id <= 0 || CAccountObject::GetAccountList() == nullptr)
        return nullptr;
    return CAccountObject::GetAccountByID(id, kNewsAccountType);
}

}  // namespace

std::vector<GroupAccount> EngineGroupsWorld::accounts() const
{
    std::vector<GroupAccount> out;
    CAccountObjectList* list = CAccountObject::GetAccountList();
    if (list == nullptr)
        return out;
    // The account list counts from 1, so the loop includes GetCount() itself.
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        auto* account = static_cast<CAccountObject*>(list->GetObject(i));
        if (account == nullptr)
            continue;
        GroupAccount item;
        item.id = account->GetID();
        item.name = groupsAccountText(*account, kPropName);
        item.host = groupsAccountText(*account, kPropAccountHost);
        item.news = account->IsNewsAccount();
        // Preset to true, so an account for which getValue writes nothing counts as active.
        bool active = true;
        account->getValue(kPropAccountDownloads, 'bool', &active, sizeof active);
        item.active = active;
        out.push_back(std::move(item));
    }
    return out;
}

CGroupList* EngineGroupsWorld::list(std::int32_t accountID, std::int16_t kind) const
{
    CAccountObject* account = groupsNewsAccount(accountID);
    if (account == nullptr)
        return nullptr;
    switch (kind) {
    case CGroupList::kFullList:
        return CGroupList::GetGroupList(account);
    case CGroupList::kNewGroups:
        return CGroupList::GetNewGroupsList(account);
    case CGroupList::kSubscribed:
        return CGroupList::GetSubscribedGroupsList(account);
    default:
        return nullptr;
    }
}

CGroupList* EngineGroupsWorld::firstList(std::int16_t kind) const
{
    switch (kind) {
    case CGroupList::kFullList:
        // The cast picks the overload that takes a number; a bare 0 converts equally well to a
        // null account pointer, and the call would be ambiguous.
        return CGroupList::GetGroupList(std::size_t(0));
    case CGroupList::kNewGroups:
        return CGroupList::GetNewGroupsList(std::size_t(0));
    case CGroupList::kSubscribed:
        return CGroupList::GetSubscribedGroupsList(std::size_t(0));
    default:
        return nullptr;
    }
}

bool EngineGroupsWorld::canReadNews(std::int32_t accountID) const
{
    CAccountObject* account = groupsNewsAccount(accountID);
    return account != nullptr && CAccountObjectList::IsCapable(account, kCapabilityFirst, 0);
}

void EngineGroupsWorld::showServerPreferences()
{
    if (onShowServerPreferences)
        onShowServerPreferences();
}

void EngineGroupsWorld::scheduleGroupListTask(CGroupList* list, bool fullList, ProgramDate since)
{
    CAccountObject* account = list->GetAccount();
    // The task stays owned here until scheduleNewsTask answers non-null; only then is it released.
    // The date goes into a new-groups task alone, since a full fetch has no starting point. list
    // must not be null and is already marked as retrieving by doRetrieve.
    std::unique_ptr<TGroupsTask> task(fullList ? new TGroupsTask(list) : new TGroupsTask(since, list));
    task->SetController(CGroupList::GetAppController());
    // Without a thread for the account nothing runs: the task goes and the
    // list is no longer marked.
    if (NetworkManager::sharedNetworkManager().scheduleNewsTask(task.get(), account, true) != nullptr)
        task.release();
    else
        list->SetRetrieving(false);
}

void EngineGroupsWorld::editNewSubscription(CNewsSet* set)
{
    // The callback takes over an unfiled set. Without a callback nobody would own it, so it is
    // deleted; a set that is already filed is left alone.
    if (onEditNewSubscription) {
        onEditNewSubscription(set);
        return;
    }
    // Nobody edits it: it never enters the set list.
    DiscardUnfiledSubscription(set);
}

void EngineGroupsWorld::revealSubscription(CGroupList* list, const std::string& name)
{
    CAccountObject* account = list->GetAccount();
    if (account != nullptr)
        list->RevealSubscribedGroup(name.c_str(), account->GetID());
}

bool EngineGroupsWorld::listPaneShowsGroups() const
{
    // Without a callback the answer is false, which keeps serversChanged from offering to fetch a
    // list.
    return onListPaneShowsGroups ? onListPaneShowsGroups() : false;
}

}  // namespace varn::ui::groups
