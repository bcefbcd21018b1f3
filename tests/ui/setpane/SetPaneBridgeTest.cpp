// The set pane joined to the set display: a click on a row shows its set
// and titles the window, the Drafts button shows the outbox and lights,
// restoring the browser state selects the stored set in the pane, and the
// editor's popover is placed beside the set's row.
#include "ui/setpane/SetPaneBridge.h"
#include "ui/setpane/SetTableView.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/setpane/SetPaneFakes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMainWindow>
#include <QTest>

namespace varn::ui::setpane {
namespace {

using browser::DisplaySet;
using fakes::FakeSet;
using fakes::FakeSetSource;

// The display's model over the pane's fake sets.
class BridgeDisplayModel final : public browser::SetDisplayModel {
public:
    // Type, id, name and lookup all go to the pane's own source, so the display and the pane deal
    // in the same set pointers and the tests can compare them directly.
    explicit BridgeDisplayModel(FakeSetSource& source) : fSource(source) {}
    bool hasSetList() override { return true; }
    std::int16_t typeOf(DisplaySet set) override { return fSource.typeOf(set); }
    std::int32_t idOf(DisplaySet set) override { return fSource.idOf(set); }
    std::string nameBytes(DisplaySet set) override { return fSource.nameBytes(set); }
    // The stored browser state holds only an id, and this lookup turns it back into a set.
    DisplaySet setByID(std::int32_t id) override { return fSource.setByID(id); }
    DisplaySet outbox() override { return outboxSet; }
    DisplaySet sentBox() override { return nullptr; }
    DisplaySet firstSet() override { return fSource.root(0); }
    // No set is loading or wants a background load, so showing one is finished when the call
    // returns, and the tests can check the result right after the click.
    bool isLoading(DisplaySet) override { return false; }
    bool shouldLoadInBackground(DisplaySet) override { return false; }
    void loadInBackground(DisplaySet) override {}
    std::int32_t openSet(DisplaySet) override { return 0; }
    void closeSet(DisplaySet) override {}
    bool nzbFolderConfirmed() override { return true; }
    void confirmNZBFolder() override {}
    bool getsLatestOnOpen(DisplaySet) override { return false; }
    void setUpdatingQuietly(DisplaySet, bool) override {}
    void updateSelf(DisplaySet, bool, bool) override {}
    void saveModeAndViewIndex(DisplaySet, int, int) override {}
    void logError(const std::string&, std::int32_t, std::int32_t) override {}
    void showErrors() override {}
    bool globalOffline() override { return false; }
    // Hands out what the test put into stored. Saving is ignored below, so nothing the display
    // does can overwrite it.
    void getBrowserState(BrowserPersistentState& state) override { state = stored; }
    void saveBrowserState(const BrowserPersistentState&) override {}
    std::int16_t browserListHeightState() override { return 337; }

    // Null until the world has added its Drafts set; the display asks for it when the Drafts
    // button is clicked.
    DisplaySet outboxSet = nullptr;
    BrowserPersistentState stored;

private:
    // Held by reference, so the source has to outlive the model; the world below declares it
    // first.
    FakeSetSource& fSource;
};

// The window's lists: the visible list's set and the title.
class BridgeLists final : public browser::SetDisplayPanes {
public:
    void beginBackgroundProgress(const std::string&) override {}
    void endBackgroundProgress() override {}
    void forgetArticlePaneState() override {}
    void messageSetChanging() override {}
    bool recordState(int, bool) override { return false; }
    void restoreState(bool) override {}
    void ignoreState() override {}
    void initializeForRestore(bool) override {}
    void setupViewForSet(DisplaySet) override {}
    // This and backgroundLoadBegin() both record the set, so visible is right whichever way the
    // display takes.
    void setVisibleListSet(DisplaySet set, bool) override { visible = set; }
    DisplaySet visibleListSet() override { return visible; }
    int mode() override { return 0; }
    int viewIndex() override { return 0; }
    void backgroundLoadBegin(DisplaySet set) override { visible = set; }
    void listBackgroundLoadComplete() override {}
    // Kept as given, so the tests see the title exactly as the display composed it.
    void setWindowTitle(const QString& text) override { title = text; }
    void showOutgoingList() override {}
    bool showingOutgoing() override { return false; }
    void swapOutSearchAndGroupsViews() override {}
    void swapInListForMode() override {}
    void updateToolbarStatus() override {}
    int listsHeight() override { return 300; }
    bool articlePaneCollapsed() override { return false; }
    void setArticlePaneShown(bool) override {}
    bool articleShown() override { return true; }
    void showTextModeAndFirstView() override {}
    bool sidebarShown() override { return false; }
    void updateUnreadLabel() override {}
    bool threadTreeWindowExists() override { return false; }
    void makeThreadTreeWindow() override {}
    void setThreadTreeSet(DisplaySet) override {}
    void setThreadTreeThreadFromSelection() override {}
    void showThreadTreeWindow() override {}
    // The display gets no widgets from these lists; the only real window belongs to the pane.
    QWidget* window() override { return nullptr; }
    bool altKeyDown() override { return false; }
    QWidget* sidebarView() override { return nullptr; }
    QRect sidebarSetButtonRect() override { return {}; }
    bool groupsSeparateWindow() override { return false; }
    bool searchSeparateWindow() override { return false; }
    void showGroupsWindow() override {}
    void showSearchWindow() override {}
    void swapGroupsView(bool) override {}
    void swapSearchView(bool) override {}
    void saveCurrentState() override {}
    std::unique_ptr<browser::SubscriptionEditor> makeSubscriptionEditor() override { return nullptr; }

    DisplaySet visible = nullptr;
    QString title;
};

struct BridgeWorld {
    // Members are built in the order they are declared: the source before the model that refers to
    // it, and the bridge before the pane and the display, which both take it in their
    // constructors.
    BridgeWorld()
        : model(source), bridge({[this] { ++focusToList; }, nullptr, nullptr}), pane(source, bridge),
          display(model, lists, bridge)
    {
        inbox = &source.add(kSetTypeInbox, "Inbox");
        archive = &source.add(kSetTypeArchive, "Archive");
        // The outbox is an ordinary set of the same source, so the set the Drafts button shows can
        // be compared by pointer.
        model.outboxSet = &source.add(kSetTypeDrafts, "Drafts");
        // The bridge could not know the pane and the display when it was built, so they are handed
        // over here, before the view is loaded and before anything can be clicked.
        bridge.attach(pane, display);
        pane.loadView();
        // A QMainWindow takes ownership of its central widget. The window is declared last and so
        // destroyed first, which means the view goes before the pane that made it.
        window.setCentralWidget(pane.view());
        window.resize(260, 300);
        window.show();
        window.activateWindow();
        // An ASSERT returns from its function and cannot be used in a constructor, so a window
        // that does not become active is reported while the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Gives a point in the table's viewport, 20 pixels in from the cell's left edge and halfway
    // down. A cell at x 0, y 24 and 24 high gives (20, 35). The set must have a row in the table.
    QPoint rowPoint(const FakeSet* set)
    {
        const int row = pane.tableView()->rowForItem(set);
        const QRect frame = pane.tableView()->frameOfCellAtColumn(SetTableView::kSetCellColumn, row);
        return QPoint(frame.x() + 20, frame.center().y());
    }

    FakeSetSource source;
    BridgeDisplayModel model;
    BridgeLists lists;
    // Counts how often the bridge asks to move the focus to the list. It is declared before the
    // bridge, whose callback increments it.
    int focusToList = 0;
    SetPaneBridge bridge;
    SetViewController pane;
    browser::SetDisplay display;
    QMainWindow window;
    FakeSet* inbox = nullptr;
    FakeSet* archive = nullptr;
};

TEST(SetPaneBridgeTest, ClickingARowShowsItsSetAndTheDraftsButtonShowsTheOutbox)
{
    BridgeWorld world;
    // The click goes to the viewport and not to the table itself, because rowPoint() works in
    // viewport coordinates.
    QTest::mouseClick(world.pane.tableView()->viewport(), Qt::LeftButton, {}, world.rowPoint(world.archive));
    EXPECT_EQ(world.lists.visible, world.archive);
    EXPECT_EQ(world.lists.title, "Archive");
    // One click asks for the focus once, not once for the selection and again for the display.
    EXPECT_EQ(world.focusToList, 1);
    EXPECT_EQ(world.bridge.displayedSet(), world.archive);
    // Renaming the shown set retitles the window.
    world.pane.setObjectValueForItem(QStringLiteral(" Renamed "), world.archive);
    EXPECT_EQ(world.lists.title, "Renamed");

    world.pane.draftsButton()->click();
    // The display reaches the same set through the model's outbox(), without a row being clicked.
    EXPECT_EQ(world.lists.visible, world.model.outboxSet);
    EXPECT_TRUE(world.pane.draftsButton()->isChecked());
}

TEST(SetPaneBridgeTest, RestoringSelectsTheStoredSetInThePaneAndRowRectsAreInThePanesView)
{
    BridgeWorld world;
    // Nothing has been clicked in this world, so the selection checked below can only come from
    // the restored id.
    world.model.stored.setID = world.archive->id;
    world.display.restoreBrowserState();
    EXPECT_EQ(world.pane.selectedSet(), world.archive);
    EXPECT_EQ(world.lists.visible, world.archive);

    // setRowRect() answers in the coordinates of the pane's view, while rowPoint() is relative to
    // the table's viewport, so the point is mapped up before the two are compared.
    const QRect rect = world.bridge.setRowRect(world.archive);
    const QPoint inPane = world.pane.tableView()->viewport()->mapTo(world.pane.view(), world.rowPoint(world.archive));
    // The point lies inside the cell, so the rectangle only has to contain it; its exact edges are
    // left open.
    EXPECT_TRUE(rect.contains(inPane));
}

}  // namespace
}  // namespace varn::ui::setpane
