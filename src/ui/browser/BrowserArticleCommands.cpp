// The commands on the visible list's selection: marking, killing, flags,
// colours, archiving, NZB export and the article commands.
#include "ui/browser/BrowserCommands.h"

#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "ui/base/Guarded.h"
#include "ui/browser/BrowserLists.h"
#include "ui/browser/BrowserModel.h"
#include "ui/browser/BrowserState.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/Services.h"

#include <QColorDialog>
#include <optional>
#include <QPointer>
#include <QVariant>

namespace varn::ui::browser {

namespace {

// The colour kind (a bit of the message colour mask) of a colour menu.
std::int64_t ColourKindOfMenu(int menuTag)
{
    // The 3200 menus map to bits 1, 4 and 16 and the 3300 menus to 2, 8 and 32, so no two menus
    // share a bit and a kind can be passed on as a mask. Any other tag gives 0, on which colorize
    // does nothing.
    switch (menuTag) {
    case 3200: return 1;
    case 3201: return 4;
    case 3202: return 16;
    case 3300: return 2;
    case 3301: return 8;
    case 3302: return 32;
    default: return 0;
    }
}

// Runs on every exit: the archive hears that archiving ended even when a
// header throws.
template <class Fn>
class AtExit {
public:
    // Holds the callable by value and runs it from the destructor. Copying is deleted because a
    // second copy would run it twice.
    explicit AtExit(Fn fn) : fFn(std::move(fn)) {}
    ~AtExit() { fFn(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    Fn fFn;
};

void ShowNotice(QWidget* window, std::string message, std::string informative)
{
    kit::AlertRequest request;
    request.message = std::move(message);
    request.informative = std::move(informative);
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {LocalizedString("OK", kAlertsStringTable)};
    kit::Services::alerts().beginSheet(window, request, nullptr);
}

}  // namespace

// Finds the one header that stands for the selection in commands that work from a single article.
// In mode 1 that is the first selected header or, except in view 2, the first header of the first
// selected collection. In the other mode it is a header selected directly or, failing that, the
// first header of the selected tree entry that is present in the list. Null means there is nothing
// to act on, and the callers stop.
CArticleHeader* BrowserCommands::anchorHeader()
{
    ListController* visible = list();
    if (visible == nullptr)
        return nullptr;
    if (fHost.mode() == 1) {
        if (CArticleHeader* header = visible->firstSelectedHeader())
            return header;
        FilesListController* files = fHost.viewIndex() != 2 ? fHost.filesList() : nullptr;
        CFileSet* collection = files != nullptr ? files->firstSelectedCollection() : nullptr;
        return collection != nullptr ? fHost.browserModel().collectionFirstHeader(collection) : nullptr;
    }
    ArticleListController* articles = fHost.articleList();
    if (articles == nullptr)
        return nullptr;
    if (CArticleHeader* header = articles->firstSelectedHeaderOnly())
        return header;
    CFileTreeEntry* entry = articles->firstSelectedEntry();
    return entry != nullptr ? fHost.browserModel().entryFirstPresentHeader(entry, articles->getCurrentHeaders())
                            : nullptr;
}

// Tags 0 to 3 go to the visible list, which marks its own selection. Tags 4 to 7 are applied to
// the whole set by the world, starting from the anchor header, so this method records and restores
// the browser state around them itself.
void BrowserCommands::mark(const kit::Sender& sender)
{
    const int tag = sender.tag();
    CMessageSet* set = displayedSet();
    if (tag < 0 || tag > 7 || set == nullptr)
        return;
    if (tag <= 3) {
        if (ListCommands* commands = listCommands())
            commands->markSelections(tag);
        return;
    }
    CArticleHeader* anchor = anchorHeader();
    if (anchor == nullptr)
        return;
    CommandStateRecord record(fHost, kStateMarked);
    fWorld.markFor(set, tag, anchor);
    record.restore();
}

void BrowserCommands::kill(const kit::Sender& sender)
{
    const int tag = sender.tag();
    CMessageSet* set = displayedSet();
    if (tag < 0 || tag > 3 || set == nullptr)
        return;
    CArticleHeader* anchor = anchorHeader();
    if (anchor == nullptr)
        return;
    CommandStateRecord record(fHost, kStateHeadersRemoved);
    // list() cannot be null here, because anchorHeader() returns null without a visible list.
    const std::int32_t next = fWorld.kill(set, tag, anchor, list()->getCurrentHeaders());
    if (record.recorded()) {
        // The next header has to be set before restore() so that the restored state can use it; 0
        // leaves the recorded state as it was.
        if (next != 0)
            fHost.setNextHeaderIndex(next);
        record.restore();
    }
}

void BrowserCommands::flag(const kit::Sender& sender)
{
    const int tag = sender.tag();
    if (tag < 0 || tag > 7 || displayedSet() == nullptr)
        return;
    if (ListCommands* commands = listCommands())
        commands->flagSelections(tag);
}

// Applies a colour to the selection, or opens the colour panel when the sender's tag is
// kOtherColourID or above. The kind is kept in fLastOtherMask, because the panel answers later
// through otherColorUpdated, when the sender is gone.
void BrowserCommands::colorize(const kit::Sender& sender)
{
    const int menu = fColourMenuOf ? fColourMenuOf(sender) : sender.representedObject().toInt();
    const std::int64_t kind = ColourKindOfMenu(menu);
    if (kind == 0)
        return;
    const std::int32_t id = sender.tag();
    if (id >= kOtherColourID) {
        fLastOtherMask = kind;
        if (fOpenColourPanel) {
            fOpenColourPanel(fLastOtherSwatchColor);
        } else {
            // One panel is shared by later calls. It deletes itself on closing, which sets the
            // QPointer to null, and the next call then makes a new one.
            static QPointer<QColorDialog> panel;
            if (panel == nullptr) {
                panel = new QColorDialog(fHost.window());
                panel->setAttribute(Qt::WA_DeleteOnClose);
                panel->setOption(QColorDialog::NoButtons, false);
            }
            // A panel still open from an earlier call keeps its connection; without dropping it
            // first, one chosen colour would be handled several times.
            QObject::disconnect(panel, &QColorDialog::colorSelected, nullptr, nullptr);
            QObject::connect(panel, &QColorDialog::colorSelected, panel,
                             [this](const QColor& colour) { otherColorUpdated(colour); });
            if (fLastOtherSwatchColor.isValid())
                panel->setCurrentColor(fLastOtherSwatchColor);
            panel->show();
            panel->raise();
            panel->activateWindow();
        }
        // The plain "other" entry waits for the panel's answer. An ID above it that names an
        // existing colour goes on and is applied at once, with the panel open beside it.
        if (id == kOtherColourID || !fWorld.colourExists(id))
            return;
    }
    if (displayedSet() == nullptr)
        return;
    if (ListCommands* commands = listCommands())
        commands->colorizeSelections(kind, id);
}

// The colour is remembered even when no set is displayed, so the panel and lastOtherSwatchID() can
// still use it. The selection is coloured only with an ID in the custom range and a kind left by
// colorize.
void BrowserCommands::otherColorUpdated(const QColor& colour)
{
    fLastOtherSwatchColor = colour;
    const std::int32_t id = fWorld.customColourID(colour, true);
    if (id < kFirstCustomColourID || fLastOtherMask == 0 || displayedSet() == nullptr)
        return;
    if (ListCommands* commands = listCommands())
        commands->colorizeSelections(fLastOtherMask, id);
}

std::int32_t BrowserCommands::lastOtherSwatchID()
{
    return fLastOtherSwatchColor.isValid() ? fWorld.customColourID(fLastOtherSwatchColor, false) : 0;
}

void BrowserCommands::uncolor(const kit::Sender&)
{
    if (displayedSet() == nullptr)
        return;
    if (ListCommands* commands = listCommands())
        commands->uncolorSelections();
}

// ---- archiving ----

void BrowserCommands::copyTo(const kit::Sender& sender)
{
    // Tag 0 names no archive, so such an entry does nothing.
    if (sender.tag() != 0)
        archive(sender.tag(), false);
}

void BrowserCommands::moveTo(const kit::Sender& sender)
{
    if (sender.tag() != 0)
        archive(sender.tag(), true);
}

void BrowserCommands::archive(std::int32_t archiveID, bool move)
{
    CMessageSet* target = fWorld.setWithID(archiveID);
    if (target != nullptr && fWorld.setType(target) == kArchiveSetType)
        archiveToSet(target, nullptr, move);
}

// Archives the given items, or what the list's commands select for null items, and reports those
// that could not be archived. Results 0 and 2 count as archived, 1 and -1 as not archived, and any
// other result counts as neither. Five headers answering 0, 0, 1, 2, -1 give 3 archived and 2 not,
// and the notice is formatted with 2 and 5.
void BrowserCommands::archiveToSet(CMessageSet* target, const std::vector<CArticleHeader*>* items, bool move)
{
    CMessageSet* source = displayedSet();
    ListCommands* commands = listCommands();
    if (target == nullptr || fWorld.setType(target) != kArchiveSetType || source == nullptr || commands == nullptr)
        return;
    const std::vector<CArticleHeader*> headers = commands->selectedHeadersForArchive(items);
    if (headers.empty())
        return;
    std::size_t archivedCount = 0;
    std::size_t notArchived = 0;
    // Declared outside the block because it is settled after archiving has ended, yet filled
    // inside it so that the state is recorded only after the archive was told of the start.
    std::optional<CommandStateRecord> record;
    {
        fWorld.archivingBegins(target, true);
        AtExit ended([&] { fWorld.archivingBegins(target, false); });
        record.emplace(fHost, kStateArchived);
        for (CArticleHeader* header : headers) {
            const int result = fWorld.archiveHeader(header, target, move);
            if (result == 0 || result == 2)
                ++archivedCount;
            else if (result == 1 || result == -1)
                ++notArchived;
        }
    }
    // With nothing archived the list has not changed, so the recorded state is dropped instead of
    // restored.
    if (archivedCount == 0) {
        record->ignore();
    } else {
        fWorld.archived(source, target);
        record->restore();
    }
    if (notArchived == 0)
        return;
    if (archivedCount == 0) {
        ShowNotice(fHost.window(), LocalizedString("ALERTS_ArchiveOnlyHeaders", kAlertsStringTable),
                   LocalizedString("ALERTE_ArchiveOnlyHeaders", kAlertsStringTable));
        return;
    }
    std::string informative = FormatText(LocalizedString("ALERTE_ArchiveSomeHeaders", kAlertsStringTable),
                                         {static_cast<long long>(notArchived),
                                          static_cast<long long>(headers.size())});
    // An empty result from formatting would leave the notice without an explanation, so the
    // general text takes its place.
    if (informative.empty())
        informative = LocalizedString("ALERTE_ArchiveOnlyHeaders", kAlertsStringTable);
    ShowNotice(fHost.window(), LocalizedString("ALERTS_ArchiveSomeHeaders", kAlertsStringTable), informative);
}

// ---- export ----

void BrowserCommands::exportnzb(const kit::Sender&)
{
    CMessageSet* set = displayedSet();
    if (set == nullptr || !fWorld.isDownloadable(set) || !listHasSelection())
        return;
    // The headers are collected before the save dialog opens and handed on by move, so the file
    // holds what was selected when the command was given.
    OwnedHeaderList headers = fWorld.selectedHeaders(set);
    if (!headers)
        return;
    if (!fWorld.listHasFile(headers.get())) {
        ShowNotice(fHost.window(), LocalizedString("ALERTS_NoFilesSelected", kAlertsStringTable),
                   LocalizedString("ALERTE_NoFilesSelected", kAlertsStringTable));
        return;
    }
    kit::SaveQuestion question;
    question.proposedName = LocalizedString("untitled");
    question.fileType = "nzb";
    question.canCreateFolders = true;
    question.checkBoxTitle = LocalizedString("Open nzb in Varnholt after saving");
    question.checkBoxOn = fDefaults.objectForKey(QStringLiteral("OpenSavedNZBs")).toBool();
    const std::optional<kit::SaveAnswer> answer = kit::Dialogs::shared().chooseSaveFile(fHost.window(), question);
    if (!answer)
        return;
    // The check box is remembered only when the dialog is answered; cancelling keeps the earlier
    // choice.
    fDefaults.setObjectForKey(QStringLiteral("OpenSavedNZBs"), answer->checkBoxOn);
    saveSelectionsAsNZB(answer->path, std::move(headers), answer->checkBoxOn);
}

void BrowserCommands::saveSelectionsAsNZB(const std::string& path, OwnedHeaderList headers, bool openAfter)
{
    // Checked again because the dialog ran in between and the displayed set or the selection may
    // have gone.
    if (!headers || displayedSet() == nullptr || !listHasSelection())
        return;
    if (!fWorld.exportNZB(headers.get(), path)) {
        ShowNotice(fHost.window(), LocalizedString("The NZB file could not be saved."), path);
        return;
    }
    if (openAfter)
        fWorld.openNZB(path);
}

// ---- article commands ----

void BrowserCommands::articleCommand(const std::function<void(CArticleHeader*)>& command)
{
    // The gate for every command on a single article: it runs the command on the first selected
    // header only if that header's content state is at least 3 and its article is stored.
    // Otherwise it returns silently, so callers cannot rely on the command having run.
    ArticleListController* articles = fHost.articleList();
    if (articles == nullptr || !articles->hasSelection())
        return;
    CArticleHeader* header = articles->firstSelectedHeader();
    if (header == nullptr || fWorld.contentState(header) < 3 || !fWorld.hasStoredArticle(header))
        return;
    command(header);
}

void BrowserCommands::reply(const kit::Sender&)
{
    articleCommand([this](CArticleHeader* header) { fWorld.reply(header, false, 0); });
}

void BrowserCommands::followup(const kit::Sender&)
{
    articleCommand([this](CArticleHeader* header) { fWorld.reply(header, true, 0); });
}

void BrowserCommands::followupWithSnippet(const kit::Sender& sender)
{
    // Capturing the sender by reference is fine because articleCommand runs the lambda before it
    // returns.
    articleCommand([this, &sender](CArticleHeader* header) { fWorld.reply(header, true, sender.tag()); });
}

void BrowserCommands::forward(const kit::Sender&)
{
    articleCommand([this](CArticleHeader* header) { fWorld.forward(header); });
}

void BrowserCommands::showRawSource(const kit::Sender&)
{
    articleCommand([this](CArticleHeader* header) { fWorld.showRawSource(header); });
}

void BrowserCommands::snippetFromSelection(const kit::Sender&)
{
    // Stays empty when articleCommand does not run the lambda, which the test below treats like an
    // empty selection.
    std::optional<std::string> text;
    articleCommand([&](CArticleHeader* header) { text = fWorld.selectedText(header); });
    if (!text || text->empty())
        return;
    const std::int32_t snippet = fWorld.snippetWithString(*text);
    if (snippet != 0 && fEditSnippet)
        fEditSnippet(snippet);
}

void BrowserCommands::showInFinder(const kit::Sender&)
{
    if (ListCommands* commands = listCommands())
        commands->revealFile();
}

void BrowserCommands::openInFinder(const kit::Sender&)
{
    if (ListCommands* commands = listCommands())
        commands->openFile();
}

void BrowserCommands::deleteSelection(const kit::Sender&)
{
    if (ListCommands* commands = listCommands())
        commands->deleteSelections();
}

void BrowserCommands::showLog(const kit::Sender& sender)
{
    // A sender naming a set by its ID (the set pane's clicked row) shows
    // that set's log; otherwise the displayed set's.
    bool named = false;
    // Without a represented object the conversion fails and named stays false. An ID that converts
    // but matches no set shows no log; it does not fall back to the displayed set.
    const int id = sender.representedObject().toInt(&named);
    if (CMessageSet* set = named ? fWorld.setWithID(id) : displayedSet())
        fWorld.showLog(set);
}

void BrowserCommands::renameSet(const kit::Sender&)
{
    if (fSetPane != nullptr)
        fSetPane->renameSelectedSet();
}

}  // namespace varn::ui::browser
