// The ground of the settings tests: a home of its own (with the XDG user
// folders inside it), a user-defaults store in it standing in for the
// program's one, captured debug and error-log messages, and the settings
// list started on a "Settings" file there.
#pragma once

#include "foundation/TTemporaryFileStream.h"
#include "platform/UserDefaultsStore.h"
#include "store/CPrefObjectNews.h"
#include "store/CPreferenceObjectList.h"
#include "store/PrefsAccessor.h"
#include "store/StoreTestKinds.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace varn::test {

// The list is not started by the constructor, so a test can prepare the Settings file or the
// defaults first and then call Start or StartWithFile.
class SettingsFixture : public ::testing::Test {
protected:
    using path = std::filesystem::path;

    // The environment variables are already changed here, because members are built before the
    // constructor body runs.
    SettingsFixture()
    {
        std::filesystem::create_directories(Home());
        std::filesystem::create_directories(fScratch / "data");
        fDefaults = std::make_unique<platform::UserDefaultsStore>(DefaultsFile());
        platform::UserDefaultsStore::ReplaceStandard(fDefaults.get());
    }
    // The list is disposed of first, while the store and the message captures still exist; then
    // the store is detached before its owner destroys it. The last two calls reset state that
    // belongs to TTemporaryFileStream as a whole and would last into the next test.
    ~SettingsFixture() override
    {
        CPreferenceObjectList::Dispose();
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
        TTemporaryFileStream::SetVolumeProbe(nullptr);
        TTemporaryFileStream::UseVolumeForDirectory(fScratch / "no such folder");
    }

    path Home() const { return fScratch / "home"; }
    path SettingsFile() const { return fScratch / "data" / "Settings"; }
    path DefaultsFile() const { return fScratch / "config" / "Varnholt" / "Varnholt.plist"; }
    platform::UserDefaultsStore& Defaults() { return *fDefaults; }

    // A folder in the home, made with its parents.
    path MakeFolder(const std::string& relative)
    {
        path folder = Home() / relative;
        std::filesystem::create_directories(folder);
        return folder;
    }

    void Start() { CPreferenceObjectList::Init(SettingsFile()); }
    void Stop() { CPreferenceObjectList::Dispose(); }
    // The list is stopped before the file is written, so that Start reads the given text as on a
    // program start.
    void StartWithFile(const std::string& text)
    {
        Stop();
        WriteText(SettingsFile(), text);
        Start();
    }
    // Starts over with an empty user-defaults store.
    void ForgetDefaults()
    {
        // The old store is destroyed by the assignment below, so it must no longer be the standard
        // one. The file goes before the new store is built, which would otherwise read the old
        // values. A reference from Defaults() taken earlier is invalid afterwards.
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
        std::filesystem::remove(DefaultsFile());
        fDefaults = std::make_unique<platform::UserDefaultsStore>(DefaultsFile());
        platform::UserDefaultsStore::ReplaceStandard(fDefaults.get());
    }

    // Splits the file at newlines: "a\n\nb\n" gives a, an empty line and b. A last line without a
    // newline is kept, and a final newline adds no empty line.
    std::vector<std::string> FileLines() const
    {
        std::vector<std::string> lines;
        std::string text = ReadText(SettingsFile());
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // T must have the size that the type code delivers, such as double for 'cgfl'. After a failed
    // question the check is recorded and the zeroed value returned.
    template <typename T>
    T Old(std::uint32_t number, std::uint32_t type)
    {
        T value{};
        EXPECT_TRUE(CPreferenceObjectList::GetOldValue(number, type, &value)) << number;
        return value;
    }
    std::string OldText(std::uint32_t number)
    {
        // The 'cstr' form is given no size, so the buffer must have the full kPrefTextBufferSize.
        char text[kPrefTextBufferSize] = {};
        EXPECT_TRUE(CPreferenceObjectList::GetOldValue(number, 'cstr', text)) << number;
        return text;
    }
    // Sets the value of an object directly (as a record read would).
    template <typename T>
    void SetOld(std::uint32_t number, std::uint32_t type, const T& value)
    {
        // A negative index means the number is unknown to the list. A failed ASSERT leaves this
        // helper but not the calling test.
        const int index = CPreferenceObjectList::GetArrayIndexForTag(number);
        ASSERT_GE(index, 0);
        CPrefObject* object = CPreferenceObjectList::sPreferenceObject[index];
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->setValue(number, type, &value)) << number;
    }

    // Declared first because the members below build their paths from it; it is also destroyed
    // last, after the store whose file lies inside it.
    ScratchFolder fScratch;
    ScopedEnv fHomeEnv{"HOME", (fScratch / "home").string()};
    ScopedEnv fConfigEnv{"XDG_CONFIG_HOME", (fScratch / "config").string()};
    ScopedEnv fDataEnv{"XDG_DATA_HOME", (fScratch / "data").string()};
    ScopedEnv fCacheEnv{"XDG_CACHE_HOME", (fScratch / "cache").string()};
    std::unique_ptr<platform::UserDefaultsStore> fDefaults;
    CapturedErrorLog fErrors;
    CapturedDebugMessages fDebug;
};

}  // namespace varn::test
