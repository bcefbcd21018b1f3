// Whether a set record holds its leading fields at the widths that in-place
// rewrites rely on.  A record written by another program may use other
// widths; such a record is never patched, the list rewrites the file.
#pragma once

#include <span>

namespace varn {

// True when line starts with fields of exactly these widths, each followed
// by its TAB.
bool HasFieldWidths(const char* line, std::span<const int> widths);

}  // namespace varn
