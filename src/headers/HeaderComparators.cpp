#include "headers/HeaderComparators.h"

#include "foundation/TextUtilities.h"
#include "foundation/LargeBlocks.h"
#include "foundation/ParallelRanges.h"
#include "foundation/TMutex.h"
#include "headers/CArticleHeader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace varn {

namespace {

// -1, 0 or 1: numbers are compared, not subtracted, so that no difference
// can overflow and wrap the order around.
template <typename T>
std::int32_t Order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Unlabelled headers (label 0) sort as label 11, after labels 1 to 10.
std::int32_t LabelKey(const CArticleHeader* header)
{
    return header->GetLabel() == 0 ? 11 : header->GetLabel();
}

const char* NameOf(const CArticleHeader* header)
{
    return header->GetFilename() ? header->GetFilename() : header->GetSubject();
}

}  // namespace

// The addresses of the fields a number key reads.
struct HeaderSortKeyAccess {
    static const void* Date(const CArticleHeader* header) { return &header->fDate; }
    static const void* Lines(const CArticleHeader* header) { return &header->fLines; }
    // The queue order lives in the rarely set fields: the pointer to them
    // is the line the key read waits for first.
    static const void* SortID(const CArticleHeader* header) { return &header->fRare; }
};

void CHeaderComparator::PrefetchKey(const CArticleHeader* header) const
{
    const auto* bytes = reinterpret_cast<const char*>(header);
    for (std::size_t line = 0; line < sizeof(CArticleHeader); line += 64)
        __builtin_prefetch(bytes + line);
}

void CDateComparator::PrefetchKey(const CArticleHeader* header) const
{
    __builtin_prefetch(HeaderSortKeyAccess::Date(header));
}

void CLinesComparator::PrefetchKey(const CArticleHeader* header) const
{
    __builtin_prefetch(HeaderSortKeyAccess::Lines(header));
}

void CSortIDComparator::PrefetchKey(const CArticleHeader* header) const
{
    __builtin_prefetch(HeaderSortKeyAccess::SortID(header));
}

std::atomic<CSubjectComparator*> CSubjectComparator::sInstance{nullptr};
std::atomic<CAuthorComparator*> CAuthorComparator::sInstance{nullptr};
std::atomic<CGroupNameComparator*> CGroupNameComparator::sInstance{nullptr};
std::atomic<CDateComparator*> CDateComparator::sInstance{nullptr};
std::atomic<CLinesComparator*> CLinesComparator::sInstance{nullptr};
std::atomic<CStateComparator*> CStateComparator::sInstance{nullptr};
std::atomic<CContentComparator*> CContentComparator::sInstance{nullptr};
std::atomic<CLabelComparator*> CLabelComparator::sInstance{nullptr};
std::atomic<CAccountNameComparator*> CAccountNameComparator::sInstance{nullptr};
std::atomic<CSortIDComparator*> CSortIDComparator::sInstance{nullptr};
std::atomic<CFileSuffixComparator*> CFileSuffixComparator::sInstance{nullptr};
std::atomic<CFilenameComparator*> CFilenameComparator::sInstance{nullptr};
std::atomic<CScoreComparator*> CScoreComparator::sInstance{nullptr};
std::atomic<CSizeComparator*> CSizeComparator::sInstance{nullptr};
std::atomic<CFilesComparator*> CFilesComparator::sInstance{nullptr};
std::atomic<CAliasNameComparator*> CAliasNameComparator::sInstance{nullptr};

// ---- CSubjectComparator ----

std::int32_t CSubjectComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetSortSubject(), y->GetSortSubject());
}

bool CSubjectComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetSortSubject(), y->GetSortSubject()) == 0;
}

const char* CSubjectComparator::TextKey(const CArticleHeader* header) const
{
    return header->GetSortSubject();
}

LComparator* CSubjectComparator::Clone()
{
    return new CSubjectComparator;
}

CSubjectComparator* CSubjectComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CAuthorComparator ----

std::int32_t CAuthorComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetDisplayAuthor(), y->GetDisplayAuthor());
}

bool CAuthorComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetDisplayAuthor(), y->GetDisplayAuthor()) == 0;
}

LComparator* CAuthorComparator::Clone()
{
    return new CAuthorComparator;
}

CAuthorComparator* CAuthorComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CGroupNameComparator ----

std::int32_t CGroupNameComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetGroupNameForSorting(1), y->GetGroupNameForSorting(2));
}

bool CGroupNameComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetGroupNameForSorting(1), y->GetGroupNameForSorting(2)) == 0;
}

LComparator* CGroupNameComparator::Clone()
{
    return new CGroupNameComparator;
}

CGroupNameComparator* CGroupNameComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CDateComparator ----

std::int32_t CDateComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return Order(x->GetDate(), y->GetDate());
}

bool CDateComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return x->GetDate() == y->GetDate();
}

std::int64_t CDateComparator::NumberKey(const CArticleHeader* header) const
{
    return header->GetDate();
}

LComparator* CDateComparator::Clone()
{
    return new CDateComparator;
}

CDateComparator* CDateComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CLinesComparator ----

std::int32_t CLinesComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return Order(x->GetLines(), y->GetLines());
}

bool CLinesComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return x->GetLines() == y->GetLines();
}

std::int64_t CLinesComparator::NumberKey(const CArticleHeader* header) const
{
    return header->GetLines();
}

LComparator* CLinesComparator::Clone()
{
    return new CLinesComparator;
}

CLinesComparator* CLinesComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CStateComparator ----

std::int32_t CStateComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return std::int32_t(x->GetState()) - std::int32_t(y->GetState());
}

bool CStateComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return x->GetState() == y->GetState();
}

std::int64_t CStateComparator::NumberKey(const CArticleHeader* header) const
{
    return header->GetState();
}

LComparator* CStateComparator::Clone()
{
    return new CStateComparator;
}

CStateComparator* CStateComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CContentComparator ----

std::int32_t CContentComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return std::int32_t(x->GetContent()) - std::int32_t(y->GetContent());
}

bool CContentComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return x->GetContent() == y->GetContent();
}

std::int64_t CContentComparator::NumberKey(const CArticleHeader* header) const
{
    return header->GetContent();
}

LComparator* CContentComparator::Clone()
{
    return new CContentComparator;
}

CContentComparator* CContentComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CLabelComparator ----

std::int32_t CLabelComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return LabelKey(x) - LabelKey(y);
}

bool CLabelComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return x->GetLabel() == y->GetLabel();
}

std::int64_t CLabelComparator::NumberKey(const CArticleHeader* header) const
{
    return LabelKey(header);
}

LComparator* CLabelComparator::Clone()
{
    return new CLabelComparator;
}

CLabelComparator* CLabelComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CAccountNameComparator ----

std::int32_t CAccountNameComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetAccountNameForSorting(1), y->GetAccountNameForSorting(2));
}

bool CAccountNameComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetAccountNameForSorting(1), y->GetAccountNameForSorting(2)) == 0;
}

LComparator* CAccountNameComparator::Clone()
{
    return new CAccountNameComparator;
}

CAccountNameComparator* CAccountNameComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CSortIDComparator ----

std::int32_t CSortIDComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return Order(x->GetSortID(), y->GetSortID());
}

bool CSortIDComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return x->GetSortID() == y->GetSortID();
}

std::int64_t CSortIDComparator::NumberKey(const CArticleHeader* header) const
{
    return header->GetSortID();
}

LComparator* CSortIDComparator::Clone()
{
    return new CSortIDComparator;
}

CSortIDComparator* CSortIDComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CFileSuffixComparator ----

std::int32_t CFileSuffixComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetFileSuffix(), y->GetFileSuffix());
}

bool CFileSuffixComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetFileSuffix(), y->GetFileSuffix()) == 0;
}

LComparator* CFileSuffixComparator::Clone()
{
    return new CFileSuffixComparator;
}

CFileSuffixComparator* CFileSuffixComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CFilenameComparator ----

std::int32_t CFilenameComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(NameOf(x), NameOf(y));
}

bool CFilenameComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(NameOf(x), NameOf(y)) == 0;
}

const char* CFilenameComparator::TextKey(const CArticleHeader* header) const
{
    return NameOf(header);
}

LComparator* CFilenameComparator::Clone()
{
    return new CFilenameComparator;
}

CFilenameComparator* CFilenameComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CScoreComparator ----

std::int32_t CScoreComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return std::int32_t(x->GetScore()) - std::int32_t(y->GetScore());
}

bool CScoreComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return x->GetScore() == y->GetScore();
}

std::int64_t CScoreComparator::NumberKey(const CArticleHeader* header) const
{
    return header->GetScore();
}

LComparator* CScoreComparator::Clone()
{
    return new CScoreComparator;
}

CScoreComparator* CScoreComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CSizeComparator ----

std::int32_t CSizeComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return Order(x->GetEstimatedFileSize(), y->GetEstimatedFileSize());
}

bool CSizeComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return x->GetEstimatedFileSize() == y->GetEstimatedFileSize();
}

std::int64_t CSizeComparator::NumberKey(const CArticleHeader* header) const
{
    return header->GetEstimatedFileSize();
}

LComparator* CSizeComparator::Clone()
{
    return new CSizeComparator;
}

CSizeComparator* CSizeComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CFilesComparator ----

std::int32_t CFilesComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return Order(x->GetNumAttachments(), y->GetNumAttachments());
}

bool CFilesComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return x->GetNumAttachments() == y->GetNumAttachments();
}

std::int64_t CFilesComparator::NumberKey(const CArticleHeader* header) const
{
    return header->GetNumAttachments();
}

LComparator* CFilesComparator::Clone()
{
    return new CFilesComparator;
}

CFilesComparator* CFilesComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---- CAliasNameComparator ----

std::int32_t CAliasNameComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetAliasName().c_str(), y->GetAliasName().c_str());
}

bool CAliasNameComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    CArticleHeader* x = HeaderAt(a);
    CArticleHeader* y = HeaderAt(b);
    return stricmp(x->GetAliasName().c_str(), y->GetAliasName().c_str()) == 0;
}

LComparator* CAliasNameComparator::Clone()
{
    return new CAliasNameComparator;
}

CAliasNameComparator* CAliasNameComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

LComparator* GetHeaderComparator(std::int16_t field)
{
    switch (field) {
    case 0: return CSubjectComparator::GetComparator();
    case 1:
    case 10: return CAuthorComparator::GetComparator();
    case 2: return CGroupNameComparator::GetComparator();
    case 3: return CDateComparator::GetComparator();
    case 4: return CLinesComparator::GetComparator();
    case 5: return CStateComparator::GetComparator();
    case 6: return CContentComparator::GetComparator();
    case 7: return CLabelComparator::GetComparator();
    case 11: return CAccountNameComparator::GetComparator();
    case 12: return CSortIDComparator::GetComparator();
    case 13:
    case 14: return CFileSuffixComparator::GetComparator();
    case 15: return CFilenameComparator::GetComparator();
    case 16: return CScoreComparator::GetComparator();
    case 17: return CSizeComparator::GetComparator();
    case 18: return CFilesComparator::GetComparator();
    case 19: return CAliasNameComparator::GetComparator();
    default: return nullptr;
    }
}

namespace {

// ASCII letters lower-cased, as stricmp compares them.
std::uint64_t FoldCase(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + 32u : c;
}

// The first eight bytes of a text, ASCII letters lower-cased, as a number
// that orders as stricmp orders those bytes (zeros after the text's end).
std::uint64_t TextPrefix(const char* text)
{
    std::uint64_t prefix = 0;
    std::size_t i = 0;
    for (; i < 8 && text[i]; ++i)
        prefix = (prefix << 8) | FoldCase(static_cast<unsigned char>(text[i]));
    if (i == 0 || i == 8)
        return prefix;
    return prefix << (8 * (8 - i));
}

// Eight bytes read as one number, the ASCII capitals among them
// lower-cased all at once (the other bytes, those from 0x80 on too, as
// they are).
std::uint64_t FoldCaseWord(std::uint64_t x)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = kOnes * 0x80;
    const std::uint64_t low = x & ~kHigh;
    // The high bit of each byte: its low seven bits are at least 'A', are
    // above 'Z' (no sum carries into the next byte).
    const std::uint64_t fromA = (low + kOnes * (0x80 - 'A')) & kHigh;
    const std::uint64_t aboveZ = (low + kOnes * (0x80 - 'Z' - 1)) & kHigh;
    const std::uint64_t capital = fromA & ~aboveZ & ~x;
    return x | (capital >> 2);
}

// How many bytes a and b agree on from their start, ASCII case aside, up to
// limit; neither ends before limit.  Eight bytes at a time where the
// machine stores numbers lowest byte first.
std::size_t FoldedCommonPrefix(const char* a, const char* b, std::size_t limit)
{
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; n + 8 <= limit; n += 8) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            const std::uint64_t differ = FoldCaseWord(x) ^ FoldCaseWord(y);
            if (differ != 0)
                return n + std::size_t(__builtin_ctzll(differ) / 8);
        }
    }
    while (n < limit &&
           FoldCase(static_cast<unsigned char>(a[n])) == FoldCase(static_cast<unsigned char>(b[n])))
        ++n;
    return n;
}

// Headers lie scattered over the list's memory: the key loops ask for the
// header (and the text) items ahead, so that the cache misses of many
// headers overlap instead of coming one after the other.  A key loop's turn
// takes a few nanoseconds and a read from memory a hundred or more: only
// headers asked for a few dozen items ahead are in the cache by the time
// a list too large for the cache reaches them.
constexpr std::size_t kPrefetchDistance = 32;

// The ranges a key loop is split into: threads only for a list large
// enough that its headers no longer stay in the cache, where each header
// read waits for memory and reads on several threads overlap.
ParallelRangesOptions KeyLoopOptions(const HeaderSortThreads& threads)
{
    ParallelRangesOptions options;
    options.minimumPerWorker = std::max<std::size_t>(threads.minimumPerWorker, 1);
    options.maximumWorkers = std::max<std::size_t>(threads.maximumWorkers, 1);
    return options;
}

void PrefetchHeader(const CArticleHeader* header)
{
    const auto* bytes = reinterpret_cast<const char*>(header);
    for (std::size_t line = 0; line < sizeof(CArticleHeader); line += 64)
        __builtin_prefetch(bytes + line);
}

// Large working arrays of finished sorts, kept for the next sort: a list
// sorted by one column after another then reuses memory already mapped
// instead of faulting fresh pages in (on a virtual machine a good part of
// a sort of a million headers).  At most kKeptBytes are kept.
class SortBlockCache {
public:
    static SortBlockCache& Shared()
    {
        static SortBlockCache cache;
        return cache;
    }
    // A kept block of at least bytes bytes (its size in bytes), or null.
    void* Take(std::size_t bytes, std::size_t& size)
    {
        std::lock_guard<TMutex> lock(fMutex);
        Slot* best = nullptr;
        for (Slot& slot : fSlots)
            if (slot.block && slot.bytes >= bytes && (!best || slot.bytes < best->bytes))
                best = &slot;
        if (!best)
            return nullptr;
        void* block = best->block;
        size = best->bytes;
        fKept -= best->bytes;
        *best = Slot{};
        return block;
    }
    // Keeps the block when there is room; false when the caller must free it.
    bool Keep(void* block, std::size_t bytes)
    {
        std::lock_guard<TMutex> lock(fMutex);
        if (bytes < kLargeBlockBytes || fKept + bytes > kKeptBytes)
            return false;
        for (Slot& slot : fSlots)
            if (!slot.block) {
                slot = {block, bytes, ++fClock};
                fKept += bytes;
                return true;
            }
        return false;
    }
    // A sort begins: answers its start, for SortEnded.
    std::uint64_t SortBegins()
    {
        std::lock_guard<TMutex> lock(fMutex);
        return ++fClock;
    }
    // A sort that began at start has ended: the blocks that were kept
    // before it began and that it did not take are not reused by the sorts
    // of this list size and go back to the system (the blocks it kept stay
    // for the next sort, as do those another sort kept meanwhile).
    void SortEnded(std::uint64_t start) { ReleaseKeptBefore(start); }
    // Gives every kept block back.
    void ReleaseAll() { ReleaseKeptBefore(~std::uint64_t(0)); }
    std::size_t KeptBytes()
    {
        std::lock_guard<TMutex> lock(fMutex);
        return fKept;
    }

private:
    static constexpr std::size_t kKeptBytes = std::size_t(64) << 20;
    struct Slot {
        void* block = nullptr;
        std::size_t bytes = 0;
        // fClock when the block was kept.
        std::uint64_t kept = 0;
    };
    void ReleaseKeptBefore(std::uint64_t moment)
    {
        Slot released[std::size(fSlots)];
        std::size_t count = 0;
        {
            std::lock_guard<TMutex> lock(fMutex);
            for (Slot& slot : fSlots)
                if (slot.block && slot.kept < moment) {
                    released[count++] = slot;
                    fKept -= slot.bytes;
                    slot = Slot{};
                }
        }
        // Unmapped outside the lock: giving memory back may take a while.
        for (std::size_t i = 0; i < count; ++i)
            FreeLargeBlock(released[i].block, released[i].bytes);
    }
    TMutex fMutex;
    Slot fSlots[4];
    std::size_t fKept = 0;
    // Counts the sorts begun and the blocks kept; orders the two.
    std::uint64_t fClock = 0;
};

// Tells the kept blocks' cache when a sort begins and when it ends.
class SortBlockUse {
public:
    SortBlockUse() : fStart(SortBlockCache::Shared().SortBegins()) {}
    ~SortBlockUse() { SortBlockCache::Shared().SortEnded(fStart); }
    SortBlockUse(const SortBlockUse&) = delete;
    SortBlockUse& operator=(const SortBlockUse&) = delete;

private:
    std::uint64_t fStart;
};

// The working arrays of a sort, uninitialized: from 2 MiB on mapped in huge
// pages (LargeBlocks.h), or a kept block of an earlier sort, so that a sort
// of a million headers does not spend its time in page faults.
template <typename T>
class SortBuffer {
public:
    explicit SortBuffer(std::size_t count) : fBytes(std::max<std::size_t>(count, 1) * sizeof(T))
    {
        void* block = fBytes >= kLargeBlockBytes ? SortBlockCache::Shared().Take(fBytes, fBytes) : nullptr;
        fItems = static_cast<T*>(block ? block : AllocateLargeBlock(fBytes));
    }
    ~SortBuffer()
    {
        if (!SortBlockCache::Shared().Keep(fItems, fBytes))
            FreeLargeBlock(fItems, fBytes);
    }
    SortBuffer(const SortBuffer&) = delete;
    SortBuffer& operator=(const SortBuffer&) = delete;
    T* get() const { return fItems; }
    T& operator[](std::size_t i) const { return fItems[i]; }

private:
    std::size_t fBytes;
    T* fItems = nullptr;
};

// A header's key and its position in the list being sorted.
struct SortKeyed {
    std::uint64_t key;
    std::uint32_t index;
};

// Below this many items a comparison sort beats the radix passes.
constexpr std::size_t kRadixSortMinimum = 256;

// From this many items the radix passes take eleven bits at a time: fewer
// passes over arrays that no longer fit the cache pay for the larger
// count tables.
constexpr std::size_t kWideDigitMinimum = 4096;

// Sorts items by the bits lowBit to highBit (exclusive) of keyOf(item),
// equal keys keeping their order, through scratch (as many items).  A radix
// sort of a digit of digitBits bits at a time, from the lowest: its time
// grows with the count, not with count log count, and digits that all items
// share cost no pass.
template <int digitBits, typename Item, typename KeyOf>
void RadixSortDigits(Item* items, Item* scratch, std::size_t count, int lowBit, int highBit, KeyOf keyOf)
{
    constexpr std::size_t kValues = std::size_t(1) << digitBits;
    constexpr std::uint64_t kMask = kValues - 1;
    const int digits = (highBit - lowBit + digitBits - 1) / digitBits;
    if (count < 2 || digits <= 0)
        return;
    std::vector<std::size_t> table(std::size_t(digits) * kValues);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t key = keyOf(items[i]) >> lowBit;
        for (int d = 0; d < digits; ++d)
            ++table[std::size_t(d) * kValues + ((key >> (digitBits * d)) & kMask)];
    }
    Item* from = items;
    Item* to = scratch;
    for (int d = 0; d < digits; ++d) {
        std::size_t* slots = table.data() + std::size_t(d) * kValues;
        const int shift = lowBit + digitBits * d;
        if (slots[(keyOf(from[0]) >> shift) & kMask] == count)
            continue;
        std::size_t offset = 0;
        for (std::size_t v = 0; v < kValues; ++v) {
            const std::size_t n = slots[v];
            slots[v] = offset;
            offset += n;
        }
        for (std::size_t i = 0; i < count; ++i)
            to[slots[(keyOf(from[i]) >> shift) & kMask]++] = from[i];
        std::swap(from, to);
    }
    if (from != items)
        std::copy(from, from + count, items);
}

// From this many items a sort first splits the items by their eleven
// highest differing bits and sorts each part on its own: the parts fit the
// cache, where the passes of a sort of the whole array would each go
// through main memory.
constexpr std::size_t kSplitMinimum = 65536;

int BitWidth(std::uint64_t value);

template <typename Item, typename KeyOf>
void RadixSortItems(Item* items, Item* scratch, std::size_t count, int lowBit, int highBit, KeyOf keyOf)
{
    if (count < kSplitMinimum || highBit - lowBit <= 11) {
        if (count >= kWideDigitMinimum && highBit - lowBit > 8)
            RadixSortDigits<11>(items, scratch, count, lowBit, highBit, keyOf);
        else
            RadixSortDigits<8>(items, scratch, count, lowBit, highBit, keyOf);
        return;
    }
    // The bits below highBit in which the keys differ.
    const std::uint64_t below = highBit >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << highBit) - 1;
    const std::uint64_t first = keyOf(items[0]) & below;
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < count; ++i)
        differ |= (keyOf(items[i]) & below) ^ first;
    differ >>= lowBit;
    if (differ == 0)
        return;
    const int high = lowBit + BitWidth(differ);
    const int digitLow = std::max(lowBit, high - 11);
    if (digitLow == lowBit) {
        RadixSortDigits<11>(items, scratch, count, lowBit, high, keyOf);
        return;
    }
    const std::uint64_t mask = (std::uint64_t(1) << (high - digitLow)) - 1;
    std::vector<std::size_t> starts((std::size_t(1) << 11) + 1);
    for (std::size_t i = 0; i < count; ++i)
        ++starts[((keyOf(items[i]) >> digitLow) & mask) + 1];
    for (std::size_t v = 1; v < starts.size(); ++v)
        starts[v] += starts[v - 1];
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < count; ++i)
        scratch[next[(keyOf(items[i]) >> digitLow) & mask]++] = items[i];
    // Each part sorted by the bits below the split, in place in scratch,
    // then copied back while it is still in the cache.
    for (std::size_t v = 0; v + 1 < starts.size(); ++v) {
        const std::size_t begin = starts[v];
        const std::size_t n = starts[v + 1] - begin;
        if (n == 0)
            continue;
        Item* part = scratch + begin;
        if (n >= 32) {
            RadixSortItems(part, items + begin, n, lowBit, digitLow, keyOf);
        } else {
            // A few items: an insertion sort by the bits below the split.
            const std::uint64_t bits = (std::uint64_t(1) << digitLow) - 1;
            for (std::size_t i = 1; i < n; ++i) {
                const Item item = part[i];
                const std::uint64_t key = keyOf(item) & bits;
                std::size_t j = i;
                for (; j > 0 && (keyOf(part[j - 1]) & bits) > key; --j)
                    part[j] = part[j - 1];
                part[j] = item;
            }
        }
        std::copy(part, part + n, items + begin);
    }
}

// Sorts items by key, equal keys keeping their order (callers hand them in
// in position order), through scratch (as many items).
void SortKeyedItems(SortKeyed* items, SortKeyed* scratch, std::size_t count)
{
    if (count < kRadixSortMinimum) {
        std::sort(items, items + count, [](const SortKeyed& a, const SortKeyed& b) {
            return a.key != b.key ? a.key < b.key : a.index < b.index;
        });
        return;
    }
    RadixSortItems(items, scratch, count, 0, 64, [](const SortKeyed& item) { return item.key; });
}

// The number of bits value needs.
int BitWidth(std::uint64_t value)
{
    return value == 0 ? 0 : 64 - __builtin_clzll(value);
}

// Puts the headers in the order of the sorted positions (positionAt(k): the
// old position of the header that goes to position k), keeping a copy of
// the old order in spare (room for count pointers no longer needed).
template <typename PositionAt>
void Undecorate(CArticleHeader** items, std::size_t count, void* spare, PositionAt positionAt)
{
    auto* original = static_cast<unsigned char*>(spare);
    std::memcpy(original, items, count * sizeof *items);
    for (std::size_t k = 0; k < count; ++k)
        std::memcpy(&items[k], original + positionAt(k) * sizeof *items, sizeof *items);
}

// What the key loop of one range of a number sort found: the least and
// the greatest key, and whether the range's keys never fall.
struct NumberKeyRange {
    std::size_t first = 0;
    std::uint64_t low = ~std::uint64_t(0);
    std::uint64_t high = 0;
    bool ordered = true;
};

// Takes the keys of the items from first up to end into keys: the sign bit
// flipped, signed numbers order as unsigned ones; all bits flipped, the
// order is reversed while equal keys keep their order.
NumberKeyRange TakeNumberKeys(CArticleHeader* const* items, std::size_t first, std::size_t end,
                              std::uint64_t* keys, const CHeaderComparator& comparator, bool ascending)
{
    NumberKeyRange range;
    range.first = first;
    for (std::size_t i = first; i < end; ++i) {
        if (i + kPrefetchDistance < end)
            comparator.PrefetchKey(items[i + kPrefetchDistance]);
        const std::uint64_t key = std::uint64_t(comparator.NumberKey(items[i])) ^ (std::uint64_t(1) << 63);
        keys[i] = ascending ? key : ~key;
        range.low = std::min(range.low, keys[i]);
        range.high = std::max(range.high, keys[i]);
        range.ordered = range.ordered && (i == first || keys[i - 1] <= keys[i]);
    }
    return range;
}

void SortByNumberKeys(CArticleHeader** items, std::size_t count, const CHeaderComparator& comparator,
                      bool ascending, const HeaderSortThreads& threads)
{
    SortBuffer<std::uint64_t> keys(count);
    // The key loop waits for memory, header after header: a large list's
    // headers are read on a few threads at once, each its own range.
    const ParallelRangesOptions options = KeyLoopOptions(threads);
    std::vector<NumberKeyRange> ranges(ParallelWorkerCount(count, options));
    ForEachRange(
        count,
        [&](std::size_t first, std::size_t end, std::size_t worker) {
            ranges[worker] = TakeNumberKeys(items, first, end, keys.get(), comparator, ascending);
        },
        options);
    std::uint64_t low = ~std::uint64_t(0);
    std::uint64_t high = 0;
    bool ordered = true;
    for (const NumberKeyRange& range : ranges) {
        low = std::min(low, range.low);
        high = std::max(high, range.high);
        // Where the range meets the one before.
        ordered = ordered && range.ordered && (range.first == 0 || keys[range.first - 1] <= keys[range.first]);
    }
    // Already in order (a list by date mostly is): the stable order is the
    // present one.
    if (ordered)
        return;
    SortBuffer<std::uint64_t> scratch(count);
    const int indexBits = BitWidth(count - 1);
    const int keyBits = BitWidth(high - low);
    if (indexBits + keyBits <= 64) {
        // The key's distance from the least key above the position: one
        // word an item, ordered by key, then position.
        for (std::size_t i = 0; i < count; ++i)
            keys[i] = ((keys[i] - low) << indexBits) | i;
        if (count < kRadixSortMinimum)
            std::sort(keys.get(), keys.get() + count);
        else
            RadixSortItems(keys.get(), scratch.get(), count, indexBits, indexBits + keyBits,
                           [](std::uint64_t item) { return item; });
        const std::uint64_t positionMask = indexBits == 0 ? 0 : (~std::uint64_t(0) >> (64 - indexBits));
        Undecorate(items, count, scratch.get(),
                   [&keys, positionMask](std::size_t k) { return std::size_t(keys[k] & positionMask); });
        return;
    }
    SortBuffer<SortKeyed> keyed(count);
    for (std::size_t i = 0; i < count; ++i)
        keyed[i] = {keys[i], std::uint32_t(i)};
    SortBuffer<SortKeyed> spare(count);
    SortKeyedItems(keyed.get(), spare.get(), count);
    Undecorate(items, count, scratch.get(), [&keyed](std::size_t k) { return std::size_t(keyed[k].index); });
}

// Takes the texts of the items from first up to end into texts, and the
// first eight bytes of each present text with its position into keyed at
// the same position (a missing text leaves its item of keyed as it is).
// Answers how many texts were missing.
std::size_t TakeTextKeys(CArticleHeader* const* items, std::size_t first, std::size_t end, const char** texts,
                         SortKeyed* keyed, const CHeaderComparator& comparator, std::uint64_t flip)
{
    // The texts are taken out half the distance ahead, their headers the
    // whole distance.
    constexpr std::size_t kTextAhead = kPrefetchDistance / 2;
    for (std::size_t i = first; i < end && i < first + kTextAhead; ++i)
        texts[i] = comparator.TextKey(items[i]);
    std::size_t missing = 0;
    for (std::size_t i = first; i < end; ++i) {
        if (i + kPrefetchDistance < end)
            PrefetchHeader(items[i + kPrefetchDistance]);
        if (i + kTextAhead < end) {
            texts[i + kTextAhead] = comparator.TextKey(items[i + kTextAhead]);
            __builtin_prefetch(texts[i + kTextAhead]);
        }
        if (const char* text = texts[i])
            keyed[i] = {TextPrefix(text) ^ flip, std::uint32_t(i)};
        else
            ++missing;
    }
    return missing;
}

// The texts are sorted eight bytes at a time: by their first eight
// (lower-cased) bytes, then each run of items that agree on them and go on
// by the eight bytes after what the run's texts share, and so on, so that
// no comparison walks a shared prefix again.  A text that ended within its
// eight bytes is equal to every text of its run.
void SortByTextKeys(CArticleHeader** items, std::size_t count, const CHeaderComparator& comparator, bool ascending,
                    const HeaderSortThreads& threads)
{
    const std::uint64_t flip = ascending ? 0 : ~std::uint64_t(0);
    SortBuffer<const char*> texts(count);
    SortBuffer<SortKeyed> keyed(count);
    // The key loop waits for memory, header after header and text after
    // text: a large list's are read on a few threads at once, each its own
    // range.
    const ParallelRangesOptions options = KeyLoopOptions(threads);
    std::vector<std::size_t> missingIn(ParallelWorkerCount(count, options));
    ForEachRange(
        count,
        [&](std::size_t first, std::size_t end, std::size_t worker) {
            missingIn[worker] = TakeTextKeys(items, first, end, texts.get(), keyed.get(), comparator, flip);
        },
        options);
    // stricmp puts a missing text before every text, the empty one too.
    std::vector<std::uint32_t> missing;
    std::size_t present = count;
    if (std::find_if(missingIn.begin(), missingIn.end(), [](std::size_t n) { return n > 0; }) != missingIn.end()) {
        present = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (texts[i])
                keyed[present++] = keyed[i];
            else
                missing.push_back(std::uint32_t(i));
        }
    }
    SortBuffer<SortKeyed> scratch(count);
    struct Run {
        std::size_t first;
        std::size_t count;
        std::size_t depth;
    };
    // The runs of equal keys whose texts go on past the key's eight bytes.
    auto pushTies = [&](std::vector<Run>& runs, std::size_t first, std::size_t n, std::size_t nextDepth) {
        for (std::size_t i = first, end = first + n; i < end;) {
            std::size_t j = i + 1;
            while (j < end && keyed[j].key == keyed[i].key)
                ++j;
            if (j - i > 1 && ((keyed[i].key ^ flip) & 0xFF) != 0)
                runs.push_back({i, j - i, nextDepth});
            i = j;
        }
    };
    // Sorts the runs and the runs their sorting leaves, each within its
    // own items of keyed and scratch.
    auto sortRuns = [&](std::vector<Run>& runs) {
        while (!runs.empty()) {
            Run run = runs.back();
            runs.pop_back();
            // The texts of a run often agree far beyond the next eight bytes
            // (the segments of one file differ in their part number only): the
            // run goes on from the end of what all its texts share, each text
            // read once up to there.
            for (std::size_t i = run.first; i < run.first + run.count; ++i)
                __builtin_prefetch(texts[keyed[i].index] + run.depth);
            // What they share ends at the first text's end, at the shorter
            // text's end, or where a text differs: the texts are measured first
            // (a fast scan), so that they can be compared eight bytes at a time.
            const char* first = texts[keyed[run.first].index] + run.depth;
            std::size_t shared = std::strlen(first);
            for (std::size_t i = run.first + 1; i < run.first + run.count && shared > 0; ++i) {
                const char* text = texts[keyed[i].index] + run.depth;
                shared = FoldedCommonPrefix(first, text, ::strnlen(text, shared));
            }
            run.depth += shared;
            for (std::size_t i = run.first; i < run.first + run.count; ++i)
                keyed[i].key = TextPrefix(texts[keyed[i].index] + run.depth) ^ flip;
            SortKeyedItems(keyed.get() + run.first, scratch.get() + run.first, run.count);
            pushTies(runs, run.first, run.count, run.depth + 8);
        }
    };
    SortKeyedItems(keyed.get(), scratch.get(), present);
    std::vector<Run> runs;
    pushTies(runs, 0, present, 8);
    // The runs share no item: a large list's are sorted on the key loop's
    // threads, each thread a stretch of them.
    ParallelRangesOptions runOptions;
    runOptions.minimumPerWorker = 1;
    runOptions.maximumWorkers = ParallelWorkerCount(count, options);
    ForEachRange(
        runs.size(),
        [&](std::size_t first, std::size_t end, std::size_t) {
            std::vector<Run> stretch(runs.begin() + std::ptrdiff_t(first), runs.begin() + std::ptrdiff_t(end));
            sortRuns(stretch);
        },
        runOptions);
    // Missing texts first when ascending, last when descending.
    const std::size_t before = ascending ? missing.size() : 0;
    static_assert(sizeof(SortKeyed) >= sizeof(CArticleHeader*));
    Undecorate(items, count, scratch.get(), [&](std::size_t k) -> std::size_t {
        if (k < before)
            return missing[k];
        if (k - before < present)
            return keyed[k - before].index;
        return missing[k - before - present];
    });
}

}  // namespace

void SortHeaders(CArticleHeader** items, std::size_t count, LComparator* comparator, bool ascending,
                 const HeaderSortThreads& threads)
{
    if (count < 2 || !comparator)
        return;
    const SortBlockUse blockUse;
    const auto* header = dynamic_cast<const CHeaderComparator*>(comparator);
    const CHeaderComparator::KeyKind kind = header ? header->GetKeyKind() : CHeaderComparator::KeyKind::kNone;
    // Equal keys keep their positions' order in both directions.
    if (kind == CHeaderComparator::KeyKind::kNumber) {
        SortByNumberKeys(items, count, *header, ascending, threads);
        return;
    }
    if (kind == CHeaderComparator::KeyKind::kText) {
        SortByTextKeys(items, count, *header, ascending, threads);
        return;
    }
    std::stable_sort(items, items + count, [comparator, ascending](CArticleHeader* a, CArticleHeader* b) {
        const std::int32_t result = ascending ? comparator->Compare(&a, &b, sizeof a, sizeof b)
                                              : comparator->Compare(&b, &a, sizeof b, sizeof a);
        return result < 0;
    });
}

std::size_t KeptSortBlockBytes()
{
    return SortBlockCache::Shared().KeptBytes();
}

void ReleaseKeptSortBlocks()
{
    SortBlockCache::Shared().ReleaseAll();
}

}  // namespace varn
