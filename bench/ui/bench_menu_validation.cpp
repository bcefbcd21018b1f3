// Menu validation while a large set is shown: every item of the main menu
// bar validated through the action router, the last responder and the
// menu state (the browser window, a list pane and the engine), as when the
// user opens each menu in turn.  The list pane holds one row per header of
// the shown set and a selection of half of them; validation reads only its
// counts and first selected items, so the time must not grow with the set.
// The target: a whole menu bar well under a frame (16 ms); one shortcut,
// which validates a single item, far less.
//
// Built with the interface libraries (varnholt_ui, varnholt_ui_kit) and run
// offscreen.
#include "app/engine/ControllerHooks.h"
#include "ui/kit/WindowController.h"
#include "ui/base/ActionRouter.h"
#include "ui/shell/EngineCommandTargets.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MenuStateProvider.h"
#include "ui/base/Selectors.h"
#include "ui/shell/ShellCommands.h"
// The user-defaults map of the shell's tests.
#include "../../tests/ui/shell/ShellTestSupport.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <cstdint>
#include <memory>
#include <vector>

using namespace varn;
using namespace varn::ui;

namespace {

// The downloads list of a shown NZB set of `rows` headers, half selected.
class LargeListPane : public MenuStateProvider {
public:
    explicit LargeListPane(std::size_t rows) : fRows(rows)
    {
        for (std::size_t row = 0; row < rows; ++row)
            fRows[row] = MenuHeaderFacts{int(row % 5), row % 7 == 0, row % 3 == 0, false, false};
        for (std::size_t row = 0; row < rows; row += 2)
            fSelected.push_back(row);
    }
    void fillMenuState(MenuState& state) override
    {
        state.hasSet = true;
        state.setType = 10;
        state.setQueued = std::int64_t(fRows.size());
        state.viewIndex = 0;
        state.hasSelection = !fSelected.empty();
        if (state.hasSelection)
            state.filesFirstHeader = fRows[fSelected.front()];
        state.setRows = 1;
        state.rowSetType = 10;
    }

private:
    std::vector<MenuHeaderFacts> fRows;
    std::vector<std::size_t> fSelected;
};

// The engine's part without a network: the values a running program has.
class QuietEngineFacts : public MenuEngineFacts {
public:
    void fillSetFacts(CMessageSet&, MenuState&) override {}
    void fillProgramFacts(MenuState& state) override
    {
        state.setListCount = 12;
        state.anyActiveConnection = true;
        state.outboxCount = 0;
    }
};

struct MenuWorld {
    explicit MenuWorld(std::size_t rows)
        : pane(rows),
          state({[this] { return &browser; }, [] { return 1; }, [] { return nullptr; }}, engine),
          targets(hooks, nullptr),
          commands(targets, defaults),
          router(&commands)
    {
        state.addPane(&pane);
        targets.setMenuStateProvider(&state);
        commands.setRouter(&router);
        commands.setBrowserWindow([this] { return static_cast<QWidget*>(&browser); });
        BuildMainMenuBar(browser.menuBar(), router);
        browser.show();
    }
    // Validates every menu of the bar; answers the number of items.
    std::size_t validateAll()
    {
        std::size_t items = 0;
        for (QMenu* menu : browser.menuBar()->findChildren<QMenu*>()) {
            router.validateMenu(menu, &browser);
            items += std::size_t(menu->actions().size());
        }
        return items;
    }

    ControllerHooks hooks;
    shelltest::MapDefaults defaults;
    QuietEngineFacts engine;
    kit::WindowController browser;
    LargeListPane pane;
    BrowserMenuState state;
    EngineCommandTargets targets;
    ShellCommands commands;
    ActionRouter router;
};

void BM_ValidateMainMenuBar(benchmark::State& state)
{
    MenuWorld world(std::size_t(state.range(0)));
    std::size_t items = 0;
    for (auto _ : state)
        items = world.validateAll();
    state.counters["items"] = double(items);
    state.counters["headers"] = double(state.range(0));
}
BENCHMARK(BM_ValidateMainMenuBar)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// One shortcut: the download item validated alone.
void BM_ValidateOneShortcut(benchmark::State& state)
{
    MenuWorld world(std::size_t(state.range(0)));
    QAction* download = nullptr;
    for (QAction* action : world.browser.menuBar()->findChildren<QAction*>())
        if (ActionRouter::selectorOf(action) == sel::kDownload)
            download = action;
    for (auto _ : state)
        world.router.validate(download, &world.browser);
    benchmark::DoNotOptimize(download->isEnabled());
    state.counters["headers"] = double(state.range(0));
}
BENCHMARK(BM_ValidateOneShortcut)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
