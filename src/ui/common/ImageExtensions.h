// Image helpers of the views: badges, PNG files in the cache folder, colour
// swatches and X-Face pictures.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <string_view>

namespace varn::ui {

// A new image of originalSize: image scaled to originalSize, then badge
// scaled to badgeSize over its lower right corner.  A zero size leaves that
// image at its own size.
QImage badgedImageWithImage(const QImage& image, const QImage& badge, QSize originalSize, QSize badgeSize);

// Writes image as PNG into the program's cache folder under fileName without
// overwriting anything: when the name is taken, "name-1.ext", "name-2.ext"
// and so on.  The full path written, or nothing when there is no cache
// folder, the name is empty or not a plain file name, or the write fails.
std::optional<QString> saveAsPNGToCache(const QImage& image, const QString& fileName);

// A black image of size with color filling it inside a one-pixel frame.
QImage swatchWithColor(const QColor& color, QSize size);

// The X-Face of a header drawn in black and white at size, the 48 x 48 face
// centred; the pixels around it are black when more than half of the
// face's border cells are.  A null image for an empty or undecodable text.
QImage imageWithXFaceString(std::string_view text, QSize size = QSize(48, 48));

}  // namespace varn::ui
