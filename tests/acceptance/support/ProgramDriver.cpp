/*
 * Runs the whole program inside the test process and works it through Qt's own widgets. A global
 * environment makes the single QApplication, a profile points HOME and the XDG folders at a fresh
 * tree, and a run then builds the program over that profile, so they must come in that order. The
 * helpers after them look up windows, menus, buttons and list rows among the widgets shown at the
 * moment and act on them with synthetic events. Waiting means pumping the event loop in waitUntil,
 * so the program's slots and timers run inside the wait.
 */
#include "acceptance/support/ProgramDriver.h"

#include "app/engine/ApplicationShell.h"
#include "app/engine/EngineContext.h"
#include "app/engine/SingleInstance.h"
#include "foundation/TThread.h"
#include "platform/PlatformFolders.h"
#include "platform/UserDefaultsStore.h"
#include "ui/base/ActionRouter.h"
#include "ui/kit/Alert.h"
#include "ui/kit/IndexSet.h"
#include "ui/kit/TableView.h"
#include "ui/shell/ShellController.h"
#include "ui/shell/ShellStartup.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QPushButton>
#include <QAbstractItemModel>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace varn::acceptance {

namespace fs = std::filesystem;

namespace {

constexpr const char* kVersion = "acceptance";

// Replaces an earlier value of the variable, which is how a profile's folders take over from the
// environment's.
void SetFolder(const char* variable, const fs::path& folder)
{
    fs::create_directories(folder);
    // The XDG rules ask for owner-only access on the runtime folder; the other folders simply get
    // the same.
    fs::permissions(folder, fs::perms::owner_all);
    ::setenv(variable, folder.c_str(), 1);
}

// A click brings the window it lands in to the front, as the window
// manager does.
void activate(QWidget* widget)
{
    QWidget* window = widget->window();
    // A modal dialog or open popup keeps the activation: no other window is raised over it and no
    // time is spent waiting for that.
    if (QApplication::activeWindow() == window || QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr)
        return;
    window->activateWindow();
    waitUntil([&] { return QApplication::activeWindow() == window; }, std::chrono::seconds(10));
}

// Every ampersand goes, so "&Quit" compares equal to "Quit". A doubled one, Qt's way to write a
// literal ampersand, goes too, so the title looked for must be spelled without it.
QString withoutMnemonic(QString text)
{
    text.remove(QLatin1Char('&'));
    return text;
}

// The test program's world: main's first steps and the application, made
// once (Chromium, behind the message pages, starts once per process).
class AcceptanceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // An array and not a literal, because mkdtemp writes the folder's final name over the X's.
        char pattern[] = "/tmp/varnholt-acceptance-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        fRoot = made;
        // The application's own folders until a test sets a profile's.
        SetFolder("HOME", fRoot / "home");
        SetFolder("XDG_CONFIG_HOME", fRoot / "config");
        SetFolder("XDG_DATA_HOME", fRoot / "data");
        SetFolder("XDG_CACHE_HOME", fRoot / "cache");
        SetFolder("XDG_STATE_HOME", fRoot / "state");
        SetFolder("XDG_RUNTIME_DIR", fRoot / "runtime");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Chromium refuses to start its sandbox as root, so without this the message pages could
        // not run there.
        if (::geteuid() == 0)
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);

        // As main: the main thread, the engine's context (kept for the
        // process, as the program keeps it), the start-up's checks.
        TThread::SetMainThread();
        static EngineContext* engine = new EngineContext();
        (void)engine;
        // A value here means the start-up found a reason to stop. The assertion then leaves SetUp
        // before any application is made.
        ASSERT_FALSE(ui::PrepareStartup().has_value());
        ui::PrepareApplication();
        fApp = std::make_unique<QApplication>(fArgc, fArgv);
        ui::NameApplication(kVersion);
    }

    void TearDown() override
    {
        // The application goes before its folders, so nothing it does while closing finds them
        // missing.
        fApp.reset();
        std::error_code ec;
        // With the error code a failed removal is ignored instead of thrown out of the tear-down.
        fs::remove_all(fRoot, ec);
    }

private:
    fs::path fRoot;
    // QApplication takes argc by reference and keeps using argv, so both must outlive it. As
    // members declared before fApp they are also destroyed after it.
    int fArgc = 1;
    char fName[16] = "varnholt";
    char* fArgv[2] = {fName, nullptr};
    std::unique_ptr<QApplication> fApp;
};

// The static initializer registers the environment before main runs the tests. GoogleTest owns the
// object from then on, so it must not be deleted here.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new AcceptanceEnvironment);

}  // namespace

// The condition is tested before any event is handled, so one that already holds returns at once.
// The deadline is looked at only after a failed test, so a condition that comes true in the last
// round still counts.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds cap)
{
    const auto end = std::chrono::steady_clock::now() + cap;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::sendPostedEvents();
        // The 20 is a limit in milliseconds for one round of events, after which the condition is
        // tested again.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// ---------------------------------------------------------------------------

Profile::Profile()
{
    char pattern[] = "/tmp/varnholt-profile-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    // EXPECT and not ASSERT, since GoogleTest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_NE(made, nullptr);
    fRoot = made;
    // These variables belong to the process and the destructor does not put the old ones back.
    // Keep one profile alive at a time, or the later one takes over the earlier one's folders.
    SetFolder("HOME", home());
    SetFolder("XDG_CONFIG_HOME", config());
    SetFolder("XDG_DATA_HOME", data());
    SetFolder("XDG_CACHE_HOME", cache());
    SetFolder("XDG_STATE_HOME", fRoot / "state");
    SetFolder("XDG_RUNTIME_DIR", fRoot / "runtime");
}

Profile::~Profile()
{
    // Being set is enough: even an empty value keeps the folder for a look after the test.
    if (std::getenv("VARNHOLT_KEEP_PROFILE") != nullptr)
        return;
    std::error_code ec;
    fs::remove_all(fRoot, ec);
}

// ---------------------------------------------------------------------------

ProgramRun::ProgramRun(const Profile& profile)
{
    // A new process reads the user defaults from the profile's file.
    fDefaults = std::make_unique<platform::UserDefaultsStore>(profile.config() / "Varnholt" / "Varnholt.plist");
    // Installed before the instance and the program are made, so that both start with this
    // profile's settings. The run keeps ownership; end() uninstalls the store before freeing it.
    platform::UserDefaultsStore::ReplaceStandard(fDefaults.get());
    fInstance = std::make_unique<SingleInstance>();
    // An earlier run must have ended by now, since end() is what drops its claim.
    EXPECT_EQ(fInstance->Claim(), SingleInstance::Role::kPrimary);
    LaunchOptions options;
    options.noAutoUpdate = true;
    fProgram = std::make_unique<ui::StartedProgram>(kVersion, options, std::vector<std::string>{}, *fInstance);
}

ProgramRun::~ProgramRun()
{
    end();
}

// Takes the run down in the reverse order of its making. Each part is checked or reset harmlessly
// when already gone, so the destructor can call this again after a quit method has done so.
void ProgramRun::end()
{
    // The timer goes first, so that it cannot fire while the program is half taken down.
    fAnswerer.reset();
    if (fProgram) {
        fProgram->finish();
        fProgram.reset();
        // What the windows left to delete goes before the next start.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    fInstance.reset();
    if (fDefaults) {
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
        fDefaults.reset();
    }
    fEnded = true;
}

// Valid only until the run ends, because end() drops the program this reaches into.
ui::ShellController& ProgramRun::controller()
{
    return fProgram->controller();
}

QWidget* ProgramRun::browserWindow()
{
    return shownWindow(QStringLiteral("BrowserWindow"));
}

QMenuBar* ProgramRun::menuBar(QWidget* window)
{
    if (window == nullptr)
        window = browserWindow();
    // QMainWindow makes an empty menu bar when it has none, so a main window never answers null
    // here.
    if (auto* main = qobject_cast<QMainWindow*>(window))
        return main->menuBar();
    return window != nullptr ? window->findChild<QMenuBar*>() : nullptr;
}

QAction* ProgramRun::menuItem(const QString& menuTitle, const QString& itemTitle, QWidget* window)
{
    QMenuBar* bar = menuBar(window);
    if (bar == nullptr)
        return nullptr;
    // The search goes on past a menu of the right title that lacks the item, so a second menu with
    // the same title is tried as well.
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        if (menu == nullptr || withoutMnemonic(top->text()) != menuTitle)
            continue;
        if (QAction* action = itemOfMenu(menu, itemTitle))
            return action;
    }
    return nullptr;
}

bool ProgramRun::menuItemEnabled(const QString& menu, const QString& item, QWidget* window)
{
    QAction* action = menuItem(menu, item, window);
    return action != nullptr && action->isEnabled();
}

void ProgramRun::chooseMenuItem(const QString& menu, const QString& item, QWidget* window)
{
    QAction* action = menuItem(menu, item, window);
    // A failed assertion leaves only this method; the caller carries on unless it checks for the
    // failure itself.
    ASSERT_NE(action, nullptr) << "no menu item " << menu.toStdString() << " > " << item.toStdString();
    ASSERT_TRUE(action->isEnabled()) << menu.toStdString() << " > " << item.toStdString() << " is disabled";
    action->trigger();
}

void ProgramRun::answerAlertsWith(const QString& button)
{
    // Titles add up over the run and share one timer. An earlier title wins: after "Discard" and
    // then "OK", an alert offering both is answered with "Discard".
    fAnswers << button;
    if (fAnswerer)
        return;
    fAnswerer = std::make_unique<QTimer>();
    // One tick answers one alert at most; the next is left to a later tick, when the first has had
    // time to close.
    QObject::connect(fAnswerer.get(), &QTimer::timeout, [this] {
        for (const QString& answer : fAnswers)
            if (answerAlert(answer))
                return;
    });
    fAnswerer->start(50);
}

void ProgramRun::quitWithMenu()
{
    chooseMenuItem(QStringLiteral("File"), QStringLiteral("Quit"));
    // A quit that does not finish is recorded as a failure, but end() still runs, so that the next
    // start finds the instance and the defaults released.
    EXPECT_TRUE(waitUntil([&] { return fProgram->quitFinished(); })) << describeScreen();
    end();
}

void ProgramRun::quitByClosingWindows()
{
    // The list is taken before the first close, so a window that opens in answer to a close is not
    // closed here.
    for (QWidget* window : shownWindows())
        window->close();
    EXPECT_TRUE(waitUntil([&] { return fProgram->quitFinished(); })) << describeScreen();
    end();
}

void ProgramRun::quitBy(const std::function<void()>& gesture)
{
    // The gesture must not call another quit method of this run: that would end it, and the wait
    // below still needs the program.
    gesture();
    EXPECT_TRUE(waitUntil([&] { return fProgram->quitFinished(); })) << describeScreen();
    end();
}

// ---------------------------------------------------------------------------

std::vector<QWidget*> shownWindows()
{
    std::vector<QWidget*> windows;
    // Open menus and alerts are top-level widgets too and are included. Qt promises no order, so
    // do not rely on which window comes first.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            windows.push_back(widget);
    return windows;
}

QWidget* shownWindow(const QString& objectName)
{
    // Each window's own name and class are tried before the contents of any, so a direct match
    // wins over a window that merely holds a child of that name.
    for (QWidget* window : shownWindows())
        if (window->objectName() == objectName || QString::fromLatin1(window->metaObject()->className()) == objectName)
            return window;
    // A window whose content carries the name.
    for (QWidget* window : shownWindows())
        if (window->findChild<QWidget*>(objectName) != nullptr)
            return window;
    return nullptr;
}

// For "Mark > As Read" the first round finds "Mark" and steps into its submenu, and the second
// finds "As Read" and ends the loop. A path that goes on below an item without a submenu meets the
// null check and answers null.
QAction* itemOfMenu(QMenu* menu, const QString& path)
{
    const QStringList titles = path.split(QStringLiteral(" > "));
    QAction* found = nullptr;
    for (const QString& title : titles) {
        if (menu == nullptr)
            return nullptr;
        // Slots that fill or validate a menu as it opens run on this signal, so it has to come
        // before the actions are read. The menu itself is not shown.
        emit menu->aboutToShow();
        found = nullptr;
        for (QAction* action : menu->actions())
            if (withoutMnemonic(action->text()) == title) {
                found = action;
                break;
            }
        if (found == nullptr)
            return nullptr;
        menu = found->menu();
    }
    return found;
}

QMenu* openContextMenu(QAbstractItemView* view, int row, int column)
{
    // Takes the -1 of a failed row lookup and answers null, which chooseFromMenu reports as no
    // menu.
    if (view == nullptr || row < 0 || column < 0)
        return nullptr;
    const QModelIndex index = view->model()->index(row, column);
    view->scrollTo(index);
    const QPoint point = view->visualRect(index).center();
    activate(view);
    // The menu request a right click on the row makes.
    QContextMenuEvent request(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
    // The event is delivered synchronously: a menu opened with popup() lets this return, while one
    // run with exec() would hold it until the menu closes.
    QApplication::sendEvent(view->viewport(), &request);
    QMenu* shown = nullptr;
    waitUntil([&] { return (shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
              std::chrono::seconds(10));
    return shown;
}

void chooseFromMenu(QMenu* menu, const QString& path)
{
    ASSERT_NE(menu, nullptr) << "no menu shows for " << path.toStdString();
    QAction* action = itemOfMenu(menu, path);
    ASSERT_NE(action, nullptr) << "no menu item " << path.toStdString();
    ASSERT_TRUE(action->isEnabled()) << path.toStdString() << " is disabled";
    // Closed first, so that a dialog the action opens does not start beneath a popup. The action
    // was looked up before, and no events are pumped in between that could delete a menu marked
    // for deletion on close.
    menu->close();
    action->trigger();
}

void typeInto(QWidget* field, const QString& text)
{
    ASSERT_NE(field, nullptr);
    field->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    // Clearing by keys lets the field send the same edit signals as for a person. An empty text
    // leaves the field cleared.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

void click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    activate(widget);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

QAbstractButton* buttonTitled(QWidget* root, const QString& text)
{
    std::vector<QWidget*> roots;
    if (root != nullptr)
        roots.push_back(root);
    else
        roots = shownWindows();
    // Only descendants are searched: a root that is itself the button is not found.
    for (QWidget* window : roots)
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->isVisible() && withoutMnemonic(button->text()) == text)
                return button;
    return nullptr;
}

std::vector<ShownAlert> shownAlerts()
{
    std::vector<ShownAlert> alerts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* alert = dynamic_cast<ui::kit::Alert*>(widget);
        if (alert == nullptr || !alert->isVisible())
            continue;
        ShownAlert shown;
        shown.dialog = alert;
        if (auto* label = alert->findChild<QLabel*>(QStringLiteral("message")))
            shown.message = label->text();
        if (auto* label = alert->findChild<QLabel*>(QStringLiteral("informative")))
            shown.informative = label->text();
        for (QAbstractButton* button : alert->buttons())
            shown.buttons << withoutMnemonic(button->text());
        alerts.push_back(shown);
    }
    return alerts;
}

bool answerAlert(const QString& button)
{
    // The cast back is sound because shownAlerts puts nothing but Alert objects into dialog.
    for (const ShownAlert& alert : shownAlerts())
        for (QAbstractButton* candidate : static_cast<ui::kit::Alert*>(alert.dialog)->buttons())
            if (withoutMnemonic(candidate->text()) == button) {
                // A click can close the alert and change what is shown, so the loops are left
                // right after it.
                candidate->click();
                return true;
            }
    return false;
}

QStringList columnTexts(QAbstractItemView* view, int column)
{
    QStringList texts;
    if (view == nullptr || view->model() == nullptr)
        return texts;
    QAbstractItemModel* model = view->model();
    // Counts top-level rows only; the children of a tree's rows are not listed.
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->data(model->index(row, column), Qt::DisplayRole).toString();
    return texts;
}

int rowWithText(QAbstractItemView* view, int column, const QString& text)
{
    // The first match wins among equal texts, and -1 means none, which clickRow refuses with an
    // assertion.
    return int(columnTexts(view, column).indexOf(text));
}

std::set<int> selectedRows(QAbstractItemView* view)
{
    std::set<int> rows;
    // The program's lists keep their selection as row ranges of their own.
    if (auto* table = dynamic_cast<ui::kit::TableView*>(view)) {
        // A range is a first row and a count: first 3 with count 2 gives rows 3 and 4.
        for (const ui::kit::IndexSet::Range& range : table->selectedRowIndexes().ranges())
            for (int row = range.first; row < range.first + range.count; ++row)
                rows.insert(row);
        return rows;
    }
    if (view != nullptr && view->selectionModel() != nullptr)
        for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
            rows.insert(index.row());
    return rows;
}

void clickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers modifiers, int column)
{
    ASSERT_NE(view, nullptr);
    ASSERT_GE(row, 0);
    ASSERT_GE(column, 0);
    const QModelIndex index = view->model()->index(row, column);
    view->scrollTo(index);
    activate(view);
    // The cell's rectangle is read last, since scrolling and activation can both move it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
}

// GoogleTest evaluates streamed text only when an assertion fails, so this walk over all widgets
// costs a passing test nothing.
std::string describeScreen()
{
    std::ostringstream out;
    for (QWidget* window : shownWindows())
        out << "window " << window->metaObject()->className() << " \"" << window->objectName().toStdString()
            << "\" title \"" << window->windowTitle().toStdString() << "\"\n";
    if (QWidget* focus = QApplication::focusWidget())
        out << "focus " << focus->metaObject()->className() << " \"" << focus->objectName().toStdString() << "\"\n";
    for (QWidget* window : shownWindows())
        for (QWidget* child : window->findChildren<QWidget*>())
            if (child->isVisible() && !child->objectName().isEmpty())
                out << "  " << child->objectName().toStdString() << "\n";
    for (const ShownAlert& alert : shownAlerts())
        out << "alert \"" << alert.message.toStdString() << "\": " << alert.informative.toStdString() << " ["
            << alert.buttons.join(QStringLiteral(", ")).toStdString() << "]\n";
    return out.str();
}

}  // namespace varn::acceptance
