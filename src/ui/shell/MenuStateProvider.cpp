/*
 * Gathers the snapshot that menu validation decides from. BrowserMenuState asks its callbacks for
 * the window, the mode and the shown set, then lets the engine facts, the panes and the
 * program-wide facts write into the same MenuState. The order counts: a part that runs later
 * overwrites a field that an earlier one has set.
 */
#include "ui/shell/MenuStateProvider.h"

#include "app/engine/OutboxCommands.h"
#include "network/NetworkManager.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "ui/base/Guarded.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/WindowController.h"

#include <algorithm>

namespace varn::ui {

MenuStateProvider::~MenuStateProvider() = default;
MenuEngineFacts::~MenuEngineFacts() = default;

void EngineMenuFacts::fillSetFacts(CMessageSet& set, MenuState& state)
{
    state.hasSet = true;
    state.setType = set.GetSetType();
    bool paused = false;
    // The local is copied only when getValue reports success, so a failed read leaves the field as
    // the caller passed it in.
    if (set.getValue(kPropPaused, 'bool', &paused, sizeof paused))
        state.setPaused = paused;
    std::int32_t queued = 0;
    if (set.getValue(kPropQueuedCount, 'long', &queued, sizeof queued))
        state.setQueued = queued;
    std::int32_t active = 0;
    std::int32_t waiting = 0;
    NetworkManager::sharedNetworkManager().numConnections(&set, active, waiting);
    state.setHasActiveConnection = active > 0;
    state.setHasPausedConnection = waiting > 0;
}

void EngineMenuFacts::fillProgramFacts(MenuState& state)
{
    if (CMessageSetList* sets = gMessageSets)
        state.setListCount = sets->GetCount();
    const NetworkManager& network = NetworkManager::sharedNetworkManager();
    state.networkBusy = network.connectionBusy();
    std::int32_t active = 0;
    std::int32_t paused = 0;
    network.numConnections(nullptr, active, paused);
    state.anyActiveConnection = active > 0;
    state.anyPausedConnection = paused > 0;
    // Holds 1 or 0, not a number of articles; validation only tests it for being non-zero.
    state.outboxCount = OutboxCommands::CanPostQueuedArticles() ? 1 : 0;
}

BrowserMenuState::BrowserMenuState(Browser browser, MenuEngineFacts& engine)
    : fBrowser(std::move(browser)), fEngine(engine)
{
}

void BrowserMenuState::addPane(MenuStateProvider* pane)
{
    // A pane added twice would be asked twice, so duplicates and null are dropped. Remove a pane
    // before destroying it, since fillMenuState calls through these pointers.
    if (pane != nullptr && std::find(fPanes.begin(), fPanes.end(), pane) == fPanes.end())
        fPanes.push_back(pane);
}

void BrowserMenuState::removePane(MenuStateProvider* pane)
{
    fPanes.erase(std::remove(fPanes.begin(), fPanes.end(), pane), fPanes.end());
}

void BrowserMenuState::fillMenuState(MenuState& state)
{
    // An unset callback and one that answers null count the same: the window's fields stay
    // untouched.
    if (kit::WindowController* window = fBrowser.window ? fBrowser.window() : nullptr) {
        state.visible = window->isVisible();
        state.browserKey = window->isKeyWindow();
        state.hasSheet = kit::Sheets::attachedSheet(window) != nullptr;
    }
    if (fBrowser.mode)
        state.mode = fBrowser.mode();
    // A failing part leaves the values it did not fill as they were: the
    // menu shows, with fewer items enabled.
    if (CMessageSet* set = fBrowser.displayedSet ? fBrowser.displayedSet() : nullptr)
        guarded([&] { fEngine.fillSetFacts(*set, state); }, "Reading the shown set for the menus failed");
    for (MenuStateProvider* pane : fPanes)
        guarded([&] { pane->fillMenuState(state); }, "Reading a pane for the menus failed");
    guarded([&] { fEngine.fillProgramFacts(state); }, "Reading the program's state for the menus failed");
}

}  // namespace varn::ui
