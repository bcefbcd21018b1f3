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

qsizetype ImageCost(const QImage& image) { return std::max<qsizetype>(image.sizeInBytes(), 64); }

}  // namespace

GalleryThumbnails::GalleryThumbnails(qsizetype cacheBytes, QObject* parent) : QObject(parent)
{
    // Two decodes at a time leave cores for downloads and repairs.
    fPool.setMaxThreadCount(2);
    fCache.setMaxCost(std::max<qsizetype>(cacheBytes, 1));
}

GalleryThumbnails::~GalleryThumbnails()
{
    fPool.clear();
    fPool.waitForDone();
}

QString GalleryThumbnails::Key(const QString& path, std::uint64_t version, int edge)
{
    return QString::number(version) + QLatin1Char('/') + QString::number(edge) + QLatin1Char('/') + path;
}

QSize GalleryThumbnails::FitSize(const QSize& size, int edge)
{
    if (size.isEmpty() || edge <= 0)
        return {};
    if (size.width() <= edge && size.height() <= edge)
        return size;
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
    return image;
}

QImage GalleryThumbnails::thumbnail(const QString& path, std::uint64_t version, int edge, bool* failed)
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
    if (fPending.contains(key))
        return {};
    fPending.insert(key);
    fPool.start([key, path, version, edge, owner = this] {
        const QImage image = Decode(path, edge);
        // The owner waits for its decodes before it goes, so it is still
        // there; the result goes back to the main thread.
        QMetaObject::invokeMethod(
            owner, [owner, key, path, version, image] { owner->finished(key, path, version, image); },
            Qt::QueuedConnection);
    });
    return {};
}

void GalleryThumbnails::finished(const QString& key, const QString& path, std::uint64_t version, const QImage& image)
{
    if (!fPending.remove(key))
        return;  // forgotten meanwhile
    auto* entry = new Entry{image, image.isNull()};
    fCache.insert(key, entry, ImageCost(image));
    if (fReady)
        fReady(path, version);
}

void GalleryThumbnails::forget(const QString& path)
{
    const QString suffix = QLatin1Char('/') + path;
    for (const QString& key : fCache.keys())
        if (key.endsWith(suffix))
            fCache.remove(key);
    for (auto it = fPending.begin(); it != fPending.end();)
        it = it->endsWith(suffix) ? fPending.erase(it) : std::next(it);
}

bool GalleryThumbnails::waitForIdle(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!fPending.isEmpty() && !deadline.hasExpired()) {
        fPool.waitForDone(10);
        QCoreApplication::processEvents();
    }
    return fPending.isEmpty();
}

}  // namespace varn::ui::gallery
