// The two lookup tables of a header list: headers by Message-ID and headers
// by part-stripped subject (the subject of a multi-part post without its
// part indicator).  Among equal keys a lookup answers the newest header
// first.  The tables are open-addressed (linear probing) and keep each
// key's hash beside its header in one slot, so growing never reads a key
// again, a probe finds hash and header in one cache line and a lookup
// compares keys only where the hashes agree; equal keys lie along their
// probe sequence newest first.
//
// An added header is placed a few additions later: Add keeps it with its
// hash in a short queue and fetches its home slot into the cache, so that
// by the time the slot is written the memory has arrived (in a table of
// millions of headers nearly every home slot misses the cache).  Every
// other operation places the waiting headers first, in the order they were
// added, so the table answers and holds exactly what placing each header at
// once would give.
//
// A table has no lock of its own: the list calls it under its array mutex.
#pragma once

#include "headers/OpenAddressing.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;

class CArticleHeaderHashTable {
public:
    enum class Kind { kMessageID, kStrippedSubject };

    // The table starts with initialBuckets slots (a power of two, at least
    // 16) once CreateBuckets is called, and doubles when three quarters are
    // taken.
    CArticleHeaderHashTable(CArticleHeaderList& owner, Kind kind, std::uint32_t initialBuckets);
    ~CArticleHeaderHashTable();
    CArticleHeaderHashTable(const CArticleHeaderHashTable&) = delete;
    CArticleHeaderHashTable& operator=(const CArticleHeaderHashTable&) = delete;

    // Makes an empty table (dropping any old one).
    void CreateBuckets();
    // Drops the table.  The slots are the table's own, so returnEntries
    // (whether the list's pool stays) changes nothing.
    void FreeBuckets(bool returnEntries);
    bool HasBuckets() const { return fSlots != nullptr; }
    // The headers entered, those still waiting to be placed included.
    std::size_t Count() const { return fCount + fWaitingCount; }
    std::uint32_t BucketCount() const { return fSlotCount; }

    // The key of a header in this table (empty: the header has none and is
    // never entered).
    std::string_view KeyOf(const CArticleHeader* header) const;

    // Grows the table so that count more headers fit without growing
    // again (nothing while the table is not made).
    void Reserve(std::size_t count);
    // For a table that may stay nearly empty through a large batch: the
    // room for count more headers is made only once the table has to grow
    // and already holds a sixty-fourth of them; until then it grows as
    // usual.
    void ReserveOnGrowth(std::size_t count);

    // Enters the header before the older headers of its key; a header
    // without a key is not entered.
    void Add(CArticleHeader* header);
    // The hash Add files the header under (that of its key, as
    // ProbeHashOfText gives it), or 0 when Add would not enter it.
    std::uint32_t HashFor(const CArticleHeader* header) const;
    // Fetches the home slot of the hash into the cache, so that an Add a
    // little later finds it there (nothing for 0 or before the table is
    // made).
    void Prefetch(std::uint32_t hash) const
    {
        if (hash && fSlots)
            PrefetchForWrite(&fSlots[hash & fMask]);
    }
    // Add with the hash HashFor answered for the header.
    void AddHashed(CArticleHeader* header, std::uint32_t hash);
    // Places the headers still waiting (see the class comment); every
    // operation that changes the slots, or reads them without asking the
    // waiting headers too, calls it first.
    void PlaceWaiting() const
    {
        if (fWaitingCount)
            const_cast<CArticleHeaderHashTable*>(this)->PlaceWaitingNow();
    }
    // Enters headers as Add does, one after the other: the hashes of the
    // whole batch first, with their home slots fetched into the cache, so
    // that the entering waits for memory once rather than per header.
    void AddBatch(CArticleHeader* const* headers, std::size_t count);
    // The hash AddBatch files the header under: HashFor's, but 0 (not
    // entered) for a header whose key is empty.  A pure function of the
    // header, so another thread may ask it for a header it alone holds.
    std::uint32_t BatchHashFor(const CArticleHeader* header) const;
    // AddBatch with the hashes BatchHashFor answered for the headers (0: the
    // header is not entered): no key is read, so headers whose keys another
    // thread hashed enter without their texts coming into this thread's
    // cache.
    void AddHashedBatch(CArticleHeader* const* headers, const std::uint32_t* hashes, std::size_t count);
    // Removes the header's slot; false when it was not in the table.
    bool Remove(CArticleHeader* header);

    // The newest header whose Message-ID equals the text.
    CArticleHeader* FindMessageID(std::string_view messageID) const;
    // The newest header with the part count whose stripped subject equals the
    // text (case-sensitive).  subjectHeld, when given, tells whether any
    // header of the table has that stripped subject, whatever its part count.
    CArticleHeader* FindStrippedSubject(std::string_view subject, std::int16_t partCount,
                                        bool* subjectHeld = nullptr) const;
    // Calls fn for every header whose key equals key, newest first, until
    // fn answers true.
    template <typename Fn>
    CArticleHeader* FindIf(std::string_view key, Fn fn) const
    {
        if (!fSlots)
            return nullptr;
        const std::uint32_t hash = HashOf(key);
        // The headers still waiting are newer than every placed one: they
        // are asked first, newest first, and stay waiting, so that a lookup
        // between additions (the multi-part merge looks up every segment)
        // does not make each addition wait for its slot.
        for (std::uint32_t i = fWaitingCount; i-- > 0;) {
            const Waiting& waiting = fWaiting[(fWaitingFirst + i) % kWaitingDepth];
            if (waiting.hash == hash && KeyOf(waiting.header) == key && fn(waiting.header))
                return waiting.header;
        }
        for (std::uint32_t slot = hash & fMask; fSlots[slot].hash; slot = (slot + 1) & fMask)
            if (fSlots[slot].hash == hash && KeyOf(fSlots[slot].entry) == key && fn(fSlots[slot].entry))
                return fSlots[slot].entry;
        return nullptr;
    }

private:
    static std::uint32_t HashOf(std::string_view key) { return ProbeHashOfText(key); }
    // Enters the header at its place now (a table with slots, hash not 0).
    void PlaceNow(CArticleHeader* header, std::uint32_t hash);
    void PlaceWaitingNow();
    void Allocate(std::uint32_t slotCount);
    void Release();
    // Puts a header at the first free slot of its probe sequence.
    void Place(CArticleHeader* header, std::uint32_t hash);
    void Grow();
    // Moves every header into a table of slotCount slots (a power of two
    // larger than the current one).
    void Resize(std::uint32_t slotCount);
    // Empties the slot, moving later slots of the run back so that every
    // header stays reachable from its home slot.
    void EraseSlot(std::uint32_t slot);
    bool EraseFrom(std::uint32_t first, std::uint32_t hash, CArticleHeader* header, bool anyHash);

    CArticleHeaderList& fOwner;
    Kind fKind;
    std::uint32_t fInitialSlots;
    std::uint32_t fSlotCount = 0;
    std::uint32_t fMask = 0;
    // The headers and the hashes of their keys by slot (hash 0: the slot
    // is free).
    HashedSlot<CArticleHeader>* fSlots = nullptr;
    std::size_t fCount = 0;
    // Headers added but not yet placed, oldest at fWaitingFirst, with the
    // hashes they go under (a ring of kWaitingDepth).
    static constexpr std::uint32_t kWaitingDepth = 8;
    struct Waiting {
        CArticleHeader* header;
        std::uint32_t hash;
    };
    Waiting fWaiting[kWaitingDepth] = {};
    std::uint32_t fWaitingFirst = 0;
    std::uint32_t fWaitingCount = 0;
    // The count ReserveOnGrowth made room for (0: none).
    std::size_t fPlannedCount = 0;
    // The slot count for count headers at three quarters taken.
    static std::uint32_t SlotsFor(std::size_t count);
};

}  // namespace varn
