/*
 * Checks the settings file and the preference objects behind it. Values go in by number and
 * four-character type, are committed as tab-separated lines and are read again after a restart.
 * The list finds the object that owns a number, and that object checks the type and answers from
 * its own fields or from the defaults store. Tests for old and damaged files often commit good
 * records first, alter the lines and start again on the result, so the commit has to come before
 * the lines are taken.
 */
#include "store/CPreferenceObjectList.h"

#include "store/CWSObject.h"
#include "store/PreferenceDefaults.h"
#include "store/PrefsAccessor.h"
#include "store/SettingsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace varn;
using platform::PropertyValue;
namespace fs = std::filesystem;

namespace {

// Does not start the settings by itself, because some tests must put a prepared file in place
// before the first start.
class SettingsListTest : public test::SettingsFixture {};

// The header takes four lines, so the first record is at index 4 of the file's lines.
constexpr const char* kNewFileHeader = "9\n0000000B\t0000000C\n00000000\t00000000\n00000000\t00000000\t00000000\n";

bool SameColor(const RGBColor16& a, const RGBColor16& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace

TEST_F(SettingsListTest, FirstStartWritesOnlyTheHeaderAndAnswersInitialValues)
{
    Start();
    // The file holds no records at this point, so the values read below come from the objects
    // themselves and not from the file.
    EXPECT_EQ(test::ReadText(SettingsFile()), kNewFileHeader);
    EXPECT_TRUE(fErrors.entries.empty());

    EXPECT_EQ(Old<std::int16_t>(3203, 'shor'), 5);
    EXPECT_EQ(Old<std::int16_t>(3258, 'shor'), 100);
    EXPECT_EQ(Old<std::int16_t>(3259, 'shor'), 20);
    EXPECT_TRUE(SameColor(Old<RGBColor16>(3310, 'cRGB'), RGBColor16{0xDC28, 0x07AE, 0x07AE}));
    EXPECT_TRUE(SameColor(Old<RGBColor16>(3072, 'cRGB'), RGBColor16{0x0000, 0x8C8C, 0x1010}));
    EXPECT_EQ(Old<std::uint32_t>(3000, 'magn'), std::uint32_t('ttxt'));
    EXPECT_EQ(Old<std::uint8_t>(3152, 'bool'), 1);
    // The limit times are full dates on 1 January 2000. Building the expected value from local
    // time keeps the check independent of the machine's time zone.
    EXPECT_EQ(Old<double>(3264, 'cgfl'), LocalAbsoluteTime(2000, 1, 1, 8, 0, 0));
    EXPECT_EQ(Old<double>(3265, 'cgfl'), LocalAbsoluteTime(2000, 1, 1, 22, 0, 0));
    const struct {
        std::uint32_t number;
        const char* text;
    } texts[] = {
        {3007, "TextEdit.app"}, {3050, "Helvetica"}, {3216, "Varnholt Audio"}, {3255, "Search Placeholder"},
        {3300, "Label 1"},      {3309, "Label 10"},  {3417, "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"},
        {3518, "Lucida Grande"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(OldText(t.number), t.text) << t.number;

    // Defaults that differ from the first values.
    std::uint8_t flag = 9;
    // The flag starts at 9, which is neither possible answer, so a 0 proves that it was written.
    // The initial value read above is 1, so the two calls must not be mixed up.
    ASSERT_TRUE(CPreferenceObjectList::GetDefaultValue(3152, 'bool', &flag));
    EXPECT_EQ(flag, 0);
    std::int32_t playlist = 0;
    ASSERT_TRUE(CPreferenceObjectList::GetDefaultValue(3209, 'long', &playlist));
    EXPECT_EQ(playlist, 460800);
}

TEST_F(SettingsListTest, LookUpsByNumberClassAndID)
{
    Start();
    // Each row covers fifty numbers, but the rows are not in number order: 3050 is in row 9 while
    // 3100 is in row 1. The numbers just outside the table and both ends of the unsigned range
    // must give -1.
    const struct {
        std::uint32_t number;
        int index;
    } ranges[] = {
        {2999, -1}, {3000, 0}, {3049, 0}, {3050, 9},  {3099, 9},  {3100, 1},  {3149, 1}, {3150, 2},
        {3200, 3},  {3250, 4}, {3300, 5}, {3350, 6},  {3400, 7},  {3450, 8},  {3499, 8}, {3500, 10},
        {3549, 10}, {3550, -1}, {0, -1},  {0xFFFFFFFF, -1},
    };
    for (const auto& r : ranges)
        EXPECT_EQ(CPreferenceObjectList::GetArrayIndexForTag(r.number), r.index) << r.number;

    ASSERT_NE(CPreferenceObjectList::GetPreferenceObject(83), nullptr);
    EXPECT_EQ(CPreferenceObjectList::GetPreferenceObject(83), CPreferenceObjectList::GetObject(3));
    EXPECT_STREQ(CPreferenceObjectList::GetPreferenceObject(83)->ClassName(), "CPrefObjectNews");
    // 80 and 92 lie directly outside the class IDs 81 to 91 that the loop below walks through.
    EXPECT_EQ(CPreferenceObjectList::GetPreferenceObject(80), nullptr);
    EXPECT_EQ(CPreferenceObjectList::GetPreferenceObject(92), nullptr);
    for (std::uint32_t classID = 81; classID <= 91; ++classID) {
        CPrefObject* object = CPreferenceObjectList::GetPreferenceObject(classID);
        ASSERT_NE(object, nullptr) << classID;
        // Each object owns the range of its table row.
        EXPECT_EQ(CPreferenceObjectList::sPreferenceObject[CPreferenceObjectList::GetArrayIndexForTag(
                      object->FirstNumber())],
                  object);
    }
    EXPECT_EQ(CPreferenceObjectList::GetObject(1), nullptr);
    EXPECT_EQ(CPreferenceObjectList::GetObject(13), nullptr);
    EXPECT_EQ(CPreferenceObjectList::GetObject(12)->FirstNumber(), 3500u);

    std::uint8_t flag = 7;
    // 2999 and 3550 belong to no row, while 3460 lies inside row 8 but is unknown to the object
    // there. In each case the caller's flag must keep its 7.
    EXPECT_FALSE(CPreferenceObjectList::GetDefaultValue(2999, 'bool', &flag));
    EXPECT_FALSE(CPreferenceObjectList::GetOldValue(3550, 'bool', &flag));
    EXPECT_FALSE(CPreferenceObjectList::GetOldValue(3460, 'bool', &flag));
    EXPECT_EQ(flag, 7);
    EXPECT_TRUE(CPreferenceObjectList::DirectoryOKToAccess(3123));
}

TEST_F(SettingsListTest, ObjectsKeepTheirOwnRules)
{
    Start();
    fs::path folder;
    std::uint8_t flag = 0;
    EXPECT_FALSE(CPreferenceObjectList::GetOldValue(3123, 'bool', &flag));
    // The message is searched for anywhere in the log, so messages logged earlier do not matter.
    // It carries the name of the news object, which shows that the object checks the type and not
    // the list.
    EXPECT_NE(std::find(fDebug.messages.begin(), fDebug.messages.end(), "CPrefObjectNews::getValue: Wrong type"),
              fDebug.messages.end());

    SetOld(3006, 'bool', std::uint8_t(1));
    // A value having been set does not make 3006 readable; the read still answers false.
    EXPECT_FALSE(CPreferenceObjectList::GetOldValue(3006, 'bool', &flag));

    EXPECT_EQ(Old<std::int16_t>(3127, 'shor'), 0);
    EXPECT_EQ(Old<std::int32_t>(3130, 'long'), -1);
    EXPECT_EQ(Old<std::int16_t>(3131, 'shor'), -1);

    char text[kPrefTextBufferSize] = "untouched";
    // 3216 has an initial text but no default, so the call must answer false and leave the buffer
    // as it was.
    EXPECT_FALSE(CPreferenceObjectList::GetDefaultValue(3216, 'cstr', text));
    EXPECT_STREQ(text, "untouched");
    SetOld(3255, 'cstr', "https://find.example/");
    EXPECT_EQ(Defaults().StringForKey("NZBSearchEngine"), "https://find.example/");
    SetOld(3252, 'cstr', "*.nfo *.sfv");
    // For 3252 the default is the current text: the value set in the step before comes back
    // instead of an initial one.
    ASSERT_TRUE(CPreferenceObjectList::GetDefaultValue(3252, 'cstr', text));
    EXPECT_STREQ(text, "*.nfo *.sfv");

    // Emptied so that the log can be compared as a whole with the two messages expected from the
    // next reads.
    fDebug.messages.clear();
    std::int16_t number = 0;
    EXPECT_FALSE(CPreferenceObjectList::GetOldValue(3252, 'shor', &number));
    // 3128 lies in the news range, but the news object does not know it and passes it on to its
    // base class, whose name is therefore in the message.
    EXPECT_FALSE(CPreferenceObjectList::GetOldValue(3128, 'bool', &flag));
    EXPECT_EQ(fDebug.messages,
              (std::vector<std::string>{"CPrefObjectNotify::getValue: Wrong type", "CVarnObject::getValue: Unsupported tag"}));
}

TEST_F(SettingsListTest, RecordsRoundTripThroughACompaction)
{
    Start();
    SetOld(3152, 'bool', std::uint8_t(0));
    SetOld(3150, 'shor', std::int16_t(-2));
    SetOld(3153, 'long', std::int32_t(42));
    SetOld(3001, 'magn', std::uint32_t('8BIM'));
    SetOld(3052, 'cRGB', RGBColor16{1, 2, 0xFFFF});
    // A tab ends a field in the file, so the one in this text has to become a space. After the
    // restart it reads "Urgent now".
    SetOld(3305, 'cstr', "Urgent\tnow");
    SetOld(3415, 'shor', std::int16_t(2));
    CPreferenceObjectList::sPreferences->CommitChanges(true);

    std::vector<std::string> lines = FileLines();
    // Four header lines and eleven records. The values set above belong to only five objects, so
    // the commit also writes the objects that were not changed.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "9");
    EXPECT_EQ(lines[1], "0000000B\t0000000C");
    // Shorts are sign-extended before they are written in hexadecimal, so -2 becomes FFFFFFFE with
    // eight digits, and 42 becomes 0000002A.
    EXPECT_EQ(lines[6], "00000004\t0\t\t1\t0\tFFFFFFFE\t0000002A\t");
    EXPECT_EQ(lines[12], "0000000A\t0\t\t") << "no word services: the record ends after its own fields";
    for (std::size_t i = 4; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, 8), (std::string(7, '0') + "0123456789ABC"[i - 2]).substr(0, 8)) << i;
    // Nothing but the file itself is left beside it.
    for (const auto& entry : fs::directory_iterator(SettingsFile().parent_path()))
        EXPECT_EQ(entry.path(), SettingsFile());

    // Reading before a restart would only show what the running objects hold. After it, the values
    // have to come from what was stored.
    Stop();
    Start();
    EXPECT_TRUE(fErrors.entries.empty());
    EXPECT_EQ(Old<std::uint8_t>(3152, 'bool'), 0);
    EXPECT_EQ(Old<std::int16_t>(3150, 'shor'), -2);
    EXPECT_EQ(Old<std::int32_t>(3153, 'long'), 42);
    EXPECT_EQ(Old<std::uint32_t>(3001, 'magn'), std::uint32_t('8BIM'));
    EXPECT_TRUE(SameColor(Old<RGBColor16>(3052, 'cRGB'), RGBColor16{1, 2, 0xFFFF}));
    EXPECT_EQ(OldText(3305), "Urgent now");
    EXPECT_EQ(Old<std::int16_t>(3415, 'shor'), 2);
}

namespace {

// A settings file whose records were written by this version, with its
// version line replaced.
std::string WithVersion(std::vector<std::string> lines, int version)
{
    lines[0] = std::to_string(version);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

TEST_F(SettingsListTest, VersionEightFileReachesTheKeysOnceAndIsRewrittenAtNine)
{
    MakeFolder("Downloads");
    MakeFolder("Documents");
    struct Case {
        bool watching;
        std::int16_t searchIndex;
        std::int16_t deleteType;
    };
    // The two rounds take opposite branches of the conversion: watching off with a built-in search
    // index and a delete type, then watching on with both numbers 0.
    for (const Case c : {Case{false, 2, 2}, Case{true, 0, 0}}) {
        // Clears what the round before stored. Otherwise keys written by the first conversion
        // would still be there when the second is checked.
        Stop();
        ForgetDefaults();
        std::filesystem::remove(SettingsFile());
        Start();
        SetOld(3400, 'bool', std::uint8_t(1));   // skip PAR2
        SetOld(3403, 'bool', std::uint8_t(0));
        SetOld(3100, 'bool', std::uint8_t(c.watching));
        SetOld(3262, 'shor', c.searchIndex);
        SetOld(3255, 'cstr', "https://search.example/?q=%s");
        SetOld(3415, 'shor', c.deleteType);
        SetOld(3261, 'bool', std::uint8_t(0));
        SetOld(3252, 'cstr', "Gr\xC3\xBC\xC3\x9F" "e *.nfo");
        SetOld(3258, 'shor', std::int16_t(250));
        SetOld(3209, 'long', std::int32_t(-7));
        SetOld(3152, 'bool', std::uint8_t(0));
        CPreferenceObjectList::sPreferences->CommitChanges(true);
        // The lines are in the current layout, and only the version number is changed to 8 later.
        // That is enough to make the next start convert them.
        std::vector<std::string> lines = FileLines();
        Stop();

        const double start = LocalAbsoluteTime(2000, 1, 1, 7, 30, 0);
        Defaults().SetObjectForKey(kTimeStartBandwidthLimitKey, PropertyValue::Date(start));
        // Set to the opposite of the false stored in the settings, so that the check below shows
        // the conversion overwriting a key that already has a value.
        Defaults().SetObjectForKey("SearchSeparateWindow", true);
        StartWithFile(WithVersion(lines, 8));
        EXPECT_TRUE(fErrors.entries.empty());

        platform::UserDefaultsStore& keys = Defaults();
        // The old flag means skip and the new key means enable, so the value is turned round: the
        // 1 stored in 3400 becomes false.
        EXPECT_EQ(keys.ObjectForKey("EnablePar2"), PropertyValue(false));
        EXPECT_EQ(keys.ObjectForKey("EnableUnRAR"), PropertyValue(true));
        EXPECT_EQ(keys.ObjectForKey("EnableFileJoin"), PropertyValue(true));
        EXPECT_EQ(keys.DateForKey("LimitBandwidthStart"), start);
        // No end time was stored under an old key, so the initial 22:00 is carried over. The start
        // time was stored, so it moves to the new key and the old key is removed.
        EXPECT_EQ(keys.DateForKey("LimitBandwidthEnd"), LocalAbsoluteTime(2000, 1, 1, 22, 0, 0));
        EXPECT_FALSE(keys.HasUserValue(kTimeStartBandwidthLimitKey));
        EXPECT_EQ(keys.StringForKey(kDownloadFolderKey), (Home() / "Downloads").string());
        EXPECT_EQ(keys.StringForKey(kPartialFolderKey), (Home() / "Downloads" / "Varnholt_Parts.noindex").string());
        // The watch folder is filled in only when watching was on. It then becomes Documents,
        // since no watch folder had been chosen.
        EXPECT_EQ(keys.HasUserValue(kWatchFolderKey), c.watching);
        if (c.watching) {
            EXPECT_EQ(keys.StringForKey(kWatchFolderKey), (Home() / "Documents").string());
        }
        EXPECT_EQ(keys.IntegerForKey("SearchIndex"), c.searchIndex);
        // The search address is copied only for index 0. For index 2 the key must not exist at
        // all, which is why its presence is tested and not just its text.
        EXPECT_EQ(keys.HasUserValue("NZBSearchURL"), c.searchIndex == 0);
        if (c.searchIndex == 0) {
            EXPECT_EQ(keys.StringForKey("NZBSearchURL"), "https://search.example/?q=%s");
        }
        EXPECT_EQ(keys.IntegerForKey("DeleteNZBType"), c.deleteType);
        // The switch is derived from the delete type: 2 turns it on and 0 turns it off, while the
        // number itself goes into its own key.
        EXPECT_EQ(keys.ObjectForKey(kAutoDeleteNZBKey), PropertyValue(c.deleteType != 0));
        EXPECT_EQ(keys.ObjectForKey("SearchSeparateWindow"), PropertyValue(false)) << "copied as stored";
        EXPECT_EQ(keys.StringForKey("NoQueueFileNames"), "Gr\xC3\xBC\xC3\x9F" "e *.nfo");
        EXPECT_EQ(keys.IntegerForKey("OBandwidthLimit"), 250);
        EXPECT_EQ(keys.IntegerForKey("VideoPlaylistID"), -7);
        EXPECT_EQ(keys.ObjectForKey("CheckForUpdates"), PropertyValue(false));
        EXPECT_EQ(keys.StringForKey("AudioPlaylistPersistID"), "Varnholt Audio");

        // Rewritten at version 9 with the same eleven records.
        std::vector<std::string> rewritten = FileLines();
        ASSERT_EQ(rewritten.size(), lines.size());
        EXPECT_EQ(rewritten[0], "9");
        // Apart from the version line the file must be identical to the one before, so converting
        // to keys takes nothing out of the records.
        EXPECT_TRUE(std::equal(lines.begin() + 1, lines.end(), rewritten.begin() + 1));
        // The first letter is left out so that both "Password" and "password" would be found.
        EXPECT_EQ(test::ReadText(DefaultsFile()).find("assword"), std::string::npos);

        // A second start converts nothing.
        keys.SetObjectForKey("EnablePar2", true);
        Stop();
        Start();
        EXPECT_EQ(keys.ObjectForKey("EnablePar2"), PropertyValue(true));
    }
}

TEST_F(SettingsListTest, DamagedRecordsFailTheOpenButKeepWhatWasRead)
{
    Start();
    // One value each goes into the records before, after and at the place of the damage: objects
    // 2, 4 and 3.
    SetOld(3000, 'magn', std::uint32_t('abcd'));
    SetOld(3150, 'shor', std::int16_t(7));
    SetOld(3100, 'bool', std::uint8_t(1));
    CPreferenceObjectList::sPreferences->CommitChanges(true);
    const std::vector<std::string> good = FileLines();
    Stop();
    auto text = [&](std::vector<std::string> lines) {
        std::string joined;
        for (const std::string& line : lines)
            joined += line + "\n";
        return joined;
    };

    // The news record (ID 3) loses a field.
    std::vector<std::string> damaged = good;
    // Only two flags are left, so the parser runs out of fields in the middle of the news record.
    damaged[5] = "00000003\t0\t\t1\t0\t";
    StartWithFile(text(damaged));
    // The broken record is reported once and reading goes on with the next one, so a single bad
    // line does not cost the settings in the others.
    ASSERT_EQ(fErrors.entries.size(), 1u);
    EXPECT_EQ(fErrors.entries[0].code, 514);
    EXPECT_EQ(fErrors.entries[0].area, 3);
    EXPECT_EQ(fErrors.entries[0].message, "Problem reading Settings file");
    EXPECT_EQ(Old<std::uint32_t>(3000, 'magn'), std::uint32_t('abcd')) << "read before the damage";
    EXPECT_EQ(Old<std::int16_t>(3150, 'shor'), 7) << "read after it";
    EXPECT_EQ(Old<std::int16_t>(3203, 'shor'), 5);
    EXPECT_EQ(test::ReadText(SettingsFile()), text(damaged)) << "the damaged file is left as it is";

    // A record ID beyond the objects, or not above the previous one, goes
    // to the object after the previous one.
    Stop();
    fErrors.entries.clear();
    std::vector<std::string> shifted = good;
    // The first altered ID repeats the 2 of the line before and the second, 13, is beyond the last
    // object, 12. Counting on from the previous record still leads to objects 3 and 4, so both
    // values arrive where they belong.
    shifted[5].replace(0, 8, "00000002");
    shifted[6].replace(0, 8, "0000000D");
    StartWithFile(text(shifted));
    EXPECT_TRUE(fErrors.entries.empty());
    EXPECT_EQ(Old<std::uint8_t>(3100, 'bool'), 1);
    EXPECT_EQ(Old<std::int16_t>(3150, 'shor'), 7);

    // As the first line such a record finds no object.
    std::vector<std::string> orphan = {good[0], good[1], good[2], good[3], good[6]};
    // With no record before it there is no previous object to count on from, so the ID 13 ends in
    // an error instead of being moved.
    orphan[4].replace(0, 8, "0000000D");
    StartWithFile(text(orphan));
    ASSERT_EQ(fErrors.entries.size(), 1u);
    EXPECT_EQ(fErrors.entries[0].code, kNilPointerErr);
}

TEST_F(SettingsListTest, OlderRecordsReadOnlyTheFieldsOfTheirVersion)
{
    // Starts with a line break because the version number is put directly in front of it.
    const std::string header = "\n0000000B\t0000000C\n00000000\t00000000\n00000000\t00000000\t00000000\n";
    auto file = [&](int version, const std::string& record) {
        return std::to_string(version) + header + record + "\n";
    };
    // Turns each character into a field of its own, so "101" becomes three fields, each ended by a
    // tab.
    auto flags = [](const std::string& bits) {
        std::string fields;
        for (char bit : bits)
            fields += std::string(1, bit) + "\t";
        return fields;
    };

    // Warning, version 4: thirteen flags and nothing else.
    StartWithFile(file(4, "00000009\t0\t\t" + flags("1000000000000")));
    EXPECT_TRUE(fErrors.entries.empty());
    EXPECT_EQ(Old<std::uint8_t>(3400, 'bool'), 1);
    EXPECT_EQ(Old<std::uint8_t>(3409, 'bool'), 1);
    EXPECT_EQ(Old<std::uint8_t>(3413, 'bool'), 1);
    EXPECT_EQ(Old<std::uint8_t>(3414, 'bool'), 0);
    EXPECT_EQ(Old<std::int16_t>(3415, 'shor'), 0);
    EXPECT_EQ(Old<std::int16_t>(3416, 'shor'), 1);
    // The version 4 record holds no text, so 3417 keeps the three bullets that a first start gives
    // as well.
    EXPECT_EQ(OldText(3417), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    // Converted: the file now holds version 9 records that read back alike.
    EXPECT_EQ(FileLines()[0], "9");

    // News, version 2: fifteen flags and four folder numbers before the
    // reserved fields.
    StartWithFile(file(2, "00000003\t0\t\t" + flags("100000000000011") + "0005\t0000\t0000\tFFFFFFFF\t00000001\t00000002\treserved\t"));
    EXPECT_TRUE(fErrors.entries.empty());
    EXPECT_EQ(Old<std::uint8_t>(3100, 'bool'), 1);
    // The first, fourteenth and fifteenth flags are on. The last two belong to 3114 and 3115, so
    // the flags do not simply follow the order of the numbers.
    EXPECT_EQ(Old<std::uint8_t>(3114, 'bool'), 1);
    EXPECT_EQ(Old<std::uint8_t>(3115, 'bool'), 1);
    EXPECT_EQ(Old<std::uint8_t>(3121, 'bool'), 0);
    EXPECT_EQ(Old<std::int16_t>(3116, 'shor'), 5);
    // FFFFFFFF in the file is read back as a signed -1.
    EXPECT_EQ(Old<std::int32_t>(3103, 'long'), -1);
    std::vector<std::string> lines = FileLines();
    ASSERT_GE(lines.size(), 6u);
    // The tail is 27 characters long: three fields of eight characters, each with its tab.
    EXPECT_EQ(lines[5].substr(lines[5].size() - 27), "00000001\t00000002\treserved\t") << "reserved fields kept";

    // Notify, version 6: the limits go back to 100 and 20; texts older
    // versions parked there are emptied.
    StartWithFile(file(6, "00000006\t0\t\t" + flags("1111111") +
                              "00C8\t0032\t0004\t0003\t0001\tLegacy Sound Glass\tSearch Placeholder 2\t"));
    EXPECT_TRUE(fErrors.entries.empty());
    // The record holds 00C8 and 0032, which are 200 and 50. Getting 100 and 20 shows that the
    // stored limits were replaced and not read.
    EXPECT_EQ(Old<std::int16_t>(3258, 'shor'), 100);
    EXPECT_EQ(Old<std::int16_t>(3259, 'shor'), 20);
    EXPECT_EQ(Old<std::int16_t>(3262, 'shor'), 3);
    EXPECT_EQ(OldText(3252), "");
    EXPECT_EQ(OldText(3255), "");

    // Notify, version 3: no search fields; the search choices become 0.
    StartWithFile(file(3, "00000006\t0\t\t" + flags("0000000") + "0064\t0014\t0004\tfiles\turl\t"));
    EXPECT_TRUE(fErrors.entries.empty());
    EXPECT_EQ(Old<std::int16_t>(3262, 'shor'), 0);
    // An ordinary text in this old record is kept as it stands, unlike the parked ones in the
    // version 6 record.
    EXPECT_EQ(OldText(3255), "url");
}

TEST_F(SettingsListTest, WordServicesRideInsideTheirRecord)
{
    Start();
    CWSObjectList* list = CWSObjectList::sWordServices;
    ASSERT_NE(list, nullptr);
    // The entry is created with its list as the placement argument, which ties it to that list,
    // but it becomes a member only with the add further down.
    auto* entry = new (list) CWSObject(list);
    // A small negative number, one with more than two hexadecimal digits and the lowest short show
    // how the sign survives the file.
    const std::int16_t shorts[3] = {-2, 300, -32768};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(entry->setValue(7500 + PropertyKey(i), 'shor', &shorts[i]));
    const std::uint32_t code = 0xDEADBEEF;
    ASSERT_TRUE(entry->setValue(7505, 'magn', &code));
    ASSERT_TRUE(entry->setValue(7503, 'cstr', "Spell"));
    ASSERT_TRUE(entry->setValue(7504, 'cstr', "check"));
    // A long has the same size as the code stored here, yet it is refused: the type has to match,
    // not just the width.
    EXPECT_FALSE(entry->setValue(7505, 'long', &code));
    EXPECT_EQ(fDebug.messages.back(), "CPrefObjectWS::setValue: Wrong type");
    list->AddObjectNoWrite(entry);
    CPreferenceObjectList::sPreferences->CommitChanges(true);
    // After the record's own ID, state and empty name come the entry's ID, state and empty name,
    // then its fields. 300 is padded to 012C, while negative shorts take eight digits. The
    // additional empty field at the end closes the entry.
    EXPECT_EQ(FileLines()[12],
              "0000000A\t0\t\t00000001\t0\t\tFFFFFFFE\t012C\tFFFF8000\tDEADBEEF\t00000000\tSpell\tcheck\t\t");

    Stop();
    Start();
    // The restart builds the objects anew, so the pointer taken before it must not be used any
    // longer.
    list = CWSObjectList::sWordServices;
    ASSERT_EQ(list->GetCount(), 1u);
    // The qualified call picks the base class's GetObject, whose positions start at 1.
    const CVarnObject* back = list->CVarnObjectList::GetObject(1);
    for (int i = 0; i < 3; ++i) {
        std::int16_t value = 0;
        ASSERT_TRUE(back->getValue(7500 + PropertyKey(i), 'shor', &value, sizeof value));
        EXPECT_EQ(value, shorts[i]);
    }
    std::uint32_t readCode = 0;
    ASSERT_TRUE(back->getValue(7505, 'magn', &readCode, sizeof readCode));
    EXPECT_EQ(readCode, code);
    char text[32] = {};
    ASSERT_TRUE(back->getValue(7504, 'cstr', text, sizeof text));
    EXPECT_STREQ(text, "check");

    // A damaged entry ends the entries; the preference record still counts.
    std::vector<std::string> lines = FileLines();
    // The entry breaks off after its first number. Unlike a damaged preference record, this
    // reports no error and merely leaves the list of entries empty.
    lines[12] = "0000000A\t0\t\t00000001\t0\t\t0001\t";
    std::string joined;
    for (const std::string& line : lines)
        joined += line + "\n";
    StartWithFile(joined);
    EXPECT_TRUE(fErrors.entries.empty());
    EXPECT_EQ(CWSObjectList::sWordServices->GetCount(), 0u);
}
