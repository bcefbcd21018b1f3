// Thumbnails for the image gallery.  Files come from downloads, so they are
// read as hostile input: only raster formats (judged by content, never by
// name), only within a size bound, decoded at thumbnail size off the main
// thread.  A file that is refused or fails to decode gives a null image
// and the gallery keeps its placeholder.  Finished thumbnails stay in a
// cache bounded by bytes, keyed by path, image version and size.
#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>

namespace varn::ui::gallery {

class GalleryThumbnails final : public QObject {
public:
    // Images larger than this on either side, or with more pixels than
    // kMaxPixels, are refused before anything is decoded.
    static constexpr int kMaxSide = 30000;
    static constexpr std::int64_t kMaxPixels = 120'000'000;
    // Formats that cannot decode at a reduced size are held to fewer
    // pixels (their full image is decoded, then scaled).
    static constexpr std::int64_t kMaxFullDecodePixels = 24'000'000;
    static constexpr qsizetype kDefaultCacheBytes = 96 * 1024 * 1024;

    explicit GalleryThumbnails(qsizetype cacheBytes = kDefaultCacheBytes, QObject* parent = nullptr);
    // Waits for the decodes under way (each is bounded) and drops the rest.
    ~GalleryThumbnails() override;
    GalleryThumbnails(const GalleryThumbnails&) = delete;
    GalleryThumbnails& operator=(const GalleryThumbnails&) = delete;

    // Called on the main thread when a thumbnail asked for is ready (or
    // known not to come: the cache then holds a null image for it).
    void setReadyHandler(std::function<void(const QString& path, std::uint64_t version)> ready)
    {
        fReady = std::move(ready);
    }

    // The thumbnail fitting edge × edge, when cached; otherwise a null
    // image, and the decode is queued once.  failed tells a refused or
    // broken file (which stays a placeholder) from one not decoded yet.
    QImage thumbnail(const QString& path, std::uint64_t version, int edge, bool* failed = nullptr);
    // Forgets every thumbnail of the path (a new version is on its way).
    void forget(const QString& path);
    int pendingCount() const { return static_cast<int>(fPending.size()); }
    // For tests: waits until the queued decodes finished and their results
    // arrived.
    bool waitForIdle(int milliseconds);

    // The decode itself, callable on any thread: a null image for a file
    // that is missing, not a known raster format, too large or broken.
    static QImage Decode(const QString& path, int edge);
    // The size that fits edge × edge keeping the aspect (never enlarged,
    // never empty).
    static QSize FitSize(const QSize& size, int edge);

private:
    struct Entry {
        QImage image;
        bool failed = false;
    };
    static QString Key(const QString& path, std::uint64_t version, int edge);
    void finished(const QString& key, const QString& path, std::uint64_t version, const QImage& image);

    QThreadPool fPool;
    QCache<QString, Entry> fCache;
    QSet<QString> fPending;
    std::function<void(const QString&, std::uint64_t)> fReady;
};

}  // namespace varn::ui::gallery
