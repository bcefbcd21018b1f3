// Text from outside (subjects, set names, server lines) shown as plain
// text where Qt would otherwise read markup.
#pragma once

#include <QString>

namespace varn::ui {

// A tool tip that shows text exactly as given: markup is escaped, so
// nothing in it is rendered or loaded.  Empty text gives no tool tip.
QString PlainToolTip(const QString& text);

// Text for one line (a title, a token, a file name in a list): control,
// format and separator characters (line feeds, tabs, direction overrides)
// become blanks.
QString OneLineText(QString text);

}  // namespace varn::ui
