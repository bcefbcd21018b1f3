// The article list in the browser window: the list controller over the
// program's sets, the window as the sets reach it (a set shown in the list
// is attached to it), and the pane the files pane swaps in for text mode.
// The window's list of articles is this list.  Main thread.
#pragma once

#include "ui/lists/ArticleListSets.h"
#include "ui/lists/ThreadViewController.h"
#include "ui/lists/ThreadViewPane.h"
#include "ui/kit/Responder.h"
#include "ui/lists/files/ArticleFileCommands.h"
#include "ui/lists/files/EngineFileTasks.h"
#include "ui/lists/files/ThreadViewFileRows.h"

#include <memory>

namespace varn::ui::browser {
class BrowserController;
}

namespace varn::ui {

class UserDefaults;

class BrowserArticleList final : public ArticleListWindow {
public:
    // browser and defaults outlive the list; install() puts it in the
    // window's lists.  download: where files fetched again go (none: the
    // set downloads them).
    BrowserArticleList(browser::BrowserController& browser, UserDefaults& defaults,
                       HeaderListDownload download = {});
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
    // The file commands (Save answers in text mode through the files pane).
    ArticleFileCommands& fileCommands() { return *fFileCommands; }
    // Whether the window's list pane shows the article list now.
    bool showingList() const;

    // The reader and the thread tree window the list reaches, once they
    // are wired (none: nothing).
    void setWindowLink(ArticleListWindow* link) { fLink = link; }

    // ---- ArticleListWindow ----
    void establishFirstResponder() override;
    void rebuildThreadTree(CMessageSet* set) override;
    void showThreadTree(bool show) override;
    ArticleReader* reader() override;
    // The downloads view is the set pane's: its rows redraw their counts.
    void refreshDownloadsView() override;
    // The article pane below the list, in the window's list split view.
    bool articleViewHidden() override;
    void focusArticleView(QWidget* returnTo) override;
    void showArticleView(int listHeight) override;
    void hideArticleView() override;
    // The article pane's commands go to the reader (once wired).
    bool articleIsDisplayed() override;
    void printArticle() override;
    void saveArticleAs() override;
    void scrollPastQuotedText() override;
    void findInArticle(int tag) override;

private:
    // Sets the list split view's sizes as a divider move would, so the
    // window follows (fills or empties the pane, keeps the lists' height).
    void placeListDivider(int listHeight);

    class WindowSetBrowser;
    class ColumnResponder;

    browser::BrowserController& fBrowser;
    std::unique_ptr<WindowSetBrowser> fSetBrowser;
    std::unique_ptr<EngineArticleListSets> fSets;
    std::unique_ptr<ThreadViewController> fList;
    std::unique_ptr<ThreadViewPane> fPane;
    std::unique_ptr<ColumnResponder> fColumns;
    ArticleListWindow* fLink = nullptr;
    std::unique_ptr<EngineFileTasks> fFileTasks;
    std::unique_ptr<ThreadViewFileRows> fFileRows;
    std::unique_ptr<ArticleFileCommands> fFileCommands;
};

}  // namespace varn::ui
