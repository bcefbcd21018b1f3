// The article list's commands beyond marking: downloading again, grouping
// into one collection, deleting with its confirmations, and what queueing
// tells the downloads.
#include "ArtlistControllerFixture.h"

#include "foundation/LocalizedStrings.h"
#include "headers/CFileTree.h"
#include "headers/HeaderPartsDoubles.h"
#include "ui/base/ActionRouter.h"
#include "ui/kit/Services.h"
#include "ui/support/ScriptedAlerts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTest>

namespace varn::ui {
namespace {

// Tests pick rows by header name, call a command on the list controller and then read what it told
// the recording doubles: sets for work on headers, window for the panes around the list and keeper
// for the recorded actions.
class ArtlistCommands : public ArtlistController {
protected:
    // Makes the header download now (a running transfer task).
    void Downloading(const std::string& name)
    {
        auto* tracker = new varn::test::TestTracker;
        tracker->running = 1;
        // The maker is in place only while this header asks for its tracker. It is cleared again
        // below, since it would hand the same tracker to any other header that asked.
        f.services.trackerMaker = [tracker](CArticleHeader*) { return tracker; };
        CArticleHeader* header = headers.at(name);
        header->SetState(1);
        header->SetContent(0);
        header->GetProgressTracker(true);
        f.services.trackerMaker = nullptr;
    }
    // Replaces the present selection. Rows are looked up as the outline stands now, so a file
    // inside a series needs its group expanded first.
    void Select(std::initializer_list<const char*> names)
    {
        kit::IndexSet rows;
        for (const char* name : names)
            rows.add(RowOf(name));
        List().tableView().selectRowIndexes(rows, false);
    }
    // Two series of two files each, giving 2 rows while closed and 6 when expanded. The analyzer
    // learns each subject before the article is posted, so the file data is there when the header
    // is added.
    void Series()
    {
        analyzer.File("S part1", "S", "S", "s.part1.rar", 40);
        analyzer.File("S part2", "S", "S", "s.part2.rar", 40);
        analyzer.File("T part1", "T", "T", "t.part1.rar", 40);
        analyzer.File("T part2", "T", "T", "t.part2.rar", 40);
        Post("S part1");
        Post("S part2");
        Post("T part1");
        Post("T part2");
    }
    // Two files are in the same series exactly when their roots are the same pointer. Grouping
    // moves files between roots, so ask again after it instead of keeping an old answer.
    CFileTreeEntry* SeriesOf(const std::string& name) { return headers.at(name)->GetFileTreeEntry()->GetRoot(); }
};

TEST_F(ArtlistCommands, ResettingSkipsArticlesDownloadingNowAndRecountsOnce)
{
    Threads();
    Bind(2);
    Downloading("B");
    // Three rows are selected but two are reset, because B is downloading. The count afterwards
    // runs once for the whole command, not once per header.
    Select({"A1", "B", "C"});
    List().resetSelected();
    // Newest first: C's row comes before A1's.
    EXPECT_EQ(sets.resets, (std::vector<CArticleHeader*>{headers.at("C"), headers.at("A1")}));
    EXPECT_EQ(sets.afterResets, 1);

    // Nothing reset: nothing counted.
    Select({"B"});
    List().resetSelected();
    EXPECT_EQ(sets.afterResets, 1);
}

TEST_F(ArtlistCommands, QueueingTellsTheDownloadsWhichWay)
{
    Threads();
    Bind(2);
    Select({"B"});
    // Marking reports true and unmarking false, and each refreshes the downloads once, hence the
    // 2.
    List().doMark();
    List().unMark();
    EXPECT_EQ(sets.queueChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(window.refreshedDownloads, 2);
}

TEST_F(ArtlistCommands, DeleteAsksOnlyWhenItMatters)
{
    // One delete command: how the list is filled and selected, the state around it, and the alert
    // number expected. Zero means that no alert may appear.
    struct Case {
        const char* what;
        // The list then holds a single article. Selecting it also selects every row, yet alert 87
        // must not come up.
        bool oneRowList;
        bool everyRow;
        bool warnAll;
        bool alt;
        int connections;
        bool downloading;
        int alert;   // 0: deleted at once
    };
    // Alert 87 needs the whole of a list with several rows, the warning on and Alt up; the cases
    // after it take away one condition at a time. Alert 82 needs both a running download and an
    // active connection, so the last case, without a connection, deletes at once.
    const Case cases[] = {
        {"one row of several", false, false, true, false, 0, false, 0},
        {"every row, warning on", false, true, true, false, 0, false, 87},
        {"every row, Alt held", false, true, true, true, 0, false, 0},
        {"every row, warning off", false, true, false, false, 0, false, 0},
        {"the only row of a list of one", true, true, true, false, 0, false, 0},
        {"downloading, connection active", false, false, false, false, 1, true, 82},
        {"downloading, no connection", false, false, false, false, 0, true, 0},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case: the controller goes before its headers.
        fList.reset();
        f.list->RemoveAll();
        headers.clear();
        const std::string b = "B" + std::to_string(number);
        // The number goes up only after both names are built, so a case's pair shares it: B0 and
        // C0, then B1 and C1.
        const std::string other = "C" + std::to_string(number++);
        Post(b, "", 200);
        if (!c.oneRowList)
            Post(other, "", 300);
        Bind(2);
        if (c.downloading)
            Downloading(b);
        sets.connections = c.connections;
        defaults.setObjectForKey(ThreadViewController::kWarnDeleteAllKey, c.warnAll);
        // Replaces the keyboard's real state, so the outcome does not depend on a key held while
        // the tests run.
        List().setAltHeld([&] { return c.alt; });
        kit::IndexSet rows(RowOf(b));
        // In a list of one the other article was never posted, so it has no row to add.
        if (c.everyRow && !c.oneRowList)
            rows.add(RowOf(other));
        List().tableView().selectRowIndexes(rows, false);
        // The double's counter runs on through all the cases, so each case compares with the value
        // it started from.
        const int deletions = sets.deletions;
        varn::test::ScriptedAlerts alerts;
        // The second button is Cancel, as checked below, and true ticks the suppression box. The
        // answer has to be scripted before the command runs.
        if (c.alert != 0)
            alerts.answer(kit::kAlertSecondButtonReturn, true);
        List().deleteSelections();
        QCoreApplication::processEvents();
        if (c.alert == 0) {
            EXPECT_TRUE(alerts.shown().empty());
            // At once, also a header whose download runs.
            EXPECT_GT(sets.deletions, deletions);
            continue;
        }
        ASSERT_EQ(alerts.shown().size(), 1u);
        const kit::AlertRequest& request = alerts.last().request;
        EXPECT_TRUE(alerts.last().sheet);
        EXPECT_EQ(request.message, GetAlertCFString(kAlertMessageList, c.alert));
        ASSERT_EQ(request.buttons.size(), 2u);
        EXPECT_EQ(request.buttons[1], LocalizedString("Cancel", kAlertsStringTable));
        // Alert 82 has no suppression box; 87's ticked box turns the
        // warning off.  Cancel deletes nothing.
        EXPECT_EQ(request.suppressionKey.empty(), c.alert == 82);
        EXPECT_EQ(sets.deletions, deletions);
        EXPECT_EQ(defaults.objectForKey(ThreadViewController::kWarnDeleteAllKey).toBool(),
                  c.alert == 82 ? c.warnAll : false);
    }
}

TEST_F(ArtlistCommands, ConfirmedDeleteRemovesTheRowsAndTheirThreads)
{
    Threads();
    Bind(0);
    // The stored warning has to be on and Alt up, or the delete would go ahead without the alert
    // that this test confirms.
    defaults.setObjectForKey(ThreadViewController::kWarnDeleteAllKey, true);
    List().setAltHeld([] { return false; });
    // Every row: the closed thread A takes its replies with it.
    List().tableView().selectRowIndexes(kit::IndexSet::inRange(0, Rows()), false);
    varn::test::ScriptedAlerts alerts;
    alerts.answer(kit::kAlertFirstButtonReturn);
    List().deleteSelections();
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.shown().size(), 1u);
    // Bind(0) leaves thread A closed, so its replies had no rows of their own to select. An empty
    // header list, not just an empty outline, shows that they went too.
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(f.list->GetCount(), 0);
    // One follow-up for the whole batch, however many headers it removed.
    EXPECT_EQ(sets.afterDeletes, 1);
    EXPECT_EQ(keeper.actions.back(), ThreadViewController::kDeleteAction);
}

TEST_F(ArtlistCommands, AWorkerDeletionNeverLetsTheOutlineReadAFreedHeader)
{
    Threads();
    Bind(2);
    Select({"B"});
    // As a worker's removal runs on the main thread: the header goes and
    // the outline reloads at once, before anything paints.
    f.list->DeleteArticle(f.list->GetIndexOf(headers.at("B")), true, true, true);
    // The outline still has an item for the removed header until this call, so it must come before
    // anything reads the rows. The pointer kept under "B" in headers is dead from here on and must
    // not be used.
    List().setListView().DataDeletedFromThreadImmediate();
    List().view()->resize(400, 200);
    // Grabbing renders the pane at once, so an item left over from the removed header would be
    // read here.
    List().view()->grab();
    EXPECT_EQ(RowOf("C"), List().rowIndexForHeader(headers.at("C")));
    List().setListView().DataDeletedFromThreadFollowup();
    // Threads() gives 6 rows in this mode, and B was one of them.
    EXPECT_EQ(Rows(), 5);
}

TEST_F(ArtlistCommands, GroupingFilesOfTwoSeriesMakesOneSeriesAndSelectsIt)
{
    Series();
    Bind(1);
    ASSERT_EQ(Rows(), 2);
    List().expandAllGroups();
    ASSERT_EQ(Rows(), 6);
    // One file from each series. The two move into a series of their own, leaving S part1 and T
    // part1's former neighbour behind.
    Select({"S part2", "T part1"});
    List().groupSelections();
    EXPECT_EQ(SeriesOf("S part2"), SeriesOf("T part1"));
    EXPECT_NE(SeriesOf("S part2"), SeriesOf("S part1"));
    EXPECT_EQ(sets.afterGroups, 1);
    EXPECT_EQ(keeper.actions.back(), ThreadViewController::kGroupAction);
    // The new series has no row until the grouping is done, so its row is looked up afterwards;
    // the selection must then be that row alone.
    const int row = List().rowIndexForEntry(SeriesOf("T part1"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(List().tableView().selectedRowIndexes(), kit::IndexSet(row));
}

TEST_F(ArtlistCommands, GroupingWhatLiesInOneSeriesChangesNothing)
{
    Series();
    Bind(1);
    List().expandAllGroups();
    Select({"S part1", "S part2"});
    CFileTreeEntry* before = SeriesOf("S part1");
    const kit::IndexSet selected = List().tableView().selectedRowIndexes();
    // The command is still recorded as an action when both files already share a series, so the
    // count rises by one while the roots, the selection and afterGroups stay as they were.
    const std::size_t actions = keeper.actions.size();
    List().groupSelections();
    EXPECT_EQ(SeriesOf("S part1"), before);
    EXPECT_EQ(SeriesOf("S part2"), before);
    EXPECT_EQ(sets.afterGroups, 0);
    EXPECT_EQ(List().tableView().selectedRowIndexes(), selected);
    EXPECT_EQ(keeper.actions.size(), actions + 1);
}

TEST_F(ArtlistCommands, GroupingTwoSeriesRowsMergesTheSecondIntoTheFirst)
{
    Series();
    Bind(1);
    ASSERT_EQ(Rows(), 2);
    CFileTreeEntry* s = SeriesOf("S part1");
    CFileTreeEntry* t = SeriesOf("T part1");
    List().tableView().selectRowIndexes(
        kit::IndexSet::inRange(0, 2), false);
    // The test does not assume which series is listed first. It has to be found out before
    // grouping, because afterwards only one series row is left.
    const bool sFirst = List().rowIndexForEntry(s) == 0;
    List().groupSelections();
    CFileTreeEntry* target = sFirst ? s : t;
    for (const char* name : {"S part1", "S part2", "T part1", "T part2"})
        EXPECT_EQ(SeriesOf(name), target) << name;
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(List().tableView().selectedRowIndexes(), kit::IndexSet(0));
    // Two files from each series now sit under the remaining row.
    EXPECT_EQ(List().numberOfChildrenOfItem(List().tableView().itemAtRow(0)), 4);
}

TEST_F(ArtlistCommands, DeleteAllAlertIsASheetOnTheBrowserWindowWithItsSuppressionBox)
{
    Threads();
    QMainWindow window;
    window.setObjectName("BrowserWindow");
    // The pane becomes a child of this window, which is how the alert can find the window it
    // belongs to.
    window.setCentralWidget(List().view());
    window.resize(640, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Bind(2);
    defaults.setObjectForKey(ThreadViewController::kWarnDeleteAllKey, true);
    List().setAltHeld([] { return false; });
    List().tableView().selectRowIndexes(kit::IndexSet::inRange(0, Rows()), false);
    // No scripted alerts here, so a real dialog opens. The command must return without waiting for
    // the answer, since the test itself looks for the dialog and dismisses it.
    List().deleteSelections();
    QCoreApplication::processEvents();
    QDialog* sheet = nullptr;
    // The sheet is a top-level widget of its own although the browser window is its parent, so it
    // is searched for among the application's top-level widgets.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
            sheet = dialog;
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_NE(sheet->findChild<QCheckBox*>(), nullptr);
    varn::test::saveSmokeScreenshot(sheet, "article-list-delete-all-sheet");
    // Cancelled: nothing goes.
    sheet->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows(), 6);
    // The list's pane belongs to the controller.
    window.takeCentralWidget();
}

TEST_F(ArtlistCommands, TheListsMenuCommandsReachTheArticlePaneOnlyForASelectedShownArticle)
{
    Threads();
    Bind(2);
    kit::Responder& menu = List().menuResponder();
    // The list pane (outline and filter bar) answers them before the
    // panes around it.
    EXPECT_EQ(ActionRouter::responderFor(List().view()), &menu);
    // A menu selector and the command the article pane should receive; two of the save selectors
    // lead to the same command.
    struct Case {
        const char* selector;
        const char* command;
    };
    const Case cases[] = {
        {"print:", "print"},
        {"saveAs:", "saveAs"},
        {"saveDocumentAs:", "saveAs"},
        {"scrollPastQuotedText:", "scroll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // The responder answers for the selector even while the command is disabled; whether it
        // may run is a separate question for validateMenuItem.
        ASSERT_TRUE(menu.respondsTo(c.selector));
        List().tableView().deselectAll();
        window.articleShown = true;
        window.articleCommands.clear();
        // Without a selected row, or without a shown article: disabled,
        // and sent anyway they do nothing.
        EXPECT_FALSE(menu.validateMenuItem(c.selector, kit::Sender::menuItem(0)));
        // A disabled command still counts as handled, so the result is true although nothing
        // reaches the article pane.
        EXPECT_TRUE(menu.perform(c.selector, kit::Sender::menuItem(0)));
        Select({"B"});
        window.articleShown = false;
        EXPECT_FALSE(menu.validateMenuItem(c.selector, kit::Sender::menuItem(0)));
        EXPECT_TRUE(menu.perform(c.selector, kit::Sender::menuItem(0)));
        EXPECT_TRUE(window.articleCommands.empty());
        window.articleShown = true;
        // Only now do a selected row and a shown article come together, and the command goes
        // through exactly once.
        EXPECT_TRUE(menu.validateMenuItem(c.selector, kit::Sender::menuItem(0)));
        EXPECT_TRUE(menu.perform(c.selector, kit::Sender::menuItem(0)));
        EXPECT_EQ(window.articleCommands, std::vector<std::string>{c.command});
    }
    // Finding acts on a shown article pane whatever the selection.
    List().tableView().deselectAll();
    window.articleCommands.clear();
    EXPECT_TRUE(menu.validateMenuItem("performFindPanelAction:", kit::Sender::menuItem(1)));
    // The sender's number becomes part of the recorded command, giving "find1". The later attempt
    // with 2 adds nothing because the article pane is hidden by then.
    menu.perform("performFindPanelAction:", kit::Sender::menuItem(1));
    window.articleHidden = true;
    menu.perform("performFindPanelAction:", kit::Sender::menuItem(2));
    EXPECT_EQ(window.articleCommands, std::vector<std::string>{"find1"});
    EXPECT_FALSE(menu.respondsTo("delete:"));

    // With no article shown, Find searches the list: the filter bar's
    // search field takes the keyboard.  Without a bar there is nothing to
    // find in.
    window.articleHidden = false;
    window.articleShown = false;
    EXPECT_FALSE(menu.validateMenuItem("performFindPanelAction:", kit::Sender::menuItem(1)));
    QWidget* pane = List().view();
    pane->show();
    // A widget takes the keyboard focus only in an active window, so the pane is shown and
    // activated before the focus is checked.
    QApplication::setActiveWindow(pane);
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane));
    List().showFilterView(true);
    // The focus starts in the outline, so finding it in the search field later proves that the
    // command moved it.
    List().tableView().setFocus();
    EXPECT_TRUE(menu.validateMenuItem("performFindPanelAction:", kit::Sender::menuItem(1)));
    // The filter bar offers only the command numbered 1; 2 stays disabled although the bar is
    // shown.
    EXPECT_FALSE(menu.validateMenuItem("performFindPanelAction:", kit::Sender::menuItem(2)));
    menu.perform("performFindPanelAction:", kit::Sender::menuItem(1));
    EXPECT_TRUE(List().filterController()->isSearchFieldInFocus());
    // The record still holds just the earlier entry, so this search was not sent to the article
    // pane as well.
    EXPECT_EQ(window.articleCommands, std::vector<std::string>{"find1"});
}

TEST_F(ArtlistCommands, SaveKeepsCachedFilesOnlyWithFileCommandsAndGroupReachesTheList)
{
    Series();
    Bind(1);
    kit::Responder& menu = List().menuResponder();
    List().tableView().selectRowIndexes(kit::IndexSet::inRange(0, 2), false);
    // Without the file commands there is nothing cached to keep.
    EXPECT_FALSE(menu.validateMenuItem("saveDocument:", kit::Sender::menuItem(0)));
    // Disabled but handled: performing it returns true and leaves the two series for the grouping
    // below.
    EXPECT_TRUE(menu.perform("saveDocument:", kit::Sender::menuItem(0)));
    // Group as Collection groups the selected series into the first.
    ASSERT_TRUE(menu.validateMenuItem("groupSelections", kit::Sender::menuItem(0)));
    ASSERT_TRUE(menu.perform("groupSelections", kit::Sender::menuItem(0)));
    EXPECT_EQ(SeriesOf("S part1"), SeriesOf("T part1"));
    EXPECT_EQ(sets.afterGroups, 1);
    // Grouping needs a selection; without one the menu item is disabled again.
    List().tableView().deselectAll();
    EXPECT_FALSE(menu.validateMenuItem("groupSelections", kit::Sender::menuItem(0)));
}

}  // namespace
}  // namespace varn::ui
