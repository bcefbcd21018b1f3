// The article list in the browser window.
#include "ui/lists/BrowserArticleList.h"

#include "sets/SetViews.h"
#include "ui/browser/BrowserController.h"
#include "ui/kit/WindowController.h"
#include "ui/lists/ThreadFilterController.h"
#include "ui/shell/Guarded.h"

#include <QWidget>

#include <array>

namespace varn::ui {

// The window as a set shown in the article list reaches it: its mode and
// view, its lists, the list state and letting go of a set that goes away.
// The set pane and toolbar follow the window's own notifications.
class BrowserArticleList::WindowSetBrowser final : public SetBrowser {
public:
    WindowSetBrowser(browser::BrowserController& browser, BrowserArticleList& owner) : fBrowser(browser), fOwner(owner) {}

    std::int16_t ViewMode() const override { return static_cast<std::int16_t>(fBrowser.mode()); }
    std::int16_t ViewIndex() const override { return static_cast<std::int16_t>(fBrowser.viewIndex()); }
    SetListView* ArticleList() override { return fOwner.fList ? &fOwner.fList->setListView() : nullptr; }
    SetListView* FileList() override { return nullptr; }
    SetListView* ImageList() override { return nullptr; }
    CArticleHeaderList* DisplayedHeaders() override
    {
        browser::ListController* visible = fBrowser.visibleListController();
        return visible != nullptr ? visible->getCurrentHeaders() : nullptr;
    }
    bool GetTableState(HeaderTableState& state) override
    {
        (void)state;
        return false;
    }
    bool RecordState(std::int32_t action) override { return BrowserListState().recordState(action); }
    void RestoreState() override { BrowserListState().restoreState(); }
    void ClearMessageSet() override
    {
        // Every list lets go of the set; the article list forgets it at once.
        const browser::BrowserLists lists = fBrowser.lists();
        const std::array<browser::ListController*, 2> others{lists.files, lists.gallery};
        for (browser::ListController* list : others)
            if (list != nullptr && list->getMessageSet() != nullptr)
                list->setMessageSet(nullptr, false);
        if (fOwner.fList)
            fOwner.fList->clearMessageSet();
    }
    void ClearArticleOfSet(CMessageSet* set) override
    {
        (void)set;
        if (browser::ArticlePane* pane = fBrowser.lists().articlePane)
            pane->clearArticle();
    }
    void RefreshSetTable() override {}
    void RefreshSet(CMessageSet* set, std::int32_t column) override
    {
        (void)set;
        (void)column;
    }
    void RefreshSetID(std::int32_t setID) override { (void)setID; }
    void EstablishProgress() override {}
    void StartProgress() override {}
    void UpdateToolbarStatus() override {}

private:
    browser::BrowserController& fBrowser;
    BrowserArticleList& fOwner;
};

class BrowserArticleList::ColumnResponder final : public kit::Responder {
public:
    static constexpr const char* kColumnChanged = "columnChanged:";
    static constexpr int kFirstTag = 5000;
    static constexpr int kLastTag = 5009;

    explicit ColumnResponder(BrowserArticleList& owner) : fOwner(owner) {}

    bool respondsTo(const std::string& selector) const override
    {
        return (selector == kColumnChanged && fOwner.showingList()) ||
               (nextResponder() != nullptr && nextResponder()->respondsTo(selector));
    }
    bool perform(const std::string& selector, const kit::Sender& sender) override
    {
        if (selector == kColumnChanged && fOwner.showingList()) {
            if (sender.tag() >= kFirstTag && sender.tag() <= kLastTag)
                guarded([&] { fOwner.fList->adjustColumn(sender.tag()); }, "Changing the list's columns failed");
            return true;
        }
        return nextResponder() != nullptr && nextResponder()->perform(selector, sender);
    }

private:
    BrowserArticleList& fOwner;
};

BrowserArticleList::BrowserArticleList(browser::BrowserController& browser, UserDefaults& defaults)
    : fBrowser(browser), fSetBrowser(std::make_unique<WindowSetBrowser>(browser, *this)),
      fSets(std::make_unique<EngineArticleListSets>(fSetBrowser.get())),
      fList(std::make_unique<ThreadViewController>(*fSets, defaults, this)),
      fPane(std::make_unique<ThreadViewPane>(*fList)),
      fColumns(std::make_unique<ColumnResponder>(*this)),
      fFileTasks(std::make_unique<EngineFileTasks>()),
      fFileRows(std::make_unique<ThreadViewFileRows>(*fList)),
      fFileCommands(std::make_unique<ArticleFileCommands>(*fFileRows, *fFileTasks))
{
    fList->setFileCommands(fFileCommands.get());
}

BrowserArticleList::~BrowserArticleList()
{
    browser::BrowserLists lists = fBrowser.lists();
    if (lists.articles == fList.get()) {
        lists.articles = nullptr;
        fBrowser.setLists(lists);
    }
    fList->setFileCommands(nullptr);
    fPane.reset();
    fList.reset();
}

void BrowserArticleList::install()
{
    browser::BrowserLists lists = fBrowser.lists();
    lists.articles = fList.get();
    fBrowser.setLists(lists);
}

SetBrowser& BrowserArticleList::setBrowser() { return *fSetBrowser; }

kit::Responder& BrowserArticleList::columnResponder() { return *fColumns; }

bool BrowserArticleList::showingList() const
{
    if (!fList || fBrowser.mode() != browser::BrowserController::kTextMode)
        return false;
    const browser::BrowserLists lists = fBrowser.lists();
    if (lists.files != nullptr && (lists.files->displayingGroupsView() || lists.files->displayingSearchView()))
        return false;
    return lists.articles == fList.get();
}

void BrowserArticleList::rebuildThreadTree(CMessageSet* set)
{
    if (fLink)
        fLink->rebuildThreadTree(set);
}

void BrowserArticleList::showThreadTree(bool show)
{
    if (fLink)
        fLink->showThreadTree(show);
}

ArticleReader* BrowserArticleList::reader() { return fLink ? fLink->reader() : nullptr; }

void BrowserArticleList::establishFirstResponder()
{
    if (fList)
        fList->tableView().setFocus();
}

}  // namespace varn::ui
