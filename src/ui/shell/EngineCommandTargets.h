// The program's receivers of the shell commands: the browser window's
// controllers (registered when the browser window is built), the engine's
// outbox commands, the network engine's connection commands and the
// automatic header updates.  Every call into the engine runs guarded.
#pragma once

#include "ui/shell/ShellCommands.h"

#include <functional>

namespace varn {
class ControllerHooks;
class ShellNetwork;
}  // namespace varn

namespace varn::ui {

class EngineCommandTargets : public ShellCommandTargets {
public:
    // hooks answers the browser window and the composer; network is the
    // program's connection engine (null: the connection commands do
    // nothing).
    EngineCommandTargets(ControllerHooks& hooks, ShellNetwork* network);

    // The browser window's controllers, once that window exists.
    void setBrowserResponders(kit::Responder* browser, kit::Responder* setPane, kit::Responder* headerList);
    // Supplies the browser's part of the menu state (its window, set and
    // lists); without it only the program-wide values are filled in.
    void setBrowserState(std::function<MenuState()> state) { fBrowserState = std::move(state); }
    // Shows one of the utility windows.
    void setWindowOpener(std::function<void(Window, bool)> opener) { fOpener = std::move(opener); }
    // Delivers a notification (default: the platform's notification
    // centre, with no object).
    void setPoster(std::function<void(const std::string&)> poster) { fPoster = std::move(poster); }

    kit::Responder* browser() override { return fBrowser; }
    kit::Responder* setPane() override { return fSetPane; }
    kit::Responder* headerList() override { return fHeaderList; }
    void loadBrowser() override;
    MenuState menuState() override;
    void newPost() override;
    void postQueuedArticles() override;
    void pauseAll() override;
    void resumeAll() override;
    void stopAll() override;
    void scheduleAllNow() override;
    void checkForNewVersion() override;
    void showWindow(Window window, bool bringToFront) override;
    void post(const std::string& notification) override;

private:
    ControllerHooks& fHooks;
    ShellNetwork* fNetwork;
    kit::Responder* fBrowser = nullptr;
    kit::Responder* fSetPane = nullptr;
    kit::Responder* fHeaderList = nullptr;
    std::function<MenuState()> fBrowserState;
    std::function<void(Window, bool)> fOpener;
    std::function<void(const std::string&)> fPoster;
};

}  // namespace varn::ui
