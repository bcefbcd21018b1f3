// The steps a news journey takes again and again, as a person takes them:
// a server typed into the servers pane, the group list opened, groups
// subscribed; and what a person reads off the browser window: the article
// list's rows as drawn, an article's read state, the reader's text, the
// composer and raw-source windows shown.
#pragma once

#include "acceptance/support/ProgramDriver.h"

#include <QString>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class QAbstractItemView;
class QWebEngineView;

namespace varn::ui {
class MessageWindowController;
}

namespace varn::acceptance::news {

// The column of the list whose header reads title, or -1.
int columnTitled(QAbstractItemView* view, const QString& title);

// The text a message view's page shows (read in our script world).
QString pageText(QWebEngineView* view);

// The browser window's reader (its message view), null when not shown.
QWebEngineView* readerView(ProgramRun& run);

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
bool showsSubject(ProgramRun& run, const std::string& subject);
// The read state the list shows for the article of that subject (-1 when
// not shown).
int stateOf(ProgramRun& run, const std::string& subject);
// Clicks the subject of the article in the list (a click in the state
// column would queue it, one in the thread column open its thread).
void clickArticle(ProgramRun& run, const std::string& subject,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The text of the shown raw-source window, empty without one.
QString rawSourceShown();
// The shown composer window, null without one.
ui::MessageWindowController* shownComposer();

// Types a server into the servers pane a first start shows, and saves it
// as the preferences close.
void setUpServer(const QString& description, std::uint16_t port);
// Opens the newsgroups window, which fetches the group list (answering
// the question to retrieve it).
void openGroupList(ProgramRun& run);
// Selects the groups in the newsgroups window's list and subscribes to
// them as one subscription of that description.
void subscribe(QAbstractItemView* groupTable, const std::vector<std::string>& names, const QString& description);
// The whole first subscription of a start: the group list opened, the
// groups found in it and subscribed, the latest headers asked for.
void subscribeAndGetLatest(ProgramRun& run, const std::vector<std::string>& names, const QString& description);

}  // namespace varn::acceptance::news
