/*
 * Compares a record's leading fields with given widths; testing for NUL byte by byte keeps it from
 * reading past a short line.
 */
#include "sets/RecordWidths.h"

namespace varn {

bool HasFieldWidths(const char* line, std::span<const int> widths)
{
    const char* pos = line;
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
