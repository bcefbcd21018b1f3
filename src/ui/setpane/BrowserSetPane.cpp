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
#include "ui/setpane/SetCommands.h"
#include "ui/setpane/SetPaneDrops.h"
#include "ui/setpane/SetListPaneLink.h"
#include "ui/setpane/SetProgressAreaView.h"
#include "ui/setpane/SetTableView.h"

#include <QLayout>

namespace varn::ui::setpane {

BrowserSetPane::BrowserSetPane(browser::BrowserController& browser) : BrowserSetPane(browser, Parts{}) {}

BrowserSetPane::BrowserSetPane(browser::BrowserController& browser, Parts parts)
    : fBrowser(browser),
      fPanes(browser, std::move(parts.hooks)),
      fBridge({[&browser] { browser.establishFirstResponder(); },
               [this](SetRef set) {
                   // The NZB row's delete button.
                   if (fCommands)
                       fCommands->deletion().deleteClickedForSet(set);
               },
               nullptr}),
      fPane(parts.source != nullptr ? *parts.source : *(fOwnSource = std::make_unique<EngineSetPaneSource>()), fBridge),
      fDisplay(parts.model != nullptr ? *parts.model
                                      : *(fOwnModel = std::make_unique<browser::EngineSetDisplayModel>()),
               fPanes, fBridge),
      fCommandHost(browser, fDisplay)
{
    fBridge.attach(fPane, fDisplay);
    fPane.loadView();
    fBrowser.installSetPane(fPane.view());
    browser::BrowserLists lists = fBrowser.lists();
    lists.setTable = fPane.tableView();
    fBrowser.setLists(lists);

    // The progress rows sit in the pane's slot under the outline; the slot
    // takes the rows' height and hides with the last row.
    QWidget* slot = fPane.progressAreaSlot();
    browser::ProgressWorld& world =
        parts.progressWorld != nullptr ? *parts.progressWorld : browser::EngineProgressWorld();
    auto* area = new SetProgressAreaView(slot, QPoint(0, 0), world);
    area->setAreaHeightChanged([slot](int height) {
        slot->setFixedHeight(height);
        slot->setVisible(height > 0);
    });
    fProgressArea = area;
    browser::ProgressRelay::shared().setSetPaneArea(&area->controller());

    CMessageSetList* list = parts.setList != nullptr ? parts.setList : CMessageSetBase::sMessageSetList;
    if (list != nullptr)
        fLink = std::make_unique<SetListPaneLink>(*list, fPane, [this] {
            fDisplay.editMessageSet(fBridge.selectedPaneSet(), 0, 0, false);
        });

    fCommandWorld = std::make_unique<EngineSetCommandWorld>(list);
    fCommands = std::make_unique<SetCommands>(fPane, *fCommandWorld, fCommandHost);
    fDrops = std::make_unique<SetPaneDrops>(fPane, *fCommandWorld, fCommandHost);

    browser::BrowserController::SetDisplayHooks hooks;
    hooks.displayedSet = [this] { return browser::BrowserSetDisplayPanes::messageSetOf(fPanes.visibleListSet()); };
    hooks.backgroundLoadComplete = [this] { fDisplay.backgroundLoadComplete(); };
    hooks.refreshSetTable = [this] { fPane.refreshView(); };
    hooks.saveBrowserState = [this] { fDisplay.saveBrowserState(); };
    fBrowser.setSetDisplayHooks(std::move(hooks));
}

BrowserSetPane::~BrowserSetPane()
{
    fBrowser.setSetDisplayHooks({});
    browser::BrowserLists lists = fBrowser.lists();
    if (lists.setTable == fPane.tableView()) {
        lists.setTable = nullptr;
        fBrowser.setLists(lists);
    }
    fDrops.reset();
    fCommands.reset();
    fLink.reset();
    // The area's controller leaves the relay as it goes.
    delete fProgressArea.data();
}

void BrowserSetPane::restoreBrowserState() { fDisplay.restoreBrowserState(); }

void BrowserSetPane::saveBrowserState() { fDisplay.saveBrowserState(); }

}  // namespace varn::ui::setpane
