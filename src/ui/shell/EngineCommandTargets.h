// The program's receivers of the shell commands: the browser window's
// controllers (registered when the browser window is built), the engine's
// outbox commands, the network engine's connection commands and the
// automatic header updates.  Every call into the engine runs guarded.
#pragma once

#include "ui/shell/MenuStateProvider.h"
#include "ui/shell/ShellCommands.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace varn {
class ApplicationShell;
class CMessageSet;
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
    // Supplies the menu state (the browser's window, set and lists, and
    // the engine's values); without it only the browser's visibility and
    // the outbox are filled in.  Not owned.
    void setMenuStateProvider(MenuStateProvider* provider) { fStateProvider = provider; }
    // Shows one of the utility windows, and a pane of the preferences.
    void setWindowOpener(std::function<void(Window, bool)> opener) { fOpener = std::move(opener); }
    void setPreferencesPaneOpener(std::function<void(PreferencesPane, std::int32_t)> opener)
    {
        fPaneOpener = std::move(opener);
    }
    // What answers for the view of the separate newsgroups window (none
    // while that window does not exist).
    void setGroupsWindow(std::function<kit::Responder*()> groups) { fGroupsWindow = std::move(groups); }
    // The browser's window (the open panel's sheet goes on it).
    void setBrowserWindow(std::function<QWidget*()> window) { fBrowserWindow = std::move(window); }
    // The set the browser's lists show (none while none shows).
    void setDisplayedSet(std::function<CMessageSet*()> set) { fDisplayedSet = std::move(set); }
    // The engine's application object: opening NZB files, the watch folder.
    void setApplicationShell(ApplicationShell* shell) { fShell = shell; }
    // Delivers a notification (default: the platform's notification
    // centre, with no object).
    void setPoster(std::function<void(const std::string&)> poster) { fPoster = std::move(poster); }
    // Starts a version check (its argument: asked for by the user, so the
    // outcome is always shown); default: the network engine's check.
    void setVersionChecker(std::function<void(bool)> checker) { fVersionChecker = std::move(checker); }

    kit::Responder* browser() override { return fBrowser; }
    kit::Responder* setPane() override { return fSetPane; }
    kit::Responder* headerList() override { return fHeaderList; }
    kit::Responder* groupsWindow() override { return fGroupsWindow ? fGroupsWindow() : nullptr; }
    void loadBrowser() override;
    void selectDefaultSet() override;
    MenuState menuState() override;
    void newPost() override;
    void postQueuedArticles() override;
    void pauseAll() override;
    void resumeAll() override;
    void stopAll() override;
    void scheduleAllNow() override;
    void checkForNewVersion() override;
    void willAccessDownloadFolder() override;
    void refreshDockBadge() override;
    void showWindow(Window window, bool bringToFront) override;
    void post(const std::string& notification) override;
    void showPreferencesPane(PreferencesPane pane, std::int32_t argument) override;
    void openShowSheet() override;
    void updateAutoOpen() override;
    std::optional<std::int32_t> snippetFromClipboard() override;
    void closeAll() override;
    void showLogOfShownSet() override;
    bool hasUsableNewsAccount() override;
    void lookupNewsServer() override;

    // The open panel's answer: the chosen files are opened on the main
    // thread, after the panel has gone.
    void openChosenNZBFiles(const std::vector<std::string>& paths);

private:
    ControllerHooks& fHooks;
    ShellNetwork* fNetwork;
    kit::Responder* fBrowser = nullptr;
    kit::Responder* fSetPane = nullptr;
    kit::Responder* fHeaderList = nullptr;
    std::function<kit::Responder*()> fGroupsWindow;
    ApplicationShell* fShell = nullptr;
    std::function<QWidget*()> fBrowserWindow;
    std::function<CMessageSet*()> fDisplayedSet;
    std::function<void(PreferencesPane, std::int32_t)> fPaneOpener;
    MenuStateProvider* fStateProvider = nullptr;
    std::function<void(Window, bool)> fOpener;
    std::function<void(const std::string&)> fPoster;
    std::function<void(bool)> fVersionChecker;
};

}  // namespace varn::ui
