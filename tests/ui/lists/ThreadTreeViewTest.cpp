// The thread tree: grid layout, keys and keypad navigation, clicks with
// automatic downloading off, deep chains without recursion, and how nodes
// look (pixel checks at the node's own coordinates).
#include "ui/lists/ThreadTreeController.h"
#include "ui/lists/ThreadTreeView.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/lists/ListsFakes.h"

#include <gtest/gtest.h>

#include <QTest>

namespace varn::ui {
namespace {

using listsfakes::FakeReader;
using listsfakes::FakeThread;
using listsfakes::FakeTreeServices;
using Node = FakeThread::Node;

const int kFakeSet = 1;

struct TreeWorld {
    FakeThread thread;
    FakeTreeServices services;
    FakeReader reader;
    ThreadTreeController controller;
    TreeWorld()
    {
        controller.setEntries(&thread);
        controller.setServices(&services);
        controller.setMessageSet(&kFakeSet);
        controller.setReader(&reader);
        controller.scrollView()->resize(60, 40);
    }
    ThreadTreeView& view() { return *controller.threadTreeView(); }
    QRect frameOf(const Node* node) { return view().nodeForEntry(node)->frame; }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view(), Qt::Key(key), modifiers);
    }
};

TEST(ThreadTreeViewTest, LaysOutRepliesOnTheGrid)
{
    // A root with two replies, the first with one reply.
    TreeWorld world;
    Node* root = world.thread.root();
    Node* first = world.thread.add(root);
    Node* firstReply = world.thread.add(first);
    Node* second = world.thread.add(root);
    world.controller.setThread(firstReply);

    struct Case {
        const Node* node;
        QRect frame;
    };
    const Case cases[] = {
        {root, QRect(8, 8, 32, 24)},
        {first, QRect(40, 8, 32, 24)},
        {firstReply, QRect(72, 8, 32, 24)},
        {second, QRect(40, 32, 32, 24)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(world.frameOf(c.node), c.frame);
    EXPECT_EQ(world.view().treeSize(), QSize(112, 64));
    EXPECT_EQ(world.view().currentEntry(), firstReply);
    EXPECT_EQ(world.view().size(), QSize(112, 64).expandedTo(world.controller.scrollView()->viewport()->size()));

    // Three replies under the first reply: a second reply that has a reply
    // of its own starts below all of them, in row 3.
    TreeWorld deeper;
    Node* r = deeper.thread.root();
    Node* a = deeper.thread.add(r);
    for (int i = 0; i < 3; ++i)
        deeper.thread.add(a);
    Node* b = deeper.thread.add(r);
    Node* bReply = deeper.thread.add(b);
    deeper.controller.setThread(r);
    EXPECT_EQ(deeper.frameOf(b), QRect(40, 32, 32, 24 * 2 + 24));   // from row 1 down to row 3
    EXPECT_EQ(deeper.frameOf(bReply), QRect(72, 8 + 24 * 3, 32, 24));
    EXPECT_EQ(deeper.view().treeSize(), QSize(112, 24 * 3 + 40));
}

TEST(ThreadTreeViewTest, MovingWithinTheThreadKeepsTheLayoutAndASetChangeEmptiesIt)
{
    TreeWorld world;
    Node* root = world.thread.root();
    Node* reply = world.thread.add(root);
    world.controller.setThread(root);
    const ThreadTreeNode* rootNode = world.view().nodeForEntry(root);
    world.controller.setThread(reply);
    EXPECT_EQ(world.view().nodeForEntry(root), rootNode);   // not laid out again
    EXPECT_FALSE(rootNode->current);
    EXPECT_TRUE(world.view().nodeForEntry(reply)->current);

    world.controller.messageSetChanging();
    EXPECT_TRUE(world.view().nodes().empty());
    EXPECT_EQ(world.controller.currentEntry(), nullptr);
    EXPECT_EQ(world.controller.messageSet(), nullptr);
    EXPECT_EQ(world.controller.reader(), nullptr);
    world.controller.setThread(reply);   // no set: stays empty
    EXPECT_TRUE(world.view().nodes().empty());
}

TEST(ThreadTreeViewTest, KeysAndKeypadNavigate)
{
    // root ─ a ─ a1
    //      │   └ a2 ─ a2x
    //      ├ b
    //      └ c ─ c1
    TreeWorld world;
    Node* root = world.thread.root();
    Node* a = world.thread.add(root);
    Node* a1 = world.thread.add(a);
    Node* a2 = world.thread.add(a);
    Node* a2x = world.thread.add(a2);
    Node* b = world.thread.add(root);
    Node* c = world.thread.add(root);
    Node* c1 = world.thread.add(c);

    struct Case {
        const char* what;
        Node* from;
        int key;
        Node* to;   // null: nothing shown
    };
    const Case cases[] = {
        {"Right to the first reply", root, Qt::Key_Right, a},
        {"Right on a leaf does nothing", a1, Qt::Key_Right, nullptr},
        {"Left from a first child", a1, Qt::Key_Left, a},
        {"Left on a second reply does nothing", b, Qt::Key_Left, nullptr},
        {"Down to the next sibling", a, Qt::Key_Down, b},
        {"Up to the previous sibling", c, Qt::Key_Up, b},
        {"keypad 8 is Up", c, Qt::Key_8, b},
        {"key 5 does nothing", a, Qt::Key_5, nullptr},
        {"up-left from a later child to its parent", a2, Qt::Key_7, a},
        {"up-right to the nearest earlier sibling with a reply", c, Qt::Key_9, a1},
        {"down-left from a2x", a2x, Qt::Key_1, b},
        {"down-right from a to a2", a, Qt::Key_3, a2},
        {"down-right from b to c1", b, Qt::Key_3, c1},
    };
    for (const Case& c : cases) {
        world.controller.setThread(c.from);
        world.services.shown.clear();
        world.key(c.key);
        if (c.to) {
            ASSERT_EQ(world.services.shown.size(), 1u) << c.what;
            EXPECT_EQ(world.services.shown.front(), c.to) << c.what;
            EXPECT_EQ(world.controller.currentEntry(), c.to) << c.what;
        } else {
            EXPECT_TRUE(world.services.shown.empty()) << c.what;
            EXPECT_EQ(world.controller.currentEntry(), c.from) << c.what;
        }
    }

    // A sibling that cannot be shown is passed over.
    b->showable = false;
    world.controller.setThread(a);
    world.key(Qt::Key_Down);
    EXPECT_EQ(world.controller.currentEntry(), c);
    // An expired one is never shown.
    c->look.readState = 7;
    world.controller.setThread(a);
    world.key(Qt::Key_Down);
    EXPECT_EQ(world.controller.currentEntry(), a);
}

TEST(ThreadTreeViewTest, SpacePagesTheReaderWhileItCanScroll)
{
    TreeWorld world;
    world.controller.setThread(world.thread.add(world.thread.root()));
    world.reader.pagesLeftDown = 1;
    world.key(Qt::Key_Space);
    world.key(Qt::Key_Space);   // at the end: not paged
    world.key(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(world.reader.pagedDown, 1);
    EXPECT_EQ(world.reader.pagedUp, 1);
}

TEST(ThreadTreeViewTest, ClickWithAutoDownloadOffTogglesTheQueuedBadgeOnly)
{
    TreeWorld world;
    Node* root = world.thread.root();
    Node* reply = world.thread.add(root);
    reply->look.bodyPresent = false;
    reply->look.readState = 0;
    world.services.autoDownload = false;
    world.controller.setThread(root);
    const QPoint inReply = world.frameOf(reply).center();
    QTest::mouseClick(&world.view(), Qt::LeftButton, Qt::NoModifier, inReply);
    EXPECT_EQ(reply->look.readState, 1);
    QTest::mouseClick(&world.view(), Qt::LeftButton, Qt::NoModifier, inReply);
    EXPECT_EQ(reply->look.readState, 0);
    EXPECT_EQ(world.services.toggled.size(), 2u);
    EXPECT_TRUE(world.services.shown.empty());
    EXPECT_TRUE(world.services.selected.empty());
    // Navigation never marks.
    world.controller.setThread(root);
    world.key(Qt::Key_Right);
    EXPECT_EQ(world.services.toggled.size(), 2u);
    // With a body the click shows and selects it.
    reply->look.bodyPresent = true;
    QTest::mouseClick(&world.view(), Qt::LeftButton, Qt::NoModifier, inReply);
    EXPECT_EQ(world.services.shown, std::vector<ThreadTreeEntries::Entry>{reply});
    EXPECT_EQ(world.services.selected, std::vector<ThreadTreeEntries::Entry>{reply});
    // A click outside every node does nothing.
    QTest::mouseClick(&world.view(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(world.controller.currentEntry(), reply);
}

TEST(ThreadTreeViewTest, WindowShownStateIsRecordedOnlyWithASet)
{
    TreeWorld world;
    world.controller.userDisplayedThreadTreeWindow();
    world.controller.userClosedThreadTreeWindow();
    world.controller.setMessageSet(nullptr);
    world.controller.userDisplayedThreadTreeWindow();
    EXPECT_EQ(world.services.treeShown, (std::vector<bool>{true, false}));
}

TEST(ThreadTreeViewTest, AFiveThousandDeepChainLaysOutAndNavigates)
{
    TreeWorld world;
    Node* root = world.thread.root();
    Node* leaf = world.thread.chain(root, 4999);
    Node* sibling = world.thread.add(root);   // a second reply under the root
    world.controller.setThread(leaf);
    EXPECT_EQ(world.view().nodes().size(), 5001u);
    EXPECT_EQ(world.frameOf(leaf), QRect(32 * 4999 + 8, 8, 32, 24));
    EXPECT_EQ(world.frameOf(sibling).y(), 32);
    EXPECT_EQ(world.view().treeSize(), QSize(32 * 4999 + 48, 64));

    // Left runs up the whole chain in one press when no article on it can
    // be shown until the root.
    for (Node* at = leaf->parent; at != root; at = at->parent)
        at->showable = false;
    world.key(Qt::Key_Left);
    EXPECT_EQ(world.controller.currentEntry(), root);
    // Right runs down it the same way; down-right finds the sibling's
    // absence and the chain's end without recursion.
    world.key(Qt::Key_Right);
    EXPECT_EQ(world.controller.currentEntry(), leaf);
    world.controller.setThread(root);
    sibling->showable = false;
    world.key(Qt::Key_3);   // down-right: down the whole chain of first children
    EXPECT_EQ(world.controller.currentEntry(), leaf);
    world.key(Qt::Key_7);   // up-left: nothing lies up-left of a chain
    EXPECT_EQ(world.controller.currentEntry(), leaf);
}

// Within one step of 255 in every channel.
void expectTreePixel(const QImage& image, QPoint at, QColor color, const char* what, int tolerance = 2)
{
    const QColor got = image.pixelColor(at);
    EXPECT_NEAR(got.red(), color.red(), tolerance) << what;
    EXPECT_NEAR(got.green(), color.green(), tolerance) << what;
    EXPECT_NEAR(got.blue(), color.blue(), tolerance) << what;
}

TEST(ThreadTreeViewTest, NodesLookAsTheirArticles)
{
    TreeWorld world;
    Node* root = world.thread.root();
    Node* first = world.thread.add(root);
    Node* firstReply = world.thread.add(first);
    Node* second = world.thread.add(root);
    second->look.readState = 5;   // deleted
    firstReply->look.ownPost = true;
    firstReply->look.bodyPresent = false;
    world.controller.setThread(first);
    world.view().resize(112, 64);
    const QImage image = test::saveSmokeScreenshot(&world.view(), "thread-tree");
    ASSERT_EQ(image.size(), QSize(112, 64));

    const QColor connector = QColor::fromRgbF(0.87f, 0.87f, 0.87f);
    const QRect f = world.frameOf(first), s = world.frameOf(second);
    // Connectors, 4 wide, centred on y + h - 10: the first reply's stub
    // towards its parent, the second reply's line up to the first.
    expectTreePixel(image, QPoint(f.x() + 6, f.y() + f.height() - 10), connector, "first reply's stub");
    expectTreePixel(image, QPoint(f.x() + 6, f.y() + f.height() - 12), connector, "stub is 4 wide");
    expectTreePixel(image, QPoint(f.x() + 2, f.y() + f.height() - 7), Qt::white, "stub ends within 4");
    expectTreePixel(image, QPoint(s.x() + 6, s.y() + 2), connector, "second reply's line up");
    // The deleted article: a thin grey 0.73 circle, nothing inside.
    const QRect sq = world.view().nodeForEntry(second)->figureRect();
    EXPECT_EQ(sq, QRect(s.x() + 13, s.y() + s.height() - 19, 18, 18));
    expectTreePixel(image, QPoint(sq.center().x(), sq.top()), QColor::fromRgbF(0.73f, 0.73f, 0.73f), "deleted circle", 12);
    expectTreePixel(image, sq.center(), Qt::white, "deleted circle is empty");
    // The root is filled, the own post outlined red.
    const QRect rootSquare = world.view().nodeForEntry(root)->figureRect();
    expectTreePixel(image, rootSquare.center(), QColor::fromRgbF(0.92f, 0.92f, 0.94f), "root fill");
    const QRect own = world.view().nodeForEntry(firstReply)->figureRect();
    expectTreePixel(image, QPoint(own.center().x(), own.top() + 1), QColor::fromRgbF(0.9f, 0, 0), "own post", 12);
}

TEST(ThreadTreeViewTest, OutlineColourFollowsOwnPostExpiryLabelAndCurrent)
{
    ThreadTreeEntries::Look look;
    look.hasHeader = true;
    struct Case {
        bool own;
        int state;
        QColor label;
        bool current;
        QColor expected;
    };
    const QColor red = QColor::fromRgbF(0.9f, 0, 0), grey73 = QColor::fromRgbF(0.73f, 0.73f, 0.73f);
    const Case cases[] = {
        {true, 7, Qt::blue, true, red},
        {false, 7, Qt::blue, true, grey73},
        {false, 2, Qt::blue, true, Qt::blue},
        {false, 2, QColor(), true, QColor::fromRgbF(0.12f, 0.12f, 0.12f)},
        {false, 2, QColor(), false, QColor::fromRgbF(0.6f, 0.6f, 0.6f)},
    };
    for (const Case& c : cases) {
        look.ownPost = c.own;
        look.readState = static_cast<std::int8_t>(c.state);
        look.labelColor = c.label.isValid() ? std::optional<QColor>(c.label) : std::nullopt;
        EXPECT_EQ(ThreadTreeView::outlineColor(look, c.current), c.expected);
    }
}

}  // namespace
}  // namespace varn::ui
