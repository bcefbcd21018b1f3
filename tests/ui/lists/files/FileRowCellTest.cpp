// The files table's row cells: what a row's state shows (buttons, bar,
// spinners, bold names), where the parts sit, the stop-or-resume and
// reveal buttons clicked in the table, and hostile names painted as plain
// text.
#include "ui/lists/files/FileRowCell.h"
#include "ui/lists/files/FilesPaneCommands.h"
#include "ui/lists/files/HeaderViewController.h"
#include "ui/support/FakeWorkspace.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/lists/files/FilesPaneFakes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>

#include <chrono>

namespace varn::ui {
namespace {

using namespace filesfakes;

// Follows a row from its facts to the screen: fileRowInfo and collectionRowInfo turn FileRowFacts
// into flags, the rect functions place the parts from those flags, and the paint functions draw
// them. The later tests click and repaint the same parts in a real table over a fake source. This
// helper gives the facts a present row with a tracker and a name; fields it does not set keep
// their defaults, and tests add what their case needs. Table tests change the facts inside the
// fake set after make(), and the source reads them from there.
FileRowFacts RowCellFacts(int content, int status, int readState)
{
    FileRowFacts facts;
    facts.present = true;
    facts.content = content;
    facts.status = status;
    facts.readState = readState;
    facts.hasTracker = true;
    facts.name = "name.rar";
    return facts;
}

// ---- state to look ----

TEST(FileRowCellTest, FileRowInfoFollowsTheRowsState)
{
    // One row of expectations; the text in what is added to a failing check, as the loop runs the
    // cases through the same lines.
    struct Case {
        const char* what;
        FileRowFacts facts;
        bool reveal, stop, resume, progress, busy, bold;
    };
    // Content 2: the file is being fetched (no file to reveal yet).
    FileRowFacts downloading = RowCellFacts(2, 4, 2);
    downloading.downloadingNow = true;
    downloading.needsStop = true;
    downloading.total = 10;
    FileRowFacts stopped = RowCellFacts(2, 3, 2);
    stopped.needsResume = true;
    stopped.total = 10;
    // Differs from the stopped row in the read state alone, so that value must be what takes away
    // both the resume button and the bar.
    FileRowFacts stoppedUnqueued = stopped;
    stoppedUnqueued.readState = 0;
    // Copied from the downloading row, so it still needs a stop button; the assembling flag only
    // swaps the bar for the busy arrows.
    FileRowFacts assembling = downloading;
    assembling.assembling = true;
    // Bold takes both a downloaded file and read state 0: this row is bold, the next one with read
    // state 2 is not, and the idle row with read state 0 but content 0 is not either.
    FileRowFacts unreadDone = RowCellFacts(3, 7, 0);
    FileRowFacts readDone = RowCellFacts(3, 7, 2);
    FileRowFacts idle = RowCellFacts(0, 1, 0);
    const Case cases[] = {
        {"downloading", downloading, false, true, false, true, false, false},
        {"stopped", stopped, false, false, true, true, false, false},
        {"stopped, read state 0: no resume", stoppedUnqueued, false, false, false, false, false, false},
        {"assembling: arrows, no bar", assembling, false, true, false, false, true, false},
        {"downloaded, unread", unreadDone, true, false, false, false, false, true},
        {"downloaded, read", readDone, true, false, false, false, false, false},
        {"nothing yet", idle, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const FileRowInfo info = fileRowInfo(c.facts);
        EXPECT_EQ(info.hasReveal, c.reveal) << c.what;
        EXPECT_EQ(info.hasStop, c.stop) << c.what;
        EXPECT_EQ(info.hasResume, c.resume) << c.what;
        EXPECT_EQ(info.showProgress, c.progress) << c.what;
        EXPECT_EQ(info.busy, c.busy) << c.what;
        EXPECT_EQ(info.boldSubject, c.bold) << c.what;
    }
    // Facts left at their defaults describe no row to act on, so no button may appear.
    EXPECT_EQ(fileRowInfo(FileRowFacts{}).buttonCount, 0);
}

TEST(FileRowCellTest, CollectionRowInfoShowsTheBarForQueuedOrCompleteCollections)
{
    // Content is 0 here, so the bar comes from the row being queued and not from anything
    // downloaded.
    FileRowFacts queued = RowCellFacts(0, 0, 2);
    queued.total = 5;
    EXPECT_TRUE(collectionRowInfo(queued).showProgress);
    FileRowFacts notQueued = RowCellFacts(0, 1, 0);
    notQueued.total = 5;
    EXPECT_FALSE(collectionRowInfo(notQueued).showProgress);
    // Only the content changes from the check before, so a complete collection shows its bar even
    // when it is not queued.
    notQueued.content = 3;
    EXPECT_TRUE(collectionRowInfo(notQueued).showProgress);
    FileRowFacts checking = queued;
    checking.par2Running = true;
    const FileRowInfo info = collectionRowInfo(checking);
    EXPECT_TRUE(info.par2Running);
    // The row's own arrows belong to files; collections show line spinners.
    EXPECT_FALSE(info.busy);
}

TEST(FileRowCellTest, FileNamesNoteMissingPartsAndAreCutOnCharacterBoundaries)
{
    // Receives the byte offset at which the missing-parts note starts, here 9, the length of
    // movie.mkv. The name and its note can be told apart by it.
    std::size_t split = 0;
    // The last two numbers are the parts in total and the parts there: 10 - 7 gives the 3 missing.
    EXPECT_EQ(fileRowName("subject", "movie.mkv", false, 10, 7, &split), "movie.mkv  << 3 of 10 parts missing >>");
    EXPECT_EQ(split, 9u);
    // With the flag set the subject wins over the file name.
    EXPECT_EQ(fileRowName("subject", "movie.mkv", true, 10, 10), "subject");
    // Without a file name the subject is used as it is: no note is added although 1 - 0 leaves a
    // part missing.
    EXPECT_EQ(fileRowName("subject", "", false, 1, 0), "subject");
    EXPECT_EQ(fileRowName("", "", false, 1, 1), "???");
    // 300 two-byte characters: cut to 254 bytes, never inside a character.
    std::string wide;
    // Each character takes two bytes, 600 in all. The 254 bytes kept are 127 whole characters; an
    // odd size would mean that one was split.
    for (int i = 0; i < 300; ++i)
        wide += "\xC3\xA9";
    EXPECT_EQ(fileRowName(wide, "", false, 1, 1).size(), 254u);
}

TEST(FileRowCellTest, RowTextIsOnePlainLine)
{
    // The newline, the tab and the control character each become a space, while the markup stays
    // as ordinary characters.
    const QString text = rowPlainText(std::string("a\nb\tc\x01<img src=\"file:///etc/passwd\">"), 4096);
    EXPECT_EQ(text, QStringLiteral("a b c <img src=\"file:///etc/passwd\">"));
    // The second argument caps the length of the result, however long the input is.
    EXPECT_EQ(rowPlainText(std::string(10 * 1024 * 1024, 'x'), 511).size(), 511);
}

// ---- geometry ----

TEST(FileRowCellTest, ButtonsAndBarSitWhereTheRowsStateSays)
{
    // The origin is not zero, so a function that forgets to add the row's own position fails. The
    // right edge lies at 40 + 400 = 440.
    const QRect bounds(40, 100, 400, 50);
    struct Case {
        const char* what;
        bool reveal, stop, collection;
        // A lone button sits 24 from the right edge, at 440 - 24 = 416. With two, reveal keeps
        // that place and the action button moves 19 to the left, to 397. Buttons start 18 below
        // the top of a file row and 23 below that of a collection row.
        QRect action, revealRect;
        // The bar starts 10 inside the row and is 16 narrower than it. Reveal alone takes 28 more,
        // and a stop button takes 45 whether or not reveal is there: 400 - 16 - 45 = 339.
        int barWidth, barY;
    };
    const Case cases[] = {
        {"file, reveal only", true, false, false, {}, {416, 118, 14, 14}, 400 - 16 - 28, 119},
        {"file, stop only", false, true, false, {416, 118, 14, 14}, {}, 400 - 16 - 45, 119},
        {"file, both", true, true, false, {397, 118, 14, 14}, {416, 118, 14, 14}, 400 - 16 - 45, 119},
        {"collection, both", true, true, true, {397, 123, 14, 14}, {416, 123, 14, 14}, 400 - 16 - 45, 124},
        {"collection, none", false, false, true, {}, {}, 400 - 16, 124},
    };
    for (const Case& c : cases) {
        FileRowInfo info;
        info.hasReveal = c.reveal;
        info.hasStop = c.stop;
        // The info is built by hand here, so the count must be kept in step with the two flags.
        info.buttonCount = int(c.reveal) + int(c.stop);
        EXPECT_EQ(fileRowActionRect(bounds, info, c.collection), c.action) << c.what;
        EXPECT_EQ(fileRowRevealRect(bounds, info, c.collection), c.revealRect) << c.what;
        const QRect bar = fileRowProgressRect(bounds, info, c.collection);
        EXPECT_EQ(bar.x(), 50) << c.what;
        EXPECT_EQ(bar.width(), c.barWidth) << c.what;
        EXPECT_EQ(bar.y(), c.barY) << c.what;
    }
    EXPECT_EQ(fileRowArrowRect(bounds), QRect(50, 127, 16, 16));
    // The last flag marks an expired row, whose name starts 18 further right. The width shrinks by
    // the same 18, so the name still ends at 68 + 368 = 436.
    EXPECT_EQ(fileRowSubjectRect(bounds, FileRowInfo{}, true, true).x(), 40 + 10 + 18);
    EXPECT_EQ(fileRowSubjectRect(bounds, FileRowInfo{}, true, true).width(), 400 - 14 - 18);
}

TEST(FileRowCellTest, PostProcessingLinesStackAtTheRowsFoot)
{
    // With a height of 104 the lowest line is at 104 - 14 - 6 = 84, and a second line sits 14
    // higher, at 70.
    const QRect bounds(0, 0, 400, 104);
    FileRowInfo info;
    info.showProgress = true;
    FileRowFacts facts;
    facts.par2LineShown = true;
    facts.archiveLineShown = true;
    const PostProcessLines both = collectionPostProcessLines(bounds, info, facts);
    EXPECT_EQ(both.archiveY, 104 - 14 - 6);
    EXPECT_EQ(both.par2Y, 104 - 14 - 6 - 14);
    // With the archive line gone, the PAR2 line drops into the lowest place instead of leaving a
    // gap.
    facts.archiveLineShown = false;
    EXPECT_EQ(collectionPostProcessLines(bounds, info, facts).par2Y, 84);
    // Without a bar the line gets no place, which -1 stands for, although its own flag is still
    // set.
    info.showProgress = false;
    EXPECT_EQ(collectionPostProcessLines(bounds, info, facts).par2Y, -1);
    // The text starts at 10 when nothing stands before it, 18 further with a spinner and 10
    // further with an image. The two do not add up: a running line with image 2 gives 28, not 38.
    EXPECT_EQ(postProcessTextX(bounds, true, 2), 28);
    EXPECT_EQ(postProcessTextX(bounds, false, 2), 20);
    EXPECT_EQ(postProcessTextX(bounds, false, -1), 10);
    EXPECT_EQ(postProcessImageName(1), QStringLiteral("StatusNone"));
    EXPECT_EQ(postProcessImageName(3), QStringLiteral("PP_failure"));
    // A number without an image gives an empty name rather than a wrong picture.
    EXPECT_TRUE(postProcessImageName(9).isEmpty());
}

// ---- painting ----

QImage RowCellCanvas(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and RowCellInked takes plain white as untouched, so the
    // fill is needed before painting.
    image.fill(Qt::white);
    return image;
}

// One pixel that is not pure white is enough. An empty rect gives false, as the loops do not run.
// The rect must lie inside the image: outside it pixelColor returns an invalid colour, which
// differs from white and would count as ink.
bool RowCellInked(const QImage& image, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::white))
                return true;
    return false;
}

TEST(FileRowCellTest, CheckingCollectionPaintsItsSpinnerCheckMarkAndLines)
{
    const QRect bounds(0, 0, 420, 104);
    FileRowFacts facts = RowCellFacts(3, 7, 2);
    facts.done = 10;
    facts.total = 10;
    facts.hasPar2Files = true;
    facts.hasArchiveFiles = true;
    facts.par2Contents = "3 par2 files";
    facts.archiveContents = "7 rar files";
    facts.par2LineShown = true;
    facts.archiveLineShown = true;
    facts.par2Running = true;
    facts.par2StatusText = "par2: verifying files...";
    facts.archiveStatusText = "rar: waiting";
    // Image 3 is PP_failure, as the name check above has it; the archive line is not running, so
    // it shows this mark and no spinner.
    facts.archiveImage = 3;
    facts.archiveError = true;
    QImage image = RowCellCanvas(bounds.size());
    QPainter painter(&image);
    const FileRowPaint paint = paintCollectionRow(painter, bounds, facts, FileRowLook{});
    // Painting is finished before the pixels are read.
    painter.end();
    // Both lines are shown, so the PAR2 line is the upper one: 104 - 20 - 14 = 70.
    EXPECT_EQ(paint.par2Spinner, QRect(10, 104 - 20 - 14, 16, 16));
    EXPECT_TRUE(paint.archiveSpinner.isEmpty());
    EXPECT_TRUE(paint.spinning());
    EXPECT_TRUE(RowCellInked(image, paint.par2Spinner));
    // The check mark is centred on the full bar (reveal only: 28 shorter).
    const QRect bar = paint.progress;
    // The bar is 420 - 16 - 28 = 376 wide from x 10, so the middle is at 198; one pixel of
    // rounding is allowed.
    EXPECT_NEAR(paint.checkmark.center().x(), bar.x() + bar.width() / 2, 1);
    // More green than red tells the mark from the background too, since white has equal parts of
    // both.
    EXPECT_EQ(image.pixelColor(paint.checkmark.center()).green() > image.pixelColor(paint.checkmark.center()).red(),
              true);
    // The failure mark of the archive line at (x + 9, y + 3).
    EXPECT_TRUE(RowCellInked(image, QRect(9, 84 + 3, 10, 10)));
}

TEST(FileRowCellTest, CollectionWithoutFilesOfAnyKindHasNoContentsLines)
{
    const QRect bounds(0, 0, 420, 60);
    FileRowFacts facts = RowCellFacts(0, 1, 0);
    // The text is there but hasPar2Files is not set: the flag, not the text, decides whether a
    // contents line is drawn.
    facts.par2Contents = "never shown";
    QImage image = RowCellCanvas(bounds.size());
    QPainter painter(&image);
    paintCollectionRow(painter, bounds, facts, FileRowLook{});
    painter.end();
    EXPECT_FALSE(RowCellInked(image, QRect(10, 43, 400, 16)));
}

TEST(FileRowCellTest, ExpiredCollectionShowsItsMarkAndMovesItsNameRight)
{
    const QRect bounds(0, 0, 420, 60);
    FileRowFacts facts = RowCellFacts(0, 1, 0);
    const FileRowInfo info = collectionRowInfo(facts);
    // Only the last flag differs between the two rects. The left edge moves by 18 and the right
    // edge stays, so the name gets narrower and does not run out of the row.
    EXPECT_EQ(fileRowSubjectRect(bounds, info, true, true).x(), fileRowSubjectRect(bounds, info, true, false).x() + 18);
    EXPECT_EQ(fileRowSubjectRect(bounds, info, true, true).right(), fileRowSubjectRect(bounds, info, true, false).right());

    facts.name.clear();
    QImage fresh = RowCellCanvas(bounds.size());
    QPainter freshPainter(&fresh);
    paintCollectionRow(freshPainter, bounds, facts, FileRowLook{});
    freshPainter.end();
    // The second picture uses the same facts with this one change, so what differs between the two
    // comes from it.
    facts.expired = true;
    QImage expired = RowCellCanvas(bounds.size());
    QPainter expiredPainter(&expired);
    paintCollectionRow(expiredPainter, bounds, facts, FileRowLook{});
    expiredPainter.end();
    // The mark sits at (x + 10, y + 5), and the name is drawn 18 points
    // further right than it would be.
    EXPECT_TRUE(RowCellInked(expired, QRect(10, 5, 16, 16)));
    EXPECT_NE(fresh.copy(QRect(10, 5, 16, 16)), expired.copy(QRect(10, 5, 16, 16)));
    // The strips start 18 apart, at 10 and 28, and must match pixel for pixel: the name is moved,
    // not drawn differently.
    EXPECT_EQ(fresh.copy(QRect(10, 5, 60, 16)), expired.copy(QRect(28, 5, 60, 16)));
}

TEST(FileRowCellTest, HostileNamesPaintAsTextInBoundedTime)
{
    FileRowFacts facts = RowCellFacts(1, 4, 2);
    facts.name = std::string(10 * 1024 * 1024, 'A') + "<img src=\"file:///etc/passwd\">\x07\x1b[31m";
    // The status text is as long as the name, so both have to be cut before they are laid out.
    facts.statusText = facts.name;
    QImage image = RowCellCanvas(QSize(420, 50));
    QPainter painter(&image);
    // Laying out the whole 10 MB name would take minutes: the test runner's
    // limit ends a paint that does.
    paintFileRow(painter, QRect(0, 0, 420, 50), facts, FileRowLook{});
    painter.end();
    // Cutting the text must not lose it: the start of the name still has to be drawn.
    EXPECT_TRUE(RowCellInked(image, QRect(10, 7, 100, 16)));
}

// ---- in the table ----

// The regions a widget is asked to paint.
class FileRowPaintRegions final : public QObject {
public:
    // Watches the widget for as long as this object lives. The destructor takes the filter off
    // through the plain pointer, so the widget must outlive it.
    explicit FileRowPaintRegions(QWidget* widget) : fWidget(widget) { widget->installEventFilter(this); }
    ~FileRowPaintRegions() override { fWidget->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        // False lets the event go on to the widget, so watching does not stop the painting.
        return false;
    }
    std::vector<QRegion> regions;

private:
    QWidget* fWidget;
};

class FileRowTableTest : public ::testing::Test {
protected:
    // Has to run first in each test, as pane and commands are null until then. The collection's
    // height and the view are set before the set is handed over, so the first layout already has
    // them.
    void make(int viewIndex)
    {
        Fill(set, 1, 2);
        set.collections[0].height = 104;
        pane = std::make_unique<HeaderViewController>(source, host, defaults);
        commands = std::make_unique<FilesPaneCommands>(*pane, source, source);
        pane->resize(420, 320);
        pane->setViewIndex(viewIndex, false);
        pane->setMessageSet(S(&set), true);
    }
    HeaderTableView& table() { return pane->tableView(); }
    // The table is not scrolled: its coordinates are the viewport's.
    static QPoint onScreen(const QRect& rect) { return rect.center(); }

    // The pane and the commands are built on the members above them. Members are destroyed from
    // the last to the first, so commands go before the pane, and the pane before the set and the
    // source.
    FakeFilesSource source;
    RecordingHost host;
    MemoryDefaults defaults;
    FakeSet set;
    std::unique_ptr<HeaderViewController> pane;
    std::unique_ptr<FilesPaneCommands> commands;
};

TEST_F(FileRowTableTest, StopTurnsIntoResumeAndResumeResetsTheSetsDownloads)
{
    make(0);
    // A reference into the fake set: changes made through it, and those the fake makes on a
    // command, are what the table reads next.
    FileRowFacts& facts = set.files[0].facts;
    facts = RowCellFacts(2, 4, 2);
    facts.downloadingNow = true;
    facts.needsStop = true;
    facts.total = 10;
    ASSERT_FALSE(table().actionButtonRect(0).isEmpty());
    EXPECT_TRUE(table().revealButtonRect(0).isEmpty());
    EXPECT_EQ(actionButtonImageName(fileRowInfo(source.fileRowFacts(H(&set.files[0]))), RowButtonLook::kNormal),
              QStringLiteral("StopX_normal"));
    // Row 1 is selected while the button of row 0 is clicked, so a click that also selected its
    // row would show at the end.
    table().selectRowIndexes(kit::IndexSet(1), false);
    QWidget* viewport = table().viewport();
    QTest::mouseMove(viewport, onScreen(table().actionButtonRect(0)));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onScreen(table().actionButtonRect(0)));
    EXPECT_EQ(source.rowCommands, (std::vector<std::string>{"stopFile 1", "stateColumn file"}));
    EXPECT_EQ(actionButtonImageName(fileRowInfo(source.fileRowFacts(H(&set.files[0]))), RowButtonLook::kNormal),
              QStringLiteral("Refresh_normal"));
    source.rowCommands.clear();
    // The same spot is clicked again; the row's facts have changed, so the button there now
    // resumes.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onScreen(table().actionButtonRect(0)));
    EXPECT_EQ(source.rowCommands,
              (std::vector<std::string>{"resumeFile 1", "resetDownloads", "stateColumn file"}));
    // A button click leaves the selection alone.
    EXPECT_EQ(table().selectedRowIndexes(), kit::IndexSet(1));
}

TEST_F(FileRowTableTest, PressDraggedOffTheButtonDoesNothing)
{
    make(0);
    FileRowFacts& facts = set.files[0].facts;
    facts = RowCellFacts(1, 4, 2);
    facts.needsStop = true;
    QWidget* viewport = table().viewport();
    const QPoint button = onScreen(table().actionButtonRect(0));
    QTest::mouseMove(viewport, button);
    QTest::mousePress(viewport, Qt::LeftButton, {}, button);
    EXPECT_EQ(table().pressedButton(), HeaderTableView::PressedButton::kAction);
    EXPECT_TRUE(table().pressedInside());
    // Made by hand so that the move carries the held left button: as for Qt's own moves, the
    // button that changed is none and the buttons held are the left one.
    QMouseEvent away(QEvent::MouseMove, QPointF(20, 10), viewport->mapToGlobal(QPointF(20, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &away);
    EXPECT_FALSE(table().pressedInside());
    // The release ends the press even outside the button, but sends no command.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(source.rowCommands.empty());
    EXPECT_EQ(table().pressedButton(), HeaderTableView::PressedButton::kNone);
}

TEST_F(FileRowTableTest, RevealShowsTheDownloadedFileAndFailuresAreIgnored)
{
    make(0);
    set.files[1].facts = RowCellFacts(3, 7, 0);
    set.files[1].path = "/tmp/downloads/name.rar";
    // Records the files to be revealed, so it must exist before the click.
    test::FakeWorkspace workspace;
    QWidget* viewport = table().viewport();
    const QPoint reveal = onScreen(table().revealButtonRect(1));
    QTest::mouseMove(viewport, reveal);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, reveal);
    EXPECT_EQ(workspace.revealed, QStringList{QStringLiteral("/tmp/downloads/name.rar")});

    set.files[0].facts = RowCellFacts(1, 4, 2);
    set.files[0].facts.needsStop = true;
    // The fake now throws from the row command. The click has to catch that itself, since Qt does
    // not support exceptions passing through its event handling.
    source.throwOnRowCommand = true;
    const QPoint action = onScreen(table().actionButtonRect(0));
    QTest::mouseMove(viewport, action);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, action);
    EXPECT_TRUE(source.rowCommands.empty());
}

TEST_F(FileRowTableTest, SpinnersStepOnOneFiftyMillisecondTick)
{
    make(1);
    FileRowFacts& facts = set.collections[0].facts;
    facts = RowCellFacts(1, 0, 2);
    facts.total = 10;
    facts.done = 4;
    facts.hasPar2Files = true;
    facts.par2LineShown = true;
    facts.par2Running = true;
    facts.par2StatusText = "par2: verifying files...";
    // These facts call for neither stop nor resume, so there is no action button and its rect is
    // null.
    EXPECT_EQ(table().actionButtonRect(0), QRect());
    // Taking the picture paints the table, and painting a row with a spinner is what starts the
    // tick; the check after it depends on this order.
    const QImage shot = test::saveSmokeScreenshot(pane.get(), "files-table-checking");
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(table().spinnerTicking());
    const int phase = table().spinnerPhase();
    test::FakeClock::advance(std::chrono::milliseconds(50));
    // The phase runs from 0 to 11 and starts over, so a full turn takes 12 ticks of 50
    // milliseconds, 600 in all.
    EXPECT_EQ(table().spinnerPhase(), (phase + 1) % 12);
    // On screen a tick repaints the spinner's square, not the table.
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    // Paints still waiting from showing the window are done before the watcher is set up;
    // otherwise they would count as repaints of the tick.
    QApplication::processEvents();
    const QRect spinner = table().spinnerRegion().boundingRect();
    EXPECT_EQ(spinner.size(), QSize(16, 16));
    EXPECT_TRUE(table().rectOfRow(0).contains(spinner));
    {
        FileRowPaintRegions painted(table().viewport());
        test::FakeClock::advance(std::chrono::milliseconds(50));
        QApplication::processEvents();
        // Without a paint the loop below would have nothing to check and would pass.
        ASSERT_FALSE(painted.regions.empty());
        for (const QRegion& region : painted.regions)
            EXPECT_TRUE(spinner.contains(region.boundingRect())) << "repainted beyond the spinner";
    }
    // The check finished: the next full repaint stops the tick.
    facts.par2Running = false;
    // Grabbing renders the whole pane at once, and with no spinner met on the way the tick ends.
    pane->grab();
    EXPECT_FALSE(table().spinnerTicking());
}

// The grabbed pane has ink inside the table's rect (viewport coordinates).
bool RowTableInked(HeaderViewController& pane, HeaderTableView& table, const QRect& rect)
{
    const QImage shot = pane.grab().toImage();
    // The picture covers the whole pane, so the table's coordinates are shifted by where its
    // viewport starts.
    const QPoint origin = table.viewport()->mapTo(&pane, QPoint(0, 0));
    // The background is sampled near the lower left corner of the viewport, which works as long as
    // the rows end above it.
    const QColor background = shot.pixelColor(origin + QPoint(2, table.viewport()->height() - 2));
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (shot.pixelColor(origin + QPoint(x, y)) != background)
                return true;
    return false;
}

TEST_F(FileRowTableTest, DownloadingFileAndCompleteCollectionSmokeShots)
{
    make(0);
    FileRowFacts& file = set.files[0].facts;
    file = RowCellFacts(2, 4, 2);
    file.downloadingNow = true;
    file.needsStop = true;
    file.total = 10;
    file.done = 4;
    file.statusText = "4 of 10 parts";
    file.speedText = "350 KB/s";
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    EXPECT_FALSE(test::saveSmokeScreenshot(pane.get(), "files-table-downloading").isNull());
    // The stop button at x + w - 24 and the bar beside it.
    const QRect stop = table().actionButtonRect(0);
    const QRect row = table().rectOfRow(0);
    // The button is 14 wide, so 10 points stay free between it and the row's right edge.
    EXPECT_EQ(stop.x(), row.x() + row.width() - 24);
    EXPECT_TRUE(RowTableInked(*pane, table(), stop));

    pane->setViewIndex(1, true);
    FileRowFacts& collection = set.collections[0].facts;
    collection = RowCellFacts(3, 7, 2);
    collection.total = 10;
    collection.done = 10;
    collection.hasPar2Files = true;
    collection.hasArchiveFiles = true;
    collection.par2Contents = "2 par2 files";
    collection.archiveContents = "8 rar files";
    collection.par2LineShown = true;
    collection.par2StatusText = "par2: all files are correct";
    collection.par2Image = 2;
    pane->setMessageSet(S(&set), true);
    EXPECT_FALSE(test::saveSmokeScreenshot(pane.get(), "files-table-complete").isNull());
    const QRect reveal = table().revealButtonRect(0);
    ASSERT_FALSE(reveal.isEmpty());
    // The 23 is the button offset of collection rows, the same as in the geometry test, where a
    // row at 100 has its buttons at 123.
    EXPECT_EQ(reveal.y(), table().rectOfRow(0).y() + 23);
    EXPECT_TRUE(RowTableInked(*pane, table(), reveal));
}

}  // namespace
}  // namespace varn::ui
