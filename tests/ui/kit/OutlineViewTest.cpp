// Outline views: rows and levels kept in the row model, expansion kept
// across reloads, triangles and Left/Right, cells tracking a press without
// a nested loop, the 50 ms animation tick; and the popover's closing rules.
#include "ui/kit/OutlineView.h"
#include "ui/kit/Popover.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

namespace varn::ui::kit {
namespace {

// A tree of named nodes; a node with children (or marked) can expand.
struct OutlineNode {
    QString name;
    std::vector<OutlineNode*> children;
    // Whether the node can expand depends on this flag alone; the list of children is not
    // consulted.
    bool folder = false;
};

// Serves as the view's data source and owns the nodes. Items are plain node pointers, and a null
// item stands for the invisible root, whose children are the top-level nodes.
class OutlineTree final : public OutlineView::OutlineDataSource {
public:
    OutlineNode* add(const QString& name, OutlineNode* parent = nullptr, bool folder = false)
    {
        auto& node = fNodes.emplace_back(std::make_unique<OutlineNode>());
        node->name = name;
        node->folder = folder;
        (parent != nullptr ? parent->children : fRoots).push_back(node.get());
        return node.get();
    }
    int numberOfChildrenOfItem(Item item) const override
    {
        return static_cast<int>(item == nullptr ? fRoots.size() : node(item)->children.size());
    }
    Item child(int index, Item item) const override
    {
        return (item == nullptr ? fRoots : node(item)->children)[static_cast<std::size_t>(index)];
    }
    bool isItemExpandable(Item item) const override { return node(item)->folder; }
    QVariant objectValue(int, Item item) const override { return node(item)->name; }

    static const OutlineNode* node(Item item) { return static_cast<const OutlineNode*>(item); }

private:
    // Each node has its own allocation, so the pointers used as items stay valid while this vector
    // grows.
    std::vector<std::unique_ptr<OutlineNode>> fNodes;
    std::vector<OutlineNode*> fRoots;
};

// A cell with one button in the left 10 points of its frame.
class ButtonCell final : public Cell {
public:
    void drawWithFrame(QPainter&, const QRect&, QWidget*) override { ++draws; }
    std::vector<QString> clicks;
    // Gets one entry for each change of the pressed state, so a test can follow a whole press.
    std::vector<bool> pressedStates;
    int draws = 0;

protected:
    // Answers 1 for the button and 0 where there is nothing to track.
    int trackingTargetAt(const QPoint& point, const QRect& frame) const override
    {
        return trackingTargetRect(1, frame).contains(point) ? 1 : 0;
    }
    QRect trackingTargetRect(int, const QRect& frame) const override
    {
        return QRect(frame.x(), frame.y(), 10, frame.height());
    }
    void trackingPressedChanged(int, bool pressed) override { pressedStates.push_back(pressed); }
    // The object is the item of the pressed row, which lets the test tell which row was clicked.
    void trackingReleasedInside(int, const void* object, QWidget*) override
    {
        clicks.push_back(OutlineTree::node(object)->name);
    }
};

class TestOutline final : public OutlineView {
public:
    ButtonCell button;
    std::vector<QString> events;

protected:
    // All rows of column 1 share the one button cell, so its records cover the whole column.
    Cell* dataCellForColumn(int column, int row) override
    {
        return column == 1 ? &button : OutlineView::dataCellForColumn(column, row);
    }
    void itemDidExpand(Item item) override { events.push_back("expand " + OutlineTree::node(item)->name); }
    void itemDidCollapse(Item item) override { events.push_back("collapse " + OutlineTree::node(item)->name); }
};

// Puts one dash per level before each name, so "--c" is a node two levels below the top.
QStringList shownNames(const OutlineView& view)
{
    QStringList names;
    for (int row = 0; row < view.numberOfRows(); ++row)
        names << QString("%1%2").arg(QString(view.levelForRow(row), '-'), OutlineTree::node(view.itemAtRow(row))->name);
    return names;
}

// Shows a tree in which a holds b and d, b holds c, and e stands beside a. Only a and b can
// expand, and both start collapsed, so the first rows are a and e. The tree is declared before the
// view and so outlives it.
struct ShownOutline {
    ShownOutline()
    {
        a = tree.add("a", nullptr, true);
        b = tree.add("b", a, true);
        tree.add("c", b);
        tree.add("d", a);
        tree.add("e");
        view.rowModel().setColumns({{"outline", "", 80}, {"button", "", 60}});
        view.setOutlineDataSource(&tree);
        view.setRowHeight(20);
        view.reloadData();
        view.setColumnWidth(0, 80);
        view.setColumnWidth(1, 60);
        view.resize(200, 200);
        view.show();
        // The tests click at positions taken from the view's layout, so the window has to be on
        // screen first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    OutlineTree tree;
    OutlineNode* a = nullptr;
    OutlineNode* b = nullptr;
    TestOutline view;
};

TEST(OutlineViewTest, ExpandingAndCollapsingInsertAndRemoveRowsAndKeepInnerExpansion)
{
    ShownOutline shown;
    OutlineView& view = shown.view;
    EXPECT_EQ(shownNames(view), QStringList({"a", "e"}));
    view.expandItem(shown.a);
    EXPECT_EQ(shownNames(view), QStringList({"a", "-b", "-d", "e"}));
    view.expandItem(shown.b);
    EXPECT_EQ(shownNames(view), QStringList({"a", "-b", "--c", "-d", "e"}));
    EXPECT_EQ(view.parentForItem(view.itemAtRow(2)), shown.b);

    // Row 4 is e. Collapsing a removes the three rows b, c and d above it, which brings e to row
    // 1.
    view.selectRowIndexes(IndexSet(4), false);
    view.collapseItem(shown.a);
    EXPECT_EQ(shownNames(view), QStringList({"a", "e"}));
    // The selection moved with its row.
    EXPECT_TRUE(view.isRowSelected(1));
    // The inner folder is still expanded when its parent opens again, and a
    // reload keeps both.
    view.expandItem(shown.a);
    view.reloadData();
    EXPECT_EQ(shownNames(view), QStringList({"a", "-b", "--c", "-d", "e"}));
    // b is reported only when it was expanded directly. Neither its return along with a nor the
    // reload adds an event.
    EXPECT_EQ(shown.view.events, (std::vector<QString>{"expand a", "expand b", "collapse a", "expand a"}));
}

TEST(OutlineViewTest, TriangleClicksAndLeftRightKeysCollapseAndExpand)
{
    ShownOutline shown;
    OutlineView& view = shown.view;
    const QRect triangle = view.frameOfOutlineCellAtRow(0);
    // An assertion, because the click below needs a real triangle to aim at.
    ASSERT_EQ(triangle.width(), OutlineView::kTriangleWidth);
    EXPECT_TRUE(view.frameOfOutlineCellAtRow(1).isEmpty());  // "e" cannot expand
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, triangle.center());
    EXPECT_TRUE(view.isItemExpanded(shown.a));
    // The triangle does not select.
    EXPECT_EQ(view.numberOfSelectedRows(), 0u);

    // The arrow keys act on the selected row, so b is selected first.
    view.selectRowIndexes(IndexSet(1), false);  // b
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_TRUE(view.isItemExpanded(shown.b));
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_FALSE(view.isItemExpanded(shown.b));
    // The outline column's cell starts after the triangle at its level.
    EXPECT_EQ(view.frameOfCellAtColumn(0, 1).x(), view.indentationPerLevel() + OutlineView::kTriangleWidth);
}

TEST(OutlineViewTest, CellTracksPressMoveAndReleaseAndActsOnlyWhenReleasedInside)
{
    ShownOutline shown;
    TestOutline& view = shown.view;
    const QRect frame = view.frameOfCellAtColumn(1, 1);  // row "e"
    // The button takes up the left 10 points of the cell. An offset of 4 is on it, while 40 is
    // beside it but still within the 60-point column.
    const QPoint inside(frame.x() + 4, frame.center().y());
    const QPoint outside(frame.x() + 40, frame.center().y());

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, inside);
    // The press has already returned, yet the cell is still being tracked; the moves and the
    // release that follow arrive as separate events.
    ASSERT_EQ(view.trackingCell(), &view.button);
    QTest::mouseMove(view.viewport(), outside);
    QTest::mouseMove(view.viewport(), inside);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(view.button.clicks, std::vector<QString>{"e"});
    EXPECT_EQ(view.trackingCell(), nullptr);

    // Released outside: nothing.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, inside);
    QTest::mouseMove(view.viewport(), outside);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, outside);
    EXPECT_EQ(view.button.clicks.size(), 1u);
    // The first press gives true, false on leaving, true on coming back and false on release. The
    // second gives true and then false on leaving; the release outside adds nothing, as the button
    // was no longer pressed.
    EXPECT_EQ(view.button.pressedStates, (std::vector<bool>{true, false, true, false, true, false}));
    // A press beside the button selects and tracks nothing.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, outside);
    EXPECT_EQ(view.trackingCell(), nullptr);
    EXPECT_TRUE(view.isRowSelected(1));
}

TEST(OutlineViewTest, AnimationTicksEveryFiftyMillisecondsUntilStopped)
{
    ShownOutline shown;
    OutlineView& view = shown.view;
    view.setAnimating(true);
    test::FakeClock::advance(std::chrono::milliseconds(49));
    EXPECT_EQ(view.animationTicks(), 0);
    test::FakeClock::advance(std::chrono::milliseconds(1));
    EXPECT_EQ(view.animationTicks(), 1);
    // One step of 100 ms covers two periods and gives two ticks, so periods passed over in a
    // single step are not lost.
    test::FakeClock::advance(std::chrono::milliseconds(100));
    EXPECT_EQ(view.animationTicks(), 3);
    view.setAnimating(false);
    test::FakeClock::advance(std::chrono::milliseconds(200));
    EXPECT_EQ(view.animationTicks(), 3);
}

// --- Popover.

struct PopoverWorld {
    PopoverWorld()
    {
        window.resize(300, 200);
        window.setCentralWidget(new QLabel("anchor"));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    Popover* open()
    {
        auto* popover = new Popover(new QLabel("content"), [this](int code) { codes.push_back(code); });
        // The guarded pointer becomes null when the popover is deleted, which lets a test check
        // for deletion without touching a dead object.
        guard = popover;
        popover->showRelativeToRect(QRect(10, 10, 50, 20), window.centralWidget(), Popover::Edge::kMaxX);
        return popover;
    }
    QMainWindow window;
    std::vector<int> codes;
    QPointer<Popover> guard;
};

TEST(PopoverTest, IsAToolWindowBesideTheRectangle)
{
    PopoverWorld world;
    Popover* popover = world.open();
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(popover->isShown());
    // The popover is placed at the right edge of the rectangle, x = 10 + 50 in the widget,
    // converted to screen coordinates to compare with its frame.
    const QPoint anchor = world.window.centralWidget()->mapToGlobal(QPoint(10 + 50, 10));
    EXPECT_EQ(popover->placedFrame().left(), anchor.x());
    popover->close();
    EXPECT_EQ(world.codes, std::vector<int>{0});
    // A second close does nothing: the list still holds a single 0.
    popover->close();
    EXPECT_EQ(world.codes, std::vector<int>{0});
}

TEST(PopoverTest, ClosesOnceWithZeroOnEscapeOutsidePressDeactivationOrWindowClosing)
{
    enum Way { kEscape, kOutsidePress, kDeactivate, kWindowCloses };
    for (const Way way : {kEscape, kOutsidePress, kDeactivate, kWindowCloses}) {
        SCOPED_TRACE(int(way));
        // Each way of closing gets its own window and popover, so no recorded code carries over.
        PopoverWorld world;
        Popover* popover = world.open();
        // A press inside the popover keeps it.
        QTest::mousePress(popover->content(), Qt::LeftButton);
        ASSERT_TRUE(popover->isShown());
        switch (way) {
        case kEscape:
            QTest::keyClick(popover->content(), Qt::Key_Escape);
            break;
        case kOutsidePress:
            QTest::mousePress(world.window.centralWidget(), Qt::LeftButton);
            break;
        case kDeactivate: {
            // Sent straight to the application object, so no real switch to another application is
            // needed. Delivery ends before sendEvent returns, so the event can live on the stack.
            QEvent deactivate(QEvent::ApplicationDeactivate);
            QApplication::sendEvent(qApp, &deactivate);
            break;
        }
        case kWindowCloses:
            world.window.close();
            break;
        }
        EXPECT_EQ(world.codes, std::vector<int>{0});
        // Runs the pending deferred deletions now, without waiting for the event loop. The popover
        // must be gone afterwards, not merely hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(world.guard.isNull());
    }
}

}  // namespace
}  // namespace varn::ui::kit
