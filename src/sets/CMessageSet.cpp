/*
 * Keeps a message set's counts, flags and names in memory and moves them to and from its line in
 * the set list file. Read fills the fields and remembers whether the line had fixed widths; that
 * flag later decides if WriteCounts may patch the counts in place or must ask for a rewrite of the
 * whole file. Count changes mark the set dirty, and a commit of the set list writes them out.
 * Recounting needs an open, fully loaded header list; until then the stored counts stand, so
 * totals and badges work for closed sets.
 */
#include "sets/CMessageSet.h"

#include "foundation/LockRank.h"

#include "foundation/FileNames.h"
#include "foundation/TMutex.h"
#include "foundation/TThread.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeaderList.h"
#include "sets/CMessageSetList.h"
#include "sets/RecordWidths.h"
#include "store/DebugLog.h"
#include "store/RecordFields.h"
#include "store/UserDataFiles.h"

#include <cstring>
#include <system_error>

namespace varn {

namespace {

// Field widths of the first fourteen record fields, each with its TAB: the
// record is patched in place only when the file holds exactly these.
constexpr int kCountFieldWidths[] = {8, 1, 4, 4, 8, 8, 8, 8, 8, 8, 8, 1, 1, 1};

// Takes the raw line of one record. Read calls this before it hands the same buffer to the parser,
// so the widths are measured on the line as it stood in the file.
bool HasFixedWidths(const char* line)
{
    return HasFieldWidths(line, kCountFieldWidths);
}

// The global update code that refreshes the set-list totals and the badge.
constexpr std::int16_t kUpdateCodeTotals = 14;

}  // namespace

CMessageSet::CMessageSet(CVarnObjectList* list) : CMessageSetBase(list)
{
    fClassID = kMessageSetClassID;
    // The header list exists from construction on, even while the set is closed, so the other
    // methods test IsOpen and not just the pointer. The stored-article list is not made here.
    fHeaderList = std::make_unique<CArticleHeaderList>(this, nullptr);
}

CMessageSet::~CMessageSet()
{
    // The background opener goes first, while the lists and the log it could touch still exist.
    fBackgroundOpener.Release();
    platform::MainLoopTimers::TimerID timer = 0;
    {
        // The timer ID is taken and zeroed in one step under the lock, and the timer is cancelled
        // after the lock is released. Cancelling therefore runs no timer code under fLogMutex, and
        // no other thread can pick up the same ID afterwards.
        std::lock_guard<TMutex> lock(fLogMutex);
        timer = fLogTimer;
        fLogTimer = 0;
    }
    if (timer != 0)
        platform::MainLoopTimers::Shared().Cancel(timer);
    CloseLogFile();
}

void CMessageSet::DeallocateMembers()
{
    // Same order as in the destructor: the opener before the lists. Afterwards fHeaderList is
    // null, which is why SetType and the counting methods test it.
    fBackgroundOpener.Release();
    fArticleStore.reset();
    fHeaderList.reset();
    CMessageSetBase::DeallocateMembers();
}

// ---------------------------------------------------------------------------
// Record

bool CMessageSet::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    // Must come before the parser works through the text; the result is stored further down, once
    // the fields are read.
    const bool fixedWidths = HasFixedWidths(text);
    RecordParser parser(text, false);
    const std::int16_t type = ReadLeadingFields(parser);
    fPaused = ReadFlagField(parser);
    fActive = ReadFlagField(parser);
    fThreadWindowShown = ReadFlagField(parser);
    fFileBaseName = parser.Text();
    fName = parser.Text();
    // The type in the record counts only for a set that has none yet; a set that already has its
    // type keeps it. SetType also passes the type on to the header list.
    if (fType == 0)
        SetType(type);
    fFixedWidthRecord = fixedWidths;
    // On failure the fields above already hold the values of the record; nothing is rolled back.
    if (!FinishRead(parser, offset, next))
        return false;
    DoubleCheckFilename();
    return true;
}

void CMessageSet::PrintCountFields(std::FILE* stream) const
{
    // The five sort fields come first, then nine more, in the order ReadLeadingFields expects:
    // marked stands before third. The casts to unsigned keep the widths fixed, as a count of -1
    // prints as FFFFFFFF, still eight digits.
    PrintSortFields(stream);
    PrintRecord(stream, "%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%c\t%c\t%c\t", unsigned(fHeaderCount),
                unsigned(fFirstCount), unsigned(fSecondCount), unsigned(fMarkedCount), unsigned(fThirdCount),
                unsigned(fLastUpdate), fPaused ? '1' : '0', fActive ? '1' : '0', fThreadWindowShown ? '1' : '0');
}

bool CMessageSet::Write(std::FILE* stream)
{
    // A deleted set writes no record, and false tells the caller so.
    if (IsDeleted())
        return false;
    // Runs before anything is printed, so a base name repaired by a subclass is the one that
    // reaches the file.
    DoubleCheckFilename();
    if (!BeginWrite(stream))
        return false;
    PrintCountFields(stream);
    PrintTextField(stream, fFileBaseName.c_str());
    PrintTextField(stream, fName.c_str());
    EndWrite(stream);
    NoteFixedWidthsWritten();
    return true;
}

std::int16_t CMessageSet::ReadLeadingFields(RecordParser& parser)
{
    // The order of these reads is the file format and must match PrintCountFields. The type is
    // returned rather than stored, so that the caller decides whether to apply it.
    ReadIDAndState(parser);
    const std::int16_t type = parser.Hex16();
    fSortID = parser.Hex16();
    fParentID = parser.Hex32();
    fHeaderCount = std::uint32_t(parser.Hex32());
    fFirstCount = parser.Hex32();
    fSecondCount = parser.Hex32();
    fMarkedCount = parser.Hex32();
    fThirdCount = parser.Hex32();
    fLastUpdate = std::uint32_t(parser.Hex32());
    return type;
}

bool CMessageSet::ReadFlagField(RecordParser& parser)
{
    // Any character other than '1' reads as false.
    const char* field = parser.Text();
    // The second test demands that the field end after the digit: "10" is false, and so is an
    // empty field.
    return field[0] == '1' && field[1] == 0;
}

void CMessageSet::NoteFixedWidthsWritten()
{
    // The record now has the widths that in-place rewrites rely on; in a
    // compacted copy only once the copy has replaced the file.
    if (fList != nullptr && fList->IsWritingCompactedCopy())
        fFixedWidthInCopy = true;
    else
        fFixedWidthRecord = true;
}

std::int64_t CMessageSet::UpdateFileOffset()
{
    // Promotes the note made while the compacted copy was written. Until then fFixedWidthRecord
    // goes on describing the record in the old file, which is the one WriteCounts would patch.
    if (fFixedWidthInCopy) {
        fFixedWidthRecord = true;
        fFixedWidthInCopy = false;
    }
    return CMessageSetBase::UpdateFileOffset();
}

bool CMessageSet::WriteCounts(std::FILE* stream)
{
    // An offset of 0 is taken to mean that there is no record to patch. Folders are left out as
    // well.
    if (IsDeleted() || fType == kSetTypeFolder || fFileOffset == 0 || stream == nullptr)
        return false;
    if (!fFixedWidthRecord) {
        // Patching a record of other widths would run into its neighbours:
        // the next rewrite of the whole file writes it instead.
        if (fList != nullptr)
            fList->RequestCompaction();
        return false;
    }
    // The patch covers the fourteen leading fields: 76 characters plus 14 TABs, 90 bytes from the
    // start of the record. The base name and the name behind them stay untouched, so their lengths
    // don't matter here.
    if (fseeko(stream, off_t(fFileOffset), SEEK_SET) != 0)
        return false;
    PrintCountFields(stream);
    ClearDirty();
    return true;
}

// ---------------------------------------------------------------------------
// Properties

std::int16_t CMessageSet::GetDotIndex() const
{
    // First count wins over second, second over third. A kind whose dot is switched off falls
    // through to the next: with first count 3, sNewMailDotIndex equal to kNoDotIndex and second
    // count 2, the answer is sNewNewsDotIndex, if that one is set.
    if (fFirstCount > 0 && sNewMailDotIndex != kNoDotIndex)
        return sNewMailDotIndex;
    if (fSecondCount > 0 && sNewNewsDotIndex != kNoDotIndex)
        return sNewNewsDotIndex;
    if (fThirdCount > 0)
        return sNewHeadersDotIndex;
    return kNoDotIndex;
}

bool CMessageSet::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    // Stays empty when the requested type code doesn't fit the property, which ends in the debug
    // message below. That differs from an answer of false, which is passed on as it is.
    std::optional<bool> answer;
    switch (key) {
    case kPropHeaderCount: answer = GetTyped<std::int32_t>('long', type, std::int32_t(fHeaderCount), value, size); break;
    case kPropNewCount: answer = GetTyped<std::int32_t>('long', type, fFirstCount + fSecondCount, value, size); break;
    case kPropFirstCount: answer = GetTyped<std::int32_t>('long', type, fFirstCount, value, size); break;
    case kPropSecondCount: answer = GetTyped<std::int32_t>('long', type, fSecondCount, value, size); break;
    case kPropThirdCount: answer = GetTyped<std::int32_t>('long', type, fThirdCount, value, size); break;
    case kPropMarkedCount: answer = GetTyped<std::int32_t>('long', type, fMarkedCount, value, size); break;
    case kPropUnreadCount:
        answer = GetTyped<std::int32_t>('long', type, fFirstCount + fSecondCount + fThirdCount, value, size);
        break;
    case kPropExpanded: answer = GetTyped<bool>('bool', type, true, value, size); break;
    case kPropLastUpdate: answer = GetTyped<std::uint32_t>('magn', type, fLastUpdate, value, size); break;
    case kPropDotIndex: answer = GetTyped<std::int16_t>('shor', type, GetDotIndex(), value, size); break;
    case kPropQueuedCount: {
        // Starts from the marked count and adds marked headers past their expiry, which only a
        // loaded list can tell: 5 marked and 2 expired marked give 7. While the list is closed or
        // still opening, the answer is 5.
        std::int32_t queued = fMarkedCount;
        CArticleHeaderList* list = fHeaderList.get();
        if (list != nullptr && list->IsOpen() && !list->IsOpening()) {
            std::int32_t expired = 0;
            std::int32_t expiredMarked = 0;
            list->GetExpiredCounts(expired, expiredMarked);
            queued += expiredMarked;
        }
        answer = GetTyped<std::int32_t>('long', type, queued, value, size);
        break;
    }
    case kPropSetStatus:
        // GetStatus is not a const method, hence the cast.
        answer = GetTyped<std::int16_t>('shor', type, const_cast<CMessageSet*>(this)->GetStatus(), value, size);
        break;
    case kPropPaused: answer = GetTyped<bool>('bool', type, fPaused, value, size); break;
    case kPropActive: answer = GetTyped<bool>('bool', type, fActive, value, size); break;
    case kPropThreadWindow: answer = GetTyped<bool>('bool', type, fThreadWindowShown, value, size); break;
    case kPropFileBaseName:
        // A type code that is no string code leaves the answer empty and is reported as a wrong
        // type.
        if (IsStringTypeCode(type))
            answer = GetStringValue(fFileBaseName, type, value, size);
        break;
    case kPropInUseCount: answer = GetTyped<std::int16_t>('shor', type, fInUseCount.load(), value, size); break;
    case kPropCacheMode: answer = GetTyped<std::int16_t>('shor', type, fCacheMode, value, size); break;
    case kPropUpdateInterval: answer = GetTyped<std::int16_t>('shor', type, fUpdateInterval, value, size); break;
    case kPropUpdateWhenOpened: answer = GetTyped<bool>('bool', type, fUpdateWhenOpened, value, size); break;
    case kPropUpdateOnlyOpen: answer = GetTyped<bool>('bool', type, fUpdateOnlyWhileOpen, value, size); break;
    case kPropAutoUpdate: answer = GetTyped<bool>('bool', type, fAutomaticUpdates, value, size); break;
    default:
        return CMessageSetBase::getValue(key, type, value, size);
    }
    if (!answer) {
        DebugMessage("CMessageSet::getValue: Wrong type");
        return false;
    }
    return *answer;
}

bool CMessageSet::setValue(PropertyKey key, TypeCode type, const void* value)
{
    // Two separate outcomes: done says the type code fitted, stored says the change must mark the
    // set dirty.
    bool done = false;
    bool stored = true;
    switch (key) {
    case kPropHeaderCount: {
        // Goes through a signed local because the property is a signed 'long' while fHeaderCount
        // is unsigned; on a wrong type the field keeps its value.
        std::int32_t count = 0;
        done = SetTyped('long', type, value, count);
        if (done)
            fHeaderCount = std::uint32_t(count);
        break;
    }
    case kPropNewCount:
        DebugMessage("CMessageSet::setValue: Can't set tMSNew, calculated field");
        return false;
    case kPropFirstCount: done = SetTyped('long', type, value, fFirstCount); break;
    case kPropSecondCount: done = SetTyped('long', type, value, fSecondCount); break;
    case kPropThirdCount: done = SetTyped('long', type, value, fThirdCount); break;
    case kPropMarkedCount: done = SetTyped('long', type, value, fMarkedCount); break;
    case kPropLastUpdate: done = SetTyped('magn', type, value, fLastUpdate); break;
    case kPropPaused: done = SetTyped('bool', type, value, fPaused); break;
    case kPropActive: done = SetTyped('bool', type, value, fActive); break;
    case kPropThreadWindow: done = SetTyped('bool', type, value, fThreadWindowShown); break;
    case kPropFileBaseName: done = SetStringTyped(type, value, fFileBaseName); break;
    case kPropInUseCount: {
        // The field is atomic, so the value arrives in a local first. Negative values become 0:
        // setting -2 stores 0.
        std::int16_t count = 0;
        done = SetTyped('shor', type, value, count);
        if (done)
            fInUseCount = count < 0 ? std::int16_t(0) : count;
        // The in-use count describes the running program and is no part of the record, so changing
        // it gives no reason to write the set.
        stored = false;
        break;
    }
    case kPropEditFrameHeight:
        done = SetTyped('shor', type, value, fEditFrameHeight);
        stored = false;
        break;
    case kPropCacheMode: done = SetTyped('shor', type, value, fCacheMode); break;
    case kPropUpdateInterval: done = SetTyped('shor', type, value, fUpdateInterval); break;
    case kPropUpdateWhenOpened: done = SetTyped('bool', type, value, fUpdateWhenOpened); break;
    case kPropUpdateOnlyOpen: done = SetTyped('bool', type, value, fUpdateOnlyWhileOpen); break;
    case kPropAutoUpdate: done = SetTyped('bool', type, value, fAutomaticUpdates); break;
    default:
        return CMessageSetBase::setValue(key, type, value);
    }
    if (!done) {
        DebugMessage("CMessageSet::setValue: Wrong type");
        return false;
    }
    // Marks the set dirty even if the new value equals the old one, unlike SetCount.
    if (stored)
        SetDirty();
    return true;
}

void CMessageSet::SetType(std::int16_t type)
{
    CMessageSetBase::SetType(type);
    // The header list keeps the type too and has to follow each change; it is gone after
    // DeallocateMembers.
    if (fHeaderList)
        fHeaderList->SetType(type);
}

// ---------------------------------------------------------------------------
// Counts

std::int32_t CMessageSet::GetCountForDisplayType(std::int16_t displayType)
{
    // With first 4, second 3 and third 2, display type 2 gives 2, type 1 gives 9, and other types
    // give 7.
    if (displayType == 2)
        return fThirdCount;
    if (displayType == 1)
        return fFirstCount + fSecondCount + fThirdCount;
    return fFirstCount + fSecondCount;
}

void CMessageSet::GetNewCount(std::int32_t& first, std::int32_t& second)
{
    first = fFirstCount;
    second = fSecondCount;
}

std::int32_t CMessageSet::GetMarked()
{
    return fMarkedCount;
}

std::int32_t CMessageSet::GetUnread()
{
    return fFirstCount + fSecondCount + fThirdCount;
}

std::int32_t CMessageSet::GetIgnored()
{
    return fThirdCount;
}

std::string CMessageSet::GetBadgeString()
{
    // The third count stays out of the badge. A sum of 0 gives an empty string, not "0".
    const std::int32_t count = fFirstCount + fSecondCount;
    return count >= 1 ? std::to_string(count) : std::string();
}

std::int64_t CMessageSet::GetBadgedNumber()
{
    return fFirstCount + fSecondCount;
}

std::int64_t CMessageSet::GetBadgedQueued()
{
    return 0;
}

void CMessageSet::SetCount(std::int32_t& field, std::int32_t value)
{
    // Leaving early on an equal value keeps an unchanged recount from making the set dirty and
    // causing a write.
    if (field == value)
        return;
    field = value;
    SetDirty();
}

void CMessageSet::RecalculateCounts()
{
    CArticleHeaderList* list = fHeaderList.get();
    // A list that is closed or half read would give counts that are too low, so the stored ones
    // are kept.
    if (list == nullptr || !list->IsOpen() || list->IsOpening())
        return;
    RecalculateCounts_TS();
    // Types below kSetTypeArchive stop here, with their own counts renewed but without a refresh
    // of the set-list totals.
    if (fType < kSetTypeArchive)
        return;
    // The totals are the main thread's; a worker asks for them.
    if (TThread::InMainThread()) {
        if (CMessageSetList* sets = sMessageSetList) {
            sets->UpdateCounts();
            sets->UpdateBadge(false, false);
        }
    } else {
        UIUpdate update;
        UThreadUIUpdate::InitUIUpdateStruct(update);
        // No set ID is filled in, unlike in SyncObjectCount, since this code concerns the totals
        // and not one set.
        update.codes[0] = kUpdateCodeTotals;
        UThreadUIUpdate::DoUIUpdate(update, 0);
    }
}

void CMessageSet::SyncObjectCount()
{
    CArticleHeaderList* list = fHeaderList.get();
    if (list == nullptr || !list->IsOpen() || list->IsOpening())
        return;
    // Stores the count only if it differs, so an unchanged list doesn't make the set dirty; the
    // update below is posted in either case.
    const std::uint32_t count = std::uint32_t(list->GetCount());
    if (count != fHeaderCount) {
        fHeaderCount = count;
        SetDirty();
    }
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = fID;
    update.codes[0] = kUpdateCodeHeaderCount;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

// Called by Read once the fields are filled and by Write before they are printed; an override can
// rely on both moments.
void CMessageSet::DoubleCheckFilename() {}
void CMessageSet::JobSuccess() {}
void CMessageSet::JobFailure() {}
void CMessageSet::BeenStopped() {}

void CMessageSet::CommitSetList()
{
    if (CMessageSetList* sets = sMessageSetList)
        sets->CommitChanges(false);
}

void CMessageSet::ArticleNumberRead(std::int64_t, std::int32_t) {}

namespace {

// Writes the counts of every dirty set; run when the thread holds no lock.
void CommitDirtySetCounts()
{
    // Fetches the list when it runs, which may be well after SaveCounts asked for it; by then the
    // list can be gone. It takes no set as argument, so it doesn't depend on the asking set still
    // existing.
    CMessageSetList* sets = gMessageSets;
    if (sets == nullptr)
        return;
    try {
        sets->CommitCounts();
    } catch (OSErr) {
        // The sets stay dirty: the next commit writes their counts.
    }
}

}  // namespace

void CMessageSet::SaveCounts()
{
    // Has to come before the commit is requested, because the commit writes dirty sets. Without a
    // set list the set simply stays dirty.
    SetDirty();
    // The standard boxes too: the Drafts box's count is what tells, before
    // the box is opened, that mail waits to be sent.
    if (sMessageSetList == nullptr)
        return;
    // The set list's lock ranks before every set and header list lock: a
    // caller that holds one (a closing set purging its headers) has the
    // counts written once it lets go of its last lock.
    CallWhenThreadHoldsNoLock(&CommitDirtySetCounts);
}

}  // namespace varn
