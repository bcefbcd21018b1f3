#include "acceptance/support/NewsJourneySteps.h"

#include "headers/CArticleHeader.h"
#include "ui/composer/MessageWindowController.h"
#include "ui/groups/GroupTableView.h"
#include "ui/lists/BrowserArticleList.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/lists/ThreadViewController.h"
#include "ui/shell/LogWindowController.h"
#include "ui/shell/ShellController.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <chrono>

namespace varn::acceptance::news {

int columnTitled(QAbstractItemView* view, const QString& title)
{
    if (view == nullptr || view->model() == nullptr)
        return -1;
    QAbstractItemModel* model = view->model();
    for (int column = 0; column < model->columnCount(); ++column)
        if (model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() == title)
            return column;
    return -1;
}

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

QWebEngineView* readerView(ProgramRun& run)
{
    return shownChild<QWebEngineView>(QString(), run.browserWindow());
}

std::ostream& operator<<(std::ostream& out, const ArticleRow& row)
{
    return out << "{" << row.level << ", \"" << row.subject << "\"}";
}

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
    for (int row = 0; row < table.numberOfRows(); ++row)
        if (!table.isItemExpanded(table.itemAtRow(row)))
            table.expandItem(table.itemAtRow(row), true);
    for (int row = 0; row < table.numberOfRows(); ++row) {
        CArticleHeader* header = list.headerForRow(row);
        rows.push_back({table.levelForRow(row), header != nullptr ? header->GetSubject() : ""});
    }
    return rows;
}

int rowOfSubject(ProgramRun& run, const std::string& subject)
{
    const std::vector<ArticleRow> rows = articleRows(run);
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row].subject == subject)
            return int(row);
    return -1;
}

bool showsSubject(ProgramRun& run, const std::string& subject)
{
    return rowOfSubject(run, subject) >= 0;
}

int stateOf(ProgramRun& run, const std::string& subject)
{
    const int row = rowOfSubject(run, subject);
    CArticleHeader* header = row >= 0 ? run.controller().articleList()->list().headerForRow(row) : nullptr;
    return header != nullptr ? int(header->GetState()) : -1;
}

void clickArticle(ProgramRun& run, const std::string& subject, Qt::KeyboardModifiers modifiers)
{
    const int row = rowOfSubject(run, subject);
    ASSERT_GE(row, 0) << subject;
    QAbstractItemView* table = &run.controller().articleList()->list().tableView();
    const int column = columnTitled(table, QStringLiteral("Subject"));
    ASSERT_GE(column, 0) << describeScreen();
    clickRow(table, row, modifiers, column);
}

QString rawSourceShown()
{
    for (QWidget* window : shownWindows())
        if (auto* source = dynamic_cast<ui::SourceWindowController*>(window))
            return source->textView()->toPlainText();
    return {};
}

ui::MessageWindowController* shownComposer()
{
    for (QWidget* window : shownWindows())
        if (auto* composer = dynamic_cast<ui::MessageWindowController*>(window))
            return composer;
    return nullptr;
}

void setUpServer(const QString& description, std::uint16_t port)
{
    QWidget* servers = nullptr;
    ASSERT_EVENTUALLY((servers = shownChild<QWidget>(QStringLiteral("ServersPane"))) != nullptr);
    typeInto(shownChild<QLineEdit>(QStringLiteral("ServerDescription"), servers), description);
    typeInto(shownChild<QLineEdit>(QStringLiteral("ServerHost"), servers), QStringLiteral("127.0.0.1"));
    typeInto(shownChild<QLineEdit>(QStringLiteral("ServerPort"), servers), QString::number(port));
    QWidget* preferences = servers->window();
    preferences->close();
    ASSERT_EVENTUALLY(!shownAlerts().empty());
    ASSERT_TRUE(answerAlert(QStringLiteral("Save"))) << describeScreen();
    ASSERT_EVENTUALLY(!preferences->isVisible());
}

void openGroupList(ProgramRun& run)
{
    run.chooseMenuItem(QStringLiteral("Window"), QStringLiteral("Newsgroups"));
    ASSERT_TRUE(waitUntil([&] {
        return !shownAlerts().empty() || shownChild<ui::groups::GroupTableView>(QString()) != nullptr;
    })) << describeScreen();
    if (!shownAlerts().empty()) {
        ASSERT_TRUE(answerAlert(shownAlerts().front().buttons.front())) << describeScreen();
    }
}

void subscribe(QAbstractItemView* groupTable, const std::vector<std::string>& names, const QString& description)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        clickRow(groupTable, rowWithText(groupTable, 0, QString::fromStdString(names[i])),
                 i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    ASSERT_EQ(selectedRows(groupTable).size(), names.size());
    click(buttonTitled(groupTable->window(), QStringLiteral("+")));
    QPointer<QWidget> editor;
    ASSERT_EVENTUALLY((editor = shownChild<QWidget>(QStringLiteral("EditNewsSet"))) != nullptr);
    typeInto(shownChild<QLineEdit>(QStringLiteral("descriptionField"), editor), description);
    click(buttonTitled(editor, QStringLiteral("Save")));
    ASSERT_EVENTUALLY(!editor || !editor->isVisible());
}

void subscribeAndGetLatest(ProgramRun& run, const std::vector<std::string>& names, const QString& description)
{
    ASSERT_NO_FATAL_FAILURE(openGroupList(run));
    QAbstractItemView* groupTable = nullptr;
    ASSERT_EVENTUALLY((groupTable = shownChild<ui::groups::GroupTableView>(QString())) != nullptr &&
                      rowWithText(groupTable, 0, QString::fromStdString(names.back())) >= 0);
    ASSERT_NO_FATAL_FAILURE(subscribe(groupTable, names, description));
    ASSERT_EVENTUALLY(articleList(run) != nullptr);
    ASSERT_EVENTUALLY(run.browserWindow()->windowTitle() == description)
        << run.browserWindow()->windowTitle().toStdString();
    run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Get Latest"));
}

}  // namespace varn::acceptance::news
