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
// More journeys of their own: a hostile HTML article (everything it names
// aimed at a request recorder of the test's) shows its text and nothing
// else; secure servers with a certificate for another host or a
// self-signed one are refused in the errors window, one a trusted test CA
// signed connects; an article deleted while its body comes in (held back
// by a relay) goes without harm to the rest.
#include "acceptance/support/NewsJourneySteps.h"
#include "acceptance/support/NewsSteps.h"
#include "acceptance/support/ProgramDriver.h"
#include "support/InnServer.h"
#include "support/LocalServerTools.h"
#include "support/NewsPoster.h"
#include "support/ScriptedServer.h"

#include "headers/CArticleHeader.h"
#include "headers/HeaderTypes.h"
#include "network/TSocket.h"
#include "platform/UserDefaultsStore.h"
#include "ui/composer/MessageWindowController.h"
#include "ui/display/ArticleWindowController.h"
#include "ui/groups/GroupTableView.h"
#include "ui/lists/BrowserArticleList.h"
#include "ui/lists/ThreadViewController.h"
#include "ui/shell/ErrorsWindowController.h"
#include "ui/shell/LogWindowController.h"
#include "ui/shell/ShellController.h"
#include "ui/base/Workspace.h"
#include "ui/kit/SearchField.h"
#include "ui/lists/ThreadTableView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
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
#include <cstdint>
#include <fstream>
#include <map>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace varn::acceptance {
namespace {

using news::rawSourceShown;
using news::shownComposer;

namespace fs = std::filesystem;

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

// The description of the server the servers pane of the preferences shows
// (opened from the Edit menu); the preferences close again.
QString serverSaved(ProgramRun& run)
{
    run.chooseMenuItem(QStringLiteral("Edit"), QStringLiteral("Preferences..."));
    QWidget* preferences = nullptr;
    waitUntil([&] { return (preferences = shownWindow(QStringLiteral("Preferences"))) != nullptr; });
    if (preferences == nullptr)
        return {};
    if (shownChild<QWidget>(QStringLiteral("ServersPane"), preferences) == nullptr)
        click(buttonTitled(preferences, QStringLiteral("Servers")));
    QLineEdit* description = nullptr;
    waitUntil([&] {
        return (description = shownChild<QLineEdit>(QStringLiteral("ServerDescription"), preferences)) != nullptr;
    });
    const QString text = description != nullptr ? description->text() : QString();
    preferences->close();
    waitUntil([&] { return !preferences->isVisible(); });
    return text;
}

// A loopback HTTP server that records every request made to it: the
// hostile article points everything it could fetch here, so a page that
// fetched nothing leaves it empty.
class RequestRecorder {
public:
    RequestRecorder()
    {
        EXPECT_TRUE(fServer.listen(QHostAddress::LocalHost)) << fServer.errorString().toStdString();
        QObject::connect(&fServer, &QTcpServer::newConnection, &fServer, [this] { acceptAll(); });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(fServer.serverPort()); }

    // The request lines (or "connection" for one that sent nothing yet).
    QStringList requests()
    {
        acceptAll();
        QCoreApplication::processEvents();
        return fRequests;
    }
    void clear() { fRequests.clear(); }

    // Whether it hears a request of our own (it records what it should).
    bool hears()
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, fServer.serverPort());
        if (!probe.waitForConnected(10000))
            return false;
        probe.write("GET /probe HTTP/1.0\r\n\r\n");
        probe.flush();
        const bool heard = waitUntil([&] { return requests().contains(QStringLiteral("GET /probe HTTP/1.0")); });
        clear();
        return heard;
    }

private:
    void acceptAll()
    {
        while (QTcpSocket* socket = fServer.nextPendingConnection()) {
            fRequests << QStringLiteral("connection");
            const qsizetype slot = fRequests.size() - 1;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, slot] {
                const QByteArray line = socket->readLine().trimmed();
                if (!line.isEmpty() && fRequests[slot] == QLatin1String("connection"))
                    fRequests[slot] = QString::fromLatin1(line);
                socket->readAll();
                socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer fServer;
    QStringList fRequests;
};

// The desktop's side of a clicked web link: the addresses handed to it
// (in place of starting a browser).
class RecordingWorkspace final : public ui::Workspace {
public:
    RecordingWorkspace() { ui::Workspace::setShared(this); }
    ~RecordingWorkspace() override { ui::Workspace::setShared(nullptr); }
    bool openURL(const QString& url) override
    {
        opened << url;
        return true;
    }
    bool openFolder(const QString&) override { return false; }
    bool reveal(const QString&) override { return false; }
    QStringList opened;
};

// An HTML article that tries every way a page has to fetch from the
// network, run a script or reach a local file, all aimed at base.  Each
// script would replace the text and the title with a sentence naming it.
std::string hostileHTML(const QString& base)
{
    const QStringList lines{
        QStringLiteral("<html><head><title>Hostile title</title>"),
        QStringLiteral("<meta http-equiv=\"refresh\" content=\"0; url=%1/refresh\">"),
        QStringLiteral("<link rel=\"stylesheet\" href=\"%1/style.css\">"),
        QStringLiteral("<link rel=\"prefetch\" href=\"%1/prefetch\"><link rel=\"icon\" href=\"%1/favicon.ico\">"),
        QStringLiteral("<style>@import url(\"%1/import.css\");"),
        QStringLiteral("@font-face { font-family: Hostile; src: url(\"%1/font.woff\"); }"),
        QStringLiteral("body { background-image: url(\"%1/body-background.png\"); font-family: Hostile; }"),
        QStringLiteral("@media print { body { background: url(\"%1/print-background.png\"); } }</style>"),
        QStringLiteral("<script>document.title = 'Script ran'; document.documentElement.textContent = 'Script ran';"
                       "</script><script src=\"%1/script.js\"></script>"),
        QStringLiteral("</head><body onload=\"document.title = 'Onload ran'; document.body.textContent = 'Onload ran'\">"),
        QStringLiteral("<p>The hostile article's own text.</p>"),
        QStringLiteral("<img src=\"%1/image.png\" onerror=\"document.title = 'Onerror ran'; "
                       "document.body.textContent = 'Onerror ran'\">"),
        QStringLiteral("<img srcset=\"%1/srcset.png 1x\" alt=\"\">"),
        QStringLiteral("<div style=\"background: url('%1/inline-background.png'); width: 60px; height: 20px\">"
                       "Styled block.</div>"),
        QStringLiteral("<iframe src=\"%1/frame.html\"></iframe><object data=\"%1/object.swf\"></object>"
                       "<embed src=\"%1/embed.swf\">"),
        QStringLiteral("<video poster=\"%1/poster.png\" src=\"%1/video.mp4\" autoplay></video>"
                       "<audio src=\"%1/audio.mp3\" autoplay></audio>"),
        QStringLiteral("<svg width=\"10\" height=\"10\"><image href=\"%1/svg-image.png\" width=\"10\" height=\"10\"/>"
                       "</svg>"),
        QStringLiteral("<form action=\"%1/form\" method=\"post\"><input type=\"image\" src=\"%1/input.png\"></form>"),
        QStringLiteral("<p><a href=\"file:///etc/hostname\">File link</a></p>"),
        QStringLiteral("<p><a href=\"javascript:document.title = 'Link script ran'; "
                       "document.body.textContent = 'Link script ran'\">Script link</a></p>"),
        QStringLiteral("<p><a href=\"%1/clicked\">Web link</a></p>"),
        QStringLiteral("</body></html>"),
    };
    std::string html;
    for (const QString& line : lines)
        html += QString(line).replace(QStringLiteral("%1"), base).toStdString() + "\r\n";
    return html;
}

// What any of the hostile article's scripts would have written.
bool showsScriptWork(const QString& text)
{
    for (const char* sentence : {"Script ran", "Onload ran", "Onerror ran", "Link script ran"})
        if (text.contains(QString::fromLatin1(sentence)))
            return true;
    return false;
}

// The page text and title of a message view, for the checks that no
// script ran.
QString textAndTitle(QWebEngineView* view)
{
    return view == nullptr ? QString() : pageText(view) + QLatin1Char('\n') + view->title();
}

// The centre of the first place a text shows in the page, in the view's
// coordinates (invalid when it does not show).
QPoint placeOfText(QWebEngineView* view, const QString& text)
{
    const QString script = QStringLiteral(
        "(function(needle) {"
        "  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
        "  for (let node = walker.nextNode(); node; node = walker.nextNode()) {"
        "    const at = node.data.indexOf(needle);"
        "    if (at < 0) continue;"
        "    node.parentElement.scrollIntoView({block: 'center'});"
        "    const range = document.createRange();"
        "    range.setStart(node, at); range.setEnd(node, at + needle.length);"
        "    const box = range.getBoundingClientRect();"
        "    return JSON.stringify({x: box.left + box.width / 2, y: box.top + box.height / 2});"
        "  }"
        "  return '';"
        "})(%1)").arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    QString answer;
    bool done = false;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
        answer = result.toString();
        done = true;
    });
    waitUntil([&] { return done; }, std::chrono::seconds(30));
    const QJsonObject box = QJsonDocument::fromJson(answer.toUtf8()).object();
    if (box.isEmpty())
        return {};
    const double zoom = view->zoomFactor();
    return QPoint(int(box.value(QStringLiteral("x")).toDouble() * zoom),
                  int(box.value(QStringLiteral("y")).toDouble() * zoom));
}

// Clicks the text in the page as a person would.
void clickText(QWebEngineView* view, const QString& text)
{
    ASSERT_NE(view, nullptr);
    const QPoint place = placeOfText(view, text);
    ASSERT_FALSE(place.isNull()) << text.toStdString() << " does not show";
    QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
    QTest::mouseMove(target, place);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, place);
}

// Chooses Print from the window's File menu and answers the print dialog
// with a PDF file; waits until the file is written.
void printToFile(ProgramRun& run, const fs::path& file, QWidget* window = nullptr)
{
    QTimer answerer;
    bool answered = false;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        for (QWidget* dialog : shownWindows()) {
            if (!dialog->inherits("QPrintDialog"))
                continue;
            // The file destination, then its name.
            for (auto* printers : dialog->findChildren<QComboBox*>())
                for (int item = 0; item < printers->count(); ++item)
                    if (printers->itemText(item).contains(QStringLiteral("PDF")))
                        printers->setCurrentIndex(item);
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
                name->setText(QString::fromStdString(file.string()));
            if (QAbstractButton* print = buttonTitled(dialog, QStringLiteral("Print"))) {
                answered = true;
                print->click();
            }
        }
    });
    answerer.start(50);
    run.chooseMenuItem(QStringLiteral("File"), QStringLiteral("Print..."), window);
    ASSERT_TRUE(waitUntil([&] { return answered; })) << describeScreen();
    answerer.stop();
    // Written to its end (the printer writes the file while it paints).
    EXPECT_TRUE(waitUntil([&] {
        QFile pdf(QString::fromStdString(file.string()));
        if (!pdf.open(QIODevice::ReadOnly) || pdf.size() < 8)
            return false;
        pdf.seek(pdf.size() - 8);
        return pdf.read(8).contains("%%EOF");
    }, std::chrono::seconds(600))) << file << describeScreen();
}

class NewsJourney : public InnJourney {
protected:

    // The shown article list of the browser window.
    QAbstractItemView* articleList(ProgramRun& run)
    {
        return shownChild<ui::ThreadTableView>(QString(), run.browserWindow());
    }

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
        ASSERT_NO_FATAL_FAILURE(setUpServer(QStringLiteral("Local INN"), fServer->readerPort, false));

        // The group list is fetched and shown.
        ASSERT_NO_FATAL_FAILURE(openGroupList(run));
        QAbstractItemView* groupTable = nullptr;
        ASSERT_EVENTUALLY((groupTable = shownChild<ui::groups::GroupTableView>(QString())) != nullptr &&
                          rowWithText(groupTable, 0, QString::fromStdString(talk)) >= 0);
        for (const std::string& name : groups.names)
            EXPECT_GE(rowWithText(groupTable, 0, QString::fromStdString(name)), 0) << name;

        // Three groups subscribed as one subscription.
        ASSERT_NO_FATAL_FAILURE(subscribe(groupTable, groups.names, QStringLiteral("Journey")));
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
        EXPECT_EVENTUALLY(run.browserWindow()->windowTitle() == QStringLiteral("Journey"))
            << run.browserWindow()->windowTitle().toStdString();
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
        EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("Root body.")); }))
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
        EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("orphan.")); }))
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
        // The browser window is titled with the name of the set it shows,
        // whatever the badge shows beside its icon.
        EXPECT_EVENTUALLY(run.browserWindow()->windowTitle() == QStringLiteral("Journey"))
            << run.browserWindow()->windowTitle().toStdString();
        // The read mark of the first run is kept, and the stored body shows
        // again when the article is selected.
        EXPECT_EQ(stateOf(run, "Welcome"), kStateRead);
        clickArticle(run, "Welcome");
        EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("Root body.")); }))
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

// 7. A hostile HTML article shows its text and nothing else: nothing it
//    names is fetched and none of its scripts runs, in the reader, when
//    printed, in its own window, after a restart and when its links are
//    clicked (a web link goes to the desktop's browser, the others do
//    nothing).
TEST_F(NewsJourney, HostileHTMLArticleShowsItsTextFetchesNothingAndRunsNothing)
{
    RequestRecorder recorder;
    ASSERT_TRUE(recorder.hears());
    RecordingWorkspace desktop;
    const JourneyGroups groups = MakeGroups(*fServer, "hostile");
    {
        test::NewsPoster poster(fServer->readerPort);
        test::TestArticle article{"Hostile page", "Mallory <mallory@example.com>", "<hostile1@accept.test>", "",
                                  hostileHTML(recorder.base())};
        ASSERT_EQ(poster.Post(groups.names[0], {article},
                              "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"),
                  1)
            << poster.LastReply();
    }
    const QString ownText = QStringLiteral("The hostile article's own text.");

    Profile profile;
    {
        ProgramRun run(profile);
        ASSERT_NO_FATAL_FAILURE(setUpServer(QStringLiteral("Local INN"), fServer->readerPort, false));
        ASSERT_NO_FATAL_FAILURE(openGroupList(run));
        QAbstractItemView* groupTable = nullptr;
        ASSERT_EVENTUALLY((groupTable = shownChild<ui::groups::GroupTableView>(QString())) != nullptr &&
                          rowWithText(groupTable, 0, QString::fromStdString(groups.names[0])) >= 0);
        ASSERT_NO_FATAL_FAILURE(subscribe(groupTable, {groups.names[0]}, QStringLiteral("Hostile")));
        ASSERT_EVENTUALLY(articleList(run) != nullptr);
        run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Get Latest"));
        ASSERT_EVENTUALLY(showsSubject(run, "Hostile page"));

        // The reader shows the text, and no script changed it or the title.
        clickArticle(run, "Hostile page");
        ASSERT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(ownText); }))
            << textAndTitle(readerView(run)).toStdString();
        EXPECT_FALSE(showsScriptWork(textAndTitle(readerView(run)))) << textAndTitle(readerView(run)).toStdString();

        // Printed: the print has its own layout (and its own style sheet).
        ASSERT_NO_FATAL_FAILURE(printToFile(run, profile.root() / "hostile.pdf"));
        EXPECT_FALSE(showsScriptWork(textAndTitle(readerView(run)))) << textAndTitle(readerView(run)).toStdString();

        // The links: the local file and the script do nothing; the web
        // link goes to the desktop's browser, not to the page.
        clickText(readerView(run), QStringLiteral("File link"));
        clickText(readerView(run), QStringLiteral("Script link"));
        clickText(readerView(run), QStringLiteral("Web link"));
        EXPECT_EVENTUALLY(desktop.opened.contains(recorder.base() + QStringLiteral("/clicked")))
            << desktop.opened.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(desktop.opened.size(), 1) << desktop.opened.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(pageText(readerView(run)).contains(ownText)) << textAndTitle(readerView(run)).toStdString();
        EXPECT_FALSE(showsScriptWork(textAndTitle(readerView(run)))) << textAndTitle(readerView(run)).toStdString();

        // Opened in a window of its own.
        QAbstractItemView* list = articleList(run);
        const QModelIndex cell = list->model()->index(rowOfSubject(run, "Hostile page"),
                                                      columnTitled(list, QStringLiteral("Subject")));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(cell).center());
        QWidget* window = nullptr;
        ASSERT_EVENTUALLY(std::any_of(shownWindows().begin(), shownWindows().end(), [&](QWidget* shown) {
            return (window = dynamic_cast<ui::ArticleWindow*>(shown)) != nullptr;
        })) << describeScreen();
        QWebEngineView* own = nullptr;
        ASSERT_EVENTUALLY((own = shownChild<QWebEngineView>(QString(), window)) != nullptr) << describeScreen();
        EXPECT_TRUE(waitUntil([&] { return pageText(own).contains(ownText); }))
            << textAndTitle(own).toStdString();
        EXPECT_FALSE(showsScriptWork(textAndTitle(own))) << textAndTitle(own).toStdString();
        clickText(own, QStringLiteral("Script link"));
        EXPECT_TRUE(pageText(own).contains(ownText)) << textAndTitle(own).toStdString();
        window->close();

        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }

    // A second start shows the stored article the same way.
    {
        ProgramRun run(profile);
        ASSERT_EVENTUALLY(showsSubject(run, "Hostile page"));
        clickArticle(run, "Hostile page");
        EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(ownText); }))
            << textAndTitle(readerView(run)).toStdString();
        EXPECT_FALSE(showsScriptWork(textAndTitle(readerView(run)))) << textAndTitle(readerView(run)).toStdString();
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }

    // Nothing of it was ever asked of the recorder.
    EXPECT_TRUE(recorder.requests().isEmpty()) << recorder.requests().join(QLatin1Char('\n')).toStdString();
}

// Test certificates made for one test in a folder of its own: a CA, a
// certificate it signed for another host, and a self-signed one for
// 127.0.0.1.
class TestCertificates {
public:
    TestCertificates()
    {
        const std::string at = fFolder.path().toStdString() + "/";
        const std::vector<std::string> ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        auto run = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), "/usr/bin/openssl");
            return test::RunProgram(arguments) == 0;
        };
        auto with = [&](std::vector<std::string> arguments, const std::vector<std::string>& more) {
            arguments.insert(arguments.end(), more.begin(), more.end());
            return arguments;
        };
        std::ofstream(at + "other.ext") << "subjectAltName=DNS:news.elsewhere.test\nbasicConstraints=CA:FALSE\n";
        fMade = run(with({"req", "-x509", "-days", "2", "-subj", "/CN=Varnholt Journey CA", "-keyout", at + "ca.key",
                          "-out", at + "ca.pem"},
                         ec)) &&
                run(with({"req", "-subj", "/CN=news.elsewhere.test", "-keyout", at + "other.key", "-out",
                          at + "other.csr"},
                         ec)) &&
                run({"x509", "-req", "-in", at + "other.csr", "-CA", at + "ca.pem", "-CAkey", at + "ca.key",
                     "-CAcreateserial", "-days", "2", "-extfile", at + "other.ext", "-out", at + "other.pem"}) &&
                run(with({"req", "-x509", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                          "subjectAltName=IP:127.0.0.1", "-keyout", at + "self.key", "-out", at + "self.pem"},
                         ec));
    }

    bool made() const { return fMade && fFolder.isValid(); }
    std::string path(const char* name) const { return fFolder.path().toStdString() + "/" + name; }

private:
    QTemporaryDir fFolder{QStringLiteral("/tmp/varnholt-certificates-XXXXXX")};
    bool fMade = false;
};

// A TLS server on loopback showing a certificate: openssl's test server,
// which takes any connection and its handshake.
class TLSPeer {
public:
    TLSPeer(const std::string& certificate, const std::string& key) : port(test::FreeLoopbackPort())
    {
        fProcess.setProgram(QStringLiteral("/usr/bin/openssl"));
        fProcess.setArguments({QStringLiteral("s_server"), QStringLiteral("-accept"),
                               QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"),
                               QString::fromStdString(certificate), QStringLiteral("-key"),
                               QString::fromStdString(key), QStringLiteral("-quiet")});
        // Its complaints about the probes below are of no interest.
        fProcess.setStandardOutputFile(QProcess::nullDevice());
        fProcess.setStandardErrorFile(QProcess::nullDevice());
        fProcess.start();
        fProcess.waitForStarted();
        // Listening once a connection is taken.
        waitUntil([&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        }, std::chrono::seconds(20));
    }
    ~TLSPeer()
    {
        fProcess.kill();
        fProcess.waitForFinished();
    }

    const std::uint16_t port;

private:
    QProcess fProcess;
};

// The text the errors window shows, empty without one.
QString errorsShown()
{
    for (QWidget* window : shownWindows())
        if (auto* errors = dynamic_cast<ui::ErrorsWindowController*>(window))
            return errors->textView()->toPlainText();
    return {};
}

// 7. Secure servers: a certificate for another host and a self-signed one
//    are refused with a message that says so; a server whose certificate
//    a test CA the program was told to trust signed connects.
TEST_F(NewsJourney, SecureServersAreCheckedAndATrustedTestCAConnects)
{
    TestCertificates certificates;
    ASSERT_TRUE(certificates.made());
    TLSPeer otherHost(certificates.path("other.pem"), certificates.path("other.key"));
    TLSPeer selfSigned(certificates.path("self.pem"), certificates.path("self.key"));
    // The trusted certificates: the test CA and INN's own.
    const std::string trust = certificates.path("trusted.pem");
    {
        std::ofstream out(trust);
        out << std::ifstream(certificates.path("ca.pem")).rdbuf() << std::ifstream(fServer->CAFile()).rdbuf();
    }

    const struct {
        const char* server;
        std::uint16_t port;
        const char* refusal;   // what the errors window says of the check; none when it connects
    } kCases[] = {{"Another host's certificate", otherHost.port, "IP address mismatch"},
                  {"Self-signed certificate", selfSigned.port, "self-signed certificate"},
                  {"Test CA", fServer->tlsPort, nullptr}};
    for (const auto& server : kCases) {
        SCOPED_TRACE(server.server);
        Profile profile;
        ProgramRun run(profile);
        ASSERT_EVENTUALLY(shownWindow(QStringLiteral("Preferences")) != nullptr);
        // The one setting without a window: the servers' certificates.
        platform::UserDefaultsStore::Standard().SetObjectForKey(TSocket::kTrustedCertificatesKey, trust);
        ASSERT_NO_FATAL_FAILURE(setUpServer(QString::fromLatin1(server.server), server.port, true));
        run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Newsgroups"));
        ASSERT_EVENTUALLY(answerAlert(QStringLiteral("Retrieve")));
        if (server.refusal == nullptr) {
            QAbstractItemView* groupTable = nullptr;
            EXPECT_EVENTUALLY((groupTable = shownChild<ui::groups::GroupTableView>(QString())) != nullptr &&
                              rowWithText(groupTable, 0, QStringLiteral("alt.test")) >= 0)
                << describeScreen();
            EXPECT_TRUE(errorsShown().isEmpty()) << errorsShown().toStdString();
        } else {
            // The errors window comes up and says why; no group list shows.
            EXPECT_TRUE(waitUntil([&] {
                return errorsShown().contains(QStringLiteral("certificate could not be trusted"));
            }))
                << describeScreen() << errorsShown().toStdString();
            EXPECT_TRUE(errorsShown().contains(QString::fromLatin1(server.server))) << errorsShown().toStdString();
            EXPECT_TRUE(errorsShown().contains(QString::fromLatin1(server.refusal))) << errorsShown().toStdString();
            auto* groupTable = shownChild<ui::groups::GroupTableView>(QString());
            EXPECT_TRUE(groupTable == nullptr || rowWithText(groupTable, 0, QStringLiteral("alt.test")) < 0);
        }
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
        // A second start finds the server as it was saved.
        ProgramRun again(profile);
        EXPECT_EQ(serverSaved(again), QString::fromLatin1(server.server));
        again.answerAlertsWith(QStringLiteral("Stop"));
        again.quitWithMenu();
    }
}

// The group list cannot be had: the server refuses LIST, or nothing
// listens where the server should be.  The errors window says so, and the
// program does not come straight back with its question to retrieve the
// list.
TEST_F(NewsJourney, AGroupListThatCannotBeHadIsReportedAndNotAskedForAgainAtOnce)
{
    test::ScriptedServer refusing([](test::ScriptedPeer& peer) {
        peer.Send("200 scripted server ready\r\n");
        while (!peer.Stopping()) {
            bool closed = false;
            const std::string line = peer.ReadLine(&closed);
            if (closed)
                return;
            if (line.rfind("LIST", 0) == 0)
                peer.Send("502 permission denied\r\n");
            else if (line == "QUIT") {
                peer.Send("205 bye\r\n");
                return;
            } else if (line == "MODE READER")
                peer.Send("200 reader\r\n");
            else
                peer.Send("500 what\r\n");
        }
    });
    const struct {
        const char* server;
        std::uint16_t port;
    } kCases[] = {{"Refusing server", refusing.Port()}, {"Nobody home", test::FreeLoopbackPort()}};
    for (const auto& server : kCases) {
        SCOPED_TRACE(server.server);
        Profile profile;
        ProgramRun run(profile);
        ASSERT_NO_FATAL_FAILURE(setUpServer(QString::fromLatin1(server.server), server.port, false));
        run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Newsgroups"));
        ASSERT_EVENTUALLY(answerAlert(QStringLiteral("Retrieve")));
        EXPECT_TRUE(waitUntil([&] { return errorsShown().contains(QStringLiteral("Retrieve group list failed")); }))
            << describeScreen() << errorsShown().toStdString();
        EXPECT_TRUE(errorsShown().contains(QString::fromLatin1(server.server))) << errorsShown().toStdString();
        // The failure is the answer: no new question comes up over it.
        QCoreApplication::processEvents();
        for (const auto& alert : shownAlerts())
            EXPECT_FALSE(alert.message.contains(QStringLiteral("Retrieve"))) << describeScreen();
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
        // A second start keeps the server as it was saved.
        ProgramRun again(profile);
        EXPECT_EQ(serverSaved(again), QString::fromLatin1(server.server));
        again.answerAlertsWith(QStringLiteral("Stop"));
        again.quitWithMenu();
    }
}

// Deleting an article while its body comes in: the program neither
// crashes nor loses anything else; the rest of the subscription reads as
// before, also after a restart.
TEST_F(NewsJourney, DeletingAnArticleWhileItsBodyComesInKeepsTheRest)
{
    const JourneyGroups groups = MakeGroups(*fServer, "deleting");
    {
        test::NewsPoster poster(fServer->readerPort);
        ASSERT_EQ(poster.Post(groups.names[0], {{"Keep me", "Ann <ann@example.com>", "<keep1@accept.test>", "",
                                                 "Kept body.\r\n"},
                                                {"Delete me", "Bob <bob@example.com>", "<delete1@accept.test>", "",
                                                 "Deleted body.\r\n"}}),
                  2)
            << poster.LastReply();
    }
    HoldingRelay relay(fServer->readerPort);

    Profile profile;
    {
        ProgramRun run(profile);
        ASSERT_NO_FATAL_FAILURE(setUpServer(QStringLiteral("Local INN"), relay.port(), false));
        ASSERT_NO_FATAL_FAILURE(openGroupList(run));
        QAbstractItemView* groupTable = nullptr;
        ASSERT_EVENTUALLY((groupTable = shownChild<ui::groups::GroupTableView>(QString())) != nullptr &&
                          rowWithText(groupTable, 0, QString::fromStdString(groups.names[0])) >= 0);
        ASSERT_NO_FATAL_FAILURE(subscribe(groupTable, {groups.names[0]}, QStringLiteral("Deleting")));
        ASSERT_EVENTUALLY(articleList(run) != nullptr);
        run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Get Latest"));
        ASSERT_EVENTUALLY(showsSubject(run, "Keep me") && showsSubject(run, "Delete me"));

        // The body is asked for and held on its way.
        relay.holdBodies();
        clickArticle(run, "Delete me");
        ASSERT_EVENTUALLY(relay.holdingABody());
        // Deleted meanwhile: the program asks first, as the article is
        // downloading.
        run.answerAlertsWith(QStringLiteral("Delete"));
        articleList(run)->setFocus(Qt::OtherFocusReason);
        run.chooseMenuItem(QStringLiteral("Edit"), QStringLiteral("Delete"));
        ASSERT_EVENTUALLY(!showsSubject(run, "Delete me")) << describeScreen();
        // Then the body arrives.
        relay.release();

        // The other article reads as before.
        clickArticle(run, "Keep me");
        EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("Kept body.")); }))
            << pageText(readerView(run)).toStdString();
        EXPECT_FALSE(showsSubject(run, "Delete me"));
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
    {
        ProgramRun run(profile);
        ASSERT_EVENTUALLY(showsSubject(run, "Keep me"));
        EXPECT_FALSE(showsSubject(run, "Delete me"));
        EXPECT_EQ(stateOf(run, "Keep me"), kStateRead);
        clickArticle(run, "Keep me");
        EXPECT_TRUE(waitUntil([&] { return pageText(readerView(run)).contains(QStringLiteral("Kept body.")); }))
            << pageText(readerView(run)).toStdString();
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

}  // namespace
}  // namespace varn::acceptance
