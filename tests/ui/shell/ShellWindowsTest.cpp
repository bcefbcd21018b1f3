// The program's window openers: each menu command's window comes up (once
// where there is one of it), the downloads folder opens in the file
// manager, the separate search window; and the menu state read from the
// browser window, the shown set, the panes and the engine.
#include "sets/CMessageSet.h"
#include "sets/SetsFixture.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/WindowController.h"
#include "ui/prefs/PrefsController.h"
#include "ui/shell/MenuStateProvider.h"
#include "ui/shell/SearchWindowController.h"
#include "ui/shell/ShellWindows.h"
#include "ui/base/Workspace.h"
#include "ShellTestSupport.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varn::ui {
namespace {

using Window = ShellCommandTargets::Window;

// Lets the feedback windows open without a real machine or mail behind them: the version strings
// are fixed, the recipient is empty, the program facts are absent, and send() drops what it is
// given.
class SilentFeedbackServices : public FeedbackServices {
public:
    std::string recipient(bool) override { return {}; }
    std::optional<FeedbackProgramFacts> programFacts() override { return std::nullopt; }
    std::string systemVersion() override { return "Linux"; }
    std::string programVersion() override { return "1.0"; }
    void send(const std::string&, const std::string&, const std::string&, bool, void*) override {}
};

// The visible top-level windows with the object name.
std::vector<QWidget*> visibleNamed(const char* name)
{
    // Visibility is checked as well as the name because a closed window stays in topLevelWidgets()
    // until its deferred deletion has run. Without that check a window closed by one case could be
    // counted in the next.
    std::vector<QWidget*> found;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == QLatin1String(name))
            found.push_back(window);
    return found;
}

// Gives each test its own ShellWindows on top of recording or silent collaborators. The destructor
// clears the screen before the members go, so no window outlives the defaults or feedback services
// it was opened with.
class ShellWindowsTest : public ::testing::Test {
protected:
    ShellWindowsTest()
    {
        // The reset is a static call, so it reaches beyond this fixture: without it, feedback
        // windows opened by an earlier test could influence where the next ones are placed.
        FeedbackWindowController::resetCascadePoint();
        windows.setSearchViewMaker([]() -> QWidget* { return nullptr; });  // no web engine here
    }
    ~ShellWindowsTest() override
    {
        // topLevelWidgets() returns its list by value, so closing windows inside the loop does not
        // disturb the iteration.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                window->close();
        // Windows that delete themselves on close only post that deletion, and processEvents()
        // does not carry out deferred deletions. They are sent here explicitly, while the members
        // below still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // No window of this test stays the active one for the next test.
        QApplication::processEvents();
    }

    // Declaration order matters: windows is built from defaults and feedback, so it has to come
    // after them, and it is then destroyed before them.
    shelltest::MapDefaults defaults;
    SilentFeedbackServices feedback;
    shelltest::RecordingWorkspace workspace;
    ShellWindows windows{defaults, &feedback};
};

// Opens each kind of window twice and counts what is visible. Windows that exist once must still
// number one after the second opening, while the two feedback kinds add a form each time.
TEST_F(ShellWindowsTest, EachOpenerBringsUpItsWindow)
{
    struct Case {
        Window window;
        const char* objectName;
        std::size_t afterTwice;  // how many show after opening twice
        // Run on the single window present after the first opening; an empty function means the
        // case has nothing more to check.
        std::function<void(QWidget*)> check;
    };
    const std::vector<Case> cases = {
        {Window::Errors, "Errors", 1, {}},
        {Window::About, "AboutWindow", 1,
         [](QWidget* about) {
             // The frame's position is only settled once the window system has shown the window,
             // so the centre is not measured before that.
             ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
             const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
             // The two centres are integer points, so rounding can shift them slightly; a combined
             // distance of 2 allows one pixel on each axis.
             EXPECT_LE((about->frameGeometry().center() - centre).manhattanLength(), 2);
         }},
        {Window::Feedback, "Feedback", 2,
         [](QWidget* form) { EXPECT_EQ(form->windowTitle(), QStringLiteral("Product Feedback Submission")); }},
        {Window::Support, "Feedback", 2,
         [](QWidget* form) { EXPECT_EQ(form->windowTitle(), QStringLiteral("Technical Support Submission")); }},
        {Window::Preferences, "Preferences", 1, {}},
        {Window::Activity, "Activity", 1, {}},
        {Window::Snippets, "Preferences", 1,
         [this](QWidget*) {
             // Snippets comes up in the same Preferences window as the plain preferences command,
             // so the object name cannot tell them apart. The current pane does.
             EXPECT_EQ(windows.preferences().currentPane(), prefs::PrefsPane::kSnippets);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectName);
        windows.open(c.window, false);
        const std::vector<QWidget*> shown = visibleNamed(c.objectName);
        ASSERT_EQ(shown.size(), 1U);
        if (c.check)
            c.check(shown.front());
        // The second opening passes the other value of the flag, so both values are exercised for
        // every kind of window.
        windows.open(c.window, true);
        EXPECT_EQ(visibleNamed(c.objectName).size(), c.afterTwice);
        for (QWidget* window : visibleNamed(c.objectName))
            window->close();
        // Feedback and Support share the object name "Feedback". Unless the two forms of one case
        // are gone before the next begins, the next would not find exactly one window after its
        // first opening.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // None of the commands above may reach the file manager; the recording workspace would have
    // kept the folder.
    EXPECT_TRUE(workspace.folders.empty());
}

TEST_F(ShellWindowsTest, TheDownloadsFolderOpensInTheFileManagerOrSaysWhyNot)
{
    test::ScriptedAlerts alerts;
    // Answers each alert at once, so opening the folder does not wait for somebody to press a
    // button.
    alerts.answerEvery(ui::kit::kAlertFirstButtonReturn);
    const std::filesystem::path downloads = test::TestHome() / "Downloads";
    std::filesystem::create_directories(downloads);
    const QString existing = QString::fromStdString(downloads.string());
    struct Case {
        QString folder;
        bool fileManager;
        // True when the workspace is asked to open the folder, whether or not that succeeds. In
        // the last row the file manager is missing: the request is still recorded and an alert
        // follows. That row has to stay last, because the check after the loop reads the latest
        // alert.
        bool opened;
        const char* said;   // the alert's message, none when it opened
    } const kCases[] = {
        {QString(), true, false, "No downloads folder is chosen yet."},
        {QStringLiteral("/nonexistent/Downloads"), true, false, "The downloads folder does not exist."},
        {existing, true, true, nullptr},
        {existing, false, true, "The downloads folder could not be opened."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.folder.toStdString());
        workspace.folders.clear();
        workspace.foldersOpen = c.fileManager;
        // Alerts add up over the whole loop, so each row compares against the count it started
        // with: unchanged, or exactly one more.
        const std::size_t before = alerts.shown().size();
        // The first row stores a null string under the key; it does not leave the key out.
        defaults.setObjectForKey(QStringLiteral("DownloadFolder"), c.folder);
        windows.open(Window::DownloadsFolder, true);
        EXPECT_EQ(workspace.folders, c.opened ? std::vector<QString>{existing} : std::vector<QString>{});
        if (c.said == nullptr) {
            EXPECT_EQ(alerts.shown().size(), before);
        } else {
            // This has to stop the test on failure, since last() below is only meaningful if this
            // row raised an alert.
            ASSERT_EQ(alerts.shown().size(), before + 1);
            EXPECT_EQ(alerts.last().request.message, c.said);
        }
    }
    // Where the file manager is missing, the alert names the folder.
    EXPECT_NE(alerts.last().request.informative.find(downloads.string()), std::string::npos);
}

TEST_F(ShellWindowsTest, TheSeparateSearchWindowComesAndGoes)
{
    windows.showSearchWindow();
    // The pointer is used again after closing, which works because closing hides this window and
    // does not destroy it.
    SearchWindowController* search = windows.searchWindow();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isVisible());
    EXPECT_EQ(search->searchView()->pos(), QPoint(0, 0));
    // The first showing writes true under this key, as nothing was stored there before.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("CONFIRMEDNZBFOLDER")), QVariant(true));

    // Storing false makes an unwanted second write visible: had showing the window again set the
    // key unconditionally, it would read true at the end.
    defaults.setObjectForKey(QStringLiteral("CONFIRMEDNZBFOLDER"), false);
    windows.closeSearchWindow();
    EXPECT_FALSE(search->isVisible());
    windows.showSearchWindow();
    EXPECT_EQ(windows.searchWindow(), search) << "made once";
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("CONFIRMEDNZBFOLDER")), QVariant(false)) << "set only when missing";
}

// ---------------------------------------------------------------------------
// The menu state

class RecordingEngineFacts : public MenuEngineFacts {
public:
    // Leaves recognisable values behind (type 10, 7 queued) and logs the call with the set's
    // number, so a test can see both that the set was asked about and in which order.
    void fillSetFacts(CMessageSet& set, MenuState& state) override
    {
        asked.push_back("set " + std::to_string(set.GetID()));
        state.hasSet = true;
        state.setType = 10;
        state.setQueued = 7;
    }
    void fillProgramFacts(MenuState& state) override
    {
        asked.push_back("program");
        state.setListCount = 4;
        // The outbox count is an optional, so 0 is a known count and differs from having no value.
        state.outboxCount = 0;
    }
    std::vector<std::string> asked;
};

// A pane whose contribution to the menu state is whatever function the test hands it.
class PaneDouble : public MenuStateProvider {
public:
    explicit PaneDouble(std::function<void(MenuState&)> fill) : fFill(std::move(fill)) {}
    void fillMenuState(MenuState& state) override { fFill(state); }

private:
    std::function<void(MenuState&)> fFill;
};

// Open() has to run first, since the tests take the error set from the opened engine as their real
// set.
class BrowserMenuStateTest : public varn::test::SetsTest {
protected:
    BrowserMenuStateTest() { Open(); }

    RecordingEngineFacts engine;
    kit::WindowController window;
    int mode = 1;
    CMessageSet* shown = nullptr;
    // The three functions read the members at the time of the call. A test can therefore change
    // shown or mode after construction and the next fillMenuState() sees it.
    BrowserMenuState state{{[this] { return &window; }, [this] { return mode; }, [this] { return shown; }},
                           engine};
};

TEST_F(BrowserMenuStateTest, TheBrowserThePanesAndTheEngineEachFillTheirPart)
{
    MenuState hidden;
    state.fillMenuState(hidden);
    EXPECT_FALSE(hidden.visible);
    EXPECT_FALSE(hidden.hasSet) << "no set shown: the set's facts are not asked for";
    EXPECT_EQ(engine.asked, std::vector<std::string>{"program"});
    EXPECT_EQ(hidden.mode, 1);
    EXPECT_EQ(hidden.setListCount, 4);

    // Forgets the first call, so the log checked below holds one pass only.
    engine.asked.clear();
    shown = CErrorSet::sErrorSet.load();
    ASSERT_NE(shown, nullptr);
    PaneDouble lists([](MenuState& s) {
        s.viewIndex = 2;
        s.hasSelection = true;
        s.galleryFirstContent = 3;
    });
    PaneDouble setPane([](MenuState& s) {
        s.setRows = 1;
        // Copies the type the engine is to have written already. Finding 10 in rowSetType later
        // proves that the set's facts are filled in before the panes run; in the other order the
        // pane would copy the initial value.
        s.rowSetType = s.setType;  // the pane sees what came before it
    });
    state.addPane(&lists);
    state.addPane(&setPane);
    window.show();
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    // Activation arrives from the window system asynchronously, and browserKey is expected to be
    // true only for the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    MenuState full;
    state.fillMenuState(full);
    EXPECT_TRUE(full.visible);
    EXPECT_TRUE(full.browserKey);
    EXPECT_FALSE(full.hasSheet);
    // One pass asks for the set first and for the program afterwards, each once.
    EXPECT_EQ(engine.asked, (std::vector<std::string>{"set " + std::to_string(shown->GetID()), "program"}));
    EXPECT_TRUE(full.gallery());
    EXPECT_EQ(full.setQueued, 7);
    EXPECT_EQ(full.rowSetType, 10);
    EXPECT_EQ(full.outboxCount, 0);

    // A sheet on the browser window.
    auto* sheet = new QDialog;
    kit::Sheets::begin(&window, sheet, {});
    MenuState withSheet;
    state.fillMenuState(withSheet);
    EXPECT_TRUE(withSheet.hasSheet);
    sheet->reject();

    // With this pane gone nothing sets hasSelection any more, so a fresh state keeps it false
    // although the other pane is still registered.
    state.removePane(&lists);
    MenuState fewer;
    state.fillMenuState(fewer);
    EXPECT_FALSE(fewer.hasSelection);
}

// Runs the real EngineMenuFacts against the error set of a freshly opened engine, where nothing is
// queued, paused or connected.
TEST_F(BrowserMenuStateTest, TheEnginesFactsOfARealSet)
{
    CMessageSet* set = CErrorSet::sErrorSet.load();
    ASSERT_NE(set, nullptr);
    EngineMenuFacts facts;
    MenuState filled;
    facts.fillSetFacts(*set, filled);
    facts.fillProgramFacts(filled);
    EXPECT_TRUE(filled.hasSet);
    EXPECT_EQ(filled.setType, set->GetSetType());
    EXPECT_FALSE(filled.setPaused);
    EXPECT_EQ(filled.setQueued, 0);
    EXPECT_FALSE(filled.setHasActiveConnection);
    EXPECT_FALSE(filled.networkBusy);
    EXPECT_EQ(filled.setListCount, 0) << "the standard boxes are not sets of the list";
    // Only the presence of a count is required here, not its value.
    ASSERT_TRUE(filled.outboxCount.has_value());
}

}  // namespace
}  // namespace varn::ui
