// The one definition of the main menu; every main window builds its menu
// bar from it, so all of them carry the same items, actions and tags.
#pragma once

#include <QString>

#include <string_view>
#include <vector>

class QMenuBar;

namespace varn::ui {

class ActionRouter;

struct MainMenuItem {
    const char* title;           // null: a separator
    std::string_view selector;   // empty: a submenu holder
    int tag = 0;
    const char* shortcut = nullptr;
    std::vector<MainMenuItem> submenu = {};
};

struct MainMenuDefinition {
    const char* title;
    std::vector<MainMenuItem> items;
};

// The definition, in menu-bar order.
const std::vector<MainMenuDefinition>& MainMenuDefinitions();

// Fills bar from the definition and attaches it to router.  The menus with
// object names give the dynamic menus their handles ("insertSignatureMenu",
// "columnsMenu", "moveToMenu", "copyToMenu", "colorizeMenu", ...).
void BuildMainMenuBar(QMenuBar* bar, ActionRouter& router);

// Every selector the definition uses, once each.
std::vector<std::string_view> MainMenuSelectors();

}  // namespace varn::ui
