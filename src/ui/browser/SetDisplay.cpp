/*
 * Turns a selection in the set pane into what the browser window shows. A selected set is either
 * opened and shown at once or handed to a background load, whose end comes back through
 * backgroundLoadFinished(). The window's state is recorded before the lists change and restored
 * after they are filled, so a background load puts the restore off until it completes. The same
 * object switches to drafts, sent, groups and search, saves and restores the browser state, and
 * hosts one subscription editor at a time.
 */
#include "ui/browser/SetDisplay.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/VarnTypes.h"
#include "ui/base/SetNames.h"
#include "ui/kit/Popover.h"

#include <QCoreApplication>
#include <QTimer>

namespace varn::ui::browser {

namespace {

// An empty lookup gives the English fallback, so a title is not left blank by a lacking
// translation.
QString localizedListText(int list, int index, const char* fallback)
{
    const std::string text = GetLocalizedCText(list, index);
    return QString::fromStdString(text.empty() ? std::string(fallback) : text);
}

// Holds a set open for a scope; the error code of the open, 0 when it
// opened.
class SetDisplayOpenGuard {
public:
    SetDisplayOpenGuard(SetDisplayModel& model, DisplaySet set) : fModel(model), fSet(set)
    {
        // A null set counts as error 0, so callers go on as if it had opened; the destructor tests
        // for null again and closes nothing.
        fError = set != nullptr ? model.openSet(set) : 0;
    }
    ~SetDisplayOpenGuard()
    {
        // Only a successful open is balanced by a close.
        if (fSet != nullptr && fError == 0)
            fModel.closeSet(fSet);
    }
    SetDisplayOpenGuard(const SetDisplayOpenGuard&) = delete;
    SetDisplayOpenGuard& operator=(const SetDisplayOpenGuard&) = delete;
    std::int32_t error() const { return fError; }

private:
    SetDisplayModel& fModel;
    DisplaySet fSet;
    std::int32_t fError = 0;
};

}  // namespace

SetDisplay::SetDisplay(SetDisplayModel& model, SetDisplayPanes& panes, SetPaneSide& pane)
    : fModel(model), fPanes(panes), fPane(pane)
{
}

// The popover's callback captures this object, so a popover still up is closed while the members
// exist.
SetDisplay::~SetDisplay()
{
    if (fPopover != nullptr)
        fPopover->close();
}

QString SetDisplay::windowTitleForSet(DisplaySet set)
{
    // Null is tested first because outbox() can be null too, and no selection would then be titled
    // "Drafts".
    if (set == nullptr)
        return localizedListText(6214, 36, "No Subscription Selected");
    if (set == fModel.outbox() || fModel.typeOf(set) == kTypeDrafts)
        return localizedListText(1000, 18, "Drafts");
    if (set == fModel.sentBox() || fModel.typeOf(set) == kTypeSent)
        return localizedListText(1000, 19, "Sent");
    return setpane::displayName(fModel.nameBytes(set));
}

void SetDisplay::updateWindowTitleForSet(DisplaySet set)
{
    fPanes.setWindowTitle(windowTitleForSet(set));
}

void SetDisplay::setTableViewSelectionDidChange(std::size_t selectedRows)
{
    // With several rows selected the display stays as it is; nothing is recorded or cleared.
    if (selectedRows > 1)
        return;
    // Ends progress text left by a load of the set shown before.
    fPanes.endBackgroundProgress();
    fPanes.forgetArticlePaneState();
    fPanes.messageSetChanging();
    // Recorded before the lists change, while they still show the old set; the answer matters only
    // on the background path below.
    const bool recorded = fPanes.recordState(0, true);
    if (selectedRows == 0) {
        fPanes.setupViewForSet(nullptr);
        fPanes.setVisibleListSet(nullptr, false);
        fPanes.restoreState(true);
        updateWindowTitleForSet(nullptr);
        return;
    }
    const DisplaySet set = fPane.selectedPaneSet();
    if (set == nullptr) {
        fPanes.restoreState(true);
        updateWindowTitleForSet(nullptr);
        return;
    }
    // A folder has no articles to list: the lists are emptied as for no selection, but the title
    // is the folder's name.
    if (fModel.typeOf(set) == kTypeFolder) {
        fPanes.setupViewForSet(nullptr);
        fPanes.setVisibleListSet(nullptr, false);
        fPanes.restoreState(true);
        fPanes.setWindowTitle(setpane::displayName(fModel.nameBytes(set)));
        return;
    }
    // A set already loading takes the background path too, but with schedule false, so its load is
    // not started twice. This path skips restoreState(), which backgroundLoadComplete() calls once
    // the headers are there.
    const bool loading = fModel.isLoading(set);
    if (loading || fModel.shouldLoadInBackground(set)) {
        setupForBackgroundLoad(set, !loading);
        if (recorded)
            fPanes.ignoreState();
        fPane.updateSetPaneMenus();
        return;
    }
    showSetSelected(set);
    fPane.updateSetPaneMenus();
    fPanes.restoreState(true);
    updateWindowTitleForSet(set);
}

// Failures to open and OSErr codes thrown while showing end in the same variable and are reported
// alike. The inner scope closes the set before the error is logged.
void SetDisplay::showSetSelected(DisplaySet set)
{
    std::int32_t error = 0;
    {
        SetDisplayOpenGuard open(fModel, set);
        error = open.error();
        try {
            if (error == 0)
                reallyShowSet(set);
        } catch (OSErr code) {
            error = code;
        }
    }
    if (error != 0) {
        fModel.logError(GetLocalizedCText(6103, 28), fModel.idOf(set), error);
        fModel.showErrors();
    }
}

void SetDisplay::reallyShowSet(DisplaySet set)
{
    if (set == nullptr)
        return;
    // The mode and view are chosen before the set is handed over, since they decide which list is
    // the visible one.
    fPanes.setupViewForSet(set);
    fPanes.setVisibleListSet(set, true);
    subscriptionShown(set);
}

// The quiet flag is cleared for each subscription shown, even offline; the latest headers are
// fetched only when the set asks for it and the program is online.
void SetDisplay::subscriptionShown(DisplaySet set)
{
    if (fModel.typeOf(set) != kTypeSubscription)
        return;
    fModel.setUpdatingQuietly(set, false);
    if (fModel.getsLatestOnOpen(set) && !fModel.globalOffline())
        fModel.updateSelf(set, true, false);
}

void SetDisplay::setupForBackgroundLoad(DisplaySet set, bool schedule)
{
    if (schedule)
        fModel.loadInBackground(set);
    updateWindowTitleForSet(set);
    fPanes.setupViewForSet(set);
    fPanes.backgroundLoadBegin(set);
    // The text is begun here only for a load that was already running when the set was selected.
    if (!schedule)
        fPanes.beginBackgroundProgress(LocalizedString("Loading..."));
}

void SetDisplay::backgroundLoadFinished(DisplaySet set, std::int32_t error)
{
    // A load whose set is no longer shown acts when it is shown again.
    if (set == nullptr || set != fPanes.visibleListSet())
        return;
    fPanes.endBackgroundProgress();
    if (error != 0) {
        fModel.logError(GetLocalizedCText(6103, 28), fModel.idOf(set), error);
        fModel.showErrors();
    }
    // A failed load completes as well, so the state put off at selection is still restored.
    backgroundLoadComplete();
}

// Does what the immediate path does after showing a set: it restores the state and lets a
// subscription fetch its headers. It also stores the mode and view index with the set.
void SetDisplay::backgroundLoadComplete()
{
    fPanes.listBackgroundLoadComplete();
    const DisplaySet set = fPanes.visibleListSet();
    if (set != nullptr)
        fModel.saveModeAndViewIndex(set, fPanes.mode(), fPanes.viewIndex());
    if (fPanes.sidebarShown())
        fPanes.updateUnreadLabel();
    fPanes.restoreState(true);
    if (set != nullptr)
        subscriptionShown(set);
}

// Shows a set without the reload flag and without fetching new headers, unlike reallyShowSet(). A
// set already visible is left alone, though messageSetChanging() has been sent by then. The guard
// keeps the set open until the title is done.
void SetDisplay::setMessageSet(DisplaySet set)
{
    fPanes.messageSetChanging();
    if (set != nullptr && set == fPanes.visibleListSet())
        return;
    SetDisplayOpenGuard open(fModel, set);
    fPanes.setupViewForSet(set);
    fPanes.setVisibleListSet(set, false);
    if (set != nullptr && fModel.typeOf(set) == kTypeSubscription)
        fModel.setUpdatingQuietly(set, false);
    updateWindowTitleForSet(set);
}

// Sets are held as plain pointers, so the visible list must let go of one before it disappears.
void SetDisplay::messageSetGoingAway(DisplaySet set)
{
    if (set != nullptr && set == fPanes.visibleListSet())
        fPanes.setVisibleListSet(nullptr, false);
}

// The set goes into the list before the outgoing list is shown and the button marked; without an
// outbox only the state has been recorded.
void SetDisplay::showDrafts()
{
    fPanes.recordState(1, true);
    const DisplaySet box = fModel.outbox();
    if (box == nullptr)
        return;
    setMessageSet(box);
    fPanes.showOutgoingList();
    fPane.draftsDisplayed(true);
    fPanes.updateToolbarStatus();
    fPanes.restoreState(true);
}

void SetDisplay::showSent()
{
    fPanes.recordState(1, true);
    const DisplaySet box = fModel.sentBox();
    if (box == nullptr)
        return;
    setMessageSet(box);
    fPanes.showOutgoingList();
    fPane.sentDisplayed(true);
    fPanes.updateToolbarStatus();
    fPanes.restoreState(true);
}

// With a separate window the view leaves the lists pane and its button is released. Otherwise the
// visible list saves its state before the groups view takes its place.
void SetDisplay::showGroups()
{
    if (fPanes.groupsSeparateWindow()) {
        fPanes.swapGroupsView(false);
        fPanes.showGroupsWindow();
        fPane.groupsDisplayed(false);
    } else {
        fPanes.saveCurrentState();
        fPanes.swapGroupsView(true);
    }
    fPanes.updateToolbarStatus();
}

void SetDisplay::showSearch()
{
    if (fPanes.searchSeparateWindow()) {
        fPanes.swapSearchView(false);
        fPanes.showSearchWindow();
        fPane.searchDisplayed(false);
    } else {
        fPanes.saveCurrentState();
        fPanes.swapSearchView(true);
    }
    // The search view is shown first; the folder is confirmed once, and later calls find the
    // preference set.
    if (!fModel.nzbFolderConfirmed())
        fModel.confirmNZBFolder();
    fPanes.updateToolbarStatus();
}

// Clicking the row that is already selected changes no selection, so leaving drafts or sent runs
// the selection change by hand. Renaming ends first, before the lists are emptied. The swaps at
// the end run for each click, which also brings the list back from search or groups.
void SetDisplay::setTableClicked(std::size_t selectedRows)
{
    if (fPanes.showingOutgoing()) {
        fPane.endSetTableEditing();
        fPanes.setVisibleListSet(nullptr, false);
        setTableViewSelectionDidChange(selectedRows);
        fPane.draftsDisplayed(false);
        fPane.sentDisplayed(false);
    }
    fPanes.swapOutSearchAndGroupsViews();
    fPanes.swapInListForMode();
}

void SetDisplay::showThreadTree()
{
    // An existing window only comes to the front and keeps the set and thread it has.
    if (fPanes.threadTreeWindowExists()) {
        fPanes.showThreadTreeWindow();
        return;
    }
    fPanes.makeThreadTreeWindow();
    const DisplaySet set = fPanes.visibleListSet();
    fPanes.setThreadTreeSet(set);
    if (set == nullptr)
        return;
    fPanes.setThreadTreeThreadFromSelection();
    fPanes.showThreadTreeWindow();
}

void SetDisplay::saveBrowserState()
{
    if (!fModel.hasSetList())
        return;
    BrowserPersistentState state;
    const DisplaySet set = fPane.selectedPaneSet();
    state.setDisplayed = true;
    // 0 stands for no selection; restoreBrowserState() treats IDs below 1 as none.
    state.setID = set != nullptr ? fModel.idOf(set) : 0;
    state.downloadsDisplayed = false;
    state.setWidth = 164;
    // While the article pane is collapsed the lists' height is not the user's split, so the stored
    // height is written back.
    state.listHeight = fPanes.articlePaneCollapsed() ? fModel.browserListHeightState()
                                                     : static_cast<std::int16_t>(fPanes.listsHeight());
    fModel.saveBrowserState(state);
}

void SetDisplay::restoreBrowserState()
{
    if (!fModel.hasSetList())
        return;
    fPanes.forgetArticlePaneState();
    fPanes.initializeForRestore(false);
    BrowserPersistentState state;
    fModel.getBrowserState(state);
    // An ID whose set has no row any more falls back to the first set, and an empty list to text
    // mode.
    if (state.setID < 1 || fPane.paneRowForSetID(state.setID) < 0) {
        if (const DisplaySet first = fModel.firstSet())
            fPane.selectSetID(fModel.idOf(first));
        else
            fPanes.showTextModeAndFirstView();
    } else {
        const DisplaySet set = fModel.setByID(state.setID);
        // Asked before selecting, because a load started by the selection would turn the answer to
        // false. The state would then be restored before the headers are in.
        const bool background = set != nullptr && fModel.shouldLoadInBackground(set);
        fPane.selectSetID(state.setID);
        if (background)
            return;
    }
    fPanes.restoreState(true);
}

void SetDisplay::showArticleView(bool show)
{
    // Nothing to do when the pane is already as asked: show true with collapsed false compares
    // true with true and returns.
    if (show == !fPanes.articlePaneCollapsed())
        return;
    fPanes.setArticlePaneShown(show);
}

void SetDisplay::editMessageSet(DisplaySet set, std::int64_t proposedSortID, std::int64_t proposedParentID,
                                bool backToGroups)
{
    if (set == nullptr || fModel.typeOf(set) != kTypeSubscription)
        return;
    // A popover showing the editor drops its changes and closes.
    if (fPopover != nullptr) {
        kit::Popover* popover = fPopover;
        // Emptied before close(), so code running during the close does not find the old popover.
        fPopover = nullptr;
        popover->close();
    }
    if (!fEditor)
        fEditor = fPanes.makeSubscriptionEditor();
    if (!fEditor)
        return;
    fEditor->setSet(set, proposedSortID, proposedParentID);
    // The sheet is used when Alt is held or the user is to return to the groups afterwards;
    // otherwise the editor goes into a popover.
    if (fPanes.altKeyDown() || backToGroups) {
        fEditor->beginSheet(fPanes.window(), [this, backToGroups] { editSubscriptionSheetDidEnd(backToGroups); });
        return;
    }
    fEditor->setInPanel(true);
    // Beside the set's row, or beside the sidebar's set button.
    const bool sidebar = fPanes.sidebarShown();
    QWidget* view = sidebar ? fPanes.sidebarView() : fPane.setPaneView();
    // The anchor must be in the coordinates of the view chosen above. The row's rectangle is moved
    // 2 to the right, so one starting at x 40 anchors at 42.
    const QRect anchor = sidebar ? fPanes.sidebarSetButtonRect() : fPane.setRowRect(set).translated(2, 0);
    auto* popover = new kit::Popover(fEditor->takeContent(), [this](int) {
        forgetEditor();
        fPopover = nullptr;
    });
    fPopover = popover;
    popover->showRelativeToRect(anchor, view, kit::Popover::Edge::kMaxX);
}

// fEditor is empty as soon as this returns, so editorShown() answers false and the next edit
// builds a new editor. The timer's copy of the shared pointer keeps the old one alive until it
// fires.
void SetDisplay::forgetEditor()
{
    // The editor may be the caller: it goes on the next turn.
    std::shared_ptr<SubscriptionEditor> old(std::move(fEditor));
    if (old)
        QTimer::singleShot(0, QCoreApplication::instance(), [old] {});
}

void SetDisplay::editSubscriptionSheetDidEnd(bool backToGroups)
{
    forgetEditor();
    // Groups shown in the lists pane are not brought back here; only the separate window is.
    if (backToGroups && fPanes.groupsSeparateWindow())
        showGroups();
}

}  // namespace varn::ui::browser
