/*
 * Translates preference numbers into user-defaults keys through one sorted constant table, and
 * reads or writes the values there. Every numbered getter and setter first asks KeyFor for the
 * entry of its own kind, so a number of another kind is answered exactly like an unmapped one; the
 * setters also demand the writable flag. No value is kept here: each reading goes to the store
 * through Defaults, so a change made by key shows at the next reading. Stored folder paths may
 * begin with a tilde, which is expanded only on reading.
 */
#include "store/PrefsAccessor.h"

#include "foundation/TextUtilities.h"
#include "platform/UserDefaultsStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace varn {

using platform::PropertyValue;
using platform::UserDefaultsStore;

namespace {

constexpr PrefKey S(std::uint32_t n, const char* key, bool writable = false)
{
    return {n, PrefKind::kSwitch, key, false, writable};
}
// Always read-only, so setBOOLPref refuses these numbers; only the key itself can change them.
constexpr PrefKey Inverted(std::uint32_t n, const char* key)
{
    return {n, PrefKind::kSwitch, key, true, false};
}
constexpr PrefKey Of(std::uint32_t n, PrefKind kind, const char* key, bool writable = false)
{
    return {n, kind, key, false, writable};
}

// Sorted by number.
constexpr PrefKey kKeyMap[] = {
    S(3070, "PreventSleep"),
    S(3071, "CleanUpMovesToTrash"),
    S(3100, kWatchFolderActiveKey, true),
    S(3115, "SaveMusicIn"),
    S(3117, "ExcludeFileName"),
    S(3119, kSubFolderForPartialKey, true),
    S(3121, "SavePicturesIn"),
    S(3122, "SaveMoviesIn"),
    Of(3123, PrefKind::kFolder, kDownloadFolderKey, true),
    Of(3124, PrefKind::kFolder, "PicturesFolder", true),
    Of(3125, PrefKind::kFolder, "MoviesFolder", true),
    Of(3126, PrefKind::kFolder, "MusicFolder", true),
    Of(3134, PrefKind::kFolder, kPartialFolderKey, true),
    Of(3135, PrefKind::kFolder, kWatchFolderKey, true),
    Of(3138, PrefKind::kFolder, kDownloadFolderKey),
    Of(3139, PrefKind::kFolder, kPartialFolderKey),
    Of(3140, PrefKind::kFolder, kWatchFolderKey),
    Of(3141, PrefKind::kRefreshedFolder, nullptr),
    Of(3142, PrefKind::kRefreshedFolder, nullptr),
    Of(3143, PrefKind::kRefreshedFolder, nullptr),
    Of(3144, PrefKind::kFolder, kSearchFolderKey),
    S(3152, "CheckForUpdates", true),
    S(3200, "FilesInDock"),
    S(3206, "QuitWhenDone"),
    S(3207, "AutoStartDownloads"),
    Of(3208, PrefKind::kShort, "FilesDockType"),
    Of(3209, PrefKind::kLong, "VideoPlaylistID"),
    Of(3210, PrefKind::kLong, "AudioPlaylistID"),
    S(3211, "AutoQueueFiles"),
    S(3212, "ExcludeParRecovery"),
    S(3214, "SpeedInDock"),
    S(3215, "ExcludeParChecksum"),
    Of(3216, PrefKind::kText, "AudioPlaylistPersistID"),
    Of(3217, PrefKind::kText, "VideoPlaylistPersistID"),
    S(3218, "RetryFailed"),
    S(3250, "LimitCBandwidth"),
    S(3251, "LimitBandwidthTime"),
    Of(3252, PrefKind::kText, "NoQueueFileNames"),
    S(3253, "LimitOBandwidth"),
    S(3254, "ShowErrors"),
    Of(3255, PrefKind::kText, "NZBSearchURL"),
    S(3257, "WarnDeleteQueued", true),
    Of(3258, PrefKind::kShort, "OBandwidthLimit"),
    Of(3259, PrefKind::kShort, "CBandwidthLimit"),
    S(3261, "SearchSeparateWindow"),
    Of(3262, PrefKind::kShort, "SearchIndex"),
    Of(3264, PrefKind::kDate, "LimitBandwidthStart"),
    Of(3265, PrefKind::kDate, "LimitBandwidthEnd"),
    S(3350, "AddAudioToiTunes"),
    S(3351, "AddVideoToiTunes"),
    S(3352, "AddAudioToPlaylist"),
    S(3353, "AddVideoToPlaylist"),
    S(3356, "DeleteOriginal"),
    Inverted(3400, "EnablePar2"),
    Inverted(3401, "EnableUnRAR"),
    Inverted(3402, "EnableUnZIP"),
    Inverted(3403, "EnableFileJoin"),
    S(3408, "AssembleIncompletes"),
    S(3410, "CleanUpPar2"),
    S(3411, "CleanUpArchives"),
    S(3412, "AbortIfPar2Fails"),
    S(3413, "SaveNZBSubFolder"),
    S(3414, "SaveSeriesSubFolder"),
    Of(3415, PrefKind::kShort, "DeleteNZBType"),
    S(3418, kAutoDeleteNZBKey),
    S(3510, "AutoAdvanceNextNZB"),
};

constexpr bool SortedByNumber()
{
    // The comparison is strict, so a repeated number stops the build just as a misplaced one does.
    // KeyFor's binary search needs the order, and uniqueness makes its answer the only candidate.
    for (std::size_t i = 1; i < std::size(kKeyMap); ++i)
        if (kKeyMap[i - 1].number >= kKeyMap[i].number)
            return false;
    return true;
}
static_assert(SortedByNumber(), "the key map is searched by number");

}  // namespace

std::filesystem::path ExpandTilde(const std::string& path)
{
    // Only "~" and "~/..." are expanded. A form such as "~other/x" names another user's home and
    // comes back unchanged, as does an empty path.
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/'))
        return path;
    const char* home = std::getenv("HOME");
    // Without a home folder the tilde stays in place; joining an empty home would turn "~/Music"
    // into "/Music" at the root of the disk.
    if (!home || !*home)
        return path;
    // The slash after the tilde is kept as the separator: with HOME "/Users/a", "~/b" gives
    // "/Users/a/b" and "~" alone gives "/Users/a".
    return std::filesystem::path(home + path.substr(1));
}

PrefsAccessor& PrefsAccessor::sharedPrefsAccessor()
{
    static PrefsAccessor accessor;
    return accessor;
}

std::span<const PrefKey> PrefsAccessor::KeyMap()
{
    // The span views the constant table, so it stays valid for the whole run and needs no copy.
    return kKeyMap;
}

const PrefKey* PrefsAccessor::KeyFor(std::uint32_t number)
{
    const PrefKey* end = std::end(kKeyMap);
    // Finds the first entry whose number is not below the wanted one. For 3072 that is the entry
    // 3100, so the equality test that follows must reject it; past 3510 the search ends at the
    // table's end, which must not be read.
    const PrefKey* it = std::lower_bound(std::begin(kKeyMap), end, number,
                                         [](const PrefKey& entry, std::uint32_t n) { return entry.number < n; });
    return it != end && it->number == number ? it : nullptr;
}

const PrefKey* PrefsAccessor::KeyFor(std::uint32_t number, PrefKind kind)
{
    const PrefKey* entry = KeyFor(number);
    // Asking for 3200 as kShort gives null because its entry is a switch. The same test keeps the
    // null keys of the kRefreshedFolder entries away from the store in getURLPref and setURLPref.
    return entry && entry->kind == kind ? entry : nullptr;
}

UserDefaultsStore& PrefsAccessor::Defaults() const
{
    return UserDefaultsStore::Standard();
}

bool PrefsAccessor::getBOOLPref(std::uint32_t number) const
{
    const PrefKey* entry = KeyFor(number, PrefKind::kSwitch);
    if (!entry)
        return false;
    bool value = Defaults().BoolForKey(entry->key);
    // With "EnablePar2" stored as true, number 3400 reads false, because it asks whether the step
    // is to be skipped.
    return entry->inverted ? !value : value;
}

std::int16_t PrefsAccessor::getSInt16Pref(std::uint32_t number) const
{
    const PrefKey* entry = KeyFor(number, PrefKind::kShort);
    // The cast keeps the low 16 bits, so a stored 40000 reads as -25536 instead of being limited
    // to 32767.
    return entry ? std::int16_t(Defaults().IntegerForKey(entry->key)) : 0;
}

std::int32_t PrefsAccessor::getSInt32Pref(std::uint32_t number) const
{
    const PrefKey* entry = KeyFor(number, PrefKind::kLong);
    return entry ? std::int32_t(Defaults().IntegerForKey(entry->key)) : 0;
}

std::optional<double> PrefsAccessor::getDatePref(std::uint32_t number) const
{
    const PrefKey* entry = KeyFor(number, PrefKind::kDate);
    // An empty result, unlike the 0 of the number getters, keeps a missing date distinct from the
    // date whose value is 0 seconds.
    if (!entry)
        return std::nullopt;
    return Defaults().DateForKey(entry->key);
}

bool PrefsAccessor::getCStringPref(std::uint32_t number, char* buffer, std::size_t size) const
{
    if (!buffer)
        return false;
    // Must come before the first write to the buffer and before size - 1, which would wrap round
    // to a huge length. It also answers true for numbers without a key.
    if (size == 0)
        return true;
    // Emptied before the lookup, so both failing returns below leave a valid empty C string.
    buffer[0] = 0;
    const PrefKey* entry = KeyFor(number, PrefKind::kText);
    if (!entry)
        return false;
    std::optional<std::string> text = Defaults().StringForKey(entry->key);
    if (!text)
        return false;
    // One byte is held back for the terminator: a buffer of 2048 bytes takes at most 2047 bytes of
    // text.
    std::size_t length = Utf8CutLength(text->data(), text->size(), size - 1);
    // A NUL inside the text ends it, as it would for any C text.
    length = std::min(length, std::strlen(text->c_str()));
    std::memcpy(buffer, text->data(), length);
    buffer[length] = 0;
    // The last byte becomes NUL as well; bytes between the terminator and this one keep their old
    // contents.
    buffer[size - 1] = 0;
    return true;
}

std::optional<std::filesystem::path> PrefsAccessor::getURLPref(std::uint32_t number) const
{
    const PrefKey* entry = KeyFor(number, PrefKind::kFolder);
    if (!entry)
        return std::nullopt;
    std::optional<std::string> path = Defaults().StringForKey(entry->key);
    // An empty stored path counts as no folder, so storing an empty path through setURLPref makes
    // this getter answer nothing.
    if (!path || path->empty())
        return std::nullopt;
    return ExpandTilde(*path);
}

bool PrefsAccessor::setBOOLPref(std::uint32_t number, bool value)
{
    const PrefKey* entry = KeyFor(number, PrefKind::kSwitch);
    if (!entry || !entry->writable)
        return false;
    // Applies the same negation as getBOOLPref, so a value written by number reads back unchanged.
    Defaults().SetObjectForKey(entry->key, entry->inverted ? !value : value);
    return true;
}

bool PrefsAccessor::setURLPref(std::uint32_t number, const std::string& path)
{
    const PrefKey* entry = KeyFor(number, PrefKind::kFolder);
    // Two numbers can share a key with different rights: 3123 writes kDownloadFolderKey while 3138
    // can only read it, and a change made through 3123 shows at both.
    if (!entry || !entry->writable)
        return false;
    // The path is stored as given, tilde included and without a check that the folder exists.
    Defaults().SetObjectForKey(entry->key, path);
    return true;
}

}  // namespace varn
