// The newsgroup view's world over the program's accounts, group lists and
// network manager.  The browser window's parts (opening the editor,
// showing the preferences, which view the list pane shows) are callbacks
// the program installs.  Main thread.
#pragma once

#include "ui/groups/GroupsWorld.h"

#include <functional>

namespace varn::ui::groups {

class EngineGroupsWorld : public GroupsWorld {
public:
    std::vector<GroupAccount> accounts() const override;
    CGroupList* list(std::int32_t accountID, std::int16_t kind) const override;
    CGroupList* firstList(std::int16_t kind) const override;
    bool canReadNews(std::int32_t accountID) const override;
    void showServerPreferences() override;
    void scheduleGroupListTask(CGroupList* list, bool fullList, ProgramDate since) override;
    void editNewSubscription(CNewsSet* set) override;
    void revealSubscription(CGroupList* list, const std::string& name) override;
    bool listPaneShowsGroups() const override;

    std::function<void()> onShowServerPreferences;
    std::function<void(CNewsSet*)> onEditNewSubscription;
    std::function<bool()> onListPaneShowsGroups;
};

}  // namespace varn::ui::groups
