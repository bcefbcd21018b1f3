// The browser window's controller: builds the main window (the set pane
// beside the article list over the article pane) and carries out every
// record workers post as "DoUIUpdate", on the main thread, through one
// UpdateExecutor.
#pragma once

#include "ui/browser/UpdateExecutor.h"
#include "ui/kit/Observers.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

class QWidget;

namespace varn::platform {
struct Notification;
}

namespace varn::ui::kit {
class Sender;
class SplitView;
class WindowController;
}  // namespace varn::ui::kit

namespace varn::ui::browser {

class BrowserController {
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
    ~BrowserController();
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

private:
    void buildWindow();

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
    kit::Observers fObservers;
};

}  // namespace varn::ui::browser
