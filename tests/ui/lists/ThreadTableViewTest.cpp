// The article list outline: shading and triangles by view, expansion
// restored from the model, type-select on the fake clock, Space-bar
// reading, keys and clicks, column rules, sizing, dragging, and how the
// list looks under its filter bar.
#include "ui/kit/DragTypes.h"
#include "ui/kit/Services.h"
#include "ui/common/ColorExtensions.h"
#include "ui/common/FontExtensions.h"
#include "ui/lists/ArticleListImages.h"
#include "ui/lists/ThreadFilterController.h"
#include "ui/lists/ThreadTableHeaderView.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/lists/FakeArticleOutline.h"
#include "ui/lists/ListsFakes.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <map>
#include <cmath>

namespace varn::ui {
namespace {

using namespace std::chrono_literals;
using listsfakes::FakeArticle;
using listsfakes::FakeArticleOutline;
using listsfakes::FakeListController;
using listsfakes::FakeReader;

// Counts beeps in place of real sound. It installs itself as the shared sound service for as long
// as it lives, so a test declares it before its OutlineWorld: the view is then destroyed while the
// service still exists.
class OutlineBeeps final : public kit::Sound {
public:
    OutlineBeeps() { kit::Services::setSound(this); }
    // Ends with no service at all rather than the previous one, so two of these cannot be nested:
    // the inner one's end would also unhook the outer one.
    ~OutlineBeeps() override { kit::Services::setSound(nullptr); }
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    int beeps = 0;
};

// The list controller: opens threads for selectHeaderWithExpansion and
// may clear the status-click flag while handling the selection.
class OutlineListController final : public FakeListController {
public:
    // Borrowed, and filled in by OutlineWorld. Both overrides below use it without a null check,
    // so a controller built on its own needs it set before a header is selected.
    ThreadTableView* view = nullptr;
    FakeArticleOutline* outline = nullptr;
    // When set, the selection handler withdraws the status click that the view has just noted,
    // before the view can pass it on. StateClicksAndContextClicks relies on this order.
    bool clearStatusOnSelection = false;
    int selectionChanges = 0;

    void threadTableViewSelectionDidChange() override
    {
        ++selectionChanges;
        if (clearStatusOnSelection)
            view->setStatusClicked(false);
    }
    // Makes sure the article has a row before selecting it. An article inside a closed thread has
    // none, so its root is opened first, both in the model's stored state and in the view.
    void selectHeaderWithExpansion(const void* header) override
    {
        FakeArticle* article = FakeArticleOutline::article(header);
        if (view->rowForItem(header) < 0) {
            article->root->storedExpanded = true;
            view->setExpansionStateForItem(false, article->root);
        }
        // The row is looked up again because opening the root has only now given the article one;
        // the negative result from the first lookup is of no use here.
        view->selectRowIndexes(kit::IndexSet(view->rowForItem(header)), false);
    }
};

// One list wired to its fake source and fake controller. The view is declared last and so
// destroyed first, while the source and controller it points to still exist. The controller holds
// addresses of its sibling members, so a world must stay where it was built.
struct OutlineWorld {
    FakeArticleOutline outline;
    OutlineListController controller;
    ThreadTableView view;
    OutlineWorld()
    {
        controller.view = &view;
        controller.outline = &outline;
        view.setController(&controller);
        view.setSource(&outline);
        // The order here fixes the logical column numbers that some tests use directly, such as 2
        // for "Thread".
        view.setColumnIdentifiers({"State", "Content", "Thread", "Subject", "Author", "Date"});
        // 300 units of height leave empty space below a list of three rows, which the
        // context-click test needs for its click below the rows.
        view.resize(700, 300);
    }
    // The source and the controller each keep their own view index, and the two must agree. The
    // tests use 1 for the files view and 2 for the flat view, where each article is a row of its
    // own. A reload has to follow before the rows reflect the change.
    void setViewIndex(int index)
    {
        outline.viewIndex = index;
        controller.viewIndex = index;
    }
    // On a new view reloadData shows only the top-level rows; the second call then opens the
    // threads that the model has stored as open. The range from 0 to -1 covers the whole list.
    void reload()
    {
        view.reloadData();
        view.setExpansionState(0, -1);
    }
    // Lists what is on screen from top to bottom. Replies in a closed thread have no row and so
    // are missing, which lets one comparison check both order and expansion.
    std::vector<std::string> rowSubjects()
    {
        std::vector<std::string> subjects;
        for (int row = 0; row < view.numberOfRows(); ++row)
            subjects.push_back(FakeArticleOutline::article(view.itemAtRow(row))->subject);
        return subjects;
    }
    // Sends press and release to the view itself, whereas the mouse tests below send their events
    // to the viewport.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view, Qt::Key(key), modifiers);
    }
    // Sends the characters one after another without moving the fake clock, so for type-select
    // they all arrive at the same instant.
    void type(const char* text) { QTest::keyClicks(&view, text); }
};

// Shading goes by thread, not by row. Alpha with two replies takes rows 0 to 2 unshaded, Beta with
// three takes rows 3 to 6 shaded, and Gamma at row 7 is unshaded again.
TEST(ThreadTableViewTest, ThreadsAreShadedWholeAndAlternateButNotInTheFlatView)
{
    OutlineWorld world;
    world.outline.addThread("Alpha", {1, 1}, true);
    world.outline.addThread("Beta", {1, 2, 1}, true);
    world.outline.addThread("Gamma", {});
    world.reload();
    // This has to stop the test on failure, because the loop below indexes an array of eight
    // entries by row and an extra row would read past its end.
    ASSERT_EQ(world.view.numberOfRows(), 3 + 4 + 1);
    const bool expected[] = {false, false, false, true, true, true, true, false};
    for (int row = 0; row < world.view.numberOfRows(); ++row)
        EXPECT_EQ(world.view.isRowShaded(row), expected[row]) << row;
    // Triangles only where a thread opens.
    EXPECT_FALSE(world.view.frameOfOutlineCellAtRow(0).isEmpty());
    // Row 1 is a reply with nothing under it and row 7 a thread without replies, so neither has
    // anything to open.
    EXPECT_TRUE(world.view.frameOfOutlineCellAtRow(1).isEmpty());
    EXPECT_TRUE(world.view.frameOfOutlineCellAtRow(7).isEmpty());
    EXPECT_EQ(world.view.frameOfOutlineCellAtRow(0).x(), world.view.rectOfColumn(2).x());   // "Thread", not indented

    // The same eight articles are now shown flat: the count stays at 8, but no row can be
    // expanded, shaded or given a triangle.
    world.setViewIndex(2);
    world.view.reloadData();
    // Cleared after the reload, so that the check at the end covers the restoring call alone.
    world.outline.log.clear();
    world.view.setExpansionState(0, -1);
    EXPECT_EQ(world.view.numberOfRows(), 8);
    for (int row = 0; row < world.view.numberOfRows(); ++row) {
        EXPECT_FALSE(world.view.isRowShaded(row));
        EXPECT_TRUE(world.view.frameOfOutlineCellAtRow(row).isEmpty());
        EXPECT_FALSE(world.view.rowIsExpandible(row));
    }
    EXPECT_TRUE(world.outline.log.empty());
}

// Separates two ways a thread can open. Restoring reads the stored state and must not notify the
// source, while a change through expandItem or collapseItem is reported and stored.
TEST(ThreadTableViewTest, ExpansionIsRestoredFromTheModelWithoutWritingBack)
{
    OutlineWorld world;
    FakeArticle* alpha = world.outline.addThread("Alpha", {1, 1}, true);
    world.outline.addThread("Beta", {1}, false);
    world.outline.addThread("Gamma", {1}, true);
    // Without the restoring call only the three thread roots have rows, even though two of them
    // are stored as open.
    world.view.reloadData();
    EXPECT_EQ(world.view.numberOfRows(), 3);
    world.view.setExpansionState(0, -1);
    EXPECT_EQ(world.rowSubjects(), (std::vector<std::string>{"Alpha", "Re: Alpha", "Re: Alpha", "Beta", "Gamma",
                                                             "Re: Gamma"}));
    EXPECT_TRUE(world.outline.log.empty());
    // A part of the rows, and a controller that restores itself.
    alpha->storedExpanded = false;
    // Only the rows at the top are restored. Alpha closes and takes its two replies away, so six
    // rows become four; Gamma lies outside the range and keeps its reply visible.
    world.view.setExpansionState(0, 1);
    EXPECT_EQ(world.view.numberOfRows(), 4);
    EXPECT_TRUE(world.outline.log.empty());
    // The user's own expansion is written back.
    world.view.expandItem(alpha);
    // The whole log is compared, so a second notice for the same expansion would fail as well.
    EXPECT_EQ(world.outline.log, std::vector<std::string>{"didExpand Alpha"});
    EXPECT_TRUE(alpha->storedExpanded);
    world.view.collapseItem(alpha);
    EXPECT_EQ(world.outline.log.back(), "didCollapse Alpha");
    // With false as the first argument the thread ends up open, although it was collapsed just
    // before. Unlike setExpansionState over a range of rows, this call does notify the source.
    world.view.setExpansionStateForItem(false, alpha);
    EXPECT_TRUE(world.view.isItemExpanded(alpha));
    EXPECT_EQ(world.outline.log.back(), "didExpand Alpha");
}

// In the files view the top-level rows are series and the rows below them are files. First is
// stored open and gives three rows, Second is stored closed and gives one.
TEST(ThreadTableViewTest, FilesViewRestoresSeriesRowsAndSpaceOpensTheNextSeries)
{
    OutlineWorld world;
    world.setViewIndex(1);
    FakeArticle* first = world.outline.addSeries("First", 2, true);
    FakeArticle* second = world.outline.addSeries("Second", 3, false);
    world.view.reloadData();
    world.view.setExpansionState(0, -1);
    EXPECT_EQ(world.rowSubjects(), (std::vector<std::string>{"First", "First file 1", "First file 2", "Second"}));
    EXPECT_TRUE(world.outline.log.empty());
    // A part of the rows: file rows are passed over, series rows restored.
    second->storedExpanded = true;
    // The range starts on a file row of First and reaches Second at row 3, whose three files raise
    // the count from 4 to 7.
    world.view.setExpansionState(1, 4);
    EXPECT_EQ(world.view.numberOfRows(), 7);
    // Closing Second again through the model gives Space a collapsed series to go into.
    second->storedExpanded = false;
    world.view.setExpansionState(0, -1);
    EXPECT_EQ(world.view.numberOfRows(), 4);

    // Space on the last file of the first series goes into the next
    // series, opening it while reading.
    world.view.selectRowIndexes(kit::IndexSet(2), false);
    // The selection lands on Second's first file, passing over the row of the series itself.
    world.key(Qt::Key_Space);
    EXPECT_TRUE(world.view.isItemExpanded(second));
    EXPECT_TRUE(second->openedWhileReading);   // it was collapsed before
    EXPECT_EQ(world.view.itemAtRow(world.view.firstSelectedRow()), second->replies[0]);
    // First was open because the model said so, not because reading had opened it, so moving on
    // leaves it open. The thread test below shows the opposite case.
    EXPECT_TRUE(world.view.isItemExpanded(first));
}

// Each key restarts the one-second wait, and the match is made only when it runs out. Between "b"
// and "nd" a full second passes, yet the letters join because "a" came halfway and restarted the
// wait.
TEST(ThreadTableViewTest, TypeSelectJoinsLettersAndMatchesAfterASecond)
{
    OutlineBeeps beeps;
    OutlineWorld world;
    world.setViewIndex(2);
    world.outline.addThread("apple", {});
    world.outline.addThread("Banana", {});
    world.outline.addThread("Bandana", {});
    world.outline.addThread("cherry", {});
    // The controller hands out the subjects separately from the outline, so this list must keep
    // the same order as the threads added above.
    world.controller.subjects = {"apple", "Banana", "Bandana", "cherry"};
    world.reload();
    world.view.selectRowIndexes(kit::IndexSet(0), false);

    world.type("b");
    test::FakeClock::advance(500ms);
    world.type("a");
    test::FakeClock::advance(500ms);
    world.type("nd");
    // One millisecond short of the limit, counted from the last key; the single millisecond that
    // follows completes the second and triggers the search.
    test::FakeClock::advance(999ms);
    EXPECT_EQ(world.view.firstSelectedRow(), 0);   // not yet
    test::FakeClock::advance(1ms);
    EXPECT_EQ(world.view.keyString(), "band");
    // The search ignores case and uses the whole string: "ban" would fit Banana in row 1 as well,
    // but "band" fits only Bandana in row 2.
    EXPECT_EQ(world.view.firstSelectedRow(), 2);
    EXPECT_EQ(world.view.numberOfSelectedRows(), 1u);

    // The typed string is still "band" after its match. The pause makes the next letter replace
    // it; otherwise the search would be for "bandc".
    test::FakeClock::advance(2s);
    world.type("c");   // starts anew
    test::FakeClock::advance(1s);
    EXPECT_EQ(world.view.keyString(), "c");
    EXPECT_EQ(world.view.firstSelectedRow(), 3);
    EXPECT_EQ(beeps.beeps, 0);

    test::FakeClock::advance(2s);
    world.type("z");
    // A failed search beeps once and leaves the selection where it was.
    test::FakeClock::advance(1s);
    EXPECT_EQ(beeps.beeps, 1);   // no match
    EXPECT_EQ(world.view.firstSelectedRow(), 3);

    test::FakeClock::advance(2s);
    // The clock does not move after these keys, so no search runs and the count stays at the one
    // beep from "z". The beep that follows therefore comes from the length limit, and the
    // character that went over it is dropped.
    world.type("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");   // 30 characters
    EXPECT_EQ(beeps.beeps, 1);
    world.type("a");   // the 31st
    EXPECT_EQ(beeps.beeps, 2);
    EXPECT_EQ(world.view.keyString().size(), 30u);
}

// Space first pages the article being read and changes the selection only when the reader has no
// page left. Alpha is collapsed at first, so Alpha, Beta and Gamma are rows 0, 1 and 2.
TEST(ThreadTableViewTest, SpacePagesTheReaderThenMovesAndOpensCollapsedThreads)
{
    OutlineWorld world;
    FakeReader reader;
    world.controller.theReader = &reader;
    FakeArticle* alpha = world.outline.addThread("Alpha", {1, 1});
    FakeArticle* beta = world.outline.addThread("Beta", {});
    world.outline.addThread("Gamma", {});
    world.reload();
    world.view.selectRowIndexes(kit::IndexSet(1), false);   // Beta

    // Two pages are left, so two presses are used up by the reader and the selection must not move
    // until the third.
    reader.pagesLeftDown = 2;
    world.key(Qt::Key_Space);
    world.key(Qt::Key_Space);
    EXPECT_EQ(reader.pagedDown, 2);
    EXPECT_EQ(world.view.firstSelectedRow(), 1);
    world.key(Qt::Key_Space);   // at the end: the next row
    EXPECT_EQ(world.view.firstSelectedRow(), 2);
    world.key(Qt::Key_Space, Qt::ShiftModifier);   // can scroll up: pages back
    EXPECT_EQ(reader.pagedUp, 1);
    // With no page left above, Shift+Space takes the selection back one row, from Gamma to Beta.
    reader.pagesLeftUp = 0;
    world.key(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(world.view.firstSelectedRow(), 1);

    // On the collapsed thread: into its next article, opening it.
    reader.showing = false;
    world.view.selectRowIndexes(kit::IndexSet(0), false);
    world.key(Qt::Key_Space);
    EXPECT_TRUE(world.view.isItemExpanded(alpha));
    // This mark is what sets the thread apart from one the user opened, and it decides whether the
    // thread is closed on leaving.
    EXPECT_TRUE(alpha->openedWhileReading);
    EXPECT_EQ(world.view.itemAtRow(world.view.firstSelectedRow()), alpha->replies[0]);
    // The next article is still in the same thread, so the thread must stay open.
    world.key(Qt::Key_Space);
    EXPECT_EQ(world.view.itemAtRow(world.view.firstSelectedRow()), alpha->replies[1]);
    EXPECT_TRUE(world.view.isItemExpanded(alpha));
    // Leaving the thread closes it again.
    world.key(Qt::Key_Space);
    EXPECT_FALSE(world.view.isItemExpanded(alpha));
    EXPECT_FALSE(alpha->openedWhileReading);
    // The stored state is checked too: opening a thread just to read through it must not leave it
    // stored as open for the next restore.
    EXPECT_FALSE(alpha->storedExpanded);
    EXPECT_EQ(world.view.itemAtRow(world.view.firstSelectedRow()), beta);
}

// The table gives, for each key, how often each of three controller actions must be called. The
// zeros matter as well: a key that triggered a second action would fail.
TEST(ThreadTableViewTest, KeysReachTheController)
{
    OutlineWorld world;
    FakeArticle* alpha = world.outline.addThread("Alpha", {1});
    world.outline.addThread("Beta", {});
    world.reload();
    world.view.selectRowIndexes(kit::IndexSet(0), false);

    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        int deletes, doubleClicks, advances;
    };
    const Case cases[] = {
        {"Delete", Qt::Key_Backspace, Qt::NoModifier, 1, 0, 0},
        {"forward delete", Qt::Key_Delete, Qt::NoModifier, 1, 0, 0},
        {"Return", Qt::Key_Return, Qt::NoModifier, 0, 1, 0},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, 0, 1, 0},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // The counters are set back before each key, so the table holds the count for one key
        // press and the cases do not depend on their order.
        world.controller.deletes = world.controller.doubleClicks = world.controller.advances = 0;
        world.key(c.key, c.modifiers);
        EXPECT_EQ(world.controller.deletes, c.deletes) << c.what;
        EXPECT_EQ(world.controller.doubleClicks, c.doubleClicks) << c.what;
        EXPECT_EQ(world.controller.advances, c.advances) << c.what;
    }

    // Ctrl+Right expands a collapsed thread, Ctrl+Left collapses it; the
    // other two cases get the standard handling.
    world.key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_TRUE(world.view.isItemExpanded(alpha));
    // Expanding by key counts as the user's own change, so it also reaches the stored state.
    EXPECT_TRUE(alpha->storedExpanded);
    world.key(Qt::Key_Right, Qt::ControlModifier);   // already expanded: standard
    EXPECT_TRUE(world.view.isItemExpanded(alpha));
    world.key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_FALSE(world.view.isItemExpanded(alpha));
    world.key(Qt::Key_Left, Qt::ControlModifier);   // already collapsed: standard
    EXPECT_FALSE(world.view.isItemExpanded(alpha));
}

// A click in the "State" column selects the row and is then reported as a status click, unless the
// controller clears the flag while it handles the selection.
TEST(ThreadTableViewTest, StateClicksAndContextClicks)
{
    OutlineWorld world;
    world.setViewIndex(2);
    for (const char* subject : {"One", "Two", "Three"})
        world.outline.addThread(subject, {});
    world.reload();
    // Cell frames are in the coordinates of the whole list, while mouse events need viewport
    // coordinates, so the top left of the visible part is taken off.
    auto cellCentre = [&](const char* column, int row) {
        return world.view.frameOfCellAtColumn(world.view.columnWithIdentifier(column), row)
            .center() - world.view.visibleRect().topLeft();
    };
    QTest::mouseClick(world.view.viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("State", 1));
    EXPECT_EQ(world.controller.statusClicks, std::vector<int>{1});
    EXPECT_EQ(world.view.firstSelectedRow(), 1);
    QTest::mouseClick(world.view.viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("Subject", 2));
    EXPECT_EQ(world.controller.statusClicks.size(), 1u);   // not the "State" column
    // Row 2 is selected at this point, so the click on row 0 changes the selection and gives the
    // controller its chance to clear the flag.
    world.controller.clearStatusOnSelection = true;
    QTest::mouseClick(world.view.viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre("State", 0));
    EXPECT_EQ(world.controller.statusClicks.size(), 1u);   // the controller cleared the flag

    QMenu menu;
    world.view.setMenu(&menu);
    // Sends the event straight to the viewport and hides the menu afterwards, so that one click's
    // menu is not still up when the next event is sent.
    auto contextClick = [&](QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, world.view.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(world.view.viewport(), &event);
        menu.hide();
    };
    // Selects rows 0 and 1, which leaves row 2 as the unselected one for the second click.
    world.view.selectRowIndexes(kit::IndexSet::inRange(0, 2), false);
    contextClick(cellCentre("Subject", 1));   // selected: the selection stays
    EXPECT_EQ(world.view.numberOfSelectedRows(), 2u);
    contextClick(cellCentre("Subject", 2));   // unselected: alone
    EXPECT_EQ(world.view.selectedRowIndexes(), kit::IndexSet(2));
    contextClick(QPoint(50, 250));   // below the rows
    EXPECT_FALSE(world.view.hasSelection());
}

// The first three places belong to "State", "Content" and "Thread". The rule is checked first by
// direct calls, then by moving header sections.
TEST(ThreadTableViewTest, FixedColumnsStayFirst)
{
    ThreadTableView view;
    struct Case {
        const char* column;
        int from, to;
        bool allowed;
    };
    // A target of -1 asks only whether the column may be moved at all. "Subject" may go from 4 to
    // 3 but not from 3 to 2, which is a fixed place. "State" at 5 may go to 0, since that is its
    // own place, while "Author" may not.
    const Case cases[] = {
        {"State", 0, -1, false},  {"Content", 1, -1, false}, {"Thread", 2, -1, false},
        {"Subject", 3, -1, true}, {"Subject", 4, 3, true},   {"Subject", 3, 2, false},
        {"Author", 4, 0, false},  {"State", 5, 0, true},     {"Date", 5, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.shouldReorderColumnWithIdentifier(c.column, c.from, c.to), c.allowed)
            << c.column << " " << c.from << "->" << c.to;
    // Moving a column in front of "Thread" is put back.
    view.setColumnIdentifiers({"State", "Content", "Thread", "Subject", "Author"});
    // moveSection takes places on screen, whereas visualIndexOfColumn takes the logical number.
    // "Author" is logical column 4: the move to place 1 is undone, while the later move to place 3
    // stands.
    view.horizontalHeader()->moveSection(4, 1);
    EXPECT_EQ(view.visualIndexOfColumn(4), 4);
    view.horizontalHeader()->moveSection(4, 3);
    EXPECT_EQ(view.visualIndexOfColumn(4), 3);
    // Every column but the fixed three sorts by its identifier.
    EXPECT_TRUE(view.rowModel().columns()[2].sortKey.empty());
    EXPECT_EQ(view.rowModel().columns()[3].sortKey, "Subject");
    // Emits the header's signal directly. It carries the logical number, so 4 still means "Author"
    // although that column is now drawn at place 3.
    view.horizontalHeader()->sectionClicked(4);
    EXPECT_EQ(view.sortDescriptors().front(), (kit::RowModel::SortDescriptor{"Author", true}));
}

// Measuring every row of a long list would be slow, so sizing to fit looks only at rows near the
// visible ones. The one very wide author is put in row 300 to show whether it was measured.
TEST(ThreadTableViewTest, FontSetsRowHeightAndSizeToFitScansNearRows)
{
    OutlineWorld world;
    world.setViewIndex(2);
    for (int i = 0; i < 400; ++i)
        world.outline.addThread("s" + std::to_string(i), {});
    // There are no replies and the view is flat, so the index in the articles is also the row
    // number.
    world.outline.articles[300].author = std::string(200, 'W');
    world.reload();
    QFont font;
    font.setPointSizeF(18);
    world.view.setListFont(font);
    // The line height may be fractional and is rounded up, so that a row is not lower than its
    // text line.
    EXPECT_EQ(world.view.rowHeight(), static_cast<int>(std::ceil(defaultViewLineHeight(font))));
    EXPECT_EQ(world.view.subjectCell().suffixPointSize(), 14);

    const int author = world.view.columnWithIdentifier("Author");
    const int nearTop = world.view.sizeToFitWidthOfColumn(author);
    EXPECT_LT(nearTop, 400);   // row 300 is far beyond the visible rows + 50
    // Scrolling brings the wide row into the scanned part. Its 200 letters need more than the
    // column may have, so the result is exactly the column's maximum width.
    world.view.scrollRowToVisible(300);
    EXPECT_EQ(world.view.sizeToFitWidthOfColumn(author), world.view.rowModel().columns()[std::size_t(author)].maxWidth);
}

TEST(ThreadTableViewTest, DraggedRowsCarryTheirIndexesAndOnlyAuthorAndSubject)
{
    OutlineWorld world;
    world.setViewIndex(2);
    for (const char* subject : {"One", "Two", "Three"})
        world.outline.addThread(subject, {});
    world.reload();
    kit::IndexSet rows = kit::IndexSet::inRange(0, 2);
    // The caller owns the returned object, hence the unique_ptr. For an empty set of rows the
    // result is null, not an object without content.
    std::unique_ptr<QMimeData> data(world.view.mimeDataForRows(rows));
    ASSERT_TRUE(data);
    // Reading the rows back takes the current row count as well, and the set must come out just as
    // it went in.
    EXPECT_EQ(kit::DragTypes::readIndexSet(*data, ThreadTableView::kDragType, world.view.numberOfRows()), rows);
    EXPECT_EQ(world.view.mimeDataForRows(kit::IndexSet()), nullptr);

    const QImage image = world.view.dragImageForRows(rows).toImage();
    ASSERT_FALSE(image.isNull());
    // Uses the column's position in the list as its position in the image, so the drag image has
    // to keep the list's horizontal layout. Any pixel that is not fully transparent counts as ink,
    // and the width check keeps the scan inside a narrower image.
    auto columnHasInk = [&](const char* identifier) {
        const QRect column = world.view.rectOfColumn(world.view.columnWithIdentifier(identifier));
        for (int x = column.left(); x <= column.right() && x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(columnHasInk("Subject"));
    EXPECT_TRUE(columnHasInk("Author"));
    EXPECT_FALSE(columnHasInk("Date"));
    EXPECT_FALSE(columnHasInk("State"));
}

TEST(ThreadTableViewTest, ToolTipsArePlainAndTheStateColumnHasTheQueueCursor)
{
    OutlineWorld world;
    world.setViewIndex(2);
    // The subject starts with markup that must appear as text, and the 300 further letters make it
    // too long for its column.
    world.outline.addThread("<img src=\"file:///etc/passwd\"> " + std::string(300, 'x'), {});
    world.reload();
    const int subject = world.view.columnWithIdentifier("Subject");
    // The subject cell is filled by hand here, as no painting has done it for this row, and it
    // needs the row's data before it can be asked for a tip.
    world.view.subjectCell().setRow(0, false, 2);
    world.view.subjectCell().setRowData(world.outline.subjectRowOfItem(world.view.itemAtRow(0)));
    const QString tip = world.view.subjectCell().toolTip(world.view.rectOfColumn(subject).width());
    // The leading tag makes Qt treat the tip as rich text, so the subject's own angle brackets
    // have to be escaped or they would be read as markup.
    EXPECT_TRUE(tip.startsWith("<qt>&lt;img src="));
    EXPECT_FALSE(tip.contains("<img"));
    EXPECT_EQ(ThreadTableView::queueCursor().hotSpot(), QPoint(7, 7));
}

// Within one step in every channel.
void expectListFill(QRgb pixel, float r, float g, float b, const char* what)
{
    // Colours are given from 0 to 1 and scaled to 255. For example, 0.91 becomes 232.05, so
    // channel values 231, 232 and 233 pass and 230 does not.
    EXPECT_NEAR(qRed(pixel), r * 255, 1.5) << what;
    EXPECT_NEAR(qGreen(pixel), g * 255, 1.5) << what;
    EXPECT_NEAR(qBlue(pixel), b * 255, 1.5) << what;
}

TEST(ThreadTableViewTest, ListUnderItsFilterBarLooksRight)
{
    // The window goes last: the bar and the list leave it before it goes.
    QWidget window;
    OutlineWorld world;
    ThreadFilterController bar;
    listsfakes::FakeStateKeeper keeper;
    bar.setThreadViewController(&world.controller, &world.view);
    bar.setStateKeeper(&keeper);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar.view());
    // Adding the view to the layout makes it a child of the window, although it is a member of
    // world. Destroyed first, it takes itself off the window's list of children; otherwise the
    // window would try to delete it.
    layout->addWidget(&world.view);
    window.resize(960, 260);

    // The first thread fills rows 0 to 3, the second rows 4 and 5 and the third row 6. That makes
    // the seven articles given to the bar below.
    FakeArticle* first = world.outline.addThread("First thread", {1, 1, 2}, true);
    first->replies[0]->subject = "Re: first THREAD";   // the marker only
    first->readState = 0;                              // bold
    FakeArticle* second = world.outline.addThread("Second thread", {1}, true);
    second->label = QColor(255, 220, 160);             // a colour label
    world.outline.addThread("Third thread", {});
    world.reload();
    bar.updateArticleCount(7);
    bar.beginProgress("Loading");
    window.show();
    // Waits until the window is really on screen, so that the layout is done before pixels and
    // positions are read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::saveSmokeScreenshot(&window, "article-list");

    // Grabs only the viewport, so row 0 starts at y = 0 without the header. The lookups below take
    // one image pixel as one widget unit, which holds at a device pixel ratio of 1.
    const QImage image = world.view.viewport()->grab().toImage();
    // The sample points lie just inside the column's right edge and one pixel below the top of a
    // row, to meet the background rather than text.
    const int dateX = world.view.rectOfColumn(world.view.columnWithIdentifier("Date")).right() - 2;
    const int height = world.view.rowHeight();
    // The second thread (rows 4 and 5) is shaded across the row; its label
    // colours the subject cell; the first thread is not shaded.
    expectListFill(image.pixel(dateX, 5 * height + 1), 0.91f, 0.94f, 0.98f, "shaded row");
    expectListFill(image.pixel(dateX, 1 * height + 1), 1, 1, 1, "unshaded row");
    const int subjectX = world.view.rectOfColumn(world.view.columnWithIdentifier("Subject")).x() + 200;
    const QColor label = image.pixelColor(subjectX, 4 * height + 1);
    EXPECT_EQ(label, QColor(255, 220, 160));

    // The progress sits 2 points right of the pop-up, the arrows 3 right of
    // the text.
    EXPECT_EQ(bar.progressText()->x(), bar.restrictButton()->geometry().right() + 1 + 2);
    EXPECT_EQ(bar.progressArrows()->x(), bar.progressText()->geometry().right() + 1 + 3);
}

// The cell of column at row as the outline drew it.
QImage CellImage(ThreadTableView& view, int row, const std::string& column)
{
    // Draws the whole viewport and cuts the cell out of it. The row's top is computed as row times
    // row height, so the list must not be scrolled.
    const QImage image = view.viewport()->grab().toImage();
    const int x = view.rectOfColumn(view.columnWithIdentifier(column)).x();
    const int width = view.columnWidth(view.columnWithIdentifier(column));
    return image.copy(QRect(x, row * view.rowHeight(), width, view.rowHeight()));
}

// Whether the cell shows anything beside its background (its corner).
bool CellIsInked(const QImage& cell)
{
    // Comparing with the cell's own corner works for shaded and unshaded rows alike, but only as
    // long as the image itself does not reach that corner.
    const QRgb background = cell.pixel(0, 0);
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            if (cell.pixel(x, y) != background)
                return true;
    return false;
}

// Checks the path from the image name a row gives for a column to the pixels on screen, both where
// a name is given and where none is.
TEST(ThreadTableViewTest, TheImageColumnsDrawTheImagesTheirRowsName)
{
    OutlineWorld world;
    world.view.setColumnIdentifiers({"State", "Content", "Thread", "Flag", "Subject", "Files", "Date"});
    // Each map is one row, from column to image name. A column missing from the map must stay
    // blank, and the last row names none at all.
    const std::vector<std::map<std::string, QString>> rows = {
        {{"Content", "Content_TextTemplate"}, {"State", "UR2BlueCircle"}},
        {{"Content", "Content_AttachmentTemplate"}, {"State", "State_RepliedToTemplate"}, {"Flag", "flag_green"}},
        {{"Content", "Content_DownloadingTemplate"}, {"State", "QueuedTemplate"}},
        {{"Content", "Content_QueuedOutgoing"}, {"State", "State_ExpiredY"}},
        {},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        world.outline.addThread("Article " + std::to_string(i), {})->images = rows[i];
    world.reload();
    world.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&world.view));

    std::vector<QImage> contents;
    for (std::size_t row = 0; row < rows.size(); ++row)
        for (const char* column : {"State", "Content", "Flag"}) {
            const QImage cell = CellImage(world.view, static_cast<int>(row), column);
            // Works both ways: a named image must leave ink, and a cell without a name must be
            // pure background.
            EXPECT_EQ(CellIsInked(cell), rows[row].count(column) == 1) << row << " " << column;
            if (std::string(column) == "Content" && rows[row].count(column) == 1)
                contents.push_back(cell);
        }
    // Each kind of content has a picture of its own.
    for (std::size_t a = 0; a < contents.size(); ++a)
        for (std::size_t b = a + 1; b < contents.size(); ++b)
            EXPECT_NE(contents[a], contents[b]) << a << " " << b;
    // The header shows the image columns' pictures; the flag column is as
    // narrow as its pictures.
    QHeaderView* header = world.view.horizontalHeader();
    const QImage headerImage = header->grab().toImage();
    for (const char* column : {"State", "Content", "Thread", "Flag", "Files"}) {
        const int logical = world.view.columnWithIdentifier(column);
        // Cuts one section out of the header picture by its place on screen, looked up from the
        // logical column number.
        const QImage section = headerImage.copy(
            QRect(header->sectionViewportPosition(logical), 0, header->sectionSize(logical), header->height()));
        bool dark = false;
        for (int y = 0; y < section.height(); ++y)
            for (int x = 2; x < section.width() - 2; ++x)
                dark = dark || qGray(section.pixel(x, y)) < 140;
        EXPECT_TRUE(dark) << column;
    }
    EXPECT_EQ(world.view.columnWidth(world.view.columnWithIdentifier("Flag")), 20);
    // The flag is the label's colour.
    const QImage flag = CellImage(world.view, 1, "Flag");
    bool coloured = false;
    // One pixel close to the expected colour is enough. Each channel may differ by less than 8,
    // and row 1 is the row that names "flag_green".
    for (int y = 0; y < flag.height(); ++y)
        for (int x = 0; x < flag.width(); ++x)
            coloured = coloured || (std::abs(flag.pixelColor(x, y).red() - flagColor(4).red()) < 8 &&
                                    std::abs(flag.pixelColor(x, y).green() - flagColor(4).green()) < 8 &&
                                    std::abs(flag.pixelColor(x, y).blue() - flagColor(4).blue()) < 8);
    EXPECT_TRUE(coloured);
}

// Each name must give a picture of the common size that differs from all the others, so that two
// states cannot look the same in the list.
TEST(ThreadTableViewTest, EveryNamedListImageIsDrawnAndTemplatesLightenWhenHighlighted)
{
    const char* const names[] = {
        "StdGrayCircle", "UR2BlueCircle", "OrangeCircle", "StdGrayCheckMark", "QueuedTemplate",
        "State_RepliedToTemplate", "State_ForwardedTemplate", "State_ExpiredY", "StopProgressTemplate",
        "Queued", "Queued_s", "Paused", "Paused_s", "Checkmark", "Checkmark_s", "Downloading", "Downloading_s",
        "Content_DownloadingTemplate", "Content_TextTemplate", "Content_AttachmentTemplate",
        "Content_QueuedOutgoing", "Content_QueuedOutgoing_s", "flag_red", "flag_orange", "flag_yellow",
        "flag_green", "flag_blue", "flag_purple", "flag_gray"};
    std::vector<QImage> seen;
    for (const char* name : names) {
        const QImage image = articleListImage(QString::fromLatin1(name), false).toImage();
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(kArticleListImageSide, kArticleListImageSide)) << name;
        // Each picture is compared with those before it, which covers every pair once. The failure
        // message gives the later name of the pair.
        for (const QImage& other : seen)
            EXPECT_NE(image, other) << name;
        seen.push_back(image);
    }
    // An empty name and an unknown one both give a null image, not a placeholder.
    EXPECT_TRUE(articleListImage(QString(), false).isNull());
    EXPECT_TRUE(articleListImage(QStringLiteral("NoSuchImage"), false).isNull());
    // A template is white on a highlighted row; a coloured image keeps its
    // colours.
    const QImage light = articleListImage(QStringLiteral("Content_TextTemplate"), true).toImage();
    bool white = false;
    // One fully white, opaque pixel is enough, since softened edges of the drawing may be partly
    // transparent.
    for (int y = 0; y < light.height(); ++y)
        for (int x = 0; x < light.width(); ++x)
            white = white || light.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);
    // For a coloured image the highlighted argument must make no difference, down to the last
    // pixel.
    EXPECT_EQ(articleListImage(QStringLiteral("flag_red"), true).toImage(),
              articleListImage(QStringLiteral("flag_red"), false).toImage());
}

// Draws the icon alone onto a transparent image, so that any pixel with alpha shows where the
// drawing went.
TEST(ThreadTableViewTest, FilesHeaderIconSitsAtItsPlace)
{
    QImage image(60, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRect header(10, 0, 40, 24);
    FilesTableHeaderCell::draw(painter, header);
    painter.end();
    // The header is 24 high and starts at x = 10. The 12 by 12 icon is centred vertically at (24 -
    // 12) / 2 = 6 and set in 3 from the left, at 13.
    EXPECT_EQ(FilesTableHeaderCell::iconRect(header), QRect(13, 6, 12, 12));
    bool inked = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = QRect(13, 6, 12, 12).contains(x, y);
            // Nothing may be drawn outside the icon's rectangle, not even a background for the
            // header cell.
            if (!inside) {
                EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
            }
            inked = inked || (inside && qAlpha(image.pixel(x, y)) != 0);
        }
    EXPECT_TRUE(inked);

    // The list's own header keeps the column rules; the fixed columns and
    // "Flag" have images.
    ThreadTableView view;
    view.setColumnIdentifiers({"State", "Content", "Thread", "Subject", "Files"});
    QHeaderView* columns = view.horizontalHeader();
    // The images are looked up by identifier alone, so "Flag" has one even though this view has no
    // such column.
    for (const char* identifier : {"State", "Content", "Thread", "Flag"})
        EXPECT_FALSE(ThreadTableHeaderView::headerImage(identifier).isNull()) << identifier;
    EXPECT_TRUE(ThreadTableHeaderView::headerImage("Subject").isNull());
    // Tries to put "Files" in front of everything; the view has to move it back to the last place.
    columns->moveSection(4, 0);
    EXPECT_EQ(view.visualIndexOfColumn(4), 4);
}

}  // namespace
}  // namespace varn::ui
