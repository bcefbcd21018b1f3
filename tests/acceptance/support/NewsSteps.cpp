/*
 * Drives the program through its windows and reads back what they show. Set-up runs from a server
 * typed into the preferences, over the group list, to a saved subscription. After that the article
 * list is read as rows, and the lookups by subject, the read state and the clicks rest on those
 * rows. A relay between program and server records command lines and can keep a body's reply back.
 */
#include "acceptance/support/NewsSteps.h"

#include "support/InnServer.h"

#include "headers/CArticleHeader.h"
#include "ui/groups/GroupTableView.h"
#include "ui/lists/BrowserArticleList.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/lists/ThreadViewController.h"
#include "ui/shell/ShellController.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPointer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <chrono>

namespace varn::acceptance {

void InnJourney::SetUp()
{
    std::string why;
    // Without a server the test is skipped, with the reason Get gave, and not failed; gtest then
    // leaves out the test body.
    fServer = test::InnServer::Get(&why);
    if (fServer == nullptr)
        GTEST_SKIP() << why;
}

JourneyGroups MakeGroups(test::InnServer& server, const std::string& tag)
{
    JourneyGroups groups;
    groups.prefix = "varn.accept." + tag;
    // The tag keeps one journey's groups apart from another's: "x" gives varn.accept.x.talk,
    // varn.accept.x.misc and varn.accept.x.binaries, in that order.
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
    // runJavaScript returns at once and hands the result to the callback later, so the wait below
    // lets it arrive. It tests done and not the text, because an empty page is an answer too.
    view->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
                                    text = result.toString();
                                    done = true;
                                });
    waitUntil([&] { return done; }, std::chrono::seconds(30));
    return text;
}

// gtest prints rows through this when a comparison fails, for example {1, "Hello"}.
std::ostream& operator<<(std::ostream& out, const ArticleRow& row)
{
    return out << "{" << row.level << ", \"" << row.subject << "\"}";
}

// The article list's rows with every thread opened.
QAbstractItemView* articleList(ProgramRun& run)
{
    return shownChild<ui::ThreadTableView>(QString(), run.browserWindow());
}

std::vector<ArticleRow> articleRows(ProgramRun& run)
{
    std::vector<ArticleRow> rows;
    ui::BrowserArticleList* articles = run.controller().articleList();
    if (articles == nullptr)
        return rows;
    ui::ThreadViewController& list = articles->list();
    ui::ThreadTableView& table = list.tableView();
    // The row count is read anew on each pass, since opening a thread can add rows below it. If
    // row 0 of two closed threads opens into two more rows, the count goes from 2 to 4 and the
    // second thread is met at row 3.
    for (int row = 0; row < table.numberOfRows(); ++row)
        if (!table.isItemExpanded(table.itemAtRow(row)))
            table.expandItem(table.itemAtRow(row), true);
    // Rows are collected only after the opening is finished, when their numbers no longer shift. A
    // row without a header still gets an entry, with an empty subject, so that an index here
    // equals the table's row number.
    for (int row = 0; row < table.numberOfRows(); ++row) {
        CArticleHeader* header = list.headerForRow(row);
        rows.push_back({table.levelForRow(row), header != nullptr ? header->GetSubject() : ""});
    }
    return rows;
}

// The list's row showing subject (threads opened), or -1.
int rowOfSubject(ProgramRun& run, const std::string& subject)
{
    // Asking for a row also leaves the threads open in the table, which is what makes the returned
    // number usable for a click. The first of several equal subjects wins.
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
    // A row of 0 or more means that articleRows found an article list, so the pointer needs no
    // second test. A missing row and a row without a header both end as -1.
    CArticleHeader* header = row >= 0 ? run.controller().articleList()->list().headerForRow(row) : nullptr;
    return header != nullptr ? int(header->GetState()) : -1;
}

// Clicks the subject of the article in the list (a click in the state
// column would queue or unqueue it, one on the thread column opens or
// closes its thread).
void clickArticle(ProgramRun& run, const std::string& subject, Qt::KeyboardModifiers modifiers)
{
    const int row = rowOfSubject(run, subject);
    ASSERT_GE(row, 0) << subject;
    QAbstractItemView* table = &run.controller().articleList()->list().tableView();
    const int column = columnTitled(table, QStringLiteral("Subject"));
    ASSERT_GE(column, 0) << describeScreen();
    clickRow(table, row, modifiers, column);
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

// Types a server into the servers pane a first start shows, and saves it
// as the preferences close.
void setUpServer(const QString& description, std::uint16_t port, bool secure)
{
    QWidget* servers = nullptr;
    // The assignment sits inside the polled condition, so servers keeps the pane that ended the
    // wait.
    ASSERT_EVENTUALLY((servers = shownChild<QWidget>(QStringLiteral("ServersPane"))) != nullptr);
    typeInto(shownChild<QLineEdit>(QStringLiteral("ServerDescription"), servers), description);
    typeInto(shownChild<QLineEdit>(QStringLiteral("ServerHost"), servers), QStringLiteral("127.0.0.1"));
    typeInto(shownChild<QLineEdit>(QStringLiteral("ServerPort"), servers), QString::number(port));
    if (secure) {
        auto* tls = dynamic_cast<QCheckBox*>(buttonTitled(servers, QStringLiteral("Use secure connection (TLS)")));
        ASSERT_NE(tls, nullptr) << describeScreen();
        click(tls);
        // A click toggles the box, so this also catches one that was already ticked and has now
        // been cleared.
        ASSERT_TRUE(tls->isChecked());
    }
    // Closing brings up an alert, and the window is expected to go only once Save is answered. The
    // window is fetched first because the last wait watches it and not the pane.
    QWidget* preferences = servers->window();
    preferences->close();
    ASSERT_EVENTUALLY(!shownAlerts().empty());
    ASSERT_TRUE(answerAlert(QStringLiteral("Save"))) << describeScreen();
    ASSERT_EVENTUALLY(!preferences->isVisible());
}

// Opens the newsgroups window, which fetches the group list.
void openGroupList(ProgramRun& run)
{
    run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Newsgroups"));
    // Either an alert or the table may come first, so the wait accepts both. After an alert is
    // answered with its first button the table may still be missing, and the caller has to wait
    // for it.
    ASSERT_TRUE(waitUntil([&] {
        return !shownAlerts().empty() || shownChild<ui::groups::GroupTableView>(QString()) != nullptr;
    })) << describeScreen();
    if (!shownAlerts().empty()) {
        ASSERT_TRUE(answerAlert(shownAlerts().front().buttons.front())) << describeScreen();
    }
}

// Selects the groups in the newsgroups window's list and subscribes to
// them as one subscription of that description.
void subscribe(QAbstractItemView* groupTable, const std::vector<std::string>& names, const QString& description)
{
    // The plain first click starts a new selection and the Control clicks add to it. The count
    // check below stops the step if a click did not add its row, before a subscription with too
    // few groups is made.
    for (std::size_t i = 0; i < names.size(); ++i)
        clickRow(groupTable, rowWithText(groupTable, 0, QString::fromStdString(names[i])),
                 i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    ASSERT_EQ(selectedRows(groupTable).size(), names.size());
    click(buttonTitled(groupTable->window(), QStringLiteral("+")));
    // The editor may be hidden or deleted on saving. QPointer turns null on deletion, so the last
    // wait can accept either.
    QPointer<QWidget> editor;
    ASSERT_EVENTUALLY((editor = shownChild<QWidget>(QStringLiteral("EditNewsSet"))) != nullptr);
    typeInto(shownChild<QLineEdit>(QStringLiteral("descriptionField"), editor), description);
    click(buttonTitled(editor, QStringLiteral("Save")));
    ASSERT_EVENTUALLY(!editor || !editor->isVisible());
}

HoldingRelay::HoldingRelay(std::uint16_t serverPort) : fServerPort(serverPort)
{
    // No port is given, so the system picks a free one. A constructor cannot use ASSERT, which
    // returns a value, hence EXPECT.
    EXPECT_TRUE(fListener.listen(QHostAddress::LocalHost)) << fListener.errorString().toStdString();
    QObject::connect(&fListener, &QTcpServer::newConnection, &fListener, [this] { acceptAll(); });
}

void HoldingRelay::release()
{
    fHold = false;
    fHolding = false;
    // What was held goes out in the order it came, ahead of newer replies, which are read only
    // when the event loop runs again. Held bytes of a client that is gone are dropped.
    for (Link& link : fLinks) {
        link.holding = false;
        if (link.client && !link.held.isEmpty())
            link.client->write(link.held);
        link.held.clear();
    }
}

QStringList HoldingRelay::bodyCommands() const
{
    QStringList bodies;
    for (const QString& command : fCommands)
        if (command.startsWith(QLatin1String("ARTICLE"), Qt::CaseInsensitive) ||
            command.startsWith(QLatin1String("BODY"), Qt::CaseInsensitive))
            bodies << command;
    return bodies;
}

void HoldingRelay::acceptAll()
{
    // One signal can stand for several waiting connections, so the loop runs until none is left.
    while (QTcpSocket* client = fListener.nextPendingConnection()) {
        // The server socket is the client's child and is deleted along with it.
        auto* server = new QTcpSocket(client);
        fLinks.push_back({client, server, false, {}, {}});
        // The handlers keep an index and not a reference, because a later push_back may move the
        // links in memory. release() empties links without removing them, so the index still fits.
        const std::size_t index = fLinks.size() - 1;
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, index] {
            Link& link = fLinks[index];
            const QByteArray data = link.client->readAll();
            link.partial += data;
            // A read may end in the middle of a command or hold several. "ARTI" followed by "CLE
            // 5\r\n" is recorded once, as "ARTICLE 5", with trimmed() taking off the carriage
            // return.
            for (qsizetype end = link.partial.indexOf('\n'); end >= 0; end = link.partial.indexOf('\n')) {
                const QByteArray line = link.partial.left(end).trimmed();
                link.partial.remove(0, end + 1);
                fCommands << QString::fromLatin1(line);
                const QByteArray command = line.toUpper();
                // The link is marked before the command is passed on below, so the reply cannot
                // slip through. From then on everything the server sends on this link is held,
                // while other links keep flowing.
                if (fHold && (command.startsWith("ARTICLE") || command.startsWith("BODY"))) {
                    link.holding = true;
                    fHolding = true;
                }
            }
            // The bytes go on exactly as read, unfinished lines included; the splitting above
            // serves only the record and the hold.
            if (link.server)
                link.server->write(data);
        });
        QObject::connect(server, &QTcpSocket::readyRead, client, [this, index] {
            Link& link = fLinks[index];
            const QByteArray data = link.server->readAll();
            if (link.holding)
                link.held += data;
            else if (link.client)
                link.client->write(data);
        });
        // deleteLater is used because the socket is still sending its own signal here. A server
        // that hangs up first makes the client disconnect, which then leads to the same deletion.
        QObject::connect(client, &QTcpSocket::disconnected, client, [client] { client->deleteLater(); });
        QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        // Connecting comes last, with the handlers in place. Commands that arrive before the
        // connection stands are buffered by the socket.
        server->connectToHost(QHostAddress::LocalHost, fServerPort);
    }
}

}  // namespace varn::acceptance
