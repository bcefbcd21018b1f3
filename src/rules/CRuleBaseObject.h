// What rules (CFilterObject) and download locations (CLocationObject) have
// in common: the property keys 8601 to 8625, the fields behind the keys both
// kinds read the same way, the criteria list and the predicate built from
// it, and the save folder.  Each kind keeps its own record layout, its own
// scope values and the fields whose keys it gives its own meaning (header
// and download action of a rule are a location's trash choice and save
// kind).
#pragma once

#include "foundation/CString.h"
#include "rules/CFilterMatchObject.h"
#include "rules/CVarnSelect.h"
#include "store/CVarnObjectList.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varn {

class RecordParser;

// Properties of a rule; locations share 8601 to 8625.
inline constexpr PropertyKey kPropFilterHeaderAction = 8601;    // 'shor'
inline constexpr PropertyKey kPropFilterDownloadAction = 8602;  // 'shor'
inline constexpr PropertyKey kPropFilterMarkRead = 8603;        // 'bool'
inline constexpr PropertyKey kPropFilterLabel = 8604;           // 'shor'
inline constexpr PropertyKey kPropFilterEnabled = 8605;         // 'bool'
inline constexpr PropertyKey kPropFilterKind = 8606;            // 'shor'
inline constexpr PropertyKey kPropFilterScopeText = 8607;       // string codes
inline constexpr PropertyKey kPropFilterOldText = 8608;         // string codes
inline constexpr PropertyKey kPropFilterFallbackName = 8609;    // string codes
inline constexpr PropertyKey kPropFilterHeaderRule = 8610;      // 'bool'
inline constexpr PropertyKey kPropFilterMatchAny = 8611;        // 'bool'
inline constexpr PropertyKey kPropFilterExpiry = 8612;          // 'magn'
inline constexpr PropertyKey kPropFilterScope = 8613;           // 'shor'
inline constexpr PropertyKey kPropFilterStop = 8614;            // 'bool'
inline constexpr PropertyKey kPropFilterExpiryDate = 8615;      // 'magn'
inline constexpr PropertyKey kPropFilterReservedValue = 8616;   // 'long'
inline constexpr PropertyKey kPropFilterExpiryDays = 8617;      // 'shor'
inline constexpr PropertyKey kPropFilterSortID = 8618;          // 'shor'
inline constexpr PropertyKey kPropFilterReservedShort = 8619;   // 'shor'
inline constexpr PropertyKey kPropFilterMatchCount = 8620;      // 'shor'
inline constexpr PropertyKey kPropFilterArchiveSet = 8621;      // 'long'
inline constexpr PropertyKey kPropFilterChangeScore = 8623;     // 'bool'
inline constexpr PropertyKey kPropFilterScoreOperation = 8624;  // 'shor'
inline constexpr PropertyKey kPropFilterScoreAmount = 8625;     // 'shor'

// Expiry values: never, or a number of days after the reference date; any
// other value is the program date at which the rule expires.
inline constexpr std::uint32_t kFilterNeverExpires = 0xFFFFFFFF;
inline constexpr std::uint32_t kFilterExpiresAfterDays = 0xFFFFFFFE;

// The sort position of the first rule or location.
inline constexpr std::int16_t kFirstFilterSortID = 50;
// A record's save folder path holds at most this many bytes.
inline constexpr std::size_t kMaxSaveFolderPath = 1022;

class CRuleBaseObject : public CVarnObject {
public:
    // Rewrites the record's head up to the sort position in place; live
    // objects only.
    virtual bool WriteSort(std::FILE* stream) = 0;
    // The record's offset and then the criteria records' offsets.
    std::int64_t UpdateFileOffset() override;
    // Frees the criteria and the predicate.
    void DeallocateMembers() override;
    // Rebuilds the predicate from the criteria.
    virtual void constructMyKey() = 0;
    // Frees the reference lists (kinds without them have nothing to free).
    virtual void DeleteList() {}

    // ---- criteria -------------------------------------------------------------
    // Frees the criteria (when any) and makes an empty criteria list.
    void InitMatchList();
    // Frees the criteria and the list; GetFilterMatchCount then throws.
    void DeleteMatchList();
    std::int32_t GetFilterMatchCount() const;
    // index from 1; null outside the criteria.
    CFilterMatchObject* GetMatchObject(ArrayIndexT index) const;
    CFilterMatchObjectList* GetMatchList() const { return fMatches; }
    CVarnSelect* GetPredicate() const { return fPredicate.get(); }

    // ---- fields ---------------------------------------------------------------
    bool IsEnabled() const { return fEnabled; }
    bool IsHeaderRule() const { return fHeaderRule; }
    bool MatchesAny() const { return fMatchAny; }
    bool Stops() const { return fStop; }
    std::int16_t GetKind() const { return fKind; }
    std::int16_t GetScope() const { return fScope; }
    std::int16_t GetSortID() const { return fSortID; }
    void SetSortID(std::int16_t sortID);
    std::uint32_t GetExpiry() const { return fExpiry; }
    const std::string& GetSaveFolderPath() const { return fSaveFolderPath; }
    const std::filesystem::path& GetSaveFolder() const { return fSaveFolder; }
    bool IsSaveFolderValid() const { return fSaveFolderValid; }

protected:
    CRuleBaseObject(CVarnObjectList* list, std::uint32_t classID, std::int16_t scope);

    // The master list of list (list itself, or a view's parent);
    // kNilPointerErr without one.
    CVarnObjectList* HostList() const;

    // The predicate of the criteria: one criterion gives its own, several an
    // OR (match any) or AND node of those that give one; kNilPointerErr
    // without a criteria list.
    std::unique_ptr<CVarnSelect> BuildPredicate() const;

    // The shared keys whose field has the same meaning in every kind.
    // Answer whether key is one of them; result is empty on a wrong type,
    // stored false.  The caller holds the list's lock.
    bool GetSharedValue(PropertyKey key, TypeCode type, void* value, std::size_t size,
                        std::optional<bool>& result) const;
    bool SetSharedValue(PropertyKey key, TypeCode type, const void* value, bool& stored);

    // Adds an entry to an embedded list between its Begin- and
    // EndAddingObjects (kNilPointerErr without a list; null is ignored, ID
    // 0 gets a new ID).  Embedded records reach the file with their
    // owner's record only, so an entry is never appended on its own.
    static void AddEmbeddedEntry(CEmbeddedObjectList* list, CVarnObject* entry);
    // Copies the settings every kind's copy takes over: expiry, label,
    // stop, header rule, mark read, reserved short, match any and the score
    // change.
    void CopySharedSettingsTo(CRuleBaseObject& copy) const;

    // Record field helpers: a flag is '1' or '0'; a short is written as four
    // hex digits of its bit pattern.
    static char FlagChar(bool flag) { return flag ? '1' : '0'; }
    static unsigned Hex16(std::int16_t value) { return unsigned(std::uint16_t(value)); }
    // Only the field "1" reads as true.
    static bool ReadFlag(RecordParser& parser);
    // The flag run both records share: enabled, header rule, match any,
    // stop.
    void ReadFlagFields(RecordParser& parser);
    // The text run both records end with: old text, fallback name, scope
    // description and (withPath) the save folder path.
    void ReadTextFields(RecordParser& parser, bool withPath);
    // The criteria records after the fields (fMatchCount of them, all
    // required); answers what follows them.  text is the record's start at
    // the file offset.
    char* ReadCriteria(char* rest, const char* text, std::int64_t offset);
    // The text run and then the criteria records.
    void WriteTextFieldsAndCriteria(std::FILE* stream);
    // Moves stream to the record's start; false for an unwritten record.
    bool SeekToRecord(std::FILE* stream) const;

    std::int16_t fLabel = 0;
    bool fMarkRead = false;
    bool fChangeScore = false;
    std::int16_t fScoreOperation = 0;
    std::int16_t fScoreAmount = 0;
    bool fEnabled = true;
    std::int16_t fKind = 3;
    CString fOldText;
    CString fFallbackName;
    bool fHeaderRule = true;
    bool fMatchAny = false;
    std::uint32_t fExpiry = kFilterNeverExpires;
    std::int16_t fScope = 0;
    CString fScopeText;
    CFilterMatchObjectList* fMatches = nullptr;
    std::int16_t fMatchCount = 0;
    std::string fSaveFolderPath;
    bool fStop = false;
    std::int32_t fReservedValue = 0;
    std::int16_t fSortID = 0;
    std::int16_t fReservedShort = 0;
    std::filesystem::path fSaveFolder;
    bool fSaveFolderValid = false;
    std::unique_ptr<CVarnSelect> fPredicate;
};

// The master list of one kind (or a view of it): ordering by sort position
// and the in-place sort rewrites.
class CRuleBaseObjectList : public CVarnObjectList {
public:
    // Reads the objects of a chunk and builds each live one's predicate.
    void ReadChunk(char* chunk, std::size_t length, std::int64_t position) override;
    // Reads an object's record again (criteria and references anew).
    void ReadObject(CVarnObject* object) override;
    // Always by sort position, ascending.
    void SortBy(PropertyKey key, TypeCode type, bool descending) override;

    CRuleBaseObject* GetRule(ArrayIndexT index) const;
    // The last object's position + 1; 50 for an empty list.
    std::int16_t GetNextSortID() const;
    // Moves up by one every object at or above target whose position lies
    // outside low..high (every one at or above target when low or high is
    // -1).
    void ClearSortID(std::int16_t target, std::int16_t low, std::int16_t high);
    // Makes the positions strictly increasing in list order.
    void FixSortIDs();
    // Rewrites the position of every changed object in place and flushes
    // (kNilPointerErr without an open file).
    void CommitSortIDs();

protected:
    CRuleBaseObjectList(CPooledMemoryMgr* pool, std::uint32_t classID);
    CRuleBaseObjectList(CRuleBaseObjectList* parent, std::uint32_t classID);
    // Makes room at position (ClearSortID) and moves the object there;
    // answers position.
    std::int16_t MoveToSortID(CRuleBaseObject* object, std::int16_t position);
};

}  // namespace varn
