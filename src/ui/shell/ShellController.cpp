#include "ui/shell/ShellController.h"

#include "app/engine/ControllerHeaderRedraws.h"
#include "bodies/CDraftObject.h"
#include "foundation/LocalizedStrings.h"
#include "platform/MainThreadQueue.h"
#include "sets/CNewsSet.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/browser/ActivityWindowController.h"
#include "ui/browser/BrowserCommandSuite.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/EngineCommandWorld.h"
#include "ui/browser/FlagMenu.h"
#include "ui/groups/AddGroupsSheet.h"
#include "ui/groups/EngineEditedSubscription.h"
#include "ui/groups/EngineGroupsWorld.h"
#include "ui/groups/GroupViewController.h"
#include "ui/groups/GroupWindowController.h"
#include "ui/lists/files/GroupsListPane.h"
#include "ui/groups/SubscriptionEditorHost.h"
#include "ui/display/ArticleStyle.h"
#include "ui/display/ArticleViewCommands.h"
#include "ui/display/ArticleViewController.h"
#include "ui/display/ArticleWindowController.h"
#include "ui/display/ArticleWindowProgram.h"
#include "ui/display/ArticleListReaderCouplingProgram.h"
#include "ui/lists/BrowserArticleList.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/lists/ThreadViewController.h"
#include "ui/lists/files/BrowserFilesPane.h"
#include "ui/lists/files/EngineFileTasks.h"
#include "ui/lists/files/HeaderTableView.h"
#include "ui/lists/files/HeaderViewController.h"
#include "ui/browser/EngineUpdateModel.h"
#include "ui/prefs/MailAccountSheets.h"
#include "ui/prefs/PrefsController.h"
#include "ui/prefs/RulePrefsController.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/setpane/BrowserSetPane.h"
#include "ui/setpane/SetPaneButtonBar.h"
#include "ui/setpane/SetCommands.h"
#include "ui/setpane/SetViewController.h"
#include "ui/setpane/SetViewPaneCommands.h"
#include "ui/kit/Responder.h"
#include "ui/kit/WindowController.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/DynamicMenus.h"
#include "ui/shell/EngineCommandTargets.h"
#include "ui/shell/EngineTextWindows.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/ListsMenuState.h"
#include "ui/shell/MailSendReports.h"
#include "ui/shell/MenuStateProvider.h"
#include "ui/shell/NewVersionOffer.h"
#include "ui/shell/ShellCommands.h"
#include "ui/shell/ShellWindows.h"
#include "ui/base/Guarded.h"
#include "ui/base/ThemeColorManager.h"
#include "ui/base/Workspace.h"

#include <array>
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <vector>

namespace varn::ui {

namespace {

// The quit question's alert ("ALERTS_StopAllNZB") and its "Stop" button.
constexpr std::int16_t kStopAllNZBAlert = 95;
constexpr std::int16_t kStopButtonText = 6;

std::string AlertText(int list, int number)
{
    const char* text = GetAlertCFString(list, number);
    return text != nullptr ? std::string(text) : std::string();
}

std::string CancelTitle() { return LocalizedString("Cancel", kAlertsStringTable); }

bool IsDocumentWindow(const QWidget* widget)
{
    return widget->isWindow() && widget->windowType() == Qt::Window;
}

// Sees document windows being hidden (closed) by the user or the program
// and tells when none is left on screen.
class LastWindowWatch final : public QObject {
public:
    explicit LastWindowWatch(std::function<void()> lastClosed) : fLastClosed(std::move(lastClosed))
    {
        qApp->installEventFilter(this);
    }
    ~LastWindowWatch() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Spontaneous hides come from the window system (minimising).
        if (event->type() != QEvent::Hide || event->spontaneous() || !watched->isWidgetType())
            return false;
        auto* hidden = static_cast<QWidget*>(watched);
        if (!IsDocumentWindow(hidden))
            return false;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != hidden && IsDocumentWindow(window) && window->isVisible())
                return false;
        fLastClosed();
        return false;
    }

private:
    std::function<void()> fLastClosed;
};

}  // namespace

// ---------------------------------------------------------------------------
// Numbered alerts

ShellAlertPresenter::ShellAlertPresenter(std::function<kit::WindowController*()> browserWindow)
    : fBrowserWindow(std::move(browserWindow))
{
}

kit::AlertRequest ShellAlertPresenter::RequestFor(std::int16_t alert, std::int16_t buttonText, std::int16_t style)
{
    kit::AlertRequest request;
    request.message = AlertText(kAlertMessageList, alert);
    request.informative = AlertText(kAlertExplanationList, alert);
    // The engine's styles: 0 warning, 1 informational, 2 critical; any
    // other value is a warning.
    switch (style) {
    case 1: request.style = kit::AlertStyle::kInformational; break;
    case 2: request.style = kit::AlertStyle::kCritical; break;
    default: request.style = kit::AlertStyle::kWarning; break;
    }
    request.buttons.push_back(AlertText(kAlertButtonList, buttonText));
    return request;
}

bool ShellAlertPresenter::ShowsAsSheet() const
{
    kit::WindowController* browser = fBrowserWindow ? fBrowserWindow() : nullptr;
    return browser != nullptr && browser->isVisible() && !browser->isMinimized() && browser->isKeyWindow();
}

void ShellAlertPresenter::DisplayAlert(std::int16_t alert, std::int16_t buttonText, std::int16_t style, bool useSheet)
{
    const kit::AlertRequest request = RequestFor(alert, buttonText, style);
    if (useSheet && ShowsAsSheet())
        kit::Services::alerts().beginSheet(fBrowserWindow(), request, {});
    else
        kit::Services::alerts().runModal(request);
}

bool ShellAlertPresenter::DisplayAlertWithCancel(std::int16_t alert, std::int16_t buttonText)
{
    kit::AlertRequest request = RequestFor(alert, buttonText, 0);
    request.buttons.push_back(CancelTitle());
    return kit::Services::alerts().runModal(request).button == kit::kAlertFirstButtonReturn;
}

// ---------------------------------------------------------------------------
// The controller

ShellController::ShellController() : fAlerts([this] { return browserWindow(); })
{
    // The quit goes through the engine's order, never straight out of the
    // event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    fLastWindowWatch = std::make_unique<LastWindowWatch>([this] { lastWindowClosed(); });
    fActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, fLastWindowWatch.get(),
                     [this](Qt::ApplicationState state) { fActive = state == Qt::ApplicationActive; });
    fDefaults = std::make_unique<PlatformUserDefaults>();
    fCommandTargets = std::make_unique<EngineCommandTargets>(*this, nullptr);
    fCommands = std::make_unique<ShellCommands>(*fCommandTargets, *fDefaults);
    fRouter = std::make_unique<ActionRouter>(fCommands.get());
    fCommands->setRouter(fRouter.get());
    fCommands->setBrowserWindow([this] { return static_cast<QWidget*>(browserWindow()); });

    fWindows = std::make_unique<ShellWindows>(*fDefaults);
    fComposers = std::make_unique<ComposerWindows>(*fDefaults);
    fComposers->showAliasPrefs = [this] {
        fWindows->open(ShellCommandTargets::Window::Preferences, true);
        fWindows->showPreferencesPane(ShellCommandTargets::PreferencesPane::Identities, 0);
    };
    fComposers->buildMenuBar = [this](QMenuBar* bar) {
        BuildMainMenuBar(bar, *fRouter);
        // The composer's Insert Signature and Insert Snippet menus follow
        // the lists as the browser's do.
        new DynamicMenus(bar, *fDynamicSource, *fRouter);
    };
    fComposers->editSnippet = [this](std::int32_t snippetID) {
        fWindows->open(ShellCommandTargets::Window::Preferences, true);
        fWindows->showPreferencesPane(ShellCommandTargets::PreferencesPane::Snippets, snippetID);
    };
    fComposers->showServerPrefs = [this] {
        fWindows->open(ShellCommandTargets::Window::Preferences, true);
        fWindows->showPreferencesPane(ShellCommandTargets::PreferencesPane::Servers, 0);
    };
    fCommandTargets->setWindowOpener([this](ShellCommandTargets::Window window, bool bringToFront) {
        fWindows->open(window, bringToFront);
    });
    fCommandTargets->setPreferencesPaneOpener([this](ShellCommandTargets::PreferencesPane pane, std::int32_t argument) {
        fWindows->showPreferencesPane(pane, argument);
    });
    fCommandTargets->setBrowserWindow([this] { return static_cast<QWidget*>(browserWindow()); });
    // The group lists' changes reach the separate newsgroups window's view
    // while that window exists.
    fCommandTargets->setGroupsWindow([this]() -> kit::Responder* {
        groups::GroupViewController* view = fGroupsWindow ? fGroupsWindow->getViewController() : nullptr;
        return view != nullptr ? &view->listEvents() : nullptr;
    });
    // A failure caught anywhere in the interface brings up the errors
    // window (unless it is already visible).
    SetErrorsWindowOpener([this] { fWindows->open(ShellCommandTargets::Window::Errors, false); });
    fMailSendReports = std::make_unique<MailSendReports>(
        [] { return prefs::MailStatusLine::shownAnywhere(prefs::MailStatusLine::Kind::kSend); },
        [this] { showErrorsWindow(); });
    fMenuFacts = std::make_unique<EngineMenuFacts>();
    fDynamicSource = std::make_unique<EngineDynamicMenuSource>();
    // Stored articles open their source windows here.
    fArticleServices = std::make_unique<ShellArticleServices>();
    fPreviousArticleServices = SetStoredArticleServices(fArticleServices.get());
    fRedraws = std::make_unique<ControllerHeaderRedraws>(*this);
    ProgramArticleWindows::Hooks articleHooks;
    articleHooks.sameSetDisplayedInBrowser = [this](CMessageSet* set) {
        browser::ListController* visible = fBrowserController ? fBrowserController->visibleListController() : nullptr;
        return set && visible && visible->getMessageSet() == set;
    };
    articleHooks.headerChangedArticleWindow = [this](std::int32_t headerID) {
        if (fReaderWiring)
            fReaderWiring->coupling().headerChangedArticleWindow(headerID);
    };
    articleHooks.refreshSetID = [this](std::int32_t id) {
        if (fSetPane)
            fSetPane->pane().refreshSetID(id);
    };
    articleHooks.composer = [this] { return composerController(); };
    articleHooks.editSnippet = [this](std::int32_t snippet) {
        fWindows->open(ShellCommandTargets::Window::Preferences, true);
        fWindows->showPreferencesPane(ShellCommandTargets::PreferencesPane::Snippets, snippet);
    };
    articleHooks.readerGoingAway = [](ArticleReader* reader) { ThreadTreeWindowController::articleViewGoingAway(reader); };
    fFlagMenu = MakeFlagMenu();
    articleHooks.flagMenu = [this] { return fFlagMenu.get(); };
    articleHooks.buildMenuBar = [this](QMenuBar* bar) {
        BuildMainMenuBar(bar, *fRouter);
        new DynamicMenus(bar, *fDynamicSource, *fRouter);
    };
    fArticleWindows = std::make_unique<ProgramArticleWindows>(*fDefaults, std::move(articleHooks));
    // The readers find their context menus and the mailto: composer here.
    fPreviousReaderApplication = setReaderApplication(this);
}

ShellController::~ShellController()
{
    // The alert manager must not keep showing through a presenter that
    // is gone.
    AlertManager& alerts = AlertManager::sharedAlertManager();
    if (AlertPresenter* previous = alerts.SetPresenter(nullptr); previous != &fAlerts)
        alerts.SetPresenter(previous);
    SetErrorsWindowOpener({});
    fMailSendReports.reset();
    if (ReaderApplication* installed = setReaderApplication(fPreviousReaderApplication); installed != this)
        setReaderApplication(installed);
    if (StoredArticleServices* installed = SetStoredArticleServices(fPreviousArticleServices);
        installed != fArticleServices.get())
        SetStoredArticleServices(installed);
    fCommandTargets->setMenuStateProvider(nullptr);
    fRedraws.reset();
    fLastWindowWatch.reset();
    // Article windows go before the program side they call; the groups
    // window before the groups world it shows.
    deleteArticleWindows();
    delete fGroupsWindow.data();
    fArticleWindows.reset();
    fReaderWiring.reset();
    fComposers.reset();
    fWindows.reset();
    fMenuState.reset();
    fListsMenuState.reset();
    fCommandTargets->setBrowserResponders(nullptr, nullptr, nullptr);
    fBrowserCommands.reset();
    fSetPane.reset();
    if (fFilesPane)
        fFilesPane->setGroups(nullptr);
    fGroupsPane.reset();
    if (fFilesPane)
        fFilesPane->setThreads(nullptr);
    fArticleList.reset();
    fBrowserController.reset();
    fGroupsWorld.reset();
    fRouter.reset();
}

kit::WindowController* ShellController::browserWindow() const { return fBrowser.data(); }

ComposerController* ShellController::composerController() { return fComposers.get(); }

const std::vector<MainMenuItem>& ShellController::attachmentContextualMenu() const
{
    return ArticleViewCommands::attachmentMenuItems();
}

const std::vector<MainMenuItem>& ShellController::articleViewContextualMenu() const
{
    return ArticleViewCommands::articleMenuItems();
}

void ShellController::composeMailTo(const QUrl& url)
{
    guarded([&] { Replies::MailTo(mailToFields(url), fComposers.get()); }, "A mail from a mailto: link could not be started");
}

void ShellController::refreshThreadTreeEntry(CThreadTreeEntry* entry)
{
    BrowserReaderWiring::refreshThreadTreeEntry(entry);
}

bool ShellController::selectWindowForArticle(HeaderStoredArticle* article)
{
    return ProgramArticleWindows::selectWindowForArticle(article);
}

void ShellController::openArticleWindow(HeaderStoredArticle* article)
{
    const bool shared = fDefaults->objectForKey(QStringLiteral("ReuseMessageWindow")).toBool();
    fArticleWindows->openArticleWindow(article, shared);
}

void FillMissingFontsAndColors(UserDefaults& defaults)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12);
    for (const QString& key : {QStringLiteral("ArticleListFont"), QStringLiteral("ArticleFont")})
        if (!fontForKey(defaults, key))
            setFontForKey(defaults, font, key);
    for (int level = 1; level <= 3; ++level) {
        const QString key = QStringLiteral("QuoteColor%1").arg(level);
        if (!colorForKey(defaults, key))
            setColorForKey(defaults, QColor(defaultQuoteColorHex(level)), key);
    }
}

void ShellController::initFontsAndColors()
{
    ThemeColorManager::sharedThemeColorManager().initColors();
    FillMissingFontsAndColors(*fDefaults);
}

static_assert(ShellController::kBrowserBaseSize == browser::BrowserController::kBaseSize);

void ShellController::loadBrowserWindow()
{
    if (fBrowser)
        return;
    if (!fUpdateModel)
        fUpdateModel = std::make_unique<browser::EngineUpdateModel>();
    fBrowserController = std::make_unique<browser::BrowserController>(*fUpdateModel);
    fBrowserController->registerForNotifications();
    fBrowser = fBrowserController->window();
    // The lists' files fetched again go through the browser's download of a
    // header list (its commands are built below, before the window shows).
    const HeaderListDownload downloadHeaderList = [this](browser::OwnedHeaderList list) {
        if (fBrowserCommands)
            fBrowserCommands->commands().downloadHeaderList(std::move(list));
    };
    // The article list, which the files pane shows in text mode.
    fArticleList = std::make_unique<BrowserArticleList>(*fBrowserController, *fDefaults, downloadHeaderList);
    fArticleList->install();
    // The reader in the article pane, which the article list drives; the
    // windows it opens are the shell's.
    BrowserReaderWiring::Openers openers;
    openers.openDraft = [this](HeaderStoredArticle* article) {
        if (auto* draft = dynamic_cast<CDraftObject*>(article); draft && fComposers)
            fComposers->showDraftInWindow(draft);
    };
    openers.refreshSetID = [this](std::int32_t id) {
        if (fSetPane)
            fSetPane->pane().refreshSetID(id);
    };
    openers.selectWindowForArticle = [](HeaderStoredArticle* article) {
        return ProgramArticleWindows::selectWindowForArticle(article);
    };
    openers.openArticleWindow = [this](HeaderStoredArticle* article, bool shared) {
        fArticleWindows->openArticleWindow(article, shared);
    };
    openers.mainArticleWindowReader = [this] { return fArticleWindows->mainArticleWindowReader(); };
    openers.mainArticleWindowIsKey = [this] { return fArticleWindows->mainArticleWindowIsKey(); };
    fReaderWiring = std::make_unique<BrowserReaderWiring>(*fBrowserController, *fArticleList, *fDefaults,
                                                          std::move(openers));
    // The list pane: the files pane, which hosts the other lists.
    FilesPaneWiring filesWiring;
    filesWiring.articleViewGoingAway = [this] {
        if (fReaderWiring)
            fReaderWiring->articleViewGoingAway();
    };
    filesWiring.makeThreads = [this](HeaderViewController&) -> FilesPaneThreads* {
        return fArticleList ? &fArticleList->pane() : nullptr;
    };
    filesWiring.closeSearchWindow = [this] {
        if (fWindows)
            fWindows->closeSearchWindow();
    };
    filesWiring.makeSearchView = [this] { return fWindows ? fWindows->makeSearchView() : nullptr; };
    filesWiring.setPane = [this] { return fSetPane ? &fSetPane->pane() : nullptr; };
    // The set pane's and the sidebar's buttons follow the list pane.
    filesWiring.paneSide = [this]() -> browser::SetPaneSide* { return fSetPane ? &fSetPane->paneSide() : nullptr; };
    filesWiring.downloadHeaderList = downloadHeaderList;
    fFilesPane = InstallFilesPane(*fBrowserController, std::move(filesWiring));
    BuildMainMenuBar(fBrowser->menuBar(), *fRouter);
    // The lists' context menus send their items along the browser's chain,
    // validated as the main menu's are.
    fArticleListMenu = BuildContextMenu(ArticleListContextMenuItems(), *fRouter);
    fArticleListMenu->setObjectName(QStringLiteral("articleListContextMenu"));
    fFilesListMenu = BuildContextMenu(FilesListContextMenuItems(), *fRouter);
    fFilesListMenu->setObjectName(QStringLiteral("filesListContextMenu"));
    fArticleList->list().tableView().setMenu(fArticleListMenu.get());
    if (fFilesPane)
        fFilesPane->tableView().setContextMenu(fFilesListMenu.get());
    // The set pane over the program's set list, showing the set the last
    // run showed.
    setpane::BrowserSetPane::Parts setParts;
    setParts.hooks.makeSubscriptionEditor = [this] {
        // The editor's newsgroup table takes drags from the newsgroup view,
        // and its add-groups sheet runs its own view over the same world.
        groups::EditorNewsgroupParts parts;
        parts.world = [this]() -> groups::GroupsWorld* { return fGroupsWorld.get(); };
        parts.groupListOf = [this](const QObject* source) -> groups::GroupViewController* {
            groups::GroupViewController* view = fGroupsPane ? fGroupsPane->controller() : nullptr;
            if (view == nullptr || view->tableView() == nullptr)
                return nullptr;
            return source == view->tableView() || source == view->tableView()->viewport() ? view : nullptr;
        };
        parts.browserWindow = [this]() -> QWidget* { return fBrowser.data(); };
        return groups::MakeEngineSubscriptionEditorHost(std::move(parts));
    };
    setParts.hooks.showGroupsWindow = [this] { showGroupsWindow(); };
    setParts.hooks.swapGroupsView = [this](bool in) {
        if (fFilesPane)
            in ? fFilesPane->swapInGroupsView() : fFilesPane->swapOutGroupsView();
    };
    setParts.hooks.messageSetChanging = [] { ThreadTreeWindowController::messageSetChanging(); };
    setParts.hooks.threadTreeWindowExists = [] {
        return ThreadTreeWindowController::getGlobalThreadTreeWindowController() != nullptr;
    };
    setParts.hooks.makeThreadTreeWindow = [this] {
        ThreadTreeWindowController::globalThreadTreeWindowController(fReaderWiring->threadTreeHost());
    };
    setParts.hooks.threadTreeFollowsList = [this] {
        ThreadTreeWindowController::setShownForList(fReaderWiring->threadTreeHost(), true);
    };
    setParts.hooks.showThreadTreeWindow = [this] {
        ThreadTreeWindowController::showThreadTree(fReaderWiring->threadTreeHost());
    };
    // With "SearchSeparateWindow" the search has a window of its own.
    setParts.hooks.showSearchWindow = [this] {
        if (fWindows)
            fWindows->showSearchWindow();
    };
    setParts.hooks.swapSearchView = [this](bool in) {
        if (fFilesPane)
            in ? fFilesPane->swapInSearchView() : fFilesPane->swapOutSearchView();
    };
    setParts.closeArticleWindowsForSet = [](CMessageSet* set) { ArticleWindowController::closeArticleWindowsForSet(set); };
    fSetPane = std::make_unique<setpane::BrowserSetPane>(*fBrowserController, std::move(setParts));

    // The newsgroup view, hidden in the window until the list pane shows it.
    fGroupsWorld = std::make_unique<groups::EngineGroupsWorld>();
    fGroupsWorld->onEditNewSubscription = [this](CNewsSet* set) {
        if (fSetPane)
            fSetPane->display().editMessageSet(static_cast<const CMessageSetBase*>(set), -1, -1, true);
    };
    fGroupsWorld->onListPaneShowsGroups = [this] { return fFilesPane && fFilesPane->displayingGroupsView(); };
    auto* groupsView = new groups::GroupViewController(*fGroupsWorld, *fDefaults, fBrowser.data());
    groupsView->hide();
    fGroupsPane = std::make_unique<groups::GroupsListPane>(groupsView);
    if (fFilesPane)
        fFilesPane->setGroups(fGroupsPane.get());
    fBrowserController->setGroupTaskHook([this, view = QPointer<groups::GroupViewController>(groupsView)](
                                             std::int32_t id, bool fullList, bool success) {
        // The newsgroup list in its own window when it is kept apart.
        groups::GroupViewController* shown = view.data();
        if (fDefaults->objectForKey(QStringLiteral("GroupsSeparateWindow")).toBool())
            shown = fGroupsWindow ? fGroupsWindow->getViewController() : nullptr;
        if (shown)
            shown->groupTaskComplete(id, fullList, success);
        groups::ForwardGroupTaskToAddGroupsSheets(id, fullList, success);
    });
    // A newer version found by the version check is offered.
    fBrowserController->setNewVersionHook([this](bool offerToStopChecking, bool majorUpdate) {
        NewVersionAvailable(offerToStopChecking, majorUpdate, browserWindow(), *fDefaults, Workspace::shared());
    });

    // The toolbar and the browser's commands; the shell's commands pass
    // the browser's on to them.
    browser::BrowserToolbarMenus toolbarMenus;
    toolbarMenus.flagMenu = [this] { return fFlagMenu.get(); };
    toolbarMenus.threadActionMenu = [this] { return fArticleListMenu.get(); };
    toolbarMenus.actionMenu = [this] { return fFilesListMenu.get(); };
    fBrowserCommands = std::make_unique<browser::BrowserCommandSuite>(*fBrowserController, fDefaults.get(), nullptr,
                                                                     nullptr, std::move(toolbarMenus));
    browser::BrowserCommands& browserCommands = fBrowserCommands->commands();
    browserCommands.setApplicationCommands(fCommands.get());
    // The "Configure Columns" items reach the article list while it shows.
    kit::Responder& columns = fArticleList->columnResponder();
    columns.setNextResponder(browserCommands.nextResponder());
    browserCommands.setNextResponder(&columns);
    // "showThreadTree:" opens the thread tree window.
    kit::Responder& threadTree = fReaderWiring->commandResponder();
    threadTree.setNextResponder(browserCommands.nextResponder());
    browserCommands.setNextResponder(&threadTree);
    browserCommands.setSnippetEditor([this](std::int32_t snippet) {
        fWindows->open(ShellCommandTargets::Window::Preferences, true);
        fWindows->showPreferencesPane(ShellCommandTargets::PreferencesPane::Snippets, snippet);
    });
    if (auto* engine = dynamic_cast<browser::EngineCommandWorld*>(&fBrowserCommands->world())) {
        engine->setNZBOpener([this](const std::string& path) { fCommandTargets->openChosenNZBFiles({path}); });
        engine->setComposer([this] { return composerController(); });
        engine->setLogWindowOpener([](CMessageSet& set) { ShowSetLogWindow(set); });
    }
    // The set pane's commands answer first and pass the browser's on.
    setpane::SetCommands& setCommands = fSetPane->commands();
    setCommands.setNextResponder(&browserCommands);
    // A rule made from an article's subject or author opens in the
    // preferences' Rules pane, as a new rule.
    browserCommands.setRuleEditor([this](std::int32_t rule) {
        fWindows->open(ShellCommandTargets::Window::Preferences, true);
        fWindows->preferences().selectAndEditRuleID(rule, true);
    });
    // A rule's Apply in the preferences applies it to the selected sets.
    fWindows->setPreferencesMade([this](prefs::PrefsController& preferences) {
        preferences.rules().world().setApplyRule([this](std::int32_t ruleID) {
            if (fSetPane)
                fSetPane->commands().applyRuleToSelections(ruleID);
        });
    });
    // The application's Sort, Move, Save and Group as Collection menus reach
    // the files pane.
    fCommandTargets->setBrowserResponders(&browserCommands, &setCommands, FilesPaneResponder(fFilesPane.data()));
    // In text mode the Save menu reaches the article list's file commands.
    SetFilesPaneTextModeCommands(fFilesPane.data(), &fArticleList->fileCommands());
    SetGalleryWindowCommands(fFilesPane.data(), &browserCommands);
    fBrowserCommands->installFiletypeMenu(fBrowser->menuBar(), *fRouter);
    fBrowserCommands->installFiletypeMenu(fArticleListMenu.get(), QStringLiteral("threadDownloadFileTypeContextualMenu"),
                                          *fRouter);
    fBrowserCommands->installFiletypeMenu(fFilesListMenu.get(), QStringLiteral("downloadFileTypeContextualMenu"),
                                          *fRouter);
    fBrowserCommands->setSetPane(std::make_unique<setpane::SetViewPaneCommands>(fSetPane->pane(), &setCommands));
    // The set pane's bar and the compact sidebar pass their commands on.
    setpane::SidebarTargets setTargets;
    setTargets.setPane = &setCommands;
    setTargets.browser = &browserCommands;
    setTargets.application = fCommands.get();
    setTargets.chooseBandwidth = setpane::chooseProgramBandwidth;
    fSetPane->setCommandTargets(setTargets);
    setpane::BrowserSetCommandHost::Hooks setHooks;
    setHooks.downloadSelectedSet = [&browserCommands] {
        browserCommands.tryToPerform("downloadSelectedSet:", kit::Sender::none());
    };
    setHooks.dragSourceRowCount = [view = QPointer<groups::GroupViewController>(groupsView)](const QObject* source) {
        if (!view || view->tableView() == nullptr)
            return -1;
        const bool fromGroups = source == view->tableView() || source == view->tableView()->viewport();
        return fromGroups ? view->tableView()->numberOfRows() : -1;
    };
    setHooks.subscribeGroups = [view = QPointer<groups::GroupViewController>(groupsView)](
                                   const kit::IndexSet& rows, QObject* source, std::int32_t, std::int32_t) {
        setpane::SetRef made = nullptr;
        if (view && view->tableView() != nullptr &&
            (source == view->tableView() || source == view->tableView()->viewport()))
            if (CNewsSet* set = view->subscribeGroups(rows))
                made = static_cast<const CMessageSetBase*>(set);
        return made;
    };
    // Articles and files dropped onto an archive are moved into it.
    setHooks.archiveHeaders = [&browserCommands](setpane::SetRef archive, const std::vector<CArticleHeader*>& headers) {
        auto* base = const_cast<CMessageSetBase*>(static_cast<const CMessageSetBase*>(archive));
        if (auto* set = dynamic_cast<CMessageSet*>(base))
            browserCommands.archiveToSet(set, &headers, true);
    };
    fSetPane->commandHost().setHooks(std::move(setHooks));

    // Validation reads the browser, its panes and the engine.
    browser::BrowserController* controller = fBrowserController.get();
    fMenuState = std::make_unique<BrowserMenuState>(
        BrowserMenuState::Browser{[this] { return browserWindow(); }, [controller] { return controller->mode(); },
                                  [controller] { return controller->displayedSet(); }},
        *fMenuFacts);
    fListsMenuState = std::make_unique<ListsMenuState>(
        *controller, [this]() -> setpane::SetViewController* { return fSetPane ? &fSetPane->pane() : nullptr; });
    fMenuState->addPane(fListsMenuState.get());
    fCommandTargets->setMenuStateProvider(fMenuState.get());
    fCommandTargets->setDisplayedSet([controller] { return controller->displayedSet(); });
    fDynamicSource->setColumnChoice([this] {
        const MenuState state = fCommands->currentState();
        return DynamicMenuSource::ColumnChoice{state.groupsViewShown, state.hasSet && !state.plainSet(),
                                               state.hasSet && state.setType == 7};
    });
    new DynamicMenus(fBrowser->menuBar(), *fDynamicSource, *fRouter);
    guarded([this] { fSetPane->restoreBrowserState(); }, "The browser window's set could not be shown");
}

void ShellController::showBrowserWindow()
{
    loadBrowserWindow();
    // A first launch (no saved frame): the built size grows and the window
    // is centred (once shown, when its border is known).
    if (!fBrowser->isVisible() && !fBrowser->hasSavedFrame()) {
        fBrowser->resize(fBrowser->size() + kFirstLaunchGrowth);
        fBrowser->centerWhenShown();
    }
    fBrowser->showWindow();
}

void ShellController::launchFinished()
{
    // The set shown at launch may have opened its thread tree window behind
    // the browser window.
    if (ThreadTreeWindowController* tree = ThreadTreeWindowController::getGlobalThreadTreeWindowController())
        tree->window()->showWindow();
}

bool ShellController::browserWindowVisible() { return fBrowser && fBrowser->isVisible(); }

void ShellController::showErrorsWindow() { fWindows->open(ShellCommandTargets::Window::Errors, true); }

void ShellController::showActivityWindow() { browser::ActivityWindowController::activityController().showWindow(); }

bool ShellController::activityWindowVisible() { return browser::ActivityWindowController::activityWindowVisible(); }

void ShellController::showPreferencesWindow()
{
    fWindows->showPreferencesPane(ShellCommandTargets::PreferencesPane::Servers, 0);
}

bool ShellController::preferencesHaveUnsavedChanges()
{
    return fWindows->hasPreferences() && fWindows->preferences().needsSaving();
}

void ShellController::closePreferencesWindowThenQuit(std::function<void(bool quit)> reply)
{
    prefs::PrefsController& preferences = fWindows->preferences();
    preferences.showWindow();
    preferences.askCloseAndQuitClose(std::move(reply));
}

void ShellController::askStopBeforeQuit(std::function<void(bool stop)> reply)
{
    kit::AlertRequest request;
    request.message = AlertText(kAlertMessageList, kStopAllNZBAlert);
    request.informative = AlertText(kAlertExplanationList, kStopAllNZBAlert);
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {AlertText(kAlertButtonList, kStopButtonText), CancelTitle()};
    // Once the user chose to stop, the workers are stopped and waited for:
    // none of them may wait for the main thread any more.
    auto answer = [reply = std::move(reply)](const kit::AlertAnswer& answer) {
        const bool stop = answer.button == kit::kAlertFirstButtonReturn;
        if (stop)
            platform::MainThreadQueue::Shared().BeginQuitting();
        guarded([&] { reply(stop); }, "Stopping the connections at quit failed");
    };
    if (fBrowser && fBrowser->isVisible() && fBrowser->isKeyWindow())
        kit::Services::alerts().beginSheet(fBrowser, request, std::move(answer));
    else
        answer(kit::Services::alerts().runModal(request));
}

void ShellController::saveBrowserState()
{
    if (fSetPane)
        guarded([this] { fSetPane->saveBrowserState(); }, "Saving the browser window's state failed");
    // The shown list's own state (its selection, sort and scroll place) goes
    // into its set, so that the next start shows the list as it was left.
    if (fBrowserController)
        guarded([this] { fBrowserController->saveCurrentState(); }, "Saving the shown list's state failed");
    if (fBrowser)
        fBrowser->saveFrameUsingName();
}

groups::GroupWindowController* ShellController::getGroupController() const { return fGroupsWindow.data(); }

void ShellController::showGroupsWindow()
{
    if (!fGroupsWorld)
        return;
    if (!fGroupsWindow) {
        fGroupsWindow = new groups::GroupWindowController(*fGroupsWorld, *fDefaults);
        fGroupsWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    fGroupsWindow->groupsWillBeDisplayed();
    fGroupsWindow->showWindow();
    fGroupsWindow->raise();
    fGroupsWindow->activateWindow();
}

void ShellController::deleteArticleWindows()
{
    // Deleting one deletes its menus, themselves top-level widgets: the
    // windows are picked first, then deleted while they still exist.
    std::vector<QPointer<QWidget>> articleWindows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (dynamic_cast<ArticleWindow*>(window))
            articleWindows.emplace_back(window);
    for (const QPointer<QWidget>& window : articleWindows)
        delete window.data();
}

void ShellController::closeAllWindows()
{
    // The windows that hold sets open or show their articles go first,
    // also when the program ends without the quit's questions (a composer
    // still open then goes without asking): the sets are closed and freed
    // after this.
    if (fComposers)
        guarded([this] { fComposers->deleteAll(); }, "The composers did not close");
    guarded([this] { deleteArticleWindows(); }, "The article windows did not close");
    fClosingAll = true;
    QApplication::closeAllWindows();
    fClosingAll = false;
    // The quit closes the engine's sets and stores after the windows: the
    // reader and every list of the browser let go of what they show now,
    // so that the sets are saved and closed as their last user leaves and
    // nothing is reached after it has gone.
    if (fReaderWiring)
        guarded([this] { fReaderWiring->reader().setArticleObject(nullptr); }, "The reader did not let go of its article");
    if (fBrowserController) {
        const browser::BrowserLists lists = fBrowserController->lists();
        for (browser::ListController* list : std::array<browser::ListController*, 3>{lists.articles, lists.files, lists.gallery})
            if (list != nullptr && list->getMessageSet() != nullptr)
                guarded([list] { list->setMessageSet(nullptr, false); }, "A list did not let go of its set");
    }
}

void ShellController::setQuitRequest(std::function<void()> request)
{
    fQuitRequest = request;
    fCommands->setQuitRequest(std::move(request));
}

void ShellController::lastWindowClosed()
{
    if (!fClosingAll && fQuitRequest)
        fQuitRequest();
}

}  // namespace varn::ui
