// The browser window's commands and toolbar put together over the window's
// controller: the commands' host (the window's lists, modes and list
// state), the engine, the toolbar in the window, the file-type menus, and
// the window controller's own mode and view actions after the commands in
// the responder chain.
#pragma once

#include "ui/browser/BrowserCommands.h"
#include "ui/browser/BrowserToolbar.h"
#include "ui/browser/FiletypeList.h"
#include "ui/kit/Observers.h"

#include <QPointer>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QMenuBar;

namespace varn::ui {
class ActionRouter;
class ToolbarMenuSources;
class UserDefaults;
}  // namespace varn::ui

namespace varn::ui::browser {

class BrowserController;

class BrowserCommandSuite {
public:
    // defaults, sources and world outlive the suite; null: the program's
    // own (user defaults, set and account lists, engine).
    explicit BrowserCommandSuite(BrowserController& controller, UserDefaults* defaults = nullptr,
                                 ToolbarMenuSources* sources = nullptr, CommandWorld* world = nullptr,
                                 BrowserToolbarMenus menus = {});
    ~BrowserCommandSuite();
    BrowserCommandSuite(const BrowserCommandSuite&) = delete;
    BrowserCommandSuite& operator=(const BrowserCommandSuite&) = delete;

    BrowserCommands& commands() { return *fCommands; }
    BrowserToolbar& toolbar() { return *fToolbar; }
    FiletypeMenus& filetypeMenus() { return fFiletypes; }
    CommandWorld& world() { return *fWorld; }

    // The set pane's rows as the set commands read them (null: none).
    void setSetPane(std::unique_ptr<SetPaneCommands> pane);

    // Adds the "Download Type" submenu (the file types, then "Other Type...")
    // to the bar's Download menu and validates it through the router.
    void installFiletypeMenu(QMenuBar* bar, ActionRouter& router);
    // The same submenu, named name, in a list's context menu (which is also
    // its toolbar pull-down), below the menu's download commands.
    void installFiletypeMenu(QMenu* host, const QString& name, ActionRouter& router);
    // The file-type sheet on the browser window; a chosen suffix is added
    // to the list and downloaded.
    void openFiletypeSheet();

private:
    class Host;

    void addFiletypeMenu(QMenu* host, QAction* before, const QString& name, ActionRouter& router);

    std::unique_ptr<UserDefaults> fOwnDefaults;
    std::unique_ptr<ToolbarMenuSources> fOwnSources;
    std::unique_ptr<CommandWorld> fOwnWorld;
    UserDefaults* fDefaults;
    ToolbarMenuSources* fSources;
    CommandWorld* fWorld;
    BrowserController& fController;
    std::unique_ptr<Host> fHost;
    std::unique_ptr<BrowserCommands> fCommands;
    std::unique_ptr<SetPaneCommands> fSetPane;
    QPointer<BrowserToolbar> fToolbar;
    FiletypeMenus fFiletypes;
    bool fSheetOpen = false;
    kit::Observers fObservers;
};

}  // namespace varn::ui::browser
