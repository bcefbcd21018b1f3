/*
 * Builds small images with QPainter and QImage and stores images as PNG files in the cache folder.
 * Drawing functions return a null image when theirs can't be made. Saving goes in stages: the name
 * is checked, the PNG is encoded in memory, the bytes are flushed to a temporary file, and
 * ClaimName then tries numbered names until one is free. The finished file thus appears under its
 * final name complete or not at all.
 */
#include "ui/common/ImageExtensions.h"

#include "platform/AtomicFile.h"

#include "platform/PlatformFolders.h"
#include "ui/common/XFaceDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QPainter>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace varn::ui {

namespace {

QImage Scaled(const QImage& image, QSize size)
{
    // isEmpty() holds when either side is zero or negative, so such a size leaves the image as it
    // is.
    if (size.isEmpty() || image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Gives the finished file at temp the name target unless target exists.
// 0 on success, EEXIST when the name is taken, another errno otherwise.
int ClaimName(const std::string& temp, const std::string& target)
{
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        return 0;
    }
    // Kept because renameat2 below overwrites errno; the caller gets this first error unless the
    // fallback finds the name taken.
    int linkError = errno;
    if (linkError == EEXIST)
        return EEXIST;
    // File systems without hard links: an atomic rename that never replaces.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno == EEXIST ? EEXIST : linkError;
}

}  // namespace

QImage badgedImageWithImage(const QImage& image, const QImage& badge, QSize originalSize, QSize badgeSize)
{
    QImage base = Scaled(image, originalSize);
    QImage mark = Scaled(badge, badgeSize);
    QImage result(base.size(), QImage::Format_ARGB32_Premultiplied);
    // An empty size, as from a null image, gives a null result, which a painter could not draw on.
    if (result.isNull())
        return result;
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Source copies the base's pixels with their alpha; SourceOver then blends the badge so the
    // base shows through its transparent parts.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, base);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A 16 x 16 badge on a 32 x 32 base starts at (16, 16). A badge larger than the base starts at
    // a negative position and loses its upper left part.
    painter.drawImage(base.width() - mark.width(), base.height() - mark.height(), mark);
    painter.end();
    return result;
}

std::optional<QString> saveAsPNGToCache(const QImage& image, const QString& fileName)
{
    // Only a plain name: nothing may land outside the cache folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".") ||
        fileName == QLatin1String("..") || fileName.contains(QChar(0)))
        return std::nullopt;
    const std::string folder = platform::CacheFolder(true).string();
    if (folder.empty() || image.isNull())
        return std::nullopt;

    // Encoding in memory first means an image that can't be encoded leaves no file behind.
    QByteArray png;
    {
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return std::nullopt;
    }

    // The whole file is written and flushed under a temporary name first,
    // then linked to the first free name.
    std::string temp = folder + "/.varnholt-png-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return std::nullopt;
    bool written = varn::platform::WriteAll(fd, std::string_view(png.constData(), std::size_t(png.size()))) && ::fsync(fd) == 0;
    // close() stands first so that the descriptor is released even after a failed write; its own
    // failure also counts as a failed write.
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(temp.c_str());
        return std::nullopt;
    }

    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The dot must have text on both sides: "a.tar.gz" splits into "a.tar" and "gz", while ".png"
    // and "a." count as having no extension.
    const bool hasExtension = dot > 0 && dot < fileName.size() - 1;
    const QString base = hasExtension ? fileName.left(dot) : fileName;
    const QString extension = hasExtension ? fileName.mid(dot + 1) : QString();
    for (int n = 0; n < 1000000; ++n) {
        QString name = fileName;
        if (n > 0) {
            name = QStringLiteral("%1-%2").arg(base).arg(n);
            if (hasExtension)
                name = QStringLiteral("%1.%2").arg(name, extension);
        }
        const std::string target = folder + "/" + QFile::encodeName(name).toStdString();
        int result = ClaimName(temp, target);
        if (result == 0) {
            varn::platform::SyncFolder(folder);
            return QFile::decodeName(QByteArray::fromStdString(target));
        }
        // Just a taken name is worth another number; other errors would recur, so the loop ends
        // and the temporary file is removed.
        if (result != EEXIST)
            break;
    }
    ::unlink(temp.c_str());
    return std::nullopt;
}

QImage swatchWithColor(const QColor& color, QSize size)
{
    QImage swatch(size, QImage::Format_ARGB32_Premultiplied);
    if (swatch.isNull())
        return swatch;
    swatch.fill(Qt::black);
    // A 16 x 12 swatch gets a 14 x 10 fill at (1, 1). With a side of 2 or less no inside remains
    // and the swatch stays black.
    if (size.width() > 2 && size.height() > 2) {
        QPainter painter(&swatch);
        painter.fillRect(QRect(QPoint(1, 1), size - QSize(2, 2)), color);
    }
    return swatch;
}

QImage imageWithXFaceString(std::string_view text, QSize size)
{
    if (text.empty() || size.isEmpty())
        return QImage();
    std::optional<XFaceBits> face = DecodeXFace(text);
    if (!face)
        return QImage();

    const auto at = [&](int x, int y) { return (*face)[std::size_t(y * kXFaceSize + x)]; };
    // The four edges give 4 * 48 = 192 samples, corners counted twice, so the surround turns black
    // from 97 set samples on.
    int borderSet = 0;  // top and bottom rows, left and right columns
    for (int i = 0; i < kXFaceSize; ++i)
        borderSet += at(i, 0) + at(i, kXFaceSize - 1) + at(0, i) + at(kXFaceSize - 1, i);

    QImage image(size, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(borderSet > 2 * kXFaceSize ? 1 : 0);
    // A width of 64 gives a left margin of 8. A width of 40 gives -4, and the bounds test below
    // then drops the face's outer columns.
    const int left = (size.width() - kXFaceSize) / 2;
    const int top = (size.height() - kXFaceSize) / 2;
    for (int y = 0; y < kXFaceSize; ++y) {
        for (int x = 0; x < kXFaceSize; ++x) {
            int px = left + x, py = top + y;
            if (px >= 0 && py >= 0 && px < size.width() && py < size.height())
                image.setPixel(px, py, at(x, y) ? 1 : 0);
        }
    }
    return image;
}

}  // namespace varn::ui
