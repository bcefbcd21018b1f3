// The last responder of every window: the main menu's commands that no
// window answers reach it.  It passes them to the object that performs
// them (the browser window controller, its set pane, its header list, the
// network, a window opener or the engine), decides which items are enabled
// (menu validation) and writes the display settings the View menu flips.
#pragma once

#include "sets/CGroupList.h"
#include "ui/base/ActionRouter.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Responder.h"
#include "ui/shell/MenuValidation.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varn::ui {

// What the commands reach.  The program's implementation wraps the browser
// window and the engine; tests record what they are given.
class ShellCommandTargets {
public:
    virtual ~ShellCommandTargets();

    // The browser window controller, its set pane and its header list
    // (null when not loaded), and the view of the separate newsgroups
    // window (null when there is none).
    virtual kit::Responder* browser() = 0;
    virtual kit::Responder* setPane() = 0;
    virtual kit::Responder* headerList() = 0;
    virtual kit::Responder* groupsWindow() = 0;
    // Creates the browser window when missing and shows it at the front.
    virtual void loadBrowser() = 0;
    // The set pane selects the set list's default set (the one the browser
    // showed last, else the first).
    virtual void selectDefaultSet() = 0;

    // The state menu validation reads (the focus fields are filled by the
    // commands from the responder chain).
    virtual MenuState menuState() = 0;

    // Engine commands.
    virtual void newPost() = 0;
    virtual void postQueuedArticles() = 0;
    virtual void pauseAll() = 0;
    virtual void resumeAll() = 0;
    virtual void stopAll() = 0;
    virtual void scheduleAllNow() = 0;
    virtual void checkForNewVersion() = 0;
    // The download folder is about to be used (a removable disk is asked
    // for), and the dock badge is refreshed at once.
    virtual void willAccessDownloadFolder() = 0;
    virtual void refreshDockBadge() = 0;

    // Window openers.
    enum class Window { Preferences, Errors, Activity, About, Feedback, Support, Snippets, DownloadsFolder };
    // bringToFront false: only when not already visible.
    virtual void showWindow(Window window, bool bringToFront) = 0;
    // A pane of the preferences window (which is open): the snippets (the
    // argument: a snippet to select for editing, 0 for none), the
    // identities (the argument: 1 to add one) or the servers.
    enum class PreferencesPane { Snippets, Identities, Servers };
    virtual void showPreferencesPane(PreferencesPane pane, std::int32_t argument) = 0;

    // The open panel for NZB files, a sheet on the browser window.
    virtual void openShowSheet() = 0;
    // The watch folder re-reads its settings.
    virtual void updateAutoOpen() = 0;
    // A snippet made from the clipboard's text: its ID, none when none was
    // made.
    virtual std::optional<std::int32_t> snippetFromClipboard() = 0;
    // Whether a usable news account exists; the preset provider's server
    // is filled into a fresh account.
    virtual bool hasUsableNewsAccount() = 0;
    virtual void lookupNewsServer() = 0;
    // The log window of the set the browser shows (nothing without one).
    virtual void showLogOfShownSet() = 0;
    // The browser saves its state; then the program's windows close, up to
    // a preferences window with unsaved changes, which is asked to close.
    virtual void closeAll() = 0;

    // Notifications the article views observe ("WrapTextChanged",
    // "ShownHeadersChanged").
    virtual void post(const std::string& notification) = 0;
};

class ShellCommands : public kit::Responder, public MenuValidating, public GroupListObserver {
public:
    using ErrorReporter = std::function<void(const std::string& text, const char* source)>;
    // Runs a step after a delay (the program's main loop; tests run it at
    // once).
    using DelayedRunner = std::function<void(int milliseconds, std::function<void()> step)>;

    ShellCommands(ShellCommandTargets& targets, UserDefaults& defaults);
    // Out of line, beside the class's table of virtual functions: a
    // destructor made inline in every user's file lets the linker keep a
    // copy without the thunks the other bases' entries need.
    ~ShellCommands() override;

    // The router whose chain gives the composer and article focus.
    void setRouter(const ActionRouter* router) { fRouter = router; }
    // The browser's window, for the focus tests (null: none).
    void setBrowserWindow(std::function<QWidget*()> window) { fBrowserWindow = std::move(window); }
    // Quit asks the program to quit in its order.
    void setQuitRequest(std::function<void()> request) { fQuitRequest = std::move(request); }
    // Where programming errors (a menu tag outside its table) are reported.
    void setErrorReporter(ErrorReporter reporter) { fReportError = std::move(reporter); }
    void setDelayedRunner(DelayedRunner runner) { fRunLater = std::move(runner); }

    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    bool validateMenuItem(const std::string& selector, const kit::Sender& item) override;
    MenuValidation validateMenuEntry(std::string_view selector, int tag) override;

    // The state with the key window's focus filled in.
    MenuState currentState();

    // The composer's openers: the preferences window at the identities pane
    // (adding one when asked) or at the servers pane.
    void showAliasPrefs(bool addIdentity);
    void showServerPrefs();
    // Without a usable news account: the preset server is looked up and
    // the preferences open at the servers pane.  Failures are ignored.
    void showPrefsIfNecessary();

    // The server group lists' changes, relayed to the newsgroups view: the
    // separate window's when "GroupsSeparateWindow" is on, else the
    // browser's header list while it shows the groups, else nowhere.
    void allGroupsWillClearForAccount(CAccountObject* account) override;
    void allGroupsClearedForAccount(CAccountObject* account) override;
    void newGroupsCleared(CGroupList* list) override;

private:
    bool passTo(kit::Responder* target, std::string_view selector, const kit::Sender& sender);
    // The shown article view of the key window (the browser's when no
    // window is key); null when it shows none.
    kit::Responder* keyArticleView() const;
    void setHeadersShown(int value);
    void flipBool(const char* key);
    void relayGroups(std::string_view separateWindow, std::string_view headerList, void* object);

    ShellCommandTargets& fTargets;
    UserDefaults& fDefaults;
    const ActionRouter* fRouter = nullptr;
    std::function<QWidget*()> fBrowserWindow;
    std::function<void()> fQuitRequest;
    ErrorReporter fReportError;
    DelayedRunner fRunLater;
};

}  // namespace varn::ui
