// The add-groups sheet: Add follows the selection, a double click adds the
// selected newsgroups to the subscription and closes the sheet, Cancel adds
// nothing; and the subscription's newsgroups as the editor's table reads
// them (the Server cell of a deleted account is empty).
#include "sets/CNewsgroupObject.h"
#include "ui/groups/AddGroupsSheet.h"
#include "ui/groups/EngineSubscriptionNewsgroups.h"

#include "ui/groups/GroupViewFixture.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QPushButton>

namespace varn::ui::groups::testing {
namespace {

using AddGroupsSheetTest = GroupViewTest;

TEST_F(AddGroupsSheetTest, ADoubleClickAddsTheSelectedGroupsAndCloses)
{
    // The rows follow this list: alt.a is row 0, alt.b row 1 and alt.c row 2.
    Fill(Full(1), Lines({"alt.a", "alt.b", "alt.c"}), true, 1000);
    CNewsSet* set = MakeSubscription("sub", {{"alt.z", 1}});
    // The sheet is given this controller, and the test keeps the pointer to select rows and to
    // play the double click.
    auto* embedded = new GroupViewController(world, defaults);
    AddGroupWindowController sheet(embedded, set, nullptr);
    int result = -1;
    // begin() returns while the sheet is still open; the callback gets the code once it ends.
    sheet.begin([&result](int code) { result = code; });
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    // Rows 0 and 2 leave a gap, so alt.b would show up below if a range were added instead of the
    // selection.
    kit::IndexSet rows;
    rows.add(0);
    rows.add(2);
    embedded->tableView()->selectRowIndexes(rows, false);
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    // The click lands on row 2 only, yet both selected rows must be added.
    embedded->handleDoubleClick(2);
    EXPECT_EQ(result, AddGroupWindowController::kAdded);
    EXPECT_FALSE(sheet.isVisible());

    EngineSubscriptionNewsgroups groups(*set, nullptr);
    // One newsgroup was there before and two are new, 1 + 2 = 3; the new ones follow the old in
    // row order.
    ASSERT_EQ(groups.count(), 3);
    EXPECT_EQ(groups.name(0), "alt.z");
    EXPECT_EQ(groups.name(1), "alt.a");
    EXPECT_EQ(groups.name(2), "alt.c");
    EXPECT_EQ(groups.serverName(1), "Server1");
}

TEST_F(AddGroupsSheetTest, CancelAddsNothing)
{
    Fill(Full(1), Lines({"alt.a"}), true, 1000);
    CNewsSet* set = MakeSubscription("sub", {{"alt.z", 1}});
    auto* embedded = new GroupViewController(world, defaults);
    AddGroupWindowController sheet(embedded, set, nullptr);
    int result = -1;
    sheet.begin([&result](int code) { result = code; });
    // A row is selected so that there is something Cancel could wrongly add.
    embedded->tableView()->selectRowIndexes(kit::IndexSet(0), false);
    sheet.cancelButton()->click();
    EXPECT_EQ(result, AddGroupWindowController::kCancelled);
    EXPECT_EQ(EngineSubscriptionNewsgroups(*set, nullptr).count(), 1);
}

TEST_F(AddGroupsSheetTest, WithoutAListTheSheetOffersToRetrieveItAfterASecondAndAHalf)
{
    // Answers each alert by script, so none waits for a user. No list is filled in this case,
    // which is what makes the sheet ask.
    varn::test::ScriptedAlerts alerts;
    alerts.answerEvery(kit::kAlertSecondButtonReturn);
    CNewsSet* set = MakeSubscription("sub", {{"alt.z", 1}});
    auto* embedded = new GroupViewController(world, defaults);
    AddGroupWindowController sheet(embedded, set, nullptr);
    sheet.begin([](int) {});
    // Stops one millisecond short of the delay, so the next step pins the exact moment: for 1500
    // milliseconds, 1499 and then 1.
    varn::test::FakeClock::advance(AddGroupWindowController::kAskRetrieveDelay - std::chrono::milliseconds(1));
    EXPECT_TRUE(alerts.shown().empty());
    varn::test::FakeClock::advance(std::chrono::milliseconds(1));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, GroupViewController::retrieveAlert(16).message);

    // A sheet ended before then asks nothing.
    alerts.clear();
    auto* other = new GroupViewController(world, defaults);
    AddGroupWindowController ended(other, set, nullptr);
    ended.begin([](int) {});
    ended.cancelButton()->click();
    // The first sheet is still open here, so the empty list also shows that it does not ask twice.
    varn::test::FakeClock::advance(AddGroupWindowController::kAskRetrieveDelay);
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(AddGroupsSheetTest, ANewsgroupOfADeletedAccountShowsNoServer)
{
    // No account 99 is set up here, while account 1 exists. The orphaned newsgroup still counts
    // and keeps its place; only its server name is empty.
    CNewsSet* set = MakeSubscription("sub", {{"alt.gone", 99}, {"alt.here", 1}});
    EngineSubscriptionNewsgroups groups(*set, nullptr);
    ASSERT_EQ(groups.count(), 2);
    EXPECT_EQ(groups.serverName(0), "");
    EXPECT_EQ(groups.serverName(1), "Server1");
}

}  // namespace
}  // namespace varn::ui::groups::testing
