// What every entry of the set list has: a type, a place in the list (sort
// ID), the folder that contains it (parent ID) and a name.  The sets that
// hold articles derive CMessageSet from it; folders derive from it directly.
//
// Sets live in the one set list (gMessageSets, CMessageSetList.h) and are
// allocated from its pool.  Sort IDs of user sets are 20 and above; the
// standard boxes (types 1 to 5) answer their type as sort ID.  Parent walks
// (GetDepth, HasParent, GetParentOfDepth, GetFullPathName) stop after as
// many steps as the list has members, so a damaged file whose folders form
// a cycle never makes them loop.
//
// Threads: the fields are changed on the main thread; workers read them.
// The list's read/write mutex guards look-ups of parents by ID.
#pragma once

#include "foundation/CString.h"
#include "headers/HeaderTypes.h"
#include "store/CReferenceObjectList.h"
#include "store/CVarnObject.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace varn {

class CMessageSetList;

// Properties of every set.
inline constexpr PropertyKey kPropSetType = 8100;     // 'shor'
inline constexpr PropertyKey kPropSortID = 8101;      // 'shor'
inline constexpr PropertyKey kPropParentID = 8102;    // 'long'
// kPropSetName (8103, string codes) comes with the set references.
inline constexpr PropertyKey kPropExpanded = 8115;    // 'bool'

// Class IDs of the kinds.
inline constexpr std::uint32_t kSetListDefaultClassID = 31;
inline constexpr std::uint32_t kMessageSetClassID = 32;
inline constexpr std::uint32_t kGroupSetClassID = 33;
inline constexpr std::uint32_t kNewsSetClassID = 34;
inline constexpr std::uint32_t kErrorSetClassID = 40;
inline constexpr std::uint32_t kInboxSetClassID = 41;
inline constexpr std::uint32_t kOutgoingSetClassID = 42;
inline constexpr std::uint32_t kSentSetClassID = 43;
inline constexpr std::uint32_t kNZBSetClassID = 49;

// The first sort ID of user sets.
inline constexpr std::int16_t kFirstUserSortID = 20;
// The longest full path name, in bytes.
inline constexpr std::size_t kMaxFullPathName = 254;

class CMessageSetBase : public CVarnObject {
public:
    explicit CMessageSetBase(CVarnObjectList* list);
    ~CMessageSetBase() override;

    // ---- start-up and quitting (class operations) ---------------------------

    // Creates the set list on the file, its standard boxes, reads the file,
    // sorts the list, totals its counts and compacts the file when it needs
    // it.  A failure is logged ("Problem reading subscription list"; a
    // damaged file as 520) and the program goes on with what the list holds.
    static void Init(const std::filesystem::path& url);
    // Closes the set list (the closing commit runs) and lets it go with its
    // standard boxes; failures are swallowed: quitting goes on.
    static void Close();
    // The dot indexes of new mail, new news and new headers.
    static void GetDotColors(std::int16_t& newMail, std::int16_t& newNews, std::int16_t& newHeaders);

    // ---- CVarnObject ------------------------------------------------------------

    void AboutToBeDeleted() override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    // ---- the place in the set list ---------------------------------------------

    virtual std::int16_t GetDepth();
    virtual bool IsChild() const;
    // True when folderID is the parent or any folder above it.
    virtual bool HasParent(std::int32_t folderID);
    // The folder with the parent ID; none at top level.  A parent ID equal to
    // the set's own ID is cleared.  Throws 'nilP' without a set list.
    virtual CMessageSetBase* GetParent();
    virtual CMessageSetBase* GetParentOfDepth(std::int16_t depth);
    virtual std::int32_t NumChildren();
    virtual std::int32_t NumChildrenOfType(std::int16_t type);
    virtual std::int16_t LastChildSortID();
    virtual void DiscardChildren();
    // Gives a set read with a sort ID below 20 the list's next sort ID.
    // Answers the type.
    virtual std::int16_t Verify();
    // Rewrites the first five record fields in place; false for a deleted
    // set or one without a record position.
    virtual bool WriteSort(std::FILE* stream);
    virtual bool WriteCounts(std::FILE* stream);

    // ---- counts (the base has none) -------------------------------------------

    virtual std::int32_t GetCountForDisplayType(std::int16_t displayType);
    virtual void GetNewCount(std::int32_t& first, std::int32_t& second);
    virtual std::int32_t GetMarked();
    virtual std::int32_t GetUnread();
    virtual std::int32_t GetIgnored();
    virtual std::int16_t GetStatus();
    // Empty when the set shows no badge.
    virtual std::string GetBadgeString();
    virtual std::int64_t GetBadgedNumber();
    virtual std::int64_t GetBadgedQueued();
    virtual void SetType(std::int16_t type);

    // The names of the folders above the set and its own, outermost first,
    // joined by "->", cut to 254 bytes.
    void GetFullPathName(CString& out);

    std::int16_t GetType() const { return fType; }
    // The sort ID as property 8101 answers it.
    std::int16_t GetSortID() const;
    std::int16_t GetStoredSortID() const { return fSortID; }
    std::int32_t GetParentID() const { return fParentID; }
    const CString& GetSetName() const { return fName; }
    bool IsStandardSet() const { return fType >= 1 && fType <= 5; }
    // A standard box read as deleted is live again (they cannot be deleted).
    void Revive()
    {
        fState = kObjectLive;
        SetDirty();
    }

    // The object that stands for the set in the set outline, made on first
    // request by the interface and released when the set is deleted.
    void* GetWrapper() const { return fWrapper; }
    void SetWrapper(void* wrapper, void (*release)(void*));
    void ReleaseWrapper();

    // The set list the sets use (gMessageSets).
    static CMessageSetList* sMessageSetList;

    // The dot indexes.
    static std::int16_t sNewMailDotIndex;
    static std::int16_t sNewNewsDotIndex;
    static std::int16_t sNewHeadersDotIndex;

protected:
    // The first five record fields "%08X\t%c\t%04X\t%04X\t%08X\t".
    void PrintSortFields(std::FILE* stream) const;
    // How many steps a parent walk may take.
    std::int32_t ParentWalkLimit() const;

    std::int16_t fType = 0;
    std::int16_t fSortID = 0;
    std::int32_t fParentID = 0;
    void* fWrapper = nullptr;
    void (*fReleaseWrapper)(void*) = nullptr;
};

}  // namespace varn
