// Showing the selected set: at once or in the background ("Loading..."),
// folders, no selection, the outbox and sent box, errors while opening,
// the latest headers on open, loads that finish after another set was
// chosen, the persistent browser state, and hosting the subscription
// editor as a sheet or a popover.
#include "ui/browser/EngineSetDisplayModel.h"
#include "ui/browser/SetDisplay.h"
#include "ui/kit/Popover.h"
#include "ui/support/UiTestEnvironment.h"

#include "foundation/LocalizedStrings.h"
#include "sets/SetListDoubles.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <deque>
#include <filesystem>
#include <map>

namespace varn::ui::browser {
namespace {

// What the fake model knows of one set. Tests change the fields directly and read some of them
// back after the display has acted.
struct DisplayFakeSet {
    std::int32_t id = 0;
    std::int16_t type = 7;
    std::string name;
    std::int64_t headers = 0;
    std::int64_t bytes = 0;
    // Raised by openSet and lowered by closeSet, so a test that ends with its starting value shows
    // that the calls were balanced. Starting at 1 stands for a set that something else already
    // holds open.
    int openCount = 0;
    bool loading = false;
    bool latestOnOpen = false;
    // Any value other than 0 makes openSet return it and leave openCount alone, so a failed open
    // needs no close.
    std::int32_t openError = 0;
};

class RecordingDisplayModel final : public SetDisplayModel {
public:
    DisplayFakeSet& add(std::int16_t type, std::string name)
    {
        DisplayFakeSet& set = sets.emplace_back();
        // The ID is the number of sets after this one was added, so the first gets 1, the second
        // 2, and 0 belongs to none.
        set.id = static_cast<std::int32_t>(sets.size());
        set.type = type;
        set.name = std::move(name);
        return set;
    }
    // Turns the opaque handle back into the fake and removes the const, so that calls on the model
    // can change the set. Valid just for handles that point to a DisplayFakeSet.
    static DisplayFakeSet& of(DisplaySet set) { return *const_cast<DisplayFakeSet*>(static_cast<const DisplayFakeSet*>(set)); }

    bool hasSetList() override { return true; }
    std::int16_t typeOf(DisplaySet set) override { return of(set).type; }
    std::int32_t idOf(DisplaySet set) override { return of(set).id; }
    std::string nameBytes(DisplaySet set) override { return of(set).name; }
    DisplaySet setByID(std::int32_t id) override
    {
        for (auto& set : sets)
            if (set.id == id)
                return &set;
        return nullptr;
    }
    DisplaySet outbox() override { return outboxSet; }
    DisplaySet sentBox() override { return sentSet; }
    DisplaySet firstSet() override { return sets.empty() ? nullptr : &sets.front(); }
    bool isLoading(DisplaySet set) override { return of(set).loading; }
    // The set list's rule, so the display is tested against its thresholds.
    bool shouldLoadInBackground(DisplaySet set) override
    {
        const DisplayFakeSet& s = of(set);
        // A set that is open or already loading is turned down before its size is looked at, so
        // the second selection of a loading set cannot start another load.
        if (s.openCount > 0 || s.loading)
            return false;
        // Both limits are exclusive: 2000 headers still show at once and 2001 do not. Passing
        // either one is enough.
        return s.headers > 2000 || s.bytes > 2000000000LL;
    }
    // Marks the set and returns; no load runs and nothing here clears the flag. A test plays the
    // end of the load by calling backgroundLoadFinished itself.
    void loadInBackground(DisplaySet set) override
    {
        of(set).loading = true;
        calls.push_back("loadInBackground " + of(set).name);
    }
    std::int32_t openSet(DisplaySet set) override
    {
        if (of(set).openError != 0)
            return of(set).openError;
        // Counted after the error check, so the count covers successful opens alone.
        ++of(set).openCount;
        return 0;
    }
    void closeSet(DisplaySet set) override { --of(set).openCount; }
    bool getsLatestOnOpen(DisplaySet set) override { return of(set).latestOnOpen; }
    void setUpdatingQuietly(DisplaySet set, bool quietly) override
    {
        // The trailing 1 or 0 is the flag, so switching quiet updating on and off are separate
        // entries.
        calls.push_back("quiet " + of(set).name + (quietly ? " 1" : " 0"));
    }
    void updateSelf(DisplaySet set, bool a, bool b) override
    {
        calls.push_back("updateSelf " + of(set).name + (a ? " 1" : " 0") + (b ? " 1" : " 0"));
    }
    void saveModeAndViewIndex(DisplaySet set, int mode, int view) override
    {
        calls.push_back("saveModeAndViewIndex " + of(set).name + " " + std::to_string(mode) + " " + std::to_string(view));
    }
    void logError(const std::string& text, std::int32_t setID, std::int32_t error) override
    {
        calls.push_back("logError " + text + " " + std::to_string(setID) + " " + std::to_string(error));
    }
    void showErrors() override { calls.push_back("showErrors"); }
    bool globalOffline() override { return offline; }
    bool nzbFolderConfirmed() override { return confirmed; }
    void confirmNZBFolder() override
    {
        // Remembers the confirmation, so a display that asks nzbFolderConfirmed first has no
        // reason to confirm a second time.
        confirmed = true;
        calls.push_back("confirmNZBFolder");
    }
    bool confirmed = false;
    // Reads stored, while saveBrowserState writes saved. A save therefore does not change what a
    // later restore sees; a test sets stored by hand.
    void getBrowserState(BrowserPersistentState& state) override { state = stored; }
    void saveBrowserState(const BrowserPersistentState& state) override { saved = state; }
    std::int16_t browserListHeightState() override { return storedListHeight; }

    // A deque keeps references to its elements valid while more are added at the end. The tests
    // hold the references that add returns across later calls to it, which a vector could break by
    // moving its elements.
    std::deque<DisplayFakeSet> sets;
    DisplaySet outboxSet = nullptr;
    DisplaySet sentSet = nullptr;
    bool offline = false;
    BrowserPersistentState stored;
    // Empty until the first save, so a test can tell that no save took place from a save of
    // default values.
    std::optional<BrowserPersistentState> saved;
    // Differs from the 412 that the panes report as the live height, so a saved value shows which
    // of the two it came from.
    std::int16_t storedListHeight = 337;
    std::vector<std::string> calls;
};

// Stands in for the subscription editor and writes into the log of the panes that made it, so
// editor calls and pane calls appear in one order. It keeps a reference to that log, which has to
// outlive the editor.
class ScriptedEditor final : public SubscriptionEditor {
public:
    explicit ScriptedEditor(std::vector<std::string>& log) : fLog(log) {}
    void setSet(DisplaySet set, std::int64_t sortID, std::int64_t parentID) override
    {
        fLog.push_back("editor " + RecordingDisplayModel::of(set).name + " " + std::to_string(sortID) + " "
                       + std::to_string(parentID));
    }
    void setInPanel(bool inPanel) override { fLog.push_back(inPanel ? "inPanel" : "notInPanel"); }
    // Returns a new label without a parent and keeps no pointer to it, so it is up to the receiver
    // to own and delete it.
    QWidget* takeContent() override { return new QLabel("editor"); }
    // Opens nothing and returns at once. The done callback is kept but not called here, so a test
    // ends the sheet through the display's editSubscriptionSheetDidEnd.
    void beginSheet(QWidget*, std::function<void()> done) override
    {
        fLog.push_back("sheet");
        sheetDone = std::move(done);
    }
    std::function<void()> sheetDone;

private:
    std::vector<std::string>& fLog;
};

// Implements both sides the display talks to and logs them in one vector, so the order of calls
// across the two can be compared. Methods with an empty body are left out of the log on purpose of
// the exact comparisons: the display may call them without changing an expected list.
class RecordingDisplayPanes final : public SetDisplayPanes, public SetPaneSide {
public:
    void beginBackgroundProgress(const std::string& text) override { calls.push_back("progress " + text); }
    void endBackgroundProgress() override { calls.push_back("endProgress"); }
    void forgetArticlePaneState() override {}
    void messageSetChanging() override {}
    bool recordState(int action, bool) override
    {
        calls.push_back("record " + std::to_string(action));
        return true;
    }
    void restoreState(bool) override { calls.push_back("restore"); }
    void ignoreState() override { calls.push_back("ignore"); }
    void initializeForRestore(bool) override {}
    void setupViewForSet(DisplaySet set) override { calls.push_back("setup " + nameOf(set)); }
    void setVisibleListSet(DisplaySet set, bool reload) override
    {
        // Kept as well as logged, because visibleListSet has to answer with the set last put in
        // the list.
        visible = set;
        calls.push_back("list " + nameOf(set) + (reload ? " reload" : ""));
    }
    DisplaySet visibleListSet() override { return visible; }
    // The fixed mode 1 and view index 2 come back in the model's log as "saveModeAndViewIndex big
    // 1 2".
    int mode() override { return 1; }
    int viewIndex() override { return 2; }
    void backgroundLoadBegin(DisplaySet set) override
    {
        // The set counts as the visible one from the start of its load, before any of its contents
        // are there.
        visible = set;
        calls.push_back("loadBegin " + nameOf(set));
    }
    void listBackgroundLoadComplete() override { calls.push_back("listLoadComplete"); }
    // The title is kept in a field and not logged, so an exact comparison of calls says nothing
    // about it. The parameter hides the field of the same name, hence this->.
    void setWindowTitle(const QString& title) override { this->title = title; }
    void updateSetPaneMenus() override { calls.push_back("menus"); }
    DisplaySet selectedPaneSet() override { return selected; }
    // Answers -1 for an ID without a row. Counting first keeps the lookup from adding an entry for
    // every ID that is asked for.
    int paneRowForSetID(std::int32_t id) override { return rows.count(id) ? rows[id] : -1; }
    // Logs the request and does no more: selected stays as it is and the display is not told of a
    // new selection, as a real table might do.
    void selectSetID(std::int32_t id) override { calls.push_back("select " + std::to_string(id)); }
    void draftsDisplayed(bool) override { calls.push_back("draftsDisplayed"); }
    void sentDisplayed(bool) override { calls.push_back("sentDisplayed"); }
    void showOutgoingList() override {}
    void updateToolbarStatus() override {}
    int listsHeight() override { return 412; }
    bool articlePaneCollapsed() override { return collapsed; }
    // Stores the opposite of shown, so articleShown and articlePaneCollapsed agree with the last
    // call.
    void setArticlePaneShown(bool shown) override
    {
        collapsed = !shown;
        calls.push_back(shown ? "articleShown" : "articleHidden");
    }
    bool articleShown() override { return !collapsed; }
    void showTextModeAndFirstView() override { calls.push_back("textMode view 0"); }
    bool sidebarShown() override { return sidebar; }
    void updateUnreadLabel() override {}
    bool threadTreeWindowExists() override { return treeExists; }
    void makeThreadTreeWindow() override
    {
        // From here on threadTreeWindowExists answers true, which is what separates the first
        // request for the window from later ones.
        treeExists = true;
        calls.push_back("makeTree");
    }
    void setThreadTreeSet(DisplaySet set) override { calls.push_back("treeSet " + nameOf(set)); }
    void setThreadTreeThreadFromSelection() override { calls.push_back("treeThread"); }
    void showThreadTreeWindow() override { calls.push_back("showTree"); }
    bool showingOutgoing() override { return outgoing; }
    void endSetTableEditing() override { calls.push_back("endEditing"); }
    void swapOutSearchAndGroupsViews() override { calls.push_back("swapOutSearchAndGroups"); }
    void swapInListForMode() override { calls.push_back("swapInList"); }
    bool treeExists = false;
    bool outgoing = false;
    QWidget* window() override { return &mainWindow; }
    bool altKeyDown() override { return alt; }
    // Null until a test gives the main window a central widget, so a test that places a popover
    // beside a row has to set one first.
    QWidget* setPaneView() override { return mainWindow.centralWidget(); }
    // The same rectangle for every set; the popover test works out its expected position from
    // these numbers.
    QRect setRowRect(DisplaySet) override { return QRect(40, 60, 120, 20); }
    QWidget* sidebarView() override { return &sidebarWidget; }
    QWidget sidebarWidget;
    QRect sidebarSetButtonRect() override { return QRect(5, 5, 30, 30); }
    bool groupsSeparateWindow() override { return separateGroups; }
    bool searchSeparateWindow() override { return separateSearch; }
    void showGroupsWindow() override { calls.push_back("showGroupsWindow"); }
    void showSearchWindow() override { calls.push_back("showSearchWindow"); }
    void swapGroupsView(bool in) override { calls.push_back(in ? "groupsIn" : "groupsOut"); }
    void swapSearchView(bool in) override { calls.push_back(in ? "searchIn" : "searchOut"); }
    void groupsDisplayed(bool shown) override { calls.push_back(shown ? "groupsDisplayed 1" : "groupsDisplayed 0"); }
    void searchDisplayed(bool shown) override { calls.push_back(shown ? "searchDisplayed 1" : "searchDisplayed 0"); }
    void saveCurrentState() override { calls.push_back("saveCurrentState"); }
    bool separateSearch = false;
    std::unique_ptr<SubscriptionEditor> makeSubscriptionEditor() override
    {
        // Counts the editors made, so a test can show that a set which cannot be edited did not
        // even create one.
        ++editorsMade;
        return std::make_unique<ScriptedEditor>(calls);
    }

    // Fake sets by their name, engine sets by their stored name.
    std::string nameOf(DisplaySet set) const
    {
        if (set == nullptr)
            return "none";
        // The handle carries no type, so this flag has to match what the handles point to. With
        // the wrong value the cast would read one kind of set as the other; a test with engine
        // sets must set it before the display runs.
        if (engineNames)
            return static_cast<const CMessageSetBase*>(set)->GetSetName().c_str();
        return RecordingDisplayModel::of(set).name;
    }
    bool engineNames = false;
    // Looks for an exact, whole entry anywhere in the log. It says nothing about order or number,
    // for which the tests compare the vector or count entries.
    bool contains(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    std::vector<std::string> calls;
    DisplaySet visible = nullptr;
    DisplaySet selected = nullptr;
    QString title;
    std::map<std::int32_t, int> rows;
    bool collapsed = false;
    bool sidebar = false;
    bool alt = false;
    bool separateGroups = false;
    int editorsMade = 0;
    // Declared last, so it is destroyed first, and Qt deletes a window's child widgets along with
    // it. Member widgets such as sidebarWidget must not be its children at that point.
    QMainWindow mainWindow;
};

// Joins one display to its fakes. The panes are passed twice because they fill both roles, and
// display is declared after the objects it refers to, so it is built last and destroyed first.
struct DisplayWorld {
    DisplayWorld() : display(model, panes, panes) {}
    void select(DisplayFakeSet* set)
    {
        // Stored before the display is notified, so a question about the selection during the
        // notice already gets the new set.
        panes.selected = set;
        display.setTableViewSelectionDidChange(set != nullptr ? 1 : 0);
    }
    RecordingDisplayModel model;
    RecordingDisplayPanes panes;
    SetDisplay display;
};

// The rows sit right at the limits: one header or one byte over them loads in the background, and
// exactly 2000 headers with 2000000000 bytes does not. The last row is over both limits but
// already open, which rules the background out.
TEST(SetDisplayTest, LargeSetsLoadInTheBackgroundAndOthersShowAtOnce)
{
    struct Case {
        std::int64_t headers;
        std::int64_t bytes;
        int openCount;
        bool background;
    };
    const Case cases[] = {
        {2001, 0, 0, true},           {0, 2000000001LL, 0, true},  {2000, 2000000000LL, 0, false},
        {5000, 3000000000LL, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        // A new world for each row, since the checks search the whole log and would find entries
        // from an earlier row.
        DisplayWorld world;
        DisplayFakeSet& set = world.model.add(6, "big");
        set.headers = c.headers;
        set.bytes = c.bytes;
        set.openCount = c.openCount;
        world.select(&set);
        EXPECT_EQ(world.panes.contains("loadBegin big"), c.background);
        EXPECT_EQ(world.panes.contains("list big reload"), !c.background);
        EXPECT_EQ(world.panes.title, "big");
        EXPECT_TRUE(world.panes.contains("menus"));
        // Restoring the pane state has to wait for the contents, so "ignore" appears for a
        // background load and not for a set shown at once.
        EXPECT_EQ(world.panes.contains("ignore"), c.background);
    }
}

// Plays a slow load against changes of selection: big starts loading, small is chosen, big is
// reported finished while hidden, and then big is chosen again. The fake's loading flag stays set
// throughout, so the second choice of big meets a set that is still loading.
TEST(SetDisplayTest, SelectingASetStillLoadingShowsLoadingAndStartsNoSecondLoad)
{
    DisplayWorld world;
    DisplayFakeSet& big = world.model.add(6, "big");
    big.headers = 5000;
    DisplayFakeSet& small = world.model.add(6, "small");
    world.select(&big);
    EXPECT_EQ(std::count(world.model.calls.begin(), world.model.calls.end(), "loadInBackground big"), 1);
    // The first selection starts the load without this text; the text belongs to coming back to a
    // load that is already under way.
    EXPECT_FALSE(world.panes.contains("progress " + LocalizedString("Loading...")));

    world.select(&small);
    // The load of "big" finishes while "small" is shown: nothing happens.
    world.panes.calls.clear();
    // The log was emptied just before, so any reaction to a set that is no longer displayed would
    // show.
    world.display.backgroundLoadFinished(&big, 0);
    EXPECT_TRUE(world.panes.calls.empty());

    world.select(&big);
    // Still one entry in all: the loading flag made shouldLoadInBackground answer false.
    EXPECT_EQ(std::count(world.model.calls.begin(), world.model.calls.end(), "loadInBackground big"), 1);
    EXPECT_TRUE(world.panes.contains("progress " + LocalizedString("Loading...")));
    // Now it is displayed: its completion acts.
    world.display.backgroundLoadFinished(&big, 0);
    EXPECT_TRUE(world.panes.contains("listLoadComplete"));
    // The mode and view index come from the panes' fixed answers, and are stored for the set when
    // its displayed load completes.
    EXPECT_TRUE(std::count(world.model.calls.begin(), world.model.calls.end(), "saveModeAndViewIndex big 1 2") == 1);
}

TEST(SetDisplayTest, FoldersNoSelectionAndTheOutgoingBoxesTitleTheWindow)
{
    DisplayWorld world;
    DisplayFakeSet& folder = world.model.add(8, "My folder");
    world.select(&folder);
    // A folder has no headers to list, so the list is given no set while the title still takes the
    // folder's name.
    EXPECT_TRUE(world.panes.contains("list none"));
    EXPECT_EQ(world.panes.title, "My folder");

    world.select(nullptr);
    EXPECT_EQ(world.panes.title.toStdString(), GetLocalizedCText(6214, 36));
    // Fixes the text itself, since the line above would also pass if both sides came back empty or
    // wrong together.
    EXPECT_EQ(world.panes.title, "No Subscription Selected");

    // The boxes are unknown to the model until these two pointers are set; adding a set of that
    // type is not enough.
    world.model.outboxSet = &world.model.add(2, "outbox");
    world.model.sentSet = &world.model.add(3, "sentbox");
    world.display.showDrafts();
    // The title is the localized text, not the fake's stored name "outbox".
    EXPECT_EQ(world.panes.title.toStdString(), GetLocalizedCText(1000, 18));
    EXPECT_TRUE(world.panes.contains("draftsDisplayed"));
    world.display.showSent();
    EXPECT_EQ(world.panes.title.toStdString(), GetLocalizedCText(1000, 19));
}

// Opening fails here, yet the menus, the restored state and the title have to follow as for any
// other selection, or the window would stay halfway between two sets.
TEST(SetDisplayTest, ASetThatFailsToOpenIsLoggedAndTheSelectionStillFinishes)
{
    DisplayWorld world;
    DisplayFakeSet& broken = world.model.add(6, "broken");
    broken.openError = -43;
    world.select(&broken);
    // Compared in full, so the log also shows what did not happen: no mode was saved and no update
    // was started for the set that failed to open. The error comes with the set's ID and the code
    // that openSet returned.
    EXPECT_EQ(world.model.calls, (std::vector<std::string>{
                                     "logError " + GetLocalizedCText(6103, 28) + " " + std::to_string(broken.id) + " -43",
                                     "showErrors"}));
    EXPECT_EQ(GetLocalizedCText(6103, 28), "Loading subscription headers failed");
    EXPECT_TRUE(world.panes.contains("menus"));
    EXPECT_TRUE(world.panes.contains("restore"));
    EXPECT_EQ(world.panes.title, "broken");
}

// Runs the same selection online and offline. The update is expected just online, while quiet
// updating is switched off and the set is closed again in both cases.
TEST(SetDisplayTest, SubscriptionGetsTheLatestHeadersWhenShownUnlessOffline)
{
    for (const bool offline : {false, true}) {
        DisplayWorld world;
        world.model.offline = offline;
        DisplayFakeSet& sub = world.model.add(7, "alt.test");
        sub.latestOnOpen = true;
        world.select(&sub);
        // Counting to exactly 1 catches a second update from the same selection, which a plain
        // search would miss.
        const bool updated = std::count(world.model.calls.begin(), world.model.calls.end(), "updateSelf alt.test 1 0") == 1;
        EXPECT_EQ(updated, !offline);
        EXPECT_TRUE(std::count(world.model.calls.begin(), world.model.calls.end(), "quiet alt.test 0") == 1);
        EXPECT_EQ(sub.openCount, 0);  // held open only while shown
    }
}

// Saves first and restores afterwards, with the fake's separate stored and saved states, so each
// restore starts from an ID chosen here and not from the earlier save.
TEST(SetDisplayTest, BrowserStateIsSavedAndRestored)
{
    DisplayWorld world;
    DisplayFakeSet& first = world.model.add(6, "first");
    DisplayFakeSet& big = world.model.add(6, "big");
    // Over the limit of 2000, so this set takes the background path when it is restored.
    big.headers = 10000;
    // Sets the selection without notifying the display; saving is expected to ask the panes what
    // is selected.
    world.panes.selected = &big;
    world.display.saveBrowserState();
    ASSERT_TRUE(world.model.saved.has_value());
    EXPECT_TRUE(world.model.saved->setDisplayed);
    EXPECT_EQ(world.model.saved->setID, big.id);
    EXPECT_FALSE(world.model.saved->downloadsDisplayed);
    EXPECT_EQ(world.model.saved->setWidth, 164);
    EXPECT_EQ(world.model.saved->listHeight, 412);
    // With the article pane collapsed the stored height stays.
    world.panes.collapsed = true;
    world.display.saveBrowserState();
    // 337 is the height the model has stored. The live 412 is no use while the article pane is
    // collapsed, because the lists then fill its space too.
    EXPECT_EQ(world.model.saved->listHeight, 337);

    // A stored ID that no longer exists selects the first set.
    world.model.stored.setID = 77;
    world.display.restoreBrowserState();
    EXPECT_TRUE(world.panes.contains("select " + std::to_string(first.id)));
    // A stored set that loads in the background restores its state later.
    world.panes.calls.clear();
    world.model.stored.setID = big.id;
    // Gives the set a row in the pane; without it paneRowForSetID would answer -1.
    world.panes.rows[big.id] = 1;
    world.display.restoreBrowserState();
    EXPECT_TRUE(world.panes.contains("select " + std::to_string(big.id)));
    EXPECT_FALSE(world.panes.contains("restore"));

    // With no sets at all there is no first set to fall back on, so the display goes to text mode
    // and the first view.
    DisplayWorld empty;
    empty.display.restoreBrowserState();
    EXPECT_TRUE(empty.panes.contains("textMode view 0"));
}

// The pane starts out shown, so asking to show it does nothing, and of two requests to hide it
// just the first gets through. The exact list would reveal a repeated call.
TEST(SetDisplayTest, ArticlePaneShowsAndHidesOnlyWhenItChanges)
{
    DisplayWorld world;
    world.display.showArticleView(true);
    EXPECT_TRUE(world.panes.calls.empty());
    world.display.showArticleView(false);
    world.display.showArticleView(false);
    EXPECT_EQ(world.panes.calls, std::vector<std::string>{"articleHidden"});
}

// Walks through the ways the editor can appear, one after another in a single world: not at all
// for an archive, as a popover beside the row, as a popover beside the sidebar button, and as a
// sheet. Each must be closed before the next starts, and the switches that chose it are put back.
TEST(SetDisplayTest, EditorIsASheetWithAltOrBackToGroupsElseAPopoverBesideTheRow)
{
    DisplayWorld world;
    world.panes.mainWindow.setCentralWidget(new QLabel("set pane"));
    world.panes.mainWindow.resize(400, 300);
    world.panes.mainWindow.show();
    // The positions below are global screen coordinates, so the window has to be on screen before
    // they are compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&world.panes.mainWindow));
    DisplayFakeSet& sub = world.model.add(7, "alt.test");
    DisplayFakeSet& archive = world.model.add(6, "archive");

    world.display.editMessageSet(&archive, -1, -1, false);
    EXPECT_EQ(world.panes.editorsMade, 0);

    world.display.editMessageSet(&sub, -1, -1, false);
    ASSERT_NE(world.display.editorPopover(), nullptr);
    EXPECT_TRUE(world.panes.contains("inPanel"));
    // The row starts at x 40 and is 120 wide, so its right edge is at 160; the 2 added to it puts
    // the popover at 162 in the pane, with the row's top at 60.
    const QPoint anchor = world.panes.setPaneView()->mapToGlobal(QPoint(40 + 2 + 120, 60));
    EXPECT_EQ(world.display.editorPopover()->placedFrame().left(), anchor.x());
    world.display.editorPopover()->close();
    // Closing has to clear the display's pointer as well as hide the popover; otherwise the next
    // edit would meet the old one.
    EXPECT_EQ(world.display.editorPopover(), nullptr);
    EXPECT_FALSE(world.display.editorShown());

    // With the sidebar: beside its set button, in its view.
    world.panes.sidebar = true;
    // The sidebar widget becomes a child of the main window for a while, so that its place on
    // screen can be worked out.
    world.panes.sidebarWidget.setParent(&world.panes.mainWindow);
    world.panes.sidebarWidget.setGeometry(0, 0, 60, 300);
    world.panes.sidebarWidget.show();
    world.display.editMessageSet(&sub, -1, -1, false);
    ASSERT_NE(world.display.editorPopover(), nullptr);
    // The button starts at x 5 and is 30 wide, so the popover begins at 35 in the sidebar's own
    // coordinates.
    EXPECT_EQ(world.display.editorPopover()->placedFrame().left(),
              world.panes.sidebarWidget.mapToGlobal(QPoint(5 + 30, 5)).x());
    world.display.editorPopover()->close();
    world.panes.sidebar = false;
    // The widget is a member of the panes, not a heap object. Left as a child, it would be deleted
    // by the main window, which is destroyed before it.
    world.panes.sidebarWidget.setParent(nullptr);

    world.panes.alt = true;
    world.display.editMessageSet(&sub, 20, 5, false);
    EXPECT_TRUE(world.panes.contains("sheet"));
    // The sort ID 20 and parent ID 5 have to reach the editor unchanged and in that order.
    EXPECT_TRUE(world.panes.contains("editor alt.test 20 5"));
    EXPECT_TRUE(world.display.editorShown());
    // Called directly because the scripted editor does not run its done callback.
    world.display.editSubscriptionSheetDidEnd(false);
    EXPECT_FALSE(world.display.editorShown());

    // Back to the newsgroup list in its own window.
    world.panes.alt = false;
    world.panes.separateGroups = true;
    // The last argument asks for the way back to the newsgroup list. Alt is off again, so that
    // argument alone leads to the sheet here.
    world.display.editMessageSet(&sub, -1, -1, true);
    world.display.editSubscriptionSheetDidEnd(true);
    EXPECT_TRUE(world.panes.contains("showGroupsWindow"));
    // Carries out pending deleteLater requests now, while the world they may refer to still
    // exists, and keeps them from running during a later test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// With the outgoing boxes hidden, a click just puts the list back. With them showing, it also has
// to end editing first, show the selected set again and swap the list in last.
TEST(SetDisplayTest, ClickInTheSetPaneLeavesTheOutgoingBoxesForTheSelectedSet)
{
    DisplayWorld world;
    DisplayFakeSet& archive = world.model.add(6, "archive");
    world.panes.selected = &archive;
    world.display.setTableClicked(1);
    EXPECT_EQ(world.panes.calls, (std::vector<std::string>{"swapOutSearchAndGroups", "swapInList"}));

    world.panes.calls.clear();
    world.panes.outgoing = true;
    world.display.setTableClicked(1);
    EXPECT_EQ(world.panes.calls.front(), "endEditing");
    // The set is loaded into the list again because the outgoing box had taken its place, although
    // the selection in the pane did not change.
    EXPECT_TRUE(world.panes.contains("list archive reload"));
    EXPECT_TRUE(world.panes.contains("draftsDisplayed"));
    EXPECT_TRUE(world.panes.contains("sentDisplayed"));
    EXPECT_EQ(world.panes.calls.back(), "swapInList");
    EXPECT_EQ(world.panes.title, "archive");
}

TEST(SetDisplayTest, ThreadTreeWindowIsMadeForTheDisplayedSetOrBroughtForward)
{
    DisplayWorld world;
    world.display.showThreadTree();
    // With no visible set the window is made and given none, but is not brought forward, and no
    // thread is looked for.
    EXPECT_EQ(world.panes.calls, (std::vector<std::string>{"makeTree", "treeSet none"}));
    world.panes.calls.clear();
    world.display.showThreadTree();
    // The window now exists, so it is neither made again nor given a set.
    EXPECT_EQ(world.panes.calls, std::vector<std::string>{"showTree"});

    // A second world, since the first one already has its window and would not go through making
    // it again.
    DisplayWorld shown;
    DisplayFakeSet& archive = shown.model.add(6, "archive");
    shown.panes.visible = &archive;
    shown.display.showThreadTree();
    // The order matters: the thread is taken from the selection once the window has its set, and
    // the window is shown last.
    EXPECT_EQ(shown.panes.calls, (std::vector<std::string>{"makeTree", "treeSet archive", "treeThread", "showTree"}));
}

TEST(SetDisplayTest, NewsgroupsAndSearchShowInTheListsPaneOrTheirOwnWindows)
{
    DisplayWorld world;
    world.display.showGroups();
    world.display.showSearch();
    // The state is saved before each swap, while the view that is about to be replaced is still in
    // place.
    EXPECT_EQ(world.panes.calls,
              (std::vector<std::string>{"saveCurrentState", "groupsIn", "saveCurrentState", "searchIn"}));
    EXPECT_EQ(world.model.calls, std::vector<std::string>{"confirmNZBFolder"});

    world.panes.calls.clear();
    world.panes.separateGroups = true;
    world.panes.separateSearch = true;
    world.display.showGroups();
    world.display.showSearch();
    // With separate windows, each view first leaves the lists' pane, then its window opens and the
    // pane's display mark is cleared. No state is saved, as the pane's contents are not being
    // replaced.
    EXPECT_EQ(world.panes.calls, (std::vector<std::string>{"groupsOut", "showGroupsWindow", "groupsDisplayed 0",
                                                           "searchOut", "showSearchWindow", "searchDisplayed 0"}));
    // Confirmed once only.
    EXPECT_EQ(world.model.calls.size(), 1u);
}

TEST(SetDisplayTest, HostileNameTitlesTheWindowAsPlainText)
{
    DisplayWorld world;
    DisplayFakeSet& nzb = world.model.add(10, std::string("evil\x1b[31m\xe2\x80\xae<b>x</b>"));
    world.select(&nzb);
    // The escape character and the right-to-left override, three bytes in UTF-8, each become one
    // replacement character, so neither can alter how the title is drawn. The bold tags stay as
    // literal text.
    EXPECT_EQ(world.panes.title, QString("evil") + QChar(0xfffd) + "[31m" + QChar(0xfffd) + "<b>x</b>");
}

// Gives these tests a suite of their own on top of the fixture for real sets, so the engine model
// is checked against an actual set list instead of the fake.
class EngineSetDisplay : public varn::test::SetsTest {};

TEST_F(EngineSetDisplay, ShowsAnArchiveOfTheSetListAndKeepsTheBrowserState)
{
    Open();
    CMessageSet* archive = varn::test::AddArchiveAt("Archive", 20);
    EngineSetDisplayModel model;
    RecordingDisplayPanes panes;
    // Has to be set before the display runs, because the panes read each handle's name while
    // logging and these handles are engine sets.
    panes.engineNames = true;
    SetDisplay display(model, panes, panes);
    ASSERT_NE(model.outbox(), nullptr);
    EXPECT_EQ(model.typeOf(model.outbox()), 2);
    EXPECT_EQ(display.windowTitleForSet(model.outbox()).toStdString(), GetLocalizedCText(1000, 18));
    // The outbox exists as well, yet the first set is the archive, so the standard boxes are
    // passed over.
    EXPECT_EQ(model.firstSet(), archive);
    EXPECT_FALSE(model.shouldLoadInBackground(archive));

    panes.selected = archive;
    display.setTableViewSelectionDidChange(1);
    EXPECT_TRUE(panes.contains("list Archive reload"));
    EXPECT_EQ(panes.title, "Archive");
    // Held open only while it was being shown.
    EXPECT_FALSE(archive->IsOpen());

    display.saveBrowserState();
    BrowserPersistentState state;
    // Unlike the fake, this model reads back what was saved, so the ID and sizes are checked
    // through a full save and load.
    model.getBrowserState(state);
    EXPECT_EQ(state.setID, archive->GetID());
    EXPECT_EQ(state.listHeight, 412);
    EXPECT_EQ(state.setWidth, 164);
}

TEST_F(EngineSetDisplay, AnUnchangedModeAndViewLeaveTheSetsSettingsFileAlone)
{
    Open();
    CMessageSet* archive = varn::test::AddArchiveAt("Archive", 20);
    archive->InitDataFiles();
    EngineSetDisplayModel model;
    // The first save writes mode 1 and view 2, which gives the later calls a stored state to be
    // compared with.
    model.saveModeAndViewIndex(archive, 1, 2);
    const std::optional<URL> url = archive->GetFileURL(kSetFileKindSettings, false, nullptr, nullptr);
    ASSERT_TRUE(url.has_value());
    ASSERT_TRUE(std::filesystem::exists(url->FilePath()));
    // A marker in place of the file: a write would replace it.
    std::filesystem::remove(url->FilePath());
    model.saveModeAndViewIndex(archive, 1, 2);
    EXPECT_FALSE(std::filesystem::exists(url->FilePath()));
    // The view index alone changes, from 2 to 0, and that is enough for the file to be written
    // again.
    model.saveModeAndViewIndex(archive, 1, 0);
    EXPECT_TRUE(std::filesystem::exists(url->FilePath()));
    std::int16_t mode = 0, index = 0;
    // Reads the values back from the set, to show that the write followed an actual change of its
    // state.
    archive->GetModeAndViewIndex(mode, index);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(index, 0);
}

}  // namespace
}  // namespace varn::ui::browser
