// The news journey's commands and its ends.
//
// The commands on the selection: Reply, Follow Up, Forward, Show Raw
// Source, Mark, Kill, New Rule, Download, Queue, Unqueue and Export NZB are
// enabled in the menus exactly when the selection allows them (nothing
// selected, an article whose body is still on its way, an article shown,
// a file of the files list), and each is used from one of the ways a
// person reaches it: the menu, its shortcut, the toolbar, the article
// list's and the files list's context menus.  What it did is checked: the
// composer's headers, the marks, the rule editor, the NZB file written,
// the queue.
//
// The ends: the program quits from File > Quit, from Ctrl+Q, by closing
// its last window and by Close All (which closes every window), and a
// second start finds the read marks, the subscriptions, the stored bodies
// (shown without asking the server) and the window as it was left: its
// frame, its split positions, the subscription selected and the widths of
// the list's columns.
//
// The server is a real INN on loopback, reached through a relay of the
// test's that writes down what the program asks of it.
#include "acceptance/support/NewsJourneySteps.h"
#include "acceptance/support/NewsSteps.h"
#include "acceptance/support/ProgramDriver.h"
#include "support/InnServer.h"
#include "support/NewsPoster.h"

#include "bodies/Crc32.h"
#include "headers/CArticleHeader.h"
#include "sets/CMessageSetBase.h"
#include "headers/HeaderTypes.h"
#include "ui/browser/BrowserController.h"
#include "ui/composer/MessageWindowController.h"
#include "ui/display/ArticleWindowController.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/TokenField.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/setpane/BrowserSetPane.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
#include "ui/shell/LogWindowController.h"
#include "ui/shell/ShellController.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTableView>
#include <QRect>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace varn::acceptance {
namespace {

namespace fs = std::filesystem;
using namespace news;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file posted as one yEnc article.  The bytes are letters, which yEnc
// writes without escapes.
std::string yEncArticle(const std::string& name, const std::string& data)
{
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc32Update(0, data.data(), data.size()));
    std::string body = "=ybegin line=128 size=" + std::to_string(data.size()) + " name=" + name + "\r\n";
    for (std::size_t at = 0; at < data.size(); at += 128) {
        std::string line;
        for (const char byte : data.substr(at, 128))
            line += char(static_cast<unsigned char>(byte) + 42);
        body += line + "\r\n";
    }
    return body + "=yend size=" + std::to_string(data.size()) + " crc32=" + crc + "\r\n";
}

// Answers the file panels the program shows: a save panel with a file's
// path, a folder panel with a folder's.
class FilePanelAnswerer {
public:
    FilePanelAnswerer()
    {
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            for (QWidget* window : shownWindows())
                if (auto* dialog = qobject_cast<QFileDialog*>(window)) {
                    const bool folder = dialog->fileMode() == QFileDialog::Directory;
                    const QString path = folder ? fFolder : fFile;
                    if (path.isEmpty())
                        continue;
                    dialog->selectFile(path);
                    QMetaObject::invokeMethod(dialog, "accept");
                    ++(folder ? fFolders : fFiles);
                    return;
                }
        });
        fTimer.start(50);
    }
    void saveAs(const fs::path& path) { fFile = QString::fromStdString(path.string()); }
    void chooseFolder(const fs::path& path) { fFolder = QString::fromStdString(path.string()); }
    int filesSaved() const { return fFiles; }

private:
    QTimer fTimer;
    QString fFile, fFolder;
    int fFiles = 0, fFolders = 0;
};

// Clicks a button that opens its menu and waits in it (a pull-down), and
// chooses the entry of that title there with the keyboard, as a person
// does once the menu shows.
void chooseFromPullDown(QAbstractButton* button, const QString& entry)
{
    ASSERT_NE(button, nullptr) << describeScreen();
    bool chosen = false;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || chosen)
            return;
        chosen = true;
        QAction* action = itemOfMenu(menu, entry);
        if (action == nullptr || !action->isEnabled()) {
            ADD_FAILURE() << entry.toStdString() << " is not there or disabled";
            menu->close();
            return;
        }
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    chooser.start(20);
    click(button);
    EXPECT_TRUE(waitUntil([&] { return chosen && QApplication::activePopupWidget() == nullptr; }))
        << describeScreen();
}

// The browser window's toolbar button of that tool tip, null when none shows.
QToolButton* toolbarButton(ProgramRun& run, const QString& tip)
{
    for (QToolButton* button : run.browserWindow()->findChildren<QToolButton*>())
        if (button->isVisible() && button->toolTip() == tip)
            return button;
    return nullptr;
}

// The files list of the browser window (files mode), null when not shown.
QAbstractItemView* filesList(ProgramRun& run)
{
    return shownChild<QAbstractItemView>(QStringLiteral("HeaderTableView"), run.browserWindow());
}

// The files list's row whose cells name the file, or -1; and the column
// that names it.
int fileRow(QAbstractItemView* files, const QString& name, int* nameColumn = nullptr)
{
    if (files == nullptr || files->model() == nullptr)
        return -1;
    QAbstractItemModel* model = files->model();
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->data(model->index(row, column)).toString().contains(name)) {
                if (nameColumn != nullptr)
                    *nameColumn = column;
                return row;
            }
    return -1;
}

// The status image the files list shows for the file ("Queued",
// "Checkmark", ..., empty for none).
QString fileStatus(ProgramRun& run, const QString& name)
{
    QAbstractItemView* files = filesList(run);
    const int row = fileRow(files, name);
    return row < 0 ? QStringLiteral("<not listed>")
                   : files->model()->data(files->model()->index(row, 0), Qt::UserRole).toString();
}

// The commands on the selection, where the menus carry them, and whether
// they act on the shown article (and so need its body stored) or on the
// selected rows.
struct SelectionCommand {
    const char* menu;
    const char* item;
    bool needsShownArticle;
};
constexpr SelectionCommand kSelectionCommands[] = {
    {"Articles", "Reply", true},
    {"Articles", "Follow Up", true},
    {"Articles", "Forward", true},
    {"Articles", "Show Raw Source", true},
    {"Articles", "Mark > As Read", false},
    {"Articles", "Mark > As Unread", false},
    {"Articles", "Kill > Same Author", false},
    {"Articles", "New Rule by Subject...", false},
    {"Articles", "New Rule by Author...", false},
    {"Download", "Download Selected", false},
    {"Download", "Queue", false},
    {"Download", "Unqueue", false},
    {"File", "Export NZB...", false},
};

// Checks each command's menu item: enabled with a selection, and those on
// the shown article only with its body stored.
void expectCommands(ProgramRun& run, bool selection, bool articleBodyStored, const char* selectionName)
{
    SCOPED_TRACE(selectionName);
    for (const SelectionCommand& command : kSelectionCommands) {
        const bool enabled = selection && (!command.needsShownArticle || articleBodyStored);
        EXPECT_EQ(run.menuItemEnabled(QString::fromLatin1(command.menu), QString::fromLatin1(command.item)), enabled)
            << command.menu << " > " << command.item;
    }
}

// Brings a window to the front, as a person clicking its title bar.
void bringToFront(QWidget* window)
{
    ASSERT_NE(window, nullptr);
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << describeScreen();
}

// The rule editor's sheet, null when it does not show.
QWidget* ruleEditor()
{
    for (QWidget* window : shownWindows())
        if (window->objectName() == QLatin1String("Rule"))
            return window;
    return nullptr;
}

// Closes the shown composer without keeping its draft.
void closeComposer(ProgramRun& run)
{
    ui::MessageWindowController* composer = shownComposer();
    ASSERT_NE(composer, nullptr);
    run.answerAlertsWith(QStringLiteral("Don't Save"));
    composer->close();
    ASSERT_EVENTUALLY(shownComposer() == nullptr) << describeScreen();
}

class NewsJourneyCommands : public InnJourney {
protected:

    // A group of the test's own on the shared server.
    std::string makeGroup(const std::string& tag)
    {
        const std::string group = "varn.accept." + tag + ".t" +
                                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        EXPECT_TRUE(fServer->CreateGroups({group}));
        return group;
    }

};

// 4. The commands follow the selection, and each works from a way a person
//    reaches it.
TEST_F(NewsJourneyCommands, TheSelectionsCommandsAreEnabledAsItAllowsAndWorkFromEachPath)
{
    const std::string group = makeGroup("commands");
    const std::string data(3000, 'q');
    const std::string binarySubject = "Data [1/1] - \"data.bin\" yEnc (1/1)";
    {
        test::NewsPoster poster(fServer->readerPort);
        ASSERT_EQ(poster.Post(group, {{"First note", "Ann <ann@example.com>", "<cmd-first@accept.test>", "",
                                        "First body.\r\n"},
                                       {"Spam offer", "Spammer <spam@example.com>", "<cmd-spam@accept.test>", "",
                                        "Buy now.\r\n"},
                                       {"Last note", "Ann <ann@example.com>", "<cmd-last@accept.test>", "",
                                        "Last body.\r\n"},
                                       {binarySubject, "Dan <dan@example.com>", "<cmd-data@accept.test>", "",
                                        yEncArticle("data.bin", data)}}),
                  4)
            << poster.LastReply();
    }
    HoldingRelay relay(fServer->readerPort);
    Profile profile;
    const fs::path downloads = profile.home() / "Downloads";
    fs::create_directories(downloads);
    const fs::path nzb = profile.root() / "exported.nzb";
    {
        ProgramRun run(profile);
        FilePanelAnswerer panels;
        panels.chooseFolder(downloads);
        ASSERT_NO_FATAL_FAILURE(setUpServer(QStringLiteral("Local INN"), relay.port()));
        ASSERT_NO_FATAL_FAILURE(subscribeAndGetLatest(run, {group}, QStringLiteral("Commands")));
        ASSERT_EVENTUALLY(showsSubject(run, "First note") && showsSubject(run, "Spam offer") &&
                          showsSubject(run, binarySubject));

        // Nothing selected: none of them.
        ASSERT_TRUE(selectedRows(articleList(run)).empty()) << describeScreen();
        expectCommands(run, false, false, "nothing selected");

        // An article whose body is still on its way: the commands on the
        // rows, not yet those on the shown article.
        relay.holdBodies();
        clickArticle(run, "First note");
        ASSERT_EVENTUALLY(relay.holdingABody());
        expectCommands(run, true, false, "body on its way");
        relay.release();
        ASSERT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("First body.")); }))
            << pageText(readerView(run)).toStdString();
        expectCommands(run, true, true, "article shown");

        // Reply from the menu: a mail to the author about the subject.
        run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Reply"));
        ui::MessageWindowController* composer = nullptr;
        ASSERT_EVENTUALLY((composer = shownComposer()) != nullptr) << describeScreen();
        EXPECT_TRUE(composer->recipientField()->objectValue().join(QLatin1Char(' ')).contains(
            QStringLiteral("ann@example.com")))
            << composer->recipientField()->objectValue().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(composer->subjectField()->text(), QStringLiteral("Re: First note"));
        ASSERT_NO_FATAL_FAILURE(closeComposer(run));

        // Follow Up from its shortcut, in the list: a post to the group.
        ASSERT_NO_FATAL_FAILURE(bringToFront(run.browserWindow()));
        articleList(run)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(articleList(run), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EVENTUALLY((composer = shownComposer()) != nullptr) << describeScreen();
        EXPECT_EQ(composer->newsgroupsField()->objectValue(), QStringList{QString::fromStdString(group)});
        EXPECT_EQ(composer->subjectField()->text(), QStringLiteral("Re: First note"));
        ASSERT_NO_FATAL_FAILURE(closeComposer(run));

        // Forward from the toolbar's action pull-down.
        ASSERT_NO_FATAL_FAILURE(chooseFromPullDown(toolbarButton(run, QStringLiteral("Choose an action to perform")),
                                                   QStringLiteral("Forward")));
        ASSERT_EVENTUALLY((composer = shownComposer()) != nullptr) << describeScreen();
        EXPECT_TRUE(composer->subjectField()->text().contains(QStringLiteral("First note")))
            << composer->subjectField()->text().toStdString();
        EXPECT_TRUE(composer->newsgroupsField()->objectValue().isEmpty());
        ASSERT_NO_FATAL_FAILURE(closeComposer(run));

        // The raw source from the article list's context menu.
        const int subjectColumn = columnTitled(articleList(run), QStringLiteral("Subject"));
        chooseFromMenu(openContextMenu(articleList(run), rowOfSubject(run, "First note"), subjectColumn),
                       QStringLiteral("Show Raw Source"));
        EXPECT_EVENTUALLY(rawSourceShown().contains(QStringLiteral("Message-ID: <cmd-first@accept.test>")))
            << describeScreen();
        for (QWidget* window : shownWindows())
            if (dynamic_cast<ui::SourceWindowController*>(window) != nullptr)
                window->close();

        // Marked unread from the toolbar's pull-down, read again from the
        // context menu.
        ASSERT_NO_FATAL_FAILURE(chooseFromPullDown(toolbarButton(run, QStringLiteral("Choose an action to perform")),
                                                   QStringLiteral("Mark as Unread")));
        EXPECT_EVENTUALLY(stateOf(run, "First note") == kStateUnread) << stateOf(run, "First note");
        chooseFromMenu(openContextMenu(articleList(run), rowOfSubject(run, "First note"), subjectColumn),
                       QStringLiteral("Mark as Read"));
        EXPECT_EVENTUALLY(stateOf(run, "First note") == kStateRead)
            << stateOf(run, "First note") << ::testing::PrintToString(articleRows(run));

        // A new rule from the menu opens the rule editor on the subject.
        run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("New Rule by Subject..."));
        QWidget* rule = nullptr;
        ASSERT_EVENTUALLY((rule = ruleEditor()) != nullptr) << describeScreen();
        QStringList ruleTexts;
        for (QLineEdit* field : rule->findChildren<QLineEdit*>())
            ruleTexts << field->text();
        EXPECT_TRUE(ruleTexts.join(QLatin1Char('|')).contains(QStringLiteral("First note")))
            << ruleTexts.join(QLatin1Char('|')).toStdString();
        click(buttonTitled(rule, QStringLiteral("Cancel")));
        ASSERT_EVENTUALLY(ruleEditor() == nullptr) << describeScreen();
        if (QWidget* preferences = shownWindow(QStringLiteral("Preferences")))
            preferences->close();
        ASSERT_EVENTUALLY(shownWindow(QStringLiteral("Preferences")) == nullptr) << describeScreen();

        // The spammer killed by author from the menu.
        clickArticle(run, "Spam offer");
        run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Kill > Same Author"));
        EXPECT_EVENTUALLY(!showsSubject(run, "Spam offer"));
        EXPECT_TRUE(showsSubject(run, "First note"));
        // The article after it is selected in its place.
        EXPECT_EQ(selectedRows(articleList(run)), std::set<int>{rowOfSubject(run, "Last note")})
            << ::testing::PrintToString(articleRows(run));

        // The files list: a file selected allows the commands on rows, not
        // those on an article shown.
        run.chooseMenuItem(QStringLiteral("View"), QStringLiteral("Downloads"));
        QAbstractItemView* files = nullptr;
        ASSERT_EVENTUALLY((files = filesList(run)) != nullptr && fileRow(files, QStringLiteral("data.bin")) >= 0)
            << describeScreen();
        int nameColumn = 0;
        const int dataRow = fileRow(files, QStringLiteral("data.bin"), &nameColumn);
        clickRow(files, dataRow, Qt::NoModifier, nameColumn);
        ASSERT_EQ(selectedRows(files), std::set<int>{dataRow});
        expectCommands(run, true, false, "a file of the files list");

        // Queued from the toolbar, unqueued from the list's context menu,
        // queued again from the menu.
        QToolButton* queue = nullptr;
        ASSERT_EVENTUALLY((queue = toolbarButton(run, QStringLiteral("Queue selected messages"))) != nullptr &&
                          queue->isEnabled())
            << describeScreen();
        click(queue);
        ASSERT_EVENTUALLY(fileStatus(run, QStringLiteral("data.bin")).startsWith(QStringLiteral("Queued")))
            << fileStatus(run, QStringLiteral("data.bin")).toStdString();
        chooseFromMenu(openContextMenu(files, dataRow, nameColumn), QStringLiteral("Unqueue"));
        EXPECT_EVENTUALLY(fileStatus(run, QStringLiteral("data.bin")).isEmpty())
            << fileStatus(run, QStringLiteral("data.bin")).toStdString();

        // Exported from the context menu: the NZB names the file's article.
        panels.saveAs(nzb);
        chooseFromMenu(openContextMenu(files, dataRow, nameColumn), QStringLiteral("Export NZB..."));
        ASSERT_EVENTUALLY(fs::exists(nzb) && readFile(nzb).find("</nzb>") != std::string::npos) << describeScreen();
        EXPECT_NE(readFile(nzb).find("cmd-data@accept.test"), std::string::npos) << readFile(nzb);
        EXPECT_NE(readFile(nzb).find("data.bin"), std::string::npos) << readFile(nzb);

        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }

    // A second start: the read mark and the kill are kept, the file is
    // not queued.
    {
        ProgramRun run(profile);
        run.chooseMenuItem(QStringLiteral("View"), QStringLiteral("Articles"));
        ASSERT_EVENTUALLY(showsSubject(run, "First note")) << describeScreen();
        EXPECT_EQ(stateOf(run, "First note"), kStateRead);
        EXPECT_FALSE(showsSubject(run, "Spam offer"));
        run.chooseMenuItem(QStringLiteral("View"), QStringLiteral("Downloads"));
        EXPECT_EVENTUALLY(fileStatus(run, QStringLiteral("data.bin")).isEmpty())
            << fileStatus(run, QStringLiteral("data.bin")).toStdString();
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

// Drags the handle of a split view by distance pixels across it, as a
// person drags the divider.
void dragDivider(QSplitter* split, int distance)
{
    ASSERT_NE(split, nullptr);
    QSplitterHandle* handle = split->handle(1);
    ASSERT_NE(handle, nullptr);
    const QPoint from = handle->rect().center();
    const QPoint to = from + (split->orientation() == Qt::Horizontal ? QPoint(distance, 0) : QPoint(0, distance));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
}

// What a person sees of the browser window's layout.
struct WindowState {
    QRect frame;
    QList<int> setPaneSplit;
    QList<int> listSplit;
    int subjectWidth = 0;
    bool operator==(const WindowState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const WindowState& state)
{
    auto sizes = [](const QList<int>& list) {
        std::string text;
        for (int size : list)
            text += std::to_string(size) + " ";
        return text;
    };
    return out << "frame " << state.frame.x() << "," << state.frame.y() << " " << state.frame.width() << "x"
               << state.frame.height() << ", set pane split " << sizes(state.setPaneSplit) << ", list split "
               << sizes(state.listSplit) << ", subject column " << state.subjectWidth;
}

WindowState windowState(ProgramRun& run)
{
    WindowState state;
    QWidget* browser = run.browserWindow();
    if (browser == nullptr)
        return state;
    state.frame = browser->geometry();
    if (auto* split = browser->findChild<QSplitter*>(QStringLiteral("BrowserSplitView")))
        state.setPaneSplit = split->sizes();
    if (auto* split = browser->findChild<QSplitter*>(QStringLiteral("ListSplitView")))
        state.listSplit = split->sizes();
    if (auto* list = dynamic_cast<QTableView*>(articleList(run)))
        state.subjectWidth = list->horizontalHeader()->sectionSize(columnTitled(list, QStringLiteral("Subject")));
    return state;
}

// The names of the sets the set pane lists.
QStringList setsListed(ProgramRun& run)
{
    QStringList names;
    ui::setpane::BrowserSetPane* pane = run.controller().setPane();
    ui::setpane::SetTableView* table = pane != nullptr ? pane->pane().tableView() : nullptr;
    if (table == nullptr)
        return names;
    for (int row = 0; row < table->numberOfRows(); ++row)
        if (const auto* set = static_cast<const CMessageSetBase*>(table->itemAtRow(row)))
            names << QString::fromUtf8(set->GetSetName().c_str());
    return names;
}

// 6. However the program quits, the next start finds what the person left:
//    the read marks, the subscriptions, the stored bodies (shown without
//    asking the server) and the window as it was.  Close All closes every
//    window on its way.
TEST_F(NewsJourneyCommands, EachWayOfQuittingKeepsMarksSubscriptionsBodiesAndTheWindow)
{
    const struct {
        const char* way;
        std::function<void(ProgramRun&)> quit;
    } kWays[] = {
        {"File > Quit", [](ProgramRun& run) { run.quitWithMenu(); }},
        {"Ctrl+Q",
         [](ProgramRun& run) {
             run.quitBy([&] {
                 ASSERT_NO_FATAL_FAILURE(bringToFront(run.browserWindow()));
                 QWidget* focus = QApplication::focusWidget();
                 QTest::keyClick(focus != nullptr ? focus : run.browserWindow(), Qt::Key_Q, Qt::ControlModifier);
             });
         }},
        {"closing the last window",
         [](ProgramRun& run) {
             ASSERT_EQ(shownWindows().size(), 1u) << describeScreen();
             run.quitBy([&] { run.browserWindow()->close(); });
         }},
        {"File > Close All",
         [](ProgramRun& run) {
             // More windows open: the errors, the activity and the raw
             // source.
             run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Errors"));
             run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Activity"));
             ASSERT_NO_FATAL_FAILURE(bringToFront(run.browserWindow()));
             run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Show Raw Source"));
             ASSERT_EVENTUALLY(shownWindows().size() >= 4u) << describeScreen();
             run.quitBy([&] {
                 run.chooseMenuItem(QStringLiteral("File"), QStringLiteral("Close All"));
                 // Every window closed, but for a question the quit may ask.
                 for (QWidget* window : shownWindows()) {
                     const std::vector<ShownAlert> alerts = shownAlerts();
                     EXPECT_TRUE(std::any_of(alerts.begin(), alerts.end(),
                                             [&](const ShownAlert& alert) { return alert.dialog == window; }))
                         << describeScreen();
                 }
             });
         }},
    };

    const std::string alpha = makeGroup("alpha");
    const std::string beta = makeGroup("beta");
    {
        test::NewsPoster poster(fServer->readerPort);
        ASSERT_EQ(poster.Post(alpha, {{"Alpha one", "Ann <ann@example.com>", "", "", "Alpha body.\r\n"}}), 1);
        ASSERT_EQ(poster.Post(beta, {{"Beta one", "Bob <bob@example.com>", "", "", "Beta body.\r\n"},
                                     {"Beta two", "Bob <bob@example.com>", "", "", "Beta second body.\r\n"}}),
                  2)
            << poster.LastReply();
    }
    HoldingRelay relay(fServer->readerPort);
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.way);
        Profile profile;
        WindowState left;
        {
            ProgramRun run(profile);
            ASSERT_NO_FATAL_FAILURE(setUpServer(QStringLiteral("Local INN"), relay.port()));
            ASSERT_NO_FATAL_FAILURE(subscribeAndGetLatest(run, {alpha}, QStringLiteral("Alpha")));
            ASSERT_EVENTUALLY(showsSubject(run, "Alpha one"));
            ASSERT_NO_FATAL_FAILURE(subscribeAndGetLatest(run, {beta}, QStringLiteral("Beta")));
            ASSERT_EVENTUALLY(showsSubject(run, "Beta one") && showsSubject(run, "Beta two"));
            for (QWidget* window : shownWindows())
                if (window != run.browserWindow())
                    window->close();

            // Read, its body stored.
            clickArticle(run, "Beta one");
            ASSERT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("Beta body.")); }))
                << pageText(readerView(run)).toStdString();
            EXPECT_EVENTUALLY(stateOf(run, "Beta one") == kStateRead);

            // The window moved and made smaller, its dividers dragged, the
            // subject column made wider.
            QWidget* browser = run.browserWindow();
            browser->setGeometry(browser->geometry().adjusted(13, 11, -40, -30));
            ASSERT_NO_FATAL_FAILURE(dragDivider(browser->findChild<QSplitter*>(QStringLiteral("BrowserSplitView")), 30));
            ASSERT_NO_FATAL_FAILURE(dragDivider(browser->findChild<QSplitter*>(QStringLiteral("ListSplitView")), -40));
            auto* list = dynamic_cast<QTableView*>(articleList(run));
            ASSERT_NE(list, nullptr);
            const int subject = columnTitled(list, QStringLiteral("Subject"));
            list->horizontalHeader()->resizeSection(subject, list->horizontalHeader()->sectionSize(subject) + 37);
            QCoreApplication::processEvents();
            left = windowState(run);

            run.answerAlertsWith(QStringLiteral("Stop"));
            ASSERT_NO_FATAL_FAILURE(way.quit(run));
            ASSERT_TRUE(run.ended());
        }

        // The second start.
        ProgramRun run(profile);
        // The subscription selected last shows, both are listed.
        ASSERT_EVENTUALLY(run.browserWindow() != nullptr && run.browserWindow()->windowTitle() == QStringLiteral("Beta"))
            << describeScreen();
        EXPECT_TRUE(setsListed(run).contains(QStringLiteral("Alpha")) && setsListed(run).contains(QStringLiteral("Beta")))
            << setsListed(run).join(QLatin1Char('|')).toStdString();
        ASSERT_EVENTUALLY(showsSubject(run, "Beta one"));
        EXPECT_EQ(stateOf(run, "Beta one"), kStateRead);
        EXPECT_EQ(stateOf(run, "Beta two"), kStateUnread);
        // The window as it was left.
        EXPECT_EVENTUALLY(windowState(run) == left) << windowState(run) << "\nleft: " << left;
        // The stored body shows, and nothing is asked of the server for it.
        relay.forget();
        clickArticle(run, "Beta one");
        EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("Beta body.")); }))
            << pageText(readerView(run)).toStdString();
        EXPECT_TRUE(relay.bodyCommands().isEmpty()) << relay.bodyCommands().join(QLatin1Char('|')).toStdString();
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

}  // namespace
}  // namespace varn::acceptance
