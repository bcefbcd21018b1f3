// The hosts of the newsgroup view and the editor over the program: the
// program's world reads the accounts and whether they can read news, the
// groups window shows the view, an account going away hands the view to
// another (or, with none left, shows none) wherever the program shows the
// view, and the browser window's editor host puts the editor into a
// popover that Save closes.
#include "ui/groups/EditSubscriptionController.h"
#include "ui/groups/GroupViewFixture.h"

#include <QLineEdit>
#include "ui/groups/GroupWindowController.h"
#include "ui/groups/SubscriptionEditorHost.h"
#include "platform/MainThreadQueue.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/Popover.h"
#include "ui/kit/Responder.h"
#include "ui/setpane/BrowserSetPane.h"
#include "ui/shell/ShellCommands.h"
#include "ui/shell/ShellController.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <vector>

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

// With no other news account the view lets go of the lists that go away
// and shows none.
TEST_F(GroupHosts, TheLastNewsAccountGoingAwayLeavesTheViewShowingNoList)
{
    class FirstAccountOnly final : public EngineGroupsWorld {
    public:
        std::vector<GroupAccount> accounts() const override
        {
            std::vector<GroupAccount> all = EngineGroupsWorld::accounts();
            std::erase_if(all, [](const GroupAccount& account) { return account.id != 1; });
            return all;
        }
    };
    Fill(Full(1), Lines({"alt.one"}), true, 1000);
    FirstAccountOnly only;
    GroupViewController v(only, defaults);
    v.groupsWillBeDisplayed();
    v.groupsAreDisplayed();
    ASSERT_EQ(v.groupList(), Full(1));
    ASSERT_GT(Full(1)->GetOpenCount(), 0);

    kit::Sender sender;
    sender.setRepresentedObject(QVariant::fromValue(static_cast<void*>(Account(1))));
    EXPECT_TRUE(v.listEvents().perform("accountGoingAway:", sender));
    EXPECT_EQ(v.groupList(), nullptr);
    EXPECT_EQ(v.numberOfRowsInTableView(), 0);
    EXPECT_EQ(Full(1)->GetOpenCount(), 0);
    EXPECT_TRUE(v.listEvents().perform("allGroupsClearedForAccount:", sender));
    EXPECT_EQ(v.groupList(), nullptr);
}

// The server group lists' changes, told to the application, reach the
// program's newsgroup view where it shows: in the browser window's list
// pane, or, kept apart, in a window of its own.  An account going away
// hands the view to another account before its lists are freed, and the
// new groups started afresh after a full list show as none.
class GroupListRelay : public testing::GroupViewTest {
protected:
    GroupListRelay()
    {
        for (const char* key : kKeys)
            PlatformUserDefaults().removeObjectForKey(QString::fromLatin1(key));
        PlatformUserDefaults().setObjectForKey(QStringLiteral("DefaultNewsgroupAccountID"), 1);
    }
    ~GroupListRelay() override
    {
        for (const char* key : kKeys)
            PlatformUserDefaults().removeObjectForKey(QString::fromLatin1(key));
        platform::MainThreadQueue::Shared().EndQuitting();
    }

    // The newsgroup view the program shows, in the list pane or the window.
    static GroupViewController* ShownView(ShellController& shell, bool keptApart)
    {
        if (keptApart)
            return shell.getGroupController() != nullptr ? shell.getGroupController()->getViewController() : nullptr;
        for (QWidget* child : shell.browserWindow()->findChildren<QWidget*>()) {
            auto* found = dynamic_cast<GroupViewController*>(child);
            if (found != nullptr && found->isVisibleTo(shell.browserWindow()))
                return found;
        }
        return nullptr;
    }

    static constexpr const char* kKeys[] = {"GroupsSeparateWindow", "DefaultNewsgroupAccountID",
                                            "DefaultNewsgroupTag"};
    varn::test::ScriptedAlerts alerts;
};

TEST_F(GroupListRelay, TheListsChangesReachTheNewsgroupViewWhereItShows)
{
    alerts.answerEvery(kit::kAlertSecondButtonReturn);
    for (const bool keptApart : {false, true}) {
        SCOPED_TRACE(keptApart ? "in a window of its own" : "in the list pane");
        Fill(Full(1), Lines({"alt.one"}), true, 1000);
        Fill(Full(2), Lines({"comp.two", "comp.three"}), true, 1000);
        Fill(Fresh(2), Lines({"comp.new"}), false, 1000);
        PlatformUserDefaults().setObjectForKey(QStringLiteral("GroupsSeparateWindow"), keptApart);
        PlatformUserDefaults().setObjectForKey(QStringLiteral("DefaultNewsgroupAccountID"), 1);
        PlatformUserDefaults().removeObjectForKey(QStringLiteral("DefaultNewsgroupTag"));

        ShellController shell;
        shell.loadBrowserWindow();
        CGroupList::SetAppController(&shell.commands());
        shell.setPane()->display().showGroups();
        GroupViewController* view = ShownView(shell, keptApart);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->groupList(), Full(1));

        // The account goes: the view turns to the next account's list
        // before the lists are freed, and their clearing finds it there.
        CGroupList::AccountGoingAway(Account(1));
        EXPECT_EQ(view->groupList(), Full(2));
        EXPECT_EQ(view->numberOfRowsInTableView(), 2);

        // A full list fetched starts the new groups afresh: the view
        // showing them counts none.
        view->selectAllOrNewGroups(kSegmentNew);
        ASSERT_EQ(view->groupList(), Fresh(2));
        EXPECT_EQ(view->infoCountField()->text(), "1 new newsgroups");
        Full(2)->ClearNewGroups(CGroupList::GetAppController());
        EXPECT_EQ(view->numberOfRowsInTableView(), 0);
        EXPECT_EQ(view->infoCountField()->text(), "0 new newsgroups");
        CGroupList::SetAppController(nullptr);
    }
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
