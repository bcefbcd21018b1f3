// The main menu: items validated from the browser's state through the
// shared menu bar, the key window's focus read from the real responder
// chain, shortcuts that follow validation, and each command reaching its
// receiver.
#include "ui/kit/WindowController.h"
#include "ui/base/ActionRouter.h"
#include "ui/shell/MainMenu.h"
#include "ui/base/Selectors.h"
#include "ui/shell/ShellCommands.h"
#include "MenuProbe.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn::ui {
namespace {

using shelltest::MapDefaults;
using shelltest::MenuProbe;

// A receiver that records each command it is given as "name:command#tag".
class RecordingResponder : public kit::Responder {
public:
    // Keeps a reference to the log and not a copy, so several responders can write to one list and
    // a test sees the order of calls across them. The list must outlive the responder.
    RecordingResponder(std::string name, std::vector<std::string>& log) : fName(std::move(name)), fLog(log) {}
    // Accepts every selector, so whatever a command sends on is recorded and not passed over.
    bool respondsTo(const std::string&) const override { return true; }
    bool perform(const std::string& selector, const kit::Sender& sender) override
    {
        // The selector keeps its own colon: "download:" sent to the browser gives
        // "browser:download:#0", while "par2Check" gives "browser:par2Check#0".
        fLog.push_back(fName + ":" + selector + "#" + std::to_string(sender.tag()));
        return true;
    }

private:
    std::string fName;
    std::vector<std::string>& fLog;
};

// A view answering only the actions given.
class ViewResponder : public kit::Responder {
public:
    explicit ViewResponder(std::vector<std::string> actions) : fActions(std::move(actions)) {}
    bool respondsTo(const std::string& selector) const override
    {
        // Selectors are compared whole, so a trailing colon counts.
        return std::find(fActions.begin(), fActions.end(), selector) != fActions.end();
    }
    bool perform(const std::string& selector, const kit::Sender&) override
    {
        performed.push_back(selector);
        return true;
    }
    std::vector<std::string> performed;

private:
    std::vector<std::string> fActions;
};

// Takes the place of everything the shell commands act on. Each call adds a line to one shared
// log, with a prefix for the receiver, so a test can compare the complete sequence. Validation
// reads the public state, which a test may change at any time.
class FakeTargets : public ShellCommandTargets {
public:
    kit::Responder* browser() override { return &fBrowser; }
    kit::Responder* setPane() override { return &fSetPane; }
    kit::Responder* headerList() override { return &fHeaders; }
    // Null stands for a newsgroups window that has not been made; commands for it then have no
    // receiver.
    kit::Responder* groupsWindow() override { return hasGroupsWindow ? &fGroups : nullptr; }
    void loadBrowser() override { log.push_back("loadBrowser"); }
    void selectDefaultSet() override { log.push_back("setPane:selectDefaultSet"); }
    // Returns the current state on each call, so changes take effect at the next validation
    // without rebuilding the menu.
    MenuState menuState() override { return state; }
    void newPost() override { log.push_back("engine:newPost"); }
    void postQueuedArticles() override { log.push_back("engine:postQueuedArticles"); }
    void pauseAll() override { log.push_back("network:pauseAll"); }
    void resumeAll() override { log.push_back("network:resumeAll"); }
    void stopAll() override { log.push_back("network:stopAll"); }
    void scheduleAllNow() override { log.push_back("schedules:scheduleAllNow"); }
    void checkForNewVersion() override { log.push_back("engine:checkForNewVersion"); }
    void willAccessDownloadFolder() override { log.push_back("folders:willAccess"); }
    void refreshDockBadge() override { log.push_back("badge:refresh"); }
    void showWindow(Window window, bool front) override
    {
        // Records the window's enumerator as a number and adds "+front" when it is to come
        // forward, as in "window:4+front".
        log.push_back("window:" + std::to_string(static_cast<int>(window)) + (front ? "+front" : ""));
    }
    void post(const std::string& notification) override { log.push_back("post:" + notification); }
    void showPreferencesPane(PreferencesPane pane, std::int32_t argument) override
    {
        log.push_back("prefsPane:" + std::to_string(static_cast<int>(pane)) + "#" + std::to_string(argument));
    }
    void openShowSheet() override { log.push_back("openShowSheet"); }
    void updateAutoOpen() override { log.push_back("watchFolder:update"); }
    std::optional<std::int32_t> snippetFromClipboard() override
    {
        log.push_back("snippetFromClipboard");
        // Empty by default, which plays a clipboard that yields no snippet.
        return clipboardSnippet;
    }
    void closeAll() override { log.push_back("closeAll"); }
    void showLogOfShownSet() override { log.push_back("shownSetLog"); }
    bool hasUsableNewsAccount() override { return usableAccount; }
    void lookupNewsServer() override { log.push_back("accounts:lookupNewsServer"); }

    MenuState state;
    bool hasGroupsWindow = true;
    bool usableAccount = true;
    std::optional<std::int32_t> clipboardSnippet;
    // Written to by the four responders below as well, which hold references to it.
    std::vector<std::string> log;

private:
    RecordingResponder fBrowser{"browser", log};
    RecordingResponder fSetPane{"setPane", log};
    RecordingResponder fHeaders{"headers", log};
    RecordingResponder fGroups{"groupsWindow", log};
};

// A subscription shown in the browser, which is visible and key.
MenuState shownSubscription()
{
    MenuState state;
    state.visible = true;
    state.browserKey = true;
    state.hasSet = true;
    state.setType = 7;
    return state;
}

class MenuCommandsTest : public ::testing::Test {
protected:
    // Wires commands, router and menu bar as a program would, but with the error reporter and the
    // delayed runner replaced, so errors are collected and no test has to wait.
    MenuCommandsTest()
    {
        targets.state = shownSubscription();
        // The router is built with a pointer to the commands, so the commands can be given the
        // router only afterwards.
        commands.setRouter(&router);
        commands.setBrowserWindow([this] { return static_cast<QWidget*>(&browser); });
        commands.setErrorReporter([this](const std::string& text, const char* source) {
            errors.push_back(std::string(source) + ": " + text);
        });
        // Runs the step at once and logs the delay in front of it. A test can therefore check both
        // the delay and what follows it in one list.
        commands.setDelayedRunner([this](int milliseconds, std::function<void()> step) {
            targets.log.push_back("after " + std::to_string(milliseconds) + " ms:");
            step();
        });
        BuildMainMenuBar(browser.menuBar(), router);
        auto* central = new QWidget;
        // A plain widget takes no focus by default; with this policy the window has something that
        // can hold the keyboard focus.
        central->setFocusPolicy(Qt::StrongFocus);
        browser.setCentralWidget(central);
        browser.resize(400, 300);
        // Puts a responder that answers no selector on the window, so the browser's commands have
        // to go through the command targets.
        ActionRouter::registerResponder(&browser, &browserController);
    }

    void activate(QWidget& window)
    {
        window.show();
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The members are built in this order: the commands take references to the targets and
    // defaults, and the router takes a pointer to the commands. Keep each one below what it refers
    // to.
    MapDefaults defaults;
    FakeTargets targets;
    ShellCommands commands{targets, defaults};
    ActionRouter router{&commands};
    kit::WindowController browser;
    ViewResponder browserController{{}};
    std::vector<std::string> errors;
};

// One menu item in one state. The setup works on a fresh state and fresh defaults; a title or
// check mark left at nullopt is not compared.
struct ValidationCase {
    const char* name;
    std::function<void(MenuState&, MapDefaults&)> setup;
    std::string_view selector;
    int tag;
    bool enabled;
    std::optional<QString> title = std::nullopt;
    std::optional<bool> checked = std::nullopt;
};

TEST_F(MenuCommandsTest, ItemsFollowTheBrowserStateThroughTheSharedMenuBar)
{
    using namespace sel;
    // A column item as the columns menu carries it.
    QMenu* columns = MenuProbe(*browser.menuBar()).menuNamed(QStringLiteral("columnsMenu"));
    ASSERT_NE(columns, nullptr);
    // The column items are not part of the fixed menu, so one is added here with its action and
    // tag for the cases below to find.
    ActionRouter::setAction(columns->addAction(QStringLiteral("Subject")), kColumnChanged, 5001);

    // Files mode with the third view and a selection. The cases share it so that they differ only
    // in the command or in whether the gallery allows deleting.
    const auto gallery = [](MenuState& s, MapDefaults&) {
        s.mode = 1;
        s.viewIndex = 2;
        s.hasSelection = true;
    };
    const std::vector<ValidationCase> cases = {
        {"renaming with two set rows", [](MenuState& s, MapDefaults&) { s.setRows = 2, s.rowSetType = 8; },
         kRenameSet, 0, false},
        {"renaming one folder row", [](MenuState& s, MapDefaults&) { s.setRows = 1, s.rowSetType = 8; }, kRenameSet,
         0, true, QStringLiteral("Rename Folder...")},
        {"deleting one NZB row", [](MenuState& s, MapDefaults&) { s.setRows = 1, s.rowSetType = 10; }, kDeleteSet, 0,
         true, QStringLiteral("Delete NZB...")},
        {"downloading a paused set with items queued",
         [](MenuState& s, MapDefaults&) { s.setPaused = true, s.setQueued = 5; }, kDownload, 0, false},
        {"downloading a running set with items queued", [](MenuState& s, MapDefaults&) { s.setQueued = 5; },
         kDownload, 0, true},
        {"sorting by file type in the downloads list", [](MenuState& s, MapDefaults&) { s.mode = 1, s.viewIndex = 0; },
         kSortBy, 4, true},
        {"sorting by file type in the collections view",
         [](MenuState& s, MapDefaults&) { s.mode = 1, s.viewIndex = 1; }, kSortBy, 4, false},
        {"sorting by name in the collections view", [](MenuState& s, MapDefaults&) { s.mode = 1, s.viewIndex = 1; },
         kSortBy, 3, true},
        {"moving to the top in the gallery", gallery, kMoveToTop, 0, false},
        {"grouping as a collection in the gallery", gallery, kGroupAsCollection, 0, false},
        {"delete in the gallery that allows it",
         [&](MenuState& s, MapDefaults& d) { gallery(s, d), s.galleryAllowsDelete = true; }, kDelete, 0, true},
        {"delete in the gallery that refuses it", gallery, kDelete, 0, false},
        {"moving to the top in the downloads list",
         [](MenuState& s, MapDefaults&) { s.mode = 1, s.hasSelection = true; }, kMoveToTop, 0, true},
        {"a column with the groups view shown",
         [](MenuState& s, MapDefaults& d) {
             // Only the second value of GroupColumns is on, and both values of SubThreadColumns
             // are off. The tick on tag 5001 can thus come only from the group list's switch at
             // index 1, which shows that the visible groups view picks the list.
             s.groupsViewShown = true;
             d.setObjectForKey(QStringLiteral("GroupColumns"), QVariantList{false, true});
             d.setObjectForKey(QStringLiteral("SubThreadColumns"), QVariantList{false, false});
         },
         kColumnChanged, 5001, true, std::nullopt, true},
        // A new profile stores no switches: the list shows its defaults,
        // and the menu ticks what the list shows.
        {"the flag column of a subscription in a new profile", [](MenuState&, MapDefaults&) {}, kColumnChanged, 5001,
         true, std::nullopt, true},
        {"the flag column of the sent articles, never shown",
         [](MenuState& s, MapDefaults& d) {
             // All eight stored switches are on and the item must still be unticked, so for this
             // kind of set the stored value does not decide alone.
             s.setType = 3;
             d.setObjectForKey(QStringLiteral("SentColumns"), QVariantList{true, true, true, true, true, true, true, true});
         },
         kColumnChanged, 5001, true, std::nullopt, false},
        {"going online while offline",
         [](MenuState&, MapDefaults& d) { d.setObjectForKey(QStringLiteral("GlobalOffline"), true); },
         kToggleGoOnlineOffline, 0, true, QStringLiteral("Go Online")},
        {"going offline while online", [](MenuState&, MapDefaults&) {}, kToggleGoOnlineOffline, 0, true,
         QStringLiteral("Go Offline")},
        {"the view title in files mode", [](MenuState& s, MapDefaults&) { s.mode = 1, s.viewIndex = 1; },
         kViewAsCollectionsOrFiles, 0, true, QStringLiteral("As Collections"), true},
        {"wrap text follows its setting",
         [](MenuState&, MapDefaults& d) { d.setObjectForKey(QStringLiteral("WrapText"), true); }, kWrapText, 0, true,
         std::nullopt, true},
        {"sending with an empty outbox", [](MenuState& s, MapDefaults&) { s.outboxCount = 0; }, kPostQueuedArticles, 0,
         false},
        {"printing", [](MenuState&, MapDefaults&) {}, kPrint, 0, false},
        {"post-processing a RAR header with tag 2",
         [](MenuState& s, MapDefaults&) {
             // Together with the next case this fixes the tag's part in the decision: with the
             // same header, tag 2 is enabled and tag 3 is not.
             s.mode = 1, s.hasSelection = true;
             s.filesFirstHeader = MenuHeaderFacts{3, false, true, false, false};
         },
         kPostProcess, 2, true},
        {"post-processing a RAR header with tag 3",
         [](MenuState& s, MapDefaults&) {
             s.mode = 1, s.hasSelection = true;
             s.filesFirstHeader = MenuHeaderFacts{3, false, true, false, false};
         },
         kPostProcess, 3, false},
        {"PAR2 check of a collection through its index",
         [](MenuState& s, MapDefaults&) {
             // In the collections view the decision rests on the first collection's facts, so the
             // header facts sit inside the collection here and not in filesFirstHeader.
             s.mode = 1, s.viewIndex = 1, s.hasSelection = true;
             s.firstCollection = MenuCollectionFacts{3, MenuHeaderFacts{3, true, false, false, false}, {}, 0, 0};
         },
         kPostProcess, 1, true},
    };
    MenuProbe probe(*browser.menuBar());
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // State and defaults are reset before each setup, so no case depends on the one before it.
        targets.state = shownSubscription();
        // Assigns into the existing object, because the commands hold a reference to it.
        defaults = MapDefaults();
        c.setup(targets.state, defaults);
        // The item is looked up after the setup, so its title, check mark and enabled flag reflect
        // this case.
        const shelltest::ProbedItem item = probe.item(c.selector, c.tag);
        // An item that is missing would also read as disabled, so the cases that expect "disabled"
        // need this check to mean anything.
        ASSERT_TRUE(item.found);
        EXPECT_EQ(item.enabled, c.enabled);
        if (c.title) {
            EXPECT_EQ(item.title, *c.title);
        }
        if (c.checked) {
            EXPECT_EQ(item.checked, *c.checked);
        }
    }
}

TEST_F(MenuCommandsTest, ComposerAndArticleFocusComeFromTheKeyWindowsChain)
{
    using namespace sel;
    activate(browser);
    // The browser has a selection throughout. Commands disabled while the composer is active are
    // therefore disabled because of the focus and not for want of a selection.
    targets.state.hasSelection = true;

    // A composer: its editing view sits inside an article view.
    QWidget composer;
    auto* article = new QWidget(&composer);
    // The editor lies inside the article view, so the chain from the focus passes both roles; the
    // inner one must win.
    auto* message = new QLineEdit(article);
    (new QVBoxLayout(&composer))->addWidget(article);
    // The article responder answers nothing and the editor answers only pasting as a quotation, so
    // neither can enable an item by accepting everything.
    ViewResponder articleResponder{{}}, messageResponder{{std::string(kPasteAsQuotation)}};
    ActionRouter::registerResponder(article, &articleResponder, ResponderRole::ArticleView);
    ActionRouter::registerResponder(message, &messageResponder, ResponderRole::MessageView);
    activate(composer);
    message->setFocus();

    MenuProbe probe(*browser.menuBar());
    // An archive as the copy menu lists it.
    ActionRouter::setAction(probe.menuNamed(QStringLiteral("copyToMenu"))->addAction(QStringLiteral("Keep")), kCopyTo,
                            31);
    // Checked on its own, as a missing item would make the next check pass for the wrong reason.
    ASSERT_TRUE(probe.item(kCopyTo, 31).found);
    EXPECT_FALSE(probe.item(kCopyTo, 31).enabled) << "the composer has the focus";
    EXPECT_TRUE(probe.item(kPasteAsQuotation).enabled);
    EXPECT_FALSE(probe.item(kReply).enabled) << "composer focus is not article focus";

    // The same window with the article view focused: article focus.
    message->clearFocus();
    // The widget has to accept focus before setFocus() can have an effect.
    article->setFocusPolicy(Qt::StrongFocus);
    article->setFocus();
    EXPECT_TRUE(probe.item(kReply).enabled);
    // Pasting as a quotation needs the focus in the message view itself; the article view around
    // it is not enough.
    EXPECT_FALSE(probe.item(kPasteAsQuotation).enabled);

    // Back to the browser: its selection counts again.
    activate(browser);
    // The selection was never changed, so the item comes back only because the browser is the key
    // window again.
    EXPECT_TRUE(probe.item(kCopyTo, 31).enabled);
    EXPECT_FALSE(probe.item(kPasteAsQuotation).enabled);
}

// The reader's commands from the browser's lists (focus outside the
// article view) reach the shown article view, and only it.
class MenuReaderRecorder : public RecordingResponder, public MenuValidating {
public:
    using RecordingResponder::RecordingResponder;
    // Refuses one command, scrolling past quoted text with tag 0, and allows the rest. A disabled
    // item then shows that the article view's own validation was asked.
    MenuValidation validateMenuEntry(std::string_view selector, int tag) override
    {
        return MenuValidation{selector != sel::kScrollPastQuotedText || tag != 0, std::nullopt, std::nullopt};
    }
};

TEST_F(MenuCommandsTest, ReaderCommandsFromTheListsReachTheShownArticleView)
{
    using namespace sel;
    MenuProbe probe(*browser.menuBar());
    // A line edit plays the browser's lists: it can hold the focus and lies outside the article
    // view.
    auto* lists = new QLineEdit;
    auto* articleView = new QWidget;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(lists);
    layout->addWidget(articleView);
    browser.setCentralWidget(content);
    activate(browser);
    // The focus stays here through the test, so commands reach the article view because it is
    // shown and not because it is focused.
    lists->setFocus();

    // No article view: the reader's items are disabled and do nothing.
    for (std::string_view selector : {kMakeTextLarger, kScrollPastQuotedText, kCollapseWhitespace, kPrint})
        EXPECT_FALSE(probe.item(selector).enabled) << selector;
    EXPECT_FALSE(probe.item(kPerformFindPanelAction, 2).enabled);

    MenuReaderRecorder reader("reader", targets.log);
    // Registration alone changes the result: the same items were disabled a moment ago with the
    // same focus and state.
    ActionRouter::registerResponder(articleView, &reader, ResponderRole::ArticleView);
    EXPECT_TRUE(probe.item(kMakeTextSmaller).enabled);
    EXPECT_TRUE(probe.item(kPerformFindPanelAction, 7).enabled);
    EXPECT_FALSE(probe.item(kScrollPastQuotedText).enabled) << "the reader decides";
    EXPECT_FALSE(probe.item(kPrint).enabled) << "printing only from the focused reader or list";
    for (auto [selector, tag] : {std::pair{kMakeTextLarger, 0}, {kPerformFindPanelAction, 3}, {kSaveAs, 0}}) {
        targets.log.clear();
        // Goes through the router with the menu's own action, so the test covers the way from item
        // to receiver.
        EXPECT_TRUE(router.perform(probe.find(selector, tag), &browser));
        // The log must hold exactly this line; a command that also reached the browser would add
        // another.
        EXPECT_EQ(targets.log, std::vector<std::string>{"reader:" + std::string(selector) + "#" + std::to_string(tag)});
    }
    // The find shortcuts reach the shown article view too.
    struct FindKey {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        int tag;
    };
    for (const FindKey& find : {FindKey{Qt::ControlModifier, Qt::Key_F, 1}, FindKey{Qt::ControlModifier, Qt::Key_G, 2},
                                FindKey{Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_G, 3}}) {
        targets.log.clear();
        // The key is pressed in the list, so the shortcut has to be found through the window's
        // menu and carry its tag to the reader.
        QTest::keyClick(lists, find.key, find.modifiers);
        EXPECT_EQ(targets.log, std::vector<std::string>{"reader:performFindPanelAction:#" + std::to_string(find.tag)});
    }

    // A hidden article view is not shown: nothing reaches it.
    articleView->hide();
    targets.log.clear();
    EXPECT_FALSE(probe.item(kCollapseWhitespace).enabled);
    // Calls the command directly, past the disabled menu item, so the routing itself must also
    // skip a hidden view.
    commands.perform(std::string(kCollapseWhitespace), kit::Sender::menuItem(0));
    EXPECT_TRUE(targets.log.empty());
    // The reader is a local and goes away before the widget, which belongs to the browser, so its
    // registration is removed here.
    ActionRouter::registerResponder(articleView, nullptr);
}

TEST_F(MenuCommandsTest, ADisabledItemsShortcutDoesNotFireAndAnEnabledOneDoes)
{
    using namespace sel;
    activate(browser);
    // No state is set for printing: its item is disabled in this fixture whatever the browser
    // shows.
    targets.state.outboxCount = 0;
    QTest::keyClick(&browser, Qt::Key_P, Qt::ControlModifier);  // Print: never enabled
    EXPECT_TRUE(targets.log.empty());
    QTest::keyClick(&browser, Qt::Key_N, Qt::ControlModifier);  // New Post
    EXPECT_EQ(targets.log, std::vector<std::string>{"engine:newPost"});

    // An item becomes enabled once its state allows it.
    targets.log.clear();
    targets.state.setQueued = 3;
    // Items are queued, but the set is paused, so the shortcut must do nothing. Clearing the pause
    // is the only change before the second press.
    targets.state.setPaused = true;
    QTest::keyClick(&browser, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(targets.log.empty()) << "download: on a paused set";
    targets.state.setPaused = false;
    // The menu is not opened or rebuilt in between, so validation has to happen when the key
    // arrives.
    QTest::keyClick(&browser, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(targets.log, std::vector<std::string>{"browser:download:#0"});
}

TEST_F(MenuCommandsTest, EveryMenuSelectorHasAnImplementer)
{
    // Takes the selectors from the menu's own list, so an item added there without an implementer
    // fails here by name.
    for (std::string_view selector : MainMenuSelectors())
        EXPECT_TRUE(commands.respondsTo(std::string(selector))) << selector;
}

TEST_F(MenuCommandsTest, EachCommandReachesItsReceiver)
{
    using namespace sel;
    // A command, the tag its menu item carries, and the complete log expected from it, in order.
    struct Route {
        std::string_view selector;
        int tag;
        std::vector<std::string> expected;
    };
    // The tag of the menu item is often not the one sent on. Sort tag 4 reaches the header list as
    // 13 and tag 1 as 5; post-processing tags 2, 3, 4 and 5 reach the browser as 1, 2, 3 and 5,
    // while tag 1 becomes a separate selector.
    const std::vector<Route> routes = {
        {kDelete, 0, {"browser:deleteSelection:#0"}},
        {kDeleteSelections, 0, {"browser:deleteSelection:#0"}},
        {kQueue, 0, {"browser:queueSelection:#0"}},
        {kUnQueue, 0, {"browser:unqueueSelection:#0"}},
        {kDownloadOtherType, 0, {"browser:openFiletypeSheet:#0"}},
        {kCopyTo, 12, {"browser:copyTo:#12"}},
        {kPostProcess, 1, {"browser:par2Check#0"}},
        {kPostProcess, 2, {"browser:doProcess:#1"}},
        {kPostProcess, 3, {"browser:doProcess:#2"}},
        {kPostProcess, 4, {"browser:doProcess:#3"}},
        {kPostProcess, 5, {"browser:doProcess:#5"}},
        {kPostProcess, 0, {}},
        {kSortBy, 4, {"headers:sortBy:saveSelections:#13"}},
        {kSortBy, 1, {"headers:sortBy:saveSelections:#5"}},
        {kMoveToTop, 0, {"headers:moveRow:#1"}},
        {kMoveToBottom, 0, {"headers:moveRow:#0"}},
        {kViewAsCollectionsOrFiles, 0, {"browser:viewCollections:#0", "browser:updateViewControlForView:#1"}},
        {kViewInFileMode, 0, {"browser:viewInFileMode:#0", "browser:updateModeControlForMode:#1"}},
        {kRenameSet, 0, {"setPane:renameSelectedSet:#0"}},
        {kClearFinishedDownloads, 0, {"setPane:deleteFinishedNZBs#0"}},
        {kNewFolder, 0, {"loadBrowser", "setPane:newFolder:#0"}},
        {kNewPost, 0, {"engine:newPost"}},
        {kPostQueuedArticles, 0, {"engine:postQueuedArticles"}},
        {kPauseAll, 0, {"network:pauseAll", "browser:updateToolbarStatus#0"}},
        {kResumeAll, 0,
         {"network:resumeAll", "browser:establishProgress#0", "browser:updateToolbarStatus#0",
          "setPane:refreshDownloadsView#0"}},
        {kPauseSet, 0, {"setPane:pauseSelections#0", "browser:updateToolbarStatus#0", "badge:refresh"}},
        {kResumeSet, 0,
         {"folders:willAccess", "setPane:resumeSelections#0", "browser:updateToolbarStatus#0",
          "setPane:refreshDownloadsView#0", "badge:refresh"}},
        {kShowDrafts, 0, {"setPane:showDrafts#0"}},
        {kShowErrors, 0, {"window:1"}},
        {kShowErrorsWindow, 0, {"window:1+front"}},
        {kShowFeedbackWindow, 0, {"window:4+front"}},
        {kShowSupportWindow, 0, {"window:5+front"}},
        {kShowPrefWindow, 0, {"window:0+front"}},
        {kOpenDownloadsFolder, 0, {"window:7+front"}},
        {kEditSnippets, 0, {"window:0+front", "after 500 ms:", "prefsPane:0#0"}},
        {kSnippetFromClipboard, 0, {"snippetFromClipboard"}},
        {kOpenShowSheet, 0, {"openShowSheet"}},
        {kUpdateAutoOpen, 0, {"watchFolder:update"}},
        {kCloseAll, 0, {"closeAll"}},
        {kColumnChanged, 5003, {"browser:columnChanged:#5003"}},
        {kShowBrowserWindow, 0, {"loadBrowser"}},
        {kHideDownloadActivity, 0, {"setPane:toggleDownloadsView:#0"}},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(std::string(route.selector) + " tag " + std::to_string(route.tag));
        // The log is cleared for each route, so every comparison covers one command only.
        targets.log.clear();
        EXPECT_TRUE(commands.perform(std::string(route.selector), kit::Sender::menuItem(route.tag)));
        // Compares the whole list: a missing, additional or reordered step fails, as with resuming
        // a set, where folder access comes before the resume.
        EXPECT_EQ(targets.log, route.expected);
    }
    // Checked once for all routes. It also covers post-processing with tag 0, which must do
    // nothing without being reported as an error.
    EXPECT_TRUE(errors.empty());
}

TEST_F(MenuCommandsTest, AnUnknownSortOrProcessTagIsAProgrammingErrorAndDoesNothingElse)
{
    // The values lie just outside the tags in use. Tag 0 is an error for sorting, although
    // post-processing accepts it silently.
    for (const auto& [selector, tag] : {std::pair{sel::kSortBy, 6}, std::pair{sel::kSortBy, 0},
                                        std::pair{sel::kPostProcess, 6}, std::pair{sel::kPostProcess, -1}}) {
        targets.log.clear();
        errors.clear();
        commands.perform(std::string(selector), kit::Sender::menuItem(tag));
        EXPECT_TRUE(targets.log.empty());
        // Both commands report the same text, with the sort command's name in it, followed by the
        // tag.
        EXPECT_EQ(errors, std::vector<std::string>{"app/Controller: Unknown sort in Controller sortBy: " +
                                                   std::to_string(tag)});
    }
}

TEST_F(MenuCommandsTest, HeaderAndWrapCommandsPostOnlyOnAChange)
{
    using namespace sel;
    // Starts from the value that the first command would set, so that command changes nothing and
    // must not post.
    defaults.setObjectForKey(QStringLiteral("HeadersShown"), 1);
    commands.perform(std::string(kDisplayNoHeaders), kit::Sender::menuItem(0));
    EXPECT_TRUE(targets.log.empty());
    commands.perform(std::string(kDisplayAllHeaders), kit::Sender::menuItem(0));
    EXPECT_EQ(targets.log, std::vector<std::string>{"post:ShownHeadersChanged"});
    // The stored value moves from 1 to 2 along with the single notification.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("HeadersShown")).toInt(), 2);

    targets.log.clear();
    // The setting is absent at first and counts as off, so the first call turns it on and the
    // second off. Each is a change and each posts.
    commands.perform(std::string(kWrapText), kit::Sender::menuItem(0));
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("WrapText")).toBool());
    commands.perform(std::string(kWrapText), kit::Sender::menuItem(0));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("WrapText")).toBool());
    EXPECT_EQ(targets.log, (std::vector<std::string>{"post:WrapTextChanged", "post:WrapTextChanged"}));
}

TEST_F(MenuCommandsTest, SearchAndNewsgroupsBringTheBrowserForwardOnlyWhenItHoldsTheView)
{
    using namespace sel;
    // The sender decides: without one the search only shows in the pane, while the menu item for a
    // new search also loads the browser first.
    commands.perform(std::string(kShowSearch), kit::Sender::none());
    EXPECT_EQ(targets.log, std::vector<std::string>{"setPane:showSearch#0"}) << "the browser stays where it is";

    // File > New Search... brings the browser forward with its search.
    targets.log.clear();
    commands.perform(std::string(kNewSearch), kit::Sender::menuItem(0));
    EXPECT_EQ(targets.log, (std::vector<std::string>{"loadBrowser", "setPane:showSearch#0"}));

    targets.log.clear();
    commands.perform(std::string(kShowNewsgroups), kit::Sender::none());
    EXPECT_EQ(targets.log, (std::vector<std::string>{"loadBrowser", "setPane:showGroups#0"}));

    targets.log.clear();
    // With a separate window set, the newsgroups are not shown in the browser, so it is not
    // brought forward.
    defaults.setObjectForKey(QStringLiteral("GroupsSeparateWindow"), true);
    commands.perform(std::string(kShowNewsgroups), kit::Sender::none());
    EXPECT_EQ(targets.log, std::vector<std::string>{"setPane:showGroups#0"});
}

TEST_F(MenuCommandsTest, CopyAndPasteGoToTheKeyWindowsFocusWidget)
{
    QWidget window;
    auto* source = new QLineEdit(QStringLiteral("copied text"), &window);
    auto* target = new QLineEdit(&window);
    // Moves the second field below the first so that they do not overlap.
    target->move(0, 40);
    activate(window);
    source->setFocus();
    source->selectAll();
    // No widget is passed along; the command finds its target by the focus at the moment it runs,
    // so the focus is moved before each half of the copy.
    commands.perform(std::string(sel::kCustomcopy), kit::Sender::menuItem(0));
    target->setFocus();
    commands.perform(std::string(sel::kCustompaste), kit::Sender::menuItem(0));
    EXPECT_EQ(target->text(), QStringLiteral("copied text"));

    // Undo, Redo, Select All and Cut act on the focus widget too.
    commands.perform(std::string(sel::kUndo), kit::Sender::menuItem(0));
    // The paste was the field's only edit, so one undo empties it and one redo brings it back.
    EXPECT_EQ(target->text(), QString());
    commands.perform(std::string(sel::kRedo), kit::Sender::menuItem(0));
    EXPECT_EQ(target->text(), QStringLiteral("copied text"));
    // Cut works on the selection, so the text has to be selected first.
    commands.perform(std::string(sel::kSelectAll), kit::Sender::menuItem(0));
    EXPECT_EQ(target->selectedText(), QStringLiteral("copied text"));
    commands.perform(std::string(sel::kCut), kit::Sender::menuItem(0));
    EXPECT_EQ(target->text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied text"));

    // A focus widget without the slot is left alone.
    auto* label = new QLabel(QStringLiteral("label"), &window);
    // A label takes no focus by default. With the focus it is a target without an undo slot, and
    // the command must pass over it quietly.
    label->setFocusPolicy(Qt::StrongFocus);
    label->setFocus();
    commands.perform(std::string(sel::kUndo), kit::Sender::menuItem(0));
    EXPECT_EQ(label->text(), QStringLiteral("label"));
}

TEST_F(MenuCommandsTest, TheEditMenuOffersUndoCutAndSelectAllWithTheirShortcuts)
{
    QMenuBar bar;
    // Builds a second bar on the same router, apart from the browser's, to look at its actions
    // directly.
    BuildMainMenuBar(&bar, router);
    struct Row {
        const char* title;
        const char* keys;
    } const kRows[] = {{"Undo", "Ctrl+Z"}, {"Redo", "Ctrl+Shift+Z"}, {"Cut", "Ctrl+X"}, {"Select All", "Ctrl+A"}};
    for (const Row& row : kRows) {
        QAction* found = nullptr;
        // Searches through all submenus, as the actions are not direct children of the bar. Titles
        // must match exactly.
        for (QAction* action : bar.findChildren<QAction*>())
            if (action->text() == QLatin1String(row.title))
                found = action;
        ASSERT_NE(found, nullptr) << row.title;
        EXPECT_EQ(found->shortcut(), QKeySequence(QString::fromLatin1(row.keys))) << row.title;
    }
}

TEST_F(MenuCommandsTest, GoingOfflineStopsAllAndGoingOnlineRestartsTheUpdates)
{
    // The setting is absent and counts as online, so the first toggle goes offline and stops the
    // network; the second goes online and starts the schedules. Each direction does only its own
    // step.
    commands.perform(std::string(sel::kToggleGoOnlineOffline), kit::Sender::none());
    commands.perform(std::string(sel::kToggleGoOnlineOffline), kit::Sender::none());
    EXPECT_EQ(targets.log, (std::vector<std::string>{"network:stopAll", "schedules:scheduleAllNow"}));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("GlobalOffline")).toBool());
}

TEST_F(MenuCommandsTest, TheSnippetsIdentitiesAndServersPanesOpenWhenAsked)
{
    // The clipboard yields nothing here, so the command stops after asking and opens no
    // preferences.
    commands.perform(std::string(sel::kSnippetFromClipboard), kit::Sender::none());
    EXPECT_EQ(targets.log, std::vector<std::string>{"snippetFromClipboard"});
    targets.log.clear();
    // The number returned for the snippet becomes the pane's argument, which is how the pane
    // learns what to show: 42 gives "prefsPane:0#42".
    targets.clipboardSnippet = 42;
    commands.perform(std::string(sel::kSnippetFromClipboard), kit::Sender::none());
    EXPECT_EQ(targets.log, (std::vector<std::string>{"snippetFromClipboard", "window:0+front", "prefsPane:0#42"}));

    targets.log.clear();
    // The flag is passed on as the pane's argument, so true appears as "#1"; the servers pane gets
    // 0.
    commands.showAliasPrefs(true);
    commands.showServerPrefs();
    EXPECT_EQ(targets.log,
              (std::vector<std::string>{"window:0+front", "prefsPane:1#1", "window:0+front", "prefsPane:2#0"}));

    // The servers pane comes up by itself only without a usable account.
    targets.log.clear();
    commands.showPrefsIfNecessary();
    EXPECT_TRUE(targets.log.empty());
    // Without a usable account the server lookup comes first and the pane opens after it.
    targets.usableAccount = false;
    commands.showPrefsIfNecessary();
    EXPECT_EQ(targets.log,
              (std::vector<std::string>{"accounts:lookupNewsServer", "window:0+front", "prefsPane:2#0"}));
}

TEST_F(MenuCommandsTest, GroupListChangesReachTheNewsgroupsViewWhereItIs)
{
    // Where the newsgroups view may be: the setting, whether the window exists, and whether the
    // browser shows the groups.
    struct Case {
        const char* name;
        bool separateWindow;
        bool hasWindow;
        bool groupsViewShown;
        std::vector<std::string> expected;
    };
    // The same three changes reach the separate window and the header list under different
    // selectors, so the log shows which of them was told.
    const std::vector<std::string> window = {"groupsWindow:accountGoingAway:#0",
                                             "groupsWindow:allGroupsClearedForAccount:#0",
                                             "groupsWindow:newGroupsClearedForList:#0"};
    const std::vector<std::string> pane = {"headers:allGroupsWillClear:#0", "headers:allGroupsCleared:#0",
                                           "headers:newGroupsCleared:#0"};
    // Each change goes to the window first and then to the list before the next change is sent, so
    // the two lists are interleaved and not joined end to end.
    std::vector<std::string> both;
    for (std::size_t i = 0; i < window.size(); ++i) {
        both.push_back(window[i]);
        both.push_back(pane[i]);
    }
    // The expected receivers follow from the window existing and the groups being shown. The
    // setting does not decide: in the third case it is on, yet the browser's list is told.
    const std::vector<Case> cases = {
        {"the separate window", true, true, false, window},
        {"the separate window not made yet", true, false, false, {}},
        {"kept apart while the browser still shows the groups", true, false, true, pane},
        {"the browser showing the groups", false, false, true, pane},
        {"the browser showing a set", false, false, false, {}},
        {"the window open and the browser showing the groups", false, true, true, both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        targets.log.clear();
        defaults.setObjectForKey(QStringLiteral("GroupsSeparateWindow"), c.separateWindow);
        targets.hasGroupsWindow = c.hasWindow;
        targets.state.groupsViewShown = c.groupsViewShown;
        // Called in the order in which the expected lists are written; the comparison depends on
        // it.
        commands.allGroupsWillClearForAccount(nullptr);
        commands.allGroupsClearedForAccount(nullptr);
        commands.newGroupsCleared(nullptr);
        EXPECT_EQ(targets.log, c.expected);
    }
}

TEST_F(MenuCommandsTest, OpenNZBIsDisabledWhileTheBrowserShowsASheet)
{
    MenuProbe probe(*browser.menuBar());
    // Confirms that the item is enabled without a sheet, so the sheet is the only cause of the
    // later change.
    EXPECT_TRUE(probe.item(sel::kOpenShowSheet).enabled);
    targets.state.hasSheet = true;
    EXPECT_FALSE(probe.item(sel::kOpenShowSheet).enabled);
}

TEST_F(MenuCommandsTest, TheBrowserWindowShowsTheDefaultSetWhenItShowsNone)
{
    // With a set already shown the same command logs only "loadBrowser"; the default set is chosen
    // just when there is none, and after loading.
    targets.state.hasSet = false;
    commands.perform(std::string(sel::kShowBrowserWindow), kit::Sender::none());
    EXPECT_EQ(targets.log, (std::vector<std::string>{"loadBrowser", "setPane:selectDefaultSet"}));
}

}  // namespace
}  // namespace varn::ui
