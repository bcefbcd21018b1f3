#include "headers/HeaderComparators.h"

#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"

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

}  // namespace varn
