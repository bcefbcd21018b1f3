/*
 * Keeps one record per newsgroup of a subscription: reads and writes it as TAB-separated text
 * inside the set list's file, and patches it in place while its leading fields have fixed widths.
 * A server's group reply enters through UpdateStats, which checks it, stores the numbers and has
 * PurgeExpiredHeaders run on the main thread for headers older than the first available article.
 * Both then save through the group list, whose RewriteDirty patches the dirty groups into the
 * host's file. That call expects the list's write lock and then its commit mutex to be held. The
 * group list also keeps the sort IDs that give the groups their order.
 */
#include "sets/CNewsgroupObject.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/ThreadProgressTracker.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CArticleRangeObject.h"
#include "headers/HeaderMessageSet.h"
#include "headers/SubscriptionGroups.h"
#include "platform/MainThreadQueue.h"
#include "sets/CMessageSetList.h"
#include "sets/RecordWidths.h"
#include "sets/CNewsSet.h"
#include "store/CAccountObject.h"
#include "store/DebugLog.h"
#include "store/RecordFields.h"

#include <cctype>
#include <cstring>
#include <sys/types.h>

namespace varn {

namespace {

// Widths of fields 1 to 9 without their TABs.
constexpr int kNewsgroupFieldWidths[] = {8, 1, 4, 16, 16, 16, 16, 16, 16};

bool HasFixedWidths(const char* text)
{
    // The widths must match the formats in PrintFixedFields field by field. A record that passes
    // can be overwritten from its start without moving the fields behind it.
    return HasFieldWidths(text, kNewsgroupFieldWidths);
}

// The set-list version the records were read from (the current one for a
// list that was not read from a file).
std::int32_t HostVersion(const CVarnObjectList* list)
{
    const auto* embedded = dynamic_cast<const CEmbeddedObjectList*>(list);
    const CVarnObjectList* host = embedded != nullptr ? embedded->GetHost() : nullptr;
    const std::int32_t version = host != nullptr ? host->GetFileVersion() : 0;
    // The version decides whether a record has a low water field, so a list without a host, or a
    // host without a version, counts as current.
    return version > 0 ? version : kSetListFileVersion;
}

// Update codes of a purge.
constexpr std::int16_t kUpdateCodeRefreshView = 5;
constexpr std::int16_t kUpdateCodeRedrawSetRow = 9;
// Tracker messages around a purge.
constexpr std::int32_t kTrackerPurgeStarted = 1006;
constexpr std::int32_t kTrackerPurgeEnded = 1007;
// The longest group name a reply may carry.
constexpr std::size_t kMaxGroupName = 255;

// One decimal article number of a GROUP reply: digits only, at most what a
// signed 64-bit value holds.  Moves text past it and the blanks after it.
bool ReadReplyNumber(const char*& text, std::int64_t& value)
{
    // Works on a copy of the pointer, so a failed read leaves both text and value as they were.
    const char* pos = text;
    if (!std::isdigit(static_cast<unsigned char>(*pos)))
        return false;
    std::uint64_t number = 0;
    while (std::isdigit(static_cast<unsigned char>(*pos))) {
        const unsigned digit = unsigned(*pos - '0');
        // Tests before multiplying, so the sum can't pass the signed limit. With number
        // 922337203685477580 a next digit of 7 is accepted and gives exactly INT64_MAX, while 8
        // lowers the bound to 922337203685477579 and the reply is refused.
        if (number > (std::uint64_t(INT64_MAX) - digit) / 10)
            return false;
        number = number * 10 + digit;
        ++pos;
    }
    // A number must be followed by a blank, since another field always comes after it. Text that
    // ends right after the digits, or runs on into letters, is refused.
    if (*pos != ' ' && *pos != '\t')
        return false;
    while (*pos == ' ' || *pos == '\t')
        ++pos;
    value = std::int64_t(number);
    text = pos;
    return true;
}

void PostSetUpdate(std::int32_t setID, std::int16_t code)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = setID;
    update.codes[0] = code;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// CNewsgroupObject

CNewsgroupObject::CNewsgroupObject(CVarnObjectList* list) : CVarnObject(list)
{
    fClassID = kNewsgroupClassID;
}

// The parser takes the fields in the order Write puts them out, so the two must change together.
// Records from before version 7 lack the low water field: it becomes 0, and the record counts as
// not fixed in width, which blocks in-place patches until it has been written anew.
bool CNewsgroupObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    fFileOffset = 0;
    const bool withLowWater = HostVersion(fList) >= 7;
    const bool fixedWidths = withLowWater && HasFixedWidths(text);
    RecordParser parser(text, true);
    ReadIDAndState(parser);
    fSortID = parser.Hex16();
    fLowWater = withLowWater ? parser.Hex64() : 0;
    fHighWater = parser.Hex64();
    fArticleCount = parser.Hex64();
    fFirstArticle = parser.Hex64();
    fLastArticle = parser.Hex64();
    fPurgePoint = parser.Hex64();
    fAccountID = parser.Hex32();
    fSetID = parser.Hex32();
    fReserved = parser.Flag();
    fName = parser.Text();
    fFixedWidthRecord = fixedWidths;
    return FinishRead(parser, offset, next);
}

void CNewsgroupObject::PrintFixedFields(std::FILE* stream) const
{
    // The sort ID is narrowed to 16 bits without sign first. Otherwise a negative value would be
    // sign-extended, and -1 would print as FFFFFFFF instead of FFFF and break the four-digit
    // width.
    PrintRecord(stream, "%08X\t%c\t%04X\t%016lX\t%016lX\t%016lX\t%016lX\t%016lX\t%016lX\t", unsigned(fID),
                char('0' + fState), unsigned(std::uint16_t(fSortID)), (unsigned long)fLowWater,
                (unsigned long)fHighWater, (unsigned long)fArticleCount, (unsigned long)fFirstArticle,
                (unsigned long)fLastArticle, (unsigned long)fPurgePoint);
}

bool CNewsgroupObject::Write(std::FILE* stream)
{
    if (stream == nullptr)
        throw OSErr(kNilPointerErr);
    if (!BeginWrite(stream))
        return false;
    // The nine fixed fields come first and the name, whose length varies, comes last. In-place
    // commits depend on this order.
    PrintFixedFields(stream);
    PrintRecord(stream, "%08X\t%08X\t%c\t", unsigned(fAccountID), unsigned(fSetID), fReserved ? '1' : '0');
    PrintTextField(stream, fName.c_str());
    EndWrite(stream);
    // While a compacted copy is being written, the record in the present file may still have other
    // widths. The result is therefore parked in a second flag until UpdateFileOffset makes the
    // copy's position current.
    if (fList != nullptr && fList->IsWritingCompactedCopy())
        fFixedWidthInCopy = true;
    else
        fFixedWidthRecord = true;
    return true;
}

// Moves the parked width flag over together with the file offset, so that the flag and the offset
// describe the same file.
std::int64_t CNewsgroupObject::UpdateFileOffset()
{
    if (fFixedWidthInCopy) {
        fFixedWidthRecord = true;
        fFixedWidthInCopy = false;
    }
    return CVarnObject::UpdateFileOffset();
}

namespace {

// Asks the set list to rewrite its file: a record of other widths cannot be
// patched in place.
void RequestHostCompaction(CVarnObjectList* list)
{
    // A list that isn't embedded, or has no host, has no file to compact and is passed over
    // silently.
    if (auto* embedded = dynamic_cast<CEmbeddedObjectList*>(list))
        if (CVarnObjectList* host = embedded->GetHost())
            host->RequestCompaction();
}

}  // namespace

// Overwrites just the nine leading fields at the record's offset. False means the numbers were not
// patched: there is no file or no position yet, or the record has other widths. In those cases the
// object stays dirty, so a later write still picks it up.
bool CNewsgroupObject::CommitChanges(std::FILE* stream)
{
    if (fFileOffset <= 0 || stream == nullptr)
        return false;
    // Deletion is handled before the width test, so a record with other widths can still have its
    // state written without waiting for a compaction.
    if (fState == kObjectDeleted)
        return WriteState(stream);
    if (!fFixedWidthRecord) {
        RequestHostCompaction(fList);
        return false;
    }
    if (fseeko(stream, off_t(fFileOffset), SEEK_SET) != 0)
        return false;
    PrintFixedFields(stream);
    ClearDirty();
    return true;
}

// Patches the first 16 bytes of the record: ID, state and sort ID with their TABs (9 + 2 + 5). The
// article numbers are not written, so the dirty flag is left alone for CommitChanges.
bool CNewsgroupObject::WriteSort(std::FILE* stream)
{
    if (fState == kObjectDeleted || fFileOffset <= 0 || stream == nullptr)
        return false;
    if (!fFixedWidthRecord) {
        RequestHostCompaction(fList);
        return false;
    }
    if (fseeko(stream, off_t(fFileOffset), SEEK_SET) != 0)
        return false;
    PrintRecord(stream, "%08X\t%c\t%04X\t", unsigned(fID), char('0' + fState), unsigned(std::uint16_t(fSortID)));
    return true;
}

bool CNewsgroupObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    // Stays empty when a text property is asked for in a type that isn't a string. That separates
    // a wrong type, which is logged below, from a lookup that was tried and returned false.
    std::optional<bool> answer;
    switch (key) {
    case kPropGroupSortID: answer = GetTyped<std::int16_t>('shor', type, fSortID, value, size); break;
    case kPropNewsgroupName:
        if (IsStringTypeCode(type))
            answer = GetStringValue(fName, type, value, size);
        break;
    case kPropGroupAccount: answer = GetTyped<std::int32_t>('long', type, fAccountID, value, size); break;
    case kPropGroupHighWater: answer = GetTyped<std::int64_t>('comp', type, fHighWater, value, size); break;
    case kPropGroupLowWater: answer = GetTyped<std::int64_t>('comp', type, fLowWater, value, size); break;
    case kPropGroupCount: answer = GetTyped<std::int64_t>('comp', type, fArticleCount, value, size); break;
    case kPropGroupFirst: answer = GetTyped<std::int64_t>('comp', type, fFirstArticle, value, size); break;
    case kPropGroupLast: answer = GetTyped<std::int64_t>('comp', type, fLastArticle, value, size); break;
    case kPropGroupPurgePoint: answer = GetTyped<std::int64_t>('comp', type, fPurgePoint, value, size); break;
    case kPropGroupSetID: answer = GetTyped<std::int32_t>('long', type, fSetID, value, size); break;
    case kPropGroupReserved: answer = GetTyped<bool>('bool', type, fReserved, value, size); break;
    case kPropGroupAccountName:
        if (IsStringTypeCode(type)) {
            CString name;
            char text[256] = {};
            // The name isn't stored in the group; it is fetched from the account at each call. If
            // the account can't be found or gives no text, a localized text stands in, so the
            // caller still gets an answer.
            CAccountObject* account = GetAccount();
            if (account != nullptr && account->getValue(7002, 'cstr', text, sizeof text))
                name = text;
            else
                name = GetLocalizedCText(6200, 38).c_str();
            answer = GetStringValue(name, type, value, size);
        }
        break;
    default: return CVarnObject::getValue(key, type, value, size);
    }
    if (!answer) {
        DebugMessage("CNewsgroupObject::getValue: Wrong type");
        return false;
    }
    return *answer;
}

bool CNewsgroupObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    bool done = false;
    switch (key) {
    case kPropGroupSortID: done = SetTyped('shor', type, value, fSortID); break;
    case kPropNewsgroupName: done = SetStringTyped(type, value, fName); break;
    case kPropGroupAccount: done = SetTyped('long', type, value, fAccountID); break;
    case kPropGroupHighWater: done = SetTyped('comp', type, value, fHighWater); break;
    case kPropGroupLowWater: done = SetTyped('comp', type, value, fLowWater); break;
    case kPropGroupCount: done = SetTyped('comp', type, value, fArticleCount); break;
    case kPropGroupFirst: done = SetTyped('comp', type, value, fFirstArticle); break;
    case kPropGroupLast: done = SetTyped('comp', type, value, fLastArticle); break;
    case kPropGroupPurgePoint: done = SetTyped('comp', type, value, fPurgePoint); break;
    case kPropGroupSetID: done = SetTyped('long', type, value, fSetID); break;
    case kPropGroupReserved: done = SetTyped('bool', type, value, fReserved); break;
    case kPropGroupAccountName:
        DebugMessage("CNewsgroupObject::setValue: Can't set tNewsgroupAccountName, look it up from "
                     "tNewsgroupAccountID");
        return false;
    default: return CVarnObject::setValue(key, type, value);
    }
    // A refused type returns before MarkChanged, so neither the group nor its subscription becomes
    // dirty.
    if (!done) {
        DebugMessage("CNewsgroupObject::setValue: Wrong type");
        return false;
    }
    MarkChanged();
    return true;
}

void CNewsgroupObject::MarkChanged()
{
    SetDirty();
    // The subscription's in-place rewrite carries the group's numbers.
    if (CNewsSet* subscription = GetSubscription())
        subscription->SetDirty();
}

void CNewsgroupObject::SetSortID(std::int16_t sortID)
{
    // Renumbering calls this for many groups; leaving unchanged ones alone keeps them from being
    // rewritten.
    if (fSortID == sortID)
        return;
    fSortID = sortID;
    MarkChanged();
}

// Looks the account up by ID at each call and keeps no pointer. The result is null for ID 0,
// without an account list, or when the ID finds no account, so callers must check it.
CAccountObject* CNewsgroupObject::GetAccount() const
{
    if (fAccountID == 0)
        return nullptr;
    CAccountObjectList* accounts = CAccountObject::GetAccountList();
    if (accounts == nullptr)
        return nullptr;
    return dynamic_cast<CAccountObject*>(accounts->GetObjectByID(fAccountID));
}

CNewsSet* CNewsgroupObject::GetSubscription() const
{
    auto* list = dynamic_cast<CNewsgroupObjectList*>(fList);
    return list != nullptr ? list->GetSubscription() : nullptr;
}

void CNewsgroupObject::ReadArticleNumber(std::int64_t articleNumber)
{
    // Zero in the lowest number means that none has been seen yet. From zeros, the articles 500,
    // 480 and 520 leave 480 and 520. These two bounds are not part of the record, so nothing is
    // marked dirty.
    if (fLowestRead == 0 || articleNumber < fLowestRead)
        fLowestRead = articleNumber;
    if (articleNumber > fHighestRead)
        fHighestRead = articleNumber;
}

void CNewsgroupObject::resetArticleInfo()
{
    // A purge point of 0 also keeps the next PurgeExpiredHeaders from touching headers: that run
    // just records the new first article as its starting point.
    fHighWater = fLowWater = fArticleCount = fFirstArticle = fLastArticle = fPurgePoint = 0;
    MarkChanged();
}

void CNewsgroupObject::TakeFirstAsPurgePoint()
{
    // With both values equal, PurgeExpiredHeaders finds nothing to expire until a later reply
    // raises the first article.
    fPurgePoint = fFirstArticle;
    MarkChanged();
}

void CNewsgroupObject::CommitListStats()
{
    if (auto* list = dynamic_cast<CNewsgroupObjectList*>(fList))
        list->CommitStats();
}

void CNewsgroupObject::UpdateStats(const char* statistics, ThreadProgressTracker* tracker, bool writeEachDeletion)
{
    if (statistics == nullptr)
        throw OSErr(kWrongGroupReplyErr);
    // "count first last name": bounded numbers and a bounded name.
    const char* pos = statistics;
    std::int64_t count = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    // For "120 3001 3120 misc.test" this yields count 120, first 3001 and last 3120, with pos at
    // the name. No member is set until the name has passed too, so a bad reply leaves the old
    // numbers intact.
    if (!ReadReplyNumber(pos, count) || !ReadReplyNumber(pos, first) || !ReadReplyNumber(pos, last))
        throw OSErr(kWrongGroupReplyErr);
    std::size_t length = 0;
    while (pos[length] != 0 && !std::isspace(static_cast<unsigned char>(pos[length])))
        if (++length > kMaxGroupName)
            throw OSErr(kWrongGroupReplyErr);
    if (length == 0)
        throw OSErr(kWrongGroupReplyErr);
    std::string name(pos, length);
    // An exact match is tried first, then the reply in lower case. A stored "misc.test" thus
    // accepts "Misc.Test", but the stored name itself is never folded.
    if (name != fName.c_str()) {
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name != fName.c_str())
            throw OSErr(kWrongGroupReplyErr);
    }
    fFirstArticle = first;
    fLastArticle = last;
    fArticleCount = count;

    CNewsSet* subscription = GetSubscription();
    // Without a subscription the new numbers stay in memory: nothing is marked dirty or saved.
    if (subscription == nullptr)
        return;
    CArticleHeaderList* headers = subscription->GetFullHeadersPtr();
    // If the header list is closed, the purge is skipped and the purge point stays behind, so a
    // later reply with an open list catches up.
    if (headers != nullptr && headers->IsOpen()) {
        // The hold keeps the set open while this thread waits for the main thread. The lambda may
        // capture locals by reference because PostAndWait returns after it has run.
        SMessageSetOpen hold(subscription);
        platform::MainThreadQueue::Shared().PostAndWait(
            [&]() { PurgeExpiredHeaders(tracker, writeEachDeletion, false); });
    }
    SetDirty();
    CommitListStats();
}

void CNewsgroupObject::PurgeExpiredHeaders(ThreadProgressTracker* tracker, bool writeEachDeletion,
                                           bool forceDeletion)
{
    // Admits one purge of this group at a time, as the purge point is tested at the start and
    // moved at the end.
    SMutexLock purge(fPurgeLock);
    CNewsSet* subscription = GetSubscription();
    if (subscription == nullptr)
        return;
    // Deleting is the default, both for a forced purge, which never consults the account, and for
    // an account that gives no setting.
    std::int16_t mode = kPurgeDelete;
    if (!forceDeletion) {
        CAccountObject* account = GetAccount();
        if (fAccountID == 0 || account == nullptr)
            throw OSErr(kNilPointerErr);
        if (!account->getValue(kPropAccountExpiredHandling, 'shor', &mode, sizeof mode))
            mode = kPurgeDelete;
    }
    CArticleHeaderList* list = subscription->GetFullHeadersPtr();
    if (list == nullptr || !list->IsOpen())
        return;

    bool deleted = false;
    bool changed = false;
    bool trackerTold = false;
    // Runs when the first article has moved past the last purge. With purge point 3000 and first
    // article 3200, the group's headers below 3200 are examined; with purge point 0 none are, and
    // 3200 simply becomes the new starting point.
    if (fPurgePoint < fFirstArticle && list->GetCount() > 0 && fPurgePoint != 0) {
        subscription->TS_SaveSelections();
        if (tracker != nullptr) {
            tracker->SetActionText(GetLocalizedCText(6100, 26).c_str());
            tracker->MessageFromThread(kTrackerPurgeStarted, nullptr);
            trackerTold = true;
        }
        SMessageSetOpen hold(subscription);
        // The list holds headers of all the subscription's groups, so the group ID must match
        // before article numbers can be compared. Headers in other content states are kept
        // whatever their number.
        auto qualifies = [this](const CArticleHeader* header) {
            const HeaderContentState content = header->GetContent();
            return header->GetGroupID() == fID && header->GetArticleNumber() < fFirstArticle &&
                   (content == kContentPartsMissing || content == kContentComplete);
        };
        // Decides whether DeleteArticle is told to write each removal. Large purges leave the
        // writing to the commit at the end. With a threshold of 500 and 10000 headers, 499 matches
        // are written singly and 500 are not; counting stops once the threshold is reached.
        bool writeNow = true;
        if (!writeEachDeletion) {
            const std::int32_t threshold = list->GetCompactThreshold();
            if (threshold > 0 && threshold < list->GetCount()) {
                std::int32_t qualifying = 0;
                for (ArrayIndexT i = 1; i <= list->GetCount() && qualifying < threshold; ++i)
                    if (CArticleHeader* header = list->GetArticle(i); header != nullptr && qualifies(header))
                        ++qualifying;
                writeNow = qualifying < threshold;
            }
        }
        // Runs from the end, so removing an entry can't shift those still to be visited.
        for (ArrayIndexT i = list->GetCount(); i >= 1; --i) {
            CArticleHeader* header = list->GetArticle(i);
            if (header == nullptr || !qualifies(header))
                continue;
            const HeaderReadState state = header->GetState();
            HeaderReadState newState = state;
            bool remove = false;
            // Read and marked headers survive in an expired state here, while other states up to
            // kStateExpiredUnread are removed. Anything above that value is kept.
            if (mode == kPurgeExpireReadAndMarked) {
                if (state == kStateRead)
                    newState = kStateExpiredRead;
                else if (state == kStateMarked)
                    newState = kStateExpiredMarked;
                else if (state <= kStateExpiredUnread)
                    remove = true;
            } else if (mode == kPurgeMarkOnly) {
                // This mode removes nothing. Headers that are already expired match none of the
                // cases, so a repeated purge does not report them as changed.
                if (state == kStateRead)
                    newState = kStateExpiredRead;
                else if (state == kStateMarked)
                    newState = kStateExpiredMarked;
                else if (state == kStateUnread)
                    newState = kStateExpiredUnread;
            } else {
                // Takes every other mode value, including the forced purge, and removes the header
                // whatever its read state.
                remove = true;
            }
            if (remove) {
                list->DeleteArticle(i, true, writeNow, true);
                deleted = true;
            } else if (newState != state) {
                header->SetState(newState);
                changed = true;
            }
        }
    }

    // Moves even when no header qualified, so the same range isn't scanned again at the next
    // reply. An exception before this point leaves it where it was.
    fPurgePoint = fFirstArticle;
    SetDirty();
    CommitListStats();
    // One update is enough: removals take precedence, and a mere change of state asks for the
    // lighter code only when nothing was deleted.
    if (deleted)
        PostSetUpdate(subscription->GetID(), kUpdateCodeRedrawSetRow);
    else if (changed)
        PostSetUpdate(subscription->GetID(), kUpdateCodeRefreshView);
    try {
        SMessageSetOpen hold(subscription);
        list->CommitChanges(false, true, false);
    } catch (OSErr) {
        // The header list keeps its changes; its next commit writes them.
    }
    // Sent only if the start message went out, which also proves that tracker isn't null.
    if (trackerTold) {
        tracker->MessageFromThread(kTrackerPurgeEnded, nullptr);
        tracker->SetActionText("");
    }
}

// ---------------------------------------------------------------------------
// CNewsgroupObjectList

CNewsgroupObjectList::CNewsgroupObjectList(CVarnObjectList* host, CNewsSet* subscription)
    : CEmbeddedObjectList(host), fSubscription(subscription)
{
    SetClassID(kNewsgroupClassID);
    SetOwner(subscription);
}

CVarnObject* CNewsgroupObjectList::NewObject()
{
    return new (this) CNewsgroupObject(this);
}

CNewsgroupObject* CNewsgroupObjectList::GetGroup(ArrayIndexT index) const
{
    // The cast relies on NewObject, which fills this list with newsgroup objects. Indexes start at
    // 1.
    return static_cast<CNewsgroupObject*>(GetObject(index));
}

// Ignores the requested key. GetNextSortID and FixSortIDs both walk the list as ordered by sort
// ID, and another order would give them wrong results.
void CNewsgroupObjectList::SortBy(PropertyKey, TypeCode, bool)
{
    CEmbeddedObjectList::SortBy(kPropGroupSortID, 'shor', false);
}

// Callers hold the write lock and the commit mutex. With swallow set, a missing file or a failing
// group is passed over and the rest are still tried; without it, the first error ends the run.
void CNewsgroupObjectList::RewriteDirty(bool swallow)
{
    std::FILE* file = fHost != nullptr ? fHost->GetFile() : nullptr;
    if (file == nullptr) {
        if (swallow)
            return;
        throw OSErr(kNilPointerErr);
    }
    if (auto* sets = dynamic_cast<CMessageSetList*>(fHost); sets != nullptr && sets->ReadFailed())
        return;   // a damaged file is never patched; the numbers stay dirty
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CNewsgroupObject* group = GetGroup(i);
        if (!group->IsDirty())
            continue;
        try {
            // A false result isn't an error: a group with other widths has asked for a compaction
            // and stays dirty until then.
            group->CommitChanges(file);
        } catch (OSErr) {
            if (!swallow)
                throw;
        }
    }
    try {
        fHost->FlushFile();
    } catch (OSErr) {
        if (!swallow)
            throw;
    }
}

void CNewsgroupObjectList::CommitStats()
{
    if (fHost == nullptr)
        throw OSErr(kNilPointerErr);
    // The write lock comes before the commit mutex here, in ResetNewsgroups and in SubCleared.
    // Taking them in the opposite order elsewhere could deadlock.
    SWriteLock rw(getReadWriteMutex());
    SMutexLock commit(getCommitMutex());
    RewriteDirty(false);
}

std::int16_t CNewsgroupObjectList::GetNextSortID() const
{
    const ArrayIndexT count = GetCount();
    // Relies on the last group having the highest sort ID; an empty list starts at 1.
    return count == 0 ? 1 : std::int16_t(GetGroup(count)->GetSortID() + 1);
}

// Makes room at sortID by raising each ID from there on by one. IDs from low to high are exempt,
// unless either bound is -1. With IDs 1, 2, 3, 4, a sortID of 2 and 4 exempt, the result is 1, 3,
// 4, 4.
void CNewsgroupObjectList::ClearSortID(std::int16_t sortID, std::int16_t low, std::int16_t high)
{
    const bool except = low != -1 && high != -1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CNewsgroupObject* group = GetGroup(i);
        const std::int16_t current = group->GetSortID();
        if (current < sortID)
            continue;
        if (except && current >= low && current <= high)
            continue;
        group->SetSortID(std::int16_t(current + 1));
    }
}

std::int16_t CNewsgroupObjectList::MoveNewsgroup(CNewsgroupObject* group, std::int16_t sortID)
{
    if (group == nullptr)
        throw OSErr(kNilPointerErr);
    // The moved group is exempt from the shift because it gets its new ID next. Moving the fourth
    // of 1, 2, 3, 4 to 2 gives 1, 3, 4, 2. Gaps may remain, and the list's own order doesn't
    // change here.
    ClearSortID(sortID, group->GetSortID(), group->GetSortID());
    group->SetSortID(sortID);
    return sortID;
}

// Makes the sort IDs strictly rising in list order. For 1, 2, 2, 3 the third group needs 3, so the
// last is first raised to 4 and the result is 1, 2, 3, 4. Gaps are left as they are.
void CNewsgroupObjectList::FixSortIDs()
{
    std::int32_t running = -1;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CNewsgroupObject* group = GetGroup(i);
        if (group->GetSortID() > running) {
            running = group->GetSortID();
            continue;
        }
        const auto next = std::int16_t(running + 1);
        ClearSortID(next, group->GetSortID(), group->GetSortID());
        group->SetSortID(next);
        running = next;
    }
}

void CNewsgroupObjectList::ResetNewsgroups(bool write)
{
    std::int32_t setID = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CNewsgroupObject* group = GetGroup(i);
        group->resetArticleInfo();
        // Remembers the last positive set ID found, because the ranges are cleared for the set as
        // a whole and not group by group.
        if (group->GetSetID() > 0)
            setID = group->GetSetID();
    }
    if (write) {
        SWriteLock rw(getReadWriteMutex());
        SMutexLock commit(getCommitMutex());
        RewriteDirty(true);
    }
    if (setID > 0) {
        try {
            CArticleRangeObject::ClearRanges(setID, 0);
        } catch (OSErr) {
            // No missed-range store: nothing to clear.
        }
    }
}

void CNewsgroupObjectList::SubCleared(bool write)
{
    // Without write, the new purge points stay in memory and the groups stay dirty for a later
    // commit.
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        GetGroup(i)->TakeFirstAsPurgePoint();
    if (write) {
        SWriteLock rw(getReadWriteMutex());
        SMutexLock commit(getCommitMutex());
        RewriteDirty(true);
    }
}

}  // namespace varn
