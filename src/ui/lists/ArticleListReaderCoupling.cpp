/*
 * Connects the article list with the reader beside it and with the windows that open from it. A
 * selection change runs through fillArticleView to showHeader, which gives the reader an article
 * and may mark its header and start the download. Notifications about downloaded, expired or
 * changed headers lead back to the reader or the selection, and double clicks arrive through an
 * event filter on the list's viewport. Engine calls made for articles and sets go mostly through
 * World, which a caller may replace, and window work goes through Windows. Dragging and
 * type-select, at the end, use only the list.
 */
#include "ui/lists/ArticleListReaderCoupling.h"

#include "bodies/CDraftObject.h"
#include "foundation/LocalizedStrings.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTreeEntry.h"
#include "headers/HeaderArticleSeams.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "ui/base/Guarded.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/DragTypes.h"
#include "ui/kit/Services.h"
#include "ui/lists/ListText.h"
#include "ui/lists/ThreadViewController.h"

#include <QEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <any>

namespace varn::ui {

namespace {

CArticleHeader* CouplingHeaderOf(const platform::Notification& note)
{
    const auto found = note.userInfo.find(kHeaderPointerKey);
    if (found == note.userInfo.end())
        return nullptr;
    // The pointer form of any_cast gives null instead of throwing when the note holds another
    // type. The value must have been stored as a void* made from a CArticleHeader*, as the cast
    // back relies on it.
    const auto* pointer = std::any_cast<void*>(&found->second);
    return pointer ? static_cast<CArticleHeader*>(*pointer) : nullptr;
}

std::int32_t CouplingHeaderIDOf(const platform::Notification& note)
{
    const auto found = note.userInfo.find("HeaderID");
    if (found == note.userInfo.end())
        return 0;
    // The ID may arrive as a 32-bit or a 64-bit integer, and any_cast matches exact types only, so
    // both are tried. Anything else gives 0, which headerChangedArticleWindow ignores.
    if (const auto* id = std::any_cast<std::int32_t>(&found->second))
        return *id;
    if (const auto* id = std::any_cast<int64_t>(&found->second))
        return static_cast<std::int32_t>(*id);
    return 0;
}

}  // namespace

ArticleListReaderCoupling::Reader::~Reader() = default;
ArticleListReaderCoupling::Windows::~Windows() = default;
ArticleListReaderCoupling::World::~World() = default;

// ---- the engine's answers -----------------------------------------------------------

HeaderStoredArticle* ArticleListReaderCoupling::World::findArticle(CArticleHeader* header)
{
    // The World functions accept null, so the coupling can pass on a header, set or draft without
    // testing it first.
    return header ? header->FindArticle() : nullptr;
}

HeaderStoredArticle* ArticleListReaderCoupling::World::findOrCreateArticle(CArticleHeader* header)
{
    return header ? header->FindOrCreateArticle() : nullptr;
}

bool ArticleListReaderCoupling::World::hasPartAvailable(CArticleHeader* header)
{
    return header && header->HasPartAvailable();
}

void ArticleListReaderCoupling::World::redrawCounts(CMessageSet* set)
{
    if (set)
        set->RedrawCounts(true, true, false, false);
}

void ArticleListReaderCoupling::World::commitFullList(CMessageSet* set)
{
    // A missing set and a set without a full list both end up as null here, and nothing is
    // committed.
    if (CArticleHeaderList* full = set ? set->GetFullHeadersPtr() : nullptr)
        full->CommitChanges(false, true, false);
}

void ArticleListReaderCoupling::World::updateGlobalProgressTotals()
{
    if (gMessageSets)
        gMessageSets->UpdateGlobalProgressTotals(false);
}

// Gives 0 without a set; showHeader passes that on to refreshSetID unchanged.
std::int32_t ArticleListReaderCoupling::World::setID(CMessageSet* set) { return set ? set->GetID() : 0; }

bool ArticleListReaderCoupling::World::isDraft(HeaderStoredArticle* article)
{
    // What counts as a draft is the object's actual class, not its state or set. Null gives false.
    return dynamic_cast<CDraftObject*>(article) != nullptr;
}

bool ArticleListReaderCoupling::World::draftIsSending(HeaderStoredArticle* draft)
{
    const auto* object = dynamic_cast<CDraftObject*>(draft);
    return object && object->GetSending();
}

void ArticleListReaderCoupling::World::parseDraft(HeaderStoredArticle* draft)
{
    if (draft)
        draft->ParseDraftFile();
}

// ---- the coupling -------------------------------------------------------------------

ArticleListReaderCoupling::ArticleListReaderCoupling(ThreadViewController& list, UserDefaults& defaults,
                                                     Windows& windows, World* world)
    : fList(list), fDefaults(defaults), fWindows(windows), fWorld(world ? *world : fOwnWorld)
{
    // A null world selects the built-in fOwnWorld. From here on the list, its viewport and the
    // observers all hold a pointer to this object, and the destructor has to undo each of them.
    fList.setReaderCoupling(this);
    fList.tableView().viewport()->installEventFilter(this);
    // The notes are read inside guarded as well, so a failure while unpacking one is handled like
    // a failure while showing the article.
    fObservers.add(kHeaderDownloadedNotification, nullptr, [this](const platform::Notification& note) {
        guarded([&] { headerDownloaded(CouplingHeaderOf(note)); }, "Showing the downloaded article failed");
    });
    fObservers.add(kHeaderExpiredNotification, nullptr, [this](const platform::Notification& note) {
        guarded([&] { headerExpired(CouplingHeaderOf(note)); }, "Showing the expired article failed");
    });
    fObservers.add(kHeaderChangedArticleWindow, nullptr, [this](const platform::Notification& note) {
        guarded([&] { headerChangedArticleWindow(CouplingHeaderIDOf(note)); }, "Selecting the article failed");
    });
}

ArticleListReaderCoupling::~ArticleListReaderCoupling()
{
    // The observers' lambdas capture this, so they go first and no notification can reach an
    // object that is being destroyed. The list must still exist at this point, since the lines
    // below call it.
    fObservers.removeAll();
    // Another coupling may have registered with the list in the meantime; its registration is left
    // alone.
    if (fList.readerCoupling() == this)
        fList.setReaderCoupling(nullptr);
    if (QWidget* viewport = fList.tableView().viewport())
        viewport->removeEventFilter(this);
}

bool ArticleListReaderCoupling::autoDownloadEnabled() const
{
    // Downloading on selection is on unless the offline default is true.
    return !fDefaults.objectForKey(QString::fromLatin1(kGlobalOfflineKey)).toBool();
}

// Null means either no reader or a hidden one. fillArticleView does not use this, because it has
// to clear a hidden reader too.
ArticleListReaderCoupling::Reader* ArticleListReaderCoupling::shownReader()
{
    return fWindows.articleViewHidden() ? nullptr : fWindows.reader();
}

void ArticleListReaderCoupling::selectionDidChange()
{
    if (fSuppressSelection)
        return;
    // Remembered so that a later call of fillArticleView still treats this selection as automatic,
    // even if the list no longer reports it so.
    fSelectionAutomatic = fList.autoSelected();
    fillArticleView();
    // With the article view hidden, the thread tree is updated from here; headers without a tree
    // entry are skipped.
    if (fWindows.articleViewHidden())
        if (CArticleHeader* header = fList.firstSelectedHeader(); header && header->GetThreadTreeEntry())
            fWindows.updateThreadTree(header->GetThreadTreeEntry(), fList.getMessageSet());
    fWindows.selectionDidChange();
}

void ArticleListReaderCoupling::fillArticleView()
{
    Reader* reader = fWindows.reader();
    if (!reader)
        return;
    // The order of the tests matters. No selection clears the reader and loads the empty page,
    // even while hidden; a hidden reader is otherwise only cleared; several selected rows leave it
    // as it is; exactly one row goes on to showHeader.
    const std::size_t selected = fList.tableView().selectedRowIndexes().count();
    if (selected == 0) {
        reader->setArticle(nullptr);
        reader->loadEmptyHTML();
        return;
    }
    if (fWindows.articleViewHidden()) {
        reader->setArticle(nullptr);
        return;
    }
    if (selected > 1)
        return;
    CArticleHeader* header = fList.firstSelectedHeader();
    if (!header)
        return;
    showHeader(header, *reader, fList.autoSelected() || fSelectionAutomatic);
}

void ArticleListReaderCoupling::showHeader(CArticleHeader* header, Reader& reader, bool automatic)
{
    // Articles the list selected by itself are shown if they are there, but never cause a
    // download.
    const bool downloads = autoDownloadEnabled() && !automatic;
    HeaderStoredArticle* article = nullptr;
    // With a body present the article is only looked up. Otherwise one is created only if a
    // download may follow, and for content 1 only if a part is available. Offline, a header
    // without a body therefore gives null, and the reader is emptied below.
    if (header->GetContent() >= kContentBody)
        article = fWorld.findArticle(header);
    else if (downloads && !(header->GetContent() == 1 && !fWorld.hasPartAvailable(header)))
        article = fWorld.findOrCreateArticle(header);
    // Expired headers get a second look-up that does not depend on content or on the offline
    // setting.
    if (!article && header->GetState() >= kStateExpiredUnread)
        article = fWorld.findArticle(header);
    reader.setArticle(article);
    // Everything after this changes state or uses the network, so it is limited to downloads that
    // are allowed and whose content is not past kContentComplete.
    if (!article || !downloads || header->GetContent() > kContentComplete)
        return;
    // The counts, the set's display, the full list and the progress totals are brought up to date
    // only when the state really changes. The state is set first so that these steps work with the
    // new value.
    if (header->GetState() != kStateMarked) {
        header->SetState(kStateMarked);
        fList.tableView().setStatusClicked(false);
        CMessageSet* set = fList.getMessageSet();
        fWorld.redrawCounts(set);
        fWindows.refreshSetID(fWorld.setID(set));
        fWorld.commitFullList(set);
        fWorld.updateGlobalProgressTotals();
    }
    // Also reached by headers that were marked before, so selecting one again schedules its
    // download unless it is already running.
    if (!article->IsDownloadingNow())
        article->ScheduleDownLoad();
}

// Fills a visible reader that is still empty and never replaces an article. The header must have a
// body and be the only selected one; nothing is created or downloaded here.
void ArticleListReaderCoupling::displayIfNecessary(CArticleHeader* header)
{
    Reader* reader = shownReader();
    if (!reader || !header || reader->article() || fList.tableView().selectedRowIndexes().count() != 1)
        return;
    if (header->GetContent() < kContentBody || fList.firstSelectedHeader() != header)
        return;
    if (HeaderStoredArticle* article = fWorld.findArticle(header))
        reader->setArticle(article);
}

void ArticleListReaderCoupling::headerDownloaded(CArticleHeader* header)
{
    Reader* reader = shownReader();
    HeaderStoredArticle* shown = reader ? reader->article() : nullptr;
    // Gives the reader the article it already holds, so that it shows the content that has now
    // arrived. Articles are matched by header pointer, and other downloads leave the reader alone.
    if (header && shown && shown->GetHeader() == header)
        reader->setArticle(shown);
}

void ArticleListReaderCoupling::headerExpired(CArticleHeader* header)
{
    Reader* reader = shownReader();
    HeaderStoredArticle* shown = reader ? reader->article() : nullptr;
    if (header && shown && shown->GetHeader() == header)
        reader->loadExpiredHTML();
}

void ArticleListReaderCoupling::headerChangedArticleWindow(std::int32_t headerID)
{
    // Ignored for ID 0, outside text mode, and when the header has no row in the current list.
    if (headerID == 0 || !fWindows.textMode() || fList.rowIndexForHeaderIDIfPresent(headerID) < 0)
        return;
    fList.selectHeader(headerID);
}

// ---- windows ----------------------------------------------------------------------------

void ArticleListReaderCoupling::handleDoubleClick(int row)
{
    // A click below the last row or a missing selection ends here quietly; passed on, a negative
    // row would make showArticleInWindow beep.
    if (row < 0)
        return;
    if (fList.showingOutgoing())
        showDraftInWindow(row);
    else
        showArticleInWindow(row);
}

void ArticleListReaderCoupling::mimicDoubleClick() { handleDoubleClick(fList.tableView().firstSelectedRow()); }

CArticleHeader* ArticleListReaderCoupling::headerForWindow(int row)
{
    ThreadTableView& table = fList.tableView();
    if (row < 0 || row >= table.numberOfRows())
        return nullptr;
    const void* item = table.itemAtRow(row);
    // A row holds either a tree entry or a header. An entry opens only in the files view, and only
    // while collapsed or not expandable; it then stands for its first header. An expanded entry,
    // or one in another view, gives null and so a beep.
    if (ThreadViewController::entryOfItem(item) != nullptr) {
        if (fList.getViewIndex() == 1 && (!table.isItemExpanded(item) || !fList.isItemExpandable(item)))
            return static_cast<CArticleHeader*>(const_cast<void*>(fList.firstHeaderOfItem(item)));
        return nullptr;
    }
    return ThreadViewController::headerItem(item);
}

void ArticleListReaderCoupling::showArticleInWindow(int row)
{
    CArticleHeader* header = headerForWindow(row);
    if (!header) {
        kit::Services::sound().beep();
        return;
    }
    HeaderStoredArticle* article = fWorld.findOrCreateArticle(header);
    // If a window already shows the article, that window is selected and no second one is opened.
    if (!article || fWindows.selectWindowForArticle(article))
        return;
    bool shared = fDefaults.objectForKey(QString::fromLatin1(kReuseMessageWindowKey)).toBool();
    // The Alt key reverses the stored preference for this one opening: with reuse turned on it
    // asks for a separate window, with reuse off for the shared one.
    if (fWindows.altKeyDown())
        shared = !shared;
    fWindows.openArticleWindow(article, shared);
}

void ArticleListReaderCoupling::showDraftInWindow(int row)
{
    CArticleHeader* header = fList.headerForRow(row);
    HeaderStoredArticle* draft = header ? fWorld.findOrCreateArticle(header) : nullptr;
    if (!draft || !fWorld.isDraft(draft))
        return;
    // Tested before parsing, so a draft on its way out is neither parsed again nor opened for
    // editing. The alert has a single button, so there is no answer to handle.
    if (fWorld.draftIsSending(draft)) {
        kit::AlertRequest request;
        request.message = LocalizedString("ALERTS_CantEditMessageWhileSending", kAlertsStringTable);
        request.informative = LocalizedString("ALERTE_CantEditMessageWhileSending", kAlertsStringTable);
        request.style = kit::AlertStyle::kCritical;
        request.buttons = {LocalizedString("OK", kAlertsStringTable)};
        kit::Services::alerts().beginSheet(fWindows.sheetWindow(), request, {});
        return;
    }
    // Parsing comes first because openDraft is given the same object and should find its contents
    // loaded.
    fWorld.parseDraft(draft);
    fWindows.openDraft(draft);
}

bool ArticleListReaderCoupling::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched == fList.tableView().viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Double clicks with other buttons are not consumed and continue to the view.
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The mouse position is relative to the viewport, while rows are found in content
        // coordinates, so the scroll offset is added: a click at y 10 in a list scrolled by 400
        // looks up y 410.
        const int row = fList.tableView().rowAtPoint(mouse->position().toPoint() + fList.tableView().visibleRect().topLeft());
        guarded([&] { handleDoubleClick(row); }, "Opening the article failed");
        // The event is consumed even if no row was hit or opening failed, so the view does not
        // handle the double click as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- dragging and type-select -------------------------------------------------------------

bool ArticleListReaderCoupling::writeItems(const std::vector<const void*>& items, QMimeData& data)
{
    kit::IndexSet rows;
    for (const void* item : items) {
        int row = -1;
        if (CFileTreeEntry* entry = ThreadViewController::entryOfItem(item))
            row = fList.rowIndexForEntry(entry);
        else if (CArticleHeader* header = ThreadViewController::headerItem(item))
            row = fList.rowIndexForHeader(header);
        // Items without a row in the list are left out of the drag instead of stopping it.
        if (row >= 0)
            rows.add(row);
    }
    // If no item has a row, the mime data stays untouched and false is returned.
    if (rows.empty())
        return false;
    kit::DragTypes::writeIndexSet(data, QString::fromLatin1(kDragType), rows);
    return true;
}

int ArticleListReaderCoupling::findMatchForString(ThreadViewController& list, const std::string& text)
{
    // Counted in UTF-8 bytes, not characters: 15 two-byte letters already reach the limit, and
    // longer input matches nothing.
    constexpr std::size_t kLongest = 30;
    std::int16_t field = 0;
    bool descending = false;
    if (text.empty() || text.size() > kLongest || !list.getMessageSet() || !list.hasCurrentList())
        return -1;
    // Only a list sorted by field 0 (subject) or 1 (author) can be searched; any other order gives
    // -1.
    if (!list.firstSortDescriptor(field, descending) || (field != 0 && field != 1))
        return -1;
    ThreadTableView& table = list.tableView();
    const int rows = table.numberOfRows();
    if (rows == 0)
        return -1;
    const QString wanted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const auto begins = [&wanted](std::string_view value) {
        // Cutting at a character boundary keeps a multi-byte character from being split, which
        // would decode to a replacement character.
        value = CutAtCharacterBoundary(value, 255);
        return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).startsWith(wanted, Qt::CaseInsensitive);
    };
    // Rows are tried from the top, so the first match on screen wins whichever way the list is
    // sorted, and the direction read above has no effect. Children of collapsed rows are not rows
    // and cannot be found.
    for (int row = 0; row < rows; ++row) {
        const void* item = table.itemAtRow(row);
        if (CFileTreeEntry* entry = ThreadViewController::entryOfItem(item)) {
            // Entry rows take part only in the files view; in the other views just the header rows
            // are compared.
            if (list.getViewIndex() == 1 && begins(entry->GetStringField(field)))
                return row;
            continue;
        }
        const CArticleHeader* header = ThreadViewController::headerItem(item);
        if (!header)
            continue;
        const char* value = field == 1 ? header->GetDisplayAuthor() : header->GetSortSubject();
        // A header without a sort subject falls back to its plain subject. A missing author has no
        // substitute, so that row is passed over.
        if (!value && field == 0)
            value = header->GetSubject();
        if (value && begins(value))
            return row;
    }
    return -1;
}

}  // namespace varn::ui
