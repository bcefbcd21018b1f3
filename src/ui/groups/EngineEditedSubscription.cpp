/*
 * Carries the editor's reads and writes straight to one live CNewsSet, so a setter acts on the set
 * at once and nothing is buffered here. Single values pass through typed property calls, while
 * filing, committing and discarding go through the list the set points to. That pointer can be
 * there before the list holds the set, and this difference tells a new subscription from a stored
 * one. The maker at the end joins this adapter, the newsgroup source and the add-groups sheet to
 * an editor.
 */
#include "ui/groups/EngineEditedSubscription.h"

#include "app/engine/UpdateScheduleManager.h"
#include "headers/HeaderMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "store/CAliasObject.h"
#include "subjects/PartInfo.h"
#include "ui/groups/AddGroupsSheet.h"
#include "ui/groups/EditSubscriptionController.h"
#include "ui/groups/EngineSubscriptionNewsgroups.h"
#include "ui/groups/GroupViewController.h"

namespace varn::ui::groups {

std::string EngineEditedSubscription::name() const
{
    return std::string(fSet->GetSetName().c_str());
}

void EngineEditedSubscription::setName(const std::string& name)
{
    fSet->setValue(kPropSetName, 'cstr', name.c_str());
}

std::int16_t EngineEditedSubscription::shortValue(std::uint32_t key) const
{
    // The type code fixes the buffer's width: 'shor' goes with 16 bits, and 'long' below with 32
    // even where a C++ long has 64. Starting from 0 gives a defined answer if getValue writes
    // nothing.
    std::int16_t value = 0;
    fSet->getValue(key, 'shor', &value, sizeof value);
    return value;
}

void EngineEditedSubscription::setShort(std::uint32_t key, std::int16_t value)
{
    fSet->setValue(key, 'shor', &value);
}

std::int32_t EngineEditedSubscription::longValue(std::uint32_t key) const
{
    std::int32_t value = 0;
    fSet->getValue(key, 'long', &value, sizeof value);
    return value;
}

void EngineEditedSubscription::setLong(std::uint32_t key, std::int32_t value)
{
    fSet->setValue(key, 'long', &value);
}

bool EngineEditedSubscription::boolValue(std::uint32_t key) const
{
    bool value = false;
    fSet->getValue(key, 'bool', &value, sizeof value);
    return value;
}

void EngineEditedSubscription::setBool(std::uint32_t key, bool value)
{
    fSet->setValue(key, 'bool', &value);
}

bool EngineEditedSubscription::hasSetList() const
{
    return fSet->GetList() != nullptr;
}

bool EngineEditedSubscription::stored() const
{
    CVarnObjectList* list = fSet->GetList();
    // Positions count from 1, so 0 means the list does not hold the set, even though the set
    // already points to it.
    return list != nullptr && list->GetObjectIndex(fSet) != 0;
}

void EngineEditedSubscription::markChanged()
{
    fSet->SetDirty();
}

void EngineEditedSubscription::renameFiles()
{
    try {
        // The call takes no name, so setName has to run first.
        fSet->RenameDatabases();
    } catch (...) {
        // The files keep their names; the set still finds them.
    }
}

void EngineEditedSubscription::chooseFileNameIfNone()
{
    char base[256] = {};
    fSet->getValue(kPropFileBaseName, 'cstr', base, sizeof base);
    if (base[0] != '\0')
        return;
    try {
        fSet->DetermineFileNameX();
    } catch (...) {
        // Chosen again when the set is first opened.
    }
}

int EngineEditedSubscription::newsgroupCount() const
{
    return fSet->GetNewsGroupCount();
}

bool EngineEditedSubscription::hasBinariesGroup() const
{
    for (const std::string& name : newsgroupNames())
        if (IsBinariesGroup(name.c_str()))
            return true;
    return false;
}

std::vector<std::string> EngineEditedSubscription::newsgroupNames() const
{
    std::vector<std::string> names;
    CNewsgroupObjectList* groups = fSet->GetNewsgroupList();
    if (groups == nullptr)
        return names;
    // Runs from 1 to the count inclusive. An empty slot is skipped, so the result can be shorter
    // than newsgroupCount.
    for (ArrayIndexT i = 1; i <= fSet->GetNewsGroupCount(); ++i)
        if (CNewsgroupObject* group = groups->GetGroup(i))
            names.emplace_back(group->GetName().c_str());
    return names;
}

void EngineEditedSubscription::commitStored()
{
    if (CVarnObjectList* list = fSet->GetList())
        list->CommitChanges(true);
}

std::int64_t EngineEditedSubscription::fileNew(std::int64_t proposedSortID, std::int64_t proposedParentID)
{
    // Used without a null check: hasSetList must be true before a subscription is filed.
    auto* list = static_cast<CMessageSetList*>(fSet->GetList());
    list->BeginAddingObjects();
    try {
        list->AddObject(fSet);
    } catch (...) {
        // Ends the adding on the failure path too, then passes the error on before any move or
        // parent is set.
        list->EndAddingObjects();
        throw;
    }
    list->EndAddingObjects();
    // MoveSet takes 16 bits, so a larger proposal is capped: 40000 becomes 32767. With -1 the set
    // stays where it was appended and -1 is returned.
    if (proposedSortID >= 0)
        proposedSortID = list->MoveSet(fSet, static_cast<std::int16_t>(std::min<std::int64_t>(proposedSortID, INT16_MAX)));
    if (proposedParentID >= 0) {
        const auto parent = static_cast<std::int32_t>(proposedParentID);
        fSet->setValue(kPropParentID, 'long', &parent);
    }
    // Opened only for the side effect of creating the files, and released at once. A failure does
    // not undo the filing, as the list already holds the set.
    try {
        SMessageSetOpen open(fSet);
    } catch (...) {
        // The files are made when the set is next opened.
    }
    return proposedSortID;
}

void EngineEditedSubscription::savedAndShown()
{
    // Counts are brought up to date before the list is told and the set selected.
    fSet->RecalculateCounts();
    fSet->SyncObjectCount();
    if (auto* list = static_cast<CMessageSetList*>(fSet->GetList())) {
        list->DataChangedNoCommit();
        list->SelectObject(fSet, false);
    }
}

void EngineEditedSubscription::scheduleUpdates(int minutes)
{
    UpdateScheduleManager::sharedUpdateScheduleManager().scheduleUpdates(minutes);
}

void EngineEditedSubscription::updateIdentity()
{
    try {
        fSet->UpdateAlias();
    } catch (...) {
        // Without identities the subscription keeps its value.
    }
}

std::vector<IdentityItem> EngineEditedSubscription::identities() const
{
    std::vector<IdentityItem> items;
    CAliasObjectList* list = CAliasObjectList::GetAliasList();
    if (list == nullptr)
        return items;
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        CVarnObject* alias = list->GetObject(i);
        if (alias == nullptr)
            continue;
        char name[256] = {};
        alias->getValue(kPropName, 'cstr', name, sizeof name);
        items.push_back({alias->GetID(), std::string(name)});
    }
    return items;
}

std::int16_t EngineEditedSubscription::rememberedHeight() const
{
    return fSet->GetEditFrameHeight();
}

void EngineEditedSubscription::discardUnsaved()
{
    if (DiscardUnfiledSubscription(fSet))
        fSet = nullptr;
}

// Frees a set only while it points to a list that does not yet hold it. A null set, one without a
// list or one already filed is left alone and gives false, so a saved subscription survives this
// call. After true the pointer is dead and the caller must drop it, as discardUnsaved does.
bool DiscardUnfiledSubscription(CNewsSet* set)
{
    CVarnObjectList* list = set != nullptr ? set->GetList() : nullptr;
    if (list == nullptr || list->GetObjectIndex(set) != 0)
        return false;
    list->DeallocateVarnObject(set);
    return true;
}

EditSubscriptionController* MakeEngineSubscriptionEditor(UserDefaults& defaults, const void* set,
                                                         std::int64_t proposedSortID,
                                                         std::int64_t proposedParentID,
                                                         const EditorNewsgroupParts& parts)
{
    auto* editor = new EditSubscriptionController(defaults);
    editor->setProposedSortID(proposedSortID);
    editor->setProposedParentID(proposedParentID);
    // The untyped pointer must be exactly a CNewsSet pointer, and to a set that may be modified,
    // since the editor writes to it.
    auto* news = const_cast<CNewsSet*>(static_cast<const CNewsSet*>(set));
    editor->setSubscription(std::make_unique<EngineEditedSubscription>(news));
    if (news == nullptr)
        return editor;
    editor->setNewsgroups(std::make_unique<EngineSubscriptionNewsgroups>(*news, parts.groupListOf));
    if (parts.browserWindow)
        editor->setBrowserWindow(parts.browserWindow());
    // The world is asked for each time a sheet is made, unlike the browser window, which is
    // fetched once above. The defaults are held by reference and the set by plain pointer, so both
    // must still exist when the maker runs.
    if (parts.world)
        editor->setAddGroupsMaker([&defaults, news, world = parts.world](QWidget* parent) -> AddGroupWindowController* {
            GroupsWorld* groups = world();
            if (groups == nullptr)
                return nullptr;
            return new AddGroupWindowController(new GroupViewController(*groups, defaults), news, parent);
        });
    return editor;
}

}  // namespace varn::ui::groups
