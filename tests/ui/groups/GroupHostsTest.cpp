// The hosts of the newsgroup view and the editor over the program: the
// program's world reads the accounts and whether they can read news, the
// groups window shows the view, an account going away hands the view to
// another, and the browser window's editor host puts the editor into a
// popover that Save closes.
#include "ui/groups/EditSubscriptionController.h"
#include "ui/groups/GroupViewFixture.h"

#include <QLineEdit>
#include "ui/groups/GroupWindowController.h"
#include "ui/groups/SubscriptionEditorHost.h"
#include "ui/kit/Popover.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace varn::ui::groups {
namespace {

using GroupHosts = testing::GroupViewTest;

TEST_F(GroupHosts, TheProgramsWorldReadsAccountsAndServers)
{
    EngineGroupsWorld engine;
    Account(2)->setValue(kPropAccountHost, 'cstr', "news.example.net");
    const std::vector<GroupAccount> accounts = engine.accounts();
    ASSERT_GE(accounts.size(), 3u);
    EXPECT_EQ(accounts[0].name, "Server1");
    EXPECT_EQ(accounts[1].host, "news.example.net");
    EXPECT_FALSE(engine.canReadNews(1));
    EXPECT_TRUE(engine.canReadNews(2));
    EXPECT_FALSE(engine.canReadNews(77));
    EXPECT_EQ(engine.list(2, CGroupList::kNewGroups), Fresh(2));
    EXPECT_EQ(engine.firstList(CGroupList::kFullList), Full(1));
    EXPECT_EQ(engine.list(2, CGroupList::kMatchResult), nullptr);
    // Without a browser window an unfiled subscription is dropped.
    CNewsSet* unfiled = Full(1)->Subscribe("alt.unfiled", false, false);
    const std::int32_t id = unfiled->GetID();
    engine.editNewSubscription(unfiled);
    EXPECT_EQ(gMessageSets->GetSetByID(id), nullptr);
}

TEST_F(GroupHosts, TheGroupsWindowShowsTheViewAndLetsItsListsGo)
{
    varn::test::ScriptedAlerts alerts;
    alerts.answerEvery(kit::kAlertSecondButtonReturn);
    Account(1)->setValue(kPropAccountHost, 'cstr', "news.example.com");
    Fill(Full(1), {"alt.binaries.sounds 900 1 y", "alt.test 40 1 y", "comp.os.linux 7000 1 y"}, true,
         ProgramDateFromUnix(1700000000));
    {
        GroupWindowController window(world, defaults);
        window.groupsWillBeDisplayed();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.getViewController()->numberOfRowsInTableView(), 3);
        EXPECT_TRUE(alerts.shown().empty());
        EXPECT_GT(Full(1)->GetOpenCount(), 0);
        varn::test::saveSmokeScreenshot(&window, "groups-window");
        window.close();
        EXPECT_EQ(window.getViewController()->groupList(), nullptr);
    }
    EXPECT_EQ(Full(1)->GetOpenCount(), 0);
}

TEST_F(GroupHosts, AnAccountGoingAwayHandsTheViewToAnother)
{
    Fill(Full(1), Lines({"alt.one"}), true, 1000);
    Fill(Full(2), Lines({"comp.two"}), true, 1000);
    GroupViewController& v = Show();
    ASSERT_EQ(v.groupList(), Full(1));
    v.accountGoingAway(2);
    EXPECT_EQ(v.groupList(), Full(1));
    v.accountGoingAway(1);
    EXPECT_EQ(v.groupList(), Full(2));
    EXPECT_EQ(Rows(), std::vector<std::string>{"comp.two"});
    v.allGroupsClearedForAccount(2);
    EXPECT_EQ(v.numberOfRowsInTableView(), 1);
}

TEST_F(GroupHosts, TheBrowsersEditorHostSavesAndClosesThePopover)
{
    CNewsSet* set = MakeSubscription("Stored", {{"alt.test", 1}});
    QMainWindow window;
    window.resize(400, 300);
    window.setCentralWidget(new QLabel("set pane"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::unique_ptr<browser::SubscriptionEditor> host = MakeEngineSubscriptionEditorHost();
    host->setSet(set, -1, -1);
    host->setInPanel(true);
    int completions = 0;
    QPointer<kit::Popover> popover(new kit::Popover(host->takeContent(), [&completions](int) { ++completions; }));
    popover->showRelativeToRect(QRect(10, 10, 80, 18), window.centralWidget(), kit::Popover::Edge::kMaxX);
    auto* editor = static_cast<SubscriptionEditorHost*>(host.get())->editor();
    ASSERT_NE(editor, nullptr);
    editor->descriptionField()->setText("Saved from the popover");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(std::string(set->GetSetName().c_str()), "Saved from the popover");
    host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
}

}  // namespace
}  // namespace varn::ui::groups
