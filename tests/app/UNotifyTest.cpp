// Desktop notifications of the program: the switch, which sets and names
// are announced, the fixed titles, and clicks handed back to the program.
#include "app/ShellServiceDoubles.h"
#include "app/engine/UNotify.h"
#include "sets/CNZBSet.h"
#include "sets/NewsSetDoubles.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

// The recorder is the notification sink from its construction until the fixture goes, when the
// earlier sink is put back. Notes therefore gather over a whole test unless it clears them.
class Notifications : public NewsSetTest {
protected:
    void SwitchOn(bool on) { defaults.SetObjectForKey(UNotify::kEnabledKey, platform::PropertyValue(on)); }
    CNZBSet* MakeNZBSet(const std::string& name)
    {
        // Type and name are set before the set joins gMessageSets, so it is never listed half
        // prepared.
        auto* set = new (gMessageSets) CNZBSet(gMessageSets);
        set->SetType(kSetTypeNZB);
        set->setValue(kPropSetName, 'cstr', name.c_str());
        gMessageSets->AddObject(set);
        return set;
    }
    // Every notification function once.
    void CallAll(CMessageSetBase* nzb)
    {
        // The order is fixed because tests pick notes by index. With the switch on, seven calls
        // give six notes: FileComplete() without a file adds none, so FileAutoOpened() is at index
        // 3 and the two bandwidth notes are at 4 and 5.
        UNotify::SetComplete(nzb);
        UNotify::FileComplete(nzb, nullptr);
        UNotify::AutoStartDownload();
        UNotify::AutoKillDownload();
        UNotify::FileAutoOpened("holiday.nzb");
        UNotify::BandwidthLimitChange(true);
        UNotify::BandwidthLimitChange(false);
    }

    NoteRecorder recorder;
    ManualClock clock;
};

}  // namespace

TEST_F(Notifications, NothingIsDeliveredWhileTheSwitchIsOffOrAbsent)
{
    // The first round runs before the switch has been written at all, the second with it off; an
    // absent setting must count as off.
    CNZBSet* nzb = MakeNZBSet("Holiday");
    CallAll(nzb);
    SwitchOn(false);
    CallAll(nzb);
    EXPECT_TRUE(recorder.notes.empty());

    SwitchOn(true);
    CallAll(nzb);
    EXPECT_EQ(recorder.Titles(),
              (std::vector<std::string>{"Download Complete", "Scheduled Download Initiated",
                                        "Scheduled Download Terminated", "NZB Loaded From Watch",
                                        "Bandwidth Limits Changed", "Bandwidth Limits Changed"}));
    // The texts carry what they announce.
    EXPECT_NE(recorder.notes[0].text.find("Holiday"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so the text must begin with
    // the file name and a space.
    EXPECT_EQ(recorder.notes[3].text.rfind("holiday.nzb ", 0), 0u);
    // The titles are equal, so only the texts tell switching the limit on from switching it off.
    EXPECT_NE(recorder.notes[4].text, recorder.notes[5].text);
}

TEST_F(Notifications, OnlyFinishedNZBSetsAreAnnounced)
{
    SwitchOn(true);
    CNewsSet* subscription = MakeSubscription("Sub", {{"alt.test", 1}});
    // The switch is on, so silence here is due to the kind of set. A null set is accepted and
    // ignored.
    UNotify::SetComplete(subscription);
    UNotify::SetComplete(nullptr);
    UNotify::FileComplete(subscription, nullptr);
    EXPECT_TRUE(recorder.notes.empty());

    // A name holding format characters is shown as it is.
    UNotify::SetComplete(MakeNZBSet("100%s done %n"));
    // The test stops here on any other count, because the next lines read the first note.
    ASSERT_EQ(recorder.notes.size(), 1u);
    EXPECT_EQ(recorder.notes[0].title, "Download Complete");
    EXPECT_NE(recorder.notes[0].text.find("100%s done %n"), std::string::npos);
}

TEST_F(Notifications, WatchFolderNamesShorterThanFiveCharactersAreNotAnnounced)
{
    SwitchOn(true);
    struct Case {
        const char* name;
        bool announced;
    };
    // Characters are counted, not bytes: the four-letter name has eight bytes and would pass a
    // byte count. In the last name the literal is split before "b", which would otherwise be read
    // as another digit of the hex escape.
    for (const Case& c : {Case{"", false}, Case{"a.nz", false}, Case{"a.nzb", true},
                          Case{"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", false},            // four letters, eight bytes
                          Case{"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F" "b", true}}) {
        // Cleared for each name, so the expected count is 0 or 1 and not a running total.
        recorder.notes.clear();
        UNotify::FileAutoOpened(c.name);
        EXPECT_EQ(recorder.notes.size(), c.announced ? 1u : 0u) << c.name;
    }
}

TEST_F(Notifications, AClickHandsTheDeliveredPairsBackOnce)
{
    std::vector<std::vector<std::pair<std::string, std::string>>> clicked;
    // The hook refers to the local list clicked, so it must be removed before the test ends.
    platform::SetUserNotificationHooks({.activated = [&](const auto& info) { clicked.push_back(info); }});
    platform::RememberDeliveredNotification(41, {{"SetID", "7"}, {"MessageID", "<a@b>"}});
    platform::RememberDeliveredNotification(42, {{"NZBFile", "/x.nzb"}});

    platform::UserNotificationActivated(41, "default");
    // Only the action "default" on a remembered number reaches the hook. Here 42 is known but has
    // another action, and 99 was never remembered, which leaves one click from three calls.
    platform::UserNotificationActivated(42, "other-action");
    platform::UserNotificationActivated(99, "default");
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], (std::vector<std::pair<std::string, std::string>>{{"SetID", "7"}, {"MessageID", "<a@b>"}}));

    // Only the latest notifications are remembered.
    for (std::uint32_t id = 100; id < 200; ++id)
        platform::RememberDeliveredNotification(id, {{"SetID", std::to_string(id)}});
    // Number 41 was already clicked, and a hundred newer ones have come since, so it brings
    // nothing. The newest, 199, is still known and makes the second click.
    platform::UserNotificationActivated(41, "default");
    platform::UserNotificationActivated(199, "default");
    ASSERT_EQ(clicked.size(), 2u);
    EXPECT_EQ(clicked[1][0].second, "199");
    // Empty hooks end the hand-back: the click that follows has no receiver and the count stays at
    // 2.
    platform::SetUserNotificationHooks({});
    platform::UserNotificationActivated(199, "default");
    EXPECT_EQ(clicked.size(), 2u);
}
