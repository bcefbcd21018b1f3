/*
 * Chooses the badge that tells an image's state and draws the picture for it. GalleryBadgeFor
 * ranks the state flags and returns a name with a frame, and GalleryBadgeIcon turns that name into
 * an icon, kept for later calls. The names are the only link between the two, so a new one needs a
 * branch in both.
 */
#include "ui/lists/gallery/GalleryBadges.h"

#include "ui/lists/files/FileRowImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace varn::ui::gallery {

GalleryBadge GalleryBadgeFor(const GalleryItemState& state, bool mouseOverImage, const QRect& imageFrame,
                             const QRect& cacheFrame)
{
    // Cached and then saved are decided first, and both use the cache frame. The download and
    // expiry flags don't matter once either is set.
    if (state.cached)
        return {QStringLiteral("OrangeCircle"), cacheFrame};
    if (state.saved)
        return {QStringLiteral("StdGrayCheckMark"), cacheFrame};
    const bool downloading = state.downloading;
    const bool downloadable = !downloading && state.downloadable;
    // Expiry gives way while a download runs or the mouse is over the image. An expired but
    // downloadable image thus shows the dark download badge under the mouse; one that isn't
    // downloadable shows none.
    const bool expired = state.expired && !downloading && !mouseOverImage;
    GalleryBadge badge;
    if (expired) {
        badge = {QStringLiteral("ImageExpiredLight"), GalleryExpiredBadgeFrame(imageFrame)};
    } else if (downloading || downloadable) {
        const QString name = downloading        ? QStringLiteral("ImageLoadingGray")
                             : mouseOverImage ? QStringLiteral("ImageDownloadDark")
                                              : QStringLiteral("ImageDownloadGray");
        badge = {name, GalleryDownloadBadgeFrame(imageFrame)};
    }
    // Catches both the case where no flag chose a badge and a frame that came back empty.
    if (badge.frame.isEmpty())
        return {};
    return badge;
}

namespace {

// A round badge with a downward arrow (the download badges).
void GalleryDrawDownloadBadge(QPainter& painter, const QColor& fill)
{
    // The coordinates assume a picture of 16 by 16: the disc spans 1 to 15 and the arrow runs down
    // its middle at x = 8.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 4), QPointF(8, 11));
    painter.drawLine(QPointF(5, 8.5), QPointF(8, 11.5));
    painter.drawLine(QPointF(11, 8.5), QPointF(8, 11.5));
}

}  // namespace

QIcon GalleryBadgeIcon(const QString& name)
{
    // Shared by all callers without a lock. Pixmaps are painted here as well, so calls belong on
    // the GUI thread.
    static QHash<QString, QIcon> cache;
    if (name.isEmpty())
        return {};
    if (auto found = cache.constFind(name); found != cache.constEnd())
        return *found;
    // This picture comes from the file list's status icons, but is cached like the painted ones.
    if (name == QLatin1String("OrangeCircle"))
        return cache.insert(name, statusIcon(name)).value();
    // The expired badge is painted at 32 pixels and the rest at 16; the coordinates in the
    // branches below depend on these sizes.
    const int side = name == QLatin1String("ImageExpiredLight") ? 32 : 16;
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("StdGrayCheckMark")) {
        painter.setPen(QPen(QColor(110, 110, 110), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(3, 8.5);
        tick.lineTo(6.5, 12);
        tick.lineTo(13, 4);
        painter.drawPath(tick);
    } else if (name == QLatin1String("ImageDownloadGray")) {
        GalleryDrawDownloadBadge(painter, QColor(128, 128, 128, 200));
    } else if (name == QLatin1String("ImageDownloadDark")) {
        GalleryDrawDownloadBadge(painter, QColor(40, 40, 40, 230));
    } else if (name == QLatin1String("ImageLoadingGray")) {
        // Three quarters of a ring: work under way.
        painter.setPen(QPen(QColor(128, 128, 128), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise. The ring
        // starts at twelve o'clock and ends at nine, which leaves the upper left quarter open.
        painter.drawArc(QRectF(2.5, 2.5, 11, 11), 90 * 16, -270 * 16);
    } else if (name == QLatin1String("ImageExpiredLight")) {
        // A light disc with a bar: the article is gone from the server.
        painter.setPen(QPen(QColor(255, 255, 255, 230), 3));
        painter.setBrush(QColor(255, 255, 255, 90));
        painter.drawEllipse(QRectF(3, 3, 26, 26));
        painter.drawLine(QPointF(9, 23), QPointF(23, 9));
    }
    // Painting must end before the pixmap is handed to the icon, as a pixmap shouldn't be copied
    // while a painter is active on it.
    painter.end();
    // A name that no branch knows is cached too, as a fully transparent icon.
    return cache.insert(name, QIcon(picture)).value();
}

}  // namespace varn::ui::gallery
