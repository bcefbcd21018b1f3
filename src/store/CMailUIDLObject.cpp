/*
 * Keeps a file of message IDs per account, each with an action, a flag and a date, and finds them
 * quickly through hash buckets. Records are read line by line into objects, and adding an object
 * to the list also enters it in the bucket of its message ID. The buckets hold plain pointers to
 * the list's objects, so adding, removing, purging and changing an ID must keep both in step,
 * under the list's read/write mutex. Init opens the one shared list before GetUIDLList is of use,
 * and Close ends it.
 */
#include "store/CMailUIDLObject.h"

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/TextUtilities.h"
#include "store/DebugLog.h"
#include "store/ListFileSupport.h"
#include "store/RecordFields.h"
#include "store/StoreStartUp.h"

#include <algorithm>
#include <cstring>

namespace varn {

namespace {

constexpr OSErr kMailUIDLCorruptCode = 526;
constexpr int kMailUIDLProblemText = 5;

// The one-character fields: action and flag byte are written as
// '0' + value.  An action must stay a printable character, so that no value
// can write a TAB or a line break into the record.
constexpr std::uint8_t kMaxAction = '~' - '0';

// Reads back what Write stored as '0' plus the value: '1' gives 1. The field must be exactly one
// character long; an empty or longer one makes the record damaged.
std::uint8_t OneCharacterField(RecordParser& parser)
{
    const char* field = parser.Text();
    if (field[0] == 0 || field[1] != 0)
        throw OSErr(kCorruptErr);
    return std::uint8_t(field[0] - '0');
}

}  // namespace

// Accepts 1 to kMaxUniqueIDLength printable ASCII characters without the space. No TAB or line
// break can therefore get into the record, where it would end a field or the line.
bool IsAcceptableUniqueID(std::string_view text)
{
    if (text.empty() || text.size() > kMaxUniqueIDLength)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

// Null until Init has run.
CMailUIDLObjectList* CMailUIDLObjectList::sUIDLList = nullptr;

// ---------------------------------------------------------------------------
// CMailUIDLObject

CMailUIDLObject::CMailUIDLObject(CVarnObjectList* list) : CVarnObject(list) {}

// Copies before freeing, so that a failed copy leaves the old ID in place. The buckets are not
// touched: for an object already in the list the caller must call Rehash afterwards.
void CMailUIDLObject::SetMessageIDText(const char* text, std::size_t length)
{
    char* copy = fList->CopyString(text, length);
    if (fMessageID != nullptr)
        fList->DeallocateObject(fMessageID);
    fMessageID = copy;
}

void CMailUIDLObject::DeallocateMembers()
{
    if (fMessageID != nullptr && fList != nullptr)
        fList->DeallocateObject(fMessageID);
    // Cleared so that a second call can't free the text again.
    fMessageID = nullptr;
    CVarnObject::DeallocateMembers();
}

// Takes the fields in the order in which Write prints them. Damage throws kCorruptErr.
bool CMailUIDLObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    RecordParser parser(text, false);
    ReadIDAndState(parser);
    fAction = OneCharacterField(parser);
    fFlag = OneCharacterField(parser);
    // Characters below '0' are caught here too: '/' wraps round to 255.
    if (fFlag > 1)
        throw OSErr(kCorruptErr);
    fAccountID = parser.Hex32();
    fDate = ProgramDate(std::uint32_t(parser.Hex32()));
    const char* id = parser.Text();
    // The line's end must follow the last TAB at once (a CR there is damage).
    parser.End();
    // The text still lies in the line buffer, which the next record overwrites, so the object
    // needs its own copy.
    SetMessageIDText(id, std::strlen(id));
    return FinishRead(parser, offset, next);
}

bool CMailUIDLObject::Write(std::FILE* stream)
{
    if (!BeginWrite(stream))
        return false;
    // All fields before the message ID have a fixed width: an ID of 26 is written as 0000001A.
    // Only the message ID varies, which is why SetMessageID has to ask for a compaction.
    PrintRecord(stream, "%08X\t%c\t%c\t%c\t%08X\t%08X\t", unsigned(fID), char('0' + fState), char('0' + fAction),
                char('0' + fFlag), unsigned(fAccountID), unsigned(fDate));
    PrintTextField(stream, fMessageID);
    EndWrite(stream);
    return true;
}

// A known key with the wrong type leaves the switch and is reported at the end; unknown keys go to
// the base class.
bool CMailUIDLObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropUIDLAccount:
        if (type != 'long')
            break;
        return PutValue(fAccountID, value, size);
    case kPropUIDLAction:
        if (type != 'TEXT')
            break;
        // Gives the number itself and not the character that stands for it in the file.
        return PutValue(fAction, value, size);
    case kPropUIDLFlag:
        if (type != 'TEXT')
            break;
        return PutValue(fFlag, value, size);
    case kPropUIDLDate:
        if (type != 'magn')
            break;
        return PutValue(std::uint32_t(fDate), value, size);
    case kPropUIDLMessageID:
        if (type != 'strp')
            break;
        return PutValue(static_cast<const char*>(fMessageID), value, size);
    default:
        return CVarnObject::getValue(key, type, value, size);
    }
    DebugMessage("CMailUIDLObject::getValue: Wrong tag");
    return false;
}

// Checks a value before storing it, so a refused one leaves the object unchanged and not dirty.
bool CMailUIDLObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropUIDLAccount:
        if (type != 'long')
            break;
        fAccountID = *static_cast<const std::int32_t*>(value);
        SetDirty();
        return true;
    case kPropUIDLAction: {
        if (type != 'TEXT')
            break;
        const std::uint8_t action = *static_cast<const std::uint8_t*>(value);
        // The limit is 126 - 48 = 78, which is written as '~'. A value of 79 would give the
        // unprintable character 127.
        if (action > kMaxAction) {
            DebugMessage("CMailUIDLObject::setValue: Bad action");
            return false;
        }
        fAction = action;
        SetDirty();
        return true;
    }
    case kPropUIDLFlag: {
        if (type != 'TEXT')
            break;
        const std::uint8_t flag = *static_cast<const std::uint8_t*>(value);
        if (flag > 1) {
            DebugMessage("CMailUIDLObject::setValue: Bad flag");
            return false;
        }
        fFlag = flag;
        SetDirty();
        return true;
    }
    case kPropUIDLDate:
        if (type != 'magn')
            break;
        fDate = *static_cast<const std::uint32_t*>(value);
        SetDirty();
        return true;
    case kPropUIDLMessageID:
        // Storing the ID here would leave the object in the bucket of its old one; SetMessageID
        // does both.
        DebugMessage("CMailUIDLObject::setValue: Can't set mMessageID");
        return false;
    default:
        return CVarnObject::setValue(key, type, value);
    }
    DebugMessage("CMailUIDLObject::setValue: Wrong type");
    return false;
}

// Replaces the ID and moves the object to its new bucket. It returns false, with nothing changed,
// for an unacceptable ID or an object without a list.
bool CMailUIDLObject::SetMessageID(std::string_view text)
{
    if (!IsAcceptableUniqueID(text) || fList == nullptr)
        return false;
    SWriteLock lock(fList->getReadWriteMutex());
    // Copied because SetMessageIDText frees the old text, and Rehash needs it to find the old
    // bucket.
    const std::string old = fMessageID != nullptr ? fMessageID : "";
    const std::string copy(text);
    SetMessageIDText(copy.c_str(), copy.size());
    if (auto* list = dynamic_cast<CMailUIDLObjectList*>(fList))
        list->Rehash(this, old.c_str());
    // The record changes length: only a rewrite can store it.
    if (fFileOffset != 0)
        fList->RequestCompaction();
    SetDirty();
    return true;
}

// ---------------------------------------------------------------------------
// CMailUIDLObjectList

CMailUIDLObjectList::CMailUIDLObjectList(CPooledMemoryMgr* pool) : CVarnObjectList(pool)
{
    SetClassID(kMailUIDLClassID);
}

CMailUIDLObjectList::~CMailUIDLObjectList()
{
    // Done here because virtual calls made from the base destructor would no longer reach this
    // class's InternalRemove and PurgeObjects.
    CloseAllOpens();
}

CVarnObject* CMailUIDLObjectList::NewObject()
{
    return new (this) CMailUIDLObject(this);
}

// The mask picks a bucket from the low bits of the hash, so kUIDLBucketCount must be a power of
// two. Null means that there are no buckets or no ID, and callers then skip the hashing. The
// pointer is good only until the buckets are assigned again or cleared.
std::vector<CMailUIDLObject*>* CMailUIDLObjectList::BucketOf(const char* messageID)
{
    if (fBuckets.empty() || messageID == nullptr)
        return nullptr;
    return &fBuckets[HashString(messageID) & (kUIDLBucketCount - 1)];
}

// The ID must be the one under which the object was entered, or the wrong bucket is searched.
// Erasing keeps the order of the rest, on which FindByMessageID depends.
void CMailUIDLObjectList::RemoveFromBucket(CMailUIDLObject* object, const char* messageID)
{
    std::vector<CMailUIDLObject*>* bucket = BucketOf(messageID);
    if (bucket == nullptr)
        return;
    auto it = std::find(bucket->begin(), bucket->end(), object);
    if (it != bucket->end())
        bucket->erase(it);
}

void CMailUIDLObjectList::Rehash(CMailUIDLObject* object, const char* oldID)
{
    SWriteLock lock(getReadWriteMutex());
    // An object that is not in the list has no bucket entry yet; InternalAdd will make one.
    if (GetObjectIndex(object) == 0)
        return;
    RemoveFromBucket(object, oldID);
    if (std::vector<CMailUIDLObject*>* bucket = BucketOf(object->GetMessageID()))
        bucket->push_back(object);
}

void CMailUIDLObjectList::ReadFile()
{
    // Must come before the read, since InternalAdd enters each record as it arrives. It also drops
    // entries left from an earlier read.
    fBuckets.assign(kUIDLBucketCount, {});
    try {
        CVarnObjectList::ReadFile();
    } catch (...) {
        // The objects read so far are about to be released: no bucket may
        // keep them.
        fBuckets.assign(kUIDLBucketCount, {});
        throw;
    }
}

void CMailUIDLObjectList::ReadChunk(char* chunk, std::size_t length, std::int64_t position)
{
    // Lines end at LF only: a CR before it stays in the line, where it
    // makes the record damaged.
    char* const line = ObjectLineBuffer();
    const char* pos = chunk;
    const char* end = chunk + length;
    while (pos < end) {
        const std::int64_t lineOffset = position + (pos - chunk);
        const char* lineEnd = static_cast<const char*>(std::memchr(pos, '\n', std::size_t(end - pos)));
        // The last line may lack its LF and then runs to the end of the chunk.
        if (lineEnd == nullptr)
            lineEnd = end;
        std::size_t count = std::size_t(lineEnd - pos);
        if (count == 0) {
            ++pos;
            continue;
        }
        // A line longer than the buffer is cut; its rest is read as the
        // next line (and is damaged).
        count = std::min(count, kObjectLineBufferSize - 1);
        std::memcpy(line, pos, count);
        line[count] = 0;
        pos += count;
        // After a cut line this is not the LF but the rest of the line, which must not be skipped.
        if (pos < end && *pos == '\n')
            ++pos;

        ReadRecordFromLineBuffer(lineOffset);
    }
}

void CMailUIDLObjectList::InternalAdd(CVarnObject* object)
{
    // Comes first, so that an object the base class fails to add is not left in a bucket.
    CVarnObjectList::InternalAdd(object);
    // A list whose file could not be opened still hashes what it is given.
    if (fBuckets.empty())
        fBuckets.assign(kUIDLBucketCount, {});
    auto* record = static_cast<CMailUIDLObject*>(object);
    if (std::vector<CMailUIDLObject*>* bucket = BucketOf(record->GetMessageID()))
        bucket->push_back(record);
}

void CMailUIDLObjectList::InternalRemove(ArrayIndexT index, CVarnObject* object, bool writeState)
{
    // The bucket entry goes first, while the object and its message ID are certain to exist.
    if (object != nullptr) {
        auto* record = static_cast<CMailUIDLObject*>(object);
        RemoveFromBucket(record, record->GetMessageID());
    }
    CVarnObjectList::InternalRemove(index, object, writeState);
}

void CMailUIDLObjectList::PurgeObjects(bool commit)
{
    SWriteLock lock(getReadWriteMutex());
    // Emptied before the objects are released, so no bucket points to a freed one. BucketOf then
    // returns null until ReadFile or InternalAdd sets the buckets up again.
    fBuckets.clear();
    fBuckets.shrink_to_fit();
    CVarnObjectList::PurgeObjects(commit);
}

void CMailUIDLObjectList::Init(const std::filesystem::path& url)
{
    // Ends a list left from an earlier Init before the pointer is overwritten.
    Close();
    sUIDLList = new CMailUIDLObjectList(gDataFileMemory);
    sUIDLList->SetURL(url);
    // The file is opened inside the call, so that errors on opening are met by the start-up code
    // together with the problem text and the code for a damaged file.
    RunStoreStartUp(kMailUIDLProblemText, kMailUIDLCorruptCode, [] { sUIDLList->IncrementOpenCount(); });
}

void CMailUIDLObjectList::Close()
{
    CVarnObjectList::CloseMasterList(sUIDLList);
}

CMailUIDLObjectList* CMailUIDLObjectList::GetUIDLList()
{
    return sUIDLList;
}

// An account ID of 0 matches any account.
CMailUIDLObject* CMailUIDLObjectList::FindByMessageID(const char* messageID, std::int32_t accountID)
{
    if (messageID == nullptr)
        return nullptr;
    SReadLock lock(getReadWriteMutex());
    std::vector<CMailUIDLObject*>* bucket = BucketOf(messageID);
    if (bucket == nullptr)
        return nullptr;
    // Searched from the back, so that of several records with the same ID the one entered last is
    // found. Different IDs can share a bucket, hence the full comparison.
    for (auto it = bucket->rbegin(); it != bucket->rend(); ++it) {
        CMailUIDLObject* record = *it;
        if ((accountID == 0 || record->GetAccountID() == accountID) && record->GetMessageID() != nullptr &&
            std::strcmp(record->GetMessageID(), messageID) == 0)
            return record;
    }
    return nullptr;
}

// Returns null for an unacceptable ID and throws if adding fails. It does not look for an existing
// record: adding the same ID twice makes two, so a caller who wants one must ask FindByMessageID
// first.
CMailUIDLObject* CMailUIDLObjectList::AddMessageID(std::int32_t accountID, std::string_view messageID)
{
    if (!IsAcceptableUniqueID(messageID))
        return nullptr;
    SWriteLock lock(getReadWriteMutex());
    auto* record = new (this) CMailUIDLObject(this);
    try {
        const std::string id(messageID);
        record->fAccountID = accountID;
        record->fDate = GetCurrentDate();
        record->SetMessageIDText(id.c_str(), id.size());
        BeginAddingObjects();
        AddObject(record);
    } catch (...) {
        // Once the record is in the list it belongs to the list; only one that never got there is
        // released here.
        if (GetObjectIndex(record) == 0)
            DeallocateVarnObject(record);
        try {
            EndAddingObjects();
        } catch (...) {
            // The first error is the one thrown on.
        }
        throw;
    }
    EndAddingObjects();
    return record;
}

// Counts first and then chooses the cheaper way to store the deletions. Up to
// kUIDLInPlaceDeleteLimit records have their state rewritten in place; beyond that no state is
// written and one compaction leaves them all out of the file.
void CMailUIDLObjectList::DeleteAllForAccount(std::int32_t accountID)
{
    SWriteLock lock(getReadWriteMutex());
    if (GetCount() == 0)
        return;
    std::size_t count = 0;
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        if (static_cast<CMailUIDLObject*>((*this)[i])->GetAccountID() == accountID)
            ++count;
    const bool writeState = count <= kUIDLInPlaceDeleteLimit;
    // Runs backwards because a deletion shifts the objects behind it: after deleting number 5,
    // numbers 4 to 1 are still where they were.
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        if (static_cast<CMailUIDLObject*>((*this)[i])->GetAccountID() == accountID)
            DeleteObject(i, writeState);
    // Above the limit this is the step that makes the deletions last, as no states were written.
    // An emptied list is compacted as well, whatever the count.
    if (count > kUIDLInPlaceDeleteLimit || GetCount() == 0)
        CompactFile();
}

}  // namespace varn
