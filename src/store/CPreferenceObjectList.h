// The settings list: the single entry point of the numbered preferences
// 3000-3549, and the object-store file "Settings" that stores the eleven
// preference objects.
//
// Each preference is read and written with a four-character type code and
// a pointer to a value in that code's form (see PrefsAccessor.h):
//   GetValue / SetValue   the current value, kept in the user-defaults store
//                         and reached through the preferences bridge;
//   GetDefaultValue       the default, computed by the owning object;
//   GetOldValue           the value the owning object holds, i.e. what the
//                         "Settings" file carried.
// Buffers: 'cstr' and 'text' destinations hold kPrefTextBufferSize bytes,
// 'pstr' destinations 256.
//
// The file: the four header lines with version 9, item count 11 and last ID
// 12, then one record per object, IDs 2 to 12 in order.  A file of version 8
// or older has its values copied into the user-defaults store once
// (convertToCocoaPrefs) and is then rewritten at version 9.  The list is made
// and opened once at start-up and lives until the process ends; after
// start-up its objects do not change, so GetDefaultValue and GetOldValue may
// be called from any thread without a lock.
#pragma once

#include "store/CPrefObject.h"
#include "store/CVarnObjectList.h"

#include <filesystem>

namespace varn {

class CPrefObjectNews;

class CPreferenceObjectList : public CVarnObjectList {
public:
    static constexpr std::uint32_t kListClassID = 80;
    static constexpr std::int32_t kCurrentVersion = 9;
    static constexpr OSErr kSettingsCorruptErr = 514;
    static constexpr int kObjectCount = 11;
    static constexpr std::int32_t kLastID = 12;

    // Makes the list ("Settings" in UserData, given by the caller), creates
    // the objects and the word-service list and opens the file.  A failure
    // to read it is logged ("Problem reading Settings file") and start-up
    // goes on with the values read so far.
    static void Init(const std::filesystem::path& file);
    // Creates the eleven objects (IDs 2 to 12) and adds them without
    // writing; 'nilP' when one cannot be made.
    static void InitializePrefObjects();
    // Closes the list and releases everything (the end of the process, and
    // tests that start again).
    static void Dispose();

    static bool GetValue(std::uint32_t number, std::uint32_t type, void* value);
    static bool SetValue(std::uint32_t number, std::uint32_t type, const void* value);
    static bool GetDefaultValue(std::uint32_t number, std::uint32_t type, void* value);
    static bool GetOldValue(std::uint32_t number, std::uint32_t type, void* value);

    // 0-10 for the numbers of the eleven objects, -1 for any other number.
    static int GetArrayIndexForTag(std::uint32_t number);
    // The object of class ID 81-91, else null.
    static CPrefObject* GetPreferenceObject(std::uint32_t classID);
    // The object of ID 2-12, else null.
    static CPrefObject* GetObject(std::int32_t id);
    static CPrefObjectNews* GetNewsObject();
    static bool DirectoryOKToAccess(std::uint32_t) { return true; }

    // The size of a value of a type code's form at this interface.
    static std::size_t PrefValueSize(std::uint32_t type);

    std::int32_t GetCurrentVersion() const override { return kCurrentVersion; }
    void ReadChunk(char* chunk, std::size_t length, std::int64_t position) override;
    void ConvertFromVersion(std::int32_t versionRead) override;
    void PurgeObjects(bool commit) override;
    // A failure of the first open is kept (see OpenFailure) instead of
    // thrown, so that the objects and what was read into them stay.
    void OpenFile() override;
    void ReadFile() override;

    // The code the first open failed with (kNoErr when it succeeded).
    OSErr OpenFailure() const { return fOpenFailure; }

    static CPreferenceObjectList* sPreferences;
    static CPrefObject* sPreferenceObject[kObjectCount];

private:
    CPreferenceObjectList();
    ~CPreferenceObjectList() override;

    bool fReleasing = false;  // only Dispose lets the objects go
    OSErr fOpenFailure = kNoErr;
};

}  // namespace varn
