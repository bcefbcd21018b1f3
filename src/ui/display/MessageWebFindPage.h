// The find engine's page side in a message web view: the page script's
// find functions, called in the application world with JSON arguments (a
// search text never becomes script source).
#pragma once

#include "ui/display/MessageFinder.h"

#include <QPointer>
#include <QWebEnginePage>

namespace varn::ui {

// The script call of a page find function: name(<JSON arguments>).
QString findScriptCall(const char* function, const QJsonArray& arguments);

class MessageWebFindPage final : public MessageFindPage {
public:
    explicit MessageWebFindPage(QWebEnginePage* page) : fPage(page) {}

    void findAndSelect(const QString& text, bool forwards, bool caseSensitive, bool wrap,
                       std::function<void(bool)> done) override;
    void clearHighlights(int budget, std::function<void(int)> done) override;
    void walkTextNodes(bool restart, int budget, std::function<void(std::vector<QString>, bool)> done) override;
    void highlightNodes(const std::vector<FindNodeHighlight>& nodes, std::function<void()> done) override;
    void scrollNodeIntoView(int node) override;
    // The tops of highlighted nodes, the document's height and the page's
    // scroller width (0 without one).
    void nodeTops(const std::vector<int>& nodes, std::function<void(std::vector<double>, double, int)> done);

private:
    void run(const QString& script, std::function<void(const QVariant&)> done);

    QPointer<QWebEnginePage> fPage;
};

}  // namespace varn::ui
