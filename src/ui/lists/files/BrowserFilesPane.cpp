#include "ui/lists/files/BrowserFilesPane.h"

#include "ui/browser/BrowserController.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/WindowController.h"
#include "ui/lists/files/EngineFilesPaneSource.h"
#include "ui/lists/files/FilesPaneCommands.h"
#include "ui/lists/files/FilesPaneHost.h"
#include "ui/lists/files/HeaderViewController.h"

namespace varn::ui {

namespace {

// The browser window as the pane's host.
class BrowserFilesPaneHost final : public FilesPaneHost {
public:
    BrowserFilesPaneHost(browser::BrowserController& browser, FilesPaneWiring wiring)
        : fBrowser(browser), fWiring(std::move(wiring))
    {
    }

    int mode() override { return fBrowser.mode(); }
    void updateViewControlForView(int index) override { fBrowser.updateViewControlForView(index); }
    void updateModeControlForMode(int mode) override { fBrowser.updateModeControlForMode(mode); }
    void endSetRenameEditing() override {}
    bool articleViewHidden() override { return fBrowser.articleViewIsHidden(); }
    void showArticleView(bool show) override
    {
        kit::SplitView* split = fBrowser.listSplitView();
        if (split == nullptr || show == !fBrowser.articleViewIsHidden())
            return;
        const QList<int> sizes = split->sizes();
        int total = 0;
        for (int size : sizes)
            total += size;
        if (sizes.size() != 2 || total <= 0)
            return;
        split->setSizes(show ? QList<int>{total / 2, total - total / 2} : QList<int>{total, 0});
    }
    void saveArticleViewCollapsed() override { fBrowser.saveArticleViewCollapsed(); }
    bool savedArticleViewCollapsedValid() override { return fBrowser.savedArticleViewCollapsedValid(); }
    bool savedArticleViewCollapsed() override { return fBrowser.savedArticleViewCollapsed(); }
    void articleViewGoingAway() override {}
    void closeGroupsWindow() override {}
    void closeSearchWindow() override
    {
        if (fWiring.closeSearchWindow)
            fWiring.closeSearchWindow();
    }
    void groupsDisplayed(bool displayed) override
    {
        if (fWiring.groupsDisplayed)
            fWiring.groupsDisplayed(displayed);
    }
    void searchDisplayed(bool displayed) override
    {
        if (fWiring.searchDisplayed)
            fWiring.searchDisplayed(displayed);
    }
    void draftsDisplayed(bool) override {}
    void sentDisplayed(bool) override {}
    void headerTableViewSelectionDidChange() override {}
    // The window's progress follows the pane's set: the pane re-reads it.
    void establishProgress() override
    {
        if (pane != nullptr)
            pane->establishProgress();
    }
    void updateToolbarStatus() override {}
    bool autoQuitIfDone() override { return false; }
    bool filterViewShown() override
    {
        return PlatformUserDefaults().objectForKey(QStringLiteral("ThreadFilterView")).toBool();
    }

    HeaderViewController* pane = nullptr;

private:
    browser::BrowserController& fBrowser;
    FilesPaneWiring fWiring;
};

// Keeps the pane's source and host for as long as the pane lives.
class FilesPaneParts final : public QObject {
public:
    FilesPaneParts(browser::BrowserController& browser, FilesPaneWiring wiring)
        : host(browser, std::move(wiring))
    {
    }
    EngineFilesPaneSource source;
    BrowserFilesPaneHost host;
    PlatformUserDefaults defaults;
    std::unique_ptr<FilesPaneCommands> commands;
};

}  // namespace

HeaderViewController* InstallFilesPane(browser::BrowserController& browser, FilesPaneWiring wiring)
{
    auto makeSearchView = wiring.makeSearchView;
    // The parts outlive the pane: they are deleted after it, by the
    // window that owns both.
    auto* parts = new FilesPaneParts(browser, std::move(wiring));
    auto* pane = new HeaderViewController(parts->source, parts->host, parts->defaults);
    pane->setSearchViewMaker(std::move(makeSearchView));
    browser.installListPane(pane);
    parts->setParent(browser.window());
    parts->host.pane = pane;
    parts->commands = std::make_unique<FilesPaneCommands>(*pane, parts->source, parts->source);
    browser::BrowserLists lists = browser.lists();
    lists.files = pane;
    browser.setLists(lists);
    return pane;
}

}  // namespace varn::ui
