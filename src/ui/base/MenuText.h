// Menu entry titles made from stored names (archives, sets, file types):
// shown literally, whatever they hold.
#pragma once

#include <QString>

namespace varn::ui {

// The text as a menu entry shows it: "&" doubled so it is no shortcut
// mark, control characters shown as U+FFFD.  Menus draw plain text, so
// markup stays as it is.
QString LiteralMenuText(const QString& text);

}  // namespace varn::ui
