// The article list as the program puts it into its browser window, over a
// set list in a data folder of the test's own: in text mode the files pane
// shows the list with the set's articles, the browser's commands reach it
// (marking a header read) and the column items change its columns.
#include "headers/CArticleHeader.h"
#include "headers/HeaderTypes.h"
#include "sets/SetDoubles.h"
#include "ui/browser/BrowserController.h"
#include "ui/kit/Sender.h"
#include "ui/kit/WindowController.h"
#include "ui/lists/BrowserArticleList.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/setpane/BrowserSetPane.h"
#include "ui/setpane/SetViewController.h"
#include "ui/shell/ShellCommands.h"
#include "ui/shell/ShellController.h"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace varn::ui
