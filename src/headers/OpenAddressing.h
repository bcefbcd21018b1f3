// The slots and slot moves shared by the open-addressed tables of the
// header code (linear probing over a power-of-two slot array, with the hash
// of each entry's key kept beside it: in a parallel array, or in the same
// slot, so that a probe finds both in one cache line where two arrays cost
// two misses).  A stored hash is never 0: a slot whose hash is 0 is free,
// and a probe reads an entry only where the hashes agree (an entry array
// beside the hashes needs no clearing).  Entries whose keys hash alike
// share a home slot and stay in their order through both moves.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace varn {

// A hash fit to be stored: 0 marks a free slot, so it becomes 1.
inline std::uint32_t StorableProbeHash(std::uint32_t hash)
{
    return hash ? hash : 1u;
}

// The stored hash of a text key (Message-IDs and subjects of tens of
// bytes): eight bytes at a time, each word mixed by a multiply, then a
// final mix so that the low bits, which pick the slot, depend on every
// byte.  The hash only decides where an entry is kept, never which entry a
// lookup finds.
inline std::uint32_t ProbeHashOfText(std::string_view key)
{
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    std::uint64_t hash = 0xcbf29ce484222325ull ^ (std::uint64_t(key.size()) * kMultiplier);
    const char* at = key.data();
    std::size_t left = key.size();
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, left);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return StorableProbeHash(std::uint32_t(hash));
}

// Empties the slot hole, moving later entries of its run back where their
// home slot allows, so that every entry stays reachable from its home.
template <typename Entry>
void EraseProbedSlot(Entry** table, std::uint32_t* hashes, std::uint32_t mask, std::uint32_t hole)
{
    for (std::uint32_t next = (hole + 1) & mask; hashes[next]; next = (next + 1) & mask) {
        const std::uint32_t home = hashes[next] & mask;
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            table[hole] = table[next];
            hashes[hole] = hashes[next];
            hole = next;
        }
    }
    table[hole] = nullptr;
    hashes[hole] = 0;
}

// Moves every entry of the old slots into the new (larger) slots, whose
// hashes are all 0, in probe order from just after a free old slot so that
// no run is split where it wraps around.  The stored hashes spare reading
// any key.
template <typename Entry>
void MoveProbedSlots(Entry* const* oldSlots, const std::uint32_t* oldHashes, std::uint32_t oldMask, Entry** table,
                     std::uint32_t* hashes, std::uint32_t mask)
{
    std::uint32_t start = 0;
    while (oldHashes[start])
        ++start;
    for (std::uint64_t i = 1; i <= std::uint64_t(oldMask) + 1; ++i) {
        const std::uint32_t old = std::uint32_t((start + i) & oldMask);
        if (const std::uint32_t hash = oldHashes[old]) {
            std::uint32_t slot = hash & mask;
            while (hashes[slot])
                slot = (slot + 1) & mask;
            table[slot] = oldSlots[old];
            hashes[slot] = hash;
        }
    }
}

// Fetches the cache line at address for a write that follows soon, claimed
// for writing (prefetchw): a line another processor wrote or read last then
// comes over once, ready to be written, rather than first shared and then
// claimed again by the write.  An asm statement rather than
// __builtin_prefetch: the builtin compiles to a read prefetch on a target
// without the write prefetch, and GCC 12 silently drops it in some inlined
// forms (a prefetch of &table[slot] behind a test of table, among others);
// a prefetch that is not there costs a whole miss.  Processors without the
// write prefetch run the instruction as a no-op.
inline void PrefetchForWrite(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}

// A slot: the hash its entry was filed under (0: free) and the entry,
// twelve bytes without padding.
template <typename Entry>
struct __attribute__((packed)) HashedSlot {
    std::uint32_t hash;
    Entry* entry;
};
static_assert(sizeof(HashedSlot<void>) == 12);

// Enters entry of hash (not 0) in a table with room for it.  The new entry
// takes the place of the newest entry of its hash, which moves on to the
// next one's place, and so on: along the probe sequence entries of one hash,
// and so those of one key, stay newest first.  Only hashes are compared, no
// key is read.
template <typename Entry>
void InsertNewestFirst(HashedSlot<Entry>* table, std::uint32_t mask, std::uint32_t hash, Entry* entry)
{
    std::uint32_t slot = hash & mask;
    Entry* carried = entry;
    for (; table[slot].hash; slot = (slot + 1) & mask)
        if (table[slot].hash == hash) {
            Entry* older = table[slot].entry;
            table[slot].entry = carried;
            carried = older;
        }
    table[slot].hash = hash;
    table[slot].entry = carried;
}

// Empties the slot hole, moving later entries of its run back where their
// home slot allows, so that every entry stays reachable from its home.
template <typename Entry>
void EraseHashedSlot(HashedSlot<Entry>* table, std::uint32_t mask, std::uint32_t hole)
{
    for (std::uint32_t next = (hole + 1) & mask; table[next].hash; next = (next + 1) & mask) {
        const std::uint32_t home = table[next].hash & mask;
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            table[hole].hash = table[next].hash;
            table[hole].entry = table[next].entry;
            hole = next;
        }
    }
    table[hole].hash = 0;
    table[hole].entry = nullptr;
}

// Moves every entry of the old slots into the new (larger) slots, all
// free, in probe order from just after a free old slot so that no run is
// split where it wraps around.  The stored hashes spare reading any key.
template <typename Entry>
void MoveHashedSlots(const HashedSlot<Entry>* oldSlots, std::uint32_t oldMask, HashedSlot<Entry>* table,
                     std::uint32_t mask)
{
    std::uint32_t start = 0;
    while (oldSlots[start].hash)
        ++start;
    for (std::uint64_t i = 1; i <= std::uint64_t(oldMask) + 1; ++i) {
        const std::uint32_t old = std::uint32_t((start + i) & oldMask);
        if (const std::uint32_t hash = oldSlots[old].hash) {
            std::uint32_t slot = hash & mask;
            while (table[slot].hash)
                slot = (slot + 1) & mask;
            table[slot].hash = hash;
            table[slot].entry = oldSlots[old].entry;
        }
    }
}

}  // namespace varn
