// The web search's named pictures: the program's resource "<name>.png"
// when it exists, else the picture drawn ("DeleteNormal", "DeletePressed",
// "Checkmark", "DefaultURLIcon", "searchBookmark2Template"); a name it does
// not know gives a null image.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

namespace varn::ui {

QImage searchImage(const char* name, QSize size = QSize(16, 16));
QIcon searchIcon(const char* name, QSize size = QSize(16, 16));

}  // namespace varn::ui
