#include "rules/CFilterObject.h"

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderMessageSet.h"
#include "platform/NotificationCenter.h"
#include "rules/FilterKeyMatcher.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "store/RecordFields.h"
#include "store/RuleClock.h"
#include "store/RuleStrings.h"
#include "store/StoreStartUp.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace varn {

namespace {

// Scope texts of string list 6106: every news header, every header.
constexpr int kScopeTextList = 6106;
constexpr int kScopeTextAllNews = 9;
constexpr int kScopeTextAll = 10;

}  // namespace

// ---------------------------------------------------------------------------
// Construction and lists

CFilterObject::CFilterObject(CVarnObjectList* list) : CRuleBaseObject(list, kFilterClassID, kScopeAll)
{
    fScopeText = GetLocalizedCText(kScopeTextList, kScopeTextAll).c_str();
    InitMatchList();
}

bool CFilterObject::SetScope(std::int16_t scope)
{
    CVarnObjectList* host = HostList();
    if (scope < kScopeAllMail || scope > kScopeAll) {
        DebugMessage("CFilterObject::SetScope: Bad scope");
        return false;
    }
    SWriteLock lock(host->getReadWriteMutex());
    fScope = scope;
    if ((scope == kScopeMailAccounts || scope == kScopeNewsAccounts) && fAccounts == nullptr) {
        fAccounts = new CAccountIDObjectList(host);
        fAccounts->SetOwner(this);
    } else if (scope == kScopeMessageSets && fSets == nullptr) {
        fSets = new CMessageSetIDObjectList(host);
        fSets->SetOwner(this);
    }
    return true;
}

void CFilterObject::DeleteList()
{
    SWriteLock lock(fList->getReadWriteMutex());
    if (fSets != nullptr) {
        delete fSets;
        fSets = nullptr;
    } else if (fAccounts != nullptr) {
        delete fAccounts;
        fAccounts = nullptr;
    }
}

void CFilterObject::DeallocateMembers()
{
    delete fSets;
    fSets = nullptr;
    delete fAccounts;
    fAccounts = nullptr;
    fOldText = CString();
    fFallbackName = CString();
    fScopeText = CString();
    fSaveFolderPath = std::string();
    fSaveFolder = std::filesystem::path();
    CRuleBaseObject::DeallocateMembers();
}

void CFilterObject::AddMatchObject(CFilterMatchObject* match, bool write)
{
    SWriteLock lock(fList->getReadWriteMutex());
    AddEmbeddedEntry(fMatches, match);
    if (write && match != nullptr)
        NoteFieldChange();
}

void CFilterObject::AddMessageSet(CMessageSetIDObject* reference, bool write)
{
    SWriteLock lock(fList->getReadWriteMutex());
    AddEmbeddedEntry(fSets, reference);
    if (write && reference != nullptr)
        NoteFieldChange();
}

void CFilterObject::AddAccount(CAccountIDObject* reference, bool write)
{
    SWriteLock lock(fList->getReadWriteMutex());
    AddEmbeddedEntry(fAccounts, reference);
    if (write && reference != nullptr)
        NoteFieldChange();
}

bool CFilterObject::HasMessageSetInList(const CVarnObject* set) const
{
    if (set == nullptr || fScope != kScopeMessageSets)
        return false;
    if (fSets == nullptr)
        throw OSErr(kNilPointerErr);
    return fSets->HasMessageSetInList(set);
}

bool CFilterObject::ReferencesMessageSetID(std::int32_t setID) const
{
    if (fSets == nullptr || setID == 0)
        return false;
    for (ArrayIndexT i = 1; i <= fSets->GetCount(); ++i) {
        auto* reference = dynamic_cast<CReferenceObject*>((*fSets)[i]);
        if (reference != nullptr && reference->GetReferencedID() == setID)
            return true;
    }
    return false;
}

bool CFilterObject::ReferencesAccountID(std::int32_t accountID) const
{
    if (fAccounts == nullptr || accountID == 0)
        return false;
    for (ArrayIndexT i = 1; i <= fAccounts->GetCount(); ++i) {
        auto* reference = dynamic_cast<CReferenceObject*>((*fAccounts)[i]);
        if (reference != nullptr && reference->GetReferencedID() == accountID)
            return true;
    }
    return false;
}

void CFilterObject::InvalidatePointers()
{
    if (fSets != nullptr)
        fSets->InvalidatePointers();
    else if (fAccounts != nullptr)
        fAccounts->InvalidatePointers();
}

void CFilterObject::GetPointers()
{
    if (fSets != nullptr)
        fSets->GetPointers(false);
    else if (fAccounts != nullptr)
        fAccounts->GetPointers(false);
}

// ---------------------------------------------------------------------------
// Records

bool CFilterObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    const std::int32_t version = HostList()->GetFileVersion();
    const std::size_t lineLength = std::strlen(text);
    RecordParser parser(text, false);

    fID = parser.Hex32();
    if (version >= 5)
        fReservedWord = std::uint32_t(parser.Hex32());
    fState = parser.State();
    fSortID = parser.Hex16();
    fExpiryDate = std::uint32_t(parser.Hex32());
    fReservedValue = parser.Hex32();
    fExpiryDays = parser.Hex16();
    ReadFlagFields(parser);
    if (version >= 3) {
        fName = parser.Text();
        fMarkRead = ReadFlag(parser);
    }
    if (version >= 4) {
        fChangeScore = ReadFlag(parser);
        fScoreOperation = parser.Hex16();
        fScoreAmount = parser.Hex16();
    }
    if (version >= 5) {
        fNotify = ReadFlag(parser);
        fColorize = ReadFlag(parser);
        fColorKind = parser.Hex16();
        fColorPlace = parser.Hex16();
        fColor = parser.Hex32();
    }
    fHeaderAction = parser.Hex16();
    fDownloadAction = parser.Hex16();
    fLabel = parser.Hex16();
    fKind = parser.Hex16();
    const std::int16_t scope = parser.Hex16();
    if (scope < kScopeAllMail || scope > kScopeAll)
        throw OSErr(kCorruptErr);
    fReservedShort = parser.Hex16();
    fExpiry = std::uint32_t(parser.Hex32());
    fMatchCount = parser.Hex16();
    fArchiveSet = parser.Hex32();
    ReadTextFields(parser, version >= 2);
    SetScope(scope);

    char* rest = ReadCriteria(parser.Position(), text, offset);
    CReferenceObjectList* references = nullptr;
    if (fScope == kScopeMailAccounts || fScope == kScopeNewsAccounts)
        references = fAccounts;
    else if (fScope == kScopeMessageSets)
        references = fSets;
    if (references != nullptr) {
        // Damaged reference records are left out; the ones before stay.
        try {
            references->ReadChunk(rest, std::strlen(rest), offset + (rest - text));
        } catch (...) {
            // Damaged reference records are left out; the ones before stay.
        }
    } else if (*rest != 0) {
        // Only the line end may follow.
        throw OSErr(kCorruptErr);
    }

    fFileOffset = offset;
    next = offset + std::int64_t(lineLength) + 1;
    fFieldsChanged = false;
    if (fState != kObjectLive)
        return false;
    ResolveSaveFolder();
    return true;
}

bool CFilterObject::Write(std::FILE* stream)
{
    if (fMatches == nullptr)
        throw OSErr(kNilPointerErr);
    if (!BeginWrite(stream))
        return false;
    fMatchCount = std::int16_t(fMatches->GetCount());
    PrintRecord(stream, "%08X\t%08X\t%c\t%04X\t%08X\t%08X\t%04X\t%c\t%c\t%c\t%c\t", unsigned(fID),
                unsigned(fReservedWord), char('0' + fState), Hex16(fSortID), unsigned(fExpiryDate),
                unsigned(fReservedValue), Hex16(fExpiryDays), FlagChar(fEnabled), FlagChar(fHeaderRule),
                FlagChar(fMatchAny), FlagChar(fStop));
    PrintTextField(stream, fName.c_str());
    PrintRecord(stream,
                "%c\t%c\t%04X\t%04X\t%c\t%c\t%04X\t%04X\t%08X\t%04X\t%04X\t%04X\t%04X\t%04X\t%04X\t%08X\t%04X\t%08X\t",
                FlagChar(fMarkRead), FlagChar(fChangeScore), Hex16(fScoreOperation), Hex16(fScoreAmount),
                FlagChar(fNotify), FlagChar(fColorize), Hex16(fColorKind), Hex16(fColorPlace), unsigned(fColor),
                Hex16(fHeaderAction), Hex16(fDownloadAction), Hex16(fLabel), Hex16(fKind), Hex16(fScope),
                Hex16(fReservedShort), unsigned(fExpiry), Hex16(fMatchCount), unsigned(fArchiveSet));
    WriteTextFieldsAndCriteria(stream);
    if (fScope == kScopeMailAccounts || fScope == kScopeNewsAccounts) {
        if (fAccounts != nullptr)
            fAccounts->WriteObjects(stream);
    } else if (fScope == kScopeMessageSets && fSets != nullptr) {
        fSets->WriteObjects(stream);
    }
    EndWrite(stream);
    fFieldsChanged = false;
    return true;
}

bool CFilterObject::WriteState(std::FILE* stream)
{
    if (!SeekToRecord(stream))
        return false;
    PrintRecord(stream, "%08X\t%08X\t%c\t", unsigned(fID), unsigned(fReservedWord), char('0' + fState));
    ClearDirty();
    return true;
}

bool CFilterObject::WriteSort(std::FILE* stream)
{
    if (fState != kObjectLive || !SeekToRecord(stream))
        return false;
    PrintRecord(stream, "%08X\t%08X\t%c\t%04X\t", unsigned(fID), unsigned(fReservedWord), char('0' + fState),
                Hex16(fSortID));
    // Other changes still wait for the next full write.
    if (!fFieldsChanged)
        ClearDirty();
    return true;
}

std::int64_t CFilterObject::UpdateFileOffset()
{
    const std::int64_t pending = CRuleBaseObject::UpdateFileOffset();
    if (fSets != nullptr)
        fSets->UpdateFileOffsets();
    if (fAccounts != nullptr)
        fAccounts->UpdateFileOffsets();
    return pending;
}

void CFilterObject::ResolveSaveFolder()
{
    fSaveFolder.clear();
    fSaveFolderValid = false;
    if (fSaveFolderPath.empty())
        return;
    fSaveFolder = std::filesystem::path(fSaveFolderPath);
    struct stat info {};
    fSaveFolderValid = ::stat(fSaveFolder.c_str(), &info) == 0;
}

void CFilterObject::SetSaveFolderPath(std::string_view path)
{
    SWriteLock lock(fList->getReadWriteMutex());
    std::string clean = WithoutRecordBreaks(path);
    clean.resize(Utf8CutLength(clean.data(), clean.size(), kMaxSaveFolderPath));
    fSaveFolderPath = std::move(clean);
    ResolveSaveFolder();
    NoteFieldChange();
}

void CFilterObject::NoteFieldChange()
{
    fFieldsChanged = true;
    SetDirty();
}

std::uint8_t CFilterObject::GetColorMask() const
{
    static const std::uint8_t kBackground[3] = {0x01, 0x04, 0x10};
    static const std::uint8_t kText[3] = {0x02, 0x08, 0x20};
    if (fColorPlace < 0 || fColorPlace > 2)
        return 0;
    return fColorKind == 0 ? kBackground[fColorPlace] : kText[fColorPlace];
}

// ---------------------------------------------------------------------------
// Properties

bool CFilterObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    SReadLock lock(fList->getReadWriteMutex());
    auto shortValue = [&](std::int16_t v) { return GetTyped('shor', type, v, value, size); };
    auto boolValue = [&](bool v) { return GetTyped('bool', type, v, value, size); };
    auto longValue = [&](std::int32_t v) { return GetTyped('long', type, v, value, size); };
    auto magnValue = [&](std::uint32_t v) { return GetTyped('magn', type, v, value, size); };
    std::optional<bool> result;
    switch (key) {
    case kPropFilterHeaderAction: result = shortValue(fHeaderAction); break;
    case kPropFilterDownloadAction: result = shortValue(fDownloadAction); break;
    case kPropFilterExpiryDate: result = magnValue(fExpiryDate); break;
    case kPropFilterExpiryDays: result = shortValue(fExpiryDays); break;
    case kPropFilterArchiveSet: result = longValue(fArchiveSet); break;
    case kPropFilterNotify: result = boolValue(fNotify); break;
    case kPropFilterColorize: result = boolValue(fColorize); break;
    case kPropFilterColorKind: result = shortValue(fColorKind); break;
    case kPropFilterColorPlace: result = shortValue(fColorPlace); break;
    case kPropFilterColor: result = longValue(fColor); break;
    default:
        if (!GetSharedValue(key, type, value, size, result))
            return CVarnObject::getValue(key, type, value, size);
    }
    if (!result) {
        DebugMessage("CFilterObject::getValue: Wrong type");
        return false;
    }
    return *result;
}

bool CFilterObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    SWriteLock lock(fList->getReadWriteMutex());
    auto setShort = [&](std::int16_t& field) { return SetTyped('shor', type, value, field); };
    auto setBool = [&](bool& field) { return SetTyped('bool', type, value, field); };
    auto setLong = [&](std::int32_t& field) { return SetTyped('long', type, value, field); };
    auto setMagn = [&](std::uint32_t& field) { return SetTyped('magn', type, value, field); };
    bool stored = false;
    switch (key) {
    case kPropFilterHeaderAction: stored = setShort(fHeaderAction); break;
    case kPropFilterDownloadAction: stored = setShort(fDownloadAction); break;
    case kPropFilterScope: {
        if (type != 'shor')
            break;
        // A scope outside 0 to 5 would make the record unreadable.
        const std::int16_t scope = *static_cast<const std::int16_t*>(value);
        if (scope < kScopeAllMail || scope > kScopeAll) {
            DebugMessage("CFilterObject::setValue: Bad scope");
            return false;
        }
        fScope = scope;
        stored = true;
        break;
    }
    case kPropFilterExpiryDate: stored = setMagn(fExpiryDate); break;
    case kPropFilterExpiryDays: stored = setShort(fExpiryDays); break;
    case kPropFilterSortID:
        if (!setShort(fSortID))
            break;
        // Only the position changed: it can be rewritten in place.
        SetDirty();
        return true;
    case kPropFilterArchiveSet: stored = setLong(fArchiveSet); break;
    case kPropFilterNotify: stored = setBool(fNotify); break;
    case kPropFilterColorize: stored = setBool(fColorize); break;
    case kPropFilterColorKind: stored = setShort(fColorKind); break;
    case kPropFilterColorPlace: stored = setShort(fColorPlace); break;
    case kPropFilterColor: stored = setLong(fColor); break;
    default: {
        if (SetSharedValue(key, type, value, stored))
            break;
        const bool done = CVarnObject::setValue(key, type, value);
        if (done)
            fFieldsChanged = true;
        return done;
    }
    }
    if (!stored) {
        DebugMessage("CFilterObject::setValue: Wrong type");
        return false;
    }
    NoteFieldChange();
    return true;
}

// ---------------------------------------------------------------------------
// Predicate

void CFilterObject::constructMyKey()
{
    SWriteLock lock(fList->getReadWriteMutex());
    if (fMatchCount == 0)
        return;
    fPredicate = BuildPredicate();
    fUnsupportedReported = false;
}

std::optional<RuleEditorCompound> CFilterObject::GetMatchPredicate() const
{
    SReadLock lock(fList->getReadWriteMutex());
    if (fMatches == nullptr || fMatches->GetCount() == 0)
        return std::nullopt;
    RuleEditorCompound compound;
    compound.matchAny = fMatchAny;
    for (ArrayIndexT i = 1; i <= fMatches->GetCount(); ++i) {
        if (CFilterMatchObject* match = fMatches->GetMatch(i))
            compound.rows.push_back(match->GetPredicate());
    }
    if (compound.rows.empty())
        return std::nullopt;
    return compound;
}

bool CFilterObject::KeyMatchesHeader(CVarnSelect* predicate, CArticleHeader& header)
{
    bool unsupported = false;
    const bool matched = FilterKeyMatcher::KeyMatchesHeader(predicate, header, &unsupported);
    if (unsupported)
        ReportUnsupportedCriterion();
    return matched;
}

bool CFilterObject::KeyMatchesFile(CVarnSelect* predicate, const std::filesystem::path& file)
{
    return FilterKeyMatcher::KeyMatchesFile(predicate, file);
}

bool CFilterObject::MatchesHeader(CArticleHeader& header)
{
    SReadLock lock(fList->getReadWriteMutex());
    return KeyMatchesHeader(fPredicate.get(), header);
}

bool CFilterObject::MatchesFile(const std::filesystem::path& file)
{
    SReadLock lock(fList->getReadWriteMutex());
    return KeyMatchesFile(fPredicate.get(), file);
}

void CFilterObject::ReportUnsupportedCriterion()
{
    if (fUnsupportedReported.exchange(true))
        return;
    const std::string text = FormatText(
        LocalizedString("The rule \"%s\" has a criterion that cannot be tested; it never matches"),
        {std::string(fName.c_str())});
    LogDataFileError(kParamErr, text.c_str());
}

// ---------------------------------------------------------------------------
// Names and copies

void CFilterObject::SetDefaultName()
{
    std::int32_t count = 1;
    if (CFilterObjectList* master = GetMasterList())
        count = master->GetCount();
    const std::string name = FormatText(LocalizedString("Rule %@"), {std::to_string(count)});
    setValue(kPropName, 'cstr', name.c_str());
}

CFilterObject* CFilterObject::Clone(CVarnObjectList* list) const
{
    SWriteLock lock(fList->getReadWriteMutex());
    auto* copy = new (list) CFilterObject(list);
    try {
        std::string name;
        for (char c : LocalizedString("Copy of "))
            if (static_cast<unsigned char>(c) < 128)
                name.push_back(c);
        name += fName.c_str();
        copy->setValue(kPropName, 'cstr', name.c_str());

        copy->SetScope(fScope);
        if (fScope == kScopeNewsAccounts && fAccounts != nullptr && fAccounts->GetCount() > 0) {
            auto* source = static_cast<CAccountIDObject*>((*fAccounts)[1]);
            auto* reference = new (copy->fAccounts) CAccountIDObject(copy->fAccounts);
            reference->SetAccountID(source->GetReferencedID());
            copy->AddAccount(reference, false);
        } else if (fScope == kScopeMessageSets && fSets != nullptr && fSets->GetCount() > 0) {
            auto* source = static_cast<CMessageSetIDObject*>((*fSets)[1]);
            auto* reference = new (copy->fSets) CMessageSetIDObject(copy->fSets);
            reference->SetMessageSetID(source->GetReferencedID());
            copy->AddMessageSet(reference, false);
        }

        CopySharedSettingsTo(*copy);
        copy->fKind = kFilterKindNews;
        copy->fExpiryDays = fExpiryDays;
        copy->fExpiryDate = fExpiryDate;
        copy->fHeaderAction = fHeaderAction;
        copy->fArchiveSet = fArchiveSet;
        copy->fDownloadAction = fDownloadAction;
        copy->fNotify = fNotify;
        copy->fColorize = fColorize;
        copy->fColorKind = fColorKind;
        copy->fColorPlace = fColorPlace;
        copy->fColor = fColor;

        const ArrayIndexT count = fMatches != nullptr ? fMatches->GetCount() : 0;
        for (ArrayIndexT i = 1; i <= count; ++i) {
            const CFilterMatchObject* source = fMatches->GetMatch(i);
            if (source == nullptr)
                continue;
            CFilterMatchObject* match = nullptr;
            try {
                match = new (copy->fMatches) CFilterMatchObject(copy->fMatches);
            } catch (...) {
                throw OSErr(kNilPointerErr);
            }
            const std::int16_t relation = source->GetRelation();
            const std::uint32_t key = source->GetKeyValue();
            match->setValue(kPropMatchRelation, 'shor', &relation);
            match->setValue(kPropMatchValue, 'cstr', source->GetValueText().c_str());
            match->setValue(kPropMatchKey, 'magn', &key);
            copy->AddMatchObject(match, false);
        }
        if (count > 0)
            copy->fMatchCount = std::int16_t(copy->fMatches->GetCount());
        copy->NoteFieldChange();
    } catch (...) {
        list->DeallocateVarnObject(copy);
        throw;
    }
    return copy;
}

// ---------------------------------------------------------------------------
// The program's rules

namespace {

CFilterObjectList* sFilterList = nullptr;
std::atomic<ProgramDate> sLastExpireFilterDate{0};

constexpr OSErr kRulesCorruptCode = 509;
constexpr int kProblemReadingRules = 9;

void PostUpdateRules()
{
    platform::NotificationCenter::Default().Post(kUpdateRulesNotification);
}

}  // namespace

CFilterObjectList* CFilterObject::GetMasterList()
{
    return sFilterList;
}

void CFilterObject::Init(const std::filesystem::path& url)
{
    if (sFilterList != nullptr)
        Close();
    auto* list = new CFilterObjectList(gDataFileMemory);
    list->SetURL(url);
    sFilterList = list;
    RunStoreStartUp(kProblemReadingRules, kRulesCorruptCode, [list] { list->IncrementOpenCount(); });
    list->SortBy(kPropFilterSortID, 'shor', false);
}

void CFilterObject::Close()
{
    CFilterObjectList* list = sFilterList;
    if (list == nullptr)
        return;
    try {
        list->DecrementOpenCount();
    } catch (...) {
        LogCurrentException("Closing the rules file failed", list->GetURL().filename().string());
    }
    sFilterList = nullptr;
    delete list;
}

ProgramDate CFilterObject::GetLastExpireDate()
{
    return sLastExpireFilterDate.load();
}

void CFilterObject::SetLastExpireDate(ProgramDate date)
{
    sLastExpireFilterDate = date;
}

void CFilterObject::ExpireFilterCheck()
{
    const ProgramDate now = RuleNow();
    if (std::int64_t(now) - std::int64_t(sLastExpireFilterDate.load()) > std::int64_t(kExpiryCheckInterval))
        ExpireFilters();
}

void CFilterObject::ExpireFilters()
{
    const ProgramDate now = RuleNow();
    sLastExpireFilterDate = now;
    CFilterObjectList* list = sFilterList;
    if (list == nullptr)
        return;
    bool deletionTried = false;
    bool referenceDateSet = false;
    OSErr failure = kNoErr;
    {
        SWriteLock lock(list->getReadWriteMutex());
        if (list->GetCount() == 0)
            return;
        for (ArrayIndexT i = list->GetCount(); i >= 1; --i) {
            CFilterObject* rule = list->GetFilter(i);
            if (rule == nullptr || rule->fExpiry == kFilterNeverExpires)
                continue;
            bool expired;
            if (rule->fExpiry == kFilterExpiresAfterDays) {
                if (rule->fExpiryDate == 0) {
                    // Counting starts now: a rule saved without its date
                    // would otherwise be removed at once.
                    rule->fExpiryDate = now;
                    rule->NoteFieldChange();
                    referenceDateSet = true;
                    continue;
                }
                const std::uint32_t elapsedDays = std::uint32_t(now - rule->fExpiryDate) / kSecondsPerDay;
                expired = std::int64_t(elapsedDays) > std::int64_t(rule->fExpiryDays);
            } else {
                expired = now >= rule->fExpiry;
            }
            if (!expired)
                continue;
            deletionTried = true;
            try {
                list->DeleteObject(i, true);
            } catch (OSErr err) {
                failure = err;
            } catch (...) {
                // Not an OSErr: counted as an I/O failure, thrown after the rest.
                failure = kIOErr;
            }
        }
        if (referenceDateSet) {
            try {
                list->CommitChanges(true);
            } catch (...) {
                LogCurrentException("Saving the rules file failed", list->GetURL().filename().string());
            }
        }
    }
    if (deletionTried) {
        PostUpdateRules();
        list->DataChangedNoCommit();
    }
    if (failure != kNoErr)
        throw failure;
}

CFilterObject* CFilterObject::NewFilterForHeaderAttribute(std::uint32_t key, CArticleHeader* header)
{
    if (header == nullptr)
        return nullptr;
    const char* source = nullptr;
    if (key == kSelectKeySubject)
        source = header->GetSubject();
    else if (key == kSelectKeyFrom)
        source = header->GetFrom();
    else
        return nullptr;
    if (source == nullptr)
        return nullptr;
    std::string text(source, Utf8CutLength(source, std::strlen(source), kMaxAttributeText));
    if (key == kSelectKeySubject && text.size() > 4 && strnicmp(text.c_str(), "re: ", 4) == 0)
        text.erase(0, 4);
    return NewFilterForAttributeString(key, text.c_str(), header);
}

CFilterObject* CFilterObject::NewFilterForAttributeString(std::uint32_t key, const char* text, CArticleHeader* header)
{
    CFilterObjectList* list = sFilterList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    CFilterObject* rule = nullptr;
    {
        SWriteLock lock(list->getReadWriteMutex());
        rule = new (list) CFilterObject(list);
        try {
            rule->fSortID = list->GetNextSortID();
            rule->fEnabled = true;
            rule->fHeaderRule = true;
            rule->fKind = kFilterKindNews;
            HeaderMessageSet* set = header != nullptr ? header->GetMessageSet() : nullptr;
            if (set != nullptr) {
                rule->SetScope(kScopeMessageSets);
                auto* reference = new (rule->fSets) CMessageSetIDObject(rule->fSets);
                reference->SetMessageSetID(set->GetID());
                rule->AddMessageSet(reference, false);
                rule->fScopeText = set->GetName().c_str();
            } else {
                rule->SetScope(kScopeAllNews);
                rule->fScopeText = GetLocalizedCText(kScopeTextList, kScopeTextAllNews).c_str();
            }
            auto* match = new (rule->fMatches) CFilterMatchObject(rule->fMatches);
            const std::int16_t relation = key == kSelectKeySubject ? kRelationContains : kRelationIs;
            match->setValue(kPropMatchKey, 'magn', &key);
            match->setValue(kPropMatchValue, 'cstr', text != nullptr ? text : "");
            match->setValue(kPropMatchRelation, 'shor', &relation);
            rule->AddMatchObject(match, false);
            rule->fMatchCount = 1;
            rule->SetDefaultName();

            list->BeginAddingObjects();
            try {
                list->AddObject(rule);
            } catch (...) {
                list->EndAddingObjects();
                throw;
            }
            list->EndAddingObjects();
        } catch (...) {
            if (list->GetObjectIndex(rule) == 0)
                list->DeallocateVarnObject(rule);
            throw;
        }
        try {
            list->CommitChanges(true);
        } catch (...) {
            LogCurrentException("Saving the rules file failed", list->GetURL().filename().string());
        }
    }
    PostUpdateRules();
    list->DataChangedNoCommit();
    return rule;
}

}  // namespace varn
