// A message set that holds articles: its header list, its counts and flags,
// and its record in the set list file.  A plain CMessageSet is an archive
// (type 6); the Inbox, Drafts, Sent and Errors boxes, subscriptions and NZB
// sets derive from it.
//
// Record (one line of the set list file; every field ends with a TAB):
//   ID "%08X", state '0'/'1', type "%04X", sort ID "%04X", parent ID "%08X",
//   header count, first, second, marked and third count, last update date
//   (each "%08X"), paused, active, thread-tree window ('0'/'1'), file base
//   name, name; then LF.
// The first fourteen fields have fixed widths and are rewritten in place
// (WriteCounts; the first five by WriteSort).  A record read with other
// widths is never patched in place: the list rewrites the file instead.
// Texts are written with control bytes as blanks, so no name can break
// the record.
//
// Counts (8106 first, 8107 second, 8108 third, 8109 marked) come from the
// header list (GetAllCounts) whenever the set recounts; they are kept while
// the list is closed.
//
// The set is the HeaderMessageSet of its header list.  Opening here is
// counting on the header list; the header file lies in the set's type
// folder under "Headers", named from the file base name.
//
// Threads: counts and flags are plain fields written on the main thread and
// by the set's own worker callbacks; the header list has its own locks.
#pragma once

#include "headers/HeaderMessageSet.h"
#include "sets/CMessageSetBase.h"

#include <atomic>
#include <memory>
#include <string>

namespace varn {

class CArticleHeaderList;

// Properties of sets that hold articles.
inline constexpr PropertyKey kPropHeaderCount = 8104;     // 'long'
inline constexpr PropertyKey kPropNewCount = 8105;        // 'long', computed
inline constexpr PropertyKey kPropFirstCount = 8106;      // 'long'
inline constexpr PropertyKey kPropSecondCount = 8107;     // 'long'
inline constexpr PropertyKey kPropThirdCount = 8108;      // 'long'
inline constexpr PropertyKey kPropMarkedCount = 8109;     // 'long'
inline constexpr PropertyKey kPropUnreadCount = 8111;     // 'long', computed
inline constexpr PropertyKey kPropLastUpdate = 8116;      // 'magn'
inline constexpr PropertyKey kPropDotIndex = 8117;        // 'shor', computed
inline constexpr PropertyKey kPropQueuedCount = 8120;     // 'long', computed
inline constexpr PropertyKey kPropSetStatus = 8122;       // 'shor', computed
inline constexpr PropertyKey kPropPaused = 8201;          // 'bool'
inline constexpr PropertyKey kPropActive = 8202;          // 'bool'
inline constexpr PropertyKey kPropThreadWindow = 8203;    // 'bool'
inline constexpr PropertyKey kPropFileBaseName = 8204;    // string codes
inline constexpr PropertyKey kPropInUseCount = 8205;      // 'shor'
inline constexpr PropertyKey kPropEditFrameHeight = 8208; // 'shor', write only
inline constexpr PropertyKey kPropCacheMode = 8209;       // 'shor'
inline constexpr PropertyKey kPropUpdateInterval = 8210;  // 'shor'
inline constexpr PropertyKey kPropUpdateWhenOpened = 8211;// 'bool'
inline constexpr PropertyKey kPropUpdateOnlyOpen = 8212;  // 'bool'
inline constexpr PropertyKey kPropAutoUpdate = 8213;      // 'bool'

// The dot index that means "no dot".
inline constexpr std::int16_t kNoDotIndex = 1;

class CMessageSet : public CMessageSetBase, public HeaderMessageSet {
public:
    explicit CMessageSet(CVarnObjectList* list);
    ~CMessageSet() override;

    // ---- CVarnObject ------------------------------------------------------------

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    std::int64_t UpdateFileOffset() override;
    void AboutToBeDeleted() override;
    bool IsInUse() override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;
    void DeallocateMembers() override;

    // ---- CMessageSetBase ---------------------------------------------------------

    bool WriteCounts(std::FILE* stream) override;
    std::int32_t GetCountForDisplayType(std::int16_t displayType) override;
    void GetNewCount(std::int32_t& first, std::int32_t& second) override;
    std::int32_t GetMarked() override;
    std::int32_t GetUnread() override;
    std::int32_t GetIgnored() override;
    std::string GetBadgeString() override;
    std::int64_t GetBadgedNumber() override;
    std::int64_t GetBadgedQueued() override;
    void SetType(std::int16_t type) override;

    // ---- CMessageSet ---------------------------------------------------------------

    // Column numbers of the article list.
    virtual std::int16_t GetStateColumn() const { return 2; }
    virtual std::int16_t GetContentColumn() const { return 3; }
    virtual std::int16_t GetSubjectColumn() const { return 5; }
    virtual std::int16_t GetAuthorColumn() const { return 4; }
    virtual std::int16_t GetCollectionColumn() const { return 2; }
    // The standard boxes repair their fixed base names here.
    virtual void DoubleCheckFilename();
    // Network callbacks; the kinds that download override them.
    virtual void JobSuccess();
    virtual void JobFailure();
    virtual void BeenStopped();
    // Takes the four counts from the open header list (nothing while it is
    // closed or loading); the totals of the set list follow for user sets.
    void RecalculateCounts() override;
    // Stores the open header list's number of headers as the header count.
    void SyncObjectCount() override;
    virtual std::int64_t GetQueuedSize() const { return fQueuedBytes; }
    virtual std::int64_t GetCompleteSize() const { return fCompleteBytes; }
    // The dot index that property 8117 answers.
    virtual std::int16_t GetDotIndex() const;

    // ---- HeaderMessageSet ----------------------------------------------------------

    std::int32_t GetID() const override { return fID; }
    bool IsDeleted() const override { return fState == kObjectDeleted; }
    std::int16_t GetSetType() const override { return fType; }
    std::string GetName() const override { return fName.c_str(); }
    std::int16_t GetKeepHeadersDays() const override { return -1; }
    bool GetExpireAlsoWithBody() const override { return false; }
    // The header file (kind 2): "<base>.lst" in the type folder's
    // "Headers", the folder made when missing.  None for other kinds and
    // for a type without folder.
    std::optional<URL> GetFileURL(int kind, bool create, bool* created, bool* exists) override;
    // Gives a set without file base name its name as base name.
    void DetermineFileNameX() override;
    void CommitSetList() override;
    CArticleHeaderList* GetHeaderList() override { return fHeaderList.get(); }
    void ArticleNumberRead(std::int64_t articleNumber, std::int32_t groupID) override;
    void SaveCounts() override;
    bool IsPaused() const override { return fPaused; }
    void OpenSet() override;
    void CloseSet() override;

    // ---- fields ---------------------------------------------------------------------

    const CString& GetFileBaseName() const { return fFileBaseName; }
    std::uint32_t GetHeaderCount() const { return fHeaderCount; }
    std::int16_t GetInUseCount() const { return fInUseCount.load(); }
    bool GetSelectionFlag() const { return fSelectionFlag; }
    void SetSelectionFlag(bool selection) { fSelectionFlag = selection; }
    // Whether the record read had the fixed field widths that in-place
    // rewrites need (true for records this program wrote).
    bool HasFixedWidthRecord() const { return fFixedWidthRecord; }

    // The type folder of a set type ("Standard", "Errors", "Archives",
    // "Subscriptions", "Searches", "NZB"); empty for a type without one.
    static const char* TypeFolderName(std::int16_t type);

protected:
    // Stores a count; marks the set dirty when it changes.
    void SetCount(std::int32_t& field, std::int32_t value);
    // The first fourteen record fields.
    void PrintCountFields(std::FILE* stream) const;

    std::uint32_t fHeaderCount = 0;
    std::uint32_t fLastUpdate = 0;
    std::int32_t fFirstCount = 0;
    std::int32_t fSecondCount = 0;
    std::int32_t fThirdCount = 0;
    std::int32_t fMarkedCount = 0;
    std::int64_t fQueuedBytes = 0;
    std::int64_t fCompleteBytes = 0;
    bool fPaused = false;
    bool fActive = true;
    bool fThreadWindowShown = false;
    std::int16_t fCacheMode = 0;
    std::int16_t fUpdateInterval = 10;
    bool fUpdateWhenOpened = true;
    bool fUpdateOnlyWhileOpen = false;
    bool fAutomaticUpdates = false;
    CString fFileBaseName;
    bool fSelectionFlag = true;
    std::atomic<std::int16_t> fInUseCount{0};
    bool fDataFilesInitialised = false;
    std::int16_t fEditFrameHeight = 0;
    bool fFixedWidthRecord = true;
    bool fFixedWidthInCopy = false;
    std::unique_ptr<CArticleHeaderList> fHeaderList;
};

}  // namespace varn
