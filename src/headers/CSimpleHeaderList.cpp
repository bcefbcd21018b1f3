/*
 * Keeps pointers to article headers in a growable array with indexes from 1, and adds up sizes,
 * scores and download progress over them. A list lives in memory from a recycler or, without one,
 * from its owner; Make and Dispose must be used as a pair, since Dispose gives the block back to
 * the source recorded in the list. With a recycler, an emptied list may be kept whole and handed
 * out again by a later Make. Adding through AddArticle, searching, removing and totalling hold
 * fArrayMutex, while AddArticleUnshared, GetArticle and ResetSortIDs do not take it themselves, so
 * their callers must keep other threads from changing the array meanwhile.
 */
#include "headers/CSimpleHeaderList.h"

#include "headers/HeaderQueueing.h"

#include "foundation/LComparator.h"
#include "foundation/VarnTypes.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTypes.h"
#include "headers/PoolRecycler.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace varn {

CSimpleHeaderList* CSimpleHeaderList::Make(CArticleHeaderList* owner, PoolRecycler* recycler)
{
    if (!owner)
        throw OSErr(kNilPointerErr);
    if (recycler)
        if (CSimpleHeaderList* kept = recycler->TakeSpareList()) {
            // A spare list was already reset by EmptyForReuse, so only its message set is renewed;
            // owner and recycler stay those it was constructed with.
            kept->fMessageSet = owner->GetMessageSet();
            return kept;
        }
    void* block = recycler ? recycler->Allocate(sizeof(CSimpleHeaderList)) : owner->Allocate(sizeof(CSimpleHeaderList));
    if (!block)
        throw OSErr(kNilPointerErr);
    try {
        CSimpleHeaderList* list = ::new (block) CSimpleHeaderList(owner->GetMessageSet(), owner);
        // Dispose and InternalAdjustAllocation both go by this field: it decides where the list
        // returns to and where its first array block comes from.
        list->fRecycler = recycler;
        return list;
    } catch (...) {
        // Placement new does not release the block when the constructor throws, so it goes back
        // here to whichever source supplied it.
        if (recycler)
            recycler->Free(block, sizeof(CSimpleHeaderList));
        else
            owner->DeallocateObject(block);
        throw;
    }
}

void CSimpleHeaderList::Dispose(CSimpleHeaderList* list)
{
    if (!list)
        return;
    // Both are read before the destructor runs, because the list's fields may not be used
    // afterwards.
    CArticleHeaderList* owner = list->fOwner;
    PoolRecycler* recycler = list->fRecycler;
    // The order of the tests matters: the list is emptied before the recycler is offered it. When
    // the recycler declines, the emptied list is destroyed as usual.
    if (recycler && list->EmptyForReuse() && recycler->KeepSpareList(list))
        return;
    list->~CSimpleHeaderList();
    if (recycler)
        recycler->Free(list, sizeof(CSimpleHeaderList));
    else
        owner->DeallocateObject(list);
}

// Runs the destructor alone and leaves the memory to the caller, unlike Dispose.
void CSimpleHeaderList::Destroy(CSimpleHeaderList* list)
{
    if (list)
        list->~CSimpleHeaderList();
}

// Checks everything before changing anything, so a refused list keeps its items. A list is refused
// while it is locked or has an iterator, when its storage is larger than kMostKeptBytes, or when
// its sorting or item size differs from the plain setup. On success the array block stays
// allocated for the next user.
bool CSimpleHeaderList::EmptyForReuse()
{
    SMutexLock lock(fArrayMutex);
    if (fKeepSorted || fLockCount > 0 || fFirstIterator || fBytesAllocated > kMostKeptBytes ||
        fComparator != LLongComparator::GetComparator() || fOwnsComparator || fItemSize != sizeof(CArticleHeader*))
        return false;
    // A new list: no items, sorted (as an empty array is), IDs from 1.
    fItemCount = 0;
    fBytesStored = 0;
    fIsSorted = true;
    fNextID = 0;
    return true;
}

// Each stage follows a pointer that the stage before it asked for: first the object's own fields,
// then the handle, then the storage it leads to. Callers should leave time between stages, or
// reading the pointer waits for memory.
void CSimpleHeaderList::Prefetch(int stage) const
{
    if (stage <= 0) {
        const char* fields = reinterpret_cast<const char*>(this);
        for (std::size_t at = 0; at < sizeof(CSimpleHeaderList); at += 64)
            __builtin_prefetch(fields + at, 1);
    } else if (stage == 1) {
        if (fItemsH)
            __builtin_prefetch(fItemsH, 0);
    } else if (fItemsH) {
        if (const char* storage = fItemsH->Data())
            __builtin_prefetch(storage, 1);
    }
}

CSimpleHeaderList::CSimpleHeaderList(HeaderMessageSet* set, CArticleHeaderList* owner)
    : fMessageSet(set), fOwner(owner)
{
    if (!owner)
        throw OSErr(kNilPointerErr);
}

CSimpleHeaderList::~CSimpleHeaderList() = default;

void CSimpleHeaderList::InternalAdjustAllocation(std::uint32_t items, std::uint32_t bytes)
{
    // Only the first block comes from the recycler's list storage; once a block exists, resizing
    // is left to LArray.
    if (fItemsH || !fRecycler) {
        LArray::InternalAdjustAllocation(items, bytes);
        return;
    }
    Handle block = MemBlock::NewIn(fRecycler->ListStorage(), bytes);
    if (!block)
        throw OSErr(kMemFullErr);
    fItemsH = block;
    // Locks taken before there was a block must hold for the new one too.
    if (fLockCount > 0)
        HLock(fItemsH);
    fBytesAllocated = bytes;
}

void CSimpleHeaderList::AddArticle(CArticleHeader* header)
{
    if (!header)
        return;
    SMutexLock lock(fArrayMutex);
    AddArticleUnshared(header);
}

void CSimpleHeaderList::AddArticleUnshared(CArticleHeader* header)
{
    if (!header)
        return;
    AppendLocked(header);
    // A header that already has an ID keeps it; others get 1, 2, 3 and so on within this list.
    if (header->GetID() == 0)
        header->SetID(++fNextID);
}

void CSimpleHeaderList::AppendLocked(CArticleHeader* header)
{
    constexpr std::uint32_t kItem = sizeof(CArticleHeader*);
    if (!AppendsInPlace(kItem)) {
        AddItem(header);
        return;
    }
    if (!HasRoomForOne()) {
        // Grown by the current allocation at least, as the general insertion
        // grows; the first block takes a few pointers, which costs a heap
        // block of the same size as one pointer does.  When that much is
        // not to be had, exactly what is needed.
        const std::uint64_t grown = fBytesAllocated ? std::uint64_t(fBytesAllocated) * 2 : kFirstCapacity * kItem;
        // Doubling is done in 64 bits because it could wrap in 32: 0x80000000 bytes doubled would
        // become 0, but here is capped at 0xFFFFFFF8.
        const std::uint32_t needed = fBytesStored + kItem;
        const std::uint32_t target = std::uint32_t(std::min<std::uint64_t>(grown, 0xFFFFFFF8u));
        try {
            InternalAdjustAllocation(std::uint32_t(fItemCount + 1), std::max(target, needed));
        } catch (...) {
            // Rethrown by the exact request when it fails too.
            InternalAdjustAllocation(std::uint32_t(fItemCount + 1), needed);
        }
    }
    StoreAtEnd(&header);
}

CArticleHeader* CSimpleHeaderList::GetArticle(ArrayIndexT index) const
{
    if (index < 1 || index > GetCount())
        return nullptr;
    return (*this)[index];
}

// The caller holds fArrayMutex. With five items the order of comparison is 1, 5, 2, 4, 3; 0 means
// not found, which no valid index can be.
ArrayIndexT CSimpleHeaderList::IndexOfLocked(CArticleHeader* header) const
{
    // A header is listed once: searching from both ends finds the same
    // index as a search from the front, and finds headers that leave in or
    // against the order they came in at once.
    ArrayIndexT front = 1;
    ArrayIndexT back = GetCount();
    while (front <= back) {
        if ((*this)[front] == header)
            return front;
        if ((*this)[back] == header)
            return back;
        ++front;
        --back;
    }
    return 0;
}

ArrayIndexT CSimpleHeaderList::GetIndexOf(CArticleHeader* header)
{
    if (!header)
        return 0;
    // Waits for the mutex: a walk over an array another thread resizes
    // could read freed storage.
    SMutexLock lock(fArrayMutex);
    return IndexOfLocked(header);
}

void CSimpleHeaderList::PeerDeletedArticle(CArticleHeader* header)
{
    RemoveIfListed(header);
}

bool CSimpleHeaderList::RemoveIfListed(CArticleHeader* header)
{
    if (!header)
        return false;
    // Search and removal share one lock, so the index cannot go stale between them.
    SMutexLock lock(fArrayMutex);
    const ArrayIndexT index = IndexOfLocked(header);
    if (!index)
        return false;
    RemoveItemsAt(1, index);
    return true;
}

// Returns the first number not used, so that numbering can continue in another list: three headers
// starting at 10 get 10, 11 and 12, and 13 is returned.
std::int32_t CSimpleHeaderList::ResetSortIDs(std::int32_t first)
{
    std::int32_t number = first;
    const ArrayIndexT count = GetCount();
    for (ArrayIndexT i = 1; i <= count; ++i) {
        std::int32_t value = number++;
        (*this)[i]->setValue(kKeySortID, kTypeLong, &value);
    }
    return number;
}

namespace {

constexpr std::int32_t kPrefSkipRecovery = 3212;
constexpr std::int32_t kPrefSkipIndex = 3215;

bool Queued(const CArticleHeader* header)
{
    return IsMarkedState(header->GetState());
}

// Whether the queueing preferences leave a header still to download out.
bool LeftOutByPreferences(CArticleHeader* header, bool skipRecovery, bool skipIndex)
{
    // The last test applies even when both flags are off.
    return (skipRecovery && header->IsParBlockFile()) || (skipIndex && header->IsParIndexFile()) ||
           header->ExcludeForAutoQueue();
}

}  // namespace

std::int32_t CSimpleHeaderList::SetQueued(bool queue, bool skipRecovery, bool skipIndex, bool automaticOnly)
{
    std::int32_t count = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = GetCount(); i >= 1; --i) {
        if (ChangeQueueing((*this)[i], queue, skipRecovery, skipIndex, automaticOnly))
            ++count;
    }
    return count;
}

std::int32_t CSimpleHeaderList::GetFileSetTotalScore(CFileSet* collection)
{
    std::int32_t sum = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if ((*this)[i]->GetFileSet() == collection)
            sum += (*this)[i]->GetScore();
    return sum;
}

// Unless all is set, a header not yet past kContentComplete is left out when the preferences
// exclude it, but one that is already queued still counts.
std::int64_t CSimpleHeaderList::GetFileSetTotalSize(CFileSet* collection, bool all)
{
    HeaderSettings& services = GetHeaderSettings();
    const bool skipRecovery = !all && services.GetBooleanPreference(kPrefSkipRecovery);
    const bool skipIndex = !all && services.GetBooleanPreference(kPrefSkipIndex);
    std::int64_t sum = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* header = (*this)[i];
        if (header->GetFileSet() != collection)
            continue;
        if (!all && header->GetContent() <= kContentComplete && !Queued(header) &&
            LeftOutByPreferences(header, skipRecovery, skipIndex))
            continue;
        sum += header->GetNZBFileSize();
    }
    return sum;
}

void CSimpleHeaderList::GetDownloadCounts(std::int32_t& queued, std::int32_t& completed, std::int64_t& bytesToGo,
                                          std::int64_t& bytesDone)
{
    queued = completed = 0;
    bytesToGo = bytesDone = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* header = (*this)[i];
        const std::int64_t expected = header->GetNZBFileSize();
        std::int64_t done = 0;
        // At exactly kContentComplete the amount is not asked for and stays 0, so a queued header
        // of 500 bytes adds its full 500 to bytesToGo.
        if (header->GetContent() != kContentComplete)
            header->GetAmountDownloaded(done);
        bytesDone += done;
        if (header->GetContent() > kContentComplete)
            ++completed;
        if (Queued(header)) {
            ++queued;
            // More may have arrived than was expected: 120 bytes done of 100 adds nothing, rather
            // than taking 20 off the other headers' remainder.
            if (expected - done >= 0)
                bytesToGo += expected - done;
        }
    }
}

// Asks each header whatever its content state, so the sum can differ from the bytesDone of
// GetDownloadCounts.
std::int64_t CSimpleHeaderList::GetDownloadedSize()
{
    std::int64_t sum = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        std::int64_t bytes = 0;
        (*this)[i]->GetAmountDownloaded(bytes);
        sum += bytes;
    }
    return sum;
}

void CSimpleHeaderList::GetLinesCounts(bool queuedOnly, std::int64_t& lines, std::int64_t& linesDone,
                                       std::int64_t& bytesDone)
{
    HeaderSettings& services = GetHeaderSettings();
    const bool skipRecovery = services.GetBooleanPreference(kPrefSkipRecovery);
    const bool skipIndex = services.GetBooleanPreference(kPrefSkipIndex);
    const bool nzb = fMessageSet && fMessageSet->GetSetType() == kSetTypeNZB;
    lines = linesDone = bytesDone = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* header = (*this)[i];
        const HeaderContentState content = header->GetContent();
        // Headers past kContentComplete are counted even with queuedOnly; the others must be
        // queued or, without queuedOnly, not excluded by the preferences.
        if (content <= kContentComplete && !Queued(header) &&
            (queuedOnly || LeftOutByPreferences(header, skipRecovery, skipIndex)))
            continue;
        const std::int64_t headerLines = nzb ? header->GetProgressLines() : header->GetLines();
        lines += headerLines;
        if (content >= kContentBody) {
            linesDone += headerLines;
            // A header with its body counts in full, one in state 1 by what has arrived: 80 of 200
            // lines adds 200 to lines and 80 to linesDone. Other states add to lines alone.
            bytesDone += header->GetNZBFileSize();
        } else if (content == 1) {
            std::int64_t bytes = 0;
            linesDone += header->GetAmountDownloaded(bytes);
            bytesDone += bytes;
        }
    }
}

}  // namespace varn
