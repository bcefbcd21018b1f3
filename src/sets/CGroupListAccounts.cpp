// The group lists of the accounts (the program-wide tables), their files'
// names and moves, and subscribing from them.
#include "sets/CGroupList.h"

#include "headers/HeaderTypes.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/CReferenceObjectList.h"
#include "store/TReadWriteMutex.h"
#include "store/UserDataFiles.h"
#include "subjects/PartInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif
#include <sys/syscall.h>

namespace varn {

namespace {

// The three lists of one news account.  The tables grow with the accounts.
struct AccountLists {
    CAccountObject* account = nullptr;
    std::unique_ptr<CGroupList> full;
    std::unique_ptr<CGroupList> fresh;
    std::unique_ptr<CGroupList> subscribed;
};

// Guards the table itself (entries are added and removed under it); the
// lists are used outside it.  Nothing else is taken while it is held.
TMutex& TablesMutex()
{
    static TMutex mutex;
    return mutex;
}

std::vector<AccountLists>& Tables()
{
    static std::vector<AccountLists> tables;
    return tables;
}

GroupListObserver*& AppController()
{
    static GroupListObserver* controller = nullptr;
    return controller;
}

std::string AccountName(const CAccountObject* account)
{
    char name[1024] = {};
    if (account == nullptr || !account->getValue(kPropName, 'cstr', name, sizeof name))
        return {};
    return name;
}

CGroupList* ListOf(const CAccountObject* account, std::unique_ptr<CGroupList> AccountLists::*member)
{
    std::lock_guard lock(TablesMutex());
    for (const AccountLists& entry : Tables())
        if (entry.account == account)
            return (entry.*member).get();
    return nullptr;
}

CGroupList* ListAt(std::size_t index, std::unique_ptr<CGroupList> AccountLists::*member)
{
    std::lock_guard lock(TablesMutex());
    return index < Tables().size() ? (Tables()[index].*member).get() : nullptr;
}

std::vector<CGroupList*> AllLists(std::unique_ptr<CGroupList> AccountLists::*member)
{
    std::lock_guard lock(TablesMutex());
    std::vector<CGroupList*> lists;
    lists.reserve(Tables().size());
    for (const AccountLists& entry : Tables())
        lists.push_back((entry.*member).get());
    return lists;
}

// Renames without replacing an existing file; EEXIST when the target
// exists.  File systems without the no-replace rename use a hard link.
int MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
#if defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

int RandomNumber()
{
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(1, 999999)(generator);
}

void MakeLists(CAccountObject* account)
{
    AccountLists entry;
    entry.account = account;
    const std::string name = AccountName(account);
    const std::filesystem::path folder = DataSubfolder(kGroupsFolderName);
    entry.full = std::make_unique<CGroupList>(CGroupList::kFullList, account);
    entry.fresh = std::make_unique<CGroupList>(CGroupList::kNewGroups, account);
    entry.subscribed = std::make_unique<CGroupList>(CGroupList::kSubscribed, account);
    for (CGroupList* list : {entry.full.get(), entry.fresh.get()}) {
        const std::string fileName = CGroupList::FileNameFor(name, list->GetKind());
        list->Init(folder.empty() ? std::filesystem::path() : folder / fileName);
        list->SetFileName(fileName);
    }
    std::lock_guard lock(TablesMutex());
    auto& tables = Tables();
    if (std::none_of(tables.begin(), tables.end(), [account](const AccountLists& e) { return e.account == account; }))
        tables.push_back(std::move(entry));
}

}  // namespace

// ---------------------------------------------------------------------------
// The tables

std::filesystem::path CGroupList::GroupsFolder()
{
    return DataSubfolder(kGroupsFolderName);
}

void CGroupList::InitGroupLists()
{
    CAccountObjectList* accounts = CAccountObject::GetAccountList();
    if (accounts == nullptr)
        throw OSErr(kNilPointerErr);
    DisposeAllLists();
    std::vector<CAccountObject*> news;
    {
        SReadLock lock(accounts->getReadWriteMutex());
        for (ArrayIndexT i = 1; i <= accounts->GetCount(); ++i) {
            auto* account = static_cast<CAccountObject*>(accounts->GetObject(i));
            if (account != nullptr && account->GetAccountType() == kNewsAccountType)
                news.push_back(account);
        }
    }
    for (CAccountObject* account : news)
        MakeLists(account);
    accounts->SetGroupListMaker(&CGroupList::NewListForAccount);
}

void CGroupList::NewListForAccount(CAccountObject* account)
{
    if (account == nullptr || account->GetAccountType() != kNewsAccountType || GetGroupList(account) != nullptr)
        return;
    MakeLists(account);
}

void CGroupList::AccountGoingAway(CAccountObject* account)
{
    if (GroupListObserver* controller = GetAppController())
        controller->allGroupsWillClearForAccount(account);
}

void CGroupList::DeleteListForAccount(CAccountObject* account)
{
    AccountLists removed;
    {
        std::lock_guard lock(TablesMutex());
        auto& tables = Tables();
        auto found =
            std::find_if(tables.begin(), tables.end(), [account](const AccountLists& e) { return e.account == account; });
        if (found == tables.end())
            return;
        removed = std::move(*found);
        tables.erase(found);
    }
    for (CGroupList* list : {removed.full.get(), removed.fresh.get()}) {
        // The lines go with the file: nothing is written first.
        list->DisposeQuietly();
        list->fChanged = false;
        if (!list->fFile.empty()) {
            std::error_code error;
            std::filesystem::remove(list->fFile, error);
            platform::SyncFolder(list->fFile.parent_path());
        }
    }
    removed = AccountLists();
    if (GroupListObserver* controller = GetAppController())
        controller->allGroupsClearedForAccount(account);
}

void CGroupList::UpdateFileNameForAccount(CAccountObject* account)
{
    for (CGroupList* list : {GetGroupList(account), GetNewGroupsList(account)})
        if (list != nullptr)
            list->RenameFile();
}

void CGroupList::DisposeAllLists()
{
    std::vector<AccountLists> old;
    {
        std::lock_guard lock(TablesMutex());
        old.swap(Tables());
    }
    old.clear();
}

CGroupList* CGroupList::GetGroupList(const CAccountObject* account)
{
    return ListOf(account, &AccountLists::full);
}

CGroupList* CGroupList::GetNewGroupsList(const CAccountObject* account)
{
    return ListOf(account, &AccountLists::fresh);
}

CGroupList* CGroupList::GetSubscribedGroupsList(const CAccountObject* account)
{
    return ListOf(account, &AccountLists::subscribed);
}

CGroupList* CGroupList::GetGroupList(std::size_t index)
{
    return ListAt(index, &AccountLists::full);
}

CGroupList* CGroupList::GetNewGroupsList(std::size_t index)
{
    return ListAt(index, &AccountLists::fresh);
}

CGroupList* CGroupList::GetSubscribedGroupsList(std::size_t index)
{
    return ListAt(index, &AccountLists::subscribed);
}

std::size_t CGroupList::GetNumGroupLists()
{
    std::lock_guard lock(TablesMutex());
    return Tables().size();
}

bool CGroupList::GroupNameExists(const char* name, const CAccountObject* account)
{
    CGroupList* list = GetGroupList(account);
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    return name != nullptr && list->GroupExists(name);
}

void CGroupList::UpdateSubscribedList(const CAccountObject* account)
{
    std::vector<CGroupList*> lists;
    if (account != nullptr) {
        if (CGroupList* list = GetSubscribedGroupsList(account))
            lists.push_back(list);
    } else {
        lists = AllLists(&AccountLists::subscribed);
    }
    for (CGroupList* list : lists) {
        try {
            list->DisposeQuietly();
            list->GenerateSubscribedIfNecessary();
        } catch (...) {
            // The list is made again when it is next shown.
        }
    }
}

void CGroupList::SetAppController(GroupListObserver* controller)
{
    AppController() = controller;
}

GroupListObserver* CGroupList::GetAppController()
{
    return AppController();
}

// ---------------------------------------------------------------------------
// Moving the file with its account's name

void CGroupList::RenameFile()
{
    if (fFile.empty() || fAccount == nullptr)
        return;
    const std::filesystem::path folder = GroupsFolder();
    std::error_code error;
    if (folder.empty() || !std::filesystem::exists(fFile, error))
        return;
    const std::string newName = FileNameFor(AccountName(fAccount), fKind);
    if (newName == fFileName)
        return;
    const std::filesystem::path target = folder / newName;
    // Taking another file: the lines in memory go back to the old one first.
    auto takeExisting = [&] {
        SaveChanges();
        FreeArray();
        fChanged = false;
        fFileName = newName;
        Init(target);
    };
    if (std::filesystem::exists(target, error)) {
        // A list file of that name is already there: the list takes it.
        takeExisting();
        return;
    }
    // The lines in memory belong to the old file: written before it moves.
    SaveChanges();
    const std::filesystem::path from = fFile;
    if (fMoveHook)
        fMoveHook(from, target);
    int result = MoveNoReplace(from, target);
    if (result == EEXIST) {
        // The target appeared after the check: the file goes through a
        // temporary name, and when the target is still there the list takes
        // it and its own file returns to where it was.
        char temporaryName[1200];
        std::snprintf(temporaryName, sizeof temporaryName, "%s_temp_rename_%d", newName.c_str(), RandomNumber());
        const std::filesystem::path temporary = folder / temporaryName;
        if (fMoveHook)
            fMoveHook(from, temporary);
        if (MoveNoReplace(from, temporary) != 0)
            return;
        if (fMoveHook)
            fMoveHook(temporary, target);
        result = MoveNoReplace(temporary, target);
        if (result != 0) {
            MoveNoReplace(temporary, from);
            if (result == EEXIST)
                takeExisting();
            return;
        }
    } else if (result != 0) {
        return;
    }
    platform::SyncFolder(folder);
    fFileName = newName;
    Init(target);
}

// ---------------------------------------------------------------------------
// Subscribing

bool CGroupList::VerifyNotSubscribed(const char* name) const
{
    if (gMessageSets == nullptr || fAccount == nullptr)
        return true;
    return gMessageSets->GetGroup(name, fAccount->GetID(), false) == nullptr;
}

void CGroupList::RevealSubscribedGroup(const char* name, std::int32_t accountID) const
{
    if (accountID == 0 || gMessageSets == nullptr)
        return;
    if (CNewsSet* set = gMessageSets->GetSetForGroup(name, accountID, false)) {
        gMessageSets->RevealSet(set, false);
        gMessageSets->SelectObject(set);
    }
}

void CGroupList::GenerateSubscribedIfNecessary()
{
    if (fKind != kSubscribed || fArray)
        return;
    if (CGroupList* full = GetGroupList(fAccount); full != nullptr && full->IsRetrieving())
        return;
    GenerateSubscribedGroupList();
}

void CGroupList::GenerateSubscribedGroupList()
{
    if (fKind != kSubscribed)
        return;
    CGroupList* full = GetGroupList(fAccount);
    const CGroupArray* fullLines = full != nullptr ? full->ReadableArray() : nullptr;
    if (fullLines != nullptr && fullLines->GetCount() == 0)
        fullLines = nullptr;
    FreeArray();
    fArray = std::make_unique<CGroupArray>(false);
    if (gMessageSets == nullptr || fAccount == nullptr)
        return;
    const std::int32_t accountID = fAccount->GetID();
    for (ArrayIndexT i = 1; i <= gMessageSets->GetCount(); ++i) {
        CMessageSetBase* member = gMessageSets->GetSet(i);
        if (member == nullptr || member->GetType() != kSetTypeSubscription)
            continue;
        auto* set = dynamic_cast<CNewsSet*>(member);
        CNewsgroupObjectList* groups = set != nullptr ? set->GetNewsgroupList() : nullptr;
        if (groups == nullptr)
            continue;
        for (ArrayIndexT j = 1; j <= groups->GetCount(); ++j) {
            CNewsgroupObject* group = groups->GetGroup(j);
            if (group == nullptr || group->GetAccountID() != accountID)
                continue;
            const std::string name = group->GetGroupName();
            const ArrayIndexT index = fullLines != nullptr ? fullLines->GetIndexOfGroup(name) : 0;
            if (index != 0) {
                const std::string_view line = fullLines->Line(index);
                AppendGroup(line.data(), std::uint32_t(line.size()));
            } else {
                const std::string line = name + " 0 y\r";
                AppendGroup(line.data(), std::uint32_t(line.size()));
            }
        }
    }
}

CNewsSet* CGroupList::Subscribe(const char* name, bool allAccounts, bool addToSetList)
{
    CMessageSetList* list = gMessageSets;
    if (name == nullptr || *name == '\0' || list == nullptr)
        throw OSErr(kNilPointerErr);
    auto* set = new (list) CNewsSet(list);
    try {
        set->SetType(kSetTypeSubscription);
        set->SetID(list->GetNewID());
        try {
            const std::int32_t identity = CAliasObjectList::GetDefaultAliasID();
            if (identity != 0)
                set->setValue(kPropIdentityID, 'long', &identity);
        } catch (OSErr) {
            // Without identities the subscription uses none.
        }
        const std::int16_t sortID = list->GetLastSortID();
        set->setValue(kPropSortID, 'shor', &sortID);
        set->setValue(kPropSetName, 'cstr', name);
        const char* badgeKey = IsBinariesGroup(name) ? "BinarySetBadgeType" : "TextSetBadgeType";
        const auto badge = std::int16_t(platform::UserDefaultsStore::Standard().IntegerForKey(badgeKey));
        set->setValue(kPropCountDisplayType, 'shor', &badge);
        try {
            set->DetermineFileNameX();
        } catch (...) {
            // The name is chosen again when the set is first opened.
        }
        if (allAccounts) {
            SubscribeAll(set, name);
        } else {
            CNewsgroupObjectList* groups = set->GetNewsgroupList();
            if (groups == nullptr || fAccount == nullptr)
                throw OSErr(kNilPointerErr);
            auto* group = static_cast<CNewsgroupObject*>(groups->NewObject());
            const std::int32_t setID = set->GetID();
            const std::int32_t accountID = fAccount->GetID();
            group->setValue(kPropGroupSetID, 'long', &setID);
            group->setValue(kPropNewsgroupName, 'cstr', name);
            group->setValue(kPropGroupAccount, 'long', &accountID);
            group->SetSortID(groups->GetNextSortID());
            set->AddNewsgroup(group, false);
        }
        if (addToSetList) {
            list->BeginAddingObjects();
            try {
                list->AddObject(set);
            } catch (...) {
                list->EndAddingObjects();
                throw;
            }
            list->EndAddingObjects();
        }
    } catch (...) {
        if (list->GetObjectIndex(set) == 0)
            list->DeallocateVarnObject(set);
        throw;
    }
    if (addToSetList) {
        list->DataChangedNoCommit();
        list->SelectObject(set);
    }
    UpdateSubscribedList(allAccounts ? nullptr : fAccount);
    return set;
}

void CGroupList::SubscribeAll(CNewsSet* subscription, const char* name)
{
    if (subscription == nullptr || name == nullptr)
        throw OSErr(kNilPointerErr);
    for (CGroupList* full : AllLists(&AccountLists::full)) {
        const bool wasLoaded = full->IsLoaded();
        try {
            if (full->GroupExists(name) && full->VerifyNotSubscribed(name) &&
                subscription->GetGroupByNameAndAccount(name, full->fAccount ? full->fAccount->GetID() : 0) == nullptr)
                full->Subscribe(subscription, name, -1, false);
        } catch (...) {
            // That account is left out; the others go on.
        }
        if (!wasLoaded)
            full->DisposeIfNecessary();
    }
}

CNewsgroupObject* CGroupList::Subscribe(CNewsSet* subscription, const char* name, std::int16_t sortID, bool refresh)
{
    if (gMessageSets == nullptr || subscription == nullptr || subscription->GetNewsgroupList() == nullptr ||
        name == nullptr)
        throw OSErr(kNilPointerErr);
    CNewsgroupObjectList* groups = subscription->GetNewsgroupList();
    auto* group = static_cast<CNewsgroupObject*>(groups->NewObject());
    const std::int32_t setID = subscription->GetID();
    const std::int32_t accountID = fAccount != nullptr ? fAccount->GetID() : 0;
    group->setValue(kPropGroupSetID, 'long', &setID);
    group->setValue(kPropNewsgroupName, 'cstr', name);
    group->setValue(kPropGroupAccount, 'long', &accountID);
    if (sortID >= 1) {
        groups->ClearSortID(sortID, -1, -1);
        group->SetSortID(sortID);
    } else {
        group->SetSortID(groups->GetNextSortID());
    }
    subscription->AddNewsgroup(group, false);
    if (refresh) {
        gMessageSets->CommitChanges(false);
        gMessageSets->RefreshObject(subscription);
    }
    UpdateSubscribedList(fAccount);
    return group;
}

}  // namespace varn
