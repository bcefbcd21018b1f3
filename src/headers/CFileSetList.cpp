#include "headers/CFileSetList.h"

#include "foundation/TextUtilities.h"
#include "foundation/VarnTypes.h"
#include "foundation/Wildcard.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/CSimpleHeaderList.h"
#include "subjects/SubjectNames.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace varn {

namespace {

constexpr std::int16_t kSortBySeries = 0;
constexpr std::int16_t kSortByStatus = 5;
constexpr std::int16_t kSortByContent = 6;
constexpr std::int16_t kSortBySortID = 12;

// The storage of a vector lent by this thread's spare one for one call and
// given back after it: the file tree drops thousands of collections after
// every batch, and the vectors of the last drop serve the next one (a
// nested call finds the spare taken and starts an empty one).
template <class T>
class ScratchVector {
public:
    explicit ScratchVector(std::vector<T>& spare) : fSpare(spare), items(std::move(spare)) { items.clear(); }
    ~ScratchVector()
    {
        if (items.capacity() > fSpare.capacity()) {
            items.clear();
            fSpare = std::move(items);
        }
    }
    ScratchVector(const ScratchVector&) = delete;
    ScratchVector& operator=(const ScratchVector&) = delete;

private:
    std::vector<T>& fSpare;

public:
    std::vector<T> items;
};

thread_local std::vector<CFileSet*> tSpareRemoved;
thread_local std::vector<CFileSet*> tSpareGoing;
thread_local std::vector<CFileSet::Spare> tSpareSpares;

// Negative, 0 or positive as a orders before, with or after b.
int CompareBy(std::int16_t field, const CFileSet* a, const CFileSet* b)
{
    switch (field) {
    case kSortBySeries: return stricmp(a->GetSeries(), b->GetSeries());
    case kSortByStatus: return int(a->GetStatus()) - int(b->GetStatus());
    case kSortByContent: return int(a->GetContent()) - int(b->GetContent());
    case kSortBySortID: return a->GetSortID() < b->GetSortID() ? -1 : (a->GetSortID() > b->GetSortID() ? 1 : 0);
    default: return 0;
    }
}

}  // namespace

CFileSetList::CFileSetList(CArticleHeaderList* headerList) : fHeaderList(headerList), fRecycler(headerList)
{
    if (!headerList)
        throw OSErr(kNilPointerErr);
}

CFileSetList::~CFileSetList()
{
    RemoveEverything(true);
}

void CFileSetList::SetParent(CFileSet* parent)
{
    if (!parent)
        throw OSErr(kNilPointerErr);
    fParent = parent;
}

// ---- finding -------------------------------------------------------------------------

CFileSet* CFileSetList::GetFileSet(ArrayIndexT index) const
{
    if (index < 1 || index > GetCount())
        return nullptr;
    return (*this)[index];
}

CFileSet* CFileSetList::GetFileSetByID(std::int32_t id) const
{
    if (id == 0)
        return nullptr;
    SMutexLock lock(fMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if ((*this)[i]->GetFileSetID() == id)
            return (*this)[i];
    return nullptr;
}

ArrayIndexT CFileSetList::GetIndex(CFileSet* set)
{
    if (!set)
        return 0;
    SMutexLock lock(fMutex);
    // Collections are listed once; the newest, which come and go most,
    // are at the end.
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        if ((*this)[i] == set)
            return i;
    return 0;
}

CFileSet* CFileSetList::FindSetForFile(const char* name, bool series, bool wildcard) const
{
    if (!name || !*name)
        return nullptr;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CFileSet* set = (*this)[i];
        std::string text;
        if (series) {
            text = set->GetSeries();
            if (text.size() > 1023)
                text.resize(1023);
        } else {
            if (!*set->GetSeries())
                continue;
            text = set->GetCanonSeries();
        }
        if (text.empty())
            continue;
        const bool match = wildcard ? Strcasewildcmp(name, text.c_str()) == 0 : text == name;
        if (match)
            return set;
    }
    return nullptr;
}

// ---- membership ---------------------------------------------------------------------------

void CFileSetList::AddFileSet(CFileSet* set)
{
    if (!set)
        return;
    SMutexLock lock(fMutex);
    if (!IsKeptSorted() || fSortField < 0) {
        AppendLocked(set);
        return;
    }
    // A list sorted by a field takes the new collection after every
    // collection that does not order after it.  The array's own placement
    // would compare the pointers, so the place is found here and the array
    // is told to put it there.
    ArrayIndexT low = 1, high = GetCount() + 1;
    while (low < high) {
        const ArrayIndexT middle = low + (high - low) / 2;
        int order = CompareBy(fSortField, set, (*this)[middle]);
        if (!fAscending)
            order = -order;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    const bool wasSorted = IsSorted();
    fKeepSorted = false;
    InsertItemsAt(1, low, set);
    fKeepSorted = true;
    fIsSorted = wasSorted;
}

void CFileSetList::AppendLocked(CFileSet* set)
{
    if (AppendsInPlace(sizeof set) && HasRoomForOne())
        StoreAtEnd(&set);
    else
        InsertItemsAt(1, GetCount() + 1, set);
}

CFileSet* CFileSetList::MakeFileSet(std::int16_t derivation, const char* series, const char* fileNameSeries)
{
    CFileSet::Spare spare;
    {
        SMutexLock lock(fMutex);
        if (!fSpareSets.empty()) {
            spare = fSpareSets.back();
            fSpareSets.pop_back();
            // The next kept block, long out of the cache, is written whole
            // by the next collection made: it is fetched meanwhile.
            if (!fSpareSets.empty()) {
                const CFileSet::Spare& next = fSpareSets.back();
                const char* block = static_cast<const char*>(next.block);
                for (std::size_t line = 0; line < sizeof(CFileSet); line += 64)
                    __builtin_prefetch(block + line, 1);
                if (next.texts)
                    __builtin_prefetch(next.texts, 1);
            }
        }
    }
    return CFileSet::Make(derivation, series, fileNameSeries, fHeaderList, &fRecycler, &spare);
}

void CFileSetList::DisposeSpareSets()
{
    std::vector<CFileSet::Spare> spares;
    {
        SMutexLock lock(fMutex);
        spares.swap(fSpareSets);
    }
    for (CFileSet::Spare& spare : spares)
        CFileSet::DisposeSpare(spare);
}

void CFileSetList::DeleteFileSet(ArrayIndexT index)
{
    CFileSet* set = nullptr;
    {
        SMutexLock lock(fMutex);
        if (index < 1 || index > GetCount())
            return;
        set = (*this)[index];
        RemoveItemsAt(1, index);
    }
    set->CleanUp(true);
    set->GoingAway();
    CFileSet::DeallocateFileSet(set);
}

void CFileSetList::RemoveFileSet(CFileSet* set)
{
    if (!set)
        return;
    const ArrayIndexT index = GetIndex(set);
    if (index)
        DeleteFileSet(index);
}

void CFileSetList::RemoveFileSets(const std::vector<CFileSet*>& sets)
{
    if (sets.empty())
        return;
    ScratchVector<CFileSet*> removedScratch(tSpareRemoved);
    std::vector<CFileSet*>& removed = removedScratch.items;
    {
        SMutexLock lock(fMutex);
        const ArrayIndexT count = GetCount();
        // Read and moved down in the array's storage itself (the item
        // accessor is a call for each item).
        CFileSet** items = count > 0 ? &(*this)[1] : nullptr;
        // The file tree drops merged collections in the order they were
        // added, mostly: when the going ones are met in list order, one
        // walk along both lists finds them.
        std::size_t next = 0;
        for (ArrayIndexT i = 0; i < count && next < sets.size(); ++i)
            if (items[i] == sets[next])
                ++next;
        const bool inOrder = next == sets.size();
        // Otherwise the going collections by address: one sorted array
        // searched by halving, where a hashed set would allocate a node
        // for each.
        ScratchVector<CFileSet*> goingScratch(tSpareGoing);
        std::vector<CFileSet*>& going = goingScratch.items;
        if (!inOrder) {
            going.assign(sets.begin(), sets.end());
            std::sort(going.begin(), going.end());
        }
        next = 0;
        ArrayIndexT kept = 0;
        for (ArrayIndexT i = 0; i < count; ++i) {
            CFileSet* set = items[i];
            const bool goes = inOrder ? next < sets.size() && set == sets[next]
                                      : std::binary_search(going.begin(), going.end(), set);
            if (goes) {
                removed.push_back(set);
                ++next;
            } else {
                items[kept++] = set;
            }
        }
        RemoveItemsAt(std::uint32_t(count - kept), kept + 1);
        // The room stays for the collections of the next batch and half as
        // many again, so that the list is not grown again, copied into
        // fresh pages, while the batch adds them; keeping it is only a
        // saving, so a refusal leaves the list as it is.
        try {
            AdjustAllocation(std::uint32_t(count - kept) + std::uint32_t(count / 2));
        } catch (OSErr) {
        }
    }
    // The removed collections of the list's recycler keep their blocks for
    // the next ones made (MakeFileSet), up to a bound.
    std::size_t room = 0;
    {
        SMutexLock lock(fMutex);
        if (fSpareSets.capacity() < kMostSpareSets) {
            try {
                fSpareSets.reserve(kMostSpareSets);
            } catch (const std::bad_alloc&) {
                // Keeping them is only a saving: they are disposed as before.
            }
        }
        room = std::min(fSpareSets.capacity(), kMostSpareSets) - std::min(fSpareSets.size(), kMostSpareSets);
    }
    ScratchVector<CFileSet::Spare> sparesScratch(tSpareSpares);
    std::vector<CFileSet::Spare>& spares = sparesScratch.items;
    try {
        spares.reserve(std::min(room, removed.size()));
    } catch (const std::bad_alloc&) {
        room = 0;
    }
    // Each collection is read whole on its way out, and they lie scattered
    // in memory: the ones a few places on are fetched meanwhile.
    constexpr std::size_t kAhead = 4;
    for (std::size_t i = 0; i < removed.size(); ++i) {
        if (i + kAhead < removed.size())
            removed[i + kAhead]->PrefetchForAdding();
        CFileSet* set = removed[i];
        set->CleanUp(true);
        set->GoingAway();
        if (spares.size() < room) {
            // Within the room reserved: keeping it allocates nothing.
            CFileSet::Spare spare = CFileSet::Retire(set, &fRecycler);
            if (spare.block)
                spares.push_back(spare);
        } else {
            CFileSet::DeallocateFileSet(set);
        }
    }
    if (spares.empty())
        return;
    std::size_t kept = 0;
    {
        SMutexLock lock(fMutex);
        for (; kept < spares.size() && fSpareSets.size() < fSpareSets.capacity(); ++kept)
            fSpareSets.push_back(spares[kept]);
    }
    for (std::size_t i = kept; i < spares.size(); ++i)
        CFileSet::DisposeSpare(spares[i]);
}

CFileSet* CFileSetList::AddFile(const std::filesystem::path& file)
{
    if (!fParent)
        return nullptr;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return nullptr;
    std::string name = file.filename().string();
    if (name.size() > 1023)
        name.resize(1023);
    char series[1024] = {};
    if (ExtractSeriesFromFilename(name.c_str(), series) == 0)
        return nullptr;
    std::string seriesName = series;
    // Every file extracted into one folder belongs to one child collection.
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty() && std::filesystem::is_directory(folder, error) && !error) {
        std::string folderName = folder.filename().string();
        if (!folderName.empty())
            seriesName = std::move(folderName);
    }
    if (seriesName.empty())
        return nullptr;
    CFileSet* set = FindSetForFile(seriesName.c_str(), true, false);
    if (!set) {
        set = CFileSet::MakeChild(fParent, 2, seriesName.c_str(), fHeaderList, &fRecycler);
        set->SetSeriesFromFileName("");
        SMutexLock lock(fMutex);
        InsertItemsAt(1, GetCount() + 1, set);
    }
    set->AddFile(file);
    return set;
}

void CFileSetList::CleanUpEmptyFileSets()
{
    std::vector<CFileSet*> empty;
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        if ((*this)[i]->NumHeadersInSet() == 0)
            empty.push_back((*this)[i]);
    RemoveFileSets(empty);
}

void CFileSetList::ConsolidateFileSets() {}

void CFileSetList::RemoveEverything(bool dispose)
{
    std::vector<CFileSet*> sets;
    {
        SMutexLock lock(fMutex);
        for (ArrayIndexT i = 1; i <= GetCount(); ++i)
            sets.push_back((*this)[i]);
        RemoveItemsAt(std::uint32_t(GetCount()), 1);
        AdjustAllocation(0);
    }
    // The header list frees its whole pool right after; returning each
    // collection also returns what the collection holds outside the pool.
    for (CFileSet* set : sets) {
        set->CleanUp(dispose);
        set->GoingAway();
        CFileSet::DeallocateFileSet(set);
    }
    DisposeSpareSets();
    fRecycler.Forget();
}

void CFileSetList::RemoveAll()
{
    RemoveEverything(true);
}

void CFileSetList::RemoveAll_TS()
{
    RemoveEverything(false);
}

// ---- requests -----------------------------------------------------------------------------------

void CFileSetList::WindowClosed()
{
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        (*this)[i]->WindowClosed();
}

void CFileSetList::NoLongerDisplayed()
{
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        (*this)[i]->NoLongerDisplayed();
}

void CFileSetList::DisposeControls()
{
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        (*this)[i]->CleanUp(true);
}

void CFileSetList::ResetProgress()
{
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        (*this)[i]->ResetProgress();
}

void CFileSetList::UpdateProgress()
{
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        (*this)[i]->UpdateProgress();
}

void CFileSetList::ResetList(bool resetHeaders)
{
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        (*this)[i]->Reset(resetHeaders);
}

// ---- order ------------------------------------------------------------------------------------------

void CFileSetList::SortBy(std::int16_t field, bool descending)
{
    SMutexLock sortLock(fSortMutex);
    fAscending = descending ? 0 : 1;
    if (field != kSortBySeries && field != kSortByStatus && field != kSortByContent && field != kSortBySortID) {
        fSortField = -1;
        SetKeepSorted(false);
        fIsSorted = false;
        return;
    }
    fSortField = field;
    SMutexLock lock(fMutex);
    // A stable sort gives the order of the counting pre-sort followed by
    // the stable insertion pass: the pre-sort keys never disagree with the
    // comparator, so equal collections keep their order.
    std::vector<CFileSet*> sets;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        sets.push_back((*this)[i]);
    std::stable_sort(sets.begin(), sets.end(), [field, descending](const CFileSet* a, const CFileSet* b) {
        const int order = CompareBy(field, a, b);
        return descending ? order > 0 : order < 0;
    });
    for (std::size_t i = 0; i < sets.size(); ++i)
        (*this)[ArrayIndexT(i + 1)] = sets[i];
    fKeepSorted = true;
    fIsSorted = true;
}

void CFileSetList::MakeRoomForSortID(std::int32_t start, std::int32_t lo, std::int32_t hi)
{
    const bool protect = lo != -1 && hi != -1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CFileSet* set = (*this)[i];
        const std::int32_t id = set->GetSortID();
        if (id < start || (protect && id >= lo && id <= hi))
            continue;
        set->SetSortID(id + 1);
    }
}

void CFileSetList::FixSortIDs()
{
    std::int32_t highest = -1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CFileSet* set = (*this)[i];
        const std::int32_t id = set->GetSortID();
        if (id > highest) {
            highest = id;
            continue;
        }
        MakeRoomForSortID(highest + 1, id, id);
        set->SetSortID(++highest);
    }
}

CFileSet* CFileSetList::MoveFileSet(CFileSet* set, std::int32_t sortID)
{
    if (!set)
        return nullptr;
    const std::int32_t old = set->GetSortID();
    MakeRoomForSortID(sortID, old, old);
    set->SetSortID(sortID);
    return set;
}

void CFileSetList::ZeroSortIDs()
{
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->SetSortID(0);
}

void CFileSetList::ResetSortIDs()
{
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->SetSortID(i);
}

void CFileSetList::ResetFileSetSortIDsByHeaders(CArticleHeaderList& list)
{
    ZeroSortIDs();
    // One collection, or one header, has no order to record.
    if (GetCount() < 2 || list.GetCount() < 2)
        return;
    std::int32_t next = 1;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        CFileSet* set = list.GetArticle(i)->GetFileSet();
        if (set && set->GetSortID() == 0)
            set->SetSortID(next++);
    }
}

void CFileSetList::ResetHeaderSortIDs()
{
    std::int32_t next = 1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if (CSimpleHeaderList* headers = (*this)[i]->GetHeaderList())
            next = headers->ResetSortIDs(next);
}

void CFileSetList::EliminateSelections()
{
    SMutexLock lock(fMutex);
    Lock();
    fSelected = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->SetSelected(false);
    Unlock();
}

}  // namespace varn
