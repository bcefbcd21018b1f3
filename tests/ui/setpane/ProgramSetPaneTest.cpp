// The set pane as the program puts it into its window, over a set list in a
// data folder of the test's own: the window's left pane is the set pane
// with the set list's rows, selecting a set shows it and titles the
// window, a large set loads in the background and is shown when its load
// ends (update code 25), the shown set is stored and selected again by the
// next window, progress records reach the progress area at the pane's
// foot, and the newsgroups show in the list pane or, kept apart, in a
// window of their own.
#include "foundation/UThreadUIUpdate.h"
#include "platform/NotificationCenter.h"
#include "sets/SetDoubles.h"
#include "sets/SetListDoubles.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/SetProgressView.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/WindowController.h"
#include "ui/setpane/BrowserSetPane.h"
#include "ui/setpane/SetProgressAreaView.h"
#include "ui/setpane/SetTableView.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/groups/GroupViewController.h"
#include "ui/groups/GroupWindowController.h"
#include "ui/lists/files/HeaderViewController.h"
#include "ui/prefs/PrefsController.h"
#include "ui/prefs/TransferPrefsController.h"
#include "ui/shell/ShellWindows.h"
#include "ui/shell/MenuProbe.h"
#include "ui/shell/ShellController.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QApplication>
#include <QCoreApplication>
#include <QMenuBar>
#include <QTest>

namespace varn::ui::setpane {
namespace {

class ProgramSetPane : public varn::test::SetFilesTest {
protected:
    ~ProgramSetPane() override { platform::MainThreadQueue::Shared().EndQuitting(); }

    static QString TitleOf(ShellController& shell) { return shell.browserWindow()->windowTitle(); }
    static BrowserSetPane& PaneOf(ShellController& shell)
    {
        EXPECT_NE(shell.setPane(), nullptr);
        return *shell.setPane();
    }
};

TEST_F(ProgramSetPane, TheWindowShowsTheSetListAndASelectedSetTitlesIt)
{
    CGroupSet* folder = varn::test::AddFolderAt("Folder", 20);
    CMessageSet* inside = varn::test::AddArchiveAt("Inside", 21, folder->GetID());
    CMessageSet* top = varn::test::AddArchiveAt("Top", 22);

    ShellController shell;
    shell.loadBrowserWindow();
    BrowserSetPane& pane = PaneOf(shell);
    browser::BrowserController& browser = *shell.browserController();
    EXPECT_EQ(browser.browserSplitView()->widget(0), pane.pane().view());
    EXPECT_EQ(browser.lists().setTable, pane.pane().tableView());

    SetTableView& table = *pane.pane().tableView();
    ASSERT_EQ(table.numberOfRows(), 3);
    EXPECT_EQ(table.itemAtRow(0), folder);
    EXPECT_EQ(table.itemAtRow(1), inside);
    EXPECT_EQ(table.itemAtRow(2), top);
    // Nothing stored: the first set is selected and names the window.
    ASSERT_NE(pane.pane().selectedSet(), nullptr);
    const std::string firstName =
        static_cast<const CMessageSetBase*>(pane.pane().selectedSet())->GetSetName().c_str();
    EXPECT_EQ(TitleOf(shell), QString::fromStdString(firstName));

    pane.pane().selectSetID(top->GetID());
    EXPECT_EQ(TitleOf(shell), "Top");
    EXPECT_EQ(browser.displayedSet(), top);
    pane.pane().selectSetID(folder->GetID());
    EXPECT_EQ(TitleOf(shell), "Folder");
    EXPECT_EQ(browser.displayedSet(), nullptr);
    pane.pane().selectSetID(inside->GetID());
    EXPECT_EQ(TitleOf(shell), "Inside");

}

TEST_F(ProgramSetPane, TheMainMenusSetItemsAreTitledForTheSetTheyActOn)
{
    CGroupSet* folder = varn::test::AddFolderAt("Folder", 20);
    CMessageSet* inside = varn::test::AddArchiveAt("Inside", 21, folder->GetID());

    ShellController shell;
    shell.showBrowserWindow();
    kit::WindowController* window = shell.browserWindow();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    shelltest::MenuProbe probe(*window->menuBar());
    SetTableView& table = *PaneOf(shell).pane().tableView();

    table.selectRowIndexes(kit::IndexSet(table.rowForItem(folder)), false);
    const shelltest::ProbedItem remove = probe.item("deleteSet:");
    EXPECT_TRUE(remove.enabled);
    EXPECT_EQ(remove.title, QStringLiteral("Delete Folder..."));
    EXPECT_EQ(probe.item("renameSet:").title, QStringLiteral("Rename Folder..."));
    EXPECT_FALSE(probe.item("editSet:").enabled);

    table.selectRowIndexes(kit::IndexSet(table.rowForItem(inside)), false);
    EXPECT_EQ(probe.item("renameSet:").title, QStringLiteral("Rename Archive..."));
    EXPECT_TRUE(probe.item("renameSet:").enabled);

    // Two rows: no deletion from the menu.
    kit::IndexSet both(table.rowForItem(folder));
    both.add(table.rowForItem(inside));
    table.selectRowIndexes(both, false);
    EXPECT_FALSE(probe.item("deleteSet:").enabled);
}

TEST_F(ProgramSetPane, ArticlesDroppedFromTheListAreTheDraggedRowsHeaders)
{
    CMessageSet* set = MakeSet("Shown");
    AddHeaders(set, 6);
    CMessageSet* archive = varn::test::AddArchiveAt("Kept", 40);
    ShellController shell;
    shell.loadBrowserWindow();
    BrowserSetPane& pane = PaneOf(shell);
    pane.pane().selectSetID(set->GetID());
    ASSERT_TRUE(RunMainUntil([&] { return pane.panes().loadingSet() == nullptr; }));

    // The list the window shows the set's headers in (by its mode).
    const browser::BrowserLists lists = shell.browserController()->lists();
    browser::ListController* articles = nullptr;
    ASSERT_TRUE(RunMainUntil([&] {
        for (browser::ListController* shown : {static_cast<browser::ListController*>(lists.articles),
                                               static_cast<browser::ListController*>(lists.files)})
            if (shown != nullptr && shown->listView() != nullptr && shown->listView()->numberOfRows() >= 2 &&
                shown->headerForRow(0) != nullptr)
                articles = shown;
        return articles != nullptr;
    }));
    QWidget* list = articles->listView()->focusWidget();
    const int rows = articles->listView()->numberOfRows();
    BrowserSetCommandHost& host = pane.commandHost();
    // A drag from the list (or its viewport) is counted by the list; any
    // other widget's is not.
    EXPECT_EQ(host.dragSourceRowCount(list), rows);
    if (auto* scroll = qobject_cast<QAbstractScrollArea*>(list)) {
        EXPECT_EQ(host.dragSourceRowCount(scroll->viewport()), rows);
    }
    QWidget stranger;
    EXPECT_EQ(host.dragSourceRowCount(&stranger), -1);

    std::vector<CArticleHeader*> archived;
    setpane::SetRef archivedTo = nullptr;
    BrowserSetCommandHost::Hooks hooks;
    hooks.archiveHeaders = [&](setpane::SetRef target, const std::vector<CArticleHeader*>& headers) {
        archivedTo = target;
        archived = headers;
    };
    host.setHooks(std::move(hooks));
    kit::IndexSet dragged(0);
    dragged.add(rows - 1);
    host.archiveToSet(static_cast<const CMessageSetBase*>(archive), dragged, list);
    EXPECT_EQ(archivedTo, static_cast<const CMessageSetBase*>(archive));
    EXPECT_EQ(archived, (std::vector<CArticleHeader*>{articles->headerForRow(0), articles->headerForRow(rows - 1)}));
    archived.clear();
    host.archiveToSet(static_cast<const CMessageSetBase*>(archive), dragged, &stranger);
    EXPECT_TRUE(archived.empty());
}

TEST_F(ProgramSetPane, ALargeSetLoadsInTheBackgroundAndTheNextWindowSelectsItAgain)
{
    CMessageSet* small = MakeSet("Small");
    CMessageSet* large = MakeSet("Large");
    AddHeaders(large, 2001);
    const std::int32_t largeID = large->GetID();
    int ended = 0;
    const auto watch = platform::NotificationCenter::Default().AddObserver(
        "EndBackgroundProgress", nullptr, [&ended](const platform::Notification&) { ++ended; });
    {
        ShellController shell;
        shell.loadBrowserWindow();
        BrowserSetPane& pane = PaneOf(shell);
        pane.pane().selectSetID(small->GetID());
        EXPECT_EQ(TitleOf(shell), "Small");

        ASSERT_TRUE(large->ShouldLoadSetInBackground());
        pane.pane().selectSetID(largeID);
        // Titled at once; the window shows the set while it loads.
        EXPECT_EQ(TitleOf(shell), "Large");
        EXPECT_EQ(pane.panes().loadingSet(), static_cast<const CMessageSetBase*>(large));
        EXPECT_EQ(shell.browserController()->displayedSet(), large);
        ended = 0;
        // Code 25 from the load ends "Loading..." and hands the set to the
        // window's lists.
        EXPECT_TRUE(RunMainUntil([&] { return pane.panes().loadingSet() == nullptr; }));
        EXPECT_GE(ended, 1);
        EXPECT_FALSE(large->IsLoading());
        EXPECT_EQ(shell.browserController()->displayedSet(), large);
        EXPECT_EQ(TitleOf(shell), "Large");
        shell.saveBrowserState();
    }
    platform::NotificationCenter::Default().RemoveObserver(watch);
    large->TakeLoadHandOver();

    ShellController next;
    next.loadBrowserWindow();
    EXPECT_EQ(PaneOf(next).pane().selectedSet(), static_cast<const CMessageSetBase*>(large));
    EXPECT_EQ(TitleOf(next), "Large");
    EXPECT_TRUE(RunMainUntil([&] { return !large->IsLoading(); }));
    large->TakeLoadHandOver();
}

TEST_F(ProgramSetPane, ProgressRecordsReachTheAreaAtThePanesFoot)
{
    CMessageSet* set = MakeSet("Set");
    ShellController shell;
    shell.loadBrowserWindow();
    BrowserSetPane& pane = PaneOf(shell);
    SetProgressArea* area = pane.progressArea();
    ASSERT_NE(area, nullptr);
    QWidget* slot = pane.pane().progressAreaSlot();
    EXPECT_EQ(area->parentWidget(), slot);
    EXPECT_FALSE(slot->isVisibleTo(pane.pane().view()));

    UIUpdate update;
    update.setID = set->GetID();
    update.codes[0] = 65;   // a header job found no new articles
    update.packed.SetByte(0, 1);
    UThreadUIUpdate::DoUIUpdate(update, 0);
    browser::SetProgressView* row = area->controller().getOtherView();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mainText(), "No new news");
    // The slot makes room for the one row under the outline.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(slot->isVisibleTo(pane.pane().view()));
    EXPECT_EQ(slot->maximumHeight(), ProgressFootLayout::kRowHeight);
    EXPECT_EQ(area->areaFrame().height(), 30);
    EXPECT_EQ(row->parentWidget(), area);
}

// The set pane's "show newsgroups" reaches the files pane, which puts the
// program's newsgroup view in the list pane and takes it out again.
TEST_F(ProgramSetPane, ShowingNewsgroupsPutsTheNewsgroupViewInTheListPane)
{
    varn::test::AddArchiveAt("Top", 22);
    ShellController shell;
    shell.loadBrowserWindow();
    kit::WindowController* window = shell.browserWindow();
    HeaderViewController* files = nullptr;
    groups::GroupViewController* groupsView = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<HeaderViewController*>(child))
            files = found;
        if (auto* found = dynamic_cast<groups::GroupViewController*>(child))
            groupsView = found;
    }
    ASSERT_NE(files, nullptr);
    ASSERT_NE(groupsView, nullptr);
    EXPECT_FALSE(files->displayingGroupsView());

    PaneOf(shell).display().showGroups();
    EXPECT_TRUE(files->displayingGroupsView());
    EXPECT_TRUE(groupsView->isVisibleTo(window));
    EXPECT_TRUE(files->isAncestorOf(groupsView));

    PaneOf(shell).panes().swapGroupsView(false);
    EXPECT_FALSE(files->displayingGroupsView());
    EXPECT_FALSE(groupsView->isVisibleTo(window));
}

TEST_F(ProgramSetPane, KeptApartTheNewsgroupsOpenInAWindowOfTheirOwn)
{
    varn::test::AddArchiveAt("Top", 22);
    const QString key = QStringLiteral("GroupsSeparateWindow");
    PlatformUserDefaults().removeObjectForKey(key);
    {
        ShellController shell;
        shell.loadBrowserWindow();
        // The General pane's switch keeps the newsgroup list apart.
        prefs::PrefsController& preferences = shell.windows().preferences();
        preferences.showWindow();
        preferences.setPrefViewNoConfirm(prefs::PrefsPane::kGeneral);
        QCheckBox* apart = preferences.transfer().check(key);
        ASSERT_NE(apart, nullptr);
        EXPECT_TRUE(apart->isVisible());
        EXPECT_FALSE(apart->isChecked());
        apart->click();
        EXPECT_TRUE(PlatformUserDefaults().objectForKey(key).toBool());
        preferences.window()->close();
        EXPECT_EQ(shell.getGroupController(), nullptr);
        HeaderViewController* files = nullptr;
        for (QWidget* child : shell.browserWindow()->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<HeaderViewController*>(child))
                files = found;
        ASSERT_NE(files, nullptr);

        PaneOf(shell).display().showGroups();
        groups::GroupWindowController* window = shell.getGroupController();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        ASSERT_NE(window->getViewController(), nullptr);
        EXPECT_TRUE(window->isAncestorOf(window->getViewController()));
        EXPECT_FALSE(files->displayingGroupsView());
        // Asked again, the same window comes forward.
        window->hide();
        PaneOf(shell).display().showGroups();
        EXPECT_EQ(shell.getGroupController(), window);
        EXPECT_TRUE(window->isVisible());
        // Switched off, the list pane shows them again.
        apart->click();
        EXPECT_FALSE(PlatformUserDefaults().objectForKey(key).toBool());
        PaneOf(shell).display().showGroups();
        EXPECT_TRUE(files->displayingGroupsView());
    }
    PlatformUserDefaults().removeObjectForKey(key);
}

}  // namespace
}  // namespace varn::ui::setpane
