/*
 * Checks the accessor that finds the key for a preference number and reads or writes it in the
 * standard user-defaults store. The fixture makes a fresh store the standard one, so a test can
 * put values under keys directly and then ask the shared accessor by number. Covered are the key
 * map itself, the conversion of switches, numbers, texts and folders, the refusal of numbers that
 * may not be written, and the defaults that answer while the user has chosen nothing.
 */
#include "store/PrefsAccessor.h"

#include <gtest/gtest.h>

#include "platform/UserDefaultsStore.h"
#include "store/PreferenceDefaults.h"
#include "support/ScratchFolder.h"

#include <cstring>
#include <set>

using namespace varn;
using platform::PropertyValue;
using platform::UserDefaultsStore;

namespace {

// The accessor is one shared object for the whole program, while the store is new for each test,
// so the accessor has to look up the current standard store when it is asked.
class PrefsAccessorTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaultsStore::ReplaceStandard(&fStore); }
    // Takes the store out of use before the member is destroyed; the standard pointer would
    // otherwise outlive it.
    void TearDown() override { UserDefaultsStore::ReplaceStandard(nullptr); }

    test::IsolatedHome fHome;
    // Declared after fHome because its path is built from it, and therefore also destroyed before
    // the folder goes.
    UserDefaultsStore fStore{fHome / "config" / "Varnholt" / "Varnholt.plist"};
    PrefsAccessor& fAccessor = PrefsAccessor::sharedPrefsAccessor();
};

}  // namespace

TEST_F(PrefsAccessorTest, KeyMapMarksTheInvertedAndWritableNumbers)
{
    std::set<std::uint32_t> inverted, writableSwitches, writableFolders, numbers;
    for (const PrefKey& entry : PrefsAccessor::KeyMap()) {
        numbers.insert(entry.number);
        if (entry.inverted)
            inverted.insert(entry.number);
        if (entry.writable && entry.kind == PrefKind::kSwitch)
            writableSwitches.insert(entry.number);
        if (entry.writable && entry.kind == PrefKind::kFolder)
            writableFolders.insert(entry.number);
        // Comparing addresses shows more than a match: a number listed twice would lead to the
        // same entry both times and fail for the other one.
        EXPECT_EQ(PrefsAccessor::KeyFor(entry.number), &entry);
        // Refreshed folders are the entries without a key, so code that walks the map has to test
        // the key for null before using it.
        EXPECT_EQ(entry.key == nullptr, entry.kind == PrefKind::kRefreshedFolder) << entry.number;
    }
    EXPECT_EQ(numbers.size(), 66u);
    EXPECT_EQ(inverted, (std::set<std::uint32_t>{3400, 3401, 3402, 3403}));
    EXPECT_EQ(writableSwitches, (std::set<std::uint32_t>{3100, 3119, 3152, 3257}));
    EXPECT_EQ(writableFolders, (std::set<std::uint32_t>{3123, 3124, 3125, 3126, 3134, 3135}));
    EXPECT_EQ(PrefsAccessor::KeyFor(3101), nullptr);
    // 3258 is a short number; asked for as a switch it has no entry.
    EXPECT_EQ(PrefsAccessor::KeyFor(3258, PrefKind::kSwitch), nullptr);
}

TEST_F(PrefsAccessorTest, SwitchesAndNumbersReadAsTheirForms)
{
    struct Case {
        std::uint32_t number;
        const char* key;
        std::optional<PropertyValue> stored;
        bool expected;
    };
    // The keys of 3400 to 3403 say "enable" while the numbers mean the opposite, so a missing key
    // reads true. The last row shows that a stored number 1 also counts as on.
    const Case switches[] = {
        {3400, "EnablePar2", std::nullopt, true},    {3400, "EnablePar2", true, false},
        {3400, "EnablePar2", false, true},           {3403, "EnableFileJoin", std::nullopt, true},
        {3401, "EnableUnRAR", true, false},          {3100, "WatchFolderActive", std::nullopt, false},
        {3100, "WatchFolderActive", true, true},     {3510, "AutoAdvanceNextNZB", 1, true},
    };
    for (const Case& c : switches) {
        // Several rows use the same key, so a row without a value has to remove what an earlier
        // row left.
        if (c.stored)
            fStore.SetObjectForKey(c.key, *c.stored);
        else
            fStore.RemoveObjectForKey(c.key);
        EXPECT_EQ(fAccessor.getBOOLPref(c.number), c.expected) << c.number;
    }

    // 70000 keeps its low 16 bits and reads 4464; 2^32 + 5 keeps its low 32 bits and reads 5. The
    // negative rows show that the sign survives in both widths.
    const struct {
        std::uint32_t number;
        const char* key;
        long long stored;
        std::int32_t expected;
    } numbers[] = {
        {3258, "OBandwidthLimit", 70000, 70000 - 65536},
        {3259, "CBandwidthLimit", -1, -1},
        {3415, "DeleteNZBType", 2, 2},
        {3209, "VideoPlaylistID", (1LL << 32) + 5, 5},
        {3210, "AudioPlaylistID", -460800, -460800},
    };
    for (const auto& c : numbers) {
        fStore.SetObjectForKey(c.key, c.stored);
        // 3209 and 3210 are the 32-bit numbers of the table; the rest have 16 bits.
        std::int32_t read = c.number == 3209 || c.number == 3210 ? fAccessor.getSInt32Pref(c.number)
                                                                 : fAccessor.getSInt16Pref(c.number);
        EXPECT_EQ(read, c.expected) << c.number;
    }
    fStore.RemoveObjectForKey("OBandwidthLimit");
    EXPECT_EQ(fAccessor.getSInt16Pref(3258), 0);
    EXPECT_EQ(fAccessor.getSInt16Pref(3209), 0) << "a 32-bit number has no 16-bit key";
}

TEST_F(PrefsAccessorTest, TextsAreUtf8CutAtCharacterBoundaries)
{
    char buffer[kPrefTextBufferSize];
    // Without the filling, an empty text could come from a buffer that happened to start with
    // zero.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(fAccessor.getCStringPref(3252, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");

    fStore.SetObjectForKey("NoQueueFileNames", "Grüße *.nfo");
    EXPECT_TRUE(fAccessor.getCStringPref(3252, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Grüße *.nfo");
    // The size includes the terminator, so 5 leaves room for 4 bytes and 4 leaves room for 3,
    // which would end in the middle of the ü.
    EXPECT_TRUE(fAccessor.getCStringPref(3252, buffer, 5));  // "Grü" is 4 bytes
    EXPECT_STREQ(buffer, "Grü");
    EXPECT_TRUE(fAccessor.getCStringPref(3252, buffer, 4));  // the ü does not fit whole
    EXPECT_STREQ(buffer, "Gr");
    // There is no room even for a terminator, yet the result still tells that a text is stored.
    EXPECT_TRUE(fAccessor.getCStringPref(3252, buffer, 0));
    EXPECT_FALSE(fAccessor.getCStringPref(3258, buffer, sizeof buffer)) << "no text key";
}

TEST_F(PrefsAccessorTest, FoldersExpandTildeAndOnlyWritableNumbersStore)
{
    EXPECT_FALSE(fAccessor.getURLPref(3123).has_value());
    fStore.SetObjectForKey("DownloadFolder", "~/Downloads/News");
    EXPECT_EQ(fAccessor.getURLPref(3123), fHome / "home" / "Downloads" / "News");
    // 3123 and 3138 read the same key.
    EXPECT_EQ(fAccessor.getURLPref(3138), fHome / "home" / "Downloads" / "News");
    // Only a tilde that stands alone as the first component means the home folder; another user's
    // name after it, or a tilde further on, is left as written.
    EXPECT_EQ(ExpandTilde("~other/x"), std::filesystem::path("~other/x"));
    EXPECT_EQ(ExpandTilde("/abs/~"), std::filesystem::path("/abs/~"));

    // The path is stored as given, without asking whether such a folder exists.
    EXPECT_TRUE(fAccessor.setURLPref(3135, "/srv/watch"));
    EXPECT_EQ(fStore.StringForKey("WatchFolder"), "/srv/watch");
    EXPECT_FALSE(fAccessor.setURLPref(3140, "/elsewhere"));
    EXPECT_FALSE(fAccessor.setURLPref(3144, "/elsewhere"));
    // The refused calls have not touched the value stored before.
    EXPECT_EQ(fStore.StringForKey("WatchFolder"), "/srv/watch");

    EXPECT_TRUE(fAccessor.setBOOLPref(3257, false));
    EXPECT_EQ(fStore.ObjectForKey("WarnDeleteQueued"), PropertyValue(false));
    EXPECT_FALSE(fAccessor.setBOOLPref(3400, true));
    EXPECT_FALSE(fStore.HasUserValue("EnablePar2"));
}

TEST_F(PrefsAccessorTest, BuiltInDefaultsAnswerUntilTheUserChooses)
{
    // Registered defaults lie beneath the user's values: they answer reads without counting as
    // chosen, and a value set later takes their place.
    ASSERT_TRUE(RegisterBuiltInDefaults(fStore));
    EXPECT_FALSE(fAccessor.getBOOLPref(3400)) << "PAR2 is enabled by default";
    EXPECT_EQ(fAccessor.getSInt16Pref(3258), 100);
    EXPECT_EQ(fAccessor.getSInt16Pref(3259), 20);
    EXPECT_TRUE(fAccessor.getBOOLPref(3119));
    EXPECT_EQ(fAccessor.getDatePref(3264), LocalAbsoluteTime(2000, 1, 1, 8, 0, 0));
    // 14 hours after 8:00 is 22:00. The download times further down lie 6 hours apart, from 1:00
    // to 7:00.
    EXPECT_EQ(*fAccessor.getDatePref(3265) - *fAccessor.getDatePref(3264), 14 * 3600.0);
    // The daily download start and stop have times too.
    EXPECT_EQ(fStore.DateForKey("AutoDownloadStart"), LocalAbsoluteTime(2000, 1, 1, 1, 0, 0));
    EXPECT_EQ(*fStore.DateForKey("AutoDownloadEnd") - *fStore.DateForKey("AutoDownloadStart"), 6 * 3600.0);
    // The windows' settings a new profile reads as set.
    EXPECT_EQ(fStore.IntegerForKey("HeadersShown"), 0);
    // IntegerForKey gives 0 for a missing key as well, so this line is what proves that the 0 is
    // registered.
    EXPECT_TRUE(fStore.ObjectForKey("HeadersShown").has_value());
    EXPECT_TRUE(fStore.BoolForKey("UnreadInBold"));
    EXPECT_EQ(fStore.StringForKey("NewNewsSound"), "New News");
    EXPECT_EQ(fStore.StringForKey("NoNewsSound"), "No News");
    EXPECT_EQ(fStore.StringForKey("PostSentSound"), "Sent News");
    EXPECT_EQ(fStore.IntegerForKey("MaxPartLength"), 400);
    EXPECT_EQ(fStore.IntegerForKey("MaxSinglePartLength"), 400);
    fStore.SetObjectForKey("EnablePar2", false);
    // The user's false overrides the registered true, and the inverted number turns it into true.
    EXPECT_TRUE(fAccessor.getBOOLPref(3400));
    // Every built-in key belongs to the map, so none is a stray name.
    std::optional<PropertyValue> builtIn = platform::ParsePropertyList(BuiltInDefaultsPropertyList());
    ASSERT_TRUE(builtIn.has_value());
    for (const auto& [key, value] : builtIn->DictionaryValue()) {
        bool mapped = false;
        for (const PrefKey& entry : PrefsAccessor::KeyMap())
            mapped = mapped || (entry.key && key == entry.key);
        EXPECT_TRUE(mapped) << key;
    }
}
