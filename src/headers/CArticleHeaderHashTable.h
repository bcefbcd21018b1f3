// The two lookup tables of a header list: headers by Message-ID and headers
// by part-stripped subject (the subject of a multi-part post without its
// part indicator).  Chains keep the most recently added header first, so a
// lookup answers the newest of equal keys.  The chain entries come from the
// list's memory pool; the bucket array grows with the number of headers, so
// lookups stay short in groups of millions of headers.
//
// A table has no lock of its own: the list calls it under its array mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;

class CArticleHeaderHashTable {
public:
    enum class Kind { kMessageID, kStrippedSubject };

    // The table starts with initialBuckets buckets (a power of two) once
    // CreateBuckets is called.
    CArticleHeaderHashTable(CArticleHeaderList& owner, Kind kind, std::uint32_t initialBuckets);
    ~CArticleHeaderHashTable();
    CArticleHeaderHashTable(const CArticleHeaderHashTable&) = delete;
    CArticleHeaderHashTable& operator=(const CArticleHeaderHashTable&) = delete;

    // Makes an empty bucket array (dropping any old one).
    void CreateBuckets();
    // Drops the bucket array; the entries are returned to the pool one by
    // one unless the pool is about to be released whole (returnEntries
    // false).
    void FreeBuckets(bool returnEntries);
    bool HasBuckets() const { return fBuckets != nullptr; }
    std::size_t Count() const { return fCount; }
    std::uint32_t BucketCount() const { return fBucketCount; }

    // The key of a header in this table (empty: the header has none and is
    // never entered).
    std::string_view KeyOf(const CArticleHeader* header) const;

    // Enters the header at the head of its key's chain; a header without a
    // key is not entered.  Throws 'nilP' when no entry can be allocated.
    void Add(CArticleHeader* header);
    // Unlinks the header's entry; false when it was not in the table.
    bool Remove(CArticleHeader* header);

    // The first header of the key's chain whose Message-ID equals the text.
    CArticleHeader* FindMessageID(std::string_view messageID) const;
    // The first header with the part count whose stripped subject equals the
    // text (case-sensitive).
    CArticleHeader* FindStrippedSubject(std::string_view subject, std::int16_t partCount) const;
    // Calls fn for every header of the key's chain whose key equals it,
    // newest first, until fn answers true.
    template <typename Fn>
    CArticleHeader* FindIf(std::string_view key, Fn fn) const
    {
        if (!fBuckets)
            return nullptr;
        for (Entry* entry = fBuckets[BucketOf(key)]; entry; entry = entry->next)
            if (KeyOf(entry->header) == key && fn(entry->header))
                return entry->header;
        return nullptr;
    }

private:
    struct Entry {
        CArticleHeader* header;
        Entry* next;
    };

    std::uint32_t BucketOf(std::string_view key) const;
    void Grow();
    bool Unlink(std::uint32_t bucket, CArticleHeader* header);

    CArticleHeaderList& fOwner;
    Kind fKind;
    std::uint32_t fInitialBuckets;
    std::uint32_t fBucketCount = 0;
    std::uint32_t fMask = 0;
    Entry** fBuckets = nullptr;
    std::size_t fCount = 0;
};

}  // namespace varn
