// The compact sidebar: its count label and spinner, the current button and
// theme, new archives and folders and the rename through sheets, its own
// progress rows, where every command goes, names shown literally, and its
// looks.
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "ui/browser/FakeProgressWorld.h"
#include "ui/browser/SetProgressAreaController.h"
#include "ui/browser/SetProgressView.h"
#include "ui/kit/Observers.h"
#include "ui/kit/Services.h"
#include "ui/setpane/SetCommandMenus.h"
#include "ui/setpane/SetPaneImages.h"
#include "ui/setpane/SetProgressAreaView.h"
#include "ui/setpane/SetSidebarController.h"
#include "ui/setpane/SetViewController.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/CircularProgressIndicator.h"
#include "ui/setpane/SetMenuProbe.h"
#include "ui/base/MenuText.h"
#include "ui/base/SetMenuButton.h"
#include "ui/base/ThemeColorManager.h"
#include "ui/base/ToolbarMenuSources.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/setpane/SetPaneFakes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>

#include <any>

namespace varn::ui::setpane {
namespace {

using browser::SetProgressView;
using browser::progresstest::FakeProgressWorld;
using fakes::FakeSet;
using fakes::FakeSetSource;
using fakes::RecordingPaneHost;

// Allows a difference of 1 per channel. Colours given as fractions are rounded to 8 bits, for
// example 0.85 * 255 = 216.75, and drawing may round differently from QColor. Alpha is not
// compared.
bool SidebarSameColour(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
           std::abs(a.blue() - b.blue()) <= 1;
}

// Counts the beeps with which a refused name is answered.
class SidebarBeeps final : public kit::Sound {
public:
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    int beeps = 0;
};

// Records what reaches it as "<name> selector:tag".
class SidebarRecorder final : public kit::Responder {
public:
    // Keeps a reference to the log. Every recorder and the window double write to the same vector,
    // so one comparison shows both who was reached and in what order.
    SidebarRecorder(std::string name, std::vector<std::string>& log) : fName(std::move(name)), fLog(log) {}
    // Accepts any selector, so the routing is decided by the sidebar alone. A command sent to the
    // wrong target shows up under that target's name.
    bool respondsTo(const std::string&) const override { return true; }
    bool perform(const std::string& selector, const kit::Sender& sender) override
    {
        // The selector already ends in a colon, so tag 3 gives, for example, "app
        // openShowSheet:3".
        fLog.push_back(fName + " " + selector + std::to_string(sender.tag()));
        return true;
    }

private:
    std::string fName;
    std::vector<std::string>& fLog;
};

// The browser window and the set pane: a real pane over the fake set list.
class SidebarWindowDouble final : public SidebarHost, public SidebarSetPane {
public:
    explicit SidebarWindowDouble(SetViewController& pane, std::vector<std::string>& log) : fPane(pane), fLog(log) {}
    // These answers come from plain fields below. A test sets them to say what the window is
    // showing, and then calls the sidebar to make it look again.
    SetRef displayedSet() override { return displayed; }
    bool displayingSearchView() override { return search; }
    bool displayingGroupsView() override { return groups; }
    bool showingSent() override { return sent; }
    bool showingDrafts() override { return drafts; }
    void setTableClicked() override { fLog.push_back("window setTableClicked"); }
    void showSearch() override { fLog.push_back("window showSearch"); }
    void showGroups() override { fLog.push_back("window showGroups"); }
    void showDrafts() override { fLog.push_back("window showDrafts"); }
    void showSent() override { fLog.push_back("window showSent"); }
    void editMessageSet(SetRef set) override
    {
        fLog.push_back("window editMessageSet " + FakeSetSource::of(set).name);
    }
    QWidget* window() override { return &mainWindow; }

    // Logged and also passed on, so a test can check both the request and the real pane's
    // resulting selection.
    void selectSet(SetRef set) override
    {
        fLog.push_back("pane selectSet " + FakeSetSource::of(set).name);
        fPane.selectSet(set);
    }
    // Logged only. The IDs in the tests' menus belong to no set of the fake list.
    void selectSetID(std::int32_t id) override { fLog.push_back("pane selectSetID " + std::to_string(id)); }
    // Passed on without a log entry. The rules for names are those of the real pane, and the tests
    // see the result in the set's name and the beeps.
    void renameSet(SetRef set, const QString& text) override { fPane.setObjectValueForItem(text, set); }

    SetRef displayed = nullptr;
    bool search = false, groups = false, sent = false, drafts = false;
    QMainWindow mainWindow;

private:
    SetViewController& fPane;
    std::vector<std::string>& fLog;
};

// Gives every set the same counts, which a test fills in, but takes the type from the set itself.
// The type alone can then change what the label shows.
class SidebarCountsDouble final : public SidebarSource {
public:
    explicit SidebarCountsDouble(FakeSetSource& sets) : fSets(sets) {}
    SidebarCounts countsOf(SetRef set) override
    {
        SidebarCounts found = counts;
        found.type = FakeSetSource::of(set).type;
        return found;
    }
    // Keeps the name exactly as the sidebar passed it, so a test can see how it was cut, and adds
    // a real entry so that the pane can select it.
    SetRef createSet(std::int16_t type, const std::string& name) override
    {
        made.push_back(name);
        return &fSets.add(type, name);
    }
    SidebarCounts counts;
    std::vector<std::string> made;

private:
    FakeSetSource& fSets;
};

// Builds a menu with one entry per name in names. All entries carry the tag 101, which comes back
// as the set ID when one is chosen.
class SidebarMenuSources final : public ToolbarMenuSources {
public:
    std::vector<Account> newsAccounts() override { return {}; }
    std::vector<Archive> archives() override { return {}; }
    std::optional<SetMenu> setMenu(bool) override
    {
        SetMenu menu;
        menu.title = "Go to";
        for (const std::string& name : names) {
            SetMenuItem item;
            item.title = name;
            item.tag = 101;
            menu.items.push_back(item);
        }
        return menu;
    }
    // Says yes to any ID, so choosing the tag 101 is not turned down for lack of such a set.
    bool setExists(std::int32_t) override { return true; }
    std::vector<std::string> names;
};

// Joins a real set pane and a real sidebar over one fake set list, with doubles for everything the
// sidebar sends commands to. The tests drive it through perform() and read the results from log,
// the sets and the sidebar's widgets.
struct SidebarWorld {
    SidebarWorld()
    {
        browser::progresstest::ResetTransferCounters();
        // Pane and sidebar have separate theme keys. Both are set, because the defaults keep what
        // an earlier test stored.
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetSidebarController::kThemeKey, std::int64_t(0));
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey, std::int64_t(0));
        sub = &sets.add(kSetTypeSubscription, "alt.binaries.test");
        nzb = &sets.add(kSetTypeNZB, "release");
        archive = &sets.add(kSetTypeArchive, "kept");
        pane = std::make_unique<SetViewController>(sets, paneHost);
        pane->loadView();
        // The double refers to the loaded pane, so the pane has to come first.
        window = std::make_unique<SidebarWindowDouble>(*pane, log);
        // The same double serves as window and as set pane, which is why it is passed twice.
        sidebar = std::make_unique<SetSidebarController>(*window, *window, sets, source, world, menuSources);
        sidebar->loadView();
        // The view is not put in a window, so it gets its size here; the drawing and layout checks
        // depend on it.
        sidebar->view()->resize(SetSidebarController::kWidth, 420);
        // Commands the sidebar does not carry out itself go to one of these. Each writes under its
        // own name, and the bandwidth callback adds which of the two limits was meant.
        SidebarTargets targets;
        targets.setPane = &setPaneCommands;
        targets.browser = &browserCommands;
        targets.application = &appCommands;
        targets.chooseBandwidth = [this](int tag, bool overall) {
            log.push_back("bandwidth " + std::to_string(tag) + (overall ? " overall" : " connection"));
        };
        sidebar->setTargets(targets);
        kit::Services::setSound(&beeps);
    }
    // The transfer counters and the sound service outlive this object. Clearing the sound also
    // keeps the service from pointing at the destroyed beeps member.
    ~SidebarWorld()
    {
        kit::Services::setSound(nullptr);
        browser::progresstest::ResetTransferCounters();
    }

    // Sends a selector the way a chosen menu item would, with the tag that item carries. The
    // result tells whether the sidebar knows the command.
    bool perform(const char* selector, int tag = 0)
    {
        return sidebar->perform(selector, kit::Sender::menuItem(tag));
    }
    std::string image(SetSidebarController::Button which) const
    {
        return buttonImageName(sidebar->button(which)).toStdString();
    }

    // The order of the members matters. The log comes before everything that writes to it, sets
    // before source, and pane, window and sidebar follow in the order in which they refer to each
    // other, so they are destroyed in reverse.
    std::vector<std::string> log;
    FakeSetSource sets;
    RecordingPaneHost paneHost;
    SidebarCountsDouble source{sets};
    FakeProgressWorld world;
    SidebarMenuSources menuSources;
    SidebarRecorder setPaneCommands{"setpane", log};
    SidebarRecorder browserCommands{"browser", log};
    SidebarRecorder appCommands{"app", log};
    SidebarBeeps beeps;
    std::unique_ptr<SetViewController> pane;
    std::unique_ptr<SidebarWindowDouble> window;
    std::unique_ptr<SetSidebarController> sidebar;
    FakeSet* sub = nullptr;
    FakeSet* nzb = nullptr;
    FakeSet* archive = nullptr;
};

// First checks the text for plain values, then that the label takes it from the set the window
// shows.
TEST(SidebarCountLabel, ShowsTheQueuedSizeOrTheCountOfTheDisplayType)
{
    struct Case {
        std::int16_t type;
        std::int64_t displayType, unread, newCount, count, queued, size;
        const char* text;
    };
    // With something queued, the size wins: 0 bytes still reads 1 KB, 1048576 bytes are 1024 KB,
    // and one byte more switches to MB. Without a queue an NZB set shows nothing, even with 9
    // unread. For a subscription, display type 3 picks the new count, 4 the count, and an unknown
    // 9 the unread count, while 2 shows nothing even with a queue. An archive ignores the display
    // type and leaves an unread count of 0 blank.
    const Case cases[] = {
        {kSetTypeNZB, 0, 0, 0, 0, 5, 0, "1 KB"},
        {kSetTypeNZB, 0, 0, 0, 0, 5, 1048576, "1024 KB"},
        {kSetTypeNZB, 0, 0, 0, 0, 5, 1048577, "1.0 MB"},
        {kSetTypeNZB, 0, 0, 0, 0, 5, 104857601, "100 MB"},
        {kSetTypeNZB, 0, 0, 0, 0, 5, 1073741825, "1.00 GB"},
        {kSetTypeNZB, 0, 9, 0, 0, 0, 4096, ""},
        {kSetTypeSubscription, 2, 5, 5, 5, 5, 5, ""},
        {kSetTypeSubscription, 9, 5, 6, 7, 0, 0, "5"},
        {kSetTypeSubscription, 3, 5, 6, 7, 0, 0, "6"},
        {kSetTypeSubscription, 4, 5, 6, 7, 0, 0, "7"},
        {kSetTypeSubscription, 1, 5, 6, 7, 2, 2048, "2 KB"},
        {kSetTypeArchive, 3, 0, 4, 4, 0, 0, ""},
        {kSetTypeArchive, 0, 12, 4, 4, 0, 0, "12"},
    };
    for (const Case& c : cases) {
        // Filled by position, so the columns of the table must keep the order of the fields in
        // SidebarCounts.
        SidebarCounts counts{c.type, c.displayType, c.unread, c.newCount, c.count, c.queued, c.size};
        EXPECT_EQ(sidebarCountText(counts), c.text) << c.type << " " << c.displayType << " " << c.size;
    }

    SidebarWorld world;
    world.source.counts.unread = 3;
    world.window->displayed = world.archive;
    world.sidebar->updateUnreadLabel();
    EXPECT_EQ(world.sidebar->unreadLabel()->text(), "3");
    // Plain text keeps the label from interpreting its text as markup.
    EXPECT_EQ(world.sidebar->unreadLabel()->textFormat(), Qt::PlainText);
    world.window->displayed = nullptr;
    // With no set shown the label is emptied, so the count of the last set does not stay behind.
    world.sidebar->updateUnreadLabel();
    EXPECT_EQ(world.sidebar->unreadLabel()->text(), "");
}

TEST(SidebarCountLabel, ASpinnerStandsInWhileTheShownSubscriptionUpdates)
{
    SidebarWorld world;
    world.window->displayed = world.sub;
    world.source.counts.unread = 8;
    CircularProgressIndicator& spinner = *world.sidebar->progressIndicator();
    QLabel& label = *world.sidebar->unreadLabel();

    struct Case {
        const char* name;
        bool updating;
        std::optional<TrackerSnapshot> tracker;
        bool spinnerShown, indeterminate;
        double maximum, current;
    };
    // Left at its defaults, which the sidebar has to treat as a total that is not known yet.
    TrackerSnapshot noTotal;
    TrackerSnapshot fetching;
    fetching.total = 10;
    fetching.progress = 4;
    TrackerSnapshot processing = fetching;
    processing.progress = 12;
    processing.processingPhase = true;
    // A known total gives a maximum of twice its value, so 10 becomes 20. Fetching shows the
    // progress as it is, here 4, and processing with a progress of 12 stands at the full 20, not
    // beyond it. Where the spinner is indeterminate, or not shown, the last two columns are not
    // compared.
    const Case cases[] = {
        {"no total", true, noTotal, true, true, 1, 0},
        {"fetching", true, fetching, true, false, 20, 4},
        {"processing", true, processing, true, false, 20, 20},
        {"no tracker", true, std::nullopt, true, true, 1, 0},
        {"not updating", false, fetching, false, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.sub->updating = c.updating;
        world.sub->tracker = c.tracker;
        // Tracker and flag are changed on the set first; updateSet is what makes the sidebar look
        // at them again.
        world.sidebar->updateSet();
        // The view is not shown on screen, so visibility is asked relative to it. Spinner and
        // label take turns: exactly one of them is visible.
        EXPECT_EQ(spinner.isVisibleTo(world.sidebar->view()), c.spinnerShown);
        EXPECT_EQ(label.isVisibleTo(world.sidebar->view()), !c.spinnerShown);
        if (!c.spinnerShown) {
            // When the update ends, the label comes back with the current count and not an old
            // text.
            EXPECT_EQ(label.text(), "8");
            continue;
        }
        EXPECT_EQ(spinner.isIndeterminate(), c.indeterminate);
        if (c.indeterminate) {
            EXPECT_TRUE(spinner.isAnimating());
        } else {
            EXPECT_EQ(spinner.maxValue(), c.maximum);
            EXPECT_EQ(spinner.currentValue(), c.current);
        }
    }
    // The window takes the sidebar out: the label comes back.
    world.sub->updating = true;
    // The last case left the set not updating, so the spinner has to be started again before it
    // can be taken away.
    world.sub->tracker = noTotal;
    world.sidebar->updateSet();
    // The set is still marked as updating. killProgress puts the label back regardless of that
    // state.
    world.sidebar->killProgress();
    EXPECT_FALSE(spinner.isVisibleTo(world.sidebar->view()));
    EXPECT_TRUE(label.isVisibleTo(world.sidebar->view()));
}

TEST(SidebarNewItems, SheetsNameNewArchivesAndFoldersAtTheTopLevel)
{
    SidebarWorld world;
    test::ScriptedAlerts alerts;
    std::vector<SetRef> announced;
    kit::Observers observers;
    // Collects the sets in the order they are announced. The cast has to name SetRef exactly, the
    // type under which the pointer was stored.
    observers.add("SetAdded", nullptr, [&](const platform::Notification& note) {
        announced.push_back(std::any_cast<SetRef>(note.userInfo.at("SetPointer")));
    });

    // The answer is laid down before the command, because perform shows the sheet and carries on
    // with its result in the same call.
    alerts.answer(kit::kAlertFirstButtonReturn, false, "Photos");
    // The tag chooses what is made: 1 an archive, 2 a folder. Tags 0 and 3 go to other targets, as
    // the command table below shows.
    world.perform("newItem:", 1);
    const auto& asked = alerts.last();
    EXPECT_TRUE(asked.sheet);
    // A sheet belongs to a window, so it has to be attached to the one the host gives.
    EXPECT_EQ(asked.window.data(), static_cast<QWidget*>(&world.window->mainWindow));
    EXPECT_EQ(asked.request.message, "Name of the new archive:");
    EXPECT_EQ(asked.request.buttons, (std::vector<std::string>{"Save", "Cancel"}));
    EXPECT_EQ(asked.request.accessory, kit::AlertAccessory::kTextField);
    EXPECT_EQ(asked.request.accessoryValue, "New Archive");
    EXPECT_EQ(asked.request.accessoryWidth, 200);
    EXPECT_EQ(asked.request.accessoryHeight, 24);
    ASSERT_EQ(announced.size(), 1U);
    EXPECT_EQ(FakeSetSource::of(announced[0]).type, kSetTypeArchive);
    EXPECT_EQ(FakeSetSource::of(announced[0]).name, "Photos");
    // A new archive is selected.
    EXPECT_EQ(world.log.back(), "pane selectSet Photos");
    // The real pane has to know the new set by now, so the announcement must come before the
    // selection.
    EXPECT_EQ(world.pane->selectedSet(), announced[0]);

    // A folder named like an existing set is made all the same, and not
    // selected by the sidebar.
    world.log.clear();
    alerts.answer(kit::kAlertFirstButtonReturn, false, "kept");
    // The world already has an archive called "kept". Names need not be unique.
    world.perform("newItem:", 2);
    EXPECT_EQ(alerts.last().request.message, "Name of the new folder:");
    EXPECT_EQ(alerts.last().request.accessoryValue, "New Folder");
    ASSERT_EQ(announced.size(), 2U);
    EXPECT_EQ(FakeSetSource::of(announced[1]).type, kSetTypeFolder);
    // The log was cleared before, so an empty one shows that no selectSet was sent for the folder.
    EXPECT_TRUE(world.log.empty());

    // An empty name beeps; Cancel does nothing; neither makes a set.
    alerts.answer(kit::kAlertFirstButtonReturn, false, "");
    world.perform("newItem:", 1);
    EXPECT_EQ(world.beeps.beeps, 1);
    // The second button is Cancel. The sheet still returns the typed text, and it must be ignored.
    alerts.answer(kit::kAlertSecondButtonReturn, false, "Unwanted");
    world.perform("newItem:", 2);
    // Two sets from four sheets: neither the empty name nor the cancelled one reached createSet.
    EXPECT_EQ(world.source.made, (std::vector<std::string>{"Photos", "kept"}));
    EXPECT_EQ(announced.size(), 2U);
}

TEST(SidebarNewItems, AHugePastedNameIsCutToItsFirst255BytesAtACharacterBoundary)
{
    SidebarWorld world;
    test::ScriptedAlerts alerts;
    std::string huge = "ab";
    // About 10 MB, to show that the length of the pasted text does not matter. Each added
    // character takes two bytes.
    while (huge.size() < 10 * 1024 * 1024)
        huge += "\xC3\xA9";  // é
    alerts.answer(kit::kAlertFirstButtonReturn, false, huge);
    world.perform("newItem:", 1);
    ASSERT_EQ(world.source.made.size(), 1U);
    const std::string& name = world.source.made[0];
    // A cut at exactly 255 would split a character: 2 + 126 * 2 = 254, and byte 255 is the first
    // half of the next one. The cut therefore goes back to 254.
    EXPECT_EQ(name.size(), 254U);  // "ab" and 126 two-byte characters
    EXPECT_EQ(name, huge.substr(0, 254));
}

TEST(SidebarRename, HandsTheWholeTextToThePanesRenameSoItsRulesHold)
{
    SidebarWorld world;
    test::ScriptedAlerts alerts;
    // Without a shown set nothing is asked.
    world.perform("renameSelectedSet:");
    EXPECT_TRUE(alerts.shown().empty());

    // The field holds the name exactly, control characters and markup too.
    const std::string hostile = "A&B <b>bold</b>\x01\x1b[31m";
    // Set directly on the fake, past the pane's rules, so that the sheet is offered text nobody
    // could have cleaned up.
    world.archive->name = hostile;
    world.window->displayed = world.archive;
    // The spaces are there on purpose. The sidebar passes them on, and the pane's rename removes
    // them, so the rule lives in one place.
    alerts.answer(kit::kAlertFirstButtonReturn, false, "  Renamed  ");
    world.perform("renameSelectedSet:");
    EXPECT_EQ(alerts.last().request.message, "New name:");
    EXPECT_EQ(alerts.last().request.accessoryValue, hostile);
    // The pane trims it.
    EXPECT_EQ(world.archive->name, "Renamed");

    // A 10 MB name is refused by the pane with a beep; so is an empty one.
    alerts.answer(kit::kAlertFirstButtonReturn, false, std::string(10 * 1024 * 1024, 'x'));
    // Unlike a new archive, where a huge name is cut, a rename this long is refused whole and the
    // old name stays.
    world.perform("renameSelectedSet:");
    EXPECT_EQ(world.archive->name, "Renamed");
    EXPECT_EQ(world.beeps.beeps, 1);
    alerts.answer(kit::kAlertFirstButtonReturn, false, "");
    world.perform("renameSelectedSet:");
    // The beeps add up over the test: one for the huge name, two with the empty one, three with
    // the download below.
    EXPECT_EQ(world.beeps.beeps, 2);
    // A downloading set keeps its name.
    world.archive->downloading = true;
    alerts.answer(kit::kAlertFirstButtonReturn, false, "Other");
    // The sheet is still shown and answered; the refusal comes from the pane when the text arrives
    // there.
    world.perform("renameSelectedSet:");
    EXPECT_EQ(world.archive->name, "Renamed");
    EXPECT_EQ(world.beeps.beeps, 3);
}

TEST(SidebarNames, TheSetMenuShowsNamesLiterally)
{
    SidebarWorld world;
    const std::string hostile = "Tom & Jerry <i>x</i>\x07";
    // Set before the menu is asked for, because the names are read when it is built.
    world.menuSources.names = {hostile};
    std::unique_ptr<QMenu> menu = world.sidebar->setMenuButton()->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), LiteralMenuText(QString::fromStdString(hostile)));
    // In the text of a Qt action a single ampersand marks the shortcut letter and is not drawn, so
    // it has to be doubled. The markup stays as it is.
    EXPECT_TRUE(menu->actions()[0]->text().contains("&& Jerry <i>x</i>"));
    // Choosing it selects the set in the set pane.
    menu->actions()[0]->trigger();
    EXPECT_EQ(world.log.back(), "pane selectSetID 101");
}

TEST(SidebarProgress, RowsStackFromTheFootAndSwappingInShowsRunningTransfers)
{
    SidebarWorld world;
    SetProgressArea& area = *world.sidebar->progressArea();
    browser::SetProgressAreaController& controller = area.controller();
    EXPECT_TRUE(controller.sidebarMode());
    // Added in the order download, upload, other. The newest takes the foot, so the download
    // starts as the top row.
    SetProgressView* download = controller.addProgressView(SetProgressView::kDownload);
    SetProgressView* upload = controller.addProgressView(SetProgressView::kUpload);
    SetProgressView* other = controller.addProgressView(SetProgressView::kOther);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(area.areaFrame().height(), 90);
    EXPECT_EQ(area.width(), SetSidebarController::kWidth);
    // The oldest goes: two rows at 0 and 30 in an area 60 high.
    controller.removeProgressView(std::size_t(controller.indexOf(download)));
    // The top row went, so the two below it keep their places and only the height shrinks from 90
    // to 60.
    EXPECT_EQ(area.areaFrame().height(), 60);
    EXPECT_EQ(area.rowFrame(other).y(), 0);
    EXPECT_EQ(area.rowFrame(upload).y(), 30);
    controller.removeProgressView(0);
    // Index 0 again, because the remaining row moved up in the list when the first was removed.
    controller.removeProgressView(0);
    EXPECT_FALSE(area.isVisibleTo(world.sidebar->view()));

    // Swapped in while a download and an upload run: both rows at once.
    world.world.downloads = 1;
    world.world.uploads = 1;
    // No transfer starts at this point. The rows come from the counts of what is already running,
    // and the hidden area has to appear again.
    world.sidebar->checkProgress();
    EXPECT_NE(controller.getDownloadView(), nullptr);
    EXPECT_NE(controller.getUploadView(), nullptr);
    EXPECT_TRUE(area.isVisibleTo(world.sidebar->view()));
}

TEST(SidebarButtons, TheCurrentButtonFollowsTheWindow)
{
    using B = SetSidebarController::Button;
    SidebarWorld world;
    struct Case {
        bool search, groups, sent, drafts;
        B current;
    };
    // When several flags are set, the first in the order search, groups, sent, drafts wins. Each
    // case clears one more, until none is left and the set button is current.
    const Case cases[] = {
        {true, true, true, true, B::Search},  {false, true, true, true, B::Groups},
        {false, false, true, true, B::Sent},  {false, false, false, true, B::Drafts},
        {false, false, false, false, B::Set},
    };
    for (const Case& c : cases) {
        world.window->search = c.search;
        world.window->groups = c.groups;
        world.window->sent = c.sent;
        world.window->drafts = c.drafts;
        // Changing the flags alone does nothing; this call makes the sidebar read them from the
        // window.
        world.sidebar->initFromSetView();
        EXPECT_EQ(world.sidebar->highlightedButton(), c.current) << int(c.current);
    }
    world.sidebar->searchDisplayed(true);
    // The current button uses its light image and the others a medium one. After Sent becomes
    // current, Search has to fall back to medium.
    EXPECT_EQ(world.image(B::Search), "SetSBSearchLight2");
    EXPECT_EQ(world.image(B::Set), "SetSBSetMed3");
    world.sidebar->sentDisplayed(true);
    EXPECT_EQ(world.image(B::Sent), "SetSBSentLight2");
    EXPECT_EQ(world.image(B::Search), "SetSBSearchMed");
    // Another button current: the label dims.
    EXPECT_EQ(world.sidebar->labelColor(), QColor::fromRgbF(0.52F, 0.56F, 0.56F));
    // Goes back to the shown set: its button becomes current, and the window is told as if the set
    // had been clicked.
    world.perform("showSet:");
    EXPECT_EQ(world.sidebar->highlightedButton(), B::Set);
    EXPECT_EQ(world.log.back(), "window setTableClicked");
}

TEST(SidebarButtons, SwitchingTheThemeFromTheMenuMarksItAndRedrawsTheButtonsAndLabel)
{
    using B = SetSidebarController::Button;
    SidebarWorld world;
    // Looks up menu items below the sidebar's view by selector and tag, so that the test sees what
    // a user would find there.
    SetMenuProbe probe(*world.sidebar->view());
    // The action menu holds the shown set's commands once it has opened.
    emit world.sidebar->actionSetMenu()->aboutToShow();
    EXPECT_TRUE(probe.item("setTheme:", 0).checked);
    EXPECT_FALSE(probe.item("setTheme:", 1).checked);
    EXPECT_EQ(world.image(B::Set), "SetSBSetLight4");
    EXPECT_EQ(world.sidebar->labelColor(), QColor::fromRgbF(0.87F, 0.87F, 0.87F));

    // Triggers the real menu item, so the path from the item through the sidebar to the stored
    // value is covered too.
    probe.find("setTheme:", 1)->trigger();
    EXPECT_EQ(platform::UserDefaultsStore::Standard().IntegerForKey("SidebarTheme"), 1);
    // The two theme items behave like radio buttons: marking one must clear the other.
    EXPECT_FALSE(probe.item("setTheme:", 0).checked);
    EXPECT_TRUE(probe.item("setTheme:", 1).checked);
    EXPECT_EQ(world.image(B::Set), "SetSBSetDark3");
    // The hover and pushed images are separate from the normal one and have to change with the
    // theme as well, or a button would show the old look under the pointer.
    EXPECT_EQ(buttonImageRole(world.sidebar->button(B::Search), kHoverImageRole), "SetSBSearchDark");
    EXPECT_EQ(buttonImageRole(world.sidebar->setMenuButton(), kHoverImageRole), "SetSBMenuDark");
    EXPECT_EQ(world.sidebar->addButton()->pushedImage(), "SetSBAddDark");
    EXPECT_EQ(world.sidebar->labelColor(), QColor::fromRgbF(0.41F, 0.43F, 0.49F));
    // labelColor() is a computed value. The palette shows that the visible label really received
    // it.
    EXPECT_EQ(world.sidebar->unreadLabel()->palette().color(QPalette::WindowText),
              QColor::fromRgbF(0.41F, 0.43F, 0.49F));
    // Other tags are ignored.
    world.perform("setTheme:", 5);
    // Tag 5 names no theme, so the stored 1 must survive.
    EXPECT_EQ(platform::UserDefaultsStore::Standard().IntegerForKey("SidebarTheme"), 1);
}

TEST(SidebarCommands, EachCommandReachesThePaneTheWindowOrTheApplication)
{
    SidebarWorld world;
    world.window->displayed = world.sub;
    struct Case {
        const char* selector;
        int tag;
        const char* reaches;
    };
    // Some commands change their selector on the way: "download:" arrives as "downloadDisplayed:",
    // "downloadSelected:" as "downloadSelectedSet:" and "clearSelectedSet:" as
    // "clearSelectedSets:". For "newItem:" the tag decides the target as well. The tag is passed
    // on, so the sort and bandwidth choices reach their target.
    const Case cases[] = {
        {"newItem:", 0, "setpane newSub:0"},
        {"newItem:", 3, "app openShowSheet:3"},
        {"unrarPassword:", 0, "setpane unrarPassword:0"},
        {"deleteFinishedSets:", 0, "setpane deleteFinishedSets:0"},
        {"deleteSelectedSet:", 0, "setpane deleteSelectedSet:0"},
        {"sortBy:", 2, "setpane sortBy:2"},
        {"queue:", 0, "setpane queue:0"},
        {"unQueue:", 0, "setpane unQueue:0"},
        {"pauseSet:", 0, "app pauseSet:0"},
        {"resumeSet:", 0, "app resumeSet:0"},
        {"stopAll:", 0, "app stopAll:0"},
        {"showErrorsWindow:", 0, "app showErrorsWindow:0"},
        {"showPrefWindow:", 0, "app showPrefWindow:0"},
        {"limitOverall:", 4, "bandwidth 4 overall"},
        {"limitConnection:", 301, "bandwidth 301 connection"},
        {"clearSelectedSet:", 0, "browser clearSelectedSets:0"},
        {"latestAll:", 0, "browser latestAll:0"},
        {"latestSelected:", 0, "browser latestSelected:0"},
        {"moreSelected:", 0, "browser moreSelected:0"},
        {"markAllRead:", 0, "browser markAllRead:0"},
        {"showLog:", 0, "browser showLog:0"},
        {"downloadAll:", 0, "browser downloadAll:0"},
        {"downloadSetAgain:", 0, "browser downloadSetAgain:0"},
        {"download:", 0, "browser downloadDisplayed:0"},
        {"downloadSelected:", 0, "browser downloadSelectedSet:0"},
        {"editSelectedSet:", 0, "window editMessageSet alt.binaries.test"},
        {"showSearch:", 0, "window showSearch"},
        {"showGroups:", 0, "window showGroups"},
        {"showDrafts:", 0, "window showDrafts"},
        {"showSent:", 0, "window showSent"},
    };
    for (const Case& c : cases) {
        // Cleared each time, so the comparison below demands exactly one entry: the right target,
        // and no second one.
        world.log.clear();
        EXPECT_TRUE(world.perform(c.selector, c.tag)) << c.selector;
        EXPECT_EQ(world.log, std::vector<std::string>{c.reaches}) << c.selector;
    }
    // Kept for callers that treat the pane and the sidebar alike.
    for (const char* ignored : {"selectSet:", "toggleDownloadsView:", "hideDownloadActivity:"}) {
        world.log.clear();
        // Handled but without effect: perform says true and nothing is logged. An unknown
        // selector, below, gives false.
        EXPECT_TRUE(world.perform(ignored));
        EXPECT_TRUE(world.log.empty()) << ignored;
    }
    EXPECT_FALSE(world.perform("noSuchCommand:"));
}

TEST(SidebarCommands, MenusOfferTheShownSetsCommandsAndEditOnlyForASubscription)
{
    SidebarWorld world;
    QMenu& action = *world.sidebar->actionSetMenu();
    QMenu& context = *world.sidebar->viewMenu();
    // Finds an item by its selector rather than its title, so the test does not depend on the
    // wording of the menu.
    auto has = [](const QMenu& menu, const char* selector) {
        for (const QAction* item : menu.actions())
            if (ActionRouter::selectorOf(item) == selector)
                return true;
        return false;
    };
    struct Case {
        FakeSet* shown;
        bool nzb;
    };
    // With no set shown the menus offer the same commands as for an NZB set. A subscription gets
    // "latestSelected:" in place of "download:".
    for (const Case& c : {Case{nullptr, true}, Case{world.nzb, true}, Case{world.sub, false}}) {
        world.window->displayed = c.shown;
        // The menus are filled when they are about to open, so the signal has to be sent by hand
        // after each change of the shown set.
        emit action.aboutToShow();
        emit context.aboutToShow();
        EXPECT_EQ(has(action, "download:"), c.nzb);
        EXPECT_EQ(has(context, "download:"), c.nzb);
        EXPECT_EQ(has(action, "latestSelected:"), !c.nzb);
    }
    // The loop ended with the subscription shown, so editing is allowed here. For the archive set
    // next it is not.
    EXPECT_EQ(world.sidebar->validateMenuEntry("editSelectedSet:", 0).enabled, true);
    world.window->displayed = world.archive;
    EXPECT_EQ(world.sidebar->validateMenuEntry("editSelectedSet:", 0).enabled, false);
    // An item chosen from the menu is carried out by the sidebar.
    world.window->displayed = world.sub;
    // Filled again, so that the items are those of the subscription.
    emit action.aboutToShow();
    // actions() returns a copy of the list, so the loop holds even if the command fills the menu
    // again.
    for (QAction* item : action.actions())
        if (ActionRouter::selectorOf(item) == "markAllRead:")
            item->trigger();
    EXPECT_EQ(world.log.back(), "browser markAllRead:0");
}

TEST(SidebarLook, TheBackgroundFollowsTheWindowAndTheSystemLookDrawsAGreyRightEdge)
{
    SidebarWorld world;
    SetSidebarView& view = *world.sidebar->view();
    auto& colours = ThemeColorManager::sharedThemeColorManager();
    struct Case {
        int theme;
        bool active;
    };
    for (const Case& c : {Case{0, true}, Case{0, false}, Case{1, true}, Case{1, false}}) {
        SCOPED_TRACE(std::to_string(c.theme) + (c.active ? " active" : " inactive"));
        // Stored in the defaults without a setTheme: command, so the drawing has to use the stored
        // theme.
        platform::UserDefaultsStore::Standard().SetObjectForKey("SidebarTheme", std::int64_t(c.theme));
        // The view is in no active window, so the state is forced; otherwise the two active cases
        // could not be tested.
        view.setActiveOverride(c.active);
        const QImage image = view.grab().toImage();
        // The first argument picks the state, 0 for an active window and 1 for an inactive one.
        const QColor fill = *colours.sidebarColor(c.active ? 0 : 1, c.theme);
        EXPECT_TRUE(SidebarSameColour(image.pixelColor(10, 400), fill));
        // The last column of pixels, taken at the same height as the fill above.
        const QColor edge = image.pixelColor(view.width() - 1, 400);
        // The dark look has no edge line, so the last column equals the fill. The system look
        // draws the same grey whether the window is active or not.
        const QColor expected = c.theme == 0 ? fill : QColor::fromRgbF(0.85F, 0.85F, 0.85F);
        EXPECT_TRUE(SidebarSameColour(edge, expected)) << edge.name().toStdString();
    }
}

TEST(SidebarLook, SmokeImagesInBothThemesWithACurrentSetAndAProgressRow)
{
    SidebarWorld world;
    world.source.counts.unread = 42;
    world.window->displayed = world.archive;
    // Called after the shown set and its count are in place, so the picture has a current button
    // and the number 42.
    world.sidebar->showSet();
    world.sidebar->progressArea()->controller().addProgressView(SetProgressView::kDownload);
    world.sidebar->view()->show();
    for (int theme : {0, 1}) {
        world.sidebar->setTheme(theme);
        // Saves one picture per theme for looking at. The test itself compares only the width.
        const QImage image = test::saveSmokeScreenshot(world.sidebar->view(),
                                                       theme == 0 ? "sidebar-dark" : "sidebar-system");
        EXPECT_EQ(image.width(), SetSidebarController::kWidth);
    }
}

}  // namespace
}  // namespace varn::ui::setpane
