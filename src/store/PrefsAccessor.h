// The preferences bridge: numbered preferences (3000-3549, read and written
// with a four-character type code) on top of the user-defaults store, where
// the preferences window and the interface keep them by key.
//
// PrefsAccessor owns the map from numbers to keys and reads and writes the
// keys in the forms the numbers stand for.  getCocoaPrefValue and
// setCocoaPrefValue are the numbered interface (the settings list forwards
// its GetValue and SetValue to them); numbers without a key, and type codes a
// number has no key for, are answered by the settings list's stored values.
// convertToCocoaPrefs copies the values of an old settings file into the
// keys once.
//
// Value forms at the numbered interface:
//   'bool' one byte 0 or 1           'shor' std::int16_t      'long' std::int32_t
//   'cgfl' double, seconds since 2001-01-01 00:00:00 GMT
//   'cstr' char buffer of kPrefTextBufferSize bytes, NUL-terminated UTF-8
//   'pstr' 256-byte length-byte string (UTF-8, at most 255 bytes)
//   'strC' CString                   'fsrf' std::filesystem::path of a folder
// Texts are UTF-8 throughout and are cut only at character boundaries.
//
// No call needs a lock of the caller's: the store serialises its own use.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace varn {

namespace platform {
class UserDefaultsStore;
}

// The text buffer of 'cstr' readings.
inline constexpr std::size_t kPrefTextBufferSize = 2048;

// Keys that the folder operations and the migration use by name.
inline constexpr const char* kDownloadFolderKey = "DownloadFolder";
inline constexpr const char* kPartialFolderKey = "PartialFolder";
inline constexpr const char* kWatchFolderKey = "WatchFolder";
inline constexpr const char* kSearchFolderKey = "SearchFolder";
inline constexpr const char* kSubFolderForPartialKey = "SubFolderForPartial";
inline constexpr const char* kWatchFolderActiveKey = "WatchFolderActive";
inline constexpr const char* kAutoDeleteNZBKey = "AutoDeleteNZB";
inline constexpr const char* kNZBSearchEngineKey = "NZBSearchEngine";
inline constexpr const char* kTimeStartBandwidthLimitKey = "TimeStartBandwidthLimit";
inline constexpr const char* kTimeEndBandwidthLimitKey = "TimeEndBandwidthLimit";

// What kind of value a number's key holds.
enum class PrefKind {
    kSwitch,           // 'bool'
    kShort,            // 'shor'
    kLong,             // 'long'
    kText,             // 'cstr', 'pstr', 'strC'
    kDate,             // 'cgfl'
    kFolder,           // 'fsrf'
    kRefreshedFolder,  // 'fsrf', written only: accepted without storing
};

struct PrefKey {
    std::uint32_t number;
    PrefKind kind;
    const char* key;  // null for kRefreshedFolder
    bool inverted;    // switches stored as "enabled" while the number asks "skip"
    bool writable;    // switches and folders that may be written by number
};

class PrefsAccessor {
public:
    // The one accessor, made on first use.
    static PrefsAccessor& sharedPrefsAccessor();

    // Every mapped number, in ascending order.
    static std::span<const PrefKey> KeyMap();
    // The entry of a number, or null when it has none.
    static const PrefKey* KeyFor(std::uint32_t number);
    // The entry when it holds the given kind, else null.
    static const PrefKey* KeyFor(std::uint32_t number, PrefKind kind);

    // The user-defaults store it works on (the standard store).
    platform::UserDefaultsStore& Defaults() const;

    // Readings by number; the number must have a key of the reading's kind
    // (otherwise false, 0, nothing).
    bool getBOOLPref(std::uint32_t number) const;      // missing key: false; 3400-3403 negated
    std::int16_t getSInt16Pref(std::uint32_t number) const;  // cut to 16 bits; missing: 0
    std::int32_t getSInt32Pref(std::uint32_t number) const;  // cut to 32 bits; missing: 0
    std::optional<double> getDatePref(std::uint32_t number) const;  // nothing when no date is stored
    // Fills buffer with the key's text (at most size - 1 bytes, cut at a
    // character boundary, then a NUL) and answers true; with no text stored
    // the buffer becomes empty and the answer is false.  A size of 0 answers
    // true and writes nothing.
    bool getCStringPref(std::uint32_t number, char* buffer, std::size_t size) const;
    // The stored folder path with a leading "~" expanded; nothing when no
    // path is stored.  (Whether the folder exists is the caller's question.)
    std::optional<std::filesystem::path> getURLPref(std::uint32_t number) const;

    // Store under the number's key when it is writable; false otherwise.
    bool setBOOLPref(std::uint32_t number, bool value);
    bool setURLPref(std::uint32_t number, const std::string& path);

private:
    PrefsAccessor() = default;
};

// A path with a leading "~" (alone or before "/") replaced by $HOME.
std::filesystem::path ExpandTilde(const std::string& path);

// The numbered interface.
bool getCocoaPrefValue(std::uint32_t number, std::uint32_t type, void* destination);
bool setCocoaPrefValue(std::uint32_t number, std::uint32_t type, const void* source);
// The one-time copy of an old settings file's values into the keys.
void convertToCocoaPrefs();

}  // namespace varn
