/*
 * Keeps one subscription: its record in the set list file, the newsgroups embedded in that record,
 * its header counts and the texts drawn from them. Read fills the fields and the group list from
 * one line; WriteCounts later overwrites the fixed-width front of that line in place, while other
 * changes wait for a rewrite of the whole file. Header updates are held to one at a time by
 * fUpdating, which must be set before a job is handed to the network and cleared when it ends.
 * Counts flow from the open header list through FillCounts into the status, progress, badge and
 * time-remaining answers. Code that may run on workers posts UI updates instead of drawing.
 */
#include "sets/CNewsSet.h"

#include "foundation/AlertManager.h"
#include "foundation/JobKinds.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ProgramDate.h"
#include "foundation/TJob.h"
#include "foundation/TThread.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CArticleRangeObject.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CGroupSet.h"
#include "sets/CMessageSetList.h"
#include "sets/RecordWidths.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/DebugLog.h"
#include "store/RecordFields.h"
#include "subjects/PartInfo.h"

#include <algorithm>
#include <cstdarg>
#include <optional>
#include <cstring>
#include <sys/types.h>

namespace varn {

namespace {

// Widths of record fields 1 to 21 without their TABs.
constexpr int kSubscriptionFieldWidths[] = {8, 1, 4, 4, 8, 8, 8, 8, 8, 8, 8, 4, 16, 16, 4, 1, 1, 1, 1, 1, 1};

// The version number alone does not prove the layout, so the line itself is measured. WriteCounts
// overwrites fields 1 to 21 where they stand, and one field of another width would push its
// successors over their neighbours.
bool HasFixedWidths(const char* line)
{
    return HasFieldWidths(line, kSubscriptionFieldWidths);
}

// Global update codes: the set-list totals and badge, the downloads.
constexpr std::int16_t kUpdateCodeTotals = 14;
constexpr std::int16_t kUpdateCodeDownloads = 30;

// The count display types (8301).
constexpr std::int16_t kDisplayUnread = 0;
constexpr std::int16_t kDisplayQueuedSize = 1;
constexpr std::int16_t kDisplayNone = 2;
constexpr std::int16_t kDisplayNew = 3;
// The highest valid type: EffectiveDisplayType treats anything above it as unread, so a new type
// has to move that limit too.
constexpr std::int16_t kDisplayThird = 4;


// The longest status text.
constexpr std::size_t kMaxStatusText = 255;

char FlagChar(bool flag)
{
    return flag ? '1' : '0';
}

// Going through the unsigned 16-bit type stops sign extension. A value of -1 prints as FFFF;
// converted directly it would print FFFFFFFF and break the four-digit field.
unsigned Hex16(std::int16_t value)
{
    return unsigned(std::uint16_t(value));
}

// Formats one of the program's own status texts (list 6214).
std::string FormatStatus(int index, ...)
{
    // The arguments must match the placeholders of the localized text in number, type and order,
    // since the compiler cannot check a format loaded at run time.
    const std::string format = GetLocalizedCText(6214, index);
    char buffer[kMaxStatusText + 1];
    va_list args;
    va_start(args, index);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A longer result is cut to 255 bytes and still terminated.
    std::vsnprintf(buffer, sizeof buffer, format.c_str(), args);
#pragma GCC diagnostic pop
    va_end(args);
    return buffer;
}

}  // namespace

// A size of 0 also comes out as 1 KB, so a caller that wants no text for an empty amount has to
// test for it first, as GetBadgeString does.
std::string FormatSetSize(std::int64_t bytes)
{
    // The set pane shows sizes as the badge does; below 1 KB as 1 KB.
    return FormatBadgeSize(bytes < 1024 ? 1024 : bytes);
}

// ---------------------------------------------------------------------------
// Construction

CNewsSet::CNewsSet(CVarnObjectList* list) : CMessageSet(list)
{
    fClassID = kNewsSetClassID;
    // 0 selects the new count and 2 the third count; every other value falls back to unread. This
    // is just the starting value, which Read replaces with the one in the record.
    const std::int64_t dockType = platform::UserDefaultsStore::Standard().IntegerForKey("CountInDockType");
    fCountDisplayType = dockType == 0 ? kDisplayNew : (dockType == 2 ? kDisplayThird : kDisplayUnread);
    InitList();
}

CNewsSet::~CNewsSet()
{
    // The timers go first, so that none can fire while the group list is being taken down.
    StopRelentlessTimer();
    StopNotifyTimer();
    DeleteList();
}

void CNewsSet::DeallocateMembers()
{
    StopRelentlessTimer();
    StopNotifyTimer();
    DeleteList();
    CMessageSet::DeallocateMembers();
}

// Replaces the list with an empty one. Group pointers taken earlier are invalid afterwards, and
// fNewsgroupCount is left for the caller to correct.
void CNewsSet::InitList()
{
    DeleteList();
    fGroups = new CNewsgroupObjectList(fList, this);
}

void CNewsSet::DeleteList()
{
    delete fGroups;
    // Cleared because DeallocateMembers and the destructor may both come here; the second delete
    // then gets a null pointer and does nothing.
    fGroups = nullptr;
}

void CNewsSet::AboutToBeDeleted()
{
    StopRelentlessTimer();
    StopNotifyTimer();
    CMessageSet::AboutToBeDeleted();
}

// ---------------------------------------------------------------------------
// Record

bool CNewsSet::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    // Offset 0 means "no known place in the file", and WriteCounts refuses it. The real offset is
    // stored at the end, so a Read that throws halfway cannot lead to an overwrite in place.
    fFileOffset = 0;
    // Length and widths are taken before the parser receives the writable buffer, while the line
    // is still whole.
    const std::size_t lineLength = std::strlen(text);
    // A list that reports no file version is read as the current one.
    const std::int32_t version = fList->GetFileVersion() > 0 ? fList->GetFileVersion() : kSetListFileVersion;
    const bool fixedWidths = version >= 11 && HasFixedWidths(text);
    RecordParser parser(text, false);
    const std::int16_t type = ReadLeadingFields(parser);
    auto flag = [&parser]() { return ReadFlagField(parser); };
    // The fields are read strictly in record order, and those a version lacks must be skipped: the
    // sizes came with 8, the cache mode with 10, the interval and its three flags with 11. A
    // skipped field keeps the value it had.
    if (version >= 10)
        fCacheMode = parser.Hex16();
    if (version >= 8) {
        fQueuedBytes = parser.Hex64();
        fCompleteBytes = parser.Hex64();
    }
    if (version >= 11) {
        fUpdateInterval = parser.Hex16();
        fUpdateWhenOpened = flag();
        fAutomaticUpdates = flag();
        fUpdateOnlyWhileOpen = flag();
    }
    fPaused = flag();
    fActive = flag();
    fThreadWindowShown = flag();
    fFileBaseName = parser.Text();
    fName = parser.Text();
    fHeaderMaximum = parser.Hex32();
    fIdentityID = parser.Hex32();
    fLatestWithoutMax = parser.Hex16();
    fPurgeAge = parser.Hex16();
    fCountDisplayType = parser.Hex16();
    fPurgeDownloaded = flag();
    fReservedText = parser.Text();
    fNewsgroupCount = parser.Hex16();
    // A type that was set before reading wins over the one in the record.
    if (fType == 0)
        SetType(type);

    InitList();
    // The group records fill the rest of the line. Their file position is the line's offset plus
    // the distance parsed: with the line at 5000 and the groups 180 bytes in, they start at 5180.
    char* rest = parser.Position();
    fGroups->ReadChunk(rest, std::strlen(rest), offset + (rest - text));
    // The records really found count for more than the number stored before them.
    if (fGroups->GetCount() != fNewsgroupCount)
        fNewsgroupCount = std::int16_t(fGroups->GetCount());
    try {
        fGroups->SortBy(kPropGroupSortID, 'shor', false);
    } catch (OSErr) {
        // The groups stay in the order of the record.
    }
    fFixedWidthRecord = fixedWidths;
    fFileOffset = offset;
    // The extra 1 steps over the line end: a line of 300 bytes at 5000 puts the next record at
    // 5301.
    next = offset + std::int64_t(lineLength) + 1;
    // The offsets are already set here, so the caller can go on to the next line even when this
    // object is not live.
    if (fState != kObjectLive)
        return false;
    DoubleCheckFilename();
    return true;
}

// Prints the fields that WriteCounts may overwrite, 5 from PrintSortFields and 16 here. Write uses
// it too, which keeps both at the widths in kSubscriptionFieldWidths; a change of format or order
// must be made in that table and in Read as well.
void CNewsSet::PrintCountFields21(std::FILE* stream) const
{
    PrintSortFields(stream);
    PrintRecord(stream, "%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%04X\t%016lX\t%016lX\t%04X\t%c\t%c\t%c\t%c\t%c\t%c\t",
                unsigned(fHeaderCount), unsigned(fFirstCount), unsigned(fSecondCount), unsigned(fMarkedCount),
                unsigned(fThirdCount), unsigned(fLastUpdate), Hex16(fCacheMode), (unsigned long)fQueuedBytes,
                (unsigned long)fCompleteBytes, Hex16(fUpdateInterval), FlagChar(fUpdateWhenOpened),
                FlagChar(fAutomaticUpdates), FlagChar(fUpdateOnlyWhileOpen), FlagChar(fPaused), FlagChar(fActive),
                FlagChar(fThreadWindowShown));
}

bool CNewsSet::Write(std::FILE* stream)
{
    if (IsDeleted())
        return false;
    if (fGroups == nullptr)
        throw OSErr(kNilPointerErr);
    DoubleCheckFilename();
    // Optional because a set without a list has no mutex to take. Once taken, the lock is held
    // until the method returns.
    std::optional<SReadLock> rw;
    if (fList != nullptr)
        rw.emplace(fList->getReadWriteMutex());
    if (!BeginWrite(stream))
        return false;
    PrintCountFields21(stream);
    PrintTextField(stream, fFileBaseName.c_str());
    PrintTextField(stream, fName.c_str());
    PrintRecord(stream, "%08X\t%08X\t%04X\t%04X\t%04X\t%c\t", unsigned(fHeaderMaximum), unsigned(fIdentityID),
                Hex16(fLatestWithoutMax), Hex16(fPurgeAge), Hex16(fCountDisplayType), FlagChar(fPurgeDownloaded));
    PrintTextField(stream, fReservedText.c_str());
    PrintRecord(stream, "%04X\t", Hex16(fNewsgroupCount));
    // The groups follow their count inside the same line, so they have to be written before
    // EndWrite.
    fGroups->WriteObjects(stream);
    EndWrite(stream);
    // Fields 1 to 21 have just been printed at their fixed widths, which is what WriteCounts
    // requires before it writes in place.
    NoteFixedWidthsWritten();
    return true;
}

std::int64_t CNewsSet::UpdateFileOffset()
{
    const std::int64_t pending = CMessageSet::UpdateFileOffset();
    // Each group keeps a file offset of its own within this line, so the groups have to follow
    // when the record moves.
    if (fGroups != nullptr)
        fGroups->UpdateFileOffsets();
    return pending;
}

bool CNewsSet::WriteCounts(std::FILE* stream)
{
    // A set that is deleted or has no place in the file is left untouched, and stays dirty.
    if (IsDeleted() || fFileOffset == 0 || stream == nullptr)
        return false;
    std::optional<SReadLock> rw;
    if (fList != nullptr)
        rw.emplace(fList->getReadWriteMutex());
    if (!fFixedWidthRecord) {
        // An older record's fields do not line up: the next rewrite of the
        // whole file writes it instead.
        if (fList != nullptr)
            fList->RequestCompaction();
        return false;
    }
    if (fseeko(stream, off_t(fFileOffset), SEEK_SET) != 0)
        return false;
    // Overwrites exactly the bytes these fields already occupy; the names and other
    // variable-length fields behind them are not touched.
    PrintCountFields21(stream);
    // The groups' numbers live in the same line.
    if (fGroups != nullptr)
        for (ArrayIndexT i = 1; i <= fGroups->GetCount(); ++i)
            if (CNewsgroupObject* group = fGroups->GetGroup(i); group->IsDirty())
                group->CommitChanges(stream);
    // Reached after the numbers have been printed. The early returns above leave the set dirty, so
    // its changes are not forgotten.
    ClearDirty();
    return true;
}

// ---------------------------------------------------------------------------
// Properties

bool CNewsSet::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    // Stays empty when no case accepted the type, for example when the reserved text is asked for
    // as a number. That is reported as a wrong type, while keys not listed here go to the base
    // class.
    std::optional<bool> answer;
    switch (key) {
    case kPropNewsgroupCount: answer = GetTyped<std::int16_t>('shor', type, fNewsgroupCount, value, size); break;
    case kPropCountDisplayType: answer = GetTyped<std::int16_t>('shor', type, fCountDisplayType, value, size); break;
    case kPropPurgeAge: answer = GetTyped<std::int16_t>('shor', type, fPurgeAge, value, size); break;
    case kPropLatestWithoutMax: answer = GetTyped<std::int16_t>('shor', type, fLatestWithoutMax, value, size); break;
    case kPropIdentityID: answer = GetTyped<std::int32_t>('long', type, fIdentityID, value, size); break;
    case kPropHeaderMaximum: answer = GetTyped<std::int32_t>('long', type, fHeaderMaximum, value, size); break;
    case kPropPurgeDownloaded: answer = GetTyped<bool>('bool', type, fPurgeDownloaded, value, size); break;
    case kPropReservedText:
        if (IsStringTypeCode(type))
            answer = GetStringValue(fReservedText, type, value, size);
        break;
    case kPropRunningDownloads:
        answer = GetTyped<std::int16_t>('shor', type, fRunningDownloads.load(), value, size);
        break;
    case kPropBodyCount: answer = GetTyped<std::int32_t>('long', type, fBodyCount, value, size); break;
    default: return CMessageSet::getValue(key, type, value, size);
    }
    if (!answer) {
        DebugMessage("CNewsSet::getValue: Wrong type");
        return false;
    }
    return *answer;
}

bool CNewsSet::setValue(PropertyKey key, TypeCode type, const void* value)
{
    bool done = false;
    switch (key) {
    case kPropNewsgroupCount: done = SetTyped('shor', type, value, fNewsgroupCount); break;
    case kPropCountDisplayType: done = SetTyped('shor', type, value, fCountDisplayType); break;
    case kPropPurgeAge: done = SetTyped('shor', type, value, fPurgeAge); break;
    case kPropLatestWithoutMax: done = SetTyped('shor', type, value, fLatestWithoutMax); break;
    case kPropIdentityID: done = SetTyped('long', type, value, fIdentityID); break;
    case kPropHeaderMaximum: done = SetTyped('long', type, value, fHeaderMaximum); break;
    case kPropPurgeDownloaded: done = SetTyped('bool', type, value, fPurgeDownloaded); break;
    case kPropReservedText: done = SetStringTyped(type, value, fReservedText); break;
    case kPropRunningDownloads: {
        // Read into a local first, so that a negative count can be stored as 0 and a wrong type
        // leaves the running count alone.
        std::int16_t count = 0;
        done = SetTyped('shor', type, value, count);
        if (done)
            fRunningDownloads = count < 0 ? std::int16_t(0) : count;
        break;
    }
    default: return CMessageSet::setValue(key, type, value);
    }
    if (!done) {
        DebugMessage("CNewsSet::setValue: Wrong type");
        return false;
    }
    // Marks the set dirty after every accepted value, even one equal to the old.
    SetDirty();
    return true;
}

// ---------------------------------------------------------------------------
// The newsgroup list

void CNewsSet::AddNewsgroup(CNewsgroupObject* group, bool write)
{
    if (fGroups == nullptr)
        throw OSErr(kNilPointerErr);
    if (group == nullptr)
        return;
    // IDs are given before the group enters the list, and just where they are 0, so a group that
    // already has them keeps them.
    if (group->GetID() == 0)
        group->SetID(fGroups->GetNewID());
    if (group->GetSetID() == 0) {
        const std::int32_t setID = fID;
        group->setValue(kPropGroupSetID, 'long', &setID);
    }
    fGroups->BeginAddingObjects();
    try {
        // The record sits inside the subscription's line: it reaches the
        // file with the next rewrite of the set list, which write asks for.
        fGroups->AddObjectNoWrite(group);
    } catch (...) {
        // BeginAddingObjects must be matched on the failing path too before the exception goes on.
        fGroups->EndAddingObjects();
        throw;
    }
    fGroups->EndAddingObjects();
    // Counted after the add succeeded, so a failed add leaves the count and the dirty mark as they
    // were.
    ++fNewsgroupCount;
    SetDirty();
    if (write && fList != nullptr) {
        fList->RequestCompaction();
        if (CMessageSetList* sets = dynamic_cast<CMessageSetList*>(fList))
            sets->CommitChanges(false);
    }
}

// Adjusts the stored count alone; the group itself is not removed from the list here. The count
// does not fall below 0.
void CNewsSet::NewsgroupDeleted()
{
    if (fNewsgroupCount > 0)
        --fNewsgroupCount;
    SetDirty();
}

// Counts the list itself and not fNewsgroupCount, and answers 0 without a list. The loops below
// rely on that: they use fGroups unchecked because they do not run when it is null. Positions
// start at 1.
std::int32_t CNewsSet::GetNewsGroupCount() const
{
    return fGroups != nullptr ? std::int32_t(fGroups->GetCount()) : 0;
}

CNewsgroupObject* CNewsSet::GetFirstGroup() const
{
    return GetNewsGroupCount() > 0 ? fGroups->GetGroup(1) : nullptr;
}

CNewsgroupObject* CNewsSet::FindGroupByID(std::int32_t groupID) const
{
    if (fGroups == nullptr || groupID == 0)
        return nullptr;
    return dynamic_cast<CNewsgroupObject*>(fGroups->GetObjectByID(groupID));
}

CVarnObject* CNewsSet::GetGroupByID(std::int32_t groupID)
{
    // Unlike FindGroupByID, a missing list is an error here; an unknown ID still gives null.
    if (fGroups == nullptr)
        throw OSErr(kNilPointerErr);
    return FindGroupByID(groupID);
}

// Name and account must both match, since the same newsgroup can be listed once for each of
// several accounts. The name comparison is case-sensitive.
CNewsgroupObject* CNewsSet::GetGroupByNameAndAccount(const char* name, std::int32_t accountID) const
{
    if (name == nullptr)
        return nullptr;
    for (ArrayIndexT i = 1; i <= GetNewsGroupCount(); ++i) {
        CNewsgroupObject* group = fGroups->GetGroup(i);
        if (std::strcmp(group->GetName().c_str(), name) == 0 && group->GetAccountID() == accountID)
            return group;
    }
    return nullptr;
}

CNewsgroupObject* CNewsSet::GetFirstGroupForAccount(std::int32_t accountID) const
{
    for (ArrayIndexT i = 1; i <= GetNewsGroupCount(); ++i)
        if (fGroups->GetGroup(i)->GetAccountID() == accountID)
            return fGroups->GetGroup(i);
    return nullptr;
}

// Tells whether a group from first up to, but not including, the given one uses the same account.
// With accounts 1, 2, 1, 3 and first at the front, the third group is seen and the second and
// fourth are not. A null group, one without an account, or a list of one counts as seen, so
// GetNextGroup passes over it.
bool CNewsSet::HaveSeenAccount(CNewsgroupObject* group, CNewsgroupObject* first) const
{
    if (group == nullptr || group->GetAccountID() == 0 || GetNewsGroupCount() <= 1)
        return true;
    bool between = false;
    for (ArrayIndexT i = 1; i <= GetNewsGroupCount(); ++i) {
        CNewsgroupObject* current = fGroups->GetGroup(i);
        if (current == group)
            break;
        if (current == first)
            between = true;
        if (between && current->GetAccountID() == group->GetAccountID())
            return true;
    }
    return false;
}

// Steps to the next group that brings a new account. With accounts 1, 2, 1, 3 the walk from the
// first group goes to the second, then the fourth, then ends with null. It does not wrap round to
// the start.
CNewsgroupObject* CNewsSet::GetNextGroup(CNewsgroupObject* group, CNewsgroupObject* first) const
{
    if (group == nullptr || first == nullptr || GetNewsGroupCount() <= 1)
        return nullptr;
    bool passed = false;
    for (ArrayIndexT i = 1; i <= GetNewsGroupCount(); ++i) {
        CNewsgroupObject* current = fGroups->GetGroup(i);
        if (!passed) {
            // Set on the current group itself, which is then skipped, so the search begins with
            // the one after it.
            passed = current == group;
            continue;
        }
        if (!HaveSeenAccount(current, first))
            return current;
    }
    return nullptr;
}

// Appends to names without clearing it or dropping duplicates. An empty prefix matches every
// group, and the result tells whether this call added something.
bool CNewsSet::AddMatchingGroupsToArray(std::vector<std::string>& names, const char* prefix) const
{
    if (prefix == nullptr)
        return false;
    const std::size_t length = std::strlen(prefix);
    bool added = false;
    for (ArrayIndexT i = 1; i <= GetNewsGroupCount(); ++i) {
        const char* name = fGroups->GetGroup(i)->GetName().c_str();
        if (std::strncmp(name, prefix, length) == 0) {
            names.emplace_back(name);
            added = true;
        }
    }
    return added;
}

void CNewsSet::resetNewsgroups()
{
    CMessageSetList* sets = sMessageSetList;
    if (sets == nullptr)
        throw OSErr(kNilPointerErr);
    if (fGroups != nullptr)
        fGroups->ResetNewsgroups(true);
    try {
        CArticleRangeObject::ClearRanges(fID, 0);
    } catch (OSErr) {
        // No missed-range store: nothing to clear.
    }
    // Makes the next timed update due at once, because QuietUpdateMayStart measures the elapsed
    // time from this date.
    fLastUpdate = 0;
    SetDirty();
    sets->CommitCounts();
}

// ---------------------------------------------------------------------------
// Accounts

CAccountObject* CNewsSet::GetFirstAccount() const
{
    // A missing list throws, while an empty list gives null; callers need to expect both.
    if (fGroups == nullptr)
        throw OSErr(kNilPointerErr);
    CNewsgroupObject* first = GetFirstGroup();
    return first != nullptr ? first->GetAccount() : nullptr;
}

CAccountObject* CNewsSet::GetFirstNormalAccount() const
{
    for (ArrayIndexT i = 1; i <= GetNewsGroupCount(); ++i) {
        CAccountObject* account = fGroups->GetGroup(i)->GetAccount();
        if (account == nullptr)
            continue;
        // All three start as false, so an account that does not supply the downloads property is
        // passed over instead of being used by chance.
        bool downloads = false;
        bool third = false;
        bool second = false;
        account->getValue(kPropAccountDownloads, 'bool', &downloads, sizeof downloads);
        account->getValue(kPropAccountUsageThird, 'bool', &third, sizeof third);
        account->getValue(kPropAccountUsageSecond, 'bool', &second, sizeof second);
        if (downloads && !third && !second)
            return account;
    }
    return nullptr;
}

// Compares each account with the first one found and ignores groups without an account. IDs 0, 5,
// 5 give false, and 0, 5, 7 give true.
bool CNewsSet::HasMultipleAccounts() const
{
    std::int32_t seen = 0;
    for (ArrayIndexT i = 1; i <= GetNewsGroupCount(); ++i) {
        const std::int32_t accountID = fGroups->GetGroup(i)->GetAccountID();
        if (accountID == 0)
            continue;
        if (seen == 0)
            seen = accountID;
        else if (accountID != seen)
            return true;
    }
    return false;
}

bool CNewsSet::ContainsAccount(const CAccountObject* account) const
{
    if (account == nullptr)
        return false;
    for (ArrayIndexT i = 1; i <= GetNewsGroupCount(); ++i)
        if (fGroups->GetGroup(i)->GetAccountID() == account->GetID())
            return true;
    return false;
}

bool CNewsSet::HasDifferentNewsgroups() const
{
    // Comparing each name with the first is enough: if all equal the first, they equal each other.
    for (ArrayIndexT i = 2; i <= GetNewsGroupCount(); ++i)
        if (std::strcmp(fGroups->GetGroup(i)->GetName().c_str(), fGroups->GetGroup(1)->GetName().c_str()) != 0)
            return true;
    return false;
}

bool CNewsSet::IsBinariesSubscription() const
{
    // A subscription with a single group answers false even when that group is a binaries group.
    if (GetNewsGroupCount() < 2)
        return false;
    for (ArrayIndexT i = 1; i <= GetNewsGroupCount(); ++i)
        if (IsBinariesGroup(fGroups->GetGroup(i)->GetName().c_str()))
            return true;
    return false;
}

// Gives each account once, in the order its first group appears. Groups whose account does not
// resolve are left out, and the linear search keeps that order.
std::vector<std::int32_t> CNewsSet::GetNewsgroupAccountIDs() const
{
    std::vector<std::int32_t> ids;
    for (ArrayIndexT i = 1; i <= GetNewsGroupCount(); ++i) {
        CAccountObject* account = fGroups->GetGroup(i)->GetAccount();
        if (account == nullptr)
            continue;
        const std::int32_t id = account->GetID();
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

void CNewsSet::UpdateAlias()
{
    CAliasObjectList* identities = CAliasObjectList::GetAliasList();
    if (identities == nullptr || identities->GetCount() == 0)
        return;
    // An identity that still exists is kept. Otherwise the default takes its place, and the set
    // becomes dirty just when the ID really changes.
    if (fIdentityID != 0 && identities->GetObjectByID(fIdentityID) != nullptr)
        return;
    const std::int32_t identity = CAliasObjectList::GetDefaultAliasID();
    if (identity != fIdentityID) {
        fIdentityID = identity;
        SetDirty();
    }
}

void CNewsSet::ArticleNumberRead(std::int64_t articleNumber, std::int32_t groupID)
{
    if (CNewsgroupObject* group = FindGroupByID(groupID))
        group->ReadArticleNumber(articleNumber);
}

// ---------------------------------------------------------------------------
// Header updates

void CNewsSet::PostUpdate(std::initializer_list<std::int16_t> codes) const
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = fID;
    // An update carries at most four codes; further ones are dropped.
    int index = 0;
    for (std::int16_t code : codes)
        if (index < 4)
            update.codes[index++] = code;
    update.column = kProgressColumn;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

void CNewsSet::ScheduleUpdate(const HeaderUpdateRequest& request, CAccountObject* account)
{
    // Set before the job is handed over, because a worker may finish it and clear the flag before
    // ScheduleHeaderJob returns. Set afterwards, the flag could stay on with no job left to clear
    // it.
    fUpdating = true;
    bool scheduled = false;
    try {
        scheduled = NewsSetNetwork::Current().ScheduleHeaderJob(request, account);
    } catch (...) {
        fUpdating = false;
        throw;
    }
    // A job no thread took never ends: without this the set would refuse
    // every later update.
    if (!scheduled)
        fUpdating = false;
}

// Does nothing while an update runs, without groups, or when the first group's account does not
// resolve. The job is given to that first account.
void CNewsSet::UpdateSelf(bool latest, bool userRequest)
{
    if (fUpdating.load() || GetNewsGroupCount() == 0)
        return;
    CAccountObject* account = GetFirstAccount();
    if (account == nullptr)
        return;
    HeaderUpdateRequest request;
    request.set = this;
    request.latest = latest;
    request.userRequest = userRequest;
    request.headerMaximum = fHeaderMaximum;
    ScheduleUpdate(request, account);
    PostUpdate({kUpdateCodeProgressColumn});
}

void CNewsSet::UpdateSelf(bool latest, std::int32_t accountID, std::int32_t groupID)
{
    // The caller names an account or a group, not both. With both 0 the group branch finds
    // nothing, so no job is scheduled and the column is merely redrawn.
    if ((accountID != 0 && groupID != 0) || fUpdating.load() || GetNewsGroupCount() == 0)
        return;
    HeaderUpdateRequest request;
    request.set = this;
    request.latest = latest;
    request.userRequest = true;
    request.headerMaximum = fHeaderMaximum;
    if (accountID != 0) {
        CAccountObject* account = nullptr;
        try {
            account = CAccountObject::GetAccountByID(accountID, kNewsAccountType);
        } catch (OSErr) {
            account = nullptr;   // no account list
        }
        if (account != nullptr) {
            request.accountOnly = accountID;
            ScheduleUpdate(request, account);
        }
    } else {
        CNewsgroupObject* group = FindGroupByID(groupID);
        CAccountObject* account = group != nullptr ? group->GetAccount() : nullptr;
        if (account != nullptr) {
            request.groupOnly = groupID;
            ScheduleUpdate(request, account);
        }
    }
    PostUpdate({kUpdateCodeProgressColumn});
}

// Leaves fUpdating alone: the set counts as updating once QuietUpdateMayStart has agreed, so a
// quiet request that is not yet due does not block one made by the user.
void CNewsSet::GetLatestQuietly()
{
    if (fUpdating.load() || GetNewsGroupCount() == 0)
        return;
    CAccountObject* account = GetFirstAccount();
    NewsSetNetwork& network = NewsSetNetwork::Current();
    if (account == nullptr || !network.HasUpdateThread())
        return;
    HeaderUpdateRequest request;
    request.set = this;
    request.latest = true;
    request.userRequest = false;
    request.headerMaximum = fHeaderMaximum;
    request.quiet = true;
    network.ScheduleQuietHeaderJob(request, account);
}

// More than a question: a true answer has already marked the set as updating and quiet. Whoever
// calls it must then carry out the update and clear the flag at its end.
bool CNewsSet::QuietUpdateMayStart()
{
    // A negative interval switches the timed updates off.
    if (fUpdating.load() || !fAutomaticUpdates || fUpdateInterval < 0)
        return false;
    // Both dates are widened to 64 bits before the subtraction, so the difference cannot wrap.
    const std::int64_t elapsed = std::int64_t(GetCurrentDate()) - std::int64_t(fLastUpdate);
    // The interval is in minutes and the elapsed time in seconds: an interval of 15 is due from
    // 900 seconds on, not at 899.
    if (elapsed < std::int64_t(fUpdateInterval) * 60)
        return false;
    if (fUpdateOnlyWhileOpen && !IsOpen())
        return false;
    SetUpdatingNow_TS(true);
    SetUpdatingQuietly(true);
    return true;
}

// Redraws the column directly, whereas SetUpdatingNow_TS posts the change for callers on other
// threads.
void CNewsSet::SetUpdatingNow(bool updating)
{
    fUpdating = updating;
    if (CMessageSetList* sets = sMessageSetList)
        sets->RefreshObjectColumn(this, kProgressColumn);
}

void CNewsSet::SetUpdatingNow_TS(bool updating)
{
    fUpdating = updating;
    PostUpdate({kUpdateCodeProgressColumn, kUpdateCodeToolbarStatus});
}

void CNewsSet::SetUpdatingQuietly(bool quiet)
{
    // A set on display does not stay quiet, so its progress is shown even if quiet was asked for.
    if (ShownInCocoaBrowser()) {
        fQuiet = false;
        PostUpdate({kUpdateCodeProgressColumn});
        return;
    }
    fQuiet = quiet;
    // Going quiet posts nothing; the end of the quiet phase redraws the column.
    if (!quiet)
        PostUpdate({kUpdateCodeProgressColumn});
}

void CNewsSet::CocoaUpdateProgressColumnIfNecessary()
{
    if (fQuiet.load() && !ShownInCocoaBrowser())
        return;
    CMessageSet::CocoaUpdateProgressColumnIfNecessary();
}

// ---------------------------------------------------------------------------
// The running-job count and the network callbacks

void CNewsSet::JobSuccess(TJob* job)
{
    if (job == nullptr)
        return;
    // A download job lowers the running count and a header job ends the update. Jobs of other
    // types change nothing here.
    if (job->GetType() == kDownloadJobType) {
        SetDownloadingNow_TS(false);
    } else if (job->GetType() == kHeaderJobType) {
        fUpdating = false;
        PostUpdate({kUpdateCodeProgressColumn, kUpdateCodeToolbarStatus});
    }
}

void CNewsSet::RememberProgressTracker(CThreadProgressTracker* tracker, bool remember)
{
    if (remember) {
        fProgressTracker.store(tracker);
        return;
    }
    CThreadProgressTracker* expected = tracker;
    // Forgets the tracker just when it is still the one stored. A job that ends late therefore
    // cannot remove the tracker of the job that followed it.
    fProgressTracker.compare_exchange_strong(expected, nullptr);
}

bool CNewsSet::HasUpdatingProgressTracker() const
{
    // Loaded once into a local, so the pointer tested for null is the same one that is used.
    const CThreadProgressTracker* tracker = fProgressTracker.load();
    return tracker != nullptr && NewsSetNetwork::Current().TrackerIsUpdating(*tracker);
}

void CNewsSet::JobFailure(TJob* job, OSErr)
{
    // A failed job must clear the same flag or count as a successful one, or the set would keep
    // refusing updates.
    JobSuccess(job);
}

// ---------------------------------------------------------------------------
// Counts and texts

void CNewsSet::FillCounts()
{
    CArticleHeaderList* list = fHeaderList.get();
    if (list == nullptr || !list->IsOpen() || list->IsOpening())
        return;
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t third = 0;
    std::int32_t fourth = 0;
    list->GetAllCounts(first, second, third, fourth);
    std::int32_t queued = 0;
    std::int32_t bodies = 0;
    std::int32_t failed = 0;
    std::int64_t bytesToGo = 0;
    std::int64_t bytesDone = 0;
    list->GetDownloadCounts(queued, bodies, failed, bytesToGo, bytesDone);
    SetCount(fFirstCount, first);
    SetCount(fSecondCount, second);
    SetCount(fThirdCount, third);
    // The marked count holds the number of queued files; GetStatus and the status text read it as
    // that.
    SetCount(fMarkedCount, queued);
    SetCount(fFailedCount, failed);
    fBodyCount = bodies;
    fQueuedBytes = bytesToGo;
    fCompleteBytes = bytesDone;
    SetDirty();
}

// Refreshes the counts alone, without the time estimate and the set list's totals that
// RecalculateCounts adds.
void CNewsSet::RecalculateCounts_TS()
{
    CArticleHeaderList* list = fHeaderList.get();
    if (list == nullptr || !list->IsOpen() || list->IsOpening())
        return;
    SMessageSetOpen hold(this);
    FillCounts();
}

void CNewsSet::InitializeCounts()
{
    RecalculateCounts_TS();
}

void CNewsSet::RecalculateCounts()
{
    CArticleHeaderList* list = fHeaderList.get();
    // Nothing was counted while the list is closed or loading (the set may
    // then be in the middle of opening, under its own lock, where the set
    // list's lock may not be taken).
    if (list == nullptr || !list->IsOpen() || list->IsOpening())
        return;
    {
        // Lives to the end of this inner block, so the hold is gone before the set list's totals
        // are updated below.
        SMessageSetOpen hold(this);
        // Taken before FillCounts replaces fQueuedBytes, to learn how much was fetched since the
        // last recount.
        const std::int64_t oldQueued = fQueuedBytes;
        FillCounts();
        NewsSetNetwork& network = NewsSetNetwork::Current();
        if (fQueuedBytes > 0 && !fPaused && network.ConnectionRunning()) {
            const std::int32_t speed = network.MessageSetSpeed(this);
            if (speed != 0) {
                std::int64_t seconds = 0;
                if (network.DownloadSelectionsOnly(this)) {
                    // Takes the fetched bytes off the selection, down to 0. If 1,000 were queued
                    // and 600 are now, a selection of 700 becomes 300 and one of 250 becomes 0,
                    // which has it measured again from the header list.
                    if (fSelectionRemaining > 0) {
                        const std::int64_t left = oldQueued - fQueuedBytes;
                        fSelectionRemaining = fSelectionRemaining < left ? 0 : fSelectionRemaining - left;
                    }
                    if (fSelectionRemaining == 0) {
                        std::int32_t count = 0;
                        std::int32_t third = 0;
                        std::int64_t bytes = 0;
                        std::int64_t done = 0;
                        list->GetDownloadSelectQueuedSize(count, bytes, third, done);
                        fSelectionRemaining = bytes - done;
                    }
                    // The division relies on the test for a speed of 0 above; in that case the
                    // previous estimate is kept.
                    seconds = fSelectionRemaining / speed;
                } else {
                    seconds = fQueuedBytes / speed;
                }
                fRemaining.Record(std::int32_t(seconds));
            }
        } else {
            fRemaining.Reset();
            fSelectionRemaining = 0;
        }
    }
    CMessageSetList* sets = sMessageSetList;
    if (sets == nullptr)
        return;
    if (TThread::InMainThread()) {
        sets->UpdateCounts();
        sets->UpdateBadge(false, false);
    } else {
        // These updates name no set, since totals and badge concern the whole list; the main
        // thread does the work.
        for (std::int16_t code : {kUpdateCodeTotals, kUpdateCodeDownloads}) {
            UIUpdate update;
            UThreadUIUpdate::InitUIUpdateStruct(update);
            update.codes[0] = code;
            UThreadUIUpdate::DoUIUpdate(update, 0);
        }
    }
}

// The order of the tests decides. Running jobs without a connection do not count as downloading,
// and a set with files still queued is "queued" even if others failed. With nothing queued, one
// failed file outranks any number of complete ones.
std::int16_t CNewsSet::GetStatus()
{
    if (DownloadInProgress() && NewsSetNetwork::Current().ConnectionRunning())
        return kStatusDownloading;
    // A set that lacks files it was asked for is failed, not complete.
    if (fFailedCount > 0 && fMarkedCount == 0)
        return kStatusFailed;
    if (fSecondCount > 0 && fMarkedCount == 0)
        return kStatusComplete;
    if (fMarkedCount <= 0)
        return kStatusNotQueued;
    return kStatusQueued;
}

std::string CNewsSet::GetStatusString()
{
    const int files = int(fHeaderCount);
    const int complete = fSecondCount;
    const int queued = fMarkedCount;
    const int failed = fFailedCount;
    const std::string completeSize = FormatSetSize(fCompleteBytes);
    const std::string queuedSize = FormatSetSize(fQueuedBytes);
    // Files that failed are named after the counts; a set with any is never
    // "All Complete".
    const std::string failedText = failed > 0 ? FormatStatus(48, failed) : std::string();
    // The test for files keeps an empty set, where 0 equals 0, from being called complete. Below,
    // 10 files with 3 queued and 4 complete use text 10, and the same set with none complete uses
    // text 11.
    if (files > 0 && complete == files && failed == 0)
        return FormatStatus(13, files, completeSize.c_str());
    if (queued < 1 && complete < 1)
        return FormatStatus(9, files) + failedText;
    if (queued < 1)
        return FormatStatus(12, files, complete, completeSize.c_str()) + failedText;
    if (complete > 0)
        return FormatStatus(10, files, queued, queuedSize.c_str(), complete, completeSize.c_str()) + failedText;
    return FormatStatus(11, files, queued, queuedSize.c_str()) + failedText;
}

void CNewsSet::GetStatusProgress(std::int32_t& progress, bool& show, bool& animate)
{
    animate = !fPaused && DownloadInProgress() && NewsSetNetwork::Current().ConnectionRunning();
    show = true;
    if (fCompleteBytes != 0) {
        // The scale ends at 500: 300 bytes complete and 100 queued give 300 * 500 / 400 = 375.
        // Nothing queued gives 500 directly.
        progress = fQueuedBytes == 0 ? 500
                                     : std::int32_t(fCompleteBytes * 500 / (fCompleteBytes + fQueuedBytes));
        return;
    }
    progress = 0;
    // With nothing complete yet, the bar appears just while a download is really moving.
    show = animate;
}

std::string CNewsSet::GetRemainingString(bool suffix)
{
    return fRemaining.GetString(suffix);
}

void CNewsSet::ResetRemaining()
{
    fRemaining.Reset();
}

namespace {

// The type comes from the record or from setValue, neither of which checks its range, so -1 or 9
// is shown as unread here.
std::int16_t EffectiveDisplayType(std::int16_t type)
{
    return type < 0 || type > kDisplayThird ? kDisplayUnread : type;
}

}  // namespace

std::int64_t CNewsSet::GetBadgedNumber()
{
    std::int64_t count = 0;
    switch (EffectiveDisplayType(fCountDisplayType)) {
    // The first count is widened before adding, so the sum cannot overflow 32 bits. Counts of 3, 4
    // and 5 give 12 for unread, 7 for new and 5 for third.
    case kDisplayUnread: count = std::int64_t(fFirstCount) + fSecondCount + fThirdCount; break;
    case kDisplayNew: count = std::int64_t(fFirstCount) + fSecondCount; break;
    case kDisplayThird: count = fThirdCount; break;
    default: return 0;
    }
    return count > 0 ? count : 0;
}

std::int64_t CNewsSet::GetBadgedQueued()
{
    if (EffectiveDisplayType(fCountDisplayType) != kDisplayQueuedSize || fMarkedCount <= 0)
        return 0;
    // Queued files of unknown size still get a badge, shown as 1 KB, because a result of 0 means
    // "no badge".
    return fQueuedBytes == 0 ? 1024 : fQueuedBytes;
}

std::string CNewsSet::GetBadgeString()
{
    switch (EffectiveDisplayType(fCountDisplayType)) {
    case kDisplayNone: return {};
    case kDisplayQueuedSize: {
        const std::int64_t bytes = GetBadgedQueued();
        return bytes > 0 ? FormatSetSize(bytes) : std::string();
    }
    default: {
        const std::int64_t count = GetBadgedNumber();
        return count >= 1 ? std::to_string(count) : std::string();
    }
    }
}

// ---------------------------------------------------------------------------
// Emptying

void CNewsSet::RemoveAll()
{
    // Refused with an alert while the set is in use, before anything has been changed.
    if (IsInUse()) {
        AlertManager::sharedAlertManager().displayAlertWithCancel(kCantDeleteItemsInUseAlert, 0);
        return;
    }
    if (IsLoading()) {
        // A load in progress is stopped and aborted first, so that it cannot add headers to a set
        // that has just been emptied.
        StopAllForSet();
        AbortLoading(true);
    }
    CMessageSet::RemoveAll();
    if (fGroups != nullptr)
        fGroups->SubCleared(true);
}

}  // namespace varn

namespace varn {

CNewsSet* CArticleHeader::GetNewsSet() const
{
    // A news header looks up its subscription first; if that fails, or for other headers, the
    // message set is tried. The result is null when that set is not a subscription.
    if (GetType() == kHeaderTypeNews)
        if (auto* subscription = dynamic_cast<CNewsSet*>(FindSubscription(GetSetID())))
            return subscription;
    return dynamic_cast<CNewsSet*>(GetMessageSet());
}

}  // namespace varn
