// The program's window openers behind the menu commands: the errors
// window, the about box, feedback and support forms, the downloads folder,
// the activity window, the separate search window, and small stand-in
// windows for the windows other parts of the program bring (preferences,
// snippets) until they are there.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/shell/EngineErrorLog.h"
#include "ui/shell/FeedbackWindowController.h"
#include "ui/shell/ShellCommands.h"

#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class QMainWindow;

namespace varn::ui {

class SearchWindowController;
namespace prefs {
class PrefsController;
}

class ShellWindows {
public:
    using Window = ShellCommandTargets::Window;

    // feedback: the services of the forms (not owned; null: the engine's).
    explicit ShellWindows(UserDefaults& defaults, FeedbackServices* feedback = nullptr);
    ~ShellWindows();
    ShellWindows(const ShellWindows&) = delete;
    ShellWindows& operator=(const ShellWindows&) = delete;

    // Shows the window; bringToFront false: nothing when it is visible.
    void open(Window window, bool bringToFront);
    void showPreferencesPane(ShellCommandTargets::PreferencesPane pane, std::int32_t argument);

    // The separate search window: made on first use and shown at the
    // front ("CONFIRMEDNZBFOLDER" becomes true when missing); closed when
    // the browser takes the view back.
    void showSearchWindow();
    void closeSearchWindow();
    // Makes the view the search window shows (null: a plain view); the
    // web search view unless replaced.  Tests replace it, since a web view
    // starts the browser engine.
    void setSearchViewMaker(std::function<QWidget*()> maker) { fMakeSearchView = std::move(maker); }
    // Makes a search view with the present maker (the browser window's
    // list pane shows one too); null without a maker.
    QWidget* makeSearchView() const { return fMakeSearchView ? fMakeSearchView() : nullptr; }
    SearchWindowController* searchWindow() const;

    ErrorsWindowOpener& errors() { return *fErrors; }
    // The one preferences window's controller (made on first use).
    prefs::PrefsController& preferences();
    bool hasPreferences() const { return fPrefs != nullptr; }
    // Called once with the preferences controller when it is made, so the
    // program can connect it to the windows it acts on.
    void setPreferencesMade(std::function<void(prefs::PrefsController&)> made) { fPrefsMade = std::move(made); }

private:
    // Opens the downloads folder in the file manager, or says why not.
    void openDownloadsFolder();

    UserDefaults& fDefaults;
    std::unique_ptr<EngineFeedbackServices> fOwnFeedback;
    FeedbackServices& fFeedback;
    std::unique_ptr<ErrorsWindowOpener> fErrors;
    QPointer<SearchWindowController> fSearch;
    std::function<QWidget*()> fMakeSearchView;
    std::unique_ptr<prefs::PrefsController> fPrefs;
    std::function<void(prefs::PrefsController&)> fPrefsMade;
};

}  // namespace varn::ui
