/*
 * Remembers what the current list shows before an operation changes it, and puts selection, scroll
 * position and focus back afterwards. recordState stores headers, row numbers, row frames and the
 * scroll offset; restoreState finds the list shown by then, which may be another one, and picks
 * its steps by the recorded action. One record exists at a time: fWaitingOnRestore refuses a
 * second until restoreState or ignoreState, and fRestorable says whether there is anything to put
 * back. Operation pairs the calls for a scope, so nested operations leave the work to the
 * outermost.
 */
#include "ui/browser/BrowserState.h"

#include "sets/SetViews.h"
#include "ui/browser/BrowserModel.h"

#include <algorithm>

namespace varn::ui::browser {

BrowserStateHost::~BrowserStateHost() = default;
BrowserModel::~BrowserModel() = default;

namespace {

std::unique_ptr<BrowserState>& TheBrowserState()
{
    static std::unique_ptr<BrowserState> state;
    return state;
}

// Ends a restore on every path: the recorded indexes go, nothing waits to
// be restored, and the next operation gives focus back to the list again.
class RestoreEnd {
public:
    // Holds references to the state's own members, so it has to end before the state does. The
    // flags and indexes keep their values while the restore runs and change only at its end.
    RestoreEnd(std::unique_ptr<kit::IndexSet>& indexes, bool& restorable, bool& restoreFocus)
        : fIndexes(indexes), fRestorable(restorable), fRestoreFocus(restoreFocus)
    {
    }
    ~RestoreEnd()
    {
        fIndexes.reset();
        fRestorable = false;
        fRestoreFocus = true;
    }
    RestoreEnd(const RestoreEnd&) = delete;
    RestoreEnd& operator=(const RestoreEnd&) = delete;

private:
    std::unique_ptr<kit::IndexSet>& fIndexes;
    bool& fRestorable;
    bool& fRestoreFocus;
};

}  // namespace

BrowserState& BrowserState::makeBrowserState(BrowserStateHost& host)
{
    auto& state = TheBrowserState();
    // A later call returns the object already there, which keeps its first host; the host passed
    // in is then ignored.
    if (!state)
        state = std::make_unique<BrowserState>(host);
    return *state;
}

BrowserState* BrowserState::getBrowserState() { return TheBrowserState().get(); }

// Destroys the state. Pointers from getBrowserState are dead after this, which is why Operation
// compares its pointer with the current one before using it.
void BrowserState::browserGoingAway() { TheBrowserState().reset(); }

BrowserState::BrowserState(BrowserStateHost& host) : fHost(host) {}

// ---- the list shown ----

BrowserState::ListKind BrowserState::currentListKind() const
{
    // Mode 1 is files mode; any other mode shows the outline, whatever the view index. An index
    // other than 1 or 2 in files mode falls back to the files table.
    if (fHost.mode() != 1)
        return ListKind::kOutline;
    switch (fHost.viewIndex()) {
    case 2: return ListKind::kGallery;
    case 1: return ListKind::kCollections;
    default: return ListKind::kFiles;
    }
}

ListController* BrowserState::controllerFor(ListKind kind) const
{
    // The files and collections tables share one controller. The result is null when the window
    // lacks that controller, so callers test it.
    const BrowserLists lists = fHost.lists();
    switch (kind) {
    case ListKind::kOutline: return lists.articles;
    case ListKind::kFiles:
    case ListKind::kCollections: return lists.files;
    case ListKind::kGallery: return lists.gallery;
    case ListKind::kNone: break;
    }
    return nullptr;
}

ListView* BrowserState::currentListView() const
{
    ListController* controller = controllerFor(currentListKind());
    return controller != nullptr ? controller->listView() : nullptr;
}

// ---- recording ----

void BrowserState::clearRecord()
{
    // Rows use -1 for none, since 0 is a real row, while IDs and the 1-based header index use 0.
    // Action, mode and view index are not touched, because recordState sets them just before
    // calling this.
    fNumSelections = 0;
    fMessageSet = nullptr;
    fCurrentHeaders = nullptr;
    fSelectedCollection = nullptr;
    fSelectedFileTreeEntry = nullptr;
    fSelectedHeader = fDisplayedHeader = fLastVisibleSelectedHeader = fFirstSelectedHeader = nullptr;
    fLastVisibleHeader = fFirstVisibleHeader = fNextHeader = fPreviousHeader = nullptr;
    fSelectedIndexes.reset();
    fSelectedRowIndex = fDisplayedRowIndex = fLastVisibleSelectedRowIndex = fFirstSelectedRowIndex = -1;
    fLastVisibleRowIndex = fFirstVisibleRowIndex = -1;
    fRowToSelect = fRowToScroll = -1;
    fNextHeaderIndex = 0;
    fSelectedHeaderID = fNextHeaderID = fPreviousHeaderID = 0;
    fSelectedCollectionRowRect = fSavedTableBounds = fRowToRect = QRect();
    fDisplayedRowRect = fLastVisibleSelectedRowRect = fFirstSelectedRowRect = QRect();
    fLastVisibleRowRect = fFirstVisibleRowRect = QRect();
    fScrollPosition = 0;
    fRestoreExpansion = false;
}

void BrowserState::dropPointers()
{
    // Forgets the engine objects an operation may destroy or replace. Row numbers, frames and IDs
    // stay, so a restore can still work by position.
    fSelectedHeader = fDisplayedHeader = fLastVisibleSelectedHeader = fFirstSelectedHeader = nullptr;
    fLastVisibleHeader = fFirstVisibleHeader = fNextHeader = fPreviousHeader = nullptr;
    fSelectedCollection = nullptr;
    fSelectedFileTreeEntry = nullptr;
}

void BrowserState::recordRows(ListController& controller, ListView& view, bool withVisibleRows)
{
    // withVisibleRows is false for the collections table, whose rows are collections and have no
    // header to look up; only row numbers and frames are taken then.
    const kit::IndexSet& selected = view.selectedRowIndexes();
    if (!selected.empty()) {
        fNumSelections = static_cast<std::int64_t>(selected.count());
        // Copied, because the view returns a reference to its own set, which changes with the
        // selection.
        fSelectedIndexes = std::make_unique<kit::IndexSet>(selected);
        fSelectedRowIndex = fFirstSelectedRowIndex = selected.firstIndex();
        fFirstSelectedRowRect = view.rectOfRow(fFirstSelectedRowIndex);
        if (withVisibleRows)
            fFirstSelectedHeader = controller.headerForRow(fFirstSelectedRowIndex);
        fLastVisibleSelectedRowIndex = view.lastVisibleSelectedRow();
        if (fLastVisibleSelectedRowIndex >= 0) {
            fLastVisibleSelectedRowRect = view.rectOfRow(fLastVisibleSelectedRowIndex);
            if (withVisibleRows) {
                fLastVisibleSelectedHeader = controller.headerForRow(fLastVisibleSelectedRowIndex);
                // The lowest selected row on screen replaces the first selected header as the
                // anchor, since the first one may be scrolled out of sight.
                if (fLastVisibleSelectedHeader != nullptr)
                    fSelectedHeader = fLastVisibleSelectedHeader;
            }
        }
    }
    if (!withVisibleRows)
        return;
    // The visible rows anchor the list when no selected row is visible.
    fLastVisibleRowIndex = view.lastVisibleRow();
    if (fLastVisibleRowIndex >= 0) {
        fLastVisibleHeader = controller.headerForRow(fLastVisibleRowIndex);
        fLastVisibleRowRect = view.rectOfRow(fLastVisibleRowIndex);
    }
    fFirstVisibleRowIndex = view.firstVisibleRow();
    if (fFirstVisibleRowIndex >= 0) {
        fFirstVisibleHeader = controller.headerForRow(fFirstVisibleRowIndex);
        fFirstVisibleRowRect = view.rectOfRow(fFirstVisibleRowIndex);
        // With rows 3 and 40 selected and rows 10 to 25 visible, no selected row is on screen, so
        // the header of row 10 becomes the anchor. The list then stays where the user was looking
        // instead of jumping to the selection.
        if (fLastVisibleSelectedRowIndex < 0 && fFirstVisibleHeader != nullptr)
            fSelectedHeader = fFirstVisibleHeader;
    }
}

bool BrowserState::recordOutline(ArticleListController& controller, ListView& view)
{
    BrowserModel& model = fHost.browserModel();
    fCurrentHeaders = controller.getCurrentHeaders();
    if (fCurrentHeaders == nullptr)
        return false;
    // Marks the selection in the model before anything changes, so that restoreSelections can find
    // the same items again after their rows have moved.
    controller.saveSelections();
    if (!view.selectedRowIndexes().empty()) {
        // A selected row may be a header or a file-tree entry. The entry is kept if the row is no
        // header, and the selection's first header is the last resort.
        fSelectedHeader = controller.firstSelectedHeaderOnly();
        if (fSelectedHeader == nullptr) {
            fSelectedFileTreeEntry = controller.firstSelectedEntry();
            if (fSelectedFileTreeEntry == nullptr)
                fSelectedHeader = controller.firstSelectedHeader();
        }
    }
    recordRows(controller, view, true);
    fAutoSelected = controller.autoSelected();

    fArticleViewVisible = fHost.articlePaneShown();
    if (fArticleViewVisible) {
        fDisplayedHeader = fHost.displayedArticleHeader();
        if (fDisplayedHeader != nullptr) {
            // The displayed article may sit inside a collapsed thread or file group; the root's
            // row stands for it then. If no row is found the frame is empty, and a restore merely
            // makes the row visible.
            fDisplayedRowIndex = controller.rowIndexForHeaderOrCollapsedRoot(fDisplayedHeader);
            fDisplayedRowRect = view.rectOfRow(fDisplayedRowIndex);
        }
    }

    // The neighbours of the article the list is about: the one shown, else
    // the lowest visible selected one, else the anchor.
    CArticleHeader* centre = fDisplayedHeader != nullptr             ? fDisplayedHeader
                             : fLastVisibleSelectedHeader != nullptr ? fLastVisibleSelectedHeader
                                                                     : fSelectedHeader;
    if (centre != nullptr) {
        // The index is 1-based and 0 when absent. In a list of 9, index 5 gives headers 4 and 6,
        // index 1 has no previous, index 9 has no next, and 0 gives neither.
        const std::int32_t index = model.listIndexOf(fCurrentHeaders, centre);
        if (index >= 2)
            fPreviousHeader = model.listHeaderAt(fCurrentHeaders, index - 1);
        if (index >= 1 && index < model.listCount(fCurrentHeaders))
            fNextHeader = model.listHeaderAt(fCurrentHeaders, index + 1);
    }

    std::int16_t field = 0;
    bool descending = false;
    if (controller.firstSortDescriptor(field, descending)) {
        fSortColumn = field;
        fReversed = descending;
    }
    fSavedTableBounds = view.bounds();
    // The row frames above are in the same coordinates, so a frame's top minus this value is the
    // row's distance from the top of the visible part.
    fScrollPosition = view.visibleRect().top();
    // Needed only while recording; restoreState asks the controller for its list again, as it may
    // be a different one by then.
    fCurrentHeaders = nullptr;
    return true;
}

void BrowserState::recordCollections(FilesListController& controller, ListView& view)
{
    controller.saveSelections();
    if (!view.selectedRowIndexes().empty())
        fSelectedCollection = controller.firstSelectedCollection();
    recordRows(controller, view, false);
    // A selected collection on screen takes precedence over the first selected one. Collection and
    // row number change together, so that the frame taken below belongs to the collection stored.
    if (fLastVisibleSelectedRowIndex >= 0) {
        if (CFileSet* collection = controller.collectionForRow(fLastVisibleSelectedRowIndex)) {
            fSelectedCollection = collection;
            fSelectedRowIndex = fLastVisibleSelectedRowIndex;
        }
    }
    if (fSelectedRowIndex >= 0)
        fSelectedCollectionRowRect = view.rectOfRow(fSelectedRowIndex);
    fAutoSelected = controller.autoSelected();
}

bool BrowserState::recordState(int action, bool saveState)
{
    // A record is already waiting, so this call belongs to a nested operation. Overwriting would
    // lose the outer state; false tells the caller not to restore.
    if (fWaitingOnRestore)
        return false;
    fRestorable = false;
    // The set's stored state is saved while the list still shows what it describes.
    if (saveState)
        fHost.saveCurrentState();

    fAction = action;
    fViewIndex = fHost.viewIndex();
    fMode = fHost.mode();
    clearRecord();
    fMessageSet = fHost.displayedSet();
    // With no set shown there is nothing to record. The call still succeeds, but fRestorable stays
    // false, so the matching restoreState returns early.
    if (fMessageSet == nullptr)
        return true;

    const ListKind kind = currentListKind();
    ListController* controller = controllerFor(kind);
    ListView* view = controller != nullptr ? controller->listView() : nullptr;
    if (view == nullptr)
        return false;
    switch (kind) {
    case ListKind::kOutline:
        // The casts in this switch rely on controllerFor, which returns the article controller for
        // the outline and the files controller for the collections table.
        if (!recordOutline(*static_cast<ArticleListController*>(controller), *view))
            return false;
        break;
    case ListKind::kCollections:
        recordCollections(*static_cast<FilesListController*>(controller), *view);
        break;
    case ListKind::kFiles:
    case ListKind::kGallery:
        controller->saveSelections();
        if (!view->selectedRowIndexes().empty())
            fSelectedHeader = controller->firstSelectedHeader();
        recordRows(*controller, *view, true);
        fAutoSelected = controller->autoSelected();
        break;
    case ListKind::kNone: return false;
    }
    // recordOutline has already stored these values for the outline, so only the other lists need
    // them here.
    if (kind != ListKind::kOutline) {
        fArticleViewVisible = false;
        fSavedTableBounds = view->bounds();
        fScrollPosition = view->visibleRect().top();
    }

    BrowserModel& model = fHost.browserModel();
    // What survives depends on the action. IDs have to be read before dropPointers clears the
    // headers they come from. Actions not named here keep their pointers, so those objects must
    // live until the restore.
    switch (action) {
    case kStateSetSelected:
    case kStateOutgoingShown: dropPointers(); break;
    case kStateArchived:
    case kStateSelectionDeleted:
        if (action == kStateArchived) {
            fSelectedHeaderID = fSelectedHeader != nullptr ? model.headerID(fSelectedHeader) : 0;
            fPreviousHeaderID = fPreviousHeader != nullptr ? model.headerID(fPreviousHeader) : 0;
        }
        dropPointers();
        break;
    case kStateHeadersRemoved:
        fSelectedHeaderID = fSelectedHeader != nullptr ? model.headerID(fSelectedHeader) : 0;
        fNextHeaderID = fNextHeader != nullptr ? model.headerID(fNextHeader) : 0;
        fPreviousHeaderID = fPreviousHeader != nullptr ? model.headerID(fPreviousHeader) : 0;
        dropPointers();
        break;
    default: break;
    }

    fRestorable = true;
    fWaitingOnRestore = true;
    // Keeps the restore from pulling focus out of the set pane. The flag goes back to true when
    // the restore ends.
    if (fHost.setPaneHasFocus())
        fRestoreFocus = false;
    return true;
}

void BrowserState::initializeForRestore(int action)
{
    // Prepares a restore without recording the list first. It replaces any waiting record and
    // clears rows and pointers, so restoreState depends on the action and on the set's stored
    // state rather than on an earlier selection.
    fAction = action;
    fNumSelections = 0;
    fMessageSet = nullptr;
    dropPointers();
    fSelectedRowIndex = fFirstSelectedRowIndex = fLastVisibleSelectedRowIndex = -1;
    fLastVisibleRowIndex = fDisplayedRowIndex = -1;
    fRowToSelect = fRowToScroll = -1;
    fSelectedHeaderID = fNextHeaderID = fPreviousHeaderID = 0;
    fRestoreExpansion = false;
    fSelectedCollectionRowRect = QRect();
    fSelectedIndexes.reset();
    fWaitingOnRestore = true;
    fRestorable = true;
}

void BrowserState::ignoreState()
{
    // Drops the waiting record without applying it and lets the next recordState through.
    fWaitingOnRestore = false;
    fRestorable = false;
}

// ---- restoring ----

std::int64_t BrowserState::scrollValue(bool useSaved, int mode, int viewIndex) const
{
    if (!useSaved)
        return fScrollPosition;
    HeaderTableState table;
    fHost.browserModel().tableState(fMessageSet, table);
    // Files mode's three views, then text mode's.
    const int slot = (mode == 1 ? 0 : 3) + std::clamp(viewIndex, 0, 2);
    return table.scrollPositions[slot];
}

void BrowserState::restoreState(bool useSaved)
{
    // Cleared before the test below, so that recording is open again even when there is nothing to
    // restore.
    fWaitingOnRestore = false;
    if (!fRestorable)
        return;
    RestoreEnd end(fSelectedIndexes, fRestorable, fRestoreFocus);
    CMessageSet* set = fHost.displayedSet();
    if (set == nullptr) {
        scrollToZero();
        return;
    }
    // The set, mode and view index may have changed since recording, so the current ones are used
    // from here on, for the stored table state as well.
    fMessageSet = set;
    BrowserModel& model = fHost.browserModel();
    fViewIndex = fHost.viewIndex();
    fMode = fHost.mode();
    model.setLastView(model.setType(set) == kNZBSetType, fMode, fViewIndex);
    HeaderTableState table;
    model.tableState(set, table);

    const bool loading = model.setIsLoading(set);
    // A list still filling cannot take the stored position. Turning this off also skips the save
    // at the end, so a partial list does not replace the stored state.
    if (loading)
        useSaved = false;
    const std::int64_t value = scrollValue(useSaved, fMode, fViewIndex);

    // Three choices steer the list-specific steps: select the items again, bring a known row back
    // to its old place on screen, and scroll to a plain offset when no row served as anchor.
    bool reselect = true;
    bool anchor = true;
    bool plainScroll = true;
    switch (fAction) {
    case kStateSetSelected:
    case kStateOutgoingShown:
        // A newly shown set has no earlier rows to go by. Only a stored selection gives something
        // to reselect and anchor to; otherwise the list just scrolls to the chosen offset.
        reselect = anchor = table.selectedID > 0;
        fDisplayedHeader = nullptr;
        fSelectedHeader = nullptr;
        break;
    // The new view has its own outline, so the stored expansion of its threads has to be applied.
    case kStateViewChanged: fRestoreExpansion = true; break;
    case kStateArchived:
        anchor = false;
        if (fFirstSelectedRowIndex > 0) {
            fRowToSelect = fFirstSelectedRowIndex;
            fRowToRect = fFirstSelectedRowRect;
        }
        break;
    case kStateHeadersRemoved:
    case kStateSelectionDeleted:
        anchor = false;
        if (fFirstSelectedRowIndex >= 0) {
            // Once the selected items are gone, what followed them moves up into their place. If
            // row 4 was deleted, row 4 now holds the former row 5, which gets selected at the old
            // row's position on screen.
            fRowToSelect = fFirstSelectedRowIndex;
            fRowToRect = fFirstSelectedRowRect;
        }
        fRestoreExpansion = true;
        break;
    // Expanding moves rows far from their old offsets, so the recorded offset is not used even if
    // no anchor row is found.
    case kStateExpandedAll: plainScroll = false; break;
    case kStateCollapsedAll:
        reselect = false;
        plainScroll = false;
        break;
    default: break;
    }
    if (loading) {
        fRestoreExpansion = false;
        reselect = false;
    }

    const ListKind kind = currentListKind();
    ListController* controller = controllerFor(kind);
    ListView* view = controller != nullptr ? controller->listView() : nullptr;
    CArticleHeaderList* headers = controller != nullptr ? controller->getCurrentHeaders() : nullptr;
    // Rows are touched only with a view and an open header list. Without them the restore still
    // goes on to focus and saving below.
    if (view != nullptr && headers != nullptr && model.listIsOpen(headers)) {
        fCurrentHeaders = headers;
        if (fNextHeaderIndex > 0 && fNextHeaderIndex <= model.listCount(headers)) {
            const int row = controller->rowIndexForHeader(model.listHeaderAt(headers, fNextHeaderIndex));
            if (row >= 0)
                fRowToSelect = row;
            else if (kind != ListKind::kGallery)
                fRowToSelect = fFirstSelectedRowIndex;
        }
        // The outline reselects after re-applying the threads' expansion.
        if (reselect && kind != ListKind::kOutline)
            this->reselect(*controller, false);
        switch (kind) {
        case ListKind::kGallery: restoreGallery(*controller, *view, reselect, anchor, plainScroll, value); break;
        case ListKind::kFiles:
        case ListKind::kCollections:
            restoreTable(*static_cast<FilesListController*>(controller), *view, kind == ListKind::kCollections,
                         reselect, anchor, plainScroll, value);
            break;
        case ListKind::kOutline:
            restoreOutline(*static_cast<ArticleListController*>(controller), *view, reselect, anchor, plainScroll,
                           value);
            break;
        case ListKind::kNone: break;
        }
        fCurrentHeaders = nullptr;
    }

    if (fRestoreFocus)
        fHost.establishFirstResponder();
    if (useSaved)
        fHost.saveCurrentState();
}

void BrowserState::reselect(ListController& controller, bool withExpansion)
{
    // A newly selected set goes by the header ID in its stored state; other actions go by the
    // selection marks saveSelections left in the model. The cast is valid because only
    // restoreOutline passes withExpansion as true.
    if (fAction == kStateSetSelected) {
        HeaderTableState table;
        fHost.browserModel().tableState(fMessageSet, table);
        controller.restoreStateSelection(table.selectedID);
    } else if (withExpansion) {
        static_cast<ArticleListController&>(controller).restoreSelectionsWithExpansion();
    } else {
        controller.restoreSelections();
    }
}

void BrowserState::scrollTo(ListView& view, std::int64_t value)
{
    // Changes the vertical offset only and keeps the horizontal one.
    view.scrollPoint(QPoint(view.visibleRect().left(), static_cast<int>(value)));
}

void BrowserState::selectOrScrollTarget(ListView& view, int target)
{
    if (fRowToSelect >= 0) {
        // Replaces the current selection, then scrolls so that the row appears where fRowToRect
        // was recorded. If only fRowToScroll is set, the selection stays as it is.
        view.selectRowIndexes(kit::IndexSet(target), false);
        scrollRowIntoView(target, fRowToRect);
    } else if (fRowToScroll >= 0) {
        scrollRowIntoView(target, fRowToRect);
    }
}

void BrowserState::restoreGallery(ListController& controller, ListView& view, bool, bool anchor, bool plainScroll,
                                  std::int64_t value)
{
    BrowserModel& model = fHost.browserModel();
    // The gallery's rows are headers, so a file-tree entry recorded in another view is first
    // turned into its first header in this list.
    if (fSelectedHeader == nullptr && fSelectedFileTreeEntry != nullptr)
        fSelectedHeader = model.entryFirstPresentHeader(fSelectedFileTreeEntry, fCurrentHeaders);
    int row = -1;
    if (anchor && (fNumSelections > 0 || fSelectedHeader != nullptr)) {
        row = fSelectedHeader != nullptr ? controller.rowIndexForHeader(fSelectedHeader) : -1;
        // The anchor has no row here, so the first reselected row is used. This is the reason
        // restoreState reselects before calling this method.
        if (row < 0)
            row = view.firstSelectedRow();
        if (row >= 0)
            scrollRowIntoView(row, getSavedRectForHeader(fSelectedHeader));
    }
    if (row < 0 && plainScroll)
        scrollTo(view, value);
    // A row past the last image selects the last one.
    if (fRowToSelect >= 0)
        fRowToSelect = std::min(fRowToSelect, view.numberOfRows() - 1);
    if (fRowToSelect >= 0)
        selectOrScrollTarget(view, fRowToSelect);
    else if (fRowToScroll >= 0)
        selectOrScrollTarget(view, fRowToScroll);
}

void BrowserState::restoreTable(FilesListController& controller, ListView& view, bool collections, bool,
                                bool anchor, bool plainScroll, std::int64_t value)
{
    BrowserModel& model = fHost.browserModel();
    if (fSelectedFileTreeEntry != nullptr && fSelectedHeader == nullptr) {
        fSelectedHeader = model.entryFirstPresentHeader(fSelectedFileTreeEntry, fCurrentHeaders);
        if (fSelectedHeader != nullptr) {
            // Coming from an outline of files, the entry leads to a header and, for the
            // collections table, on to that header's collection. The target changes only if a row
            // is found.
            const int row = collections ? controller.rowIndexForCollection(model.collectionOfHeader(fSelectedHeader))
                                        : controller.rowIndexForHeader(fSelectedHeader);
            if (row >= 0)
                fRowToSelect = row;
        }
    }
    int row = -1;
    if (anchor) {
        QRect saved;
        if (collections) {
            saved = fSelectedCollectionRowRect;
            if (fSelectedCollection != nullptr) {
                row = controller.rowIndexForCollection(fSelectedCollection);
            } else if (fSelectedFileTreeEntry != nullptr && fSelectedHeader != nullptr) {
                row = controller.rowIndexForCollection(model.collectionOfHeader(fSelectedHeader));
                saved = getSavedRectForHeader(fSelectedHeader);
            }
        } else {
            row = fSelectedHeader != nullptr ? controller.rowIndexForHeader(fSelectedHeader) : -1;
            saved = getSavedRectForHeader(fSelectedHeader);
        }
        // The anchor is not in this table, so the first selected row stands in for it. The saved
        // frame is still used to place it.
        if (row < 0)
            row = view.firstSelectedRow();
        if (row >= 0)
            scrollRowIntoView(row, saved);
    }
    if (row < 0 && plainScroll)
        scrollTo(view, value);
    if (fRowToSelect >= 0)
        selectOrScrollTarget(view, fRowToSelect);
    else if (fRowToScroll >= 0)
        selectOrScrollTarget(view, fRowToScroll);
}

void BrowserState::restoreOutline(ArticleListController& controller, ListView& view, bool reselectOn, bool anchor,
                                  bool plainScroll, std::int64_t value)
{
    BrowserModel& model = fHost.browserModel();
    // View index 2 lists plain articles, which have no threads or groups to expand.
    const bool grouped = fViewIndex != 2;
    // Expansion comes before reselecting, because it changes which items have rows of their own
    // and where they are. The range 0 to -1 covers the whole outline.
    if (fRestoreExpansion && grouped)
        controller.setExpansionState(0, -1);
    if (reselectOn)
        reselect(controller, grouped);

    // The reselected items left the list (marked, filtered away): the next
    // article, else the previous one, else the first row.
    if (reselectOn && !controller.hasSelection() && fNumSelections > 0 && fRowToSelect < 0) {
        int row = -1;
        if (fNextHeader != nullptr) {
            row = controller.rowIndexForHeaderIfPresent(fNextHeader);
            if (row < 0 && fPreviousHeader != nullptr)
                row = controller.rowIndexForHeaderIfPresent(fPreviousHeader);
        }
        // If neither neighbour has a row, the -1 becomes 0, which selects the first row. A target
        // already set by the action is not replaced, as the condition above requires fRowToSelect
        // to be unset.
        fRowToSelect = std::max(row, 0);
    }

    const bool filesView = fViewIndex == 1;
    if (fSelectedFileTreeEntry != nullptr && fSelectedHeader == nullptr) {
        fSelectedHeader = model.entryFirstPresentHeader(fSelectedFileTreeEntry, fCurrentHeaders);
        // In the files view the entry has its own row, while the other views can only show the
        // header found for it. The branch below does the same for a collection, by way of its
        // first header.
        fRowToSelect = filesView ? controller.rowIndexForEntry(fSelectedFileTreeEntry)
                                 : controller.rowIndexForHeader(fSelectedHeader);
    } else if (fSelectedCollection != nullptr && fSelectedHeader == nullptr) {
        fSelectedHeader = model.collectionFirstHeader(fSelectedCollection);
        fRowToSelect = filesView ? controller.rowIndexForEntry(model.fileTreeRootOfHeader(fSelectedHeader))
                                 : controller.rowIndexForHeader(fSelectedHeader);
    }

    CArticleHeader* anchorHeader = fDisplayedHeader;
    // The displayed article is the usual anchor. If no selected row was on screen when recorded,
    // fSelectedHeader holds the top visible row's header, and anchoring to that keeps the scroll
    // position even when the article is far away.
    if (anchorHeader == nullptr || (fLastVisibleSelectedRowIndex < 0 && fSelectedHeader != nullptr))
        anchorHeader = fSelectedHeader;
    bool anchored = false;
    if (anchor && anchorHeader != nullptr) {
        int row = -1;
        // The anchor came from a file-tree entry, so its root entry's row is tried first. After
        // that come the header's own row and then the first selected row.
        if (filesView && fSelectedFileTreeEntry != nullptr && anchorHeader == fSelectedHeader)
            row = controller.rowIndexForEntry(model.fileTreeRootOfHeader(anchorHeader));
        if (row < 0)
            row = controller.rowIndexForHeader(anchorHeader);
        if (row < 0)
            row = view.firstSelectedRow();
        if (row >= 0) {
            scrollRowIntoView(row, getSavedRectForHeader(anchorHeader));
            anchored = true;
        }
    }
    if (!anchored && plainScroll) {
        const QRect bounds = view.bounds();
        const QRect visible = view.visibleRect();
        // A list that fits needs no scrolling. Otherwise the offset stops at the end: with 1000 of
        // content and 300 visible, a value of 900 becomes 700.
        if (bounds.height() > visible.height())
            scrollTo(view, std::min<std::int64_t>(value, bounds.height() - visible.height()));
    }

    // A target past the end of the outline moves to the row above.
    const int rows = view.numberOfRows();
    for (int* target : {&fRowToSelect, &fRowToScroll})
        if (*target >= rows && *target - 1 >= 0 && *target - 1 < rows)
            *target -= 1;
    if (fRowToSelect >= 0 && fRowToSelect < rows)
        selectOrScrollTarget(view, fRowToSelect);
    else if (fRowToSelect < 0 && fRowToScroll >= 0 && fRowToScroll < rows)
        selectOrScrollTarget(view, fRowToScroll);

    // A list at its top stays at its top when a worker adds headers.
    if (fAction == kStateWorkerUpdate && fScrollPosition <= 0)
        scrollTo(view, fScrollPosition);
}

QRect BrowserState::getSavedRectForHeader(CArticleHeader* header) const
{
    // Returning early also matters for the comparisons below: a null header would otherwise match
    // record fields that are null.
    if (header == nullptr)
        return {};
    // One header can fill several of these roles, so the order decides which frame is used. The
    // displayed article comes first, and its frame may be that of a collapsed root.
    if (header == fDisplayedHeader)
        return fDisplayedRowRect;
    if (header == fLastVisibleSelectedHeader)
        return fLastVisibleSelectedRowRect;
    if (header == fFirstSelectedHeader)
        return fFirstSelectedRowRect;
    if (header == fLastVisibleHeader)
        return fLastVisibleRowRect;
    if (header == fFirstVisibleHeader)
        return fFirstVisibleRowRect;
    // A header derived from a recorded entry or collection matches none of the fields above, so
    // the first selected row's frame stands for it.
    if (fSelectedCollection != nullptr || fSelectedFileTreeEntry != nullptr)
        return fFirstSelectedRowRect;
    return {};
}

void BrowserState::scrollRowIntoView(int row, const QRect& previous)
{
    ListView* view = currentListView();
    if (view == nullptr || row < 0)
        return;
    // No earlier position is known, so it is enough that the row can be seen.
    if (previous.isEmpty()) {
        view->scrollRowToVisible(row);
        return;
    }
    const QRect current = view->rectOfRow(row);
    // The row has not moved, so the scroll position needs no correction.
    if (current.top() == previous.top())
        return;
    const QRect bounds = view->bounds();
    const QRect visible = view->visibleRect();
    if (bounds.height() == visible.height())
        return;
    // The row's distance from the top of the visible area when recorded.
    const std::int64_t distance = previous.top() - fScrollPosition;
    // A row recorded at 400 with the list scrolled to 300 was 100 below the top edge. If the row
    // is now at 460, the origin becomes 360 and the row looks as if it had not moved.
    std::int64_t origin = current.top() - distance;
    // The old distance no longer fits above the row. For a row 20 high, an origin of -30 is below
    // -21, so the row is just made visible; a slightly negative origin such as -10 goes on to
    // scrollPoint, whose scroll range limits it.
    if (static_cast<double>(origin) < -(current.height() + 1.0)) {
        view->scrollRowToVisible(row);
        return;
    }
    // Keeps the visible part from running past the end: with 1000 of content and 300 visible, 800
    // becomes 700.
    if (origin + visible.height() > bounds.height())
        origin = bounds.height() - visible.height();
    view->scrollPoint(QPoint(visible.left(), static_cast<int>(origin)));
}

void BrowserState::scrollToZero()
{
    if (ListView* view = currentListView())
        scrollTo(*view, 0);
}

int BrowserState::expandThreadForHeader(CArticleHeader* header)
{
    // Only text mode's views 0 and 1 have groups to expand. The answer -1 means nothing was
    // expanded, which includes a header that is itself a root and a group that was already open.
    if (header == nullptr || fHost.mode() != 0 || fHost.viewIndex() > 1)
        return -1;
    ArticleListController* articles = fHost.lists().articles;
    if (articles == nullptr || articles->getCurrentHeaders() == nullptr)
        return -1;
    const void* root = articles->rootItemForHeader(header);
    if (root == nullptr || articles->isItemExpanded(root))
        return -1;
    articles->expandItem(root);
    // Looked up after expanding, because the header may have had no row of its own before.
    return articles->rowIndexForHeader(header);
}

// ---- one operation ----

BrowserState::Operation::Operation(int action, bool saveState) : fState(getBrowserState())
{
    // Without a state object, or inside another operation, fRecorded stays at its initial value or
    // becomes false, and the remaining methods then do nothing.
    if (fState != nullptr)
        fRecorded = fState->recordState(action, saveState);
}

BrowserState::Operation::~Operation()
{
    // An operation left without restore or abandon drops its record here, so later recordings are
    // not refused. The comparison guards against a state destroyed in the meantime.
    if (fRecorded && fState == getBrowserState())
        fState->ignoreState();
}

void BrowserState::Operation::restore(bool useSaved)
{
    if (!fRecorded)
        return;
    // Cleared first so that the destructor does not call ignoreState afterwards and throw away a
    // record made later by someone else.
    fRecorded = false;
    if (fState == getBrowserState())
        fState->restoreState(useSaved);
}

void BrowserState::Operation::abandon()
{
    if (!fRecorded)
        return;
    fRecorded = false;
    if (fState == getBrowserState())
        fState->ignoreState();
}

}  // namespace varn::ui::browser
