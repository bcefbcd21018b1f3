// Missed article ranges: the article numbers a header download of a
// subscription skipped when it fetched only the newest articles of a group,
// kept so that a later missed-headers pass can fetch them, newest first, in
// portions.  A range shrinks from its top as portions are fetched and goes
// when its last portion is fetched.
//
// Every range of every set lives in one program-wide list stored in the
// file "ArticleRanges" of the UserData folder; the class-level operations
// below work on that list and do nothing (or answer none or false) while it
// does not exist.  Each change is committed at once; a commit that fails
// leaves the change in memory for a later rewrite.
//
// Properties:  9900 set ID 'long'         9901 group ID 'long'
//              9902 group name (string codes)
//              9903 date added 'magn'     9904 first, 9905 last 'comp'
// Record (file version 1):
//   "%08X\t%c\t%08X\t%08X\t%08X\t%s\t%016lX\t%016lX\t\n": ID, state, set ID,
//   group ID, date added, group name, first and last article number.
#pragma once

#include "foundation/ProgramDate.h"
#include "store/CVarnObject.h"
#include "store/CVarnObjectList.h"

#include <cstdint>
#include <filesystem>

namespace varn {

inline constexpr PropertyKey kPropRangeSetID = 9900;
inline constexpr PropertyKey kPropRangeGroupID = 9901;
inline constexpr PropertyKey kPropRangeGroupName = 9902;
inline constexpr PropertyKey kPropRangeDateAdded = 9903;
inline constexpr PropertyKey kPropRangeFirst = 9904;
inline constexpr PropertyKey kPropRangeLast = 9905;

class CArticleRangeObjectList;

class CArticleRangeObject : public CVarnObject {
public:
    static constexpr std::uint32_t kClassID = 53;
    // The data-file code of a damaged "ArticleRanges" file.
    static constexpr OSErr kRangeFileCorruptErr = 529;

    explicit CArticleRangeObject(CVarnObjectList* list);

    // --- the program-wide list -------------------------------------------

    // Creates the list on the data-file pool and opens it from file.  A
    // failure is logged ("Problem reading Article Range file"; a damaged
    // file as 529) and the list stays empty.
    static void Init(const std::filesystem::path& file);
    // Closes the list and releases it (the end of the process, and tests
    // that start again).
    static void Dispose();
    static CArticleRangeObjectList* GetList();

    // The range of that set and group with the highest last number (the
    // first of equal ones), or null; null for a 0 ID.
    static CArticleRangeObject* GetMissedRange(std::int32_t setID, std::int32_t groupID);
    // Records first..last as missed in group groupID of subscription setID:
    // extends the group's range that starts at first, or adds a new range.
    // Nothing for a 0 argument or an unknown subscription or group.  Throws
    // kNilPointerErr when no object can be had.
    static void AddMissedRange(std::int32_t setID, std::int32_t groupID, std::int64_t first, std::int64_t last);
    // Gives last to the first range of that set and group that starts at
    // first and ends below last.  False when there is none, or for a 0
    // argument or an unknown subscription or group.
    static bool UpdateMissedRange(std::int32_t setID, std::int32_t groupID, std::int64_t first, std::int64_t last);
    // Deletes the range when it is in the list.
    static void RemoveMissedRange(CArticleRangeObject* range);
    // The portion recorded with setRangeToRetrieve has been fetched: a
    // portion that ends at the range's top and starts above its bottom cuts
    // the range below it; any other portion (or none) removes the range.
    static void MissedRangeRetrieved(CArticleRangeObject* range);
    // Deletes every range of the set (of that group only, unless groupID
    // is 0).  Nothing for set 0.
    static void ClearRanges(std::int32_t setID, std::int32_t groupID);

    // --- one range ---------------------------------------------------------

    // Records the portion the running header download fetches (memory only).
    void setRangeToRetrieve(std::int64_t first, std::int64_t last);

    std::int32_t GetSetID() const { return fSetID; }
    std::int32_t GetGroupID() const { return fGroupID; }
    const CString& GetGroupName() const { return fGroupName; }
    ProgramDate GetDateAdded() const { return fDateAdded; }
    std::int64_t GetFirst() const { return fFirst; }
    std::int64_t GetLast() const { return fLast; }
    std::int64_t GetRetrieveFirst() const { return fRetrieveFirst; }
    std::int64_t GetRetrieveLast() const { return fRetrieveLast; }

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

private:
    std::int32_t fSetID = 0;
    std::int32_t fGroupID = 0;
    CString fGroupName;
    ProgramDate fDateAdded = 0;
    std::int64_t fFirst = 0;
    std::int64_t fLast = 0;
    std::int64_t fRetrieveFirst = 0;
    std::int64_t fRetrieveLast = 0;
};

class CArticleRangeObjectList : public CVarnObjectList {
public:
    static constexpr std::int32_t kCurrentVersion = 1;

    explicit CArticleRangeObjectList(CPooledMemoryMgr* pool);
    // Closes the list first, while the kind's operations still answer.
    ~CArticleRangeObjectList() override;

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override { return kCurrentVersion; }
    void ReadChunk(char* chunk, std::size_t length, std::int64_t position) override;

    // Commits with force; a failure leaves the changes pending.
    void CommitQuietly();

    static CArticleRangeObjectList* sArticleRanges;

private:
    friend class CArticleRangeObject;
    // Set when the file could not be read: the first change rewrites it.
    bool fRewriteDue = false;
};

}  // namespace varn
