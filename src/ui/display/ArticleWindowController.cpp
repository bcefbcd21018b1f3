/*
 * Shows one stored article in a window of its own, with steps to its neighbours, removal,
 * archiving, flags and a toolbar the user can rearrange. The window owns its controller: closing
 * deletes the window, whose destructor deletes the controller. setArticleObject is the path by
 * which the shown article changes, and it makes the cached button answers stale; doChangeArticle
 * then finds neighbours, either as a probe for those answers or as a real step. Toolbar, menu and
 * pull-down commands arrive as selector strings in perform. The article is a raw pointer, so a
 * notification must clear it when the article goes away.
 */
#include "ui/display/ArticleWindowController.h"

#include "bodies/CArticleObject.h"
#include "foundation/LocalizedStrings.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CThreadTree.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/HeaderArticleSeams.h"
#include "platform/NotificationCenter.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/ArchiveMenuButton.h"
#include "ui/base/Guarded.h"
#include "ui/base/ToolbarItems.h"
#include "ui/browser/FlagMenu.h"
#include "ui/browser/ToolbarImages.h"
#include "ui/kit/Services.h"
#include "ui/kit/Toolbar.h"
#include "ui/kit/ToolbarCustomization.h"
#include "ui/lists/ListText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <any>
#include <vector>

namespace varn::ui {

ArticleWindowReader::~ArticleWindowReader() = default;
ArticleWindowWorld::~ArticleWindowWorld() = default;

namespace {

// Takes the header out of a notification. The entry must have been stored as a void*: the pointer
// form of any_cast gives null on a type mismatch, so a value stored as CArticleHeader* would be
// read as no header.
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
    // Replaced one for one, so the length stays the same: "Sale", a line feed and "today" become
    // "Sale today" and can't break the title.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

// One toolbar button. The identifier is also what gets saved in the user's configuration, label
// and toolTip are keys for LocalizedString, and action is the selector that perform receives.
struct ArticleWindowItem {
    const char* identifier;
    const char* label;
    const char* toolTip;
    const char* image;
    const char* action;
};

// The order here is the order offered for customisation. The identifiers are compared literally in
// validateItemIdentifier and itemForIdentifier, so a new row also needs a rule in the former or
// its button stays disabled.
const ArticleWindowItem kArticleWindowItems[] = {
    {"Toolbar Previous", "Previous", "Go to previous message", "TB_PrevTemplate", "previous:"},
    {"Toolbar Next", "Next", "Go to next message", "TB_NextTemplate", "next:"},
    {"Toolbar Previous Thread", "Previous Thread", "Go to previous thread", "TB_PrevThreadTemplate",
     "previousthread:"},
    {"Toolbar Next Thread", "Next Thread", "Go to next thread", "TB_NextThreadTemplate", "nextthread:"},
    {"Toolbar Followup", "Followup", "Followup to message", "TB_FollowupTemplate", "followup:"},
    {"Toolbar Delete Article", "Delete", "Delete Message", "TB_DeleteTemplate", "deleteArticle:"},
    {"Toolbar Flag Article", "Flag", "Flag a message", "TB_FlagTemplate", "flag:"},
    {"Toolbar Archive Article", "Move", "Move message to selected archive", "TB_ArchiveTemplate", "moveTo:"},
    {"Toolbar Copy Article", "Copy", "Copy message to selected archive", "TB_CopyTemplate", "copyTo:"},
};

// Null means the identifier isn't one of the table's buttons, which is also the answer for the
// separator and the two spaces.
const ArticleWindowItem* ArticleWindowItemFor(const QString& identifier)
{
    for (const ArticleWindowItem& item : kArticleWindowItems)
        if (identifier == QLatin1String(item.identifier))
            return &item;
    return nullptr;
}

constexpr QSize kArticleWindowItemSize{42, 27};

// A toolbar item whose menu form may be an entry with a submenu, made
// afresh each time the overflow menu asks (the archives change).
class ArticleWindowToolbarItem final : public ToolbarButtonItem {
public:
    using ToolbarButtonItem::ToolbarButtonItem;
    // Left empty for plain buttons, which then keep the base class's menu form.
    std::function<std::unique_ptr<QMenu>()> makeSubmenu;

    QAction* menuFormRepresentation() override
    {
        if (!makeSubmenu)
            return ToolbarButtonItem::menuFormRepresentation();
        // The old entry goes before the submenu it points to, since QAction::setMenu doesn't take
        // ownership. The returned entry stays valid until the next call.
        fForm.reset();
        fSubmenu = makeSubmenu();
        fForm = std::make_unique<QAction>(label());
        fForm->setMenu(fSubmenu.get());
        fForm->setEnabled(isEnabled());
        return fForm.get();
    }

private:
    // Declared before fForm so that it is destroyed after it; the entry refers to this menu by raw
    // pointer.
    std::unique_ptr<QMenu> fSubmenu;
    std::unique_ptr<QAction> fForm;
};

// Flag entries of a menu sent to the controller.
void ArticleWindowSendFlags(QMenu& menu, kit::Responder& target)
{
    QObject::connect(&menu, &QMenu::triggered, &menu, [&target](QAction* entry) {
        // A negative tag marks an entry that stands for no flag, and choosing it sends nothing.
        // The target is held by reference and must outlive the menu.
        if (const int tag = FlagMenuTag(entry); tag >= 0)
            target.tryToPerform("flag:", kit::Sender::menuItem(tag, entry->text()));
    });
}

// The selectors respondsTo claims for this controller. Keep the list in step with the branches of
// perform: a command handled there but not named here is announced only if the next responder
// knows it.
const char* const kArticleWindowCommands[] = {"previous:", "next:", "previousthread:", "nextthread:",
                                              "deleteArticle:", "followup:", "followupWithSnippet:", "reply:",
                                              "forward:", "showRawSource:", "snippetFromSelection:", "flag:",
                                              "moveTo:", "copyTo:", "performFindPanelAction:"};

}  // namespace

// ---- the window ------------------------------------------------------------------------------

ArticleWindow::ArticleWindow(ArticleWindowController* controller) : fController(controller)
{
    setObjectName(QStringLiteral("ArticleWindow"));
    // Closing therefore ends in the destructor below, which takes the controller with it.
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
    // Cleared before the delete, so events that reach the window during the teardown find no
    // controller; the event handlers test for this.
    fController = nullptr;
    delete controller;
}

// The filter sits on the application and so sees the events of other windows too. Returning false
// lets an event go on; true ends it here.
bool ArticleWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !fController || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Events for widgets of other windows pass, so an arrow key in the browser doesn't move this
    // window's article.
    if (widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Escape and the left and right arrows count unless Control is held: Shift+Left is taken,
    // Control+Left goes on to the page.
    const bool ours = !(key->modifiers() & Qt::ControlModifier) &&
                      (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Left || key->key() == Qt::Key_Right);
    if (!ours)
        return false;
    // The key is the window's: no shortcut takes it, and the page never
    // sees it.
    event->accept();
    // Accepting the override makes Qt deliver the key as an ordinary press instead of running a
    // shortcut. The action waits for that press, so one keystroke doesn't act twice.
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
    // handleKeyDown returns false for keys other than the two arrows, and those go on to the base
    // class.
    if (fController && !(event->modifiers() & Qt::ControlModifier) && fController->handleKeyDown(event->key()))
        return;
    kit::WindowController::keyPressEvent(event);
}

void ArticleWindow::closeEvent(QCloseEvent* event)
{
    // The focused widget loses its focus while the window and controller are still complete, so
    // whatever it does on focus-out can still reach them.
    if (QWidget* focus = focusWidget())
        focus->clearFocus();
    kit::WindowController::closeEvent(event);
    // A refused close leaves the window in use, so the controller is told only after the event has
    // been accepted.
    if (event->isAccepted() && fController)
        fController->windowWillClose();
}

void ArticleWindow::changeEvent(QEvent* event)
{
    kit::WindowController::changeEvent(event);
    // This event comes when the window loses activation as well as when it gains it;
    // isActiveWindow picks out the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && fController)
        fController->windowDidBecomeKey();
}

// ---- the controller --------------------------------------------------------------------------

ArticleWindowController* ArticleWindowController::sMain = nullptr;

// A single hook shared by the controllers, made on first use and returned by reference so that it
// can be assigned. windowWillClose calls it with the reader that is about to go.
std::function<void(ArticleReader*)>& ArticleWindowController::readerGoingAway()
{
    static std::function<void(ArticleReader*)> hook;
    return hook;
}

ArticleWindowController::ArticleWindowController(ArticleWindowWorld& world, ReaderFactory makeReader)
    : fWorld(world), fReader(makeReader())
{
    // The window isn't kept in an owning pointer: it takes over this controller and deletes itself
    // on close. That is why a controller is made with a plain new and isn't deleted by its maker.
    auto* window = new ArticleWindow(this);
    fWindow = window;
    setParent(window);
    window->setCentralWidget(fReader->view());
    window->resize(640, 560);
    // The window's menus and shortcuts reach this controller first.
    ActionRouter::registerResponder(window, this);
    fWorld.buildMenuBar(window->menuBar());
    buildToolbar();
    window->setFrameAutosaveName(QString::fromLatin1(kAutosaveName));
    // The starting value against which updateButtonState notices a change of the setting.
    fLastAutoDownloadState = autoDownloadEnabled();
    // The callbacks capture this, so the observers must be removed before the controller goes;
    // windowWillClose and the destructor both do it.
    fObservers.add(kHeaderDownloadedNotification, nullptr, [this](const platform::Notification& note) {
        guarded([&] { headerDownloaded(ArticleWindowHeaderOf(note)); });
    });
    fObservers.add(kHeaderExpiredNotification, nullptr, [this](const platform::Notification& note) {
        guarded([&] { headerExpired(ArticleWindowHeaderOf(note)); });
    });
    fObservers.add(kHeaderDownloadCancelledNotification, nullptr, [this](const platform::Notification& note) {
        guarded([&] { downloadCancelled(ArticleWindowHeaderOf(note)); });
    });
    fObservers.add(kArticleGoingAwayNotification, nullptr, [this](const platform::Notification& note) {
        guarded([&] { articleGoingAway(note.userInfo); });
    });
}

ArticleWindowController::~ArticleWindowController()
{
    fObservers.removeAll();
    if (sMain == this)
        sMain = nullptr;
    // The window may outlive the controller, so its back pointer is cleared here; the window's
    // handlers then see no controller.
    if (fWindow)
        fWindow->setController(nullptr);
    fSetHold.reset();
    fHeldSet = nullptr;
}

// Returns the one shared window controller. World and factory are used only when it has to be
// made. Closing or destroying it clears sMain, so the next call makes a new one.
ArticleWindowController* ArticleWindowController::mainArticleWindowController(ArticleWindowWorld& world,
                                                                              const ReaderFactory& make)
{
    if (!sMain)
        sMain = new ArticleWindowController(world, make);
    return sMain;
}

bool ArticleWindowController::selectWindowForArticle(HeaderStoredArticle* article)
{
    // Refused early because null would otherwise match a window that shows no article.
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

void ArticleWindowController::closeArticleWindowsForSet(const CMessageSet* set)
{
    if (!set)
        return;
    // Picked first: closing a window may delete it and its menus.
    std::vector<QPointer<ArticleWindow>> showing;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<ArticleWindow*>(widget); window && window->controller()) {
            ArticleWindowController* controller = window->controller();
            // Either match is enough: the set this window holds open, or the set the world now
            // names for its article.
            if (controller->fHeldSet == set || (controller->fArticle && controller->getMessageSet() == set))
                showing.emplace_back(window);
        }
    // Closing one window may take another with it, so both the guarded pointer and the controller
    // are tested again at each turn.
    for (const QPointer<ArticleWindow>& window : showing)
        if (window && window->controller())
            window->controller()->closeWindow();
}

void ArticleWindowController::windowWillClose()
{
    // Called first, while the reader still exists for the hook to look at.
    if (const auto& hook = readerGoingAway())
        hook(fReader->articleReader());
    // Done at closing and not left to the destructor, so notifications that arrive between the two
    // no longer reach a closed window. Clearing sMain likewise keeps the next request from reusing
    // it.
    fObservers.removeAll();
    if (sMain == this)
        sMain = nullptr;
}

void ArticleWindowController::windowDidBecomeKey() { fReader->becameKey(); }

void ArticleWindowController::closeWindow()
{
    // Lets go of the article and the hold on its set before the window closes. The close comes
    // last because it leads to the deletion of both window and controller.
    setArticleObject(nullptr);
    if (fWindow)
        fWindow->close();
}

CArticleHeader* ArticleWindowController::shownHeader() const { return fArticle ? fArticle->GetHeader() : nullptr; }

// The set the world names for the article comes first; the held set answers when there is no
// article or the world knows no set for it.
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
    // The earlier value is put back at the end instead of false, so a call made from inside
    // another leaves the flag set for the outer one.
    const bool wasSetting = fSettingArticleObjectNow;
    fSettingArticleObjectNow = true;
    fWaitingOnDownload = false;
    fArticle = article;
    const auto* stored = dynamic_cast<const CArticleObject*>(article);
    // Address and serial are noted while the article is alive, because articleGoingAway must
    // recognise it without touching it. The address is taken from the CArticleObject where there
    // is one, since a base pointer to the same object may differ.
    fArticleAddress = stored != nullptr ? static_cast<const void*>(stored) : static_cast<const void*>(article);
    fArticleSerial = stored != nullptr ? stored->GetSerial() : 0;
    fReader->setArticle(article);
    if (!article) {
        fSetHold.reset();
        fHeldSet = nullptr;
        fCurrentHeaders = nullptr;
        fOtherHeader = nullptr;
        // With no article the four answers are known to be false, so they are marked valid and no
        // neighbours are probed.
        fButtonStateValid = true;
        fCanGoForward = fCanGoBackward = fCanGoForwardThread = fCanGoBackwardThread = false;
        fArticleIndex = 0;
        if (fWindow)
            fWindow->setWindowTitle(QString());
        fSettingArticleObjectNow = wasSetting;
        scheduleToolbarStatus();
        return;
    }
    CMessageSet* set = fWorld.setOf(article);
    // The hold changes only when the article belongs to another set. The new hold is taken before
    // the assignment drops the old one. An article without a set leaves the earlier hold in place.
    if (set && set != fHeldSet) {
        fSetHold = fWorld.holdSetOpen(set);
        fHeldSet = set;
    }
    fButtonStateValid = false;
    CArticleHeader* header = article->GetHeader();
    // Content below kContentBody means the body isn't here yet.
    const bool missing = header && header->GetContent() < kContentBody;
    // A header already marked isn't queued again, so showing the same waiting article twice queues
    // and counts it once.
    if (missing && header->GetState() != kStateMarked) {
        header->SetState(kStateMarked);
        // A failed count or commit is logged; the article shows anyway.
        guarded(
            [&] {
                if (set)
                    fWorld.queued(set);
                fWorld.updateGlobalProgressTotals();
            },
            "Queueing the article failed");
    }
    // Lets headerDownloaded show the article again when its body arrives. On that second pass the
    // body is there, the flag becomes false and the cycle ends.
    fWaitingOnDownload = missing;
    if (fWindow) {
        QString title;
        if (header) {
            const char* subject = header->GetSubject();
            const std::string name = set ? fWorld.setName(set) : std::string();
            // The subject is cut by bytes at a character boundary before decoding, so a multi-byte
            // character isn't split. Subject "Hello" in a set named "Sent" gives "Hello - Sent";
            // without a header the title is empty.
            title = ArticleWindowTitleText(CutAtCharacterBoundary(subject ? subject : "", kTitleSubjectBytes)) +
                    QStringLiteral(" - ") + ArticleWindowTitleText(name);
        }
        fWindow->setWindowTitle(title);
    }
    if (missing) {
        // A download already under way is only announced to the reader. Otherwise one is scheduled
        // if parts are available, and the reader hears of it only if the scheduling succeeded.
        if (!article->IsDownloadingNow()) {
            if (fWorld.hasPartsAvailable(header) && fWorld.scheduleDownload(article))
                fReader->downloadScheduled();
        } else {
            fReader->downloadScheduled();
        }
    }
    fSettingArticleObjectNow = wasSetting;
    scheduleToolbarStatus();
}

// ---- navigation -----------------------------------------------------------------------------

bool ArticleWindowController::doChangeArticle(int step, bool change, bool threadScope, bool download)
{
    // Finds the neighbour in the direction of step, by thread or by list. With change false it is
    // a probe that notes the header in fOtherHeader and leaves the shown article alone; with
    // change true it goes there. With download false, headers whose body isn't here don't count.
    CMessageSet* set = fArticle ? fWorld.setOf(fArticle) : nullptr;
    CArticleHeader* header = shownHeader();
    CArticleHeaderList* full = set ? fWorld.fullList(set) : nullptr;
    if (!header || !full)
        return false;
    CArticleHeaderList* display = full->GetDisplayChild();
    // When the full list has a display child, that one decides what comes next, so steps follow
    // what is displayed; otherwise the full list does.
    fCurrentHeaders = display ? display : full;
    // The remembered positions answer at once while the header is still
    // there; only a header that moved is searched for.
    const auto positionIn = [header](CArticleHeaderList* list, std::int32_t remembered) -> ArrayIndexT {
        // Positions start at 1, and 0 means not found. If 5 is remembered and the list still has
        // this header at 5, that is the answer; if something was inserted before it, the list is
        // searched.
        if (remembered > 0 && list->GetArticle(remembered) == header)
            return remembered;
        return list->GetIndexOf(header);
    };
    const ArrayIndexT position = positionIn(fCurrentHeaders, fArticleIndex);
    // Whether the header is still in the full list.  A header removed from
    // the full list leaves every list of its family, so one the display
    // list holds is there; only one the display list lost is looked for.
    bool inFull = position != 0;
    if (display && !inFull) {
        fFullIndex = static_cast<std::int32_t>(positionIn(full, fFullIndex));
        inFull = fFullIndex != 0;
    }
    // Kept when the header is no longer listed: the old position is where its follower is looked
    // for below.
    if (position != 0)
        fArticleIndex = static_cast<std::int32_t>(position);
    CArticleHeader* found = nullptr;
    ArrayIndexT foundIndex = 0;
    const bool forward = step > 0;
    // A thread step for a header that has left the full list takes the list walk in the other
    // branch instead.
    if (threadScope && inFull) {
        CThreadTreeEntry* entry = header->GetThreadTreeEntry();
        auto* tree = static_cast<CThreadTree*>(full->GetThreadTree());
        if (!entry || !tree)
            return false;
        // The search starts from the thread's root, so the result doesn't depend on how deep in
        // its thread the shown article sits.
        CThreadTreeEntry* thread = display ? tree->GetNextThreadForList(entry->GetRoot(), display, forward, !download)
                                           : tree->GetNextThread(entry->GetRoot(), forward, !download);
        if (!thread)
            return false;
        found = display ? thread->GetFirstHeaderPresent(display, !download) : thread->GetFirstHeader(!download);
        if (!found)
            return false;
    } else {
        // An article no longer listed leaves its follower at its old place.
        ArrayIndexT index = inFull ? fArticleIndex + step : fArticleIndex;
        // For an article at 7, a forward step starts at 8 and a backward one at 6. If it has left
        // the lists, both start at 7, the place its follower has moved into.
        found = fCurrentHeaders->GetArticle(index);
        // Goes on in the same direction past headers without a body. The walk relies on GetArticle
        // giving null beyond either end.
        while (found && !download && found->GetContent() < kContentBody) {
            index += step;
            found = fCurrentHeaders->GetArticle(index);
        }
        if (!found)
            return false;
        foundIndex = index;
    }
    // A probe stops here: no article is created and the window keeps what it shows.
    if (!change) {
        fOtherHeader = found;
        return true;
    }
    HeaderStoredArticle* article = fWorld.findOrCreateArticle(found);
    if (!article)
        return false;
    setArticleObject(article);
    // After a list step the new position is known and noted, which spares the next call a search.
    // A thread step leaves foundIndex at 0, so the old position stays, fails the comparison next
    // time and is searched for.
    if (foundIndex != 0)
        fArticleIndex = static_cast<std::int32_t>(foundIndex);
    tellListAbout(found);
    return true;
}

void ArticleWindowController::tellListAbout(CArticleHeader* header)
{
    // The list is told only when it shows the same set, and by the header's ID instead of its
    // pointer.
    if (header && sameSetDisplayedInBrowser())
        fWorld.headerChangedArticleWindow(header->GetID());
}

void ArticleWindowController::updateButtonState(bool download)
{
    // The answers depend on whether bodies may be fetched: if the next articles all lack a body,
    // forward is false with automatic download off and true with it on. A changed setting
    // therefore makes the cached answers stale.
    if (download != fLastAutoDownloadState)
        fButtonStateValid = false;
    if (fButtonStateValid)
        return;
    // Four probes, two by list and two by thread. The result is kept until another article is set
    // or the setting changes, so the canGo methods may be called for each button without searching
    // again.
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

// The result says whether the key was an arrow, not whether there was a neighbour. At the end of
// the list it beeps and still returns true, so the key isn't offered elsewhere.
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
    // Kept in a local because the step below replaces fArticle, while the article to be removed
    // stays this one.
    HeaderStoredArticle* article = fArticle;
    if (!article)
        return;
    if (article->IsDownloadingNow())
        fWorld.stopDownload(article);
    updateButtonState(autoDownloadEnabled());
    CArticleHeader* header = article->GetHeader();
    CMessageSet* set = fWorld.setOf(article);
    const bool allowed = step > 0 ? fCanGoForward : fCanGoBackward;
    // The step comes before the removal, while the header still has a position to step from.
    const bool moved = allowed && doChangeArticle(step, true, false, autoDownloadEnabled());
    if (header && set) {
        // With nowhere to go the window closes before its article is removed, so it doesn't stand
        // there with a removed one.
        if (!moved)
            closeWindow();
        // restoreState is called only if recordState said yes, so the two stay paired.
        const bool recorded = fWorld.recordState(kDeleteStateAction);
        guarded([&] { fWorld.removeHeader(set, header); }, "Deleting the article failed");
        if (recorded)
            fWorld.restoreState();
    }
    // doChangeArticle already told the list once, but that was before the header was removed; it
    // is told again now that the list has changed.
    if (moved)
        tellListAbout(shownHeader());
}

void ArticleWindowController::archive(std::int32_t archiveID, bool move)
{
    // Article and set are noted here because begin may move the window on before the archiving is
    // done.
    HeaderStoredArticle* article = fArticle;
    CArticleHeader* header = shownHeader();
    CMessageSet* set = article ? fWorld.setOf(article) : nullptr;
    // An archive ID of 0 means none was chosen. An article without its body can't be archived, in
    // line with the rule in validateItemIdentifier.
    if (archiveID == 0 || !header || header->GetContent() < kContentBody || !set)
        return;
    if (!fWorld.archiveExists(archiveID))
        return;
    bool moved = false;
    bool recorded = false;
    const bool shownInBrowser = fWorld.sameSetDisplayedInBrowser(set);
    // Handed to fWorld.archive, which decides when to run it. For a move it steps to the next
    // article that has a body, then records the state if the browser shows this set. If it isn't
    // run, both flags stay false.
    const auto begin = [&] {
        if (move)
            moved = doChangeArticle(1, true, false, false);
        if (shownInBrowser)
            recorded = fWorld.recordState(kArchiveStateAction);
    };
    bool done = false;
    guarded([&] { done = fWorld.archive(article, archiveID, move, begin); }, "Archiving the article failed");
    if (!done) {
        // A state recorded for an archiving that failed is dropped instead of restored.
        if (recorded)
            fWorld.ignoreState();
        return;
    }
    if (recorded)
        fWorld.restoreState();
    // A copy leaves the article where it is, so the window keeps showing it.
    if (!move)
        return;
    // After a move the window shows the next article, or closes if there was none to step to.
    if (moved)
        tellListAbout(shownHeader());
    else
        closeWindow();
}

void ArticleWindowController::flag(int tag)
{
    CArticleHeader* header = shownHeader();
    // Labels run from 0 to 7, which also makes the narrowing to eight bits below lossless; other
    // tags are ignored.
    if (!header || tag < 0 || tag > 7)
        return;
    header->SetLabel(static_cast<std::int8_t>(tag));
    // The pointer is stored as a void*, the form ArticleWindowHeaderOf can take out again.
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
    // Sets the same article again, which now finds the body, refreshes the title and makes the
    // buttons' answers stale. Without the waiting test, notices for an article already shown in
    // full would reload it.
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
    // Unlike the two handlers above, this one doesn't ask whether the window was waiting; the
    // header being the shown one is enough.
    if (header && header == shownHeader())
        fReader->downloadCancelled();
}

void ArticleWindowController::articleGoingAway(const std::map<std::string, std::any>& info)
{
    // The article may be freed already, and another made in its place: it
    // is named by address and serial number and never reached.
    if (fArticle != nullptr && NamesGoneArticle(info, fArticleAddress, fArticleSerial))
        setArticleObject(nullptr);
}

// ---- the toolbar and the commands ----------------------------------------------------------------

const std::vector<QString>& ArticleWindowController::allowedItemIdentifiers()
{
    // Built once from the table, with the platform's separator and two spaces after the buttons.
    // rebuildToolbar skips identifiers that aren't in this list.
    static const std::vector<QString> identifiers = [] {
        std::vector<QString> all;
        for (const ArticleWindowItem& item : kArticleWindowItems)
            all.push_back(QString::fromLatin1(item.identifier));
        for (const char* platform : {kit::kToolbarSeparator, kit::kToolbarSpace, kit::kToolbarFlexibleSpace})
            all.push_back(QString::fromLatin1(platform));
        return all;
    }();
    return identifiers;
}

// The arrangement used when no configuration was saved, also offered as the default in the
// customisation dialog. The thread buttons and Copy are allowed but not part of it.
const std::vector<QString>& ArticleWindowController::defaultItemIdentifiers()
{
    static const std::vector<QString> identifiers = {
        QStringLiteral("Toolbar Previous"),     QStringLiteral("Toolbar Next"),
        QString::fromLatin1(kit::kToolbarSpace), QStringLiteral("Toolbar Followup"),
        QStringLiteral("Toolbar Flag Article"), QStringLiteral("Toolbar Archive Article"),
        QString::fromLatin1(kit::kToolbarFlexibleSpace), QStringLiteral("Toolbar Delete Article")};
    return identifiers;
}

QString ArticleWindowController::paletteLabel(const QString& identifier)
{
    if (const ArticleWindowItem* spec = ArticleWindowItemFor(identifier))
        return QString::fromStdString(LocalizedString(spec->label));
    if (identifier == QLatin1String(kit::kToolbarSeparator))
        return QString::fromStdString(LocalizedString("Separator"));
    if (identifier == QLatin1String(kit::kToolbarSpace))
        return QString::fromStdString(LocalizedString("Space"));
    if (identifier == QLatin1String(kit::kToolbarFlexibleSpace))
        return QString::fromStdString(LocalizedString("Flexible Space"));
    // An unknown identifier is shown as it is instead of leaving an empty label.
    return identifier;
}

// Makes one button with its view and its overflow-menu form. Inserted is true for a button in a
// real toolbar; false gives the flag button a placeholder menu. Identifiers outside the table give
// null.
std::unique_ptr<kit::ToolbarItem> ArticleWindowController::itemForIdentifier(const QString& identifier,
                                                                              bool inserted)
{
    const ArticleWindowItem* spec = ArticleWindowItemFor(identifier);
    if (!spec)
        return nullptr;
    auto item = std::make_unique<ArticleWindowToolbarItem>(identifier);
    item->setLabel(QString::fromStdString(LocalizedString(spec->label)));
    item->setAction(spec->action);
    item->setTarget(this);
    item->setImage(ProgramToolbarImage(spec->image));
    const bool move = identifier == QLatin1String("Toolbar Archive Article");
    // Without menu sources the Move and Copy items become plain buttons in the other branch.
    ToolbarMenuSources* sources = fWorld.toolbarMenuSources();
    QWidget* view = nullptr;
    if (sources && (move || identifier == QLatin1String("Toolbar Copy Article"))) {
        // Pull-downs of the archives; the chosen archive comes back here
        // as moveTo: or copyTo: with its ID as the tag.  The menu form
        // lists the same archives without the button's face.
        auto* button = new ArchiveMenuButton(*sources);
        button->setIsMoveButton(move);
        button->setArticleWindowController(this);
        // The toolbar item may ask for its menu form after the button is gone; the guarded pointer
        // turns that into an empty menu.
        QPointer<ArchiveMenuButton> held(button);
        item->makeSubmenu = [held]() -> std::unique_ptr<QMenu> {
            if (!held)
                return std::make_unique<QMenu>();
            std::unique_ptr<QMenu> form = held->menu();
            // The first entry is the button's face, which has no place in a submenu. Deleting the
            // action takes it out of the menu, so a face and three archives leave three entries.
            if (!form->actions().isEmpty())
                delete form->actions().front();
            return form;
        };
        view = button;
    } else {
        auto* button = new QToolButton;
        button->setAutoRaise(false);
        button->setIcon(item->image());
        button->setIconSize(QSize(20, 16));
        if (identifier == QLatin1String("Toolbar Flag Article")) {
            // A pull-down over the application's flag menu (a menu with one
            // empty entry in the palette); its entries send flag: with the
            // label as the tag, from this window to this controller.
            QMenu* menu = inserted ? fWorld.flagMenu() : nullptr;
            if (!menu) {
                // QToolButton::setMenu doesn't take ownership, so a menu made here is kept in
                // fOwnMenus until the toolbar is rebuilt.
                fOwnMenus.push_back(std::make_unique<QMenu>());
                menu = fOwnMenus.back().get();
                if (!inserted)
                    menu->addAction(QString());
            }
            button->setPopupMode(QToolButton::InstantPopup);
            button->setMenu(menu);
            ConnectFlagPullDown(*button, *this);
            // The overflow form gets a fresh flag menu of its own instead of sharing the button's.
            item->makeSubmenu = [this] {
                auto form = MakeFlagMenu();
                ArticleWindowSendFlags(*form, *this);
                return form;
            };
        } else {
            // The callback holds a raw pointer to the item, so the item must live as long as its
            // button. The connection itself ends with the button.
            kit::ToolbarItem* raw = item.get();
            QObject::connect(button, &QToolButton::clicked, button, [raw] { raw->sendAction(); });
        }
        view = button;
    }
    view->setFixedSize(kArticleWindowItemSize);
    view->setToolTip(QString::fromStdString(LocalizedString(spec->toolTip)));
    view->setAccessibleName(item->label());
    view->setObjectName(identifier);
    item->setView(view);
    return item;
}

void ArticleWindowController::buildToolbar()
{
    fToolbar = new kit::Toolbar(QString::fromLatin1(kToolbarIdentifier), fWindow);
    fToolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    fToolbar->setMovable(false);
    fToolbar->setIconSize(QSize(24, 18));
    // The toolbar's own menu offers its customisation.
    fToolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(fToolbar, &QWidget::customContextMenuRequested, fToolbar, [this](const QPoint& at) {
        QMenu menu;
        QAction* customize = menu.addAction(QString::fromStdString(LocalizedString("Customize Toolbar...")));
        // exec gives null when the menu is dismissed, which isn't the customise entry, so nothing
        // opens.
        if (menu.exec(fToolbar->mapToGlobal(at)) == customize)
            runCustomizationDialog();
    });
    fWindow->addToolBar(fToolbar);
    const std::optional<QStringList> saved = fWorld.toolbarConfiguration();
    // A saved empty list is not the same as no saved list: the first gives an empty toolbar, the
    // second the default arrangement.
    if (saved) {
        fIdentifiers = *saved;
    } else {
        for (const QString& identifier : defaultItemIdentifiers())
            fIdentifiers << identifier;
    }
    rebuildToolbar();
}

void ArticleWindowController::rebuildToolbar()
{
    fToolbar->removeAllItems();
    // Cleared after the items are removed, because their buttons point to these menus.
    fOwnMenus.clear();
    const std::vector<QString>& allowed = allowedItemIdentifiers();
    for (const QString& identifier : fIdentifiers) {
        // An identifier from a saved configuration that isn't allowed is skipped here but stays in
        // fIdentifiers.
        if (std::find(allowed.begin(), allowed.end(), identifier) == allowed.end())
            continue;
        if (identifier == QLatin1String(kit::kToolbarSeparator)) {
            fToolbar->addSeparator();
        } else if (identifier == QLatin1String(kit::kToolbarSpace) ||
                   identifier == QLatin1String(kit::kToolbarFlexibleSpace)) {
            // A flexible space takes up spare width and pushes what follows to the far end; a
            // plain one is 8 pixels wide.
            auto* spacer = new QWidget(fToolbar);
            spacer->setObjectName(identifier);
            if (identifier == QLatin1String(kit::kToolbarFlexibleSpace))
                spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else
                spacer->setFixedWidth(8);
            fToolbar->addWidget(spacer);
        } else if (std::unique_ptr<kit::ToolbarItem> item = itemForIdentifier(identifier, true)) {
            fToolbar->addItem(std::move(item));
        }
    }
    // New items don't yet know whether they apply, so this runs at once instead of waiting for the
    // timer.
    updateToolbarStatus();
}

void ArticleWindowController::setItemIdentifiers(const QStringList& identifiers)
{
    fIdentifiers = identifiers;
    fWorld.saveToolbarConfiguration(identifiers);
    rebuildToolbar();
    // Every article window's toolbar shows the one configuration.  The
    // windows are picked first: a rebuild deletes menus, which are
    // top-level widgets themselves.
    std::vector<QPointer<ArticleWindow>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* other = dynamic_cast<ArticleWindow*>(widget))
            windows.emplace_back(other);
    for (const QPointer<ArticleWindow>& other : windows) {
        ArticleWindowController* controller = other ? other->controller() : nullptr;
        // The others get the list directly, not through this method, which would save it again and
        // set off another round. Windows that already have the same list are left alone.
        if (controller && controller != this && controller->fIdentifiers != identifiers) {
            controller->fIdentifiers = identifiers;
            controller->rebuildToolbar();
        }
    }
}

void ArticleWindowController::runCustomizationDialog()
{
    QStringList allowed;
    for (const QString& identifier : allowedItemIdentifiers())
        allowed << identifier;
    QStringList defaults;
    for (const QString& identifier : defaultItemIdentifiers())
        defaults << identifier;
    // The choice comes back through a callback, and the window may be closed by then. The
    // controller is taken from the window at that moment instead of capturing this.
    QPointer<ArticleWindow> window = fWindow;
    kit::openToolbarCustomization(fWindow, allowed, defaults, fIdentifiers, &ArticleWindowController::paletteLabel,
                                  [window](const QStringList& chosen) {
                                      if (window && window->controller())
                                          window->controller()->setItemIdentifiers(chosen);
                                  });
}

bool ArticleWindowController::validateItemIdentifier(const QString& identifier)
{
    HeaderStoredArticle* article = fArticle;
    CArticleHeader* header = shownHeader();
    if (!article)
        return false;
    const bool downloading = article->IsDownloadingNow();
    // Without a header the content counts as 0, which fails the tests for Followup, Move and Copy.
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
    // Separators and spaces end here too, along with unknown identifiers.
    return false;
}

void ArticleWindowController::scheduleToolbarStatus()
{
    // Once per turn of the main loop: stepping through several articles
    // in a row probes the neighbours only for the last of them.
    if (!fToolbarStatus.isActive())
        fToolbarStatus.startOneShot(std::chrono::milliseconds(0), [this] {
            guarded([this] { updateToolbarStatus(); }, "Updating the article window's toolbar failed");
        });
}

void ArticleWindowController::updateToolbarStatus()
{
    // A pending timer is cancelled because this pass does its work; changes after it start a new
    // one.
    fToolbarStatus.stop();
    if (!fToolbar)
        return;
    for (const auto& item : fToolbar->items()) {
        const bool enabled = validateItemIdentifier(item->identifier());
        item->setEnabled(enabled);
        // The item and its button are separate objects, so the button has to be enabled or
        // disabled as well.
        if (item->view())
            item->view()->setEnabled(enabled);
    }
}

bool ArticleWindowController::respondsTo(const std::string& selector) const
{
    for (const char* command : kArticleWindowCommands)
        if (selector == command)
            return true;
    // Commands not named above are offered to the next responder, matching the end of perform.
    return nextResponder() != nullptr && nextResponder()->respondsTo(selector);
}

bool ArticleWindowController::validateToolbarItem(const kit::ToolbarItem& item)
{
    return validateItemIdentifier(item.identifier());
}

bool ArticleWindowController::validateMenuItem(const std::string& selector, const kit::Sender& sender)
{
    (void)sender;
    // Both archive commands follow the one rule for the archive button. The rest are reported as
    // available here, so their handlers check for themselves: flag, for one, returns without a
    // header.
    if (selector == "moveTo:" || selector == "copyTo:")
        return validateItemIdentifier(QStringLiteral("Toolbar Archive Article"));
    return true;
}

bool ArticleWindowController::perform(const std::string& selector, const kit::Sender& sender)
{
    // Stays true unless the last branches find the selector unknown. A known command that fails
    // still counts as handled and isn't passed on.
    bool known = true;
    guarded(
        [&] {
            // The order of the branches matters. Those above the !fArticle test cope without an
            // article; those below it hand fArticle to the world. Without an article the five
            // named commands are taken and do nothing, while unknown ones still go on to the next
            // responder.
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
                // A tag of 0 means the command came without a chosen archive, as from the plain
                // item action, and is taken without effect.
                if (sender.tag() != 0)
                    archive(sender.tag(), selector == "moveTo:");
            } else if (selector == "snippetFromSelection:")
                snippetFromSelection();
            else if (selector == "performFindPanelAction:")
                // The find commands reach the page even when the focus is
                // elsewhere in the window.
                fReader->performFindPanelAction(sender.tag());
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
