/*
 * Answers requests for the program's download, picture, movie, music, partial, watch and search
 * folders and keeps their switches in one preference record. A request enters getValue, which
 * takes the folder set earlier or, for most numbers, works one out from the user's standard
 * folders when none is stored. setValue goes the other way: it fills a slot, marks it stored and
 * copies some folders to the user defaults. Several static folder operations ask
 * CPreferenceObjectList for values this class answers, so they can lead back here and must be
 * called without fFolderMutex held.
 */
#include "store/CPrefObjectNews.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/TTemporaryFileStream.h"
#include "platform/UserDefaultsStore.h"
#include "platform/UserFolders.h"
#include "store/CPreferenceObjectList.h"
#include "store/PrefsAccessor.h"
#include "store/ErrorLog.h"

#include <system_error>

namespace varn {

namespace fs = std::filesystem;
using platform::UserDefaultsStore;
using platform::UserFolder;

namespace {

// The stored-folder number of each folder slot (the search folder has none).
constexpr std::uint32_t kStoredNumber[CPrefObjectNews::kFolderSlots] = {3116, 3101, 3102, 3103, 3136, 3137, 0};

// The slot of a folder number that resolves to a folder, or -1.
int SlotOfFolderNumber(std::uint32_t number)
{
    // The numbers have gaps: 3127 and 3139 give -1 although getValue answers both. The result
    // serves as an array index, so callers limit the number to these six first.
    switch (number) {
    case 3123: return CPrefObjectNews::kDownloadSlot;
    case 3124: return CPrefObjectNews::kPicturesSlot;
    case 3125: return CPrefObjectNews::kMoviesSlot;
    case 3126: return CPrefObjectNews::kMusicSlot;
    case 3134: return CPrefObjectNews::kPartialSlot;
    case 3135: return CPrefObjectNews::kWatchSlot;
    default: return -1;
    }
}

bool IsFolder(const fs::path& path)
{
    // The error_code overload turns a missing or unreadable path into a plain false instead of an
    // exception.
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// The folder a user-defaults key names, when it is an existing folder.
std::optional<fs::path> ExistingFolderUnderKey(const char* key)
{
    std::optional<std::string> path = UserDefaultsStore::Standard().StringForKey(key);
    if (!path || path->empty())
        return std::nullopt;
    // std::filesystem gives a leading tilde no meaning, so the text is expanded before the folder
    // test.
    fs::path folder = ExpandTilde(*path);
    return IsFolder(folder) ? std::optional<fs::path>(folder) : std::nullopt;
}

// The answer is false, with folder left alone, only when the wanted folder, Downloads and Desktop
// are all missing.
bool UserFolderOrDownload(UserFolder which, fs::path& folder)
{
    if (std::optional<fs::path> found = platform::FindUserFolder(which)) {
        folder = *found;
        return true;
    }
    return CPrefObjectNews::GetDefaultDownloadDirectory(folder);
}

// The download folder as the user set it, else as the news object
// computes it.
bool CurrentDownloadFolder(fs::path& folder)
{
    return CPreferenceObjectList::GetValue(3123, 'fsrf', &folder) ||
           CPreferenceObjectList::GetOldValue(3123, 'fsrf', &folder);
}

void CommitSettings()
{
    if (CPreferenceObjectList* list = CPreferenceObjectList::sPreferences)
        list->CommitChanges(false);
}

}  // namespace

CPrefObjectNews::CPrefObjectNews(CVarnObjectList* list) : CPrefObject(list, 3, 83, 3100, "CPrefObjectNews")
{
    DeclareFlag(3100, false);
    // The numbers listed in kStoredNumber start at 0, which IsStored takes as no folder stored, so
    // a new object works out its folders until one is set.
    DeclareShort(3101, 0);
    DeclareShort(3102, 0);
    DeclareLong(3103, 0);
    DeclareFlag(3104, true);
    DeclareFlag(3106, false);
    DeclareFlag(3107, true, false);
    DeclareFlag(3108, true);
    DeclareFlag(3109, false);
    DeclareFlag(3110, true);
    DeclareFlag(3111, false);
    DeclareFlag(3112, true);
    DeclareFlag(3113, false);
    DeclareFlag(3114, true);
    DeclareFlag(3115, false);
    DeclareShort(3116, 0);
    DeclareFlag(3117, false);
    DeclareFlag(3118, true);
    // Because 3119 starts on, ResolveFolder at first derives the partial folder from the download
    // folder and passes over the partial slot.
    DeclareFlag(3119, true);
    DeclareFlag(3120, false);
    DeclareFlag(3121, false);
    DeclareFlag(3122, false);
    DeclareLong(3136, 0);
    DeclareLong(3137, 0);
}

std::span<const PrefRecordField> CPrefObjectNews::RecordLayout() const
{
    // The array must be static: the returned span only points at it and would dangle if the array
    // ended with the call.
    static constexpr PrefRecordField kLayout[] = {
        {PrefRecordField::kFlag, 3100},     {PrefRecordField::kFlag, 3117},     {PrefRecordField::kFlag, 3118},
        {PrefRecordField::kFlag, 3119},     {PrefRecordField::kFlag, 3104},     {PrefRecordField::kFlag, 3106},
        {PrefRecordField::kFlag, 3107},     {PrefRecordField::kFlag, 3108},     {PrefRecordField::kFlag, 3109},
        {PrefRecordField::kFlag, 3110},     {PrefRecordField::kFlag, 3111},     {PrefRecordField::kFlag, 3112},
        {PrefRecordField::kFlag, 3120, 3},  {PrefRecordField::kFlag, 3121, 3},  {PrefRecordField::kFlag, 3122, 3},
        {PrefRecordField::kFlag, 3113},     {PrefRecordField::kFlag, 3114},     {PrefRecordField::kFlag, 3115},
        {PrefRecordField::kHex16, 3116},    {PrefRecordField::kHex16, 3101},    {PrefRecordField::kHex16, 3102},
        {PrefRecordField::kHex16, 3103},    {PrefRecordField::kHex16, 3136, 7}, {PrefRecordField::kHex16, 3137, 7},
    };
    return kLayout;
}

void CPrefObjectNews::ReadTrailingFields(RecordParser& parser)
{
    // Only the low 16 bits are kept, then read as signed: FFFFFFFE becomes -2. The order 16 bits,
    // 32 bits, text must match WriteTrailingFields.
    fReserved16 = std::int16_t(std::uint16_t(std::uint32_t(parser.Hex32())));
    fReserved32 = std::uint32_t(parser.Hex32());
    fReservedText = parser.Text();
}

void CPrefObjectNews::WriteTrailingFields(std::FILE* stream)
{
    // Going through int extends the sign, so -2 is printed as FFFFFFFE again and not as 0000FFFE.
    PrintRecord(stream, "%08X\t%08X\t", unsigned(int(fReserved16)), unsigned(fReserved32));
    PrintTextField(stream, fReservedText.c_str());
}

void CPrefObjectNews::AfterRead(std::int32_t fileVersion)
{
    // The test is for version 7 alone; records of lower or higher versions leave the folder on
    // disk untouched.
    if (fileVersion == 7)
        ConvertOldPartialDirectoryName();
}

// ---------------------------------------------------------------------------
// Values

bool CPrefObjectNews::IsStored(int slot) const
{
    // The zero test comes first so that the search slot, which has no number, is never looked up.
    // A number read from the record is not enough: until StoreFolder supplies a path, valid is
    // false and the slot counts as not stored.
    return kStoredNumber[slot] != 0 && IntegerOf(kStoredNumber[slot]) != 0 && fFolders[slot].valid;
}

bool CPrefObjectNews::ResolveFolder(int slot, fs::path& folder) const
{
    // With 3119 on, the partial folder follows the download folder, whatever the slot holds. The
    // answer of GetPartialDirectory is passed over on purpose of the empty test: if the sub-folder
    // cannot be made, partial is the download folder and still counts as found. It is empty only
    // without a download folder.
    if (slot == kPartialSlot && IntegerOf(3119) != 0) {
        fs::path partial;
        GetPartialDirectory(partial);
        if (partial.empty())
            return false;
        folder = partial;
        return true;
    }
    {
        // The lock ends with this block, before the folder operations below. GetPartialDirectory
        // asks for 3123, which can come back to this method, and locking a std::mutex twice in one
        // thread is undefined.
        std::lock_guard lock(fFolderMutex);
        if (IsStored(slot)) {
            folder = fFolders[slot].path;
            return true;
        }
    }
    switch (slot) {
    case kDownloadSlot: return GetDefaultDownloadDirectory(folder);
    case kPicturesSlot: return GetPicturesDirectory(folder);
    case kMoviesSlot: return GetMoviesDirectory(folder);
    case kMusicSlot: return GetMusicDirectory(folder);
    case kPartialSlot: return GetPartialDirectory(folder);
    case kWatchSlot: return GetWatchDirectory(folder);
    default: return false;
    }
}

bool CPrefObjectNews::GetAliasRef(int slot, fs::path& folder) const
{
    if (slot < 0 || slot >= kFolderSlots)
        return false;
    if (slot == kSearchSlot) {
        {
            // The lock is dropped while the search folder is worked out, because
            // GetSearchDirectory may ask for the download folder, which takes the same mutex.
            std::lock_guard lock(fFolderMutex);
            if (fFolders[kSearchSlot].valid) {
                folder = fFolders[kSearchSlot].path;
                return true;
            }
        }
        fs::path search;
        if (!GetSearchDirectory(search))
            return false;
        std::lock_guard lock(fFolderMutex);
        // Two threads may both get this far. The second test lets the first result stand, so both
        // callers receive the same path.
        if (!fFolders[kSearchSlot].valid)
            fFolders[kSearchSlot] = Folder{search, true};
        folder = fFolders[kSearchSlot].path;
        return true;
    }
    std::lock_guard lock(fFolderMutex);
    if (!IsStored(slot))
        return false;
    folder = fFolders[slot].path;
    return true;
}

// The slot must be a valid index. A stored number of 0 becomes 1, while one that is already
// nonzero, such as 5 from the record, keeps its value.
void CPrefObjectNews::StoreFolder(int slot, const fs::path& folder)
{
    std::lock_guard lock(fFolderMutex);
    fFolders[slot] = Folder{folder, true};
    // A folder set while the program runs counts as stored.
    if (kStoredNumber[slot] != 0 && IntegerOf(kStoredNumber[slot]) == 0)
        SetInteger(kStoredNumber[slot], 1);
}

bool CPrefObjectNews::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    // This first switch answers the fixed numbers, lets the folder numbers through to the path
    // checks below and leaves the rest to the base class.
    switch (key) {
    case 3127:
        return type == 'shor' ? PutValue(std::int16_t(0), value, size) : WrongType("getValue");
    case 3130:
        return type == 'long' ? PutValue(std::int32_t(-1), value, size) : WrongType("getValue");
    case 3131:
        return type == 'shor' ? PutValue(std::int16_t(-1), value, size) : WrongType("getValue");
    case 3105: case 3123: case 3124: case 3125: case 3126: case 3134: case 3135:
    case 3138: case 3139: case 3140: case 3141: case 3142: case 3143: case 3144:
        break;
    default:
        return CPrefObject::getValue(key, type, value, size);
    }
    if (type != 'fsrf')
        return WrongType("getValue");
    if (size < sizeof(fs::path))
        return false;
    // The caller must pass a constructed path, since the result is assigned to it and not built in
    // raw memory.
    fs::path& out = *static_cast<fs::path*>(value);
    fs::path folder;
    bool found = false;
    switch (key) {
    // 3105 succeeds even when no download folder was set and then yields an empty path. 3138 reads
    // the same slot but fails in that case.
    case 3105: {
        std::lock_guard lock(fFolderMutex);
        folder = fFolders[kDownloadSlot].path;
        found = true;
        break;
    }
    case 3138: found = GetAliasRef(kDownloadSlot, folder); break;
    // With 3119 off, only a folder set earlier is given; with it on, the derived folder is given,
    // and making it on disk may be part of the request.
    case 3139:
        found = IntegerOf(3119) != 0 ? ResolveFolder(kPartialSlot, folder) : GetAliasRef(kPartialSlot, folder);
        break;
    case 3140: found = GetAliasRef(kWatchSlot, folder); break;
    case 3141: case 3142: case 3143: return false;  // written only
    case 3144: found = GetAliasRef(kSearchSlot, folder); break;
    default: found = ResolveFolder(SlotOfFolderNumber(key), folder); break;
    }
    // A failed lookup may have filled the local folder with the download folder, so the caller's
    // path changes only on success.
    if (found)
        out = folder;
    return found;
}

bool CPrefObjectNews::getDefaultValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    switch (key) {
    case 3127:
    case 3130:
    case 3131: return getValue(key, type, value, size);
    case 3123: case 3124: case 3125: case 3126: case 3134: case 3135: case 3144: break;
    // These numbers concern the slots themselves, so there is no default to give; a request of the
    // right type simply fails.
    case 3105: case 3138: case 3139: case 3140: case 3141: case 3142: case 3143:
        return type == 'fsrf' ? false : WrongType("getDefaultValue");
    default: return CPrefObject::getDefaultValue(key, type, value, size);
    }
    if (type != 'fsrf')
        return WrongType("getDefaultValue");
    if (size < sizeof(fs::path))
        return false;
    fs::path folder;
    bool found = false;
    // The slots of the first six folders are not consulted here. The partial default still depends
    // on the current download folder, and 3144 gives the search folder kept for this run.
    switch (key) {
    case 3123: found = GetDefaultDownloadDirectory(folder); break;
    case 3124: found = GetPicturesDirectory(folder); break;
    case 3125: found = GetMoviesDirectory(folder); break;
    case 3126: found = GetMusicDirectory(folder); break;
    case 3134: found = GetPartialDirectory(folder); break;
    case 3135: found = GetWatchDirectory(folder); break;
    case 3144: found = GetAliasRef(kSearchSlot, folder); break;
    }
    if (found)
        *static_cast<fs::path*>(value) = folder;
    return found;
}

bool CPrefObjectNews::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    int slot = -1;
    // 3105 and 3141 to 3143 reach the same slots as the plain folder numbers but skip the user
    // defaults further down. That lets a folder already named there be loaded without writing its
    // key again.
    switch (key) {
    case 3105: case 3141: slot = kDownloadSlot; break;
    case 3142: slot = kPartialSlot; break;
    case 3143: slot = kWatchSlot; break;
    case 3123: case 3124: case 3125: case 3126: case 3134: case 3135: slot = SlotOfFolderNumber(key); break;
    default: return CPrefObject::setValue(key, type, value);
    }
    if (type != 'fsrf')
        return WrongType("setValue");
    const fs::path& folder = *static_cast<const fs::path*>(value);
    if (folder.empty())
        return false;
    StoreFolder(slot, folder);
    // Pictures, movies and music stay in their slots; only the download, partial and watch folders
    // have a key to update.
    if (key == 3123 || key == 3134 || key == 3135) {
        UserDefaultsStore& defaults = UserDefaultsStore::Standard();
        const char* folderKey = key == 3123 ? kDownloadFolderKey : key == 3134 ? kPartialFolderKey : kWatchFolderKey;
        defaults.SetObjectForKey(folderKey, folder.string());
        if (key == 3134) {
            defaults.SetObjectForKey(kSubFolderForPartialKey, IntegerOf(3119) != 0 ? 1 : 0);
            TTemporaryFileStream::UseVolumeForDirectory(folder);
        }
        defaults.Synchronize();
    }
    SetDirty();
    return true;
}

// ---------------------------------------------------------------------------
// Folder operations

bool CPrefObjectNews::GetDefaultDownloadDirectory(fs::path& folder)
{
    std::optional<fs::path> base = platform::FindUserFolder(UserFolder::kDownloads);
    if (!base)
        base = platform::FindUserFolder(UserFolder::kDesktop);
    if (!base)
        return false;
    // The sub-folder is used only if it is already there and is never made: Downloads with a
    // "Varnholt" folder gives Downloads/Varnholt, otherwise Downloads itself.
    fs::path own = *base / LocalizedString("Varnholt");
    folder = IsFolder(own) ? own : *base;
    return true;
}

bool CPrefObjectNews::GetPicturesDirectory(fs::path& folder)
{
    return UserFolderOrDownload(UserFolder::kPictures, folder);
}

bool CPrefObjectNews::GetMoviesDirectory(fs::path& folder)
{
    return UserFolderOrDownload(UserFolder::kMovies, folder);
}

bool CPrefObjectNews::GetMusicDirectory(fs::path& folder)
{
    return UserFolderOrDownload(UserFolder::kMusic, folder);
}

bool CPrefObjectNews::GetWatchDirectory(fs::path& folder)
{
    return UserFolderOrDownload(UserFolder::kDocuments, folder);
}

bool CPrefObjectNews::GetPartialDirectory(fs::path& folder)
{
    fs::path download;
    // On this failure folder is not touched, which ResolveFolder relies on when it tests for an
    // empty path.
    if (!CPreferenceObjectList::GetValue(3123, 'fsrf', &download))
        return false;
    fs::path partial = download / LocalizedString("Varnholt_Parts.noindex");
    std::error_code ec;
    // create_directory makes one level only, so the download folder must exist. Its error is not
    // looked at because the next test decides, which also covers a folder made by another thread
    // meanwhile.
    if (!IsFolder(partial))
        fs::create_directory(partial, ec);
    if (IsFolder(partial)) {
        folder = partial;
        return true;
    }
    folder = download;
    return false;
}

std::optional<fs::path> CPrefObjectNews::GetPartialURL()
{
    fs::path folder;
    if (!GetPartialDirectory(folder))
        return std::nullopt;
    return folder;
}

bool CPrefObjectNews::GetSearchDirectory(fs::path& folder)
{
    if (std::optional<fs::path> stored = ExistingFolderUnderKey(kSearchFolderKey)) {
        folder = *stored;
        return true;
    }
    fs::path download;
    if (!CurrentDownloadFolder(download))
        return false;
    UserDefaultsStore& defaults = UserDefaultsStore::Standard();
    // Once written, this path wins on later calls while it names a folder, so the search folder
    // does not follow later changes of the download folder.
    defaults.SetObjectForKey(kSearchFolderKey, download.string());
    defaults.Synchronize();
    folder = download;
    return true;
}

// The download folder key keeps naming an existing folder: otherwise the
// default download folder is written to it.
void CPrefObjectNews::UpdateDownloadDirectory()
{
    try {
        if (!ExistingFolderUnderKey(kDownloadFolderKey)) {
            fs::path folder;
            if (GetDefaultDownloadDirectory(folder))
                CPreferenceObjectList::SetValue(3123, 'fsrf', &folder);
        }
        CommitSettings();
    } catch (...) {
        LogCurrentException("Updating the download folder setting failed");
    }
}

// An existing partial folder becomes the filesystem of temporary files;
// a missing one is replaced by the default partial folder, kept as a
// sub-folder of the download folder.
void CPrefObjectNews::UpdatePartialDirectory()
{
    try {
        if (std::optional<fs::path> partial = ExistingFolderUnderKey(kPartialFolderKey)) {
            // 3142 fills the slot only; the key already names this folder.
            CPreferenceObjectList::SetValue(3142, 'fsrf', &*partial);
        } else {
            fs::path folder;
            // A false answer means folder is the download folder itself, which must not be stored
            // as the partial folder, so 3134 and 3119 both stay as they are.
            if (GetPartialDirectory(folder)) {
                CPreferenceObjectList::SetValue(3134, 'fsrf', &folder);
                const std::uint8_t on = 1;
                CPreferenceObjectList::SetValue(3119, 'bool', &on);
            }
        }
        CommitSettings();
    } catch (...) {
        LogCurrentException("Updating the partial files folder setting failed");
    }
}

// A missing watch folder is replaced by the default one, and watching is
// switched off until the user turns it on again.
void CPrefObjectNews::UpdateWatchDirectory()
{
    try {
        if (!ExistingFolderUnderKey(kWatchFolderKey)) {
            fs::path folder;
            // If no replacement is found, 3100 keeps its value too.
            if (GetWatchDirectory(folder)) {
                CPreferenceObjectList::SetValue(3135, 'fsrf', &folder);
                const std::uint8_t off = 0;
                CPreferenceObjectList::SetValue(3100, 'bool', &off);
            }
        }
        CommitSettings();
    } catch (...) {
        LogCurrentException("Updating the watch folder setting failed");
    }
}

void CPrefObjectNews::UpdateSearchDirectory()
{
    try {
        fs::path folder;
        // A request for 3144 that reaches GetAliasRef already works out the folder and writes the
        // key; the direct call serves when the request fails. The path itself is not used here.
        if (!CPreferenceObjectList::GetValue(3144, 'fsrf', &folder))
            GetSearchDirectory(folder);
        CommitSettings();
    } catch (...) {
        LogCurrentException("Updating the search folder setting failed");
    }
}

void CPrefObjectNews::ConvertOldPartialDirectoryName()
{
    try {
        std::uint8_t subFolder = 0;
        // With 3119 off, the partial folder is not tied to the download folder, so no rename is
        // tried.
        if (!CPreferenceObjectList::GetOldValue(3119, 'bool', &subFolder) || !subFolder)
            return;
        fs::path download;
        if (!CurrentDownloadFolder(download))
            return;
        fs::path old = download / LocalizedString("Parts");
        // The check below does not follow links, so even a dangling link with this name prevents
        // the rename.
        fs::path renamed = download / LocalizedString("Varnholt_Parts.noindex");
        std::error_code ec;
        // Never over an existing item (a rename would replace an empty folder).
        if (!IsFolder(old) || fs::exists(fs::symlink_status(renamed, ec)))
            return;
        fs::rename(old, renamed, ec);
        if (ec)
            return;
        // The setting changes only after the rename worked, so it never names a folder that was
        // not moved.
        CPreferenceObjectList::SetValue(3134, 'fsrf', &renamed);
    } catch (...) {
        LogCurrentException("Renaming the old partial files folder failed");
    }
}

}  // namespace varn
