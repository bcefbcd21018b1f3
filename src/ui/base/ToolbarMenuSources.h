// What the toolbar's menu buttons read from the engine and whom they tell:
// the news accounts, the set list's set menu and archives, and the set pane
// that selects a set.  The program's sources read the account and set
// lists; tests install doubles.
#pragma once

#include "sets/SetListInterfaces.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace varn::ui {

class ToolbarMenuSources {
public:
    struct Account {
        std::int32_t id = 0;
        QString name;
        bool active = true;
    };
    struct Archive {
        std::int32_t id = 0;
        QString fullPathName;  // its folders' names from the top down, "->" between
    };

    virtual ~ToolbarMenuSources();
    // The news accounts in list order.
    virtual std::vector<Account> newsAccounts() = 0;
    // The set list's archives (set type 6) in list order.
    virtual std::vector<Archive> archives() = 0;
    // The set list's set menu with a "Go to" entry, asked with the state of
    // the Option (Alt) key (held: only the sets with unread articles).
    virtual std::optional<SetMenu> setMenu(bool optionDown) = 0;
    // Whether a set with the ID exists.
    virtual bool setExists(std::int32_t setID) = 0;
};

// The browser's set pane, told to select a set.
class SetPaneSelection {
public:
    virtual ~SetPaneSelection();
    virtual void selectSetWithID(std::int32_t setID) = 0;
};

// The program's sources: the account list and the set list.
class EngineToolbarMenuSources final : public ToolbarMenuSources {
public:
    std::vector<Account> newsAccounts() override;
    std::vector<Archive> archives() override;
    std::optional<SetMenu> setMenu(bool optionDown) override;
    bool setExists(std::int32_t setID) override;
};

}  // namespace varn::ui
