/*
 * Works out, from plain sizes and with no state kept, where a cell's image, title, badges and
 * selection frame go; an image or centred badge that does not fit gets an empty QRect.
 */
#include "ui/lists/gallery/GalleryCellGeometry.h"

#include <cmath>

namespace varn::ui::gallery {

namespace {

constexpr int kImageInset = 8;
constexpr int kBadge = 16;
constexpr int kExpiredBadge = 32;

QRect CentredIn(const QRect& outer, int side, int minimum)
{
    // Both callers pass a minimum above the side, which keeps a margin round the badge: at least 1
    // point for 16 in 18, and 4 for 32 in 40.
    if (outer.width() < minimum || outer.height() < minimum)
        return {};
    return QRect(outer.x() + (outer.width() - side) / 2, outer.y() + (outer.height() - side) / 2, side, side);
}

}  // namespace

QRect GalleryImageFrame(const QRect& container, const QSize& image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return {};
    const QRectF inset = QRectF(container).adjusted(kImageInset, kImageInset, -kImageInset, -kImageInset);
    if (inset.height() <= 0 || inset.width() <= 0)
        return {};
    // A 4 × 3 image in a 100 × 100 container has 84 × 84 to fill. There 84 / 84 is below 1.33, so
    // the width stays, the height becomes 63 and y moves from 8 to 18.5, which gives (8, 18, 84,
    // 63).
    const float ratio = float(image.width()) / float(image.height());
    float x = float(inset.x());
    float y = float(inset.y());
    float w = float(inset.width());
    float h = float(inset.height());
    if (w / h > ratio) {
        const float width = ratio * h;
        x += (w - width) / 2;
        w = width;
    } else {
        const float height = w / ratio;
        y += (h - height) / 2;
        h = height;
    }
    // Origin down, size up, to whole points.
    return QRect(int(std::floor(x)), int(std::floor(y)), int(std::ceil(w)), int(std::ceil(h)));
}

QRect GalleryTitleFrame(const QRect& frame, bool besideBadge)
{
    QRect title(frame.x() + 7, frame.y() + 3, frame.width() - 14, 16);
    if (besideBadge)
        title.adjust(20, 0, 0, 0);
    return title;
}

QRect GalleryCacheBadgeFrame(const QRect& frame, bool filenamesShown)
{
    const int x = filenamesShown ? frame.x() + 7 : frame.x() + frame.width() / 2 - kBadge / 2;
    return QRect(x, frame.y() + 3, kBadge, kBadge);
}

QRect GalleryDownloadBadgeFrame(const QRect& imageFrame) { return CentredIn(imageFrame, kBadge, 18); }

QRect GalleryExpiredBadgeFrame(const QRect& imageFrame) { return CentredIn(imageFrame, kExpiredBadge, 40); }

QRect GallerySelectionFrame(const QRect& imageFrame) { return imageFrame.adjusted(-5, -5, 5, 5); }

}  // namespace varn::ui::gallery
