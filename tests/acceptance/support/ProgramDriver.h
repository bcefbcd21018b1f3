// The acceptance suite's hands and eyes: a profile of its own for each
// test, starts of the whole program in this process (as main starts it,
// with the application made once for the test program), and the ways a
// person reaches it: windows and widgets found by object name, menu items
// by their titles (validated as when the menu opens), typing and clicks
// through QTest, alerts read and answered by their buttons.  Waits pump the
// event loop until a condition holds; their cap is a safety net only.
#pragma once

#include <QAction>
#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QAbstractItemView;
class QMenu;
class QMenuBar;

namespace varn {
class SingleInstance;
namespace platform {
class UserDefaultsStore;
}
}  // namespace varn

namespace varn::ui {
class ShellController;
class StartedProgram;
}  // namespace varn::ui

namespace varn::acceptance {

// Pumps events (and waits for them) until done() holds or the safety cap
// passes; answers whether it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds cap = std::chrono::seconds(180));

// Asserts that a condition comes to hold while the program runs.
#define EXPECT_EVENTUALLY(condition) EXPECT_TRUE(::varn::acceptance::waitUntil([&] { return bool(condition); })) \
    << "never came true: " #condition
#define ASSERT_EVENTUALLY(condition) ASSERT_TRUE(::varn::acceptance::waitUntil([&] { return bool(condition); })) \
    << "never came true: " #condition

// Fresh HOME and XDG_* folders, set for the process while it lives, so
// that each test starts with an empty profile of its own.
class Profile {
public:
    Profile();
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    const std::filesystem::path& root() const { return fRoot; }
    std::filesystem::path home() const { return fRoot / "home"; }
    std::filesystem::path config() const { return fRoot / "config"; }
    std::filesystem::path data() const { return fRoot / "data"; }
    std::filesystem::path cache() const { return fRoot / "cache"; }

private:
    std::filesystem::path fRoot;
};

// One start of the program over a profile: made as main makes it (the
// single-instance claim, then the start-up), ended by quit() through the
// program's own quit path.  Each start reads the user defaults afresh from
// the profile's file, as a new process would.
class ProgramRun {
public:
    explicit ProgramRun(const Profile& profile);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    ui::ShellController& controller();

    // The browser window (its QMainWindow) and its menu bar.
    QWidget* browserWindow();
    QMenuBar* menuBar(QWidget* window = nullptr);

    // The menu item "menu" > "item" of the window's menu bar (the browser
    // window's when none), titles without the '&' marks, after the menu's
    // validation ran as when it opens; null when there is none.  An item
    // of a submenu is named by its path: "Mark > As Read".
    QAction* menuItem(const QString& menu, const QString& item, QWidget* window = nullptr);
    // Whether that item is there and enabled now.
    bool menuItemEnabled(const QString& menu, const QString& item, QWidget* window = nullptr);
    // Chooses that item as a person would (it must be there and enabled).
    void chooseMenuItem(const QString& menu, const QString& item, QWidget* window = nullptr);

    // While this start runs, an alert showing a button of that title is
    // answered with it, also inside a modal loop the program runs (as a
    // person answers a question that comes up at any time).
    void answerAlertsWith(const QString& button);

    // Quits through the Quit item of the File menu and waits until the
    // quit order has run, then ends this start.
    void quitWithMenu();
    // Quits by closing every window, as a person closing the last one.
    void quitByClosingWindows();
    // Quits by a gesture of the test's (a key press, a menu item), then
    // waits until the quit order has run and ends this start.
    void quitBy(const std::function<void()>& gesture);
    bool ended() const { return fEnded; }

private:
    void end();

    std::unique_ptr<platform::UserDefaultsStore> fDefaults;
    std::unique_ptr<SingleInstance> fInstance;
    std::unique_ptr<ui::StartedProgram> fProgram;
    std::unique_ptr<QTimer> fAnswerer;
    QStringList fAnswers;
    bool fEnded = false;
};

// Top-level windows shown now, and the first shown one with that object
// name (or whose type has that name as its class name).
std::vector<QWidget*> shownWindows();
QWidget* shownWindow(const QString& objectName);

// The shown widget of type T named name (any name when empty) inside root
// (any shown window when root is null).
template <typename T>
T* shownChild(const QString& name, QWidget* root = nullptr)
{
    std::vector<QWidget*> roots;
    if (root != nullptr)
        roots.push_back(root);
    else
        roots = shownWindows();
    // By dynamic type: the program's widget classes need no meta-object.
    for (QWidget* window : roots)
        for (QWidget* widget : window->findChildren<QWidget*>(name))
            if (T* child = dynamic_cast<T*>(widget); child != nullptr && widget->isVisible())
                return child;
    return nullptr;
}

// The item of a menu at a path of titles ("Mark > As Read"), each menu on
// the way validated as when it opens; null when there is none.
QAction* itemOfMenu(QMenu* menu, const QString& path);

// Opens the context menu of a list with a right click on a row's cell of
// the column; answers the menu shown (null when none shows).
QMenu* openContextMenu(QAbstractItemView* view, int row, int column = 0);
// Chooses the item at that path of a shown menu (it must be there and
// enabled); the menu closes.
void chooseFromMenu(QMenu* menu, const QString& path);

// Typing as a person: focus, select all, type text.
void typeInto(QWidget* field, const QString& text);
void click(QWidget* widget);

// The button of that text inside root (visible), or null.
QAbstractButton* buttonTitled(QWidget* root, const QString& text);

// Alerts shown now: their message and informative texts.
struct ShownAlert {
    QWidget* dialog = nullptr;
    QString message;
    QString informative;
    QStringList buttons;
};
std::vector<ShownAlert> shownAlerts();
// Clicks the button of that title in the first alert showing it.
bool answerAlert(const QString& button);

// Lists: the text of every row in a column, a row's cells, selecting rows
// with the mouse (a click, then Ctrl+clicks) on a cell of the column (the
// first by default: some lists act on a click in a particular column).
QStringList columnTexts(QAbstractItemView* view, int column);
int rowWithText(QAbstractItemView* view, int column, const QString& text);
void clickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int column = 0);
std::set<int> selectedRows(QAbstractItemView* view);

// The top-level windows' and alerts' texts, for failure messages.
std::string describeScreen();

}  // namespace varn::acceptance
