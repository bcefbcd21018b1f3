// The thread tree window: one window at most, Escape, the close button
// and the set's "thread tree shown" property, following the list's set,
// re-targeting when the followed article view goes away, rebuilding only
// for its own set, and redrawing one node for a header's state change.
#include "ui/lists/ThreadTreeWindowController.h"

#include "ui/lists/ThreadTreeView.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/lists/ListsFakes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QScrollArea>
#include <QTest>

namespace varn::ui {
namespace {

using listsfakes::FakeReader;
using listsfakes::FakeThread;
using listsfakes::FakeTreeServices;
using Node = FakeThread::Node;

// A reader showing one node of the fake thread (nodes stand for headers).
class TreeWindowReader final : public ArticleReader {
public:
    // Both reader answers come from this one pointer: null means no article is shown, and
    // otherwise the node itself is handed out as the shown header.
    const Node* showing = nullptr;
    bool isShowingArticle() const override { return showing != nullptr; }
    bool canScrollDown() const override { return false; }
    bool canScrollUp() const override { return false; }
    void scrollPageDown() override {}
    void scrollPageUp() override {}
    const void* shownHeader() const override { return showing; }
};

// Answers the window controller's questions from plain fields, read at the moment of the call. A
// test scripts a situation by changing fields between two controller calls; nothing here notifies
// the controller, so a change has no effect until the next call that asks.
class TreeWindowHost final : public ThreadTreeWindowHost {
public:
    FakeThread thread;
    FakeTreeServices treeServices;
    TreeWindowReader browser;
    TreeWindowReader main;
    // False makes browserReader() return null, which is a different case from a reader that exists
    // but shows nothing (browser.showing null).
    bool browserShown = true;    // the browser's article view
    bool mainExists = false;
    bool mainKey = false;
    bool visible = true;
    int mode = 0;
    // The addresses of these two ints stand for the sets, and their values are not read. A test
    // switches to another set by pointing theListSet at an int of its own.
    int listSetToken = 0, filesSetToken = 0;
    const void* theListSet = &listSetToken;
    const void* theFilesSet = &filesSetToken;
    const Node* selected = nullptr;

    const ThreadTreeEntries* entries() override { return &thread; }
    ThreadTreeController::Services* services() override { return &treeServices; }
    ArticleReader* browserReader() override { return browserShown ? &browser : nullptr; }
    ArticleReader* mainArticleWindowReader() override { return mainExists ? &main : nullptr; }
    bool mainArticleWindowIsKey() override { return mainKey; }
    bool browserVisible() override { return visible; }
    int browserMode() override { return mode; }
    const void* listSet() override { return theListSet; }
    const void* firstSelectedHeader() override { return selected; }
    const void* filesSet() override { return theFilesSet; }
    // Nodes stand for both headers and tree entries here, so the conversion hands back the same
    // pointer, and tests can compare currentEntry() directly with a node.
    Entry entryOfHeader(const void* header) override { return header; }
    // Whatever header is asked about belongs to the list's present set, also after a test has
    // repointed theListSet.
    const void* setOfHeader(const void*) override { return theListSet; }
};

// The controller is reached through static functions, so an open window would outlive its test.
// The fixture therefore owns the host and closes the window itself. The thread it builds has four
// nodes: the root with the replies first and second, and reply under first.
class TreeWindow : public ::testing::Test {
protected:
    TreeWindow()
    {
        root = host.thread.root();
        first = host.thread.add(root);
        second = host.thread.add(root);
        reply = host.thread.add(first);
    }
    ~TreeWindow() override
    {
        // A destructor's body runs before the members are destroyed, so the window closes while
        // the host it was opened with still exists.
        ThreadTreeWindowController::closeThreadTreeWindow();
        Flush();
    }
    // Deferred deletions of closed windows.
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Null while no window is open. Tree() below dereferences the result unchecked, so it may be
    // called only with a window open.
    static ThreadTreeWindowController* Global() { return ThreadTreeWindowController::getGlobalThreadTreeWindowController(); }
    static ThreadTreeController& Tree() { return Global()->threadTreeController(); }
    // Opens the window, or reuses the open one, and then makes it follow the given reader. The
    // explicit update is needed because showThreadTree chooses a reader from the host by itself,
    // which need not be the one the test wants. The node also becomes the list's selection.
    ThreadTreeWindowController* OpenFollowing(TreeWindowReader& reader, const Node* node)
    {
        reader.showing = node;
        host.selected = node;
        ThreadTreeWindowController::showThreadTree(host);
        Global()->updateForArticle(node, host.theListSet, &reader);
        return Global();
    }

    TreeWindowHost host;
    Node* root;
    Node* first;
    Node* second;
    Node* reply;
};

TEST_F(TreeWindow, ShowingTwiceMakesOneWindowThatFollowsTheReadersArticle)
{
    host.browser.showing = first;
    // No updateForArticle here: the set, the current entry and the reader checked below must come
    // from what showThreadTree asks the host.
    ThreadTreeWindowController::showThreadTree(host);
    ThreadTreeWindowController* made = Global();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->window()->isVisible());
    EXPECT_TRUE(made->window()->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(Tree().messageSet(), host.theListSet);
    EXPECT_EQ(Tree().currentEntry(), first);
    EXPECT_EQ(Tree().reader(), &host.browser);

    ThreadTreeWindowController::showThreadTree(host);
    EXPECT_EQ(Global(), made);
    int windows = 0;
    // Closed windows are deleted later and can still be among the top-level widgets, so visibility
    // is part of the count.
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows += dynamic_cast<ThreadTreeWindow*>(widget) != nullptr && widget->isVisible();
    EXPECT_EQ(windows, 1);
}

TEST_F(TreeWindow, InFilesModeItShowsTheFilesSetAndNoArticle)
{
    // Mode 1 takes the set from filesSet(). The browser's reader and the selection both name
    // first, so the empty tree shows that neither is used in this mode.
    host.mode = 1;
    host.browser.showing = first;
    host.selected = first;
    ThreadTreeWindowController::showThreadTree(host);
    EXPECT_EQ(Tree().messageSet(), host.theFilesSet);
    EXPECT_EQ(Tree().currentEntry(), nullptr);
    EXPECT_TRUE(Tree().threadTreeView()->nodes().empty());
}

TEST_F(TreeWindow, EscapeClosesQuietlyOtherKeysReachTheTreeAndTheCloseButtonTurnsThePropertyOff)
{
    OpenFollowing(host.browser, first);
    // The right arrow goes to the tree: its reply is shown.
    QTest::keyClick(Tree().threadTreeView(), Qt::Key_Right);
    EXPECT_EQ(host.treeServices.shown, std::vector<ThreadTreeEntries::Entry>{reply});
    ASSERT_NE(Global(), nullptr);

    // The key is sent to the tree view, not to the window, and still closes it. The global
    // controller is null at once, while the widgets wait for their deferred deletion, which
    // Flush() runs before the next window opens.
    QTest::keyClick(Tree().threadTreeView(), Qt::Key_Escape);
    EXPECT_EQ(Global(), nullptr);
    EXPECT_TRUE(host.treeServices.treeShown.empty());
    Flush();

    // The program's close leaves the property too.
    OpenFollowing(host.browser, first);
    ThreadTreeWindowController::closeThreadTreeWindow();
    EXPECT_EQ(Global(), nullptr);
    EXPECT_TRUE(host.treeServices.treeShown.empty());
    Flush();

    // The close button turns it off; showing by the user turns it on.
    OpenFollowing(host.browser, first);
    // Opening through showThreadTree records nothing, so the user's own showing is reported
    // separately. That call gives the true and the close below the false in the expected {true,
    // false}.
    ThreadTreeWindowController::userDisplayedThreadTreeWindow();
    Global()->window()->close();
    EXPECT_EQ(Global(), nullptr);
    EXPECT_EQ(host.treeServices.treeShown, (std::vector<bool>{true, false}));
}

TEST_F(TreeWindow, BindingASetOpensTheWindowForItWhenItsPropertyIsOnAndClosesItOtherwise)
{
    // With no window open, turning the property on must make one whose current entry is the list's
    // selected header, although no reader shows an article.
    host.selected = second;
    ThreadTreeWindowController::setShownForList(host, true);
    ASSERT_NE(Global(), nullptr);
    EXPECT_EQ(Tree().messageSet(), host.theListSet);
    EXPECT_EQ(Tree().currentEntry(), second);

    // Another set whose property is on: the same window follows it.
    ThreadTreeWindowController* window = Global();
    // A set change takes the set away from the tree but keeps the window, which is why the same
    // controller can be bound to the next set below.
    ThreadTreeWindowController::messageSetChanging();
    EXPECT_EQ(Tree().messageSet(), nullptr);
    int other = 0;
    host.theListSet = &other;
    host.selected = reply;
    ThreadTreeWindowController::setShownForList(host, true);
    EXPECT_EQ(Global(), window);
    EXPECT_EQ(Tree().messageSet(), &other);
    EXPECT_EQ(Tree().currentEntry(), reply);

    // Closing because the new set's property is off is not the user's doing, so treeShown stays
    // empty.
    ThreadTreeWindowController::setShownForList(host, false);
    EXPECT_EQ(Global(), nullptr);
    EXPECT_TRUE(host.treeServices.treeShown.empty());
}

TEST_F(TreeWindow, LosingTheFollowedArticleViewRetargetsStaysOpenOrCloses)
{
    // What the host answers once the main article window has gone, followed by the expected
    // outcome: whether the window stays open, which reader it follows and which entry is current.
    struct Case {
        const char* name;
        bool browserShown;
        const Node* browserShows;
        int mode;
        bool visible;
        const Node* selected;
        bool open;
        ArticleReader* follows;   // null: none
        const Node* current;
    };
    TreeWindowHost& h = host;
    // A reader with an article wins over everything else. Without one, mode 0 keeps the window
    // open on the selected header, or on nothing, and follows no reader. Mode 1 or a hidden
    // browser closes it.
    const Case cases[] = {
        {"the browser's reader shows a threaded article", true, second, 0, true, nullptr, true, &h.browser, second},
        {"text mode, nothing selected", true, nullptr, 0, true, nullptr, true, nullptr, nullptr},
        {"text mode, a selected article", false, nullptr, 0, true, reply, true, nullptr, reply},
        {"files mode", true, nullptr, 1, true, nullptr, false, nullptr, nullptr},
        {"browser hidden", true, nullptr, 0, false, nullptr, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.mainExists = true;
        // Each case starts out following the main article window; the host's answers change only
        // afterwards, so that opening is not affected by them.
        OpenFollowing(host.main, first);
        host.browserShown = c.browserShown;
        host.browser.showing = c.browserShows;
        host.mode = c.mode;
        host.visible = c.visible;
        host.selected = c.selected;
        // The main article window closes.
        host.mainExists = false;
        // The host already denies having a main article window at this point, so the search for a
        // new reader cannot come back to the one that is closing.
        ThreadTreeWindowController::articleViewGoingAway(&host.main);
        ASSERT_EQ(Global() != nullptr, c.open);
        if (c.open) {
            EXPECT_EQ(Tree().reader(), c.follows);
            // A null entry in the table leaves the current entry unchecked; that case states only
            // that no reader is followed.
            if (c.current) {
                EXPECT_EQ(Tree().currentEntry(), c.current);
            }
            ThreadTreeWindowController::closeThreadTreeWindow();
        }
        Flush();
        // Opening asks the host too, so mode, visibility and the browser's reader go back to their
        // defaults before the next case opens its window.
        host.mode = 0;
        host.visible = true;
        host.browserShown = true;
    }

    // Another view going away changes nothing.
    OpenFollowing(host.browser, first);
    TreeWindowReader other;
    // This reader was never followed, so the tree must keep the browser's.
    ThreadTreeWindowController::articleViewGoingAway(&other);
    EXPECT_EQ(Tree().reader(), &host.browser);
}

TEST_F(TreeWindow, TheMainArticleWindowIsChosenWhenItIsKey)
{
    host.mainExists = true;
    host.main.showing = second;
    host.mainKey = true;
    OpenFollowing(host.browser, first);
    TreeWindowReader closing;
    // Puts a third reader in place, so that its going away forces a choice between two live
    // candidates: the browser showing first and the main window showing second. Being key decides
    // for the main window.
    Tree().setReader(&closing);
    ThreadTreeWindowController::articleViewGoingAway(&closing);
    EXPECT_EQ(Tree().reader(), &host.main);
    EXPECT_EQ(Tree().currentEntry(), second);
}

TEST_F(TreeWindow, OnlyItsOwnSetRebuildsTheTree)
{
    OpenFollowing(host.browser, first);
    const std::size_t nodes = Tree().threadTreeView()->nodes().size();
    // Adding to the fake thread does not touch the nodes already laid out. The count stays at 4
    // after a rebuild for a foreign set and becomes 5 only after one for the tree's own set.
    host.thread.add(second);
    int other = 0;
    ThreadTreeWindowController::rebuildForSet(&other);
    EXPECT_EQ(Tree().threadTreeView()->nodes().size(), nodes);
    ThreadTreeWindowController::rebuildForSet(host.theListSet);
    EXPECT_EQ(Tree().threadTreeView()->nodes().size(), nodes + 1);
}

// Records the region of each paint of a widget.
class TreeWindowPaintSpy final : public QObject {
public:
    std::vector<QRegion> painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.push_back(static_cast<QPaintEvent*>(event)->region());
        // False lets the paint go on to the widget, so watching does not change what is drawn.
        return false;
    }
};

TEST_F(TreeWindow, RefreshingAnEntryRedrawsItsNodeOnlyAndNothingWithoutAWindow)
{
    ThreadTreeWindowController::refreshEntryIfShown(first);   // no window: nothing happens
    OpenFollowing(host.browser, first);
    ThreadTreeView* view = Tree().threadTreeView();
    // Delivers the paints caused by opening before the spy is installed; otherwise a full repaint
    // could be recorded as the refresh's own.
    QCoreApplication::processEvents();
    // The address of the node array is kept to show that a refresh does not lay the tree out
    // again.
    const ThreadTreeNode* before = view->nodes().data();
    TreeWindowPaintSpy spy;
    view->installEventFilter(&spy);
    ThreadTreeWindowController::refreshEntryIfShown(second);
    QCoreApplication::processEvents();
    view->removeEventFilter(&spy);
    ASSERT_FALSE(spy.painted.empty());
    // The repainted area must be exactly the node's frame, 32 by 24 in the second column and
    // second row, not the whole view.
    EXPECT_EQ(spy.painted.back().boundingRect(), view->nodeForEntry(second)->frame);
    EXPECT_EQ(view->nodes().data(), before);
}

TEST_F(TreeWindow, SmokeTheFloatingWindowOnWhite)
{
    OpenFollowing(host.browser, reply);
    ThreadTreeWindow* window = Global()->window();
    window->resize(Tree().threadTreeView()->treeSize() + QSize(40, 40));
    QCoreApplication::processEvents();
    // Three columns and two rows with a margin of 8 on both sides: 8 + 3 * 32 + 8 = 112 wide and 8
    // + 2 * 24 + 8 = 64 high.
    EXPECT_EQ(Tree().threadTreeView()->treeSize(), QSize(112, 64));
    const QImage image = test::saveSmokeScreenshot(window, "thread-tree-window");
    ASSERT_FALSE(image.isNull());
    // The tree's margin is white.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
    // The second row ends at y 56, so this point lies in the bottom margin as well as the left
    // one.
    EXPECT_EQ(image.pixelColor(2, 60), QColor(Qt::white));
}

}  // namespace
}  // namespace varn::ui
