// Set names as the set pane and the window title show them.  Names come
// from outside files (NZB sets take theirs from the file), so they are read
// as UTF-8, else as ISO Latin 1, and control characters, line breaks and
// bidirectional overrides become U+FFFD: the text stays on one line, reads
// left to right and is never taken for markup.
#pragma once

#include "ui/common/PlainText.h"

#include <QString>

#include <string>

namespace varn::ui::setpane {

// The bytes as plain one-line text; empty for none.
QString displayName(const std::string& bytes);

// UTF-8 text cut to at most max bytes without splitting a character.
std::string cutUTF8(std::string text, std::size_t max);

}  // namespace varn::ui::setpane
