// The news journey's reading steps, as a person walks them.  Subjects and
// sender names made of adjacent encoded words show joined, without the
// blank between the words, in the article list, in the reader's header
// block and, after the program quit and started again, in the rows read
// back from its header file.  Only a person's selection of an article
// whose body is not stored asks the server for it: a selection the program
// makes itself (binding a set, restoring the state of the last run,
// selecting again after a header update) shows what is stored and asks
// nothing, and with the program offline a person's selection asks nothing
// either until it goes online.  The article window fetches the body of the
// article it is opened on; offline, its arrow keys step over the articles
// without a stored body.  The server is a real INN on loopback, reached
// through a relay that hears every command.
#include "acceptance/support/NewsSteps.h"
#include "acceptance/support/ProgramDriver.h"
#include "support/InnServer.h"
#include "support/NewsPoster.h"

#include "headers/CArticleHeader.h"
#include "headers/HeaderTypes.h"
#include "ui/display/ArticleWindowController.h"
#include "ui/groups/GroupTableView.h"
#include "ui/lists/BrowserArticleList.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/lists/ThreadViewController.h"
#include "ui/setpane/BrowserSetPane.h"
#include "ui/setpane/SetPaneSource.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
#include "ui/shell/ShellController.h"

#include <QAbstractItemView>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace varn::acceptance {
namespace {

class NewsReadingJourney : public InnJourney {
protected:

};

// The browser window's shown article list.
QAbstractItemView* shownArticleList(ProgramRun& run)
{
    return shownChild<ui::ThreadTableView>(QString(), run.browserWindow());
}

// The subject and the sender name the list shows in the row of the article
// of that Message-ID.
struct ListedArticle {
    std::string subject;
    std::string author;
};

ListedArticle listedArticle(ProgramRun& run, const std::string& messageID)
{
    ui::BrowserArticleList* articles = run.controller().articleList();
    if (articles == nullptr)
        return {};
    articleRows(run);   // opens every thread
    ui::ThreadViewController& list = articles->list();
    for (int row = 0; row < list.tableView().numberOfRows(); ++row)
        if (CArticleHeader* header = list.headerForRow(row);
            header != nullptr && header->GetMessageID() != nullptr && messageID == header->GetMessageID()) {
            const char* author = header->GetDisplayAuthor();
            return {header->GetSubject() != nullptr ? header->GetSubject() : "", author != nullptr ? author : ""};
        }
    return {};
}

// The texts of a column's cells (Subject, Author), as the list draws them.
QStringList listCells(ProgramRun& run, const char* column)
{
    QStringList texts;
    ui::BrowserArticleList* articles = run.controller().articleList();
    if (articles == nullptr)
        return texts;
    ui::ThreadViewController& list = articles->list();
    for (int row = 0; row < list.tableView().numberOfRows(); ++row)
        texts << list.textOfItem(list.tableView().itemAtRow(row), column);
    return texts;
}

// Shows the subscription of that name: a click on its row of the set pane.
void showSet(ProgramRun& run, const QString& name)
{
    ASSERT_NE(run.controller().setPane(), nullptr);
    ui::setpane::SetViewController& pane = run.controller().setPane()->pane();
    ui::setpane::SetTableView* sets = pane.tableView();
    ASSERT_NE(sets, nullptr);
    int row = -1;
    for (int at = 0; at < sets->numberOfRows() && row < 0; ++at)
        if (pane.source().nameBytes(sets->itemAtRow(at)) == name.toStdString())
            row = at;
    ASSERT_GE(row, 0) << describeScreen();
    clickRow(sets, row);
    ASSERT_EVENTUALLY(run.browserWindow()->windowTitle() == name) << run.browserWindow()->windowTitle().toStdString();
}

// Subscribes to a group as a subscription of its own, shows it and gets
// its headers until every subject is listed.
void subscribeAndGetHeaders(ProgramRun& run, const std::string& group, const QString& name,
                            const std::vector<std::string>& subjects)
{
    if (shownChild<ui::groups::GroupTableView>(QString()) == nullptr) {
        ASSERT_NO_FATAL_FAILURE(openGroupList(run));
    }
    QAbstractItemView* groupTable = nullptr;
    ASSERT_EVENTUALLY((groupTable = shownChild<ui::groups::GroupTableView>(QString())) != nullptr &&
                      rowWithText(groupTable, 0, QString::fromStdString(group)) >= 0);
    ASSERT_NO_FATAL_FAILURE(subscribe(groupTable, {group}, name));
    ASSERT_NO_FATAL_FAILURE(showSet(run, name));
    ASSERT_EVENTUALLY(shownArticleList(run) != nullptr);
    run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Get Latest"));
    ASSERT_EVENTUALLY(std::all_of(subjects.begin(), subjects.end(), [&](const std::string& subject) {
        return showsSubject(run, subject);
    })) << ::testing::PrintToString(articleRows(run));
}

// The bytes of a subscribed group's header file.
std::string headerFile(const Profile& profile, const std::string& group)
{
    std::ifstream in(profile.data() / "Varnholt" / "Messages" / "Subscriptions" / "Headers" / (group + ".lst"),
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adjacent encoded words join without the blank between them, across
// charsets and encodings and over a folded line; a blank between an
// encoded word and plain text stays.  The same in subjects and in sender
// names, in the list, the reader and after a second start.
TEST_F(NewsReadingJourney, AdjacentEncodedWordsShowJoinedInTheListTheReaderAndAfterARestart)
{
    struct Case {
        const char* subject;            // as posted
        const char* from;               // as posted
        const char* shownSubject;
        const char* shownName;
        const char* messageID;
    };
    // "crème" and " Größe" in Base64.
    const Case kCases[] = {
        {"=?ISO-8859-1?Q?Caf=E9?= =?ISO-8859-1?Q?cr=E8me?=", "=?UTF-8?Q?J=C3=BCrgen?= =?UTF-8?Q?_M=C3=BCller?= <jm@example.com>",
         "Cafécrème", "Jürgen Müller", "<words1@accept.test>"},
        {"=?ISO-8859-1?Q?Th=E9?=   =?UTF-8?B?Y3LDqG1l?=", "=?ISO-8859-1?Q?Ren=E9?=\t=?UTF-8?B?IEdyw7bDn2U=?= <rg@example.com>",
         "Thécrème", "René Größe", "<words2@accept.test>"},
        {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus Bern", "=?UTF-8?Q?Zo=C3=AB?= Smith <zs@example.com>", "Grüße aus Bern",
         "Zoë Smith", "<words3@accept.test>"},
        {"Hallo =?UTF-8?Q?W=C3=B6rld?= =?UTF-8?Q?!?=", "Anna =?UTF-8?Q?=C3=85berg?= <aa@example.com>", "Hallo Wörld!",
         "Anna Åberg", "<words4@accept.test>"},
        {"=?UTF-8?Q?Fol?=\r\n =?UTF-8?Q?ded_line?=", "=?UTF-8?B?T2xl?=\r\n =?UTF-8?B?IE7DuHJk?= <on@example.com>",
         "Folded line", "Ole Nørd", "<words5@accept.test>"},
    };
    const JourneyGroups groups = MakeGroups(*fServer, "words");
    {
        test::NewsPoster poster(fServer->readerPort);
        std::vector<test::TestArticle> articles;
        for (const Case& posted : kCases)
            articles.push_back({posted.subject, posted.from, posted.messageID, "",
                                std::string("Body of ") + posted.messageID + ".\r\n"});
        ASSERT_EQ(poster.Post(groups.names[0], articles, "MIME-Version: 1.0\r\n"), int(std::size(kCases)))
            << poster.LastReply();
    }
    std::vector<std::string> subjects;
    for (const Case& posted : kCases)
        subjects.push_back(posted.shownSubject);

    // What the list shows of every case, the same on both starts.
    const auto expectListed = [&](ProgramRun& run) {
        const QStringList subjectCells = listCells(run, "Subject");
        const QStringList authorCells = listCells(run, "Author");
        for (const Case& shown : kCases) {
            SCOPED_TRACE(shown.messageID);
            const ListedArticle listed = listedArticle(run, shown.messageID);
            EXPECT_EQ(listed.subject, shown.shownSubject);
            EXPECT_EQ(listed.author, shown.shownName);
            EXPECT_TRUE(subjectCells.contains(QString::fromUtf8(shown.shownSubject)))
                << subjectCells.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(authorCells.contains(QString::fromUtf8(shown.shownName)))
                << authorCells.join(QLatin1Char('|')).toStdString();
        }
    };

    Profile profile;
    {
        ProgramRun run(profile);
        ASSERT_NO_FATAL_FAILURE(setUpServer(QStringLiteral("Local INN"), fServer->readerPort, false));
        ASSERT_NO_FATAL_FAILURE(subscribeAndGetHeaders(run, groups.names[0], QStringLiteral("Words"), subjects));
        expectListed(run);

        // The reader's header block shows them joined as well.
        for (const Case& shown : kCases) {
            SCOPED_TRACE(shown.messageID);
            clickArticle(run, shown.shownSubject);
            const QString body = QStringLiteral("Body of %1.").arg(QString::fromLatin1(shown.messageID));
            EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(body); }))
                << pageText(readerView(run)).toStdString();
            const QString page = pageText(readerView(run));
            EXPECT_TRUE(page.contains(QString::fromUtf8(shown.shownSubject))) << page.toStdString();
            EXPECT_TRUE(page.contains(QString::fromUtf8(shown.shownName))) << page.toStdString();
        }
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }

    // The header file keeps the joined texts.
    const std::string stored = headerFile(profile, groups.names[0]);
    ASSERT_FALSE(stored.empty());
    for (const Case& shown : kCases) {
        SCOPED_TRACE(shown.messageID);
        EXPECT_NE(stored.find(shown.shownSubject), std::string::npos);
        EXPECT_NE(stored.find(shown.shownName), std::string::npos);
    }

    // The second start reads the header file back: the same rows.
    {
        ProgramRun run(profile);
        ASSERT_EVENTUALLY(std::all_of(subjects.begin(), subjects.end(), [&](const std::string& subject) {
            return showsSubject(run, subject);
        })) << ::testing::PrintToString(articleRows(run));
        expectListed(run);
        clickArticle(run, kCases[0].shownSubject);
        EXPECT_TRUE(waitUntil([&] {
            const QString page = pageText(readerView(run));
            return page.contains(QString::fromUtf8(kCases[0].shownSubject)) &&
                   page.contains(QString::fromUtf8(kCases[0].shownName));
        })) << pageText(readerView(run)).toStdString();
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

// Whether the reader shows the text.
bool readerShows(ProgramRun& run, const QString& text)
{
    return pageText(readerView(run)).contains(text);
}

// Only a person's selection asks the server for a body that is not
// stored.  The program's own selections (binding a set again, restoring
// the last run's state, selecting again after a header update) show what
// is stored and ask nothing; offline, a person's selection asks nothing and
// shows no text, and once online the same selection fetches it.  The
// article window fetches the body of the article it is opened on, and
// offline steps over the articles whose bodies are not stored.
TEST_F(NewsReadingJourney, OnlyAPersonsSelectionOnlineFetchesABody)
{
    const JourneyGroups groups = MakeGroups(*fServer, "selecting");
    const std::vector<std::string> talk{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    {
        test::NewsPoster poster(fServer->readerPort);
        std::vector<test::TestArticle> articles;
        for (const std::string& subject : talk)
            articles.push_back({subject, "Ann <ann@example.com>", "<" + subject + "@select.test>", "",
                                subject + " body.\r\n"});
        ASSERT_EQ(poster.Post(groups.names[0], articles), int(talk.size())) << poster.LastReply();
        ASSERT_EQ(poster.Post(groups.names[1], {{"Misc note", "Bob <bob@example.com>", "<misc@select.test>", "",
                                                 "Misc body.\r\n"}}),
                  1)
            << poster.LastReply();
    }
    HoldingRelay relay(fServer->readerPort);
    const auto bodyOf = [](const std::string& subject) { return QString::fromStdString(subject + " body."); };
    const auto goOnlineOrOffline = [](ProgramRun& run, const char* item) {
        run.chooseMenuItem(QStringLiteral("Download"), QString::fromLatin1(item));
    };

    Profile profile;
    {
        ProgramRun run(profile);
        ASSERT_NO_FATAL_FAILURE(setUpServer(QStringLiteral("Local INN"), relay.port(), false));
        ASSERT_NO_FATAL_FAILURE(subscribeAndGetHeaders(run, groups.names[1], QStringLiteral("Misc"), {"Misc note"}));
        ASSERT_NO_FATAL_FAILURE(subscribeAndGetHeaders(run, groups.names[0], QStringLiteral("Talk"), talk));
        EXPECT_TRUE(relay.bodyCommands().isEmpty()) << relay.bodyCommands().join(QLatin1Char('|')).toStdString();

        // A person's selection fetches the body at once and shows it.
        clickArticle(run, "Alpha");
        EXPECT_TRUE(waitUntil([&] { return readerShows(run, bodyOf("Alpha")); }));
        EXPECT_EQ(relay.bodyCommands().size(), 1) << relay.bodyCommands().join(QLatin1Char('|')).toStdString();

        // Offline: selecting an article whose body is not stored asks
        // nothing, queues nothing and shows no text.
        goOnlineOrOffline(run, "Go Offline");
        clickArticle(run, "Bravo");
        EXPECT_EQ(stateOf(run, "Bravo"), kStateUnread);
        EXPECT_TRUE(waitUntil([&] { return !readerShows(run, bodyOf("Alpha")); }));
        EXPECT_FALSE(readerShows(run, bodyOf("Bravo")));

        // Binding the set again (another set shown meanwhile, the program
        // online again) selects Bravo by itself: nothing is asked.
        ASSERT_NO_FATAL_FAILURE(showSet(run, QStringLiteral("Misc")));
        goOnlineOrOffline(run, "Go Online");
        ASSERT_NO_FATAL_FAILURE(showSet(run, QStringLiteral("Talk")));
        ASSERT_EVENTUALLY(rowOfSubject(run, "Bravo") >= 0);
        EXPECT_EQ(selectedRows(shownArticleList(run)), std::set<int>{rowOfSubject(run, "Bravo")})
            << describeScreen();
        EXPECT_EQ(stateOf(run, "Bravo"), kStateUnread);
        // A person's selection after it is the next body asked for.
        clickArticle(run, "Charlie");
        EXPECT_TRUE(waitUntil([&] { return readerShows(run, bodyOf("Charlie")); }));
        EXPECT_EQ(relay.bodyCommands().size(), 2) << relay.bodyCommands().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(stateOf(run, "Bravo"), kStateUnread);

        // Online, selecting Bravo again fetches it.
        clickArticle(run, "Bravo");
        EXPECT_TRUE(waitUntil([&] { return readerShows(run, bodyOf("Bravo")); }));
        EXPECT_EQ(relay.bodyCommands().size(), 3) << relay.bodyCommands().join(QLatin1Char('|')).toStdString();

        // The article window opened on an article without its body
        // fetches it and shows it.
        QAbstractItemView* list = shownArticleList(run);
        const QModelIndex cell = list->model()->index(rowOfSubject(run, "Foxtrot"),
                                                      columnTitled(list, QStringLiteral("Subject")));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(cell).center());
        QWidget* window = nullptr;
        ASSERT_EVENTUALLY(std::any_of(shownWindows().begin(), shownWindows().end(), [&](QWidget* shown) {
            return (window = dynamic_cast<ui::ArticleWindow*>(shown)) != nullptr;
        })) << describeScreen();
        EXPECT_TRUE(waitUntil([&] {
            return pageText(shownChild<QWebEngineView>(QString(), window)).contains(bodyOf("Foxtrot"));
        })) << describeScreen();
        EXPECT_EQ(relay.bodyCommands().size(), 4) << relay.bodyCommands().join(QLatin1Char('|')).toStdString();
        // Offline, the window's arrow keys step over the articles whose
        // bodies are not stored (Delta, Echo) and ask nothing.
        goOnlineOrOffline(run, "Go Offline");
        QStringList titles;
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left}) {
            for (std::size_t step = 0; step < talk.size(); ++step) {
                QTest::keyClick(window, key);
                titles << window->windowTitle();
            }
        }
        for (const QString& title : titles)
            EXPECT_TRUE(title.endsWith(QStringLiteral(" - Talk")) && !title.startsWith(QStringLiteral("Delta")) &&
                        !title.startsWith(QStringLiteral("Echo")))
                << titles.join(QLatin1Char('|')).toStdString();
        // It did move between the stored ones.
        titles.removeDuplicates();
        EXPECT_GE(titles.size(), 3) << titles.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(relay.bodyCommands().size(), 4) << relay.bodyCommands().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(stateOf(run, "Delta"), kStateUnread);
        EXPECT_EQ(stateOf(run, "Echo"), kStateUnread);
        window->close();

        // Delta is the last article selected, its body not stored (chosen
        // offline); the program quits online.
        clickArticle(run, "Delta");
        EXPECT_EQ(stateOf(run, "Delta"), kStateUnread);
        goOnlineOrOffline(run, "Go Online");
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
    EXPECT_EQ(relay.bodyCommands().size(), 4) << relay.bodyCommands().join(QLatin1Char('|')).toStdString();
    // A new article waits at the server: the header update of the next
    // start brings it in above the others, and the list selects Delta
    // again in its new row.
    {
        test::NewsPoster poster(fServer->readerPort);
        ASSERT_EQ(poster.Post(groups.names[0], {{"Golf", "Ann <ann@example.com>", "<Golf@select.test>", "",
                                                 "Golf body.\r\n"}}),
                  1)
            << poster.LastReply();
    }

    // The second start restores the selection of Delta and asks nothing
    // for it; a person's selection is the next body asked for.
    {
        ProgramRun run(profile);
        ASSERT_EVENTUALLY(showsSubject(run, "Delta"));
        ASSERT_EVENTUALLY(selectedRows(shownArticleList(run)) == std::set<int>{rowOfSubject(run, "Delta")})
            << describeScreen();
        EXPECT_EQ(stateOf(run, "Delta"), kStateUnread);
        EXPECT_FALSE(readerShows(run, bodyOf("Delta")));
        run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Get Latest"));
        ASSERT_EVENTUALLY(showsSubject(run, "Golf"));
        EXPECT_EQ(selectedRows(shownArticleList(run)), std::set<int>{rowOfSubject(run, "Delta")}) << describeScreen();
        EXPECT_EQ(stateOf(run, "Delta"), kStateUnread);
        // What was stored shows again without asking.
        clickArticle(run, "Charlie");
        EXPECT_TRUE(waitUntil([&] { return readerShows(run, bodyOf("Charlie")); }));
        clickArticle(run, "Echo");
        EXPECT_TRUE(waitUntil([&] { return readerShows(run, bodyOf("Echo")); }));
        EXPECT_EQ(relay.bodyCommands().size(), 5) << relay.bodyCommands().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(relay.bodyCommands().join(QLatin1Char('|')).contains(QStringLiteral("Delta@")));
        EXPECT_EQ(stateOf(run, "Delta"), kStateUnread);
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

}  // namespace
}  // namespace varn::acceptance
