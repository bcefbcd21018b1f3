// Whether a record's leading fields have exactly the widths that in-place
// rewrites print: only then may the rewrite patch the record without
// running into the fields after them.
#pragma once

#include <initializer_list>

namespace varn {

// True when text starts with one field of each width (no TAB inside, a TAB
// after each).
inline bool HasFixedFieldWidths(const char* text, std::initializer_list<int> widths)
{
    const char* pos = text;
    for (int width : widths) {
        for (int i = 0; i < width; ++i)
            if (pos[i] == 0 || pos[i] == '\t')
                return false;
        if (pos[width] != '\t')
            return false;
        pos += width + 1;
    }
    return true;
}

}  // namespace varn
