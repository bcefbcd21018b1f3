#include "sets/CNZBSet.h"

#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TThread.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"
#include "sets/CMessageSetList.h"
#include "sets/NZBNames.h"
#include "sets/SetDownloadSpreader.h"
#include "store/CAccountObject.h"
#include "store/CPreferenceObjectList.h"
#include "store/CReferenceObjectList.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "store/RecordFields.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace varn {

namespace {

constexpr int kStatusList = 6214;
constexpr std::int32_t kPrefAutoDeleteNZB = 3418;
constexpr std::int32_t kPrefDeleteNZBType = 3415;
// The file could not be deleted because it is busy.
constexpr int kDeleteTries = 3;

// Widths of fields 1-16 of the record, each followed by its TAB.
constexpr int kNZBCountFieldWidths[] = {8, 1, 4, 4, 8, 8, 8, 8, 8, 8, 8, 16, 16, 1, 1, 1};

bool HasNZBFixedWidths(const char* line)
{
    const char* pos = line;
    for (int width : kNZBCountFieldWidths) {
        for (int i = 0; i < width; ++i)
            if (pos[i] == 0 || pos[i] == '\t')
                return false;
        if (pos[width] != '\t')
            return false;
        pos += width + 1;
    }
    return true;
}

std::int16_t ReadShortPreference(std::int32_t number)
{
    std::int16_t value = 0;
    if (!CPreferenceObjectList::GetValue(std::uint32_t(number), 'shor', &value))
        return 0;
    return value;
}

}  // namespace

CNZBSet::CNZBSet(CVarnObjectList* list) : CMessageSet(list)
{
    fClassID = kNZBSetClassID;
    InitList();
}

CNZBSet::~CNZBSet()
{
    StopRelentlessTimer();
    StopNotifyTimer();
    delete fAccounts;
    fAccounts = nullptr;
}

void CNZBSet::DeallocateMembers()
{
    StopRelentlessTimer();
    StopNotifyTimer();
    fDownloadHold.Release(*this);
    DeleteList();
    CMessageSet::DeallocateMembers();
}

// ---------------------------------------------------------------------------
// Record

bool CNZBSet::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    const std::int32_t version = fList->GetFileVersion() > 0 ? fList->GetFileVersion() : kSetListFileVersion;
    const bool fixedWidths = version >= 4 && HasNZBFixedWidths(text);
    const std::size_t lineLength = std::strlen(text);
    RecordParser parser(text, false);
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
    if (version >= 4) {
        fQueuedBytes = parser.Hex64();
        fCompleteBytes = parser.Hex64();
    }
    auto flag = [&parser]() {
        const char* field = parser.Text();
        return field[0] == '1' && field[1] == 0;
    };
    fPaused = flag();
    fActive = flag();
    fThreadWindowShown = flag();
    fFileBaseName = parser.Text();
    fName = parser.Text();
    if (version >= 3)
        fNZBPath = SanitizedUTF8(parser.Text(), kNZBPathMaxBytes);
    fCountDisplayType = parser.Hex16();
    const std::int16_t storedCount = parser.Hex16();
    if (fType == 0)
        SetType(type);
    fFixedWidthRecord = fixedWidths;

    // The account references take the rest of the line.
    InitList();
    char* rest = parser.Position();
    const std::int64_t restOffset = offset + (rest - text);
    std::size_t restLength = std::strlen(rest);
    // The line may or may not still carry its line end.
    if (restLength > 0 && (rest[restLength - 1] == '\n' || rest[restLength - 1] == '\r'))
        --restLength;
    if (restLength > 0) {
        std::string references(rest, restLength);
        try {
            fAccounts->ReadChunk(references.data(), references.size(), restOffset);
        } catch (...) {
            // Damaged references are left out; the count is corrected below.
        }
    }
    fAccountCount = std::int16_t(fAccounts->GetCount());
    if (fAccountCount != storedCount)
        fList->RequestCompaction();
    fFileOffset = offset;
    next = offset + std::int64_t(lineLength) + 1;
    return fState == kObjectLive;
}

void CNZBSet::PrintNZBCountFields(std::FILE* stream) const
{
    PrintSortFields(stream);
    PrintRecord(stream, "%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%016lX\t%016lX\t%c\t%c\t%c\t", unsigned(fHeaderCount),
                unsigned(fFirstCount), unsigned(fSecondCount), unsigned(fMarkedCount), unsigned(fThirdCount),
                unsigned(fLastUpdate), static_cast<unsigned long>(fQueuedBytes),
                static_cast<unsigned long>(fCompleteBytes), fPaused ? '1' : '0', fActive ? '1' : '0',
                fThreadWindowShown ? '1' : '0');
}

bool CNZBSet::Write(std::FILE* stream)
{
    if (IsDeleted())
        return false;
    if (fAccounts == nullptr)
        throw OSErr(kNilPointerErr);
    DoubleCheckFilename();
    if (!BeginWrite(stream))
        return false;
    PrintNZBCountFields(stream);
    PrintTextField(stream, fFileBaseName.c_str());
    PrintTextField(stream, fName.c_str());
    PrintTextField(stream, fNZBPath.c_str());
    fAccountCount = std::int16_t(fAccounts->GetCount());
    PrintRecord(stream, "%04X\t%04X\t", unsigned(std::uint16_t(fCountDisplayType)), unsigned(std::uint16_t(fAccountCount)));
    fAccounts->WriteObjects(stream);
    EndWrite(stream);
    NoteFixedWidthsWritten();
    return true;
}

std::int64_t CNZBSet::UpdateFileOffset()
{
    const std::int64_t offset = CMessageSet::UpdateFileOffset();
    if (fAccounts != nullptr)
        fAccounts->UpdateFileOffsets();
    return offset;
}

bool CNZBSet::WriteCounts(std::FILE* stream)
{
    if (IsDeleted() || fFileOffset == 0 || stream == nullptr)
        return false;
    if (!fFixedWidthRecord) {
        if (fList != nullptr)
            fList->RequestCompaction();
        return false;
    }
    if (fseeko(stream, off_t(fFileOffset), SEEK_SET) != 0)
        return false;
    PrintNZBCountFields(stream);
    ClearDirty();
    return true;
}

bool CNZBSet::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    std::optional<bool> answer;
    switch (key) {
    case kPropCountDisplayType: answer = GetTyped<std::int16_t>('shor', type, fCountDisplayType, value, size); break;
    case kPropExpiryDays: answer = GetTyped<std::int16_t>('shor', type, -1, value, size); break;
    case kPropRunningJobs: answer = GetTyped<std::int16_t>('shor', type, fRunningJobs.load(), value, size); break;
    case kPropAccountCount: answer = GetTyped<std::int16_t>('shor', type, fAccountCount, value, size); break;
    case kPropDownloadedFiles: answer = GetTyped<std::int32_t>('long', type, fDownloadedFiles, value, size); break;
    default: break;
    }
    if (answer)
        return *answer;
    return CMessageSet::getValue(key, type, value, size);
}

bool CNZBSet::setValue(PropertyKey key, TypeCode type, const void* value)
{
    auto setShort = [&](std::int16_t& field) {
        if (type != 'shor' || value == nullptr)
            return false;
        std::memcpy(&field, value, sizeof field);
        SetDirty();
        return true;
    };
    switch (key) {
    case kPropCountDisplayType: return setShort(fCountDisplayType);
    case kPropAccountCount: return setShort(fAccountCount);
    case kPropRunningJobs: {
        std::int16_t jobs = 0;
        if (!setShort(jobs))
            return false;
        fRunningJobs.store(std::max<std::int16_t>(jobs, 0));
        return true;
    }
    case kPropPaused: {
        if (type != 'bool' || value == nullptr)
            return false;
        fPaused = *static_cast<const bool*>(value);
        SetDirty();
        if (fPaused)
            fRemaining.Reset();
        return true;
    }
    default: return CMessageSet::setValue(key, type, value);
    }
}

void CNZBSet::SetOrigNZBFile(const std::filesystem::path& file)
{
    fNZBPath = SanitizedUTF8(file.string(), kNZBPathMaxBytes);
    SetDirty();
}

void CNZBSet::AboutToBeDeleted()
{
    StopRelentlessTimer();
    StopNotifyTimer();
    try {
        GetHeaderSettings();
        const bool autoDelete = GetHeaderSettings().PreferenceSwitch(kPrefAutoDeleteNZB);
        if (autoDelete && ReadShortPreference(kPrefDeleteNZBType) == 2 && !fNZBPath.empty())
            DeleteNZBFile();
    } catch (...) {
        LogCurrentException("Deleting the NZB file of a deleted set failed", fNZBPath.c_str(), GetID());
    }
    CMessageSet::AboutToBeDeleted();
}

void CNZBSet::DeleteNZBFile()
{
    for (int attempt = 1; attempt <= kDeleteTries; ++attempt) {
        if (::unlink(fNZBPath.c_str()) == 0 || errno == ENOENT)
            return;
        if (errno != EBUSY && errno != ETXTBSY)
            break;
    }
    DebugMessage("CNZBSet: the NZB file " + fNZBPath + " could not be deleted: " + std::strerror(errno));
}

// ---------------------------------------------------------------------------
// Accounts

void CNZBSet::InitList()
{
    DeleteList();
    fAccounts = new CAccountIDObjectList(fList);
    fAccounts->SetOwner(this);
}

void CNZBSet::DeleteList()
{
    delete fAccounts;
    fAccounts = nullptr;
}

void CNZBSet::AddAccount(CAccountObject* account, bool write)
{
    if (fAccounts == nullptr)
        throw OSErr(kNilPointerErr);
    if (account == nullptr)
        return;
    fAccounts->BeginAddingObjects();
    try {
        auto* reference = new (fAccounts) CAccountIDObject(fAccounts);
        reference->SetAccountID(account->GetID());
        if (write)
            fAccounts->AddObject(reference);
        else
            fAccounts->AddObjectNoWrite(reference);
    } catch (...) {
        fAccounts->EndAddingObjects();
        throw;
    }
    fAccounts->EndAddingObjects();
    ++fAccountCount;
    SetDirty();
}

void CNZBSet::AddAllAccounts()
{
    try {
        CAccountObjectList* accounts = CAccountObject::GetAccountList();
        if (accounts == nullptr)
            return;
        for (ArrayIndexT i = 1; i <= accounts->GetCount(); ++i) {
            auto* account = dynamic_cast<CAccountObject*>((*accounts)[i]);
            if (account != nullptr && account->IsNewsAccount())
                AddAccount(account, false);
        }
    } catch (...) {
        LogCurrentException("Adding the news accounts to an NZB set failed", "", GetID());
    }
}

void CNZBSet::SyncAccounts()
{
    try {
        InitList();
        fAccountCount = 0;
        AddAllAccounts();
        SetDirty();
    } catch (...) {
        LogCurrentException("Resynchronising the accounts of an NZB set failed", "", GetID());
    }
}

void CNZBSet::SyncAllAccounts(CMessageSetList* list)
{
    if (list == nullptr)
        return;
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
        if (auto* set = dynamic_cast<CNZBSet*>((*list)[i]))
            set->SyncAccounts();
}

std::int32_t CNZBSet::GetAccountCount() const
{
    return fAccounts != nullptr ? std::int32_t(fAccounts->GetCount()) : 0;
}

namespace {

CAccountObject* AccountOfReference(CAccountIDObjectList* list, ArrayIndexT index)
{
    auto* reference = dynamic_cast<CAccountIDObject*>((*list)[index]);
    if (reference == nullptr)
        return nullptr;
    reference->InvalidatePointer();
    try {
        if (!reference->ResolveID())
            return nullptr;
    } catch (OSErr) {
        return nullptr;
    }
    return dynamic_cast<CAccountObject*>(reference->GetAccount());
}

bool AccountFlag(CAccountObject* account, PropertyKey key)
{
    bool value = false;
    return account->getValue(key, 'bool', &value, sizeof value) && value;
}

}  // namespace

bool CNZBSet::IsActiveAccount(CAccountObject* account)
{
    return account != nullptr && AccountFlag(account, kPropAccountDownloads);
}

bool CNZBSet::IsUsableAccount(CAccountObject* account)
{
    return IsActiveAccount(account) && !AccountFlag(account, kPropAccountUsageThird) &&
           !AccountFlag(account, kPropAccountUsageSecond);
}

std::int16_t CNZBSet::AccountShort(CAccountObject* account, PropertyKey key)
{
    std::int16_t value = 0;
    if (account == nullptr || !account->getValue(key, 'shor', &value, sizeof value))
        return 0;
    return std::min<std::int16_t>(value, 100);
}

CAccountObject* CNZBSet::GetFirstAccount()
{
    if (fAccounts == nullptr)
        throw OSErr(kNilPointerErr);
    if (fAccounts->GetCount() > 0)
        if (CAccountObject* account = AccountOfReference(fAccounts, 1))
            return account;
    try {
        SyncAllAccounts(dynamic_cast<CMessageSetList*>(fList));
        if (fList == nullptr || dynamic_cast<CMessageSetList*>(fList) == nullptr)
            SyncAccounts();
    } catch (...) {
        LogCurrentException("Resynchronising the accounts of the NZB sets failed", "", GetID());
    }
    if (fAccounts == nullptr || fAccounts->GetCount() == 0)
        return nullptr;
    return AccountOfReference(fAccounts, 1);
}

CAccountObject* CNZBSet::GetFirstNormalAccount()
{
    if (fAccounts == nullptr)
        return nullptr;
    for (ArrayIndexT i = 1; i <= fAccounts->GetCount(); ++i) {
        CAccountObject* account = AccountOfReference(fAccounts, i);
        if (IsUsableAccount(account))
            return account;
    }
    return nullptr;
}

CAccountObject* CNZBSet::GetNextAccount(CAccountObject* current, CAccountObject* stop)
{
    if (current == nullptr || fAccounts == nullptr || fAccounts->GetCount() < 2)
        return nullptr;
    const ArrayIndexT count = fAccounts->GetCount();
    ArrayIndexT currentIndex = 0;
    for (ArrayIndexT i = 1; i <= count; ++i) {
        auto* reference = dynamic_cast<CAccountIDObject*>((*fAccounts)[i]);
        if (reference != nullptr && reference->GetReferencedID() == current->GetID()) {
            currentIndex = i;
            break;
        }
    }
    CAccountObject* result = nullptr;
    if (currentIndex != 0) {
        for (ArrayIndexT i = currentIndex + 1; i <= count && result == nullptr; ++i) {
            CAccountObject* account = AccountOfReference(fAccounts, i);
            if (IsActiveAccount(account) && !AccountFlag(account, kPropAccountUsageThird))
                result = account;
        }
    }
    if (result == nullptr && stop != nullptr && (currentIndex == count || currentIndex == 0))
        result = AccountOfReference(fAccounts, 1);
    if (result != nullptr && result == stop)
        return nullptr;
    return result;
}

std::vector<CAccountObject*> CNZBSet::GetDownloadServers() const
{
    std::vector<CAccountObject*> normal;
    std::vector<CAccountObject*> fill;
    if (fAccounts == nullptr)
        return normal;
    for (ArrayIndexT i = 1; i <= fAccounts->GetCount(); ++i) {
        CAccountObject* account = AccountOfReference(fAccounts, i);
        if (!IsActiveAccount(account) || AccountFlag(account, kPropAccountUsageThird))
            continue;
        if (std::find(normal.begin(), normal.end(), account) != normal.end() ||
            std::find(fill.begin(), fill.end(), account) != fill.end())
            continue;
        (AccountFlag(account, kPropAccountUsageSecond) ? fill : normal).push_back(account);
    }
    normal.insert(normal.end(), fill.begin(), fill.end());
    return normal;
}

// ---------------------------------------------------------------------------
// Counts and texts

void CNZBSet::SetSizes(std::int64_t queued, std::int64_t complete)
{
    if (fQueuedBytes != queued || fCompleteBytes != complete)
        SetDirty();
    fQueuedBytes = queued;
    fCompleteBytes = complete;
}

void CNZBSet::FillCounts()
{
    CArticleHeaderList* list = fHeaderList.get();
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t third = 0;
    std::int32_t fourth = 0;
    list->GetAllCounts(first, second, third, fourth);
    std::int32_t queued = 0;
    std::int32_t downloaded = 0;
    std::int32_t failed = 0;
    std::int64_t toGo = 0;
    std::int64_t done = 0;
    list->GetDownloadCounts(queued, downloaded, failed, toGo, done);
    SetCount(fFirstCount, 0);
    SetCount(fSecondCount, second);
    SetCount(fThirdCount, third);
    SetCount(fMarkedCount, queued);
    SetCount(fFailedCount, failed);
    fDownloadedFiles = downloaded;
    SetSizes(std::max<std::int64_t>(toGo, 0), std::max<std::int64_t>(done, 0));
    SetDirty();
}

void CNZBSet::InitializeCounts()
{
    CArticleHeaderList* list = fHeaderList.get();
    if (list == nullptr || !list->IsOpen() || list->IsOpening())
        return;
    SMessageSetOpen open(this);
    FillCounts();
}

void CNZBSet::RecalculateCounts_TS()
{
    InitializeCounts();
}

std::string CNZBSet::SizeText(std::int64_t v)
{
    char text[64];
    if (v > 1073741824)
        std::snprintf(text, sizeof text, "%.2f GB", double(v) / 1073741824.0);
    else if (v > 104857600)
        std::snprintf(text, sizeof text, "%d MB", int(v / 1048576));
    else if (v <= 1048576)
        std::snprintf(text, sizeof text, "%d KB", int(v / 1024));
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(v) / 1048576.0);
    return text;
}

std::int16_t CNZBSet::GetStatus()
{
    if (fRunningJobs.load() > 0 && CurrentDownloadEngine().ConnectionRunning())
        return 4;
    // A set that lacks files it was asked for is failed, not complete.
    if (fFailedCount > 0 && fMarkedCount == 0)
        return kStatusFailed;
    if (fSecondCount > 0 && fMarkedCount == 0)
        return 7;
    if (fMarkedCount <= 0)
        return 1;
    return 0;
}

std::string CNZBSet::GetStatusString()
{
    const std::int32_t files = std::int32_t(fHeaderCount);
    const std::int32_t complete = fSecondCount;
    const std::int32_t queued = fMarkedCount;
    const std::string completeSize = SizeText(std::max<std::int64_t>(fCompleteBytes, 1024));
    const std::string queuedSize = SizeText(std::max<std::int64_t>(fQueuedBytes, 1024));
    const std::int32_t failed = fFailedCount;
    std::string text;
    if (files > 0 && complete == files && failed == 0)
        text = FormatText(GetLocalizedCText(kStatusList, 13), {files, completeSize});
    else if (queued < 1 && complete < 1)
        text = FormatText(GetLocalizedCText(kStatusList, 9), {files});
    else if (queued < 1)
        text = FormatText(GetLocalizedCText(kStatusList, 12), {files, complete, completeSize});
    else if (complete > 0)
        text = FormatText(GetLocalizedCText(kStatusList, 10), {files, queued, queuedSize, complete, completeSize});
    else
        text = FormatText(GetLocalizedCText(kStatusList, 11), {files, queued, queuedSize});
    // Files that failed are named after the counts; a set with any is never
    // "All Complete".
    if (failed > 0)
        text += FormatText(GetLocalizedCText(kStatusList, 48), {failed});
    return SanitizedUTF8(text, 255);
}

void CNZBSet::GetStatusProgress(std::int32_t& progress, bool& show, bool& animate)
{
    animate = !fPaused && fRunningJobs.load() > 0 && CurrentDownloadEngine().ConnectionRunning();
    show = !(fCompleteBytes == 0 && !animate);
    if (fCompleteBytes == 0)
        progress = 0;
    else if (fQueuedBytes == 0)
        progress = 500;
    else
        progress = std::int32_t(500 * fCompleteBytes / (fCompleteBytes + fQueuedBytes));
}

std::string CNZBSet::GetRemainingString(bool flag)
{
    return fRemaining.GetString(flag);
}

void CNZBSet::ResetRemaining()
{
    fRemaining.Reset();
}

std::string CNZBSet::GetBadgeString()
{
    if (fMarkedCount < 1)
        return {};
    return SizeText(fQueuedBytes == 0 ? 1024 : fQueuedBytes);
}

std::int64_t CNZBSet::GetBadgedQueued()
{
    if (fMarkedCount <= 0)
        return 0;
    return fQueuedBytes == 0 ? 1024 : fQueuedBytes;
}

}  // namespace varn
