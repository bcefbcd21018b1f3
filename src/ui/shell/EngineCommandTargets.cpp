#include "ui/shell/EngineCommandTargets.h"

#include "app/engine/ApplicationShell.h"
#include "app/engine/ControllerHooks.h"
#include "app/engine/OutboxCommands.h"
#include "app/engine/UpdateScheduleManager.h"
#include "platform/NotificationCenter.h"
#include "ui/shell/Guarded.h"

namespace varn::ui {

EngineCommandTargets::EngineCommandTargets(ControllerHooks& hooks, ShellNetwork* network)
    : fHooks(hooks), fNetwork(network)
{
}

void EngineCommandTargets::setBrowserResponders(kit::Responder* browser, kit::Responder* setPane,
                                                kit::Responder* headerList)
{
    fBrowser = browser;
    fSetPane = setPane;
    fHeaderList = headerList;
}

void EngineCommandTargets::loadBrowser()
{
    guarded([&] {
        fHooks.loadBrowserWindow();
        fHooks.showBrowserWindow();
    });
}

MenuState EngineCommandTargets::menuState()
{
    MenuState state = fBrowserState ? fBrowserState() : MenuState{};
    if (!fBrowserState)
        guarded([&] { state.visible = fHooks.browserWindowVisible(); });
    guarded([&] { state.outboxCount = OutboxCommands::CanPostQueuedArticles() ? 1 : 0; });
    return state;
}

void EngineCommandTargets::newPost()
{
    guarded([&] { OutboxCommands::NewPost(fHooks.composerController(), nullptr); }, "Starting a new post failed");
}

void EngineCommandTargets::postQueuedArticles()
{
    guarded([] { OutboxCommands::PostQueuedArticles(); }, "Sending the outbox failed");
}

void EngineCommandTargets::pauseAll()
{
    // Pausing is the set list's and the connection engine's; until the
    // browser's set pane is there, it is asked of the set pane.
    if (fSetPane != nullptr)
        guarded([&] { fSetPane->perform("pauseAll", kit::Sender::none()); });
}

void EngineCommandTargets::resumeAll()
{
    if (fNetwork != nullptr)
        guarded([&] { fNetwork->resumeAllConnections(); });
}

void EngineCommandTargets::stopAll()
{
    if (fNetwork != nullptr)
        guarded([&] { fNetwork->stopAllConnections(); });
}

void EngineCommandTargets::scheduleAllNow()
{
    guarded([] { UpdateScheduleManager::sharedUpdateScheduleManager().scheduleAllNow(); });
}

void EngineCommandTargets::checkForNewVersion()
{
    // The user's own check; the browser window shows its outcome.
    if (fBrowser != nullptr)
        guarded([&] { fBrowser->perform("checkForNewVersion:", kit::Sender::menuItem(1)); });
}

void EngineCommandTargets::showWindow(Window window, bool bringToFront)
{
    if (fOpener) {
        fOpener(window, bringToFront);
        return;
    }
    guarded([&] {
        switch (window) {
        case Window::Preferences: fHooks.showPreferencesWindow(); break;
        case Window::Errors: fHooks.showErrorsWindow(); break;
        case Window::Activity: fHooks.showActivityWindow(); break;
        default: break;
        }
    });
}

void EngineCommandTargets::post(const std::string& notification)
{
    if (fPoster) {
        fPoster(notification);
        return;
    }
    platform::NotificationCenter::Default().Post(notification, this);
}

}  // namespace varn::ui
