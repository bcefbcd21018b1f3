// The article list as the program puts it into its browser window, over a
// set list in a data folder of the test's own: in text mode the files pane
// shows the list with the set's articles, the browser's commands reach it
// (marking a header read) and the column items change its columns.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderTypes.h"
#include "sets/SetDoubles.h"
#include "ui/browser/BrowserController.h"
#include "ui/kit/Observers.h"
#include "ui/kit/Sender.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/WindowController.h"
#include "ui/lists/BrowserArticleList.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/lists/ThreadTreeWindowController.h"
#include "ui/setpane/BrowserSetPane.h"
#include "ui/setpane/SetViewController.h"
#include "ui/browser/SetDisplay.h"
#include "ui/shell/ShellCommands.h"
#include "ui/shell/ShellController.h"

#include "ui/shell/MenuProbe.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace varn::ui {
namespace {

class ProgramArticleList : public varn::test::SetFilesTest {
protected:
    ~ProgramArticleList() override { platform::MainThreadQueue::Shared().EndQuitting(); }

    // Shows the set in text mode in the shell's window; answers the list.
    static ThreadViewController& ShowInTextMode(ShellController& shell, CMessageSet* set)
    {
        shell.loadBrowserWindow();
        shell.commands().perform("viewInTextMode:", kit::Sender::menuItem(0));
        shell.setPane()->pane().selectSetID(set->GetID());
        EXPECT_NE(shell.articleList(), nullptr);
        return shell.articleList()->list();
    }

    // Adds headers the shown list has not been told of.
    static void AddUnannounced(CMessageSet* set, int first, int count)
    {
        SMessageSetOpen open(set);
        CArticleHeaderList* headers = set->GetHeaderList();
        headers->BeginAddingHeaders();
        for (int i = first; i < first + count; ++i) {
            const std::string subject = "Later " + std::to_string(i);
            const std::string id = "<later" + std::to_string(i) + "@x>";
            headers->AddHeader(new (headers) CArticleHeader(headers, "Poster <poster@example.com>", subject.c_str(),
                                                            id.c_str(), 3, set->GetID(), 100 + i, 10, 1234, 2000,
                                                            "news.example.com alt.test:1"),
                               "");
        }
        headers->EndAddingHeaders();
    }
};

TEST_F(ProgramArticleList, TextModeShowsTheSetsArticlesInTheWindowsList)
{
    CMessageSet* set = MakeSet("Articles");
    AddHeaders(set, 5);
    ShellController shell;
    ThreadViewController& list = ShowInTextMode(shell, set);
    browser::BrowserController& browser = *shell.browserController();

    EXPECT_EQ(browser.mode(), browser::BrowserController::kTextMode);
    EXPECT_EQ(browser.lists().articles, &list);
    EXPECT_EQ(browser.visibleListController(), &list);
    EXPECT_EQ(list.getMessageSet(), set);
    // The set reaches the window's list through its browser.
    ASSERT_NE(set->GetBrowserController(), nullptr);
    EXPECT_EQ(set->GetBrowserController()->ArticleList(), &list.setListView());
    // The list's pane is in the window, with a row per article.
    EXPECT_EQ(list.view()->window(), browser.window());
    ASSERT_EQ(list.tableView().numberOfRows(), 5);
    std::vector<std::string> subjects;
    for (int row = 0; row < 5; ++row) {
        CArticleHeader* header = list.headerForRow(row);
        ASSERT_NE(header, nullptr);
        subjects.push_back(header->GetSubject());
    }
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects.front(), "Subject 0");
    EXPECT_EQ(subjects.back(), "Subject 4");
}

TEST_F(ProgramArticleList, TheSetDisplaysThreadTreeWindowFollowsTheListAndComesForwardWhenLaunchingEnds)
{
    CMessageSet* set = MakeSet("Articles");
    AddHeaders(set, 3);
    ShellController shell;
    ShowInTextMode(shell, set);
    ASSERT_EQ(ThreadTreeWindowController::getGlobalThreadTreeWindowController(), nullptr);
    shell.setPane()->display().showThreadTree();
    ThreadTreeWindowController* tree = ThreadTreeWindowController::getGlobalThreadTreeWindowController();
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->window()->isVisible());
    // Asked again, the same window comes forward.
    shell.setPane()->display().showThreadTree();
    EXPECT_EQ(ThreadTreeWindowController::getGlobalThreadTreeWindowController(), tree);
    tree->window()->hide();
    shell.launchFinished();
    EXPECT_TRUE(tree->window()->isVisible());
    ThreadTreeWindowController::closeThreadTreeWindow();
}

TEST_F(ProgramArticleList, TheBrowsersMarkCommandMarksTheSelectedArticle)
{
    CMessageSet* set = MakeSet("Marking");
    AddHeaders(set, 3);
    ShellController shell;
    ThreadViewController& list = ShowInTextMode(shell, set);
    ASSERT_EQ(list.tableView().numberOfRows(), 3);
    CArticleHeader* header = list.headerForRow(1);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->GetState(), kStateUnread);

    list.tableView().selectRowIndexes(kit::IndexSet(1), false);
    EXPECT_TRUE(shell.commands().perform("mark:", kit::Sender::menuItem(0)));
    EXPECT_EQ(header->GetState(), kStateRead);
    EXPECT_EQ(list.headerForRow(0)->GetState(), kStateUnread);
    EXPECT_TRUE(shell.commands().perform("mark:", kit::Sender::menuItem(1)));
    EXPECT_EQ(header->GetState(), kStateUnread);
}

TEST_F(ProgramArticleList, TheColumnItemsChangeTheListsColumnsInTextModeOnly)
{
    CMessageSet* set = MakeSet("Columns");
    AddHeaders(set, 2);
    ShellController shell;
    ThreadViewController& list = ShowInTextMode(shell, set);
    const std::vector<std::string> before = list.visibleColumns();
    // Tag 5000: the author column's switch.
    EXPECT_TRUE(shell.commands().perform("columnChanged:", kit::Sender::menuItem(5000)));
    const std::vector<std::string> toggled = list.visibleColumns();
    EXPECT_NE(toggled, before);
    EXPECT_TRUE(shell.commands().perform("columnChanged:", kit::Sender::menuItem(5000)));
    EXPECT_EQ(list.visibleColumns(), before);

    shell.commands().perform("viewInFileMode:", kit::Sender::menuItem(0));
    EXPECT_FALSE(shell.articleList()->showingList());
    shell.commands().perform("columnChanged:", kit::Sender::menuItem(5000));
    EXPECT_EQ(list.visibleColumns(), before);
}

TEST_F(ProgramArticleList, WorkerUpdatesReachTheListOnlyOnTheMainThread)
{
    CMessageSet* set = MakeSet("Hops");
    AddHeaders(set, 3);
    ShellController shell;
    ThreadViewController& list = ShowInTextMode(shell, set);
    ASSERT_EQ(list.tableView().numberOfRows(), 3);
    auto& queue = platform::MainThreadQueue::Shared();

    // Not waiting: the worker returns at once, the list reloads on the
    // main thread's next turn.
    AddUnannounced(set, 0, 1);
    std::thread poster([&] { set->UpdateView_TS(false); });
    poster.join();
    EXPECT_EQ(list.tableView().numberOfRows(), 3);
    queue.RunPending();
    EXPECT_EQ(list.tableView().numberOfRows(), 4);

    // Waiting: the worker is released once the main thread ran the reload.
    AddUnannounced(set, 1, 1);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        set->UpdateViewForDeletions_TS(true);
        done = true;
    });
    EXPECT_TRUE(RunMainUntil([&] { return done.load(); }));
    waiter.join();
    EXPECT_EQ(list.tableView().numberOfRows(), 5);
    // On the main thread itself the call runs inline.
    AddUnannounced(set, 2, 1);
    set->UpdateView_TS(true);
    EXPECT_EQ(list.tableView().numberOfRows(), 6);

    // Once quitting began a waiting worker is released and the list is
    // left alone.
    AddUnannounced(set, 3, 1);
    queue.BeginQuitting();
    std::thread late([&] { set->UpdateView_TS(true); });
    late.join();
    queue.RunPending();
    EXPECT_EQ(list.tableView().numberOfRows(), 6);
    queue.EndQuitting();
    set->UpdateView();
    EXPECT_EQ(list.tableView().numberOfRows(), 7);
}

TEST_F(ProgramArticleList, AWorkersSelectionSaveWhileTheMainThreadBindsDoesNotDeadlock)
{
    CMessageSet* set = MakeSet("Saving");
    AddHeaders(set, 3);
    ShellController shell;
    ThreadViewController& list = ShowInTextMode(shell, set);
    list.tableView().selectRowIndexes(kit::IndexSet(1), false);
    CArticleHeader* chosen = list.headerForRow(1);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        set->TS_SaveSelections();
        done = true;
    });
    // The main thread binds the set again (attaching the window takes the
    // set's browser lock) and only then turns to its queue.
    list.setMessageSet(set, true);
    EXPECT_TRUE(RunMainUntil([&] { return done.load(); }));
    worker.join();
    list.selectHeaderWithExpansion(chosen);
    EXPECT_EQ(list.firstSelectedHeader(), chosen);
}

TEST_F(ProgramArticleList, TheColumnHeaderOffersConfigureColumnsForTheSetsKind)
{
    CMessageSet* set = MakeSet("Header menu");
    AddHeaders(set, 2);
    ShellController shell;
    ThreadViewController& list = ShowInTextMode(shell, set);
    QMenu* menu = list.headerMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Configure Columns"));
    // Probed as the user sees it, with the marks of the columns shown.
    QMenuBar bar;
    QObject* owner = menu->parent();
    menu->setParent(&bar, menu->windowFlags());
    shelltest::MenuProbe probe(bar);
    const shelltest::ProbedItem author = probe.item("columnChanged:", 5000);
    EXPECT_TRUE(author.found);
    EXPECT_TRUE(author.checked);
    EXPECT_FALSE(probe.item("columnChanged:", 5004).checked);
    // An archive has no newsgroup suppression items.
    EXPECT_FALSE(probe.item("columnChanged:", 5008).found);
    // An item switches the list's column at once.
    const std::vector<std::string> before = list.visibleColumns();
    probe.find("columnChanged:", 5004)->trigger();
    EXPECT_NE(list.visibleColumns(), before);
    EXPECT_TRUE(probe.item("columnChanged:", 5004).checked);
    probe.find("columnChanged:", 5004)->trigger();
    EXPECT_EQ(list.visibleColumns(), before);
    menu->setParent(static_cast<QWidget*>(owner), menu->windowFlags());

    // Without a set there is no menu.
    list.clearMessageSet();
    list.initColumnsForSet(nullptr);
    EXPECT_EQ(list.headerMenu(), nullptr);
}

TEST_F(ProgramArticleList, TheListShowsHidesAndFocusesTheWindowsArticlePane)
{
    CMessageSet* set = MakeSet("Pane");
    AddHeaders(set, 3);
    ShellController shell;
    ThreadViewController& list = ShowInTextMode(shell, set);
    BrowserArticleList& articles = *shell.articleList();
    browser::BrowserController& browser = *shell.browserController();
    kit::SplitView* split = browser.listSplitView();
    ASSERT_NE(split, nullptr);
    browser.window()->resize(900, 700);
    browser.window()->show();
    QApplication::processEvents();
    const int total = split->sizes().value(0) + split->sizes().value(1);
    ASSERT_GT(total, 2 * browser::BrowserController::kListPaneMargin);

    articles.hideArticleView();
    EXPECT_TRUE(browser.articleViewIsHidden());
    EXPECT_TRUE(articles.articleViewHidden());
    EXPECT_EQ(split->sizes().value(0), total);
    // Hidden, the pane takes no focus and shows no article to print.
    EXPECT_FALSE(articles.articleIsDisplayed());
    QWidget* pane = split->widget(1);
    articles.focusArticleView(&list.tableView());
    EXPECT_FALSE(pane->isAncestorOf(browser.window()->focusWidget()) || browser.window()->focusWidget() == pane);

    // Shown below a list of the height asked for.
    const int height = total / 3;
    articles.showArticleView(height);
    EXPECT_FALSE(browser.articleViewIsHidden());
    EXPECT_EQ(split->sizes().value(0), height);
    // A list height taller than the window still leaves the pane its room.
    articles.hideArticleView();
    articles.showArticleView(total * 4);
    EXPECT_FALSE(browser.articleViewIsHidden());
    EXPECT_GE(split->sizes().value(1), browser::BrowserController::kListPaneMargin);

    // Tab from the list's side gives the pane the focus, and Tab from the
    // pane comes back to the list.
    EXPECT_TRUE(list.advanceFocus());
    QWidget* focused = browser.window()->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused == pane || pane->isAncestorOf(focused));
    EXPECT_EQ(focused->nextInFocusChain(), &list.tableView());

    // The set keeps the pane's state with its table: binding it again
    // brings the pane back as the set left it.
    list.saveHeaderState();
    HeaderTableState kept;
    set->GetTableState(kept);
    EXPECT_EQ(kept.articleViewCollapsed, 0);
    EXPECT_EQ(kept.columns, static_cast<std::int16_t>(list.visibleColumns().size()));
    EXPECT_EQ(kept.restriction, 600);
    articles.hideArticleView();
    list.setMessageSet(set, true);
    EXPECT_FALSE(browser.articleViewIsHidden());
    articles.hideArticleView();
    list.saveHeaderState();
    articles.showArticleView(height);
    list.setMessageSet(set, true);
    EXPECT_TRUE(browser.articleViewIsHidden());

    // The queue's new state redraws the set pane's rows.
    int redraws = 0;
    kit::Observers observers;
    observers.add("RedrawSetTable", nullptr, [&](const platform::Notification&) { ++redraws; });
    articles.refreshDownloadsView();
    EXPECT_EQ(redraws, 1);
}

}  // namespace
}  // namespace varn::ui
