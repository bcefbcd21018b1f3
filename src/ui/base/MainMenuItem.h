// One item of the main menu's definition, or of a context menu built the
// same way: its title, the action it sends along the responder chain, its
// tag and shortcut, or a submenu of further items.
#pragma once

#include <string_view>
#include <vector>

namespace varn::ui {

struct MainMenuItem {
    const char* title;           // null: a separator
    std::string_view selector;   // empty: a submenu holder
    int tag = 0;
    const char* shortcut = nullptr;
    std::vector<MainMenuItem> submenu = {};
};

}  // namespace varn::ui
