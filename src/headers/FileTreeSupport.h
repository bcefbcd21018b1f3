// Small helpers the file tree's source files share: the scratch vectors a
// walk over roots borrows, and the text comparisons of series names.
#pragma once

#include "foundation/TextUtilities.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace varn {

class CFileTreeEntry;

namespace filetree {

// A vector of roots lent by this thread's spare one for the time of one
// search and given back after it, so that searches reuse its storage (a
// nested search finds the spare taken and starts an empty one).
class ScratchRoots {
public:
    explicit ScratchRoots(std::vector<CFileTreeEntry*>& spare) : fSpare(spare), roots(std::move(spare))
    {
        roots.clear();
    }
    ~ScratchRoots()
    {
        if (roots.capacity() > fSpare.capacity())
            fSpare = std::move(roots);
    }
    ScratchRoots(const ScratchRoots&) = delete;
    ScratchRoots& operator=(const ScratchRoots&) = delete;

private:
    std::vector<CFileTreeEntry*>& fSpare;

public:
    std::vector<CFileTreeEntry*> roots;
};

// Canonical series texts are compared at this size (255 characters).
inline constexpr std::size_t kCanonSize = 256;

inline std::size_t CommonPrefixLength(const char* a, const char* b)
{
    // The shared bytes as common_prefix cuts them (never inside a
    // character), without copying texts of the canonical size.
    const std::size_t size = std::min(std::strlen(a), std::strlen(b)) + 1;
    char small[kCanonSize + 1];
    std::string large;
    char* out = small;
    if (size > sizeof small) {
        large.assign(size, '\0');
        out = large.data();
    }
    out[0] = '\0';
    common_prefix(a, b, out);
    return std::strlen(out);
}

inline bool SameText(const char* a, const char* b)
{
    // Interned senders are mostly the same copy.
    return a && b && (a == b || std::strcmp(a, b) == 0);
}

inline const char* Text(const char* text)
{
    return text ? text : "";
}

// Whether a series text keeps a number (a volume or part number that
// tells its files apart).
inline bool HasKeeper(const char* text)
{
    std::int16_t position = 0;
    return text && UMessageUtils::SeriesHasNumericKeeper(text, &position);
}

}  // namespace filetree
}  // namespace varn
