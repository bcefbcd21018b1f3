// The file tree's search indexes: the roots under each 64-bit key (a key
// is already a hash of what the roots share).  One open-addressed table of
// slots, so that indexing a root makes no allocation while its key has no
// other root: most keys have one.  A key's first root is kept in its slot;
// a second one brings a set of its own, itself an open-addressed table of
// pointers (a key may gather thousands of roots, as one poster's
// obfuscated posts under one first word do, and a node per root would
// cost an allocation each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varn {

class CFileTreeEntry;

// The ordered name indexes of the file tree.  A root keeps where it lies in
// them (CFileTreeEntry's series fields), so that unlisting it takes no
// search.
struct FileTreeNameKey {
    std::uint64_t author;
    std::string_view name;
    const CFileTreeEntry* root;
    bool operator<(const FileTreeNameKey& other) const;
};
using FileTreeNameSet = std::set<FileTreeNameKey>;

// The roots of one name in root order (the order when they were indexed:
// the tree fills the groups again when it renumbers its roots).  A root
// that leaves empties its place; the places are closed up when more than
// half are empty.
struct FileTreeNameGroup {
    std::vector<CFileTreeEntry*> roots;
    std::size_t live = 0;
    // No root lies before this place.
    std::size_t first = 0;
};
// The groups by name, in name order: one entry for each name however many
// roots bear it.
using FileTreeNameGroups = std::map<std::string_view, FileTreeNameGroup>;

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
        if (slot.one == root || (slot.more && slot.more->Contains(root)))
            return;
        if (!slot.one) {
            slot.one = root;
            return;
        }
        if (!slot.more)
            slot.more = std::make_unique<RootSet>();
        slot.more->Insert(root);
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
            slot.more->Erase(root);
        if (slot.one || (slot.more && !slot.more->Empty()))
            return;
        slot.more.reset();
        Close(at);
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
            slot.more->AppendTo(out);
    }

    // Moves the roots under the key to out and forgets the key.
    void Take(std::uint64_t key, std::vector<Root*>& out)
    {
        if (fUsed == 0)
            return;
        const std::size_t at = Find(key);
        if (!fSlots[at].Used())
            return;
        Gather(key, out);
        fSlots[at].one = nullptr;
        fSlots[at].more.reset();
        Close(at);
    }

    bool Empty() const { return fUsed == 0; }

    // The number of roots under the key.
    std::size_t Count(std::uint64_t key) const
    {
        if (fUsed == 0)
            return 0;
        const Slot& slot = fSlots[Find(key)];
        return (slot.one ? 1 : 0) + (slot.more ? slot.more->Size() : 0);
    }

    void Clear()
    {
        fSlots.clear();
        fSlots.shrink_to_fit();
        fUsed = 0;
    }

private:
    // A set of roots: linear probing over a power-of-two table of
    // pointers, kept at most half full, emptied slots closed by shifting
    // back (no tombstones).
    class RootSet {
    public:
        bool Contains(Root* root) const
        {
            if (fCells.empty())
                return false;
            for (std::size_t at = Home(root);; at = (at + 1) & (fCells.size() - 1)) {
                if (fCells[at] == root)
                    return true;
                if (!fCells[at])
                    return false;
            }
        }
        void Insert(Root* root)
        {
            if ((fCount + 1) * 2 > fCells.size())
                Rehash(fCells.empty() ? 4 : fCells.size() * 2);
            std::size_t at = Home(root);
            while (fCells[at] && fCells[at] != root)
                at = (at + 1) & (fCells.size() - 1);
            if (!fCells[at]) {
                fCells[at] = root;
                ++fCount;
            }
        }
        void Erase(Root* root)
        {
            if (fCells.empty())
                return;
            const std::size_t mask = fCells.size() - 1;
            std::size_t at = Home(root);
            while (fCells[at] != root) {
                if (!fCells[at])
                    return;
                at = (at + 1) & mask;
            }
            fCells[at] = nullptr;
            --fCount;
            for (std::size_t next = (at + 1) & mask; fCells[next]; next = (next + 1) & mask) {
                const std::size_t home = Home(fCells[next]);
                if (((next - home) & mask) >= ((next - at) & mask)) {
                    fCells[at] = fCells[next];
                    fCells[next] = nullptr;
                    at = next;
                }
            }
            // A key emptied by a consolidation gives its room back.
            if (fCount == 0)
                fCells = std::vector<Root*>();
            else if (fCells.size() > 64 && fCount * 8 < fCells.size())
                Rehash(fCells.size() / 4);
        }
        bool Empty() const { return fCount == 0; }
        std::size_t Size() const { return fCount; }
        void AppendTo(std::vector<Root*>& out) const
        {
            for (Root* root : fCells)
                if (root)
                    out.push_back(root);
        }

    private:
        std::size_t Home(Root* root) const
        {
            const auto bits = std::uint64_t(reinterpret_cast<std::uintptr_t>(root));
            return std::size_t((bits * 0x9E3779B97F4A7C15ull) >> 32) & (fCells.size() - 1);
        }
        void Rehash(std::size_t size)
        {
            std::vector<Root*> old = std::move(fCells);
            fCells = std::vector<Root*>(size, nullptr);
            for (Root* root : old)
                if (root) {
                    std::size_t at = Home(root);
                    while (fCells[at])
                        at = (at + 1) & (size - 1);
                    fCells[at] = root;
                }
        }

        std::vector<Root*> fCells;
        std::size_t fCount = 0;
    };

    struct Slot {
        std::uint64_t key = 0;
        Root* one = nullptr;
        std::unique_ptr<RootSet> more;
        bool Used() const { return one || more; }
    };

    std::size_t Home(std::uint64_t key) const
    {
        return std::size_t((key * 0x9E3779B97F4A7C15ull) >> fShift);
    }
    // Gives back the emptied slot at: later slots of the probe run move
    // into the gap unless they already sit at or after their home
    // (backward shift).
    void Close(std::size_t at)
    {
        --fUsed;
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

// The roots waiting under each key, in the order they came.  A root keeps
// the place Add answers, so that it leaves by emptying that place: no
// search and no hashing of the root, and the work of a root that comes and
// goes before its key is read (a series per obfuscated file, founded and
// merged away by the thousand) is one append and one store.  A key's
// places are closed up when more than half of them are empty; its empty
// places at the end are given back at once.
template <class Root>
class FileTreeKeyLog {
public:
    // Adds the root under the key; answers its place.
    std::uint32_t Add(std::uint64_t key, Root* root)
    {
        Group& group = fGroups[key];
        group.roots.push_back(root);
        ++group.live;
        ++fLive;
        return std::uint32_t(group.roots.size() - 1);
    }

    // Takes the root out of its place under the key (nothing when it is
    // not there).  moved(root, place) is told the new place of every root
    // that moves when the places are closed up.
    template <class Moved>
    void Remove(std::uint64_t key, std::uint32_t place, Root* root, Moved&& moved)
    {
        const auto found = fGroups.find(key);
        if (found == fGroups.end())
            return;
        Group& group = found->second;
        if (place >= group.roots.size() || group.roots[place] != root)
            return;
        group.roots[place] = nullptr;
        --fLive;
        if (--group.live == 0) {
            fGroups.erase(found);
            return;
        }
        while (!group.roots.back())
            group.roots.pop_back();
        if (group.roots.size() > 16 && group.live * 2 < group.roots.size()) {
            std::size_t kept = 0;
            for (std::size_t at = 0; at < group.roots.size(); ++at)
                if (Root* other = group.roots[at]) {
                    if (at != kept)
                        moved(other, std::uint32_t(kept));
                    group.roots[kept++] = other;
                }
            group.roots.resize(kept);
        }
    }

    // Appends the roots under the key to out, in the order they came.
    void Gather(std::uint64_t key, std::vector<Root*>& out) const
    {
        const auto found = fGroups.find(key);
        if (found == fGroups.end())
            return;
        for (Root* root : found->second.roots)
            if (root)
                out.push_back(root);
    }

    // Appends the roots under the key to out, in the order they came, and
    // answers how many times they were read so before (since the key's
    // roots were last taken).
    std::size_t Read(std::uint64_t key, std::vector<Root*>& out)
    {
        const auto found = fGroups.find(key);
        if (found == fGroups.end())
            return 0;
        Group& group = found->second;
        for (Root* root : group.roots)
            if (root)
                out.push_back(root);
        return group.reads++;
    }

    // Moves the roots under the key to out.  The emptied key keeps a
    // little room for the roots that come next (a key read often has few
    // roots at each reading) until a removal empties it again.
    void Take(std::uint64_t key, std::vector<Root*>& out)
    {
        const auto found = fGroups.find(key);
        if (found == fGroups.end())
            return;
        Group& group = found->second;
        for (Root* root : group.roots)
            if (root)
                out.push_back(root);
        fLive -= group.live;
        group.live = 0;
        group.reads = 0;
        if (group.roots.capacity() > 64)
            group.roots = std::vector<Root*>();
        else
            group.roots.clear();
    }

    // The number of roots under the key.
    std::size_t Count(std::uint64_t key) const
    {
        if (fGroups.empty())
            return 0;
        const auto found = fGroups.find(key);
        return found == fGroups.end() ? 0 : found->second.live;
    }

    bool Empty() const { return fLive == 0; }

    void Clear()
    {
        fGroups = std::unordered_map<std::uint64_t, Group>();
        fLive = 0;
    }

private:
    struct Group {
        std::vector<Root*> roots;
        std::size_t live = 0;
        // The readings since the roots were last taken.
        std::size_t reads = 0;
    };
    std::unordered_map<std::uint64_t, Group> fGroups;
    // The roots under every key.
    std::size_t fLive = 0;
};

}  // namespace varn
