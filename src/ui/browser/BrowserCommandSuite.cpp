/*
 * Ties a browser window to its commands, toolbar and file-type menus, and owns these parts. An
 * action goes to BrowserCommands first and then, as next responder, to Host, which calls the
 * window controller's own mode and view actions. Host also answers the commands' questions about
 * the window and passes state recording to the current BrowserState. The toolbar belongs to the
 * window as a Qt child but refers to members of this object, so the destructor detaches and
 * deletes it first. Work put off to the event loop uses the toolbar as its context and is dropped
 * once the toolbar is gone.
 */
#include "ui/browser/BrowserCommandSuite.h"

#include "ui/browser/BrowserController.h"
#include "ui/browser/BrowserState.h"
#include "ui/browser/EngineCommandWorld.h"
#include "network/DownloadJobEngine.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/Services.h"
#include "ui/kit/WindowController.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/FiletypeWindowController.h"
#include "ui/base/Guarded.h"
#include "ui/base/ToolbarMenuSources.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QTimer>
#include <any>
#include <cstdint>

#include <functional>
#include <map>
#include <string>

namespace varn::ui::browser {

// The window controller as the commands' host, and the responder for its
// own mode and view actions.
class BrowserCommandSuite::Host final : public CommandHost, public kit::Responder {
public:
    Host(BrowserController& controller, BrowserCommandSuite& suite) : fController(controller), fSuite(suite) {}
    ~Host() override;

    ListController* visibleList() override { return fController.visibleListController(); }
    ArticleListController* articleList() override { return fController.lists().articles; }
    FilesListController* filesList() override { return fController.lists().files; }
    BrowserModel& browserModel() override { return fController.browserModel(); }
    int mode() override { return fController.mode(); }
    int viewIndex() override { return fController.viewIndex(); }
    QWidget* window() override { return fController.window(); }
    bool windowIsKey() override
    {
        kit::WindowController* window = fController.window();
        return window != nullptr && window->isVisible() && window->isKeyWindow();
    }
    void updateToolbarStatus() override
    {
        // The host exists before the toolbar does, and the window may delete the toolbar early, so
        // it can be null here.
        if (fSuite.fToolbar != nullptr)
            fSuite.fToolbar->updateToolbarStatus();
    }
    void dataDeleted() override { fController.dataDeleted(); }
    void dataChanged(bool resort, bool commit) override { fController.dataChanged(resort, commit); }
    // Returns false when there is no BrowserState, so the caller learns that nothing was recorded
    // and there is nothing to restore.
    bool recordState(int action) override
    {
        BrowserState* state = BrowserState::getBrowserState();
        return state != nullptr && state->recordState(action, true);
    }
    void restoreState() override
    {
        if (BrowserState* state = BrowserState::getBrowserState())
            state->restoreState(true);
    }
    void ignoreState() override
    {
        if (BrowserState* state = BrowserState::getBrowserState())
            state->ignoreState();
    }
    void setNextHeaderIndex(std::int32_t index) override
    {
        if (BrowserState* state = BrowserState::getBrowserState())
            state->setNextHeaderIndex(index);
    }

    bool respondsTo(const std::string& selector) const override { return action(selector) != nullptr; }
    bool perform(const std::string& selector, const kit::Sender& sender) override
    {
        const Action* run = action(selector);
        if (run == nullptr)
            return false;
        // The result says that the selector was known here, not that the action succeeded.
        guarded([&] { (*run)(fController, sender); }, "Switching the browser's view failed");
        return true;
    }

private:
    using Action = std::function<void(BrowserController&, const kit::Sender&)>;
    // Looks up the controller method behind a selector, or null for one that belongs elsewhere.
    // The map is built once and never changed, so the returned pointer stays valid. The two
    // lambdas adapt methods that take a number by passing them the sender's tag.
    static const Action* action(const std::string& selector)
    {
        static const std::map<std::string, Action, std::less<>> actions{
            {"viewChanged:", &BrowserController::viewChanged},
            {"modeChanged:", &BrowserController::modeChanged},
            {"viewFiles:", &BrowserController::viewFiles},
            {"viewCollections:", &BrowserController::viewCollections},
            {"viewImages:", &BrowserController::viewImages},
            {"viewInTextMode:", &BrowserController::viewInTextMode},
            {"viewInFileMode:", &BrowserController::viewInFileMode},
            {"toggleSidebar:", &BrowserController::toggleSidebar},
            {"groupAsCollection:", &BrowserController::groupAsCollection},
            {"updateViewControlForView:",
             [](BrowserController& c, const kit::Sender& s) { c.updateViewControlForView(s.tag()); }},
            {"updateModeControlForMode:",
             [](BrowserController& c, const kit::Sender& s) { c.updateModeControlForMode(s.tag()); }},
        };
        const auto found = actions.find(selector);
        return found != actions.end() ? &found->second : nullptr;
    }

    BrowserController& fController;
    BrowserCommandSuite& fSuite;
};

BrowserCommandSuite::Host::~Host() = default;

// Each null argument is replaced by an engine or platform object that the suite owns; a given one
// is only borrowed and must outlive the suite. The raw pointers name whichever is in use, so the
// rest of the code need not tell them apart. Host receives the suite half built, which works
// because its constructor only stores the reference.
BrowserCommandSuite::BrowserCommandSuite(BrowserController& controller, UserDefaults* defaults,
                                         ToolbarMenuSources* sources, CommandWorld* world, BrowserToolbarMenus menus)
    : fOwnDefaults(defaults == nullptr ? std::make_unique<PlatformUserDefaults>() : nullptr),
      fOwnSources(sources == nullptr ? std::make_unique<EngineToolbarMenuSources>() : nullptr),
      fOwnWorld(world == nullptr ? std::make_unique<EngineCommandWorld>() : nullptr),
      fDefaults(defaults != nullptr ? defaults : fOwnDefaults.get()),
      fSources(sources != nullptr ? sources : fOwnSources.get()),
      fWorld(world != nullptr ? world : fOwnWorld.get()),
      fController(controller),
      fHost(std::make_unique<Host>(controller, *this)),
      fCommands(std::make_unique<BrowserCommands>(*fHost, *fWorld, *fDefaults)),
      fFiletypes(*fDefaults)
{
    // The window controller's own actions follow the commands.
    fCommands->setNextResponder(fHost.get());
    fCommands->setFiletypeSheetOpener([this] { openFiletypeSheet(); });
    // A typed suffix is checked against the file kinds the world knows. When the type is refused,
    // the handler set below shows the message as a sheet on the browser window.
    fCommands->setFiletypeAdder([this](const std::string& suffix) {
        fFiletypes.addOtherFiletype(suffix, [this](const std::string& dotted) {
            return fWorld->fileKindForSuffix(dotted).has_value();
        });
    });
    fFiletypes.setRefusalHandler([this](const std::string& message) {
        kit::AlertRequest request;
        request.message = message;
        request.style = kit::AlertStyle::kWarning;
        kit::Services::alerts().beginSheet(fController.window(), request, nullptr);
    });
    kit::WindowController* window = controller.window();
    fToolbar = new BrowserToolbar(*fCommands, *fSources, *fDefaults, std::move(menus), window);
    if (window != nullptr)
        window->addToolBar(Qt::TopToolBarArea, fToolbar);
    fToolbar->loadConfiguration();
    controller.setToolbarFollowers(
        [this](int mode) {
            if (fToolbar != nullptr)
                fToolbar->updateViewControlForMode(mode);
        },
        [this](int mode) {
            if (fToolbar != nullptr)
                fToolbar->updateActionMenuForMode(mode);
        });
    // The followers hear only of later mode changes, so the current mode has to be applied once by
    // hand.
    fToolbar->updateViewControlForMode(controller.mode());
    fToolbar->updateActionMenuForMode(controller.mode());
    // A download the engine did not start for want of a folder: asked for
    // from the event loop, outside the engine's own work.
    fObservers.add(kDownloadFolderNeededNotification, nullptr, [this](const platform::Notification& note) {
        const auto found = note.userInfo.find("setID");
        // The pointer form of any_cast gives null for a value of another type instead of throwing,
        // so a note with a missing or mistyped set ID is ignored.
        const std::int32_t* setID =
            found != note.userInfo.end() ? std::any_cast<std::int32_t>(&found->second) : nullptr;
        if (setID == nullptr || fToolbar == nullptr)
            return;
        // The ID is copied because the notification is gone when the timer fires. With the toolbar
        // as context, the call is cancelled if the toolbar is deleted first, and so never reaches
        // a destroyed suite.
        QTimer::singleShot(0, fToolbar.data(), [this, id = *setID] {
            guarded([&] { fCommands->downloadFolderNeeded(id); });
        });
    });
}

BrowserCommandSuite::~BrowserCommandSuite()
{
    // The followers capture this object and must go before it does. The toolbar is deleted here,
    // while the commands, sources and defaults it refers to still exist; if the window has already
    // deleted it, the pointer is null and the delete does nothing.
    fController.setToolbarFollowers({}, {});
    delete fToolbar.data();
}

void BrowserCommandSuite::setSetPane(std::unique_ptr<SetPaneCommands> pane)
{
    // The commands let go of the old pane before it is destroyed by the assignment, so they never
    // hold a pointer to a dead one.
    fCommands->setSetPane(nullptr);
    fSetPane = std::move(pane);
    fCommands->setSetPane(fSetPane.get());
}

// Puts the file-type menu into the menu bar's Download menu, just before its "downloadOtherType:"
// entry. If that entry is missing, before stays null and the menu is added at the end.
void BrowserCommandSuite::installFiletypeMenu(QMenuBar* bar, ActionRouter& router)
{
    if (bar == nullptr)
        return;
    QMenu* download = nullptr;
    // Menu titles may carry a mnemonic mark, so "&Download" has to match "Download" as well.
    for (QAction* action : bar->actions())
        if (action->menu() != nullptr && action->text().remove(QLatin1Char('&')) == QLatin1String("Download"))
            download = action->menu();
    if (download == nullptr)
        return;
    QAction* before = nullptr;
    for (QAction* action : download->actions())
        if (ActionRouter::selectorOf(action) == "downloadOtherType:")
            before = action;
    addFiletypeMenu(download, before, QStringLiteral("downloadFileTypeMenu"), router);
}

void BrowserCommandSuite::installFiletypeMenu(QMenu* host, const QString& name, ActionRouter& router)
{
    if (host == nullptr)
        return;
    // Below the last of the host's download commands.
    QAction* before = nullptr;
    const QList<QAction*> actions = host->actions();
    // A later match replaces an earlier one. For "downloadSelected:", "downloadSelectedAgain:" and
    // a third entry, before is first the second entry and then the third, so the menu lands
    // between these two. When the last match ends the host menu, before is null and the menu is
    // appended.
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const std::string selector = ActionRouter::selectorOf(actions[i]);
        if (selector == "downloadSelected:" || selector == "downloadSelectedAgain:")
            before = i + 1 < actions.size() ? actions[i + 1] : nullptr;
    }
    addFiletypeMenu(host, before, name, router);
}

void BrowserCommandSuite::addFiletypeMenu(QMenu* host, QAction* before, const QString& name, ActionRouter& router)
{
    auto* types = new QMenu(QStringLiteral("Download Type"), host);
    types->setObjectName(name);
    // The two entries every file-type menu keeps at its end.
    types->addSeparator();
    ActionRouter::setAction(types->addAction(QStringLiteral("Other Type...")), "downloadOtherType:");
    host->insertMenu(before, types);
    // The menu is attached to the router with its fixed entries in place; fFiletypes then takes it
    // on and the update fills in the file types.
    router.attachMenu(types);
    fFiletypes.addMenu(types);
    fFiletypes.updateFiletypeMenu();
}

void BrowserCommandSuite::openFiletypeSheet()
{
    // Only one sheet may be open at a time. The flag is cleared whichever way the sheet ends, so a
    // cancelled sheet does not block the next.
    if (fSheetOpen)
        return;
    fSheetOpen = true;
    auto* sheet = new FiletypeWindowController(fController.window(), fController.displayedSetIsNZB());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet deletes itself on closing, so the callback must find out whether it still exists
    // before reading the suffix.
    QPointer<FiletypeWindowController> guard = sheet;
    sheet->beginSheet([this, guard](int code) {
        fSheetOpen = false;
        if (code != 1 || guard == nullptr)
            return;
        // Copied out now, because the sheet will be gone when the queued call runs.
        const std::string suffix = guard->suffixString().toStdString();
        // Downloaded from the main loop, after the sheet has gone.
        QMetaObject::invokeMethod(
            fToolbar, [this, suffix] { guarded([&] { fCommands->downloadOtherFiletype(suffix); }); },
            Qt::QueuedConnection);
    });
}

}  // namespace varn::ui::browser
