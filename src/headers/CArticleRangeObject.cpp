#include "headers/CArticleRangeObject.h"

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/LocalizedStrings.h"
#include "headers/SubscriptionGroups.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "store/RecordFields.h"

#include <new>
#include <string>

namespace varn {

CArticleRangeObjectList* CArticleRangeObjectList::sArticleRanges = nullptr;

namespace {

bool WrongType(const char* operation)
{
    DebugMessage(std::string("CArticleRangeObject::") + operation + ": Wrong type");
    return false;
}

bool IsRangeOf(const CVarnObject* object, std::int32_t setID, std::int32_t groupID)
{
    const auto* range = static_cast<const CArticleRangeObject*>(object);
    return range != nullptr && range->GetSetID() == setID && range->GetGroupID() == groupID;
}

}  // namespace

// ---------------------------------------------------------------------------
// The list

CArticleRangeObjectList::CArticleRangeObjectList(CPooledMemoryMgr* pool) : CVarnObjectList(pool)
{
    SetClassID(CArticleRangeObject::kClassID);
    SetUseTabView(true);
}

CArticleRangeObjectList::~CArticleRangeObjectList()
{
    CloseAllOpens();
}

CVarnObject* CArticleRangeObjectList::NewObject()
{
    return new (this) CArticleRangeObject(this);
}

void CArticleRangeObjectList::ReadChunk(char* chunk, std::size_t length, std::int64_t position)
{
    // One record per line: a declined (deleted) record counts as deleted, a
    // damaged one as damaged.
    ReadLineChunk(chunk, length, position);
}

void CArticleRangeObjectList::CommitQuietly()
{
    // A file whose read failed is rewritten whole by the first change (a
    // copy of it is kept first), so that the new ranges do not end up behind
    // records the next start cannot read.
    if (fRewriteDue)
        RequestCompaction();
    try {
        CommitChanges(true);
    } catch (...) {
        LogCurrentException("Saving the article ranges failed", GetURL().filename().string());
    }
    if (!IsCompactionRequested() && IsFileOpen())
        fRewriteDue = false;
}

// ---------------------------------------------------------------------------
// The program-wide operations

void CArticleRangeObject::Init(const std::filesystem::path& file)
{
    if (CArticleRangeObjectList::sArticleRanges != nullptr)
        return;
    auto* list = new CArticleRangeObjectList(gDataFileMemory);
    list->SetURL(file);
    CArticleRangeObjectList::sArticleRanges = list;
    OSErr failure = kNoErr;
    try {
        list->IncrementOpenCount();
    } catch (OSErr err) {
        failure = err == kCorruptErr ? kRangeFileCorruptErr : err;
    } catch (...) {
        // Any other failure counts as a damaged file (logged below).
        failure = kRangeFileCorruptErr;
    }
    if (failure != kNoErr) {
        list->fRewriteDue = true;
        LogDataFileError(failure, GetLocalizedCText(6201, 14).c_str());
    }
}

void CArticleRangeObject::Dispose()
{
    CArticleRangeObjectList* list = CArticleRangeObjectList::sArticleRanges;
    CArticleRangeObjectList::sArticleRanges = nullptr;
    delete list;
}

CArticleRangeObjectList* CArticleRangeObject::GetList()
{
    return CArticleRangeObjectList::sArticleRanges;
}

CArticleRangeObject* CArticleRangeObject::GetMissedRange(std::int32_t setID, std::int32_t groupID)
{
    CArticleRangeObjectList* list = GetList();
    if (list == nullptr || setID == 0 || groupID == 0)
        return nullptr;
    SReadLock lock(list->getReadWriteMutex());
    CArticleRangeObject* best = nullptr;
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        CVarnObject* object = list->GetObject(i);
        if (!IsRangeOf(object, setID, groupID))
            continue;
        auto* range = static_cast<CArticleRangeObject*>(object);
        if (best == nullptr || range->fLast > best->fLast)
            best = range;
    }
    return best;
}

namespace {

// Gives last to the first range of the set and group that starts at first
// and ends below last; the caller holds the list's lock.
bool ExtendRange(CArticleRangeObjectList* list, std::int32_t setID, std::int32_t groupID, std::int64_t first,
                 std::int64_t last)
{
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        CVarnObject* object = list->GetObject(i);
        if (!IsRangeOf(object, setID, groupID))
            continue;
        auto* range = static_cast<CArticleRangeObject*>(object);
        if (range->GetFirst() == first && range->GetLast() < last) {
            range->setValue(kPropRangeLast, 'comp', &last);
            list->CommitQuietly();
            return true;
        }
    }
    return false;
}

// Appends a new range's record.  When the record cannot be written the range
// stays in memory, to be written by the next rewrite of the file.
void AddRange(CArticleRangeObjectList* list, CArticleRangeObject* range)
{
    try {
        list->BeginAddingObjects();
        list->AddObject(range);
    } catch (...) {
        if (list->GetObjectIndex(range) == 0) {
            try {
                list->AddObjectNoWrite(range);
            } catch (...) {
                list->DeallocateVarnObject(range);
                throw;
            }
        }
        list->RequestCompaction();
    }
    try {
        list->EndAddingObjects();
    } catch (...) {
        LogCurrentException("Saving the article ranges failed", list->GetURL().filename().string());
    }
}

}  // namespace

void CArticleRangeObject::AddMissedRange(std::int32_t setID, std::int32_t groupID, std::int64_t first,
                                         std::int64_t last)
{
    CArticleRangeObjectList* list = GetList();
    if (list == nullptr || setID == 0 || groupID == 0 || first == 0 || last == 0)
        return;
    // The set list is asked before the ranges are locked.
    CString groupName;
    if (!FindSubscriptionGroupName(setID, groupID, groupName))
        return;
    SWriteLock lock(list->getReadWriteMutex());
    if (ExtendRange(list, setID, groupID, first, last))
        return;
    CArticleRangeObject* range = nullptr;
    try {
        range = new (list) CArticleRangeObject(list);
    } catch (...) {
        throw OSErr(kNilPointerErr);
    }
    range->fSetID = setID;
    range->fGroupID = groupID;
    range->fDateAdded = GetCurrentDate();
    range->fGroupName = groupName;
    range->fFirst = first;
    range->fLast = last;
    AddRange(list, range);
    list->CommitQuietly();
}

bool CArticleRangeObject::UpdateMissedRange(std::int32_t setID, std::int32_t groupID, std::int64_t first,
                                            std::int64_t last)
{
    CArticleRangeObjectList* list = GetList();
    if (list == nullptr || setID == 0 || groupID == 0 || first == 0 || last == 0)
        return false;
    CString groupName;
    if (!FindSubscriptionGroupName(setID, groupID, groupName))
        return false;
    SWriteLock lock(list->getReadWriteMutex());
    return ExtendRange(list, setID, groupID, first, last);
}

void CArticleRangeObject::RemoveMissedRange(CArticleRangeObject* range)
{
    CArticleRangeObjectList* list = GetList();
    if (list == nullptr || range == nullptr)
        return;
    SWriteLock lock(list->getReadWriteMutex());
    const ArrayIndexT index = list->GetObjectIndex(range);
    if (index == 0)
        return;
    try {
        list->DeleteObject(index, true);
    } catch (...) {
        // The range has left the list; its record goes with the rewrite.
    }
    list->RequestCompaction();
    list->CommitQuietly();
}

void CArticleRangeObject::MissedRangeRetrieved(CArticleRangeObject* range)
{
    CArticleRangeObjectList* list = GetList();
    if (list == nullptr || range == nullptr)
        return;
    SWriteLock lock(list->getReadWriteMutex());
    // A range removed meanwhile (cleared by a renumbered group) stays gone.
    if (list->GetObjectIndex(range) == 0)
        return;
    const std::int64_t first = range->fRetrieveFirst;
    const std::int64_t last = range->fRetrieveLast;
    if (first != 0 && last != 0 && last == range->fLast && first > range->fFirst) {
        const std::int64_t below = first - 1;
        range->setValue(kPropRangeLast, 'comp', &below);
        list->CommitQuietly();
        return;
    }
    RemoveMissedRange(range);
}

void CArticleRangeObject::ClearRanges(std::int32_t setID, std::int32_t groupID)
{
    CArticleRangeObjectList* list = GetList();
    if (list == nullptr || setID == 0)
        return;
    SWriteLock lock(list->getReadWriteMutex());
    bool deleted = false;
    for (ArrayIndexT i = list->GetCount(); i >= 1; --i) {
        const auto* range = static_cast<const CArticleRangeObject*>(list->GetObject(i));
        if (range == nullptr || range->fSetID != setID || (groupID != 0 && range->fGroupID != groupID))
            continue;
        try {
            list->DeleteObject(i, true);
        } catch (...) {
            LogCurrentException("Deleting an article range failed", list->GetURL().filename().string());
        }
        deleted = true;
    }
    if (deleted) {
        list->RequestCompaction();
        list->CommitQuietly();
    }
}

// ---------------------------------------------------------------------------
// One range

CArticleRangeObject::CArticleRangeObject(CVarnObjectList* list) : CVarnObject(list)
{
    fClassID = kClassID;
}

void CArticleRangeObject::setRangeToRetrieve(std::int64_t first, std::int64_t last)
{
    fRetrieveFirst = first;
    fRetrieveLast = last;
}

bool CArticleRangeObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    fName = "";
    RecordParser parser(text, false);
    ReadIDAndState(parser);
    fSetID = parser.Hex32();
    fGroupID = parser.Hex32();
    fDateAdded = ProgramDate(std::uint32_t(parser.Hex32()));
    fGroupName = parser.Text();
    fFirst = parser.Hex64();
    fLast = parser.Hex64();
    return FinishRead(parser, offset, next);
}

bool CArticleRangeObject::Write(std::FILE* stream)
{
    if (stream == nullptr)
        throw OSErr(kNilPointerErr);
    if (!BeginWrite(stream))
        return false;
    WriteIDAndState(stream);
    PrintRecord(stream, "%08X\t%08X\t%08X\t", unsigned(fSetID), unsigned(fGroupID), unsigned(fDateAdded));
    PrintTextField(stream, fGroupName.c_str());
    PrintRecord(stream, "%016llX\t%016llX\t", (unsigned long long)fFirst, (unsigned long long)fLast);
    EndWrite(stream);
    return true;
}

bool CArticleRangeObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropRangeSetID: return type == 'long' ? PutValue(fSetID, value, size) : WrongType("getValue");
    case kPropRangeGroupID: return type == 'long' ? PutValue(fGroupID, value, size) : WrongType("getValue");
    case kPropRangeGroupName:
        return IsStringTypeCode(type) ? GetStringValue(fGroupName, type, value, size) : WrongType("getValue");
    case kPropRangeDateAdded: return type == 'magn' ? PutValue(fDateAdded, value, size) : WrongType("getValue");
    case kPropRangeFirst: return type == 'comp' ? PutValue(fFirst, value, size) : WrongType("getValue");
    case kPropRangeLast: return type == 'comp' ? PutValue(fLast, value, size) : WrongType("getValue");
    default: return CVarnObject::getValue(key, type, value, size);
    }
}

bool CArticleRangeObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropRangeSetID:
    case kPropRangeGroupID: {
        if (type != 'long')
            return WrongType("setValue");
        const std::int32_t id = *static_cast<const std::int32_t*>(value);
        (key == kPropRangeSetID ? fSetID : fGroupID) = id;
        break;
    }
    case kPropRangeGroupName:
        if (type != 'cstr' && type != 'text' && type != 'pstr' && type != 'strC' && type != 'strp')
            return WrongType("setValue");
        // The name comes from the server: SetValue turns control bytes
        // into blanks, so no name can break the record.
        fGroupName.SetValue(type, value);
        break;
    case kPropRangeDateAdded:
        if (type != 'magn')
            return WrongType("setValue");
        fDateAdded = *static_cast<const std::uint32_t*>(value);
        break;
    case kPropRangeFirst:
    case kPropRangeLast: {
        if (type != 'comp')
            return WrongType("setValue");
        const std::int64_t number = *static_cast<const std::int64_t*>(value);
        (key == kPropRangeFirst ? fFirst : fLast) = number;
        break;
    }
    default: return CVarnObject::setValue(key, type, value);
    }
    SetDirty();
    return true;
}

}  // namespace varn
