// Gallery thumbnails from hostile files: only raster images within the
// size bound decode (judged by content, never by name), at thumbnail size,
// off the main thread, into a cache bounded by bytes; everything else
// keeps the placeholder.  And where a cell puts its image and badges.
#include "ui/lists/gallery/GalleryCellGeometry.h"
#include "ui/lists/gallery/GalleryThumbnails.h"

#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <vector>

namespace varn::ui::gallery {
namespace {

// Computes the CRC-32 that PNG stores behind each chunk. The sum covers the chunk's type and data
// but not its length, so callers pass the type already joined to the data.
std::uint32_t GalleryCrc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would disturb the upper 24 bits of the sum.
        crc ^= static_cast<std::uint8_t>(byte);
        // 0u - (crc & 1u) is all ones for a set low bit and zero otherwise, so the polynomial is
        // mixed in only when a one is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends the highest byte first, the order PNG uses for its integers: 13 becomes 00 00 00 0D.
void GalleryPutBig32(QByteArray& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// A PNG whose header claims width × height (with valid checksums) and whose
// data is one tiny compressed block.
QByteArray GalleryPngClaiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR");
    GalleryPutBig32(ihdr, width);
    GalleryPutBig32(ihdr, height);
    // Eight bits per channel and colour type 6 (RGBA), then the standard compression and filter
    // methods without interlacing. At four bytes per pixel, a claimed 65535 x 65535 would take
    // about 17 GB once decoded.
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    // The length counts only the chunk's data: two 4-byte sizes and five single bytes make 13. The
    // four letters of the type are left out here but are included in the checksum.
    GalleryPutBig32(png, 13);
    png.append(ihdr);
    GalleryPutBig32(png, GalleryCrc32(ihdr));
    QByteArray idat("IDAT");
    // Sixteen hex digits give eight bytes, which must agree with the length of 8 written below.
    idat.append(QByteArray::fromHex("789c030000000001"));
    GalleryPutBig32(png, 8);
    png.append(idat);
    GalleryPutBig32(png, GalleryCrc32(idat));
    GalleryPutBig32(png, 0);
    png.append("IEND");
    GalleryPutBig32(png, GalleryCrc32("IEND"));
    return png;
}

// Draws a pattern that changes from pixel to pixel and encodes it in memory. The same size and
// format can so serve whole, cut short or under a misleading file name.
QByteArray GalleryEncoded(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x * y) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

class GalleryFiles : public ::testing::Test {
protected:
    // Returns the full path of the new file. The QFile closes when this function returns, so the
    // bytes are flushed before a decoder opens the path.
    QString write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        // An ASSERT cannot be used here, because it returns without a value and this function
        // returns a QString.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(GalleryFiles, OnlyReadableRasterImagesWithinTheBoundDecode)
{
    const QByteArray jpeg = GalleryEncoded(QSize(640, 480), "JPEG");
    struct Case {
        const char* what;
        const char* name;
        QByteArray bytes;
        QSize thumbnail;  // empty: the placeholder stays
    };
    // The sizes follow from fitting the longer side into 164 with the shape kept: 400 x 100
    // shrinks by 164/400 = 0.41 to 164 x 41, and 640 x 480 by 164/640 to 164 x 123.
    const Case cases[] = {
        {"wide PNG", "wide.png", GalleryEncoded(QSize(400, 100), "PNG"), QSize(164, 41)},
        {"tall PNG", "tall.png", GalleryEncoded(QSize(100, 400), "PNG"), QSize(41, 164)},
        {"small image is not enlarged", "small.bmp", GalleryEncoded(QSize(30, 20), "BMP"), QSize(30, 20)},
        {"JPEG named as text", "photo.txt", jpeg, QSize(164, 123)},
        {"claims 65535 x 65535", "huge.png", GalleryPngClaiming(65535, 65535), QSize()},
        {"JPEG cut inside its header", "cut-header.jpg", jpeg.left(40), QSize()},
        {"SVG referring to other files", "drawing.svg",
         "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100' "
         "height='100'><image xlink:href='file:///etc/passwd' width='100' height='100'/></svg>",
         QSize()},
        {"SVG named as PNG", "drawing.png", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>", QSize()},
        {"text named as JPEG", "notes.jpg", "just some words, no picture", QSize()},
        {"empty file", "empty.png", QByteArray(), QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Decode is called directly, so this table tests the decision and the scaling without the
        // queue or the cache.
        const QImage image = GalleryThumbnails::Decode(write(c.name, c.bytes), 164);
        if (c.thumbnail.isEmpty())
            EXPECT_TRUE(image.isNull());
        else
            EXPECT_EQ(image.size(), c.thumbnail);
    }
    EXPECT_TRUE(GalleryThumbnails::Decode(dir.filePath("missing.png"), 164).isNull());
}

TEST_F(GalleryFiles, JpegCutInsideItsDataShowsTheRowsThatDecode)
{
    const QByteArray jpeg = GalleryEncoded(QSize(320, 240), "JPEG");
    // Two thirds of the bytes keep the header and the earlier rows. The limit of 320 equals the
    // width, so no scaling hides a wrong size.
    const QImage image = GalleryThumbnails::Decode(write("cut.jpg", jpeg.left(jpeg.size() * 2 / 3)), 320);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(320, 240));
}

TEST_F(GalleryFiles, ThumbnailsArriveOffTheMainThreadIntoABoundedCache)
{
    const QString good = write("good.png", GalleryEncoded(QSize(200, 100), "PNG"));
    const QString broken = write("broken.png", "not a picture");
    // Room for about two thumbnails of 64 × 32 pixels.
    GalleryThumbnails thumbnails(2 * 64 * 32 * 4 + 16);
    int ready = 0;
    thumbnails.setReadyHandler([&](const QString&, std::uint64_t, const std::vector<int>&) { ++ready; });
    // Starts as true so that the check for false below proves that the call wrote to it.
    bool failed = true;
    // A null image alone does not tell waiting from failure; the flag does. Here the decode has
    // only been asked for.
    EXPECT_TRUE(thumbnails.thumbnail(good, 1, 64, &failed).isNull());
    EXPECT_FALSE(failed);
    // Asking again while it decodes queues nothing more.
    thumbnails.thumbnail(good, 1, 64);
    EXPECT_EQ(thumbnails.pendingCount(), 1);
    thumbnails.thumbnail(broken, 1, 64);
    ASSERT_TRUE(thumbnails.waitForIdle(10000));
    // The handler is called once per image, for the broken one too, so a waiting cell also learns
    // of a failure.
    EXPECT_EQ(ready, 2);
    EXPECT_EQ(thumbnails.thumbnail(good, 1, 64, &failed).size(), QSize(64, 32));
    EXPECT_FALSE(failed);
    // The failure is remembered for this path and version: the answer comes at once, and the
    // pending count below stays at zero instead of starting another decode.
    EXPECT_TRUE(thumbnails.thumbnail(broken, 1, 64, &failed).isNull());
    EXPECT_TRUE(failed);
    EXPECT_EQ(thumbnails.pendingCount(), 0);

    // A new version decodes again; old ones leave the bounded cache.
    for (std::uint64_t version = 2; version < 6; ++version)
        thumbnails.thumbnail(good, version, 64);
    ASSERT_TRUE(thumbnails.waitForIdle(10000));
    int cached = 0;
    for (std::uint64_t version = 1; version < 6; ++version)
        if (!thumbnails.thumbnail(good, version, 64).isNull())
            ++cached;
    // A 64 x 32 thumbnail takes 8192 bytes at four bytes per pixel. The bound of 16400 holds two,
    // while a third would need 24576. At least one must remain, or the cache would be of no use.
    EXPECT_LE(cached, 2);
    EXPECT_GE(cached, 1);
    // Each version missed in the count above was asked for again by that very call. Those decodes
    // end here, while the counter captured by the handler still exists.
    thumbnails.waitForIdle(10000);
}

TEST_F(GalleryFiles, QueueIsCutToTheItemsStillWanted)
{
    std::vector<QString> files;
    for (int i = 0; i < 8; ++i)
        files.push_back(write(QStringLiteral("image-%1.png").arg(i).toLatin1().constData(),
                              GalleryEncoded(QSize(40, 30), "PNG")));
    GalleryThumbnails thumbnails;
    std::map<QString, std::vector<int>> ready;
    // Assigns the list instead of adding to it, so the map holds one entry per reported path with
    // the items of its latest report.
    thumbnails.setReadyHandler(
        [&](const QString& path, std::uint64_t, const std::vector<int>& items) { ready[path] = items; });
    for (int item = 0; item < 8; ++item)
        thumbnails.thumbnail(files[std::size_t(item)], 1, 32, nullptr, item);
    // The same image asked for by a second cell is one decode for both.
    thumbnails.thumbnail(files[6], 1, 32, nullptr, 9);
    // The numbers in this test fit a limit of two running decodes: items 0 and 1 run, and six of
    // the eight pending images wait.
    EXPECT_EQ(thumbnails.runningCount(), GalleryThumbnails::kMaxRunning);
    EXPECT_EQ(thumbnails.pendingCount(), 8);
    // Items 5 to 9 are on screen now; 2 to 4 were never started.
    thumbnails.keepQueuedWithin(5, 9);
    // Images 5, 6 and 7 stay. The running decodes 0 and 1 are not stopped, which is why five
    // images report in the end.
    EXPECT_EQ(thumbnails.queuedCount(), 3);
    ASSERT_TRUE(thumbnails.waitForIdle(10000));
    EXPECT_EQ(ready.size(), 5u);
    for (int item = 2; item <= 4; ++item)
        EXPECT_EQ(ready.count(files[std::size_t(item)]), 0u) << item;
    EXPECT_EQ(ready[files[0]], std::vector<int>{0});
    EXPECT_EQ(ready[files[6]], (std::vector<int>{6, 9}));
    // Asked for again, it decodes.
    EXPECT_TRUE(thumbnails.thumbnail(files[3], 1, 32, nullptr, 3).isNull());
    ASSERT_TRUE(thumbnails.waitForIdle(10000));
    EXPECT_FALSE(thumbnails.thumbnail(files[3], 1, 32).isNull());

    // A reload drops the queue and the items of the running decodes.
    ready.clear();
    // Version 2 makes each image a new request, although some thumbnails of version 1 are already
    // cached.
    for (int item = 0; item < 8; ++item)
        thumbnails.thumbnail(files[std::size_t(item)], 2, 32, nullptr, item);
    thumbnails.dropQueued();
    EXPECT_EQ(thumbnails.queuedCount(), 0);
    ASSERT_TRUE(thumbnails.waitForIdle(10000));
    // The decodes already running still finish and report, but with no items, so no cell of the
    // old list is told to repaint.
    ASSERT_EQ(ready.size(), std::size_t(GalleryThumbnails::kMaxRunning));
    for (const auto& [path, items] : ready)
        EXPECT_TRUE(items.empty()) << path.toStdString();
}

TEST(GalleryCellGeometryTest, ImageAndBadgeFrames)
{
    // The container does not start at zero, so a frame that forgets the origin is caught.
    const QRect container(10, 20, 180, 180);
    struct Case {
        QSize image;
        QRect frame;
    };
    // An 8 point margin leaves a box of 164. The wide image becomes 164 x 41 at x = 10 + 8 = 18
    // and y = 20 + (180 - 41) / 2 = 89, rounded down. An image with an empty side gets an empty
    // frame.
    const Case images[] = {
        {QSize(400, 100), QRect(18, 89, 164, 41)},
        {QSize(100, 400), QRect(79, 28, 41, 164)},
        {QSize(0, 10), QRect()},
    };
    for (const Case& c : images)
        EXPECT_EQ(GalleryImageFrame(container, c.image), c.frame) << c.image.width() << "x" << c.image.height();

    struct Badge {
        QSize imageFrame;
        bool download;
        bool expired;
    };
    // The sizes sit at the limits: 17 wide is too narrow for the download badge, 39 has room for
    // that one but not for the expired badge, and 40 x 40 takes both.
    const Badge badges[] = {{QSize(17, 30), false, false}, {QSize(39, 60), true, false}, {QSize(40, 40), true, true}};
    for (const Badge& b : badges) {
        const QRect frame(QPoint(5, 5), b.imageFrame);
        const QRect download = GalleryDownloadBadgeFrame(frame);
        EXPECT_EQ(!download.isEmpty(), b.download);
        if (b.download) {
            // Centred to the point.
            EXPECT_LE(std::abs(download.center().x() - frame.center().x()), 1);
            EXPECT_LE(std::abs(download.center().y() - frame.center().y()), 1);
        }
        EXPECT_EQ(!GalleryExpiredBadgeFrame(frame).isEmpty(), b.expired);
    }
    const QRect cell(100, 50, 180, 200);
    EXPECT_EQ(GalleryCacheBadgeFrame(cell, false), QRect(100 + 90 - 8, 53, 16, 16));
    EXPECT_EQ(GalleryCacheBadgeFrame(cell, true), QRect(107, 53, 16, 16));
    // The title begins 4 points after the badge, at 107 + 16 + 4 = 127, and ends at 273, 7 points
    // before the cell's right edge at 280.
    EXPECT_EQ(GalleryTitleFrame(cell, true), QRect(127, 53, 146, 16));
    // The frame grows by 5 points on each side, so 10 x 10 becomes 20 x 20.
    EXPECT_EQ(GallerySelectionFrame(QRect(0, 0, 10, 10)), QRect(-5, -5, 20, 20));
    EXPECT_TRUE(GalleryCellIsInteractive({.downloadable = true}));
    EXPECT_TRUE(GalleryCellIsInteractive({.downloading = true}));
    EXPECT_FALSE(GalleryCellIsInteractive({.cached = true, .expired = true}));
}

}  // namespace
}  // namespace varn::ui::gallery
