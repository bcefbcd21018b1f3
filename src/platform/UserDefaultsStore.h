// The user-defaults store: the user's settings by key, kept in an XML
// property list "$XDG_CONFIG_HOME/Varnholt/<name>.plist".
//
// A key is answered from the user's own values first and then from the
// registered defaults (the built-in property list the program registers at
// start-up; they are never written to the file).  Every change is saved at
// once (unless a Batch is open) by writing a new file beside the old one,
// flushing it and renaming it over the old one, so the file on disk is
// always whole.  One lock guards the values and the saving: any thread may
// read and write at any time and sees whole values only.
//
// Passwords never belong here: a key whose name contains "password" (in any
// case) is refused.
#pragma once

#include "platform/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace varn::platform {

class UserDefaultsStore {
public:
    // A store kept in file.  The file is read at once; a missing file is an
    // empty store.  A file that cannot be read as a property list is
    // renamed to "<file>.unreadable" (so nothing is lost) and the store
    // starts empty; when even that fails, the store keeps its changes in
    // memory only.  An empty path makes a store that is never saved.
    explicit UserDefaultsStore(std::filesystem::path file);
    ~UserDefaultsStore();
    UserDefaultsStore(const UserDefaultsStore&) = delete;
    UserDefaultsStore& operator=(const UserDefaultsStore&) = delete;

    // The program's store, "Varnholt.plist" in the configuration folder;
    // made on first use.
    static UserDefaultsStore& Standard();
    // Puts another store in the standard one's place (null goes back to the
    // program's own).  For tests and start-up only: not while other threads
    // use the standard store.
    static void ReplaceStandard(UserDefaultsStore* store);
    static inline constexpr const char* kStandardName = "Varnholt";

    const std::filesystem::path& File() const { return fFile; }

    // Merges the entries into the registered defaults.
    void RegisterDefaults(const PropertyValue::Dictionary& defaults);

    // The user's value, else the registered default, else nothing.
    std::optional<PropertyValue> ObjectForKey(std::string_view key) const;
    // Whether the user's own values hold the key (registered defaults do not
    // count).
    bool HasUserValue(std::string_view key) const;

    // Typed readings of ObjectForKey.  A switch reads numbers as "not 0" and
    // the strings "YES", "true" and non-zero numbers as true; integers and
    // reals read switches as 0 or 1, each other and strings holding a
    // number; everything else (and a missing key) reads false or 0.
    bool BoolForKey(std::string_view key) const;
    std::int64_t IntegerForKey(std::string_view key) const;
    double DoubleForKey(std::string_view key) const;
    // Strings, and numbers as their decimal text; nothing for other kinds.
    std::optional<std::string> StringForKey(std::string_view key) const;
    // Dates only (seconds since 2001-01-01 00:00:00 GMT).
    std::optional<double> DateForKey(std::string_view key) const;

    // Stores or removes a user value and saves.  False when the key is empty
    // or names a password (nothing is stored then).  A failed save is
    // reported on stderr and retried with the next change or Synchronize;
    // the value stays in effect.
    bool SetObjectForKey(std::string_view key, PropertyValue value);
    void RemoveObjectForKey(std::string_view key);

    // Saves unsaved changes now; false when the file cannot be written.
    bool Synchronize();

    // While a batch is open, changes are only kept in memory; closing the
    // last open batch saves them together.
    class Batch {
    public:
        explicit Batch(UserDefaultsStore& store);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        UserDefaultsStore& fStore;
    };

    // Whether a key may be stored here at all.
    static bool IsAcceptableKey(std::string_view key);

private:
    void Load();
    bool SaveLocked();
    const PropertyValue* FindLocked(std::string_view key) const;

    const std::filesystem::path fFile;
    mutable std::mutex fMutex;
    PropertyValue::Dictionary fUserValues;
    PropertyValue::Dictionary fRegistered;
    bool fUnsaved = false;
    bool fSaveDisabled = false;  // an unreadable file that could not be moved aside
    int fBatchDepth = 0;
};

}  // namespace varn::platform
