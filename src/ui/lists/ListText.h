// Texts from headers as the lists show them: header bytes are cut at a
// byte limit on a character boundary, read as UTF-8 (or the encodings the
// program falls back to), and made plain: control characters become
// spaces and direction overrides are dropped, so a hostile subject can
// neither break the row nor reorder its neighbours.  Tool tips carry the
// text escaped, so no markup in it is ever interpreted or loaded.
#pragma once

#include "ui/common/PlainText.h"

#include <QString>

#include <cstddef>
#include <string_view>

namespace varn::ui {

inline constexpr std::size_t kSubjectByteLimit = 254;

// The first limit bytes of text, moved back to the start of a UTF-8
// character when the cut falls inside one.
std::string_view CutAtCharacterBoundary(std::string_view text, std::size_t limit);
// Header bytes as a plain, one-line text (cut first).
QString PlainListText(std::string_view bytes, std::size_t limit = kSubjectByteLimit);
// Drops control characters and direction marks of a text already read.
QString MakePlainLine(const QString& text);

}  // namespace varn::ui
