/*
 * Gives each distinct combination of fields in a list a number that its headers can hold.
 * ShareFields first asks the calling thread's own cache through Find; only on a miss does it take
 * the pool lock and call Share, which looks in the map or appends to the chunks. Share then
 * remembers the answer, so that thread's next request can skip the lock.
 */
#include "headers/HeaderSharedFields.h"

#include "foundation/ThreadOwn.h"
#include "headers/CArticleHeaderList.h"

#include <array>
#include <new>

namespace varn {

namespace {

// Every table and every cleared table gets a generation of its own, so that
// a thread's cache never answers for another table at the same address.
std::atomic<std::uint64_t> gSharedFieldsGenerations{1};

// The numbers a thread shared lately, by the combination's hash.
struct SharedFieldsCacheEntry {
    std::uint64_t generation = 0;
    HeaderSharedFields fields;
    std::uint32_t number = 0;
};
constexpr std::size_t kSharedFieldsCacheSize = 256;
using SharedFieldsCache = std::array<SharedFieldsCacheEntry, kSharedFieldsCacheSize>;

}  // namespace

std::size_t HeaderSharedFieldsTable::FieldsHash::operator()(const HeaderSharedFields& fields) const
{
    // Hashes the addresses of the texts, as the comparison does: equal texts at two addresses are
    // two combinations.
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(fields.from) * 0x9E3779B97F4A7C15ull;
    h ^= reinterpret_cast<std::uintptr_t>(fields.xref) * 0xC2B2AE3D27D4EB4Full;
    h ^= (std::uint64_t(std::uint32_t(fields.groupID)) << 32 | std::uint32_t(fields.setID)) * 0x165667B19E3779F9ull;
    return std::size_t(h ^ (h >> 29));
}

HeaderSharedFieldsTable::HeaderSharedFieldsTable()
    : fGeneration(gSharedFieldsGenerations.fetch_add(1, std::memory_order_relaxed))
{
    fChunks[0].store(new HeaderSharedFields[kFirstChunkSize](), std::memory_order_release);
}

HeaderSharedFieldsTable::~HeaderSharedFieldsTable()
{
    for (auto& chunk : fChunks)
        delete[] chunk.load(std::memory_order_relaxed);
}

std::uint32_t HeaderSharedFieldsTable::Find(const HeaderSharedFields& fields) const
{
    const SharedFieldsCacheEntry& entry =
        ThreadOwn<SharedFieldsCache>()[FieldsHash()(fields) % kSharedFieldsCacheSize];
    // A slot holds one combination, so a colliding one overwrites it and the older one misses. An
    // unused slot has generation 0, which no table gets because the counter starts at 1.
    return entry.generation == fGeneration && entry.fields == fields ? entry.number : 0;
}

void HeaderSharedFieldsTable::Remember(const HeaderSharedFields& fields, std::uint32_t number) const
{
    SharedFieldsCacheEntry& entry = ThreadOwn<SharedFieldsCache>()[FieldsHash()(fields) % kSharedFieldsCacheSize];
    entry.generation = fGeneration;
    entry.fields = fields;
    entry.number = number;
}

std::uint32_t HeaderSharedFieldsTable::Share(const HeaderSharedFields& fields)
{
    if (fields == HeaderSharedFields())
        return 0;
    if (auto found = fNumbers.find(fields); found != fNumbers.end()) {
        Remember(fields, found->second);
        return found->second;
    }
    // Stops before the count wraps to 0, the number of the empty combination.
    if (fCount == UINT32_MAX)
        throw std::bad_alloc();
    const std::uint32_t number = fCount;
    // Number 1 gives position 257, so chunk 0, index 1; number 256 gives position 512, so chunk 1,
    // index 0.
    const std::uint64_t position = std::uint64_t(number) + kFirstChunkSize;
    const unsigned chunk = unsigned(std::bit_width(position)) - 1 - kFirstChunkBits;
    HeaderSharedFields* entries = fChunks[chunk].load(std::memory_order_relaxed);
    if (!entries) {
        entries = new HeaderSharedFields[kFirstChunkSize << chunk]();
        fChunks[chunk].store(entries, std::memory_order_release);
    }
    // The count rises only after the map took the entry; if emplace throws, the next new
    // combination reuses this place.
    entries[position - (kFirstChunkSize << chunk)] = fields;
    fNumbers.emplace(fields, number);
    ++fCount;
    Remember(fields, number);
    return number;
}

void HeaderSharedFieldsTable::Clear()
{
    fNumbers.clear();
    fCount = 1;
    // The chunks stay allocated and numbers start again at 1, so the new generation must make the
    // threads' cached numbers miss.
    fGeneration = gSharedFieldsGenerations.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t CArticleHeaderList::ShareFields(const HeaderSharedFields& fields)
{
    if (fields == HeaderSharedFields())
        return 0;
    if (const std::uint32_t known = fSharedFields.Find(fields))
        return known;
    PoolLock lock(*this);
    return fSharedFields.Share(fields);
}

}  // namespace varn
