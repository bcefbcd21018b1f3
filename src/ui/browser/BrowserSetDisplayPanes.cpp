/*
 * Carries the set display's requests to the browser window's controller, to the single
 * BrowserState and to the hooks for other windows. A set reaches the lists through
 * setVisibleListSet, which keeps it in the visible list controller alone and also remembers it
 * here. A background load runs from backgroundLoadBegin to listBackgroundLoadComplete; in between
 * the lists hold no set and the loading one is reported as shown. Without a BrowserState the state
 * calls do nothing.
 */
#include "ui/browser/BrowserSetDisplayPanes.h"

#include "sets/CMessageSet.h"
#include "sets/CMessageSetBase.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/BrowserState.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/WindowController.h"

#include <QGuiApplication>

#include <algorithm>
#include <array>

namespace varn::ui::browser {

namespace {

constexpr std::int16_t kOutgoingBoxType = SetDisplay::kTypeDrafts;
constexpr std::int16_t kSentBoxType = SetDisplay::kTypeSent;
// Index 2 means the gallery in files mode only; in text mode it is the plain article list, so the
// mode has to be tested first.
constexpr int kGalleryView = 2;

bool DisplayDefault(const char* key) { return PlatformUserDefaults().objectForKey(QString::fromLatin1(key)).toBool(); }

void RunHook(const std::function<void(bool)>& hook, bool value)
{
    if (hook)
        hook(value);
}

void RunHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

}  // namespace

BrowserSetDisplayPanes::BrowserSetDisplayPanes(BrowserController& browser, Hooks hooks)
    : fBrowser(browser), fHooks(std::move(hooks))
{
}

CMessageSet* BrowserSetDisplayPanes::messageSetOf(DisplaySet set)
{
    // The cast only drops const. The dynamic cast then gives null for a null set and for a base
    // object that is not a CMessageSet, so callers must expect null even when a set is displayed.
    auto* base = const_cast<CMessageSetBase*>(static_cast<const CMessageSetBase*>(set));
    return dynamic_cast<CMessageSet*>(base);
}

DisplaySet BrowserSetDisplayPanes::displaySetOf(CMessageSet* set)
{
    // The pointer kept is the address of the CMessageSetBase part, the same type messageSetOf
    // casts back from.
    return static_cast<const CMessageSetBase*>(set);
}

void BrowserSetDisplayPanes::beginBackgroundProgress(const std::string& text)
{
    UpdateExecutor::beginBackgroundProgress(text);
}

void BrowserSetDisplayPanes::endBackgroundProgress() { UpdateExecutor::endBackgroundProgress(); }

void BrowserSetDisplayPanes::forgetArticlePaneState() { fBrowser.forgetArticleViewCollapsed(); }

// The thread-tree window is told through its own observers once it exists.
void BrowserSetDisplayPanes::messageSetChanging() { RunHook(fHooks.messageSetChanging); }

bool BrowserSetDisplayPanes::recordState(int action, bool saveState)
{
    // False means nothing was recorded, either because no state object exists or because the state
    // refused.
    BrowserState* state = BrowserState::getBrowserState();
    return state != nullptr && state->recordState(action, saveState);
}

void BrowserSetDisplayPanes::restoreState(bool flag)
{
    if (BrowserState* state = BrowserState::getBrowserState())
        state->restoreState(flag);
}

void BrowserSetDisplayPanes::ignoreState()
{
    if (BrowserState* state = BrowserState::getBrowserState())
        state->ignoreState();
}

void BrowserSetDisplayPanes::initializeForRestore(bool flag)
{
    if (BrowserState* state = BrowserState::getBrowserState())
        state->initializeForRestore(flag ? 1 : 0);
}

void BrowserSetDisplayPanes::setupViewForSet(DisplaySet set) { fBrowser.setupViewForSet(messageSetOf(set)); }

void BrowserSetDisplayPanes::setVisibleListSet(DisplaySet set, bool reload)
{
    fShown = set;
    // Showing any set, null included, ends the pending load. Callers that want to keep a loading
    // set must store it after this call.
    fLoading = nullptr;
    CMessageSet* shown = messageSetOf(set);
    ListController* visible = fBrowser.visibleListController();
    const BrowserLists lists = fBrowser.lists();
    const std::array<ListController*, 3> all{lists.articles, lists.files, lists.gallery};
    // Hidden lists let go of their sets before the visible one takes the new set, so that two
    // lists do not hold sets at once.
    for (ListController* list : all)
        if (list != nullptr && list != visible && list->getMessageSet() != nullptr)
            list->setMessageSet(nullptr, false);
    if (visible != nullptr)
        visible->setMessageSet(shown, reload);
}

DisplaySet BrowserSetDisplayPanes::visibleListSet()
{
    // A loading set wins over what the list holds, because the list was emptied when the load
    // began. fShown counts only without a visible controller; a controller that holds no set
    // answers null.
    if (fLoading != nullptr)
        return fLoading;
    if (ListController* visible = fBrowser.visibleListController())
        return displaySetOf(visible->getMessageSet());
    return fShown;
}

int BrowserSetDisplayPanes::mode() { return fBrowser.mode(); }

int BrowserSetDisplayPanes::viewIndex() { return fBrowser.viewIndex(); }

void BrowserSetDisplayPanes::backgroundLoadBegin(DisplaySet set)
{
    // The list lets go of the set it showed; the loading set is the
    // window's until its load completes.
    setVisibleListSet(nullptr, false);
    // Assigned after the call above, which clears fLoading.
    fLoading = set;
}

void BrowserSetDisplayPanes::listBackgroundLoadComplete()
{
    const DisplaySet set = fLoading;
    // No load is pending, so a late or repeated completion leaves the list alone.
    if (set == nullptr)
        return;
    setVisibleListSet(set, true);
}

void BrowserSetDisplayPanes::setWindowTitle(const QString& title)
{
    if (QWidget* window = fBrowser.window())
        window->setWindowTitle(title);
}

void BrowserSetDisplayPanes::showOutgoingList()
{
    swapOutSearchAndGroupsViews();
    swapInListForMode();
}

bool BrowserSetDisplayPanes::showingOutgoing()
{
    // The article list's controller decides when there is one. Without it the answer comes from
    // the type of the remembered set, and only in text mode.
    if (fBrowser.lists().articles != nullptr)
        return fBrowser.showingOutgoing();
    if (fBrowser.mode() != BrowserController::kTextMode || fShown == nullptr)
        return false;
    const std::int16_t type = static_cast<const CMessageSetBase*>(fShown)->GetType();
    return type == kOutgoingBoxType || type == kSentBoxType;
}

void BrowserSetDisplayPanes::swapOutSearchAndGroupsViews()
{
    RunHook(fHooks.swapSearchView, false);
    RunHook(fHooks.swapGroupsView, false);
}

void BrowserSetDisplayPanes::swapInListForMode()
{
    FilesListController* files = fBrowser.lists().files;
    if (files == nullptr)
        return;
    // The view in place is taken out before the next goes in. The tables stay in place (true) only
    // when they are what will be shown; for the thread list the gallery leaves without them.
    if (fBrowser.mode() == BrowserController::kTextMode) {
        files->swapOutImageGalleryView(false);
        files->swapInThreadsView();
    } else if (fBrowser.viewIndex() == kGalleryView) {
        files->swapOutThreadsView();
        files->swapInImageGalleryView();
    } else {
        files->swapOutThreadsView();
        files->swapOutImageGalleryView(true);
        files->showScrollView();
    }
}

// The toolbar follows the window's own notifications.
void BrowserSetDisplayPanes::updateToolbarStatus() {}

int BrowserSetDisplayPanes::listsHeight() { return fBrowser.listSplitView()->sizes().value(0); }

bool BrowserSetDisplayPanes::articlePaneCollapsed() { return fBrowser.articleViewIsHidden(); }

void BrowserSetDisplayPanes::setArticlePaneShown(bool shown)
{
    kit::SplitView* split = fBrowser.listSplitView();
    const QList<int> sizes = split->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (shown) {
        // The lists get half the height, kept at least one margin from either end. The inner max
        // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
        // With a margin of 100, a total of 600 gives 300 and 300, and a total of 150 gives 100 and
        // 50.
        const int lists = std::clamp(total / 2, BrowserController::kListPaneMargin,
                                     std::max(BrowserController::kListPaneMargin, total - BrowserController::kListPaneMargin));
        split->setSizes({lists, total - lists});
    } else {
        split->setSizes({total, 0});
    }
    fBrowser.splitViewDidResizeSubviews(split);
}

bool BrowserSetDisplayPanes::articleShown() { return !fBrowser.articleViewIsHidden(); }

void BrowserSetDisplayPanes::showTextModeAndFirstView()
{
    // The mode changes before the view index, because the same index names a different list in
    // each mode. The two controls follow once both are set.
    fBrowser.switchToTextModeQuietly();
    fBrowser.setViewIndex(0);
    fBrowser.updateModeControlForMode(BrowserController::kTextMode);
    fBrowser.updateViewControlForView(0);
}

bool BrowserSetDisplayPanes::sidebarShown() { return fBrowser.showingSidebar(); }

void BrowserSetDisplayPanes::updateUnreadLabel() { RunHook(fHooks.updateUnreadLabel); }

// The thread tree window is its own: the hooks reach it.  It reads the set
// and the selected thread from the article list, which shows the set given
// here, so following the list sets both.
bool BrowserSetDisplayPanes::threadTreeWindowExists()
{
    return fHooks.threadTreeWindowExists && fHooks.threadTreeWindowExists();
}
void BrowserSetDisplayPanes::makeThreadTreeWindow() { RunHook(fHooks.makeThreadTreeWindow); }
void BrowserSetDisplayPanes::setThreadTreeSet(DisplaySet) { RunHook(fHooks.threadTreeFollowsList); }
void BrowserSetDisplayPanes::setThreadTreeThreadFromSelection() {}
void BrowserSetDisplayPanes::showThreadTreeWindow() { RunHook(fHooks.showThreadTreeWindow); }

QWidget* BrowserSetDisplayPanes::window() { return fBrowser.window(); }

bool BrowserSetDisplayPanes::altKeyDown()
{
    // Asks for the keys held at this moment, not those stored with the last event handled.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

QWidget* BrowserSetDisplayPanes::sidebarView() { return fBrowser.sidebarView(); }

QRect BrowserSetDisplayPanes::sidebarSetButtonRect()
{
    QWidget* sidebar = fBrowser.sidebarView();
    // The width follows the sidebar, while the height is the fixed kSidebarWidth. Without a
    // sidebar the rectangle is empty.
    return sidebar != nullptr ? QRect(0, 0, sidebar->width(), BrowserController::kSidebarWidth) : QRect();
}

bool BrowserSetDisplayPanes::groupsSeparateWindow() { return DisplayDefault("GroupsSeparateWindow"); }

bool BrowserSetDisplayPanes::searchSeparateWindow() { return DisplayDefault("SearchSeparateWindow"); }

void BrowserSetDisplayPanes::showGroupsWindow() { RunHook(fHooks.showGroupsWindow); }

void BrowserSetDisplayPanes::showSearchWindow() { RunHook(fHooks.showSearchWindow); }

void BrowserSetDisplayPanes::swapGroupsView(bool in) { RunHook(fHooks.swapGroupsView, in); }

void BrowserSetDisplayPanes::swapSearchView(bool in) { RunHook(fHooks.swapSearchView, in); }

void BrowserSetDisplayPanes::saveCurrentState() { fBrowser.saveCurrentState(); }

std::unique_ptr<SubscriptionEditor> BrowserSetDisplayPanes::makeSubscriptionEditor()
{
    return fHooks.makeSubscriptionEditor ? fHooks.makeSubscriptionEditor() : nullptr;
}

}  // namespace varn::ui::browser
