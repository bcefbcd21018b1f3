// The preferences window: a toolbar of thirteen panes, the news-server
// editor, the mail account sheets and the list editors.  Unsaved server
// edits are confirmed before the pane changes, the window closes or the
// program quits.  The shell makes one controller and opens the window at
// a pane through the entry points.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Responder.h"
#include "ui/kit/WindowController.h"

#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QActionGroup;
class QScrollArea;
class QStackedWidget;

namespace varn {
class BookmarksController;
}

namespace varn::ui::kit {
class Toolbar;
}

namespace varn::ui::prefs {

class AliasPrefsController;
class AppearancePrefsController;
class FolderPrefsController;
class LocationPrefsController;
class RulePrefsController;
class SearchPrefsController;
class SettingsServices;
class TransferPrefsController;
class MailTester;
class POPPrefsController;
class PrefsController;
class PrefsListEditor;
class SMTPPrefsController;
class ServerPrefsController;
class ServerPrefsEngine;
class SignaturePrefsController;
class SnippetPrefsController;

// A pane view's own size, where its layout does not give one (a QSize).
inline constexpr const char* kPrefsPaneSizeProperty = "varnholtPaneSize";

// The panes in toolbar order.
enum class PrefsPane {
    kServers, kGeneral, kDownloads, kFolders, kFontsColors, kRules, kAliases,
    kSignatures, kSnippets, kSearch, kPosting, kNZB, kPostProcessing
};
inline constexpr int kPrefsPaneCount = 13;

struct PrefsPaneInfo {
    PrefsPane pane;
    const char* identifier;   // "TOOLBAR_SERVERS"
    const char* label;        // localized key
    const char* image;        // resource image, or a theme icon name
    const char* help;         // the help page's anchor
};
const std::array<PrefsPaneInfo, kPrefsPaneCount>& prefsPanes();
// The pane of an identifier; none for an identifier outside the table.
std::optional<PrefsPane> prefsPaneForIdentifier(const QString& identifier);

// The window: Escape works as the close button, and closing asks the
// controller first.
class PrefsWindow : public kit::WindowController {
public:
    explicit PrefsWindow(PrefsController& controller);
    ~PrefsWindow() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void windowWillClose() override;

private:
    PrefsController& fController;
};

class PrefsController : public kit::Responder {
public:
    // engine, tester, settings, bookmarks: the seams (null: the program's
    // engine, mail handler, running services and bookmark list).
    PrefsController(UserDefaults& defaults, ServerPrefsEngine* engine = nullptr, MailTester* tester = nullptr,
                    SettingsServices* settings = nullptr, BookmarksController* bookmarks = nullptr);
    ~PrefsController() override;
    PrefsController(const PrefsController&) = delete;
    PrefsController& operator=(const PrefsController&) = delete;

    // The window, made (and set up) on first use.
    PrefsWindow* window();
    bool isWindowLoaded() const { return fWindow != nullptr; }
    void showWindow();

    // Entry points of the rest of the program.
    void showServers();
    void showAliases(bool addIdentity);
    void showSnippets();
    void selectAndEditSnippetID(int snippet);
    void selectAndEditRuleID(int rule, bool isNewRule);
    void chooseDownloadFolder();
    // Shows the Folders pane, which holds the download-location rules,
    // and opens the rule's sheet.
    void selectAndEditLocationID(int location);
    // Whether quitting must wait: the Servers pane shows unsaved edits.
    bool needsSaving() const;
    // Settles those edits while the program quits; reply(true) lets the
    // quit go on, reply(false) stops it.  May answer later (a sheet).
    void askCloseAndQuitClose(std::function<void(bool quit)> reply);
    void notifyFromCarbon(const std::string& name);

    // A toolbar click (pane) or, without one, the pane stored last.
    void setPrefView(std::optional<PrefsPane> clicked);
    void setPrefViewNoConfirm(std::optional<PrefsPane> clicked);
    // Shows a pane without any confirmation and without storing it.
    void loadViewForIdentifier(const QString& identifier);
    // The pane the window shows (none before it loads).
    std::optional<PrefsPane> currentPane() const { return fCurrent; }
    QString selectedToolbarIdentifier() const;
    // The window asks to close; true allows it.
    bool windowShouldClose();
    void windowWillClose();

    // The mail sheets (the Mail pane and the Servers pane open them).
    void configureSMTP();
    void configurePOP();
    void showHelp(const char* anchor);

    ServerPrefsController& servers() { return *fServers; }
    SMTPPrefsController& smtp() { return *fSMTP; }
    POPPrefsController& pop() { return *fPOP; }
    AliasPrefsController& aliases() { return *fAliases; }
    FolderPrefsController& folders() { return *fFolders; }
    SearchPrefsController& search() { return *fSearch; }
    TransferPrefsController& transfer() { return *fTransfer; }
    AppearancePrefsController& appearance() { return *fAppearance; }
    LocationPrefsController& locations() { return *fLocations; }
    RulePrefsController& rules() { return *fRules; }
    SnippetPrefsController& snippets() { return *fSnippets; }
    SignaturePrefsController& signatures() { return *fSignatures; }
    kit::Toolbar* toolbar() const { return fToolbar; }
    QWidget* paneView(PrefsPane pane) const;

    // Later panes plug in their views and editors (before the window
    // loads for the views).
    void setPaneView(PrefsPane pane, QWidget* view);
    void setEditor(PrefsPane pane, PrefsListEditor* editor);
    // The download-folder chooser of the Folders pane.
    void setDownloadFolderChooser(std::function<void()> choose) { fChooseDownloadFolder = std::move(choose); }

    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;

private:
    void awakeFromNib();
    void swapView(PrefsPane pane);
    void selectToolbarPane(PrefsPane pane);
    void setTitle(PrefsPane pane);
    PrefsListEditor* editor(PrefsPane pane) const;
    std::optional<PrefsPane> storedPane() const;
    bool confirmSaveServer() const;
    void saveListEditors();
    // Closes the window without asking again.
    void closeSettled();

    UserDefaults& fDefaults;
    std::unique_ptr<ServerPrefsEngine> fOwnEngine;
    std::unique_ptr<MailTester> fOwnTester;
    ServerPrefsEngine& fEngine;
    MailTester& fTester;
    std::unique_ptr<ServerPrefsController> fServers;
    std::unique_ptr<SMTPPrefsController> fSMTP;
    std::unique_ptr<POPPrefsController> fPOP;
    std::unique_ptr<AliasPrefsController> fAliases;
    std::unique_ptr<FolderPrefsController> fFolders;
    std::unique_ptr<SearchPrefsController> fSearch;
    std::unique_ptr<TransferPrefsController> fTransfer;
    std::unique_ptr<AppearancePrefsController> fAppearance;
    std::unique_ptr<LocationPrefsController> fLocations;
    std::unique_ptr<RulePrefsController> fRules;
    std::unique_ptr<SnippetPrefsController> fSnippets;
    std::unique_ptr<SignaturePrefsController> fSignatures;
    std::array<PrefsListEditor*, kPrefsPaneCount> fEditors{};
    std::array<QPointer<QWidget>, kPrefsPaneCount> fViews;
    // The scroll area around each view in the window.
    std::array<QPointer<QScrollArea>, kPrefsPaneCount> fHosts;
    QPointer<PrefsWindow> fWindow;
    kit::Toolbar* fToolbar = nullptr;
    QActionGroup* fToolbarGroup = nullptr;
    QStackedWidget* fStack = nullptr;
    std::optional<PrefsPane> fCurrent;
    bool fLoading = false;
    bool fCloseSettled = false;
    bool fAskingClose = false;
    bool fCloseNow = false;
    std::function<void()> fChooseDownloadFolder;
};

}  // namespace varn::ui::prefs
