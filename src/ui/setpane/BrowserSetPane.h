// The set pane put into the browser window: the outline over the program's
// set list, the set display that shows the selected set in the window's
// lists and titles the window, the set list's link to the pane, and the
// progress area at the pane's foot, which the progress relay feeds.
//
// Made once the window and the set list exist; gone before either goes.
// Main thread only.
#pragma once

#include "ui/browser/BrowserSetDisplayPanes.h"
#include "ui/browser/SetDisplay.h"
#include "ui/setpane/BrowserSetCommandHost.h"
#include "ui/setpane/SetPaneBridge.h"
#include "ui/setpane/SetProgressAreaView.h"
#include "ui/setpane/SetSidebarController.h"
#include "ui/setpane/SetViewController.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace varn {
class CMessageSet;
class CMessageSetList;
}

namespace varn::ui::browser {
class BrowserController;
class ProgressWorld;
}  // namespace varn::ui::browser

namespace varn::ui::setpane {

class EngineSetCommandWorld;
class SetCommands;
class SetListPaneLink;
class SetPaneButtonBar;
class SetPaneDrops;

class BrowserSetPane {
public:
    // What the pane runs over; the program's own for any left null.
    struct Parts {
        SetPaneSource* source = nullptr;
        browser::SetDisplayModel* model = nullptr;
        browser::ProgressWorld* progressWorld = nullptr;
        // The set list the pane links to (the program's when null).
        CMessageSetList* setList = nullptr;
        browser::BrowserSetDisplayPanes::Hooks hooks;
        // The compact sidebar's count source and set menu (the program's
        // when null).
        SidebarSource* sidebarSource = nullptr;
        ToolbarMenuSources* menuSources = nullptr;
        // Closes the windows showing articles of a set about to be deleted
        // (none: nothing to close).
        std::function<void(CMessageSet*)> closeArticleWindowsForSet;
    };

    // browser and the parts given outlive the pane.
    explicit BrowserSetPane(browser::BrowserController& browser);
    BrowserSetPane(browser::BrowserController& browser, Parts parts);
    ~BrowserSetPane();
    BrowserSetPane(const BrowserSetPane&) = delete;
    BrowserSetPane& operator=(const BrowserSetPane&) = delete;

    // Selects the set the last run showed (else the first set).
    void restoreBrowserState();
    void saveBrowserState();

    SetViewController& pane() { return fPane; }
    browser::SetDisplay& display() { return fDisplay; }
    browser::BrowserSetDisplayPanes& panes() { return fPanes; }
    // The set pane's side as the list pane reaches it (its buttons and the
    // sidebar's follow what the list pane shows).
    browser::SetPaneSide& paneSide() { return fBridge; }
    // The set commands (the pane's responder) and the drops on its outline;
    // the host's hooks reach the list pane and the program.
    SetCommands& commands() { return *fCommands; }
    SetPaneDrops& drops() { return *fDrops; }
    BrowserSetCommandHost& commandHost() { return fCommandHost; }
    // The progress area at the pane's foot; null once the window deleted it.
    SetProgressArea* progressArea() const { return fProgressArea.data(); }
    // The bar under the outline; null once the window deleted it.
    SetPaneButtonBar* buttonBar() const;
    // The compact sidebar, in the window's sidebar place.
    SetSidebarController& sidebar() { return *fSidebar; }
    // Where the set commands go: the set pane's command controller (the
    // bar's menus and the sidebar's), the browser window's commands and the
    // application's.
    void setCommandTargets(const SidebarTargets& targets);

private:
    browser::BrowserController& fBrowser;
    std::unique_ptr<SetPaneSource> fOwnSource;
    std::unique_ptr<browser::SetDisplayModel> fOwnModel;
    browser::BrowserSetDisplayPanes fPanes;
    SetPaneBridge fBridge;
    SetViewController fPane;
    browser::SetDisplay fDisplay;
    std::unique_ptr<SetListPaneLink> fLink;
    BrowserSetCommandHost fCommandHost;
    std::unique_ptr<EngineSetCommandWorld> fCommandWorld;
    std::unique_ptr<SetCommands> fCommands;
    std::unique_ptr<SetPaneDrops> fDrops;
    QPointer<SetProgressArea> fProgressArea;
    QPointer<QWidget> fButtonBar;
    class SidebarWindow;
    std::unique_ptr<SidebarWindow> fSidebarWindow;
    std::unique_ptr<SidebarSource> fOwnSidebarSource;
    std::unique_ptr<ToolbarMenuSources> fOwnMenuSources;
    std::unique_ptr<SetSidebarController> fSidebar;
    std::unique_ptr<QObject> fSidebarWatch;
};

}  // namespace varn::ui::setpane
