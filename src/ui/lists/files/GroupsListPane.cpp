/*
 * Passes the files pane's calls on to the newsgroup view for as long as that view exists. The view
 * is held by a QPointer, which turns null when its parent widget destroys it; from then on the
 * calls do nothing and the two getters return null.
 */
#include "ui/lists/files/GroupsListPane.h"

#include "ui/groups/GroupViewController.h"

namespace varn::ui::groups {

GroupsListPane::GroupsListPane(GroupViewController* view) : fView(view) {}

GroupsListPane::~GroupsListPane() = default;

QWidget* GroupsListPane::view() { return fView.data(); }

void GroupsListPane::groupsWillBeDisplayed()
{
    if (fView)
        fView->groupsWillBeDisplayed();
}

void GroupsListPane::groupsAreDisplayed()
{
    if (fView)
        fView->groupsAreDisplayed();
}

void GroupsListPane::groupsNoLongerNeeded()
{
    if (fView)
        fView->groupsNoLongerNeeded();
}

void GroupsListPane::focusSearchField()
{
    if (fView)
        fView->focusSearchField();
}

void GroupsListPane::askRetrieveIfNoGroups()
{
    if (fView)
        fView->askRetrieveIfNoGroups();
}

void GroupsListPane::deleteSelections()
{
    if (fView)
        fView->deleteSelections();
}

kit::Responder* GroupsListPane::listEvents()
{
    return fView ? &fView->listEvents() : nullptr;
}

}  // namespace varn::ui::groups
