/*
 * Gives locked access to one node of a file tree: its place in the tree, series names, dates, file
 * set, display flags and wrapper. Except for GetOwner(), the accessors take the mutex of the
 * owning tree, so all entries of a tree share one lock. Structural changes are handed to the tree
 * while that lock is held. Less common data sits in a separate series record, read through
 * Series() and changed through the tree's SeriesOf(). Helpers ending in Locked take no lock
 * themselves and rely on the caller holding it.
 */
#include "headers/CFileTreeEntry.h"

#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/CFileTree.h"
#include "headers/HeaderWrapper.h"
#include "store/DebugLog.h"
#include "subjects/UMessageUtils.h"

#include <cstring>
#include <mutex>

namespace varn {

namespace {

using TreeLock = std::lock_guard<TRecursiveMutex>;

// A null pointer becomes an empty string, since constructing std::string from null is undefined.
std::string Copy(const char* text)
{
    return text ? std::string(text) : std::string();
}

}  // namespace

const CFileTreeEntry::SeriesFields CFileTreeEntry::kNoSeriesFields;

// Every header of a binaries group has a file entry: its size counts per
// header.
static_assert(sizeof(CFileTreeEntry) <= 40);

CFileTreeEntry::CFileTreeEntry(CFileTree* tree, CArticleHeader* header, std::uint8_t kind)
    : fHeader(header), fTree(tree), fKind(kind)
{
}

CFileTreeEntry::~CFileTreeEntry()
{
    DebugMessage("CFileTreeEntry destructor should never be called");
}

// A delete expression runs the destructor and then this operator, which only logs: the entry's
// memory is not given back here.
void CFileTreeEntry::operator delete(void*) noexcept
{
    DebugMessage("CFileTreeEntry::operator delete: Can't explicitly delete CFileTreeEntry");
}

CArticleHeaderList* CFileTreeEntry::GetOwner() const
{
    return fTree->GetOwner();
}

// Climbs the parent links until an entry has none. An entry without a parent returns itself,
// whatever its kind. The caller must hold the tree's mutex so that no link changes during the
// climb.
CFileTreeEntry* CFileTreeEntry::RootLocked() const
{
    const CFileTreeEntry* entry = this;
    while (entry->fParent)
        entry = entry->fParent;
    return const_cast<CFileTreeEntry*>(entry);
}

// Returns the entry's own header if it has one, otherwise descends through child 0 at each level.
// For a headerless root whose first child has a header, the second pass returns that header. The
// result is null when the descent ends at a headerless entry with no children. Siblings after the
// first are not tried.
CArticleHeader* CFileTreeEntry::FirstHeaderLocked() const
{
    const CFileTreeEntry* entry = this;
    while (entry) {
        if (entry->fHeader)
            return entry->fHeader;
        entry = entry->Series().fChildCount > 0 ? entry->Series().fChildren[0] : nullptr;
    }
    return nullptr;
}

// ---- structure ----------------------------------------------------------------------

bool CFileTreeEntry::IsRoot() const
{
    TreeLock lock(fTree->fMutex);
    // Having no parent is not enough: a parentless entry of another kind is not a root.
    return fParent == nullptr && fKind == kFileTreeRoot;
}

CFileTreeEntry* CFileTreeEntry::GetParent() const
{
    TreeLock lock(fTree->fMutex);
    return fParent;
}

CFileTreeEntry* CFileTreeEntry::GetRoot() const
{
    TreeLock lock(fTree->fMutex);
    return RootLocked();
}

std::uint8_t CFileTreeEntry::GetKind() const
{
    TreeLock lock(fTree->fMutex);
    return fKind;
}

CArticleHeader* CFileTreeEntry::GetHeader() const
{
    TreeLock lock(fTree->fMutex);
    return fHeader;
}

std::int32_t CFileTreeEntry::GetChildCount() const
{
    TreeLock lock(fTree->fMutex);
    return Series().fChildCount;
}

CFileTreeEntry* CFileTreeEntry::GetChild(std::int32_t index) const
{
    TreeLock lock(fTree->fMutex);
    // With three children, indexes 0 to 2 are valid; -1 and 3 give null.
    if (index < 0 || index >= Series().fChildCount)
        return nullptr;
    return Series().fChildren[index];
}

CArticleHeader* CFileTreeEntry::GetActualFirstHeader() const
{
    TreeLock lock(fTree->fMutex);
    return FirstHeaderLocked();
}

// ---- series --------------------------------------------------------------------------------

std::int32_t CFileTreeEntry::GetSeriesID() const
{
    // Reads this entry's own record, unlike the name getters below, which go to the root.
    TreeLock lock(fTree->fMutex);
    return Series().fSeriesID;
}

std::string CFileTreeEntry::GetSeriesName() const
{
    TreeLock lock(fTree->fMutex);
    // The text comes from the root, so every entry under it reports the same name. It is copied
    // before the lock is released, so the caller's string does not depend on the tree's buffer.
    return Copy(RootLocked()->Series().fSeriesName);
}

std::string CFileTreeEntry::GetFileSeries() const
{
    TreeLock lock(fTree->fMutex);
    return Copy(RootLocked()->Series().fFileSeries);
}

std::string CFileTreeEntry::GetFirstWord() const
{
    TreeLock lock(fTree->fMutex);
    return Copy(RootLocked()->Series().fFirstWord);
}

std::string CFileTreeEntry::GetCanonSeries() const
{
    TreeLock lock(fTree->fMutex);
    // The kind tested is this entry's own, before the root is consulted.
    if (fKind == kFileTreeUnlisted)
        return {};
    return Copy(RootLocked()->Series().fCanonSeries);
}

std::int16_t CFileTreeEntry::GetSeriesNameDerivation() const
{
    TreeLock lock(fTree->fMutex);
    return fDerivation;
}

void CFileTreeEntry::SetSeriesNameDerivation(std::int16_t derivation)
{
    TreeLock lock(fTree->fMutex);
    fTree->SetDerivation(this, derivation, true);
}

ProgramDate CFileTreeEntry::GetEarliestDate() const
{
    TreeLock lock(fTree->fMutex);
    return Series().fEarliestDate;
}

ProgramDate CFileTreeEntry::GetLatestDate() const
{
    TreeLock lock(fTree->fMutex);
    return Series().fLatestDate;
}

bool CFileTreeEntry::IsFull() const
{
    TreeLock lock(fTree->fMutex);
    return fFull != 0;
}

// An entry without children matches any header, even null. Otherwise the display author must
// equal, byte for byte, that of the first header found below or at this entry; a missing author on
// either side means no match.
bool CFileTreeEntry::AuthorMatchesEntry(const CArticleHeader* header) const
{
    TreeLock lock(fTree->fMutex);
    if (Series().fChildCount == 0)
        return true;
    CArticleHeader* first = FirstHeaderLocked();
    const char* theirs = first ? first->GetDisplayAuthor() : nullptr;
    const char* mine = header ? header->GetDisplayAuthor() : nullptr;
    return theirs && mine && std::strcmp(theirs, mine) == 0;
}

// ---- collection ------------------------------------------------------------------------------

void CFileTreeEntry::SetFileSet(CFileSet* set)
{
    TreeLock lock(fTree->fMutex);
    // Only a root keeps the set. For any other kind the argument is ignored and an existing record
    // has its set cleared; without a record there is nothing to clear.
    if (fKind == kFileTreeRoot) {
        fTree->SeriesOf(this).fFileSet = set;
        fTree->NoteMaybeLoner(this);
    } else if (fSeries)
        fTree->SeriesOf(this).fFileSet = nullptr;
}

CFileSet* CFileTreeEntry::GetFileSet() const
{
    TreeLock lock(fTree->fMutex);
    return Series().fFileSet;
}

CFileSet* CFileTreeEntry::GetFileSetFromRoot() const
{
    TreeLock lock(fTree->fMutex);
    return RootLocked()->Series().fFileSet;
}

// ---- moving -------------------------------------------------------------------------------------

void CFileTreeEntry::SetParent(CFileTreeEntry* parent, bool append)
{
    TreeLock lock(fTree->fMutex);
    fTree->MoveEntry(this, parent, append);
}

void CFileTreeEntry::ChildDeleted(CFileTreeEntry* child)
{
    if (!child)
        return;
    TreeLock lock(fTree->fMutex);
    // A child that has already moved to another parent is left alone.
    if (child->fParent == this)
        fTree->RemoveChild(this, child, true);
}

bool CFileTreeEntry::ConsolidateWithEntry(CFileTreeEntry* target)
{
    TreeLock lock(fTree->fMutex);
    return fTree->fConsolidation.MergeRoot(this, target, false);
}

// ---- display state ---------------------------------------------------------------------------------

bool CFileTreeEntry::GetCollapseState() const
{
    TreeLock lock(fTree->fMutex);
    return fCollapsed != 0;
}

void CFileTreeEntry::SetCollapseState(bool collapsed)
{
    TreeLock lock(fTree->fMutex);
    fCollapsed = collapsed ? 1 : 0;
}

bool CFileTreeEntry::GetOpenedWhileReading() const
{
    TreeLock lock(fTree->fMutex);
    return fOpenedWhileReading != 0;
}

void CFileTreeEntry::SetOpenedWhileReading(bool opened)
{
    TreeLock lock(fTree->fMutex);
    fOpenedWhileReading = opened ? 1 : 0;
}

bool CFileTreeEntry::IsSelected() const
{
    TreeLock lock(fTree->fMutex);
    return fSelected != 0;
}

void CFileTreeEntry::SetSelected(bool selected)
{
    TreeLock lock(fTree->fMutex);
    fSelected = selected ? 1 : 0;
}

std::int32_t CFileTreeEntry::GetDisplayRootIndex() const
{
    TreeLock lock(fTree->fMutex);
    return Series().fDisplayRootIndex;
}

void CFileTreeEntry::SetDisplayRootIndex(std::int32_t index)
{
    TreeLock lock(fTree->fMutex);
    fTree->SeriesOf(this).fDisplayRootIndex = index;
}

// ---- interface wrapper ---------------------------------------------------------------------------------

HeaderWrapper* CFileTreeEntry::GetWrapper()
{
    TreeLock lock(fTree->fMutex);
    SeriesFields& series = fTree->SeriesOf(this);
    // Created on first request and then reused. Holding the lock across the test and the store
    // keeps two threads from each making one. The caller receives the pointer without an extra
    // Retain().
    if (!series.fWrapper)
        series.fWrapper = HeaderWrapper::initWithEntry(this);
    return series.fWrapper;
}

HeaderWrapper* CFileTreeEntry::PeekWrapper() const
{
    TreeLock lock(fTree->fMutex);
    return Series().fWrapper;
}

void CFileTreeEntry::SetWrapper(HeaderWrapper* wrapper)
{
    TreeLock lock(fTree->fMutex);
    // Setting the same wrapper again must stop here, because the release below would detach it
    // from this entry.
    if (wrapper == Series().fWrapper)
        return;
    // Retained before the old wrapper goes, so that nothing let go by that release can destroy the
    // new one. Passing null just releases the old wrapper.
    if (wrapper)
        wrapper->Retain();
    ReleaseWrapperLocked();
    if (wrapper)
        fTree->SeriesOf(this).fWrapper = wrapper;
}

void CFileTreeEntry::ReleaseWrapper()
{
    TreeLock lock(fTree->fMutex);
    ReleaseWrapperLocked();
}

// The wrapper stops standing for the entry; a header that still keeps it
// lets it go first, then the entry drops its own reference.
void CFileTreeEntry::ReleaseWrapperLocked()
{
    HeaderWrapper* wrapper = fSeries ? fSeries->fWrapper : nullptr;
    if (!wrapper)
        return;
    // Cleared before the calls below, so that a nested call for this entry finds no wrapper and
    // cannot release it twice.
    fSeries->fWrapper = nullptr;
    if (wrapper->getEntry() == this)
        wrapper->setEntry(nullptr);
    // A header that keeps a different wrapper is not touched.
    if (CArticleHeader* header = wrapper->getHeader())
        if (header->PeekWrapper() == wrapper)
            header->ReleaseWrapper();
    // Comes last because the steps above still use the wrapper, and this reference keeps it alive
    // until then.
    wrapper->Release();
}

}  // namespace varn
