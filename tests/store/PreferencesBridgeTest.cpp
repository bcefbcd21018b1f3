/*
 * Checks getCocoaPrefValue and setCocoaPrefValue, which carry preferences between numbered
 * questions with four-character type codes and named keys in the user defaults. A test stores a
 * value under its key and asks by number, or sets by number and looks under the key. Where no key
 * fits the number and type, the answer comes from CPreferenceObjectList, so that list must be
 * started first. The last test reads from several threads while the main thread writes.
 */
#include "store/PrefsAccessor.h"

#include "foundation/CString.h"
#include "store/CPreferenceObjectList.h"
#include "store/SettingsFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace varn;
using platform::PropertyValue;
namespace fs = std::filesystem;

namespace {

class BridgeTest : public test::SettingsFixture {
protected:
    // The base constructor has already put the scratch home and the defaults store in place, which
    // the list needs when it starts; the base destructor disposes of it.
    BridgeTest() { Start(); }
};

// Folders whose name mentions "Part" lie on a filesystem of their own.
TTemporaryFileStream::VolumeInfo PartsOnTheirOwnDevice(const fs::path& folder)
{
    // Only the last path component decides: "More Parts" and "Varnholt_Parts.noindex" report
    // device 7, "Downloads" reports 1. The folder is reported as found without looking at the
    // disk.
    TTemporaryFileStream::VolumeInfo info;
    info.found = true;
    info.device = folder.filename().string().find("Part") != std::string::npos ? 7 : 1;
    return info;
}

}  // namespace

TEST_F(BridgeTest, EveryMappedNumberLivesUnderItsKey)
{
    int checked = 0;
    // Most stored values are derived from the number itself, so two entries with swapped keys or
    // numbers would show up as a wrong value.
    for (const PrefKey& entry : PrefsAccessor::KeyMap()) {
        const std::uint32_t n = entry.number;
        switch (entry.kind) {
        case PrefKind::kSwitch: {
            Defaults().SetObjectForKey(entry.key, true);
            // Neither 0 nor 1, so a call that returns true without writing is noticed.
            std::uint8_t value = 9;
            ASSERT_TRUE(getCocoaPrefValue(n, 'bool', &value)) << n;
            // An inverted number asks the opposite of its key: a stored true reads 0, and a
            // missing key, which counts as false, reads 1.
            EXPECT_EQ(value, entry.inverted ? 0 : 1) << n;
            Defaults().RemoveObjectForKey(entry.key);
            ASSERT_TRUE(getCocoaPrefValue(n, 'bool', &value)) << n;
            EXPECT_EQ(value, entry.inverted ? 1 : 0) << n << " missing";
            break;
        }
        case PrefKind::kShort: {
            Defaults().SetObjectForKey(entry.key, int(n));
            std::int16_t value = 0;
            ASSERT_TRUE(getCocoaPrefValue(n, 'shor', &value)) << n;
            EXPECT_EQ(value, std::int16_t(n));
            break;
        }
        case PrefKind::kLong: {
            // The factor takes the value past 16 bits, for example 3210000 for 3210, so a reading
            // cut to a short would fail.
            Defaults().SetObjectForKey(entry.key, int(n) * 1000);
            std::int32_t value = 0;
            ASSERT_TRUE(getCocoaPrefValue(n, 'long', &value)) << n;
            EXPECT_EQ(value, std::int32_t(n) * 1000);
            break;
        }
        case PrefKind::kText: {
            Defaults().SetObjectForKey(entry.key, "text " + std::to_string(n));
            CString value;
            ASSERT_TRUE(getCocoaPrefValue(n, 'strC', &value)) << n;
            EXPECT_EQ(value, ("text " + std::to_string(n)).c_str());
            break;
        }
        case PrefKind::kDate: {
            Defaults().SetObjectForKey(entry.key, PropertyValue::Date(double(n)));
            double value = 0;
            ASSERT_TRUE(getCocoaPrefValue(n, 'cgfl', &value)) << n;
            EXPECT_EQ(value, double(n));
            break;
        }
        case PrefKind::kFolder: {
            // With the switch on, the partial folder would be answered with the parts folder
            // inside the download folder instead of the path stored here.
            Defaults().SetObjectForKey(kSubFolderForPartialKey, false);
            // The folder has to exist on disk, because a stored path that is gone is not delivered
            // as it stands.
            fs::path folder = MakeFolder("folder " + std::to_string(n));
            Defaults().SetObjectForKey(entry.key, folder.string());
            fs::path value;
            ASSERT_TRUE(getCocoaPrefValue(n, 'fsrf', &value)) << n;
            EXPECT_EQ(value, folder);
            break;
        }
        case PrefKind::kRefreshedFolder: {
            // These numbers have no key to store under or read from, so setting them is the one
            // thing to check.
            fs::path folder = MakeFolder("refreshed");
            EXPECT_TRUE(setCocoaPrefValue(n, 'fsrf', &folder)) << n;
            break;
        }
        }
        ++checked;
    }
    // Has to be changed together with the map; it also catches a loop that ran over too few
    // entries.
    EXPECT_EQ(checked, 66);
}

TEST_F(BridgeTest, NumbersAndTextsArriveInTheirForms)
{
    std::int16_t limit = 5;
    ASSERT_TRUE(getCocoaPrefValue(3258, 'shor', &limit));
    EXPECT_EQ(limit, 0) << "a missing number reads 0";
    Defaults().SetObjectForKey("OBandwidthLimit", 70000);
    ASSERT_TRUE(getCocoaPrefValue(3258, 'shor', &limit));
    // The low 16 bits remain: 70000 becomes 4464. In the same way, 2^32 + 5 below is cut to its
    // low 32 bits and reads 5.
    EXPECT_EQ(limit, 70000 - 65536);
    Defaults().SetObjectForKey("AudioPlaylistID", (1LL << 32) + 5);
    std::int32_t playlist = 0;
    ASSERT_TRUE(getCocoaPrefValue(3210, 'long', &playlist));
    EXPECT_EQ(playlist, 5);

    // A missing text delivers the empty text and false.
    char cstr[kPrefTextBufferSize];
    // The filling shows that the terminator is really written, also when the call returns false.
    std::memset(cstr, 'x', sizeof cstr);
    EXPECT_FALSE(getCocoaPrefValue(3252, 'cstr', cstr));
    EXPECT_STREQ(cstr, "");

    Defaults().SetObjectForKey("NoQueueFileNames", std::string(300, 'a'));
    Str255 pstr;
    ASSERT_TRUE(getCocoaPrefValue(3252, 'pstr', pstr));
    // A Pascal string keeps its length in one byte, so 300 characters are cut to 255; the CString
    // form below has the same limit.
    EXPECT_EQ(pstr[0], 255);
    CString strC;
    ASSERT_TRUE(getCocoaPrefValue(3252, 'strC', &strC));
    EXPECT_EQ(strC.Length(), 255);

    Defaults().SetObjectForKey("NoQueueFileNames", std::string(3000, 'b'));
    std::memset(cstr, 'x', sizeof cstr);
    ASSERT_TRUE(getCocoaPrefValue(3252, 'cstr', cstr));
    // One byte of the buffer is kept for the terminator.
    EXPECT_EQ(std::strlen(cstr), kPrefTextBufferSize - 1);

    // UTF-8 crosses whole, and is cut only between characters.
    std::string umlauts;
    // 200 characters of two bytes make 400 bytes. A cut at 255 would split the 128th character, so
    // the short forms stop at 254 bytes, which is 127 characters; the C string has room for the
    // whole text.
    for (int i = 0; i < 200; ++i)
        umlauts += "\xC3\xBC";
    Defaults().SetObjectForKey("NoQueueFileNames", umlauts);
    ASSERT_TRUE(getCocoaPrefValue(3252, 'pstr', pstr));
    EXPECT_EQ(pstr[0], 254);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pstr + 1), pstr[0]), umlauts.substr(0, 254));
    ASSERT_TRUE(getCocoaPrefValue(3252, 'strC', &strC));
    EXPECT_EQ(strC.Length(), 254);
    ASSERT_TRUE(getCocoaPrefValue(3252, 'cstr', cstr));
    EXPECT_EQ(std::string(cstr), umlauts);
}

TEST_F(BridgeTest, OnlyWritableSwitchesAndFoldersAreStored)
{
    // A null key means there is nothing to look up afterwards; an empty stored value means that
    // the refused call must leave no user value under the key.
    struct Case {
        std::uint32_t number;
        std::uint8_t source;
        bool result;
        const char* key;
        std::optional<PropertyValue> stored;
    };
    // The second row stores false for a source byte of 2, so being nonzero is not enough to count
    // as on. The rows for 3070 and 3400 have keys but may not be written.
    const Case switches[] = {
        {3100, 1, true, "WatchFolderActive", PropertyValue(true)},
        {3119, 2, true, "SubFolderForPartial", PropertyValue(false)},
        {3152, 0, true, "CheckForUpdates", PropertyValue(false)},
        {3257, 1, true, "WarnDeleteQueued", PropertyValue(true)},
        {3070, 1, false, "PreventSleep", std::nullopt},
        {3400, 1, false, "EnablePar2", std::nullopt},
        {3104, 1, false, nullptr, std::nullopt},
    };
    for (const Case& c : switches) {
        EXPECT_EQ(setCocoaPrefValue(c.number, 'bool', &c.source), c.result) << c.number;
        if (c.key) {
            // HasUserValue is asked first because ObjectForKey also answers with registered
            // defaults, which would hide whether the call stored anything.
            std::optional<PropertyValue> stored =
                Defaults().HasUserValue(c.key) ? Defaults().ObjectForKey(c.key) : std::nullopt;
            EXPECT_EQ(stored, c.stored) << c.number;
        }
    }

    std::int16_t limit = 40;
    EXPECT_FALSE(setCocoaPrefValue(3258, 'shor', &limit));
    EXPECT_FALSE(Defaults().HasUserValue("OBandwidthLimit"));

    fs::path downloads = MakeFolder("Downloads");
    EXPECT_TRUE(setCocoaPrefValue(3123, 'fsrf', &downloads));
    EXPECT_EQ(Defaults().StringForKey(kDownloadFolderKey), downloads.string());
    // Refused although 3138 reads the download folder: of the numbers that share a key, not each
    // one may write it.
    EXPECT_FALSE(setCocoaPrefValue(3138, 'fsrf', &downloads));
    EXPECT_FALSE(setCocoaPrefValue(3144, 'fsrf', &downloads));
    fs::path none;
    EXPECT_FALSE(setCocoaPrefValue(3124, 'fsrf', &none));
    EXPECT_FALSE(Defaults().HasUserValue("PicturesFolder"));
    fs::path elsewhere = MakeFolder("elsewhere");
    // Setting 3143 succeeds as a refresh, yet the watch folder key stays without a value.
    EXPECT_TRUE(setCocoaPrefValue(3143, 'fsrf', &elsewhere));
    EXPECT_FALSE(Defaults().HasUserValue(kWatchFolderKey));
}

TEST_F(BridgeTest, FoldersAreExistingPathsAndThePartialFolderFollowsItsSwitch)
{
    fs::path downloads = MakeFolder("Downloads");
    fs::path own = MakeFolder("Partial here");
    Defaults().SetObjectForKey(kDownloadFolderKey, "~/Downloads");
    Defaults().SetObjectForKey(kPartialFolderKey, own.string());

    fs::path folder;
    ASSERT_TRUE(getCocoaPrefValue(3123, 'fsrf', &folder));
    EXPECT_EQ(folder, downloads) << "a leading ~ is the home folder";

    Defaults().SetObjectForKey(kSubFolderForPartialKey, true);
    // Both numbers follow the switch, although a partial folder of the user's own is stored and
    // exists.
    for (std::uint32_t number : {3134u, 3139u}) {
        ASSERT_TRUE(getCocoaPrefValue(number, 'fsrf', &folder));
        EXPECT_EQ(folder, downloads / "Varnholt_Parts.noindex");
    }
    // The test has not made this folder; asking for it was enough to create it.
    EXPECT_TRUE(fs::is_directory(downloads / "Varnholt_Parts.noindex"));
    Defaults().SetObjectForKey(kSubFolderForPartialKey, false);
    ASSERT_TRUE(getCocoaPrefValue(3134, 'fsrf', &folder));
    EXPECT_EQ(folder, own);

    // A partial folder that is gone: the parts folder inside the download
    // folder, as without one.
    fs::remove(own);
    ASSERT_TRUE(getCocoaPrefValue(3134, 'fsrf', &folder));
    EXPECT_EQ(folder, downloads / "Varnholt_Parts.noindex");
    folder = "unchanged";
    // A failed folder question leaves the caller's variable alone, unlike a missing text, which
    // empties the buffer.
    EXPECT_FALSE(getCocoaPrefValue(3124, 'fsrf', &folder)) << "no path stored";
    EXPECT_EQ(folder, "unchanged");

    // Writing the partial folder (or refreshing it) moves temporary files
    // to its filesystem.
    TTemporaryFileStream::SetVolumeProbe(PartsOnTheirOwnDevice);
    fs::path parts = MakeFolder("More Parts");
    ASSERT_TRUE(setCocoaPrefValue(3134, 'fsrf', &parts));
    EXPECT_EQ(TTemporaryFileStream::TemporaryVolumeFolder(), parts);
    EXPECT_EQ(Defaults().StringForKey(kPartialFolderKey), parts.string());
    fs::path otherParts = MakeFolder("Other Parts");
    ASSERT_TRUE(setCocoaPrefValue(3142, 'fsrf', &otherParts));
    EXPECT_EQ(TTemporaryFileStream::TemporaryVolumeFolder(), otherParts);
    EXPECT_EQ(Defaults().StringForKey(kPartialFolderKey), parts.string()) << "3142 stores nothing";
}

TEST_F(BridgeTest, NumbersWithoutAKeyAreAnsweredByTheStoredValues)
{
    // Every number and type code: where the bridge has no key, its answer
    // is exactly the stored value's (and reading never loops back).
    MakeFolder("Downloads");
    Defaults().SetObjectForKey(kDownloadFolderKey, (Home() / "Downloads").string());
    const std::uint32_t types[] = {'bool', 'shor', 'long', 'magn', 'cRGB', 'cgfl', 'pstr', 'TEXT'};
    int compared = 0;
    // The range reaches past the mapped numbers on both sides. 571 numbers with 8 types make 4568
    // pairs, from which the mapped ones are skipped.
    for (std::uint32_t n = 2990; n <= 3560; ++n) {
        for (std::uint32_t type : types) {
            const PrefKey* entry = PrefsAccessor::KeyFor(n);
            // A number counts as mapped only in the type that fits its kind, so 3258 asked as
            // 'bool' is still compared. A date is mapped only while one is stored.
            const bool mapped =
                entry && ((type == 'bool' && entry->kind == PrefKind::kSwitch) ||
                          (type == 'shor' && entry->kind == PrefKind::kShort) ||
                          (type == 'long' && entry->kind == PrefKind::kLong) ||
                          (type == 'pstr' && entry->kind == PrefKind::kText) ||
                          (type == 'cgfl' && entry->kind == PrefKind::kDate && Defaults().DateForKey(entry->key)));
            if (mapped)
                continue;
            // 256 bytes hold the longest Pascal string, its length byte and 255 characters. Both
            // start zeroed and are compared whole, so a stray byte behind a short value is noticed
            // too.
            unsigned char bridge[256] = {}, stored[256] = {};
            const bool a = getCocoaPrefValue(n, type, bridge);
            const bool b = CPreferenceObjectList::GetOldValue(n, type, stored);
            EXPECT_EQ(a, b) << n << " " << type;
            EXPECT_EQ(std::memcmp(bridge, stored, sizeof bridge), 0) << n;
            ++compared;
        }
    }
    // Guards against a condition above that skips everything and so passes without a comparison.
    EXPECT_GT(compared, 0);

    std::int16_t encoding = 0;
    ASSERT_TRUE(getCocoaPrefValue(3203, 'shor', &encoding));
    EXPECT_EQ(encoding, 5);
    // Drops the messages of the mismatched questions in the loop, so that the one expected below
    // stands alone.
    fDebug.messages.clear();
    std::uint8_t flag = 0;
    EXPECT_FALSE(getCocoaPrefValue(3258, 'bool', &flag));
    EXPECT_EQ(fDebug.messages, std::vector<std::string>{"CPrefObjectNotify::getValue: Wrong type"});
    fs::path folder;
    EXPECT_FALSE(getCocoaPrefValue(3141, 'fsrf', &folder));
    double start = 0;
    ASSERT_TRUE(getCocoaPrefValue(3264, 'cgfl', &start)) << "no date stored: the object's time";
    EXPECT_EQ(start, Old<double>(3264, 'cgfl'));
}

TEST_F(BridgeTest, WorkersReadWholeValuesWhileTheMainThreadWrites)
{
    const std::string longText(1500, 'L');
    // Both values are set before the first worker starts, so a worker cannot meet a missing number
    // that reads 0 and count it as torn.
    Defaults().SetObjectForKey("OBandwidthLimit", 100);
    Defaults().SetObjectForKey("NoQueueFileNames", "short");
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // The workers hold references to locals of this test, so they must be joined before it
        // returns.
        workers.emplace_back([&] {
            char text[kPrefTextBufferSize];
            while (!done.load()) {
                std::int16_t limit = 0;
                getCocoaPrefValue(3258, 'shor', &limit);
                // Two values are ever stored, 100 and 20000; anything else would be a mixture or a
                // missing value.
                if (limit != 100 && limit != 20000)
                    ++torn;
                getCocoaPrefValue(3252, 'cstr', text);
                if (std::strcmp(text, "short") != 0 && longText != text)
                    ++torn;
                // The switches are read to add traffic against the writes below; their values are
                // not judged.
                std::uint8_t flag = 0;
                getCocoaPrefValue(3400, 'bool', &flag);
                getCocoaPrefValue(3119, 'bool', &flag);
            }
        });
    }
    // The last round has i = 39, which is odd, so the store ends with the switches on, a limit of
    // 100 and the short text. The checks on the file below rely on this.
    for (int i = 0; i < 40; ++i) {
        const std::uint8_t on = std::uint8_t(i % 2);
        setCocoaPrefValue(3100, 'bool', &on);
        setCocoaPrefValue(3119, 'bool', &on);
        Defaults().SetObjectForKey("OBandwidthLimit", i % 2 ? 100 : 20000);
        Defaults().SetObjectForKey("NoQueueFileNames", i % 2 ? std::string("short") : longText);
    }
    // Must come before the joins, or the workers would not leave their loops.
    done = true;
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(torn.load(), 0);
    // The file on disk holds the last values whole.
    platform::UserDefaultsStore reread(DefaultsFile());
    EXPECT_EQ(reread.IntegerForKey("OBandwidthLimit"), 100);
    EXPECT_EQ(reread.ObjectForKey(kSubFolderForPartialKey), PropertyValue(true));
}
