// The image gallery over a small fake set: the stored zoom and the
// double-click, all or downloaded images, items per image of a header,
// the selection across re-filtering, fetching a chosen image, and a smoke
// shot with every badge.
#include "foundation/LocalizedStrings.h"
#include "headers/CArticleHeader.h"
#include "platform/NotificationCenter.h"
#include "sets/SetViews.h"
#include "ui/kit/DragTypes.h"
#include "ui/kit/Services.h"
#include "ui/lists/gallery/GalleryBadges.h"
#include "ui/lists/gallery/GallerySource.h"
#include "ui/lists/gallery/GalleryThumbnails.h"
#include "ui/lists/gallery/ImageGalleryController.h"

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/lists/files/FakeFileTasks.h"
#include "ui/support/FakeWorkspace.h"
#include "ui/support/ScriptedDialogs.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QComboBox>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <deque>
#include <optional>

namespace varn::ui::gallery {
namespace {

// The record behind each header pointer the gallery handles in these tests. Tests set its fields
// directly, and the source below reads them and counts the gallery's calls in them.
struct GalleryFakeHeader {
    std::int32_t id = 0;
    int readState = 0;
    // The tests use 4 for a header that is downloading now; such a header is skipped by marking
    // and by downloading again.
    int status = 1;
    int label = 0;
    // Counts the state changes that were passed on with queueChange set.
    int progressResets = 0;
    // Becomes the value of images once the source is told that the header was downloaded, which is
    // how a test lets a header grow.
    int pendingImages = 1;
    int images = 1;
    int content = 0;  // above 2: downloaded
    GalleryItemState state;
    bool selected = false;
    // An empty path makes each item of this header a placeholder.
    QString path;
    // Counts how often choosing an image asked for its download.
    int queued = 0;
    // The title shown under the image (empty: "image <id>.<index>").
    QString title;
};

// The pointer is only a token for the gallery to carry around. It must go back through GalleryF
// before a field is read, since no CArticleHeader lives at that address.
inline CArticleHeader* GalleryH(GalleryFakeHeader* header) { return reinterpret_cast<CArticleHeader*>(header); }
inline GalleryFakeHeader* GalleryF(CArticleHeader* header) { return reinterpret_cast<GalleryFakeHeader*>(header); }

// Keeps the headers, the filtered list and a record of the calls in memory. Items are numbered by
// walking the filtered list, where each header takes as many consecutive indexes as it has images.
class GalleryFakeSource final : public GallerySource {
public:
    // A deque, because adding at its end leaves existing elements in place. The pointers in shown
    // and those handed to the gallery stay valid while a test adds headers; clearing it ends them.
    std::deque<GalleryFakeHeader> headers;
    std::vector<GalleryFakeHeader*> shown;
    bool listed = false;
    // Empty until bind is called, so a comparison with true or false also fails if the gallery
    // never bound the set.
    std::optional<bool> boundDownloaded;
    HeaderTableState saved;
    CMessageSet* held = nullptr;

    bool isLoading(CMessageSet*) override { return false; }
    void holdOpen(CMessageSet* set) override { held = set; }
    // Rebuilds the filtered list from the start on each call. A header counts as downloaded when
    // its content is above 2, and the result tells whether a set was given.
    bool bind(CMessageSet* set, bool downloadedOnly) override
    {
        boundDownloaded = downloadedOnly;
        shown.clear();
        listed = set != nullptr;
        for (GalleryFakeHeader& header : headers)
            if (!downloadedOnly || header.content > 2)
                shown.push_back(&header);
        return listed;
    }
    void drop() override
    {
        listed = false;
        shown.clear();
    }
    // The address of the list is again just a token: null tells the gallery that nothing is
    // listed, and a non-null value is not to be read as a real list.
    CArticleHeaderList* imageList() override { return listed ? reinterpret_cast<CArticleHeaderList*>(&shown) : nullptr; }
    int itemCount() override
    {
        int count = 0;
        for (GalleryFakeHeader* header : shown)
            count += header->images;
        return count;
    }
    // Takes each header's image count off the index until the rest falls inside one header. With
    // counts 1, 3, 1, index 3 becomes 2 after the first header and names the last image of the
    // second. An index past the end returns an item without a header.
    GalleryItem itemAt(int index, bool withTitle) override
    {
        GalleryItem item;
        for (GalleryFakeHeader* header : shown) {
            if (index < header->images) {
                item.header = GalleryH(header);
                item.path = header->path;
                item.placeholder = header->path.isEmpty();
                item.state = header->state;
                // The title is filled in only on request, so callers that need just the header or
                // path skip building the string.
                if (withTitle)
                    item.title = !header->title.isEmpty() ? header->title
                                                          : QStringLiteral("image %1.%2").arg(header->id).arg(index);
                return item;
            }
            index -= header->images;
        }
        return item;
    }
    // Adds up the images of the headers before this one: with counts 1, 3, 1 the third header
    // starts at item 4. A header outside the filtered list gives -1.
    int firstItemOfHeader(CArticleHeader* header) override
    {
        int position = 0;
        for (GalleryFakeHeader* candidate : shown) {
            if (candidate == GalleryF(header))
                return position;
            position += candidate->images;
        }
        return -1;
    }
    // Searches the filtered list only, so an id hidden by the downloaded filter gives null.
    CArticleHeader* headerByID(std::int32_t id) override
    {
        for (GalleryFakeHeader* header : shown)
            if (header->id == id)
                return GalleryH(header);
        return nullptr;
    }
    std::int32_t idOfHeader(CArticleHeader* header) override { return GalleryF(header)->id; }
    std::vector<CArticleHeader*> listHeaders() override
    {
        std::vector<CArticleHeader*> list;
        for (GalleryFakeHeader* header : shown)
            list.push_back(GalleryH(header));
        return list;
    }
    bool headerSelected(CArticleHeader* header) override { return GalleryF(header)->selected; }
    void setHeaderSelected(CArticleHeader* header, bool selected) override { GalleryF(header)->selected = selected; }
    // Counts a fetch only for a header that is not downloaded. The null test comes first because
    // an index past the end has no header.
    void imageSelected(int index) override
    {
        if (GalleryFakeHeader* header = GalleryF(itemAt(index, false).header); header != nullptr && header->content <= 2)
            ++header->queued;
    }
    void recount(CMessageSet*) override {}
    void commit(CMessageSet*) override {}
    void saveTableState(CMessageSet*, const HeaderTableState& state) override { saved = state; }

    int connections = 0;
    std::vector<std::string> deleted;
    int afterDeletes = 0;
    int headerState(CArticleHeader* header) override { return GalleryF(header)->readState; }
    int headerStatus(CArticleHeader* header) override { return GalleryF(header)->status; }
    // Stores the state as given; the rules for which change is allowed are left to the gallery, so
    // the marking test can check them.
    void setHeaderState(CArticleHeader* header, int state, bool queueChange) override
    {
        GalleryF(header)->readState = state;
        GalleryF(header)->progressResets += queueChange ? 1 : 0;
    }
    void setHeaderLabel(CArticleHeader* header, int label) override { GalleryF(header)->label = label; }
    int activeConnections() override { return connections; }
    // Only notes the id and path. The header stays in the list, so item numbers do not shift after
    // a deletion in these tests.
    void deleteItem(CArticleHeader* header, const QString& path) override
    {
        deleted.push_back(std::to_string(GalleryF(header)->id) + ":" + path.toStdString());
    }
    void afterDelete(CMessageSet*) override { ++afterDeletes; }
    std::vector<int> resets;
    int afterResets = 0;
    void resetHeader(CArticleHeader* header) override { resets.push_back(GalleryF(header)->id); }
    void afterReset(CMessageSet*) override { ++afterResets; }
    int headerContent(CArticleHeader* header) override { return GalleryF(header)->content; }
    std::vector<std::string> moved;
    // Notes one entry per call, which lets a test see whether a header with several images was
    // moved more than once.
    bool moveFiles(CArticleHeader* header, const QString& folder) override
    {
        moved.push_back(std::to_string(GalleryF(header)->id) + ">" + folder.toStdString());
        return true;
    }
    filesfakes::FakeFileTasks tasks;
    FileTaskModel& fileTasks() override { return tasks; }
    bool headerDownloaded(CArticleHeader* header) override
    {
        // Compares addresses before reading the header through its pointer, so one that is not
        // listed returns false and is left unchanged.
        if (std::find(shown.begin(), shown.end(), GalleryF(header)) == shown.end())
            return false;
        GalleryF(header)->images = GalleryF(header)->pendingImages;
        return true;
    }
};

// Counts beeps in place of making a sound, and ignores named sounds.
class GalleryBeep final : public kit::Sound {
public:
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    int beeps = 0;
};

// The gallery is declared last and is therefore destroyed first, while the source and the defaults
// it was built on still exist.
class GalleryTest : public ::testing::Test {
protected:
    // Headers 1..count, one image each, downloaded when id is even.
    void fill(int count)
    {
        for (int id = 1; id <= count; ++id) {
            GalleryFakeHeader& header = source.headers.emplace_back();
            header.id = id;
            // 3 and 2 lie on either side of the limit for a downloaded header, so half of an even
            // count passes the filter.
            header.content = id % 2 == 0 ? 3 : 2;
            header.state.downloadable = header.content <= 2;
        }
    }
    // A test that needs a stored zoom or menu choice writes it before this call. When called
    // again, the new gallery is built before the old one is destroyed, so for a moment both use
    // the same source and defaults.
    void make()
    {
        gallery = std::make_unique<ImageGalleryController>(source, defaults);
        // A fixed size keeps the layout independent of the widget's default.
        gallery->resize(480, 360);
    }
    // Gives a non-null address to tell a set from none. The fake source compares and stores it
    // without reading through it.
    CMessageSet* set() { return reinterpret_cast<CMessageSet*>(&setToken); }

    GalleryFakeSource source;
    MemoryUserDefaults defaults;
    int setToken = 0;
    std::unique_ptr<ImageGalleryController> gallery;
};

TEST_F(GalleryTest, StoredZoomOutsideItsRangeReadsAsTheDefault)
{
    // A number outside the range is not moved to the nearest end: 1.5 gives 0.35, not 1.0. A
    // missing value and text that is no number give the same default.
    const struct {
        QVariant stored;
        double zoom;
    } cases[] = {{1.5, 0.35}, {-0.2, 0.35}, {0.8, 0.8}, {QVariant(), 0.35}, {QStringLiteral("big"), 0.35}};
    for (const auto& c : cases) {
        MemoryUserDefaults stored;
        if (c.stored.isValid())
            stored.setObjectForKey(QString::fromLatin1(kGalleryZoomKey), c.stored);
        EXPECT_DOUBLE_EQ(StoredGalleryZoom(stored), c.zoom) << c.stored.toString().toStdString();
        ImageGalleryController shown(source, stored);
        // The slider works in hundredths, so 0.35 is 35. Rounding is needed because a product such
        // as 0.35 * 100 may come out just below the whole number.
        EXPECT_EQ(shown.slider()->value(), int(std::lround(c.zoom * 100)));
        EXPECT_DOUBLE_EQ(shown.zoom(), c.zoom);
    }
    EXPECT_LT(GalleryCellSide(0.35), GalleryCellSide(1.0));
}

TEST_F(GalleryTest, DoubleClickZoomsToFullSizeAndBack)
{
    GalleryBeep beep;
    // The service keeps a pointer to this local object, so it is set back to null at the end of
    // the test, before the object goes away.
    kit::Services::setSound(&beep);
    defaults.setObjectForKey(QString::fromLatin1(kGalleryZoomKey), 1.0);
    make();
    // At full size there is nothing to enlarge: the click beeps and does not enter the zoomed
    // state.
    gallery->cellWasDoubleClicked(0);
    EXPECT_EQ(beep.beeps, 1);
    EXPECT_DOUBLE_EQ(gallery->zoom(), 1.0);
    EXPECT_FALSE(gallery->zoomed());

    // Moving the slider stores the new zoom at once, as 50 / 100.
    gallery->slider()->setValue(50);
    EXPECT_DOUBLE_EQ(defaults.objectForKey(QString::fromLatin1(kGalleryZoomKey)).toDouble(), 0.5);
    gallery->cellWasDoubleClicked(0);
    EXPECT_TRUE(gallery->zoomed());
    EXPECT_DOUBLE_EQ(gallery->zoom(), 1.0);
    // The slider keeps the user's 50 while the cells are at full size; that is the value the next
    // double-click returns to.
    EXPECT_EQ(gallery->slider()->value(), 50);
    EXPECT_EQ(gallery->grid()->gridSize().width(), GalleryCellSide(1.0));
    gallery->cellWasDoubleClicked(0);
    EXPECT_FALSE(gallery->zoomed());
    EXPECT_DOUBLE_EQ(gallery->zoom(), 0.5);
    // Still the one beep from the start: zooming in and back from a smaller size is silent.
    EXPECT_EQ(beep.beeps, 1);
    kit::Services::setSound(nullptr);
}

TEST_F(GalleryTest, ImagesOfOneHeaderAreConsecutiveItems)
{
    fill(3);
    // The second header now owns items 1 to 3 and the third moves to item 4, five in all.
    source.headers[1].images = 3;
    make();
    gallery->setMessageSet(set(), true);
    ASSERT_EQ(gallery->grid()->model()->rowCount({}), 5);
    CArticleHeader* second = GalleryH(&source.headers[1]);
    EXPECT_EQ(gallery->rowIndexForHeader(second), 1);
    for (int item = 1; item <= 3; ++item)
        EXPECT_EQ(gallery->headerForRow(item), second);
    // Item 4 is the last, so 5 is the first index without a header.
    EXPECT_EQ(gallery->headerForRow(5), nullptr);
    // inRange takes a start and a count: 1 and 3 mean items 1, 2 and 3. They collapse to a single
    // header because headers are listed once, however many of their images are chosen.
    const kit::IndexSet three = kit::IndexSet::inRange(1, 3);
    EXPECT_EQ(gallery->selectedHeadersForItems(&three), std::vector<CArticleHeader*>{second});
    gallery->selectItems(kit::IndexSet::inRange(0, 5));
    EXPECT_EQ(gallery->selectedHeadersForArchive().size(), 3u);

    // The state kept in the set: the first selected item's header.
    gallery->saveHeaderState();
    EXPECT_EQ(source.saved.selectedID, 1);
    EXPECT_EQ(source.saved.viewIndex, 2);
    EXPECT_EQ(source.saved.viewMode, 1);
}

TEST_F(GalleryTest, VisibleItemsAreTheOnesTheScrolledGridShows)
{
    fill(200);
    make();
    gallery->show();
    gallery->setMessageSet(set(), true);
    // Lets the pending layout run, since the scroll range read below depends on it.
    QApplication::processEvents();
    browser::ListView& items = *gallery->listView();
    QScrollBar* bar = gallery->grid()->verticalScrollBar();
    // Without something to scroll, the three positions would all be the same and the test would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    for (const int scrolled : {0, bar->maximum() / 3, bar->maximum()}) {
        bar->setValue(scrolled);
        const QRect visible = items.visibleRect();
        // The loop finds the visible range by testing each row, as a plain check on the list
        // view's own answer. A row cut by the edge counts as visible, because intersects accepts a
        // partial overlap.
        int first = -1;
        int last = -1;
        for (int row = 0; row < items.numberOfRows(); ++row)
            if (items.rectOfRow(row).intersects(visible)) {
                first = first < 0 ? row : first;
                last = row;
            }
        ASSERT_GE(first, 0);
        EXPECT_EQ(items.firstVisibleRow(), first) << scrolled;
        EXPECT_EQ(items.lastVisibleRow(), last) << scrolled;
    }
}

TEST_F(GalleryTest, DownloadedOnlyFollowsTheMenuAndKeepsTheSelection)
{
    fill(6);
    // Menu entry 1 is the downloaded images and entry 0 is all images. It is stored first, so the
    // gallery must open with the filter on.
    defaults.setObjectForKey(QString::fromLatin1(kImageListMenuKey), 1);
    make();
    gallery->setMessageSet(set(), true);
    EXPECT_EQ(source.boundDownloaded, true);
    EXPECT_EQ(gallery->imageListPopup()->currentIndex(), 1);
    EXPECT_EQ(gallery->grid()->model()->rowCount({}), 3);

    // Back to all images, then to downloaded: headers 2 and 4 stay chosen,
    // header 3 (not downloaded) leaves with its item.
    gallery->imageListPopup()->setCurrentIndex(0);
    EXPECT_EQ(gallery->grid()->model()->rowCount({}), 6);
    // Items 1 to 3 are headers 2, 3 and 4 while all six are listed.
    gallery->selectItems(kit::IndexSet::inRange(1, 3));
    gallery->imageListPopup()->setCurrentIndex(1);
    EXPECT_TRUE(gallery->downloadedOnly());
    // The filter renumbers the items: header 2 moves from item 1 to 0 and header 4 from 3 to 1.
    // Keeping the old item numbers would choose the wrong images, so the selection has to follow
    // the headers.
    const std::vector<CArticleHeader*> kept = gallery->selectedHeadersForArchive();
    EXPECT_EQ(kept, (std::vector<CArticleHeader*>{GalleryH(&source.headers[1]), GalleryH(&source.headers[3])}));
}

TEST_F(GalleryTest, ChoosingOneImageFetchesItOnlyWhileOnline)
{
    fill(4);
    make();
    gallery->setMessageSet(set(), true);
    // Changed after the gallery was made, so the setting must be read at the moment of choosing
    // and not just once at the start.
    defaults.setObjectForKey(QStringLiteral("GlobalOffline"), true);
    gallery->selectItems(kit::IndexSet(0));
    EXPECT_EQ(source.headers[0].queued, 0);
    // Being offline stops the fetch but not the selection.
    EXPECT_EQ(gallery->firstSelectedHeader(), GalleryH(&source.headers[0]));

    defaults.setObjectForKey(QStringLiteral("GlobalOffline"), false);
    gallery->selectItems(kit::IndexSet(2));
    // Item 2 is header 3, whose content of 2 means it is not downloaded, so the source counts the
    // request.
    EXPECT_EQ(source.headers[2].queued, 1);
    // Several chosen at once fetch nothing.
    gallery->selectItems(kit::IndexSet::inRange(0, 3));
    EXPECT_EQ(source.headers[0].queued, 0);

    // A restored selection marks and reselects each header's first item.
    gallery->saveSelections();
    // Emptied on purpose, so that what follows can come only from the saved marks.
    gallery->selectItems(kit::IndexSet());
    gallery->restoreSelections();
    EXPECT_EQ(gallery->selectedItems(), kit::IndexSet::inRange(0, 3));
    gallery->restoreStateSelection(4);
    // The argument is a header's id, not an item number: id 4 is found at item 3.
    EXPECT_EQ(gallery->selectedItems(), kit::IndexSet(3));
}

TEST_F(GalleryTest, GalleryWithEveryBadgeSmokeShot)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("picture.png");
    {
        // The image is written in an inner scope and later read back from disk by the decoder. Its
        // single colour survives scaling unchanged, which the pixel check at the end relies on.
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        ASSERT_TRUE(image.save(picture));
    }
    const GalleryItemState states[] = {{.cached = true}, {.saved = true}, {.downloadable = true},
                                       {.downloading = true}, {.expired = true}};
    std::int32_t id = 0;
    for (const GalleryItemState& state : states) {
        GalleryFakeHeader& header = source.headers.emplace_back();
        header.id = ++id;
        header.state = state;
        header.content = state.cached || state.saved ? 3 : 0;
        // Only the cached and saved headers have a file; the other three show the placeholder
        // under their badges.
        header.path = state.cached || state.saved ? picture : QString();
    }
    // A hostile title paints as plain text.
    defaults.setObjectForKey(QString::fromLatin1(kGalleryFilenamesKey), true);
    make();
    gallery->setMessageSet(set(), true);
    gallery->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery.get()));
    EXPECT_DOUBLE_EQ(gallery->zoom(), 0.35);
    // Painting is what asks for the thumbnails, and repaint does it at once. Without it, the wait
    // below could find nothing to wait for.
    gallery->grid()->viewport()->repaint();
    ASSERT_TRUE(gallery->thumbnails().waitForIdle(10000));
    const QImage shot = varn::test::saveSmokeScreenshot(gallery.get(), "gallery-badges");
    EXPECT_FALSE(shot.isNull());
    // The decoded thumbnail shows in the first cell.
    const QRect first = gallery->grid()->visualRect(gallery->grid()->model()->index(0, 0));
    // The cell's position is relative to the grid's viewport, while the grab covers the whole
    // gallery, so the point is mapped first.
    const QPoint inside = gallery->grid()->viewport()->mapTo(gallery.get(), first.center() - QPoint(0, 10));
    const QImage grabbed = gallery->grab().toImage();
    // The grabbed image is measured in device pixels; the ratio keeps the point on the cell on
    // scaled displays.
    EXPECT_EQ(QColor(grabbed.pixel(inside * grabbed.devicePixelRatio())), QColor(40, 120, 200));
}

// The regions a widget is asked to paint.
class GalleryPaintRegions final : public QObject {
public:
    // Watches the widget from here until destruction. The widget must outlive this object, because
    // the destructor still calls it to take the filter off.
    explicit GalleryPaintRegions(QWidget* widget) : fWidget(widget) { widget->installEventFilter(this); }
    ~GalleryPaintRegions() override { fWidget->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // False passes the event on, so the widget paints as usual while it is watched.
        return false;
    }
    QRegion painted;

private:
    QWidget* fWidget;
};

// Decodes wait in a queue cut to the cells on screen: images scrolled past
// before their turn are never decoded, a cell scrolled back asks again, and
// a finished thumbnail repaints its own cell only.
TEST_F(GalleryTest, ThumbnailDecodesFollowTheCellsOnScreen)
{
    QTemporaryDir dir;
    // Sixty images fill well more than one screen, and each has its own path, so no two cells
    // share a decode.
    for (int id = 1; id <= 60; ++id) {
        GalleryFakeHeader& header = source.headers.emplace_back();
        header.id = id;
        header.content = 3;
        header.state.saved = true;
        header.path = dir.filePath(QStringLiteral("image-%1.png").arg(id));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(id * 6, 200, 200));
        ASSERT_TRUE(image.save(header.path));
    }
    make();
    gallery->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery.get()));
    gallery->setMessageSet(set(), true);
    QListView& grid = *gallery->grid();
    // Lays the cells out now instead of on a later event, so that the visible rows and the scroll
    // range are known when the repaint asks for images.
    grid.doItemsLayout();
    GalleryThumbnails& thumbnails = gallery->thumbnails();
    // The cell's side less 8 points on each edge, the same box as the image frame. The probe below
    // has to ask for the size the cells use.
    const int edge = GalleryCellSide(gallery->zoom()) - 16;
    // Asks without naming an item. The question has a side effect: when it finds neither an image
    // nor a failure, it also requests the decode, so a false answer leaves new work pending.
    const auto decoded = [&](int item) {
        bool failed = false;
        const bool cached = !thumbnails.thumbnail(source.headers[std::size_t(item)].path, 0, edge, &failed).isNull();
        return cached || failed;
    };

    // The first screen asks for its cells: a few decode, the rest wait.
    grid.viewport()->repaint();
    const int firstScreen = gallery->listView()->lastVisibleRow() + 1;
    // The screen must hold more cells than can decode at once, or there would be no queue to look
    // at.
    ASSERT_GT(firstScreen, GalleryThumbnails::kMaxRunning + 2);
    EXPECT_EQ(thumbnails.runningCount(), GalleryThumbnails::kMaxRunning);
    EXPECT_EQ(thumbnails.queuedCount(), firstScreen - GalleryThumbnails::kMaxRunning);

    // Scrolled to the end before their turn: only the last screen waits.
    QScrollBar* bar = grid.verticalScrollBar();
    bar->setValue(bar->maximum());
    // This repaint makes the last cells ask. The first screen's decodes that had not started are
    // dropped, while the running ones go on.
    grid.viewport()->repaint();
    const int first = gallery->listView()->firstVisibleRow();
    const int last = gallery->listView()->lastVisibleRow();
    // Makes sure that the two screens share no item; otherwise an early image could rightly be
    // decoded for the last screen.
    ASSERT_GT(first, firstScreen);
    EXPECT_LE(thumbnails.queuedCount(), last - first + 1);
    ASSERT_TRUE(thumbnails.waitForIdle(10000));
    for (int item = 0; item < firstScreen; ++item)
        EXPECT_EQ(decoded(item), item < GalleryThumbnails::kMaxRunning) << item;
    for (int item = first; item <= last; ++item)
        EXPECT_TRUE(decoded(item)) << item;

    // Back at the top the cells ask again.
    bar->setValue(0);
    grid.viewport()->repaint();
    ASSERT_TRUE(thumbnails.waitForIdle(10000));
    for (int item = 0; item < firstScreen; ++item)
        EXPECT_TRUE(decoded(item)) << item;

    // One thumbnail made again repaints its cell and nothing else.
    thumbnails.forget(source.headers[4].path);
    grid.viewport()->repaint();
    // Only the forgotten image is missing from the cache, so the repaint of the whole viewport
    // starts exactly one decode.
    ASSERT_EQ(thumbnails.pendingCount(), 1);
    // Installed after that repaint, which would otherwise add the whole viewport to the region.
    GalleryPaintRegions regions(grid.viewport());
    ASSERT_TRUE(thumbnails.waitForIdle(10000));
    // Delivers the cell's repaint, which may be waiting as an event after the decode has ended.
    QApplication::processEvents();
    EXPECT_EQ(regions.painted, QRegion(grid.visualRect(grid.model()->index(4, 0))));

    // A set shown again starts at its first image.
    bar->setValue(bar->maximum());
    // The same set is bound again from the far end, so the return to the top must come from the
    // binding itself.
    gallery->setMessageSet(set(), true);
    EXPECT_EQ(bar->value(), 0);
}

// Without file names the cache badge is centred at the cell's foot, inside
// the cell.
TEST_F(GalleryTest, CacheBadgeWithoutFileNamesIsCentredInTheCell)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("picture.png");
    {
        QImage image(120, 120, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        ASSERT_TRUE(image.save(picture));
    }
    GalleryFakeHeader& header = source.headers.emplace_back();
    header.id = 1;
    header.content = 3;
    header.state.cached = true;
    header.path = picture;
    make();
    gallery->setMessageSet(set(), true);
    gallery->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery.get()));
    // Confirms that nothing is stored for file names here, since the badge sits at the left of the
    // title when they are shown.
    ASSERT_FALSE(gallery->filenamesShown());
    gallery->grid()->viewport()->repaint();
    ASSERT_TRUE(gallery->thumbnails().waitForIdle(10000));
    const QRect cell = gallery->grid()->visualRect(gallery->grid()->model()->index(0, 0));
    // The badge's 16 points start at x + w / 2 - 8; the orange dot is its
    // middle.
    const QPoint dot(cell.x() + cell.width() / 2, cell.bottom() - 19 + 8);
    const QImage grabbed = gallery->grab().toImage();
    // The point is mapped from the viewport to the gallery and then scaled to the device pixels of
    // the grab.
    const QPoint at = gallery->grid()->viewport()->mapTo(gallery.get(), dot) * grabbed.devicePixelRatio();
    EXPECT_EQ(QColor(grabbed.pixel(at)), QColor(245, 150, 30));
    // The badge is 16 high and starts 19 above the bottom row, so its last row is 4 above that and
    // inside the cell.
    EXPECT_TRUE(cell.contains(QRect(cell.x() + cell.width() / 2 - 8, cell.bottom() - 19, 16, 16)));
}

// Titles come from subjects and file names: markup, control characters
// and a 10 MB name show as one bounded line of plain text.
TEST_F(GalleryTest, HostileTitlesAreOneLineOfPlainText)
{
    GalleryFakeHeader& header = source.headers.emplace_back();
    header.id = 1;
    header.state.downloadable = true;
    header.title = QStringLiteral("<img src=\"file:///etc/passwd\">\n<b>bold</b>\x01") +
                   QString(10 * 1024 * 1024, QLatin1Char('x'));
    defaults.setObjectForKey(QString::fromLatin1(kGalleryFilenamesKey), true);
    make();
    gallery->setMessageSet(set(), true);
    const QString shown = gallery->grid()->model()->data(gallery->grid()->model()->index(0, 0)).toString();
    // The tags stay as typed, which shows that they are not read as markup. The line break and the
    // control character each become one space.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<img src=\"file:///etc/passwd\"> <b>bold</b> x")));
    // The limit is checked on what the model returns, so painting never has to measure the full
    // ten million characters.
    EXPECT_LE(shown.size(), 512);
    gallery->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery.get()));
    // Painting the title must also come to an end and give an image, not just the lookup in the
    // model.
    EXPECT_FALSE(gallery->grab().isNull());
}

TEST_F(GalleryTest, MarkingFollowsTheTableAndLeavesDownloadsAlone)
{
    struct Case {
        int code;
        int state;
        int status;
        int expected;
    };
    // Each row gives the command, the state before, the status and the state expected after.
    // Reading turns 6 into 2 but leaves a queued 1; unqueueing turns 7 into 6 and 1 into 0, unless
    // status 4 says that the header is downloading.
    const Case cases[] = {
        {0, 0, 1, 2}, {0, 6, 1, 2}, {0, 1, 1, 1},  // read
        {1, 2, 1, 0}, {1, 4, 1, 0}, {1, 6, 1, 6},  // unread
        {2, 0, 1, 1}, {2, 2, 1, 1}, {2, 3, 1, 3},  // queue
        {3, 7, 1, 6}, {3, 1, 1, 0}, {3, 1, 4, 1},  // unqueue; a download is left alone
    };
    fill(1);
    make();
    gallery->setMessageSet(set(), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " from " + std::to_string(c.state));
        GalleryFakeHeader& header = source.headers[0];
        header.readState = c.state;
        header.status = c.status;
        // One header serves all the rows, so its counter must start from zero for each of them.
        header.progressResets = 0;
        gallery->selectItems(kit::IndexSet(0));
        gallery->markSelections(c.code);
        EXPECT_EQ(header.readState, c.expected);
        // The queue is told only by commands 2 and 3, and only if the state really changed:
        // queueing a header in state 3 leaves it alone and reports nothing.
        EXPECT_EQ(header.progressResets > 0, c.code >= 2 && c.expected != c.state);
    }
    gallery->selectItems(kit::IndexSet(0));
    gallery->flagSelections(5);
    EXPECT_EQ(source.headers[0].label, 5);
}

// Runs each row with new headers and a new gallery. The alert number says which question is
// expected, with 0 for none.
TEST_F(GalleryTest, DeletingAsksOnlyWhenItMust)
{
    struct Case {
        const char* what;
        int items;
        bool warnAll;
        bool alt;
        bool downloading;
        int connections;
        int alert;  // 0: deletes at once
        bool suppressionBox;
    };
    const Case cases[] = {
        {"both of two, warn all", 2, true, false, false, 0, 86, true},
        {"both of two, Alt held", 2, true, true, false, 0, 0, false},
        {"both of two, warning off", 2, false, false, false, 0, 0, false},
        {"a gallery of one", 1, true, false, false, 0, 0, false},
        {"downloading, connection active", 3, false, false, true, 1, 82, false},
        {"downloading, no connection", 3, false, false, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source.headers.clear();
        fill(c.items);
        source.headers[0].status = c.downloading ? 4 : 1;
        source.connections = c.connections;
        source.deleted.clear();
        defaults.setObjectForKey(QStringLiteral("WarnDeleteAll"), c.warnAll);
        make();
        gallery->setAltHeld([&] { return c.alt; });
        gallery->setMessageSet(set(), true);
        // A downloading row chooses one item of three. That keeps the question about deleting
        // everything out of the way, so alert 82 can come only from the active download.
        gallery->selectItems(kit::IndexSet::inRange(0, c.downloading ? 1 : c.items));
        varn::test::ScriptedAlerts alerts;
        // The second button cancels, and true ticks the box that silences the question in future.
        if (c.alert != 0)
            alerts.answer(kit::kAlertSecondButtonReturn, true);
        gallery->deleteSelections();
        // Gives an alert that is shown or answered through the event loop its turn before the
        // result is read.
        QCoreApplication::processEvents();
        if (c.alert == 0) {
            EXPECT_TRUE(alerts.shown().empty());
            EXPECT_FALSE(source.deleted.empty());
            continue;
        }
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.last().request.message, GetAlertCFString(kAlertMessageList, c.alert));
        // The box is offered with the question about deleting everything (86) but not with the one
        // about an active download (82).
        EXPECT_EQ(!alerts.last().request.suppressionKey.empty(), c.suppressionBox);
        // Cancel deletes nothing; a ticked box turns the warning off.
        EXPECT_TRUE(source.deleted.empty());
        // For alert 86 this setting was on and the ticked box turned it off. For alert 82 it was
        // off from the start of the row.
        EXPECT_FALSE(defaults.objectForKey(QStringLiteral("WarnDeleteAll")).toBool());
    }
}

TEST_F(GalleryTest, DeletingPassesThePlaceholderAsNoFile)
{
    fill(2);
    source.headers[1].path = QStringLiteral("/downloads/two.jpg");
    make();
    gallery->setMessageSet(set(), true);
    gallery->selectItems(kit::IndexSet::inRange(0, 2));
    // Both images of the gallery are chosen, yet they are deleted within this call, with no alert
    // to answer.
    gallery->deleteSelectionsNC();
    // The first header has no file, so its path is passed on as empty and the source still hears
    // of the deletion.
    EXPECT_EQ(source.deleted, (std::vector<std::string>{"1:", "2:/downloads/two.jpg"}));
    // The closing step runs once for the whole batch, not once for each item.
    EXPECT_EQ(source.afterDeletes, 1);
    // The number is put into the plural text; a single image has a text of its own.
    EXPECT_EQ(ImageGalleryController::deleteMenuTitle(4).toStdString(),
              QString::fromStdString(LocalizedString("Delete %d Images")).replace("%d", "4").toStdString());
    EXPECT_EQ(ImageGalleryController::deleteMenuTitle(1).toStdString(), LocalizedString("Delete 1 Image"));
}

TEST_F(GalleryTest, CopyPutsAtMostOneDownloadedImageOnTheClipboard)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("one.png");
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    fill(3);
    source.headers[1].path = picture;
    source.headers[1].state = {.saved = true};
    make();
    gallery->setMessageSet(set(), true);
    // Removes what an earlier test may have left, which would make the check for an empty
    // clipboard fail.
    QApplication::clipboard()->clear();
    // The right-clicked item is not selected: the first selected one is
    // taken, and it is not downloaded, so nothing is copied.
    gallery->selectItems(kit::IndexSet::inRange(0, 2));
    // Item 2 lies outside the selection of 0 and 1, so the right-click is ignored and item 0 is
    // tried. That one has no file.
    gallery->setRightClickIndex(2);
    gallery->copySelections();
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());
    gallery->setRightClickIndex(1);
    gallery->copySelections();
    // The full 30 x 20 picture arrives, taken for item 1, which is both selected and
    // right-clicked.
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(30, 20));
}

TEST_F(GalleryTest, WindowCommandsReachTheGallery)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("shown.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picture));
    // The name contains an image suffix, but its real ending makes it a launcher. It must not be
    // opened like a picture.
    const QString script = dir.filePath("looks-like.jpg.desktop");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=true\n");
    }
    fill(4);
    source.headers[0].path = picture;
    source.headers[0].state = {.saved = true};
    // No file is ever written at this path, although the header's state says that the image is
    // cached.
    source.headers[1].path = dir.filePath("gone.png");
    source.headers[1].state = {.cached = true};
    source.headers[2].path = script;
    source.headers[2].state = {.saved = true};
    // Status 4 marks the fourth header as downloading, which matters for the reset further down.
    source.headers[3].status = 4;
    make();
    gallery->setMessageSet(set(), true);
    // The window's commands find the gallery's own.
    browser::ListController* list = gallery.get();
    // The window holds the gallery through the general list type and has to reach the commands by
    // this cast; null would mean that its menu does nothing here.
    auto* commands = dynamic_cast<browser::ListCommands*>(list);
    ASSERT_NE(commands, nullptr);

    varn::test::FakeWorkspace workspace;
    varn::test::ScriptedAlerts alerts;
    // The second button declines each question, so the launcher is not revealed and the opened
    // file is the picture alone.
    alerts.answerEvery(kit::kAlertSecondButtonReturn);
    gallery->selectItems(kit::IndexSet::inRange(0, 3));
    commands->openFile();
    QCoreApplication::processEvents();
    // The image opens; the launcher is only offered to the file manager
    // (declined here); the missing file brings alert 72.
    ASSERT_EQ(workspace.openedURLs.size(), 1);
    EXPECT_TRUE(workspace.openedURLs.front().endsWith("shown.png"));
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.last().request.message, GetAlertCFString(kAlertMessageList, 72));
    EXPECT_EQ(alerts.last().request.style, kit::AlertStyle::kWarning);
    EXPECT_TRUE(workspace.revealed.isEmpty());

    // Reveal: the right-clicked item when it is selected, else the first.
    gallery->setRightClickIndex(3);
    // Item 3 was right-clicked but is not among the selected items 0 to 2, so the first selected
    // one is revealed.
    commands->revealFile();
    ASSERT_EQ(workspace.revealed.size(), 1);
    EXPECT_TRUE(workspace.revealed.front().endsWith("shown.png"));

    // Download again skips the header that downloads now.
    gallery->selectItems(kit::IndexSet::inRange(0, 4));
    commands->resetSelected();
    // All four are chosen, but header 4 is left out because of its status. The closing step still
    // runs once for the batch.
    EXPECT_EQ(source.resets, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(source.afterResets, 1);
    // Queueing from the window queues the selected images.
    commands->doMark(0);
    // The numbering here differs from markSelections: 0 given to doMark queues the image (state
    // 1), while 0 given to markSelections marks it as read (state 2).
    EXPECT_EQ(source.headers[0].readState, 1);
}

TEST_F(GalleryTest, DownloadedHeaderShowsItsImages)
{
    fill(2);
    make();
    gallery->setMessageSet(set(), true);
    ASSERT_EQ(gallery->grid()->model()->rowCount({}), 2);
    // Its body holds three images: the grid grows by two items.
    source.headers[0].pendingImages = 3;
    platform::UserInfo info;
    // The header travels as a plain void pointer, so the receiver has to turn it back into exactly
    // the type that was put in.
    info[kHeaderPointerKey] = static_cast<void*>(GalleryH(&source.headers[0]));
    platform::NotificationCenter::Default().Post(kHeaderDownloadedNotification, nullptr, info);
    // The grid may take up the notification only in the event loop, so the rows are counted
    // afterwards: three images plus one make 4.
    QCoreApplication::processEvents();
    EXPECT_EQ(gallery->grid()->model()->rowCount({}), 4);
    // A header the gallery does not show changes nothing.
    GalleryFakeHeader stranger;
    // This header is not in the source's list. The source answers false without growing it, and
    // the rows stay as they are.
    gallery->headerDownloaded(GalleryH(&stranger));
    EXPECT_EQ(gallery->grid()->model()->rowCount({}), 4);
}

TEST_F(GalleryTest, KeysRightClicksAndDrags)
{
    fill(3);
    defaults.setObjectForKey(QStringLiteral("WarnDeleteAll"), false);
    make();
    gallery->setMessageSet(set(), true);
    gallery->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery.get()));
    QListView* grid = gallery->grid();
    // Looks the position up on each call, so a click follows the current layout.
    const auto centre = [&](int row) { return grid->visualRect(grid->model()->index(row, 0)).center(); };

    // A right-click on an unchosen image chooses it alone; on a chosen one
    // the choice stays.
    gallery->selectItems(kit::IndexSet::inRange(0, 2));
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, centre(2));
    // Item 2 was outside the selection of 0 and 1, so it replaces that selection before the menu
    // would act on it.
    EXPECT_EQ(gallery->selectedItems(), kit::IndexSet(2));
    gallery->selectItems(kit::IndexSet::inRange(0, 2));
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, centre(1));
    EXPECT_EQ(gallery->selectedItems(), kit::IndexSet::inRange(0, 2));

    // A drag carries the items' indexes for the set pane's archives.
    QModelIndexList dragged{grid->model()->index(0, 0), grid->model()->index(2, 0)};
    // The model hands over ownership of the data it creates, which is why it goes straight into a
    // unique_ptr.
    std::unique_ptr<QMimeData> data(grid->model()->mimeData(dragged));
    ASSERT_NE(data, nullptr);
    const auto read = kit::DragTypes::readIndexSet(*data, QStringLiteral("ThreadTableViewDataType"), 3);
    ASSERT_TRUE(read.has_value());
    // Items 0 and 2 are not neighbours, so this also shows that single indexes survive the trip
    // and not just a range.
    EXPECT_EQ(read->count(), 2u);

    // Delete with a modifier is the grid's; alone it deletes the choice.
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    // Nothing was deleted by Control with Delete, although two images are chosen; the gallery
    // leaves that combination alone.
    EXPECT_TRUE(source.deleted.empty());
    QTest::keyClick(grid, Qt::Key_Backspace);
    // Backspace alone acts like Delete on the two chosen images. The warning was switched off
    // above, so no question gets in between.
    EXPECT_EQ(source.deleted.size(), 2u);
}

}  // namespace
}  // namespace varn::ui::gallery

namespace varn::ui::gallery {
namespace {

TEST_F(GalleryTest, MovingAsksForAFolderAndMovesEachHeaderOnce)
{
    fill(3);
    source.headers[1].images = 3;
    make();
    gallery->setMessageSet(set(), true);
    varn::test::ScriptedDialogs dialogs;
    // Cancelled: nothing moves.
    gallery->selectItems(kit::IndexSet::inRange(0, 5));
    // An empty answer means that the dialog was cancelled, which must leave the source untouched.
    dialogs.answerFolder(std::nullopt);
    gallery->saveSelectionsTo();
    ASSERT_EQ(dialogs.folderQuestions().size(), 1u);
    EXPECT_EQ(dialogs.folderQuestions()[0].prompt, LocalizedString("Choose folder"));
    EXPECT_TRUE(dialogs.folderQuestions()[0].canCreateFolders);
    EXPECT_TRUE(source.moved.empty());

    // Chosen: the three images of header 2 move as one header.
    dialogs.answerFolder(std::string("/pictures"));
    gallery->saveSelectionsTo();
    // Five items are chosen, but they belong to three headers, and each appears once in list
    // order.
    EXPECT_EQ(source.moved, (std::vector<std::string>{"1>/pictures", "2>/pictures", "3>/pictures"}));
    // Moving ends with the same closing step as deleting. The count of one also shows that the
    // cancelled attempt did not run it.
    EXPECT_EQ(source.afterDeletes, 1);
}

TEST_F(GalleryTest, CachedImagesAreSavedAndMissingOnesFetchedOnRequest)
{
    fill(3);
    source.headers[1].images = 2;
    make();
    gallery->setMessageSet(set(), true);
    filesfakes::FakeFileTasks& tasks = source.tasks;
    // The names serve as labels in the log of the file tasks, where saving header 2 is noted as
    // "save h2".
    for (GalleryFakeHeader& header : source.headers)
        tasks.facts(GalleryH(&header)).name = "h" + std::to_string(header.id);
    CArticleHeader* second = GalleryH(&source.headers[1]);
    gallery->selectItems(kit::IndexSet::inRange(0, 4));
    // A selection alone is not enough: no header has anything in the cache yet, and the menu item
    // has to agree with that.
    EXPECT_FALSE(gallery->hasCachedSelections());
    EXPECT_FALSE(gallery->validateMenuItem("saveDocument:", kit::Sender::none()));

    tasks.facts(second).cache = 2;
    tasks.facts(second).missing = 1;
    // With caching off as a whole, the cached images of the second header no longer count, though
    // its facts are unchanged.
    tasks.caches = false;
    EXPECT_FALSE(gallery->hasCachedSelections());
    tasks.caches = true;
    EXPECT_TRUE(gallery->validateMenuItem("saveDocument:", kit::Sender::none()));

    varn::test::ScriptedAlerts alerts;
    // The second button declines the download of what is missing, so the list of downloads must
    // stay empty.
    alerts.answer(kit::kAlertSecondButtonReturn);
    gallery->saveCachedSelections();
    ASSERT_EQ(alerts.shown().size(), 1u);
    // Alert 99 comes while no part of the second header is present; once one part is, the question
    // is number 98.
    EXPECT_EQ(alerts.last().request.message, GetAlertCFString(kAlertMessageList, 99));
    EXPECT_TRUE(tasks.downloads.empty());

    // Two images of one header verify it once; Download hands it over.
    tasks.facts(second).present = 1;
    alerts.answer(kit::kAlertFirstButtonReturn);
    // Goes by the menu command's name this time instead of the direct call, so the routing is
    // tested as well.
    gallery->perform("saveDocument:", kit::Sender::none());
    EXPECT_EQ(alerts.last().request.message, GetAlertCFString(kAlertMessageList, 98));
    // Items 1 and 2 are both chosen and share this header. Handling items instead of headers would
    // save it twice.
    EXPECT_EQ(std::count(tasks.done.begin(), tasks.done.end(), "save h2"), 1);
    ASSERT_EQ(tasks.downloads.size(), 1u);
    EXPECT_EQ(tasks.downloads[0], std::vector<std::string>{"h2"});
}

TEST_F(GalleryTest, MenuItemsFollowTheSelection)
{
    fill(4);
    make();
    gallery->setMessageSet(set(), true);
    // Asks with no sender, so the answer depends on the gallery's state and not on the control
    // that sent the command.
    const auto enabled = [&](const char* selector) {
        return gallery->validateMenuItem(selector, kit::Sender::none());
    };
    // Nothing chosen.
    for (const char* selector : {"centerSelectionInVisibleArea:", "deleteSelection:", "showInFinder:",
                                 "openInFinder:", "downloadSelectedAgain:", "exportnzb:"})
        EXPECT_FALSE(enabled(selector)) << selector;
    // With nothing chosen the title carries no number, and the item itself is disabled.
    EXPECT_EQ(gallery->menuItemTitle("deleteSelection:"), QString::fromStdString(LocalizedString("Delete")));

    // Item 0 is not downloaded: open, reveal, move and copy wait for it.
    gallery->selectItems(kit::IndexSet(0));
    for (const char* selector : {"showInFinder:", "openInFinder:", "saveSelectionsTo:", "copySelections:"})
        EXPECT_FALSE(enabled(selector)) << selector;
    EXPECT_TRUE(enabled("deleteSelection:"));
    EXPECT_TRUE(enabled("downloadSelectedAgain:"));
    // Paste and cut stay disabled although an image is chosen.
    EXPECT_FALSE(enabled("paste:"));
    EXPECT_FALSE(enabled("cut:"));

    // Items 1 to 3 are headers 2, 3 and 4. Header 3 is not downloaded, yet the commands are
    // offered, so a mixed selection does not rule them out.
    gallery->selectItems(kit::IndexSet::inRange(1, 3));
    for (const char* selector : {"showInFinder:", "openInFinder:", "saveSelectionsTo:", "copySelections:"})
        EXPECT_TRUE(enabled(selector)) << selector;
    gallery->selectItems(kit::IndexSet::inRange(0, 4));
    EXPECT_EQ(gallery->menuItemTitle("deleteSelection:"),
              QString::fromStdString(LocalizedString("Delete %d Images")).replace("%d", "4"));

    // The context menu carries the same titles and states.
    std::unique_ptr<QMenu> menu(gallery->newContextMenu());
    QStringList titles;
    // Separators carry no title and are left out of the comparison.
    for (QAction* item : menu->actions())
        if (!item->isSeparator())
            titles << item->text();
    EXPECT_TRUE(titles.contains(gallery->menuItemTitle("deleteSelection:")));
    for (QAction* item : menu->actions()) {
        if (item->data().toString() == "openInFinder:") {
            // Item 0, which is not downloaded, is part of the selection again and comes first, so
            // opening is disabled here even though headers 2 and 4 are downloaded.
            EXPECT_FALSE(item->isEnabled());
        }
    }
}

TEST_F(GalleryTest, BackgroundLoadShowsItsProgressText)
{
    make();
    // A child widget does not count as visible while its parent is hidden, so the gallery must be
    // shown before the text is checked.
    gallery->show();
    platform::NotificationCenter::Default().Post("BeginBackgroundProgress", nullptr,
                                                 {{"ProgressString", std::string("Loading <b>set</b>\nnow")}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(gallery->progressText()->isVisible());
    // The text comes from a notification and may hold anything. The plain format keeps its tags
    // from being rendered, and the line break turns into a space.
    EXPECT_EQ(gallery->progressText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(gallery->progressText()->text(), "Loading <b>set</b> now");
    platform::NotificationCenter::Default().Post("EndBackgroundProgress", nullptr, {});
    QCoreApplication::processEvents();
    // The end notification carries no text; it just hides the label.
    EXPECT_FALSE(gallery->progressText()->isVisible());
}

}  // namespace
}  // namespace varn::ui::gallery

namespace varn::ui::gallery {
namespace {

TEST(GalleryBadges, BadgeFollowsTheStateAndTheMouse)
{
    // Large enough for each badge, so the names in the table depend on the state and the mouse
    // alone.
    const QRect image(0, 0, 100, 80);
    const QRect cache(7, 3, 16, 16);
    // The rows also fix which state wins. A cached image keeps its own mark even while
    // downloading, a running download comes before expired, and expired gives way to the download
    // badge only when the mouse is over an image to fetch.
    const struct {
        GalleryItemState state;
        bool over;
        const char* name;
    } cases[] = {
        {{.cached = true, .downloading = true}, false, "OrangeCircle"},
        {{.saved = true}, true, "StdGrayCheckMark"},
        {{.downloadable = true}, false, "ImageDownloadGray"},
        {{.downloadable = true}, true, "ImageDownloadDark"},
        {{.downloadable = true, .downloading = true}, true, "ImageLoadingGray"},
        {{.downloadable = true, .expired = true}, false, "ImageExpiredLight"},
        // The mouse over an expired image to fetch shows what it would do.
        {{.downloadable = true, .expired = true}, true, "ImageDownloadDark"},
        {{.downloading = true, .expired = true}, false, "ImageLoadingGray"},
        {{}, false, ""},
    };
    for (const auto& c : cases) {
        const GalleryBadge badge = GalleryBadgeFor(c.state, c.over, image, cache);
        EXPECT_EQ(badge.name, QString::fromLatin1(c.name)) << c.name;
        // Without a name there is neither an icon nor a frame to compare.
        if (badge.name.isEmpty())
            continue;
        EXPECT_FALSE(GalleryBadgeIcon(badge.name).isNull()) << c.name;
        // There are three places for a badge: the expired frame, the cache frame passed in by the
        // caller for cached and saved images, and the download frame, which loading badges share.
        const QRect expected = QString::fromLatin1(c.name) == "ImageExpiredLight" ? GalleryExpiredBadgeFrame(image)
                               : c.state.cached || c.state.saved               ? cache
                                                                               : GalleryDownloadBadgeFrame(image);
        EXPECT_EQ(badge.frame, expected) << c.name;
    }
    // Too small for its badge: none.
    EXPECT_TRUE(GalleryBadgeFor({.downloadable = true}, false, QRect(0, 0, 17, 30), cache).name.isEmpty());
    // 39 points wide is one less than the expired badge needs, the same limit that the cell
    // geometry keeps.
    EXPECT_TRUE(GalleryBadgeFor({.expired = true}, false, QRect(0, 0, 39, 60), cache).name.isEmpty());
}

TEST_F(GalleryTest, OnlyImagesToFetchFollowTheMouse)
{
    fill(2);
    // The second image is saved, while the first keeps the downloadable state given by fill.
    source.headers[1].state = {.saved = true};
    make();
    gallery->setMessageSet(set(), true);
    gallery->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery.get()));
    const QRect toFetch = gallery->trackingRect(0);
    ASSERT_FALSE(toFetch.isEmpty());
    // An empty rectangle means that the mouse can never be over this item, so no repaint is needed
    // for it.
    EXPECT_TRUE(gallery->trackingRect(1).isEmpty());
    const QRect saved = gallery->grid()->visualRect(gallery->grid()->model()->index(1, 0));

    // A real mouse event tests the path through the grid; the later steps call trackMouse directly
    // with a viewport position.
    QTest::mouseMove(gallery->grid()->viewport(), toFetch.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(gallery->trackingItem(), 0);
    // The cell's corner is outside the image: no longer over it.
    gallery->trackMouse(gallery->grid()->visualRect(gallery->grid()->model()->index(0, 0)).topLeft());
    EXPECT_EQ(gallery->trackingItem(), -1);
    gallery->trackMouse(toFetch.center());
    EXPECT_EQ(gallery->trackingItem(), 0);
    // Moves straight from one image to the next, so the old item must be released even though
    // another cell is under the mouse.
    gallery->trackMouse(saved.center());
    EXPECT_EQ(gallery->trackingItem(), -1);
    gallery->trackMouse(toFetch.center());
    gallery->dataChanged(true, false);
    // After a reload the old number may belong to another image, so tracking starts afresh
    // although the mouse has not moved.
    EXPECT_EQ(gallery->trackingItem(), -1);
}

}  // namespace
}  // namespace varn::ui::gallery
