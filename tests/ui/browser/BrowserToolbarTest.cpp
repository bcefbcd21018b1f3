// The browser toolbar: which items are enabled for the displayed set, what
// its items are made of and send, and how it follows the mode and the
// archives.
#include "ui/browser/BrowserToolbar.h"

#include "ui/base/ArchiveMenuButton.h"
#include "ui/base/ToolbarItems.h"
#include "ui/base/ToolbarMenuSources.h"
#include "ui/browser/BrowserCommands.h"
#include "ui/browser/CommandFakes.h"
#include "ui/browser/FlagMenu.h"
#include "ui/browser/ToolbarValidation.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/shell/ShellTestSupport.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

namespace varn::ui::browser {
namespace {

using namespace commandfakes;

// Menu sources with a fixed state. Only archiveList can vary, and it is handed out by value, so a
// change to it reaches a menu only after the toolbar asks again, as updateArchiveMenu makes it do.
class CommandToolbarSources final : public ToolbarMenuSources {
public:
    std::vector<Account> newsAccounts() override { return {}; }
    std::vector<Archive> archives() override { return archiveList; }
    std::optional<SetMenu> setMenu(bool) override { return std::nullopt; }
    // True for any ID, so an archive entry cannot be turned away here for naming a missing set.
    bool setExists(std::int32_t) override { return true; }
    std::vector<Archive> archiveList;
};

// Receives the selectors that BrowserCommands passes on to the application. It answers true to
// each one, so every selector counts as handled, and the order of arrival is kept for comparison.
class ToolbarApplication final : public kit::Responder {
public:
    std::vector<std::string> received;
    bool perform(const std::string& selector, const kit::Sender&) override
    {
        received.push_back(selector);
        return true;
    }
};

// ---- validation ----

TEST(ToolbarValidation, ItemsFollowTheDisplayedSetTheSelectionAndTheConnections)
{
    const ToolbarContext none{};
    // Despite its name this context has live connections. Nothing is displayed and nothing is
    // paused, which is why Pause and Stop All are expected on while Resume stays off.
    ToolbarContext idle = none;
    idle.anyActive = true;
    idle.busy = true;
    ToolbarContext outbox{.hasSet = true, .outgoing = true, .selection = true};
    // Queued and selected on purpose: either would allow Download in the other contexts, so the
    // pause alone accounts for Download being off here.
    ToolbarContext pausedSet{.hasSet = true, .paused = true, .queued = true, .selection = true};
    ToolbarContext updating{.hasSet = true, .subscription = true, .updating = true};
    // Queued work without a selection is enough for Download. readySub below covers the opposite
    // case, a selection with nothing queued.
    ToolbarContext nzb{.hasSet = true, .nzb = true, .queued = true};
    ToolbarContext readySub{.hasSet = true, .subscription = true, .selection = true};
    struct Case {
        const char* name;
        // A reference, so the rows of one situation share a context. Changing a context after the
        // table is built would change its rows too.
        const ToolbarContext& context;
        const char* identifier;
        bool enabled;
    };
    // Group items such as "Toolbar Pause Resume" stay enabled with no set although the plain
    // "Toolbar Pause" does not. The outbox then turns that same group off, so having a set does
    // not simply enable more items.
    const Case cases[] = {
        {"no set", none, "Toolbar Download", false},
        {"no set", none, "Toolbar Clear", false},
        {"no set", none, "Toolbar View", false},
        {"no set", none, "Toolbar Latest More", false},
        {"no set", none, "Toolbar Queue", false},
        {"no set", none, "Toolbar Action", true},
        {"no set", none, "Toolbar Pause Resume NZB", true},
        {"no set", none, "Toolbar Queue UnQueue", true},
        {"no set", none, "Toolbar Pause Resume", true},
        {"no set", none, "Toolbar Pause", false},
        {"no set", none, "Toolbar Stop All", false},
        {"no set, connections", idle, "Toolbar Pause", true},
        {"no set, connections", idle, "Toolbar Resume", false},
        {"no set, connections", idle, "Toolbar Stop All", true},
        {"outbox", outbox, "Toolbar View", false},
        {"outbox", outbox, "Toolbar Mode", false},
        {"outbox", outbox, "Toolbar Archive", false},
        {"outbox", outbox, "Toolbar Flag", false},
        {"outbox", outbox, "Toolbar Post Process", false},
        {"outbox", outbox, "Toolbar Pause Resume", false},
        {"outbox", outbox, "Toolbar Queue", true},
        {"outbox", outbox, "Toolbar Delete", true},
        {"paused set", pausedSet, "Toolbar Download", false},
        {"paused set", pausedSet, "Toolbar Resume NZB", true},
        {"updating subscription", updating, "Toolbar Latest", false},
        {"NZB set", nzb, "Toolbar Latest", false},
        {"NZB set", nzb, "Toolbar Mode", false},
        {"NZB set", nzb, "Toolbar Download", true},
        {"subscription", readySub, "Toolbar Latest", true},
        {"subscription", readySub, "Toolbar Download", true},
        {"subscription", readySub, "Toolbar Expand All", true},
        {"subscription", readySub, "Toolbar Post Process", false},
        {"any other", none, "Toolbar Search", true},
    };
    // Keeps going after a mismatch and prints the situation with the identifier, since the line
    // number is the same for all rows.
    for (const Case& c : cases)
        EXPECT_EQ(ToolbarIdentifierEnabled(QString::fromLatin1(c.identifier), c.context), c.enabled)
            << c.name << ": " << c.identifier;
}

class BrowserToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        commands.setApplicationCommands(&application);
        defaults.setObjectForKey(QStringLiteral("CONFIRMEDDLFOLDER"), true);
        // The world holds pointers to the fixture's own sets. setWithID(6) finds the archive
        // through this list, which the archiving test depends on.
        world.sets = {&nzb, &archive};
        window.resize(1100, 120);
        window.addToolBar(toolbar);
        // Nothing has been saved in the fresh defaults yet, so this builds the default items that
        // the first test compares.
        toolbar->loadConfiguration();
    }

    kit::ToolbarItem* item(const char* identifier) const
    {
        return toolbar->itemWithIdentifier(QString::fromLatin1(identifier));
    }
    // Looks up the inner control by its Qt object name within the item's view. Gives null if the
    // item is missing, has no view or has no such child, so a caller that isn't sure of the item
    // has to check first.
    QWidget* control(const char* identifier) const
    {
        kit::ToolbarItem* found = item(identifier);
        return found != nullptr && found->view() != nullptr
                   ? found->view()->findChild<QWidget*>(QString::fromLatin1(BrowserToolbar::kControlName))
                   : nullptr;
    }

    FakeSet nzb{.id = 1, .type = 10};
    FakeSet archive{.id = 6, .type = 6, .downloadable = false};
    FakeWorld world;
    FakeHost host;
    shelltest::MapDefaults defaults;
    ToolbarApplication application;
    CommandToolbarSources sources;
    // Takes the host, world and defaults, which therefore have to be declared above it: members
    // are built in declaration order and destroyed in reverse.
    BrowserCommands commands{host, world, defaults};
    QMainWindow window;
    // Owned by the window, which deletes it as a child. The window is declared after the commands,
    // sources and defaults, so the toolbar goes first and they are still alive while it is
    // destroyed.
    BrowserToolbar* toolbar = new BrowserToolbar(commands, sources, defaults, {}, &window);
};

TEST_F(BrowserToolbarTest, TheDefaultConfigurationIsBuiltAndSavedChoicesComeBack)
{
    EXPECT_EQ(toolbar->itemIdentifiers(), BrowserToolbar::defaultItemIdentifiers());
    for (const char* identifier : {"Toolbar Download", "Toolbar Latest More", "Toolbar Stop All", "Toolbar Mode",
                                   "Toolbar View", "Toolbar Queue UnQueue", "Toolbar Delete", "Toolbar Archive",
                                   "Toolbar Action", "Toolbar Clear"})
        EXPECT_NE(item(identifier), nullptr) << identifier;
    // Neither a known identifier without an item nor an unknown one may produce a half-built item;
    // both give null.
    EXPECT_EQ(toolbar->itemForIdentifier(QStringLiteral("Toolbar Search"), true), nullptr);
    EXPECT_EQ(toolbar->itemForIdentifier(QStringLiteral("Toolbar Unknown"), true), nullptr);

    toolbar->setItemIdentifiers({"Toolbar Pause Resume", "Toolbar Search", "Toolbar Flag"});
    // Shares the defaults with the first toolbar but is never told the identifiers, so what it
    // shows must have come from the saved configuration.
    BrowserToolbar again(commands, sources, defaults);
    again.loadConfiguration();
    // Three identifiers were chosen, but Toolbar Search has no item, which leaves 2.
    EXPECT_EQ(again.items().size(), 2u);
    EXPECT_NE(again.itemWithIdentifier(QStringLiteral("Toolbar Flag")), nullptr);
}

TEST_F(BrowserToolbarTest, ItemsAreValidatedFromTheCommandsOnAStatusUpdate)
{
    // No set is shown yet, so both lists answer null for the displayed set. Toolbar Action stays
    // on regardless, matching the "no set" rows of the validation table.
    toolbar->updateToolbarStatus();
    EXPECT_FALSE(item("Toolbar Download")->isEnabled());
    EXPECT_FALSE(item("Toolbar Clear")->isEnabled());
    EXPECT_TRUE(item("Toolbar Action")->isEnabled());
    // show only stores a pointer to the set. Later changes to nzb are therefore seen without
    // showing it again, but no item changes until updateToolbarStatus runs.
    host.show(nzb);
    nzb.queued = 3;
    world.busy = true;
    toolbar->updateToolbarStatus();
    EXPECT_TRUE(item("Toolbar Download")->isEnabled());
    EXPECT_TRUE(item("Toolbar Clear")->isEnabled());
    EXPECT_TRUE(item("Toolbar Stop All")->isEnabled());
    // The item's state has to reach the widget inside its view as well, since that is what the
    // user clicks.
    EXPECT_TRUE(control("Toolbar Download")->isEnabled());
    nzb.paused = true;
    toolbar->updateToolbarStatus();
    EXPECT_FALSE(item("Toolbar Download")->isEnabled());
}

TEST_F(BrowserToolbarTest, GroupSegmentsAndTheirMenuFormEntriesRunTheirSubcommands)
{
    toolbar->setItemIdentifiers({"Toolbar Pause Resume NZB", "Toolbar Pause Resume", "Toolbar Queue UnQueue"});
    host.articles.selection = true;
    host.show(nzb);
    toolbar->updateToolbarStatus();
    auto* nzbGroup = dynamic_cast<ToolbarGroupItem*>(item("Toolbar Pause Resume NZB"));
    auto* allGroup = dynamic_cast<ToolbarGroupItem*>(item("Toolbar Pause Resume"));
    ASSERT_NE(nzbGroup, nullptr);
    ASSERT_NE(allGroup, nullptr);
    // Active connections stand behind the pause segments and paused ones behind the resume
    // segments, so both flags are raised for the set and for the world.
    nzb.activeConnections = true;
    nzb.pausedConnections = true;
    world.anyActive = true;
    world.anyPaused = true;
    // A disabled Qt button ignores click(), so the segments must be validated against the new
    // flags before they are clicked.
    toolbar->updateToolbarStatus();
    nzbGroup->control()->buttonForSegment(0)->click();
    nzbGroup->control()->buttonForSegment(1)->click();
    allGroup->control()->buttonForSegment(0)->click();
    allGroup->control()->buttonForSegment(1)->click();
    QAction* form = nzbGroup->menuFormRepresentation();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->menu(), nullptr);
    EXPECT_EQ(form->text(), QStringLiteral("Pause/Resume NZB"));
    // Index 1 is the second segment's entry, so this adds the last "resumeSet:" to the four
    // selectors already sent by the clicks.
    form->menu()->actions().at(1)->trigger();
    EXPECT_EQ(application.received,
              (std::vector<std::string>{"pauseSet:", "resumeSet:", "pauseAll:", "resumeAll:", "resumeSet:"}));
    auto* queue = dynamic_cast<ToolbarGroupItem*>(item("Toolbar Queue UnQueue"));
    ASSERT_NE(queue, nullptr);
    queue->control()->buttonForSegment(1)->click();
    // Unlike the pause and resume selectors, this one ends at the visible list, the articles in
    // mode 0. The exact comparison also shows that the earlier clicks left nothing in the host's
    // log.
    EXPECT_EQ(host.log, std::vector<std::string>{"unMark 0"});
}

TEST_F(BrowserToolbarTest, TheViewControlFollowsTheModeAndRemovingItRaisesNothing)
{
    auto* view = dynamic_cast<ToolbarSegmentedItem*>(item("Toolbar View"));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(toolbar->viewToolbarControl(), view->control());
    // Mode 1 relabels the segments and the menu form together. Segment 2 reads "View images" here
    // and "No groupings" once mode 0 is back.
    toolbar->updateViewControlForMode(1);
    EXPECT_EQ(view->control()->buttonForSegment(2)->toolTip(), QStringLiteral("View images"));
    EXPECT_EQ(view->menuFormRepresentation()->menu()->actions().at(0)->text(), QStringLiteral("View Files"));
    toolbar->updateViewControlForMode(0);
    EXPECT_EQ(view->control()->buttonForSegment(2)->toolTip(), QStringLiteral("No groupings"));

    toolbar->removeItemWithIdentifier(QStringLiteral("Toolbar View"));
    EXPECT_EQ(toolbar->viewToolbarControl(), nullptr);
    EXPECT_EQ(item("Toolbar View"), nullptr);
    // The toolbar keeps a pointer to the view control, and the item behind it is gone. The mode
    // update has to cope with null instead of reaching a deleted widget; the Action item gets the
    // same check below.
    toolbar->updateViewControlForMode(1);
    toolbar->updateActionMenuForMode(1);
    toolbar->removeItemWithIdentifier(QStringLiteral("Toolbar Action"));
    EXPECT_EQ(toolbar->actionPopupItem(), nullptr);
    toolbar->updateActionMenuForMode(0);
    // Removal is also written to the saved configuration, otherwise the item would return at the
    // next load.
    EXPECT_FALSE(defaults.objectForKey(QString::fromLatin1(BrowserToolbar::kConfigurationKey))
                     .toStringList()
                     .contains(QStringLiteral("Toolbar View")));
}

TEST_F(BrowserToolbarTest, ItemFramesHaveTheirFixedSizes)
{
    toolbar->setItemIdentifiers({"Toolbar Download", "Toolbar Pause Resume NZB", "Toolbar Latest More",
                                 "Toolbar View", "Toolbar Mode", "Toolbar Clear", "Toolbar Archive",
                                 "Toolbar Action", "Toolbar Flag"});
    const std::pair<const char*, QSize> sizes[] = {
        {"Toolbar Download", {42, 27}},      {"Toolbar Clear", {42, 27}},         {"Toolbar Archive", {42, 27}},
        {"Toolbar Action", {42, 27}},        {"Toolbar Flag", {42, 27}},          {"Toolbar Latest More", {118, 25}},
        {"Toolbar Pause Resume NZB", {138, 25}}, {"Toolbar View", {108, 25}},     {"Toolbar Mode", {72, 25}},
    };
    // Sizes are read after showing, because a widget that has not been laid out yet need not have
    // its final size.
    window.show();
    for (const auto& [identifier, size] : sizes) {
        QWidget* frame = control(identifier);
        ASSERT_NE(frame, nullptr) << identifier;
        EXPECT_EQ(frame->size(), size) << identifier;
    }
}

TEST_F(BrowserToolbarTest, TheDefaultToolbarDrawsInTextAndFilesMode)
{
    window.show();
    host.show(nzb);
    toolbar->updateToolbarStatus();
    const QImage text = test::saveSmokeScreenshot(toolbar, "browser-toolbar-text");
    EXPECT_FALSE(text.isNull());
    // The view control and the Mode segment are switched separately: host.shownMode stays 0
    // throughout, so neither change comes from the host.
    toolbar->updateViewControlForMode(1);
    toolbar->showSegment("Toolbar Mode", 1);
    const QImage files = test::saveSmokeScreenshot(toolbar, "browser-toolbar-files");
    EXPECT_FALSE(files.isNull());
    EXPECT_GE(text.width(), 600);
}

TEST_F(BrowserToolbarTest, HostileArchiveNamesShowLiterallyAndStillSendTheirSetID)
{
    // Covers three hazards of a name in a menu: an ampersand, which Qt takes as a mnemonic mark,
    // markup, and a control character.
    const QString hostile = QStringLiteral("Keep & <b>Share</b>\x01");
    // ID 6 matches the fixture's archive set, so the chosen entry leads to a set that the world
    // can find.
    sources.archiveList = {{6, hostile}};
    toolbar->setItemIdentifiers({"Toolbar Archive", "Toolbar Copy"});
    toolbar->updateArchiveMenu();
    host.show(nzb);
    FakeHeader header{.id = 70};
    host.articles.archiveHeaders = {AsHeader(header)};
    test::ScriptedAlerts alerts;

    auto* button = dynamic_cast<ArchiveMenuButton*>(control("Toolbar Archive"));
    ASSERT_NE(button, nullptr);
    // The button hands over ownership of the menu, so entry below is valid only while this pointer
    // lives.
    std::unique_ptr<QMenu> menu = button->menu();
    ASSERT_EQ(menu->actions().size(), 2);
    // The archive sits at index 1 in the button's menu but at index 0 in Toolbar Copy's menu form,
    // which holds nothing else.
    QAction* entry = menu->actions().at(1);
    // The ampersand is doubled so that Qt draws one, the tags stay as plain text, and the control
    // character becomes U+FFFD.
    EXPECT_EQ(entry->text(), QStringLiteral("Keep && <b>Share</b>\uFFFD"));
    entry->trigger();

    QAction* form = item("Toolbar Copy")->menuFormRepresentation();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->menu(), nullptr);
    ASSERT_EQ(form->menu()->actions().size(), 1);
    EXPECT_EQ(form->menu()->actions().at(0)->text(), QStringLiteral("Keep && <b>Share</b>\uFFFD"));
    form->menu()->actions().at(0)->trigger();
    // Both entries run the same four steps for header 70, from displayed set 1 to archive 6. The
    // Archive button moves and the Copy item copies.
    EXPECT_EQ(world.log, (std::vector<std::string>{"beginArchiving 6", "move 70", "endArchiving 6", "archived 1 6",
                                                   "beginArchiving 6", "copy 70", "endArchiving 6",
                                                   "archived 1 6"}));
}

TEST(BrowserToolbarFlags, TheFlagPullDownShowsTheProgramsFlagMenuAndSendsTheChosenFlag)
{
    class FlagTarget final : public kit::Responder {
    public:
        std::vector<int> flags;
        bool respondsTo(const std::string& selector) const override { return selector == "flag:"; }
        bool perform(const std::string& selector, const kit::Sender& sender) override
        {
            if (selector == "flag:")
                flags.push_back(sender.tag());
            return true;
        }
    };
    // Declared before the toolbar so that it is destroyed after it; the lambda below hands out a
    // bare pointer to this menu.
    const std::unique_ptr<QMenu> menu = MakeFlagMenu();
    FlagTarget target;
    CommandToolbarSources sources;
    shelltest::MapDefaults defaults;
    BrowserToolbarMenus menus;
    menus.flagMenu = [&menu] { return menu.get(); };
    BrowserToolbar toolbar(target, sources, defaults, std::move(menus));
    toolbar.setItemIdentifiers({"Toolbar Flag"});
    kit::ToolbarItem* item = toolbar.itemWithIdentifier(QStringLiteral("Toolbar Flag"));
    ASSERT_NE(item, nullptr);
    auto* button = item->view()->findChild<QToolButton*>(QString::fromLatin1(BrowserToolbar::kControlName));
    ASSERT_NE(button, nullptr);
    // The same object, not a copy, so a change to the program's flag menu shows in the pull-down
    // as well.
    EXPECT_EQ(button->menu(), menu.get());
    // Emits the button's signal by hand, since no menu is opened. The entry is found by its tag
    // and not its position, so reordering the flags does not break the test.
    for (QAction* entry : menu->actions())
        if (FlagMenuTag(entry) == 6)
            emit button->triggered(entry);
    // The menu form lists the same flags.
    QAction* form = item->menuFormRepresentation();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->menu(), nullptr);
    for (QAction* entry : form->menu()->actions())
        if (FlagMenuTag(entry) == 1)
            entry->trigger();
    EXPECT_EQ(target.flags, (std::vector<int>{6, 1}));
}

TEST(BrowserToolbarFlags, TheFlagPullDownShowsAFlagOfItsOwn)
{
    CommandToolbarSources sources;
    shelltest::MapDefaults defaults;
    kit::Responder target;
    // No flagMenu is given. The button still has to exist with its own icon.
    BrowserToolbar toolbar(target, sources, defaults, BrowserToolbarMenus{});
    toolbar.setItemIdentifiers({"Toolbar Flag"});
    kit::ToolbarItem* item = toolbar.itemWithIdentifier(QStringLiteral("Toolbar Flag"));
    ASSERT_NE(item, nullptr);
    auto* button = item->view()->findChild<QToolButton*>(QString::fromLatin1(BrowserToolbar::kControlName));
    ASSERT_NE(button, nullptr);
    // Both pictures are converted to one format, because QImage equality compares formats too and
    // the alpha test below needs an alpha channel.
    const QImage flag = button->icon().pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(flag.size(), QSize(24, 24));
    // Not the style's picture it used to borrow.
    const QImage borrowed = QApplication::style()->standardIcon(QStyle::SP_FileDialogInfoView).pixmap(QSize(24, 24))
                                .toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(flag, borrowed);
    // A pole down the left, the cloth at its top right, nothing below the
    // cloth or right of it.
    const auto inked = [&flag](int x, int y) { return qAlpha(flag.pixel(x, y)) > 128; };
    for (int y = 4; y <= 21; ++y)
        EXPECT_TRUE(inked(5, y)) << y;
    for (const QPoint cloth : {QPoint(9, 8), QPoint(13, 9), QPoint(19, 8)})
        EXPECT_TRUE(inked(cloth.x(), cloth.y())) << cloth.x() << "," << cloth.y();
    // In order: two points below the cloth, one to its right and one left of the pole.
    for (const QPoint free : {QPoint(13, 19), QPoint(19, 18), QPoint(23, 9), QPoint(1, 12)})
        EXPECT_FALSE(inked(free.x(), free.y())) << free.x() << "," << free.y();
    // A disabled button shows it faded.
    EXPECT_NE(button->icon().pixmap(QSize(24, 24), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32),
              flag);
}

TEST(BrowserToolbarActions, TheActionPullDownOffersTheModesCommandsAndSendsTheChosenOne)
{
    class ActionTarget final : public kit::Responder {
    public:
        std::vector<std::string> sent;
        // Refuses a single selector, which is what leaves "Export NZB..." disabled further down.
        bool respondsTo(const std::string& selector) const override { return selector != "exportnzb:"; }
        bool perform(const std::string& selector, const kit::Sender& sender) override
        {
            // Joins selector and tag in one string: "kill:" with tag 2 is recorded as "kill:2".
            sent.push_back(selector + std::to_string(sender.tag()));
            return true;
        }
    };
    ActionTarget target;
    CommandToolbarSources sources;
    shelltest::MapDefaults defaults;
    BrowserToolbar toolbar(target, sources, defaults);
    toolbar.setItemIdentifiers({"Toolbar Action"});
    kit::ToolbarItem* item = toolbar.itemWithIdentifier(QStringLiteral("Toolbar Action"));
    ASSERT_NE(item, nullptr);
    auto* button = item->view()->findChild<QToolButton*>(QString::fromLatin1(BrowserToolbar::kControlName));
    ASSERT_NE(button, nullptr);
    // Reads the button's menu anew on each call, so it finds the current entries after a mode
    // change. Gives null when no text matches exactly.
    auto entry = [button](const char* title) -> QAction* {
        for (QAction* action : button->menu()->actions())
            if (action->text() == QLatin1String(title))
                return action;
        return nullptr;
    };
    // Text mode: the articles' commands.
    ASSERT_NE(entry("Reply"), nullptr);
    ASSERT_NE(entry("Kill Thread"), nullptr);
    emit button->triggered(entry("Kill Thread"));
    // Files mode: the files' commands; one nobody answers is off.
    toolbar.updateActionMenuForMode(1);
    EXPECT_EQ(entry("Reply"), nullptr);
    ASSERT_NE(entry("Show in File Manager"), nullptr);
    // The entries are validated when the menu is about to open, so the signal has to come before
    // their enabled state is read.
    emit button->menu()->aboutToShow();
    EXPECT_TRUE(entry("Show in File Manager")->isEnabled());
    EXPECT_FALSE(entry("Export NZB...")->isEnabled());
    emit button->triggered(entry("Show in File Manager"));
    EXPECT_EQ(target.sent, (std::vector<std::string>{"kill:2", "showInFinder:0"}));
}

}  // namespace
}  // namespace varn::ui::browser
