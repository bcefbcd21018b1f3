/*
 * Hosts one group view as the whole content of its own window and passes the window's showing and
 * closing on to it, keeping no group state itself.
 */
#include "ui/groups/GroupWindowController.h"

#include "ui/groups/GroupTableView.h"
#include "ui/groups/GroupViewController.h"

namespace varn::ui::groups {

GroupWindowController::GroupWindowController(GroupsWorld& world, UserDefaults& defaults, QWidget* parent)
    : kit::WindowController(parent)
{
    setObjectName(QStringLiteral("GroupWindow"));
    setWindowTitle(tr("Newsgroups"));
    resize(560, 520);
    // The window is the view's Qt parent and deletes it, so fView is a plain borrowed pointer.
    fView = new GroupViewController(world, defaults, this);
    setCentralWidget(fView);
    setFrameAutosaveName(QStringLiteral("GroupWindow"));
    fView->tableView()->setFocus();
}

GroupWindowController::~GroupWindowController() = default;

void GroupWindowController::groupsWillBeDisplayed()
{
    fView->groupsWillBeDisplayed();
    fView->reloadData();
    fView->groupsAreDisplayed();
    fView->askRetrieveIfNoGroups();
}

void GroupWindowController::windowWillClose()
{
    fView->groupsNoLongerNeeded();
}

}  // namespace varn::ui::groups
