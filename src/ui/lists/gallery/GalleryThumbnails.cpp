/*
 * Turns image files into thumbnails without blocking the grid. A request missing from the cache
 * goes into fQueued, moves to fRunning when startQueued() hands it to the pool, and ends in fCache
 * when finished() takes the result and calls the ready handler. The pool's threads run just the
 * static Decode() on copied values and post the image back, so the queue, the tables and the
 * counters need no lock as long as the other methods are called on the owner's thread.
 */
#include "ui/lists/gallery/GalleryThumbnails.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImageReader>
#include <QMetaObject>

#include <algorithm>
#include <array>

namespace varn::ui::gallery {

namespace {

// Raster formats the gallery reads.  Vector and text formats (SVG, XPM)
// may refer to other files or run large layouts: never read.
constexpr std::array<const char*, 7> kRasterFormats = {"png", "jpeg", "jpg", "gif", "bmp", "webp", "tiff"};
// The formats whose decoder can produce a reduced image directly.
constexpr std::array<const char*, 2> kScaledDecodeFormats = {"jpeg", "jpg"};

template <std::size_t N>
bool Listed(const std::array<const char*, N>& list, const QByteArray& format)
{
    return std::any_of(list.begin(), list.end(), [&](const char* known) { return format == known; });
}

// A null image has no bytes, so a remembered failure would cost nothing and the cache's bound
// would not limit how many are kept; 64 gives it a price.
qsizetype ImageCost(const QImage& image) { return std::max<qsizetype>(image.sizeInBytes(), 64); }

}  // namespace

GalleryThumbnails::GalleryThumbnails(qsizetype cacheBytes, QObject* parent) : QObject(parent)
{
    // A few decodes at a time leave cores for downloads and repairs.
    fPool.setMaxThreadCount(kMaxRunning);
    fCache.setMaxCost(std::max<qsizetype>(cacheBytes, 1));
}

GalleryThumbnails::~GalleryThumbnails()
{
    // The order matters: clearing first removes the decodes not yet started, so the wait covers
    // only those under way. Their lambdas hold a bare pointer to this object. Results already
    // posted are discarded with the QObject.
    fPool.clear();
    fPool.waitForDone();
}

QString GalleryThumbnails::Key(const QString& path, std::uint64_t version, int edge)
{
    // The path goes last because it may contain slashes itself, while the two numbers cannot:
    // version 3 at edge 160 of /a/b.jpg is "3/160//a/b.jpg".
    return QString::number(version) + QLatin1Char('/') + QString::number(edge) + QLatin1Char('/') + path;
}

QSize GalleryThumbnails::FitSize(const QSize& size, int edge)
{
    if (size.isEmpty() || edge <= 0)
        return {};
    if (size.width() <= edge && size.height() <= edge)
        return size;
    // A very flat image would round to nothing: 3000 × 10 into 100 gives 100 × 0, which is raised
    // to 100 × 1.
    return size.scaled(edge, edge, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage GalleryThumbnails::Decode(const QString& path, int edge)
{
    QImageReader reader(path);
    // The content decides the format, never the file's name.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (!Listed(kRasterFormats, format))
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide)
        return {};
    const std::int64_t pixels = std::int64_t(size.width()) * size.height();
    const bool scaledDecode = Listed(kScaledDecodeFormats, format);
    // An 8000 × 6000 image has 48 million pixels: as a JPEG it passes, as a PNG it is over the 24
    // million allowed for a full decode and is refused here.
    if (pixels > (scaledDecode ? kMaxPixels : kMaxFullDecodePixels))
        return {};
    const QSize fitted = FitSize(size, edge);
    if (fitted.isEmpty())
        return {};
    reader.setScaledSize(fitted);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Some decoders ignore the scaled size.
    if (image.width() > edge || image.height() > edge)
        image = image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // In the format the screen blends fastest, here rather than at every
    // paint.
    const QImage::Format painted =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != painted)
        image.convertTo(painted);
    return image;
}

QImage GalleryThumbnails::thumbnail(const QString& path, std::uint64_t version, int edge, bool* failed, int item)
{
    if (failed != nullptr)
        *failed = false;
    if (path.isEmpty() || edge <= 0) {
        if (failed != nullptr)
            *failed = true;
        return {};
    }
    const QString key = Key(path, version, edge);
    if (const Entry* entry = fCache.object(key)) {
        if (failed != nullptr)
            *failed = entry->failed;
        return entry->image;
    }
    if (const auto running = fRunning.find(key); running != fRunning.end()) {
        AddItem(*running, item);
        return {};
    }
    if (const auto queued = fQueued.find(key); queued != fQueued.end()) {
        AddItem(*queued, item);
        return {};
    }
    Request request;
    request.path = path;
    request.version = version;
    request.edge = edge;
    request.order = fNextOrder++;
    AddItem(request, item);
    fQueued.insert(key, std::move(request));
    startQueued();
    return {};
}

void GalleryThumbnails::AddItem(Request& request, int item)
{
    // Without an item there is no position to compare, so the flag alone keeps the request alive
    // in keepQueuedWithin(). Its lowestItem stays -1, which sorts it ahead of requests with items.
    if (item < 0) {
        request.untagged = true;
        return;
    }
    if (std::find(request.items.begin(), request.items.end(), item) == request.items.end())
        request.items.push_back(item);
    if (request.lowestItem < 0 || item < request.lowestItem)
        request.lowestItem = item;
}

void GalleryThumbnails::startQueued()
{
    while (fStarted < kMaxRunning && !fQueued.isEmpty()) {
        // The queue holds about a screenful of cells: a scan finds the next.
        auto next = fQueued.begin();
        for (auto it = std::next(fQueued.begin()); it != fQueued.end(); ++it)
            if (std::pair(it->lowestItem, it->order) < std::pair(next->lowestItem, next->order))
                next = it;
        // Copied out before the request is moved into fRunning and its queue entry erased; the
        // lambda below needs them too.
        const QString key = next.key();
        const QString path = next->path;
        const int edge = next->edge;
        fRunning.insert(key, std::move(*next));
        fQueued.erase(next);
        ++fStarted;
        fPool.start([key, path, edge, owner = this] {
            const QImage image = Decode(path, edge);
            // The owner waits for its decodes before it goes, so it is
            // still there; the result goes back to the main thread.
            QMetaObject::invokeMethod(
                owner, [owner, key, image] { owner->finished(key, image); }, Qt::QueuedConnection);
        });
    }
}

void GalleryThumbnails::finished(const QString& key, const QImage& image)
{
    // This counts places in the pool, not wanted results, so it falls for a forgotten decode as
    // well; otherwise two of those would stop the queue for good.
    --fStarted;
    const auto running = fRunning.find(key);
    if (running == fRunning.end()) {
        // Forgotten meanwhile: the result is not kept.
        startQueued();
        return;
    }
    const Request request = std::move(*running);
    fRunning.erase(running);
    // A failure is cached too, so that the next paint learns of it instead of decoding the file
    // again. The cache owns the entry.
    fCache.insert(key, new Entry{image, image.isNull()}, ImageCost(image));
    startQueued();
    if (fReady)
        fReady(request.path, request.version, request.items);
}

void GalleryThumbnails::keepQueuedWithin(int first, int last)
{
    for (auto it = fQueued.begin(); it != fQueued.end();) {
        Request& request = *it;
        std::erase_if(request.items, [&](int item) { return item < first || item > last; });
        if (request.items.empty() && !request.untagged) {
            it = fQueued.erase(it);
            continue;
        }
        request.lowestItem = request.items.empty() ? -1 : *std::min_element(request.items.begin(), request.items.end());
        ++it;
    }
}

void GalleryThumbnails::dropQueued()
{
    fQueued.clear();
    // Running decodes go on and their results are still cached, but the row numbers they carry no
    // longer fit the grid, so the ready handler gets an empty list unless cells ask again.
    for (Request& request : fRunning) {
        request.items.clear();
        request.lowestItem = -1;
    }
}

void GalleryThumbnails::forget(const QString& path)
{
    const QString suffix = QLatin1Char('/') + path;
    for (const QString& key : fCache.keys())
        if (key.endsWith(suffix))
            fCache.remove(key);
    for (QHash<QString, Request>* requests : {&fQueued, &fRunning})
        for (auto it = requests->begin(); it != requests->end();)
            it = it->path == path ? requests->erase(it) : std::next(it);
}

bool GalleryThumbnails::waitForIdle(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while ((!fQueued.isEmpty() || fStarted > 0) && !deadline.hasExpired()) {
        // Results arrive as queued calls, so waiting for the pool alone would never bring fStarted
        // to 0; short waits alternate with event processing.
        fPool.waitForDone(10);
        QCoreApplication::processEvents();
    }
    return fQueued.isEmpty() && fStarted == 0;
}

}  // namespace varn::ui::gallery
