// The download, header and set commands; the article commands are in
// BrowserArticleCommands.cpp.
#include "ui/browser/BrowserCommands.h"

#include "foundation/LocalizedStrings.h"
#include "ui/base/Guarded.h"
#include "ui/browser/BrowserLists.h"
#include "ui/browser/BrowserModel.h"
#include "ui/browser/BrowserState.h"
#include "ui/browser/ToolbarValidation.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/Services.h"
#include "ui/kit/Toolbar.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QGuiApplication>

#include <algorithm>
#include <utility>

namespace varn::ui::browser {

// Carries out the browser window's download, header and whole-set commands, each addressed by a
// selector string. A selector enters at perform, is looked up in one static table and runs
// guarded, and an unknown one goes on to the next responder. The downloads from the toolbar and
// menus first pass the download-folder check, which may ask for a folder and then replay the
// command itself. What a command works on is read from the host, the visible list or the set pane
// at the moment it runs, and the work is handed to the world. Destructive commands ask through a
// sheet, so their second half runs later and looks the displayed set up again or uses the sets
// captured when asking.
CommandWorld::~CommandWorld() = default;
CommandHost::~CommandHost() = default;
ListCommands::~ListCommands() = default;
SetPaneCommands::~SetPaneCommands() = default;

namespace {

// Two settings work together: the folder's path, and a flag that the user has confirmed it. The
// folder check stores both when a folder is chosen, and skips its question only if the flag is set
// and the path still names a directory.
constexpr const char* kConfirmedFolderKey = "CONFIRMEDDLFOLDER";
constexpr const char* kDownloadFolderKey = "DownloadFolder";

QString Key(const char* key) { return QString::fromLatin1(key); }

// A text that is not found comes back as null, and building a std::string from null is undefined,
// so it becomes an empty string here.
std::string AlertListText(int list, int number)
{
    const char* text = GetAlertCFString(list, number);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

// Host, world and defaults are kept by reference and must outlive this object. The Alt test is a
// stored function that queries the keyboard when called, so it tells whether the key is down at
// the moment of the command and not at the last event.
BrowserCommands::BrowserCommands(CommandHost& host, CommandWorld& world, UserDefaults& defaults)
    : fHost(host), fWorld(world), fDefaults(defaults),
      fAltHeld([] { return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0; })
{
}

BrowserCommands::~BrowserCommands() = default;

// ---- the responder ----

const std::map<std::string, BrowserCommands::Handler, std::less<>>& BrowserCommands::handlers()
{
    using C = BrowserCommands;
    using S = const kit::Sender&;
    // Built once, on the first call, and shared by all instances, so entries must not depend on
    // one object's state. The key must match the sender's selector exactly, colon included:
    // "par2Check" and "updateToolbarStatus" have none. Methods that take no sender, and steps that
    // are not methods, are wrapped in lambdas.
    static const std::map<std::string, Handler, std::less<>> table{
        {"download:", &C::download},
        {"downloadDisplayed:", &C::downloadDisplayed},
        {"downloadThisSetOnly:", &C::downloadThisSetOnly},
        {"downloadOne:", &C::downloadOne},
        {"downloadSelected:", &C::downloadSelected},
        {"downloadSelectedAgain:", &C::downloadSelectedAgain},
        {"downloadSelectedSet:", &C::downloadSelectedSet},
        {"downloadSetAgain:", &C::downloadSetAgain},
        {"downloadType:", &C::downloadType},
        {"downloadClicked:", &C::downloadClicked},
        {"downloadAll:", &C::downloadAll},
        {"pauseResumeNZBClicked:", &C::pauseResumeNZBClicked},
        {"pauseResumeClicked:", &C::pauseResumeClicked},
        {"queueUnqueueClicked:", &C::queueUnqueueClicked},
        {"queueSelection:", &C::queueSelection},
        {"unqueueSelection:", &C::unqueueSelection},
        {"stopAll:", &C::stopAll},
        {"assembleParts:", &C::assembleParts},
        {"postProcessAll:", &C::postProcessAll},
        {"par2Check", [](C& c, S) { c.par2Check(); }},
        {"doProcess:", &C::doProcess},
        {"postProcess:", &C::postProcess},
        {"latest:", &C::latest},
        {"more:", &C::more},
        {"latestMoreClicked:", &C::latestMoreClicked},
        {"latestAll:", &C::latestAll},
        {"latestSelected:", &C::latestSelected},
        {"moreSelected:", &C::moreSelected},
        {"applyRules:", &C::applyRules},
        {"newRuleBySubject:", &C::newRuleBySubject},
        {"newRuleByAuthor:", &C::newRuleByAuthor},
        {"clear:", &C::clear},
        {"clearSelectedSets:", &C::clearSelectedSets},
        {"resetSubscription:", &C::resetSubscription},
        {"deleteRead:", &C::deleteRead},
        {"deleteUnqueued:", &C::deleteUnqueued},
        {"markAllRead:", &C::markAllRead},
        {"expandAllGroups:", &C::expandAllGroups},
        {"collapseAllGroups:", &C::collapseAllGroups},
        {"mark:", &C::mark},
        {"kill:", &C::kill},
        {"flag:", &C::flag},
        {"colorize:", &C::colorize},
        {"uncolor:", &C::uncolor},
        {"copyTo:", &C::copyTo},
        {"moveTo:", &C::moveTo},
        {"exportnzb:", &C::exportnzb},
        {"reply:", &C::reply},
        {"followup:", &C::followup},
        {"followupWithSnippet:", &C::followupWithSnippet},
        {"forward:", &C::forward},
        {"showRawSource:", &C::showRawSource},
        {"snippetFromSelection:", &C::snippetFromSelection},
        {"showInFinder:", &C::showInFinder},
        {"openInFinder:", &C::openInFinder},
        {"deleteSelection:", &C::deleteSelection},
        {"showLog:", &C::showLog},
        {"renameSet:", &C::renameSet},
        {"openFiletypeSheet:",
         [](C& c, S) {
             // The hook is optional; without it the selector still counts as answered but does
             // nothing.
             if (c.fOpenFiletypeSheet)
                 c.fOpenFiletypeSheet();
         }},
        {"updateToolbarStatus", [](C& c, S) { c.fHost.updateToolbarStatus(); }},
        // The toolbar's pop-ups carry their commands in their menus.
        {"actionMenu:", [](C&, S) {}},
        {"searchMenu:", [](C&, S) {}},
    };
    return table;
}

// Says whether this object or a responder after it knows the selector. It does not say whether the
// command can do anything at the moment; that is the validation's part.
bool BrowserCommands::respondsTo(const std::string& selector) const
{
    return handlers().count(selector) != 0 || (nextResponder() != nullptr && nextResponder()->respondsTo(selector));
}

// What the commands do not answer goes on to the next responder (the
// window controller's own actions).
bool BrowserCommands::perform(const std::string& selector, const kit::Sender& sender)
{
    const auto found = handlers().find(selector);
    if (found == handlers().end())
        return nextResponder() != nullptr && nextResponder()->perform(selector, sender);
    // True means the selector was answered here, not that it succeeded. A handler that throws is
    // reported by guarded and still yields true, so a failed command is not tried a second time by
    // the next responder.
    guarded([&] { found->second(*this, sender); }, "A browser command failed");
    return true;
}

bool BrowserCommands::validateToolbarItem(const kit::ToolbarItem& item) { return validateIdentifier(item.identifier()); }

bool BrowserCommands::validateToolbarIdentifier(const QString& identifier) { return validateIdentifier(identifier); }

// Collects the state of the window, the displayed set and the connections into one context, then
// lets ToolbarIdentifierEnabled decide. If reading any of it throws, the item is disabled instead
// of being judged on a half-filled context.
bool BrowserCommands::validateIdentifier(const QString& identifier)
{
    ToolbarContext context;
    context.mode = fHost.mode();
    context.viewIndex = fHost.viewIndex();
    bool ok = guarded(
        [&] {
            // Without a displayed set the set-related fields keep their defaults, while the
            // connection fields further down are still filled in, so items that concern all
            // connections can be judged with no set shown.
            CMessageSet* set = displayedSet();
            if (set != nullptr) {
                context.hasSet = true;
                const int type = fWorld.setType(set);
                context.outgoing = type == kDraftsSetType || type == kSentSetType;
                context.nzb = type == kNZBSetTypeForCommands;
                context.subscription = fWorld.isSubscription(set);
                context.paused = fWorld.isPaused(set);
                context.queued = fWorld.queuedCount(set) > 0;
                // isUpdating is asked only of a subscription; for other sets the short circuit
                // leaves the field false.
                context.updating = context.subscription && fWorld.isUpdating(set);
                context.selection = listHasSelection();
                fWorld.setConnections(set, context.setActive, context.setPausedConnections);
                // The selected item's content is looked up only for the one toolbar item that
                // needs it, and only with a selection, which spares the lookup when the other
                // items are validated.
                if (identifier == QLatin1String("Toolbar Post Process") && context.selection) {
                    CArticleHeader* header = nullptr;
                    if (context.mode == 0) {
                        if (ArticleListController* articles = fHost.articleList())
                            header = articles->firstSelectedHeader();
                        // A header needs a content state above 2, so 3 enables the item and 2 does
                        // not. With no article list or no selected header the pointer stays null
                        // and the item stays off.
                        context.postProcessable = header != nullptr && fWorld.contentState(header) > 2;
                    } else if (context.viewIndex != 2) {
                        if (FilesListController* files = fHost.filesList()) {
                            // A selected header takes precedence; the collection is looked at only
                            // when there is none, and its content must be exactly 3.
                            header = files->firstSelectedHeader();
                            if (header != nullptr)
                                context.postProcessable = fWorld.contentState(header) > 2;
                            else if (CFileSet* collection = files->firstSelectedCollection())
                                context.postProcessable = fWorld.collectionContent(collection) == 3;
                        }
                    }
                }
            }
            fWorld.anyConnections(context.anyActive, context.anyPaused);
            context.busy = fWorld.connectionBusy();
        },
        "Reading the browser's state for its toolbar failed");
    // The order matters: ok is tested first, so a context left incomplete by an exception is never
    // evaluated.
    return ok && ToolbarIdentifierEnabled(identifier, context);
}

// ---- shared steps ----

ListController* BrowserCommands::list() const { return fHost.visibleList(); }

// A cross-cast from the visible list to its command interface. It gives null both when no list is
// visible and when the list does not implement ListCommands, so callers test the result before
// using it.
ListCommands* BrowserCommands::listCommands() const { return dynamic_cast<ListCommands*>(list()); }

CMessageSet* BrowserCommands::displayedSet() const
{
    ListController* visible = list();
    return visible != nullptr ? visible->getMessageSet() : nullptr;
}

// Folds "no set displayed" and "set cannot be downloaded" into one null result, so the download
// commands need a single test.
CMessageSet* BrowserCommands::downloadableSet() const
{
    CMessageSet* set = displayedSet();
    return set != nullptr && fWorld.isDownloadable(set) ? set : nullptr;
}

bool BrowserCommands::listHasSelection() const
{
    ListController* visible = list();
    return visible != nullptr && visible->hasSelection();
}

// A setting that was never stored counts as "ask". Only a stored value that converts to false,
// such as the one written when the user ticks the suppression box, turns the question off.
bool BrowserCommands::warn(const char* key) const
{
    const QVariant value = fDefaults.objectForKey(Key(key));
    return !value.isValid() || value.toBool();
}

// Shows a critical sheet whose first button runs step and whose second cancels. The call returns
// without waiting for the answer, so whatever must follow the user's consent belongs in step and
// not after the call. A null suppressionKey leaves out the "do not ask again" box.
void BrowserCommands::confirm(int alert, int button, const char* suppressionKey, std::function<void()> step)
{
    kit::AlertRequest request;
    request.message = AlertListText(kAlertMessageList, alert);
    request.informative = AlertListText(kAlertExplanationList, alert);
    request.style = kit::AlertStyle::kCritical;
    request.buttons = {AlertListText(kAlertButtonList, button), LocalizedString("Cancel", kAlertsStringTable)};
    if (suppressionKey != nullptr) {
        request.suppressionKey = suppressionKey;
        request.suppressionTitle = LocalizedString("Do not ask for confirmation again");
    }
    QWidget* window = fHost.window();
    // Copied into a string because the answer arrives after this function has returned; empty
    // stands for "no key".
    const std::string key = suppressionKey != nullptr ? suppressionKey : "";
    kit::Services::alerts().beginSheet(
        window, request, [this, key, window, step = std::move(step)](const kit::AlertAnswer& answer) {
            // Stored before the button is looked at, so ticking the box and then pressing Cancel
            // also ends the question for the next time.
            if (answer.suppressed && !key.empty())
                fDefaults.setObjectForKey(QString::fromStdString(key), false);
            if (window != nullptr) {
                window->activateWindow();
                window->raise();
            }
            // Any other answer drops step without a trace. The step runs outside perform's guard
            // by now, so it needs a guard of its own.
            if (answer.button == kit::kAlertFirstButtonReturn)
                guarded(step, "A browser command failed");
        });
}

// ---- the download folder ----

// A download folder that names an existing folder ("~" is the home).
bool BrowserCommands::downloadFolderUsable() const
{
    // Only the leading "~" is replaced: with a home of /home/me, "~/News" becomes /home/me/News. A
    // setting that was never stored reads as an empty string and counts as unusable.
    QString folder = fDefaults.objectForKey(Key(kDownloadFolderKey)).toString();
    if (folder.startsWith(QLatin1String("~")))
        folder = QDir::homePath() + folder.mid(1);
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

// True means the caller goes on at once. False means it must stop, which covers both a refusal and
// a folder just chosen: in the second case the command has already been replayed from here, and
// going on as well would run it twice.
bool BrowserCommands::checkDownloadFolderOK(int command, const kit::Sender& sender)
{
    // Without a folder to save in nothing is downloaded: the folder is asked
    // for even when it was confirmed once or the window is not in front.
    const bool usable = downloadFolderUsable();
    // A confirmed folder is not enough by itself: if it was removed since, usable is false and the
    // question comes back.
    if (usable && fDefaults.objectForKey(Key(kConfirmedFolderKey)).toBool())
        return true;
    // A usable folder that was never confirmed is accepted without a question while another window
    // is in front, so no chooser pops up over it. The flag stays unset, and the question is put
    // the next time the window is key.
    if (usable && !fHost.windowIsKey())
        return true;
    kit::FolderQuestion question;
    question.prompt = LocalizedString("Choose folder");
    question.message = LocalizedString("Save downloaded files to:");
    // The current setting is where the chooser starts; it is replaced below when it does not name
    // an existing folder.
    question.startFolder = fDefaults.objectForKey(Key(kDownloadFolderKey)).toString().toStdString();
    if (!usable) {
        // The desktop's download folder is offered when it exists, else the
        // home folder (the chooser can make a new folder there).
        const QString offered = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        question.startFolder = (!offered.isEmpty() && QFileInfo(offered).isDir() ? offered : QDir::homePath())
                                   .toStdString();
    }
    question.canCreateFolders = true;
    // The chooser returns its answer directly, so the settings are stored before the command is
    // replayed. The replayed command passes this same check again and must find the flag set, or
    // it would ask once more. A header list is not replayed here, because the list belongs to
    // downloadHeaderList, which does the replay itself. Cancelling with a usable folder ends the
    // command silently; only the lack of a folder is explained.
    const std::optional<std::string> folder = kit::Dialogs::shared().chooseFolder(fHost.window(), question);
    if (folder) {
        fDefaults.setObjectForKey(Key(kDownloadFolderKey), QString::fromStdString(*folder));
        fDefaults.setObjectForKey(Key(kConfirmedFolderKey), true);
        // Replayed only into a folder that exists, so the question is not
        // asked again and again.
        if (command != kDownloadHeaderListCommand && downloadFolderUsable())
            replay(command, sender, nullptr);
    } else if (!usable) {
        kit::AlertRequest request;
        request.message = LocalizedString("Nothing was downloaded: no download folder is chosen.");
        request.informative = LocalizedString(
            "Downloaded files need a folder to be saved in. Choose one when asked, or in the Folders preferences.");
        request.style = kit::AlertStyle::kInformational;
        kit::Services::alerts().beginSheet(fHost.window(), request, [](const kit::AlertAnswer&) {});
    }
    return false;
}

void BrowserCommands::downloadFolderNeeded(std::int32_t setID)
{
    // A refused start is reported once per connection it wanted: one
    // question answers them all.
    if (fAskingForFolder)
        return;
    fAskingForFolder = true;
    // The set's ID travels in the sender's tag, which is where replay looks for it if the folder
    // question leads to a replay.
    const kit::Sender sender = kit::Sender::button(setID);
    const bool ready = checkDownloadFolderOK(kDownloadSetWithIDCommand, sender);
    fAskingForFolder = false;
    // True only if no question was needed. If the user has just chosen a folder, the check has
    // already replayed the command and returned false, so the set is not started twice.
    if (ready)
        replay(kDownloadSetWithIDCommand, sender, nullptr);
}

// Runs a command again from its number, with the sender it first had, so tags and titles are kept.
// The list is used by the header-list command alone; other callers pass null. Unknown numbers are
// ignored. A new command that goes through the folder check needs a case here, or it is lost once
// a folder has been chosen.
void BrowserCommands::replay(int command, const kit::Sender& sender, OwnedHeaderList list)
{
    switch (command) {
    case kDownloadCommand: return download(sender);
    case kDownloadOneCommand: return downloadOne(sender);
    case kDownloadSelectedCommand: return downloadSelected(sender);
    case kDownloadSelectedAgainCommand: return downloadSelectedAgain(sender);
    case kDownloadThisSetOnlyCommand: return downloadThisSetOnly(sender);
    case kDownloadTypeCommand: return downloadType(sender);
    case kDownloadSelectedSetCommand: return downloadSelectedSet(sender);
    case kDownloadDisplayedCommand: return downloadDisplayed(sender);
    case kDownloadSetAgainCommand: return downloadSetAgain(sender);
    case kDownloadHeaderListCommand: return downloadHeaderList(std::move(list));
    case kDownloadSetWithIDCommand:
        // The set is looked up by ID and not kept as a pointer, so one that no longer exists by
        // the time of the replay is simply skipped.
        if (CMessageSet* set = fWorld.setWithID(sender.tag()))
            fWorld.downloadSelf(set, false, false);
        return;
    default: return;
    }
}

// ---- downloads ----

void BrowserCommands::download(const kit::Sender& sender) { downloadDisplayedSet(kDownloadCommand, sender); }
void BrowserCommands::downloadDisplayed(const kit::Sender& sender)
{
    downloadDisplayedSet(kDownloadDisplayedCommand, sender);
}
void BrowserCommands::downloadThisSetOnly(const kit::Sender& sender)
{
    downloadDisplayedSet(kDownloadThisSetOnlyCommand, sender);
}
void BrowserCommands::downloadOne(const kit::Sender& sender) { downloadDisplayedSet(kDownloadOneCommand, sender); }

// Common path of four commands, told apart by their number: download, downloadDisplayed,
// downloadThisSetOnly and downloadOne. The number also goes to the folder check, so a replay comes
// back as the same command.
void BrowserCommands::downloadDisplayedSet(int command, const kit::Sender& sender)
{
    if (!checkDownloadFolderOK(command, sender))
        return;
    const bool plain = command == kDownloadCommand || command == kDownloadDisplayedCommand;
    // With two or more set rows to act on, the plain commands mean those rows and not only the
    // displayed set. The account and "this set only" variants stay with the displayed set.
    if (plain && fSetPane != nullptr && fSetPane->actionRowSets().size() > 1)
        return downloadSelectedSet(sender);
    // For this command the tag is an account ID. IDs start at 1, and an account that no longer
    // exists ends the command before anything is marked.
    if (command == kDownloadOneCommand && (sender.tag() < 1 || !fWorld.accountExists(sender.tag())))
        return;
    CMessageSet* set = downloadableSet();
    if (set == nullptr)
        return;
    // Articles already queued are downloaded as they are and the selection is ignored. Only when
    // nothing is queued is the selection queued first; with no selection either, there is nothing
    // to do.
    if (fWorld.queuedCount(set) <= 0) {
        if (!listHasSelection())
            return;
        if (ListCommands* commands = listCommands())
            commands->doMark(0);
    }
    if (command == kDownloadOneCommand) {
        fWorld.downloadSelfFromAccount(set, sender.tag());
    } else if (command == kDownloadThisSetOnlyCommand) {
        fWorld.downloadSelf(set, true, false);
    } else {
        const bool nzb = fWorld.setType(set) == kNZBSetTypeForCommands;
        // The second argument of downloadSelf limits the download to this set, so it is the
        // opposite of the auto-advance setting. NZB sets and other sets have separate settings;
        // one never stored reads as false, and the download then stays with this set.
        const bool advance = fDefaults.objectForKey(Key(nzb ? "AutoAdvanceNextNZB" : "AutoAdvanceNextSub")).toBool();
        fWorld.downloadSelf(set, !advance, false);
    }
    fHost.updateToolbarStatus();
}

void BrowserCommands::downloadSelected(const kit::Sender& sender)
{
    if (!checkDownloadFolderOK(kDownloadSelectedCommand, sender))
        return;
    CMessageSet* set = downloadableSet();
    ListCommands* commands = listCommands();
    if (set == nullptr || !listHasSelection())
        return;
    // list() needs no null test here, since listHasSelection is false without a visible list. The
    // selection is saved before doMark queues it.
    list()->saveSelections();
    if (commands != nullptr)
        commands->doMark(0);
    // The argument is 3 only when the window is in files mode and its list shows collections, and
    // 2 otherwise, also for a list without ListCommands. downloadSelectedAgain makes the same
    // choice, so the two must be changed together.
    fWorld.downloadSelected(set, commands != nullptr && fHost.mode() == 1 && commands->showsCollections() ? 3 : 2);
    fHost.updateToolbarStatus();
}

void BrowserCommands::downloadSelectedAgain(const kit::Sender& sender)
{
    if (!checkDownloadFolderOK(kDownloadSelectedAgainCommand, sender))
        return;
    CMessageSet* set = downloadableSet();
    ListCommands* commands = listCommands();
    if (set == nullptr || !listHasSelection())
        return;
    // Differs from downloadSelected in this step: after queueing, the selected items are also
    // reset before the download is requested, and the selection is not saved.
    if (commands != nullptr) {
        commands->doMark(0);
        commands->resetSelected();
    }
    fWorld.downloadSelected(set, commands != nullptr && fHost.mode() == 1 && commands->showsCollections() ? 3 : 2);
    fHost.updateToolbarStatus();
}

// Works on the set pane's action rows and ignores the displayed set. Rows without a set, sets that
// cannot be downloaded and sets with a queued size of 0 are left out, and the rest go to the world
// as one list.
void BrowserCommands::downloadSelectedSet(const kit::Sender& sender)
{
    if (!checkDownloadFolderOK(kDownloadSelectedSetCommand, sender) || fSetPane == nullptr)
        return;
    std::vector<CMessageSet*> sets;
    // A set that fails drops the whole download: nothing starts.
    guarded(
        [&] {
            for (CMessageSet* set : fSetPane->actionRowSets())
                if (set != nullptr && fWorld.isDownloadable(set) && fWorld.queuedSize(set) != 0)
                    sets.push_back(set);
            if (!sets.empty())
                fWorld.downloadList(sets);
        },
        "Downloading the selected sets failed");
    fHost.updateToolbarStatus();
}

void BrowserCommands::downloadSetAgain(const kit::Sender& sender)
{
    if (!checkDownloadFolderOK(kDownloadSetAgainCommand, sender) || fSetPane == nullptr)
        return;
    // An empty sender means "already confirmed": the sheet's answer calls this method again with
    // Sender::none() to get past the question. Real senders must therefore not be none, or the
    // warning is skipped.
    if (!sender.isNone() && warn("WarnDLAgain")) {
        kit::AlertRequest request;
        request.message = LocalizedString("ALERTS_DownloadNZBAgain", kAlertsStringTable);
        request.informative = LocalizedString("ALERTE_DownloadNZBAgain", kAlertsStringTable);
        request.style = kit::AlertStyle::kWarning;
        request.buttons = {LocalizedString("Download", kAlertsStringTable),
                           LocalizedString("Cancel", kAlertsStringTable)};
        request.suppressionKey = "WarnDLAgain";
        request.suppressionTitle = LocalizedString("Do not ask for confirmation again");
        kit::Services::alerts().beginSheet(fHost.window(), request, [this](const kit::AlertAnswer& answer) {
            if (answer.suppressed)
                fDefaults.setObjectForKey(QStringLiteral("WarnDLAgain"), false);
            if (answer.button == kit::kAlertFirstButtonReturn)
                downloadSetAgain(kit::Sender::none());
        });
        return;
    }
    std::vector<CMessageSet*> sets;
    guarded(
        [&] {
            // Only NZB sets are taken. Each one is reset before it joins the list, so the download
            // starts after all of them have been reset.
            for (CMessageSet* set : fSetPane->actionRowSets()) {
                if (set == nullptr || fWorld.setType(set) != kNZBSetTypeForCommands)
                    continue;
                fWorld.resetForReDownload(set);
                sets.push_back(set);
            }
            if (!sets.empty())
                fWorld.downloadList(sets);
        },
        "Downloading the sets again failed");
    fHost.updateToolbarStatus();
}

void BrowserCommands::downloadType(const kit::Sender& sender)
{
    if (!checkDownloadFolderOK(kDownloadTypeCommand, sender))
        return;
    // The type comes from the sender's title, cut to 255 bytes, with or without a leading dot.
    // Both "rar" and ".rar" give the name "rar" and the suffix ".rar": the lookup needs the dot,
    // the name must not have it and is cut to 31 bytes.
    std::string suffix = sender.title().toUtf8().toStdString().substr(0, 255);
    if (suffix.empty())
        return;
    const std::string name = (suffix.front() == '.' ? suffix.substr(1) : suffix).substr(0, 31);
    if (suffix.front() != '.')
        suffix.insert(suffix.begin(), '.');
    // No kind for the suffix means nothing can be matched, so the command ends without a message.
    const std::optional<std::int16_t> kind = fWorld.fileKindForSuffix(suffix);
    if (!kind)
        return;
    if (CMessageSet* set = downloadableSet())
        fWorld.downloadFiletype(set, *kind, name);
}

void BrowserCommands::downloadOtherFiletype(const std::string& suffix)
{
    if (fAddFiletype)
        fAddFiletype(suffix);
    // Wraps the suffix as the title of a menu item, so a typed suffix takes the same way through
    // downloadType as one picked from the menu, folder check and replay included.
    downloadType(kit::Sender::menuItem(0, QString::fromStdString(suffix)));
}

// The clicked row wins over the displayed set; without one the command turns into
// downloadDisplayed. An NZB set is started as a whole and is not tested with isDownloadable, while
// the other sets must pass that test.
void BrowserCommands::downloadClicked(const kit::Sender& sender)
{
    CMessageSet* set = fSetPane != nullptr ? fSetPane->clickedRowSet() : nullptr;
    if (set == nullptr)
        return downloadDisplayed(sender);
    const int type = fWorld.setType(set);
    if (type == kNZBSetTypeForCommands)
        fWorld.downloadSelf(set, false, false);
    else if (fWorld.isDownloadable(set))
        fWorld.downloadSelected(set, 0);
}

void BrowserCommands::downloadAll(const kit::Sender&)
{
    // Only the first set that qualifies is started here, and the loop ends with it. The call
    // passes true as the third argument of downloadSelf, which no other command in this code does.
    for (CMessageSet* set : fWorld.allSets()) {
        if (set != nullptr && fWorld.isDownloadable(set) && fWorld.queuedSize(set) != 0) {
            fWorld.downloadSelf(set, false, true);
            fHost.updateToolbarStatus();
            return;
        }
    }
}

// Takes ownership of the list, which is freed on every way out unless it is moved into the replay.
void BrowserCommands::downloadHeaderList(OwnedHeaderList list)
{
    if (!list)
        return;
    // The folder check cannot replay this command, since it has no access to the list. The
    // settings are therefore read again afterwards to learn whether a folder was chosen, and the
    // second run then passes the check without asking.
    if (!checkDownloadFolderOK(kDownloadHeaderListCommand, kit::Sender::none())) {
        // The folder question was asked: once a folder was chosen the
        // waiting list is handed over; after Cancel it is freed here.
        if (fDefaults.objectForKey(Key(kConfirmedFolderKey)).toBool() && downloadFolderUsable())
            replay(kDownloadHeaderListCommand, kit::Sender::none(), std::move(list));
        return;
    }
    CMessageSet* set = downloadableSet();
    if (set == nullptr)
        return;
    // The world gets a borrowed pointer: list still owns the headers and frees them when this
    // method returns.
    fWorld.downloadHeaderList(set, list.get());
    fHost.updateToolbarStatus();
}

// The tag is the clicked segment: 0 pauses and 1 resumes. Other tags are ignored, so an unexpected
// sender cannot resume by falling into the second branch. The work is done by the application's
// responder, and without one the click has no effect.
void BrowserCommands::pauseResumeNZBClicked(const kit::Sender& sender)
{
    if (fApplication == nullptr || (sender.tag() != 0 && sender.tag() != 1))
        return;
    fApplication->perform(sender.tag() == 0 ? "pauseSet:" : "resumeSet:", sender);
}

void BrowserCommands::pauseResumeClicked(const kit::Sender& sender)
{
    if (fApplication == nullptr || (sender.tag() != 0 && sender.tag() != 1))
        return;
    fApplication->perform(sender.tag() == 0 ? "pauseAll:" : "resumeAll:", sender);
}

void BrowserCommands::queueUnqueueClicked(const kit::Sender& sender)
{
    if (sender.tag() == 0)
        queueSelection(sender);
    else if (sender.tag() == 1)
        unqueueSelection(sender);
}

void BrowserCommands::queueSelection(const kit::Sender&)
{
    // doMark(0) is also what the download commands call to queue a selection before they start it.
    if (ListCommands* commands = listCommands())
        commands->doMark(0);
}

void BrowserCommands::unqueueSelection(const kit::Sender&)
{
    if (ListCommands* commands = listCommands())
        commands->unMark(0);
}

void BrowserCommands::stopAll(const kit::Sender&)
{
    // A failure is logged; the user can only try again.
    try {
        fWorld.stopAll();
    } catch (...) {
        ReportGuardedFailure("Stopping all connections failed");
    }
}

namespace {

// The list the manual post-processing commands reach: the article list in
// text mode, the files pane in files mode, none in the gallery.
ListCommands* ProcessingList(CommandHost& host)
{
    // A null controller stays null through both casts, so the callers' single test covers a
    // missing list as well as one without these commands.
    if (host.mode() == 0)
        return dynamic_cast<ListCommands*>(static_cast<ListController*>(host.articleList()));
    if (host.viewIndex() == 2)
        return nullptr;
    return dynamic_cast<ListCommands*>(static_cast<ListController*>(host.filesList()));
}

}  // namespace

void BrowserCommands::assembleParts(const kit::Sender&)
{
    if (ListCommands* commands = ProcessingList(fHost))
        commands->assemble(true);
}

void BrowserCommands::postProcessAll(const kit::Sender&)
{
    if (ListCommands* commands = ProcessingList(fHost))
        commands->doPostProcessing();
}

void BrowserCommands::par2Check()
{
    if (ListCommands* commands = ProcessingList(fHost))
        commands->par2Check();
}

void BrowserCommands::doProcess(const kit::Sender& sender)
{
    if (ListCommands* commands = ProcessingList(fHost))
        commands->doProcess(sender.tag());
}

void BrowserCommands::postProcess(const kit::Sender&)
{
    // Goes straight to the files list whatever the mode or view, unlike postProcessAll, which
    // picks its list through ProcessingList.
    if (auto* commands = dynamic_cast<ListCommands*>(static_cast<ListController*>(fHost.filesList())))
        commands->doPostProcessing();
}

// ---- headers ----

void BrowserCommands::latest(const kit::Sender& sender)
{
    // Two or more selected rows turn the command into the bulk variant. With one row or none it is
    // the displayed set that is updated, and only if it is a subscription.
    if (fSetPane != nullptr && fSetPane->selectedRowCount() > 1)
        return latestSelected(sender);
    CMessageSet* set = displayedSet();
    if (set != nullptr && fWorld.isSubscription(set))
        fWorld.updateSelf(set, true, true);
}

void BrowserCommands::more(const kit::Sender& sender)
{
    if (fSetPane != nullptr && fSetPane->selectedRowCount() > 1)
        return moreSelected(sender);
    CMessageSet* set = displayedSet();
    if (set != nullptr && fWorld.isSubscription(set))
        fWorld.updateSelf(set, false, true);
}

void BrowserCommands::latestMoreClicked(const kit::Sender& sender)
{
    if (sender.tag() == 0)
        latest(sender);
    else if (sender.tag() == 1)
        more(sender);
}

void BrowserCommands::latestAll(const kit::Sender&)
{
    scheduleHeaderJobs(fWorld.allSets(), true, false);
}

void BrowserCommands::latestSelected(const kit::Sender&) { headersOfSelected(true, false); }
void BrowserCommands::moreSelected(const kit::Sender&) { headersOfSelected(false, true); }

// newer tells latest from more. markUpdating is set only for more, which flags each set as
// updating as soon as its job is scheduled.
void BrowserCommands::headersOfSelected(bool newer, bool markUpdating)
{
    if (fSetPane == nullptr)
        return;
    std::vector<CMessageSet*> candidates;
    for (CMessageSet* set : fSetPane->selectedRowSets())
        if (set != nullptr && fWorld.isSubscription(set))
            candidates.push_back(set);
    scheduleHeaderJobs(candidates, newer, markUpdating);
}

// Chains the jobs of several subscriptions on one thread. For sets A, B and C, A is scheduled with
// a null thread and returns T, and B and C are then given T. Sets that are filtered out do not
// count as the first, so the chain starts at the first set that really gets a job.
void BrowserCommands::scheduleHeaderJobs(const std::vector<CMessageSet*>& candidates, bool newer, bool markUpdating)
{
    void* thread = nullptr;
    bool first = true;
    for (CMessageSet* set : candidates) {
        // These tests also protect latestAll, which passes all sets unfiltered, null entries
        // included.
        if (set == nullptr || fWorld.setType(set) != kSubscriptionSetType || !fWorld.isSubscription(set))
            continue;
        const CommandWorld::HeaderFacts facts = fWorld.headerFacts(set);
        // A set already updating is skipped so it does not get a second job, and one without an
        // account or newsgroups has nothing to ask for.
        if (!facts.latestEnabled || fWorld.isUpdating(set) || !facts.hasFirstAccount || !facts.hasNewsgroups)
            continue;
        // A stored count of -1 means no limit and is replaced by the large constant; 500, for
        // example, is passed on as it is.
        const std::int64_t count = facts.retrieveCount == -1 ? kUnlimitedRetrieveCount : facts.retrieveCount;
        // The subscriptions are updated one after another on the first
        // one's thread; without that thread nothing more is scheduled.
        void* used = fWorld.scheduleHeaderJob(set, newer, count, first ? nullptr : thread);
        // Only the first job's thread is kept; later return values are ignored. If the first job
        // got no thread, the method returns before that set is marked, so it does not show as
        // updating with no job behind it.
        if (first) {
            first = false;
            thread = used;
            if (thread == nullptr)
                return;
        }
        if (markUpdating)
            fWorld.setUpdatingNow(set);
    }
}

// ---- whole sets ----

void BrowserCommands::applyRules(const kit::Sender&)
{
    CMessageSet* set = displayedSet();
    if (set == nullptr)
        return;
    // The record is made before the rules change the set and restored only after the list has been
    // told of the change, because the restore has to act on the reloaded list.
    CommandStateRecord record(fHost, kStateHeadersRemoved);
    try {
        fWorld.applyRules(set);
    } catch (...) {
        ReportGuardedFailure("Applying the rules failed");
    }
    // Reached after a failure too, so the list shows whatever the rules had already changed before
    // they stopped.
    fHost.dataChanged(true, true);
    record.restore();
}

void BrowserCommands::newRuleBySubject(const kit::Sender&) { newRule(true); }
void BrowserCommands::newRuleByAuthor(const kit::Sender&) { newRule(false); }

// Finds what the rule is based on, asks the world for a new rule and opens it in the editor. In
// the files pane a selected header is preferred to a collection; in text mode and in the gallery
// the anchor header is used.
void BrowserCommands::newRule(bool bySubject)
{
    if (displayedSet() == nullptr)
        return;
    constexpr std::uint32_t kSubjectProperty = 8817;
    constexpr std::uint32_t kAuthorProperty = 8816;
    CArticleHeader* header = nullptr;
    CFileSet* collection = nullptr;
    if (fHost.mode() == 1 && fHost.viewIndex() != 2) {
        if (FilesListController* files = fHost.filesList()) {
            header = files->firstSelectedHeader();
            if (header == nullptr)
                collection = files->firstSelectedCollection();
        }
    } else {
        header = anchorHeader();
    }
    // 0 stands for "no rule". A collection has its own subject rule, but for the author its first
    // header is used, and a collection without headers gives no rule. The editor opens only for a
    // rule that was really made.
    std::int32_t rule = 0;
    if (header != nullptr)
        rule = fWorld.newRuleForHeader(bySubject ? kSubjectProperty : kAuthorProperty, header);
    else if (collection != nullptr && bySubject)
        rule = fWorld.newRuleForCollection(collection);
    else if (collection != nullptr)
        if (CArticleHeader* first = fHost.browserModel().collectionFirstHeader(collection))
            rule = fWorld.newRuleForHeader(kAuthorProperty, first);
    if (rule != 0 && fEditRule)
        fEditRule(rule);
}

// Chooses the question for the displayed set's type; types not listed in the switch cannot be
// cleared from here and end the command. Keep the choice in step with reallyClear, so that the
// text names what will really be cleared.
void BrowserCommands::clear(const kit::Sender&)
{
    CMessageSet* set = displayedSet();
    if (set == nullptr)
        return;
    const int type = fWorld.setType(set);
    int alert = 0;
    switch (type) {
    case kDraftsSetType: alert = kClearDraftsAlert; break;
    case kSentSetType: alert = kClearSentAlert; break;
    case kArchiveSetType: alert = kDeleteAllArchiveAlert; break;
    case kSubscriptionSetType:
    case kSearchSetType:
    case kNZBSetTypeForCommands: alert = kClearSubscriptionAlert; break;
    default: return;
    }
    // Drafts and sent sets keep their own text even with several rows selected, because
    // reallyClear then clears only the displayed set. With three archive rows selected, the text
    // for several sets is used instead.
    if (alert != kClearDraftsAlert && alert != kClearSentAlert && fSetPane != nullptr &&
        fSetPane->actionRowSets().size() > 1)
        alert = kClearMultipleSetsAlert;
    if (!warn("WarnClear"))
        return reallyClear();
    confirm(alert, kClearButton, "WarnClear", [this] { reallyClear(); });
}

void BrowserCommands::clearSelectedSets(const kit::Sender&)
{
    if (fSetPane == nullptr)
        return;
    std::vector<CMessageSet*> sets = fSetPane->actionRowSets();
    if (sets.empty() || sets.front() == nullptr)
        return;
    // The first row decides the text for a single set; with more rows the general text replaces
    // it.
    int alert = fWorld.setType(sets.front()) == kArchiveSetType ? kDeleteAllArchiveAlert : kClearSubscriptionAlert;
    if (sets.size() > 1)
        alert = kClearMultipleSetsAlert;
    if (!warn("WarnClear"))
        return reallyClearSets(std::move(sets));
    // The sets are captured when the question is asked, so the answer applies to the rows the user
    // was asked about, even if the selection has changed since. "WarnClear" is shared with clear,
    // so suppressing one question suppresses both.
    confirm(alert, kClearButton, "WarnClear", [this, sets] { reallyClearSets(sets); });
}

// May run long after the question, so the displayed set is looked up again and may be gone.
void BrowserCommands::reallyClear()
{
    CMessageSet* set = displayedSet();
    if (set == nullptr)
        return;
    const int type = fWorld.setType(set);
    std::vector<CMessageSet*> rows = fSetPane != nullptr ? fSetPane->actionRowSets() : std::vector<CMessageSet*>{};
    // Drafts, sent and errors sets are cleared alone, whatever rows are selected. For other types
    // the action rows replace the displayed set, and without rows the displayed set is used.
    const bool alone = rows.empty() || type == kDraftsSetType || type == kSentSetType || type == kErrorsSetType;
    if (alone)
        rows = {set};
    clearSets(std::move(rows), alone, [this] { fHost.dataDeleted(); });
}

void BrowserCommands::reallyClearSets(std::vector<CMessageSet*> sets)
{
    clearSets(std::move(sets), false, [this] { fHost.dataDeleted(); });
}

// Clears the sets one after another.  A set with work running is stopped
// first and cleared once its threads are idle: the wait continues from the
// main loop instead of blocking it.
void BrowserCommands::clearSets(std::vector<CMessageSet*> sets, bool one, std::function<void()> finished)
{
    // The end of the chain, reached once after the last set: the cursor is put back and finished
    // runs. With sets A and B the method is entered with {A, B}, {B} and {}, and the lists are
    // told just once.
    if (sets.empty()) {
        fClearing = false;
        QApplication::restoreOverrideCursor();
        if (finished)
            finished();
        return;
    }
    // The flag spans the whole chain, so the cursor is pushed only on the first entry. Qt stacks
    // override cursors, and one push per set would not be balanced by the single restore at the
    // end.
    if (!fClearing) {
        fClearing = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    // The set is taken off the list before the rest is moved into the continuation, so each round
    // shortens the list and the chain must end.
    CMessageSet* set = sets.front();
    sets.erase(sets.begin());
    // The continuation moves its captured list and finished onward, which is why it is mutable,
    // and why it may be called only once.
    auto removeThenNext = [this, set, sets = std::move(sets), one, finished = std::move(finished)]() mutable {
        // One set: a failure ends the clear; several: it is logged and the
        // next set follows.
        const bool cleared = guarded([&] { fWorld.removeAll(set); }, "Clearing a set failed");
        if (!cleared && one)
            sets.clear();
        clearSets(std::move(sets), one, std::move(finished));
    };
    try {
        fWorld.stopSetWork(set, std::move(removeThenNext));
    } catch (...) {
        ReportGuardedFailure("Stopping a set's work failed");
    }
}

void BrowserCommands::resetSubscription(const kit::Sender&)
{
    CMessageSet* set = displayedSet();
    if (set == nullptr || fWorld.setType(set) != kSubscriptionSetType)
        return;
    // No suppression key is passed, so this question is put every time, and holding Alt does not
    // skip it either.
    confirm(kResetSubscriptionAlert, kResetButton, nullptr, [this] { reallyReset(); });
}

void BrowserCommands::reallyReset()
{
    CMessageSet* set = displayedSet();
    if (set != nullptr && fWorld.isSubscription(set))
        fWorld.resetNewsgroups(set);
}

void BrowserCommands::deleteRead(const kit::Sender&)
{
    if (displayedSet() == nullptr)
        return;
    // Holding Alt skips the question for this one time without changing the setting.
    // deleteUnqueued uses the same key, so suppressing either question silences both.
    if (!warn("WarnBatchDelete") || fAltHeld())
        return deleteReadNC();
    confirm(kConfirmDeletingReadAlert, kDeleteButton, "WarnBatchDelete", [this] { deleteReadNC(); });
}

void BrowserCommands::deleteUnqueued(const kit::Sender&)
{
    if (displayedSet() == nullptr)
        return;
    if (!warn("WarnBatchDelete") || fAltHeld())
        return deleteUnqueuedNC();
    confirm(kConfirmDeletingIgnoredAlert, kDeleteButton, "WarnBatchDelete", [this] { deleteUnqueuedNC(); });
}

// The part without a question, called directly or from the sheet's answer. The set is fetched
// again because another one, or none, may be displayed by then. The order is fixed: record the
// state, delete, tell the host, then restore into the updated list.
void BrowserCommands::deleteReadNC()
{
    CMessageSet* set = displayedSet();
    if (set == nullptr)
        return;
    CommandStateRecord record(fHost, kStateHeadersRemoved);
    fWorld.deleteRead(set);
    fHost.dataDeleted();
    record.restore();
}

void BrowserCommands::deleteUnqueuedNC()
{
    CMessageSet* set = displayedSet();
    if (set == nullptr)
        return;
    CommandStateRecord record(fHost, kStateHeadersRemoved);
    fWorld.deleteUnqueued(set);
    fHost.dataDeleted();
    record.restore();
}

void BrowserCommands::markAllRead(const kit::Sender&)
{
    CMessageSet* set = displayedSet();
    if (set == nullptr)
        return;
    const int type = fWorld.setType(set);
    // Drafts and sent sets are left untouched.
    if (type == kDraftsSetType || type == kSentSetType)
        return;
    // Marking removes no headers, so the record is of another kind than for the delete commands,
    // and the host is not told of deleted data.
    CommandStateRecord record(fHost, kStateMarked);
    fWorld.markAllRead(set);
    record.restore();
}

void BrowserCommands::expandAllGroups(const kit::Sender&)
{
    ArticleListController* articles = fHost.articleList();
    // Groups are expanded only in the article list, with a set loaded, in text mode and outside
    // view 2. The menu command can arrive in other modes too, and is then ignored.
    if (articles == nullptr || articles->getMessageSet() == nullptr || fHost.mode() != 0 || fHost.viewIndex() == 2)
        return;
    if (auto* commands = dynamic_cast<ListCommands*>(static_cast<ListController*>(articles)))
        commands->expandAllGroups();
}

void BrowserCommands::collapseAllGroups(const kit::Sender&)
{
    ArticleListController* articles = fHost.articleList();
    // The same conditions as in expandAllGroups; keep both in step, so that a list that can be
    // expanded can also be collapsed.
    if (articles == nullptr || articles->getMessageSet() == nullptr || fHost.mode() != 0 || fHost.viewIndex() == 2)
        return;
    if (auto* commands = dynamic_cast<ListCommands*>(static_cast<ListController*>(articles)))
        commands->collapseAllGroups();
}

}  // namespace varn::ui::browser
