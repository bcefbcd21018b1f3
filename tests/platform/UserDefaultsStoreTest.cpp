/*
 * Checks a store of user defaults that is saved to a plist file: values set by the user go to the
 * file, while registered defaults only answer when no user value exists. Most tests close or
 * bypass the first store and then read the file, or open a second store on it, to see what was
 * really saved. Others cover the conversions between types, the handling of a broken file, the
 * refusal of password keys, and batches that hold back saving. The last test swaps the
 * process-wide standard store and has to undo that.
 */
#include "platform/UserDefaultsStore.h"

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"

#include <filesystem>

namespace fs = std::filesystem;
using namespace varn::platform;
using varn::test::ReadText;
using varn::test::ScratchFolder;
using varn::test::WriteText;

TEST(UserDefaultsStore, UserValuesAreSavedAndRegisteredDefaultsAnswerBehindThem)
{
    ScratchFolder scratch;
    fs::path file = scratch / "config" / "Test.plist";
    {
        UserDefaultsStore store(file);
        EXPECT_FALSE(store.ObjectForKey("Missing").has_value());
        store.RegisterDefaults({{"Limit", 20}, {"Name", "built in"}});
        EXPECT_EQ(store.IntegerForKey("Limit"), 20);
        // A registered default is readable but does not count as a user value, so callers can tell
        // the two apart.
        EXPECT_FALSE(store.HasUserValue("Limit"));
        EXPECT_FALSE(fs::exists(file));  // nothing to save yet

        EXPECT_TRUE(store.SetObjectForKey("Limit", 35));
        EXPECT_TRUE(store.SetObjectForKey("When", PropertyValue::Date(3600)));
        EXPECT_TRUE(store.SetObjectForKey("Path", "/tmp/x"));
        EXPECT_EQ(store.IntegerForKey("Limit"), 35);
        store.RemoveObjectForKey("Path");
        EXPECT_FALSE(store.ObjectForKey("Path").has_value());
        // The store is still alive here, so the file must have been saved by the calls above and
        // not first on destruction. Only the owner may read and write it, mode 0600.
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    std::string text = ReadText(file);
    EXPECT_EQ(text.find("built in"), std::string::npos) << "registered defaults are never written";
    UserDefaultsStore again(file);
    EXPECT_EQ(again.IntegerForKey("Limit"), 35);
    EXPECT_EQ(again.DateForKey("When"), 3600.0);
    // "Name" was registered with the first store and never set, so a new store on the same file
    // knows nothing of it.
    EXPECT_FALSE(again.ObjectForKey("Name").has_value());
    // Only the file itself is left in the folder: no temporary files.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        EXPECT_EQ(entry.path(), file);
        ++entries;
    }
    // The loop alone would also pass on an empty folder; the count makes sure that the file is
    // there.
    EXPECT_EQ(entries, 1);
}

TEST(UserDefaultsStore, TypedReadingsConvertLikeTheCommonDefaultsStore)
{
    ScratchFolder scratch;
    UserDefaultsStore store(scratch / "T.plist");
    // One stored value with the answer expected from each typed getter; asString is empty where
    // the value has no string form.
    struct Case {
        PropertyValue stored;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Text gives its leading number: "3.9kb" reads as 3 and 3.9, and " 42 " as 42 with its spaces
    // kept in the string. Fractions are cut, so 2.75 gives 2. "YES" is true although its integer
    // is 0, and a boolean reads as 1 or 0 but has no string form. Dates and arrays give false and
    // zero.
    const Case cases[] = {
        {true, true, 1, 1.0, std::nullopt},
        {false, false, 0, 0.0, std::nullopt},
        {-7, true, -7, -7.0, "-7"},
        {0, false, 0, 0.0, "0"},
        {2.75, true, 2, 2.75, "2.75"},
        {"YES", true, 0, 0.0, "YES"},
        {"true", true, 0, 0.0, "true"},
        {"no", false, 0, 0.0, "no"},
        {" 42 ", true, 42, 42.0, " 42 "},
        {"3.9kb", true, 3, 3.9, "3.9kb"},
        {PropertyValue::Date(5), false, 0, 0.0, std::nullopt},
        {PropertyValue::Array{1}, false, 0, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        store.SetObjectForKey("k", c.stored);
        // The string form names the failing case in the message; cases without one show as "?".
        EXPECT_EQ(store.BoolForKey("k"), c.asBool) << c.asString.value_or("?");
        EXPECT_EQ(store.IntegerForKey("k"), c.asInteger) << c.asString.value_or("?");
        EXPECT_EQ(store.DoubleForKey("k"), c.asDouble) << c.asString.value_or("?");
        EXPECT_EQ(store.StringForKey("k"), c.asString);
        EXPECT_EQ(store.DateForKey("k").has_value(), c.stored.Is(PropertyValue::Kind::kDate));
    }
    // A missing key reads as false and 0, so these getters cannot tell an absent value from a
    // stored false or zero. ObjectForKey and StringForKey can.
    store.RemoveObjectForKey("k");
    EXPECT_FALSE(store.BoolForKey("k"));
    EXPECT_EQ(store.IntegerForKey("k"), 0);
    EXPECT_FALSE(store.StringForKey("k").has_value());
}

TEST(UserDefaultsStore, UnreadableFileIsKeptAsideAndPasswordsAreRefused)
{
    ScratchFolder scratch;
    fs::path file = scratch / "P.plist";
    // The text breaks off inside a key, so it cannot be read as a plist.
    WriteText(file, "<plist><dict><key>half");
    {
        UserDefaultsStore store(file);
        EXPECT_FALSE(store.ObjectForKey("half").has_value());
        // The copy exists before any value is set. The save further down therefore replaces a file
        // whose old bytes have already been put aside.
        EXPECT_EQ(ReadText(scratch / "P.plist.unreadable"), "<plist><dict><key>half");
        // The word is matched anywhere in the key and in any case: "NNTPPassword" and
        // "smtp_PASSWORD_1" are both refused, while "UserName" below is accepted.
        const char* refused[] = {"Password", "NNTPPassword", "smtp_PASSWORD_1", ""};
        for (const char* key : refused)
            EXPECT_FALSE(store.SetObjectForKey(key, "secret")) << key;
        EXPECT_TRUE(store.SetObjectForKey("UserName", "me"));
    }
    std::string text = ReadText(file);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("UserName"), std::string::npos);
}

TEST(UserDefaultsStore, BatchSavesOnceAtItsEnd)
{
    ScratchFolder scratch;
    fs::path file = scratch / "B.plist";
    UserDefaultsStore store(file);
    {
        UserDefaultsStore::Batch batch(store);
        {
            // Batches nest. The end of the inner one must not save, because the outer one is still
            // open.
            UserDefaultsStore::Batch inner(store);
            store.SetObjectForKey("A", 1);
        }
        store.SetObjectForKey("B", 2);
        // Two values are set and one batch has ended, yet nothing is on disk until the outer batch
        // closes.
        EXPECT_FALSE(fs::exists(file));
    }
    UserDefaultsStore reread(file);
    EXPECT_EQ(reread.IntegerForKey("A"), 1);
    EXPECT_EQ(reread.IntegerForKey("B"), 2);
}

TEST(UserDefaultsStore, StandardStoreLivesInTheConfigFolder)
{
    ScratchFolder scratch;
    UserDefaultsStore replacement(scratch / "R.plist");
    UserDefaultsStore::ReplaceStandard(&replacement);
    EXPECT_EQ(&UserDefaultsStore::Standard(), &replacement);
    // Null brings back the store's own standard object. The replacement is a local, so it must be
    // taken out before this test ends.
    UserDefaultsStore::ReplaceStandard(nullptr);
    EXPECT_NE(&UserDefaultsStore::Standard(), &replacement);
    EXPECT_EQ(UserDefaultsStore::Standard().File().filename(), "Varnholt.plist");
}
