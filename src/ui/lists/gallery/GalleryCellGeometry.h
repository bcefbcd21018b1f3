// Where a gallery cell puts its parts: the image inside its container,
// the title, the state badges and the selection frame.  Frames are in the
// grid's coordinates; `frame` is the cell's frame.
#pragma once

#include <QRect>
#include <QSize>

namespace varn::ui::gallery {

// The badges a cell shows for its item.
struct GalleryItemState {
    bool cached = false;
    bool saved = false;
    bool downloadable = false;
    bool downloading = false;
    bool expired = false;
};

// Only items being fetched or still to fetch follow the mouse.
inline bool GalleryCellIsInteractive(const GalleryItemState& state)
{
    return state.downloading || state.downloadable;
}

// The image fitted into the container inset by 8, centred across the wide
// side; empty for an empty image or container.
QRect GalleryImageFrame(const QRect& container, const QSize& image);
// 16 high, inset 7 at the sides, 3 from the top; moved right by 20 (and
// narrowed by as much) beside a cache badge.
QRect GalleryTitleFrame(const QRect& frame, bool besideBadge);
// The cached or saved badge: 16 × 16 at the title's start, or centred
// when file names are not shown.
QRect GalleryCacheBadgeFrame(const QRect& frame, bool filenamesShown);
// 16 × 16 centred in an image frame of at least 18 × 18; else empty.
QRect GalleryDownloadBadgeFrame(const QRect& imageFrame);
// 32 × 32 centred in an image frame of at least 40 × 40; else empty.
QRect GalleryExpiredBadgeFrame(const QRect& imageFrame);
// The image frame grown by 5 on every side.
QRect GallerySelectionFrame(const QRect& imageFrame);

}  // namespace varn::ui::gallery
