#include "headers/HeaderComparators.h"

#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"

#include <algorithm>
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
    if (text) {
        for (; i < 8 && text[i]; ++i)
            prefix = (prefix << 8) | FoldCase(static_cast<unsigned char>(text[i]));
    }
    if (i == 0 || i == 8)
        return prefix;
    return prefix << (8 * (8 - i));
}

// Puts the headers in the order of the sorted positions.
template <typename Keyed>
void Undecorate(CArticleHeader** items, const std::vector<Keyed>& keyed)
{
    std::vector<CArticleHeader*> original(items, items + keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        items[i] = original[keyed[i].index];
}

}  // namespace

void SortHeaders(CArticleHeader** items, std::size_t count, LComparator* comparator, bool ascending)
{
    if (count < 2 || !comparator)
        return;
    const auto* header = dynamic_cast<const CHeaderComparator*>(comparator);
    const CHeaderComparator::KeyKind kind = header ? header->GetKeyKind() : CHeaderComparator::KeyKind::kNone;
    // Equal keys keep their positions' order in both directions.
    if (kind == CHeaderComparator::KeyKind::kNumber) {
        struct Keyed {
            std::int64_t key;
            std::uint32_t index;
        };
        std::vector<Keyed> keyed(count);
        for (std::size_t i = 0; i < count; ++i)
            keyed[i] = {header->NumberKey(items[i]), std::uint32_t(i)};
        if (ascending)
            std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
                return a.key != b.key ? a.key < b.key : a.index < b.index;
            });
        else
            std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
                return a.key != b.key ? b.key < a.key : a.index < b.index;
            });
        Undecorate(items, keyed);
        return;
    }
    if (kind == CHeaderComparator::KeyKind::kText) {
        struct Keyed {
            std::uint64_t prefix;
            const char* text;
            std::uint32_t index;
        };
        std::vector<Keyed> keyed(count);
        for (std::size_t i = 0; i < count; ++i) {
            const char* text = header->TextKey(items[i]);
            keyed[i] = {TextPrefix(text), text, std::uint32_t(i)};
        }
        auto order = [](const Keyed& a, const Keyed& b) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix ? -1 : 1;
            return stricmp(a.text, b.text);
        };
        if (ascending)
            std::sort(keyed.begin(), keyed.end(), [&order](const Keyed& a, const Keyed& b) {
                const int result = order(a, b);
                return result != 0 ? result < 0 : a.index < b.index;
            });
        else
            std::sort(keyed.begin(), keyed.end(), [&order](const Keyed& a, const Keyed& b) {
                const int result = order(b, a);
                return result != 0 ? result < 0 : a.index < b.index;
            });
        Undecorate(items, keyed);
        return;
    }
    std::stable_sort(items, items + count, [comparator, ascending](CArticleHeader* a, CArticleHeader* b) {
        const std::int32_t result = ascending ? comparator->Compare(&a, &b, sizeof a, sizeof b)
                                              : comparator->Compare(&b, &a, sizeof b, sizeof a);
        return result < 0;
    });
}

}  // namespace varn
