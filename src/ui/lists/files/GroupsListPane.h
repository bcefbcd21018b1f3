// The newsgroup view as the files pane hosts it in the list pane.
#pragma once

#include "ui/groups/GroupViewController.h"
#include "ui/lists/files/FilesPaneHost.h"

#include <QPointer>

namespace varn::ui::groups {


class GroupsListPane final : public FilesPaneGroups {
public:
    // The view belongs to its parent widget (the window); the pane only
    // passes calls on while the view lives.
    explicit GroupsListPane(GroupViewController* view);
    ~GroupsListPane() override;

    QWidget* view() override;
    void groupsWillBeDisplayed() override;
    void groupsAreDisplayed() override;
    void groupsNoLongerNeeded() override;
    void focusSearchField() override;
    void askRetrieveIfNoGroups() override;
    void deleteSelections() override;
    kit::Responder* listEvents() override;

    GroupViewController* controller() const { return fView.data(); }

private:
    QPointer<GroupViewController> fView;
};

}  // namespace varn::ui::groups
