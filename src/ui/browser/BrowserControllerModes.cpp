// The browser window's modes and views: which list is visible, switching
// between them without reloading from disk, and each set remembering the
// mode and view it was last shown with.
#include "ui/browser/BrowserController.h"

#include "ui/browser/BrowserModel.h"
#include "ui/browser/EngineBrowserModel.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Sender.h"
#include "ui/kit/Toolbar.h"
#include "ui/kit/WindowController.h"

#include <QApplication>
#include <QMenu>
#include <QWidget>

namespace varn::ui::browser {

namespace {

// Both constants are 2 because a view index has a meaning only together with the mode: index 2 is
// the gallery in files mode and the flat list in text mode.
constexpr int kGalleryView = 2;
constexpr int kFlatView = 2;

// Shows value in a toolbar item's segmented control: the segment with that
// tag, else the segment at that index.
void SelectSegment(kit::Toolbar* toolbar, const char* identifier, int value)
{
    // Each lookup passes null on to the next, so a missing toolbar, item or control ends quietly
    // at the null check below.
    kit::ToolbarItem* item = toolbar != nullptr ? toolbar->itemWithIdentifier(QString::fromLatin1(identifier)) : nullptr;
    auto* control = item != nullptr ? dynamic_cast<kit::SegmentedControl*>(item->view()) : nullptr;
    // An item's view may hold its control above its label.
    if (control == nullptr && item != nullptr && item->view() != nullptr)
        for (QWidget* child : item->view()->findChildren<QWidget*>())
            if ((control = dynamic_cast<kit::SegmentedControl*>(child)) != nullptr)
                break;
    if (control == nullptr)
        return;
    // Tags win over positions: with segments tagged 1 and 0, value 0 selects the second segment.
    // Only when no tag matches is the value itself taken as the segment's index.
    for (int segment = 0; segment < control->segmentCount(); ++segment)
        if (control->tag(segment) == value) {
            control->setSelectedSegment(segment);
            return;
        }
    control->setSelectedSegment(value);
}

void Redraw(ListController* controller)
{
    // Asks for a repaint only; the list's data is not touched. A missing controller, view or
    // widget makes this a no-op.
    ListView* view = controller != nullptr ? controller->listView() : nullptr;
    if (view != nullptr && view->focusWidget() != nullptr)
        view->focusWidget()->update();
}

}  // namespace

// The model stays the caller's. Passing null makes the next browserModel() call create a new
// EngineBrowserModel.
void BrowserController::setBrowserModel(BrowserModel* model) { fBrowserModel = model; }

BrowserModel& BrowserController::browserModel()
{
    // The controller's own model is created on first need. fOwnModel owns it while fBrowserModel
    // only points at the one in use, so a model handed in from outside is never deleted here.
    if (fBrowserModel == nullptr) {
        fOwnModel = std::make_unique<EngineBrowserModel>();
        fBrowserModel = fOwnModel.get();
    }
    return *fBrowserModel;
}

void BrowserController::setToolbarFollowers(std::function<void(int)> viewControlForMode,
                                            std::function<void(int)> actionMenuForMode)
{
    // The functions are only stored. The toolbar does not follow the current mode until the next
    // call that announces one.
    fViewControlForMode = std::move(viewControlForMode);
    fActionMenuForMode = std::move(actionMenuForMode);
}

void BrowserController::updateToolbarStatus()
{
    if (kit::Toolbar* bar = toolbar()) {
        bar->validateVisibleItems();
        bar->update();
    }
}

kit::Toolbar* BrowserController::toolbar() const
{
    // Looked up on every call rather than kept, so a toolbar added or replaced later is found.
    // fWindow is a QPointer and reads null once the window is destroyed.
    return fWindow != nullptr ? fWindow->findChild<kit::Toolbar*>() : nullptr;
}

// ---- queries ----

ListController* BrowserController::visibleListController() const
{
    // The mode is tested first because index 2 also occurs in text mode. In files mode views 0 and
    // 1 share one controller, and only view 2 has its own.
    if (fMode != kFilesMode)
        return fLists.articles;
    if (fViewIndex == kGalleryView)
        return fLists.gallery;
    return fLists.files;
}

CMessageSet* BrowserController::getDisplayedSet()
{
    // The set display knows the set while it loads or while no list holds it.
    if (fSetDisplayHooks.displayedSet)
        return fSetDisplayHooks.displayedSet();
    // Reached only when no hook is set; a null answer from the hook is returned as it is. This
    // fallback depends on fMode and fViewIndex, so code that switches lists has to ask for the set
    // before it changes either.
    ListController* list = visibleListController();
    return list != nullptr ? list->getMessageSet() : nullptr;
}

bool BrowserController::displayedSetIsNZB()
{
    CMessageSet* set = getDisplayedSet();
    return set != nullptr && browserModel().setType(set) == kNZBSetType;
}

CArticleHeaderList* BrowserController::getCurrentHeaders()
{
    ListController* list = visibleListController();
    return list != nullptr ? list->getCurrentHeaders() : nullptr;
}

bool BrowserController::showingOutgoing()
{
    // Switching to files mode does not take the set away from the article list, so its answer
    // counts only while text mode shows it.
    return fMode == kTextMode && fLists.articles != nullptr && fLists.articles->showingOutgoing();
}

bool BrowserController::showingSent()
{
    return fMode == kTextMode && fLists.articles != nullptr && fLists.articles->showingSent();
}

bool BrowserController::showingDrafts()
{
    return fMode == kTextMode && fLists.articles != nullptr && fLists.articles->showingDrafts();
}

void BrowserController::dataDeleted()
{
    // Only the visible list hears of the deletion. A hidden one is brought up to date by the
    // dataChanged call in setViewIndex when it is shown.
    if (ListController* list = visibleListController())
        list->dataDeleted();
}

void BrowserController::dataChanged(bool resort, bool commit)
{
    if (ListController* list = visibleListController())
        list->dataChanged(resort, commit);
}

// ---- switches ----

void BrowserController::setupViewForSet(CMessageSet* set)
{
    BrowserModel& model = browserModel();
    const bool nzb = set != nullptr && model.setType(set) == kNZBSetType;
    // The last mode and view used for this kind of set, NZB or other, are the starting values;
    // with no set they are the final ones.
    int mode = model.lastViewMode(nzb);
    int index = model.lastViewIndex(nzb);
    if (set != nullptr) {
        model.modeAndViewIndex(set, mode, index);
        const int type = model.setType(set);
        // This comes after the remembered values so that it overrides them: a sent box remembered
        // with mode 1, view 2 opens in mode 0, view 2, the flat list and not the gallery.
        if (type == kOutboxSetType || type == kSentBoxSetType) {
            mode = kTextMode;
            index = kFlatView;
        }
    }
    // The fields are written directly because setViewIndex would also make the lists re-sort, and
    // at this point they have not been given the new set.
    fMode = mode;
    fViewIndex = index;
    if (FilesListController* files = fLists.files) {
        if (fMode == kFilesMode) {
            files->swapOutThreadsView();
            if (fViewIndex == kGalleryView)
                files->swapInImageGalleryView();
            else
                files->swapOutImageGalleryView(true);
            files->setViewIndex(fViewIndex, false);
        } else {
            files->swapOutImageGalleryView(false);
            files->swapInThreadsView();
        }
    }
    // The article list learns its view before it gets the set. It is left alone in files mode,
    // where the index counts other views: 1 is the collections table there but the files view in
    // text mode.
    if (fMode != kFilesMode && fLists.articles != nullptr)
        fLists.articles->setViewIndexBeforeSetChange(fViewIndex);
    updateViewControlForView(fViewIndex);
    updateModeControlForMode(fMode);
}

void BrowserController::setViewIndex(int index)
{
    // Reads the index in terms of the current mode and shows the set the target list already
    // holds. Handing over a set is the caller's job, done beforehand, since the re-sort below
    // works on whatever the list has.
    FilesListController* files = fLists.files;
    if (fMode == kFilesMode) {
        if (files != nullptr)
            files->swapOutThreadsView();
        if (index == kGalleryView) {
            if (files != nullptr)
                files->swapInImageGalleryView();
            fViewIndex = kGalleryView;
            if (files != nullptr)
                files->setViewIndex(kGalleryView, false);
            // Re-sorts without committing: the arguments are resort and commit.
            if (fLists.gallery != nullptr)
                fLists.gallery->dataChanged(true, false);
            Redraw(fLists.gallery);
        } else {
            if (files != nullptr)
                files->swapOutImageGalleryView(false);
            fViewIndex = index;
            if (files != nullptr) {
                files->setViewIndex(index, false);
                files->dataChanged(true, false);
                files->showScrollView();
            }
            Redraw(files);
        }
        return;
    }
    // The files pane also hosts the article list, so the gallery has to leave and the threads view
    // return before the text view can be seen.
    if (files != nullptr) {
        files->swapOutImageGalleryView(false);
        files->swapInThreadsView();
    }
    fViewIndex = index;
    if (fLists.articles != nullptr) {
        fLists.articles->setViewIndex(index, false);
        fLists.articles->dataChanged(true, false);
    }
    Redraw(fLists.articles);
}

void BrowserController::rememberModeAndView(CMessageSet* set)
{
    // Callers pass the set they read before switching, so the new mode and view are stored for the
    // set the user was looking at.
    if (set == nullptr)
        return;
    BrowserModel& model = browserModel();
    // While a set loads, its remembered mode and view stay as they were; the switch shows on
    // screen but is not saved.
    if (model.setIsLoading(set))
        UpdateExecutor::beginBackgroundProgress("Loading...");
    else
        model.saveModeAndViewIndex(set, fMode, fViewIndex);
}

void BrowserController::switchView(int index)
{
    // The set moves only when the switch crosses between the gallery and the tables. From view 0
    // to 2 the gallery takes the files list's set, from 2 to 1 the files list takes the gallery's,
    // and from 0 to 1 nothing moves because one controller shows both. This must precede
    // setViewIndex, which overwrites the old fViewIndex compared here.
    if (fMode == kFilesMode && fLists.files != nullptr && fLists.gallery != nullptr) {
        const bool galleryShowing = fViewIndex == kGalleryView;
        if (index == kGalleryView && !galleryShowing)
            fLists.gallery->setMessageSet(fLists.files->getMessageSet(), false);
        else if (index != kGalleryView && galleryShowing)
            fLists.files->setMessageSet(fLists.gallery->getMessageSet(), false);
    }
    setViewIndex(index);
}

void BrowserController::changeView(int index)
{
    // The operation starts while the old view is still current, and restore() waits until the new
    // one is in place.
    BrowserState::Operation operation(kStateViewChanged);
    CMessageSet* set = getDisplayedSet();
    // An index outside 0 to 2 skips the switch, yet the steps after it still run: tag 3 stores the
    // current view again.
    if (index >= 0 && index <= kGalleryView)
        switchView(index);
    operation.restore();
    rememberModeAndView(set);
}

void BrowserController::viewFiles(const kit::Sender&) { changeView(0); }
void BrowserController::viewCollections(const kit::Sender&) { changeView(1); }
void BrowserController::viewImages(const kit::Sender&) { changeView(kGalleryView); }

// Any other tag changes nothing.
void BrowserController::viewChanged(const kit::Sender& sender) { changeView(sender.tag()); }

// Takes the view index from the list being switched to, where enterMode keeps the current one.
// Leaving files mode at view 2 for an article list that reports view 0 gives view 0 here, but
// index 2 through enterMode.
void BrowserController::modeChanged(const kit::Sender& sender)
{
    BrowserState::Operation operation(kStateModeChanged);
    // Read before fMode changes, because without the hook the answer comes from the list that is
    // visible now.
    CMessageSet* set = getDisplayedSet();
    if (sender.tag() == kFilesMode)
        fMode = kFilesMode;
    else if (sender.tag() == kTextMode)
        fMode = kTextMode;
    followMode(fMode);
    FilesListController* files = fLists.files;
    if (fMode == kFilesMode) {
        if (files != nullptr) {
            files->swapOutThreadsView();
            // Has to run before giveSetToFilesList, which chooses between the gallery and the
            // tables by fViewIndex.
            setViewIndex(files->getViewIndex());
        }
        giveSetToFilesList(set);
    } else {
        if (files != nullptr) {
            files->swapOutImageGalleryView(false);
            files->hideScrollView();
        }
        if (fLists.articles != nullptr) {
            // The set goes in first so that the re-sort and redraw inside setViewIndex already
            // work on it.
            fLists.articles->setMessageSet(set, false);
            setViewIndex(fLists.articles->getViewIndex());
        }
    }
    // setViewIndex may have changed the index since followMode ran, so the control is set from the
    // final value.
    updateViewControlForView(fViewIndex);
    operation.restore();
    rememberModeAndView(set);
}

void BrowserController::enterMode(int mode)
{
    BrowserState::Operation operation(kStateModeChanged);
    CMessageSet* set = getDisplayedSet();
    // fViewIndex is carried over and simply read differently: view 1, the files view in text mode,
    // becomes the collections table in files mode.
    fMode = mode;
    followMode(fMode);
    FilesListController* files = fLists.files;
    if (fMode == kTextMode) {
        if (fLists.articles != nullptr)
            fLists.articles->setMessageSet(set, false);
        if (files != nullptr) {
            files->swapOutImageGalleryView(false);
            files->swapInThreadsView();
        }
    } else {
        if (files != nullptr)
            files->swapOutThreadsView();
        giveSetToFilesList(set);
    }
    updateViewControlForView(fViewIndex);
    operation.restore();
    rememberModeAndView(set);
}

void BrowserController::viewInTextMode(const kit::Sender&) { enterMode(kTextMode); }
void BrowserController::viewInFileMode(const kit::Sender&) { enterMode(kFilesMode); }

void BrowserController::switchToTextModeQuietly()
{
    // Changes the mode and the pane's contents only: no list receives a set, no list state is kept
    // or restored, nothing is remembered for the set and the view index stays. The view control's
    // follower is not called either, only the action menu's.
    if (fMode != kFilesMode)
        return;
    fMode = kTextMode;
    if (fLists.files != nullptr) {
        fLists.files->swapOutImageGalleryView(false);
        fLists.files->swapInThreadsView();
    }
    if (fActionMenuForMode)
        fActionMenuForMode(fMode);
}

void BrowserController::switchToFileModeQuietly()
{
    if (fMode == kFilesMode)
        return;
    fMode = kFilesMode;
    // Removes the threads view but does not choose between gallery and tables or hand over a set;
    // that is left to the caller.
    if (fLists.files != nullptr)
        fLists.files->swapOutThreadsView();
    if (fActionMenuForMode)
        fActionMenuForMode(fMode);
}

void BrowserController::updateViewControlForView(int index) { SelectSegment(toolbar(), "Toolbar View", index); }

void BrowserController::updateModeControlForMode(int mode)
{
    SelectSegment(toolbar(), "Toolbar Mode", mode);
    // Runs even when the toolbar has no mode control, since SelectSegment then just returns.
    followMode(mode);
}

void BrowserController::followMode(int mode)
{
    // Calling an empty std::function throws, so each follower is tested on its own and either may
    // be left unset.
    if (fViewControlForMode)
        fViewControlForMode(mode);
    if (fActionMenuForMode)
        fActionMenuForMode(mode);
}

void BrowserController::giveSetToFilesList(CMessageSet* set)
{
    FilesListController* files = fLists.files;
    // Expects fViewIndex to be settled. Only the chosen list gets the set; the other keeps what it
    // had until switchView hands the set across.
    if (fViewIndex == kGalleryView) {
        if (files != nullptr)
            files->swapInImageGalleryView();
        if (fLists.gallery != nullptr)
            fLists.gallery->setMessageSet(set, false);
    } else if (files != nullptr) {
        files->swapOutImageGalleryView(true);
        files->setMessageSet(set, false);
    }
}

void BrowserController::groupAsCollection(const kit::Sender&)
{
    // In the gallery, files mode with view 2, the command does nothing.
    if (fMode == kTextMode) {
        if (fLists.articles != nullptr)
            fLists.articles->groupSelections();
    } else if (fViewIndex != kGalleryView && fLists.files != nullptr) {
        fLists.files->groupSelections();
    }
}

void BrowserController::establishFirstResponder()
{
    FilesListController* files = fLists.files;
    // A search or groups view in the files pane takes the focus ahead of the list, whatever the
    // mode.
    if (files != nullptr && (files->displayingSearchView() || files->displayingGroupsView())) {
        files->establishFirstResponder();
        return;
    }
    ListController* list = visibleListController();
    ListView* view = list != nullptr ? list->listView() : nullptr;
    if (view != nullptr && view->focusWidget() != nullptr)
        view->focusWidget()->setFocus(Qt::OtherFocusReason);
}

// ---- the article pane's memory and the context menus ----

void BrowserController::saveArticleViewCollapsed()
{
    // The saved value means something only while the valid flag is set; forgetArticleViewCollapsed
    // clears the flag alone and leaves the value stale.
    fArticleViewIsCollapsed = articleViewIsHidden();
    fArticleViewCollapsedValid = true;
}

void BrowserController::setContextMenus(QMenu* threadMenu, QMenu* actionMenu)
{
    // The old menus are disconnected before the fields are overwritten, so a replaced menu no
    // longer reports here and setting the same menu again does not report twice. This drops every
    // aboutToHide connection that has the menu itself as receiver, not just the one made below.
    for (QMenu* menu : {fThreadMenu.data(), fActionMenu.data()})
        if (menu != nullptr)
            QObject::disconnect(menu, &QMenu::aboutToHide, menu, nullptr);
    fThreadMenu = threadMenu;
    fActionMenu = actionMenu;
    for (QMenu* menu : {threadMenu, actionMenu})
        if (menu != nullptr)
            QObject::connect(menu, &QMenu::aboutToHide, menu, [this, menu] { menuDidClose(menu); });
}

void BrowserController::menuDidClose(QMenu* menu)
{
    // An unset or destroyed menu reads as null in its QPointer, so without this test a null
    // argument would match fThreadMenu and dismiss a context menu that never closed.
    if (menu == nullptr)
        return;
    if (menu == fThreadMenu) {
        if (fLists.articles != nullptr)
            fLists.articles->contextMenuDismissed();
    } else if (menu == fActionMenu) {
        ListController* list = fViewIndex == kGalleryView ? static_cast<ListController*>(fLists.gallery)
                                                          : static_cast<ListController*>(fLists.files);
        if (list != nullptr)
            list->contextMenuDismissed();
    }
}

// ---- what the list state reads ----

CArticleHeader* BrowserController::displayedArticleHeader()
{
    return fLists.articlePane != nullptr ? fLists.articlePane->displayedHeader() : nullptr;
}

bool BrowserController::setPaneHasFocus()
{
    QWidget* table = fLists.setTable;
    // True only when the table itself has the focus in the active window; focus on a child widget
    // of the table does not count.
    return table != nullptr && table->isActiveWindow() && QApplication::focusWidget() == table;
}

void BrowserController::saveCurrentState()
{
    ListController* list = visibleListController();
    // A list without a set has no header state worth keeping and is skipped.
    if (list != nullptr && list->getMessageSet() != nullptr)
        list->saveHeaderState();
}

void BrowserController::articlePaneDidChange(bool collapsed, int listHeight)
{
    // Returns before the height is looked at, so the saved height stays the last one measured with
    // the article pane shown.
    if (collapsed) {
        if (fLists.articlePane != nullptr)
            fLists.articlePane->clearArticle();
        return;
    }
    // The pane is filled only while it displays no header, so the repeated resizes of one divider
    // drag do not load the article again.
    ArticleListController* articles = fLists.articles;
    if (fLists.articlePane != nullptr && fLists.articlePane->displayedHeader() == nullptr && articles != nullptr
        && articles->hasSelection())
        articles->fillArticleView();
    // Written only when it changed: a window resize keeps the lists' height.
    if (listHeight > 0 && listHeight != fSavedListHeight) {
        // Starts at 0, so the first positive height is written: heights 300, 300 and 310 cause two
        // writes. The field is updated along with the model so that the next comparison sees the
        // value just stored.
        fSavedListHeight = listHeight;
        browserModel().saveBrowserListHeight(listHeight);
    }
}

}  // namespace varn::ui::browser
