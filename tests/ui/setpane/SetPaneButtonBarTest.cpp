// The bar under the set outline: the throttle menu's marks, titles and
// choices, the action button's and the outline's command menus for the set
// shown or clicked, and the pictures of both looks.
#include "app/engine/BandwidthMenu.h"
#include "network/TRateTracker.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "ui/kit/Responder.h"
#include "ui/setpane/SetPaneButtonBar.h"
#include "ui/setpane/SetPaneImages.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
#include "ui/base/ActionRouter.h"
#include "ui/setpane/SetMenuProbe.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/setpane/SetPaneFakes.h"

#include <gtest/gtest.h>

#include <QMainWindow>

#include <algorithm>
#include <QTest>
#include <QVBoxLayout>

namespace varn::ui::setpane {
namespace {

using fakes::FakeSet;
using fakes::FakeSetSource;
using fakes::RecordingPaneHost;

// The selectors of a menu's items, "selector:tag" where the tag is not 0.
std::vector<std::string> BarMenuSelectors(const QMenu& menu)
{
    // Items without a selector, such as separators, are left out. The selector already ends in its
    // colon, so tag 200 gives "limitOverall:200", while tag 0 leaves the bare "download:".
    std::vector<std::string> names;
    for (const QAction* action : menu.actions()) {
        const std::string selector = ActionRouter::selectorOf(action);
        if (selector.empty())
            continue;
        const int tag = ActionRouter::tagOf(action);
        names.push_back(tag != 0 ? selector + std::to_string(tag) : selector);
    }
    return names;
}

bool BarMenuHas(const QMenu& menu, const std::string& selector)
{
    // The whole name has to match, so an item with a tag other than 0 is found only with the tag
    // appended.
    const std::vector<std::string> names = BarMenuSelectors(menu);
    return std::find(names.begin(), names.end(), selector) != names.end();
}

// Remembers what it was asked to do and validate.
class BarRecordingCommands final : public kit::Responder {
public:
    // Accepts every selector, so whatever the menus send ends up in performed.
    bool respondsTo(const std::string&) const override { return true; }
    bool perform(const std::string& selector, const kit::Sender& sender) override
    {
        // The tag is appended even when it is 0, unlike in BarMenuSelectors: the item "queue:" is
        // recorded as "queue:0".
        performed.push_back(selector + std::to_string(sender.tag()));
        return true;
    }
    bool validateMenuItem(const std::string& selector, const kit::Sender&) override
    {
        // One command is refused, so that a test can tell from the disabled item that validation
        // really asked this target.
        return selector != "deleteSelectedSet:";
    }
    std::vector<std::string> performed;
};

struct ButtonBarWorld {
    ButtonBarWorld()
    {
        // The defaults outlive each test, so every key the bar depends on gets a known value
        // before the bar is made. The rates 40 and 7 differ so that the two titles cannot be
        // confused.
        auto& defaults = platform::UserDefaultsStore::Standard();
        defaults.SetObjectForKey(SetViewController::kThemeKey, std::int64_t(0));
        for (const char* key : {"LimitOBandwidth", "LimitCBandwidth", "BWOverridden", "LimitBandwidthTime"})
            defaults.SetObjectForKey(key, std::int64_t(0));
        defaults.SetObjectForKey("OBandwidthLimit", std::int64_t(40));
        defaults.SetObjectForKey("CBandwidthLimit", std::int64_t(7));
        sub = &source.add(kSetTypeSubscription, "alt.binaries.test");
        nzb = &source.add(kSetTypeNZB, "release");
        archive = &source.add(kSetTypeArchive, "kept");
        controller = std::make_unique<SetViewController>(source, host);
        controller->loadView();
        // The view becomes the bar's parent and deletes it; the member is only a way to reach it.
        bar = new SetPaneButtonBar(*controller, controller->view());
        controller->view()->layout()->addWidget(bar);
        bar->setCommandTarget(&commands);
        // Records the choice and stores nothing, so triggering an item leaves the defaults alone.
        // Tag 5 of the overall limit gives "5 overall".
        bar->setBandwidthChooser([this](int tag, bool overall) {
            chosen.push_back(std::to_string(tag) + (overall ? " overall" : " connection"));
        });
        // The member is read each time the bar asks, so a test can change scheduledNow after
        // construction.
        bar->setLimitScheduledNow([this] { return scheduledNow; });
        window.setCentralWidget(controller->view());
        window.resize(240, 400);
    }

    FakeSetSource source;
    RecordingPaneHost host;
    BarRecordingCommands commands;
    // Declared before the controller, so the controller is destroyed first and the window that
    // took its view afterwards.
    QMainWindow window;
    std::unique_ptr<SetViewController> controller;
    SetPaneButtonBar* bar = nullptr;
    FakeSet* sub = nullptr;
    FakeSet* nzb = nullptr;
    FakeSet* archive = nullptr;
    std::vector<std::string> chosen;
    bool scheduledNow = false;
};

TEST(SetPaneButtonBar, ThrottleMenuMarksTheLimitsInForceAndTheScheduleDecidesUnlessOverridden)
{
    // The first five flags are the stored settings and the schedule's answer, the rest is what the
    // menu must show. With a schedule and no override, scheduledNow decides both limits; otherwise
    // the two stored flags do. The face is the turtle as soon as one limit is in force.
    struct Case {
        const char* name;
        bool overallOn, connectionOn, overridden, schedule, scheduledNow;
        bool overallChecked, connectionChecked;
        const char* face;
    };
    // In the first case both flags are on, but the schedule is in charge and outside its hours, so
    // neither limit is marked. In the fourth scheduledNow is true and has no effect, as there is
    // no schedule.
    const Case cases[] = {
        {"schedule outside its hours", true, true, false, true, false, false, false, "ThrottleTemplate"},
        {"schedule inside its hours", false, false, false, true, true, true, true, "TurtleTemplate"},
        {"overridden: the stored flags", true, false, true, true, false, true, false, "TurtleTemplate"},
        {"no schedule, both off", false, false, false, false, true, false, false, "ThrottleTemplate"},
        {"no schedule, per connection", false, true, false, false, false, false, true, "TurtleTemplate"},
    };
    // One world serves all cases: each writes all four keys and scheduledNow, so nothing is left
    // over from the case before.
    ButtonBarWorld world;
    SetMenuProbe probe(*world.bar);
    auto& defaults = platform::UserDefaultsStore::Standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.SetObjectForKey("LimitOBandwidth", std::int64_t(c.overallOn));
        defaults.SetObjectForKey("LimitCBandwidth", std::int64_t(c.connectionOn));
        defaults.SetObjectForKey("BWOverridden", std::int64_t(c.overridden));
        defaults.SetObjectForKey("LimitBandwidthTime", std::int64_t(c.schedule));
        world.scheduledNow = c.scheduledNow;
        // The menu follows the notification the bandwidth choice posts.
        platform::NotificationCenter::Default().Post(TRateTracker::kUpdateBandwidthMenuNotification);
        // Tags 200 and 201 are the on and off items of the overall limit, 300 and 301 those of the
        // connection limit. In each pair exactly one is marked.
        EXPECT_EQ(probe.item("limitOverall:", 200).checked, c.overallChecked);
        EXPECT_EQ(probe.item("limitOverall:", 201).checked, !c.overallChecked);
        EXPECT_EQ(probe.item("limitConnection:", 300).checked, c.connectionChecked);
        EXPECT_EQ(probe.item("limitConnection:", 301).checked, !c.connectionChecked);
        EXPECT_EQ(world.bar->throttleFaceImage(), c.face);
    }
    // The system look shows the face on the button itself.
    defaults.SetObjectForKey(SetViewController::kThemeKey, std::int64_t(1));
    // The last case left the connection limit on, so the turtle is the face to expect on the
    // button.
    world.bar->applyTheme(1);
    world.bar->updateBandwidthMenu();
    EXPECT_EQ(world.bar->throttleButton()->normalImage(), "TurtleTemplate");
}

TEST(SetPaneButtonBar, ThrottleItemsShowTheStoredRatesAndChooseWithTheirTags)
{
    ButtonBarWorld world;
    SetMenuProbe probe(*world.bar);
    // The rates are the ones the world stored, one for each limit.
    EXPECT_EQ(probe.item("limitOverall:", 200).title, "Limit (40 KB/s)");
    EXPECT_EQ(probe.item("limitConnection:", 300).title, "Limit (7 KB/s)");
    // Small tags are fixed rates, and the tag is the item's place in the choice, not the rate: 2
    // stands for 5 KB/s and 17 for 2000 KB/s.
    EXPECT_EQ(probe.item("limitOverall:", 2).title, "5 KB/s");
    EXPECT_EQ(probe.item("limitConnection:", 17).title, "2000 KB/s");
    EXPECT_EQ(world.bar->throttleButton()->toolTip(), "Throttle bandwidth");

    // A changed rate reaches the titles with the next "UpdateBandwidthMenu".
    platform::UserDefaultsStore::Standard().SetObjectForKey("OBandwidthLimit", std::int64_t(250));
    platform::NotificationCenter::Default().Post(TRateTracker::kUpdateBandwidthMenuNotification);
    EXPECT_EQ(probe.item("limitOverall:", 200).title, "Limit (250 KB/s)");

    // Mixes fixed rates with the on and off items. The selector decides which limit is meant, and
    // the tag is passed on unchanged; switching a limit off is a choice like the others.
    for (const auto& [selector, tag] : std::vector<std::pair<const char*, int>>{
             {"limitOverall:", 5}, {"limitOverall:", 201}, {"limitConnection:", 300}, {"limitConnection:", 9}})
        probe.find(selector, tag)->trigger();
    EXPECT_EQ(world.chosen, (std::vector<std::string>{"5 overall", "201 overall", "300 connection", "9 connection"}));
}

TEST(SetPaneButtonBar, TheProgramChoiceStoresTheLimitAndTheMenuFollows)
{
    ButtonBarWorld world;
    // Takes the place of the recording chooser, so from here on the items write to the defaults.
    // The test posts no notification itself: the menu has to follow from the choice alone.
    world.bar->setBandwidthChooser(chooseProgramBandwidth);
    SetMenuProbe probe(*world.bar);
    auto& defaults = platform::UserDefaultsStore::Standard();
    probe.find("limitOverall:", 9)->trigger();  // 100 KB/s
    EXPECT_TRUE(defaults.BoolForKey("LimitOBandwidth"));
    EXPECT_EQ(defaults.IntegerForKey("OBandwidthLimit"), 100);
    // A choice made by hand also sets the override, so that a schedule does not undo it at once.
    EXPECT_TRUE(defaults.BoolForKey("BWOverridden"));
    EXPECT_EQ(probe.item("limitOverall:", 200).title, "Limit (100 KB/s)");
    EXPECT_TRUE(probe.item("limitOverall:", 200).checked);
    EXPECT_EQ(world.bar->throttleFaceImage(), "TurtleTemplate");
    // Switching off clears the overall flag. The connection limit was never on in this world, so
    // no limit is left and the plain face returns.
    probe.find("limitOverall:", 201)->trigger();
    EXPECT_FALSE(defaults.BoolForKey("LimitOBandwidth"));
    EXPECT_TRUE(probe.item("limitOverall:", 201).checked);
    EXPECT_EQ(world.bar->throttleFaceImage(), "ThrottleTemplate");
}

TEST(SetPaneButtonBar, CommandMenusOfferTheNZBOrTheGeneralCommandsForTheSetShownOrClicked)
{
    ButtonBarWorld world;
    QMenu& action = *world.bar->actionSetMenu();
    QMenu& outline = *world.bar->outlineMenu();
    SetTableView& table = *world.controller->tableView();
    // The outline's menu is the table's own context menu, so what is read from it below is what a
    // right-click offers.
    ASSERT_EQ(table.menu(), &outline);

    // Nothing shown, nothing clicked or selected: the NZB commands in both.
    table.deselectAll();
    // The menus are filled when they are about to show. Emitting the signal does that without
    // opening a popup, which would need closing.
    emit action.aboutToShow();
    emit outline.aboutToShow();
    EXPECT_TRUE(BarMenuHas(action, "download:"));
    EXPECT_TRUE(BarMenuHas(outline, "download:"));
    EXPECT_FALSE(BarMenuHas(outline, "latestSelected:"));

    // An NZB set shown: its commands on the action button, item 0 kept.
    world.host.displayed = world.nzb;
    emit action.aboutToShow();
    EXPECT_TRUE(BarMenuHas(action, "queue:"));
    // The menu's first item has no selector and has to survive each refill.
    EXPECT_EQ(ActionRouter::selectorOf(action.actions().value(0)), "");
    world.host.displayed = world.sub;
    emit action.aboutToShow();
    EXPECT_TRUE(BarMenuHas(action, "latestSelected:"));
    EXPECT_FALSE(BarMenuHas(action, "queue:"));

    // A right-click on the subscription's row while the NZB row is selected:
    // the general commands, acting on the clicked row alone.
    world.host.displayed = world.nzb;
    world.window.show();
    // The mouse events and the cell frames below need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&world.window));
    table.selectRowIndexes(kit::IndexSet(table.rowForItem(world.nzb)), false);
    const int subRow = table.rowForItem(world.sub);
    const QRect frame = table.frameOfCellAtColumn(SetTableView::kSetCellColumn, subRow);
    // Only the press is sent here. The release follows once the menu and the command's rows have
    // been checked for the clicked row.
    QTest::mousePress(table.viewport(), Qt::RightButton, {}, QPoint(frame.x() + 20, frame.center().y()));
    emit outline.aboutToShow();
    EXPECT_TRUE(BarMenuHas(outline, "latestSelected:"));
    EXPECT_FALSE(BarMenuHas(outline, "download:"));
    // The selected NZB row is not included: a click outside the selection acts on its own row
    // only.
    EXPECT_EQ(world.controller->indicesForTableAction(), kit::IndexSet(subRow));
    QTest::mouseRelease(table.viewport(), Qt::RightButton, {}, QPoint(frame.x() + 20, frame.center().y()));

    // Without a click the first selected row decides: the NZB set.
    emit outline.aboutToShow();
    EXPECT_TRUE(BarMenuHas(outline, "download:"));

    // Items validate with, and go to, the set pane's commands.
    QAction* remove = nullptr;
    // Looked up after the last refill, because filling the menu may make its items anew and leave
    // older pointers behind.
    for (QAction* item : outline.actions())
        if (ActionRouter::selectorOf(item) == "deleteSelectedSet:")
            remove = item;
    ASSERT_NE(remove, nullptr);
    // Disabled because the recording target refuses this one selector.
    EXPECT_FALSE(remove->isEnabled());
    for (QAction* item : outline.actions())
        if (ActionRouter::selectorOf(item) == "queue:")
            item->trigger();
    // Exactly one entry: the earlier fills and validations performed nothing, and the trigger
    // arrived once with tag 0.
    EXPECT_EQ(world.commands.performed, std::vector<std::string>{"queue:0"});
}

TEST(SetPaneButtonBar, EachLookGivesTheButtonsItsPictures)
{
    ButtonBarWorld world;
    // An empty pushed name means that the look has no separate picture for the pressed button.
    struct Case {
        int theme;
        const char* add;
        const char* addPushed;
        const char* action;
        const char* actionPushed;
        const char* throttle;
        const char* throttlePushed;
        bool actionArrow;
    };
    const Case cases[] = {
        {0, "SetSBAddMed", "SetSBAddLight", "SetSBActionMed", "SetSBActionLight", "SetViewThrottleMed",
         "SetViewThrottleLight", false},
        {1, "AddTemplate", "", "ActionTemplate", "", "ThrottleTemplate", "", true},
    };
    world.window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        // The key is stored before the update, because updateForTheme() is given no theme and has
        // to read it.
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey, std::int64_t(c.theme));
        // The pane's theme change reaches the bar.
        world.controller->updateForTheme();
        EXPECT_EQ(world.bar->addButton()->normalImage(), c.add);
        EXPECT_EQ(world.bar->addButton()->pushedImage(), c.addPushed);
        EXPECT_EQ(world.bar->actionButton()->normalImage(), c.action);
        EXPECT_EQ(world.bar->actionButton()->pushedImage(), c.actionPushed);
        EXPECT_EQ(world.bar->throttleButton()->normalImage(), c.throttle);
        EXPECT_EQ(world.bar->throttleButton()->pushedImage(), c.throttlePushed);
        // The pressed picture is also readable as a role on the button, and the two must agree,
        // including when both are empty.
        EXPECT_EQ(buttonImageRole(world.bar->addButton(), kAlternateImageRole), c.addPushed);
        // Only the system look's action button has the arrow at its bottom.
        EXPECT_EQ(world.bar->actionButton()->arrowAtBottom(), c.actionArrow);
        EXPECT_FALSE(world.bar->addButton()->arrowAtBottom());
        EXPECT_FALSE(world.bar->throttleButton()->arrowAtBottom());
        SetPullDownButton* action = world.bar->actionButton();
        const QImage face = action->grab().toImage();
        // A square of two by two pixels at the middle of the width, where the arrow should be. On
        // a button 30 wide and 22 high with an arrow height of 4 it starts at (14, 17), and its
        // centre() rounds down to that same pixel.
        const QRect arrow(action->width() / 2 - 1, action->height() - SetPullDownButton::kArrowHeight - 1, 2, 2);
        // Taken from the active colour group, the one the arrow is expected to be drawn with.
        const QColor arrowColour = action->palette().color(QPalette::Active, QPalette::ButtonText);
        if (c.actionArrow) {
            ASSERT_FALSE(action->arrowRect().isEmpty());
            // QRect::bottom() is the last row inside the rectangle. With a height of 22 the
            // button's rows run from 0 to 21 and the arrow ends at 20, leaving one row free below
            // it.
            EXPECT_EQ(action->arrowRect().bottom(), action->height() - 2);
            EXPECT_EQ(face.pixelColor(arrow.center()).rgb(), arrowColour.rgb());
        } else {
            // The other look draws no arrow, and an empty rectangle is how the button says so; no
            // pixel is compared in that case.
            EXPECT_TRUE(action->arrowRect().isEmpty());
        }
    }
}

TEST(SetPaneButtonBar, SmokeImagesOfTheBarInBothLooks)
{
    ButtonBarWorld world;
    world.window.show();
    // The theme goes through the defaults and the controller again, so the pictures show the bar
    // as a change of look leaves it.
    for (int theme : {0, 1}) {
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey, std::int64_t(theme));
        world.controller->updateForTheme();
        // Each look has a file name of its own, so the second picture does not replace the first.
        const QImage image =
            test::saveSmokeScreenshot(world.bar, theme == 0 ? "setpane-bar-dark" : "setpane-bar-system");
        // The picture itself is for looking at; the test only insists that the layout gave the bar
        // its fixed height in both looks.
        EXPECT_EQ(image.height(), SetPaneButtonBar::kHeight);
    }
}

}  // namespace
}  // namespace varn::ui::setpane
