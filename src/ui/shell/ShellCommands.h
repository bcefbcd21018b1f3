// The last responder of every window: the main menu's commands that no
// window answers reach it.  It passes them to the object that performs
// them (the browser window controller, its set pane, its header list, the
// network, a window opener or the engine), decides which items are enabled
// (menu validation) and writes the display settings the View menu flips.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Responder.h"
#include "ui/shell/ActionRouter.h"
#include "ui/shell/MenuValidation.h"

#include <functional>
#include <string>
#include <string_view>

namespace varn::ui {

// What the commands reach.  The program's implementation wraps the browser
// window and the engine; tests record what they are given.
class ShellCommandTargets {
public:
    virtual ~ShellCommandTargets();

    // The browser window controller, its set pane and its header list
    // (null when not loaded).
    virtual kit::Responder* browser() = 0;
    virtual kit::Responder* setPane() = 0;
    virtual kit::Responder* headerList() = 0;
    // Creates the browser window when missing and shows it at the front.
    virtual void loadBrowser() = 0;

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

    // Window openers.
    enum class Window { Preferences, Errors, Activity, About, Feedback, Support, Snippets, DownloadsFolder };
    // bringToFront false: only when not already visible.
    virtual void showWindow(Window window, bool bringToFront) = 0;

    // Notifications the article views observe ("WrapTextChanged",
    // "ShownHeadersChanged").
    virtual void post(const std::string& notification) = 0;
};

class ShellCommands : public kit::Responder, public MenuValidating {
public:
    using ErrorReporter = std::function<void(const std::string& text, const char* source)>;

    ShellCommands(ShellCommandTargets& targets, UserDefaults& defaults);

    // The router whose chain gives the composer and article focus.
    void setRouter(const ActionRouter* router) { fRouter = router; }
    // The browser's window, for the focus tests (null: none).
    void setBrowserWindow(std::function<QWidget*()> window) { fBrowserWindow = std::move(window); }
    // Where programming errors (a menu tag outside its table) are reported.
    void setErrorReporter(ErrorReporter reporter) { fReportError = std::move(reporter); }

    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    bool validateMenuItem(const std::string& selector, const kit::Sender& item) override;
    MenuValidation validateMenuEntry(std::string_view selector, int tag) override;

    // The state with the key window's focus filled in.
    MenuState currentState();

private:
    bool passTo(kit::Responder* target, std::string_view selector, const kit::Sender& sender);
    void setHeadersShown(int value);
    void flipBool(const char* key);

    ShellCommandTargets& fTargets;
    UserDefaults& fDefaults;
    const ActionRouter* fRouter = nullptr;
    std::function<QWidget*()> fBrowserWindow;
    ErrorReporter fReportError;
};

}  // namespace varn::ui
