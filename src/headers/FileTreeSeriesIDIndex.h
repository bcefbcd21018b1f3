// The file tree's index of its series by series ID, which loaded headers
// rejoin their series by.  IDs are handed out one after the other: those
// within a few times the number of series listed are kept by position (a
// pointer each), in chunks of positions that never move, so that growing
// copies nothing; a far one (a sparse or damaged record's) is kept by hash
// until the positions grow to reach it.
//
// The index holds no lock of its own: the tree's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace varn {

template <class Root>
class FileTreeSeriesIDIndex {
public:
    // The positions come in chunks of this many.
    static constexpr unsigned kChunkBits = 12;
    static constexpr std::size_t kChunk = std::size_t(1) << kChunkBits;

    // Lists root under id; a root listed under the same id before is
    // replaced.
    void List(std::int32_t id, Root* root)
    {
        ++fListed;
        const std::size_t dense = fChunks.size() << kChunkBits;
        if (id >= 0 && std::size_t(id) < kChunk + 2 * (dense + fListed)) {
            if (std::size_t(id) >= dense)
                Reach(std::size_t(id));
            *Slot(id) = root;
            return;
        }
        fFar[id] = root;
    }

    // Takes root out of the index when it is the one listed under id.
    void Unlist(std::int32_t id, const Root* root)
    {
        if (Root** slot = Slot(id)) {
            if (*slot == root)
                *slot = nullptr;
            return;
        }
        auto found = fFar.find(id);
        if (found != fFar.end() && found->second == root)
            fFar.erase(found);
    }

    // The root listed under id, or null.
    Root* Find(std::int32_t id) const
    {
        if (Root** slot = Slot(id))
            return *slot;
        auto found = fFar.find(id);
        return found == fFar.end() ? nullptr : found->second;
    }

    // Forgets every root and gives back the memory.
    void Clear()
    {
        fFar.clear();
        fChunks = std::vector<std::unique_ptr<Root*[]>>();
        fListed = 0;
    }

    // The IDs kept by position (0 up to this), and the far ones kept by
    // hash.
    std::size_t PositionCount() const { return fChunks.size() << kChunkBits; }
    std::size_t FarCount() const { return fFar.size(); }

private:
    // The position of id, or null outside the chunks.
    Root** Slot(std::int32_t id) const
    {
        if (id < 0)
            return nullptr;
        const std::size_t chunk = std::size_t(id) >> kChunkBits;
        if (chunk >= fChunks.size())
            return nullptr;
        return &fChunks[chunk][std::size_t(id) & (kChunk - 1)];
    }

    // Adds chunks until the positions reach id; the far IDs they now reach
    // move to their positions.
    void Reach(std::size_t id)
    {
        while ((fChunks.size() << kChunkBits) <= id)
            fChunks.push_back(std::make_unique<Root*[]>(kChunk));
        const std::size_t reach = fChunks.size() << kChunkBits;
        for (auto it = fFar.begin(); it != fFar.end();) {
            if (it->first >= 0 && std::size_t(it->first) < reach) {
                *Slot(it->first) = it->second;
                it = fFar.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<std::unique_ptr<Root*[]>> fChunks;
    // Every listing since the last Clear, unlisted ones included.
    std::size_t fListed = 0;
    std::unordered_map<std::int32_t, Root*> fFar;
};

}  // namespace varn
