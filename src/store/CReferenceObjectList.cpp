/*
 * Turns stored IDs of message sets and accounts into objects on demand, and prunes or searches the
 * lists holding these references. A lookup runs from ResolveID to ResolveIn, which asks the list
 * supplied by ObjectDirectory and keeps the hit in fResolved; name queries, HasTarget and
 * GetPointers all depend on that path. List walks hold the write lock even when they only answer a
 * question, because resolving changes the references. Read and Write of each reference class
 * handle the fields in the same order, so they must change together.
 */
#include "store/CReferenceObjectList.h"

#include "store/DebugLog.h"
#include "store/ObjectDirectory.h"
#include "store/RecordFields.h"

namespace varn {

namespace {

// The list a reference is made with, checked before the object is built.
template <typename ListType>
CVarnObjectList* RequireList(CVarnObjectList* list)
{
    // The cast gives null for a null list as well as for a list of another class, so both end in
    // the same error. The static_cast in each constructor relies on this check, which runs
    // earlier, in the base initializer.
    if (dynamic_cast<ListType*>(list) == nullptr)
        throw OSErr(kNilPointerErr);
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// References

CVarnObject* CReferenceObject::GetReferencedObject()
{
    // The result can be ignored, because a failed lookup leaves null in fResolved.
    ResolveID();
    return fResolved;
}

// A live cached target is accepted without looking at id, so code that changes the stored ID must
// clear fResolved. The cached pointer is also dereferenced here, so it has to be forgotten before
// its target is freed.
bool CReferenceObject::ResolveIn(CVarnObjectList* list, std::int32_t id)
{
    // A cached target that has been deleted since counts as gone.
    if (fResolved != nullptr && !fResolved->IsDeleted())
        return true;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    // A miss stores null and is therefore not remembered: the next call searches again and can
    // find a target added meanwhile.
    fResolved = list->GetObjectByID(id);
    return fResolved != nullptr;
}

void CReferenceObjectList::GetPointers(bool notify)
{
    SWriteLock rw(getReadWriteMutex());
    fStateWritesSuppressed = false;
    try {
        // Going from last to first, a deletion cannot shift entries still to be visited: removing
        // entry 3 of 5 could move only 4 and 5, which are already done.
        for (ArrayIndexT i = GetCount(); i >= 1; --i) {
            auto* reference = dynamic_cast<CReferenceObject*>((*this)[i]);
            if (reference != nullptr && !reference->ResolveID())
                DeleteObject(i, true);
        }
    } catch (...) {
        // The flag ends as true on this path too, whatever it was on entry. ResolveID can throw
        // when the program has no target list; references deleted before that are not restored.
        fStateWritesSuppressed = true;
        throw;
    }
    fStateWritesSuppressed = true;
    if (notify)
        DataChangedNoCommit();
}

void CReferenceObjectList::RemoveObject(std::int32_t id, bool writeNow)
{
    SWriteLock rw(getReadWriteMutex());
    // The earlier setting is put back at the end, unlike in GetPointers. Without writeNow the flag
    // is left as it stands, so the deletions follow whatever setting is in force.
    const bool wasSuppressed = fStateWritesSuppressed;
    if (writeNow)
        fStateWritesSuppressed = false;
    try {
        for (ArrayIndexT i = GetCount(); i >= 1; --i) {
            auto* reference = dynamic_cast<CReferenceObject*>((*this)[i]);
            // Compares the stored ID without resolving it, so this works even when the target is
            // already gone. The loop continues after a match, so duplicate references are deleted
            // too.
            if (reference != nullptr && reference->GetReferencedID() == id)
                DeleteObject(i, true);
        }
    } catch (...) {
        fStateWritesSuppressed = wasSuppressed;
        throw;
    }
    fStateWritesSuppressed = wasSuppressed;
    // Sent even when no reference matched.
    DataChangedNoCommit();
}

void CReferenceObjectList::InvalidatePointers()
{
    SWriteLock rw(getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        if (auto* reference = dynamic_cast<CReferenceObject*>((*this)[i]))
            reference->InvalidatePointer();
    }
}

bool CReferenceObjectList::HasTarget(const CVarnObject* target)
{
    // Without this test, a null target would match the first reference whose own target is
    // missing, since that one also yields null.
    if (target == nullptr)
        return false;
    SWriteLock rw(getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        auto* reference = dynamic_cast<CReferenceObject*>((*this)[i]);
        if (reference != nullptr && reference->GetReferencedObject() == target)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Message-set references

CMessageSetIDObject::CMessageSetIDObject(CVarnObjectList* list)
    : CReferenceObject(RequireList<CMessageSetIDObjectList>(list)),
      fOwningList(static_cast<CMessageSetIDObjectList*>(list))
{
}

bool CMessageSetIDObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    RecordParser parser(text, true);
    ReadIDAndState(parser);
    fName = parser.Text();
    fMessageSetID = parser.Hex32();
    return FinishRead(parser, offset, next);
}

bool CMessageSetIDObject::Write(std::FILE* stream)
{
    if (!BeginWrite(stream))
        return false;
    WriteIDAndState(stream);
    PrintTextField(stream, fName.c_str());
    // Eight digits padded with zeros: ID 26 becomes 0000001A.
    PrintRecord(stream, "%08X\t", unsigned(fMessageSetID));
    EndWrite(stream);
    return true;
}

bool CMessageSetIDObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropMessageSetID:
        if (type != 'long') {
            DebugMessage("CMessageSetIDObject::getValue: Wrong type");
            return false;
        }
        return PutValue(fMessageSetID, value, size);
    case kPropSetName: {
        // The name comes from the set itself, not from the fName read with the record. The
        // const_cast is needed because resolving may update the cache.
        CVarnObject* set = const_cast<CMessageSetIDObject*>(this)->GetMessageSet();
        if (set != nullptr)
            return set->getValue(kPropSetName, type, value, size);
        return GetStringValue(CString(), type, value, size);
    }
    default:
        return CReferenceObject::getValue(key, type, value, size);
    }
}

bool CMessageSetIDObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    if (key == kPropMessageSetID) {
        DebugMessage("CMessageSetIDObject::setValue: use SetMessageSetID()");
        SetDirty();
        return true;
    }
    return CReferenceObject::setValue(key, type, value);
}

bool CMessageSetIDObject::ResolveID()
{
    return ResolveIn(ObjectDirectory::GetMessageSetList(), fMessageSetID);
}

void CMessageSetIDObject::SetMessageSetID(std::int32_t id)
{
    fMessageSetID = id;
    // Otherwise ResolveIn would keep answering with the set of the previous ID.
    fResolved = nullptr;
}

CVarnObject* CMessageSetIDObject::GetMessageSet()
{
    return GetReferencedObject();
}

// ---------------------------------------------------------------------------
// Account references

CAccountIDObject::CAccountIDObject(CVarnObjectList* list)
    : CReferenceObject(RequireList<CAccountIDObjectList>(list)),
      fOwningList(static_cast<CAccountIDObjectList*>(list))
{
}

bool CAccountIDObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    RecordParser parser(text, true);
    ReadIDAndState(parser);
    fName = parser.Text();
    fAccountID = parser.Hex32();
    // Version 1 wrote no order: its empty field follows the account ID.
    fOrder = parser.AtEnd() ? 0 : parser.Hex16();
    return FinishRead(parser, offset, next);
}

bool CAccountIDObject::Write(std::FILE* stream)
{
    if (!BeginWrite(stream))
        return false;
    WriteIDAndState(stream);
    PrintTextField(stream, fName.c_str());
    // The cast to 16 bits keeps a negative order to four digits: -2 is written as FFFE, where
    // plain sign extension would give FFFFFFFE.
    PrintRecord(stream, "%08X\t%04X\t", unsigned(fAccountID), unsigned(std::uint16_t(fOrder)));
    EndWrite(stream);
    return true;
}

bool CAccountIDObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropAccountID:
        return type == 'long' && PutValue(fAccountID, value, size);
    case kPropAccountOrder:
        return type == 'shor' && PutValue(fOrder, value, size);
    case kPropName: {
        CVarnObject* account = const_cast<CAccountIDObject*>(this)->GetAccount();
        if (account != nullptr)
            return account->getValue(kPropName, type, value, size);
        return GetStringValue(CString(), type, value, size);
    }
    default:
        return CReferenceObject::getValue(key, type, value, size);
    }
}

bool CAccountIDObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropAccountID:
        if (type != 'long')
            return false;
        SetDirty();
        return true;
    case kPropAccountOrder:
        // The type code is checked before the pointer is read, since the call carries no size;
        // value must point to a 16-bit integer.
        if (type != 'shor')
            return false;
        fOrder = *static_cast<const std::int16_t*>(value);
        SetDirty();
        return true;
    default:
        return CReferenceObject::setValue(key, type, value);
    }
}

bool CAccountIDObject::ResolveID()
{
    return ResolveIn(ObjectDirectory::GetAccountList(), fAccountID);
}

void CAccountIDObject::SetAccountID(std::int32_t id)
{
    fAccountID = id;
    fResolved = nullptr;
}

CVarnObject* CAccountIDObject::GetAccount()
{
    return GetReferencedObject();
}

// ---------------------------------------------------------------------------
// The lists

CMessageSetIDObjectList::CMessageSetIDObjectList(CVarnObjectList* host, CPooledMemoryMgr* pool)
    : CReferenceObjectList(host, pool)
{
    fClassID = kMessageSetIDClassID;
}

CVarnObject* CMessageSetIDObjectList::NewObject()
{
    return new (this) CMessageSetIDObject(this);
}

std::int32_t CMessageSetIDObjectList::GetCurrentVersion() const
{
    return 1;
}

bool CMessageSetIDObjectList::HasMessageSetInList(const CVarnObject* set)
{
    return HasTarget(set);
}

CAccountIDObjectList::CAccountIDObjectList(CVarnObjectList* host, CPooledMemoryMgr* pool)
    : CReferenceObjectList(host, pool)
{
    fClassID = kAccountIDClassID;
}

CVarnObject* CAccountIDObjectList::NewObject()
{
    return new (this) CAccountIDObject(this);
}

std::int32_t CAccountIDObjectList::GetCurrentVersion() const
{
    // Raise this when the record layout changes. Version 2 records carry the order field, and Read
    // still accepts records that end after the account ID.
    return 2;
}

bool CAccountIDObjectList::HasAccountInList(const CVarnObject* account)
{
    return HasTarget(account);
}

}  // namespace varn
