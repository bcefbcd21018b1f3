// The newsgroup list view over the program's group lists: which list shows
// for which account and segment, the search types, rows and sorting,
// fetching a list, the information bar, subscribing, deleting, the table's
// type-select, copying and columns, and lines a hostile server could send.
#include "ui/groups/GroupViewFixture.h"

#include "ui/base/CircularProgressIndicator.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/groups/GroupBars.h"
#include "ui/kit/DragTypes.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QIcon>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

namespace varn::ui::groups {
namespace {

using testing::GroupViewTest;
using testing::RecordingGroupsWorld;

constexpr const char* kGroupBullet = " \xE2\x80\xA2";

// ---------------------------------------------------------------------------
// Accounts and segments

class NoAccountsWorld final : public GroupsWorld {
public:
    std::vector<GroupAccount> accounts() const override { return {{9, "Mail", "", false, true}}; }
    CGroupList* list(std::int32_t, std::int16_t) const override { return nullptr; }
    CGroupList* firstList(std::int16_t) const override { return nullptr; }
    bool canReadNews(std::int32_t) const override { return false; }
    void showServerPreferences() override {}
    void scheduleGroupListTask(CGroupList*, bool, ProgramDate) override {}
    void editNewSubscription(CNewsSet*) override {}
    void revealSubscription(CGroupList*, const std::string&) override {}
    bool listPaneShowsGroups() const override { return true; }
};

TEST(GroupViewWithoutNews, ShowsNoRowsEmptyLinesAndOnlyTheMenuTitle)
{
    NoAccountsWorld world;
    testing::MemoryDefaults defaults;
    GroupViewController view(world, defaults);
    view.groupsWillBeDisplayed();
    view.groupsAreDisplayed();
    view.askRetrieveIfNoGroups();
    EXPECT_EQ(view.numberOfRowsInTableView(), 0);
    EXPECT_TRUE(view.infoServerField()->text().isEmpty());
    EXPECT_TRUE(view.infoTypeField()->text().isEmpty());
    EXPECT_TRUE(view.infoCountField()->text().isEmpty());
    QMenu* menu = view.accountsButtonMenu();
    view.menuNeedsUpdate(menu);
    EXPECT_EQ(menu->actions().size(), 1);
    view.doFilterGroups(true);
    view.deleteSelections();
}

TEST_F(GroupViewTest, TheSubscribedSegmentHidesAddDisablesRetrieveAndIsRemembered)
{
    Fill(Full(1), Lines({"alt.a", "alt.b"}), true, 1000);
    GroupViewController& v = Show();
    EXPECT_EQ(v.groupList(), Full(1));
    v.selectAllOrNewGroups(kSegmentNew);
    EXPECT_FALSE(v.addButton()->isHidden());
    v.allOrNewControl()->setSelectedSegment(2);
    v.chooseAllOrNewGroups(true);
    EXPECT_TRUE(v.addButton()->isHidden());
    EXPECT_FALSE(v.retrieveButton()->isEnabled());
    EXPECT_EQ(defaults.objectForKey("DefaultNewsgroupTag").toInt(), 2);
    EXPECT_EQ(v.groupList()->GetKind(), CGroupList::kSubscribed);
    EXPECT_EQ(v.subscribeButton()->toolTip(), "Reveal subscription containing selected newsgroup");

    // Shown again: the subscribed list; the add-groups sheet starts at the
    // full list with two segments.
    view.reset();
    GroupViewController& again = Show();
    EXPECT_EQ(again.groupList()->GetKind(), CGroupList::kSubscribed);
    GroupViewController sheet(world, defaults);
    sheet.setAddGroupsWindow(true);
    sheet.groupsWillBeDisplayed();
    EXPECT_EQ(sheet.allOrNewControl()->segmentCount(), 2);
    EXPECT_EQ(sheet.selectedSegment(), 0);
    EXPECT_EQ(sheet.groupList(), Full(1));
}

TEST_F(GroupViewTest, AnotherAccountShowsItsListAndIsRemembered)
{
    Fill(Full(1), Lines({"alt.one"}), true, 1000);
    Fill(Full(2), Lines({"comp.two", "comp.three"}), true, 1000);
    GroupViewController& v = Show();
    QMenu* menu = v.accountsButtonMenu();
    v.menuNeedsUpdate(menu);
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    v.setAccount(2);
    EXPECT_EQ(v.groupList(), Full(2));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"comp.three", "comp.two"}));
    EXPECT_EQ(defaults.objectForKey("DefaultNewsgroupAccountID").toInt(), 2);
    // Unknown accounts change nothing.
    v.setAccount(0);
    v.setAccount(77);
    EXPECT_EQ(v.groupList(), Full(2));
}

// ---------------------------------------------------------------------------
// Searching

TEST_F(GroupViewTest, EachSearchTypeKeepsTheNamesItMatches)
{
    Fill(Full(1),
         Lines({"alt", "ALT.BIN.CAPS", "alt.binaries.test", "alt.test", "comp.bin", "misc.bin.stuff", "xalt.bin"}),
         true, 1000);
    GroupViewController& v = Show();
    struct Case {
        int type;
        std::string text;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {0, "TEST", {"alt.binaries.test", "alt.test"}},
        {1, "bin", {"alt", "alt.test"}},
        {2, "alt.bin", {"ALT.BIN.CAPS", "alt.binaries.test"}},
        {3, "bin", {"comp.bin", "xalt.bin"}},
        {4, "a?t", {"alt"}},
        {5, "^alt\\.(test|bin)", {"ALT.BIN.CAPS", "alt.binaries.test", "alt.test"}},
        {5, "(", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        v.setSearchType(c.type);
        v.searchField()->setText(QString::fromStdString(c.text));
        v.setSearchText();
        EXPECT_EQ(Rows(), c.rows);
    }
    EXPECT_EQ(defaults.objectForKey("GroupSearchType").toInt(), 5);
    EXPECT_EQ(defaults.objectForKey("GroupSearchString").toString(), "(");
}

TEST_F(GroupViewTest, ANoMatchBeepsWhenTypedNotWhenRebuiltAndOverlongTextChangesNothing)
{
    Fill(Full(1), Lines({"alt.test", "comp.test"}), true, 1000);
    Fill(Full(2), Lines({"alt.other"}), true, 1000);
    GroupViewController& v = Show();
    v.setSearchType(5);
    v.searchField()->setText("[unclosed");
    // The regular-expression type waits for Return.
    QTest::keyClicks(v.searchField(), "x");
    EXPECT_EQ(sound.beeps, 0);
    v.setSearchText();
    EXPECT_EQ(v.numberOfRowsInTableView(), 0);
    EXPECT_EQ(sound.beeps, 1);
    v.setAccount(2);
    EXPECT_EQ(v.numberOfRowsInTableView(), 0);
    EXPECT_EQ(sound.beeps, 1);

    v.setSearchType(0);
    v.searchField()->setText("test");
    v.setAccount(1);
    v.setSearchText();
    ASSERT_EQ(v.numberOfRowsInTableView(), 2);
    v.searchField()->setText(QString(1024, 'a'));
    v.setSearchText();
    EXPECT_EQ(v.numberOfRowsInTableView(), 2);
    v.searchField()->setText(QString(1023, 'a'));
    v.setSearchText();
    EXPECT_EQ(v.numberOfRowsInTableView(), 0);
    v.searchField()->clear();
    v.setSearchText();
    EXPECT_EQ(v.searchResultList(), nullptr);
    EXPECT_EQ(v.numberOfRowsInTableView(), 2);
}

TEST_F(GroupViewTest, ARunawayPatternEndsAsNoMatch)
{
    // A name the pattern runs away on, 100,000 it does not, and one it
    // matches ("zz.a"): the search ends at the first with no match at all.
    std::string text = "GLVERSION: 1\r1000\r" + std::string(40, 'a') + "! 1 y\r";
    for (int i = 0; i < 100000; ++i)
        text += "alt.group" + std::to_string(i) + " 1 y\r";
    text += "zz.a 1 y\r";
    WriteList(Full(1), text);
    GroupViewController& v = Show();
    v.setSearchType(5);
    v.searchField()->setText("(a+)+$");
    v.setSearchText();
    EXPECT_EQ(v.numberOfRowsInTableView(), 0);
    EXPECT_EQ(sound.beeps, 1);
}

TEST(GroupViewSearchField, SitsRightOfItsAnchorWithinItsLimits)
{
    struct Case {
        int viewWidth;
        int x;
        int width;
    };
    // Anchor at x 100, 26 wide: the field starts at 131.
    const std::vector<Case> cases = {
        {600, 600 - 5 - 325, 325},  // wide: 325, right-aligned
        {400, 131, 264},            // between: fills the space
        {181, 131 - (48 - 45), 48}, // narrow: 48 wide, moved left...
        {150, 127, 48},             // ...never left of the anchor's x + 27
        {100, 127, 48},
    };
    for (const Case& c : cases) {
        const QRect frame = GroupViewController::searchFieldFrame(QRect(100, 3, 26, 22), c.viewWidth, 22);
        EXPECT_EQ(frame.x(), c.x) << c.viewWidth;
        EXPECT_EQ(frame.width(), c.width) << c.viewWidth;
    }
}

// ---------------------------------------------------------------------------
// Rows and sorting

TEST_F(GroupViewTest, SubscribedNamesCarryTheMarkAndSortingIsRemembered)
{
    Fill(Full(1), {"alt.b 50 1 y", "alt.a 7 1 m", "alt.c 300 1 n"}, true, 1000);
    MakeSubscription("alt.b", {{"alt.b", 1}});
    GroupViewController& v = Show();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"alt.a", std::string("alt.b") + kGroupBullet, "alt.c"}));
    EXPECT_EQ(v.objectValue(2, GroupViewController::kColumnCount, Qt::DisplayRole).toString(), "300");
    EXPECT_EQ(v.objectValue(0, GroupViewController::kColumnStatus, Qt::DisplayRole).toString(), "m");

    v.headerClicked(GroupViewController::kColumnCount);
    EXPECT_EQ(Rows().front(), "alt.a");
    v.headerClicked(GroupViewController::kColumnCount);
    EXPECT_EQ(Rows().front(), "alt.c");
    EXPECT_EQ(defaults.objectForKey("DefaultNewsgroupSortCol").toInt(), 1);
    EXPECT_FALSE(defaults.objectForKey("DefaultNewsgroupSortOrd").toBool());
    // Status is not sorted by a click.
    v.headerClicked(GroupViewController::kColumnStatus);
    EXPECT_EQ(Rows().front(), "alt.c");
    EXPECT_EQ(defaults.objectForKey("DefaultNewsgroupSortCol").toInt(), 1);
    v.headerClicked(GroupViewController::kColumnNewsgroup);
    EXPECT_EQ(Rows().front(), "alt.a");
    EXPECT_EQ(defaults.objectForKey("DefaultNewsgroupSortCol").toInt(), 0);
    EXPECT_TRUE(defaults.objectForKey("DefaultNewsgroupSortOrd").toBool());

    // The subscribed list marks every name.
    v.selectAllOrNewGroups(kSegmentSubscribed);
    EXPECT_EQ(Rows(), (std::vector<std::string>{std::string("alt.b") + kGroupBullet}));
}

TEST_F(GroupViewTest, HostileLinesShowAndCopyAsPlainTextAndOverlongOnesAreNoGroup)
{
    const std::string longName = std::string(1018, 'n');  // with " 5 y\r": 1,023 bytes
    const std::string tooLong = std::string(1030, 'x');
    WriteList(Full(1), std::string("GLVERSION: 1\r1000\r") + "alt.\x01" + "bell 5 y\r" + "alt.\xFF\xFE" + "bad 5 y\r" +
                           "<b>alt.bold</b> 5 y\r" + longName + " 5 y\r" + tooLong + " 5 y\r");
    GroupViewController& v = Show();
    ASSERT_EQ(v.numberOfRowsInTableView(), 5);
    const std::vector<std::string> rows = Rows();
    EXPECT_EQ(rows[0], "<b>alt.bold</b>");
    EXPECT_EQ(rows[1], "alt.\xEF\xBF\xBD" "bell");
    EXPECT_NE(rows[2].find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(rows[3], longName);
    EXPECT_TRUE(rows[4].empty());
    // Tool tips: the whole line, its markup escaped.
    EXPECT_EQ(v.tooltipForRow(1), "<qt>&lt;b&gt;alt.bold&lt;/b&gt; 5 y</qt>");
    EXPECT_TRUE(v.tooltipForRow(5).isEmpty());
    Select({0, 1});
    EXPECT_EQ(v.tableView()->copyText().toStdString(), "<b>alt.bold</b>\nalt.\xEF\xBF\xBD" "bell\n");
    // Commands skip the overlong line.
    Select({4});
    EXPECT_EQ(v.findMatchForString("xxx"), -1);
    v.subscribeNoCheck();
    EXPECT_TRUE(world.edited.empty());
}

// ---------------------------------------------------------------------------
// Fetching

TEST_F(GroupViewTest, FetchingAFullListWithLinesAsksAndNewGroupsNever)
{
    varn::test::ScriptedAlerts alerts;
    Fill(Full(1), Lines({"alt.a"}), true, 5000);
    GroupViewController& v = Show();
    alerts.answer(kit::kAlertSecondButtonReturn);
    v.retrieveNewsgroups();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, GroupViewController::retrieveAlert(18).message);
    EXPECT_TRUE(world.scheduled.empty());
    alerts.answer(kit::kAlertFirstButtonReturn);
    v.retrieveNewsgroups();
    ASSERT_EQ(world.scheduled.size(), 1u);
    EXPECT_TRUE(world.scheduled[0].full);

    // During the fetch: no rows, the list line, the spinner at the button.
    EXPECT_EQ(v.numberOfRowsInTableView(), 0);
    EXPECT_EQ(v.infoTypeField()->text(), "A list of available newsgroups must be downloaded from the server");
    ASSERT_NE(v.progressIndicator(), nullptr);
    EXPECT_EQ(v.progressIndicator()->geometry(),
              QRect(v.retrieveButton()->x(), v.retrieveButton()->y() + 2, 16, 16));
    EXPECT_TRUE(v.retrieveButton()->isHidden());
    // Ending for another account only updates the buttons.
    v.groupTaskComplete(2, true, true);
    EXPECT_NE(v.progressIndicator(), nullptr);
    EXPECT_EQ(v.numberOfRowsInTableView(), 0);
    // The task ends: the lines, the date and the count appear.
    Full(1)->SetRetrieving(false);
    Fill(Full(1), Lines({"alt.a", "alt.b"}), true, 6000);
    v.groupTaskComplete(1, true, true);
    EXPECT_EQ(v.progressIndicator(), nullptr);
    EXPECT_EQ(v.numberOfRowsInTableView(), 2);
    EXPECT_TRUE(v.infoTypeField()->text().startsWith("Complete newsgroup list, retrieved "));

    // New groups: never asked, since the full list's date.
    alerts.clear();
    v.retrieveNewGroups();
    EXPECT_TRUE(alerts.shown().empty());
    ASSERT_EQ(world.scheduled.size(), 2u);
    EXPECT_FALSE(world.scheduled[1].full);
    EXPECT_EQ(world.scheduled[1].since, 6000u);
}

TEST_F(GroupViewTest, AMissingListIsOfferedByItsAlertAndNewGroupsNeedAFullList)
{
    varn::test::ScriptedAlerts alerts;
    alerts.answerEvery(kit::kAlertSecondButtonReturn);
    {
        SCOPED_TRACE("never retrieved");
        GroupViewController& v = Show();
        v.askRetrieveIfNoGroups();
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.last().request.message, GroupViewController::retrieveAlert(16).message);
        EXPECT_EQ(alerts.last().request.buttons, (std::vector<std::string>{"Retrieve", "Cancel"}));
        // New groups of an account whose full list was never fetched.
        v.selectAllOrNewGroups(kSegmentNew);
        v.retrieveNewsgroups();
        EXPECT_TRUE(world.scheduled.empty());
        EXPECT_FALSE(Fresh(1)->IsRetrieving());
    }
    {
        SCOPED_TRACE("older layout");
        alerts.clear();
        view.reset();
        defaults.setObjectForKey("DefaultNewsgroupTag", 0);
        WriteList(Full(1), "777\ralt.old y\r");
        GroupViewController& v = Show();
        v.askRetrieveIfNoGroups();
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.last().request.message, GroupViewController::retrieveAlert(17).message);
    }
    {
        SCOPED_TRACE("no server");
        alerts.clear();
        world.unreadable.insert(1);
        view->askRetrieveIfNoGroups();
        EXPECT_TRUE(alerts.shown().empty());
        EXPECT_EQ(world.preferencesShown, 1);
    }
}

// ---------------------------------------------------------------------------
// The information bar

TEST_F(GroupViewTest, TheInformationBarNamesTheListItsDatesAndCounts)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Account(1)->setValue(kPropAccountHost, 'cstr', "news.example.com");
    std::vector<std::string> names;
    for (int i = 0; i < 1234; ++i)
        names.push_back((i < 17 ? "zz.group" : "alt.group") + std::to_string(i));
    Fill(Full(1), Lines(names), true, ProgramDateFromUnix(1700000000));
    Fill(Fresh(1), Lines({"alt.new"}), false, ProgramDateFromUnix(1700100000));
    GroupViewController& v = Show();
    const QString fullDate =
        QLocale().toString(QDateTime::fromSecsSinceEpoch(1700000000).date(), QLocale::ShortFormat);
    const QString newDate =
        QLocale().toString(QDateTime::fromSecsSinceEpoch(1700100000).date(), QLocale::ShortFormat);
    EXPECT_EQ(v.infoServerField()->text(), "Server1: news.example.com");
    EXPECT_EQ(v.infoTypeField()->text(), "Complete newsgroup list, retrieved " + fullDate);
    EXPECT_EQ(v.infoCountField()->text(), "1,234 newsgroups available");
    v.searchField()->setText("zz");
    v.setSearchText();
    EXPECT_EQ(v.infoCountField()->text(), "1,234 newsgroups available, 17 matching");
    v.searchField()->clear();
    v.setSearchText();
    v.selectAllOrNewGroups(kSegmentNew);
    EXPECT_EQ(v.infoTypeField()->text(), "Newsgroups added since " + fullDate + ", last updated " + newDate);
    EXPECT_EQ(v.infoCountField()->text(), "1 new newsgroups");
    v.selectAllOrNewGroups(kSegmentSubscribed);
    EXPECT_EQ(v.infoTypeField()->text(), "Subscribed newsgroup list");

    Account(1)->setValue(kPropAccountHost, 'cstr', "");
    v.updateInfo();
    EXPECT_EQ(v.infoServerField()->text(), "Server: not specified, correct in Server section of Preferences");
    QLocale::setDefault(previous);
}

// ---------------------------------------------------------------------------
// Subscribing

TEST_F(GroupViewTest, SubscribingAsksWhenSomeAreSubscribedAndMakesOneSubscription)
{
    varn::test::ScriptedAlerts alerts;
    Fill(Full(1), Lines({"alt.a", "alt.b", "alt.c", "alt.d"}), true, 1000);
    MakeSubscription("Old", {{"alt.c", 1}});
    GroupViewController& v = Show();
    Select({1, 2, 3});
    alerts.answer(kit::kAlertFirstButtonReturn);
    v.subscribe();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.informative,
              "You are already subscribed to one or more of these newsgroups. Are you sure you want to subscribe "
              "again?");
    EXPECT_EQ(alerts.last().request.buttons, (std::vector<std::string>{"Subscribe", "Cancel"}));
    ASSERT_EQ(world.edited.size(), 1u);
    CNewsSet* made = world.edited[0];
    EXPECT_EQ(std::string(made->GetSetName().c_str()), "alt.b");
    ASSERT_EQ(made->GetNewsGroupCount(), 3);
    EXPECT_EQ(gMessageSets->GetObjectIndex(made), 0);

    // All selected are subscribed; one selected.
    Select({2});
    alerts.answer(kit::kAlertSecondButtonReturn);
    v.subscribe();
    EXPECT_EQ(alerts.last().request.informative,
              "You are already subscribed to this newsgroup. Are you sure you want to subscribe again?");
    EXPECT_EQ(world.edited.size(), 1u);

    // The subscribed segment reveals instead.
    v.selectAllOrNewGroups(kSegmentSubscribed);
    Select({0});
    v.subscribe();
    EXPECT_EQ(world.revealed, std::vector<std::string>{"alt.c"});
    EXPECT_FALSE(v.validateCommand(GroupCommand::kSubscribe));
    EXPECT_TRUE(v.validateCommand(GroupCommand::kRevealSubscription));
}

TEST_F(GroupViewTest, ADoubleClickInTheAddGroupsSheetAddsTheGroups)
{
    Fill(Full(1), Lines({"alt.a", "alt.b"}), true, 1000);
    GroupViewController sheet(world, defaults);
    int added = 0;
    sheet.setAddGroupsWindow(true);
    sheet.setAddGroupsActions([&added] { ++added; }, nullptr);
    sheet.groupsWillBeDisplayed();
    sheet.tableView()->selectRowIndexes(kit::IndexSet(1), false);
    sheet.handleDoubleClick(1);
    EXPECT_EQ(added, 1);
    EXPECT_TRUE(world.edited.empty());
    sheet.deleteSelections();
    EXPECT_EQ(sound.beeps, 1);
    EXPECT_EQ(sheet.numberOfRowsInTableView(), 2);
}

// ---------------------------------------------------------------------------
// Deleting

TEST_F(GroupViewTest, DeletingSelectsTheNextRowAndAMatchDeletionReachesTheFullList)
{
    Fill(Full(1), Lines({"alt.a", "alt.b", "alt.c", "alt.d", "comp.e"}), true, 1000);
    GroupViewController& v = Show();
    Select({3, 4});
    v.deleteSelections();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"alt.a", "alt.b", "alt.c"}));
    EXPECT_EQ(v.tableView()->selectedRow(), 2);

    v.searchField()->setText("alt.b");
    v.setSearchText();
    Select({0});
    v.deleteSelections();
    EXPECT_EQ(v.numberOfRowsInTableView(), 0);
    EXPECT_EQ(v.tableView()->numberOfSelectedRows(), 0u);
    // Saved: the file read anew lacks them.
    Full(1)->Dispose();
    Full(1)->ReadGroupsFromFile();
    EXPECT_EQ(Full(1)->GetGroupCount(), 2);
    EXPECT_FALSE(Full(1)->GroupExists("alt.b"));

    // Not while the subscribed list shows.
    v.selectAllOrNewGroups(kSegmentSubscribed);
    v.deleteSelections();
    EXPECT_EQ(sound.beeps, 1);
}

TEST_F(GroupViewTest, NewGroupsAreCopiedIntoTheFullListOnlyFromTheNewGroups)
{
    Fill(Full(1), Lines({"alt.a"}), true, 1000);
    Fill(Fresh(1), {"alt.new 40 1 m", "alt.other 3 1 y"}, false, 2000);
    GroupViewController& v = Show();
    Select({0});
    EXPECT_FALSE(v.validateCommand(GroupCommand::kAddToFullList));
    v.selectAllOrNewGroups(kSegmentNew);
    Select({0});
    EXPECT_TRUE(v.validateCommand(GroupCommand::kAddToFullList));
    v.addToFullGroupList();
    EXPECT_EQ(Rows(), std::vector<std::string>{"alt.other"});
    EXPECT_TRUE(Full(1)->GroupExists("alt.new"));
    const ArrayIndexT copied = Full(1)->GetGroupIndex("alt.new");
    EXPECT_EQ(Full(1)->GetGroupEstimate(copied), 40);
    EXPECT_EQ(Full(1)->GetGroupStatus(copied), "m");
}

// ---------------------------------------------------------------------------
// The table

TEST_F(GroupViewTest, TypeSelectFindsThePrefixTypedQuicklyAndBeepsForNone)
{
    Fill(Full(1), Lines({"aardvark", "alpha", "alt.test", "comp.x"}), true, 1000);
    GroupViewController& v = Show();
    GroupTableView* table = v.tableView();
    for (const char* key : {"a", "l", "t"}) {
        QTest::keyClicks(table, key);
        varn::test::FakeClock::advance(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(table->keyString(), "alt");
    varn::test::FakeClock::advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(table->selectedRow(), 2);
    // After a pause of more than 1.5 s a new prefix starts.
    varn::test::FakeClock::advance(std::chrono::milliseconds(1600));
    QTest::keyClicks(table, "c");
    EXPECT_EQ(table->keyString(), "c");
    varn::test::FakeClock::advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(table->selectedRow(), 3);
    varn::test::FakeClock::advance(std::chrono::milliseconds(1600));
    QTest::keyClicks(table, "q");
    EXPECT_EQ(sound.beeps, 0);
    varn::test::FakeClock::advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(sound.beeps, 1);
    EXPECT_EQ(table->selectedRow(), 3);
    // The prefix holds 30 characters; the 31st beeps.
    varn::test::FakeClock::advance(std::chrono::milliseconds(1600));
    QTest::keyClicks(table, QString(30, 'z'));
    EXPECT_EQ(table->keyString(), std::string(30, 'z'));
    EXPECT_EQ(sound.beeps, 1);
    QTest::keyClicks(table, "z");
    EXPECT_EQ(sound.beeps, 2);
    EXPECT_EQ(table->keyString().size(), 30u);
}

TEST_F(GroupViewTest, CopyingRightClicksAndColumns)
{
    Fill(Full(1), Lines({"alt.a", "alt.b", "alt.c"}), true, 1000);
    MakeSubscription("alt.a", {{"alt.a", 1}});
    GroupViewController& v = Show();
    GroupTableView* table = v.tableView();
    Select({0});
    table->copy();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), std::string("alt.a") + kGroupBullet);
    Select({0, 2});
    EXPECT_EQ(table->copyText().toStdString(), std::string("alt.a") + kGroupBullet + "\nalt.c\n");

    // A right-click inside the selection keeps it; outside it, selects alone.
    EXPECT_EQ(table->menuForRow(2), v.contextMenu());
    EXPECT_EQ(table->numberOfSelectedRows(), 2u);
    table->menuForRow(1);
    EXPECT_EQ(table->selectedRowIndexes(), kit::IndexSet(1));

    // Status stays put; Newsgroup may go behind Count.
    QHeaderView* header = table->horizontalHeader();
    const int statusAt = header->visualIndex(GroupViewController::kColumnStatus);
    EXPECT_FALSE(table->shouldReorderColumn(statusAt, 0));
    header->moveSection(statusAt, 0);
    EXPECT_EQ(header->visualIndex(GroupViewController::kColumnStatus), statusAt);
    header->moveSection(0, 1);
    EXPECT_EQ(header->visualIndex(GroupViewController::kColumnNewsgroup), 1);
    // Kept under the table's autosave name, in shown order.
    const QVariantList saved = PlatformUserDefaults().objectForKey("NSTableView Columns v2 NewsgroupListColumns").toList();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[0].toMap().value("identifier").toString(), "Count");
    EXPECT_EQ(saved[1].toMap().value("identifier").toString(), "Newsgroup");
    EXPECT_EQ(saved[1].toMap().value("width").toInt(), header->sectionSize(GroupViewController::kColumnNewsgroup));
    EXPECT_FALSE(saved[2].toMap().value("hidden").toBool());

    // Dragged rows travel as the newsgroup list's type.
    std::unique_ptr<QMimeData> dragged(table->mimeDataForRows(table->selectedRowIndexes()));
    EXPECT_EQ(kit::DragTypes::readIndexSet(*dragged, "GroupTableViewDataType", 3), kit::IndexSet(1));

    // The optional columns explain themselves.
    EXPECT_FALSE(table->model()->headerData(GroupViewController::kColumnCount, Qt::Horizontal, Qt::ToolTipRole)
                     .toString()
                     .isEmpty());
    EXPECT_FALSE(table->model()->headerData(GroupViewController::kColumnStatus, Qt::Horizontal, Qt::ToolTipRole)
                     .toString()
                     .isEmpty());
    // The Status header shows its image in place of a title.
    EXPECT_TRUE(table->model()->headerData(GroupViewController::kColumnStatus, Qt::Horizontal).toString().isEmpty());
    EXPECT_FALSE(table->model()
                     ->headerData(GroupViewController::kColumnStatus, Qt::Horizontal, Qt::DecorationRole)
                     .value<QIcon>()
                     .isNull());

    // Only Newsgroup, filling the width.
    defaults.setObjectForKey("GroupColumns", QVariantList{false, false});
    v.initColumns();
    EXPECT_TRUE(table->isColumnHidden(GroupViewController::kColumnCount));
    EXPECT_TRUE(table->isColumnHidden(GroupViewController::kColumnStatus));
    EXPECT_FALSE(table->isColumnHidden(GroupViewController::kColumnNewsgroup));
    EXPECT_TRUE(header->stretchLastSection());
    v.adjustColumn(kStatusColumnTag);
    EXPECT_FALSE(table->isColumnHidden(GroupViewController::kColumnStatus));
    EXPECT_EQ(defaults.objectForKey("GroupColumns").toList(), (QVariantList{false, true}));
}

// ---------------------------------------------------------------------------
// Model events

TEST_F(GroupViewTest, ClearedNewGroupsReloadTheView)
{
    Fill(Full(1), Lines({"alt.a"}), true, 1000);
    Fill(Fresh(1), Lines({"alt.new"}), false, 2000);
    GroupViewController& v = Show();
    v.selectAllOrNewGroups(kSegmentNew);
    ASSERT_EQ(v.numberOfRowsInTableView(), 1);
    Fresh(1)->Dispose();
    WriteList(Fresh(1), "GLVERSION: 1\r2000\r");
    platform::UserInfo info;
    info["NewGroupsPointer"] = Fresh(1);
    platform::NotificationCenter::Default().Post("NewGroupsCleared", nullptr, info);
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(v.numberOfRowsInTableView(), 0);
}

// ---------------------------------------------------------------------------
// Screenshots

TEST_F(GroupViewTest, TheViewAndItsBarsAsTheyLook)
{
    Account(1)->setValue(kPropAccountHost, 'cstr', "news.example.com");
    Fill(Full(1), {"alt.binaries.pictures 12000 1 y", "alt.test 40 1 y", "comp.lang.c++ 3100 1 m",
                   "de.comp.misc 220 1 y", "rec.arts.books 78 1 n"},
         true, ProgramDateFromUnix(1700000000));
    MakeSubscription("alt.test", {{"alt.test", 1}});
    GroupViewController& v = Show();
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    varn::test::saveSmokeScreenshot(&v, "groups-view");

    GroupBarView filter(GroupBarView::Kind::kFilter);
    filter.resize(120, 28);
    varn::test::expectMatchesGolden(filter.grab().toImage(), "groups-filter-bar");
    GroupBarView info(GroupBarView::Kind::kInfo);
    info.resize(120, 46);
    varn::test::expectMatchesGolden(info.grab().toImage(), "groups-info-bar");
    // Top line white; the ends of the gradient; the bottom line.
    const QImage image = info.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(5, 0)).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(QColor(image.pixel(5, 45)).rgb(), info.endColor().rgb());
    EXPECT_EQ(QColor(image.pixel(5, 1)).rgb(), info.startColor().rgb());
    info.setInAddGroupsWindow(true);
    EXPECT_EQ(QColor(info.grab().toImage().pixel(5, 45)).rgb(), QColor(166, 166, 166).rgb());
}

}  // namespace
}  // namespace varn::ui::groups
