#include "headers/CArticleHeaderHashTable.h"

#include "foundation/LargeBlocks.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/OpenAddressing.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace varn {

namespace {

constexpr std::uint32_t kMinSlots = 16;

}  // namespace

std::uint32_t CArticleHeaderHashTable::HashOf(std::string_view key)
{
    return ProbeHashOfText(key);
}

CArticleHeaderHashTable::CArticleHeaderHashTable(CArticleHeaderList& owner, Kind kind,
                                                 std::uint32_t initialBuckets)
    : fOwner(owner), fKind(kind), fInitialSlots(kMinSlots)
{
    while (fInitialSlots < initialBuckets && fInitialSlots < (1u << 30))
        fInitialSlots *= 2;
}

CArticleHeaderHashTable::~CArticleHeaderHashTable()
{
    Release();
}

void CArticleHeaderHashTable::Allocate(std::uint32_t slotCount)
{
    // Only the hashes need clearing (a free slot's hash is 0); a header
    // slot is written before it is ever read.  Large tables are mapped in
    // huge pages, which come cleared and fault once per 2 MiB.
    fHeaders = static_cast<CArticleHeader**>(AllocateLargeBlock(std::size_t(slotCount) * sizeof(CArticleHeader*)));
    try {
        fHashes = static_cast<std::uint32_t*>(AllocateZeroedLargeBlock(std::size_t(slotCount) * sizeof(std::uint32_t)));
    } catch (...) {
        FreeLargeBlock(fHeaders, std::size_t(slotCount) * sizeof(CArticleHeader*));
        fHeaders = nullptr;
        throw;
    }
    fSlotCount = slotCount;
    fMask = slotCount - 1;
    fCount = 0;
}

void CArticleHeaderHashTable::Release()
{
    FreeLargeBlock(fHeaders, std::size_t(fSlotCount) * sizeof(CArticleHeader*));
    FreeLargeBlock(fHashes, std::size_t(fSlotCount) * sizeof(std::uint32_t));
    fHeaders = nullptr;
    fHashes = nullptr;
    fSlotCount = 0;
    fMask = 0;
    fCount = 0;
}

void CArticleHeaderHashTable::CreateBuckets()
{
    Release();
    Allocate(fInitialSlots);
}

void CArticleHeaderHashTable::FreeBuckets(bool)
{
    Release();
}

std::string_view CArticleHeaderHashTable::KeyOf(const CArticleHeader* header) const
{
    if (!header)
        return {};
    if (fKind == Kind::kMessageID) {
        const char* id = header->GetMessageID();
        return id ? std::string_view(id) : std::string_view();
    }
    return header->StrippedSubjectView();
}

void CArticleHeaderHashTable::Place(CArticleHeader* header, std::uint32_t hash)
{
    std::uint32_t slot = hash & fMask;
    while (fHashes[slot])
        slot = (slot + 1) & fMask;
    fHeaders[slot] = header;
    fHashes[slot] = hash;
    ++fCount;
}

void CArticleHeaderHashTable::Add(CArticleHeader* header)
{
    AddHashed(header, HashFor(header));
}

std::uint32_t CArticleHeaderHashTable::HashFor(const CArticleHeader* header) const
{
    if (!header)
        return 0;
    if (fKind == Kind::kStrippedSubject && header->GetStrippedSubjectLength() < 0)
        return 0;
    const std::string_view key = KeyOf(header);
    if (fKind == Kind::kMessageID && key.empty())
        return 0;
    return HashOf(key);
}

void CArticleHeaderHashTable::AddHashed(CArticleHeader* header, std::uint32_t hash)
{
    if (!header)
        return;
    if (!fHeaders)
        CreateBuckets();
    // A stored hash is never 0: 0 is the answer for a header not entered.
    if (hash == 0)
        return;
    if ((fCount + 1) * 4 > std::size_t(fSlotCount) * 3)
        Grow();
    // The new header takes the place of the newest header of its hash,
    // which moves to the next one's place, and so on: along the probe
    // sequence headers of one hash, and so those of one key, stay newest
    // first.  Only hashes are compared, no key is read.
    std::uint32_t slot = hash & fMask;
    CArticleHeader* carried = header;
    for (; fHashes[slot]; slot = (slot + 1) & fMask)
        if (fHashes[slot] == hash)
            std::swap(carried, fHeaders[slot]);
    fHeaders[slot] = carried;
    fHashes[slot] = hash;
    ++fCount;
}

void CArticleHeaderHashTable::AddBatch(CArticleHeader* const* headers, std::size_t count)
{
    constexpr std::size_t kBatch = 32;
    while (count > 0) {
        const std::size_t n = std::min(count, kBatch);
        if (!fHeaders)
            CreateBuckets();
        // Growing first keeps the fetched slots where the headers go.
        while ((fCount + n) * 4 > std::size_t(fSlotCount) * 3)
            Grow();
        std::uint32_t hashes[kBatch];
        for (std::size_t i = 0; i < n; ++i) {
            CArticleHeader* header = headers[i];
            std::string_view key = KeyOf(header);
            const bool entered = header && !key.empty() &&
                                 !(fKind == Kind::kStrippedSubject && header->GetStrippedSubjectLength() < 0);
            hashes[i] = entered ? HashOf(key) : 0;
            if (hashes[i]) {
                __builtin_prefetch(&fHashes[hashes[i] & fMask], 1);
                __builtin_prefetch(&fHeaders[hashes[i] & fMask], 1);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t hash = hashes[i];
            if (!hash)
                continue;
            // As in Add: equal keys stay newest first along the probe
            // sequence.
            const std::string_view key = KeyOf(headers[i]);
            std::uint32_t slot = hash & fMask;
            CArticleHeader* carried = headers[i];
            for (; fHashes[slot]; slot = (slot + 1) & fMask)
                if (fHashes[slot] == hash && KeyOf(fHeaders[slot]) == key)
                    std::swap(carried, fHeaders[slot]);
            fHeaders[slot] = carried;
            fHashes[slot] = hash;
            ++fCount;
        }
        headers += n;
        count -= n;
    }
}

void CArticleHeaderHashTable::EraseSlot(std::uint32_t hole)
{
    EraseProbedSlot(fHeaders, fHashes, fMask, hole);
    --fCount;
}

bool CArticleHeaderHashTable::Remove(CArticleHeader* header)
{
    if (!fHeaders || !header || fCount == 0)
        return false;
    std::string_view key = KeyOf(header);
    if (!key.empty()) {
        for (std::uint32_t slot = HashOf(key) & fMask; fHashes[slot]; slot = (slot + 1) & fMask) {
            if (fHeaders[slot] == header) {
                EraseSlot(slot);
                return true;
            }
        }
    }
    // The header's key changed since it was entered (or it has none now):
    // look through every slot so that none is left pointing at it.
    for (std::uint32_t slot = 0; slot < fSlotCount; ++slot) {
        if (fHashes[slot] && fHeaders[slot] == header) {
            EraseSlot(slot);
            return true;
        }
    }
    return false;
}

CArticleHeader* CArticleHeaderHashTable::FindMessageID(std::string_view messageID) const
{
    if (messageID.empty())
        return nullptr;
    return FindIf(messageID, [](CArticleHeader*) { return true; });
}

CArticleHeader* CArticleHeaderHashTable::FindStrippedSubject(std::string_view subject,
                                                             std::int16_t partCount) const
{
    return FindIf(subject, [partCount](CArticleHeader* header) {
        return header->GetPartCount() == partCount && header->GetStrippedSubjectLength() >= 0;
    });
}

void CArticleHeaderHashTable::Grow()
{
    std::uint32_t slots = (fMask + 1) * 2;
    if (fPlannedCount > 0 && fCount >= fPlannedCount / 64) {
        slots = std::max(slots, SlotsFor(fPlannedCount));
        fPlannedCount = 0;
    }
    Resize(slots);
}

std::uint32_t CArticleHeaderHashTable::SlotsFor(std::size_t count)
{
    // Three quarters of the slots may be taken.
    const std::size_t wanted = count / 3 * 4 + 4;
    std::size_t slots = kMinSlots;
    while (slots < wanted && slots < (std::size_t(1) << 30))
        slots *= 2;
    return std::uint32_t(slots);
}

void CArticleHeaderHashTable::Reserve(std::size_t count)
{
    const std::uint32_t slots = SlotsFor(fCount + count);
    if (fHeaders && slots > fSlotCount)
        Resize(slots);
}

void CArticleHeaderHashTable::ReserveOnGrowth(std::size_t count)
{
    fPlannedCount = fCount + count;
}

void CArticleHeaderHashTable::Resize(std::uint32_t slotCount)
{
    CArticleHeader** headers = fHeaders;
    std::uint32_t* hashes = fHashes;
    const std::uint32_t oldMask = fMask;
    const std::size_t count = fCount;
    const std::size_t oldSlots = std::size_t(oldMask) + 1;
    try {
        Allocate(slotCount);
    } catch (...) {
        fHeaders = headers;
        fHashes = hashes;
        fSlotCount = std::uint32_t(oldSlots);
        fMask = oldMask;
        fCount = count;
        throw;
    }
    MoveProbedSlots(headers, hashes, oldMask, fHeaders, fHashes, fMask);
    fCount = count;
    FreeLargeBlock(headers, oldSlots * sizeof(CArticleHeader*));
    FreeLargeBlock(hashes, oldSlots * sizeof(std::uint32_t));
}

}  // namespace varn
