// What many headers of a list have in common: the sender, the Xref text
// (for most headers only its part before the article number), and the
// group and set IDs.  A list keeps each distinct combination once; a header
// keeps only its 32-bit number.  In a binaries group a few hundred posters
// post millions of segments to one group: 24 bytes a header become 4.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace varn {

struct HeaderSharedFields {
    // Both texts belong to the list: shared copies or a header's own copy
    // (the header's marks say which).
    char* from = nullptr;
    char* xref = nullptr;
    std::int32_t groupID = 0;
    std::int32_t setID = 0;

    bool operator==(const HeaderSharedFields&) const = default;
};

// The combinations of one list, by number; number 0 is the empty one.
// Reading needs no lock: a combination is written before its number is
// handed out and never changes, and the chunks never move.  Share is called
// under the owner's pool mutex; Find may be called without it.
class HeaderSharedFieldsTable {
public:
    HeaderSharedFieldsTable();
    ~HeaderSharedFieldsTable();
    HeaderSharedFieldsTable(const HeaderSharedFieldsTable&) = delete;
    HeaderSharedFieldsTable& operator=(const HeaderSharedFieldsTable&) = delete;

    const HeaderSharedFields& At(std::uint32_t number) const
    {
        // Chunk k holds 2^(k + kFirstChunkBits) combinations.
        const std::uint64_t position = std::uint64_t(number) + kFirstChunkSize;
        const unsigned chunk = unsigned(std::bit_width(position)) - 1 - kFirstChunkBits;
        return fChunks[chunk].load(std::memory_order_acquire)[position - (kFirstChunkSize << chunk)];
    }
    // The number of the combination when this thread has shared it lately
    // (no lock taken); 0 when not known.
    std::uint32_t Find(const HeaderSharedFields& fields) const;
    // The number of the combination, added when it is new.
    std::uint32_t Share(const HeaderSharedFields& fields);
    // Forgets every combination but the empty one (no header may be left
    // that holds a number).
    void Clear();
    // Combinations kept, the empty one included.
    std::size_t Count() const { return fCount; }

private:
    static constexpr unsigned kFirstChunkBits = 8;
    static constexpr std::uint64_t kFirstChunkSize = std::uint64_t(1) << kFirstChunkBits;
    static constexpr unsigned kChunkCount = 33 - kFirstChunkBits;

    struct FieldsHash {
        std::size_t operator()(const HeaderSharedFields& fields) const;
    };
    void Remember(const HeaderSharedFields& fields, std::uint32_t number) const;

    std::atomic<HeaderSharedFields*> fChunks[kChunkCount] = {};
    std::uint32_t fCount = 1;
    std::unordered_map<HeaderSharedFields, std::uint32_t, FieldsHash> fNumbers;
    // Tells the tables apart in the threads' caches of recent numbers,
    // changed by Clear.
    std::uint64_t fGeneration;
};

}  // namespace varn
