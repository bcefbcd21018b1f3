// The article list in the browser window.
#include "ui/lists/BrowserArticleList.h"

#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/SetViews.h"
#include "ui/browser/ProgressRelay.h"
#include "ui/browser/BrowserController.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/WindowController.h"
#include "ui/lists/ThreadFilterController.h"
#include "ui/lists/files/FilesPaneSetBrowser.h"
#include "ui/base/Guarded.h"

#include "platform/NotificationCenter.h"

#include <QWidget>

#include <algorithm>
#include <array>
#include <limits>

namespace varn::ui {

// The window as a set shown in the article list reaches it: its mode and
// view, its lists, the list state and letting go of a set that goes away.
// The set pane and toolbar follow the window's own notifications.
class BrowserArticleList::WindowSetBrowser final : public SetBrowser {
public:
    // Only stores the references: the owner is still being constructed here and its fList does not
    // exist yet, so nothing may be read through fOwner.
    WindowSetBrowser(browser::BrowserController& browser, BrowserArticleList& owner) : fBrowser(browser), fOwner(owner) {}

    std::int16_t ViewMode() const override { return static_cast<std::int16_t>(fBrowser.mode()); }
    std::int16_t ViewIndex() const override { return static_cast<std::int16_t>(fBrowser.viewIndex()); }
    // Null once the owner has let go of its list: unique_ptr::reset() clears the pointer before it
    // destroys the controller, so a call that comes back during that teardown finds no list.
    SetListView* ArticleList() override { return fOwner.fList ? &fOwner.fList->setListView() : nullptr; }
    SetListView* FileList() override { return nullptr; }
    SetListView* ImageList() override { return nullptr; }
    CArticleHeaderList* DisplayedHeaders() override
    {
        // Asks the window for whichever list is visible, so in another mode these are the headers
        // of that list and not of the article list.
        browser::ListController* visible = fBrowser.visibleListController();
        return visible != nullptr ? visible->getCurrentHeaders() : nullptr;
    }
    // In text mode the article list answers for the set's table; the
    // files mode's lists keep their state themselves.
    bool GetTableState(HeaderTableState& state) override
    {
        if (!fOwner.fList || fBrowser.mode() != browser::BrowserController::kTextMode ||
            fOwner.fList->getMessageSet() == nullptr)
            return false;
        return fOwner.fList->fillTableState(state, fBrowser.articleViewIsHidden());
    }
    bool RecordState(std::int32_t action) override { return BrowserListState().recordState(action); }
    void RestoreState() override { BrowserListState().restoreState(); }
    void ClearMessageSet() override
    {
        // Every list lets go of the set; the article list forgets it at once.
        const browser::BrowserLists lists = fBrowser.lists();
        // Only the files and gallery lists go through this loop; the article list has its own
        // clearMessageSet() below. Lists without a set are left alone.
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
    void RefreshSetTable() override
    {
        if (const auto& refresh = fBrowser.setDisplayHooks().refreshSetTable)
            refresh();
    }
    // The set pane's row, the progress areas and the toolbar follow the
    // work of the shown set while it runs.
    void RefreshSet(CMessageSet* set, std::int32_t column) override { RefreshSetRow(set, column); }
    void RefreshSetID(std::int32_t setID) override
    {
        // An object that is no CMessageSet comes out of the cast as null, and RefreshSetRow gets
        // that null.
        if (CMessageSetList* sets = gMessageSets)
            RefreshSetRow(dynamic_cast<CMessageSet*>(sets->GetSetByID(setID)), 0);
    }
    void EstablishProgress() override { browser::ProgressRelay::shared().establishProgress(); }
    void StartProgress() override { browser::ProgressRelay::shared().startProgress(); }
    void UpdateToolbarStatus() override { fBrowser.updateToolbarStatus(); }

private:
    browser::BrowserController& fBrowser;
    BrowserArticleList& fOwner;
};

// A link in the window's responder chain: it takes the column command while the article list is
// showing and hands everything else, that command included at other times, to the next responder.
class BrowserArticleList::ColumnResponder final : public kit::Responder {
public:
    static constexpr const char* kColumnChanged = "columnChanged:";
    static constexpr int kFirstTag = 5000;
    static constexpr int kLastTag = 5009;

    explicit ColumnResponder(BrowserArticleList& owner) : fOwner(owner) {}

    // True also when only a later responder knows the selector, so the answer speaks for the rest
    // of the chain and not for this object alone.
    bool respondsTo(const std::string& selector) const override
    {
        return (selector == kColumnChanged && fOwner.showingList()) ||
               (nextResponder() != nullptr && nextResponder()->respondsTo(selector));
    }
    bool perform(const std::string& selector, const kit::Sender& sender) override
    {
        if (selector == kColumnChanged && fOwner.showingList()) {
            // The command counts as handled even when the tag is out of range: 5009 adjusts a
            // column, 5010 changes nothing, and both return true, so neither travels further down
            // the chain.
            if (sender.tag() >= kFirstTag && sender.tag() <= kLastTag)
                guarded([&] { fOwner.fList->adjustColumn(sender.tag()); }, "Changing the list's columns failed");
            return true;
        }
        return nextResponder() != nullptr && nextResponder()->perform(selector, sender);
    }

private:
    BrowserArticleList& fOwner;
};

// Members are built in the order the class declares them, and each takes a pointer or reference to
// an earlier one: the sets need the window's SetBrowser, the list needs the sets, the pane and
// file rows need the list. Moving a declaration in the header can therefore hand out a member that
// is not built yet.
BrowserArticleList::BrowserArticleList(browser::BrowserController& browser, UserDefaults& defaults,
                                       HeaderListDownload download)
    : fBrowser(browser), fSetBrowser(std::make_unique<WindowSetBrowser>(browser, *this)),
      fSets(std::make_unique<EngineArticleListSets>(fSetBrowser.get())),
      fList(std::make_unique<ThreadViewController>(*fSets, defaults, this)),
      fPane(std::make_unique<ThreadViewPane>(*fList)),
      fColumns(std::make_unique<ColumnResponder>(*this)),
      fFileTasks(std::make_unique<EngineFileTasks>(std::move(download))),
      fFileRows(std::make_unique<ThreadViewFileRows>(*fList)),
      fFileCommands(std::make_unique<ArticleFileCommands>(*fFileRows, *fFileTasks))
{
    // Has to wait for the body: the commands are built over fFileRows, which itself needs the
    // list, so the list cannot receive them in its own constructor.
    fList->setFileCommands(fFileCommands.get());
}

BrowserArticleList::~BrowserArticleList()
{
    browser::BrowserLists lists = fBrowser.lists();
    // The window is cleared only if it still points at this list; an article list installed since
    // then stays in place.
    if (lists.articles == fList.get()) {
        lists.articles = nullptr;
        fBrowser.setLists(lists);
    }
    // The list outlives this call by two steps, so it drops its pointer to the commands before
    // anything is torn down.
    fList->setFileCommands(nullptr);
    // The pane holds a reference to the list and so goes first. fSets and fSetBrowser, which the
    // list works through, stay alive until the body has ended.
    fPane.reset();
    fList.reset();
}

void BrowserArticleList::install()
{
    // Reads the window's lists, changes one entry and writes the whole set back, so the files,
    // gallery and article pane entries are kept.
    browser::BrowserLists lists = fBrowser.lists();
    lists.articles = fList.get();
    fBrowser.setLists(lists);
}

SetBrowser& BrowserArticleList::setBrowser() { return *fSetBrowser; }

kit::Responder& BrowserArticleList::columnResponder() { return *fColumns; }

// Decides whether the column command is answered here. It is false before install(), because the
// window's article entry is then not this list.
bool BrowserArticleList::showingList() const
{
    if (!fList || fBrowser.mode() != browser::BrowserController::kTextMode)
        return false;
    const browser::BrowserLists lists = fBrowser.lists();
    // Text mode alone is not enough: while the files list displays its groups or search view, that
    // view counts as what the pane shows.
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

// The common test for printing, saving and scrolling past quotes. It includes the check of fLink,
// which is why those methods use the link without testing it again.
bool BrowserArticleList::articleIsDisplayed() { return fLink && !articleViewHidden() && fLink->articleIsDisplayed(); }

void BrowserArticleList::printArticle()
{
    if (articleIsDisplayed())
        fLink->printArticle();
}

void BrowserArticleList::saveArticleAs()
{
    if (articleIsDisplayed())
        fLink->saveArticleAs();
}

void BrowserArticleList::scrollPastQuotedText()
{
    if (articleIsDisplayed())
        fLink->scrollPastQuotedText();
}

void BrowserArticleList::findInArticle(int tag)
{
    // Looser than the other article commands: the pane must be visible, but the reader need not
    // report an article.
    if (fLink && !articleViewHidden())
        fLink->findInArticle(tag);
}

void BrowserArticleList::refreshDownloadsView()
{
    // The set pane shows no downloads view of its own: its rows carry the
    // queue's counts and redraw.
    platform::NotificationCenter::Default().Post("RedrawSetTable", this);
}

bool BrowserArticleList::articleViewHidden()
{
    // A window without a list split view counts as hidden, which makes the article commands and
    // focusArticleView() do nothing there.
    return fBrowser.listSplitView() == nullptr || fBrowser.articleViewIsHidden();
}

// listHeight is the height wanted for the lists. At or above the combined height of both panes,
// the lists get everything and the article view closes; below it, the height is fitted between the
// margins.
void BrowserArticleList::placeListDivider(int listHeight)
{
    kit::SplitView* split = fBrowser.listSplitView();
    if (split == nullptr)
        return;
    const QList<int> sizes = split->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    if (total <= 0)
        return;
    int list = total;
    if (listHeight < total) {
        // A shown pane keeps the lists' and its own minimum where the
        // window is tall enough for both.
        const int margin = browser::BrowserController::kListPaneMargin;
        // std::clamp needs its lower bound not to exceed the upper, hence the test for two
        // margins. If the margin were 100, a total of 600 would turn a wish of 550 into 500, while
        // a total of 150 would be split as 75 and 75.
        list = total >= 2 * margin ? std::clamp(listHeight, margin, total - margin) : total / 2;
    }
    split->setSizes({list, total - list});
    // Called once the new sizes are in place, so the window works from the finished split.
    fBrowser.splitViewDidResizeSubviews(split);
}

void BrowserArticleList::showArticleView(int listHeight)
{
    if (!articleViewHidden() || listHeight < 1)
        return;
    const QList<int> sizes = fBrowser.listSplitView()->sizes();
    // placeListDivider() takes a height equal to the total as a request to hide, so the height
    // passed on stays at least one below it: with a total of 600, a wish of 900 becomes 599 and is
    // then fitted to the margins.
    const int total = sizes.value(0) + sizes.value(1);
    // A list height the window cannot leave room under still shows the pane.
    placeListDivider(std::min(listHeight, total - 1));
}

void BrowserArticleList::hideArticleView()
{
    if (articleViewHidden())
        return;
    // The largest int is never below the total, so the fitting to margins is skipped and the lists
    // take all the room.
    placeListDivider(std::numeric_limits<int>::max());
}

// Moves the keyboard focus into the article pane, the split view's second widget. returnTo is
// linked behind the target only when both are in the same window, since a tab order cannot span
// windows.
void BrowserArticleList::focusArticleView(QWidget* returnTo)
{
    kit::SplitView* split = fBrowser.listSplitView();
    QWidget* pane = split != nullptr ? split->widget(1) : nullptr;
    if (pane == nullptr || articleViewHidden())
        return;
    // The page's own input widget once a page shows; before that the pane
    // itself holds the focus.
    QWidget* target = nullptr;
    // Takes the first descendant that accepts Tab. The bit test lets StrongFocus and WheelFocus
    // through but not ClickFocus, and isHidden() looks at the child's own state, not at whether
    // its ancestors are visible.
    for (QWidget* child : pane->findChildren<QWidget*>())
        if ((child->focusPolicy() & Qt::TabFocus) != 0 && !child->isHidden()) {
            target = child;
            break;
        }
    if (target == nullptr) {
        // Only a pane that accepts no focus is changed, and it keeps the new policy afterwards;
        // any other policy stays as it was set.
        if (pane->focusPolicy() == Qt::NoFocus)
            pane->setFocusPolicy(Qt::StrongFocus);
        target = pane;
    }
    // Tab from the article view comes back to the list's side.
    if (returnTo != nullptr && returnTo->window() == target->window())
        QWidget::setTabOrder(target, returnTo);
    target->setFocus(Qt::TabFocusReason);
}

}  // namespace varn::ui
