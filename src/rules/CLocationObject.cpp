/*
 * Keeps the program's save locations: rules that decide which folder a downloaded or extracted
 * item goes to, or whether it goes to the trash. One master list, published by Init and deleted by
 * Close, holds the records, which are stored as tab-separated lines. The queries hand a test to
 * WalkLocations, which goes through the list in order under its read lock; the collection and
 * file-list queries repeat such a query for several items. ApplyAllFiltersToFile then turns an
 * answer into a deletion or a move that does not replace existing files. Edits are written to disk
 * at once.
 */
#include "rules/CLocationObject.h"

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/FileUtilities.h"
#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "foundation/URLUtilities.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/CSimpleHeaderList.h"
#include "headers/HeaderFileNames.h"
#include "platform/PlatformFolders.h"
#include "rules/FilterKeyMatcher.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "store/RecordFields.h"
#include "store/RuleStrings.h"
#include "store/StoreStartUp.h"
#include "store/TReadWriteMutex.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {

namespace {

// The text of string list 6201 logged when "Locations" cannot be read, and
// the code of a damaged file.
constexpr int kProblemReadingLocations = 13;
constexpr OSErr kLocationsCorruptCode = 509;

// The atomic covers the pointer alone; the list's contents are guarded by its own read/write
// mutex. It is null before Init and after Close.
std::atomic<CLocationObjectList*> sLocationList{nullptr};

bool IsValidScope(std::int16_t scope)
{
    return scope >= kLocationScopeAll && scope <= kLocationScopeFiles;
}

bool IsFolder(const std::filesystem::path& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes the master list with force, so that the editor's change is on disk
// at once: the list is never closed, so nothing else would write it.
void CommitLocationChange(CVarnObjectList* list, const CVarnObject* object)
{
    CLocationObjectList* master = sLocationList.load();
    // Objects that are not in the master list, such as a copy still being filled by Clone, fall
    // out here because GetIndexOf gives 0. Setters can therefore call this without knowing where
    // their object lives.
    if (master == nullptr || list != master || !master->IsFileOpen() || master->GetIndexOf(object) == 0)
        return;
    // A failed write is logged and goes no further: setValue still returns true and the object
    // keeps its new value in memory.
    try {
        master->CommitChanges(true);
    } catch (OSErr error) {
        LogDataFileError(error, GetLocalizedCText(6201, kProblemReadingLocations).c_str());
    } catch (...) {
        LogCurrentException(GetLocalizedCText(6201, kProblemReadingLocations).c_str());
    }
}

// A name taken from a post must be exactly one harmless component.
bool IsOneSafeComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && MakeSafeFileComponent(name) == name;
}

// Moves source to target without ever replacing an item at target: 0, or
// the errno value (EEXIST when target is taken).  Across filesystems the
// file is copied (the copy refuses an existing target) and then removed.
int MoveNoReplace(const std::filesystem::path& source, const std::filesystem::path& target)
{
#ifdef RENAME_NOREPLACE
    // The flag makes the test for a taken target and the rename one step, so no other program can
    // create the target in between.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    // EINVAL and ENOSYS mean the flag or the call is not supported and lead to the hard link;
    // EXDEV means two filesystems and leads straight to the copy. Other errors, EEXIST among them,
    // are final.
    if (error != EINVAL && error != ENOSYS && error != EXDEV)
        return error;
#else
    int error = EXDEV;
#endif
    if (error != EXDEV) {
        // A filesystem without the flag: a hard link also refuses to
        // replace, and the source name goes afterwards.
        if (::link(source.c_str(), target.c_str()) == 0) {
            ::unlink(source.c_str());
            return 0;
        }
        error = errno;
        // EPERM is what link gives on a filesystem without hard links, so the copy is still worth
        // trying. EEXIST leaves here and tells the caller to pick another name.
        if (error != EXDEV && error != EPERM)
            return error;
    }
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EXDEV;
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno;
    // O_EXCL creates the target or fails with EEXIST in one step, which gives the copy the same
    // no-replace rule as the rename.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        const int openError = errno;
        ::close(in);
        return openError;
    }
    int result = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = errno;
            break;
        }
        ssize_t done = 0;
        // write may take less than it was given: with 65536 bytes read and 40000 written, the next
        // pass starts at buffer + 40000 with 25536 to go.
        while (done < got) {
            const ssize_t wrote = ::write(out, buffer + done, std::size_t(got - done));
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                result = errno;
                break;
            }
            done += wrote;
        }
        if (result != 0)
            break;
    }
    // The copy is flushed and closed without error before the source is removed. On a failure the
    // partial target is removed instead and the source stays.
    if (result == 0 && ::fsync(out) != 0)
        result = errno;
    ::close(in);
    if (::close(out) != 0 && result == 0)
        result = errno;
    if (result != 0) {
        ::unlink(target.c_str());
        return result;
    }
    ::unlink(source.c_str());
    return 0;
}

// Moves file into destination under its own name, or "name-N.ext" when
// that is taken.
std::int16_t MoveIntoFolder(const std::filesystem::path& file, const std::filesystem::path& destination,
                            std::filesystem::path& newURL, bool& moved)
{
    // Set before the early returns, so moved is true exactly when kLocationMoved is returned. In
    // the other cases newURL keeps the caller's value.
    moved = false;
    if (!IsFolder(destination))
        return kLocationNothingDone;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return kLocationNothingDone;
    const std::string name = file.filename().string();
    if (!IsOneSafeComponent(name))
        return kLocationNothingDone;
    const std::filesystem::path target = destination / name;
    std::error_code ignored;
    // A file already in the destination must stop here, or it would collide with itself below and
    // be renamed from "a.txt" to "a-1.txt". The first test compares spelling; equivalent finds the
    // same item behind links, and an error there counts as a different item.
    if (target.lexically_normal() == file.lexically_normal() || std::filesystem::equivalent(file, target, ignored))
        return kLocationNothingDone;
    int error = MoveNoReplace(file, target);
    if (error == 0) {
        newURL = target;
        moved = true;
        return kLocationMoved;
    }
    if (error != EEXIST)
        return kLocationNothingDone;
    const std::filesystem::path asPath(name);
    // The number goes before the last extension: "disc.part1.rar" splits into "disc.part1" and
    // "rar" and gives "disc.part1-1.rar". With no extension, or just a final dot, the full name is
    // the stem, so "README" becomes "README-1".
    const std::string extension = asPath.has_extension() ? asPath.extension().string().substr(1) : std::string();
    const std::string stem = extension.empty() ? name : asPath.stem().string();
    // Each try is a move, not a look for a free name, so a name taken meanwhile simply leads to
    // the next number. An error other than EEXIST would not be cured by another name and ends the
    // loop.
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        std::string candidate = FormatText("%@-%d", {stem, number});
        if (!extension.empty())
            candidate = FormatText("%@.%@", {candidate, extension});
        if (!IsOneSafeComponent(candidate))
            return kLocationNothingDone;
        const std::filesystem::path numbered = destination / candidate;
        error = MoveNoReplace(file, numbered);
        if (error == 0) {
            newURL = numbered;
            moved = true;
            return kLocationMoved;
        }
        if (error != EEXIST)
            return kLocationNothingDone;
    }
    return kLocationNothingDone;
}

// The folder a header's files go to under folder: the header's save
// subfolders when they can be made and stay inside folder.
std::filesystem::path HeaderDestination(CArticleHeader* header, const std::filesystem::path& folder)
{
    if (header == nullptr)
        return folder;
    try {
        std::filesystem::path adjusted = header->CopyAndUpdateSaveURL(folder, true);
        if (adjusted.empty() || !PathStaysUnder(adjusted, folder))
            return folder;
        // A subfolder that is a link to somewhere else does not count as
        // inside the location's folder.
        std::error_code error;
        const std::filesystem::path real = std::filesystem::canonical(adjusted, error);
        if (error)
            return folder;
        // The base is resolved as well, since it may itself be reached through a link. If /a/in
        // links to /b/in, the subfolder resolves to /b/in/x, which lies under /b/in but not under
        // /a/in.
        const std::filesystem::path realBase = std::filesystem::canonical(folder, error);
        if (error || !PathStaysUnder(real, realBase))
            return folder;
        return adjusted;
    } catch (...) {
        // A folder that cannot be resolved keeps the file in the base folder.
    }
    return folder;
}

enum class WalkMatch { kNo, kYes, kTrash };

// The query walk: a later match replaces an earlier one unless that one
// stopped the walk; a match without a folder makes the answer not found.
bool WalkLocations(const std::function<WalkMatch(CLocationObject&)>& test, std::filesystem::path& folder,
                   bool* stop, bool* trash)
{
    // Say three enabled locations match, with folder A, folder B and no valid folder. The answer
    // is false; if the second one stops, it is true with B. After false, folder may still hold an
    // earlier match's path, so callers must not use it then.
    bool found = false;
    CLocationObjectList* list = sLocationList.load();
    if (list == nullptr)
        return false;
    try {
        // Held across the tests as well, so these run under the read lock and must not change the
        // list.
        SReadLock lock(list->getReadWriteMutex());
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
            CLocationObject* location = list->GetLocation(i);
            if (location == nullptr || !location->IsEnabled())
                continue;
            const WalkMatch match = test(*location);
            if (match == WalkMatch::kNo)
                continue;
            // Trash overrides a folder found earlier. The trash and stop flags are set to true in
            // this walk but not cleared, so callers have to start them at false.
            if (match == WalkMatch::kTrash) {
                if (trash)
                    *trash = true;
                return false;
            }
            if (location->IsSaveFolderValid()) {
                found = true;
                folder = location->GetSaveFolder();
            } else {
                found = false;
            }
            if (location->Stops()) {
                if (stop)
                    *stop = true;
                break;
            }
        }
    } catch (...) {
        // What was found before the failure stands.
    }
    return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and criteria

CLocationObject::CLocationObject(CVarnObjectList* list) : CRuleBaseObject(list, kLocationClassID, kLocationScopeAll)
{
    InitMatchList();
}

// Adds a criterion and brings the record's count up to date, but does not call constructMyKey;
// that has to follow before the tests can rely on the new criterion. Clone passes false for write
// to avoid a commit per criterion.
void CLocationObject::AddMatchObject(CFilterMatchObject* match, bool write)
{
    SWriteLock lock(fList->getReadWriteMutex());
    AddEmbeddedEntry(fMatches, match);
    fMatchCount = std::int16_t(fMatches->GetCount());
    if (write && match != nullptr) {
        SetDirty();
        CommitLocationChange(fList, this);
    }
}

// Rebuilds the predicate that KeyMatchesHeader and KeyMatchesFile pass on; with no criteria it
// becomes null. It has to run again after the criteria change.
void CLocationObject::constructMyKey()
{
    SWriteLock lock(fList->getReadWriteMutex());
    if (fMatchCount == 0 && (fMatches == nullptr || fMatches->GetCount() == 0)) {
        fPredicate.reset();
        return;
    }
    fPredicate = BuildPredicate();
}

// ---------------------------------------------------------------------------
// Records

bool CLocationObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    const std::size_t lineLength = std::strlen(text);
    RecordParser parser(text, false);
    // The fields are told apart by position, so this order must match the print calls in Write; a
    // field moved in one place alone would put values into the wrong members.
    fID = parser.Hex32();
    fState = parser.State();
    fSortID = parser.Hex16();
    fReservedDate = std::uint32_t(parser.Hex32());
    fReservedValue = parser.Hex32();
    fReservedDays = parser.Hex16();
    ReadFlagFields(parser);
    fName = parser.Text();
    fMarkRead = ReadFlag(parser);
    fChangeScore = ReadFlag(parser);
    fScoreOperation = parser.Hex16();
    fScoreAmount = parser.Hex16();
    fTrash = parser.Hex16();
    fSaveKind = parser.Hex16();
    fLabel = parser.Hex16();
    fKind = parser.Hex16();
    const std::int16_t scope = parser.Hex16();
    // Scope decides which queries may use a location, so a value out of range rejects the record
    // instead of falling back to a default.
    if (!IsValidScope(scope))
        throw OSErr(kCorruptErr);
    fScope = scope;
    fReservedShort = parser.Hex16();
    fExpiry = std::uint32_t(parser.Hex32());
    fMatchCount = parser.Hex16();
    fReservedSet = parser.Hex32();
    ReadTextFields(parser, true);

    char* rest = ReadCriteria(parser.Position(), text, offset);
    if (*rest != 0)
        throw OSErr(kCorruptErr);

    fFileOffset = offset;
    // The extra 1 steps over the line's terminator: a line of 59 characters at offset 100 puts the
    // next record at 160. It is set before the state test, so a reader can go on past a record
    // that is not live.
    next = offset + std::int64_t(lineLength) + 1;
    if (fState != kObjectLive)
        return false;
    ResolveSaveFolder();
    return true;
}

bool CLocationObject::Write(std::FILE* stream)
{
    if (fMatches == nullptr)
        throw OSErr(kNilPointerErr);
    if (!BeginWrite(stream))
        return false;
    fMatchCount = std::int16_t(fMatches->GetCount());
    // The leading fields have fixed widths because WriteState and WriteSort overwrite them in
    // place. An ID of 42 is written as 0000002A, and the state takes one character, so it has to
    // stay between 0 and 9.
    PrintRecord(stream, "%08X\t%c\t%04X\t%08X\t%08X\t%04X\t%c\t%c\t%c\t%c\t", unsigned(fID), char('0' + fState),
                Hex16(fSortID), unsigned(fReservedDate), unsigned(fReservedValue), Hex16(fReservedDays),
                FlagChar(fEnabled), FlagChar(fHeaderRule), FlagChar(fMatchAny), FlagChar(fStop));
    PrintTextField(stream, fName.c_str());
    PrintRecord(stream, "%c\t%c\t%04X\t%04X\t%04X\t%04X\t%04X\t%04X\t%04X\t%04X\t%08X\t%04X\t%08X\t",
                FlagChar(fMarkRead), FlagChar(fChangeScore), Hex16(fScoreOperation), Hex16(fScoreAmount),
                Hex16(fTrash), Hex16(fSaveKind), Hex16(fLabel), Hex16(fKind), Hex16(fScope), Hex16(fReservedShort),
                unsigned(fExpiry), Hex16(fMatchCount), unsigned(fReservedSet));
    WriteTextFieldsAndCriteria(stream);
    EndWrite(stream);
    return true;
}

// Overwrites the first 11 bytes of the record in place: eight digits of ID, a tab, the state and a
// tab. The rest of the line is left alone.
bool CLocationObject::WriteState(std::FILE* stream)
{
    if (!SeekToRecord(stream))
        return false;
    PrintRecord(stream, "%08X\t%c\t", unsigned(fID), char('0' + fState));
    ClearDirty();
    return true;
}

// Like WriteState, but 16 bytes long, since four digits of sort position and a tab follow. A
// record that is not live is refused.
bool CLocationObject::WriteSort(std::FILE* stream)
{
    if (fState != kObjectLive || !SeekToRecord(stream))
        return false;
    PrintRecord(stream, "%08X\t%c\t%04X\t", unsigned(fID), char('0' + fState), Hex16(fSortID));
    ClearDirty();
    return true;
}

// Turns the path from the record into a folder that can be used now. A missing folder leaves
// fSaveFolderValid false but keeps fSaveFolderPath, so the path is not lost from the record.
void CLocationObject::ResolveSaveFolder()
{
    fSaveFolder.clear();
    fSaveFolderValid = false;
    if (fSaveFolderPath.empty())
        return;
    fSaveFolder = std::filesystem::path(fSaveFolderPath);
    fSaveFolderValid = IsFolder(fSaveFolder);
}

// ---------------------------------------------------------------------------
// Properties

bool CLocationObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    SReadLock lock(fList->getReadWriteMutex());
    auto shortValue = [&](std::int16_t v) { return GetTyped('shor', type, v, value, size); };
    auto longValue = [&](std::int32_t v) { return GetTyped('long', type, v, value, size); };
    auto magnValue = [&](std::uint32_t v) { return GetTyped('magn', type, v, value, size); };
    // Stays empty when the key is known but the requested type does not fit, which is logged
    // below. A key that is unknown here and to GetSharedValue goes to the base class instead.
    std::optional<bool> result;
    switch (key) {
    case kPropLocationTrash: result = shortValue(fTrash); break;
    case kPropLocationSaveKind: result = shortValue(fSaveKind); break;
    case kPropFilterExpiryDate: result = magnValue(fReservedDate); break;
    case kPropFilterExpiryDays: result = shortValue(fReservedDays); break;
    case kPropFilterArchiveSet: result = longValue(fReservedSet); break;
    default:
        if (!GetSharedValue(key, type, value, size, result))
            return CVarnObject::getValue(key, type, value, size);
    }
    if (!result) {
        DebugMessage("CLocationObject::getValue: Wrong type");
        return false;
    }
    return *result;
}

bool CLocationObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    SWriteLock lock(fList->getReadWriteMutex());
    auto setShort = [&](std::int16_t& field) { return SetTyped('shor', type, value, field); };
    auto setLong = [&](std::int32_t& field) { return SetTyped('long', type, value, field); };
    auto setMagn = [&](std::uint32_t& field) { return SetTyped('magn', type, value, field); };
    bool stored = false;
    switch (key) {
    case kPropLocationTrash: stored = setShort(fTrash); break;
    case kPropLocationSaveKind: stored = setShort(fSaveKind); break;
    case kPropFilterScope:
        // A scope outside 10 to 12 would make the record unreadable.
        if (type == 'shor' && IsValidScope(*static_cast<const std::int16_t*>(value)))
            stored = setShort(fScope);
        break;
    case kPropFilterExpiryDate: stored = setMagn(fReservedDate); break;
    case kPropFilterExpiryDays: stored = setShort(fReservedDays); break;
    case kPropFilterArchiveSet: stored = setLong(fReservedSet); break;
    default: {
        if (SetSharedValue(key, type, value, stored))
            break;
        const bool done = CVarnObject::setValue(key, type, value);
        if (done)
            CommitLocationChange(fList, this);
        return done;
    }
    }
    if (!stored) {
        DebugMessage("CLocationObject::setValue: Wrong type");
        return false;
    }
    SetDirty();
    CommitLocationChange(fList, this);
    return true;
}

// ---------------------------------------------------------------------------
// Fields, names and copies

void CLocationObject::SetScope(std::int16_t scope)
{
    if (sLocationList.load() == nullptr)
        throw OSErr(kNilPointerErr);
    if (!IsValidScope(scope))
        throw OSErr(kCorruptErr);
    SWriteLock lock(fList->getReadWriteMutex());
    fScope = scope;
    SetDirty();
    CommitLocationChange(fList, this);
}

void CLocationObject::SetSaveFilePath(const std::filesystem::path& folder)
{
    SWriteLock lock(fList->getReadWriteMutex());
    // Dropping a folder is a change too: the record must stop naming it, or
    // the old folder comes back when the file is read again.
    const bool held = fSaveFolderValid || !fSaveFolderPath.empty();
    fSaveFolder.clear();
    fSaveFolderPath.clear();
    fSaveFolderValid = false;
    if (!folder.empty() && IsFolder(folder)) {
        // A break inside the path would upset the record's layout, so breaks are taken out, and
        // the length is cut where no UTF-8 character is split.
        std::string clean = WithoutRecordBreaks(folder.string());
        clean.resize(Utf8CutLength(clean.data(), clean.size(), kMaxLocationPath));
        fSaveFolderPath = std::move(clean);
        fSaveFolder = folder;
        fSaveFolderValid = true;
    } else if (!held) {
        return;
    }
    SetDirty();
    CommitLocationChange(fList, this);
}

// Goes through setValue, so for an object in the master list the name is also written at once.
// With three locations in the list the untranslated name is "Location 3"; without a list it is
// "Location 1".
void CLocationObject::SetDefaultName()
{
    std::int32_t count = 1;
    if (CLocationObjectList* master = sLocationList.load())
        count = master->GetCount();
    const std::string name = FormatText(LocalizedString("Location %@"), {std::to_string(count)});
    setValue(kPropName, 'cstr', name.c_str());
}

// Makes a copy with the same settings but criterion objects of its own, so editing one does not
// change the other's criteria. Nothing here adds the copy to the list; that is left to the caller.
CLocationObject* CLocationObject::Clone(CVarnObjectList* list) const
{
    SWriteLock lock(fList->getReadWriteMutex());
    auto* copy = new (list) CLocationObject(list);
    try {
        const std::string name = LocalizedString("Copy of ") + fName.c_str();
        copy->fName = name.c_str();
        CopySharedSettingsTo(*copy);
        copy->fScope = fScope;
        copy->fReservedDays = fReservedDays;
        copy->fReservedDate = fReservedDate;
        copy->fTrash = fTrash;
        copy->fReservedSet = fReservedSet;
        copy->fSaveKind = fSaveKind;
        copy->fKind = 1;
        const ArrayIndexT count = fMatches != nullptr ? fMatches->GetCount() : 0;
        for (ArrayIndexT i = 1; i <= count; ++i) {
            const CFilterMatchObject* source = fMatches->GetMatch(i);
            if (source == nullptr)
                continue;
            auto* match = new (copy->fMatches) CFilterMatchObject(copy->fMatches);
            const std::int16_t relation = source->GetRelation();
            const std::uint32_t key = source->GetKeyValue();
            match->setValue(kPropMatchRelation, 'shor', &relation);
            match->setValue(kPropMatchValue, 'cstr', source->GetValueText().c_str());
            match->setValue(kPropMatchKey, 'magn', &key);
            copy->AddMatchObject(match, false);
        }
        copy->constructMyKey();
        if (fSaveFolderValid)
            copy->SetSaveFilePath(fSaveFolder);
        copy->SetDirty();
    } catch (...) {
        // The copy was allocated through the list, so it is taken apart and handed back there
        // before the caller gets the exception.
        copy->DeallocateMembers();
        list->DeallocateVarnObject(copy);
        throw;
    }
    return copy;
}

// ---------------------------------------------------------------------------
// Tests

bool CLocationObject::ScopeAppliesToHeader(CArticleHeader*, bool save) const
{
    // With save set, the files scope and the extracted kind are refused, which leaves out
    // locations meant for extracted files. Without it, the three valid scopes pass.
    switch (fScope) {
    case kLocationScopeAll:
    case kLocationScopeHeaders:
        return !save || fSaveKind != kSaveKindExtracted;
    case kLocationScopeFiles:
        return !save;
    default:
        return false;
    }
}

bool CLocationObject::KeyMatchesHeader(CArticleHeader& header)
{
    FilterKeyMatcher::SLocationMatching locationTests;
    return FilterKeyMatcher::KeyMatchesHeader(fPredicate.get(), header);
}

bool CLocationObject::KeyMatchesFile(const std::filesystem::path& file)
{
    return FilterKeyMatcher::KeyMatchesFile(fPredicate.get(), file);
}

// ---------------------------------------------------------------------------
// The program's locations

CLocationObjectList* CLocationObject::GetMasterList()
{
    return sLocationList.load();
}

void CLocationObject::Init(const std::filesystem::path& url)
{
    if (sLocationList.load() != nullptr)
        Close();
    auto* list = new CLocationObjectList(gDataFileMemory);
    list->SetURL(url);
    // Published before the file is opened, so code run by the opening that asks for the master
    // list already finds it.
    sLocationList = list;
    RunStoreStartUp(kProblemReadingLocations, kLocationsCorruptCode, [list] { list->IncrementOpenCount(); });
    // WalkLocations goes by index and a later match replaces an earlier one, so this order helps
    // decide which location wins.
    list->SortBy(kPropFilterSortID, 'shor', false);
}

void CLocationObject::Close()
{
    // The pointer is taken away before the delete, so a commit made while the list closes finds no
    // master and returns, and new walks answer not found. Pointers obtained from GetMasterList are
    // dead afterwards.
    CLocationObjectList* list = sLocationList.exchange(nullptr);
    delete list;
}

// ---------------------------------------------------------------------------
// Queries

bool CLocationObject::GetHeaderSaveLocation(CArticleHeader* header, std::filesystem::path& folder, bool& stop,
                                            bool collectionsOnly)
{
    if (header == nullptr)
        return false;
    return WalkLocations(
        [&](CLocationObject& location) {
            const std::int16_t kind = location.fSaveKind;
            // A collection asks with collectionsOnly and gets just locations of the collections
            // kind, while a single header may also use the downloads kind. A downloads location
            // can thus place a lone header but not a collection.
            const bool kindFits = collectionsOnly ? kind == kSaveKindCollections
                                                  : (kind == kSaveKindDownloads || kind == kSaveKindCollections);
            if (kindFits && location.ScopeAppliesToHeader(header, true) && location.fHeaderRule &&
                location.KeyMatchesHeader(*header))
                return WalkMatch::kYes;
            return WalkMatch::kNo;
        },
        folder, &stop, nullptr);
}

bool CLocationObject::GetHeaderExtractLocation(CArticleHeader* header, std::filesystem::path& folder, bool& stop)
{
    if (header == nullptr)
        return false;
    return WalkLocations(
        [&](CLocationObject& location) {
            // Unlike the save query this does not ask for fHeaderRule, and without save the three
            // valid scopes pass, so the extracted kind and the criteria decide.
            if (location.fSaveKind == kSaveKindExtracted && location.ScopeAppliesToHeader(header, false) &&
                location.KeyMatchesHeader(*header))
                return WalkMatch::kYes;
            return WalkMatch::kNo;
        },
        folder, &stop, nullptr);
}

namespace {

// Asks for one header after another, and the last one with an answer wins unless a location
// stopped: with A from the first and B from the third, the result is B; had the first stopped, it
// is A. An empty collection gives false, but a missing master list throws once there are headers
// to ask about.
bool CollectionQuery(CFileSet* collection, std::filesystem::path& folder,
                     const std::function<bool(CArticleHeader*, std::filesystem::path&, bool&)>& ask)
{
    if (collection == nullptr)
        return false;
    CSimpleHeaderList* headers = collection->GetHeaderList();
    if (headers == nullptr || headers->GetCount() == 0)
        return false;
    CLocationObjectList* list = sLocationList.load();
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    if (list->GetCount() == 0)
        return false;
    bool found = false;
    for (ArrayIndexT i = 1; i <= headers->GetCount(); ++i) {
        try {
            CArticleHeader* header = headers->GetArticle(i);
            if (header == nullptr)
                continue;
            std::filesystem::path answer;
            bool stop = false;
            if (ask(header, answer, stop)) {
                folder = answer;
                found = true;
                if (stop)
                    return true;
            }
        } catch (...) {
            // A failing header is skipped.
        }
    }
    return found;
}

}  // namespace

bool CLocationObject::GetCollectionSaveLocation(CFileSet* collection, std::filesystem::path& folder)
{
    return CollectionQuery(collection, folder, [](CArticleHeader* header, std::filesystem::path& answer, bool& stop) {
        return GetHeaderSaveLocation(header, answer, stop, true);
    });
}

bool CLocationObject::GetCollectionExtractLocation(CFileSet* collection, std::filesystem::path& folder)
{
    return CollectionQuery(collection, folder, [](CArticleHeader* header, std::filesystem::path& answer, bool& stop) {
        return GetHeaderExtractLocation(header, answer, stop);
    });
}

bool CLocationObject::GetDownloadedMoveLocation(const std::filesystem::path& file, std::filesystem::path& folder,
                                                bool& trash, bool& stop)
{
    return WalkLocations(
        [&](CLocationObject& location) {
            // Locations limited to headers or to files take no part for a downloaded file. One
            // that trashes is tried whatever its save kind.
            if (location.fScope != kLocationScopeAll)
                return WalkMatch::kNo;
            if (location.fSaveKind != kSaveKindDownloads && location.fTrash == 0)
                return WalkMatch::kNo;
            if (!location.KeyMatchesFile(file))
                return WalkMatch::kNo;
            return location.fTrash != 0 ? WalkMatch::kTrash : WalkMatch::kYes;
        },
        folder, &stop, &trash);
}

bool CLocationObject::GetExtractedMoveLocation(const std::filesystem::path& file, std::filesystem::path& folder,
                                               bool& trash, bool& stop, bool fromList)
{
    return WalkLocations(
        [&](CLocationObject& location) {
            if (location.fScope != kLocationScopeAll && location.fScope != kLocationScopeFiles)
                return WalkMatch::kNo;
            const std::int16_t kind = location.fSaveKind;
            // The extracted kind fits in both modes, the downloads kind only when fromList is
            // false, and other kinds only if they trash. With fromList set, a downloads location
            // is therefore passed over even when it trashes.
            const bool kindFits = kind == kSaveKindExtracted || (kind == kSaveKindDownloads && !fromList) ||
                                  (kind != kSaveKindExtracted && kind != kSaveKindDownloads && location.fTrash != 0);
            if (!kindFits || !location.KeyMatchesFile(file))
                return WalkMatch::kNo;
            return location.fTrash != 0 ? WalkMatch::kTrash : WalkMatch::kYes;
        },
        folder, &stop, &trash);
}

// Finds one folder for a group of extracted files: the last file with an answer wins until a match
// stops. A trash match is not reported; it adds no folder and leaves an earlier answer standing.
bool CLocationObject::GetExtractionMoveLocation(const std::vector<std::string>& files, std::filesystem::path& folder)
{
    const std::vector<std::string> copy = files;
    bool found = false;
    for (const std::string& path : copy) {
        const std::filesystem::path file(path);
        struct stat info {};
        if (path.empty() || ::lstat(file.c_str(), &info) != 0)
            continue;
        std::filesystem::path answer;
        bool trash = false;
        bool stop = false;
        if (GetExtractedMoveLocation(file, answer, trash, stop, true)) {
            folder = answer;
            found = true;
        }
        // Tested outside the branch above, so a stopping location ends the search even without a
        // valid folder, unlike in CollectionQuery.
        if (stop)
            return found;
    }
    return found;
}

std::int16_t CLocationObject::ApplyAllFiltersToFile(const std::filesystem::path& file, std::filesystem::path& newURL,
                                                    bool& moved, CArticleHeader* header, bool extracted)
{
    moved = false;
    std::filesystem::path folder;
    bool trash = false;
    bool stop = false;
    const bool found = extracted ? GetExtractedMoveLocation(file, folder, trash, stop, false)
                                 : GetDownloadedMoveLocation(file, folder, trash, stop);
    // Comes before found, which is false for a trash match; testing found first would skip the
    // deletion.
    if (trash) {
        const URL url = URL::FileURLWithPath(file);
        // Only a file that reached the trash counts as trashed.
        return CFURL_delete(&url, true) == kNoErr ? kLocationTrashed : kLocationNothingDone;
    }
    if (!found)
        return kLocationNothingDone;
    return MoveIntoFolder(file, HeaderDestination(header, folder), newURL, moved);
}

std::int16_t CLocationObject::MoveFileToURL(const std::filesystem::path& file, const std::filesystem::path& folder,
                                            std::filesystem::path& newURL, bool& moved, CArticleHeader* header)
{
    moved = false;
    return MoveIntoFolder(file, HeaderDestination(header, folder), newURL, moved);
}

// The caller's folder is changed only on success; an empty cache path or one that is not a folder
// gives false.
bool CLocationObject::GetVarnholtCacheLocation(std::filesystem::path& folder)
{
    std::filesystem::path cache = platform::CacheFolder(true);
    if (cache.empty() || !IsFolder(cache))
        return false;
    folder = cache;
    return true;
}

// ---------------------------------------------------------------------------
// The list

CLocationObjectList::CLocationObjectList(CPooledMemoryMgr* pool) : CRuleBaseObjectList(pool, kLocationClassID) {}

CLocationObjectList::~CLocationObjectList()
{
    // Closed here, while this kind's own operations still answer.
    if (IsMaster())
        CloseAllOpens();
}

CVarnObject* CLocationObjectList::NewObject()
{
    return new (this) CLocationObject(this);
}

std::int32_t CLocationObjectList::GetCurrentVersion() const
{
    return kLocationFileVersion;
}

// The numbers 7 and 8 differ from the filter list's 5 and 6, which keeps the two lists'
// notifications apart.
void CLocationObjectList::DataChanged()
{
    doNotify(7, false);
}

void CLocationObjectList::DataChangedNoCommit()
{
    doNotify(8, false);
}

// Gives null when the object is of another kind or there is none; WalkLocations passes over such
// entries.
CLocationObject* CLocationObjectList::GetLocation(ArrayIndexT index) const
{
    return dynamic_cast<CLocationObject*>(GetObject(index));
}

}  // namespace varn
