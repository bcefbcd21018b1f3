/*
 * Builds the set pane inside the browser window and wires its parts together. The constructor
 * makes the panes, bridge, outline and display, then adds the progress area, button bar, sidebar,
 * list link, commands and drops, and last gives the window its hooks. A choice in the outline or
 * the sidebar travels through the bridge and the display to the window's lists, while progress and
 * label updates come back through callbacks. Many of those callbacks capture this object, so the
 * destructor unhooks them before the members they use are gone.
 */
#include "ui/setpane/BrowserSetPane.h"

#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "ui/kit/WindowController.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/EngineSetDisplayModel.h"
#include "ui/browser/ProgressRelay.h"
#include "ui/browser/ProgressWorld.h"
#include "ui/setpane/EngineSetCommandWorld.h"
#include "ui/setpane/EngineSetPaneSource.h"
#include "ui/setpane/EngineSidebarSource.h"
#include "ui/setpane/SetCommands.h"
#include "ui/setpane/SetPaneButtonBar.h"
#include "ui/setpane/SetPaneDrops.h"
#include "ui/base/ToolbarMenuSources.h"
#include "ui/setpane/SetListPaneLink.h"
#include "ui/setpane/SetProgressAreaView.h"
#include "ui/setpane/SetTableView.h"

#include <QEvent>
#include <QLayout>
#include <QVBoxLayout>

namespace varn::ui::setpane {

// The browser window and the set pane as the sidebar reaches them.
class BrowserSetPane::SidebarWindow final : public SidebarHost, public SidebarSetPane {
public:
    explicit SidebarWindow(BrowserSetPane& owner) : fOwner(owner) {}

    SetRef displayedSet() override { return fOwner.fDisplay.displayedSet(); }
    bool displayingSearchView() override
    {
        // The window may have no files list; the search and groups questions then both answer
        // false.
        browser::FilesListController* files = fOwner.fBrowser.lists().files;
        return files != nullptr && files->displayingSearchView();
    }
    bool displayingGroupsView() override
    {
        browser::FilesListController* files = fOwner.fBrowser.lists().files;
        return files != nullptr && files->displayingGroupsView();
    }
    bool showingSent() override { return fOwner.fBrowser.showingSent(); }
    bool showingDrafts() override { return fOwner.fBrowser.showingDrafts(); }
    void setTableClicked() override { fOwner.fBridge.setTableClicked(); }
    void showSearch() override { fOwner.fDisplay.showSearch(); }
    void showGroups() override { fOwner.fDisplay.showGroups(); }
    void showDrafts() override { fOwner.fDisplay.showDrafts(); }
    void showSent() override { fOwner.fDisplay.showSent(); }
    void editMessageSet(SetRef set) override { fOwner.fDisplay.editMessageSet(set, -1, -1, false); }
    QWidget* window() override { return fOwner.fBrowser.window(); }

    void selectSet(SetRef set) override { fOwner.fPane.selectSet(set); }
    void selectSetID(std::int32_t id) override { fOwner.fPane.selectSetID(id); }
    void renameSet(SetRef set, const QString& text) override { fOwner.fPane.setObjectValueForItem(text, set); }

private:
    BrowserSetPane& fOwner;
};

namespace {

// The window shows or hides the sidebar's place: the sidebar comes in or
// goes out.
class SidebarPlaceWatch final : public QObject {
public:
    explicit SidebarPlaceWatch(SetSidebarController& sidebar) : fSidebar(sidebar) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends these two events when the place itself is shown or hidden, not when a window
        // around it is, so hiding the whole window does not swap the sidebar out.
        if (event->type() == QEvent::ShowToParent)
            fSidebar.swappedIn();
        else if (event->type() == QEvent::HideToParent)
            fSidebar.swappedOut();
        // The base answers false, so the place still handles the event itself.
        return QObject::eventFilter(watched, event);
    }

private:
    SetSidebarController& fSidebar;
};

}  // namespace

BrowserSetPane::BrowserSetPane(browser::BrowserController& browser) : BrowserSetPane(browser, Parts{}) {}

// The initializers run in the order the members are declared. fOwnSource and fOwnModel are
// declared ahead of fPane and fDisplay, so they are already constructed when the fallback is
// assigned into them, and they outlive the objects that refer to them.
BrowserSetPane::BrowserSetPane(browser::BrowserController& browser, Parts parts)
    : fBrowser(browser),
      fPanes(browser,
             [&] {
                 // The caller's hooks are taken over, but updateUnreadLabel is replaced whatever
                 // the caller put there. The callback tests fSidebar because the sidebar is made
                 // late in the constructor body and dropped early in the destructor.
                 browser::BrowserSetDisplayPanes::Hooks hooks = std::move(parts.hooks);
                 hooks.updateUnreadLabel = [this] {
                     if (fSidebar)
                         fSidebar->updateUnreadLabel();
                 };
                 return hooks;
             }()),
      fBridge({[&browser] { browser.establishFirstResponder(); },
               [this](SetRef set) {
                   // The NZB row's delete button.
                   if (fCommands)
                       fCommands->deletion().deleteClickedForSet(set);
               },
               [this] {
                   // The sidebar is first set up from the set view and only then told to update
                   // its set.
                   if (fSidebar) {
                       fSidebar->initFromSetView();
                       fSidebar->updateSet();
                   }
               }}),
      fPane(parts.source != nullptr ? *parts.source : *(fOwnSource = std::make_unique<EngineSetPaneSource>()), fBridge),
      fDisplay(parts.model != nullptr ? *parts.model
                                      : *(fOwnModel = std::make_unique<browser::EngineSetDisplayModel>()),
               fPanes, fBridge),
      fCommandHost(browser, fDisplay)
{
    // The bridge was handed to the pane and the display before either existed, so it learns of
    // them only here, ahead of loadView.
    fBridge.attach(fPane, fDisplay);
    fPane.loadView();
    fBrowser.installSetPane(fPane.view());
    // The lists are read, changed in one field and put back, so that the window's other lists are
    // kept.
    browser::BrowserLists lists = fBrowser.lists();
    lists.setTable = fPane.tableView();
    fBrowser.setLists(lists);

    // The progress rows sit in the pane's slot under the outline; the slot
    // takes the rows' height and hides with the last row.
    QWidget* slot = fPane.progressAreaSlot();
    // The same world feeds both the progress area and the sidebar's progress rows.
    browser::ProgressWorld& world =
        parts.progressWorld != nullptr ? *parts.progressWorld : browser::EngineProgressWorld();
    auto* area = new SetProgressArea(slot, QPoint(0, 0), world);
    area->setAreaHeightChanged([slot](int height) {
        slot->setFixedHeight(height);
        slot->setVisible(height > 0);
    });
    fProgressArea = area;
    browser::ProgressRelay::shared().setSetPaneArea(&area->controller());

    // May still be null. Then no link to a list is made, and the command world looks up the
    // program's list at each use.
    CMessageSetList* list = parts.setList != nullptr ? parts.setList : CMessageSetBase::sMessageSetList;

    // The bar under the outline: add, throttle and action menus, and the
    // outline's context menu.
    auto* bar = new SetPaneButtonBar(fPane, fPane.view());
    fPane.view()->layout()->addWidget(bar);
    fButtonBar = bar;

    // The compact sidebar in the window's sidebar place; its progress rows
    // join the relay while it shows.
    fSidebarWindow = std::make_unique<SidebarWindow>(*this);
    SidebarSource* sidebarSource = parts.sidebarSource != nullptr
                                       ? parts.sidebarSource
                                       : (fOwnSidebarSource = std::make_unique<EngineSidebarSource>(list)).get();
    ToolbarMenuSources* menuSources = parts.menuSources != nullptr
                                          ? parts.menuSources
                                          : (fOwnMenuSources = std::make_unique<EngineToolbarMenuSources>()).get();
    // One SidebarWindow serves as both the host and the set pane, hence the repeated argument.
    fSidebar = std::make_unique<SetSidebarController>(*fSidebarWindow, *fSidebarWindow, fPane.source(),
                                                      *sidebarSource, world, *menuSources);
    // Without a place in the window the controller still exists, so sidebar() stays valid, but its
    // view is not loaded and nothing swaps it in.
    if (QWidget* place = fBrowser.sidebarView()) {
        QLayout* layout = place->layout();
        if (layout == nullptr) {
            layout = new QVBoxLayout(place);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        fSidebar->loadView(place);
        layout->addWidget(fSidebar->view());
        fSidebarWatch = std::make_unique<SidebarPlaceWatch>(*fSidebar);
        place->installEventFilter(fSidebarWatch.get());
        // A place that is already showing sends no new show event to the filter just installed, so
        // the first swap is made by hand.
        if (fBrowser.showingSidebar())
            fSidebar->swappedIn();
    }
    fBridge.attachSidebar(fSidebar.get());

    if (list != nullptr)
        fLink = std::make_unique<SetListPaneLink>(*list, fPane, [this] {
            fDisplay.editMessageSet(fBridge.selectedPaneSet(), 0, 0, false);
        });

    // The window may delete the progress area before the pane goes; the QPointer is then null and
    // only the sidebar is refreshed.
    fCommandHost.setProgressRefresher([this] {
        if (fProgressArea)
            fProgressArea->controller().refreshAll();
        if (fSidebar)
            fSidebar->refreshProgressView();
    });
    // The commands and the drops both keep to this one world and to fCommandHost, so it has to be
    // made before them.
    fCommandWorld = std::make_unique<EngineSetCommandWorld>(list, std::move(parts.closeArticleWindowsForSet));
    fCommands = std::make_unique<SetCommands>(fPane, *fCommandWorld, fCommandHost);
    fDrops = std::make_unique<SetPaneDrops>(fPane, *fCommandWorld, fCommandHost);

    browser::BrowserController::SetDisplayHooks hooks;
    // Asks the panes which set the visible list holds, whereas the sidebar's displayedSet asks
    // fDisplay.
    hooks.displayedSet = [this] { return browser::BrowserSetDisplayPanes::messageSetOf(fPanes.visibleListSet()); };
    hooks.backgroundLoadComplete = [this] { fDisplay.backgroundLoadComplete(); };
    hooks.refreshSetTable = [this] { fPane.refreshView(); };
    hooks.saveBrowserState = [this] { fDisplay.saveBrowserState(); };
    fBrowser.setSetDisplayHooks(std::move(hooks));
}

// The order matters: the bridge lets go of its plain sidebar pointer before the sidebar dies, and
// the watch goes before the sidebar it refers to. The window's hooks and the progress refresher
// capture this object, so they are emptied while it still stands.
BrowserSetPane::~BrowserSetPane()
{
    fBridge.attachSidebar(nullptr);
    fSidebarWatch.reset();
    fSidebar.reset();
    fBrowser.setSetDisplayHooks({});
    browser::BrowserLists lists = fBrowser.lists();
    // Cleared only if the window still points at this pane's table; another table put there since
    // is left alone.
    if (lists.setTable == fPane.tableView()) {
        lists.setTable = nullptr;
        fBrowser.setLists(lists);
    }
    fCommandHost.setProgressRefresher(nullptr);
    fDrops.reset();
    fCommands.reset();
    fLink.reset();
    // The area's controller leaves the relay as it goes.
    delete fProgressArea.data();
}

// Only a SetPaneButtonBar is ever stored in fButtonBar, so the static cast holds; a deleted bar
// gives null.
SetPaneButtonBar* BrowserSetPane::buttonBar() const { return static_cast<SetPaneButtonBar*>(fButtonBar.data()); }

void BrowserSetPane::setCommandTargets(const SidebarTargets& targets)
{
    if (auto* bar = buttonBar()) {
        bar->setCommandTarget(targets.setPane);
        // Without a chooser in the targets the bar keeps the one it has, while the sidebar
        // receives the targets whole.
        if (targets.chooseBandwidth)
            bar->setBandwidthChooser(targets.chooseBandwidth);
    }
    fSidebar->setTargets(targets);
}

void BrowserSetPane::restoreBrowserState() { fDisplay.restoreBrowserState(); }

void BrowserSetPane::saveBrowserState() { fDisplay.saveBrowserState(); }

}  // namespace varn::ui::setpane
