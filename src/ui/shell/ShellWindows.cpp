#include "ui/shell/ShellWindows.h"

#include "app/engine/SearchURLFormatter.h"
#include "foundation/LocalizedStrings.h"
#include "ui/browser/ActivityWindowController.h"
#include "ui/shell/AboutWindowController.h"
#include "ui/shell/SearchWindowController.h"
#include "ui/shell/Workspace.h"
#include "ui/shell/websearch/EngineSearchBookmarks.h"
#include "ui/shell/websearch/SearchController.h"
#include "ui/prefs/PrefsController.h"

#include <QLabel>
#include <QMainWindow>

namespace varn::ui {

namespace {

struct StandInText {
    const char* objectName;
    const char* title;
};

// The windows that stand in for those other parts of the program bring.
std::optional<StandInText> standInText(ShellWindows::Window window)
{
    using Window = ShellWindows::Window;
    switch (window) {
    case Window::Preferences: return StandInText{"Preferences", "Preferences"};
    case Window::Snippets: return StandInText{"Snippets", "Snippets"};
    default: return std::nullopt;
    }
}

void bringForward(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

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

ShellWindows::~ShellWindows()
{
    fPrefs.reset();
    delete fSearch.data();
    for (QPointer<QMainWindow>& window : fStandIns)
        delete window.data();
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
    case Window::DownloadsFolder: {
        const QVariant folder = fDefaults.objectForKey(QStringLiteral("DownloadFolder"));
        if (folder.isValid() && !folder.toString().isEmpty())
            Workspace::shared().openFolder(folder.toString());
        return;
    }
    case Window::Activity: {
        browser::ActivityWindowController& activity = browser::ActivityWindowController::activityController();
        if (bringToFront || !activity.isVisible())
            activity.showWindow();
        return;
    }
    case Window::Preferences:
        if (bringToFront || !preferences().window()->isVisible())
            preferences().showWindow();
        return;
    case Window::Snippets:
        showStandIn(window, bringToFront);
        return;
    }
}

void ShellWindows::showStandIn(Window window, bool bringToFront)
{
    const std::optional<StandInText> text = standInText(window);
    if (!text)
        return;
    QPointer<QMainWindow>& standIn = fStandIns[static_cast<std::size_t>(window)];
    if (!standIn) {
        standIn = new QMainWindow;
        standIn->setAttribute(Qt::WA_DeleteOnClose);
        standIn->setObjectName(QString::fromLatin1(text->objectName));
        standIn->setWindowTitle(QString::fromStdString(LocalizedString(text->title)));
        auto* label = new QLabel(QString::fromStdString(LocalizedString("This window is not available yet.")));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setMargin(24);
        standIn->setCentralWidget(label);
        standIn->resize(420, 160);
    } else if (!bringToFront && standIn->isVisible()) {
        return;
    }
    bringForward(standIn);
}

QMainWindow* ShellWindows::standIn(Window window) const { return fStandIns[static_cast<std::size_t>(window)].data(); }

prefs::PrefsController& ShellWindows::preferences()
{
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
    switch (pane) {
    case ShellCommandTargets::PreferencesPane::Snippets: shown.selectAndEditSnippetID(argument); break;
    case ShellCommandTargets::PreferencesPane::Identities: shown.showAliases(argument == 1); break;
    case ShellCommandTargets::PreferencesPane::Servers: shown.showServers(); break;
    }
}

void ShellWindows::showSearchWindow()
{
    if (!fSearch)
        fSearch = new SearchWindowController(fMakeSearchView ? fMakeSearchView() : nullptr);
    bringForward(fSearch);
    const QString confirmed = QStringLiteral("CONFIRMEDNZBFOLDER");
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
