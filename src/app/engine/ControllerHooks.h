// What the application shell asks of the windows.  The interface's shell
// controller implements it; every call has a quiet default, so the engine
// runs (and is tested) without windows.
#pragma once

#include <functional>

namespace varn {

class AlertPresenter;
class HeaderStoredArticle;
class CMessageSetBase;
class CThreadTreeEntry;
class ComposerController;

class ControllerHooks {
public:
    virtual ~ControllerHooks();

    // The presenter of numbered alerts (none without windows).
    virtual AlertPresenter* alertPresenter() { return nullptr; }
    // Start-up: the list and text fonts and the quote colours, filled in
    // when missing; then the browser window is made (not shown).
    virtual void initFontsAndColors() {}
    virtual void loadBrowserWindow() {}

    // Windows shown after launch.  showBrowserWindow also sizes and centres
    // a window that has no saved frame.
    virtual void showActivityWindow() {}
    virtual void showBrowserWindow() {}
    virtual void showPreferencesWindow() {}
    virtual void showErrorsWindow() {}
    // Launching is over: windows kept from the set shown (the thread tree
    // window) come to the front.
    virtual void launchFinished() {}
    virtual bool browserWindowVisible() { return false; }
    virtual bool activityWindowVisible() { return false; }
    // Whether the program is the active application (one of its windows
    // has the focus): its desktop notifications then make no sound.  Asked
    // from any thread; without windows it never is.
    virtual bool applicationActive() { return false; }

    // Quitting.  The preferences window with unsaved changes is brought to
    // the front and asked to close; reply(true) lets the quit go on once
    // the changes are settled, reply(false) stops it (the user cancelled).
    virtual bool preferencesHaveUnsavedChanges() { return false; }
    virtual void closePreferencesWindowThenQuit(std::function<void(bool quit)> reply)
    {
        if (reply)
            reply(true);
    }
    // Asks "Stop" / "Cancel" before stopping running connections; reply
    // (true for "Stop") may be called at once or later, when the question
    // is a sheet.  Without windows the connections are stopped.
    virtual void askStopBeforeQuit(std::function<void(bool stop)> reply) { reply(true); }
    virtual void saveBrowserState() {}
    virtual void closeAllWindows() {}

    // Menus rebuilt after program-wide changes.
    virtual void serversChanged() {}
    virtual void archivesChanged() {}

    // A notification was clicked: the set is selected in the set pane;
    // selectWindowForArticle brings an existing window of the article to
    // the front (true) and openArticleWindow makes and shows one.
    virtual void selectSet(CMessageSetBase*) {}
    virtual bool selectWindowForArticle(HeaderStoredArticle*) { return false; }
    virtual void openArticleWindow(HeaderStoredArticle*) {}

    // Makes the composer windows of new posts (none without windows: the
    // draft is made and no window opens).
    virtual ComposerController* composerController() { return nullptr; }

    // A header's state changed: the thread tree window redraws the entry's
    // node when it shows it (main thread; see ControllerHeaderRedraws).
    virtual void refreshThreadTreeEntry(CThreadTreeEntry*) {}
};

}  // namespace varn
