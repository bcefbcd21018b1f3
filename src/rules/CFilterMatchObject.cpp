/*
 * Reads, writes and edits single rule criteria and turns them into selectors for matching and rows
 * for the rule editor. Text enters through Read or setValue and is kept as key, relation and
 * value; GetKey and GetPredicate derive their results afresh from those three on each call, so
 * nothing has to be refreshed after an edit. The list creates the criteria, reads runs of them out
 * of its owner's record under the write lock, and counts them by key group under the read lock.
 */
#include "rules/CFilterMatchObject.h"

#include "rules/CVarnSelect.h"
#include "store/DebugLog.h"
#include "store/RecordFields.h"
#include "store/RuleStrings.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <string>

namespace varn {

namespace {

// Called from the constructor's initializer, so a wrong list is refused before the base class is
// built. The cast also gives null for a null list, so that case throws as well.
CVarnObjectList* RequireCriteriaList(CVarnObjectList* list)
{
    if (dynamic_cast<CFilterMatchObjectList*>(list) == nullptr)
        throw OSErr(kNilPointerErr);
    return list;
}

// Keys whose editor constant is a number.
bool IsNumericKey(std::uint32_t key)
{
    return key == kSelectKeyLines || key == kSelectKeyBytes || key == kSelectKeyDate ||
           key == kSelectKeyGroupCount || key == kSelectKeyScore;
}

}  // namespace

std::int32_t FilterValueNumber(const char* text)
{
    // A missing text counts as 0, the same as a text without digits.
    if (text == nullptr)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    // The digits must follow the sign directly: "-12abc" gives -12, while "- 12" stops at the
    // blank and gives 0.
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    std::int64_t value = 0;
    // The negative limit is one larger (2147483648 against 2147483647), so the lowest 32-bit
    // number can still be reached. Both are held as 64-bit magnitudes and the sign is applied at
    // the end.
    const std::int64_t limit = negative ? -std::int64_t(std::numeric_limits<std::int32_t>::min())
                                        : std::int64_t(std::numeric_limits<std::int32_t>::max());
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Checking after each digit keeps value at or below the limit before the next
        // multiplication, so the 64-bit sum cannot overflow. "99999999999" stops at 2147483647;
        // the inner loop then skips the remaining digits, or they would be added to the clamped
        // value.
        if (value > limit) {
            value = limit;
            while (text[1] >= '0' && text[1] <= '9')
                ++text;
        }
    }
    return std::int32_t(negative ? -value : value);
}

// The answers are string literals, so the caller may keep the pointer and must not free it. The
// match-everything key also lands in the default.
const char* FilterKeyPath(std::uint32_t key)
{
    switch (key) {
    case 8800: return "lines_KP";
    case 8801: return "bytes_KP";
    case 8808: return "date_KP";
    case 8814: return "newsgroupCount_KP";
    case 8815: return "xRef_KP";
    case 8816: return "author_KP";
    case 8817: return "subject_KP";
    case 8819: return "messageID_KP";
    case 8828: return "fullHeaders_KP";
    case 8829: return "articleBody_KP";
    case 8830: return "references_KP";
    case 8831: return "path_KP";
    case 8832: return "userAgent_KP";
    case 8833: return "organization_KP";
    case 8834: return "newsgroups_KP";
    case 8835: return "xUsenetProvider_KP";
    case 8836: return "score_KP";
    case 8837: return "filename_KP";
    case 8838: return "filetype_KP";
    case 8839: return "collection_KP";
    default: return "subject_KP";
    }
}

// ---------------------------------------------------------------------------
// CFilterMatchObject

CFilterMatchObject::CFilterMatchObject(CVarnObjectList* list) : CVarnObject(RequireCriteriaList(list)) {}

void CFilterMatchObject::DeallocateMembers()
{
    fValue = CString();
    CVarnObject::DeallocateMembers();
}

// The fields must be taken in the order Write puts them out, since the parser just moves forward
// through the text. FinishRead supplies next, which ReadObjects uses to find the following record.
bool CFilterMatchObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    RecordParser parser(text, true);
    ReadIDAndState(parser);
    fName = parser.Text();
    fKey = std::uint32_t(parser.Hex32());
    fRelation = parser.Hex16();
    fValue = parser.Text();
    return FinishRead(parser, offset, next);
}

bool CFilterMatchObject::Write(std::FILE* stream)
{
    if (!BeginWrite(stream))
        return false;
    WriteIDAndState(stream);
    PrintTextField(stream, fName.c_str());
    // The relation goes through an unsigned 16-bit type so that a negative one stays four digits
    // wide: -1 prints as FFFF, not FFFFFFFF. A default criterion, key 8817 and relation 7, prints
    // 00002271 and 0007.
    PrintRecord(stream, "%08X\t%04X\t", unsigned(fKey), unsigned(std::uint16_t(fRelation)));
    PrintTextField(stream, WithoutRecordBreaks(fValue.c_str()).c_str());
    EndWrite(stream);
    return true;
}

// A known key with the wrong type code breaks out of the switch to the log message and false; a
// key not handled here goes to the base class instead.
bool CFilterMatchObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropMatchKey:
        if (type != 'magn')
            break;
        return PutValue(fKey, value, size);
    case kPropMatchRelation:
        if (type != 'shor')
            break;
        return PutValue(fRelation, value, size);
    case kPropMatchValue:
        if (!IsStringTypeCode(type))
            break;
        return GetStringValue(fValue, type, value, size);
    default:
        return CVarnObject::getValue(key, type, value, size);
    }
    DebugMessage("CFilterMatchObject::getValue: Wrong type");
    return false;
}

// Each accepted change marks the object dirty; a refused one leaves the fields and the dirty state
// alone. The type code is checked before the pointer is cast, so value must really point to the
// type that the code names.
bool CFilterMatchObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropMatchKey:
        if (type != 'magn')
            break;
        fKey = *static_cast<const std::uint32_t*>(value);
        SetDirty();
        return true;
    case kPropMatchRelation:
        if (type != 'shor')
            break;
        fRelation = *static_cast<const std::int16_t*>(value);
        SetDirty();
        return true;
    case kPropMatchValue: {
        std::string text;
        if (!TextOfStringValue(type, value, text))
            break;
        // Record breaks are removed before storing, because the value is one field inside a record
        // of the owner and a break would split it.
        fValue = WithoutRecordBreaks(text).c_str();
        SetDirty();
        return true;
    }
    default:
        return CVarnObject::setValue(key, type, value);
    }
    DebugMessage("CFilterMatchObject::setValue: Wrong type");
    return false;
}

// Each "not" relation builds the same pattern as its positive partner and differs only in the
// negate flag. With the value "foo", relations 3 and 4 both give "foo*", and relations 5 and 6
// both give "*foo".
CVarnSelect* CFilterMatchObject::CreateWildCardSelector() const
{
    std::string pattern;
    switch (fRelation) {
    case kRelationIs:
    case kRelationIsNot:
        pattern = fValue.c_str();
        break;
    case kRelationBeginsWith:
    case kRelationNotBeginsWith:
        pattern = std::string(fValue.c_str()) + "*";
        break;
    case kRelationEndsWith:
    case kRelationNotEndsWith:
        pattern = "*" + std::string(fValue.c_str());
        break;
    default:
        return nullptr;
    }
    const bool negate =
        fRelation == kRelationIsNot || fRelation == kRelationNotBeginsWith || fRelation == kRelationNotEndsWith;
    return new CVarnNegateWildSelect(fKey, pattern.c_str(), negate);
}

CVarnSelect* CFilterMatchObject::GetKey() const
{
    // Past this test the relation is within 1 to 13, which lets the default branch below stand for
    // exactly the wildcard relations 1 to 6.
    if (fKey == kMatchAllKey || fRelation < kRelationIs || fRelation > kRelationMatchesRegex)
        return nullptr;
    const std::int32_t n = FilterValueNumber(fValue.c_str());
    switch (fRelation) {
    case kRelationContains:
    case kRelationNotContains:
        return new CVarnStringContainsSelect(fKey, fValue.c_str(), fRelation == kRelationContains);
    case kRelationGreaterOrOlder:
    case kRelationLessOrNewer: {
        const bool greater = fRelation == kRelationGreaterOrOlder;
        if (fKey == kSelectKeyLines || fKey == kSelectKeyBytes) {
            if (greater)
                return VarnSelectKeys::Select(fKey, n, kRelationGreater);
            // A multi-part post qualifies for "less than" only once all its
            // parts are known: its lines or bytes so far say nothing yet.
            return VarnSelectKeys::KeyAnd(VarnSelectKeys::Select(fKey, n, kRelationLess),
                                          VarnSelectKeys::Select(kSelectKeyAllPartsSeen, true));
        }
        // A greater age means an earlier date, so the comparison is turned round: "older than 5
        // days" passes 5 with kRelationLess.
        if (fKey == kSelectKeyDate)
            return new CVarnDaysOldSelect(fKey, std::uint32_t(n), greater ? kRelationLess : kRelationGreater);
        if (fKey == kSelectKeyScore)
            return VarnSelectKeys::Select(fKey, std::int16_t(n), greater ? kRelationGreater : kRelationLess);
        return VarnSelectKeys::Select(fKey, n, greater ? kRelationGreater : kRelationLess);
    }
    // Relations 11 and 12 hand the number to the plain selector for every key, without the special
    // cases for dates and sizes above.
    case kRelationGreaterThan:
        return VarnSelectKeys::Select(fKey, n, kRelationGreater);
    case kRelationLessThan:
        return VarnSelectKeys::Select(fKey, n, kRelationLess);
    case kRelationMatchesRegex:
        return new CVarnRegexpSelect(fKey, fValue.c_str());
    default:
        return CreateWildCardSelector();
    }
}

RuleEditorPredicate CFilterMatchObject::GetPredicate() const
{
    RuleEditorPredicate row;
    row.keyPath = FilterKeyPath(fKey);
    switch (fRelation) {
    case kRelationIs: row.operatorType = RuleEditorOperator::kEqualTo; break;
    case kRelationIsNot: row.operatorType = RuleEditorOperator::kNotEqualTo; break;
    case kRelationBeginsWith: row.operatorType = RuleEditorOperator::kBeginsWith; break;
    case kRelationEndsWith: row.operatorType = RuleEditorOperator::kEndsWith; break;
    case kRelationContains: row.operatorType = RuleEditorOperator::kContains; break;
    case kRelationNotContains: row.operatorType = RuleEditorOperator::kLike; break;
    case kRelationGreaterOrOlder: row.operatorType = RuleEditorOperator::kGreaterThan; break;
    case kRelationLessOrNewer: row.operatorType = RuleEditorOperator::kLessThan; break;
    case kRelationMatchesRegex: row.operatorType = RuleEditorOperator::kMatches; break;
    default:
        row.operatorType = fKey == kSelectKeyLines || fKey == kSelectKeyDate ? RuleEditorOperator::kGreaterThan
                                                                             : RuleEditorOperator::kContains;
        break;
    }
    row.numeric = IsNumericKey(fKey);
    // Just one of number and text is filled in, and the numeric flag tells which.
    if (row.numeric)
        row.number = FilterValueNumber(fValue.c_str());
    else
        row.text = fValue.c_str();
    row.caseInsensitive = true;
    return row;
}

// ---------------------------------------------------------------------------
// CFilterMatchObjectList

CFilterMatchObjectList::CFilterMatchObjectList(CVarnObjectList* host, CPooledMemoryMgr* pool)
    : CEmbeddedObjectList((host != nullptr ? host : throw OSErr(kNilPointerErr)), pool)
{
    fClassID = kFilterMatchClassID;
}

// The object is allocated through this list, so one that is not adopted must go back through
// ReleaseObject, as ReadObjects does.
CVarnObject* CFilterMatchObjectList::NewObject()
{
    return new (this) CFilterMatchObject(this);
}

std::int32_t CFilterMatchObjectList::GetCurrentVersion() const
{
    return 1;
}

// The write lock is held for the whole run. On a throw, length keeps the value the caller passed
// in, because it is set only after the loop.
std::int32_t CFilterMatchObjectList::ReadObjects(std::int32_t count, char* text, std::size_t& length, std::int64_t offset)
{
    SWriteLock rw(getReadWriteMutex());
    std::size_t pos = 0;
    std::int32_t read = 0;
    for (; read < count && pos < length; ++read) {
        CVarnObject* object = nullptr;
        try {
            object = NewObject();
        } catch (...) {
            // No object: the record is read as damaged below.
            object = nullptr;
        }
        if (object == nullptr) {
            VerifyLastID();
            throw OSErr(kNilPointerErr);
        }
        bool live = false;
        std::int64_t next = 0;
        try {
            live = object->Read(text + pos, offset + std::int64_t(pos), next);
        } catch (...) {
            // The object has not been adopted yet, so it has to be released here or it would leak.
            // The last ID is still verified, since records adopted earlier stay in the list.
            ReleaseObject(object);
            VerifyLastID();
            throw;
        }
        // next is a position in the host file, not in text. It must move forward, or the loop
        // would never end, and must stay within the text. With offset 1000 and length 80, a first
        // record ending at 1040 sets pos to 40, while 1081 is refused. The first test also keeps
        // the difference positive for the unsigned cast.
        if (next <= offset + std::int64_t(pos) || std::size_t(next - offset) > length) {
            ReleaseObject(object);
            VerifyLastID();
            throw OSErr(kCorruptErr);
        }
        AdoptReadObject(object, live);
        pos = std::size_t(next - offset);
    }
    length = pos;
    VerifyLastID();
    return read;
}

void CFilterMatchObjectList::ReadChunk(char* text, std::size_t length, std::int64_t offset)
{
    // ReadObjects overwrites its length argument, so it gets a local copy; the count is set so
    // high that the end of the text stops the loop.
    std::size_t consumed = length;
    ReadObjects(std::numeric_limits<std::int32_t>::max(), text, consumed, offset);
}

// A file criterion counts as a header one too, so the three totals can add up to more than the
// number of criteria. Keys 8817, 8829 and 8837 together give header 2, body 1, file 1. Keys
// outside the cases, such as the match-everything key, count nowhere.
void CFilterMatchObjectList::GetTagTypeCounts(std::int32_t& header, std::int32_t& body, std::int32_t& file) const
{
    header = body = file = 0;
    SReadLock rw(const_cast<CFilterMatchObjectList*>(this)->getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        const CFilterMatchObject* match = GetMatch(i);
        if (match == nullptr)
            continue;
        switch (match->GetKeyValue()) {
        case 8800:
        case 8801:
        case 8808:
        case 8814:
        case 8815:
        case 8816:
        case 8817:
        case 8819:
        case 8830:
        case 8839:
            ++header;
            break;
        case 8828:
        case 8829:
        case 8831:
        case 8832:
        case 8833:
        case 8834:
        case 8835:
            ++body;
            break;
        case 8836:
        case 8837:
        case 8838:
            ++header;
            ++file;
            break;
        default:
            break;
        }
    }
}

bool CFilterMatchObjectList::HasHeaderTag() const
{
    std::int32_t header = 0, body = 0, file = 0;
    GetTagTypeCounts(header, body, file);
    return header > 0;
}

// With a single criterion on key 8837 the answer is false without withFile and true with it, while
// HasHeaderTag is true either way.
bool CFilterMatchObjectList::HasBodyTag(bool withFile) const
{
    std::int32_t header = 0, body = 0, file = 0;
    GetTagTypeCounts(header, body, file);
    return body + (withFile ? file : 0) > 0;
}

bool CFilterMatchObjectList::HasMessageBodyTag() const
{
    SReadLock rw(const_cast<CFilterMatchObjectList*>(this)->getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        const CFilterMatchObject* match = GetMatch(i);
        if (match != nullptr && match->GetKeyValue() == kSelectKeyArticleBody)
            return true;
    }
    return false;
}

// Indexes start at 1; one out of range, or an object of another class, gives null. No lock is
// taken here, so the loops above hold the read lock around both the call and the use of its
// result.
CFilterMatchObject* CFilterMatchObjectList::GetMatch(ArrayIndexT index) const
{
    if (index < 1 || index > GetCount())
        return nullptr;
    return dynamic_cast<CFilterMatchObject*>((*this)[index]);
}

}  // namespace varn
