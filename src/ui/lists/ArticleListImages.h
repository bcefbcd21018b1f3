// The pictures of the article list's image columns (state, content and
// flag), drawn here by name.  The list's row source names a row's image
// (ThreadViewController::stateImageName and the like); the outline turns
// the name into a picture with articleListImage.
#pragma once

#include <QPixmap>
#include <QString>

namespace varn::ui {

// The side of every article-list image, in pixels.
inline constexpr int kArticleListImageSide = 12;

// The picture of a named image; a null pixmap for no name or a name the
// list does not know.  Names ending in "Template" are monochrome and drawn
// light on a highlighted row; names ending in "_s" are the highlighted
// forms of coloured images.
QPixmap articleListImage(const QString& name, bool highlighted);

}  // namespace varn::ui
