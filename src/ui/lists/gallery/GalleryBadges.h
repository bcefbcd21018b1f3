// The state badges of a gallery cell: which picture it shows and where,
// and the pictures themselves (drawn here; they are the program's own).
#pragma once

#include "ui/lists/gallery/GalleryCellGeometry.h"

#include <QIcon>
#include <QRect>
#include <QString>

namespace varn::ui::gallery {

struct GalleryBadge {
    QString name;   // empty: no badge
    QRect frame;    // in the grid's coordinates
};

// The badge of an item: "OrangeCircle" (cached) or "StdGrayCheckMark"
// (saved) at the cache place; "ImageExpiredLight" centred on the image for
// an expired item the mouse is not over; else on the image for an item to
// fetch "ImageLoadingGray" (downloading), "ImageDownloadDark" (the mouse
// over the image) or "ImageDownloadGray".  A frame too small for its
// badge shows none.
GalleryBadge GalleryBadgeFor(const GalleryItemState& state, bool mouseOverImage, const QRect& imageFrame,
                             const QRect& cacheFrame);

// The named badge's picture (16 × 16, the expired one 32 × 32).
QIcon GalleryBadgeIcon(const QString& name);

}  // namespace varn::ui::gallery
