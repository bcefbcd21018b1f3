#include "headers/CSimpleHeaderList.h"

#include "foundation/VarnTypes.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderTypes.h"
#include "headers/PoolRecycler.h"

#include <new>

namespace varn {

CSimpleHeaderList* CSimpleHeaderList::Make(CArticleHeaderList* owner, PoolRecycler* recycler)
{
    if (!owner)
        throw OSErr(kNilPointerErr);
    void* block = recycler ? recycler->Allocate(sizeof(CSimpleHeaderList)) : owner->Allocate(sizeof(CSimpleHeaderList));
    if (!block)
        throw OSErr(kNilPointerErr);
    try {
        CSimpleHeaderList* list = ::new (block) CSimpleHeaderList(owner->GetMessageSet(), owner);
        list->fRecycler = recycler;
        return list;
    } catch (...) {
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
    CArticleHeaderList* owner = list->fOwner;
    PoolRecycler* recycler = list->fRecycler;
    list->~CSimpleHeaderList();
    if (recycler)
        recycler->Free(list, sizeof(CSimpleHeaderList));
    else
        owner->DeallocateObject(list);
}

CSimpleHeaderList::CSimpleHeaderList(HeaderMessageSet* set, CArticleHeaderList* owner)
    : fMessageSet(set), fOwner(owner)
{
    if (!owner)
        throw OSErr(kNilPointerErr);
}

CSimpleHeaderList::~CSimpleHeaderList() = default;

void CSimpleHeaderList::AddArticle(CArticleHeader* header)
{
    if (!header)
        return;
    SMutexLock lock(fArrayMutex);
    AddItem(header);
    if (header->GetID() == 0)
        header->SetID(++fNextID);
}

CArticleHeader* CSimpleHeaderList::GetArticle(ArrayIndexT index) const
{
    if (index < 1 || index > GetCount())
        return nullptr;
    return (*this)[index];
}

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
    SMutexLock lock(fArrayMutex);
    const ArrayIndexT index = IndexOfLocked(header);
    if (!index)
        return false;
    RemoveItemsAt(1, index);
    return true;
}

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

}  // namespace varn
