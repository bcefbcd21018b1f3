// The article list as the program puts it into its browser window, over a
// set list in a data folder of the test's own: in text mode the files pane
// shows the list with the set's articles, the browser's commands reach it
// (marking a header read) and the column items change its columns.  The
// flag pull-down added by customising the toolbar flags the selection and
// the Flag column shows it; the Content column pictures each article's
// content; a right click on an unselected row of a window
// nobody activated selects the row and its menu's commands act on it.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderTypes.h"
#include "sets/SetDoubles.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/Selectors.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/BrowserToolbar.h"
#include "ui/browser/FlagMenu.h"
#include "ui/common/ColorExtensions.h"
#include "ui/kit/ToolbarCustomization.h"
#include "ui/kit/IndexSet.h"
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
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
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

    // Shows the browser window at a size that fits every column.
    static bool ShowWindow(browser::BrowserController& browser)
    {
        browser.window()->resize(1000, 700);
        browser.window()->show();
        return QTest::qWaitForWindowExposed(browser.window());
    }

    // Whether the list's cell shows a pixel of the colour.
    static bool CellShowsColour(ThreadTableView& table, int row, int column, const QColor& colour)
    {
        const QImage image = table.viewport()->grab().toImage();
        const QRect cell = table.visualRect(table.model()->index(row, column)) & image.rect();
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - colour.red()) <= 8 && std::abs(pixel.green() - colour.green()) <= 8 &&
                    std::abs(pixel.blue() - colour.blue()) <= 8)
                    return true;
            }
        return false;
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

TEST_F(ProgramArticleList, TheFlagPullDownAddedByCustomisingTheToolbarFlagsTheSelectionAndTheFlagColumnShowsIt)
{
    CMessageSet* set = MakeSet("Flags");
    AddHeaders(set, 3);
    ShellController shell;
    ThreadViewController& list = ShowInTextMode(shell, set);
    browser::BrowserController& browser = *shell.browserController();
    ASSERT_TRUE(ShowWindow(browser));
    ThreadTableView& table = list.tableView();
    ASSERT_EQ(table.numberOfRows(), 3);
    // The list shows its Flag column (View > Columns > Flag, when it is
    // not shown yet).
    const int flagColumn = table.columnWithIdentifier("Flag");
    ASSERT_GE(flagColumn, 0);
    if (table.isColumnHidden(flagColumn))
        list.adjustColumn(5001);
    ASSERT_FALSE(table.isColumnHidden(flagColumn));
    ASSERT_GT(table.columnWidth(flagColumn), 0);

    // The pull-down is not in the default set; the customisation dialog
    // offers it under its palette label and adds it.
    auto* toolbar = browser.window()->findChild<browser::BrowserToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    ASSERT_EQ(toolbar->itemWithIdentifier(QStringLiteral("Toolbar Flag")), nullptr);
    toolbar->runCustomizationDialog();
    auto* dialog = browser.window()->findChild<kit::ToolbarCustomizationDialog*>();
    ASSERT_NE(dialog, nullptr);
    const QList<QListWidgetItem*> offered = dialog->allowedList()->findItems(QStringLiteral("Flag"), Qt::MatchExactly);
    ASSERT_EQ(offered.size(), 1);
    dialog->allowedList()->setCurrentItem(offered.front());
    dialog->addChosenItem();
    dialog->accept();
    kit::ToolbarItem* item = toolbar->itemWithIdentifier(QStringLiteral("Toolbar Flag"));
    ASSERT_NE(item, nullptr);
    auto* button = item->view()->findChild<QToolButton*>(QString::fromLatin1(browser::BrowserToolbar::kControlName));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);

    // Without a selection the item is off; with one it is on.
    table.deselectAll();
    toolbar->updateToolbarStatus();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    table.selectRowIndexes(kit::IndexSet(0), false);
    table.selectRowIndexes(kit::IndexSet(2), true);
    toolbar->updateToolbarStatus();
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(button->isEnabled());

    // Each flag of the menu labels the selected articles, and the list's
    // Flag column shows that flag's colour; "No Flag" takes it away.
    auto entry = [button](int tag) -> QAction* {
        for (QAction* action : button->menu()->actions())
            if (FlagMenuTag(action) == tag)
                return action;
        return nullptr;
    };
    for (int tag : {1, 4, 7, 0}) {
        ASSERT_NE(entry(tag), nullptr) << tag;
        emit button->triggered(entry(tag));
        EXPECT_EQ(list.headerForRow(0)->GetLabel(), tag);
        EXPECT_EQ(list.headerForRow(2)->GetLabel(), tag);
        EXPECT_EQ(list.headerForRow(1)->GetLabel(), 0);
        if (tag != 0) {
            EXPECT_TRUE(CellShowsColour(table, 0, flagColumn, flagColor(tag))) << tag;
            EXPECT_TRUE(CellShowsColour(table, 2, flagColumn, flagColor(tag))) << tag;
        }
        EXPECT_FALSE(CellShowsColour(table, 1, flagColumn, flagColor(tag == 0 ? 1 : tag))) << tag;
    }
    EXPECT_FALSE(CellShowsColour(table, 0, flagColumn, flagColor(7)));
    // The program starts the next time with the toolbar as it was left.
    EXPECT_TRUE(toolbar->itemIdentifiers().contains(QStringLiteral("Toolbar Flag")));
    toolbar->setItemIdentifiers(browser::BrowserToolbar::defaultItemIdentifiers());
}

TEST_F(ProgramArticleList, TheContentColumnShowsEachArticlesContentKind)
{
    CMessageSet* set = MakeSet("Contents");
    AddHeaders(set, 3);
    ShellController shell;
    ThreadViewController& list = ShowInTextMode(shell, set);
    browser::BrowserController& browser = *shell.browserController();
    ASSERT_TRUE(ShowWindow(browser));
    ThreadTableView& table = list.tableView();
    ASSERT_EQ(table.numberOfRows(), 3);
    const int content = table.columnWithIdentifier("Content");
    ASSERT_GE(content, 0);
    ASSERT_FALSE(table.isColumnHidden(content));
    table.deselectAll();

    // A body read (text), a decoded file (attachment), and a header whose
    // body is not here (no image).
    list.headerForRow(0)->SetContent(kContentBody);
    list.headerForRow(1)->SetContent(kContentDecodedFile);
    list.headerForRow(2)->SetContent(kContentComplete);
    const QImage image = table.viewport()->grab().toImage();
    std::vector<QImage> cells;
    for (int row = 0; row < 3; ++row)
        cells.push_back(image.copy(table.visualRect(table.model()->index(row, content)) & image.rect()));
    const auto inked = [](const QImage& cell) {
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x)
                if (cell.pixel(x, y) != cell.pixel(0, 0))
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(cells[0]));
    EXPECT_TRUE(inked(cells[1]));
    EXPECT_FALSE(inked(cells[2]));
    EXPECT_NE(cells[0], cells[1]);
}

TEST_F(ProgramArticleList, ARightClickOnAnUnselectedRowOfAnInactiveWindowSelectsItAndItsMenuActsOnIt)
{
    CMessageSet* set = MakeSet("Right click");
    AddHeaders(set, 3);
    ShellController shell;
    ThreadViewController& list = ShowInTextMode(shell, set);
    browser::BrowserController& browser = *shell.browserController();
    browser.window()->resize(900, 700);
    browser.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser.window()));
    ThreadTableView& table = list.tableView();
    ASSERT_EQ(table.numberOfRows(), 3);
    table.deselectAll();
    auto* toolbar = browser.window()->findChild<browser::BrowserToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    kit::ToolbarItem* deleteItem = toolbar->itemWithIdentifier(QStringLiteral("Toolbar Delete"));
    ASSERT_NE(deleteItem, nullptr);
    toolbar->updateToolbarStatus();
    ASSERT_FALSE(deleteItem->isEnabled());
    // No window manager made the window active, and nothing was clicked
    // or focused before the right click.
    QApplication::setActiveWindow(nullptr);
    if (QWidget* focused = browser.window()->focusWidget())
        focused->clearFocus();
    ASSERT_EQ(QApplication::activeWindow(), nullptr);

    const int subject = table.columnWithIdentifier("Subject");
    const QPoint point = table.visualRect(table.model()->index(1, subject)).center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, point, table.viewport()->mapToGlobal(point));
    QApplication::sendEvent(table.viewport(), &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("articleListContextMenu"));
    EXPECT_EQ(table.selectedRowIndexes().count(), 1);
    EXPECT_TRUE(table.isRowSelected(1));
    QAction* markRead = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->menu() != nullptr)
            continue;
        const std::string selector = ActionRouter::selectorOf(action);
        // The commands on the selected article are on.
        if (selector == sel::kMark || selector == sel::kQueue || selector == sel::kNewRuleBySubject ||
            selector == sel::kDelete || selector == sel::kExportnzb) {
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        }
        if (selector == sel::kMark && ActionRouter::tagOf(action) == 0)
            markRead = action;
    }
    ASSERT_NE(markRead, nullptr);
    // The toolbar follows the selection the right click made, though the
    // click's release went to the menu.
    for (int turn = 0; turn < 100 && !deleteItem->isEnabled(); ++turn)
        QApplication::processEvents();
    EXPECT_TRUE(deleteItem->isEnabled());
    // A submenu opened later follows the same row.
    for (QAction* action : menu->actions())
        if (QMenu* sub = action->menu(); sub != nullptr && action->text() == QStringLiteral("Kill")) {
            emit sub->aboutToShow();
            for (QAction* kill : sub->actions())
                if (!kill->isSeparator()) {
                    EXPECT_TRUE(kill->isEnabled()) << kill->text().toStdString();
                }
        }
    // The chosen command acts on the right-clicked article only.
    menu->close();
    markRead->trigger();
    EXPECT_EQ(list.headerForRow(1)->GetState(), kStateRead);
    EXPECT_EQ(list.headerForRow(0)->GetState(), kStateUnread);
    EXPECT_EQ(list.headerForRow(2)->GetState(), kStateUnread);
}

}  // namespace
}  // namespace varn::ui
