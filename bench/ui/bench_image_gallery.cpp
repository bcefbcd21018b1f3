// The image gallery over 100,000 image items: reloading the grid (with the
// layout of every cell), scrolling a page with the painting after it while
// thumbnails are decoded off the main thread, random access to items by
// position, and restoring a selection of a thousand items after a reload.
// The baseline is a plain QListView in icon mode over a model of as many
// items, with the same cell size: its reset and layout, scroll and
// repaint, random access to its items' data, and selecting the same items.
//
// The items come from a small source kept in memory (one image per header,
// nine in ten downloaded, every item a distinct image version over a few
// hundred real PNG files), so the numbers are the gallery's own costs.
//
// The engine's own look-up of an item by its gallery position
// (CArticleHeaderList::GetImageGalleryItem) is timed over a real header
// list of as many headers, against reading the same positions' headers
// straight from the list.
#include "ui/lists/gallery/GallerySource.h"
#include "ui/lists/gallery/GalleryThumbnails.h"
#include "ui/lists/gallery/ImageGalleryController.h"
#include "../../tests/ui/lists/files/FakeFileTasks.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderWrapper.h"

#include "../BenchHeaderSupport.h"
#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::ui;
using namespace varn::ui::gallery;

namespace {

// kRestoredItems has to divide kGalleryItems evenly: the selection benchmarks step by
// kGalleryItems / kRestoredItems = 100 and so choose 0, 100, ... 99900.
constexpr int kGalleryItems = 100000;
constexpr int kGalleryFiles = 400;
constexpr int kRandomReads = 1000;
constexpr int kRestoredItems = 1000;

// The record that stands behind each CArticleHeader pointer the gallery is given by
// BenchGallerySource. The selection flag is stored here, so it outlasts a drop and a new bind,
// which touch only fBound.
struct BenchImage {
    std::int32_t id = 0;
    bool selected = false;
    // Above 2 the item has a file and is reported as saved; at 2 or below it has no path and is
    // reported as downloadable.
    int content = 3;
    QString path;
};

// The scratch folder of the PNG files, made once.
const QStringList& GalleryBenchFiles()
{
    // The initializer runs once per process, but the files stay in the temporary folder for later
    // runs. A file that exists is kept as it is, so a change to the drawing shows only after the
    // folder is emptied.
    static QStringList files = [] {
        QStringList made;
        const QString folder = QDir::tempPath() + QStringLiteral("/varnholt-gallery-bench");
        QDir().mkpath(folder);
        for (int i = 0; i < kGalleryFiles; ++i) {
            const QString path = folder + QStringLiteral("/image-%1.png").arg(i);
            if (!QFile::exists(path)) {
                QImage image(640, 480, QImage::Format_RGB32);
                QPainter painter(&image);
                // Steps of 37 degrees keep neighbours apart in hue: 0, 37, 74, and image 10 gets
                // 370 % 360 = 10. The hues repeat from image 360 on, where the drawn number still
                // tells the pictures apart.
                painter.fillRect(image.rect(), QColor::fromHsv((i * 37) % 360, 180, 220));
                painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
                painter.end();
                image.save(path, "PNG");
            }
            made.push_back(path);
        }
        return made;
    }();
    return files;
}

// The pointer is only a handle: no CArticleHeader exists at that address, so it may be compared
// and passed back to the source but never used as a real header. BenchF is the way back.
inline CArticleHeader* BenchH(BenchImage* image) { return reinterpret_cast<CArticleHeader*>(image); }
inline BenchImage* BenchF(CArticleHeader* header) { return reinterpret_cast<BenchImage*>(header); }

class BenchGallerySource final : public GallerySource {
public:
    // The vector gets its full size here and is not resized later. The header pointers handed out
    // are addresses of its elements, so growing it would leave them dangling.
    explicit BenchGallerySource(int count) : fImages(static_cast<std::size_t>(count))
    {
        const QStringList& files = GalleryBenchFiles();
        for (int i = 0; i < count; ++i) {
            BenchImage& image = fImages[static_cast<std::size_t>(i)];
            image.id = i + 1;
            // Indexes 9, 19, 29 and so on get no file, which makes 10,000 of 100,000 items
            // placeholders. As 400 is a multiple of 10, i % 400 keeps the last digit of i, so the
            // files numbered 9, 19, ... go unused and 360 files are shared by the other items.
            image.content = i % 10 == 9 ? 2 : 3;
            if (image.content > 2)
                image.path = files[i % files.size()];
        }
    }

    bool isLoading(CMessageSet*) override { return false; }
    void holdOpen(CMessageSet*) override {}
    // The set is tested for null and nothing more, which is what lets GalleryWorld pass the
    // address of a plain int. Binding null unbinds, and the source then reports no items.
    bool bind(CMessageSet* set, bool) override
    {
        fBound = set != nullptr;
        return fBound;
    }
    void drop() override { fBound = false; }
    // A non-null token that says a list is bound. It points at this source, not at a header list,
    // so it must not be dereferenced.
    CArticleHeaderList* imageList() override { return fBound ? reinterpret_cast<CArticleHeaderList*>(this) : nullptr; }
    int itemCount() override { return fBound ? static_cast<int>(fImages.size()) : 0; }
    GalleryItem itemAt(int index, bool withTitle) override
    {
        GalleryItem item;
        // itemCount() is 0 while nothing is bound, so this one test also turns away every index
        // then; the caller gets a default item with no header.
        if (index < 0 || index >= itemCount())
            return item;
        BenchImage& image = fImages[static_cast<std::size_t>(index)];
        item.header = BenchH(&image);
        item.path = image.path;
        // Each item is its own picture: the version tells them apart.
        item.version = static_cast<std::uint64_t>(image.id);
        item.placeholder = image.path.isEmpty();
        // Exactly one of the two flags is set for each item, in step with the path: content 3 has
        // a file and is saved, content 2 has none and can be downloaded.
        item.state.saved = image.content > 2;
        item.state.downloadable = image.content <= 2;
        if (withTitle)
            item.title = QStringLiteral("image-%1.png").arg(image.id);
        return item;
    }
    int firstItemOfHeader(CArticleHeader* header) override
    {
        // With one item per header, the header's offset in the vector is its gallery position,
        // found without a search: the header with id 101 is element 100, so the result is 100. The
        // pointer must come from this source.
        const auto position = BenchF(header) - fImages.data();
        return position >= 0 && position < static_cast<std::ptrdiff_t>(fImages.size()) ? static_cast<int>(position) : -1;
    }
    CArticleHeader* headerByID(std::int32_t id) override
    {
        // Ids start at 1 and positions at 0, so id 1 is element 0 and id 100000 is element 99999.
        // Id 0 and anything past the end give null.
        return id >= 1 && id <= static_cast<std::int32_t>(fImages.size()) ? BenchH(&fImages[static_cast<std::size_t>(id - 1)])
                                                                         : nullptr;
    }
    std::int32_t idOfHeader(CArticleHeader* header) override { return BenchF(header)->id; }
    std::vector<CArticleHeader*> listHeaders() override
    {
        std::vector<CArticleHeader*> headers;
        headers.reserve(fImages.size());
        for (BenchImage& image : fImages)
            headers.push_back(BenchH(&image));
        return headers;
    }
    bool headerSelected(CArticleHeader* header) override { return BenchF(header)->selected; }
    void setHeaderSelected(CArticleHeader* header, bool selected) override { BenchF(header)->selected = selected; }
    void imageSelected(int) override {}
    void recount(CMessageSet*) override {}
    void commit(CMessageSet*) override {}
    void saveTableState(CMessageSet*, const HeaderTableState&) override {}
    // The state, like the status below, is the same for every header, and the setters do nothing,
    // so no benchmark can change what a later pass sees through them.
    int headerState(CArticleHeader*) override { return 2; }
    int headerContent(CArticleHeader* header) override { return BenchF(header)->content; }
    int headerStatus(CArticleHeader*) override { return 0; }
    void setHeaderState(CArticleHeader*, int, bool) override {}
    void setHeaderLabel(CArticleHeader*, int) override {}
    int activeConnections() override { return 0; }
    void deleteItem(CArticleHeader*, const QString&) override {}
    void afterDelete(CMessageSet*) override {}
    void resetHeader(CArticleHeader*) override {}
    void afterReset(CMessageSet*) override {}
    bool headerDownloaded(CArticleHeader*) override { return false; }
    bool moveFiles(CArticleHeader*, const QString&) override { return false; }
    FileTaskModel& fileTasks() override { return fTasks; }

private:
    std::vector<BenchImage> fImages;
    bool fBound = false;
    filesfakes::FakeFileTasks fTasks;
};

// A gallery on screen over its own source, bound and laid out before any timing starts. The
// gallery is declared last because it is built on the source and the defaults, which have to
// outlive it.
struct GalleryWorld {
    GalleryWorld() : source(kGalleryItems)
    {
        gallery = std::make_unique<ImageGalleryController>(source, defaults);
        gallery->resize(800, 600);
        gallery->show();
        gallery->setMessageSet(set(), true);
        // Handles the events queued by showing and binding, so that their cost does not fall into
        // the first timed pass.
        QApplication::processEvents();
    }
    ~GalleryWorld()
    {
        // Thumbnails are decoded off the main thread, so the work is given time to finish before
        // the gallery is destroyed, and the source after it.
        gallery->thumbnails().waitForIdle(30000);
        gallery.reset();
    }
    // An opaque, non-null handle. Its address stays the same for the life of the world, so each
    // reload names the same set.
    CMessageSet* set() { return reinterpret_cast<CMessageSet*>(&token); }

    BenchGallerySource source;
    MemoryUserDefaults defaults;
    int token = 0;
    std::unique_ptr<ImageGalleryController> gallery;
};

class PlainItems final : public QAbstractListModel {
public:
    explicit PlainItems(int rows) : fRows(rows) {}
    // A flat list must report no rows under a valid parent, or each item would claim to have
    // children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : fRows; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    // The row count does not change, but the reset signals make an attached view discard its state
    // and lay out afresh, as it would for new contents.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    int fRows;
};

// The baseline view, brought to the same point as GalleryWorld: same window size, same cell side,
// shown and laid out before timing. The model is declared before the view so that it is destroyed
// after it.
struct PlainGrid {
    PlainGrid() : model(kGalleryItems)
    {
        const int side = GalleryCellSide(kDefaultZoom);
        view.setViewMode(QListView::IconMode);
        view.setMovement(QListView::Static);
        view.setResizeMode(QListView::Adjust);
        // Lets the view take one item's size for all, instead of asking for 100,000 of them during
        // layout.
        view.setUniformItemSizes(true);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The scroll bar then counts in pixels, which is why BM_PlainGridScrollPage can add the
        // viewport's height to move by a page.
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setGridSize(QSize(side, side));
        view.setIconSize(QSize(side, side));
        view.setModel(&model);
        view.resize(800, 600);
        view.show();
        view.doItemsLayout();
        QApplication::processEvents();
    }
    PlainItems model;
    QListView view;
};

void BM_GalleryReload(benchmark::State& state)
{
    // Built outside the loop and so not timed. The library may call this function several times
    // while it settles on an iteration count, and each call makes a new world.
    GalleryWorld world;
    for (auto _ : state) {
        world.gallery->setMessageSet(world.set(), true);
        // A view may put its layout off until the next event pass; the direct call brings that
        // work inside the timed iteration.
        world.gallery->grid()->doItemsLayout();
    }
}
BENCHMARK(BM_GalleryReload)->Unit(benchmark::kMillisecond);

void BM_PlainGridReload(benchmark::State& state)
{
    PlainGrid plain;
    for (auto _ : state) {
        plain.model.reset();
        plain.view.doItemsLayout();
    }
}
BENCHMARK(BM_PlainGridReload)->Unit(benchmark::kMillisecond);

// A page down and the painting of the new page; finished thumbnails arrive
// between pages (their decoding is the pool's, not the main thread's).
void BM_GalleryScrollPage(benchmark::State& state)
{
    GalleryWorld world;
    QListView& grid = *world.gallery->grid();
    QScrollBar* bar = grid.verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // Moves one viewport down and wraps near the end: with a height of 600 and a maximum of
        // 10000, 9900 becomes 10500 % 10000 = 500, so the next round stops at other offsets. The
        // lower bound of 1 avoids a modulo by zero when there is nothing to scroll.
        value = (value + grid.viewport()->height()) % std::max(bar->maximum(), 1);
        bar->setValue(value);
        // repaint() paints at once, where update() would only queue a paint that could be merged
        // with others.
        grid.viewport()->repaint();
        QApplication::processEvents();
    }
    // Read once after the loop: how many thumbnails were still outstanding when scrolling stopped,
    // which helps when judging how much decoding was going on beside the measured pages.
    state.counters["pending"] = world.gallery->thumbnails().pendingCount();
}
BENCHMARK(BM_GalleryScrollPage)->Unit(benchmark::kMicrosecond);

void BM_PlainGridScrollPage(benchmark::State& state)
{
    PlainGrid plain;
    QScrollBar* bar = plain.view.verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // The same step, wrap, repaint and event pass as in BM_GalleryScrollPage; the two loops
        // must stay alike for their ratio to mean anything.
        value = (value + plain.view.viewport()->height()) % std::max(bar->maximum(), 1);
        bar->setValue(value);
        plain.view.viewport()->repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PlainGridScrollPage)->Unit(benchmark::kMicrosecond);

// A thousand items read at random positions: their headers, and each
// header's first item.
void BM_GalleryRandomAccess(benchmark::State& state)
{
    GalleryWorld world;
    // The fixed seed, also used by the baseline, gives both the same sequence of positions. The
    // generator is not reseeded between iterations, so each pass reads different ones.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> position(0, kGalleryItems - 1);
    std::int64_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRandomReads; ++i) {
            // A round trip from position to header and back to a position. One iteration does
            // 1,000 of them, so the reported time is for the whole batch.
            CArticleHeader* header = world.gallery->headerForRow(position(random));
            found += world.gallery->rowIndexForHeader(header);
        }
    }
    // Uses the sum, so that the compiler cannot drop the look-ups as having no effect.
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_GalleryRandomAccess)->Unit(benchmark::kMicrosecond);

void BM_PlainGridRandomAccess(benchmark::State& state)
{
    PlainGrid plain;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> position(0, kGalleryItems - 1);
    std::int64_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRandomReads; ++i) {
            // The counterpart of the round trip: an index made from a position, its data read, and
            // its row taken back from the index.
            const QModelIndex index = plain.model.index(position(random));
            found += plain.model.data(index, Qt::DisplayRole).toInt() + index.row();
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_PlainGridRandomAccess)->Unit(benchmark::kMicrosecond);

// Every hundredth item chosen, kept in the headers, and chosen again after
// the grid reloaded.
void BM_GalleryRestoreSelection(benchmark::State& state)
{
    GalleryWorld world;
    kit::IndexSet chosen;
    for (int i = 0; i < kRestoredItems; ++i)
        chosen.add(i * (kGalleryItems / kRestoredItems));
    // Selected and saved once, before timing. Each pass then empties the grid's selection and
    // restores it from what was saved, so the time covers the clearing as well.
    world.gallery->selectItems(chosen);
    world.gallery->saveSelections();
    for (auto _ : state) {
        world.gallery->selectItems(kit::IndexSet());
        world.gallery->restoreSelections();
    }
    // Guards against a fast but empty result: the run is marked as failed unless 1,000 items are
    // selected at the end.
    if (world.gallery->selectedItems().count() != kRestoredItems)
        state.SkipWithError("the selection was not restored");
}
BENCHMARK(BM_GalleryRestoreSelection)->Unit(benchmark::kMicrosecond);

void BM_PlainGridSelect(benchmark::State& state)
{
    PlainGrid plain;
    // Built before the loop as 1,000 ranges of one item each, since the rows are 100 apart. The
    // ranges hold persistent indexes, so the model must not be reset while they are in use.
    QItemSelection selection;
    for (int i = 0; i < kRestoredItems; ++i) {
        const QModelIndex index = plain.model.index(i * (kGalleryItems / kRestoredItems));
        selection.select(index, index);
    }
    for (auto _ : state) {
        plain.view.selectionModel()->clearSelection();
        plain.view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        // indexes() expands the whole selection into a list on every pass, and that cost is part
        // of the time. front() needs the selection to be non-empty.
        plain.view.scrollTo(selection.indexes().front());
    }
}
BENCHMARK(BM_PlainGridSelect)->Unit(benchmark::kMicrosecond);

// A real header list of as many headers, each one gallery item, made once
// and never destroyed (its wrappers outlive the run).
class GalleryBenchServices final : public HeaderServices {
public:
    bool GetBooleanPreference(std::int32_t) override { return false; }
    bool CollapseThreadsByDefault() override { return false; }
    bool PreferenceSwitch(std::int32_t) override { return false; }
};

// The member order matters: the set's file lies in the scratch folder, the list is built on the
// set, and the list is held open by the last member. Each needs the ones before it.
struct GalleryHeaderList {
    GalleryHeaderList()
        : set(scratch.Path() / "gallery.lst"), list(std::make_unique<CArticleHeaderList>(&set, nullptr)),
          open(list.get())
    {
        // Registered before any header is added. The pointer is to a member, so this object must
        // stay alive as long as headers may ask for preferences.
        SetHeaderServices(&services);
        list->BeginAddingHeaders();
        std::string subject;
        std::string id;
        for (int i = 0; i < kGalleryItems; ++i) {
            subject = "\"image-" + std::to_string(i) + ".jpg\" yEnc (1/1)";
            id = "<" + std::to_string(i) + "@gallery.bench>";
            auto* header = new (list.get()) CArticleHeader(list.get(), "Poster <poster@example.com>", subject.c_str(),
                                                           id.c_str(), 1, 1, i + 1, 10, 200000, 1000 + i, "");
            list->AddHeader(header, "");
        }
        list->EndAddingHeaders();
        // Each header's wrapper is made once, before any timing.
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            list->GetArticle(i)->GetImageGalleryItem(0);
    }
    static GalleryHeaderList& Shared()
    {
        // The first benchmark to ask pays for building 100,000 headers, ahead of its timed loop;
        // the next one reuses the same list with its wrappers already made.
        static auto* shared = new GalleryHeaderList;
        return *shared;
    }

    GalleryBenchServices services;
    bench::Scratch scratch;
    bench::BenchSet set;
    std::unique_ptr<CArticleHeaderList> list;
    SHeadersListOpen open;
};

void BM_HeaderListGalleryRandomAccess(benchmark::State& state)
{
    CArticleHeaderList& list = *GalleryHeaderList::Shared().list;
    // If the counts differed, a gallery position would no longer match the header at the same
    // position, and the comparison with BM_HeaderListPlainRandomAccess would be void. After
    // SkipWithError the loop below runs no iterations.
    if (list.GetImageGalleryCount() != kGalleryItems)
        state.SkipWithError("the list has not one item per header");
    std::mt19937 random(11);
    std::uniform_int_distribution<int> position(0, kGalleryItems - 1);
    std::int64_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRandomReads; ++i)
            found += list.GetImageGalleryItem(position(random)) != nullptr ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_HeaderListGalleryRandomAccess)->Unit(benchmark::kMicrosecond);

// The same positions' headers read by index, with their own wrappers.
void BM_HeaderListPlainRandomAccess(benchmark::State& state)
{
    CArticleHeaderList& list = *GalleryHeaderList::Shared().list;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> position(0, kGalleryItems - 1);
    std::int64_t found = 0;
    for (auto _ : state) {
        // The drawn positions start at 0 and articles at 1, hence the + 1: position 0 is article
        // 1. Item 0 is the header's only gallery item.
        for (int i = 0; i < kRandomReads; ++i)
            found += list.GetArticle(position(random) + 1)->GetImageGalleryItem(0) != nullptr ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_HeaderListPlainRandomAccess)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Each pair names a benchmark and then its baseline. The strings must match the registered
    // function names exactly; these benchmarks take no arguments, so no "/100000" suffix follows.
    varn::bench::RatioPairs pairs{
        {"BM_GalleryReload", "BM_PlainGridReload"},
        {"BM_GalleryScrollPage", "BM_PlainGridScrollPage"},
        {"BM_GalleryRandomAccess", "BM_PlainGridRandomAccess"},
        {"BM_GalleryRestoreSelection", "BM_PlainGridSelect"},
        {"BM_HeaderListGalleryRandomAccess", "BM_HeaderListPlainRandomAccess"},
    };
    return varn::bench::RunWindowBenchmarks(argc, argv, pairs);
}
