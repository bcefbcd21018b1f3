/*
 * Lets the editor's newsgroup table read and rearrange the newsgroups of one CNewsSet, using
 * opaque Group handles and rows that count from 0. The engine's list counts from 1, so groupAt and
 * rowOf shift by one between the two. Methods that work on the list fetch it from the set at each
 * call and treat a missing list as empty. Groups dragged from a newsgroup list come in through
 * that list's GroupViewController, found by its table source.
 */
#include "ui/groups/EngineSubscriptionNewsgroups.h"

#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"
#include "ui/groups/GroupTableView.h"
#include "ui/groups/GroupViewController.h"

#include <limits>

namespace varn::ui::groups {

namespace {

CNewsgroupObject* engineGroupOf(SubscriptionNewsgroups::Group group)
{
    // Takes off the const so that engine methods which change a group can be called. The handle
    // must be one that points to a CNewsgroupObject, such as groupAt gives out.
    return const_cast<CNewsgroupObject*>(static_cast<const CNewsgroupObject*>(group));
}

std::int16_t clampedGroupSortID(std::int32_t sortID)
{
    // The engine calls here take 16-bit sort ids. 40000 becomes 32767, where a bare cast would
    // wrap it to -25536 and send the group to the wrong end.
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(sortID, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

int EngineSubscriptionNewsgroups::count() const
{
    return fSet.GetNewsgroupList() != nullptr ? static_cast<int>(fSet.GetNewsGroupCount()) : 0;
}

SubscriptionNewsgroups::Group EngineSubscriptionNewsgroups::groupAt(int row) const
{
    CNewsgroupObjectList* groups = fSet.GetNewsgroupList();
    // A row outside the list gives null, which name and serverName turn into an empty string.
    if (groups == nullptr || row < 0 || row >= count())
        return nullptr;
    return groups->GetGroup(row + 1);
}

int EngineSubscriptionNewsgroups::rowOf(Group group) const
{
    CNewsgroupObjectList* groups = fSet.GetNewsgroupList();
    // An index of 0 means the list does not hold the group, so the subtraction gives -1, the same
    // answer as for a missing list.
    return groups != nullptr ? static_cast<int>(groups->GetObjectIndex(engineGroupOf(group))) - 1 : -1;
}

std::string EngineSubscriptionNewsgroups::name(int row) const
{
    const Group group = groupAt(row);
    return group != nullptr ? engineGroupOf(group)->GetGroupName() : std::string();
}

std::string EngineSubscriptionNewsgroups::serverName(int row) const
{
    const Group group = groupAt(row);
    if (group == nullptr)
        return {};
    const std::int32_t accountID = engineGroupOf(group)->GetAccountID();
    if (accountID < 1)
        return {};
    try {
        CAccountObject* account = CAccountObject::GetAccountByID(accountID, kNewsAccountType);
        return account != nullptr ? std::string(account->GetName().c_str()) : std::string();
    } catch (...) {
        // An account that is gone shows no server.
        return {};
    }
}

std::int32_t EngineSubscriptionNewsgroups::sortID(Group group) const { return engineGroupOf(group)->GetSortID(); }

void EngineSubscriptionNewsgroups::fixSortIDs()
{
    if (CNewsgroupObjectList* groups = fSet.GetNewsgroupList())
        groups->FixSortIDs();
}

void EngineSubscriptionNewsgroups::moveNewsgroup(Group group, std::int32_t sortID)
{
    if (CNewsgroupObjectList* groups = fSet.GetNewsgroupList())
        groups->MoveNewsgroup(engineGroupOf(group), clampedGroupSortID(sortID));
}

void EngineSubscriptionNewsgroups::sortBySortID()
{
    if (CNewsgroupObjectList* groups = fSet.GetNewsgroupList())
        groups->SortBy(0, 0, false);
}

void EngineSubscriptionNewsgroups::deleteNewsgroup(Group group)
{
    CNewsgroupObjectList* groups = fSet.GetNewsgroupList();
    if (groups == nullptr)
        return;
    // The index is checked before anything is touched, so a group the list does not hold leaves
    // the set unmarked. Otherwise the set is marked dirty first and told of the deletion last.
    const ArrayIndexT index = groups->GetObjectIndex(engineGroupOf(group));
    if (index == 0)
        return;
    fSet.SetDirty();
    groups->DeleteObject(index, true);
    fSet.NewsgroupDeleted();
}

void EngineSubscriptionNewsgroups::commit()
{
    // No exception gets out: a failed write is logged with the set's id, and the caller is not
    // told.
    try {
        if (CVarnObjectList* list = fSet.GetList())
            list->CommitChanges(true);
    } catch (...) {
        LogCurrentException("The subscription's newsgroups could not be written", {}, fSet.GetID());
    }
}

int EngineSubscriptionNewsgroups::groupListRowCount(const QObject* source) const
{
    GroupViewController* view = fGroupListOf ? fGroupListOf(source) : nullptr;
    // -1 means no list view or table belongs to source, as opposed to 0 for a table without rows.
    return view != nullptr && view->tableView() != nullptr ? view->tableView()->numberOfRows() : -1;
}

void EngineSubscriptionNewsgroups::addFromGroupList(const QObject* source, const kit::IndexSet& rows,
                                                    std::int32_t sortID)
{
    // The rows are those of the view behind source, not of this table.
    if (GroupViewController* view = fGroupListOf ? fGroupListOf(source) : nullptr)
        view->addGroups(&fSet, &rows, clampedGroupSortID(sortID));
}

}  // namespace varn::ui::groups
