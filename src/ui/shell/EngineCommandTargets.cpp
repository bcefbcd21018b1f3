/*
 * Turns the shell's commands into calls on the controller hooks, the engine's shared objects and
 * the browser window's responders. The responders, openers and callbacks arrive through setters
 * after construction, so a command tests what it needs and then does nothing or takes a built-in
 * fallback when it is not there. Pausing and resuming end with a forced dock badge update, and
 * resuming announces the use of the download folder first. Opening NZB files runs in stages: a
 * sheet on the browser window, then openChosenNZBFiles, then a job on the main thread queue that
 * calls the application shell.
 */
#include "ui/shell/EngineCommandTargets.h"
#include "ui/composer/ComposerClipboard.h"

#include "app/engine/ApplicationShell.h"
#include "app/engine/ControllerHooks.h"
#include "app/engine/OutboxCommands.h"
#include "app/engine/UpdateScheduleManager.h"
#include "bodies/StoredArticleServices.h"
#include "network/NetworkManager.h"
#include "network/VersionCheck.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "store/CSnippetObject.h"
#include "ui/kit/Sheets.h"
#include "ui/shell/EngineTextWindows.h"
#include "ui/base/Guarded.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>

namespace varn::ui {

// The hooks are kept by reference and have to outlive this object. The network may be null;
// resuming and stopping then go straight to the shared NetworkManager.
EngineCommandTargets::EngineCommandTargets(ControllerHooks& hooks, ShellNetwork* network)
    : fHooks(hooks), fNetwork(network)
{
}

void EngineCommandTargets::setBrowserResponders(kit::Responder* browser, kit::Responder* setPane,
                                                kit::Responder* headerList)
{
    // Kept as bare pointers, not owned. Nothing here notices when a controller goes, so the caller
    // has to pass nulls before destroying one.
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

void EngineCommandTargets::selectDefaultSet()
{
    if (fSetPane == nullptr)
        return;
    // The global list is read once into a local, so the test and the use see the same pointer. The
    // set's ID travels in a menu item sender, so the pane handles it like a choice from a menu.
    guarded([&] {
        CMessageSetList* sets = gMessageSets;
        if (CMessageSetBase* set = sets != nullptr ? sets->GetDefaultSetToDisplay() : nullptr)
            fSetPane->perform("selectSetWithID:", kit::Sender::menuItem(set->GetID()));
    });
}

MenuState EngineCommandTargets::menuState()
{
    MenuState state;
    // A provider fills the whole state by itself. Without one, only the two values below are set
    // and the rest keep their defaults.
    if (fStateProvider != nullptr) {
        fStateProvider->fillMenuState(state);
        return state;
    }
    guarded([&] { state.visible = fHooks.browserWindowVisible(); });
    // The engine answers only yes or no here, so outboxCount is a flag and not a number of
    // articles: five articles ready to post still give 1.
    guarded([&] { state.outboxCount = OutboxCommands::CanPostQueuedArticles() ? 1 : 0; });
    return state;
}

void EngineCommandTargets::newPost()
{
    // A subscription shown in the browser gives the post its newsgroups
    // (and its identity).
    guarded([&] { OutboxCommands::NewPost(fHooks.composerController(), fDisplayedSet ? fDisplayedSet() : nullptr); },
            "Starting a new post failed");
}

void EngineCommandTargets::postQueuedArticles()
{
    guarded([] { OutboxCommands::PostQueuedArticles(); }, "Sending the outbox failed");
}

void EngineCommandTargets::pauseAll()
{
    // The connection engine pauses every connection; the set pane pauses
    // its downloads view.
    guarded([] { NetworkManager::sharedNetworkManager().pauseAllConnections(nullptr); });
    if (fSetPane != nullptr)
        guarded([&] { fSetPane->perform("pauseAll", kit::Sender::none()); });
    // Comes last, so the badge is redrawn after both the connections and the pane have been asked
    // to pause.
    refreshDockBadge();
}

void EngineCommandTargets::resumeAll()
{
    // Has to come first, because the calls below can start downloads.
    willAccessDownloadFolder();
    guarded([&] {
        // A given network takes the command in place of the shared manager, but the check for a
        // running connection below asks the shared manager in both cases.
        if (fNetwork != nullptr)
            fNetwork->resumeAllConnections();
        else
            NetworkManager::sharedNetworkManager().resumeAllConnections(nullptr);
        // Nothing was paused: the first set with items waiting starts.
        if (!NetworkManager::sharedNetworkManager().connectionRunning())
            if (CMessageSetList* sets = gMessageSets)
                sets->InitiateDownload();
    });
    refreshDockBadge();
}

void EngineCommandTargets::stopAll()
{
    guarded([&] {
        if (fNetwork != nullptr)
            fNetwork->stopAllConnections();
        else
            NetworkManager::sharedNetworkManager().stopAllConnections();
        // The sets learn of it; subscriptions updating stop loading.
        if (CMessageSetList* sets = gMessageSets) {
            // Told only after the connections have been asked to stop. Without a set list,
            // stopping the connections is all that happens.
            sets->ConnectionsAllStopped();
            sets->AbortBackgroundLoading(false);
        }
    });
}

void EngineCommandTargets::willAccessDownloadFolder()
{
    guarded([] { GetStoredArticleServices().WillAccessDownloadFolder(); });
}

void EngineCommandTargets::refreshDockBadge()
{
    guarded([] {
        if (CMessageSetList* sets = gMessageSets)
            sets->UpdateBadge(true, false);
    });
}

void EngineCommandTargets::scheduleAllNow()
{
    guarded([] { UpdateScheduleManager::sharedUpdateScheduleManager().scheduleAllNow(); });
}

void EngineCommandTargets::checkForNewVersion()
{
    // The user's own check: a newer version is offered, and an up-to-date
    // program or a check that could not be made is said in an alert.
    guarded(
        [&] {
            if (fVersionChecker)
                fVersionChecker(true);
            else
                TVersionTask::CheckVersion(true, 0);
        },
        "The version check could not be started");
}

void EngineCommandTargets::showWindow(Window window, bool bringToFront)
{
    // An installed opener takes over for all windows. Without it bringToFront has no effect, and
    // only the three windows below can be shown; other values do nothing.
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

void EngineCommandTargets::showPreferencesPane(PreferencesPane pane, std::int32_t argument)
{
    if (fPaneOpener)
        fPaneOpener(pane, argument);
}

void EngineCommandTargets::openShowSheet()
{
    QWidget* window = fBrowserWindow ? fBrowserWindow() : nullptr;
    if (window == nullptr)
        return;
    // The sheet belongs to this window, so a hidden or background browser window is brought up
    // before the panel is attached to it.
    if (!window->isActiveWindow()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    auto* panel = new QFileDialog(window, QObject::tr("Open NZB Files"));
    panel->setObjectName(QStringLiteral("openNZBPanel"));
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilter(QObject::tr("NZB files (*.nzb *.NZB)"));
    // A sheet of the browser window: while it shows, "Open NZB..." is
    // disabled.
    QPointer<QFileDialog> chosen(panel);
    // The handler runs after this method has returned. It therefore holds the panel through a
    // QPointer, which turns null if the panel is deleted first, and a cancelled panel opens
    // nothing. This object has to outlive the sheet, since the handler calls back into it.
    kit::Sheets::begin(window, panel, [this, chosen](int result) {
        if (result != QDialog::Accepted || !chosen)
            return;
        std::vector<std::string> paths;
        for (const QString& file : chosen->selectedFiles())
            paths.push_back(file.toStdString());
        openChosenNZBFiles(paths);
    });
}

void EngineCommandTargets::openChosenNZBFiles(const std::vector<std::string>& paths)
{
    // Copied to a local so that the posted job captures the shell and its own copy of the paths,
    // not this object. The shell still has to exist when the job runs.
    ApplicationShell* shell = fShell;
    if (shell == nullptr || paths.empty())
        return;
    platform::MainThreadQueue::Shared().Post(
        [shell, paths] { guarded([&] { shell->openNZBFiles(paths); }, "The NZB files could not be opened"); });
}

void EngineCommandTargets::updateAutoOpen()
{
    // A shell without a watch folder is a normal case and leaves nothing to update.
    if (fShell != nullptr && fShell->watchFolder() != nullptr)
        guarded([&] { fShell->watchFolder()->Update(); }, "The watch folder could not be updated");
}

std::optional<std::int32_t> EngineCommandTargets::snippetFromClipboard()
{
    // Stays empty when the clipboard yields no snippet, so the caller can tell that from a new
    // snippet's ID.
    std::optional<std::int32_t> made;
    // Plain text, or an HTML-only clipboard flattened with its quotations.
    const std::string text = ComposerClipboard::text().toStdString();
    guarded([&] {
        if (CSnippetObject* snippet = CSnippetObjectList::SnippetWithClipboard(text))
            made = snippet->GetID();
    });
    return made;
}

void EngineCommandTargets::closeAll()
{
    // The state is saved before the first window closes, while the browser and its lists are still
    // there to be read.
    guarded([&] { fHooks.saveBrowserState(); });
    if (fBrowser != nullptr)
        guarded([&] { fBrowser->perform("saveBrowserState", kit::Sender::none()); });
    // Every window closes in order, the browser window last; closing the
    // last window ends the program.
    QWidget* browser = fBrowserWindow ? fBrowserWindow() : nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // The window type is compared for equality, so dialogs, sheets, popups and tool windows,
        // which have types of their own, are passed over. The browser is skipped here because it
        // is closed after the loop.
        if (window == browser || !window->isVisible() || window->windowType() != Qt::Window)
            continue;
        // A preferences window with changes asks before it closes; the
        // rest stay open until it has been answered.
        if (window->objectName() == QLatin1String("Preferences") && fHooks.preferencesHaveUnsavedChanges()) {
            // Raised first so that its question is not hidden behind other windows. Returning also
            // skips the browser window below, so the program keeps running; windows earlier in the
            // list have already been closed.
            window->raise();
            window->activateWindow();
            window->close();
            return;
        }
        window->close();
    }
    if (browser != nullptr && browser->isVisible())
        browser->close();
}

bool EngineCommandTargets::hasUsableNewsAccount() { return ApplicationShell::HasUsableNewsAccount(); }

void EngineCommandTargets::lookupNewsServer()
{
    if (fShell != nullptr)
        fShell->LookupNewsServer();
}

void EngineCommandTargets::showLogOfShownSet()
{
    // With no set shown the command does nothing. A set whose log window is already open gets that
    // window raised, not a second one.
    if (CMessageSet* set = fDisplayedSet ? fDisplayedSet() : nullptr)
        guarded([&] { ShowSetLogWindow(*set); }, "The log window could not be shown");
}

void EngineCommandTargets::post(const std::string& notification)
{
    // An installed poster replaces the notification centre; the notification is not delivered
    // twice.
    if (fPoster) {
        fPoster(notification);
        return;
    }
    platform::NotificationCenter::Default().Post(notification, this);
}

}  // namespace varn::ui
