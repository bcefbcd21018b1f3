#include "headers/CArticleHeaderHashTable.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"

#include <cstring>
#include <vector>

namespace varn {

namespace {

// The table grows when it holds more than this many entries per bucket.
constexpr std::size_t kLoadFactor = 2;
constexpr std::uint32_t kMaxBuckets = 1u << 26;

std::uint64_t HashKey(std::string_view key)
{
    // FNV-1a, then a final mix so that the low bits depend on every byte.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

}  // namespace

CArticleHeaderHashTable::CArticleHeaderHashTable(CArticleHeaderList& owner, Kind kind,
                                                 std::uint32_t initialBuckets)
    : fOwner(owner), fKind(kind), fInitialBuckets(initialBuckets ? initialBuckets : 1)
{
}

CArticleHeaderHashTable::~CArticleHeaderHashTable()
{
    delete[] fBuckets;
}

void CArticleHeaderHashTable::CreateBuckets()
{
    delete[] fBuckets;
    fBuckets = nullptr;
    fBucketCount = fInitialBuckets;
    fMask = fBucketCount - 1;
    fBuckets = new Entry*[fBucketCount]();
    fCount = 0;
}

void CArticleHeaderHashTable::FreeBuckets(bool returnEntries)
{
    if (fBuckets && returnEntries) {
        for (std::uint32_t i = 0; i < fBucketCount; ++i) {
            for (Entry* entry = fBuckets[i]; entry;) {
                Entry* next = entry->next;
                fOwner.DeallocateObject(entry);
                entry = next;
            }
        }
    }
    delete[] fBuckets;
    fBuckets = nullptr;
    fBucketCount = 0;
    fMask = 0;
    fCount = 0;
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

std::uint32_t CArticleHeaderHashTable::BucketOf(std::string_view key) const
{
    return std::uint32_t(HashKey(key)) & fMask;
}

void CArticleHeaderHashTable::Add(CArticleHeader* header)
{
    if (!header)
        return;
    if (!fBuckets)
        CreateBuckets();
    std::string_view key = KeyOf(header);
    if (fKind == Kind::kStrippedSubject && header->GetStrippedSubjectLength() < 0)
        return;
    if (fKind == Kind::kMessageID && key.empty())
        return;
    if (fCount >= std::size_t(fBucketCount) * kLoadFactor && fBucketCount < kMaxBuckets)
        Grow();
    auto* entry = static_cast<Entry*>(fOwner.Allocate(sizeof(Entry)));
    if (!entry)
        throw OSErr(kNilPointerErr);
    std::uint32_t bucket = BucketOf(key);
    entry->header = header;
    entry->next = fBuckets[bucket];
    fBuckets[bucket] = entry;
    ++fCount;
}

bool CArticleHeaderHashTable::Unlink(std::uint32_t bucket, CArticleHeader* header)
{
    Entry** link = &fBuckets[bucket];
    for (Entry* entry = *link; entry; link = &entry->next, entry = entry->next) {
        if (entry->header == header) {
            *link = entry->next;
            fOwner.DeallocateObject(entry);
            --fCount;
            return true;
        }
    }
    return false;
}

bool CArticleHeaderHashTable::Remove(CArticleHeader* header)
{
    if (!fBuckets || !header || fCount == 0)
        return false;
    std::string_view key = KeyOf(header);
    if (!key.empty() && Unlink(BucketOf(key), header))
        return true;
    // The header's key changed since it was entered (or it has none now):
    // look through every chain so that no entry is left pointing at it.
    for (std::uint32_t i = 0; i < fBucketCount; ++i)
        if (Unlink(i, header))
            return true;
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
    const std::uint32_t newCount = fBucketCount * 2;
    Entry** buckets = new Entry*[newCount]();
    std::vector<Entry*> tails(newCount, nullptr);
    const std::uint32_t newMask = newCount - 1;
    // Each old chain is moved in order and appended at the tail of its new
    // chain, so equal keys keep their newest-first order.
    for (std::uint32_t i = 0; i < fBucketCount; ++i) {
        for (Entry* entry = fBuckets[i]; entry;) {
            Entry* next = entry->next;
            std::uint32_t bucket = std::uint32_t(HashKey(KeyOf(entry->header))) & newMask;
            entry->next = nullptr;
            if (tails[bucket])
                tails[bucket]->next = entry;
            else
                buckets[bucket] = entry;
            tails[bucket] = entry;
            entry = next;
        }
    }
    delete[] fBuckets;
    fBuckets = buckets;
    fBucketCount = newCount;
    fMask = newMask;
}

}  // namespace varn
