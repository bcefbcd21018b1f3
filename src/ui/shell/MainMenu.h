// The one definition of the main menu; every main window builds its menu
// bar from it, so all of them carry the same items, actions and tags.
#pragma once

#include "ui/base/MainMenuItem.h"

#include <QString>

#include <memory>
#include <string_view>
#include <vector>

class QMenu;
class QMenuBar;

namespace varn::ui {

class ActionRouter;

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

// The context menus of the article list and of the files list.  Their
// items go along the key window's responder chain and validate as the main
// menu's do.
const std::vector<MainMenuItem>& ArticleListContextMenuItems();
const std::vector<MainMenuItem>& FilesListContextMenuItems();
// A context menu of those items, attached to router (without shortcuts:
// the main menu carries them).
std::unique_ptr<QMenu> BuildContextMenu(const std::vector<MainMenuItem>& items, ActionRouter& router);

// Every selector the definition and the context menus use, once each.
std::vector<std::string_view> MainMenuSelectors();

}  // namespace varn::ui
