// One newsgroup of a subscription: the group's name, the news account it
// is read from and the article numbers that tell the header download what
// was fetched and what the server holds.  The newsgroups of a subscription
// form a CNewsgroupObjectList, an embedded list whose records sit inside the
// subscription's line of "MessageSetList".
//
// Record (thirteen fields, each followed by a TAB, then one more TAB):
//   ID "%08X", state '0'/'1', sort ID "%04X", low-water, high-water,
//   article count, first article, last article, purge point (each
//   "%016lX"; the low-water mark only in set-list files of version 7 and
//   above), account ID "%08X", set ID "%08X", reserved flag '0'/'1', name.
// Fields 1 to 9 (118 bytes with their TABs) are rewritten in place after
// every GROUP reply (CommitStats); fields 1 to 3 by WriteSort.  A record
// read with other widths (an old file's, or one without the low-water
// field) is never patched in place: the set list rewrites the file instead.
//
// A GROUP reply stores count, first and last and purges, or marks as
// expired, the headers below the server's first article, by the account's
// expired-article handling (property 7309): 1 deletes them; 2 turns read
// into expired read and marked into expired marked and deletes the rest;
// 3 deletes nothing and turns read, marked and unread into their expired
// states.  Headers whose body is present are never purged.
//
// Threads: UpdateStats runs on the news thread that selected the group; the
// purge it starts runs on the main thread while that thread waits, with the
// set held open.  The purge lock keeps two purges of one group apart; it
// ranks before the set list's locks (docs/locking.md), since the purge
// writes the numbers under them.
#pragma once

#include "foundation/TMutex.h"
#include "sets/NewsgroupTarget.h"
#include "store/CEmbeddedObjectList.h"
#include "store/CVarnObject.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace varn {

class CAccountObject;
class CNewsSet;
class ThreadProgressTracker;

inline constexpr std::uint32_t kNewsgroupClassID = 30;
inline constexpr std::int32_t kNewsgroupListVersion = 3;

inline constexpr PropertyKey kPropGroupSortID = 8000;      // 'shor'
// kPropNewsgroupName (8001, string codes) is declared with SubscriptionGroups.
inline constexpr PropertyKey kPropGroupAccount = 8002;     // 'long'
inline constexpr PropertyKey kPropGroupHighWater = 8003;   // 'comp'
inline constexpr PropertyKey kPropGroupLowWater = 8004;    // 'comp'
inline constexpr PropertyKey kPropGroupCount = 8005;       // 'comp'
inline constexpr PropertyKey kPropGroupFirst = 8006;       // 'comp'
inline constexpr PropertyKey kPropGroupLast = 8007;        // 'comp'
inline constexpr PropertyKey kPropGroupPurgePoint = 8008;  // 'comp'
inline constexpr PropertyKey kPropGroupSetID = 8009;       // 'long'
inline constexpr PropertyKey kPropGroupReserved = 8010;    // 'bool'
inline constexpr PropertyKey kPropGroupAccountName = 8011; // string codes, read only

// The account's expired-article handling.
inline constexpr std::int16_t kPurgeDelete = 1;
inline constexpr std::int16_t kPurgeExpireReadAndMarked = 2;
inline constexpr std::int16_t kPurgeMarkOnly = 3;

// A GROUP reply for another group, or one that cannot be read.
inline constexpr OSErr kWrongGroupReplyErr = kNNTPReplyBase + 211;

// Bytes of the fixed record prefix (fields 1 to 9 with their TABs).
inline constexpr std::size_t kNewsgroupFixedPrefix = 118;

class CNewsgroupObject : public CVarnObject, public NewsgroupTarget {
public:
    explicit CNewsgroupObject(CVarnObjectList* list);

    // ---- CVarnObject --------------------------------------------------------------

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    // Rewrites fields 1 to 9 in place (a deleted object only its state);
    // false without record position, when the seek fails or when the
    // record read has other widths (the host is asked to compact).
    bool CommitChanges(std::FILE* stream) override;
    std::int64_t UpdateFileOffset() override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    // Rewrites fields 1 to 3 in place.
    bool WriteSort(std::FILE* stream);

    // ---- NewsgroupTarget ----------------------------------------------------------

    std::string GetGroupName() const override { return fName.c_str(); }
    CAccountObject* GetGroupAccount() const override { return GetAccount(); }
    // Stores "count first last name" of a 211 reply and purges expired
    // headers (on the main thread, waiting); writeEachDeletion writes every
    // deletion of the purge at once.  A reply for another group, or one
    // whose numbers or name cannot be read, throws 100211 and stores
    // nothing.
    void UpdateStats(const char* statistics, ThreadProgressTracker* tracker, bool writeEachDeletion) override;

    // ---- the newsgroup ----------------------------------------------------------------

    // The account with the account ID; none when the ID is 0, there is no
    // account list or no such account.
    CAccountObject* GetAccount() const;
    // The subscription that owns the list, or none.
    CNewsSet* GetSubscription() const;
    // Keeps the lowest and highest article number reported (memory only).
    void ReadArticleNumber(std::int64_t articleNumber);
    // Removes or marks the headers the server no longer holds (see above).
    void PurgeExpiredHeaders(ThreadProgressTracker* tracker, bool writeEachDeletion, bool forceDeletion);
    // Sets 8003 to 8008 to 0.
    void resetArticleInfo();
    // Takes the first article as purge point.
    void TakeFirstAsPurgePoint();

    std::int16_t GetSortID() const { return fSortID; }
    void SetSortID(std::int16_t sortID);
    std::int32_t GetAccountID() const { return fAccountID; }
    std::int32_t GetSetID() const { return fSetID; }
    std::int64_t GetHighWater() const { return fHighWater; }
    std::int64_t GetLowWater() const { return fLowWater; }
    std::int64_t GetArticleCount() const { return fArticleCount; }
    std::int64_t GetFirstArticle() const { return fFirstArticle; }
    std::int64_t GetLastArticle() const { return fLastArticle; }
    std::int64_t GetPurgePoint() const { return fPurgePoint; }
    std::int64_t GetLowestNumberRead() const { return fLowestRead; }
    std::int64_t GetHighestNumberRead() const { return fHighestRead; }
    bool HasFixedWidthRecord() const { return fFixedWidthRecord; }

private:
    // Marks the group and its subscription changed.
    void MarkChanged();
    void PrintFixedFields(std::FILE* stream) const;
    // Writes the dirty numbers of the owning list in place.
    void CommitListStats();

    std::int16_t fSortID = 0;
    std::int32_t fAccountID = 0;
    std::int32_t fSetID = 0;
    std::int64_t fHighWater = 0;
    std::int64_t fLowWater = 0;
    std::int64_t fArticleCount = 0;
    std::int64_t fFirstArticle = 0;
    std::int64_t fLastArticle = 0;
    std::int64_t fPurgePoint = 0;
    bool fReserved = true;
    bool fFixedWidthRecord = true;
    bool fFixedWidthInCopy = false;
    std::int64_t fLowestRead = 0;
    std::int64_t fHighestRead = 0;
    TMutex fPurgeLock{kLockRankNewsgroupPurge};
};

// The newsgroups of one subscription, embedded in its record.
class CNewsgroupObjectList : public CEmbeddedObjectList {
public:
    CNewsgroupObjectList(CVarnObjectList* host, CNewsSet* subscription);

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override { return kNewsgroupListVersion; }
    // Always by sort ID, ascending and stable, whatever key is given.
    void SortBy(PropertyKey key, TypeCode type, bool descending) override;

    CNewsSet* GetSubscription() const { return fSubscription; }
    CNewsgroupObject* GetGroup(ArrayIndexT index) const;

    // Rewrites fields 1 to 9 of every dirty newsgroup in place and flushes,
    // under the host's read/write lock and then this list's commit lock.
    // 'nilP' when the host has no open file; nothing is written into a file
    // whose read failed (the records stay dirty).
    void CommitStats();
    // The last newsgroup's sort ID + 1; 1 for an empty list.
    std::int16_t GetNextSortID() const;
    // Opens a place at sortID for the group and gives it that sort ID.
    std::int16_t MoveNewsgroup(CNewsgroupObject* group, std::int16_t sortID);
    // Adds 1 to every sort ID of sortID or more, except those between low
    // and high (both included); either bound -1 excepts none.
    void ClearSortID(std::int16_t sortID, std::int16_t low, std::int16_t high);
    // Makes the sort IDs strictly increase in list order.
    void FixSortIDs();
    // resetArticleInfo for every group, written in place with write (errors
    // swallowed); then the missed ranges of the set are cleared.
    void ResetNewsgroups(bool write);
    // Every group takes its first article as purge point, written in place
    // with write (errors swallowed).
    void SubCleared(bool write);

private:
    // Rewrites the dirty records; the host's locks are held.  Errors are
    // thrown unless swallow.
    void RewriteDirty(bool swallow);

    CNewsSet* fSubscription;
};

}  // namespace varn
