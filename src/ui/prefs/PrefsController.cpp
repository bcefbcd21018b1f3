/*
 * Runs the preferences window: a toolbar with one button per pane above a stack of scrolling
 * panes, most of them supplied by controllers made in the constructor. The window is built on
 * first use, and the pane shown then is the one whose identifier is stored in the user defaults. A
 * toolbar click arrives through perform and setPrefView, which settle unsaved edits before
 * swapView exchanges the panes and resizes the window. Closing and quitting go through similar
 * questions about the edited server. fCurrent, the pane now shown, steers these paths, and the
 * PrefsPane value indexes the tables of views, hosts and editors.
 */
#include "ui/prefs/PrefsController.h"

#include "foundation/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramResources.h"
#include "rules/CFilterObject.h"
#include "ui/base/Guarded.h"
#include "ui/base/Workspace.h"
#include "ui/kit/Services.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/Toolbar.h"
#include "ui/prefs/AliasPrefsController.h"
#include "ui/prefs/AppearancePrefsController.h"
#include "ui/prefs/FolderPrefsController.h"
#include "ui/prefs/ListEditorParts.h"
#include "ui/prefs/LocationPrefsController.h"
#include "ui/prefs/MailAccountSheets.h"
#include "ui/prefs/PrefsSeams.h"
#include "ui/prefs/RulePrefsController.h"
#include "ui/prefs/SearchPrefsController.h"
#include "ui/prefs/ServerPrefsController.h"
#include "ui/prefs/SettingsServices.h"
#include "ui/prefs/TextListEditor.h"
#include "ui/prefs/TransferPrefsController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>

#include <algorithm>

namespace varn::ui::prefs {

namespace {

// Holds the pane's toolbar identifier, such as TOOLBAR_RULES, not its number;
// prefsPaneForIdentifier turns it back into a pane.
const QString kSelectedPrefViewKey = QStringLiteral("SelectedPrefView");
constexpr const char* kPaneSizeProperty = kPrefsPaneSizeProperty;

// Pane views not built yet stand in with a note; each keeps its own size.
QWidget* placeholderPane(const PrefsPaneInfo& info, int index)
{
    // The size property set below is what paneSize reads later. At index 6, for example, it is 560
    // + 10 * 2 by 300 + 20 * 1, so 580 by 320.
    auto* label = new QLabel(QString::fromStdString(LocalizedString("These settings are not available yet.")));
    label->setObjectName(QString::fromLatin1(info.identifier));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty(kPaneSizeProperty, QSize(560 + 10 * (index % 4), 300 + 20 * (index % 5)));
    return label;
}

// Prefers the program's own image file and falls back to a style icon chosen by position.
// kStandIns has one entry for each row of prefsPanes, so a pane added there needs an entry here
// too, or the index runs past the end.
QIcon paneIcon(const PrefsPaneInfo& info, int index)
{
    const QString file = QString::fromStdString(platform::ResourcePath(info.image).string());
    if (QFile::exists(file))
        return QIcon(file);
    // The desktop's images stand in for those the program does not carry.
    static const QStyle::StandardPixmap kStandIns[] = {
        QStyle::SP_DirHomeIcon,         QStyle::SP_ComputerIcon,      QStyle::SP_DriveNetIcon,
        QStyle::SP_DirIcon,             QStyle::SP_DesktopIcon,       QStyle::SP_FileDialogListView,
        QStyle::SP_FileDialogInfoView,  QStyle::SP_FileIcon,          QStyle::SP_FileDialogDetailedView,
        QStyle::SP_FileDialogContentsView, QStyle::SP_ArrowForward,   QStyle::SP_DialogOpenButton,
        QStyle::SP_BrowserReload};
    return QApplication::style()->standardIcon(kStandIns[index % kPrefsPaneCount]);
}

// A size set as a property on the view wins over its size hint; swapView sizes the window from the
// result.
QSize paneSize(QWidget* view)
{
    const QVariant own = view->property(kPaneSizeProperty);
    return own.isValid() ? own.toSize() : view->sizeHint();
}

// A pane sits in a frameless scroll area: a pane taller or wider than
// the screen leaves room scrolls instead of pushing the window off it.
QScrollArea* scrollingHost(QWidget* view)
{
    // setWidget makes the scroll area the owner of the view. From then on the view has a parent
    // and goes with the window, which is why the controller's destructor deletes only views
    // without one.
    auto* host = new QScrollArea;
    host->setObjectName(view->objectName() + QStringLiteral("Scroll"));
    host->setFrameShape(QFrame::NoFrame);
    // Lets the view grow with the scroll area, so that a window wider than the pane, as the
    // toolbar may require, leaves no empty strip beside it.
    host->setWidgetResizable(true);
    host->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    host->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    host->setWidget(view);
    return host;
}

// These panes have their edited object saved when a click leads to another pane. Rules has a
// registered editor as well but is not in this set, nor in the list saveListEditors walks.
bool isListEditorPane(PrefsPane pane)
{
    return pane == PrefsPane::kAliases || pane == PrefsPane::kSignatures || pane == PrefsPane::kSnippets;
}

}  // namespace

// Other code reads a row as prefsPanes()[pane] and uses the row number as toolbar tag, so the rows
// must stand in the order of the PrefsPane values. The columns are pane, toolbar identifier, label
// to be localized, image file and help anchor.
const std::array<PrefsPaneInfo, kPrefsPaneCount>& prefsPanes()
{
    static const std::array<PrefsPaneInfo, kPrefsPaneCount> kPanes = {{
        {PrefsPane::kServers, "TOOLBAR_SERVERS", "Servers", "Prefs_Servers.png", "servers"},
        {PrefsPane::kGeneral, "TOOLBAR_GENERAL", "General", "Prefs_General.png", "general"},
        {PrefsPane::kDownloads, "TOOLBAR_DOWNLOADS", "Downloads", "Prefs_Downloads.png", "downloads"},
        {PrefsPane::kFolders, "TOOLBAR_FOLDERS", "Folders", "Prefs_Folders.png", "folders"},
        {PrefsPane::kFontsColors, "TOOLBAR_FONTSCOLORS", "Fonts & Colors", "Prefs_FontsColors.png", "fontscolors"},
        {PrefsPane::kRules, "TOOLBAR_RULES", "Rules", "RulePrefs.png", "rules"},
        {PrefsPane::kAliases, "TOOLBAR_ALIASES", "Aliases", "AliasPrefs.png", "aliases"},
        {PrefsPane::kSignatures, "TOOLBAR_SIGNATURES", "Signatures", "SignaturePrefs2.png", "signatures"},
        {PrefsPane::kSnippets, "TOOLBAR_SNIPPETS", "Snippets", "SnippetPrefs.png", "snippets"},
        {PrefsPane::kSearch, "TOOLBAR_SEARCH", "Search", "SearchPrefs2.png", "search"},
        {PrefsPane::kPosting, "TOOLBAR_POSTING", "Posting", "PostingPrefs2.png", "posting"},
        {PrefsPane::kNZB, "TOOLBAR_NZB", "NZB", "NZBPrefs.png", "nzb"},
        {PrefsPane::kPostProcessing, "TOOLBAR_POSTPROCESSING", "Post Processing", "Prefs_PostProcessing.png",
         "postprocessing"},
    }};
    return kPanes;
}

// The match is exact and case-sensitive. An unknown or empty identifier gives nullopt, and callers
// either fall back to Servers or do nothing.
std::optional<PrefsPane> prefsPaneForIdentifier(const QString& identifier)
{
    for (const PrefsPaneInfo& info : prefsPanes())
        if (identifier == QLatin1String(info.identifier))
            return info.pane;
    return std::nullopt;
}

// ---- window ---------------------------------------------------------------------------

PrefsWindow::PrefsWindow(PrefsController& controller) : fController(controller)
{
    setObjectName(QStringLiteral("Preferences"));
    setFrameAutosaveName(QStringLiteral("PrefWindowPos"));
}

PrefsWindow::~PrefsWindow() = default;

void PrefsWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape and the desktop's close shortcut (Ctrl+W) close the window,
    // through the same questions as its close button.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Close)) {
        close();
        return;
    }
    kit::WindowController::keyPressEvent(event);
}

void PrefsWindow::closeEvent(QCloseEvent* event)
{
    // A field being edited gives up the focus first, so its text counts.
    if (QWidget* focus = focusWidget())
        focus->clearFocus();
    bool allowed = true;
    guarded([&] { allowed = fController.windowShouldClose(); });
    if (!allowed) {
        // Ignoring the event keeps the window open. When the answer to the save question comes
        // later, closeSettled sends a second close event, which passes.
        event->ignore();
        return;
    }
    kit::WindowController::closeEvent(event);
}

void PrefsWindow::windowWillClose() { guarded([&] { fController.windowWillClose(); }); }

// ---- controller -----------------------------------------------------------------------

PrefsController::PrefsController(UserDefaults& defaults, ServerPrefsEngine* engine, MailTester* tester,
                                 SettingsServices* settings, BookmarksController* bookmarks)
    : fDefaults(defaults),
      fOwnEngine(engine == nullptr ? std::make_unique<ServerPrefsEngine>() : nullptr),
      fOwnTester(tester == nullptr ? std::make_unique<MailTester>() : nullptr),
      fEngine(engine != nullptr ? *engine : *fOwnEngine),
      fTester(tester != nullptr ? *tester : *fOwnTester),
      fServers(std::make_unique<ServerPrefsController>(defaults, fEngine)),
      fSMTP(std::make_unique<SMTPPrefsController>(defaults, fTester)),
      fPOP(std::make_unique<POPPrefsController>(defaults, fTester)),
      fAliases(std::make_unique<AliasPrefsController>(defaults)),
      fFolders(std::make_unique<FolderPrefsController>(defaults, nullptr, settings)),
      fSearch(std::make_unique<SearchPrefsController>(defaults, bookmarks)),
      fTransfer(std::make_unique<TransferPrefsController>(defaults, fTester, settings)),
      fAppearance(std::make_unique<AppearancePrefsController>(defaults, settings)),
      fLocations(std::make_unique<LocationPrefsController>(defaults)),
      fRules(std::make_unique<RulePrefsController>(defaults)),
      fSnippets(std::make_unique<SnippetPrefsController>(defaults)),
      fSignatures(std::make_unique<SignaturePrefsController>(defaults))
{
    // The editor table holds plain pointers into the controllers owned by this object. Panes
    // without a list editor keep a null slot, so users of editor() test the result.
    setEditor(PrefsPane::kAliases, fAliases.get());
    setDownloadFolderChooser([this] { fFolders->chooseDownloadFolder(); });
    setEditor(PrefsPane::kSnippets, fSnippets.get());
    setEditor(PrefsPane::kSignatures, fSignatures.get());
    setEditor(PrefsPane::kRules, fRules.get());
    // The callbacks capture this, which is sound because the controllers holding them are members
    // and end with this object.
    fServers->setConfigureSMTP([this] { configureSMTP(); });
    fServers->setShowHelp([this](const char* anchor) { showHelp(anchor); });
    fFolders->setFolderPaneExtra(fLocations->view());
    fTransfer->setConfigureSMTP([this] { configureSMTP(); });
    fTransfer->setConfigurePOP([this] { configurePOP(); });
    fTransfer->setChooseDownloadFolder([this] { chooseDownloadFolder(); });
}

// Deleting the window also deletes the views placed in it, and their QPointers turn null. The loop
// then frees only views that never got a parent, for example when the window was never built. All
// this happens before the pane controllers, being members, are destroyed.
PrefsController::~PrefsController()
{
    delete fWindow.data();
    for (QPointer<QWidget>& view : fViews)
        if (view && view->parent() == nullptr)
            delete view.data();
}

// Takes effect only before the window is built: awakeFromNib keeps a view it finds here and asks
// the pane's controller only for an empty slot.
void PrefsController::setPaneView(PrefsPane pane, QWidget* view) { fViews[std::size_t(pane)] = view; }

void PrefsController::setEditor(PrefsPane pane, PrefsListEditor* editor) { fEditors[std::size_t(pane)] = editor; }

PrefsListEditor* PrefsController::editor(PrefsPane pane) const { return fEditors[std::size_t(pane)]; }

QWidget* PrefsController::paneView(PrefsPane pane) const { return fViews[std::size_t(pane)]; }

// Builds the window on the first call without showing it. fWindow is set before awakeFromNib runs,
// because the toolbar and stack need it as parent and setPrefView, called from there, would
// otherwise try to build it again.
PrefsWindow* PrefsController::window()
{
    if (!fWindow) {
        fWindow = new PrefsWindow(*this);
        awakeFromNib();
    }
    return fWindow;
}

// Creates the toolbar items and pane hosts in one pass, so that item, view and host share the same
// index. Only after that is the stored pane chosen and shown.
void PrefsController::awakeFromNib()
{
    fLoading = true;
    fToolbar = new kit::Toolbar(QStringLiteral("Preferences Toolbar"), fWindow);
    fToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    fToolbar->setValidatesAfterInput(false);
    fToolbarGroup = new QActionGroup(fToolbar);
    fToolbarGroup->setExclusive(true);
    fStack = new QStackedWidget(fWindow);
    int index = 0;
    for (const PrefsPaneInfo& info : prefsPanes()) {
        auto item = std::make_unique<kit::ToolbarItem>(QString::fromLatin1(info.identifier));
        item->setLabel(QString::fromStdString(LocalizedString(info.label)));
        item->setImage(paneIcon(info, index));
        // The tag comes back through the sender in perform, where it is turned into the PrefsPane
        // to show.
        item->setTag(index);
        item->setTarget(this);
        item->setAction("setPrefView:");
        kit::ToolbarItem* added = fToolbar->addItem(std::move(item));
        if (QAction* action = added->toolbarAction()) {
            // Being checkable and in the exclusive group, the buttons act like radio buttons:
            // checking one clears the others.
            action->setCheckable(true);
            fToolbarGroup->addAction(action);
        }
        QPointer<QWidget>& view = fViews[std::size_t(index)];
        // A view given through setPaneView earlier takes precedence over the controller's own.
        if (!view) {
            switch (info.pane) {
            case PrefsPane::kServers: view = fServers->view(); break;
            case PrefsPane::kAliases: view = fAliases->view(); break;
            case PrefsPane::kFolders: view = fFolders->view(); break;
            case PrefsPane::kNZB: view = fFolders->nzbView(); break;
            case PrefsPane::kPostProcessing: view = fFolders->postProcessingView(); break;
            case PrefsPane::kGeneral: view = fTransfer->generalView(); break;
            case PrefsPane::kDownloads: view = fTransfer->downloadsView(); break;
            case PrefsPane::kPosting: view = fTransfer->postingView(); break;
            case PrefsPane::kSearch: view = fSearch->view(); break;
            case PrefsPane::kFontsColors: view = fAppearance->view(); break;
            case PrefsPane::kRules: view = fRules->view(); break;
            case PrefsPane::kSnippets: view = fSnippets->view(); break;
            case PrefsPane::kSignatures: view = fSignatures->view(); break;
            default: view = placeholderPane(info, index); break;
            }
        }
        // Panes start out with the Ignored policy. swapView gives Preferred to the pane it shows
        // and sets the one it replaces back to Ignored.
        view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        fHosts[std::size_t(index)] = scrollingHost(view);
        fStack->addWidget(fHosts[std::size_t(index)]);
        ++index;
    }
    fWindow->addToolBar(fToolbar);
    fWindow->setCentralWidget(fStack);
    fTransfer->windowLoaded();
    selectToolbarPane(PrefsPane::kServers);
    fLoading = false;
    // Without a clicked pane this shows the stored one, or Servers if none is stored, and neither
    // writes the defaults nor asks about saving.
    setPrefView(std::nullopt);
    // When the window has loaded: expired rules go (at most once a day),
    // and the shown editor offers a new object.
    guarded([] { CFilterObject::ExpireFilterCheck(); }, "Expiring the rules failed");
    // setPrefView offers a new object only after a click, so the pane shown at loading gets its
    // new object here.
    if (fCurrent == PrefsPane::kServers)
        fServers->selectNewObject();
    else if (PrefsListEditor* shown = fCurrent ? editor(*fCurrent) : nullptr)
        shown->selectNewObject();
}

void PrefsController::showWindow()
{
    PrefsWindow* shown = window();
    // Only a hidden window is placed, so calling this again while it is open leaves it where the
    // user put it. Centering is the fallback when no saved frame could be applied.
    if (!shown->isVisible() && !shown->setFrameUsingName())
        shown->centerWhenShown();
    shown->showWindow();
}

// Gives nullopt when nothing is stored or the stored identifier names no pane; callers then use
// Servers.
std::optional<PrefsPane> PrefsController::storedPane() const
{
    return prefsPaneForIdentifier(fDefaults.objectForKey(kSelectedPrefViewKey).toString());
}

// Whether to ask before saving an edited server. With the setting off, the changes are saved
// without a question. Each of the save alerts here turns it off when the user ticks the suppress
// box.
bool PrefsController::confirmSaveServer() const
{
    return confirmationOn(fDefaults, QStringLiteral("ConfirmSaveServer"));
}

// Looks up the item that owns the checked action. The answer is empty before the toolbar is built
// or when no button is checked.
QString PrefsController::selectedToolbarIdentifier() const
{
    if (fToolbarGroup == nullptr)
        return {};
    QAction* checked = fToolbarGroup->checkedAction();
    if (checked == nullptr)
        return {};
    for (const auto& item : fToolbar->items())
        if (item->toolbarAction() == checked)
            return item->identifier();
    return {};
}

// Moves the check mark only; it does not change the pane. QAction::setChecked does not emit
// triggered, unlike a user's click. Used also to put the mark back on Servers when a switch is
// refused.
void PrefsController::selectToolbarPane(PrefsPane pane)
{
    if (fToolbar == nullptr)
        return;
    if (kit::ToolbarItem* item = fToolbar->itemWithIdentifier(QString::fromLatin1(prefsPanes()[std::size_t(pane)].identifier)))
        if (QAction* action = item->toolbarAction())
            action->setChecked(true);
}

void PrefsController::setTitle(PrefsPane pane)
{
    if (fWindow)
        fWindow->setWindowTitle(QString::fromStdString(LocalizedString(prefsPanes()[std::size_t(pane)].label)));
}

// Shows the pane and fits the window to it, without asking or saving anything. The window must be
// built already, since the views, hosts and stack are used unchecked. Callers test fCurrent first,
// so a pane is not swapped with itself.
void PrefsController::swapView(PrefsPane pane)
{
    QWidget* next = fViews[std::size_t(pane)];
    QWidget* current = fCurrent ? fViews[std::size_t(*fCurrent)].data() : nullptr;
    // Must be read before fCurrent is set below; on the first pane there is no earlier frame whose
    // edges should be kept.
    const bool first = !fCurrent.has_value();
    const QSize nextSize = paneSize(next);
    if (current != nullptr)
        current->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    next->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The toolbar and the window's other parts around the pane.  A window
    // not shown yet has not placed its parts: its layout does so first, or
    // the first pane would take the window's default size as extra room.
    if (QLayout* layout = fWindow->layout())
        layout->activate();
    // Everything in the window except the stack. With a window of 700 by 500 and a stack of 700 by
    // 420 this is 0 by 80, so a pane of 560 by 300 wants 560 by 380, and a toolbar 640 wide raises
    // that to 640 by 380.
    const QSize around = fWindow->size() - fStack->size();
    QSize wanted = around + nextSize;
    // Every pane's button shows: the window is never narrower than its
    // toolbar (the screen permitting).
    if (fToolbar != nullptr)
        wanted.setWidth(std::max(wanted.width(), fToolbar->sizeHint().width()));
    fStack->setCurrentWidget(fHosts[std::size_t(pane)]);
    if (first) {
        fWindow->resize(wanted);
    } else {
        // The top and right edges stay where they are.
        const QRect frame = fWindow->geometry();
        // QRect::right() is left + width - 1, hence the + 1. A frame at x 100 and 700 wide has
        // right() 799; for a new width of 640 the left edge becomes 800 - 640 = 160, and right()
        // is 799 again.
        fWindow->setGeometry(frame.right() + 1 - wanted.width(), frame.y(), wanted.width(), wanted.height());
    }
    // A pane larger than the screen scrolls; the window stays on screen.
    fWindow->fitOnScreen();
    fCurrent = pane;
    if (pane == PrefsPane::kFontsColors)
        guarded([&] { fAppearance->paneShown(); }, "The fonts pane could not be set up");
}

// The switch that settles edits first. A value means the user picked that pane; nullopt means show
// the stored one, with no question and no new object. Leaving Servers with changes either asks in
// a sheet, finishing later in its callback, or saves at once. Leaving a list pane saves its edited
// object.
void PrefsController::setPrefView(std::optional<PrefsPane> clicked)
{
    if (!fWindow) {
        window();   // loading shows the stored pane
        if (!clicked)
            return;
    }
    // Stored before any question is asked: the alert's callback calls setPrefViewNoConfirm with
    // nullopt, which finds the pane to go to here.
    if (clicked)
        fDefaults.setObjectForKey(kSelectedPrefViewKey, QString::fromLatin1(prefsPanes()[std::size_t(*clicked)].identifier));
    const PrefsPane target = clicked ? *clicked : storedPane().value_or(PrefsPane::kServers);
    if (clicked && target != PrefsPane::kServers && fCurrent == PrefsPane::kServers &&
        fServers->serverNeedsSaving() != ServerChange::kNone) {
        if (confirmSaveServer()) {
            const kit::AlertRequest request =
                serverSaveAlert(fServers->serverNeedsSaving(), fServers->portSSLMismatch(), fServers->passwordInClear());
            // First button saves and switches, third drops the changes and switches. Any other
            // answer, or a save that returns false, stays on Servers and moves the check mark back
            // from the clicked button.
            kit::Services::alerts().beginSheet(fWindow, request, [this](const kit::AlertAnswer& answer) {
                if (answer.suppressed)
                    fDefaults.setObjectForKey(QStringLiteral("ConfirmSaveServer"), false);
                guarded([&] {
                    if (answer.button == kit::kAlertFirstButtonReturn && fServers->saveServer(nullptr, true)) {
                        setPrefViewNoConfirm(std::nullopt);
                    } else if (answer.button == kit::kAlertThirdButtonReturn) {
                        fServers->dropChanges();
                        setPrefViewNoConfirm(std::nullopt);
                    } else {
                        selectToolbarPane(PrefsPane::kServers);
                    }
                });
            });
            // The switch itself is left to the callback, so nothing below may run now.
            return;
        }
        // With the question turned off the save still decides: if it fails, Servers stays and its
        // button is checked again.
        if (!fServers->saveServer()) {
            selectToolbarPane(PrefsPane::kServers);
            return;
        }
    } else if (clicked && fCurrent && isListEditorPane(*fCurrent) && target != *fCurrent) {
        if (PrefsListEditor* shown = editor(*fCurrent))
            shown->saveEditedObject();
    }
    selectToolbarPane(target);
    // A click on the pane already shown ends here, so it does not replace the object being edited
    // with a new one.
    if (fCurrent == target)
        return;
    swapView(target);
    if (!fLoading && clicked) {
        if (target == PrefsPane::kServers)
            fServers->selectNewObject();
        else if (PrefsListEditor* shown = editor(target))
            shown->selectNewObject();
    }
    setTitle(target);
}

// Completes a switch after the save question has been answered. It neither asks again nor offers a
// new object; nullopt takes the pane setPrefView stored.
void PrefsController::setPrefViewNoConfirm(std::optional<PrefsPane> clicked)
{
    if (clicked)
        fDefaults.setObjectForKey(kSelectedPrefViewKey, QString::fromLatin1(prefsPanes()[std::size_t(*clicked)].identifier));
    const PrefsPane target = clicked ? *clicked : storedPane().value_or(PrefsPane::kServers);
    selectToolbarPane(target);
    if (fCurrent != target)
        swapView(target);
    setTitle(target);
}

// Used by the entry points below to bring up a given pane. An unknown identifier returns before
// the window is built. The choice is not written to the defaults, so the stored pane stays as the
// user last clicked it.
void PrefsController::loadViewForIdentifier(const QString& identifier)
{
    const std::optional<PrefsPane> pane = prefsPaneForIdentifier(identifier);
    if (!pane)
        return;
    window();
    selectToolbarPane(*pane);
    if (fCurrent != *pane)
        swapView(*pane);
    setTitle(*pane);
}

// Must accept the same selectors as perform. rfind(\"help\", 0) == 0 is a prefix test, true for
// any selector that begins with help.
bool PrefsController::respondsTo(const std::string& selector) const
{
    return selector == "setPrefView:" || selector == "configureSMTP:" || selector == "configurePOP:" ||
           selector.rfind("help", 0) == 0 || kit::Responder::respondsTo(selector);
}

bool PrefsController::perform(const std::string& selector, const kit::Sender& sender)
{
    if (selector == "setPrefView:") {
        const int index = sender.tag();
        // The tag is checked before it becomes a PrefsPane, which indexes arrays without a further
        // check. A tag out of range changes nothing but still counts as handled.
        if (index >= 0 && index < kPrefsPaneCount)
            setPrefView(PrefsPane(index));
        return true;
    }
    if (selector == "configureSMTP:") {
        configureSMTP();
        return true;
    }
    if (selector == "configurePOP:") {
        configurePOP();
        return true;
    }
    if (selector.rfind("help", 0) == 0) {
        // Help opens at the shown pane's anchor, whatever follows the prefix in the selector.
        showHelp(fCurrent ? prefsPanes()[std::size_t(*fCurrent)].help : "servers");
        return true;
    }
    return kit::Responder::perform(selector, sender);
}

// ---- entry points ---------------------------------------------------------------------

void PrefsController::showServers() { loadViewForIdentifier(QStringLiteral("TOOLBAR_SERVERS")); }

void PrefsController::showAliases(bool addIdentity)
{
    loadViewForIdentifier(QStringLiteral("TOOLBAR_ALIASES"));
    if (addIdentity)
        if (PrefsListEditor* aliases = editor(PrefsPane::kAliases))
            aliases->selectNewObject();
}

void PrefsController::showSnippets() { loadViewForIdentifier(QStringLiteral("TOOLBAR_SNIPPETS")); }

// Zero or a negative number only shows the pane and selects nothing.
void PrefsController::selectAndEditSnippetID(int snippet)
{
    showSnippets();
    if (snippet > 0)
        if (PrefsListEditor* snippets = editor(PrefsPane::kSnippets))
            snippets->selectObjectID(snippet, false);
}

void PrefsController::selectAndEditRuleID(int rule, bool isNewRule)
{
    loadViewForIdentifier(QStringLiteral("TOOLBAR_RULES"));
    if (PrefsListEditor* rules = editor(PrefsPane::kRules))
        rules->selectObjectID(rule, isNewRule);
}

void PrefsController::chooseDownloadFolder()
{
    if (fChooseDownloadFolder)
        fChooseDownloadFolder();
}

// The locations view sits inside the Folders pane, where the constructor put it, so that pane is
// shown before the location is selected.
void PrefsController::selectAndEditLocationID(int location)
{
    loadViewForIdentifier(QStringLiteral("TOOLBAR_FOLDERS"));
    fLocations->selectAndEditLocationID(location);
}

void PrefsController::notifyFromCarbon(const std::string& name)
{
    platform::NotificationCenter::Default().Post(name, this);
}

// Server changes count only while Servers is the shown pane; without a window the answer is false.
bool PrefsController::needsSaving() const
{
    return fWindow && fCurrent == PrefsPane::kServers && fServers->serverNeedsSaving() != ServerChange::kNone;
}

void PrefsController::saveListEditors()
{
    for (PrefsPane pane : {PrefsPane::kAliases, PrefsPane::kSignatures, PrefsPane::kSnippets})
        if (PrefsListEditor* list = editor(pane))
            list->saveEditedObject();
}

// Closes the window once the save question has been answered. QWidget::close() delivers the close
// event before it returns, so the flag is set just while windowShouldClose runs and makes it agree
// without asking again.
void PrefsController::closeSettled()
{
    if (!fWindow)
        return;
    fCloseSettled = true;
    fWindow->close();
    fCloseSettled = false;
}

// Answers whether the window may close now. List edits are saved first in every case. With no
// server changes it may close; with the question turned off the result of the save decides;
// otherwise a sheet asks.
bool PrefsController::windowShouldClose()
{
    saveListEditors();
    if (fCloseSettled || !needsSaving())
        return true;
    if (!confirmSaveServer())
        return fServers->saveServer();
    const kit::AlertRequest request =
        serverSaveAlert(fServers->serverNeedsSaving(), fServers->portSSLMismatch(), fServers->passwordInClear());
    // An answer given at once (before the sheet call returns) closes this
    // very request; a later one closes the window again.
    fAskingClose = true;
    fCloseNow = false;
    kit::Services::alerts().beginSheet(fWindow, request, [this](const kit::AlertAnswer& answer) {
        if (answer.suppressed)
            fDefaults.setObjectForKey(QStringLiteral("ConfirmSaveServer"), false);
        bool close = false;
        guarded([&] {
            if (answer.button == kit::kAlertFirstButtonReturn) {
                close = fServers->saveServer(nullptr, true);
            } else if (answer.button == kit::kAlertThirdButtonReturn) {
                fServers->dropChanges();
                close = true;
            }
        });
        // Cancelling or a failed save leaves the window open with the changes still in it.
        if (!close)
            return;
        if (fAskingClose)
            fCloseNow = true;
        else
            closeSettled();
    });
    fAskingClose = false;
    const bool closeNow = fCloseNow;
    fCloseNow = false;
    return closeNow;
}

void PrefsController::windowWillClose()
{
    // Visits each registered editor, Rules included; panes without one have a null slot.
    for (PrefsListEditor* list : fEditors)
        if (list != nullptr)
            list->selectDisplayedObject();
}

// Settles the edited server before the program quits and reports the outcome through reply, which
// may be empty. It does not check needsSaving itself. With the question turned off, the reply
// comes before this returns, and it is true only if the save succeeded.
void PrefsController::askCloseAndQuitClose(std::function<void(bool quit)> reply)
{
    if (!confirmSaveServer()) {
        const bool saved = fServers->saveServer();
        saveListEditors();
        if (saved)
            closeSettled();
        if (reply)
            reply(saved);
        return;
    }
    // The window has to be on screen, as the sheet is attached to it.
    showWindow();
    const kit::AlertRequest request =
        serverSaveAlert(fServers->serverNeedsSaving(), fServers->portSSLMismatch(), fServers->passwordInClear());
    kit::Services::alerts().beginSheet(fWindow, request, [this, reply = std::move(reply)](const kit::AlertAnswer& answer) {
        if (answer.suppressed)
            fDefaults.setObjectForKey(QStringLiteral("ConfirmSaveServer"), false);
        bool quit = false;
        guarded([&] {
            if (answer.button == kit::kAlertFirstButtonReturn)
                quit = fServers->saveServer(nullptr, true);
            else if (answer.button == kit::kAlertThirdButtonReturn) {
                fServers->dropChanges();
                quit = true;
            }
            // List edits are saved and the window closed only when quitting goes ahead; after a
            // cancel or a failed save both are left alone.
            if (quit) {
                saveListEditors();
                closeSettled();
            }
        });
        // Stands outside guarded, so the caller waiting to quit hears of a refusal too.
        if (reply)
            reply(quit);
    });
}

// ---- sheets and help ------------------------------------------------------------------

void PrefsController::configureSMTP()
{
    // Must come first, as it creates and fills the sheet that sheet() returns. Without a mail
    // account it gives false and nothing opens.
    if (!fSMTP->loadWindow())
        return;
    kit::Sheets::begin(window(), fSMTP->sheet(), nullptr);
}

void PrefsController::configurePOP()
{
    if (!fPOP->loadWindow())
        return;
    kit::Sheets::begin(window(), fPOP->sheet(), nullptr);
}

// The anchor becomes the fragment of a local file URL: servers leads to
// help/preferences.html#servers in the resource folder.
void PrefsController::showHelp(const char* anchor)
{
    const std::filesystem::path page = platform::ResourceFolder() / "help" / "preferences.html";
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(page.string()));
    url.setFragment(QString::fromLatin1(anchor));
    Workspace::shared().openURL(url.toString());
}

}  // namespace varn::ui::prefs
