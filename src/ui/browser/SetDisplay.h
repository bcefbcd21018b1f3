// Showing the set selected in the set pane: at once, or after a load on a
// background thread ("Loading..." meanwhile); preparing the lists for its
// mode and view; titling the window; getting a subscription's latest
// headers when it asks for that; the outbox and sent box; the persistent
// browser state ("Browser.plist"); the article pane's show and hide; the
// thread-tree window; and hosting the subscription editor as a sheet or a
// popover beside the set's row.
//
// It reaches the sets through SetDisplayModel and the window's lists and
// panes through SetDisplayPanes, so tests give both as doubles.
#pragma once

#include "sets/SetListInterfaces.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace varn::ui::kit {
class Popover;
}

namespace varn::ui::browser {

using DisplaySet = const void*;

// The sets as the display needs them (the engine's set list and sets).
class SetDisplayModel {
public:
    virtual ~SetDisplayModel() = default;
    virtual bool hasSetList() = 0;
    virtual std::int16_t typeOf(DisplaySet set) = 0;
    virtual std::int32_t idOf(DisplaySet set) = 0;
    virtual std::string nameBytes(DisplaySet set) = 0;
    virtual DisplaySet setByID(std::int32_t id) = 0;
    virtual DisplaySet outbox() = 0;
    virtual DisplaySet sentBox() = 0;
    // The first set of the set list; null when it is empty.
    virtual DisplaySet firstSet() = 0;
    // From LoadInBackground until LoadComplete.
    virtual bool isLoading(DisplaySet set) = 0;
    // Not open, not loading, and more than 2,000 headers or more than
    // 2,000,000,000 complete plus queued bytes.
    virtual bool shouldLoadInBackground(DisplaySet set) = 0;
    virtual void loadInBackground(DisplaySet set) = 0;
    // Holds the set open; answers an error code (0 when it opened).
    virtual std::int32_t openSet(DisplaySet set) = 0;
    virtual void closeSet(DisplaySet set) = 0;
    // The application preference "CONFIRMEDNZBFOLDER": set (and the
    // preferences written) the first time the search view shows.
    virtual bool nzbFolderConfirmed() = 0;
    virtual void confirmNZBFolder() = 0;
    // Subscriptions: property 8211, the quiet flag and the latest headers.
    virtual bool getsLatestOnOpen(DisplaySet set) = 0;
    virtual void setUpdatingQuietly(DisplaySet set, bool quietly) = 0;
    virtual void updateSelf(DisplaySet set, bool a, bool b) = 0;
    virtual void saveModeAndViewIndex(DisplaySet set, int mode, int viewIndex) = 0;
    virtual void logError(const std::string& text, std::int32_t setID, std::int32_t error) = 0;
    virtual void showErrors() = 0;
    virtual bool globalOffline() = 0;
    virtual void getBrowserState(BrowserPersistentState& state) = 0;
    virtual void saveBrowserState(const BrowserPersistentState& state) = 0;
    // The stored list height, 337 when none.
    virtual std::int16_t browserListHeightState() = 0;
};

// The subscription editor (built later): one per browser window.
class SubscriptionEditor {
public:
    virtual ~SubscriptionEditor() = default;
    virtual void setSet(DisplaySet set, std::int64_t proposedSortID, std::int64_t proposedParentID) = 0;
    virtual void setInPanel(bool inPanel) = 0;
    // The editor's content for a popover (the popover takes it).
    virtual QWidget* takeContent() = 0;
    // Runs the editor as a sheet on window; done runs when it ends.
    virtual void beginSheet(QWidget* window, std::function<void()> done) = 0;
};

// The browser window's lists and panes.
class SetDisplayPanes {
public:
    virtual ~SetDisplayPanes() = default;
    // Progress text in the window ("Loading...").
    virtual void beginBackgroundProgress(const std::string& text) = 0;
    virtual void endBackgroundProgress() = 0;
    virtual void forgetArticlePaneState() = 0;
    // The thread-tree window's class is told the set changes.
    virtual void messageSetChanging() = 0;
    virtual bool recordState(int action, bool saveState) = 0;
    virtual void restoreState(bool flag) = 0;
    virtual void ignoreState() = 0;
    virtual void initializeForRestore(bool flag) = 0;
    // Chooses the mode and view for the set (none: no set).
    virtual void setupViewForSet(DisplaySet set) = 0;
    // The visible list controller gets the set, the two others are cleared.
    virtual void setVisibleListSet(DisplaySet set, bool reload) = 0;
    virtual DisplaySet visibleListSet() = 0;
    // 0 text mode, 1 files mode; the view index of that mode.
    virtual int mode() = 0;
    virtual int viewIndex() = 0;
    virtual void backgroundLoadBegin(DisplaySet set) = 0;
    virtual void listBackgroundLoadComplete() = 0;
    virtual void setWindowTitle(const QString& title) = 0;
    virtual void showOutgoingList() = 0;
    // Text mode with the article list showing the outbox or the sent box.
    virtual bool showingOutgoing() = 0;
    // The header view swaps the search and newsgroup views out, then the
    // list of the mode in: the article list in text mode; in files mode
    // the gallery (view 2) or the header tables.
    virtual void swapOutSearchAndGroupsViews() = 0;
    virtual void swapInListForMode() = 0;
    virtual void updateToolbarStatus() = 0;
    // The lists pane's height; whether the article pane is collapsed.
    virtual int listsHeight() = 0;
    virtual bool articlePaneCollapsed() = 0;
    virtual void setArticlePaneShown(bool shown) = 0;
    virtual bool articleShown() = 0;
    // Text mode, view 0, both shown in the toolbar.
    virtual void showTextModeAndFirstView() = 0;
    virtual bool sidebarShown() = 0;
    virtual void updateUnreadLabel() = 0;
    // The thread-tree window: whether it exists, making it (for this
    // browser), giving it a set and a thread, and bringing it to the front.
    virtual bool threadTreeWindowExists() = 0;
    virtual void makeThreadTreeWindow() = 0;
    virtual void setThreadTreeSet(DisplaySet set) = 0;
    // The thread of the article in the article pane, else (text mode) of
    // the article list's first selected header; none without either.
    virtual void setThreadTreeThreadFromSelection() = 0;
    virtual void showThreadTreeWindow() = 0;
    // Editor hosting: the window, whether Alt is held, and where the
    // sidebar's set button is.
    virtual QWidget* window() = 0;
    virtual bool altKeyDown() = 0;
    virtual QWidget* sidebarView() = 0;
    virtual QRect sidebarSetButtonRect() = 0;
    // The newsgroup list and the web search: in their own windows
    // ("GroupsSeparateWindow", "SearchSeparateWindow") or in the lists pane.
    virtual bool groupsSeparateWindow() = 0;
    virtual bool searchSeparateWindow() = 0;
    virtual void showGroupsWindow() = 0;
    virtual void showSearchWindow() = 0;
    virtual void swapGroupsView(bool in) = 0;
    virtual void swapSearchView(bool in) = 0;
    // The visible list saves its header state.
    virtual void saveCurrentState() = 0;
    virtual std::unique_ptr<SubscriptionEditor> makeSubscriptionEditor() = 0;
};

// The set pane as the display needs it.
class SetPaneSide {
public:
    virtual ~SetPaneSide() = default;
    virtual void updateSetPaneMenus() = 0;
    // The set of the first selected row; null for none.
    virtual DisplaySet selectedPaneSet() = 0;
    virtual int paneRowForSetID(std::int32_t id) = 0;
    virtual void selectSetID(std::int32_t id) = 0;
    // The four buttons follow what the lists pane shows.
    virtual void draftsDisplayed(bool displayed) = 0;
    virtual void sentDisplayed(bool displayed) = 0;
    virtual void groupsDisplayed(bool displayed) = 0;
    virtual void searchDisplayed(bool displayed) = 0;
    // Ends (or cancels) renaming a set in place.
    virtual void endSetTableEditing() = 0;
    // The pane's view and the frame of column 2 of the set's row in it.
    virtual QWidget* setPaneView() = 0;
    virtual QRect setRowRect(DisplaySet set) = 0;
};

class SetDisplay {
public:
    static constexpr std::int16_t kTypeDrafts = 2;
    static constexpr std::int16_t kTypeSent = 3;
    static constexpr std::int16_t kTypeSubscription = 7;
    static constexpr std::int16_t kTypeFolder = 8;

    SetDisplay(SetDisplayModel& model, SetDisplayPanes& panes, SetPaneSide& pane);
    ~SetDisplay();

    // The set pane's selection changed (selectedRows: how many rows).
    void setTableViewSelectionDidChange(std::size_t selectedRows);
    void reallyShowSet(DisplaySet set);
    void setupForBackgroundLoad(DisplaySet set, bool schedule);
    // Update code 25 for set: acts only while set is the displayed one.
    void backgroundLoadFinished(DisplaySet set, std::int32_t error);
    void backgroundLoadComplete();
    void setMessageSet(DisplaySet set);
    // The set the visible list shows; null for none.
    DisplaySet displayedSet() { return fPanes.visibleListSet(); }
    void messageSetGoingAway(DisplaySet set);
    void updateWindowTitleForSet(DisplaySet set);
    // The title for set.
    QString windowTitleForSet(DisplaySet set);
    void showDrafts();
    void showSent();
    void showGroups();
    void showSearch();
    // A click in the set pane.
    void setTableClicked(std::size_t selectedRows);
    // The thread-tree window for the displayed set.
    void showThreadTree();

    void saveBrowserState();
    void restoreBrowserState();
    void showArticleView(bool show);

    void editMessageSet(DisplaySet set, std::int64_t proposedSortID, std::int64_t proposedParentID,
                        bool backToGroups);
    void editSubscriptionSheetDidEnd(bool backToGroups);
    bool editorShown() const { return fEditor != nullptr; }
    kit::Popover* editorPopover() const { return fPopover; }

private:
    void showSetSelected(DisplaySet set);
    void forgetEditor();
    void subscriptionShown(DisplaySet set);

    SetDisplayModel& fModel;
    SetDisplayPanes& fPanes;
    SetPaneSide& fPane;
    std::unique_ptr<SubscriptionEditor> fEditor;
    kit::Popover* fPopover = nullptr;
};

}  // namespace varn::ui::browser
