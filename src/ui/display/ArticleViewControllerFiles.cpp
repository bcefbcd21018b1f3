// The reader's work on the shown article's decoded files and saving: the
// element actions act on a file index of one of our own file blocks,
// mapped to the stored article's files, never on a URL from the page.
#include "ui/display/ArticleViewController.h"

#include "bodies/CArticleObject.h"
#include "bodies/MCOMessageParser.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ProgramDate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "platform/AtomicFile.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/display/ArticleSaving.h"
#include "ui/display/ArticleViewCommands.h"
#include "ui/display/MessageWebView.h"
#include "ui/display/MCOMessageView.h"
#include "ui/display/SaveAccessory.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/Services.h"
#include "ui/lists/files/OpenDownloadedFile.h"
#include "ui/base/Guarded.h"
#include "ui/base/Workspace.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QWebEngineView>
#include <QLocale>
#include <QPointer>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace varn::ui {

namespace fs = std::filesystem;

namespace {

// The error_code overload reports trouble as false instead of throwing, so a missing file, a
// directory and a path that can't be examined all count as "no file here".
bool ReaderFileExists(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A null text becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string ReaderAlertText(int list, int number)
{
    const char* text = GetAlertCFString(list, number);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

// Strict lookup with zero-based indexes: with three files, 0 to 2 give a path, while -1 and 3 give
// nothing. Deletion uses this form, so a stale index can't fall on another file.
std::optional<fs::path> ArticleViewController::fileOfIndex(int index) const
{
    if (fArticle == nullptr || index < 0 || index >= fArticle->GetFileCount())
        return std::nullopt;
    return fArticle->CreateFileURL(index);
}

// Lenient lookup for opening and revealing. The index is taken by reference because the correction
// must reach the caller: 7 with three files becomes 0, and the caller's fallback for a missing
// file then names that same first file.
std::optional<fs::path> ArticleViewController::openOrRevealTarget(int& index) const
{
    if (fArticle == nullptr || fArticle->GetFileCount() == 0)
        return std::nullopt;
    // An index outside the files means the first file.
    if (index < 0 || index >= fArticle->GetFileCount())
        index = 0;
    return fileOfIndex(index);
}

void ArticleViewController::openAttachment(int index)
{
    const std::optional<fs::path> file = openOrRevealTarget(index);
    if (!file)
        return;
    // The path may outlive the file on disk. In that case the stored article is asked by index,
    // which openOrRevealTarget has already brought into range.
    if (!ReaderFileExists(*file)) {
        fArticle->OpenFile(index);   // tells the user the file is gone
        return;
    }
    // A program, script or launcher from a stranger is never opened.
    OpenDownloadedFile(fView ? fView->window() : nullptr, file->string());
}

void ArticleViewController::revealAttachment(int index)
{
    const std::optional<fs::path> file = openOrRevealTarget(index);
    if (!file)
        return;
    // The same fallback as in openAttachment, by corrected index, for a file that is no longer on
    // disk.
    if (!ReaderFileExists(*file)) {
        fArticle->RevealFile(index, true);
        return;
    }
    Workspace::shared().reveal(QString::fromStdString(file->string()));
}

void ArticleViewController::refreshAfterFileChange()
{
    CArticleHeader* header = fArticle == nullptr ? nullptr : fArticle->GetHeader();
    // A missing article, header or set all end up as a null set, so the one test below covers the
    // three cases.
    CMessageSet* set = header == nullptr ? nullptr : fArticle->GetMessageSet();
    if (set == nullptr)
        return;
    guarded(
        [&] {
            // The set's own numbers and the header's entry are brought up to date first, so that
            // the refresh of the set's object and the commit of the list work from current values.
            set->RecalculateCounts();
            set->SyncObjectCount();
            set->UpdateHeader(header);
            if (gMessageSets != nullptr)
                gMessageSets->RefreshObject(set);
            if (CArticleHeaderList* list = set->GetFullHeadersPtr())
                list->CommitChanges(false, false, false);
        },
        "The set could not be updated after a file change");
}

// Uses the strict index check: an index outside the files deletes nothing, where opening and
// revealing would fall back to the first file.
void ArticleViewController::deleteAttachment(int index)
{
    const std::optional<fs::path> file = fileOfIndex(index);
    if (!file)
        return;
    // The stored article deletes only a file that is one of its own.
    guarded([&] { fArticle->DeleteFile(*file); }, "The decoded file could not be deleted");
    // The view is handed the same message again after the delete, and the set's counts are redone
    // after that.
    if (fView)
        fView->setMessage(fMessage);
    refreshAfterFileChange();
}

void ArticleViewController::moveAttachmentToURL(const fs::path& folder)
{
    if (fArticle == nullptr)
        return;
    // Starts at 0, so if MoveAll throws before it returns, the partial-move report below isn't
    // raised as well.
    std::int16_t result = 0;
    guarded([&] { result = fArticle->MoveAll(folder, false, false); }, "The decoded files could not be moved");
    // A result of 2 is treated as a partial move. Nothing was thrown in that case, so an exception
    // carrying the folder's path is made by hand to go through the same failure report.
    if (result == 2)
        ReportGuardedFailure(std::make_exception_ptr(std::runtime_error(folder.string())),
                             "Not every decoded file could be moved");
    if (fView)
        fView->setMessage(fMessage);
}

void ArticleViewController::chooseFolderForAttachments()
{
    if (fArticle == nullptr)
        return;
    kit::FolderQuestion question;
    question.prompt = LocalizedString("Choose folder");
    question.canCreateFolders = true;
    const std::optional<std::string> folder = kit::Dialogs::shared().chooseFolder(fView ? fView->window() : nullptr, question);
    // No folder in the answer means no move; the stored files stay where they are.
    if (folder)
        moveAttachmentToURL(*folder);
}

bool ArticleViewController::hasCachedImage() const
{
    const CArticleHeader* header = fArticle == nullptr ? nullptr : fArticle->GetHeader();
    // Cache status 2 and 3 both count as having cached files. saveCachedAttachments sets the
    // status to 1 on success, after which this answers false and a second save does nothing.
    return header != nullptr && (header->GetCacheStatus() == 2 || header->GetCacheStatus() == 3);
}

// Keeps the cached files that are present, then offers to download the missing ones. The question
// comes after the saving, so cancelling it doesn't undo what was kept.
void ArticleViewController::saveCachedAttachments()
{
    if (!hasCachedImage())
        return;
    // hasCachedImage has already shown that both the article and its header exist, so neither is
    // tested again here.
    CArticleHeader* header = fArticle->GetHeader();
    std::int32_t present = 0;
    std::int32_t missing = 0;
    guarded(
        [&] {
            fArticle->VerifyCachedFiles(present, missing);
            // The status changes only when at least one file is present and SaveCachedFiles
            // returns 1; otherwise the header still counts as cached and the command can be used
            // again.
            if (present > 0 && fArticle->SaveCachedFiles() == 1)
                header->SetCacheStatus(1);
        },
        "The cached files could not be kept");
    refreshAfterFileChange();
    if (missing == 0)
        return;
    // Text 99 is for a single file with nothing else there: 0 present and 1 missing. Other mixes
    // take 98, such as 2 present and 1 missing, or 0 present and 3 missing. The same number picks
    // the message and its explanation from their two lists.
    const int number = present == 0 && missing == 1 ? 99 : 98;
    kit::AlertRequest request;
    request.message = ReaderAlertText(kAlertMessageList, number);
    request.informative = ReaderAlertText(kAlertExplanationList, number);
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {LocalizedString("Download", kAlertsStringTable), LocalizedString("Cancel", kAlertsStringTable)};
    // Kept for comparison, not for use: the answer may come after the reader has gone on to
    // another article. The callback also holds a raw this, so it tests the view before it reads a
    // member.
    CArticleObject* asked = fArticle;
    QPointer<QWidget> view(fView.get());
    kit::Services::alerts().beginSheet(fView ? fView->window() : nullptr, request,
                                       [this, view, asked](const kit::AlertAnswer& answer) {
                                           // The reader (and the article) must still be the ones asked about.
                                           if (!view || fArticle != asked || answer.button != kit::kAlertFirstButtonReturn)
                                               return;
                                           downloadMissingCachedAttachments();
                                       });
}

void ArticleViewController::downloadMissingCachedAttachments()
{
    if (!hasCachedImage())
        return;
    std::int32_t present = 0;
    std::int32_t missing = 0;
    // Counted afresh instead of reusing the numbers from the question, since files may have
    // arrived while the sheet was open. With nothing missing there is nothing to fetch.
    fArticle->VerifyCachedFiles(present, missing);
    if (missing == 0)
        return;
    guarded([&] { fArticle->RedownloadCachedFiles(nullptr); }, "The missing files could not be downloaded again");
}

// Collects the header fields and lets articleSaveContents lay them out in the chosen format. No
// header or no parsed message gives no contents, which saveAsText turns into false.
std::optional<std::string> ArticleViewController::saveContents(int format) const
{
    CArticleHeader* header = fArticle == nullptr ? nullptr : fArticle->GetHeader();
    if (header == nullptr || !fMessage)
        return std::nullopt;
    ArticleSaveHeader fields;
    // A header may lack a subject or sender; null is replaced by an empty string because
    // std::string can't be assigned from a null pointer.
    fields.subject = header->GetSubject() != nullptr ? header->GetSubject() : "";
    fields.from = header->GetFrom() != nullptr ? header->GetFrom() : "";
    // The program's own date is converted to Unix seconds first. The text is then local time in
    // the default locale's short form, so the same article saves with a different date line under
    // other regional settings.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(UnixFromProgramDate(header->GetDate()));
    fields.date = QLocale().toString(date, QLocale::ShortFormat).toStdString();
    return articleSaveContents(*fMessage, fields, format);
}

// Returns true once the article's own text is written. Copying the files comes after that and
// doesn't change the result.
bool ArticleViewController::saveAsText(const fs::path& path)
{
    CArticleHeader* header = fArticle == nullptr ? nullptr : fArticle->GetHeader();
    if (header == nullptr || !fMessage)
        return false;
    // Both settings are read at the time of writing, from the same defaults object that the save
    // dialog's accessory is given.
    const int format = fDefaults->objectForKey(QStringLiteral("SaveFormat")).toInt();
    const bool attachments = fDefaults->objectForKey(QStringLiteral("SaveAttachments")).toBool();
    const std::optional<std::string> contents = saveContents(format);
    if (!contents)
        return false;
    // The call returns zero or an error number; the number is wrapped in a system_error so that
    // the report can carry both the system's message and the path.
    if (const int error = platform::WriteFileAtomically(path, *contents, 0644); error != 0) {
        ReportGuardedFailure(std::make_exception_ptr(std::system_error(error, std::generic_category(), path.string())),
                             "The article could not be saved");
        return false;
    }
    if (attachments && fArticle->GetFileCount() > 0) {
        std::vector<fs::path> files;
        // Files that have gone from disk are left out of the copy. The rest go into the saved
        // text's own folder: for /a/b/note.txt that is /a/b.
        for (int index = 0; index < fArticle->GetFileCount(); ++index)
            if (const std::optional<fs::path> file = fArticle->CreateFileURL(index); file && ReaderFileExists(*file))
                files.push_back(*file);
        copyFilesBeside(files, path.parent_path());
    }
    return true;
}

void ArticleViewController::saveDocumentAs()
{
    CArticleHeader* header = fArticle == nullptr ? nullptr : fArticle->GetHeader();
    if (header == nullptr)
        return;
    const int format = fDefaults->objectForKey(QStringLiteral("SaveFormat")).toInt();
    // The accessory lives on this stack frame, and the onDialog callback refers to it. That holds
    // because chooseSaveFile hands back its answer before this method returns.
    SaveAccessoryController accessory(*fDefaults);
    accessory.enableAttachmentCheckbox(fArticle->GetFileCount() > 0);
    kit::SaveQuestion question;
    question.proposedName = proposedArticleSaveName(header->GetSubject() != nullptr ? header->GetSubject() : "", format);
    question.canCreateFolders = true;
    question.accessory = accessory.view();
    question.onDialog = [&accessory](QFileDialog& dialog) { accessory.setSavePanel(&dialog); };
    // The saveWindow hook, when set, decides the parent window; otherwise the view's own window is
    // used, or none.
    QWidget* window = saveWindow ? saveWindow() : (fView ? fView->window() : nullptr);
    const std::optional<kit::SaveAnswer> answer = kit::Dialogs::shared().chooseSaveFile(window, question);
    if (answer && !answer->path.empty())
        saveAsText(answer->path);
}

// Builds the menu from a plan: planReaderContextMenu picks the standard items and the program
// menu, and the code here carries that out. The standard actions aren't owned by the result, so
// the caller must keep them alive as long as the menu.
std::unique_ptr<QMenu> ArticleViewController::makeContextMenu(const ReaderElement& element,
                                                              const std::vector<std::pair<QAction*, int>>& standard)
{
    const std::vector<MainMenuItem>* articleItems = programMenus ? programMenus(ReaderProgramMenu::kArticle) : nullptr;
    const std::vector<MainMenuItem>* attachmentItems =
        programMenus ? programMenus(ReaderProgramMenu::kAttachment) : nullptr;
    const CMessageSet* set = fArticle == nullptr ? nullptr : fArticle->GetMessageSet();
    const bool outgoing = set != nullptr && (set->GetSetType() == kSetTypeOutgoing || set->GetSetType() == kSetTypeSent);
    ReaderStandardItems actions;
    actions.reserve(standard.size());
    // One entry is added for each standard item, separators included, so an index in the plan's
    // standardKept means the same item in both lists.
    for (const auto& [action, webAction] : standard)
        actions.push_back(action == nullptr || action->isSeparator() ? QWebEnginePage::NoWebAction
                                                                     : QWebEnginePage::WebAction(webAction));
    const std::optional<ReaderContextMenuPlan> plan = planReaderContextMenu(
        fArticle != nullptr, articleItems != nullptr || attachmentItems != nullptr, outgoing, element, actions,
        articleItems != nullptr ? int(articleItems->size()) : 0,
        attachmentItems != nullptr ? int(attachmentItems->size()) : 0);
    if (!plan)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    for (int index : plan->standardKept) {
        QAction* action = standard[std::size_t(index)].first;
        if (action == nullptr || action->isSeparator())
            menu->addSeparator();
        else
            menu->addAction(action);
    }
    if (plan->separator)
        menu->addSeparator();
    const std::vector<MainMenuItem>* items =
        plan->programMenu == ReaderProgramMenu::kAttachment ? attachmentItems
        : plan->programMenu == ReaderProgramMenu::kArticle  ? articleItems
                                                            : nullptr;
    // Without a program menu the result holds just the kept standard items.
    if (items == nullptr)
        return menu;
    for (const MainMenuItem& item : *items) {
        // An entry without a title stands for a separator.
        if (item.title == nullptr) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.title));
        // Selector, tag and file index are copied because the callback runs later, when the
        // element passed in may be gone. The menu is the connection's context, so the connection
        // ends with it.
        const std::string selector(item.selector);
        const int tag = item.tag;
        const int file = element.fileIndex;
        ArticleViewCommands* commands = fCommands.get();
        action->setEnabled(commands->validateMenuEntry(selector, tag).enabled);
        QObject::connect(action, &QAction::triggered, menu.get(), [commands, selector, tag, file] {
            guarded([&] { commands->perform(selector, kit::Sender::menuItem(tag).setRepresentedObject(file)); });
        });
    }
    return menu;
}

std::unique_ptr<QMenu> ArticleViewController::contextMenuFor(const ReaderElement& element)
{
    if (!fView || !fView->getWebView()->hasWebView())
        return nullptr;
    QWebEngineView* view = fView->getWebView()->webView();
    // The page's standard items for the spot, each with its action.
    std::unique_ptr<QMenu> standardMenu(view->createStandardContextMenu());
    std::vector<std::pair<QAction*, int>> standard;
    if (standardMenu) {
        for (QAction* action : standardMenu->actions()) {
            int webAction = QWebEnginePage::NoWebAction;
            // The page's actions are recognised by pointer, by asking for the action of each known
            // number until one is the same object. The search starts at 0 because NoWebAction is
            // -1.
            for (int candidate = 0; candidate < QWebEnginePage::WebActionCount; ++candidate)
                if (view->pageAction(QWebEnginePage::WebAction(candidate)) == action) {
                    webAction = candidate;
                    break;
                }
            // An item the page made that is no known action is kept only
            // when it is a separator.
            if (webAction == QWebEnginePage::NoWebAction && !action->isSeparator())
                continue;
            // Separators are passed on as null, the form makeContextMenu turns back into a
            // separator of its own.
            standard.emplace_back(action->isSeparator() ? nullptr : action, webAction);
        }
    }
    std::unique_ptr<QMenu> menu = makeContextMenu(element, standard);
    if (menu && standardMenu) {
        // The kept standard items belong to the page's menu: it goes with ours.
        standardMenu->setParent(menu.get(), standardMenu->windowFlags());
        // Released after the reparenting: Qt's parent now deletes the menu, and a unique_ptr still
        // holding it would delete it twice. The window flags are passed to setParent because a
        // plain reparent would clear them and make it an embedded child.
        standardMenu.release();
    }
    return menu;
}

void ArticleViewController::showContextMenu(const QPoint& globalPosition, const ReaderElement& element)
{
    std::unique_ptr<QMenu> menu = contextMenuFor(element);
    // exec blocks until the menu closes, so the local pointer keeps the menu and its actions alive
    // through the choice. An empty menu isn't shown.
    if (menu && !menu->isEmpty())
        menu->exec(globalPosition);
}

}  // namespace varn::ui
