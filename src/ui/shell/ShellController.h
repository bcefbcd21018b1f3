// The windows' side of the application object: implements the engine
// controller's hooks (the browser window, alerts, the quit question), and
// shows numbered alerts through kit::Alert.
#pragma once

#include "app/engine/ControllerHooks.h"
#include "foundation/AlertManager.h"
#include "ui/display/ReaderApplication.h"
#include "ui/kit/Services.h"

#include <QObject>
#include <QPointer>
#include <QSize>

class QMenu;

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace varn {
class ControllerHeaderRedraws;
class StoredArticleServices;
}

namespace varn::ui {

namespace kit {
class WindowController;
}
class ActionRouter;
class BrowserMenuState;
class ListsMenuState;
class ComposerWindows;
class EngineCommandTargets;
class EngineDynamicMenuSource;
class EngineMenuFacts;
class MailSendReports;
class ShellWindows;
class PlatformUserDefaults;
class UserDefaults;
class ShellCommands;
namespace browser {
class BrowserCommandSuite;
class BrowserController;
class UpdateModel;
}  // namespace browser
namespace setpane {
class BrowserSetPane;
}
namespace groups {
class EngineGroupsWorld;
class GroupWindowController;
class GroupsListPane;
}  // namespace groups
class HeaderViewController;
class BrowserArticleList;
class BrowserReaderWiring;
class ProgramArticleWindows;

// Numbered alerts: texts from the "Alerts" table, a sheet on the browser
// window when sheets are allowed and that window is visible, not
// minimised and key, else application-modal.  Styles as the engine gives
// them: 0 plain (informational), 1 caution (warning), 2 stop (critical);
// any other value is a warning.
class ShellAlertPresenter final : public AlertPresenter {
public:
    // browserWindow answers the browser window (null before it exists).
    explicit ShellAlertPresenter(std::function<kit::WindowController*()> browserWindow);

    bool DisplayAlertWithCancel(std::int16_t alert, std::int16_t buttonText) override;
    void DisplayAlert(std::int16_t alert, std::int16_t buttonText, std::int16_t style, bool useSheet) override;

    // The alert as shown: message, explanation (empty for numbers outside
    // the tables), style and the one button.
    static kit::AlertRequest RequestFor(std::int16_t alert, std::int16_t buttonText, std::int16_t style);
    // Whether an alert allowed as a sheet is shown as one now.
    bool ShowsAsSheet() const;

private:
    std::function<kit::WindowController*()> fBrowserWindow;
};

// Stores the list font, the article font and the three quote colours
// when the profile has none, so the lists, the reader and the Fonts &
// Colors pane start from the same values.
void FillMissingFontsAndColors(UserDefaults& defaults);

class ShellController : public ControllerHooks, public ReaderApplication {
public:
    // The browser window as built, before a first launch enlarges it.
    static constexpr QSize kBrowserBaseSize{640, 420};
    static constexpr QSize kFirstLaunchGrowth{400, 200};
    static constexpr const char* kBrowserAutosaveName = "VarnholtBrowserWindow";

    ShellController();
    ~ShellController() override;
    ShellController(const ShellController&) = delete;
    ShellController& operator=(const ShellController&) = delete;

    // Asked for when the user closed the last window (the program quits).
    void setQuitRequest(std::function<void()> request);

    kit::WindowController* browserWindow() const;
    // The browser window's controller and its set pane (null before the
    // window is loaded).
    browser::BrowserController* browserController() const { return fBrowserController.get(); }
    setpane::BrowserSetPane* setPane() const { return fSetPane.get(); }
    // The window's article list (null before the window is loaded).
    BrowserArticleList* articleList() const { return fArticleList.get(); }

    // The last responder (the main menu's commands and validation), the
    // router of every window's menus and the receivers the commands reach.
    ShellCommands& commands() { return *fCommands; }
    ActionRouter& actionRouter() { return *fRouter; }
    EngineCommandTargets& commandTargets() { return *fCommandTargets; }
    // The window openers (errors, about, feedback, search...).
    ShellWindows& windows() { return *fWindows; }
    // The composer windows (new posts, replies, drafts opened from lists).
    ComposerWindows& composers() { return *fComposers; }

    // ---- ControllerHooks ----
    AlertPresenter* alertPresenter() override { return &fAlerts; }
    void loadBrowserWindow() override;
    void showBrowserWindow() override;
    bool browserWindowVisible() override;
    void showErrorsWindow() override;
    void launchFinished() override;
    void askStopBeforeQuit(std::function<void(bool stop)> reply) override;
    void saveBrowserState() override;
    void closeAllWindows() override;
    void showActivityWindow() override;
    bool activityWindowVisible() override;
    // Whether one of the program's windows has the focus (any thread).
    bool applicationActive() override { return fActive.load(); }
    // The preferences window: opened at the Servers pane (the first run),
    // and settled before a quit.
    void showPreferencesWindow() override;
    bool preferencesHaveUnsavedChanges() override;
    void closePreferencesWindowThenQuit(std::function<void(bool quit)> reply) override;

    void initFontsAndColors() override;
    ComposerController* composerController() override;
    // The thread tree window redraws the entry's node.
    void refreshThreadTreeEntry(CThreadTreeEntry* entry) override;
    // Article windows (a clicked notification, the article list).
    bool selectWindowForArticle(HeaderStoredArticle* article) override;
    void openArticleWindow(HeaderStoredArticle* article) override;
    ProgramArticleWindows& articleWindows() { return *fArticleWindows; }

    // ---- ReaderApplication: the readers' two context menus of the page
    // and the composer of mailto: links ----
    const std::vector<MainMenuItem>& attachmentContextualMenu() const override;
    const std::vector<MainMenuItem>& articleViewContextualMenu() const override;
    void composeMailTo(const QUrl& url) override;

    // The browser window's reader and thread tree window (null before the
    // window is loaded).
    BrowserReaderWiring* readerWiring() const { return fReaderWiring.get(); }

    // The newsgroup list's own window (with "GroupsSeparateWindow" on):
    // made on first use, shown and made the key window.  getGroupController
    // answers it, null before it is made or once it is gone.
    void showGroupsWindow();
    groups::GroupWindowController* getGroupController() const;

private:
    void lastWindowClosed();
    // Deletes the open article windows.
    void deleteArticleWindows();

    ShellAlertPresenter fAlerts;
    // The flag menu of the browser's and the article windows' toolbars.
    std::unique_ptr<QMenu> fFlagMenu;
    // The context menus of the article list and of the files list (also
    // the toolbar's action pop-up in text and files mode).
    std::unique_ptr<QMenu> fArticleListMenu;
    std::unique_ptr<QMenu> fFilesListMenu;
    // The model side of the browser's worker records, then the browser.
    std::unique_ptr<browser::UpdateModel> fUpdateModel;
    std::unique_ptr<browser::BrowserController> fBrowserController;
    // The files pane, host of the lists in the window's list pane.
    QPointer<HeaderViewController> fFilesPane;
    // The article list the files pane shows in text mode.
    std::unique_ptr<BrowserArticleList> fArticleList;
    // The reader in the article pane, driven by the article list.
    std::unique_ptr<BrowserReaderWiring> fReaderWiring;
    // Headers' redraws reach the thread tree window through the hooks.
    std::unique_ptr<ControllerHeaderRedraws> fRedraws;
    // The article windows' side of the program.
    std::unique_ptr<ProgramArticleWindows> fArticleWindows;
    // The newsgroup view's engine side (outlives the view, which the
    // window owns) and its place in the list pane.
    std::unique_ptr<groups::EngineGroupsWorld> fGroupsWorld;
    std::unique_ptr<groups::GroupsListPane> fGroupsPane;
    QPointer<groups::GroupWindowController> fGroupsWindow;
    // The set pane in the browser window; goes before the window.
    std::unique_ptr<setpane::BrowserSetPane> fSetPane;
    // The browser's toolbar and commands (downloads, headers, marking...).
    std::unique_ptr<browser::BrowserCommandSuite> fBrowserCommands;
    QPointer<kit::WindowController> fBrowser;
    std::function<void()> fQuitRequest;
    std::unique_ptr<QObject> fLastWindowWatch;
    // The application's state as Qt last reported it (main thread), read
    // by the notifications' sound rule from any thread.
    std::atomic<bool> fActive{false};
    bool fClosingAll = false;
    std::unique_ptr<PlatformUserDefaults> fDefaults;
    std::unique_ptr<EngineCommandTargets> fCommandTargets;
    std::unique_ptr<ShellCommands> fCommands;
    std::unique_ptr<ActionRouter> fRouter;
    std::unique_ptr<ShellWindows> fWindows;
    std::unique_ptr<ComposerWindows> fComposers;
    // Failed mail sends no SMTP sheet tells bring up the errors window.
    std::unique_ptr<MailSendReports> fMailSendReports;
    std::unique_ptr<EngineMenuFacts> fMenuFacts;
    std::unique_ptr<BrowserMenuState> fMenuState;
    // The lists' and the set pane's part of the menu state.
    std::unique_ptr<ListsMenuState> fListsMenuState;
    std::unique_ptr<EngineDynamicMenuSource> fDynamicSource;
    std::unique_ptr<StoredArticleServices> fArticleServices;
    StoredArticleServices* fPreviousArticleServices = nullptr;
    ReaderApplication* fPreviousReaderApplication = nullptr;
};

}  // namespace varn::ui
