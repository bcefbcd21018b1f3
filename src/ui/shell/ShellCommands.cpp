/*
 * Turns the main menu's selector strings into calls on the browser window controller, its set
 * pane, its header list or the engine. The tables at the top describe commands that are only
 * forwarded or renamed, and the long chain in perform covers those that need arguments, several
 * steps or a stored setting. respondsTo reads the same tables, so a command added to perform must
 * be listed in one of them as well. Validation takes the opposite path: it asks the article view
 * or set pane first and falls back to the general rules with the current menu state. Targets are
 * fetched afresh for a command, because they can be null before the browser is loaded and valid
 * afterwards.
 */
#include "ui/shell/ShellCommands.h"

#include "ui/base/Selectors.h"

#include <QApplication>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <QVariant>

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace varn::ui {

// Defined here rather than in the header so that the class's table of virtual functions has one
// home.
ShellCommandTargets::~ShellCommandTargets() = default;

namespace {

using namespace sel;

// Commands the browser window controller performs under the same name.
constexpr std::array kBrowserSame{
    kLatest, kMore, kExportnzb, kSnippetFromSelection, kDownload, kDownloadSelected, kDownloadSelectedAgain,
    kDownloadSetAgain, kDownloadType, kShowInFinder, kOpenInFinder, kGroupAsCollection, kAssembleParts,
    kCopyTo, kMoveTo, kExpandAllGroups, kCollapseAllGroups, kResetSubscription, kReply, kFollowup,
    kFollowupWithSnippet, kForward, kShowRawSource, kDeleteUnqueued, kDeleteRead, kMarkAllRead, kApplyRules,
    kNewRuleBySubject, kNewRuleByAuthor, kMark, kKill, kFlag, kUncolor, kColumnChanged, kToggleSidebar, kColorize,
    kShowThreadTree, kUnrarPassword};

// Commands the browser performs under another name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kBrowserRenamed{{
    {kDelete, kDeleteSelection},
    {kDeleteSelections, kDeleteSelection},
    {kQueue, kQueueSelection},
    {kUnQueue, kUnqueueSelection},
    {kDownloadOtherType, kOpenFiletypeSheet},
    {kShowDrafts, "showDrafts"},
    {kShowSent, "showSent"},
}};

// View changes: the browser's command, then the segmented control's update.
struct ViewChange {
    // The selector the menu sends; it is the lookup key in perform and respondsTo.
    std::string_view action;
    // What the browser is asked to do. Two actions may share one command, as the files and
    // files-or-threads entries do.
    std::string_view command;
    // Sent to the same browser right after the command, to bring the segmented control in line
    // with the view.
    std::string_view update;
    // Goes into the menu-item sender that accompanies the update, not the one that accompanies the
    // command.
    int value;
};
// The numbers restart for each control: 0 to 2 belong to the view control, 0 and 1 to the mode
// control. An entry that changes the view must therefore keep its update selector and its value
// together.
constexpr std::array<ViewChange, 7> kViewChanges{{
    {kViewAsFiles, kViewFiles, "updateViewControlForView:", 0},
    {kViewAsFilesOrThreads, kViewFiles, "updateViewControlForView:", 0},
    {kViewAsCollections, kViewCollections, "updateViewControlForView:", 1},
    {kViewAsCollectionsOrFiles, kViewCollections, "updateViewControlForView:", 1},
    {kViewAsImagesOrNoThreading, kViewImages, "updateViewControlForView:", 2},
    {kViewInTextMode, kViewInTextMode, "updateModeControlForMode:", 0},
    {kViewInFileMode, kViewInFileMode, "updateModeControlForMode:", 1},
}};

// Set pane commands.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSetPaneRenamed{{
    {kEditSet, kEditSelectedSet},
    {kRenameSet, kRenameSelectedSet},
    {kDeleteSet, kDeleteSelectedSet},
    {kClearFinishedDownloads, "deleteFinishedNZBs"},
}};

// Header fields of the sort menu's tags 1 to 5.
constexpr std::array<int, 5> kSortFields{5, 6, 15, 13, 12};
// Process codes of the post-process menu's tags 2 to 5.
constexpr std::array<int, 4> kProcessCodes{1, 2, 3, 5};

// The reader's commands: passed to the key article view when the chain
// did not reach it (the focus is in the window's lists).  Printing is not
// among them: it prints the reader or the article list that has the
// focus, and from anywhere else it stays disabled.
constexpr std::array kReader{kMakeTextLarger, kMakeTextSmaller, kScrollPastQuotedText, kCollapseWhitespace,
                             kPerformFindPanelAction, kSaveAs};

// Commands handled here (or answered by the windows in the chain first).
constexpr std::array kOwn{
    kMoveToTop, kMoveToBottom, kSortBy, kPostProcess, kPostProcessAll, kPauseAll, kResumeAll, kStopAll,
    kToggleGoOnlineOffline, kNewSearch, kCheckForNewVersion, kShowCompleteSubjectLines, kWrapText,
    kDisplayAllHeaders, kDisplayDefaultHeaders, kShowDefaultHeaders, kDisplayNoHeaders, kNewPost,
    kPostQueuedArticles, kNewSub, kNewArchive, kNewFolder, kHideDownloadActivity, kPauseSet, kResumeSet,
    kShowPrefWindow, kShowBrowserWindow, kShowErrors, kShowErrorsWindow, kShowFeedbackWindow, kShowSupportWindow,
    kShowSnippetWindow, kShowAboutWindow, kShowActivityWindow, kShowSearch, kShowNewsgroups, kOpenDownloadsFolder,
    kEditSnippets, kCustomcopy, kCustompaste, kUndo, kRedo, kCut, kSelectAll, kOpenShowSheet, kCloseAll, kTerminate, kSaveAs, kPasteAsQuotation, kROT13,
    kRewrapText, kAdjustQuoteLevel, kInsertLineBreakInQuote, kSaveDocument, kFind, kFindAgain, kCreateSnippet, kEnterFullScreen, kPrint, kSnippetFromClipboard, kUpdateAutoOpen,
    kShowLog};

// The focus widget's slot that an Edit menu command calls; none for
// other commands.
const char* focusEditingSlot(std::string_view selector)
{
    // The returned names carry no parentheses: hasSlot adds them for its lookup, while
    // invokeMethod needs the bare name.
    if (selector == kCustomcopy)
        return "copy";
    if (selector == kCustompaste)
        return "paste";
    if (selector == kCut)
        return "cut";
    if (selector == kUndo)
        return "undo";
    if (selector == kRedo)
        return "redo";
    if (selector == kSelectAll)
        return "selectAll";
    // Null tells perform that this is no editing command, so it goes on with its remaining checks.
    return nullptr;
}

// Looks the name up at run time in the widget's meta-object, inherited methods included, so no
// list of widget classes is needed. Only a form without arguments matches: "copy" is searched as
// "copy()", and indexOfMethod gives -1 when there is none.
bool hasSlot(const QWidget& widget, const char* slot)
{
    return widget.metaObject()->indexOfMethod(QMetaObject::normalizedSignature((std::string(slot) + "()").c_str())) >= 0;
}

// A linear search over one of the selector arrays. The element type is left to the array, and
// comparing with a string_view compares the characters, not pointers.
template <class Container>
bool contains(const Container& names, std::string_view selector)
{
    for (const auto& name : names) {
        if (name == selector)
            return true;
    }
    return false;
}

}  // namespace

// Both references are kept, so the targets and the defaults must outlive this object. The reporter
// and the delayed runner get working defaults here and can be called without a check; the router,
// the browser window function and the quit request start empty and are tested before use.
ShellCommands::ShellCommands(ShellCommandTargets& targets, UserDefaults& defaults)
    : fTargets(targets), fDefaults(defaults), fReportError([](const std::string& text, const char* source) {
          qCritical("%s: %s", source, text.c_str());
      }),
      fRunLater([](int milliseconds, std::function<void()> step) {
          // With qApp as the context object, a step still waiting when the application object is
          // destroyed is dropped instead of run.
          QTimer::singleShot(milliseconds, qApp, std::move(step));
      })
{
}

ShellCommands::~ShellCommands() = default;

// True means that the name is known, not that it can be carried out now. For a browser command
// with no browser loaded this still answers true, while perform returns false.
bool ShellCommands::respondsTo(const std::string& selector) const
{
    if (contains(kBrowserSame, selector) || contains(kOwn, selector) || contains(kReader, selector))
        return true;
    for (const auto& entry : kBrowserRenamed) {
        if (entry.first == selector)
            return true;
    }
    for (const auto& entry : kSetPaneRenamed) {
        if (entry.first == selector)
            return true;
    }
    for (const ViewChange& change : kViewChanges) {
        if (change.action == selector)
            return true;
    }
    return false;
}

// Accepts a null target and answers false for it, which lets callers hand over browser() or
// setPane() without testing them first. Otherwise the result is the target's own answer.
bool ShellCommands::passTo(kit::Responder* target, std::string_view selector, const kit::Sender& sender)
{
    return target != nullptr && target->perform(std::string(selector), sender);
}

kit::Responder* ShellCommands::keyArticleView() const
{
    // The active window decides, so with several windows open the command reaches the article in
    // the one being used. The browser's window is the substitute only when none of the program's
    // windows is active.
    QWidget* window = QApplication::activeWindow();
    if (window == nullptr && fBrowserWindow)
        window = fBrowserWindow();
    if (window == nullptr)
        return nullptr;
    // The search goes through nested children too and stops at the first visible match. The
    // visibility test passes over article views on hidden pages, since a widget inside a hidden
    // parent is not visible either.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (ActionRouter::roleFor(widget) == ResponderRole::ArticleView && widget->isVisible())
            return ActionRouter::responderFor(widget);
    }
    return nullptr;
}

// A setting never stored reads as an invalid QVariant, which toBool turns into false, so the first
// flip of such a key stores true.
void ShellCommands::flipBool(const char* key)
{
    const QString name = QString::fromLatin1(key);
    fDefaults.setObjectForKey(name, !fDefaults.objectForKey(name).toBool());
}

void ShellCommands::setHeadersShown(int value)
{
    const QString key = QStringLiteral("HeadersShown");
    const QVariant current = fDefaults.objectForKey(key);
    // The isValid test matters for the value 0: an invalid QVariant also gives 0 from toInt, so
    // without it a first choice of 0 would look unchanged and be neither stored nor announced.
    if (current.isValid() && current.toInt() == value)
        return;
    // Stored before the notification goes out, so an observer that reads the setting in response
    // finds the new value.
    fDefaults.setObjectForKey(key, value);
    fTargets.post("ShownHeadersChanged");
}

// The first matching branch wins. Commands forwarded through the same-name and renamed tables
// return the target's answer, so an absent or unwilling target leaves them unhandled. Most other
// branches return true whatever the target says, often as "passTo(...), true", because the command
// counts as dealt with here.
bool ShellCommands::perform(const std::string& selector, const kit::Sender& sender)
{
    // Without a shown article view, or when it declines, the command falls through. kSaveAs is
    // also in kOwn and so still ends as handled at the bottom; kMakeTextLarger matches nothing
    // further and returns false.
    if (contains(kReader, selector) && passTo(keyArticleView(), selector, sender))
        return true;
    if (contains(kBrowserSame, selector))
        return passTo(fTargets.browser(), selector, sender);
    // Tested before the renamed tables because it needs a fallback that those do not offer: a
    // false answer from the browser, or no browser at all, leads to the shell's own way of opening
    // the log.
    if (selector == kShowLog) {
        // The browser opens the log of its shown set; until its lists do,
        // the shell opens it.
        if (!passTo(fTargets.browser(), selector, sender))
            fTargets.showLogOfShownSet();
        return true;
    }
    for (const auto& [action, command] : kBrowserRenamed) {
        if (action == selector) {
            // Selects both the target and the sender. For example, kQueue goes to the browser as
            // kQueueSelection with the menu's sender, while kShowDrafts goes to the set pane as
            // "showDrafts" with an empty one.
            const bool plain = action == kShowDrafts || action == kShowSent;
            // The set pane shows the drafts and sent lists; the rest go to
            // the browser.
            return passTo(plain ? fTargets.setPane() : fTargets.browser(), command,
                          plain ? kit::Sender::none() : sender);
        }
    }
    for (const ViewChange& change : kViewChanges) {
        if (change.action == selector) {
            kit::Responder* browser = fTargets.browser();
            // The view changes first and the control follows. kViewAsImagesOrNoThreading, for
            // instance, sends kViewImages with the original sender and then
            // "updateViewControlForView:" with the value 2. Neither answer is used, so a missing
            // browser makes this a handled command without effect.
            passTo(browser, change.command, sender);
            passTo(browser, change.update, kit::Sender::menuItem(change.value));
            return true;
        }
    }
    for (const auto& [action, command] : kSetPaneRenamed) {
        if (action == selector) {
            const bool plain = action == kClearFinishedDownloads;
            return passTo(fTargets.setPane(), command, plain ? kit::Sender::none() : sender);
        }
    }

    const int tag = sender.tag();
    if (selector == kSortBy) {
        // Guards the array index below. A tag outside 1 to 5 is reported and counts as handled, so
        // it does not travel further along the chain.
        if (tag < 1 || tag > static_cast<int>(kSortFields.size())) {
            fReportError("Unknown sort in Controller sortBy: " + std::to_string(tag), "app/Controller");
            return true;
        }
        // Tags count from 1 and the array from 0: tag 3 reads kSortFields[2] and sends 15.
        passTo(fTargets.headerList(), "sortBy:saveSelections:",
               kit::Sender::menuItem(kSortFields[static_cast<std::size_t>(tag - 1)]).setState(1));
        return true;
    }
    if (selector == kPostProcess) {
        // Tag 0 is accepted silently, without the report that other tags outside the table get.
        if (tag == 0)
            return true;
        // Tag 1 has a command of its own and no entry in kProcessCodes, which is why the table
        // starts at tag 2.
        if (tag == 1)
            return passTo(fTargets.browser(), "par2Check", kit::Sender::none()), true;
        // With 0 and 1 already dealt with, this leaves 2 to 5. The upper bound is written out and
        // must grow together with kProcessCodes, or the index below would miss new entries or run
        // past the end.
        if (tag < 0 || tag > 5) {
            fReportError("Unknown sort in Controller sortBy: " + std::to_string(tag), "app/Controller");
            return true;
        }
        // Tag 4 reads kProcessCodes[2] and sends 3; tag 5 reads the last entry and sends 5, so the
        // code is not simply the tag less one.
        passTo(fTargets.browser(), "doProcess:", kit::Sender::menuItem(kProcessCodes[static_cast<std::size_t>(tag - 2)]));
        return true;
    }
    if (selector == kPostProcessAll)
        return passTo(fTargets.browser(), kPostProcessAll, kit::Sender::none()), true;
    // One command serves both directions: the sender holds 1 for the top and 0 for the bottom.
    if (selector == kMoveToTop || selector == kMoveToBottom)
        return passTo(fTargets.headerList(), "moveRow:", kit::Sender::menuItem(selector == kMoveToTop ? 1 : 0)), true;
    if (selector == kNewSub || selector == kNewArchive || selector == kNewFolder) {
        // Must come before setPane() is asked for, since the pane is null until the browser window
        // is loaded.
        fTargets.loadBrowser();
        return passTo(fTargets.setPane(), selector, sender), true;
    }
    if (selector == kHideDownloadActivity)
        return passTo(fTargets.setPane(), "toggleDownloadsView:", sender), true;
    if (selector == kPauseSet) {
        // The pause precedes the toolbar and badge updates, so that both are refreshed after the
        // sets have changed.
        passTo(fTargets.setPane(), "pauseSelections", kit::Sender::none());
        passTo(fTargets.browser(), "updateToolbarStatus", kit::Sender::none());
        fTargets.refreshDockBadge();
        return true;
    }
    if (selector == kResumeSet) {
        // Announced before the sets resume, because this is the point at which the download folder
        // is about to be used.
        fTargets.willAccessDownloadFolder();
        passTo(fTargets.setPane(), "resumeSelections", kit::Sender::none());
        passTo(fTargets.browser(), "updateToolbarStatus", kit::Sender::none());
        passTo(fTargets.setPane(), "refreshDownloadsView", kit::Sender::none());
        fTargets.refreshDockBadge();
        return true;
    }
    if (selector == kPauseAll) {
        fTargets.pauseAll();
        passTo(fTargets.browser(), "updateToolbarStatus", kit::Sender::none());
        return true;
    }
    if (selector == kResumeAll) {
        // The engine resumes (and starts the next waiting set when nothing
        // runs then); the windows follow.
        fTargets.resumeAll();
        passTo(fTargets.browser(), "establishProgress", kit::Sender::none());
        passTo(fTargets.browser(), "updateToolbarStatus", kit::Sender::none());
        passTo(fTargets.setPane(), "refreshDownloadsView", kit::Sender::none());
        return true;
    }
    // A failed stop or version check is logged and otherwise ignored: the
    // user can only try again.
    const auto ignoringFailure = [this](auto&& command, const char* what) {
        // Catches whatever the command throws, so that no exception leaves perform through the
        // menu's call. The helper returns true on either path, which lets callers return its
        // result directly.
        try {
            command();
        } catch (...) {
            fReportError(what, "app/Controller");
        }
        return true;
    };
    if (selector == kStopAll)
        return ignoringFailure([this] { fTargets.stopAll(); }, "stopping all connections failed");
    if (selector == kToggleGoOnlineOffline) {
        flipBool("GlobalOffline");
        // Reads the value back after the flip. Going offline runs kStopAll through perform and so
        // shares its logging of failures; going online schedules the waiting work at once.
        if (fDefaults.objectForKey(QStringLiteral("GlobalOffline")).toBool())
            perform(std::string(kStopAll), kit::Sender::none());
        else
            fTargets.scheduleAllNow();
        return true;
    }
    // A new search starts where searches are made: the browser comes
    // forward and shows its search, as Window > Search does.
    if (selector == kNewSearch) {
        fTargets.loadBrowser();
        return passTo(fTargets.setPane(), "showSearch", kit::Sender::none()), true;
    }
    if (selector == kCheckForNewVersion)
        return ignoringFailure([this] { fTargets.checkForNewVersion(); }, "the version check failed to start");
    if (selector == kShowCompleteSubjectLines) {
        // The setting is flipped before the refresh, so the table is redrawn after the new value
        // is in place.
        flipBool("ShowCompleteSubject");
        passTo(fTargets.browser(), "refreshHeaderTable", kit::Sender::none());
        return true;
    }
    if (selector == kWrapText) {
        flipBool("WrapText");
        fTargets.post("WrapTextChanged");
        return true;
    }
    // The three header commands share one stored number: 2 for all headers, 0 for the default ones
    // and 1 for none.
    if (selector == kDisplayAllHeaders)
        return setHeadersShown(2), true;
    if (selector == kDisplayDefaultHeaders || selector == kShowDefaultHeaders)
        return setHeadersShown(0), true;
    if (selector == kDisplayNoHeaders)
        return setHeadersShown(1), true;
    if (selector == kNewPost)
        return fTargets.newPost(), true;
    if (selector == kPostQueuedArticles)
        return fTargets.postQueuedArticles(), true;

    using Window = ShellCommandTargets::Window;
    if (selector == kShowPrefWindow)
        return fTargets.showWindow(Window::Preferences, true), true;
    // Passing false leaves an error window that is already visible where it is; the command below
    // passes true and brings it forward.
    if (selector == kShowErrors)
        return fTargets.showWindow(Window::Errors, false), true;
    if (selector == kShowErrorsWindow)
        return fTargets.showWindow(Window::Errors, true), true;
    if (selector == kShowFeedbackWindow)
        return fTargets.showWindow(Window::Feedback, true), true;
    if (selector == kShowSupportWindow)
        return fTargets.showWindow(Window::Support, true), true;
    if (selector == kShowSnippetWindow)
        return fTargets.showWindow(Window::Snippets, true), true;
    if (selector == kShowAboutWindow)
        return fTargets.showWindow(Window::About, true), true;
    if (selector == kOpenDownloadsFolder)
        return fTargets.showWindow(Window::DownloadsFolder, true), true;
    if (selector == kShowActivityWindow) {
        fTargets.showWindow(Window::Activity, true);
        fDefaults.setObjectForKey(QStringLiteral("ActivityShown"), true);
        return true;
    }
    if (selector == kShowBrowserWindow) {
        // A browser made now, or one showing no set, shows the default set.
        const bool existed = fTargets.browser() != nullptr;
        // The browser's existence was noted before this call because the call creates a missing
        // window; asked afterwards, a new window could not be told from an old one.
        fTargets.loadBrowser();
        if (!existed || !fTargets.menuState().hasSet)
            fTargets.selectDefaultSet();
        return true;
    }
    if (selector == kShowSearch) {
        if (fDefaults.objectForKey(QStringLiteral("SearchSeparateWindow")).toBool())
            fTargets.loadBrowser();
        return passTo(fTargets.setPane(), "showSearch", kit::Sender::none()), true;
    }
    if (selector == kShowNewsgroups) {
        // Newsgroups that have no window of their own appear in the browser, which must then be
        // loaded before the pane is asked to show them. An unset value counts as false and takes
        // this path.
        if (!fDefaults.objectForKey(QStringLiteral("GroupsSeparateWindow")).toBool())
            fTargets.loadBrowser();
        return passTo(fTargets.setPane(), "showGroups", kit::Sender::none()), true;
    }
    if (const char* slot = focusEditingSlot(selector)) {
        // The key window's focus widget copies, pastes, cuts, undoes or
        // selects all, when it can (text fields and views have such slots).
        if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && hasSlot(*focus, slot))
            QMetaObject::invokeMethod(focus, slot);
        // Handled even when no widget has the focus or the focused one lacks the slot; the command
        // then has no effect.
        return true;
    }
    if (selector == kEditSnippets) {
        // The snippets pane once the window has come up.
        fTargets.showWindow(Window::Preferences, true);
        // The step runs half a second later and uses this object, which must still exist then. The
        // argument 0 opens the pane without selecting a snippet.
        fRunLater(500, [this] { fTargets.showPreferencesPane(ShellCommandTargets::PreferencesPane::Snippets, 0); });
        return true;
    }
    if (selector == kSnippetFromClipboard) {
        // When no snippet could be made, the preferences stay closed. Otherwise its ID is passed
        // on so that the pane selects the new snippet for editing.
        if (const std::optional<std::int32_t> snippet = fTargets.snippetFromClipboard()) {
            fTargets.showWindow(Window::Preferences, true);
            fTargets.showPreferencesPane(ShellCommandTargets::PreferencesPane::Snippets, *snippet);
        }
        return true;
    }
    if (selector == kOpenShowSheet)
        return fTargets.openShowSheet(), true;
    if (selector == kUpdateAutoOpen)
        return fTargets.updateAutoOpen(), true;
    if (selector == kCloseAll)
        return fTargets.closeAll(), true;
    if (selector == kTerminate) {
        // An empty std::function throws when called, so quitting without a request set does
        // nothing but still counts as handled.
        if (fQuitRequest)
            fQuitRequest();
        return true;
    }
    // Answered by the windows in the chain before they reach here; nothing
    // to do when none of them is there.
    return contains(kOwn, selector);
}

void ShellCommands::showAliasPrefs(bool addIdentity)
{
    // The window is opened first because showPreferencesPane expects it to be open already.
    fTargets.showWindow(ShellCommandTargets::Window::Preferences, true);
    fTargets.showPreferencesPane(ShellCommandTargets::PreferencesPane::Identities, addIdentity ? 1 : 0);
}

void ShellCommands::showServerPrefs()
{
    fTargets.showWindow(ShellCommandTargets::Window::Preferences, true);
    fTargets.showPreferencesPane(ShellCommandTargets::PreferencesPane::Servers, 0);
}

// Does nothing when a usable account exists, so it can be called without checking first.
void ShellCommands::showPrefsIfNecessary()
{
    try {
        if (fTargets.hasUsableNewsAccount())
            return;
        // Runs before the pane opens, so that the server details are filled in by the time it is
        // shown. If the lookup throws, the preferences do not open and the failure is only logged.
        fTargets.lookupNewsServer();
        showServerPrefs();
    } catch (...) {
        fReportError("opening the server preferences failed", "app/Controller");
    }
}

// Sends one event under two names, the first for the separate window's view and the second for the
// header list. Both receive the same sender.
void ShellCommands::relayGroups(std::string_view separateWindow, std::string_view headerList, void* object)
{
    // The newsgroup view in a window of its own while that window is open,
    // and the one in the browser window's list pane while it shows there.
    // "GroupsSeparateWindow" decides where the newsgroups open, but it may
    // change while one view shows a list: each view that shows one is
    // told, and each acts only on the lists it shows.
    kit::Sender sender;
    // The pointer is stored as a plain void*, so a receiver has to take it out as void* and cast
    // it back to the type the calling method was given: CAccountObject for the account events,
    // CGroupList for the new groups.
    sender.setRepresentedObject(QVariant::fromValue(object));
    passTo(fTargets.groupsWindow(), separateWindow, sender);
    // The header list is told only while it shows the newsgroups; a missing separate window needs
    // no such test, since passTo skips null.
    if (fTargets.menuState().groupsViewShown)
        passTo(fTargets.headerList(), headerList, sender);
}

void ShellCommands::allGroupsWillClearForAccount(CAccountObject* account)
{
    relayGroups("accountGoingAway:", "allGroupsWillClear:", account);
}

void ShellCommands::allGroupsClearedForAccount(CAccountObject* account)
{
    relayGroups("allGroupsClearedForAccount:", "allGroupsCleared:", account);
}

void ShellCommands::newGroupsCleared(CGroupList* list)
{
    relayGroups("newGroupsClearedForList:", "newGroupsCleared:", list);
}

// Starts from the targets' state and replaces only the two focus fields. Without a router they
// keep the values the targets supplied.
MenuState ShellCommands::currentState()
{
    MenuState state = fTargets.menuState();
    if (fRouter != nullptr) {
        const ActionRouter::Focus focus =
            fRouter->focusOf(QApplication::activeWindow(), fBrowserWindow ? fBrowserWindow() : nullptr);
        state.composerFocus = focus.composer;
        state.articleFocus = focus.article;
    }
    return state;
}

// Asks the most specific validator first: the article view for reader commands, then the set pane
// for its renamed commands, and finally the general rules.
MenuValidation ShellCommands::validateMenuEntry(std::string_view selector, int tag)
{
    if (contains(kReader, selector)) {
        // The cast gives null both when no article is shown and when the responder does not
        // validate menus; either way the entry falls through to the rules below.
        if (auto* reader = dynamic_cast<MenuValidating*>(keyArticleView()))
            return reader->validateMenuEntry(selector, tag);
    }
    const MenuState state = currentState();
    // The set items are enabled and titled by the set pane's commands, for
    // the kind of set they act on, while the browser window is in front.
    for (const auto& [action, command] : kSetPaneRenamed) {
        // Clearing finished downloads does not act on a selected set, so it skips the pane's
        // validation and is judged by the general rules.
        if (action != selector || action == kClearFinishedDownloads)
            continue;
        auto* pane = dynamic_cast<MenuValidating*>(fTargets.setPane());
        if (pane == nullptr)
            break;
        // The pane knows its own command names, so it is asked about kEditSelectedSet, for
        // example, and not kEditSet.
        MenuValidation result = pane->validateMenuEntry(command, tag);
        // Can only narrow the pane's answer: an item it disabled stays disabled, and an enabled
        // one also needs the browser to be in front and visible. The other fields of the result
        // pass through unchanged.
        result.enabled = result.enabled && state.browserKey && state.visible;
        return result;
    }
    return ValidateMenuAction(selector, tag, state, fDefaults);
}

// The yes-or-no form of validateMenuEntry: it keeps only the enabled flag, so a caller that needs
// the rest of the result has to use the other method.
bool ShellCommands::validateMenuItem(const std::string& selector, const kit::Sender& item)
{
    return validateMenuEntry(selector, item.tag()).enabled;
}

}  // namespace varn::ui
