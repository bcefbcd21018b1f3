/*
 * Holds objects whose records lie inside a parent's record, in a file that belongs to a host list.
 * Compaction, pending changes and state writes are therefore passed to the host, and the host's
 * mutex is shared, so one lock covers both lists. ReadChunk builds the objects from a stretch of
 * text, and WriteObjects puts their records out again.
 */
#include "store/CEmbeddedObjectList.h"

#include "store/ListFileSupport.h"

#include <algorithm>
#include <cerrno>

namespace varn {

// A pool passed in wins over the host's. The host may be null; file work is then skipped or left
// to the base class.
CEmbeddedObjectList::CEmbeddedObjectList(CVarnObjectList* host, CPooledMemoryMgr* pool)
    : CVarnObjectList(pool != nullptr ? pool : (host != nullptr ? host->GetPool() : nullptr)), fHost(host)
{
    if (host != nullptr)
        ShareReadWriteMutex(host->getReadWriteMutex());
}

CEmbeddedObjectList::~CEmbeddedObjectList()
{
    // The objects go with the list; nothing is written for them here (the
    // parent's record carries them).
    SWriteLock rw(getReadWriteMutex());
    ClearFileBookkeeping();
    PurgeObjects(false);
}

void CEmbeddedObjectList::CompactFile()
{
    if (fHost != nullptr)
        fHost->CompactFile();
}

void CEmbeddedObjectList::BeginAddingObjects()
{
    SWriteLock rw(getReadWriteMutex());
    // EndAddingObjects clears only the adding flag, so sorting stays off afterwards.
    fKeepSorted = false;
    fAdding = true;
}

void CEmbeddedObjectList::EndAddingObjects()
{
    SWriteLock rw(getReadWriteMutex());
    fAdding = false;
}

// Looks at the objects as well as the stored last ID: with a last ID of 5 and objects 3 and 9 the
// result is 10. The write lock spans scan and store, so two threads cannot get the same ID.
std::int32_t CEmbeddedObjectList::GetNewID()
{
    SWriteLock rw(getReadWriteMutex());
    std::int32_t highest = fLastID;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        highest = std::max(highest, (*this)[i]->GetID());
    fLastID = highest + 1;
    return fLastID;
}

void CEmbeddedObjectList::InternalRemove(ArrayIndexT index, CVarnObject* object, bool writeState)
{
    if (object == nullptr)
        throw OSErr(kNilPointerErr);
    // An object without a file offset has no record whose state could be changed, so it is only
    // taken out of memory.
    const bool stateWrite = writeState && object->GetFileOffset() > 0 && !fStateWritesSuppressed;
    // Whatever can fail before the write is done ahead of the removal, so an exception here leaves
    // the list as it was.
    if (stateWrite) {
        if (fHost == nullptr || fHost->GetFile() == nullptr)
            throw OSErr(kNilPointerErr);
        fHost->SaveDamagedFileIfNeeded();
    }
    RemoveItemsAt(1, index);
    if (fMaster) {
        object->ObjectDeleted();
        if (fKeepDeletedObjects)
            fDeletedObjects.AddItem(object);
    }
    if (!stateWrite)
        return;
    std::FILE* file = fHost->GetFile();
    try {
        object->CommitChanges(file);
        // The state write moves the file position; while the host is adding, the next record must
        // go to the end again and not over existing ones.
        if (fHost->IsAdding())
            fseeko(file, 0, SEEK_END);
        if (std::fflush(file) != 0)
            throw listfile::ErrnoToOSErr(errno, kWriteErr);
    } catch (...) {
        // The object has already left the list, so a rewrite of the file is requested to make up
        // for the failed state write.
        fHost->RequestCompaction();
        throw;
    }
}

void CEmbeddedObjectList::ReadChunk(char* text, std::size_t length, std::int64_t offset)
{
    SWriteLock rw(getReadWriteMutex());
    std::size_t pos = 0;
    while (pos < length) {
        CVarnObject* object = NewObject();
        if (object == nullptr)
            return;
        bool live = false;
        std::int64_t next = 0;
        try {
            live = object->Read(text + pos, offset + std::int64_t(pos), next);
        } catch (...) {
            // The object has not been adopted yet, so nothing else would release it.
            ReleaseObject(object);
            VerifyLastID();
            throw;
        }
        AdoptReadObject(object, live);
        // Each record must move the position forward, or the loop would never end. With offset
        // 1000 and pos 40, next must exceed 1040; 1090 makes pos 90. The object already belongs to
        // the list here, so it is not released.
        if (next <= offset + std::int64_t(pos)) {
            VerifyLastID();
            throw OSErr(kCorruptErr);
        }
        pos = std::size_t(next - offset);
    }
    VerifyLastID();
}

bool CEmbeddedObjectList::WritesEmbeddedRecords() const
{
    return true;
}

// Counted at the host, because it is the host's file that has to be written.
void CEmbeddedObjectList::AddPendingChange()
{
    if (fHost != nullptr)
        fHost->AddPendingChange();
    else
        CVarnObjectList::AddPendingChange();
}

void CEmbeddedObjectList::RemovePendingChange()
{
    if (fHost != nullptr)
        fHost->RemovePendingChange();
    else
        CVarnObjectList::RemovePendingChange();
}

bool CEmbeddedObjectList::IsWritingCompactedCopy() const
{
    return fHost != nullptr && fHost->IsWritingCompactedCopy();
}

void CEmbeddedObjectList::WriteObjects(std::FILE* stream)
{
    SReadLock rw(getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->Write(stream);
}

void CEmbeddedObjectList::UpdateFileOffsets()
{
    SReadLock rw(getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->UpdateFileOffset();
}

}  // namespace varn
