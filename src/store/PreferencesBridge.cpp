// The numbered interface of the preferences bridge and the one-time copy of
// an old settings file into the user-defaults store.

#include "foundation/CString.h"
#include "foundation/TTemporaryFileStream.h"
#include "foundation/TextUtilities.h"
#include "platform/UserDefaultsStore.h"
#include "store/CPrefObjectNews.h"
#include "store/CPreferenceObjectList.h"
#include "store/PrefsAccessor.h"

#include <cstring>
#include <system_error>

namespace varn {

namespace fs = std::filesystem;
using platform::PropertyValue;
using platform::UserDefaultsStore;

namespace {

// Both numbers get the same treatment in ReadMapped: the switch for a partial subfolder applies to
// them, and so does the fallback when their folder is missing.
bool IsPartialFolderNumber(std::uint32_t number)
{
    return number == 3134 || number == 3139;
}

// Hands a text read into a kPrefTextBufferSize buffer to the caller in the
// form the type code names.
void DeliverText(const char* text, std::uint32_t type, void* destination)
{
    // No size comes with the destination, so the caller must provide room: for 'cstr' the whole
    // text and its NUL, for 'pstr' up to 256 bytes, for 'strC' a constructed CString.
    switch (type) {
    case 'cstr': std::memcpy(destination, text, std::strlen(text) + 1); break;
    case 'pstr': {
        auto* out = static_cast<unsigned char*>(destination);
        // The length must fit the single leading byte, so a longer text is cut to at most 255
        // bytes. "abc" is delivered as 3, 'a', 'b', 'c', with no NUL after it.
        const std::size_t length = Utf8CutLength(text, std::strlen(text), 255);
        out[0] = std::uint8_t(length);
        std::memcpy(out + 1, text, length);
        break;
    }
    case 'strC': *static_cast<CString*>(destination) = text; break;
    }
}

// Answers a number from the user-defaults keys. The result and answered say different things:
// answered is false when no key serves this number under this type code, and the caller may then
// look elsewhere; answered true with a false result is a final failure.
bool ReadMapped(std::uint32_t number, std::uint32_t type, void* destination, bool& answered)
{
    PrefsAccessor& accessor = PrefsAccessor::sharedPrefsAccessor();
    // Set ahead of the switch so that each return inside it counts as an answer. A case that finds
    // no fitting key breaks out instead and reaches the end, where answered is cleared.
    answered = true;
    switch (type) {
    case 'bool':
        if (!PrefsAccessor::KeyFor(number, PrefKind::kSwitch))
            break;
        *static_cast<std::uint8_t*>(destination) = accessor.getBOOLPref(number) ? 1 : 0;
        return true;
    case 'shor':
        if (!PrefsAccessor::KeyFor(number, PrefKind::kShort))
            break;
        *static_cast<std::int16_t*>(destination) = accessor.getSInt16Pref(number);
        return true;
    case 'long':
        if (!PrefsAccessor::KeyFor(number, PrefKind::kLong))
            break;
        *static_cast<std::int32_t*>(destination) = accessor.getSInt32Pref(number);
        return true;
    // The destination must be a double. No KeyFor test is needed, because an empty date covers
    // both a number without a key and a key without a date.
    case 'cgfl': {
        // A date key that holds no date is answered by the stored value.
        std::optional<double> date = accessor.getDatePref(number);
        if (!date)
            break;
        *static_cast<double*>(destination) = *date;
        return true;
    }
    case 'cstr':
    case 'pstr':
    case 'strC': {
        if (!PrefsAccessor::KeyFor(number, PrefKind::kText))
            break;
        // Zeroed first, because the text is delivered even when getCStringPref reports failure; if
        // nothing was written, the caller receives an empty string along with false.
        char buffer[kPrefTextBufferSize] = {};
        const bool delivered = accessor.getCStringPref(number, buffer, sizeof buffer);
        DeliverText(buffer, type, destination);
        return delivered;
    }
    case 'fsrf': {
        if (!PrefsAccessor::KeyFor(number, PrefKind::kFolder))
            break;
        std::optional<fs::path> folder;
        std::error_code ec;
        // With the subfolder switch on, the folder chosen by the user for these numbers is not
        // even read.
        if (IsPartialFolderNumber(number) && accessor.Defaults().BoolForKey(kSubFolderForPartialKey))
            folder = CPrefObjectNews::GetPartialURL();
        else
            folder = accessor.getURLPref(number);
        // Without a partial folder of their own the parts go to the parts
        // folder inside the download folder: the part writer and the
        // assembly both read this, so they always meet in one folder.
        if (IsPartialFolderNumber(number) && (!folder || !fs::is_directory(*folder, ec)))
            folder = CPrefObjectNews::GetPartialURL();
        // The folder must exist at this moment. If it does not, the destination stays untouched
        // and answered stays true, so the stored value is not tried either.
        if (!folder || !fs::is_directory(*folder, ec))
            return false;
        *static_cast<fs::path*>(destination) = *folder;
        return true;
    }
    }
    answered = false;
    return false;
}

}  // namespace

// Asks the keys first and the stored values second. The type code decides too: a number whose key
// holds a switch is answered by its key for 'bool' but by the stored value for 'shor'.
bool getCocoaPrefValue(std::uint32_t number, std::uint32_t type, void* destination)
{
    if (destination == nullptr)
        return false;
    bool answered = false;
    const bool result = ReadMapped(number, type, destination, answered);
    if (answered)
        return result;
    // Numbers without a key (for this type code) are answered by the stored
    // values of the preference objects, which never ask the bridge back for
    // the same number.
    return CPreferenceObjectList::GetOldValue(number, type, destination);
}

// Writes switches and folders only; any other type code answers false and changes nothing.
bool setCocoaPrefValue(std::uint32_t number, std::uint32_t type, const void* source)
{
    if (source == nullptr)
        return false;
    PrefsAccessor& accessor = PrefsAccessor::sharedPrefsAccessor();
    switch (type) {
    // Only the byte 1 means on, which is what reading a 'bool' delivers; a 2 would be written as
    // off.
    case 'bool': return accessor.setBOOLPref(number, *static_cast<const std::uint8_t*>(source) == 1);
    case 'fsrf': {
        const fs::path& folder = *static_cast<const fs::path*>(source);
        std::error_code ec;
        // A relative path is resolved against the current directory now, since that directory may
        // differ when the preference is read again. An empty path is refused, not resolved.
        const fs::path absolute = folder.empty() ? fs::path() : fs::absolute(folder, ec);
        if (absolute.empty() || ec)
            return false;
        const PrefKey* entry = PrefsAccessor::KeyFor(number);
        bool stored;
        // A folder of this kind is not written at all, yet success is reported, so the step below
        // still runs for it.
        if (entry && entry->kind == PrefKind::kRefreshedFolder)
            stored = true;
        else
            stored = accessor.setURLPref(number, absolute.string());
        // These two numbers also hand the new folder to TTemporaryFileStream, but only after
        // success, so a refused write leaves the temporary files where they were.
        if (stored && (number == 3134 || number == 3142))
            TTemporaryFileStream::UseVolumeForDirectory(absolute);
        return stored;
    }
    default: return false;
    }
}

namespace {

// The stored value of a number, read the way the migration reads it.
template <typename T>
bool Old(std::uint32_t number, std::uint32_t type, T& value)
{
    // Goes straight to the stored values and not through getCocoaPrefValue, which would answer
    // from the very keys being filled. T must fit the type code: one byte for 'bool', 16 bits for
    // 'shor', 32 for 'long', a double for 'cgfl'.
    return CPreferenceObjectList::GetOldValue(number, type, &value);
}

// A value that cannot be read leaves the key alone, so a registered default can go on answering
// for it. With invert, a stored 1 is written as false and a stored 0 as true.
void CopySwitch(UserDefaultsStore& defaults, std::uint32_t number, const char* key, bool invert = false)
{
    std::uint8_t value = 0;
    if (Old(number, 'bool', value))
        defaults.SetObjectForKey(key, invert ? value == 0 : value != 0);
}

void CopyShort(UserDefaultsStore& defaults, std::uint32_t number, const char* key)
{
    std::int16_t value = 0;
    if (Old(number, 'shor', value))
        defaults.SetObjectForKey(key, int(value));
}

void CopyLong(UserDefaultsStore& defaults, std::uint32_t number, const char* key)
{
    std::int32_t value = 0;
    if (Old(number, 'long', value))
        defaults.SetObjectForKey(key, int(value));
}

void CopyText(UserDefaultsStore& defaults, std::uint32_t number, const char* key)
{
    CString value;
    if (Old(number, 'strC', value))
        defaults.SetObjectForKey(key, std::string(value.c_str()));
}

void CopyDate(UserDefaultsStore& defaults, std::uint32_t number, const char* key)
{
    double value = 0;
    if (Old(number, 'cgfl', value))
        defaults.SetObjectForKey(key, PropertyValue::Date(value));
}

// A folder whose stored value cannot be read leaves its key unchanged.
void CopyFolder(UserDefaultsStore& defaults, std::uint32_t number, const char* key)
{
    fs::path folder;
    if (!Old(number, 'fsrf', folder) || folder.empty())
        return;
    // Only the form of the path is settled here; whether the folder exists is tested when the
    // preference is read.
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (!ec)
        defaults.SetObjectForKey(key, absolute.string());
}

}  // namespace

// Copies the old values number by number; one that cannot be read does not stop the rest. Running
// it again would put old values over choices the user has made since, so it must run only once.
void convertToCocoaPrefs()
{
    UserDefaultsStore& defaults = PrefsAccessor::sharedPrefsAccessor().Defaults();
    // One save at the end, whatever happens on the way.
    UserDefaultsStore::Batch batch(defaults);

    CopySwitch(defaults, 3413, "SaveNZBSubFolder");
    CopySwitch(defaults, 3414, "SaveSeriesSubFolder");
    CopySwitch(defaults, 3253, "LimitOBandwidth");
    CopySwitch(defaults, 3250, "LimitCBandwidth");
    CopyShort(defaults, 3258, "OBandwidthLimit");
    CopyShort(defaults, 3259, "CBandwidthLimit");
    CopySwitch(defaults, 3251, "LimitBandwidthTime");
    CopySwitch(defaults, 3121, "SavePicturesIn");
    CopySwitch(defaults, 3122, "SaveMoviesIn");
    CopySwitch(defaults, 3115, "SaveMusicIn");
    CopySwitch(defaults, 3070, "PreventSleep");
    // While this switch is on, reading 3134 or 3139 through the bridge ignores the partial folder
    // copied below.
    CopySwitch(defaults, 3119, kSubFolderForPartialKey);
    CopyDate(defaults, 3264, "LimitBandwidthStart");
    CopyDate(defaults, 3265, "LimitBandwidthEnd");
    // Both keys go whether or not the two dates above could be copied.
    defaults.RemoveObjectForKey(kTimeStartBandwidthLimitKey);
    defaults.RemoveObjectForKey(kTimeEndBandwidthLimitKey);
    CopyFolder(defaults, 3123, kDownloadFolderKey);
    CopyFolder(defaults, 3134, kPartialFolderKey);
    CopyFolder(defaults, 3124, "PicturesFolder");
    CopyFolder(defaults, 3125, "MoviesFolder");
    CopyFolder(defaults, 3126, "MusicFolder");
    CopySwitch(defaults, 3200, "FilesInDock");
    CopySwitch(defaults, 3207, "AutoStartDownloads");
    CopySwitch(defaults, 3206, "QuitWhenDone");
    CopySwitch(defaults, 3100, kWatchFolderActiveKey);
    CopySwitch(defaults, 3214, "SpeedInDock");
    CopySwitch(defaults, 3211, "AutoQueueFiles");
    CopySwitch(defaults, 3212, "ExcludeParRecovery");
    CopySwitch(defaults, 3215, "ExcludeParChecksum");
    CopySwitch(defaults, 3218, "RetryFailed");
    CopySwitch(defaults, 3510, "AutoAdvanceNextNZB");
    CopySwitch(defaults, 3254, "ShowErrors");
    CopySwitch(defaults, 3257, "WarnDeleteQueued");
    CopySwitch(defaults, 3117, "ExcludeFileName");
    CopyShort(defaults, 3208, "FilesDockType");
    std::int16_t deleteType = 0;
    // One number feeds two keys, which must agree: 0 turns automatic deletion off, and any other
    // type, such as 2, turns it on. If 3415 cannot be read, both stay as they are.
    if (Old(3415, 'shor', deleteType)) {
        defaults.SetObjectForKey("DeleteNZBType", int(deleteType));
        defaults.SetObjectForKey(kAutoDeleteNZBKey, deleteType != 0);
    }
    CopyText(defaults, 3252, "NoQueueFileNames");
    std::uint8_t watching = 0;
    // The watch folder is carried over only if watching was on; otherwise its key is left
    // unchanged.
    if (Old(3100, 'bool', watching) && watching)
        CopyFolder(defaults, 3135, kWatchFolderKey);
    // Carried over as stored: reading 3261 by number answers the key as it
    // is, so an inverted copy would turn the user's choice around.
    CopySwitch(defaults, 3261, "SearchSeparateWindow");
    std::int16_t searchIndex = 0;
    if (Old(3262, 'shor', searchIndex)) {
        defaults.SetObjectForKey("SearchIndex", int(searchIndex));
        // The address is copied only for index 0. Testing inside the outer condition matters, as
        // searchIndex is also 0 when nothing could be read.
        if (searchIndex == 0)
            CopyText(defaults, 3255, "NZBSearchURL");
    }
    CopySwitch(defaults, 3350, "AddAudioToiTunes");
    CopySwitch(defaults, 3351, "AddVideoToiTunes");
    CopySwitch(defaults, 3352, "AddAudioToPlaylist");
    CopySwitch(defaults, 3353, "AddVideoToPlaylist");
    CopySwitch(defaults, 3356, "DeleteOriginal");
    CopyLong(defaults, 3210, "AudioPlaylistID");
    CopyLong(defaults, 3209, "VideoPlaylistID");
    CopyText(defaults, 3216, "AudioPlaylistPersistID");
    CopyText(defaults, 3217, "VideoPlaylistPersistID");
    // These four numbers store the opposite of their keys, hence the inversion: a stored 1 under
    // 3400 becomes EnablePar2 false.
    CopySwitch(defaults, 3400, "EnablePar2", true);
    CopySwitch(defaults, 3401, "EnableUnRAR", true);
    CopySwitch(defaults, 3402, "EnableUnZIP", true);
    CopySwitch(defaults, 3403, "EnableFileJoin", true);
    CopySwitch(defaults, 3410, "CleanUpPar2");
    CopySwitch(defaults, 3411, "CleanUpArchives");
    CopySwitch(defaults, 3412, "AbortIfPar2Fails");
    CopySwitch(defaults, 3408, "AssembleIncompletes");
    CopySwitch(defaults, 3071, "CleanUpMovesToTrash");
    CopySwitch(defaults, 3152, "CheckForUpdates");
}

}  // namespace varn
