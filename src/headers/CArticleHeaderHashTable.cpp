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
    // Every slot starts free (hash 0).  Large tables are mapped in huge
    // pages, which come cleared and fault once per 2 MiB.
    fSlots = static_cast<HashedSlot<CArticleHeader>*>(
        AllocateZeroedLargeBlock(std::size_t(slotCount) * sizeof(HashedSlot<CArticleHeader>)));
    fSlotCount = slotCount;
    fMask = slotCount - 1;
    fCount = 0;
}

void CArticleHeaderHashTable::Release()
{
    FreeLargeBlock(fSlots, std::size_t(fSlotCount) * sizeof(HashedSlot<CArticleHeader>));
    fSlots = nullptr;
    fSlotCount = 0;
    fMask = 0;
    fCount = 0;
    // Headers still waiting belonged to the table just dropped.
    fWaitingFirst = 0;
    fWaitingCount = 0;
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
    while (fSlots[slot].hash)
        slot = (slot + 1) & fMask;
    fSlots[slot].hash = hash;
    fSlots[slot].entry = header;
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
    if (fKind == Kind::kMessageID) {
        // KeyOf's key, read here without a call.
        const char* id = header->GetMessageID();
        return id && *id ? ProbeHashOfText(id) : 0;
    }
    if (header->GetStrippedSubjectLength() < 0)
        return 0;
    return ProbeHashOfText(KeyOf(header));
}

std::uint32_t CArticleHeaderHashTable::BatchHashFor(const CArticleHeader* header) const
{
    if (!header || (fKind == Kind::kStrippedSubject && header->GetStrippedSubjectLength() < 0))
        return 0;
    const std::string_view key = KeyOf(header);
    return key.empty() ? 0 : HashOf(key);
}

void CArticleHeaderHashTable::AddHashed(CArticleHeader* header, std::uint32_t hash)
{
    if (!header)
        return;
    if (!fSlots)
        CreateBuckets();
    // A stored hash is never 0: 0 is the answer for a header not entered.
    if (hash == 0)
        return;
    if (fWaitingCount == kWaitingDepth) {
        // The oldest waiting header's slot has had its time to arrive.
        const Waiting oldest = fWaiting[fWaitingFirst];
        PlaceNow(oldest.header, oldest.hash);
        fWaitingFirst = (fWaitingFirst + 1) % kWaitingDepth;
        --fWaitingCount;
    }
    PrefetchForWrite(&fSlots[hash & fMask]);
    fWaiting[(fWaitingFirst + fWaitingCount) % kWaitingDepth] = Waiting{header, hash};
    ++fWaitingCount;
}

void CArticleHeaderHashTable::PlaceNow(CArticleHeader* header, std::uint32_t hash)
{
    if ((fCount + 1) * 4 > std::size_t(fSlotCount) * 3)
        Grow();
    InsertNewestFirst(fSlots, fMask, hash, header);
    ++fCount;
}

void CArticleHeaderHashTable::PlaceWaitingNow()
{
    while (fWaitingCount > 0) {
        // Taken off the queue only once placed: a growth that fails leaves
        // it waiting, and the table as it was.
        const Waiting oldest = fWaiting[fWaitingFirst];
        PlaceNow(oldest.header, oldest.hash);
        fWaitingFirst = (fWaitingFirst + 1) % kWaitingDepth;
        --fWaitingCount;
    }
}

void CArticleHeaderHashTable::AddBatch(CArticleHeader* const* headers, std::size_t count)
{
    constexpr std::size_t kBatch = 32;
    std::uint32_t hashes[kBatch];
    while (count > 0) {
        const std::size_t n = std::min(count, kBatch);
        for (std::size_t i = 0; i < n; ++i)
            hashes[i] = BatchHashFor(headers[i]);
        AddHashedBatch(headers, hashes, n);
        headers += n;
        count -= n;
    }
}

void CArticleHeaderHashTable::AddHashedBatch(CArticleHeader* const* headers, const std::uint32_t* hashes,
                                             std::size_t count)
{
    PlaceWaiting();
    constexpr std::size_t kBatch = 32;
    while (count > 0) {
        const std::size_t n = std::min(count, kBatch);
        if (!fSlots)
            CreateBuckets();
        // Growing first keeps the fetched slots where the headers go.
        while ((fCount + n) * 4 > std::size_t(fSlotCount) * 3)
            Grow();
        for (std::size_t i = 0; i < n; ++i)
            if (hashes[i])
                PrefetchForWrite(&fSlots[hashes[i] & fMask]);
        // As in Add: entries of one hash, and so those of one key, stay
        // newest first along the probe sequence.
        for (std::size_t i = 0; i < n; ++i)
            if (hashes[i] && headers[i]) {
                InsertNewestFirst(fSlots, fMask, hashes[i], headers[i]);
                ++fCount;
            }
        headers += n;
        hashes += n;
        count -= n;
    }
}

void CArticleHeaderHashTable::EraseSlot(std::uint32_t hole)
{
    EraseHashedSlot(fSlots, fMask, hole);
    --fCount;
}

bool CArticleHeaderHashTable::Remove(CArticleHeader* header)
{
    PlaceWaiting();
    if (!fSlots || !header || fCount == 0)
        return false;
    std::string_view key = KeyOf(header);
    if (!key.empty()) {
        for (std::uint32_t slot = HashOf(key) & fMask; fSlots[slot].hash; slot = (slot + 1) & fMask) {
            if (fSlots[slot].entry == header) {
                EraseSlot(slot);
                return true;
            }
        }
    }
    // The header's key changed since it was entered (or it has none now):
    // look through every slot so that none is left pointing at it.
    for (std::uint32_t slot = 0; slot < fSlotCount; ++slot) {
        if (fSlots[slot].hash && fSlots[slot].entry == header) {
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

CArticleHeader* CArticleHeaderHashTable::FindStrippedSubject(std::string_view subject, std::int16_t partCount,
                                                             bool* subjectHeld) const
{
    bool held = false;
    CArticleHeader* found = FindIf(subject, [partCount, &held](CArticleHeader* header) {
        if (header->GetStrippedSubjectLength() < 0)
            return false;
        held = true;
        return header->GetPartCount() == partCount;
    });
    if (subjectHeld)
        *subjectHeld = held;
    return found;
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
    PlaceWaiting();
    const std::uint32_t slots = SlotsFor(fCount + count);
    if (fSlots && slots > fSlotCount)
        Resize(slots);
}

void CArticleHeaderHashTable::ReserveOnGrowth(std::size_t count)
{
    PlaceWaiting();
    fPlannedCount = fCount + count;
}

void CArticleHeaderHashTable::Resize(std::uint32_t slotCount)
{
    HashedSlot<CArticleHeader>* old = fSlots;
    const std::uint32_t oldMask = fMask;
    const std::size_t count = fCount;
    const std::size_t oldSlots = std::size_t(oldMask) + 1;
    try {
        Allocate(slotCount);
    } catch (...) {
        // No room for the new slots: the table stays as it was and the
        // caller gets the memory error.
        fSlots = old;
        fSlotCount = std::uint32_t(oldSlots);
        fMask = oldMask;
        fCount = count;
        throw;
    }
    MoveHashedSlots(old, oldMask, fSlots, fMask);
    fCount = count;
    FreeLargeBlock(old, oldSlots * sizeof(HashedSlot<CArticleHeader>));
}

}  // namespace varn
