// The file tree's search indexes: the roots under each 64-bit key (a key
// is already a hash of what the roots share).  One open-addressed table of
// slots, so that indexing a root makes no allocation while its key has no
// other root: most keys have one.  A key's first root is kept in its slot;
// a second one brings a set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace varn {

template <class Root>
class FileTreeKeyIndex {
public:
    // Adds the root under the key (once).
    void Add(std::uint64_t key, Root* root)
    {
        if ((fUsed + 1) * 2 > fSlots.size())
            Grow();
        Slot& slot = fSlots[Find(key)];
        if (!slot.Used()) {
            slot.key = key;
            slot.one = root;
            ++fUsed;
            return;
        }
        if (slot.one == root || (slot.more && slot.more->count(root)))
            return;
        if (!slot.one) {
            slot.one = root;
            return;
        }
        if (!slot.more)
            slot.more = std::make_unique<std::unordered_set<Root*>>();
        slot.more->insert(root);
    }

    void Remove(std::uint64_t key, Root* root)
    {
        if (fSlots.empty())
            return;
        std::size_t at = Find(key);
        Slot& slot = fSlots[at];
        if (!slot.Used())
            return;
        if (slot.one == root)
            slot.one = nullptr;
        else if (slot.more)
            slot.more->erase(root);
        if (slot.one || (slot.more && !slot.more->empty()))
            return;
        slot.more.reset();
        --fUsed;
        // Backward shift: later slots of the probe run move into the gap
        // unless they already sit at or after their home.
        const std::size_t mask = fSlots.size() - 1;
        for (std::size_t next = (at + 1) & mask; fSlots[next].Used(); next = (next + 1) & mask) {
            const std::size_t home = Home(fSlots[next].key);
            if (((next - home) & mask) >= ((next - at) & mask)) {
                fSlots[at] = std::move(fSlots[next]);
                fSlots[next] = Slot();
                at = next;
            }
        }
    }

    void Gather(std::uint64_t key, std::vector<Root*>& out) const
    {
        if (fSlots.empty())
            return;
        const Slot& slot = fSlots[Find(key)];
        if (!slot.Used())
            return;
        if (slot.one)
            out.push_back(slot.one);
        if (slot.more)
            out.insert(out.end(), slot.more->begin(), slot.more->end());
    }

    void Clear()
    {
        fSlots.clear();
        fSlots.shrink_to_fit();
        fUsed = 0;
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        Root* one = nullptr;
        std::unique_ptr<std::unordered_set<Root*>> more;
        bool Used() const { return one || more; }
    };

    std::size_t Home(std::uint64_t key) const
    {
        return std::size_t((key * 0x9E3779B97F4A7C15ull) >> fShift);
    }
    // The slot of the key, or the empty slot where it would go.
    std::size_t Find(std::uint64_t key) const
    {
        const std::size_t mask = fSlots.size() - 1;
        std::size_t at = Home(key);
        while (fSlots[at].Used() && fSlots[at].key != key)
            at = (at + 1) & mask;
        return at;
    }
    void Grow()
    {
        std::vector<Slot> old = std::move(fSlots);
        const std::size_t size = old.empty() ? 64 : old.size() * 2;
        fSlots = std::vector<Slot>(size);
        fShift = 64;
        for (std::size_t s = size; s > 1; s >>= 1)
            --fShift;
        for (Slot& slot : old)
            if (slot.Used())
                fSlots[Find(slot.key)] = std::move(slot);
    }

    std::vector<Slot> fSlots;
    std::size_t fUsed = 0;
    unsigned fShift = 64;
};

}  // namespace varn
