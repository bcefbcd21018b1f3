// Window controllers: key and main windows, and the saved frame.
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/WindowController.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QRect>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

namespace varn::ui::kit {
namespace {

// Takes windows through activation, closing and showing, and checks their key and main state,
// their saved frame and how frames are fitted into an area. RecordingWindow writes each state
// change, with its name, to a log shared by the windows of a test, so one list gives the order
// within a window and between windows. The log is held by reference and must be declared before
// the windows. MakeKey shows and activates a window and waits until it is active before the state
// is read.
class RecordingWindow final : public WindowController {
public:
    explicit RecordingWindow(std::string name, std::vector<std::string>& log) : fName(std::move(name)), fLog(log)
    {
        resize(300, 200);
    }

protected:
    void windowDidBecomeKey() override { fLog.push_back(fName + " key"); }
    void windowDidResignKey() override { fLog.push_back(fName + " not key"); }
    void windowDidBecomeMain() override { fLog.push_back(fName + " main"); }
    void windowDidResignMain() override { fLog.push_back(fName + " not main"); }

private:
    std::string fName;
    std::vector<std::string>& fLog;
};

// Returns void because ASSERT_TRUE needs it. A failure leaves only this helper; the calling test
// goes on.
void MakeKey(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

TEST(WindowControllerTest, KeyFollowsActivationAndMainTheLastActiveWindowThatCanBeMain)
{
    std::vector<std::string> log;
    RecordingWindow browser("browser", log);
    RecordingWindow article("article", log);
    RecordingWindow panel("panel", log);
    browser.setCanBecomeMain(true);
    article.setCanBecomeMain(true);

    // The panel is never allowed to be main, so it can take key from the browser while the browser
    // stays main.
    MakeKey(&browser);
    EXPECT_TRUE(browser.isKeyWindow());
    EXPECT_TRUE(browser.isMainWindow());
    MakeKey(&panel);
    EXPECT_TRUE(panel.isKeyWindow());
    EXPECT_FALSE(browser.isKeyWindow());
    EXPECT_TRUE(browser.isMainWindow()) << "a panel does not take main";
    MakeKey(&article);
    EXPECT_TRUE(article.isMainWindow());
    EXPECT_FALSE(browser.isMainWindow());
    EXPECT_EQ(WindowController::mainWindowController(), &article);
    article.close();
    // Closing the main window leaves none: the browser is still open and could be main, but is not
    // promoted.
    EXPECT_EQ(WindowController::mainWindowController(), nullptr);

    // Each window's own changes, in order (Qt may activate the new window
    // before it deactivates the old one).
    auto of = [&log](const std::string& name) {
        std::vector<std::string> own;
        // Keeps entries that begin with the name and a blank, and cuts both off: "browser not
        // main" becomes "not main".
        for (const std::string& entry : log)
            if (entry.rfind(name + " ", 0) == 0)
                own.push_back(entry.substr(name.size() + 1));
        return own;
    };
    EXPECT_EQ(of("browser"), (std::vector<std::string>{"key", "main", "not key", "not main"}));
    EXPECT_EQ(of("panel"), (std::vector<std::string>{"key", "not key"}));
    const std::vector<std::string> articleLog = of("article");
    // Guards the two index reads below. Entries after these are not compared, as closing the
    // article may add more.
    ASSERT_GE(articleLog.size(), 2u);
    EXPECT_EQ(articleLog[0], "key");
    EXPECT_EQ(articleLog[1], "main");
    // The old main window resigns before the new one becomes main.
    const auto position = [&log](const char* entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
    // A missing entry gives the log's size. Without "browser not main" the comparison therefore
    // fails, and "article main" is known to be there from the check above.
    EXPECT_LT(position("browser not main"), position("article main"));
}

TEST(WindowControllerTest, CtrlWClosesAPanelButNotAWindowThatCanBeMain)
{
    // The shortcut as typed in a window's field.
    const auto typeCtrlW = [](QMainWindow& window) {
        // The window is the field's parent and deletes it. The key goes to the field, so the
        // shortcut has to work while a child has the focus.
        auto* field = new QLineEdit(&window);
        window.setCentralWidget(field);
        MakeKey(&window);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    };
    std::vector<std::string> log;
    RecordingWindow panel("panel", log);
    typeCtrlW(panel);
    EXPECT_FALSE(panel.isVisible());

    RecordingWindow browser("browser", log);
    browser.setCanBecomeMain(true);
    typeCtrlW(browser);
    EXPECT_TRUE(browser.isVisible());

    // A plain window given the shortcut.
    QMainWindow plain;
    plain.resize(200, 100);
    // A QMainWindow is no WindowController, so it gets the shortcut through this static call.
    WindowController::closeWithShortcut(&plain);
    typeCtrlW(plain);
    EXPECT_FALSE(plain.isVisible());
}

TEST(WindowControllerTest, TheFrameIsSavedUnderItsNameWhenTheWindowCloses)
{
    const QString name = QStringLiteral("TestWindow");
    // A frame left by an earlier run would make the hasSavedFrame() check below fail.
    PlatformUserDefaults().removeObjectForKey(WindowController::frameKey(name));
    {
        // The inner scope destroys this window before the stored value is read, so what is found
        // there comes from the defaults and not from a live window.
        WindowController window;
        window.setFrameAutosaveName(name);
        EXPECT_FALSE(window.hasSavedFrame());
        window.setGeometry(20, 30, 333, 222);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.close();
    }
    EXPECT_EQ(WindowController::frameKey(name), "NSWindow Frame TestWindow");
    const QVariant stored = PlatformUserDefaults().objectForKey(WindowController::frameKey(name));
    // The value starts with x, y, width and height, separated by blanks; only that beginning is
    // compared.
    EXPECT_TRUE(stored.toString().startsWith("20 30 333 222 ")) << stored.toString().toStdString();

    WindowController again;
    again.setFrameAutosaveName(name);
    // Setting the name is enough to restore the frame; this window is never shown.
    EXPECT_TRUE(again.hasSavedFrame());
    EXPECT_EQ(again.geometry(), QRect(20, 30, 333, 222));
    PlatformUserDefaults().removeObjectForKey(WindowController::frameKey(name));
}

TEST(WindowControllerTest, AFrameIsFittedIntoTheAreaByTheLeastMove)
{
    // The area covers x 0 to 1365 and y 30 to 767. A 400 by 300 frame past the right and bottom
    // thus moves to x = 1366 - 400 = 966 and y = 768 - 300 = 468. A side longer than the area is
    // cut to it and starts at the area's edge.
    const QRect area(0, 30, 1366, 738);
    struct Case {
        QRect frame;
        QRect fitted;
    } const kCases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},     // inside: unchanged
        {{100, -50, 400, 300}, {100, 30, 400, 300}},      // above the top
        {{1200, 600, 400, 300}, {966, 468, 400, 300}},    // past right and bottom
        {{-20, 100, 400, 1000}, {0, 30, 400, 738}},       // taller than the area
        {{100, 100, 2000, 300}, {0, 100, 1366, 300}},     // wider than the area
    };
    for (const Case& c : kCases)
        EXPECT_EQ(WindowController::fittedInto(c.frame, area), c.fitted) << c.frame.y() << " " << c.frame.width();
}

TEST(WindowControllerTest, AWindowTallerThanTheScreenIsCentredWithinIt)
{
    WindowController window;
    window.setCentralWidget(new QWidget);
    window.resize(500, test::kTestScreenHeight + 400);
    // Asked for before the window is shown, since it acts on the showing that follows.
    window.centerWhenShown();
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // frameGeometry() includes the window's decorations, so the title bar has to fit as well as
    // the content.
    EXPECT_TRUE(window.availableArea().contains(window.frameGeometry())) << window.frameGeometry().y();
}

}  // namespace
}  // namespace varn::ui::kit
