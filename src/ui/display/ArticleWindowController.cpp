#include "ui/display/ArticleWindowController.h"

#include "foundation/LocalizedStrings.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CThreadTree.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/HeaderArticleSeams.h"
#include "platform/NotificationCenter.h"
#include "ui/kit/Services.h"
#include "ui/kit/Toolbar.h"
#include "ui/lists/ListText.h"
#include "ui/shell/ArchiveMenuButton.h"
#include "ui/shell/Guarded.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include <any>
#include <vector>

namespace varn::ui {

ArticleWindowReader::~ArticleWindowReader() = default;
ArticleWindowWorld::~ArticleWindowWorld() = default;

namespace {

CArticleHeader* ArticleWindowHeaderOf(const platform::Notification& note)
{
    const auto found = note.userInfo.find(kHeaderPointerKey);
    if (found == note.userInfo.end())
        return nullptr;
    const auto* pointer = std::any_cast<void*>(&found->second);
    return pointer ? static_cast<CArticleHeader*>(*pointer) : nullptr;
}

// A title line: control characters become spaces.
QString ArticleWindowTitleText(std::string_view bytes)
{
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

struct ArticleWindowItem {
    const char* identifier;
    const char* label;
    const char* toolTip;
    const char* action;
};

const ArticleWindowItem kArticleWindowItems[] = {
    {"Toolbar Previous", "Previous", "Go to previous message", "previous:"},
    {"Toolbar Next", "Next", "Go to next message", "next:"},
    {"Toolbar Previous Thread", "Previous Thread", "Go to previous thread", "previousthread:"},
    {"Toolbar Next Thread", "Next Thread", "Go to next thread", "nextthread:"},
    {"Toolbar Followup", "Followup", "Followup to message", "followup:"},
    {"Toolbar Delete Article", "Delete", "Delete Message", "deleteArticle:"},
    {"Toolbar Flag Article", "Flag", "Flag a message", "flag:"},
    {"Toolbar Archive Article", "Move", "Move message to selected archive", "moveTo:"},
    {"Toolbar Copy Article", "Copy", "Copy message to selected archive", "copyTo:"},
};

const char* const kArticleWindowCommands[] = {"previous:", "next:", "previousthread:", "nextthread:",
                                              "deleteArticle:", "followup:", "followupWithSnippet:", "reply:",
                                              "forward:", "showRawSource:", "snippetFromSelection:", "flag:",
                                              "moveTo:", "copyTo:"};

}  // namespace

// ---- the window ------------------------------------------------------------------------------

ArticleWindow::ArticleWindow(ArticleWindowController* controller) : fController(controller)
{
    setObjectName(QStringLiteral("ArticleWindow"));
    setAttribute(Qt::WA_DeleteOnClose, true);
    setCanBecomeMain(true);
    // Keys reach the window before the page (ShortcutOverride comes first
    // for every key the focused widget would take).
    qApp->installEventFilter(this);
}

ArticleWindow::~ArticleWindow()
{
    qApp->removeEventFilter(this);
    // The controller goes while the window is still whole.
    ArticleWindowController* controller = fController;
    fController = nullptr;
    delete controller;
}

bool ArticleWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !fController || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ours = !(key->modifiers() & Qt::ControlModifier) &&
                      (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Left || key->key() == Qt::Key_Right);
    if (!ours)
        return false;
    // The key is the window's: no shortcut takes it, and the page never
    // sees it.
    event->accept();
    if (type == QEvent::ShortcutOverride)
        return true;
    if (key->key() == Qt::Key_Escape)
        close();
    else
        guarded([&] { fController->handleKeyDown(key->key()); }, "Moving to another article failed");
    return true;
}

void ArticleWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (fController && !(event->modifiers() & Qt::ControlModifier) && fController->handleKeyDown(event->key()))
        return;
    kit::WindowController::keyPressEvent(event);
}

void ArticleWindow::closeEvent(QCloseEvent* event)
{
    if (QWidget* focus = focusWidget())
        focus->clearFocus();
    kit::WindowController::closeEvent(event);
    if (event->isAccepted() && fController)
        fController->windowWillClose();
}

void ArticleWindow::changeEvent(QEvent* event)
{
    kit::WindowController::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && fController)
        fController->windowDidBecomeKey();
}

// ---- the controller --------------------------------------------------------------------------

ArticleWindowController* ArticleWindowController::sMain = nullptr;

std::function<void(ArticleReader*)>& ArticleWindowController::readerGoingAway()
{
    static std::function<void(ArticleReader*)> hook;
    return hook;
}

ArticleWindowController::ArticleWindowController(ArticleWindowWorld& world, ReaderFactory makeReader)
    : fWorld(world), fReader(makeReader())
{
    auto* window = new ArticleWindow(this);
    fWindow = window;
    setParent(window);
    window->setCentralWidget(fReader->view());
    window->resize(640, 560);
    buildToolbar();
    window->setFrameAutosaveName(QString::fromLatin1(kAutosaveName));
    fLastAutoDownloadState = autoDownloadEnabled();
    fObservers.add(kHeaderDownloadedNotification, nullptr, [this](const platform::Notification& note) {
        guarded([&] { headerDownloaded(ArticleWindowHeaderOf(note)); });
    });
    fObservers.add(kHeaderExpiredNotification, nullptr, [this](const platform::Notification& note) {
        guarded([&] { headerExpired(ArticleWindowHeaderOf(note)); });
    });
    fObservers.add(kHeaderDownloadCancelledNotification, nullptr, [this](const platform::Notification& note) {
        guarded([&] { downloadCancelled(ArticleWindowHeaderOf(note)); });
    });
    fObservers.add("ArticleGoingAway", nullptr, [this](const platform::Notification& note) {
        const auto found = note.userInfo.find("ArticlePointer");
        if (found == note.userInfo.end())
            return;
        if (const auto* pointer = std::any_cast<void*>(&found->second))
            guarded([&] { articleGoingAway(*pointer); });
    });
}

ArticleWindowController::~ArticleWindowController()
{
    fObservers.removeAll();
    if (sMain == this)
        sMain = nullptr;
    if (fWindow)
        fWindow->setController(nullptr);
    fSetHold.reset();
    fHeldSet = nullptr;
}

ArticleWindowController* ArticleWindowController::mainArticleWindowController(ArticleWindowWorld& world,
                                                                              const ReaderFactory& make)
{
    if (!sMain)
        sMain = new ArticleWindowController(world, make);
    return sMain;
}

bool ArticleWindowController::selectWindowForArticle(HeaderStoredArticle* article)
{
    if (!article)
        return false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<ArticleWindow*>(widget);
        if (window && window->controller() && window->controller()->getArticleObject() == article) {
            window->showWindow();
            return true;
        }
    }
    return false;
}

void ArticleWindowController::windowWillClose()
{
    if (const auto& hook = readerGoingAway())
        hook(fReader->articleReader());
    fObservers.removeAll();
    if (sMain == this)
        sMain = nullptr;
}

void ArticleWindowController::windowDidBecomeKey() { fReader->becameKey(); }

void ArticleWindowController::closeWindow()
{
    setArticleObject(nullptr);
    if (fWindow)
        fWindow->close();
}

CArticleHeader* ArticleWindowController::shownHeader() const { return fArticle ? fArticle->GetHeader() : nullptr; }

CMessageSet* ArticleWindowController::getMessageSet() const
{
    if (CMessageSet* set = fArticle ? fWorld.setOf(fArticle) : nullptr)
        return set;
    return fHeldSet;
}

bool ArticleWindowController::sameSetDisplayedInBrowser() const
{
    CMessageSet* set = getMessageSet();
    return set && fWorld.sameSetDisplayedInBrowser(set);
}

// ---- showing an article ----------------------------------------------------------------------

void ArticleWindowController::setArticleObject(HeaderStoredArticle* article)
{
    const bool wasSetting = fSettingArticleObjectNow;
    fSettingArticleObjectNow = true;
    fWaitingOnDownload = false;
    fArticle = article;
    fReader->setArticle(article);
    if (!article) {
        fSetHold.reset();
        fHeldSet = nullptr;
        fCurrentHeaders = nullptr;
        fOtherHeader = nullptr;
        fButtonStateValid = true;
        fCanGoForward = fCanGoBackward = fCanGoForwardThread = fCanGoBackwardThread = false;
        fArticleIndex = 0;
        if (fWindow)
            fWindow->setWindowTitle(QString());
        fSettingArticleObjectNow = wasSetting;
        updateToolbarStatus();
        return;
    }
    CMessageSet* set = fWorld.setOf(article);
    if (set && set != fHeldSet) {
        fSetHold = fWorld.holdSetOpen(set);
        fHeldSet = set;
    }
    fButtonStateValid = false;
    CArticleHeader* header = article->GetHeader();
    const bool missing = header && header->GetContent() < kContentBody;
    if (missing && header->GetState() != kStateMarked) {
        header->SetState(kStateMarked);
        if (set)
            fWorld.queued(set);
        fWorld.updateGlobalProgressTotals();
    }
    fWaitingOnDownload = missing;
    if (fWindow) {
        QString title;
        if (header) {
            const char* subject = header->GetSubject();
            const std::string name = set ? fWorld.setName(set) : std::string();
            title = ArticleWindowTitleText(CutAtCharacterBoundary(subject ? subject : "", kTitleSubjectBytes)) +
                    QStringLiteral(" - ") + ArticleWindowTitleText(name);
        }
        fWindow->setWindowTitle(title);
    }
    if (missing) {
        if (!article->IsDownloadingNow()) {
            if (fWorld.hasPartsAvailable(header) && fWorld.scheduleDownload(article))
                fReader->downloadScheduled();
        } else {
            fReader->downloadScheduled();
        }
    }
    fSettingArticleObjectNow = wasSetting;
    updateToolbarStatus();
}

// ---- navigation -----------------------------------------------------------------------------

bool ArticleWindowController::doChangeArticle(int step, bool change, bool threadScope, bool download)
{
    CMessageSet* set = fArticle ? fWorld.setOf(fArticle) : nullptr;
    CArticleHeader* header = shownHeader();
    CArticleHeaderList* full = set ? fWorld.fullList(set) : nullptr;
    if (!header || !full)
        return false;
    CArticleHeaderList* display = full->GetDisplayChild();
    fCurrentHeaders = display ? display : full;
    const ArrayIndexT position = fCurrentHeaders->GetIndexOf(header);
    const ArrayIndexT inFull = display ? full->GetIndexOf(header) : position;
    if (position != 0)
        fArticleIndex = static_cast<std::int32_t>(position);
    CArticleHeader* found = nullptr;
    const bool forward = step > 0;
    if (threadScope && inFull != 0) {
        CThreadTreeEntry* entry = header->GetThreadTreeEntry();
        auto* tree = static_cast<CThreadTree*>(full->GetThreadTree());
        if (!entry || !tree)
            return false;
        CThreadTreeEntry* thread = display ? tree->GetNextThreadForList(entry->GetRoot(), display, forward, !download)
                                           : tree->GetNextThread(entry->GetRoot(), forward, !download);
        if (!thread)
            return false;
        found = display ? thread->GetFirstHeaderPresent(display, !download) : thread->GetFirstHeader(!download);
        if (!found)
            return false;
    } else {
        // An article no longer listed leaves its follower at its old place.
        ArrayIndexT index = inFull != 0 ? fArticleIndex + step : fArticleIndex;
        found = fCurrentHeaders->GetArticle(index);
        while (found && !download && found->GetContent() < kContentBody) {
            index += step;
            found = fCurrentHeaders->GetArticle(index);
        }
        if (!found)
            return false;
    }
    if (!change) {
        fOtherHeader = found;
        return true;
    }
    HeaderStoredArticle* article = fWorld.findOrCreateArticle(found);
    if (!article)
        return false;
    setArticleObject(article);
    tellListAbout(found);
    return true;
}

void ArticleWindowController::tellListAbout(CArticleHeader* header)
{
    if (header && sameSetDisplayedInBrowser())
        fWorld.headerChangedArticleWindow(header->GetID());
}

void ArticleWindowController::updateButtonState(bool download)
{
    if (download != fLastAutoDownloadState)
        fButtonStateValid = false;
    if (fButtonStateValid)
        return;
    fCanGoForward = doChangeArticle(1, false, false, download);
    fCanGoBackward = doChangeArticle(-1, false, false, download);
    fCanGoForwardThread = doChangeArticle(1, false, true, download);
    fCanGoBackwardThread = doChangeArticle(-1, false, true, download);
    fLastAutoDownloadState = download;
    fButtonStateValid = true;
}

bool ArticleWindowController::canGoForward()
{
    updateButtonState(autoDownloadEnabled());
    return fCanGoForward;
}

bool ArticleWindowController::canGoBackward()
{
    updateButtonState(autoDownloadEnabled());
    return fCanGoBackward;
}

bool ArticleWindowController::canGoForwardThread()
{
    updateButtonState(autoDownloadEnabled());
    return fCanGoForwardThread;
}

bool ArticleWindowController::canGoBackwardThread()
{
    updateButtonState(autoDownloadEnabled());
    return fCanGoBackwardThread;
}

bool ArticleWindowController::handleKeyDown(int key)
{
    if (key != Qt::Key_Left && key != Qt::Key_Right)
        return false;
    const bool back = key == Qt::Key_Left;
    if (back ? canGoBackward() : canGoForward()) {
        back ? previous() : next();
    } else {
        kit::Services::sound().beep();
    }
    return true;
}

// ---- removing and archiving ------------------------------------------------------------------------

void ArticleWindowController::removeArticle(int step)
{
    HeaderStoredArticle* article = fArticle;
    if (!article)
        return;
    if (article->IsDownloadingNow())
        fWorld.stopDownload(article);
    updateButtonState(autoDownloadEnabled());
    CArticleHeader* header = article->GetHeader();
    CMessageSet* set = fWorld.setOf(article);
    const bool allowed = step > 0 ? fCanGoForward : fCanGoBackward;
    const bool moved = allowed && doChangeArticle(step, true, false, autoDownloadEnabled());
    if (header && set) {
        if (!moved)
            closeWindow();
        const bool recorded = fWorld.recordState(kDeleteStateAction);
        guarded([&] { fWorld.removeHeader(set, header); }, "Deleting the article failed");
        if (recorded)
            fWorld.restoreState();
    }
    if (moved)
        tellListAbout(shownHeader());
}

void ArticleWindowController::archive(std::int32_t archiveID, bool move)
{
    HeaderStoredArticle* article = fArticle;
    CArticleHeader* header = shownHeader();
    CMessageSet* set = article ? fWorld.setOf(article) : nullptr;
    if (archiveID == 0 || !header || header->GetContent() < kContentBody || !set)
        return;
    if (!fWorld.archiveExists(archiveID))
        return;
    bool moved = false;
    bool recorded = false;
    const bool shownInBrowser = fWorld.sameSetDisplayedInBrowser(set);
    const auto begin = [&] {
        if (move)
            moved = doChangeArticle(1, true, false, false);
        if (shownInBrowser)
            recorded = fWorld.recordState(kArchiveStateAction);
    };
    bool done = false;
    guarded([&] { done = fWorld.archive(article, archiveID, move, begin); }, "Archiving the article failed");
    if (!done) {
        if (recorded)
            fWorld.ignoreState();
        return;
    }
    if (recorded)
        fWorld.restoreState();
    if (!move)
        return;
    if (moved)
        tellListAbout(shownHeader());
    else
        closeWindow();
}

void ArticleWindowController::flag(int tag)
{
    CArticleHeader* header = shownHeader();
    if (!header || tag < 0 || tag > 7)
        return;
    header->SetLabel(static_cast<std::int8_t>(tag));
    platform::NotificationCenter::Default().Post("HeaderFlagChanged", nullptr,
                                                 {{"HeaderPointer", static_cast<void*>(header)}});
}

void ArticleWindowController::snippetFromSelection()
{
    if (!fArticle)
        return;
    fWorld.makeSnippet(fReader->selectionText());
}

// ---- events ----------------------------------------------------------------------------------------

void ArticleWindowController::headerDownloaded(CArticleHeader* header)
{
    if (fWaitingOnDownload && header && header == shownHeader())
        setArticleObject(fArticle);
}

void ArticleWindowController::headerExpired(CArticleHeader* header)
{
    if (fWaitingOnDownload && header && header == shownHeader())
        fReader->loadExpiredHTML();
}

void ArticleWindowController::downloadCancelled(CArticleHeader* header)
{
    if (header && header == shownHeader())
        fReader->downloadCancelled();
}

void ArticleWindowController::articleGoingAway(void* article)
{
    if (article && article == static_cast<void*>(fArticle))
        setArticleObject(nullptr);
}

// ---- the toolbar and the commands ----------------------------------------------------------------

const std::vector<QString>& ArticleWindowController::allowedItemIdentifiers()
{
    static const std::vector<QString> identifiers = [] {
        std::vector<QString> all;
        for (const ArticleWindowItem& item : kArticleWindowItems)
            all.push_back(QString::fromLatin1(item.identifier));
        return all;
    }();
    return identifiers;
}

const std::vector<QString>& ArticleWindowController::defaultItemIdentifiers()
{
    static const std::vector<QString> identifiers = {
        QStringLiteral("Toolbar Previous"),     QStringLiteral("Toolbar Next"),
        QStringLiteral("Space"),                QStringLiteral("Toolbar Followup"),
        QStringLiteral("Toolbar Flag Article"), QStringLiteral("Toolbar Archive Article"),
        QStringLiteral("FlexibleSpace"),        QStringLiteral("Toolbar Delete Article")};
    return identifiers;
}

QWidget* ArticleWindowController::makeToolbarButton(const QString& identifier, kit::ToolbarItem& item)
{
    const bool move = identifier == QLatin1String("Toolbar Archive Article");
    ToolbarMenuSources* sources = fWorld.toolbarMenuSources();
    if (sources && (move || identifier == QLatin1String("Toolbar Copy Article"))) {
        // Pull-downs of the archives; the chosen archive comes back here
        // as moveTo: or copyTo: with its ID as the tag.
        auto* button = new ArchiveMenuButton(*sources, fToolbar);
        button->setIsMoveButton(move);
        button->setArticleWindowController(this);
        return button;
    }
    auto* button = new QToolButton(fToolbar);
    button->setAutoRaise(false);
    if (identifier == QLatin1String("Toolbar Flag Article")) {
        // A pull-down over the application's flag menu; its entries send
        // flag: with the label as the tag.
        QMenu* menu = fWorld.flagMenu();
        if (!menu) {
            fEmptyFlagMenu = std::make_unique<QMenu>();
            menu = fEmptyFlagMenu.get();
        }
        button->setPopupMode(QToolButton::InstantPopup);
        button->setMenu(menu);
        return button;
    }
    QObject::connect(button, &QToolButton::clicked, button, [raw = &item] { raw->sendAction(); });
    return button;
}

void ArticleWindowController::buildToolbar()
{
    fToolbar = new kit::Toolbar(QString::fromLatin1(kToolbarIdentifier), fWindow);
    fToolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    fToolbar->setMovable(false);
    fToolbar->setIconSize(QSize(24, 18));
    for (const QString& identifier : defaultItemIdentifiers()) {
        if (identifier == QLatin1String("Space") || identifier == QLatin1String("FlexibleSpace")) {
            auto* spacer = new QWidget(fToolbar);
            if (identifier == QLatin1String("FlexibleSpace"))
                spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else
                spacer->setFixedWidth(8);
            fToolbar->addWidget(spacer);
            continue;
        }
        for (const ArticleWindowItem& spec : kArticleWindowItems) {
            if (identifier != QLatin1String(spec.identifier))
                continue;
            auto item = std::make_unique<kit::ToolbarItem>(identifier);
            item->setLabel(QString::fromStdString(LocalizedString(spec.label)));
            item->setAction(spec.action);
            item->setTarget(this);
            QWidget* view = makeToolbarButton(identifier, *item);
            view->setFixedSize(42, 27);
            view->setToolTip(QString::fromStdString(LocalizedString(spec.toolTip)));
            view->setAccessibleName(item->label());
            item->setView(view);
            fToolbar->addItem(std::move(item));
        }
    }
    fWindow->addToolBar(fToolbar);
}

bool ArticleWindowController::validateItemIdentifier(const QString& identifier)
{
    HeaderStoredArticle* article = fArticle;
    CArticleHeader* header = shownHeader();
    if (!article)
        return false;
    const bool downloading = article->IsDownloadingNow();
    const int content = header ? header->GetContent() : 0;
    if (identifier == QLatin1String("Toolbar Previous"))
        return canGoBackward();
    if (identifier == QLatin1String("Toolbar Next"))
        return canGoForward();
    if (identifier == QLatin1String("Toolbar Previous Thread"))
        return canGoBackwardThread();
    if (identifier == QLatin1String("Toolbar Next Thread"))
        return canGoForwardThread();
    if (identifier == QLatin1String("Toolbar Followup"))
        return !downloading && (content == 1 || content >= kContentBody);
    if (identifier == QLatin1String("Toolbar Delete Article"))
        return !downloading;
    if (identifier == QLatin1String("Toolbar Flag Article"))
        return true;
    if (identifier == QLatin1String("Toolbar Archive Article") || identifier == QLatin1String("Toolbar Copy Article"))
        return !downloading && content >= kContentBody;
    return false;
}

void ArticleWindowController::updateToolbarStatus()
{
    if (!fToolbar)
        return;
    for (const auto& item : fToolbar->items()) {
        const bool enabled = validateItemIdentifier(item->identifier());
        item->setEnabled(enabled);
        if (item->view())
            item->view()->setEnabled(enabled);
    }
}

bool ArticleWindowController::respondsTo(const std::string& selector) const
{
    for (const char* command : kArticleWindowCommands)
        if (selector == command)
            return true;
    return nextResponder() != nullptr && nextResponder()->respondsTo(selector);
}

bool ArticleWindowController::validateToolbarItem(const kit::ToolbarItem& item)
{
    return validateItemIdentifier(item.identifier());
}

bool ArticleWindowController::validateMenuItem(const std::string& selector, const kit::Sender& sender)
{
    (void)sender;
    if (selector == "moveTo:" || selector == "copyTo:")
        return validateItemIdentifier(QStringLiteral("Toolbar Archive Article"));
    return true;
}

bool ArticleWindowController::perform(const std::string& selector, const kit::Sender& sender)
{
    bool known = true;
    guarded(
        [&] {
            if (selector == "previous:")
                previous();
            else if (selector == "next:")
                next();
            else if (selector == "previousthread:")
                previousThread();
            else if (selector == "nextthread:")
                nextThread();
            else if (selector == "deleteArticle:")
                deleteArticle();
            else if (selector == "flag:")
                flag(sender.tag());
            else if (selector == "moveTo:" || selector == "copyTo:") {
                if (sender.tag() != 0)
                    archive(sender.tag(), selector == "moveTo:");
            } else if (selector == "snippetFromSelection:")
                snippetFromSelection();
            else if (!fArticle)
                known = selector == "followup:" || selector == "reply:" || selector == "forward:" ||
                        selector == "followupWithSnippet:" || selector == "showRawSource:";
            else if (selector == "followup:")
                fWorld.reply(fArticle, true, 0);
            else if (selector == "followupWithSnippet:")
                fWorld.reply(fArticle, true, sender.tag());
            else if (selector == "reply:")
                fWorld.reply(fArticle, false, 0);
            else if (selector == "forward:")
                fWorld.forward(fArticle);
            else if (selector == "showRawSource:")
                fWorld.showRawSource(fArticle);
            else
                known = false;
        },
        "The article window's command failed");
    if (known)
        return true;
    return nextResponder() != nullptr && nextResponder()->perform(selector, sender);
}

}  // namespace varn::ui
