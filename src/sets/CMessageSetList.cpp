/*
 * Reads, updates and rewrites the file of message sets, and keeps the standard boxes and running
 * totals that go with it. On reading, ReadCustomHeader takes the totals line, then ReadChunk cuts
 * the text into lines and ReadRecordLine turns each into a set through CreateSet, the set's own
 * Read and Verify. On committing, CommitChangesNoMutex chooses between patching dirty records in
 * place and a full rewrite by CompactFile. Two flags steer this: fCompactionRequested asks for a
 * rewrite, and fDroppedRecords makes a copy of the file come before it. The standard boxes are
 * singletons outside the list's array, so code that walks the items has to visit them separately.
 */
#include "sets/CMessageSetList.h"

#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TMutex.h"
#include "foundation/UThreadUIUpdate.h"
#include "sets/CErrorSet.h"
#include "sets/CMessageSet.h"
#include "sets/CNZBSet.h"
#include "sets/CNewsSet.h"
#include "sets/StandardBoxes.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "store/ListFileSupport.h"
#include "store/RecordFields.h"

#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

namespace varn {

CMessageSetList* gMessageSets = nullptr;
std::int16_t CMessageSetList::sNextSortID = kFirstUserSortID;

namespace {

// The custom header line: a reserved word and three totals.
constexpr const char* kCustomHeaderFormat = "%08X\t%08X\t%08X\t%08X\t\n";
constexpr std::size_t kCustomHeaderMaxLength = 512;
// The code logged with the copy kept before damaged records are dropped.
constexpr OSErr kSetListCorruptCode = 520;
// Characters of a record searched for its type.
constexpr std::size_t kTypeSearchLength = 30;

// The mutex and the map are function-local statics, built on first use, so a kind can register
// itself during static initialisation whatever order the program's files are initialised in.
TMutex& KindMakersMutex()
{
    static TMutex mutex;
    return mutex;
}

std::map<std::int16_t, CMessageSetList::KindMaker>& KindMakers()
{
    static std::map<std::int16_t, CMessageSetList::KindMaker> makers;
    return makers;
}

// A set of a kind this program does not build (yet): its record is kept as
// read and written back unchanged, so a file that holds such sets loses
// nothing when it is rewritten.
class CKeptRecordSet : public CMessageSetBase {
public:
    explicit CKeptRecordSet(CVarnObjectList* list) : CMessageSetBase(list) {}

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override
    {
        // Copied before the parser works on the same buffer, because Write gives back exactly
        // these characters.
        fRecord = text;
        // The state character is patched in place only at its usual column.
        fUsualPrefix = fRecord.size() > 10 && fRecord[8] == '\t' && fRecord[10] == '\t';
        RecordParser parser(text, false);
        ReadIDAndState(parser);
        fType = parser.Hex16();
        // Most kinds go on with sort ID and parent ID; others keep 0, which
        // only places them in the list.
        if (!parser.AtEnd()) {
            try {
                fSortID = parser.Hex16();
                fParentID = parser.Hex32();
            } catch (OSErr) {
                // Both fields are reset, since the sort ID may already have been stored when
                // reading the parent ID fails, and half a pair would misplace the set.
                fSortID = 0;
                fParentID = 0;
            }
        }
        fFileOffset = offset;
        // The extra 1 is the newline that the line no longer carries: a record of 40 characters at
        // offset 100 is followed by one at 141.
        next = offset + std::int64_t(fRecord.size()) + 1;
        return fState == kObjectLive;
    }

    bool Write(std::FILE* stream) override
    {
        if (!BeginWrite(stream))
            return false;
        if (std::fwrite(fRecord.data(), 1, fRecord.size(), stream) != fRecord.size())
            throw OSErr(kWriteErr);
        EndWrite(stream);
        return true;
    }

    bool WriteState(std::FILE* stream) override
    {
        // A record with an unusual start has no known column for the state, so a rewrite of the
        // whole file is requested in place of the patch.
        if (!fUsualPrefix) {
            if (fList != nullptr)
                fList->RequestCompaction();
            return false;
        }
        if (!CMessageSetBase::WriteState(stream))
            return false;
        // The kept text must follow the patch on disk, or the next full rewrite would bring the
        // old state back. Column 9 comes after eight ID digits and a tab, and holds a single
        // character, so the state has to be one digit.
        fRecord[9] = char('0' + fState);
        return true;
    }

    // Its fields are not known here: the record is never patched.
    bool WriteSort(std::FILE*) override { return false; }

private:
    std::string fRecord;
    bool fUsualPrefix = false;
};

// Answers the current singleton of a standard type, which is null while the box does not exist,
// and null for every other type.
CMessageSetBase* StandardSetOfType(std::int16_t type)
{
    switch (type) {
    case kSetTypeInbox: return CInboxSet::sInbox;
    case kSetTypeOutgoing: return COutgoingSet::sOutbox;
    case kSetTypeSent: return CSentSet::sSentBox;
    case kSetTypeErrors: return CErrorSet::sErrorSet.load();
    default: return nullptr;
    }
}

bool IsStandardType(std::int16_t type)
{
    return type == kSetTypeInbox || type == kSetTypeOutgoing || type == kSetTypeSent || type == kSetTypeErrors;
}

void InitStandardSetOfType(std::int16_t type)
{
    switch (type) {
    case kSetTypeInbox: CInboxSet::Init(); break;
    case kSetTypeOutgoing: COutgoingSet::Init(); break;
    case kSetTypeSent: CSentSet::Init(); break;
    case kSetTypeErrors: CErrorSet::Init(); break;
    default: break;
    }
}

// Only forgets the singleton and does not release it. A caller that wants the object released must
// fetch the pointer first, as ReleaseStandardSets does.
void ClearStandardSetOfType(std::int16_t type)
{
    switch (type) {
    case kSetTypeInbox: CInboxSet::sInbox = nullptr; break;
    case kSetTypeOutgoing: COutgoingSet::sOutbox = nullptr; break;
    case kSetTypeSent: CSentSet::sSentBox = nullptr; break;
    case kSetTypeErrors: CErrorSet::Detach(); CErrorSet::sErrorSet = nullptr; break;
    default: break;
    }
}

}  // namespace

CMessageSetList::CMessageSetList(CPooledMemoryMgr* pool) : CVarnObjectList(pool)
{
    SetClassID(kSetListDefaultClassID);
    InstallOperations();
}

CMessageSetList::~CMessageSetList()
{
    // Closed here, while this kind's own operations still answer.
    CloseAllOpens();
    ReleaseStandardSets();
}

// Replaces an earlier maker of the same type; an empty maker removes the entry. CreateSet looks
// makers up for the folder type only, and builds the other kinds itself.
void CMessageSetList::RegisterKind(std::int16_t type, KindMaker maker)
{
    std::lock_guard<TMutex> lock(KindMakersMutex());
    if (maker)
        KindMakers()[type] = std::move(maker);
    else
        KindMakers().erase(type);
}

// ---------------------------------------------------------------------------
// Standard boxes

void CMessageSetList::InitStandardSets()
{
    // The try block sits inside the loop so that one box that cannot be made does not keep the
    // others from being made.
    for (std::int16_t type : {kSetTypeInbox, kSetTypeOutgoing, kSetTypeSent, kSetTypeErrors}) {
        try {
            InitStandardSetOfType(type);
        } catch (OSErr err) {
            DebugMessage("CMessageSetList::InitStandardSets: box " + std::to_string(type) + " not made (" + std::to_string(err) + ")");
        } catch (...) {
            DebugMessage("CMessageSetList::InitStandardSets: box " + std::to_string(type) + " not made");
        }
    }
}

void CMessageSetList::ReleaseStandardSets()
{
    for (std::int16_t type : {kSetTypeErrors, kSetTypeInbox, kSetTypeOutgoing, kSetTypeSent}) {
        CMessageSetBase* box = StandardSetOfType(type);
        // The boxes are program-wide, so a list that is going away must leave alone a box that
        // belongs to another list.
        if (box == nullptr || box->GetList() != this)
            continue;
        // Cleared before the release, so that the global pointer never refers to an object that is
        // already gone.
        ClearStandardSetOfType(type);
        ReleaseObject(box);
    }
}

void CMessageSetList::WriteStandardSet(CMessageSetBase* set, std::FILE* stream)
{
    auto* box = dynamic_cast<CMessageSet*>(set);
    if (box == nullptr)
        return;
    try {
        // The box is open only inside this block. The guard closes it before the record is
        // written, also when recounting throws.
        SMessageSetOpen open(box);
        box->RecalculateCounts();
        box->SyncObjectCount();
    } catch (...) {
        // The box is written with the counts it had.
        DebugMessage("CMessageSetList: standard box " + std::to_string(box->GetType()) + " could not be recounted");
    }
    box->Write(stream);
    UpdateForID(box->GetID());
}

// Appends the boxes to a file that CreateFile has just made. Here a box that fails is logged and
// passed over, while WriteStandard lets the error out and so ends the rewrite.
void CMessageSetList::WriteStandardSets()
{
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    if (fseeko(fFile, 0, SEEK_END) != 0)
        throw listfile::ErrnoToOSErr(errno, kWriteErr);
    for (std::int16_t type : {kSetTypeErrors, kSetTypeOutgoing, kSetTypeSent}) {
        try {
            WriteStandardSet(StandardSetOfType(type), fFile);
        } catch (...) {
            DebugMessage("CMessageSetList: standard box " + std::to_string(type) + " not written to the new file");
        }
    }
    FlushFile();
    CheckFileLength();
}

void CMessageSetList::WriteStandard(std::FILE* stream)
{
    // A failed write ends the rewrite: the copy would hold a torn record.
    for (std::int16_t type : {kSetTypeErrors, kSetTypeOutgoing, kSetTypeSent, kSetTypeInbox}) {
        WriteStandardSet(StandardSetOfType(type), stream);
        // The stream is buffered, so a full disk may show only when the data is pushed out;
        // flushing here turns that into an error while the rewrite can still be given up.
        if ((type == kSetTypeSent || type == kSetTypeInbox) && std::fflush(stream) != 0)
            throw listfile::ErrnoToOSErr(errno, kWriteErr);
    }
}

// The boxes are not items of the list, so a walk over the items would leave their file offsets
// stale after their records have moved.
void CMessageSetList::UpdateStandardFileOffsets()
{
    for (std::int16_t type : {kSetTypeErrors, kSetTypeOutgoing, kSetTypeSent, kSetTypeInbox})
        if (CMessageSetBase* box = StandardSetOfType(type))
            box->UpdateFileOffset();
}

// ---------------------------------------------------------------------------
// The file

void CMessageSetList::CreateFile()
{
    // The base has to run first: WriteStandardSets throws when there is no open file.
    CVarnObjectList::CreateFile();
    WriteStandardSets();
}

void CMessageSetList::ReadCustomHeader()
{
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    // A newer program's file is left alone: rewriting it would drop what
    // this one does not know.
    if (fFileVersion > kSetListFileVersion)
        throw OSErr(kCorruptErr);
    // The offsets before and after the line give its true length in the file, newline included.
    // UpdateHeader needs it to decide whether the line can be overwritten in place; 0 stands for
    // unknown.
    const off_t start = ftello(fFile);
    char line[kCustomHeaderMaxLength + 1];
    if (std::fgets(line, sizeof line, fFile) == nullptr)
        throw OSErr(kNilPointerErr);
    const off_t end = ftello(fFile);
    fCustomHeaderLength = start >= 0 && end > start ? std::int64_t(end - start) : 0;
    std::size_t length = std::strlen(line);
    // No newline means that the line is longer than the 512 characters the buffer takes or that
    // the file ends inside it. Either way the totals cannot be relied on.
    if (length == 0 || line[length - 1] != '\n')
        throw OSErr(kCorruptErr);
    line[--length] = 0;
    if (length > 0 && line[length - 1] == '\r')
        line[--length] = 0;

    // Files up to version 8 have no fourth word, so the third total stays 0 until
    // ConvertFromVersion has the totals computed again.
    const int words = fFileVersion <= 8 ? 3 : 4;
    std::uint32_t values[4] = {0, 0, 0, 0};
    char* pos = line;
    for (int i = 0; i < words; ++i) {
        // Every word must be closed by a tab, the last one included; whatever follows the last tab
        // is ignored.
        char* tab = std::strchr(pos, '\t');
        if (tab == nullptr)
            throw OSErr(kCorruptErr);
        *tab = 0;
        values[i] = std::uint32_t(hexstring(pos));
        pos = tab + 1;
    }
    fReservedWord = values[0];
    // The totals are written as unsigned words, and this cast restores the sign: -1 is stored as
    // FFFFFFFF and comes back as -1.
    fFirstTotal = std::int32_t(values[1]);
    fSecondTotal = std::int32_t(values[2]);
    fThirdTotal = std::int32_t(values[3]);
}

void CMessageSetList::WriteCustomHeader(std::FILE* stream)
{
    std::FILE* out = stream != nullptr ? stream : fFile;
    if (out == nullptr)
        throw OSErr(kNilPointerErr);
    // Four words of 8 digits, each with its tab, and the newline make 4 * 9 + 1 = 37 characters,
    // the length that UpdateHeader compares with. A change to the format has to change that number
    // in both places.
    PrintRecord(out, kCustomHeaderFormat, unsigned(fReservedWord), unsigned(fFirstTotal.load()),
                unsigned(fSecondTotal.load()), unsigned(fThirdTotal.load()));
    if (out == fFile)
        fCustomHeaderLength = 37;
}

void CMessageSetList::UpdateHeader()
{
    if (fFile == nullptr || !MayWriteFile())
        return;
    // The fifth line is rewritten with the header only when it has the
    // length of its new form; otherwise it would run into the first record.
    if (fCustomHeaderLength != 0 && fCustomHeaderLength != 37) {
        // A line with three such words would take 28 characters and one that ends in a carriage
        // return and newline 38, so neither can be overwritten by 37. The rewrite requested here
        // writes the line afresh.
        fCompactionRequested = true;
        return;
    }
    CVarnObjectList::UpdateHeader();
}

// The limits add up: version 6 gets both the rewrite and new totals, version 8 only the totals,
// version 9 neither.
void CMessageSetList::ConvertFromVersion(std::int32_t versionRead)
{
    if (versionRead <= 6)
        fCompactionRequested = true;
    if (versionRead <= 8)
        UpdateCounts();
}

// For a standard type the answer is the existing singleton; for other types it is a new set that
// the caller must adopt or release. The error code matters to ReadRecordLine: kCorruptErr makes it
// drop the line and read on, while kNilPointerErr ends the read.
CMessageSetBase* CMessageSetList::CreateSet(std::int16_t type)
{
    if (IsStandardType(type)) {
        CMessageSetBase* box = StandardSetOfType(type);
        if (box == nullptr)
            throw OSErr(kNilPointerErr);
        return box;
    }
    CMessageSetBase* set = nullptr;
    switch (type) {
    case kSetTypeArchive:
        set = new (this) CMessageSet(this);
        break;
    case kSetTypeSearch:
        throw OSErr(kNilPointerErr);
    case kSetTypeNZB:
        set = new (this) CNZBSet(this);
        break;
    case kSetTypeSubscription:
        set = new (this) CNewsSet(this);
        break;
    case kSetTypeFolder: {
        KindMaker maker;
        {
            // The maker is copied under the lock and called after it is released, so that a maker
            // can itself use the registry without blocking on this mutex.
            std::lock_guard<TMutex> lock(KindMakersMutex());
            auto found = KindMakers().find(type);
            if (found != KindMakers().end())
                maker = found->second;
        }
        set = maker ? maker(this) : new (this) CKeptRecordSet(this);
        if (set == nullptr)
            throw OSErr(kNilPointerErr);
        break;
    }
    default:
        throw OSErr(kCorruptErr);
    }
    set->SetType(type);
    return set;
}

void CMessageSetList::ReadChunk(char* chunk, std::size_t length, std::int64_t position)
{
    sNextSortID = kFirstUserSortID;
    char* lineBuffer = ObjectLineBuffer();
    const char* pos = chunk;
    const char* end = chunk + length;
    // A chunk may begin with the newline that ends the line before it. The offsets still count
    // from the start of the chunk: with position 1000 and such a newline, the first record is at
    // 1001.
    if (pos < end && *pos == '\n')
        ++pos;
    while (pos < end) {
        // Taken before GetLine moves pos on, because the set needs the offset where its record
        // starts in order to be patched in place later.
        const std::int64_t lineOffset = position + (pos - chunk);
        if (GetLine(pos, end, lineBuffer, kObjectLineBufferSize) == 0)
            continue;   // a blank line holds no record
        ReadRecordLine(lineBuffer, lineOffset);
    }
}

void CMessageSetList::ReadRecordLine(char* line, std::int64_t lineOffset)
{
    // The type is the third field, looked for in the first 30 characters.
    char head[kTypeSearchLength + 1];
    // The search works on a copy, since the third tab is overwritten below and Read needs the
    // whole line. With the usual widths the tabs stand at 8, 10 and 15, well within the 30
    // characters. strncpy adds no terminator to a longer line, hence the explicit one.
    std::strncpy(head, line, kTypeSearchLength);
    head[kTypeSearchLength] = 0;
    char* tab1 = std::strchr(head, '\t');
    char* tab2 = tab1 != nullptr ? std::strchr(tab1 + 1, '\t') : nullptr;
    char* tab3 = tab2 != nullptr ? std::strchr(tab2 + 1, '\t') : nullptr;
    auto skipLine = [this] {
        // Nothing could be made of the line: the rewrite drops it.
        fCompactionRequested = true;
        fDroppedRecords = true;
    };
    if (tab3 == nullptr) {
        skipLine();
        return;
    }
    *tab3 = 0;
    std::int16_t type = 0;
    CMessageSetBase* set = nullptr;
    try {
        type = std::int16_t(hexstring(tab2 + 1));
        set = CreateSet(type);
    } catch (OSErr err) {
        // Only a type that is not known costs just its line; any other error passes to the caller
        // and stops the read.
        if (err != kCorruptErr)
            throw;
        skipLine();
        return;
    }
    const bool standard = IsStandardType(type);

    bool live = false;
    try {
        std::int64_t next = 0;
        live = set->Read(line, lineOffset, next);
        // Verify runs inside the same try block, so a record that parses but fails its check is
        // treated like a damaged one.
        set->Verify();
    } catch (OSErr err) {
        if (err != kCorruptErr) {
            // A new set belongs to nobody yet and must be released before the error leaves. A
            // standard box is still held by its global pointer and stays.
            if (!standard)
                ReleaseObject(set);
            throw;
        }
        fCompactionRequested = true;
        fDroppedRecords = true;
        if (standard) {
            // A damaged box is replaced by a default one.
            ClearStandardSetOfType(type);
            ReleaseObject(set);
            try {
                InitStandardSetOfType(type);
            } catch (...) {
                DebugMessage("CMessageSetList::ReadChunk: box " + std::to_string(type) + " could not be made again");
            }
            UpdateForID(type);
        } else {
            ReleaseObject(set);
            // The dropped record still takes up space in the file until the rewrite, so it counts
            // as a deleted one.
            ++fDeletedCount;
            FileIsCorrupt();
        }
        return;
    } catch (...) {
        if (!standard)
            ReleaseObject(set);
        throw;
    }

    if (standard) {
        // The boxes return before AdoptReadObject, so their IDs have to be entered in the highest
        // ID here.
        if (set->GetID() > fHighestIDRead)
            fHighestIDRead = set->GetID();
        // The standard boxes cannot be deleted: a record that says so is
        // taken as live and written back as such.
        if (!live) {
            set->Revive();
            fCompactionRequested = true;
        }
        return;
    }
    AdoptReadObject(set, live);
}

void CMessageSetList::InternalAdd(CVarnObject* object)
{
    // A set added by the user after a failed read: the file may now be
    // rewritten (its original is kept beside it first).
    if (!fReading && fReadFailure != kNoErr)
        fUserChangedAfterFailure = true;
    CVarnObjectList::InternalAdd(object);
}

// ---------------------------------------------------------------------------
// Committing

void CMessageSetList::KeepCopyBeforeDroppingRecords()
{
    // One copy is enough: once its path is set, later rewrites do not make another that would no
    // longer show the original damage.
    if (!fDroppedRecords || !fDroppedRecordsCopy.empty() || fURL.empty())
        return;
    fDroppedRecordsCopy = KeepDamagedCopy();
    LogDamagedCopy(kSetListCorruptCode, fDroppedRecordsCopy);
}

void CMessageSetList::CompactFile()
{
    if (!MayWriteFile())
        return;
    try {
        // This must come before the rewrite, which removes the dropped records for good. When no
        // copy can be made, the rewrite is given up.
        KeepCopyBeforeDroppingRecords();
    } catch (OSErr) {
        return;   // logged; the file stays as it is
    }
    // The flag for dropped records is cleared only when the base has also cleared the request; a
    // request that still stands means the records may still be in the file.
    CVarnObjectList::CompactFile();
    if (!fCompactionRequested)
        fDroppedRecords = false;
}

void CMessageSetList::CommitChanges(bool force)
{
    // Read/write mutex first, commit mutex second: the order of locks that the rest of the list
    // follows. CommitChangesNoMutex takes neither at its start.
    SWriteLock rw(getReadWriteMutex());
    SMutexLock lock(getCommitMutex());
    CommitChangesNoMutex(force);
}

void CMessageSetList::CommitChangesNoMutex(bool force)
{
    if (!MayWriteFile())
        return;
    // Without pending changes or a requested rewrite nothing is written, even when force is set.
    if (GetPendingChanges() == 0 && !fCompactionRequested)
        return;
    // The limit itself is still allowed: 25 deleted records leave the file to be patched in place,
    // and the 26th brings the rewrite.
    if (force || fCompactionRequested || fDeletedCount > kSetListDeletedRecordLimit) {
        CompactFile();
        return;
    }
    CommitCounts();
}

void CMessageSetList::CommitCounts()
{
    RewriteDirtyRecords(&CMessageSetBase::WriteCounts);
}

void CMessageSetList::CommitSortIDs()
{
    RewriteDirtyRecords(&CMessageSetBase::WriteSort);
}

void CMessageSetList::RewriteDirtyRecords(bool (CMessageSetBase::*rewrite)(std::FILE*))
{
    // CommitChanges already holds this lock when it arrives here through CommitCounts, so the
    // mutex must let the thread that owns it enter again.
    SWriteLock rw(getReadWriteMutex());
    if (fFile == nullptr)
        throw OSErr(kNilPointerErr);
    if (!MayWriteFile())
        return;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        // The list counts from 1. The unchecked cast relies on every member being a
        // CMessageSetBase, so nothing else may be added to this list.
        auto* set = static_cast<CMessageSetBase*>((*this)[i]);
        // A call through a pointer to a virtual member still reaches the override, so a kept
        // record answers with its own WriteSort, which writes nothing.
        if (set->IsDirty())
            (set->*rewrite)(fFile);
    }
    // The standard boxes are records of the file without being items of
    // the list.
    for (std::int16_t type : {kSetTypeErrors, kSetTypeOutgoing, kSetTypeSent, kSetTypeInbox}) {
        CMessageSetBase* box = StandardSetOfType(type);
        if (box != nullptr && box->GetList() == this && box->IsDirty())
            (box->*rewrite)(fFile);
    }
    FlushFile();
    // Reset last, so that an error thrown on the way leaves the changes pending for the next
    // commit.
    fPendingChanges = 0;
}

// ---------------------------------------------------------------------------
// Totals

std::int32_t CMessageSetList::UpdateCounts()
{
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t third = 0;
    std::int32_t marked = 0;
    std::int32_t badge = 0;
    {
        // The sums are built in local variables under the shared lock and stored only at the end,
        // so a reader of the totals never sees a sum that is still growing.
        SReadLock rw(getReadWriteMutex());
        for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
            // Kept records and other kinds not derived from CMessageSet have no counts and drop
            // out here.
            auto* set = dynamic_cast<CMessageSet*>((*this)[i]);
            if (set == nullptr)
                continue;
            const std::int16_t type = set->GetType();
            if (type != kSetTypeArchive && type != kSetTypeSubscription && type != kSetTypeNZB)
                continue;
            std::int32_t setFirst = 0;
            std::int32_t setSecond = 0;
            set->GetNewCount(setFirst, setSecond);
            const std::int32_t setMarked = set->GetMarked();
            const std::int32_t setThird = set->GetIgnored();
            // Added before the display setting is looked at, so marked messages count for all
            // three kinds. An NZB set adds nothing else: neither branch below applies to it.
            marked += setMarked;
            bool addCounts = false;
            std::int32_t setBadge = 0;
            if (type == kSetTypeArchive) {
                addCounts = true;
                // An archive's third count goes into the third total but not into the badge.
                setBadge = setFirst + setSecond;
            } else if (type == kSetTypeSubscription) {
                std::int16_t display = 0;
                // A subscription without the property is treated as display type 0.
                if (!set->getValue(kPropCountDisplayType, 'shor', &display, sizeof display))
                    display = 0;
                // With counts 5, 2 and 3, type 0 adds 10 to the badge, type 3 adds 7 and type 4
                // adds 3. All three add the full counts to the totals; any other value leaves the
                // subscription out of both.
                switch (display) {
                case 0: addCounts = true; setBadge = setFirst + setSecond + setThird; break;
                case 3: addCounts = true; setBadge = setFirst + setSecond; break;
                case 4: addCounts = true; setBadge = setThird; break;
                default: break;
                }
            }
            if (addCounts) {
                first += setFirst;
                second += setSecond;
                third += setThird;
                badge += setBadge;
            }
        }
    }
    fFirstTotal = first;
    fSecondTotal = second;
    fThirdTotal = third;
    fMarkedTotal = marked;
    fBadgeTotal = badge;
    return badge;
}

// Takes no lock: it answers the values stored by the last UpdateCounts or read from the file
// header, and does not recount.
void CMessageSetList::GetCounts(std::int32_t& marked, std::int32_t& first, std::int32_t& second) const
{
    marked = fMarkedTotal.load();
    first = fFirstTotal.load();
    second = fSecondTotal.load();
}

// ---------------------------------------------------------------------------
// Interface hooks

void CMessageSetList::DataChanged()
{
    doNotify(3, false);
}

void CMessageSetList::DataChangedNoCommit()
{
    doNotify(4, false);
}


}  // namespace varn
