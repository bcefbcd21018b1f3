// The one list of message sets (gMessageSets) and its file "MessageSetList"
// in the user-data folder.
//
// File: the four header lines of every object-list file (version 11), a
// fifth line "%08X\t%08X\t%08X\t%08X\t\n" (a reserved word and the first,
// second and third totals; a file of version 8 or older has three words),
// then one record per set.  Every record starts "%08X\t%c\t%04X\t" (ID,
// state, type); the rest is the kind's.  After a rewrite the standard boxes
// come first (Errors, Drafts, Sent, Inbox), then the user sets in list
// order.
//
// The standard boxes are singletons outside the list's array: iteration and
// totals see only user sets.  Kinds register a maker for their type
// (RegisterKind); a record of a type whose kind is not in this program
// (subscriptions, folders and NZB sets before their kinds exist) is kept
// as read and written back unchanged, so nothing is lost.
//
// Safety of the file:
// - After a failed read nothing is written on the list's own account
//   (counts, sort IDs, quitting): the file stays as it is.  Only a change
//   the user makes (a new set) rewrites it, after the damaged original has
//   been kept beside it.
// - A read that dropped damaged records keeps a copy of the file beside it
//   before the start-up rewrite removes them.
// - A version newer than 11 is not read (and so never rewritten).
//
// Locks: the list's read/write mutex (shared walks, exclusive changes), then
// the open-count, commit and compaction mutexes of the base; the
// advance-download mutex is taken alone by the download job.
#pragma once

#include "foundation/TMutex.h"
#include "store/CVarnObjectList.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace varn {

class CMessageSetBase;

inline constexpr std::int32_t kSetListFileVersion = 11;
// More deleted records than this make a commit rewrite the file.
inline constexpr std::int64_t kSetListDeletedRecordLimit = 25;
// Property of subscriptions: which count the badge shows.
inline constexpr std::uint32_t kPropCountDisplayType = 8301;

class CMessageSetList : public CVarnObjectList {
public:
    using KindMaker = std::function<CMessageSetBase*(CMessageSetList*)>;

    explicit CMessageSetList(CPooledMemoryMgr* pool);
    ~CMessageSetList() override;

    // ---- file -------------------------------------------------------------------

    void CreateFile() override;
    void CommitChanges(bool force) override;
    void CommitChangesNoMutex(bool force) override;
    void UpdateHeader() override;
    void CompactFile() override;
    void UpdateStandardFileOffsets() override;
    void ConvertFromVersion(std::int32_t versionRead) override;
    void ReadCustomHeader() override;
    void ReadChunk(char* chunk, std::size_t length, std::int64_t position) override;
    std::int32_t GetCurrentVersion() const override { return kSetListFileVersion; }
    void WriteCustomHeader(std::FILE* stream) override;
    void WriteStandard(std::FILE* stream) override;
    void InternalAdd(CVarnObject* object) override;

    // The object that reads a record of the type: a standard box, or a new
    // set of the kind.  'nilP' for type 9 and a missing box, 'corr' for an
    // unknown type.
    CMessageSetBase* CreateSet(std::int16_t type);
    static void RegisterKind(std::int16_t type, KindMaker maker);

    // Rewrites the fixed-width counts of every dirty member in place and
    // flushes.  'nilP' without an open file.
    void CommitCounts();
    // The same with the five sort fields.
    void CommitSortIDs();

    // ---- totals -------------------------------------------------------------------

    // Recomputes the totals from the archives, subscriptions and NZB sets;
    // answers the badge total.
    std::int32_t UpdateCounts();
    // The marked, first and second totals.
    void GetCounts(std::int32_t& marked, std::int32_t& first, std::int32_t& second) const;
    std::int32_t GetThirdTotal() const { return fThirdTotal.load(); }
    std::int32_t GetBadgeTotal() const { return fBadgeTotal.load(); }

    // ---- interface hooks ----------------------------------------------------------

    void DataChanged() override;
    void DataChangedNoCommit() override;
    void* GetViewController() override { return fViewController; }
    void SetViewController(void* controller) { fViewController = controller; }
    void* GetAppController() const { return fAppController; }
    void SetAppController(void* controller) { fAppController = controller; }
    // Loads "Browser.plist"; the browser state arrives with the set list
    // operations, so nothing here yet.
    virtual void InitBrowserState();

    TMutex& getAdvanceDownloadMutex() { return fAdvanceDownloadMutex; }

    // Interim: replaced at merge
    std::int16_t GetLastSortID();
    std::int16_t MoveSet(CMessageSetBase* set, std::int16_t position);
    void ExposeObject(CMessageSetBase* set);
    void SelectObject(CMessageSetBase* set, bool select);
    std::int32_t GetQueuedStatus();
    void UpdateGlobalProgressTotals(bool flag);

    // Whether the last read failed (the file is then left alone).
    bool ReadFailed() const { return fReadFailure != kNoErr; }
    // The copy kept before a rewrite dropped damaged records; empty when
    // none was needed.
    const std::filesystem::path& GetDroppedRecordsCopy() const { return fDroppedRecordsCopy; }

    // ---- the standard boxes --------------------------------------------------------

    // Makes the Inbox, Drafts, Sent and Errors boxes, each failure on its
    // own.
    static void InitStandardSets();
    static void LoadStandardSets() {}
    // Lets the standard boxes go (when the list goes).
    void ReleaseStandardSets();

    // The next sort ID that Verify hands out; 20 at the start of each chunk.
    static std::int16_t sNextSortID;

private:
    // Writes one standard box into stream: counts refreshed from its header
    // list, then its record.  Failures to open it are skipped; a failed
    // write throws.
    void WriteStandardSet(CMessageSetBase* set, std::FILE* stream);
    void WriteStandardSets();
    // The user's own change after a failed read: the file may be rewritten.
    bool MayWriteFile() const { return fReadFailure == kNoErr || fUserChangedAfterFailure; }
    // Reads one record line; returns false when nothing was made of it.
    void ReadRecordLine(char* line, std::int64_t lineOffset);
    void KeepCopyBeforeDroppingRecords();
    // Rewrites the fixed-width fields of every dirty member in place with
    // rewrite, then flushes.
    void RewriteDirtyRecords(bool (CMessageSetBase::*rewrite)(std::FILE*));

    std::uint32_t fReservedWord = 0;
    std::atomic<std::int32_t> fFirstTotal{0};
    std::atomic<std::int32_t> fSecondTotal{0};
    std::atomic<std::int32_t> fThirdTotal{0};
    std::atomic<std::int32_t> fMarkedTotal{0};
    std::atomic<std::int32_t> fBadgeTotal{0};
    std::atomic<std::uint32_t> fLastDownloadSpeed{0};
    TMutex fAdvanceDownloadMutex;
    void* fViewController = nullptr;
    void* fAppController = nullptr;
    // The length of the fifth line in the file (0 while unknown): it is
    // rewritten in place only when its new form has this length.
    std::int64_t fCustomHeaderLength = 0;
    bool fUserChangedAfterFailure = false;
    // Records were dropped while reading (damaged or of no known type).
    bool fDroppedRecords = false;
    std::filesystem::path fDroppedRecordsCopy;
};

// The program's set list; none before CMessageSetBase::Init.
extern CMessageSetList* gMessageSets;

}  // namespace varn
