/*
 * Drives the browser controller from two sides and checks what comes out. Update records posted
 * through UThreadUIUpdate reach a registered controller, which runs them against a RecordingWorld
 * whose log shows the calls in order. The window tests move the split view dividers, then read
 * back pane sizes, sidebar state and the keys written to the user defaults. Those defaults outlive
 * a single controller, so tests that change the layout or full screen keys remove them again, and
 * full screen restore also depends on state kept for the whole run.
 */
#include "ui/browser/BrowserController.h"

#include "FakeLists.h"
#include "RecordingWorld.h"

#include "foundation/UThreadUIUpdate.h"
#include "platform/NotificationCenter.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/Sender.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/WindowController.h"
#include "ui/support/UiTestEnvironment.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace varn::ui::browser {
namespace {

using browsertest::RecordingWorld;

// Builds a record with one code in the first slot; the other slots and fields keep the defaults of
// UIUpdate, and a test sets further fields on the result before posting it.
UIUpdate SetRecord(std::int32_t setID, std::int16_t code)
{
    UIUpdate update;
    update.setID = setID;
    update.codes[0] = code;
    return update;
}

TEST(BrowserControllerTest, RunsEveryPostedRecordOnceThroughTheExecutor)
{
    RecordingWorld world;
    world.sets[5] = {};
    BrowserController controller(world, &world);
    controller.registerForNotifications();
    // Registering again must not add a second observer: with two, the post below would log the
    // open, refresh and close sequence twice.
    controller.registerForNotifications();

    // Posted on the main thread, a record runs inside the post.
    UThreadUIUpdate::DoUIUpdate(SetRecord(5, 9), 0);
    EXPECT_EQ(world.Log(), "open 5; RefreshObject 5; close 5");

    world.log.clear();
    // The bare notification arrives with no new record behind it. An empty log shows that the
    // first record was used up when it ran and isn't replayed.
    platform::NotificationCenter::Default().Post(kDoUIUpdateNotification);
    EXPECT_EQ(world.Log(), "");
}

TEST(BrowserControllerTest, AFailingRecordDoesNotStopTheNextOne)
{
    RecordingWorld world;
    world.showErrorsThrows = true;
    world.sets[5] = {};
    world.displayedID = 5;
    BrowserController controller(world, &world);
    controller.registerForNotifications();
    // Code 25 with an error opens the errors window, which throws here.
    UIUpdate failing = SetRecord(5, 25);
    failing.value = 3;
    // The exception has to be caught on the controller's side of the post, because the record runs
    // inside this call and would otherwise unwind into whoever posted it.
    EXPECT_NO_THROW(UThreadUIUpdate::DoUIUpdate(failing, 0));
    // Drops whatever the failing record logged before it threw, so the comparison below covers the
    // second record alone.
    world.log.clear();
    UThreadUIUpdate::DoUIUpdate(SetRecord(5, 9), 0);
    EXPECT_EQ(world.Log(), "open 5; RefreshObject 5; close 5");
}

// A newer version found by the version check reaches the window's hook:
// the user's own check (byte 0 set) offers no stop, code 60 is a major
// release.
TEST(BrowserControllerTest, ANewerVersionReachesTheNewVersionHook)
{
    RecordingWorld world;
    BrowserController controller(world);
    controller.registerForNotifications();
    std::vector<std::pair<bool, bool>> offers;
    controller.setNewVersionHook([&](bool offerStop, bool major) { offers.emplace_back(offerStop, major); });
    UIUpdate asked = SetRecord(0, 13);
    asked.packed.SetByte(0, 1);
    UThreadUIUpdate::DoUIUpdate(asked, 0);
    UThreadUIUpdate::DoUIUpdate(SetRecord(0, 60), 0);
    // The first pair comes from code 13 with byte 0 set, so no stop is offered and the release
    // isn't major. The second comes from code 60 with byte 0 left alone, so both values are true.
    EXPECT_EQ(offers, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
}

TEST(BrowserControllerTest, StopsObservingWhenGone)
{
    RecordingWorld world;
    world.sets[5] = {};
    {
        // The inner scope ends the controller before the post while the world lives on, so the log
        // can still be read. Set 5 exists, so a leftover observer would show up as an open.
        BrowserController controller(world, &world);
        controller.registerForNotifications();
    }
    UThreadUIUpdate::DoUIUpdate(SetRecord(5, 9), 0);
    EXPECT_EQ(world.Log(), "");
}

TEST(BrowserControllerTest, BuildsTheMainWindowWithItsSplitViews)
{
    RecordingWorld world;
    BrowserController controller(world, &world);
    kit::WindowController* window = controller.window();
    // Fatal on failure, since the lines below dereference the window.
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->canBecomeMain());
    EXPECT_EQ(window->size(), BrowserController::kBaseSize);
    EXPECT_EQ(controller.browserSplitView()->parentWidget(), window->centralWidget());
    EXPECT_FALSE(controller.showingSidebar());
    // The set pane already has a width before the window is ever shown, which agrees with the
    // sidebar being hidden.
    EXPECT_GT(controller.browserSplitView()->sizes()[0], 0);
    ASSERT_EQ(controller.browserSplitView()->count(), 2);
    EXPECT_EQ(controller.browserSplitView()->widget(1), controller.listSplitView());
    EXPECT_EQ(controller.listSplitView()->orientation(), Qt::Vertical);
    EXPECT_EQ(controller.listSplitView()->count(), 2);
}

TEST(BrowserControllerTest, DividerLimits)
{
    // One row per proposed divider position; outer picks the divider beside the set pane,
    // otherwise the one between lists and article is tested. The upper limit is taken from the
    // proposed maximum: 1000 - 200 = 800 for the outer divider, 600 - 65 = 535 for the inner one.
    // With a maximum of 250 the outer limit would be 50, below the 140 minimum, and the minimum
    // wins.
    struct Case {
        bool outer;
        int proposed, proposedMin, proposedMax, expected;
    } const cases[] = {
        {true, 50, 0, 1000, 140},    // the set pane is at least 140 wide
        {true, 300, 0, 1000, 300},
        {true, 850, 0, 1000, 800},   // the lists keep 200
        {true, 100, 30, 1000, 140},  // the minimum is 140 whatever is proposed
        {true, 200, 0, 250, 140},    // too small for both: the set pane wins
        {false, 20, 0, 600, 65},     // the lists keep 65 above the start
        {false, 40, 10, 600, 75},    // 65 past the proposed minimum
        {false, 300, 0, 600, 300},
        {false, 560, 0, 600, 535},   // the article pane keeps 65
    };
    for (const Case& test : cases) {
        const int answer = test.outer
                               ? BrowserController::constrainBrowserDivider(test.proposed, test.proposedMin,
                                                                            test.proposedMax)
                               : BrowserController::constrainListDivider(test.proposed, test.proposedMin,
                                                                         test.proposedMax);
        // The message names the divider and the proposed position, as a failure inside the loop
        // would not otherwise tell which row it was.
        EXPECT_EQ(answer, test.expected) << (test.outer ? "outer " : "inner ") << test.proposed;
    }
}

TEST(BrowserControllerTest, DividersStayInTheirLimitsAndAResizeKeepsTheSetPaneAndTheLists)
{
    RecordingWorld world;
    BrowserController controller(world, &world);
    kit::WindowController* window = controller.window();
    window->resize(1000, 700);
    window->show();
    // Pane sizes are meaningful only once the window is laid out at its real size, so the dividers
    // aren't touched before it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    kit::SplitView* outer = controller.browserSplitView();
    kit::SplitView* inner = controller.listSplitView();

    // A position of 20 is held at the 140 minimum and doesn't collapse the pane; a collapse takes
    // a position of 0.
    outer->setPosition(20, 0);
    EXPECT_EQ(outer->sizes()[0], 140);
    // Pushed to the far edge, the lists stop at 200 wide. The right side of this divider doesn't
    // collapse, unlike the article pane under the inner one.
    outer->setPosition(outer->width(), 0);
    EXPECT_EQ(outer->sizes()[1], 200);
    outer->setPosition(250, 0);
    inner->setPosition(inner->height() - 30, 0);
    EXPECT_EQ(inner->sizes()[1], 65);
    inner->setPosition(300, 0);
    // Read back from the splitters, so that the comparison after the resize uses the sizes really
    // in effect.
    const int setPane = outer->sizes()[0];
    const int lists = inner->sizes()[0];

    window->resize(1200, 800);
    // Lets the pending resize and layout events run before the sizes are read.
    QApplication::processEvents();
    EXPECT_EQ(outer->sizes()[0], setPane);
    EXPECT_EQ(inner->sizes()[0], lists);

    // Too low for both: the article pane keeps 65, the lists shrink.
    window->resize(1200, 300);
    QApplication::processEvents();
    EXPECT_EQ(inner->sizes()[1], 65);
    EXPECT_LT(inner->sizes()[0], lists);
    window->close();
}

// A shown window of 1000 by 700 with its set pane 250 wide.
class ShownBrowserTest : public ::testing::Test {
protected:
    // The keys the window writes, removed so that other tests start from
    // the built layout.
    void forgetLayout()
    {
        for (const char* key : {"ShowSetSidebar", "VarnholtBrowserColumns", "VarnholtListColumns", "NZBSetPaneWidthKey",
                                "NZBHeaderPaneWidthKey", "NZBListPaneHeightKey", "NZBArticlePaneHeightKey",
                                "NZBArticleViewCollapsed"})
            fDefaults.removeObjectForKey(QString::fromLatin1(key));
    }
    void SetUp() override
    {
        // The fixture's members, the controller among them, are constructed before SetUp runs. A
        // controller therefore starts from the defaults as the previous TearDown left them, and
        // this call clears the keys for what the test itself records.
        forgetLayout();
        fController.window()->resize(1000, 700);
        fController.window()->show();
        // A fatal failure here skips the test body, but TearDown still runs and removes the keys.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fController.window()));
        outer()->setPosition(250, 0);
        settle();
        ASSERT_FALSE(fController.showingSidebar());
    }
    void TearDown() override
    {
        // Closing comes first, so that anything written to the layout keys while the window closes
        // is removed too.
        fController.window()->close();
        forgetLayout();
    }

    kit::SplitView* outer() { return fController.browserSplitView(); }
    kit::SplitView* inner() { return fController.listSplitView(); }
    QVariant stored(const char* key) { return fDefaults.objectForKey(QString::fromLatin1(key)); }
    void settle() { QApplication::processEvents(); }

    // Declared before the controller, which is given its address: members are built in this order
    // and destroyed in reverse, so the world outlives the controller.
    RecordingWorld fWorld;
    BrowserController fController{fWorld, &fWorld};
    PlatformUserDefaults fDefaults;
};

TEST_F(ShownBrowserTest, CollapsingTheSetPaneSwapsInTheSidebarAndExpandingSwapsItOut)
{
    const QRect expanded = outer()->geometry();
    EXPECT_FALSE(fController.showingSidebar());
    varn::test::saveSmokeScreenshot(fController.window(), "browser-window-set-pane");

    outer()->setPosition(0, 0);  // dragged all the way: collapsed
    settle();
    EXPECT_TRUE(fController.showingSidebar());
    EXPECT_TRUE(fController.sidebarView()->isVisible());
    EXPECT_EQ(fController.sidebarView()->width(), BrowserController::kSidebarWidth);
    // Only the left edge moves: the splitter gives up exactly the sidebar's width and its right
    // edge stays put.
    EXPECT_EQ(outer()->geometry(), expanded.adjusted(BrowserController::kSidebarWidth, 0, 0, 0));
    EXPECT_EQ(stored("ShowSetSidebar"), QVariant(true));
    varn::test::saveSmokeScreenshot(fController.window(), "browser-window-sidebar");

    // Any open position ends the collapse; 300 is also the width the toggles below have to come
    // back to.
    outer()->setPosition(300, 0);
    settle();
    EXPECT_FALSE(fController.showingSidebar());
    EXPECT_FALSE(fController.sidebarView()->isVisible());
    EXPECT_EQ(outer()->geometry(), expanded);
    EXPECT_EQ(stored("ShowSetSidebar"), QVariant(false));

    // The first toggle collapses the set pane just as the drag did, and the second restores the
    // 300 it had before, not the 250 from SetUp.
    fController.toggleSidebar(kit::Sender::none());
    settle();
    EXPECT_TRUE(fController.showingSidebar());
    EXPECT_EQ(outer()->sizes()[0], 0);
    fController.toggleSidebar(kit::Sender::none());
    settle();
    EXPECT_FALSE(fController.showingSidebar());
    EXPECT_EQ(outer()->sizes()[0], 300);
}

TEST_F(ShownBrowserTest, PaneSizesAreRecordedOnlyWhileTheWindowHasItsAutosaveName)
{
    outer()->setPosition(320, 0);
    inner()->setPosition(inner()->height(), 0);  // the article pane collapses
    // The keys are read without handling events first, so the sizes must be written during
    // setPosition itself.
    EXPECT_EQ(stored("NZBSetPaneWidthKey").toDouble(), 320.0);
    EXPECT_EQ(stored("NZBHeaderPaneWidthKey").toDouble(), double(outer()->sizes()[1]));
    EXPECT_EQ(stored("NZBArticlePaneHeightKey").toDouble(), 0.0);
    EXPECT_EQ(stored("NZBArticleViewCollapsed"), QVariant(true));
    EXPECT_TRUE(fController.articleViewIsHidden());

    // With an empty autosave name the divider still moves, but the stored width stays at 320
    // instead of becoming 400.
    fController.window()->setFrameAutosaveName(QString());
    outer()->setPosition(400, 0);
    EXPECT_EQ(stored("NZBSetPaneWidthKey").toDouble(), 320.0);
}

// The reader of the article pane: empty until filled.
class PaneReader final : public ArticlePane {
public:
    // Points at a header owned elsewhere; clearing only drops the pointer.
    CArticleHeader* shown = nullptr;
    int clears = 0;
    CArticleHeader* displayedHeader() override { return shown; }
    void clearArticle() override
    {
        shown = nullptr;
        ++clears;
    }
};

TEST_F(ShownBrowserTest, CollapsingTheArticlePaneEmptiesItAndShowingItFillsItFromTheSelection)
{
    listfakes::FakeArticles articles;
    listfakes::HeaderPool pool;
    PaneReader reader;
    listfakes::FakeBrowserModel model;
    fController.setBrowserModel(&model);
    // The controller is handed pointers to locals of this test, which is why both setters are
    // called again with nothing at the end.
    fController.setLists({&articles, nullptr, nullptr, &reader, nullptr});
    articles.list.headers = {pool.make(1), pool.make(2)};
    articles.showList();
    // Gives the pane something to lose, so the null check after the collapse proves that it was
    // emptied.
    reader.shown = articles.rows[0];

    inner()->setPosition(inner()->height(), 0);
    EXPECT_TRUE(fController.articleViewIsHidden());
    EXPECT_EQ(reader.clears, 1);
    EXPECT_EQ(reader.shown, nullptr);

    inner()->setPosition(200, 0);  // shown again, nothing selected
    EXPECT_TRUE(articles.calls.empty());
    inner()->setPosition(inner()->height(), 0);
    // The row is selected while the article pane is hidden. The single logged call must then come
    // from showing the pane: selecting alone fills nothing.
    articles.table().selectRowIndexes(kit::IndexSet(1), false);
    inner()->setPosition(220, 0);
    EXPECT_EQ(articles.calls, std::vector<std::string>{"fillArticleView"});
    // The lists' height is kept each time it changes.
    EXPECT_EQ(model.listHeights.back(), inner()->sizes()[0]);
    const std::size_t saved = model.listHeights.size();
    // Moving to the position already held changes no height, so nothing more is saved.
    inner()->setPosition(220, 0);
    EXPECT_EQ(model.listHeights.size(), saved);
    // Has to happen before the locals go out of scope, because the fixture's controller lives on
    // and closes its window in TearDown.
    fController.setLists({});
    fController.setBrowserModel(nullptr);
}

TEST(BrowserControllerTest, ClosingSavesTheBrowserStateAndCommitsTheDisplayedSet)
{
    // With no set displayed (0) only the browser state is saved; with set 5 displayed its commit
    // follows the save. Each round gets a fresh world, so the logs don't mix.
    for (std::int32_t displayed : {0, 5}) {
        RecordingWorld world;
        world.sets[5] = {};
        world.displayedID = displayed;
        BrowserController controller(world, &world);
        controller.window()->show();
        controller.window()->close();
        EXPECT_EQ(world.Log(), displayed == 0 ? "saveBrowserState" : "saveBrowserState; CommitIfNecessary 5");
    }
}

TEST_F(ShownBrowserTest, TheNextWindowTakesTheSavedLayoutWithTheSidebarForACollapsedSetPane)
{
    outer()->setPosition(310, 0);
    inner()->setPosition(280, 0);
    {
        RecordingWorld world;
        BrowserController next(world, &world);
        // The same size as the fixture's window, so the saved positions 310 and 280 fit without
        // being scaled or clamped.
        next.window()->resize(1000, 700);
        next.window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(next.window()));
        EXPECT_EQ(next.browserSplitView()->sizes()[0], 310);
        EXPECT_EQ(next.listSplitView()->sizes()[0], 280);
        EXPECT_FALSE(next.showingSidebar());
        next.window()->close();
    }
    // The fixture's window is still open and records the collapse. The controller built next shows
    // the sidebar without its window ever being shown.
    outer()->setPosition(0, 0);
    RecordingWorld world;
    BrowserController next(world, &world);
    EXPECT_TRUE(next.showingSidebar());
}

TEST(BrowserFullScreenTest, FullScreenComesBackTheFirstTimeTheWindowBecomesMainInARun)
{
    PlatformUserDefaults defaults;
    // Set before the controller exists, so the key is there whenever the window looks for it.
    defaults.setObjectForKey(QStringLiteral("InFullScreenMode"), true);
    // The mark that full screen was already restored is shared by all controllers in the process;
    // resetting it keeps this test independent of those that ran earlier.
    BrowserController::resetFullScreenRestoreForTesting();
    RecordingWorld world;
    BrowserController controller(world, &world);
    kit::WindowController* window = controller.window();
    window->showWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(window->isFullScreen());

    window->showNormal();
    QApplication::processEvents();
    // Leaving full screen writes the key back as false, which is why it is set again for the
    // second window.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("InFullScreenMode")), QVariant(false));
    // Only once a run, even with the key on again.
    defaults.setObjectForKey(QStringLiteral("InFullScreenMode"), true);
    RecordingWorld other;
    BrowserController second(other, &other);
    second.window()->showWindow();
    QApplication::setActiveWindow(second.window());
    // Waiting until the second window is active means its chance to restore has passed, so the
    // check below isn't simply too early.
    ASSERT_TRUE(QTest::qWaitForWindowActive(second.window()));
    EXPECT_FALSE(second.window()->isFullScreen());
    second.window()->close();
    window->close();
    defaults.removeObjectForKey(QStringLiteral("InFullScreenMode"));
}

}  // namespace
}  // namespace varn::ui::browser
