// The editor's subscription over the program's CNewsSet and set list.
// Main thread.  A new subscription (not in the set list yet) is owned by
// this object until it is filed; discardUnsaved deletes it.
#pragma once

#include "ui/groups/EditedSubscription.h"

#include <functional>

class QObject;
class QWidget;

namespace varn {
class CNewsSet;
}

namespace varn::ui {
class UserDefaults;
}

namespace varn::ui::groups {

class EditSubscriptionController;
class GroupViewController;
class GroupsWorld;

// What the editor's newsgroup table and add-groups sheet need of the
// program: the world the sheet's own newsgroup view runs over (no sheet
// without one), the newsgroup list view a drag comes from, and the browser
// window a popover's sheet goes on.
struct EditorNewsgroupParts {
    std::function<GroupsWorld*()> world;
    std::function<GroupViewController*(const QObject* source)> groupListOf;
    std::function<QWidget*()> browserWindow;
};

class EngineEditedSubscription final : public EditedSubscription {
public:
    explicit EngineEditedSubscription(CNewsSet* set) : fSet(set) {}

    CNewsSet* set() const { return fSet; }

    std::string name() const override;
    void setName(const std::string& name) override;
    std::int16_t shortValue(std::uint32_t key) const override;
    void setShort(std::uint32_t key, std::int16_t value) override;
    std::int32_t longValue(std::uint32_t key) const override;
    void setLong(std::uint32_t key, std::int32_t value) override;
    bool boolValue(std::uint32_t key) const override;
    void setBool(std::uint32_t key, bool value) override;
    bool hasSetList() const override;
    bool stored() const override;
    void markChanged() override;
    void renameFiles() override;
    void chooseFileNameIfNone() override;
    int newsgroupCount() const override;
    bool hasBinariesGroup() const override;
    std::vector<std::string> newsgroupNames() const override;
    void commitStored() override;
    std::int64_t fileNew(std::int64_t proposedSortID, std::int64_t proposedParentID) override;
    void savedAndShown() override;
    void scheduleUpdates(int minutes) override;
    void updateIdentity() override;
    std::vector<IdentityItem> identities() const override;
    std::int16_t rememberedHeight() const override;
    void discardUnsaved() override;

private:
    CNewsSet* fSet;
};

// Deletes a subscription the set list does not hold (one made and never
// filed); a filed one is left alone.  True when it was deleted.
bool DiscardUnfiledSubscription(CNewsSet* set);

// An editor over the program's set: the sets list's CNewsSet given as the
// set pane's opaque set, its newsgroups in the table.
EditSubscriptionController* MakeEngineSubscriptionEditor(UserDefaults& defaults, const void* set,
                                                         std::int64_t proposedSortID,
                                                         std::int64_t proposedParentID,
                                                         const EditorNewsgroupParts& parts = {});

}  // namespace varn::ui::groups
