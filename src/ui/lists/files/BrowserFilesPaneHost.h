// The browser window as the files pane's host: the window's mode and view
// controls, its article pane, its toolbar, the set pane's buttons and
// rename, the separate newsgroup and search windows, the thread tree
// window and the program's quit-when-done.
#pragma once

#include "ui/lists/files/BrowserFilesPane.h"
#include "ui/lists/files/FilesPaneHost.h"

namespace varn::ui::browser {
class BrowserController;
}

namespace varn::ui {

class HeaderViewController;

class BrowserFilesPaneHost final : public FilesPaneHost {
public:
    // browser outlives the host.
    BrowserFilesPaneHost(browser::BrowserController& browser, FilesPaneWiring wiring);
    ~BrowserFilesPaneHost() override;

    int mode() override;
    void updateViewControlForView(int index) override;
    void updateModeControlForMode(int mode) override;
    void endSetRenameEditing() override;
    bool articleViewHidden() override;
    void showArticleView(bool show) override;
    void saveArticleViewCollapsed() override;
    bool savedArticleViewCollapsedValid() override;
    bool savedArticleViewCollapsed() override;
    void articleViewGoingAway() override;
    void closeGroupsWindow() override;
    void closeSearchWindow() override;
    void groupsDisplayed(bool shown) override;
    void searchDisplayed(bool shown) override;
    void draftsDisplayed(bool shown) override;
    void sentDisplayed(bool shown) override;
    void headerTableViewSelectionDidChange() override;
    void establishProgress() override;
    void updateToolbarStatus() override;
    bool autoQuitIfDone() override;
    bool filterViewShown() override;

    // The pane the window re-reads for its progress (set once made).
    HeaderViewController* pane = nullptr;

private:
    browser::BrowserController& fBrowser;
    FilesPaneWiring fWiring;
};

}  // namespace varn::ui
