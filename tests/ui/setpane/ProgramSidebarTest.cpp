// The compact sidebar as the program puts it into the browser window, over
// a set list in a data folder of the test's own: it sits in the window's
// sidebar place, joins the progress relay while it shows, follows the
// list pane's newsgroup view, files new archives at the end of the top
// level, and sends the bar's and its commands on.
#include "sets/CGroupSet.h"
#include "sets/SetDoubles.h"
#include "sets/SetListDoubles.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/ProgressRelay.h"
#include "ui/browser/SetProgressView.h"
#include "ui/kit/Sender.h"
#include "ui/kit/WindowController.h"
#include "ui/setpane/BrowserSetPane.h"
#include "ui/setpane/SetPaneButtonBar.h"
#include "ui/setpane/SetProgressAreaView.h"
#include "ui/setpane/SetSidebarController.h"
#include "ui/shell/ShellController.h"
#include "ui/support/ScriptedAlerts.h"

#include <gtest/gtest.h>

namespace varn::ui::setpane {
namespace {

class ProgramSidebar : public varn::test::SetFilesTest {
protected:
    ~ProgramSidebar() override { platform::MainThreadQueue::Shared().EndQuitting(); }
};

TEST_F(ProgramSidebar, TheSidebarComesInWithTheCollapsedPaneAndShowsTheNewsgroupsButton)
{
    varn::test::AddArchiveAt("Top", 22);
    ShellController shell;
    shell.loadBrowserWindow();
    ASSERT_NE(shell.setPane(), nullptr);
    BrowserSetPane& pane = *shell.setPane();
    browser::BrowserController& browser = *shell.browserController();
    SetSidebarController& sidebar = pane.sidebar();
    ASSERT_NE(sidebar.view(), nullptr);
    EXPECT_EQ(sidebar.view()->parentWidget(), browser.sidebarView());
    ASSERT_NE(pane.buttonBar(), nullptr);
    EXPECT_EQ(pane.buttonBar()->parentWidget(), pane.pane().view());

    if (browser.showingSidebar())
        browser.toggleSidebar(kit::Sender::none());
    ASSERT_FALSE(browser.showingSidebar());
    browser.toggleSidebar(kit::Sender::none());
    ASSERT_TRUE(browser.showingSidebar());

    // Progress reaches the sidebar's own rows while it shows.
    browser::ProgressRelay::shared().uploadStarting();
    EXPECT_NE(sidebar.progressAreaController()->getUploadView(), nullptr);

    // The list pane's newsgroup view makes the groups button current.
    pane.display().showGroups();
    EXPECT_EQ(sidebar.highlightedButton(), SetSidebarController::Button::Groups);
    pane.panes().swapGroupsView(false);
    sidebar.initFromSetView();
    EXPECT_EQ(sidebar.highlightedButton(), SetSidebarController::Button::Set);

    browser.toggleSidebar(kit::Sender::none());
    EXPECT_FALSE(browser.showingSidebar());
    browser::ProgressRelay::shared().uploadStarting();
    EXPECT_EQ(sidebar.progressAreaController()->numProgressViews(), 1U);
}

TEST_F(ProgramSidebar, ANewArchiveGoesToTheEndOfTheTopLevelAndIsSelected)
{
    varn::test::AddFolderAt("Folder", 20);
    varn::test::AddArchiveAt("Top", 21);
    ShellController shell;
    shell.loadBrowserWindow();
    BrowserSetPane& pane = *shell.setPane();
    const std::int16_t last = gMessageSets->GetLastSortID();

    test::ScriptedAlerts alerts;
    alerts.answer(kit::kAlertFirstButtonReturn, false, "Photos");
    pane.sidebar().perform("newItem:", kit::Sender::menuItem(1));
    CMessageSetBase* made = nullptr;
    for (ArrayIndexT i = 1; i <= gMessageSets->GetCount(); ++i)
        if (CMessageSetBase* set = gMessageSets->GetSet(i); set != nullptr && std::string(set->GetSetName().c_str()) == "Photos")
            made = set;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), kSetTypeArchive);
    std::int16_t sortID = 0;
    std::int32_t parent = -1;
    made->getValue(kPropSortID, 'shor', &sortID, sizeof sortID);
    made->getValue(kPropParentID, 'long', &parent, sizeof parent);
    EXPECT_EQ(sortID, last);
    EXPECT_EQ(parent, 0);
    EXPECT_EQ(pane.pane().selectedSet(), static_cast<const void*>(made));
}

}  // namespace
}  // namespace varn::ui::setpane
