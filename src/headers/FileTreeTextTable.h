// The file tree's shared series texts by their contents: one slot per
// text in an open-addressed array (linear probing, at most half full), so
// that entering a text and taking it out again allocates nothing.  A tree
// founds a series for every obfuscated file and merges most away at the
// next consolidation: their unique texts come and go by the hundred
// thousand, where a node-based map would allocate and free a node for each.
// The table does not own the texts; it is guarded by the tree's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace varn {

class FileTreeTextTable {
public:
    // The text entered with these contents, or null.
    char* Find(std::string_view text) const
    {
        if (fCount == 0)
            return nullptr;
        const std::uint32_t hash = Hash(text);
        for (std::size_t at = hash & fMask;; at = (at + 1) & fMask) {
            const Slot& slot = fSlots[at];
            if (!slot.text)
                return nullptr;
            if (slot.hash == hash && slot.size == text.size() && std::memcmp(slot.text, text.data(), text.size()) == 0)
                return slot.text;
        }
    }

    // Enters a text whose contents no entered text has (text.data() is the
    // copy kept).  Throws std::bad_alloc when the table cannot grow; the
    // table is then as before.
    void Insert(std::string_view text)
    {
        if ((fCount + 1) * 2 > fSlots.size())
            Grow();
        Place(Slot{const_cast<char*>(text.data()), Hash(text), std::uint32_t(text.size())});
        ++fCount;
    }

    // Takes out the entered text at this address (its contents given), and
    // answers whether it was there.
    bool Erase(std::string_view text)
    {
        if (fCount == 0)
            return false;
        const std::uint32_t hash = Hash(text);
        std::size_t at = hash & fMask;
        for (;; at = (at + 1) & fMask) {
            const Slot& slot = fSlots[at];
            if (!slot.text)
                return false;
            if (slot.text == text.data())
                break;
        }
        // The slots after it that probed past it move back, so that no
        // search stops at the hole before reaching them.
        std::size_t hole = at;
        for (std::size_t next = (hole + 1) & fMask; fSlots[next].text; next = (next + 1) & fMask) {
            const std::size_t home = fSlots[next].hash & fMask;
            // The slot may move into the hole when its home is not within
            // (hole, next], cyclically.
            const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
            if (!stays) {
                fSlots[hole] = fSlots[next];
                hole = next;
            }
        }
        fSlots[hole] = Slot();
        --fCount;
        return true;
    }

    void Clear()
    {
        fSlots = std::vector<Slot>();
        fMask = 0;
        fCount = 0;
    }

    std::size_t Size() const { return fCount; }

private:
    struct Slot {
        char* text = nullptr;
        std::uint32_t hash = 0;
        std::uint32_t size = 0;
    };

    static std::uint32_t Hash(std::string_view text)
    {
        const std::uint64_t hash = std::hash<std::string_view>()(text);
        return std::uint32_t(hash ^ (hash >> 32));
    }

    void Place(const Slot& entry)
    {
        std::size_t at = entry.hash & fMask;
        while (fSlots[at].text)
            at = (at + 1) & fMask;
        fSlots[at] = entry;
    }

    void Grow()
    {
        std::vector<Slot> grown(fSlots.empty() ? 64 : fSlots.size() * 2);
        grown.swap(fSlots);
        fMask = fSlots.size() - 1;
        for (const Slot& slot : grown)
            if (slot.text)
                Place(slot);
    }

    std::vector<Slot> fSlots;
    std::size_t fMask = 0;
    std::size_t fCount = 0;
};

}  // namespace varn
