/*
 * Checks the badge drawn over the program's icon, from its texts and picture sizes up to the
 * pixels of the finished tile. The fixture's tests push a whole state through the controller,
 * which weighs it against the user's settings, has the view draw, and hands the result to a
 * recording tile and a recording launcher entry. They then read the view's last marks for what was
 * drawn and the tile's pixels for where. Later tests enter from the set list's side, through the
 * engine badge and its relay or through the shell's own badge, and the last ones draw with the
 * program's own images.
 */
#include "ui/shell/DockBadgeController.h"
#include "ui/shell/DockBadgeRelay.h"
#include "ui/shell/ShellBadge.h"

#include "platform/LauncherBadge.h"
#include "platform/MainThreadQueue.h"
#include "platform/UserDefaultsStore.h"
#include "sets/DockBadge.h"
#include "ui/support/UiTestEnvironment.h"
#include "ShellTestSupport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace varn::ui {
namespace {

// Any two of these four colours differ by far more than 8 in at least one channel, so near()
// cannot take one mark for another or for the icon beneath.
const QColor kIconColor(128, 128, 128);
const QColor kSpeedColor(220, 0, 0);
const QColor kFilesColor(0, 160, 0);
const QColor kWarningColor(0, 0, 230);

// Solid test pictures, so each mark's place shows in the pixels.
DockBadgeImages solidImages()
{
    DockBadgeImages images;
    images.applicationIcon = shelltest::solidImage(128, 128, kIconColor);
    // Each step has its own width and height (40x30, 58x31, 72x32, 96x33), so a mark's rectangle
    // also tells which of the four pictures was drawn.
    const int widths[4] = {40, 58, 72, 96};
    for (int i = 0; i < 4; ++i) {
        images.speed[i] = shelltest::solidImage(widths[i], 30 + i, kSpeedColor);
        images.files[i] = shelltest::solidImage(widths[i], 30 + i, kFilesColor);
    }
    images.warning = shelltest::solidImage(20, 22, kWarningColor);
    return images;
}

// Stands in as the process-wide launcher sink for as long as it lives and keeps each state it is
// shown. The destructor puts the earlier sink back, so nested recorders must go away in the
// reverse order of their making, as scoped objects do.
class RecordingLauncher : public platform::LauncherBadgeSink {
public:
    RecordingLauncher() { fPrevious = platform::SetLauncherBadgeSink(this); }
    ~RecordingLauncher() override { platform::SetLauncherBadgeSink(fPrevious); }
    void Show(const platform::LauncherBadgeState& state) override { shown.push_back(state); }
    std::vector<platform::LauncherBadgeState> shown;

private:
    platform::LauncherBadgeSink* fPrevious = nullptr;
};

// Keeps only the newest tile and summary, but counts the calls, so a test can tell a redraw with
// the same content from no redraw.
class RecordingTile : public DockTileSink {
public:
    void showTile(const QImage& tile, const QString& summary) override
    {
        lastTile = tile;
        lastSummary = summary;
        ++shows;
    }
    QImage lastTile;
    QString lastSummary;
    int shows = 0;
};

// Allows 8 steps of difference in each colour channel for blending and rounding, but none in
// alpha: the pixel must be fully opaque. Against white, a channel passes from 247 up.
bool near(QRgb pixel, const QColor& color)
{
    return std::abs(qRed(pixel) - color.red()) <= 8 && std::abs(qGreen(pixel) - color.green()) <= 8 &&
           std::abs(qBlue(pixel) - color.blue()) <= 8 && qAlpha(pixel) == 255;
}

// The rectangle (in image rows from the top) a mark of the given size
// covers at x, y from the tile's bottom-left corner.
QRect markRect(int x, int y, const QImage& image) { return QRect(x, 128 - y - image.height(), image.width(), image.height()); }

// The corners of r have the colour, and the pixels just outside it do not.
void expectMarkAt(const QImage& tile, const QRect& r, const QColor& color)
{
    SCOPED_TRACE(testing::Message() << "mark " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height());
    for (const QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        EXPECT_TRUE(near(tile.pixel(p), color)) << p.x() << "," << p.y();
    // Four neighbours are enough to pin the rectangle: one above and one left of the top-left
    // corner, one below and one right of the bottom-right corner. A mark shifted or enlarged by a
    // pixel colours at least one of them.
    for (const QPoint p : {r.topLeft() + QPoint(0, -1), r.topLeft() + QPoint(-1, 0), r.bottomRight() + QPoint(0, 1),
                           r.bottomRight() + QPoint(1, 0)}) {
        // A mark flush with the tile's edge has neighbours off the image, where there is no pixel
        // to read. They are skipped, so a badge at the right edge is checked on its other sides
        // only.
        if (QRect(0, 0, 128, 128).contains(p)) {
            EXPECT_FALSE(near(tile.pixel(p), color)) << p.x() << "," << p.y();
        }
    }
}

class DockTile : public testing::Test {
protected:
    // The controller gets the defaults and the tile sink here, before the body fills in the
    // settings. That works because the settings are weighed when a state is applied, which also
    // lets a test change one between two relays.
    DockTile() : fController(fDefaults, &fTile, solidImages())
    {
        // FilesInDock governs the queued size and NewInDock the count of new files, whatever the
        // names suggest. BadgeDockWithProgress puts the progress pie in place of both.
        fDefaults.setObjectForKey("FilesInDock", true);
        fDefaults.setObjectForKey("NewInDock", true);
        fDefaults.setObjectForKey("BadgeDockWithProgress", false);
    }
    // The relays' order: files flag, queued flag, values; speed flag,
    // progress flag, values; warning; apply.
    void relay(bool files, bool queued, std::int32_t count, std::int64_t bytes, bool speed, bool progress,
               float fraction, std::uint32_t rate, bool warning)
    {
        // The state's fields pair each flag with its value, while the parameters above follow the
        // relays' order, so count and queued, and fraction and rate, change places here. Keep the
        // two orders apart when adding a field.
        fController.applyState({files, count, queued, bytes, speed, rate, progress, fraction, warning});
    }
    const DockTileMarks& marks() { return fController.view().lastMarks(); }
    const QImage& speedImageFor(const QString& text, int size)
    {
        // The picture is chosen by the width of the text in the font it is drawn with, so the
        // caller has to pass the mark's own text size: 28 for the speed, 26 for the queued size
        // and the new files.
        return fController.view().getSpeedBadge(QFontMetricsF(DockBadgeView::badgeFont(size)).horizontalAdvance(text));
    }

    // Members are built in this order and destroyed in reverse. The controller comes last because
    // it is given the defaults and the tile, and because the launcher recorder should be in place
    // for the controller's whole life.
    shelltest::MapDefaults fDefaults;
    RecordingTile fTile;
    RecordingLauncher fLauncher;
    DockBadgeController fController;
};

TEST(DockBadgeTexts, FormatSpeedAndQueuedSizeAndChooseTheImage)
{
    // Units are 1024 bytes but the steps are at 1000 and 99000. So 1000 / 1024 = 0.98 reads
    // "1.0k", 98999 gives 96.7 with one decimal, and from 99000 on the fraction is cut off, not
    // rounded: 4294967295 / 1024 = 4194303.99 reads "4194303k".
    const struct {
        std::uint32_t rate;
        const char* text;
    } speeds[] = {{0, "0b"}, {999, "999b"}, {1000, "1.0k"}, {98999, "96.7k"}, {99000, "96k"}, {4294967295U, "4194303k"}};
    for (const auto& c : speeds)
        EXPECT_EQ(dockSpeedText(c.rate), QString::fromLatin1(c.text)) << c.rate;

    // Each size step includes its upper limit: exactly 1 MB still reads "1024 KB" and one byte
    // more "1.0 MB". The same holds at 100 MB, where the decimal goes, and at 1 GB, where two
    // decimals come in. The last value is 3 GB plus half a GB.
    const struct {
        std::int64_t bytes;
        const char* text;
    } sizes[] = {{0, "1 KB"},
                 {1, "0 KB"},
                 {1048576, "1024 KB"},
                 {1048577, "1.0 MB"},
                 {104857600, "100.0 MB"},
                 {104857601, "100 MB"},
                 {1073741824, "1024 MB"},
                 {1073741825, "1.00 GB"},
                 {int64_t(3) << 30 | (int64_t(1) << 29), "3.50 GB"}};
    for (const auto& c : sizes)
        EXPECT_EQ(dockQueuedText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;

    // The image by text width + 20: below 50, 68, 82, else the widest.
    const struct {
        // The pairs sit on both sides of each limit: 29.9 + 20 = 49.9 is below 50 and takes image
        // 1, while 30 + 20 = 50 is not and takes image 2. The answer counts from 1, unlike the
        // image arrays, which count from 0.
        double width;
        int image;
    } widths[] = {{0, 1}, {29.9, 1}, {30, 2}, {47.9, 2}, {48, 3}, {61.9, 3}, {62, 4}, {500, 4}};
    for (const auto& c : widths)
        EXPECT_EQ(dockBadgeImageIndex(c.width), c.image) << c.width;
}

TEST_F(DockTile, DrawsEachMarkAtItsPlaceOnTheTile)
{
    // The rate 2000 gives 2000 / 1024 = 1.95, shown as "2.0k", the text measured below. The
    // new-files flag is set but the count is 0, so that mark must stay away.
    relay(true, false, 0, 5 << 20, true, false, 0, 2000, true);
    const QImage tile = fTile.lastTile;
    ASSERT_EQ(tile.size(), QSize(128, 128));
    ASSERT_TRUE(marks().speed && marks().warning);
    EXPECT_FALSE(marks().files);  // no new files: no new-file badge
    // Speed at x 2, 3 px below the top.
    const QImage& speed = speedImageFor("2.0k", 28);
    // The y passed is the bottom edge counted upward, so a taller picture needs a smaller one to
    // keep its top in place: 128 - (125 - h) - h = 3 for every height h.
    expectMarkAt(tile, markRect(2, 125 - speed.height(), speed), kSpeedColor);
    EXPECT_EQ(markRect(2, 125 - speed.height(), speed).top(), 3);
    // Warning at (5, 15) from the bottom left, at its own size.
    expectMarkAt(tile, markRect(5, 15, QImage(20, 22, QImage::Format_ARGB32)), kWarningColor);
    // Elsewhere the icon shows.
    EXPECT_TRUE(near(tile.pixel(64, 64), kIconColor));
    // One applied state makes one call to the tile, however many marks it changes.
    EXPECT_EQ(fTile.shows, 1);
}

TEST_F(DockTile, NewInDockOffMovesTheQueuedSizeToTheBottomRight)
{
    fDefaults.setObjectForKey("NewInDock", false);
    // 100 << 20 is 104857600 bytes, the largest size still written with a decimal. The three new
    // files are passed on purpose: with NewInDock off they must not show, which frees the corner
    // for the queued size.
    relay(true, true, 3, 100 << 20, false, false, 0, 0, false);
    EXPECT_TRUE(marks().queued);
    EXPECT_TRUE(marks().queuedAtBottomRight);
    EXPECT_FALSE(marks().files);
    EXPECT_EQ(marks().queuedText, "100.0 MB");
    const QImage& queued = fController.view().getQueuedBadge(
        QFontMetricsF(DockBadgeView::badgeFont(26)).horizontalAdvance("100.0 MB"));
    const QRect r = markRect(128 - queued.width(), 2, queued);
    // QRect::right() and bottom() name the last column and row inside the rectangle, hence 127 for
    // a flush edge. A bottom of 125 leaves rows 126 and 127 to the icon.
    EXPECT_EQ(r.right(), 127);  // flush right
    EXPECT_EQ(r.bottom(), 125);  // 2 px up
    // The queued size is drawn on the same pictures as the speed, so its colour is the speed's
    // even in the new files' corner.
    expectMarkAt(fTile.lastTile, r, kSpeedColor);
}

TEST_F(DockTile, NewFilesDrawAtTheBottomRightAndQueuedSizeAtTheTopLeft)
{
    relay(true, true, 12, 1 << 20, false, false, 0, 0, false);
    ASSERT_TRUE(marks().files);
    EXPECT_EQ(marks().filesText, "12");
    EXPECT_FALSE(marks().queuedAtBottomRight);
    EXPECT_EQ(marks().queuedText, "1024 KB");
    const QImage& files =
        fController.view().getFilesBadge(QFontMetricsF(DockBadgeView::badgeFont(26)).horizontalAdvance("12"));
    expectMarkAt(fTile.lastTile, markRect(128 - files.width(), 2, files), kFilesColor);
    // The summary carries the same texts as the marks, the queued size first and the new files
    // after it.
    EXPECT_EQ(fTile.lastSummary, "1024 KB · 12");
    // The launcher entry counts the new files.
    ASSERT_FALSE(fLauncher.shown.empty());
    EXPECT_EQ(fLauncher.shown.back().count, 12);
    EXPECT_TRUE(fLauncher.shown.back().countVisible);
    EXPECT_FALSE(fLauncher.shown.back().progressVisible);
}

TEST_F(DockTile, ProgressBadgeReplacesQueuedAndNewFilesWhenTheUserAsksForIt)
{
    fDefaults.setObjectForKey("BadgeDockWithProgress", true);
    // Both other marks have something to show here, 4 new files and 8 MB, so their absence below
    // is due to the setting alone. The speed has its own place and stays beside the pie.
    relay(true, true, 4, 8 << 20, true, true, 0.5, 500, false);
    EXPECT_TRUE(marks().progress);
    EXPECT_TRUE(marks().speed);
    EXPECT_FALSE(marks().queued);
    EXPECT_FALSE(marks().files);
    // The settled flags stay settled.
    EXPECT_FALSE(fController.view().needsFiles());
    EXPECT_FALSE(fController.view().needsQueued());
    // Half done: the right half of the pie is in the foreground colour.
    const int size = DockBadgeView::kProgressBadgeSize;
    const QRect r = markRect(128 - size, 2, QImage(size, size, QImage::Format_ARGB32));
    const QPoint middle = r.center();
    // A quarter of the size from the centre lies halfway to the pie's edge, well clear of the rim
    // and of the line between the halves, so blended pixels cannot sway the result.
    EXPECT_TRUE(near(fTile.lastTile.pixel(middle + QPoint(size / 4, 0)), DockBadgeView::progressForegroundColor()));
    EXPECT_FALSE(near(fTile.lastTile.pixel(middle + QPoint(-size / 4, 0)), DockBadgeView::progressForegroundColor()));
    ASSERT_FALSE(fLauncher.shown.empty());
    EXPECT_TRUE(fLauncher.shown.back().progressVisible);
    // 0.5 is exact in both float and double, so the value survives the conversion and can be
    // compared this strictly.
    EXPECT_DOUBLE_EQ(fLauncher.shown.back().progress, 0.5);
    EXPECT_FALSE(fLauncher.shown.back().countVisible);

    // With the setting off, the progress badge is off and the others return.
    fDefaults.setObjectForKey("BadgeDockWithProgress", false);
    // The same values as before are applied again, so it is the changed setting alone that must
    // bring the other marks back.
    relay(true, true, 4, 8 << 20, true, true, 0.5, 500, false);
    EXPECT_FALSE(marks().progress);
    EXPECT_TRUE(marks().queued);
    EXPECT_TRUE(marks().files);
}

TEST_F(DockTile, TheSetListsBadgeReachesTheTileThroughTheEngineBadge)
{
    // Called first in the tests that go through the set list's application object. Those that hand
    // a state straight to the controller do without it.
    platform::MainThreadQueue::SetMainThread();
    varn::DockBadge engineBadge;
    DockBadgeApplication application(engineBadge);
    {
        // The relay ties the engine badge to the controller only while it lives, and the inner
        // block ends that life before the last updates are made.
        DockBadgeRelay relay(engineBadge, fController);
        // The updates only gather values. Nothing reaches the tile until applyBadge(), which is
        // why four calls end in a single show.
        application.updateBadgeFiles(true, 9, true, 2 << 20);
        application.updateBadgeProgress(true, 2048, false, 0.0F);
        application.updateBadgeWarning(true);
        application.applyBadge();
        EXPECT_EQ(fTile.shows, 1);
        EXPECT_TRUE(marks().files && marks().queued && marks().speed && marks().warning);
        EXPECT_EQ(marks().filesText, "9");
        EXPECT_EQ(marks().speedText, "2.0k");
        application.applyBadge();  // nothing new: no redraw
        EXPECT_EQ(fTile.shows, 1);
    }
    // Turning the warning off is a real change, so a relay still attached would have cause to draw
    // again. The unchanged count shows that nothing listens any more.
    application.updateBadgeWarning(false);
    application.applyBadge();  // the relay is gone
    EXPECT_EQ(fTile.shows, 1);
}

TEST_F(DockTile, FilesInDockOffOrNothingQueuedHidesTheQueuedSize)
{
    fDefaults.setObjectForKey("FilesInDock", false);
    // The queued flag is on in both relays. The first has 1 MB but the setting is off, the second
    // has the setting but 0 bytes, so either condition alone hides the mark.
    relay(false, true, 0, 1 << 20, false, false, 0, 0, false);
    EXPECT_FALSE(marks().queued);
    fDefaults.setObjectForKey("FilesInDock", true);
    relay(false, true, 0, 0, false, false, 0, 0, false);
    EXPECT_FALSE(marks().queued);
}

TEST_F(DockTile, UpdatesAnswerWhetherAValueChanged)
{
    DockBadgeView& view = fController.view();
    // A new view starts from zeros, so passing zeros changes nothing. A change in either one of
    // the two values is enough for true, as the step from rate 0 to 10 at the same fraction shows.
    EXPECT_FALSE(view.updateQueuedValues(0, 0));
    EXPECT_TRUE(view.updateQueuedValues(1, 0));
    EXPECT_FALSE(view.updateQueuedValues(1, 0));
    EXPECT_TRUE(view.updateProgressValues(0.25, 0));
    EXPECT_TRUE(view.updateProgressValues(0.25, 10));
    EXPECT_FALSE(view.updateProgressValues(0.25, 10));
}

TEST_F(DockTile, TextFittingStopsAtTheMinimumSizeAndClipsTheText)
{
    const QString wide = QString(40, QLatin1Char('W'));
    // Fitting starts at size 26 and goes down until the text plus an 18-point margin fits the
    // picture. At width 58 that leaves 40 for "12345". Forty W's never fit in 40, so the search
    // ends at the minimum and the text is left too wide.
    EXPECT_EQ(DockBadgeView::fittedTextSize(wide, 40), DockBadgeView::kMinimumTextSize);
    EXPECT_EQ(DockBadgeView::fittedTextSize("1", 96), 26);
    const int fitted = DockBadgeView::fittedTextSize("12345", 58);
    EXPECT_LT(fitted, 26);
    EXPECT_LE(QFontMetricsF(DockBadgeView::badgeFont(fitted)).horizontalAdvance("12345") + 18, 58);

    // A text too wide even at the minimum stays inside its badge.
    QImage tile = shelltest::solidImage(128, 128, kIconColor);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&tile);
        fController.view().badge(painter, shelltest::solidImage(40, 30, kSpeedColor), wide, 44, 50);
    }
    // With y 50 and height 30 the badge covers rows 48 to 77 and columns 44 to 83. Each pixel
    // outside must still be the icon's, or the text has spilled over.
    const QRect r = markRect(44, 50, QImage(40, 30, QImage::Format_ARGB32));
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            if (!r.contains(x, y)) {
                ASSERT_TRUE(near(tile.pixel(x, y), kIconColor)) << x << "," << y;
            }
        }
    }
    // The text was drawn: some white inside.
    bool white = false;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            white = white || near(tile.pixel(x, y), Qt::white);
    }
    EXPECT_TRUE(white);
}

// The badge's summary goes beside the browser window's icon; the window's
// title stays what the window set (the set it shows).
TEST(ShellBadgeWindow, TheSummaryNeverTakesTheWindowsTitle)
{
    // Made before the badge that is pointed at it, so the window is still there when the badge is
    // destroyed.
    QWidget window;
    window.setWindowTitle(QStringLiteral("alt.binaries.test"));
    ShellBadge badge;
    badge.setBadgeWindow(&window);
    badge.showTile(shelltest::solidImage(128, 128, kIconColor), QStringLiteral("3 · 12 MB"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("alt.binaries.test"));
    EXPECT_EQ(window.windowIconText(), QStringLiteral("3 · 12 MB"));
    // An empty summary has to clear the icon text, not leave the last one standing.
    badge.showTile(shelltest::solidImage(128, 128, kIconColor), QString());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("alt.binaries.test"));
    EXPECT_TRUE(window.windowIconText().isEmpty());
}

// The shell's badge follows the work: as the set list's refreshes bring
// fewer queued bytes the browser window's icon text follows them, the
// launcher entry counts the new files, and both clear once nothing is left.
TEST(ShellBadgeWindow, TheIconTextAndTheLauncherFollowTheWorkAndClearWhenItIsDone)
{
    platform::MainThreadQueue::SetMainThread();
    // ShellBadge is given no store of its own, so the test has to set the shared one and keep the
    // earlier values. An empty optional marks a key that was not set, and saved follows the order
    // of keys.
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    const char* const keys[] = {"FilesInDock", "NewInDock", "BadgeDockWithProgress"};
    std::vector<std::optional<platform::PropertyValue>> saved;
    for (const char* key : keys)
        saved.push_back(defaults.ObjectForKey(key));
    defaults.SetObjectForKey("FilesInDock", platform::PropertyValue(true));
    defaults.SetObjectForKey("NewInDock", platform::PropertyValue(true));
    defaults.SetObjectForKey("BadgeDockWithProgress", platform::PropertyValue(false));
    {
        QWidget window;
        // Installed before the badge is made, so that it records from the badge's first state on.
        RecordingLauncher launcher;
        ShellBadge badge;
        badge.setBadgeWindow(&window);
        SetListApplication& application = badge.application();
        // One round of the set list's updates, closed by applyBadge(). The files and queued flags
        // stay on throughout, so the marks vanish through zero values and not through a flag.
        auto refresh = [&](std::int32_t newFiles, std::int64_t queued) {
            application.updateBadgeFiles(true, newFiles, true, queued);
            application.updateBadgeProgress(false, 0, false, 0.0F);
            application.updateBadgeWarning(false);
            application.applyBadge();
        };
        refresh(2, 30LL << 20);
        EXPECT_EQ(window.windowIconText(), QStringLiteral("30.0 MB · 2"));
        ASSERT_FALSE(launcher.shown.empty());
        EXPECT_TRUE(launcher.shown.back().countVisible);
        EXPECT_EQ(launcher.shown.back().count, 2);

        refresh(2, 10LL << 20);
        EXPECT_EQ(window.windowIconText(), QStringLiteral("10.0 MB · 2"));

        refresh(0, 0);
        EXPECT_TRUE(window.windowIconText().isEmpty()) << window.windowIconText().toStdString();
        // The launcher must be told of the end too: its newest state hides the count, while the
        // older states stay in the list before it.
        EXPECT_FALSE(launcher.shown.back().countVisible);
    }
    for (std::size_t i = 0; i < saved.size(); ++i) {
        // A key that was absent is removed again, since writing any value would turn it into an
        // explicit setting.
        if (saved[i])
            defaults.SetObjectForKey(keys[i], *saved[i]);
        else
            defaults.RemoveObjectForKey(keys[i]);
    }
}

TEST(DockBadgeResources, TheProgramsImagesLoad)
{
    const DockBadgeImages images = DockBadgeImages::fromResources();
    EXPECT_EQ(images.applicationIcon.size(), QSize(128, 128));
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(images.speed[i].isNull()) << i;
        EXPECT_FALSE(images.files[i].isNull()) << i;
    }
    // The widths follow the text-width steps: each image holds the texts
    // chosen for it with room for the 18-point margin.
    EXPECT_GE(images.speed[0].width(), 48);
    EXPECT_FALSE(images.warning.isNull());

    shelltest::MapDefaults defaults;
    defaults.setObjectForKey("FilesInDock", true);
    defaults.setObjectForKey("NewInDock", true);
    DockBadgeView view(defaults);
    view.updateQueuedValues(7, 3 << 20);
    // 123456 is above the 99000 step, so the speed is drawn without a decimal, as "120k".
    view.updateProgressValues(0, 123456);
    // There is no controller here to work out what to draw, so the test raises the flags itself
    // before drawTile().
    view.setNeedsFiles(true);
    view.setNeedsQueued(true);
    view.setNeedsSpeed(true);
    view.setNeedsWarning(true);
    const QImage tile = view.drawTile();
    shelltest::saveSmoke(tile, "dock-tile");
    EXPECT_TRUE(view.lastMarks().files && view.lastMarks().speed && view.lastMarks().warning);
}

TEST(DockBadgeGoldens, WarningAndProgressOnTheProgramIcon)
{
    shelltest::MapDefaults defaults;
    defaults.setObjectForKey("BadgeDockWithProgress", true);
    DockBadgeView view(defaults);
    view.setNeedsWarning(true);
    view.setNeedsProgress(true);
    // The first picture has a pie at 30 percent together with the warning, the second a full pie
    // alone, so both a partial and a closed circle are compared.
    view.updateProgressValues(0.3, 0);
    varn::test::expectMatchesGolden(view.drawTile(), "dock-warning-progress");
    view.setNeedsWarning(false);
    // Raised again for the second picture, so that it does not depend on what the first drawing
    // left of the flag.
    view.setNeedsProgress(true);
    view.updateProgressValues(1.0, 0);
    varn::test::expectMatchesGolden(view.drawTile(), "dock-progress-done");
}

}  // namespace
}  // namespace varn::ui
