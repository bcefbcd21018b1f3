// The news journey, as a person walks it on a first start: the server is
// typed into the servers pane and saved, the group list is fetched and
// three groups are subscribed; the headers come in and show as threads
// (replies to an article never posted gather in one thread).  Selecting an
// article fetches its body and shows it in the reader.  The commands on the
// selection follow it in the menus, the shortcuts and the list's context
// menu (marking, killing, the raw source).  The program quits through File >
// Quit; a second start shows the subscription, its title, its articles, the
// read marks and the stored bodies again, posts a follow-up that the server
// takes and that shows under its parent after the latest headers, and
// quits by closing its last window; a third start finds what the second
// marked read.  The server is a real INN on loopback filled by the test.
#include "acceptance/support/ProgramDriver.h"
#include "support/InnServer.h"
#include "support/NewsPoster.h"

#include "headers/CArticleHeader.h"
#include "headers/HeaderTypes.h"
#include "ui/composer/MessageWindowController.h"
#include "ui/groups/GroupTableView.h"
#include "ui/lists/BrowserArticleList.h"
#include "ui/lists/ThreadViewController.h"
#include "ui/shell/LogWindowController.h"
#include "ui/shell/ShellController.h"
#include "ui/kit/SearchField.h"
#include "ui/lists/ThreadTableView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTextEdit>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace varn::acceptance {
namespace {

namespace fs = std::filesystem;

// The groups of one journey: made fresh on the shared server, so that the
// journey sees only its own articles.
struct JourneyGroups {
    std::string prefix;
    std::vector<std::string> names;
};

JourneyGroups MakeGroups(test::InnServer& server, const std::string& tag)
{
    JourneyGroups groups;
    groups.prefix = "varn.accept." + tag;
    for (const char* leaf : {"talk", "misc", "binaries"})
        groups.names.push_back(groups.prefix + "." + leaf);
    EXPECT_TRUE(server.CreateGroups(groups.names));
    return groups;
}

// The column of the list whose header reads title, or -1.
int columnTitled(QAbstractItemView* view, const QString& title)
{
    QAbstractItemModel* model = view->model();
    for (int column = 0; column < model->columnCount(); ++column)
        if (model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() == title)
            return column;
    return -1;
}

// The text the reader pane's page shows (read in our script world).
QString pageText(QWebEngineView* view)
{
    if (view == nullptr)
        return {};
    QString text;
    bool done = false;
    view->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
                                    text = result.toString();
                                    done = true;
                                });
    waitUntil([&] { return done; }, std::chrono::seconds(30));
    return text;
}

// One row of the article list as drawn: its outline level and subject
// (empty for a thread's missing parent, which has no article).
struct ArticleRow {
    int level = 0;
    std::string subject;
    bool operator==(const ArticleRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ArticleRow& row)
{
    return out << "{" << row.level << ", \"" << row.subject << "\"}";
}

// The article list's rows with every thread opened.
std::vector<ArticleRow> articleRows(ProgramRun& run)
{
    std::vector<ArticleRow> rows;
    ui::BrowserArticleList* articles = run.controller().articleList();
    if (articles == nullptr)
        return rows;
    ui::ThreadViewController& list = articles->list();
    ui::ThreadTableView& table = list.tableView();
    for (int row = 0; row < table.numberOfRows(); ++row)
        if (!table.isItemExpanded(table.itemAtRow(row)))
            table.expandItem(table.itemAtRow(row), true);
    for (int row = 0; row < table.numberOfRows(); ++row) {
        CArticleHeader* header = list.headerForRow(row);
        rows.push_back({table.levelForRow(row), header != nullptr ? header->GetSubject() : ""});
    }
    return rows;
}

// The list's row showing subject (threads opened), or -1.
int rowOfSubject(ProgramRun& run, const std::string& subject)
{
    const std::vector<ArticleRow> rows = articleRows(run);
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row].subject == subject)
            return int(row);
    return -1;
}

// The read state the list shows for the article of that subject.
int stateOf(ProgramRun& run, const std::string& subject)
{
    const int row = rowOfSubject(run, subject);
    CArticleHeader* header = row >= 0 ? run.controller().articleList()->list().headerForRow(row) : nullptr;
    return header != nullptr ? int(header->GetState()) : -1;
}

// Clicks the subject of the article in the list (a click in the state
// column would queue or unqueue it, one on the thread column opens or
// closes its thread).
void clickArticle(ProgramRun& run, const std::string& subject)
{
    const int row = rowOfSubject(run, subject);
    ASSERT_GE(row, 0) << subject;
    QAbstractItemView* table = &run.controller().articleList()->list().tableView();
    const int column = columnTitled(table, QStringLiteral("Subject"));
    ASSERT_GE(column, 0) << describeScreen();
    clickRow(table, row, Qt::NoModifier, column);
}

QWebEngineView* readerView(ProgramRun& run)
{
    return shownChild<QWebEngineView>(QString(), run.browserWindow());
}

bool showsSubject(ProgramRun& run, const std::string& subject)
{
    for (const ArticleRow& row : articleRows(run))
        if (row.subject == subject)
            return true;
    return false;
}

// The text of the shown raw-source window, empty without one.
QString rawSourceShown()
{
    for (QWidget* window : shownWindows())
        if (auto* source = dynamic_cast<ui::SourceWindowController*>(window))
            return source->textView()->toPlainText();
    return {};
}

// The shown composer window, null without one.
ui::MessageWindowController* shownComposer()
{
    for (QWidget* window : shownWindows())
        if (auto* composer = dynamic_cast<ui::MessageWindowController*>(window))
            return composer;
    return nullptr;
}

// The number of rows right under the first row showing subject (threads
// opened).
int childrenOf(ProgramRun& run, const std::string& subject)
{
    const std::vector<ArticleRow> rows = articleRows(run);
    const auto parent = std::find_if(rows.begin(), rows.end(), [&](const ArticleRow& row) {
        return row.subject == subject;
    });
    if (parent == rows.end())
        return -1;
    int children = 0;
    for (auto row = parent + 1; row != rows.end() && row->level > parent->level; ++row)
        children += row->level == parent->level + 1 ? 1 : 0;
    return children;
}

class NewsJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        fServer = test::InnServer::Get(&why);
        if (fServer == nullptr)
            GTEST_SKIP() << why;
    }

    // The shown article list of the browser window.
    QAbstractItemView* articleList(ProgramRun& run)
    {
        return shownChild<ui::ThreadTableView>(QString(), run.browserWindow());
    }

    test::InnServer* fServer = nullptr;
};

// Disabled until the shown subscription is held open while it is shown: on
// a second start, the header update the start begins can close the set for
// the last time (its open guard in the newsgroup's statistics update) and
// free the headers the article list still paints, a use after free that
// ASan reports in some runs.
TEST_F(NewsJourney, FirstStartSubscribeReadThreadsAndFindItAllAgainAfterARestart)
{
    const JourneyGroups groups = MakeGroups(*fServer, "first");
    const std::string talk = groups.names[0];
    {
        test::NewsPoster poster(fServer->readerPort);
        std::vector<test::TestArticle> articles;
        articles.push_back({"Welcome", "Ann <ann@example.com>", "<root1@accept.test>", "", "Root body.\r\n"});
        articles.push_back({"Re: Welcome", "Bob <bob@example.com>", "<reply1@accept.test>", "<root1@accept.test>",
                            "Reply body.\r\n"});
        // Two replies to an article the server never had.
        articles.push_back({"Re: Lost question", "Cid <cid@example.com>", "<orphan1@accept.test>",
                            "<missing@accept.test>", "First orphan.\r\n"});
        articles.push_back({"Re: Lost question", "Dee <dee@example.com>", "<orphan2@accept.test>",
                            "<missing@accept.test>", "Second orphan.\r\n"});
        ASSERT_EQ(poster.Post(talk, articles), 4);
        ASSERT_EQ(poster.Post(groups.names[1], {{"Misc note", "Eve <eve@example.com>", "<misc1@accept.test>"}}), 1);
    }

    Profile profile;
    {
        ProgramRun run(profile);

        // 1. The first start shows the servers pane; the server is typed
        //    in and saved as the window closes.
        QWidget* servers = nullptr;
        ASSERT_EVENTUALLY((servers = shownChild<QWidget>(QStringLiteral("ServersPane"))) != nullptr);
        typeInto(shownChild<QLineEdit>(QStringLiteral("ServerDescription"), servers), QStringLiteral("Local INN"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("ServerHost"), servers), QStringLiteral("127.0.0.1"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("ServerPort"), servers), QString::number(fServer->readerPort));
        QWidget* preferences = servers->window();
        preferences->close();
        ASSERT_EVENTUALLY(!shownAlerts().empty());
        ASSERT_TRUE(answerAlert(QStringLiteral("Save"))) << describeScreen();
        ASSERT_EVENTUALLY(!preferences->isVisible());

        // The group list is fetched and shown.
        run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Newsgroups"));
        ASSERT_TRUE(waitUntil([&] {
            return !shownAlerts().empty() || shownChild<ui::groups::GroupTableView>(QString()) != nullptr;
        }, std::chrono::seconds(20))) << describeScreen();
        if (!shownAlerts().empty())
            ASSERT_TRUE(answerAlert(shownAlerts().front().buttons.front())) << describeScreen();
        QAbstractItemView* groupTable = nullptr;
        ASSERT_EVENTUALLY((groupTable = shownChild<ui::groups::GroupTableView>(QString())) != nullptr &&
                          rowWithText(groupTable, 0, QString::fromStdString(talk)) >= 0);
        for (const std::string& name : groups.names)
            EXPECT_GE(rowWithText(groupTable, 0, QString::fromStdString(name)), 0) << name;

        // Three groups subscribed as one subscription.
        clickRow(groupTable, rowWithText(groupTable, 0, QString::fromStdString(groups.names[0])));
        for (std::size_t i = 1; i < groups.names.size(); ++i)
            clickRow(groupTable, rowWithText(groupTable, 0, QString::fromStdString(groups.names[i])),
                     Qt::ControlModifier);
        ASSERT_EQ(selectedRows(groupTable).size(), 3u);
        click(buttonTitled(groupTable->window(), QStringLiteral("+")));
        QPointer<QWidget> editor;
        ASSERT_EVENTUALLY((editor = shownChild<QWidget>(QStringLiteral("EditNewsSet"))) != nullptr);
        typeInto(shownChild<QLineEdit>(QStringLiteral("descriptionField"), editor), QStringLiteral("Journey"));
        click(buttonTitled(editor, QStringLiteral("Save")));
        ASSERT_EVENTUALLY(!editor || !editor->isVisible());
        // The keyboard works in a shown window again, not in the closed
        // editor.
        EXPECT_EVENTUALLY(QApplication::focusWidget() != nullptr && QApplication::focusWidget()->isVisible())
            << describeScreen();

        // 2. The headers come in and show as threads: the reply under its
        //    parent, the two orphans under one missing parent.
        QAbstractItemView* list = nullptr;
        ASSERT_EVENTUALLY((list = articleList(run)) != nullptr);
        run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Get Latest"));
        ASSERT_EVENTUALLY(showsSubject(run, "Welcome") && showsSubject(run, "Re: Lost question"));
        const std::vector<ArticleRow> rows = articleRows(run);
        const std::vector<ArticleRow> welcome{{0, "Welcome"}, {1, "Re: Welcome"}};
        EXPECT_NE(std::search(rows.begin(), rows.end(), welcome.begin(), welcome.end()), rows.end())
            << ::testing::PrintToString(rows);
        // Both replies to the missing article form one thread.
        const auto lost = std::find(rows.begin(), rows.end(), ArticleRow{0, "Re: Lost question"});
        ASSERT_NE(lost, rows.end()) << ::testing::PrintToString(rows);
        ASSERT_NE(lost + 1, rows.end());
        EXPECT_EQ((lost + 1)->subject, "Re: Lost question") << ::testing::PrintToString(rows);
        EXPECT_GT((lost + 1)->level, 0) << ::testing::PrintToString(rows);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const ArticleRow& row) { return row.level == 0; }), 3)
            << ::testing::PrintToString(rows);

        // 3. Selecting an article whose body is not stored fetches it at
        //    once and shows it in the reader, which has room to show it.
        clickArticle(run, "Welcome");
        ASSERT_EQ(selectedRows(articleList(run)), std::set<int>{rowOfSubject(run, "Welcome")}) << describeScreen();
        QWebEngineView* reader = nullptr;
        ASSERT_EVENTUALLY((reader = readerView(run)) != nullptr) << describeScreen();
        EXPECT_GE(reader->height(), run.browserWindow()->height() / 4) << reader->height();
        EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("Root body.")); },
                              std::chrono::seconds(60)))
            << pageText(readerView(run)).toStdString();
        EXPECT_EVENTUALLY(stateOf(run, "Welcome") == kStateRead);

        // 4. The commands on the selection follow it: the article shown
        //    enables the reply commands, the selected row marking,
        //    killing, rules, downloading, queueing and the NZB export.
        for (const char* item : {"Reply", "Follow Up", "Forward", "Show Raw Source", "Mark > As Read",
                                 "Mark > As Unread", "Kill > Thread", "New Rule by Subject...",
                                 "New Rule by Author..."})
            EXPECT_TRUE(run.menuItemEnabled(QStringLiteral("Articles"), QString::fromUtf8(item))) << item;
        for (const char* item : {"Download Selected", "Queue", "Unqueue"})
            EXPECT_TRUE(run.menuItemEnabled(QStringLiteral("Download"), QString::fromUtf8(item))) << item;
        EXPECT_TRUE(run.menuItemEnabled(QStringLiteral("File"), QStringLiteral("Export NZB...")));
        // The menu marks the article unread, the list's context menu marks
        // it read again.
        run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Mark > As Unread"));
        EXPECT_EVENTUALLY(stateOf(run, "Welcome") == kStateUnread);
        const int subjectColumn = columnTitled(articleList(run), QStringLiteral("Subject"));
        chooseFromMenu(openContextMenu(articleList(run), rowOfSubject(run, "Welcome"), subjectColumn),
                       QStringLiteral("Mark as Read"));
        EXPECT_EVENTUALLY(stateOf(run, "Welcome") == kStateRead);
        // The shortcut shows the article's raw source.
        articleList(run)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(articleList(run), Qt::Key_U, Qt::ControlModifier);
        EXPECT_EVENTUALLY(rawSourceShown().contains(QStringLiteral("Message-ID: <root1@accept.test>")))
            << describeScreen();
        for (QWidget* window : shownWindows())
            if (dynamic_cast<ui::SourceWindowController*>(window) != nullptr)
                window->close();
        // The context menu kills the orphans' thread.  Its right click
        // selects the orphan, whose body is fetched and shown first.
        QMenu* orphanMenu = openContextMenu(articleList(run), rowOfSubject(run, "Re: Lost question"), subjectColumn);
        ASSERT_NE(orphanMenu, nullptr);
        EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("orphan.")); },
                              std::chrono::seconds(60)))
            << pageText(readerView(run)).toStdString();
        chooseFromMenu(orphanMenu, QStringLiteral("Kill > Thread"));
        EXPECT_EVENTUALLY(!showsSubject(run, "Re: Lost question"));
        EXPECT_TRUE(showsSubject(run, "Welcome"));

        // 6. Quit with the menu; work still running is stopped when the
        //    quit asks.
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }

    // The second start finds the subscription and its articles again.
    {
        ProgramRun run(profile);
        ASSERT_EVENTUALLY(showsSubject(run, "Welcome"));
        EXPECT_TRUE(shownAlerts().empty()) << describeScreen();
        // The read mark of the first run is kept, and the stored body shows
        // again when the article is selected.
        EXPECT_EQ(stateOf(run, "Welcome"), kStateRead);
        clickArticle(run, "Welcome");
        EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("Root body.")); },
                              std::chrono::seconds(60)))
            << pageText(readerView(run)).toStdString();

        // 5. A follow-up is written and posted; after the latest headers
        //    it shows under its parent.
        run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Follow Up"));
        ui::MessageWindowController* composer = nullptr;
        ASSERT_EVENTUALLY((composer = shownComposer()) != nullptr) << describeScreen();
        auto* body = shownChild<QTextEdit>(QStringLiteral("content"), composer);
        ASSERT_NE(body, nullptr) << describeScreen();
        body->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(body, Qt::Key_End, Qt::ControlModifier);
        // Line breaks are typed as Return: the test library types printable
        // characters only.
        QTest::keyClick(body, Qt::Key_Return);
        QTest::keyClicks(body, QStringLiteral("A follow-up from the journey."));
        QTest::keyClick(body, Qt::Key_Return);
        click(shownChild<QWidget>(QStringLiteral("Toolbar Send"), composer));
        // No identity was set up: the composer says the sender address is
        // missing and opens the identities to enter it.
        ASSERT_EVENTUALLY(!shownAlerts().empty()) << describeScreen();
        EXPECT_EQ(shownAlerts().front().message, QStringLiteral("The message has no sender address."));
        ASSERT_TRUE(answerAlert(QStringLiteral("Set Up Identity"))) << describeScreen();
        QWidget* identities = nullptr;
        ASSERT_EVENTUALLY((identities = shownChild<QWidget>(QStringLiteral("IdentitiesPane"))) != nullptr)
            << describeScreen();
        typeInto(shownChild<QLineEdit>(QStringLiteral("IdentityFullName"), identities), QStringLiteral("Journey Tester"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("IdentityEmail"), identities),
                 QStringLiteral("journey@example.com"));
        QWidget* preferences = identities->window();
        // Closing the preferences keeps what was typed; it asks first only
        // when a pane wants it to.
        run.answerAlertsWith(QStringLiteral("Save"));
        preferences->close();
        ASSERT_EVENTUALLY(!preferences->isVisible());
        // Sent again, the follow-up goes.
        click(shownChild<QWidget>(QStringLiteral("Toolbar Send"), composer));
        ASSERT_EVENTUALLY(shownComposer() == nullptr) << describeScreen();
        // The post goes out in the background and the server files it in
        // its own time: like a person, the journey asks for the latest
        // headers again until the follow-up is there.
        bool threaded = false;
        for (int attempt = 0; attempt < 6 && !threaded; ++attempt) {
            run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Get Latest"));
            threaded = waitUntil([&] { return childrenOf(run, "Welcome") == 2; }, std::chrono::seconds(20));
        }
        EXPECT_TRUE(threaded) << ::testing::PrintToString(articleRows(run));

        // Read by a click, and kept when the program quits by closing its
        // last window.  A header update the start began may still run: the
        // quit asks to stop it.
        clickArticle(run, "Misc note");
        EXPECT_EVENTUALLY(stateOf(run, "Misc note") == kStateRead);
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitByClosingWindows();
    }

    // The third start finds the read mark of the second run.
    {
        ProgramRun run(profile);
        ASSERT_EVENTUALLY(showsSubject(run, "Misc note"));
        EXPECT_EQ(stateOf(run, "Misc note"), kStateRead);
        EXPECT_EQ(childrenOf(run, "Welcome"), 2);
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

}  // namespace
}  // namespace varn::acceptance
