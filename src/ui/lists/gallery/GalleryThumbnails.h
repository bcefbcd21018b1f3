// Thumbnails for the image gallery.  Files come from downloads, so they are
// read as hostile input: only raster formats (judged by content, never by
// name), only within a size bound, decoded at thumbnail size off the main
// thread.  A file that is refused or fails to decode gives a null image
// and the gallery keeps its placeholder.  Finished thumbnails stay in a
// cache bounded by bytes, keyed by path, image version and size.
//
// Decodes wait in a queue and only a few run at once.  Each request
// remembers the grid items that asked for it, so the queue can be cut to
// the items on screen as the grid scrolls: images scrolled past are never
// decoded, and one scrolled back into view is asked for again by its
// cell.  The queue runs from the lowest item up.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <vector>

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
    // Decodes running at once; the rest wait in the queue.
    static constexpr int kMaxRunning = 2;

    explicit GalleryThumbnails(qsizetype cacheBytes = kDefaultCacheBytes, QObject* parent = nullptr);
    // Waits for the decodes under way (each is bounded) and drops the rest.
    ~GalleryThumbnails() override;
    GalleryThumbnails(const GalleryThumbnails&) = delete;
    GalleryThumbnails& operator=(const GalleryThumbnails&) = delete;

    // Called on the main thread when a thumbnail asked for is ready (or
    // known not to come: the cache then holds a null image for it), with
    // the items that asked for it since it was queued (none when it was
    // asked for without an item).
    using ReadyHandler = std::function<void(const QString& path, std::uint64_t version, const std::vector<int>& items)>;
    void setReadyHandler(ReadyHandler ready) { fReady = std::move(ready); }

    // The thumbnail fitting edge × edge, when cached; otherwise a null
    // image, and the decode is queued once (for the item, when one is
    // given: 0 or above).  failed tells a refused or broken file (which
    // stays a placeholder) from one not decoded yet.
    QImage thumbnail(const QString& path, std::uint64_t version, int edge, bool* failed = nullptr, int item = -1);
    // Drops the queued decodes that no item from first to last asked for
    // (those asked for without an item stay); running ones finish.
    void keepQueuedWithin(int first, int last);
    // Drops every queued decode, and forgets which items asked for the
    // running ones (the items changed: a reload or a new cell size).
    void dropQueued();
    // Forgets every thumbnail of the path (a new version is on its way).
    void forget(const QString& path);
    // Decodes queued or running.
    int pendingCount() const { return static_cast<int>(fQueued.size() + fRunning.size()); }
    int queuedCount() const { return static_cast<int>(fQueued.size()); }
    int runningCount() const { return fStarted; }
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
    struct Request {
        QString path;
        std::uint64_t version = 0;
        int edge = 0;
        // Queue order: the lowest item first, then the oldest request.
        int lowestItem = -1;
        std::uint64_t order = 0;
        std::vector<int> items;
        bool untagged = false;
    };
    static QString Key(const QString& path, std::uint64_t version, int edge);
    static void AddItem(Request& request, int item);
    // Starts queued decodes while fewer than kMaxRunning run.
    void startQueued();
    void finished(const QString& key, const QImage& image);

    QThreadPool fPool;
    QCache<QString, Entry> fCache;
    // Waiting, and running (whose result is still wanted), by key.
    QHash<QString, Request> fQueued;
    QHash<QString, Request> fRunning;
    // Decodes handed to the pool and not yet back (forgotten ones too).
    int fStarted = 0;
    std::uint64_t fNextOrder = 0;
    ReadyHandler fReady;
};

}  // namespace varn::ui::gallery
