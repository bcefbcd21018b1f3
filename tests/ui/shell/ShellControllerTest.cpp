// The shell controller's windows: the browser frame on first and later
// launches, the quit question, and quitting when the last window closes.
#include "platform/MainThreadQueue.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Alert.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/Sheets.h"
#include "ui/shell/EngineErrorLog.h"
#include "ui/base/Guarded.h"
#include "ui/base/Selectors.h"
#include "ui/shell/ShellCommands.h"
#include "ui/shell/ShellController.h"
#include "ui/shell/SearchWindowController.h"
#include "ui/shell/ShellWindows.h"
#include "MenuProbe.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace varn::ui {
namespace {

// Drives a real ShellController and looks at its windows, its menus and the quit requests it
// makes; the last test fills missing fonts and colours in a store held in memory. Saved frames
// pass through PlatformUserDefaults, so a test writes this key before the controller shows its
// window, and the fixture clears it before and after. The key is "NSWindow Frame " followed by the
// autosave name, which savedFrame takes without the prefix. Closing the last window and the Quit
// command both end in the callback given to setQuitRequest, which the tests merely count.
const QString kFrameKey = QStringLiteral("NSWindow Frame VarnholtBrowserWindow");

class ShellControllerTest : public ::testing::Test {
protected:
    ShellControllerTest() { PlatformUserDefaults().removeObjectForKey(kFrameKey); }
    ~ShellControllerTest() override
    {
        PlatformUserDefaults().removeObjectForKey(kFrameKey);
        // The quit question leaves the shared queue in its quitting state after "Stop"; it is put
        // back so that the next test starts without it.
        platform::MainThreadQueue::Shared().EndQuitting();
    }
};

TEST_F(ShellControllerTest, AFirstLaunchShowsTheBaseSizePlusFourHundredByTwoHundredCentred)
{
    ShellController controller;
    controller.loadBrowserWindow();
    ASSERT_NE(controller.browserWindow(), nullptr);
    EXPECT_FALSE(controller.browserWindowVisible()) << "made, not shown";
    controller.showBrowserWindow();
    kit::WindowController* window = controller.browserWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(controller.browserWindowVisible());
    // The 400 by 200 come on top only when no frame is stored at all.
    EXPECT_EQ(window->size(), ShellController::kBrowserBaseSize + QSize(400, 200));
    const QRect area = window->screen()->availableGeometry();
    // Within the width of the window system's border, which the offscreen
    // platform places on its own.
    EXPECT_LE((window->frameGeometry().center() - area.center()).manhattanLength(), 4)
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->frameGeometry().width()
        << "x" << window->frameGeometry().height() << " geometry " << window->geometry().x() << ","
        << window->geometry().y() << " area " << area.x() << "," << area.y() << " " << area.width() << "x"
        << area.height();
    test::saveSmokeScreenshot(window, "browser-window-first-launch");

    // Quitting saves the frame under the autosave name.
    window->move(window->pos() + QPoint(7, 9));
    // Moved by 7 and 9 pixels, the window no longer sits where the first launch put it, so the old
    // place would not pass for the saved one.
    controller.saveBrowserState();
    const std::optional<QRect> saved = kit::WindowController::savedFrame("VarnholtBrowserWindow");
    ASSERT_TRUE(saved.has_value());
    // The frame is stored without the window border, hence geometry and not frameGeometry.
    EXPECT_EQ(*saved, window->geometry());
}

TEST_F(ShellControllerTest, ALaterLaunchShowsTheSavedFrame)
{
    const QRect frame(30, 40, 700, 500);
    // The first four numbers are x, y, width and height of the window; the last four describe the
    // screen. The position is used as it stands, measured from the top left.
    PlatformUserDefaults().setObjectForKey(kFrameKey, QStringLiteral("30 40 700 500 0 0 800 600"));
    ShellController controller;
    controller.showBrowserWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.browserWindow()));
    EXPECT_EQ(controller.browserWindow()->geometry(), frame);
    test::saveSmokeScreenshot(controller.browserWindow(), "browser-window-saved-frame");
}

TEST_F(ShellControllerTest, UnreadableOrOffScreenFramesAreHandled)
{
    struct Case {
        const char* text;
        std::optional<QSize> size;   // none: the first-launch size
    };
    // The second text has a width of 0 and is treated like unreadable text. The third keeps its
    // 500 by 300, but its place lies off the screen and the window is centred instead.
    const Case cases[] = {
        {"garbage", std::nullopt},
        {"1 2 0 400", std::nullopt},
        {"50000 50000 500 300 0 0 800 600", QSize(500, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PlatformUserDefaults().setObjectForKey(kFrameKey, QString::fromLatin1(c.text));
        // A new controller for each case, as the stored text has to be in place before the window
        // is made.
        ShellController controller;
        controller.showBrowserWindow();
        kit::WindowController* window = controller.browserWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (c.size) {
            EXPECT_EQ(window->size(), *c.size);
            const QRect area = window->screen()->availableGeometry();
            EXPECT_LE((window->frameGeometry().center() - area.center()).manhattanLength(), 4);
        } else {
            // A present but unreadable frame still counts as saved: the
            // window keeps its built size.
            EXPECT_EQ(window->size(), ShellController::kBrowserBaseSize);
        }
    }
}

TEST_F(ShellControllerTest, TheQuitQuestionIsASheetOnTheKeyBrowserWindowElseModal)
{
    test::ScriptedAlerts alerts;
    ShellController controller;
    std::vector<bool> replies;

    // Browser window not shown: modal; "Cancel" keeps the program.
    alerts.answer(kit::kAlertSecondButtonReturn);
    // The scripted answer is set first, since the question may be answered before this call
    // returns.
    controller.askStopBeforeQuit([&](bool stop) { replies.push_back(stop); });
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_FALSE(alerts.last().sheet);
    EXPECT_EQ(alerts.last().request.buttons, (std::vector<std::string>{"Stop", "Cancel"}));
    EXPECT_EQ(alerts.last().request.style, kit::AlertStyle::kWarning);
    EXPECT_FALSE(platform::MainThreadQueue::Shared().QuittingBegan());

    // Key browser window: a sheet; "Stop" lets the workers go first.
    controller.showBrowserWindow();
    QApplication::setActiveWindow(controller.browserWindow());
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.browserWindow()));
    alerts.answer(kit::kAlertFirstButtonReturn);
    // The check sits inside the callback because the order counts: quitting has to be under way
    // before the reply is given.
    controller.askStopBeforeQuit([&](bool stop) {
        EXPECT_TRUE(platform::MainThreadQueue::Shared().QuittingBegan());
        replies.push_back(stop);
    });
    EXPECT_TRUE(alerts.last().sheet);
    EXPECT_EQ(alerts.last().window, controller.browserWindow());
    // One reply for each question, in order.
    EXPECT_EQ(replies, (std::vector<bool>{false, true}));
}

TEST_F(ShellControllerTest, ClosingTheLastWindowAsksToQuitButClosingAllAtQuitDoesNot)
{
    ShellController controller;
    int requests = 0;
    controller.setQuitRequest([&] { ++requests; });
    controller.showBrowserWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.browserWindow()));
    // Closing all at quit must not ask again, and the suppression must not last: the window is
    // shown once more, and a plain close then counts 1.
    controller.closeAllWindows();
    EXPECT_EQ(requests, 0);
    controller.showBrowserWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.browserWindow()));
    controller.browserWindow()->close();
    EXPECT_EQ(requests, 1);
}

TEST_F(ShellControllerTest, ANumberedAlertShowsAsTheRealAlertDialog)
{
    ShellController controller;
    QString message;
    std::vector<QString> titles;
    // DisplayAlertWithCancel blocks in the dialog's own event loop, so the timer set up beforehand
    // looks at the dialog from within that loop. Return presses the first button, "Setup", which
    // makes the call give true.
    QTimer::singleShot(0, [&] {
        auto* alert = dynamic_cast<kit::Alert*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        message = alert->messageText();
        for (QPushButton* button : alert->buttons())
            titles.push_back(button->text());
        test::saveSmokeScreenshot(alert, "numbered-alert-dialog");
        QTest::keyClick(alert, Qt::Key_Return);
    });
    EXPECT_TRUE(controller.alertPresenter()->DisplayAlertWithCancel(kMissingServerSettingsAlert, kSetupButtonText));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(titles, (std::vector<QString>{"Setup", "Cancel"}));
}

}  // namespace
}  // namespace varn::ui

namespace varn::ui {
namespace {

TEST_F(ShellControllerTest, TheProgramIsActiveWhileQtReportsItActive)
{
    // The notifications' sound rule asks this from any thread.
    ShellController controller;
    // Emitting the signal by hand runs the connected code at once, without depending on the window
    // system's focus.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(controller.applicationActive());
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(controller.applicationActive());
}

TEST(ShellControllerLifetimeTest, TheAlertManagerForgetsThePresenterOfAControllerThatIsGone)
{
    AlertManager& alerts = AlertManager::sharedAlertManager();
    // SetPresenter returns the one it replaces. The call at the end therefore tells what the
    // manager still held after the controller was gone, which must be null and no dangling
    // pointer, and restores the first presenter in the same step.
    AlertPresenter* before = alerts.SetPresenter(nullptr);
    {
        ShellController controller;
        alerts.SetPresenter(controller.alertPresenter());
    }
    EXPECT_EQ(alerts.SetPresenter(before), nullptr);
}

TEST_F(ShellControllerTest, TheBrowsersMenusFollowItsStateAndReachTheShellsWindows)
{
    using namespace sel;
    ShellController controller;
    controller.showBrowserWindow();
    kit::WindowController* browser = controller.browserWindow();
    QApplication::setActiveWindow(browser);
    browser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
    shelltest::MenuProbe probe(*browser->menuBar());
    EXPECT_TRUE(probe.item(kToggleSidebar).enabled) << "the browser is visible";
    EXPECT_FALSE(probe.item(kDownload).enabled) << "no set is shown";

    // The columns menu is filled as it shows: the article list's switches.
    QMenu* columns = probe.menuNamed(QStringLiteral("columnsMenu"));
    ASSERT_NE(columns, nullptr);
    // Emitted by hand, so that the menu need not open on screen.
    emit columns->aboutToShow();
    ASSERT_EQ(columns->actions().size(), 8);
    EXPECT_EQ(columns->actions().front()->text(), QStringLiteral("Author"));

    // Open NZB: a sheet on the browser, and no second one while it shows.
    ASSERT_TRUE(probe.item(kOpenShowSheet).enabled);
    controller.commands().perform(std::string(kOpenShowSheet), kit::Sender::none());
    QDialog* panel = kit::Sheets::attachedSheet(browser);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("openNZBPanel"));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(probe.item(kOpenShowSheet).enabled);
    // Ends the sheet, which frees the command again.
    panel->reject();
    EXPECT_TRUE(probe.item(kOpenShowSheet).enabled);

    // A failure caught anywhere brings up the errors window.
    EXPECT_FALSE(controller.windows().errors().IsLoadedAndVisible());
    // guarded catches the exception, so the test goes on; the window it brings up is also one of
    // those Close All must shut later.
    guarded([] { throw std::runtime_error("a command failed"); });
    EXPECT_TRUE(controller.windows().errors().IsLoadedAndVisible());

    // With the search in a window of its own, Window > Search opens that
    // window (here without its web view).
    controller.windows().setSearchViewMaker([]() -> QWidget* { return nullptr; });
    PlatformUserDefaults().setObjectForKey(QStringLiteral("SearchSeparateWindow"), true);
    controller.commands().perform(std::string(kShowSearch), kit::Sender::none());
    // The fixture clears only the frame key, so this setting is taken back as soon as the command
    // has run.
    PlatformUserDefaults().removeObjectForKey(QStringLiteral("SearchSeparateWindow"));
    ASSERT_NE(controller.windows().searchWindow(), nullptr);
    EXPECT_TRUE(controller.windows().searchWindow()->isVisible());

    // Close All: every window, the browser last, and closing the last
    // window asks to quit; Quit (Ctrl+Q) asks too.
    int quitRequests = 0;
    controller.setQuitRequest([&] { ++quitRequests; });
    const shelltest::ProbedItem quit = probe.item(kTerminate);
    ASSERT_TRUE(quit.found);
    EXPECT_TRUE(quit.enabled);
    EXPECT_EQ(probe.find(kTerminate)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    controller.commands().perform(std::string(kTerminate), kit::Sender::none());
    EXPECT_EQ(quitRequests, 1);
    // Gives Close All one more window to shut besides the errors and search windows.
    controller.commands().perform(std::string(kShowActivityWindow), kit::Sender::none());
    ASSERT_TRUE(controller.activityWindowVisible());
    controller.commands().perform(std::string(kCloseAll), kit::Sender::none());
    // No event loop runs here, so windows marked for later deletion are deleted by hand before the
    // checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(controller.windows().errors().IsLoadedAndVisible());
    EXPECT_FALSE(controller.activityWindowVisible());
    EXPECT_FALSE(browser->isVisible());
    // One request came from Quit and one from closing the last window.
    EXPECT_EQ(quitRequests, 2);
}

}  // namespace
}  // namespace varn::ui

namespace varn::ui {
namespace {

// A fresh profile gets both fonts and the quote colours; stored ones stay.
TEST(FillMissingFontsAndColors, FillsOnlyWhatIsMissing)
{
    MemoryUserDefaults defaults;
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSizeF(17);
    // 17 points and the colour 1, 2, 3 are unlikely defaults, so an overwritten value would show.
    setFontForKey(defaults, chosen, QStringLiteral("ArticleFont"));
    setColorForKey(defaults, QColor(1, 2, 3), QStringLiteral("QuoteColor2"));
    FillMissingFontsAndColors(defaults);
    const std::optional<QFont> list = fontForKey(defaults, QStringLiteral("ArticleListFont"));
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->pointSizeF(), 12);
    EXPECT_EQ(fontForKey(defaults, QStringLiteral("ArticleFont"))->pointSizeF(), 17);
    EXPECT_EQ(colorForKey(defaults, QStringLiteral("QuoteColor2")), QColor(1, 2, 3));
    // Colours 1 and 3 lie on both sides of the stored 2, so one stored colour must not stop the
    // others from being filled.
    for (const char* key : {"QuoteColor1", "QuoteColor3"})
        EXPECT_TRUE(colorForKey(defaults, QString::fromLatin1(key)).has_value()) << key;
}

}  // namespace
}  // namespace varn::ui
