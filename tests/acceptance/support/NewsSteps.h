// The steps the news journeys share: a person's way to a server, its group
// list and a subscription, and the article list and reader as they look to
// that person; a relay between the program and the news server that hears
// every command the program sends and can hold a body back on its way.
#pragma once

#include "acceptance/support/ProgramDriver.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class QAbstractItemView;
class QWebEngineView;

namespace varn::test {
class InnServer;
}

namespace varn::acceptance {

// A journey against the suite's shared INN; skipped where INN cannot run.
class InnJourney : public ::testing::Test {
protected:
    void SetUp() override;

    test::InnServer* fServer = nullptr;
};

// The groups of one journey: made fresh on the shared server, so that the
// journey sees only its own articles.
struct JourneyGroups {
    std::string prefix;
    std::vector<std::string> names;
};
JourneyGroups MakeGroups(test::InnServer& server, const std::string& tag);

// The column of the list whose header reads title, or -1.
int columnTitled(QAbstractItemView* view, const QString& title);

// The text the page of a message view shows (read in our script world).
QString pageText(QWebEngineView* view);

// One row of the article list as drawn: its outline level and subject
// (empty for a thread's missing parent, which has no article).
struct ArticleRow {
    int level = 0;
    std::string subject;
    bool operator==(const ArticleRow&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ArticleRow& row);

// The shown article list of the browser window, null without one.
QAbstractItemView* articleList(ProgramRun& run);
// The article list's rows with every thread opened.
std::vector<ArticleRow> articleRows(ProgramRun& run);
// The list's row showing subject (threads opened), or -1.
int rowOfSubject(ProgramRun& run, const std::string& subject);
// The read state the list shows for the article of that subject.
int stateOf(ProgramRun& run, const std::string& subject);
bool showsSubject(ProgramRun& run, const std::string& subject);
// Clicks the subject of the article in the list (a click in the state
// column would queue or unqueue it, one on the thread column opens or
// closes its thread).
void clickArticle(ProgramRun& run, const std::string& subject, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The browser window's reader.
QWebEngineView* readerView(ProgramRun& run);

// Types a server into the servers pane a first start shows, and saves it
// as the preferences close.
void setUpServer(const QString& description, std::uint16_t port, bool secure = false);
// Opens the newsgroups window, which fetches the group list.
void openGroupList(ProgramRun& run);
// Selects the groups in the newsgroups window's list and subscribes to
// them as one subscription of that description.
void subscribe(QAbstractItemView* groupTable, const std::vector<std::string>& names, const QString& description);

// A loopback relay between the program and the news server.  It keeps
// every command line the program sends, and can hold back the server's
// replies from an ARTICLE or BODY command on (a body still coming in) and
// let them go on demand.
class HoldingRelay {
public:
    explicit HoldingRelay(std::uint16_t serverPort);

    std::uint16_t port() const { return fListener.serverPort(); }
    // From now on, the replies from the next body command on are held.
    void holdBodies() { fHold = true; }
    // Whether a body was asked for while holding (its reply is held).
    bool holdingABody() const { return fHolding; }
    // Sends what was held and holds nothing more.
    void release();

    // Every command line the program sent, in the order each link sent
    // them; and those that ask for an article's text (ARTICLE, BODY).
    const QStringList& commands() const { return fCommands; }
    QStringList bodyCommands() const;
    // Forgets the commands heard so far.
    void forget() { fCommands.clear(); }

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        bool holding = false;
        QByteArray held;
        QByteArray partial;   // a command line not yet ended
    };

    void acceptAll();

    QTcpServer fListener;
    std::uint16_t fServerPort;
    std::vector<Link> fLinks;
    QStringList fCommands;
    bool fHold = false;
    bool fHolding = false;
};

}  // namespace varn::acceptance
