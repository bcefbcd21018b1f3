// The file tree's shared series texts by their contents: one slot per
// text in an open-addressed array (the header code's hashed slots: linear
// probing, at most half full), so that entering a text and taking it out
// again allocates nothing.  A tree founds a series for every obfuscated
// file and merges most away at the next consolidation: their unique texts
// come and go by the hundred thousand, where a node-based map would
// allocate and free a node for each.  The texts are NUL-terminated copies;
// the table does not own them and is guarded by the tree's lock.
#pragma once

#include "headers/OpenAddressing.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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
        const std::uint32_t hash = ProbeHashOfText(text);
        for (std::uint32_t at = hash & fMask; fSlots[at].hash; at = (at + 1) & fMask) {
            char* entered = fSlots[at].entry;
            if (fSlots[at].hash == hash && strnlen(entered, text.size() + 1) == text.size() &&
                std::memcmp(entered, text.data(), text.size()) == 0)
                return entered;
        }
        return nullptr;
    }

    // Enters a text whose contents no entered text has (text.data() is the
    // copy kept, followed by a NUL).  Throws std::bad_alloc when the table
    // cannot grow; the table is then as before.
    void Insert(std::string_view text)
    {
        if ((fCount + 1) * 2 > fSlots.size())
            Grow();
        const std::uint32_t hash = ProbeHashOfText(text);
        std::uint32_t at = hash & fMask;
        while (fSlots[at].hash)
            at = (at + 1) & fMask;
        fSlots[at].hash = hash;
        fSlots[at].entry = const_cast<char*>(text.data());
        ++fCount;
    }

    // Takes out the entered text at this address (its contents given), and
    // answers whether it was there.
    bool Erase(std::string_view text)
    {
        if (fCount == 0)
            return false;
        const std::uint32_t hash = ProbeHashOfText(text);
        for (std::uint32_t at = hash & fMask; fSlots[at].hash; at = (at + 1) & fMask)
            if (fSlots[at].entry == text.data()) {
                EraseHashedSlot(fSlots.data(), fMask, at);
                --fCount;
                return true;
            }
        return false;
    }

    void Clear()
    {
        fSlots = std::vector<HashedSlot<char>>();
        fMask = 0;
        fCount = 0;
    }

    std::size_t Size() const { return fCount; }

private:
    void Grow()
    {
        std::vector<HashedSlot<char>> grown(fSlots.empty() ? 64 : fSlots.size() * 2, HashedSlot<char>{0, nullptr});
        const std::uint32_t mask = std::uint32_t(grown.size() - 1);
        if (!fSlots.empty())
            MoveHashedSlots(fSlots.data(), fMask, grown.data(), mask);
        fSlots.swap(grown);
        fMask = mask;
    }

    std::vector<HashedSlot<char>> fSlots;
    std::uint32_t fMask = 0;
    std::size_t fCount = 0;
};

}  // namespace varn
