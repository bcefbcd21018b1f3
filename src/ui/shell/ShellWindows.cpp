/*
 * Routes menu commands to windows, which come from three places: shared controllers reached
 * through their own accessors, forms made anew on each call, and the preferences and search
 * windows, which this object makes on first use and keeps. The preferences controller is reached
 * through preferences() alone, so the making and its callback happen in one spot. The downloads
 * folder has no window here: it goes to the workspace, and an alert appears only when that fails.
 * The user defaults are held by reference and must outlive this object.
 */
#include "ui/shell/ShellWindows.h"

#include "app/engine/SearchURLFormatter.h"
#include "foundation/LocalizedStrings.h"
#include "ui/browser/ActivityWindowController.h"
#include "ui/shell/AboutWindowController.h"
#include "ui/shell/SearchWindowController.h"
#include "ui/kit/Services.h"
#include "ui/base/Workspace.h"
#include "ui/shell/websearch/EngineSearchBookmarks.h"
#include "ui/shell/websearch/SearchController.h"
#include "ui/prefs/PrefsController.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>

namespace varn::ui {

namespace {

void bringForward(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

// The initializers lean on the order of the fields in the class: fOwnFeedback comes before
// fFeedback, because the reference binds to the owned object when the caller passes null. Swapping
// the two fields would bind the reference through a pointer not yet set.
ShellWindows::ShellWindows(UserDefaults& defaults, FeedbackServices* feedback)
    : fDefaults(defaults),
      fOwnFeedback(feedback == nullptr ? std::make_unique<EngineFeedbackServices>() : nullptr),
      fFeedback(feedback != nullptr ? *feedback : *fOwnFeedback),
      fErrors(std::make_unique<ErrorsWindowOpener>()),
      fMakeSearchView([]() -> QWidget* {
          auto* search = new SearchController(nullptr, &EngineSearchBookmarks::program());
          // Typed text becomes an address by the program's completion rules.
          search->setAddressCompletion([](const QString& typed) {
              return QString::fromStdString(SearchURLFormatter::formatAndReturnStringWithString(typed.toStdString()));
          });
          return search;
      })
{
}

// Preferences go first, while the defaults and the other fields still exist. fSearch is a
// QPointer, so it reads null when the window has already been destroyed, and deleting null does
// nothing.
ShellWindows::~ShellWindows()
{
    fPrefs.reset();
    delete fSearch.data();
}

void ShellWindows::open(Window window, bool bringToFront)
{
    switch (window) {
    case Window::Errors:
        fErrors->show(bringToFront);
        return;
    case Window::About:
        AboutWindowController::aboutController().showCentred();
        return;
    case Window::Feedback:
    case Window::Support: {
        // A new form each time; it lets go of itself when closed.
        auto* form = new FeedbackWindowController(fFeedback);
        form->setIsFeedback(window == Window::Feedback);
        bringForward(form);
        return;
    }
    case Window::DownloadsFolder:
        openDownloadsFolder();
        return;
    case Window::Activity: {
        browser::ActivityWindowController& activity = browser::ActivityWindowController::activityController();
        // With bringToFront false a visible window is left as it is, so a background request does
        // not pull it over the user's work.
        if (bringToFront || !activity.isVisible())
            activity.showWindow();
        return;
    }
    case Window::Preferences:
        if (bringToFront || !preferences().window()->isVisible())
            preferences().showWindow();
        return;
    case Window::Snippets:
        // The snippets are kept in the preferences' Snippets pane, which
        // lists and edits them: that pane is the snippets window.
        if (bringToFront || !preferences().window()->isVisible())
            preferences().showWindow();
        preferences().showSnippets();
        return;
    }
}

void ShellWindows::openDownloadsFolder()
{
    QString folder = fDefaults.objectForKey(QStringLiteral("DownloadFolder")).toString();
    // mid(1) drops only the tilde and keeps the slash: "~/News" becomes the home path followed by
    // "/News".
    if (folder.startsWith(QLatin1Char('~')))
        folder = QDir::homePath() + folder.mid(1);
    // Every way this can fail is said: the command has nothing else to show.
    kit::AlertRequest request;
    request.style = kit::AlertStyle::kInformational;
    if (folder.isEmpty()) {
        request.message = LocalizedString("No downloads folder is chosen yet.");
        request.informative = LocalizedString("Choose one in Preferences, Folders; the first download asks for it too.");
    } else if (!QFileInfo(folder).isDir()) {
        request.message = LocalizedString("The downloads folder does not exist.");
        request.informative = folder.toStdString();
    } else if (Workspace::shared().openFolder(folder)) {
        // Success is the one branch that leaves early; the others fill in the request and fall
        // through to the alert below.
        return;
    } else {
        request.message = LocalizedString("The downloads folder could not be opened.");
        request.informative =
            LocalizedString("No file manager took the folder. The downloads are saved in:") + "\n" + folder.toStdString();
    }
    kit::Services::alerts().runModal(request);
}


prefs::PrefsController& ShellWindows::preferences()
{
    // The controller is stored before the callback runs, so a callback that calls preferences()
    // gets this same controller and does not make a second one.
    if (!fPrefs) {
        fPrefs = std::make_unique<prefs::PrefsController>(fDefaults);
        if (fPrefsMade)
            fPrefsMade(*fPrefs);
    }
    return *fPrefs;
}

void ShellWindows::showPreferencesPane(ShellCommandTargets::PreferencesPane pane, std::int32_t argument)
{
    prefs::PrefsController& shown = preferences();
    shown.showWindow();
    // The argument's meaning depends on the pane: a snippet ID for Snippets, a flag for Identities
    // where only 1 counts as true, and unused for Servers.
    switch (pane) {
    case ShellCommandTargets::PreferencesPane::Snippets: shown.selectAndEditSnippetID(argument); break;
    case ShellCommandTargets::PreferencesPane::Identities: shown.showAliases(argument == 1); break;
    case ShellCommandTargets::PreferencesPane::Servers: shown.showServers(); break;
    }
}

void ShellWindows::showSearchWindow()
{
    // The QPointer turns null when the window is destroyed, so the next call makes a new one with
    // a new view.
    if (!fSearch)
        fSearch = new SearchWindowController(fMakeSearchView ? fMakeSearchView() : nullptr);
    bringForward(fSearch);
    const QString confirmed = QStringLiteral("CONFIRMEDNZBFOLDER");
    // Written only when no value is stored, so a stored false stays false.
    if (!fDefaults.objectForKey(confirmed).isValid())
        fDefaults.setObjectForKey(confirmed, true);
}

void ShellWindows::closeSearchWindow()
{
    if (fSearch && fSearch->isVisible())
        fSearch->close();
}

SearchWindowController* ShellWindows::searchWindow() const { return fSearch.data(); }

}  // namespace varn::ui
