// The positions of a header list's image gallery: every image of every
// header in list order, the images of one header one after the other.  The
// position after each header's last image is counted once and kept with
// the header, so that a look-up finds the header holding a position by
// halving.  A look-up checks what it finds (the list's length, the header
// at its place, that header's image count) and counts again, once, when any
// of them changed or when the position lies past the end.  A header whose
// image count changes moves the positions of the headers after it, which
// those checks cannot see: CountsChanged makes every list count again on
// its next look-up (one counter for all lists, since a header's count
// changes in each list that holds it).
//
// The positions hold no lock of their own: the list's array lock guards
// them, and the headers stay put while it is held.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace varn {

template <class Header>
class HeaderGalleryPositions {
public:
    // The header holding a gallery position, and the position among that
    // header's images; no header when no image is at the position.
    struct Place {
        Header* header = nullptr;
        std::int32_t image = 0;
    };

    // The place of position (0 and up) in a list of count headers:
    // headerAt(i) is the list's header i (1 to count), imagesOf(header)
    // its image count.
    template <class HeaderAt, class ImagesOf>
    Place Find(std::int32_t position, std::size_t count, HeaderAt headerAt, ImagesOf imagesOf)
    {
        const std::uint64_t generation = sGeneration.load(std::memory_order_relaxed);
        if (generation != fGeneration) {
            fGeneration = generation;
            Reset();
        }
        bool counted = false;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!counted && (attempt > 0 || fHeaders.size() != count)) {
                counted = true;
                Count(count, headerAt, imagesOf);
            }
            // The first header whose images end after the position holds it.
            const auto found = std::upper_bound(fEnds.begin(), fEnds.end(), position);
            if (found == fEnds.end()) {
                if (counted)
                    return {};
                continue;
            }
            const auto slot = static_cast<std::size_t>(found - fEnds.begin());
            const std::int32_t start = slot > 0 ? fEnds[slot - 1] : 0;
            Header* header = headerAt(slot + 1);
            if (header != fHeaders[slot] || imagesOf(header) != *found - start) {
                if (counted)
                    return {};
                continue;
            }
            return {header, position - start};
        }
        return {};
    }

    // Forgets the positions: the next look-up counts them again.
    void Reset()
    {
        fEnds.clear();
        fHeaders.clear();
    }

    // A header's image count may have changed: every list counts again.
    static void CountsChanged() { sGeneration.fetch_add(1, std::memory_order_relaxed); }

private:
    template <class HeaderAt, class ImagesOf>
    void Count(std::size_t count, HeaderAt& headerAt, ImagesOf& imagesOf)
    {
        Reset();
        fEnds.reserve(count);
        fHeaders.reserve(count);
        std::int32_t running = 0;
        for (std::size_t i = 1; i <= count; ++i) {
            Header* header = headerAt(i);
            running += std::max<std::int32_t>(imagesOf(header), 0);
            fEnds.push_back(running);
            fHeaders.push_back(header);
        }
    }

    // For each header in list order the position after its last image, and
    // the header.
    std::vector<std::int32_t> fEnds;
    std::vector<Header*> fHeaders;
    // The generation of the counts the positions were counted at.
    std::uint64_t fGeneration = 0;
    static inline std::atomic<std::uint64_t> sGeneration{0};
};

}  // namespace varn
