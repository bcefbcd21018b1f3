// The browser window's controller: builds the main window (the set pane
// beside the article list over the article pane) and carries out every
// record workers post as "DoUIUpdate", on the main thread, through one
// UpdateExecutor.
#pragma once

#include "ui/browser/BrowserLists.h"
#include "ui/browser/BrowserState.h"
#include "ui/browser/UpdateExecutor.h"
#include "ui/kit/Observers.h"
#include "ui/kit/WindowController.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

class QWidget;

namespace varn::platform {
struct Notification;
}

namespace varn::ui::kit {
class Sender;
class SplitView;
class Toolbar;
class WindowController;
}  // namespace varn::ui::kit

namespace varn::ui::browser {

class BrowserModel;

class BrowserController final : public BrowserStateHost {
public:
    // The window as built, before a first launch enlarges it.
    static constexpr QSize kBaseSize{640, 420};
    static constexpr const char* kAutosaveName = "VarnholtBrowserWindow";
    // The split views' layouts are kept in the user defaults under these
    // names.
    static constexpr const char* kBrowserColumnsName = "VarnholtBrowserColumns";
    static constexpr const char* kListColumnsName = "VarnholtListColumns";

    // model and panes outlive the controller.  Without panes the window's
    // own stand-ins answer: no set is displayed and nothing is recorded.
    explicit BrowserController(UpdateModel& model, BrowserPanes* panes = nullptr);
    ~BrowserController() override;
    BrowserController(const BrowserController&) = delete;
    BrowserController& operator=(const BrowserController&) = delete;

    // Divider limits, along the divider's axis, given the position the drag
    // proposes and the range the split view would allow.  The set pane is
    // at least 140 wide and leaves the lists at least 200; the article list
    // and the article pane keep at least 65 each.
    static constexpr int kSetPaneMinimum = 140;
    static constexpr int kListsMinimum = 200;
    static constexpr int kListPaneMargin = 65;
    static int constrainBrowserDivider(int proposed, int proposedMin, int proposedMax);
    static int constrainListDivider(int proposed, int proposedMin, int proposedMax);

    kit::WindowController* window() const { return fWindow.data(); }
    // The split between the set pane and the lists, and the one between the
    // article list and the article pane.
    kit::SplitView* browserSplitView() const { return fBrowserSplit; }
    kit::SplitView* listSplitView() const { return fListSplit; }
    // Puts the set pane's view in the set pane's place (the placeholder
    // goes); the window takes the view.
    void installSetPane(QWidget* view);
    // Puts the list pane's view (the files pane, host of the lists) in the
    // list pane's place; the window takes the view.
    void installListPane(QWidget* view);
    // Puts the reader's view in the article pane's place (below the
    // lists); the window takes the view.
    void installArticleView(QWidget* view);
    // The thread tree window as the worker records reach it (code 62): a
    // header's node redrawn, a set's tree rebuilt.  Unset: nothing.
    struct ThreadTreeHooks {
        std::function<void(CArticleHeader*)> refreshEntry;
        std::function<void(CMessageSet*)> rebuildForSet;
    };
    void setThreadTreeHooks(ThreadTreeHooks hooks) { fThreadTreeHooks = std::move(hooks); }
    const ThreadTreeHooks& threadTreeHooks() const { return fThreadTreeHooks; }
    // The set display's side of the worker records, given by whoever puts
    // the set pane in: the displayed set (also while it loads or while no
    // list shows it), the end of a background load (code 25), the set
    // pane's refresh and the browser state's save.  Unset ones fall back
    // to the window's own answers.
    struct SetDisplayHooks {
        std::function<CMessageSet*()> displayedSet;
        std::function<void()> backgroundLoadComplete;
        std::function<void()> refreshSetTable;
        std::function<void()> saveBrowserState;
    };
    void setSetDisplayHooks(SetDisplayHooks hooks) { fSetDisplayHooks = std::move(hooks); }
    const SetDisplayHooks& setDisplayHooks() const { return fSetDisplayHooks; }
    // The end of a newsgroup-list task (code 61): account or list ID,
    // full list or new groups, success.
    using GroupTaskHook = std::function<void(std::int32_t, bool, bool)>;
    void setGroupTaskHook(GroupTaskHook hook) { fGroupTaskHook = std::move(hook); }
    const GroupTaskHook& groupTaskHook() const { return fGroupTaskHook; }
    // The version check found a newer version (codes 13 and 60): whether
    // to offer to stop checking, and whether it is a major release.
    using NewVersionHook = std::function<void(bool offerToStopChecking, bool majorUpdate)>;
    void setNewVersionHook(NewVersionHook hook) { fNewVersionHook = std::move(hook); }
    const NewVersionHook& newVersionHook() const { return fNewVersionHook; }

    // ---- the compact sidebar ----
    // The sidebar's width: the outer split view moves right by as much.
    static constexpr int kSidebarWidth = 68;
    bool showingSidebar() const { return fDisplayingSidebar; }
    QWidget* sidebarView() const { return fSidebar; }
    // Shows the set pane without the sidebar, or collapses it into the
    // sidebar.
    void toggleSidebar(const kit::Sender& sender);
    void swapInSidebarView();
    void swapOutSidebarView();
    bool articleViewIsHidden() const;
    // The article pane's collapse state, remembered while the files pane
    // shows its own lists in place of the article list.
    void saveArticleViewCollapsed();
    bool savedArticleViewCollapsed() const { return fArticleViewIsCollapsed; }
    bool savedArticleViewCollapsedValid() const { return fArticleViewCollapsedValid; }
    // Another set was selected, or the browser restored: nothing is
    // remembered.
    void forgetArticleViewCollapsed() { fArticleViewCollapsedValid = false; }

    // The lists' context menus: when one closes, the list it belongs to
    // hears that its context menu is gone (the article list for
    // threadMenu; the gallery or the files pane for actionMenu).
    void setContextMenus(QMenu* threadMenu, QMenu* actionMenu);
    void menuDidClose(QMenu* menu);

    // After a divider moved or a split view changed size: the sidebar
    // follows the set pane's collapse, and while the window has its frame
    // autosave name the pane sizes are recorded.
    void splitViewDidResizeSubviews(kit::SplitView* split);

    // ---- full screen and the main window ----
    // Entering or leaving full screen writes "InFullScreenMode".
    void windowFullScreenChanged(bool fullScreen);
    // The first time in a run that the window becomes main while
    // "InFullScreenMode" is on, it goes full screen.
    void windowDidBecomeMain();
    // Closing saves the browser state and commits the displayed set.
    void windowWillClose();
    // For tests: the next becoming main is the run's first again.
    static void resetFullScreenRestoreForTesting();

    // Observes "DoUIUpdate" from any sender; once.
    void registerForNotifications();
    // Carries out the record the notification carries; nothing without one.
    void doUIUpdate(const platform::Notification& note);

    UpdateExecutor& executor() { return fExecutor; }
    // How the program paces the view updates of workers' records: merged
    // ones wait on the program's main-loop timers, failures are logged and
    // shown.
    static ViewUpdatePacing ProgramPacing();

    // ---- the lists ----
    // The list controllers, the reader and the set pane's table; they
    // outlive the controller or are replaced before they go.
    void setLists(const BrowserLists& lists) { fLists = lists; }
    BrowserLists lists() override { return fLists; }
    // The engine side of modes and list state (the program's own unless
    // replaced; model outlives the controller).
    void setBrowserModel(BrowserModel* model);
    BrowserModel& browserModel() override;
    // The toolbar's view control and action menu follow the mode (the
    // toolbar's own operations; nothing until set).
    void setToolbarFollowers(std::function<void(int mode)> viewControlForMode,
                             std::function<void(int mode)> actionMenuForMode);
    // Revalidates and redraws the window's toolbar (nothing without one).
    void updateToolbarStatus();

    // ---- modes and views ----
    // Mode 0 text (the article list, view 0 threads, 1 files, 2 flat);
    // mode 1 files (view 0 files table, 1 collections table, 2 gallery).
    static constexpr int kTextMode = 0;
    static constexpr int kFilesMode = 1;
    int mode() const override { return fMode; }
    int getMode() const { return fMode; }
    int viewIndex() const override { return fViewIndex; }
    int getViewIndex() const { return fViewIndex; }
    // The list controller the mode and view show; none when missing.
    ListController* visibleListController() const;
    CMessageSet* getDisplayedSet();
    CMessageSet* displayedSet() override { return getDisplayedSet(); }
    bool displayedSetIsNZB();
    CArticleHeaderList* getCurrentHeaders();
    bool showingOutgoing();
    bool showingSent();
    bool showingDrafts();
    void dataDeleted();
    void dataChanged(bool resort, bool commit);

    // Prepares the lists for a set about to be shown (none: no set): the
    // set's own mode and view, the outbox and sent box always flat text.
    // No list controller receives the set here.
    void setupViewForSet(CMessageSet* set);
    void setViewIndex(int index);
    // Toolbar actions: the new value is the sender's tag (a segmented
    // control's selected segment's tag).
    void viewChanged(const kit::Sender& sender);
    void modeChanged(const kit::Sender& sender);
    void viewInTextMode(const kit::Sender& sender);
    void viewInFileMode(const kit::Sender& sender);
    void viewFiles(const kit::Sender& sender);
    void viewCollections(const kit::Sender& sender);
    void viewImages(const kit::Sender& sender);
    void switchToTextModeQuietly();
    void switchToFileModeQuietly();
    // The toolbar's "Toolbar View" and "Toolbar Mode" controls show a value;
    // the mode also moves the view control and the action menu.
    void updateViewControlForView(int index);
    void updateModeControlForMode(int mode);
    void groupAsCollection(const kit::Sender& sender);
    void establishFirstResponder() override;

    // ---- what the list state reads ----
    bool articlePaneShown() override { return !articleViewIsHidden(); }
    CArticleHeader* displayedArticleHeader() override;
    bool setPaneHasFocus() override;
    void saveCurrentState() override;

private:
    void buildWindow();
    kit::Toolbar* toolbar() const;
    // Gives the set to the list the view switch makes visible, then shows
    // the view.
    void switchView(int index);
    // A view switch with its list state and remembered view.
    void changeView(int index);
    // After a view or mode switch: a set still loading shows "Loading...",
    // another keeps its mode and view.
    void rememberModeAndView(CMessageSet* set);
    // Text mode or files mode with the current view index (menu actions).
    void enterMode(int mode);
    // The toolbar's view control and action menu follow the mode.
    void followMode(int mode);
    // Files mode: the gallery (view 2) or the files pane's tables receive
    // the set, without reloading.
    void giveSetToFilesList(CMessageSet* set);
    // After the inner split view resized in text mode: a collapsed article
    // pane is emptied; a shown empty one is filled from the selection and
    // the lists' height is kept.
    void articlePaneDidChange(bool collapsed, int listHeight);

    std::unique_ptr<BrowserPanes> fOwnPanes;
    UpdateModel& fModel;
    BrowserPanes& fPanes;
    UpdateExecutor fExecutor;
    QPointer<kit::WindowController> fWindow;
    kit::SplitView* fBrowserSplit = nullptr;
    kit::SplitView* fListSplit = nullptr;
    QWidget* fSidebar = nullptr;
    std::unique_ptr<QObject> fResizeWatch;
    bool fDisplayingSidebar = false;
    // The set pane's width before it collapsed into the sidebar.
    int fExpandedSetPaneWidth = 200;
    // 0 text mode, 1 files mode.
    int fMode = 0;
    int fViewIndex = 0;
    BrowserLists fLists;
    std::unique_ptr<BrowserModel> fOwnModel;
    BrowserModel* fBrowserModel = nullptr;
    std::function<void(int)> fViewControlForMode;
    std::function<void(int)> fActionMenuForMode;
    int fSavedListHeight = 0;
    bool fArticleViewIsCollapsed = false;
    bool fArticleViewCollapsedValid = false;
    QPointer<QMenu> fThreadMenu;
    QPointer<QMenu> fActionMenu;
    kit::Observers fObservers;
    SetDisplayHooks fSetDisplayHooks;
    GroupTaskHook fGroupTaskHook;
    NewVersionHook fNewVersionHook;
    ThreadTreeHooks fThreadTreeHooks;
};

}  // namespace varn::ui::browser
