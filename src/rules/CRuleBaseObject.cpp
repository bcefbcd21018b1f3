/*
 * Keeps what rules and download locations share: setting fields, an embedded criteria list and the
 * predicate built from it, plus the lists that order such objects by sort position. On reading, a
 * kind's record parser calls the field helpers in record order, ReadCriteria fills the criteria
 * list, and the list then calls constructMyKey so that a predicate exists before any test. Sort
 * positions change in memory under the list's write lock and are marked dirty; CommitSortIDs later
 * rewrites just those records in place. Several locked methods call each other, so the code relies
 * on a thread being able to take the write lock again while it holds it.
 */
#include "rules/CRuleBaseObject.h"

#include "foundation/TextUtilities.h"
#include "store/ErrorLog.h"
#include "store/RecordFields.h"
#include "store/RuleStrings.h"
#include "store/TReadWriteMutex.h"

#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace varn {

CRuleBaseObject::CRuleBaseObject(CVarnObjectList* list, std::uint32_t classID, std::int16_t scope)
    : CVarnObject(list), fScope(scope)
{
    fClassID = classID;
}

// An object may sit in a view; one step up to the parent is enough, and a view without a parent
// ends in the same exception as an object without a list.
CVarnObjectList* CRuleBaseObject::HostList() const
{
    CVarnObjectList* host = fList;
    if (host != nullptr && !host->IsMaster())
        host = host->GetParent();
    if (host == nullptr)
        throw OSErr(kNilPointerErr);
    return host;
}

void CRuleBaseObject::InitMatchList()
{
    CVarnObjectList* host = HostList();
    SWriteLock lock(host->getReadWriteMutex());
    delete fMatches;
    // Cleared before the new list is made: if that throws, fMatches is null and not a pointer to
    // freed memory, which DeallocateMembers would delete again.
    fMatches = nullptr;
    fMatches = new CFilterMatchObjectList(host);
    fMatches->SetOwner(this);
}

void CRuleBaseObject::DeleteMatchList()
{
    SWriteLock lock(fList->getReadWriteMutex());
    delete fMatches;
    fMatches = nullptr;
}

// Counts the criteria held in memory. fMatchCount is a separate number, the one the record
// announces, and the two can differ while a record is being read.
std::int32_t CRuleBaseObject::GetFilterMatchCount() const
{
    if (fMatches == nullptr)
        throw OSErr(kNilPointerErr);
    return fMatches->GetCount();
}

CFilterMatchObject* CRuleBaseObject::GetMatchObject(ArrayIndexT index) const
{
    return fMatches != nullptr ? fMatches->GetMatch(index) : nullptr;
}

// The base call comes first because the criteria lie behind the record's own fields. The answer is
// the base's value alone; the criteria do not contribute to it.
std::int64_t CRuleBaseObject::UpdateFileOffset()
{
    const std::int64_t pending = CVarnObject::UpdateFileOffset();
    if (fMatches != nullptr)
        fMatches->UpdateFileOffsets();
    return pending;
}

void CRuleBaseObject::DeallocateMembers()
{
    delete fMatches;
    fMatches = nullptr;
    fPredicate.reset();
    CVarnObject::DeallocateMembers();
}

void CRuleBaseObject::AddEmbeddedEntry(CEmbeddedObjectList* list, CVarnObject* entry)
{
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    if (entry == nullptr)
        return;
    list->BeginAddingObjects();
    // EndAddingObjects has to follow BeginAddingObjects on both ways out, so an exception from the
    // ID or the add is caught, the bracket closed and the exception passed on.
    try {
        if (entry->GetID() == 0)
            entry->SetID(list->GetNewID());
        list->AddObjectNoWrite(entry);
    } catch (...) {
        list->EndAddingObjects();
        throw;
    }
    list->EndAddingObjects();
}

// Enabled state, kind, scope, sort position, texts, save folder and criteria are left alone here;
// a kind that wants them in its copy has to set them itself.
void CRuleBaseObject::CopySharedSettingsTo(CRuleBaseObject& copy) const
{
    copy.fExpiry = fExpiry;
    copy.fLabel = fLabel;
    copy.fStop = fStop;
    copy.fHeaderRule = fHeaderRule;
    copy.fMarkRead = fMarkRead;
    copy.fReservedShort = fReservedShort;
    copy.fMatchAny = fMatchAny;
    copy.fChangeScore = fChangeScore;
    copy.fScoreOperation = fScoreOperation;
    copy.fScoreAmount = fScoreAmount;
}

void CRuleBaseObject::SetSortID(std::int16_t sortID)
{
    SWriteLock lock(fList->getReadWriteMutex());
    fSortID = sortID;
    // CommitSortIDs picks its records by this mark; without it the new position would stay in
    // memory only.
    SetDirty();
}

// An empty criteria list gives a null predicate, so users of GetPredicate must expect null.
// fMatchAny has an effect only from two criteria on.
std::unique_ptr<CVarnSelect> CRuleBaseObject::BuildPredicate() const
{
    if (fMatches == nullptr)
        throw OSErr(kNilPointerErr);
    std::unique_ptr<CVarnSelect> predicate;
    const ArrayIndexT count = fMatches->GetCount();
    if (count == 1) {
        predicate.reset(fMatches->GetMatch(1)->GetKey());
    } else if (count > 1) {
        std::unique_ptr<CVarnComplexSelect> node;
        if (fMatchAny)
            node = std::make_unique<CVarnOrSelect>();
        else
            node = std::make_unique<CVarnAndSelect>();
        for (ArrayIndexT i = 1; i <= count; ++i) {
            CFilterMatchObject* match = fMatches->GetMatch(i);
            std::unique_ptr<CVarnSelect> term(match != nullptr ? match->GetKey() : nullptr);
            // The node owns a term only once it has accepted it. The answer kMaxSelectTerms counts
            // as a refusal, and the term is then freed at the end of this pass; releasing it
            // anyway would leak it.
            if (term != nullptr && node->addTerm(term.get()) != kMaxSelectTerms)
                term.release();
        }
        predicate = std::move(node);
    }
    return predicate;
}

// Two answers are kept apart: the return value says whether the key belongs here, result whether
// the value could be delivered. On false, result is untouched and the kind goes on to its own
// keys, such as 8601 and 8602.
bool CRuleBaseObject::GetSharedValue(PropertyKey key, TypeCode type, void* value, std::size_t size,
                                     std::optional<bool>& result) const
{
    auto shortValue = [&](std::int16_t v) { return GetTyped('shor', type, v, value, size); };
    auto boolValue = [&](bool v) { return GetTyped('bool', type, v, value, size); };
    auto longValue = [&](std::int32_t v) { return GetTyped('long', type, v, value, size); };
    auto magnValue = [&](std::uint32_t v) { return GetTyped('magn', type, v, value, size); };
    auto stringValue = [&](const CString& v) {
        return IsStringTypeCode(type) ? std::optional<bool>(GetStringValue(v, type, value, size)) : std::nullopt;
    };
    switch (key) {
    case kPropFilterMarkRead: result = boolValue(fMarkRead); break;
    case kPropFilterLabel: result = shortValue(fLabel); break;
    case kPropFilterEnabled: result = boolValue(fEnabled); break;
    case kPropFilterKind: result = shortValue(fKind); break;
    case kPropFilterScopeText: result = stringValue(fScopeText); break;
    case kPropFilterOldText: result = stringValue(fOldText); break;
    case kPropFilterFallbackName: result = stringValue(fFallbackName); break;
    case kPropFilterHeaderRule: result = boolValue(fHeaderRule); break;
    case kPropFilterMatchAny: result = boolValue(fMatchAny); break;
    case kPropFilterExpiry: result = magnValue(fExpiry); break;
    case kPropFilterScope: result = shortValue(fScope); break;
    case kPropFilterStop: result = boolValue(fStop); break;
    case kPropFilterReservedValue: result = longValue(fReservedValue); break;
    case kPropFilterSortID: result = shortValue(fSortID); break;
    case kPropFilterReservedShort: result = shortValue(fReservedShort); break;
    // The record's count field, not the number of criteria in the list.
    case kPropFilterMatchCount: result = shortValue(fMatchCount); break;
    case kPropFilterChangeScore: result = boolValue(fChangeScore); break;
    case kPropFilterScoreOperation: result = shortValue(fScoreOperation); break;
    case kPropFilterScoreAmount: result = shortValue(fScoreAmount); break;
    default: return false;
    }
    return true;
}

// The scope can be read through GetSharedValue but is missing here on purpose of the key split: it
// answers false, as each kind has its own scope values.
bool CRuleBaseObject::SetSharedValue(PropertyKey key, TypeCode type, const void* value, bool& stored)
{
    auto setShort = [&](std::int16_t& field) { return SetTyped('shor', type, value, field); };
    auto setBool = [&](bool& field) { return SetTyped('bool', type, value, field); };
    auto setLong = [&](std::int32_t& field) { return SetTyped('long', type, value, field); };
    auto setMagn = [&](std::uint32_t& field) { return SetTyped('magn', type, value, field); };
    auto setString = [&](CString& field) { return SetStringTyped(type, value, field); };
    switch (key) {
    case kPropFilterMarkRead: stored = setBool(fMarkRead); break;
    case kPropFilterLabel: stored = setShort(fLabel); break;
    case kPropFilterEnabled: stored = setBool(fEnabled); break;
    case kPropFilterKind: stored = setShort(fKind); break;
    case kPropFilterScopeText: stored = setString(fScopeText); break;
    case kPropFilterOldText: stored = setString(fOldText); break;
    case kPropFilterFallbackName: stored = setString(fFallbackName); break;
    case kPropFilterHeaderRule: stored = setBool(fHeaderRule); break;
    case kPropFilterMatchAny: stored = setBool(fMatchAny); break;
    case kPropFilterExpiry: stored = setMagn(fExpiry); break;
    case kPropFilterStop: stored = setBool(fStop); break;
    case kPropFilterReservedValue: stored = setLong(fReservedValue); break;
    case kPropFilterSortID: stored = setShort(fSortID); break;
    case kPropFilterReservedShort: stored = setShort(fReservedShort); break;
    case kPropFilterMatchCount: stored = setShort(fMatchCount); break;
    case kPropFilterChangeScore: stored = setBool(fChangeScore); break;
    case kPropFilterScoreOperation: stored = setShort(fScoreOperation); break;
    case kPropFilterScoreAmount: stored = setShort(fScoreAmount); break;
    default: return false;
    }
    return true;
}

// An empty field fails at the first character, so the second is never looked at; "10" fails at the
// second.
bool CRuleBaseObject::ReadFlag(RecordParser& parser)
{
    const char* field = parser.Text();
    return field[0] == '1' && field[1] == 0;
}

// Each call takes the next field from the parser, so the order of these statements is the record
// layout and must match what the writers print.
void CRuleBaseObject::ReadFlagFields(RecordParser& parser)
{
    fEnabled = ReadFlag(parser);
    fHeaderRule = ReadFlag(parser);
    fMatchAny = ReadFlag(parser);
    fStop = ReadFlag(parser);
}

// Without withPath the fourth field stays unread in the parser and fSaveFolderPath keeps its
// value. Only the path text is set; fSaveFolder and fSaveFolderValid are not updated here.
void CRuleBaseObject::ReadTextFields(RecordParser& parser, bool withPath)
{
    fOldText = parser.Text();
    fFallbackName = parser.Text();
    fScopeText = parser.Text();
    if (withPath) {
        const char* path = parser.Text();
        fSaveFolderPath.assign(path, Utf8CutLength(path, std::strlen(path), kMaxSaveFolderPath));
    }
}

// Needs fMatchCount already read and, when it is above 0, a list from InitMatchList. With a count
// of 0 or less, rest comes back unchanged.
char* CRuleBaseObject::ReadCriteria(char* rest, const char* text, std::int64_t offset)
{
    if (fMatchCount > 0) {
        if (fMatches == nullptr)
            throw OSErr(kNilPointerErr);
        std::size_t length = std::strlen(rest);
        // Every criterion the count announces must be there.
        if (fMatches->ReadObjects(fMatchCount, rest, length, offset + (rest - text)) != fMatchCount)
            throw OSErr(kCorruptErr);
        rest += length;
    }
    return rest;
}

// Must print in the order ReadTextFields reads. The criteria list has to exist, even if empty.
void CRuleBaseObject::WriteTextFieldsAndCriteria(std::FILE* stream)
{
    PrintTextField(stream, fOldText.c_str());
    PrintTextField(stream, fFallbackName.c_str());
    PrintTextField(stream, fScopeText.c_str());
    // Tabs end fields and a line feed ends the record, so either one inside the path would shift
    // everything after it.
    PrintTextField(stream, WithoutRecordBreaks(fSaveFolderPath).c_str());
    fMatches->WriteObjects(stream);
}

bool CRuleBaseObject::SeekToRecord(std::FILE* stream) const
{
    // Offset 0 stands for a record not yet in the file.
    if (fFileOffset == 0 || stream == nullptr)
        return false;
    return fseeko(stream, off_t(fFileOffset), SEEK_SET) == 0;
}

// ---------------------------------------------------------------------------
// The list

CRuleBaseObjectList::CRuleBaseObjectList(CPooledMemoryMgr* pool, std::uint32_t classID) : CVarnObjectList(pool)
{
    SetClassID(classID);
}

// The parent must not be null; the view starts with its sort direction.
CRuleBaseObjectList::CRuleBaseObjectList(CRuleBaseObjectList* parent, std::uint32_t classID)
    : CVarnObjectList(parent, nullptr)
{
    SetClassID(classID);
    fAscending = parent->fAscending;
}

void CRuleBaseObjectList::ReadChunk(char* chunk, std::size_t length, std::int64_t position)
{
    const ArrayIndexT before = GetCount();
    ReadLineChunk(chunk, length, position);
    // Relies on new objects being appended: with 5 before and 3 read, objects 6 to 8 are prepared.
    // Each has its own try, so one failing rule is logged and the rest still get their predicates.
    for (ArrayIndexT i = before + 1; i <= GetCount(); ++i) {
        try {
            if (CRuleBaseObject* rule = GetRule(i))
                rule->constructMyKey();
        } catch (...) {
            LogCurrentException("Preparing the criteria of a rule failed", GetURL().filename().string());
        }
    }
}

void CRuleBaseObjectList::ReadObject(CVarnObject* object)
{
    auto* rule = dynamic_cast<CRuleBaseObject*>(object);
    if (rule == nullptr || rule->GetFileOffset() == 0)
        return;
    SWriteLock lock(getReadWriteMutex());
    // The old references and criteria go before the record is read, since ReadCriteria needs a
    // list and would otherwise add to the old entries. An exception from the read itself reaches
    // the caller; only a failing predicate is logged.
    rule->DeleteList();
    rule->InitMatchList();
    CVarnObjectList::ReadObject(rule);
    try {
        rule->constructMyKey();
    } catch (...) {
        LogCurrentException("Preparing the criteria of a rule failed", GetURL().filename().string());
    }
}

// The arguments are ignored because GetNextSortID and FixSortIDs take list order to be position
// order.
void CRuleBaseObjectList::SortBy(PropertyKey, TypeCode, bool)
{
    CVarnObjectList::SortBy(kPropFilterSortID, 'shor', false);
}

// Null for an object of another type too, which is why the loops below test each result.
CRuleBaseObject* CRuleBaseObjectList::GetRule(ArrayIndexT index) const
{
    return dynamic_cast<CRuleBaseObject*>(GetObject(index));
}

std::int16_t CRuleBaseObjectList::GetNextSortID() const
{
    SReadLock lock(const_cast<CRuleBaseObjectList*>(this)->getReadWriteMutex());
    // Looks at the last object, not for the highest position, so the list must be sorted: 50, 51,
    // 53 gives 54.
    const CRuleBaseObject* last = GetRule(GetCount());
    return last == nullptr ? kFirstFilterSortID : std::int16_t(last->GetSortID() + 1);
}

std::int16_t CRuleBaseObjectList::MoveToSortID(CRuleBaseObject* object, std::int16_t position)
{
    if (object == nullptr)
        return position;
    SWriteLock lock(getReadWriteMutex());
    const std::int16_t old = object->GetSortID();
    // Passing the old position as both bounds spares the moving object. With A 50, B 51, C 52, D
    // 53, moving D to 51 shifts B to 52 and C to 53, then D takes 51. The list is not sorted again
    // here, and nothing is written.
    ClearSortID(position, old, old);
    object->SetSortID(position);
    return position;
}

void CRuleBaseObjectList::ClearSortID(std::int16_t target, std::int16_t low, std::int16_t high)
{
    SWriteLock lock(getReadWriteMutex());
    const bool everyone = low == -1 || high == -1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CRuleBaseObject* rule = GetRule(i);
        if (rule == nullptr)
            continue;
        const std::int16_t position = rule->GetSortID();
        // Each object is visited once and tested by its own position, so it moves up by one at
        // most, whatever the list order.
        if (position >= target && (everyone || position > high || position < low))
            rule->SetSortID(std::int16_t(position + 1));
    }
}

// Gaps are kept; only a position not above its predecessor's is changed. For 50, 50, 51 the second
// object needs 51, so the third is first moved to 52, giving 50, 51, 52. Objects already passed
// are at or below last and are therefore not shifted again.
void CRuleBaseObjectList::FixSortIDs()
{
    SWriteLock lock(getReadWriteMutex());
    std::int32_t last = -1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CRuleBaseObject* rule = GetRule(i);
        if (rule == nullptr)
            continue;
        const std::int16_t position = rule->GetSortID();
        if (position > last) {
            last = position;
        } else {
            ClearSortID(std::int16_t(last + 1), position, position);
            rule->SetSortID(std::int16_t(last + 1));
            last = last + 1;
        }
    }
}

void CRuleBaseObjectList::CommitSortIDs()
{
    SWriteLock lock(getReadWriteMutex());
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    SaveDamagedFileIfNeeded();
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CRuleBaseObject* rule = GetRule(i);
        if (rule != nullptr && rule->IsDirty())
            rule->WriteSort(fFile);
    }
    // The in-place rewrites leave the stream among existing records; going back to the end keeps a
    // following write from landing on them.
    fseeko(fFile, 0, SEEK_END);
    FlushFile();
}

}  // namespace varn
