// The article list in the browser window: the list controller over the
// program's sets, the window as the sets reach it (a set shown in the list
// is attached to it), and the pane the files pane swaps in for text mode.
// The window's list of articles is this list.  Main thread.
#pragma once

#include "ui/lists/ArticleListSets.h"
#include "ui/lists/ThreadViewController.h"
#include "ui/lists/ThreadViewPane.h"
#include "ui/kit/Responder.h"

#include <memory>

namespace varn::ui::browser {
class BrowserController;
}

namespace varn::ui {

class UserDefaults;

class BrowserArticleList final : public ArticleListWindow {
public:
    // browser and defaults outlive the list; install() puts it in the
    // window's lists.
    BrowserArticleList(browser::BrowserController& browser, UserDefaults& defaults);
    ~BrowserArticleList() override;
    BrowserArticleList(const BrowserArticleList&) = delete;
    BrowserArticleList& operator=(const BrowserArticleList&) = delete;

    // Makes the list the window's article list.
    void install();

    ThreadViewController& list() { return *fList; }
    // What the files pane swaps in for text mode.
    FilesPaneThreads& pane() { return *fPane; }
    // The window as the sets reach it.
    SetBrowser& setBrowser();

    // The responder of the "Configure Columns" items (columnChanged:, tags
    // 5000-5009) while the window shows the article list; link it into the
    // browser's chain.
    kit::Responder& columnResponder();
    // Whether the window's list pane shows the article list now.
    bool showingList() const;

    // ---- ArticleListWindow (the thread tree window is not built yet) ----
    void establishFirstResponder() override;

private:
    class WindowSetBrowser;
    class ColumnResponder;

    browser::BrowserController& fBrowser;
    std::unique_ptr<WindowSetBrowser> fSetBrowser;
    std::unique_ptr<EngineArticleListSets> fSets;
    std::unique_ptr<ThreadViewController> fList;
    std::unique_ptr<ThreadViewPane> fPane;
    std::unique_ptr<ColumnResponder> fColumns;
};

}  // namespace varn::ui
