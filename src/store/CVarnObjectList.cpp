/*
 * Keeps a list of persistent objects in step with its data file: the first open reads the file,
 * the last close saves and releases everything. A master list owns the objects; child lists hold
 * pointers to the same objects and share the parent's read-write mutex, so a deletion in one list
 * is passed on to its parent and peers. Where several locks are needed, the read-write lock comes
 * first, then the open-count, sort or pool mutex. Methods take the read-write lock again while
 * holding it, so it must stay re-entrant. Positions start at 1, and 0 means not found.
 */
#include "store/CVarnObjectList.h"

#include "foundation/TextUtilities.h"
#include "store/DebugLog.h"
#include "store/ObjectComparators.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <array>
#include <vector>

namespace varn {

namespace {

// Pools have no lock of their own and the master lists share the
// program's data-file pool, so every list uses its pool under this mutex.
TMutex& PoolMutex()
{
    // A function-local static is built on first use, under the language's own guard, so the first
    // callers may come from different threads.
    static TMutex mutex(kLockRankPool);
    return mutex;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

CVarnObjectList::CVarnObjectList(CPooledMemoryMgr* pool) : fRWMutex(&fOwnRWMutex), fPool(pool)
{
    // A pool passed in belongs to the caller; only one created here is marked as owned and deleted
    // by the destructor.
    if (fPool == nullptr) {
        fPool = new CPooledMemoryMgr();
        fOwnsPool = true;
    }
}

// Builds a child list. Its open count starts at 1, so opening and closing it moves the count
// between 1 and 2 and never reaches the read at 0 or the purge on return to 0.
CVarnObjectList::CVarnObjectList(CVarnObjectList* parent, CPooledMemoryMgr* pool)
    : fMaster(false), fRWMutex(&fOwnRWMutex), fPool(pool), fOpenCount(1), fParent(parent)
{
    if (parent == nullptr)
        throw OSErr(kNilPointerErr);
    // This must come before the lock below: until the mutex is shared, fRWMutex is the child's own
    // and would not protect the parent's fChildren.
    ShareReadWriteMutex(parent->getReadWriteMutex());
    if (fPool == nullptr)
        fPool = parent->fPool;
    fClassID = parent->fClassID;
    SWriteLock lock(*fRWMutex);
    parent->fChildren.AddItem(this);
}

// A child only takes itself off its parent's books, because the objects it points to belong to the
// master. A master closes the file, then releases its objects and deletes its children.
CVarnObjectList::~CVarnObjectList()
{
    if (!fMaster) {
        if (fParent != nullptr) {
            SWriteLock lock(*fRWMutex);
            const ArrayIndexT index = fParent->fChildren.FetchIndexOf(this);
            // FetchIndexOf answers 0 when the parent does not hold this child; a valid position is
            // at least 1.
            if (index != 0)
                fParent->fChildren.RemoveItemsAt(1, index);
            if (fParent->fDisplayChild == this)
                fParent->fDisplayChild = nullptr;
        }
    } else {
        // By now the kind's own operations (its version, its header) are
        // gone, so nothing is written from here: kinds close their list
        // before it is destroyed.
        if (fFile != nullptr && (fPendingChanges > 0 || fCompactionRequested || fDeletedCount > 0))
            DebugMessage("CVarnObjectList destroyed with unwritten changes: close the list first");
        CloseFile();
        ReleaseAllObjects();
        PurgeChildren();
    }
    // The pool goes last, since releasing the objects above still hands their blocks back to it.
    if (fOwnsPool)
        delete fPool;
}

// ---------------------------------------------------------------------------
// Memory

void* CVarnObjectList::Allocate(std::size_t size)
{
    SMutexLock lock(PoolMutex());
    return fPool->AllocateObjectArray(1, size);
}

char* CVarnObjectList::CopyString(const char* text)
{
    SMutexLock lock(PoolMutex());
    return fPool->CopyString(text);
}

char* CVarnObjectList::CopyString(const char* text, std::size_t length)
{
    SMutexLock lock(PoolMutex());
    return fPool->CopyString(text, length);
}

void CVarnObjectList::DeallocateObject(void* block)
{
    if (block == nullptr)
        return;
    SMutexLock lock(PoolMutex());
    fPool->DeallocateObject(block);
}

// Takes an object apart in a fixed order: members outside the pool, then the destructor, then the
// block itself. A plain delete would only print a debug message, so the destructor is called
// explicitly.
void CVarnObjectList::ReleaseObject(CVarnObject* object)
{
    if (object == nullptr)
        return;
    object->DeallocateMembers();
    // The destructor reports any run that the list did not start, so this flag has to be set
    // before it.
    object->fReleasing = true;
    object->~CVarnObject();
    // The pool mutex is taken only for this last step; the object's own cleanup runs without it.
    DeallocateObject(object);
}

void CVarnObjectList::DeallocateVarnObject(CVarnObject* object)
{
    ReleaseObject(object);
}

CVarnObject* CVarnObjectList::NewObject()
{
    return nullptr;
}

void CVarnObjectList::AddPendingChange()
{
    fPendingChanges.fetch_add(1);
}

void CVarnObjectList::RemovePendingChange()
{
    // Lowers the count by one but never below zero: with a count of 0 the loop ends at once, where
    // a plain decrement of the unsigned value would wrap to its maximum. A failed exchange reloads
    // count, so the retry works with the current value.
    std::uint64_t count = fPendingChanges.load();
    while (count > 0 && !fPendingChanges.compare_exchange_weak(count, count - 1)) {
    }
}

// ---------------------------------------------------------------------------
// Locks

TMutex& CVarnObjectList::getIncDecMutex()
{
    return fIncDecMutex;
}

TMutex& CVarnObjectList::getSortMutex()
{
    return fSortMutex;
}

TMutex& CVarnObjectList::getCompactMutex()
{
    return fCompactMutex;
}

TMutex& CVarnObjectList::getCommitMutex()
{
    return fCommitMutex;
}

TReadWriteMutex& CVarnObjectList::getReadWriteMutex()
{
    // For a child list this is the parent's mutex, so locking any list of the family locks them
    // all.
    return *fRWMutex;
}

// ---------------------------------------------------------------------------
// Opening and closing

void CVarnObjectList::IncrementOpenCount()
{
    // The same lock order as in DecrementOpenCount; reversing it in one of them could deadlock two
    // threads. The lock is held through the whole read, so a second opener waits and then finds
    // the list filled.
    SWriteLock rw(*fRWMutex);
    SMutexLock lock(fIncDecMutex);
    // Only the step from 0 to 1 reads the file. Later opens just raise the count, and earlier read
    // results stay as they are.
    if (fOpenCount == 0) {
        fReading = true;
        fKeepSorted = false;
        fReadFailure = kNoErr;
        fDamagedFileHandled = false;
        fDamagedCopy.clear();
        OSErr failure = kNoErr;
        try {
            OpenFile();
            fDamagedRecords = 0;
            fHighestIDRead = 0;
            ReadFile();
        } catch (OSErr err) {
            // The error is kept instead of thrown at once, so that the cleanup below runs for
            // every kind of failure and the caller receives an OSErr.
            failure = err;
        } catch (const std::bad_alloc&) {
            failure = kMemFullErr;
        } catch (...) {
            // Not an OSErr: counted as an I/O failure.
            failure = kIOErr;
        }
        if (failure != kNoErr) {
            // The open counts all the same; the caller closes as usual.  What
            // was read is released without writing anything: the file stays
            // as it is on disk, to be inspected or repaired, and is kept as a
            // damaged copy before anything is written to it.
            ++fOpenCount;
            fReading = false;
            fReadFailure = failure;
            ReleaseAllObjects();
            PurgeChildren();
            ClearFileBookkeeping();
            throw failure;
        }
    }
    ++fOpenCount;
    fReading = false;
}

// Lowers the count and, when it is 0, saves, releases the objects and closes the file. Pointers
// obtained from the list are invalid after that last close.
void CVarnObjectList::DecrementOpenCount()
{
    SWriteLock rw(*fRWMutex);
    SMutexLock lock(fIncDecMutex);
    if (fOpenCount > 0)
        --fOpenCount;
    if (fOpenCount == 0) {
        try {
            PurgeObjects(true);
        } catch (...) {
            // The file is closed even when an exception leaves PurgeObjects; a later open then
            // starts by opening it afresh.
            CloseFile();
            throw;
        }
        CloseFile();
    }
}

void CVarnObjectList::ClearFileBookkeeping()
{
    // These three values decide what PurgeObjects writes. They are cleared once the objects are
    // gone, so that leftovers do not start a compaction of an emptied list.
    fCompactionRequested = false;
    fPendingChanges = 0;
    fDeletedCount = 0;
}

// Empties the list without writing. A master destroys its live and its kept deleted objects; a
// child only drops its pointers, as the objects are still the master's.
void CVarnObjectList::ReleaseAllObjects()
{
    SWriteLock rw(*fRWMutex);
    const ArrayIndexT count = GetCount();
    if (fMaster) {
        // Released from the end so that objects that own embedded lists go
        // after nothing refers to them any more.
        for (ArrayIndexT i = count; i >= 1; --i)
            ReleaseObject((*this)[i]);
        for (ArrayIndexT i = fDeletedObjects.GetCount(); i >= 1; --i)
            ReleaseObject(fDeletedObjects[i]);
        fDeletedObjects.RemoveItemsAt(fDeletedObjects.GetCount(), 1);
        fDeletedObjects.AdjustAllocation(0);
    }
    if (count > 0)
        RemoveItemsAt(std::uint32_t(count), 1);
    AdjustAllocation(0);
    // A shared pool may hold blocks of other lists, so only an owned one is released as a whole,
    // and only after the destructors above have run.
    if (fOwnsPool) {
        SMutexLock lock(PoolMutex());
        fPool->ReleaseAll();
    }
}

void CVarnObjectList::PurgeChildren()
{
    fDisplayChild = nullptr;
    while (fChildren.GetCount() > 0) {
        CVarnObjectList* child = nullptr;
        fChildren.RemoveLastItem(child);
        // With the parent link cut, the child's destructor does not look for itself in fChildren,
        // from which it has just been removed.
        child->fParent = nullptr;
        delete child;
    }
}

// Saves if needed, then releases everything. Compaction takes precedence over committing: a
// requested compaction or a deletion since the last clearing leads to CompactFile whatever commit
// says, while ordinary changes are written only when commit is true.
void CVarnObjectList::PurgeObjects(bool commit)
{
    SWriteLock rw(*fRWMutex);
    if (fMaster && fFile != nullptr) {
        try {
            if (fCompactionRequested || fDeletedCount > 0)
                CompactFile();
            else if (commit)
                CommitChanges(true);
        } catch (...) {
            // A failed save is logged and not passed on. The release below still takes place, so
            // changes that did not reach the file no longer exist in memory either.
            LogCurrentException("Saving data file failed", fURL.filename().string());
        }
    }
    ReleaseAllObjects();
    PurgeChildren();
    ClearFileBookkeeping();
}

// ---------------------------------------------------------------------------
// Adding

void CVarnObjectList::InternalAdd(CVarnObject* object)
{
    // AddItem answers the new position, so 0 means nothing was added. The exception leaves the
    // object with the caller.
    if (AddItem(object) == 0) {
        DebugMessage("CVarnObjectList::InternalAdd: the list is locked");
        throw OSErr(kAssertErr);
    }
}

std::int32_t CVarnObjectList::GetNewID()
{
    return ++fLastID;
}

void CVarnObjectList::UpdateForID(std::int32_t id)
{
    // Keeps fLastID at the highest ID reported: with fLastID at 5, UpdateForID(9) makes the next
    // GetNewID answer 10, and UpdateForID(3) changes nothing.
    if (fLastID < id)
        fLastID = id;
}

void CVarnObjectList::AddObjectNoWrite(CVarnObject* object)
{
    if (object == nullptr)
        throw OSErr(kNilPointerErr);
    SWriteLock rw(*fRWMutex);
    InternalAdd(object);
    // ID 0 stands for not yet assigned. An object that brings its own ID keeps it, and fLastID is
    // not raised here.
    if (object->GetID() == 0)
        object->SetID(GetNewID());
    // The record reaches the file at the next compaction, which a pending
    // change makes sure of.
    object->SetDirty();
}

// Unlike AddObjectNoWrite, this accepts null silently and does not mark the object dirty, so the
// addition alone counts as no pending change.
void CVarnObjectList::AddObjectToList(CVarnObject* object)
{
    if (object == nullptr)
        return;
    SWriteLock rw(*fRWMutex);
    InternalAdd(object);
    if (object->GetID() == 0)
        object->SetID(GetNewID());
}

// ---------------------------------------------------------------------------
// Finding

CVarnObject* CVarnObjectList::GetObject(ArrayIndexT index) const
{
    // The lock ends with the call. The answered pointer stays usable only until the object is
    // deleted or the list purged.
    SReadLock rw(*fRWMutex);
    if (index < 1 || index > GetCount())
        return nullptr;
    return (*this)[index];
}

CVarnObject* CVarnObjectList::GetObjectByID(std::int32_t id) const
{
    // Unassigned objects carry ID 0, so a search for it must not match one of them.
    if (id == 0)
        return nullptr;
    SReadLock rw(*fRWMutex);
    // A linear search in list order; should two objects share an ID, the one at the lower position
    // is found.
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CVarnObject* object = (*this)[i];
        if (object != nullptr && object->GetID() == id)
            return object;
    }
    return nullptr;
}

CVarnObject* CVarnObjectList::GetObjectByFirstID() const
{
    SReadLock rw(*fRWMutex);
    std::int32_t smallest = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        const std::int32_t id = (*this)[i]->GetID();
        // Zero and negative IDs are passed over. As smallest starts at 0, the first positive ID is
        // taken unconditionally: IDs -4, 7, 3 give 7 and then 3.
        if (id > 0 && (smallest == 0 || id < smallest))
            smallest = id;
    }
    if (smallest == 0)
        return nullptr;
    CVarnObject* object = GetObjectByID(smallest);
    return object != nullptr ? object : (*this)[1];
}

ArrayIndexT CVarnObjectList::GetIndexOf(const CVarnObject* object) const
{
    SReadLock rw(*fRWMutex);
    SearchLock lock(*this);
    return GetObjectIndex(object);
}

ArrayIndexT CVarnObjectList::GetObjectIndex(const CVarnObject* object) const
{
    if (object == nullptr)
        return 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        if ((*this)[i] == object)
            return i;
    }
    return 0;
}

CVarnObjectList* CVarnObjectList::FindAllByTagValue(PropertyKey, TypeCode, const void*)
{
    return nullptr;
}

CVarnObjectList* CVarnObjectList::FindRestrictionMatch(const void*)
{
    return nullptr;
}

// ---------------------------------------------------------------------------
// Deleting

void CVarnObjectList::DeleteObject(ArrayIndexT index, bool writeState)
{
    // The lock covers the whole family of lists, so no other thread sees the object gone from one
    // list and still present in another.
    SWriteLock rw(*fRWMutex);
    if (index < 1 || index > GetCount())
        return;
    CVarnObject* object = (*this)[index];
    if (object == nullptr)
        throw OSErr(kNilPointerErr);
    // Called while the object is still in its lists and marked live.
    object->AboutToBeDeleted();
    // The master first: its in-place state write is the step that can fail,
    // and then no list has changed yet.
    if (fParent != nullptr)
        fParent->PeerDeletedObject(object);
    CVarnObjectList* master = fParent != nullptr ? fParent : this;
    // When this list is the master, its children are all peers; when it is a child, its siblings
    // are. The list itself is skipped, since it is handled below.
    for (ArrayIndexT i = master->fChildren.GetCount(); i >= 1; --i) {
        CVarnObjectList* peer = master->fChildren[i];
        if (peer != this)
            peer->PeerDeletedObject(object);
    }
    // writeState matters only on a master. When a child starts the deletion, the parent has
    // already been asked to write the state through PeerDeletedObject.
    InternalRemove(index, object, writeState);
    // This comes after the peers have dropped their pointers, so no list of the family still
    // refers to the freed block.
    if (!fKeepDeletedObjects && fMaster)
        DeallocateVarnObject(object);
    ++fDeletedCount;
}

void CVarnObjectList::PeerDeletedObject(CVarnObject* object)
{
    SWriteLock rw(*fRWMutex);
    const ArrayIndexT index = GetIndexOf(object);
    // A child may hold only some of the master's objects, so not finding the object is normal.
    if (index == 0)
        return;
    InternalRemove(index, object, true);
    if (fMaster)
        ++fDeletedCount;
}

void CVarnObjectList::InternalRemove(ArrayIndexT index, CVarnObject* object, bool writeState)
{
    if (object == nullptr)
        throw OSErr(kNilPointerErr);
    // A file offset of 0 means the object has no record yet, so there is no state character to
    // overwrite.
    const bool stateWrite = fMaster && writeState && object->GetFileOffset() > 0;
    if (stateWrite) {
        // Checked before the removal, so that a missing file throws while this list still holds
        // the object.
        if (fFile == nullptr)
            throw OSErr(kNilPointerErr);
        SaveDamagedFileIfNeeded();
    }
    RemoveItemsAt(1, index);
    if (!fMaster)
        return;
    // The state has to change first: CommitChanges writes only for an object already marked
    // deleted.
    object->ObjectDeleted();
    if (fKeepDeletedObjects)
        fDeletedObjects.AddItem(object);
    if (!stateWrite)
        return;
    try {
        object->CommitChanges(fFile);
        // CommitChanges has moved the stream into the middle of the file. While records are being
        // added, the position must return to the end, or the next record would overwrite existing
        // ones.
        if (fAdding)
            fseeko(fFile, 0, SEEK_END);
        if (std::fflush(fFile) != 0)
            throw OSErr(kWriteErr);
        if (fStateWritesSinceFlush++ >= kStateWritesPerFlush)
            FlushFile();
    } catch (...) {
        // The record still reads as live: the next compaction drops it.
        fCompactionRequested = true;
        throw;
    }
}

void CVarnObjectList::RemoveAll()
{
    SWriteLock rw(*fRWMutex);
    // Going from the end keeps the remaining positions valid as items disappear. On a master no
    // states are written in place; the raised fDeletedCount makes PurgeObjects compact the file
    // instead.
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        DeleteObject(i, false);
}

// ---------------------------------------------------------------------------
// Sorting

namespace {

// Answers one byte of a numeric property, 0 being the lowest: 0x1234 gives 0x34 for byteIndex 0
// and 0x12 for 1. A one-byte value gives 0 for index 1, so that pass leaves the order alone. A
// property that cannot be read counts as 0.
std::uint8_t NumericByte(const CVarnObject* object, PropertyKey key, TypeCode type, unsigned byteIndex)
{
    std::uint32_t value = 0;
    switch (CVarnObject::TypeCodeSize(type)) {
    case 1: {
        std::uint8_t v = 0;
        object->getValue(key, type, &v, sizeof v);
        value = v;
        break;
    }
    case 2: {
        std::uint16_t v = 0;
        object->getValue(key, type, &v, sizeof v);
        value = v;
        break;
    }
    default:
        object->getValue(key, type, &value, sizeof value);
        break;
    }
    return std::uint8_t(value >> (8 * byteIndex));
}

std::uint8_t CharByte(const CVarnObject* object, PropertyKey key, TypeCode type, unsigned)
{
    std::uint8_t value = '0';
    object->getValue(key, type, &value, sizeof value);
    return value;
}

std::uint8_t FirstCharByte(const CVarnObject* object, PropertyKey key, TypeCode type, unsigned)
{
    const char* text = nullptr;
    object->getValue(key, type, &text, sizeof text);
    if (text == nullptr)
        return '0';
    // The inner cast keeps characters above 127 from turning negative where char is signed.
    return std::uint8_t(fasttolower(std::uint8_t(text[0])));
}

}  // namespace

// One stable pass over a single byte of the key. Running it from the lowest byte to the highest
// orders whole numbers: 0x0102 and 0x0201 come out reversed after the low byte, and the high byte
// then puts 0x0102 first.
void CVarnObjectList::CountingSort(std::uint8_t (*accessor)(const CVarnObject*, PropertyKey, TypeCode, unsigned),
                                   PropertyKey key, TypeCode type, unsigned byteIndex, bool last)
{
    const ArrayIndexT count = GetCount();
    if (count < 2)
        return;
    std::vector<CVarnObject*> scratch(static_cast<std::size_t>(count));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    std::array<std::uint32_t, 256> counters{};
    Lock();
    for (ArrayIndexT i = 1; i <= count; ++i) {
        scratch[std::size_t(i - 1)] = (*this)[i];
        const std::uint8_t b = accessor((*this)[i], key, type, byteIndex);
        // Each byte is read once and kept, so the placement below uses exactly the values that
        // were counted.
        bytes[std::size_t(i - 1)] = b;
        ++counters[b];
    }
    // Turns the counts into the last position of each byte value. For bytes 2, 1, 2 ascending,
    // value 1 ends at position 1 and value 2 at 3; descending, value 2 ends at 2 and value 1 at 3.
    if (fAscending) {
        for (std::size_t b = 1; b < 256; ++b)
            counters[b] += counters[b - 1];
    } else {
        for (std::size_t b = 255; b-- > 0;)
            counters[b] += counters[b + 1];
    }
    // From the last to the first, so equal bytes keep their order.
    for (std::size_t i = std::size_t(count); i-- > 0;) {
        // The counter is the 1-based position, lowered after use so that the next equal byte lands
        // just before this one.
        const std::uint32_t position = counters[bytes[i]]--;
        (*this)[ArrayIndexT(position)] = scratch[i];
    }
    Unlock();
    // After an intermediate pass the list is ordered by part of the key only, so it must not count
    // as sorted.
    fIsSorted = last;
}

// Orders the list with counting passes chosen by type, then installs a comparator for the same key
// so that the order can be kept when objects are added.
void CVarnObjectList::SortBy(PropertyKey key, TypeCode type, bool descending)
{
    SWriteLock rw(*fRWMutex);
    SMutexLock lock(fSortMutex);
    fAscending = !descending;
    if (GetCount() == 0)
        return;

    CObjectComparator* comparator = nullptr;
    switch (type) {
    case 'TEXT':
        CountingSort(CharByte, key, type, 0, true);
        comparator = CObjectCharComparator::GetComparator();
        break;
    case 'bool':
    case 'shor':
    case 'ushr':
        CountingSort(NumericByte, key, type, 0, false);
        CountingSort(NumericByte, key, type, 1, true);
        comparator = CObjectLongComparator::GetComparator();
        break;
    case 'long':
    case 'magn':
        for (unsigned b = 0; b < 4; ++b)
            CountingSort(NumericByte, key, type, b, b == 3);
        comparator = CObjectLongComparator::GetComparator();
        break;
    case 'strp':
        // This groups the texts by their lower-cased first character only. The list stays marked
        // unsorted, so Sort does not return early and the comparator can settle the rest.
        CountingSort(FirstCharByte, key, type, 0, false);
        comparator = CObjectStringComparator::GetComparator();
        break;
    default:
        // No comparator fits this type: the order stays as it is, and FetchInsertIndexOf answers
        // IndexLast from now on.
        fIsSorted = false;
        fKeepSorted = false;
        return;
    }
    // The list gets its own copy of the shared comparator, set to this key:
    // another list sorting by another property must not change the order
    // this list keeps.
    auto* own = static_cast<CObjectComparator*>(comparator->Clone());
    own->SetTagType(key, type);
    // Taken before SetComparator and put back after it, so the result of the counting passes
    // stands whatever that call does to the flag. Fewer than two objects are sorted by definition,
    // and CountingSort leaves the flag alone for them.
    const bool sorted = GetCount() < 2 || fIsSorted;
    fKeepSorted = false;
    SetComparator(own, true);
    fIsSorted = sorted;
    SetKeepSorted(true);
}

void CVarnObjectList::Sort()
{
    const ArrayIndexT count = GetCount();
    if (fIsSorted || count < 2) {
        fIsSorted = true;
        return;
    }
    // Insertion order with a stable sort: an object moves before its
    // predecessor only while the comparator puts the predecessor after it,
    // so equal objects keep their order.  Already ordered input costs one
    // comparison per object.
    const LComparator* comparator = fComparator;
    const bool ascending = fAscending;
    // The comparator expects pointers to list items, which are themselves object pointers, hence
    // &a and &b. Both directions use a strict comparison: equal objects are never before each
    // other, as std::stable_sort requires.
    auto before = [comparator, ascending](CVarnObject* a, CVarnObject* b) {
        const std::int32_t result = comparator->Compare(&a, &b, sizeof a, sizeof b);
        return ascending ? result < 0 : result > 0;
    };
    Lock();
    std::vector<CVarnObject*> objects(static_cast<std::size_t>(count));
    for (ArrayIndexT i = 1; i <= count; ++i)
        objects[std::size_t(i - 1)] = (*this)[i];
    bool ordered = true;
    for (std::size_t i = 1; i < objects.size() && ordered; ++i)
        ordered = !before(objects[i], objects[i - 1]);
    if (!ordered) {
        std::stable_sort(objects.begin(), objects.end(), before);
        for (ArrayIndexT i = 1; i <= count; ++i)
            (*this)[i] = objects[std::size_t(i - 1)];
    }
    Unlock();
    fIsSorted = true;
}

ArrayIndexT CVarnObjectList::FetchInsertIndexOf(const void* item, std::uint32_t) const
{
    // Without a valid order a binary search would be meaningless, so the object goes to the end.
    if (item == nullptr || !fIsSorted)
        return IndexLast;
    SearchLock lock(*this);
    // The first position whose object sorts after the new one in the list's
    // direction: a new object goes after the objects equal to it.
    ArrayIndexT low = 1;
    // For keys 10, 20, 20, 30 and a new 20, the search looks at positions 2, 3 and 4 and answers
    // 4, after both equal objects. An empty list gives 1, and a key beyond the last gives the
    // count plus 1.
    ArrayIndexT high = GetCount();
    while (low <= high) {
        const ArrayIndexT middle = low + (high - low) / 2;
        std::int32_t result = fComparator->Compare(GetItemPtr(middle), item, fItemSize, fItemSize);
        if (!fAscending)
            result = -result;
        if (result > 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return low;
}

// ---------------------------------------------------------------------------
// Hooks the kinds override

void* CVarnObjectList::GetViewController()
{
    return nullptr;
}
// These do nothing here, so list code can call them on a list that has no view.
void CVarnObjectList::RefreshObject(CVarnObject*) {}
void CVarnObjectList::RefreshObjectColumn(CVarnObject*, std::int32_t) {}
void CVarnObjectList::SelectObject(CVarnObject*) {}
void CVarnObjectList::DataChanged() {}
void CVarnObjectList::DataChangedNoCommit() {}
bool CVarnObjectList::UseTabView() const
{
    return fUseTabView;
}
bool CVarnObjectList::WritesEmbeddedRecords() const
{
    return false;
}
bool CVarnObjectList::IsWritingCompactedCopy() const
{
    return fCompacting;
}

// ---------------------------------------------------------------------------
// SObjectListOpen

SObjectListOpen::SObjectListOpen(CVarnObjectList* list) : fList(list)
{
    // A null list makes the whole guard do nothing, here and in the destructor.
    if (fList == nullptr)
        return;
    try {
        fList->IncrementOpenCount();
    } catch (...) {
        // A failed open still counted: it is closed again (which writes
        // nothing after a failed read) before the error goes on.
        try {
            // The destructor does not run for an object whose constructor throws, so the close
            // that balances the counted open has to happen here.
            fList->DecrementOpenCount();
        } catch (const OSErr& error) {
            DebugMessage("SObjectListOpen: closing " + fList->GetURL().filename().string() +
                         " after a failed open failed (" + std::to_string(error) + ")");
        }
        // Rethrows the error of the open; an OSErr from the close has been handled inside and does
        // not replace it.
        throw;
    }
}

SObjectListOpen::~SObjectListOpen()
{
    if (fList == nullptr)
        return;
    // An exception leaving a destructor would end the program, so failures of the close are turned
    // into debug messages.
    try {
        fList->DecrementOpenCount();
    } catch (const OSErr& error) {
        DebugMessage("SObjectListOpen: closing " + fList->GetURL().filename().string() + " failed (" +
                     std::to_string(error) + ")");
    } catch (const std::exception& error) {
        DebugMessage("SObjectListOpen: closing " + fList->GetURL().filename().string() + " failed: " + error.what());
    }
}

}  // namespace varn
