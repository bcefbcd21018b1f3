// Where menu validation's state comes from.  Each part of the program
// fills in what it knows: the browser window (visibility, key, sheet, mode
// and the set its lists show), the lists and the set pane (selection,
// first selected items, view index, selected set rows), and the engine
// (the shown set's facts, the set list, connections and the outbox).  No
// part hands over row lists: only flags, counts and first items, so the
// state is built in constant time however large the shown set is.
#pragma once

#include "ui/shell/MenuValidation.h"

#include <functional>
#include <vector>

namespace varn {
class CMessageSet;
}

namespace varn::ui {

namespace kit {
class WindowController;
}

// One part of the state.
class MenuStateProvider {
public:
    virtual ~MenuStateProvider();
    virtual void fillMenuState(MenuState& state) = 0;
};

// What the engine knows: the facts of a set and the program-wide values.
class MenuEngineFacts {
public:
    virtual ~MenuEngineFacts();
    // Type, paused, queued count and the set's connections.
    virtual void fillSetFacts(CMessageSet& set, MenuState& state) = 0;
    // The set list's size, busy and paused connections, the outbox.
    virtual void fillProgramFacts(MenuState& state) = 0;
};

// The program's engine facts: set properties, the network manager, the set
// list and the outbox.
class EngineMenuFacts final : public MenuEngineFacts {
public:
    void fillSetFacts(CMessageSet& set, MenuState& state) override;
    void fillProgramFacts(MenuState& state) override;
};

// The browser's state: its window, its mode and the set its lists show,
// then every pane's part, then the engine's.
class BrowserMenuState final : public MenuStateProvider {
public:
    struct Browser {
        std::function<kit::WindowController*()> window;
        std::function<int()> mode;                  // 0 text, 1 files
        std::function<CMessageSet*()> displayedSet;  // none while no set shows
    };

    BrowserMenuState(Browser browser, MenuEngineFacts& engine);

    // A pane's part (the lists, the set pane); not owned.
    void addPane(MenuStateProvider* pane);
    void removePane(MenuStateProvider* pane);

    void fillMenuState(MenuState& state) override;

private:
    Browser fBrowser;
    MenuEngineFacts& fEngine;
    std::vector<MenuStateProvider*> fPanes;
};

}  // namespace varn::ui
