// One criterion of a rule or download location: a header property (key),
// a relation (1 to 13) and a value text, for example "subject contains
// foo" or "lines greater than 100".  The criteria of a rule are kept in an
// embedded list stored inside the rule's record; each criterion compiles
// into a predicate (CVarnSelect) and into a row of the rule editor.
//
// Record (inside the owner's line): "%08X\t%c\t%s\t%08X\t%04X\t%s\t" and
// one more tab: ID, state, name, key, relation, value.
//
// Relations: 1 is, 2 is not, 3 begins with, 4 does not begin with, 5 ends
// with, 6 does not end with (wildcard tests); 7 contains, 8 does not
// contain; 9 greater than (for dates: older than N days), 10 less than (for
// dates: newer than N days); 11 greater than, 12 less than (numbers);
// 13 matches a regular expression.
#pragma once

#include "foundation/CString.h"
#include "store/CEmbeddedObjectList.h"
#include "store/CVarnObject.h"
#include "store/RuleEditorPredicate.h"

#include <cstdint>

namespace varn {

class CVarnSelect;

inline constexpr PropertyKey kPropMatchKey = 8700;        // 'magn'
inline constexpr PropertyKey kPropMatchRelation = 8701;   // 'shor'
inline constexpr PropertyKey kPropMatchValue = 8702;      // string codes

inline constexpr std::uint32_t kFilterMatchClassID = 39;

// The key of a criterion that matches everything.
inline constexpr std::uint32_t kMatchAllKey = 'mall';

enum FilterRelation : std::int16_t {
    kRelationIs = 1,
    kRelationIsNot = 2,
    kRelationBeginsWith = 3,
    kRelationNotBeginsWith = 4,
    kRelationEndsWith = 5,
    kRelationNotEndsWith = 6,
    kRelationContains = 7,
    kRelationNotContains = 8,
    kRelationGreaterOrOlder = 9,
    kRelationLessOrNewer = 10,
    kRelationGreaterThan = 11,
    kRelationLessThan = 12,
    kRelationMatchesRegex = 13,
};

// The integer of a value text: leading blanks, an optional sign and the
// digits after it; 0 when there are none.  Beyond the 32-bit range the
// value stops at its limit.
std::int32_t FilterValueNumber(const char* text);

// The editor key path of a key ("subject_KP" for keys without one).
const char* FilterKeyPath(std::uint32_t key);

class CFilterMatchObject : public CVarnObject {
public:
    // list must be a criteria list (kNilPointerErr otherwise).
    explicit CFilterMatchObject(CVarnObjectList* list);

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    std::uint32_t GetKeyValue() const { return fKey; }
    std::int16_t GetRelation() const { return fRelation; }
    const CString& GetValueText() const { return fValue; }

    // A new predicate for the criterion (the caller owns it), or null for
    // the match-everything key and for a relation outside 1 to 13.
    CVarnSelect* GetKey() const;
    // The wildcard test of relations 1 to 6 (null for other relations).
    CVarnSelect* CreateWildCardSelector() const;
    // The criterion as a row of the rule editor.
    RuleEditorPredicate GetPredicate() const;

    void DeallocateMembers() override;

private:
    std::uint32_t fKey = 8817;
    std::int16_t fRelation = kRelationContains;
    CString fValue;
};

class CFilterMatchObjectList : public CEmbeddedObjectList {
public:
    // host is the list that holds the owner's record (kNilPointerErr when
    // missing).
    explicit CFilterMatchObjectList(CVarnObjectList* host, CPooledMemoryMgr* pool = nullptr);

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override;

    // Reads at most count records from text (NUL-terminated; length bytes,
    // the first at offset in the host file) and answers how many it read,
    // deleted ones included.  length becomes the bytes consumed.  A damaged
    // record throws kCorruptErr after freeing it; the criteria read before
    // it stay.
    std::int32_t ReadObjects(std::int32_t count, char* text, std::size_t& length, std::int64_t offset);
    // Every record up to the end of the text.
    void ReadChunk(char* text, std::size_t length, std::int64_t offset) override;

    // Criteria counted by their key: header, body and file criteria.
    void GetTagTypeCounts(std::int32_t& header, std::int32_t& body, std::int32_t& file) const;
    bool HasHeaderTag() const;
    bool HasBodyTag(bool withFile) const;
    // Whether a criterion tests the article body (key 8829).
    bool HasMessageBodyTag() const;

    CFilterMatchObject* GetMatch(ArrayIndexT index) const;
};

}  // namespace varn
