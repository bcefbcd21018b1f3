// The set pane's menus as they fill when they are about to show, with 500
// sets in nested folders (BenchSetList.h), each against building the same
// menu items without a window in the same run:
// - the compact sidebar's set menu (the set-menu button's menu: a submenu
//   per folder, an item with its picture per set), against a plain menu of
//   the same titles and submenus;
// - the bar's action menu and the outline's context menu (filled, then
//   every item validated by the set commands, which read the selection and
//   the set list), against plain menus holding the same items.
// The ratio of each measurement to its baseline is printed after the run.
#include "sets/SetListInterfaces.h"
#include "ui/setpane/SetCommands.h"
#include "ui/setpane/SetPaneButtonBar.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
#include "ui/base/SetMenuButton.h"
#include "ui/base/ToolbarMenuSources.h"

#include "BenchSetList.h"
#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>

#include <memory>

using namespace varn;
using namespace varn::ui::setpane;
using varn::bench::BenchSetList;

namespace {

const char* SetMenusImageName(std::int16_t type)
{
    switch (type) {
    case kSetTypeArchive:
        return "ArchiveSetTemplate";
    case kSetTypeSubscription:
        return "SubSetTemplate";
    case kSetTypeFolder:
        return "GroupSet";
    case kSetTypeNZB:
        return "NZBSetAltTemplate";
    default:
        return "";
    }
}

// The set menu as the set list builds it: an item per set (its ID as tag,
// its kind's picture), a submenu per folder.
void SetMenusFill(const BenchSetList& list, SetRef folder, std::vector<SetMenuItem>& items)
{
    const int count = folder != nullptr ? list.childCount(folder) : list.rootCount();
    for (int i = 0; i < count; ++i) {
        const SetRef set = folder != nullptr ? list.child(folder, i) : list.root(i);
        SetMenuItem item;
        item.title = list.nameBytes(set);
        item.tag = list.idOf(set);
        item.action = "menuItemClick:";
        item.imageName = SetMenusImageName(list.typeOf(set));
        if (list.typeOf(set) == kSetTypeFolder) {
            item.hasSubmenu = true;
            SetMenusFill(list, set, item.submenu);
        }
        items.push_back(std::move(item));
    }
}

class SetMenusSources final : public ui::ToolbarMenuSources {
public:
    explicit SetMenusSources(const BenchSetList& list)
    {
        fMenu.title = "Go to";
        SetMenusFill(list, nullptr, fMenu.items);
    }
    std::vector<Account> newsAccounts() override { return {}; }
    std::vector<Archive> archives() override { return {}; }
    std::optional<SetMenu> setMenu(bool) override { return fMenu; }
    bool setExists(std::int32_t) override { return true; }

    const SetMenu& menu() const { return fMenu; }

private:
    SetMenu fMenu;
};

// The pane with its bar and the set commands, in a window 260 points wide.
struct SetMenusScene : bench::BenchSetPaneWindow {
    SetMenusScene() : BenchSetPaneWindow(false)
    {
        commands = std::make_unique<SetCommands>(*controller, list, host);
        bar = new SetPaneButtonBar(*controller, controller->view());
        controller->view()->layout()->addWidget(bar);
        bar->setCommandTarget(commands.get());
        show();
        // An NZB set selected and shown, as while downloading.
        display(list.child(list.child(list.root(1), 0), 0));
    }
    ~SetMenusScene()
    {
        commands.reset();
        controller.reset();
    }

    std::unique_ptr<SetCommands> commands;
    SetPaneButtonBar* bar = nullptr;
};

// The same titles and submenus in a menu of no window.
void SetMenusPlainFill(QMenu& menu, const std::vector<SetMenuItem>& items)
{
    for (const SetMenuItem& item : items) {
        if (item.hasSubmenu)
            SetMenusPlainFill(*menu.addMenu(QString::fromStdString(item.title)), item.submenu);
        else
            menu.addAction(QString::fromStdString(item.title))->setData(item.tag);
    }
}

int SetMenusItemCount(const QMenu& menu)
{
    int count = 0;
    for (const QAction* action : menu.actions())
        count += 1 + (action->menu() != nullptr ? SetMenusItemCount(*action->menu()) : 0);
    return count;
}

void BM_SetMenusSidebarSetMenu(benchmark::State& state)
{
    SetMenusScene scene;
    SetMenusSources sources(scene.list);
    ui::SetMenuButton button(sources);
    int items = 0;
    for (auto _ : state) {
        std::unique_ptr<QMenu> menu = button.menu();
        items = SetMenusItemCount(*menu);
    }
    state.counters["items"] = items;
}
BENCHMARK(BM_SetMenusSidebarSetMenu)->Unit(benchmark::kMicrosecond);

void BM_SetMenusPlainSetMenuItems(benchmark::State& state)
{
    SetMenusScene scene;
    SetMenusSources sources(scene.list);
    for (auto _ : state) {
        const std::optional<SetMenu> items = sources.setMenu(false);
        QMenu menu(QString::fromStdString(items->title));
        SetMenusPlainFill(menu, items->items);
    }
}
BENCHMARK(BM_SetMenusPlainSetMenuItems)->Unit(benchmark::kMicrosecond);

// The titles a shown menu held, to build again without a window.
std::vector<QString> SetMenusTitles(QMenu& menu)
{
    emit menu.aboutToShow();
    std::vector<QString> titles;
    for (const QAction* action : menu.actions())
        titles.push_back(action->isSeparator() ? QString() : action->text());
    return titles;
}

void SetMenusPlainItems(benchmark::State& state, const std::vector<QString>& titles)
{
    for (auto _ : state) {
        QMenu menu;
        for (const QString& title : titles) {
            if (title.isEmpty())
                menu.addSeparator();
            else
                menu.addAction(title);
        }
    }
    state.counters["items"] = double(titles.size());
}

// The bar's menus: which one.
using SetMenusBarMenu = QMenu* (SetPaneButtonBar::*)() const;

void BM_SetMenusAboutToShow(benchmark::State& state, SetMenusBarMenu which)
{
    SetMenusScene scene;
    QMenu& menu = *(scene.bar->*which)();
    for (auto _ : state)
        emit menu.aboutToShow();
    state.counters["items"] = double(menu.actions().size());
}
BENCHMARK_CAPTURE(BM_SetMenusAboutToShow, action, &SetPaneButtonBar::actionSetMenu)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SetMenusAboutToShow, context, &SetPaneButtonBar::outlineMenu)->Unit(benchmark::kMicrosecond);

void BM_SetMenusPlainItems(benchmark::State& state, SetMenusBarMenu which)
{
    SetMenusScene scene;
    SetMenusPlainItems(state, SetMenusTitles(*(scene.bar->*which)()));
}
BENCHMARK_CAPTURE(BM_SetMenusPlainItems, action, &SetPaneButtonBar::actionSetMenu)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SetMenusPlainItems, context, &SetPaneButtonBar::outlineMenu)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return varn::bench::RunWindowBenchmarks(
        argc, argv,
        {
            {"BM_SetMenusSidebarSetMenu", "BM_SetMenusPlainSetMenuItems"},
            {"BM_SetMenusAboutToShow/action", "BM_SetMenusPlainItems/action"},
            {"BM_SetMenusAboutToShow/context", "BM_SetMenusPlainItems/context"},
        });
}
