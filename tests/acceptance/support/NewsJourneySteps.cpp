/*
 * Finds the composer and raw-source windows among those on screen, and strings the shared news
 * steps into one first subscription. The two lookups take the first window of the wanted type. The
 * subscription needs the group list open and filled before it selects anything, and the browser
 * window showing the new subscription before it asks for headers.
 */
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

void subscribeAndGetLatest(ProgramRun& run, const std::vector<std::string>& names, const QString& description)
{
    // A failed ASSERT inside a step returns from that step only; the wrapper ends this function
    // too.
    ASSERT_NO_FATAL_FAILURE(openGroupList(run));
    QAbstractItemView* groupTable = nullptr;
    // The table can be up before its rows are, so the wait also covers the last name's row. names
    // must not be empty, since back() needs an element.
    ASSERT_EVENTUALLY((groupTable = shownChild<ui::groups::GroupTableView>(QString())) != nullptr &&
                      rowWithText(groupTable, 0, QString::fromStdString(names.back())) >= 0);
    ASSERT_NO_FATAL_FAILURE(subscribe(groupTable, names, description));
    ASSERT_EVENTUALLY(articleList(run) != nullptr);
    ASSERT_EVENTUALLY(run.browserWindow()->windowTitle() == description)
        << run.browserWindow()->windowTitle().toStdString();
    run.chooseMenuItem(QStringLiteral("Articles"), QStringLiteral("Get Latest"));
}

}  // namespace varn::acceptance::news
