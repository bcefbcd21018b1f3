/*
 * Carries the finder's requests to the script in the web page and turns the answers into C++
 * values. Each method builds a call with findScriptCall() and hands it to run(), which delivers
 * the result later, or at once when there is no page. An answer that is absent or has the wrong
 * shape becomes a plain ending (not found, nothing remaining, walk finished), so the finder's
 * chain of passes still comes to its end.
 */
#include "ui/display/MessageWebFindPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineScript>

namespace varn::ui {

QString findScriptCall(const char* function, const QJsonArray& arguments)
{
    // Writing the arguments as JSON quotes and escapes the search text. An array holding 100 gives
    // [100], and findClear becomes vh.findClear(100). Both placeholders are filled by one arg()
    // call, so a "%1" typed by the user is not replaced in turn.
    const QByteArray json = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    // The arguments' array without its brackets: the call's argument list.
    return QStringLiteral("window.vh ? vh.%1(%2) : null")
        .arg(QString::fromLatin1(function), QString::fromUtf8(json.mid(1, json.size() - 2)));
}

void MessageWebFindPage::run(const QString& script, std::function<void(const QVariant&)> done)
{
    // The callback still runs without a page, with an invalid value; callers waiting for an answer
    // would otherwise stay waiting.
    if (!fPage) {
        if (done)
            done(QVariant());
        return;
    }
    fPage->runJavaScript(script, QWebEngineScript::ApplicationWorld, [done = std::move(done)](const QVariant& result) {
        if (done)
            done(result);
    });
}

void MessageWebFindPage::findAndSelect(const QString& text, bool forwards, bool caseSensitive, bool wrap,
                                       std::function<void(bool)> done)
{
    // The script takes the direction as a backwards flag, hence the negation.
    run(findScriptCall("findSelect", QJsonArray{text, caseSensitive, !forwards, wrap}),
        [done = std::move(done)](const QVariant& result) { done(result.toBool()); });
}

void MessageWebFindPage::clearHighlights(int budget, std::function<void(int)> done)
{
    // No answer counts as 0 remaining, which lets the finder go on; a positive number would make
    // it schedule another clearing.
    run(findScriptCall("findClear", QJsonArray{budget}),
        [done = std::move(done)](const QVariant& result) { done(result.isValid() ? result.toInt() : 0); });
}

void MessageWebFindPage::walkTextNodes(bool restart, int budget, std::function<void(std::vector<QString>, bool)> done)
{
    run(findScriptCall("findWalk", QJsonArray{restart, budget}), [done = std::move(done)](const QVariant& result) {
        // The answer is a pair, the values and the finished flag; anything else yields no values.
        const QVariantList answer = result.toList();
        std::vector<QString> values;
        if (answer.size() == 2) {
            const QVariantList list = answer[0].toList();
            values.reserve(std::size_t(list.size()));
            for (const QVariant& value : list)
                values.push_back(value.toString());
        }
        // A page that cannot answer has ended its walk.
        done(std::move(values), answer.size() != 2 || answer[1].toBool());
    });
}

void MessageWebFindPage::highlightNodes(const std::vector<FindNodeHighlight>& nodes, std::function<void()> done)
{
    // A node with one piece is sent as node 3, pieces [[5, 3]], current -1 when the current match
    // is elsewhere.
    QJsonArray list;
    for (const FindNodeHighlight& node : nodes) {
        QJsonArray pieces;
        for (const auto& [start, length] : node.pieces)
            pieces.append(QJsonArray{start, length});
        list.append(QJsonObject{{QStringLiteral("node"), node.node},
                                {QStringLiteral("pieces"), pieces},
                                {QStringLiteral("current"), node.current}});
    }
    run(findScriptCall("findHighlight", QJsonArray{list}), [done = std::move(done)](const QVariant&) { done(); });
}

void MessageWebFindPage::scrollNodeIntoView(int node)
{
    run(findScriptCall("findScrollTo", QJsonArray{node}), {});
}

void MessageWebFindPage::nodeTops(const std::vector<int>& nodes, std::function<void(std::vector<double>, double, int)> done)
{
    QJsonArray list;
    for (int node : nodes)
        list.append(node);
    run(findScriptCall("findTops", QJsonArray{list}), [done = std::move(done)](const QVariant& result) {
        const QVariantList answer = result.toList();
        std::vector<double> tops;
        // The answer has three parts: the tops, a double and an integer. With any other size the
        // caller gets no tops and two zeros.
        if (answer.size() != 3) {
            done(tops, 0, 0);
            return;
        }
        for (const QVariant& top : answer[0].toList())
            tops.push_back(top.toDouble());
        done(std::move(tops), answer[1].toDouble(), answer[2].toInt());
    });
}

}  // namespace varn::ui
