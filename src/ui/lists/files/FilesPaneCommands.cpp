/*
 * Carries out the files pane's commands: sorting, moving, dragging, queueing, marking, deleting,
 * assembling, opening, post-processing, saving cached files and grouping. The constructor hooks
 * the object into the pane; a command then takes rows from the pane, reads their states from the
 * source, makes its changes through the model and has the pane redraw. Many commands have two
 * branches, because the pane shows either files or collections and the two kinds of object have
 * separate model calls. Engine steps mostly run in guarded blocks, so the redrawing and
 * bookkeeping placed after a block still happen when a step throws. Sheets and queued calls finish
 * later, so they watch the pane through a QPointer and the set is fetched again at that time.
 */
#include "ui/lists/files/FilesPaneCommands.h"

#include "foundation/LocalizedStrings.h"
#include "ui/kit/DragTypes.h"
#include "ui/kit/Services.h"
#include "ui/lists/files/CachedFileCommands.h"
#include "ui/lists/files/FileCommandAlerts.h"
#include "ui/lists/files/FilesCommandModel.h"
#include "ui/lists/files/FilesPaneHost.h"
#include "ui/lists/files/FilesPaneSource.h"
#include "ui/lists/files/OpenDownloadedFile.h"
#include "ui/lists/files/HeaderViewController.h"
#include "ui/base/Guarded.h"
#include "ui/base/Workspace.h"

#include <QFileInfo>
#include <QMimeData>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QUrl>
#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::ui {

FilesCommandModel::~FilesCommandModel() = default;

namespace {

// The queue position's column, the one column that sortBy sorts in descending order.
constexpr int kSortIDField = 12;
constexpr int kStatusDownloading = 4;
constexpr int kStatusComplete = 7;
constexpr int kDeleteButtonText = 2;
// Content states above this one have a decoded file.
constexpr int kDecodedContentAbove = 3;

// The gate in front of the model's sort: a menu tag outside this list neither sorts nor renumbers
// anything.
bool KnownSortField(int field)
{
    return field == 0 || field == 5 || field == 6 || field == kSortIDField || field == 13 || field == 15;
}

// One number picks the message and its explanation from two parallel string lists. The deleting
// button must stay first, because confirmThen acts only on the first button's answer.
kit::AlertRequest DeleteAlert(int number)
{
    kit::AlertRequest request;
    request.message = FileAlertText(kAlertMessageList, number);
    request.informative = FileAlertText(kAlertExplanationList, number);
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {FileAlertText(kAlertButtonList, kDeleteButtonText),
                       LocalizedString("Cancel", kAlertsStringTable)};
    return request;
}

}  // namespace

// The handlers capture this object, so they may stay in the pane only while it lives; the
// destructor takes them out again. fAlive is made from the same pane and is what later code tests
// before touching fPane when the pane may be gone.
FilesPaneCommands::FilesPaneCommands(HeaderViewController& pane, FilesPaneSource& source, FilesCommandModel& model)
    : fPane(pane), fSource(source), fModel(model), fAlive(&pane)
{
    fPane.setStatusClickHandler([this](int row) { statusClickedForRow(row); });
    fPane.setDeleteHandler([this] { deleteSelections(); });
    fPane.setRowButtonHandlers([this](int row) { rowActionClicked(row); },
                               [this](int row) { rowRevealClicked(row); });
    fPane.tableView().setDrops(this);
    fPane.setListCommands(this);
}

FilesPaneCommands::~FilesPaneCommands()
{
    // The pane may have gone first (the window takes both down).
    if (fAlive) {
        fPane.setStatusClickHandler({});
        fPane.setDeleteHandler({});
        fPane.setRowButtonHandlers({}, {});
        fPane.tableView().setDrops(nullptr);
        // Another object may have become the pane's list commands since construction, and its
        // registration must survive.
        if (fPane.listCommands() == this)
            fPane.setListCommands(nullptr);
    }
}

bool FilesPaneCommands::collectionsView() const { return fPane.inCollectionsView(); }

void FilesPaneCommands::confirmThen(const kit::AlertRequest& request, std::function<void()> step)
{
    // The step runs when the sheet is answered, perhaps long after this returns, and only if the
    // pane still exists then. Anything read before the sheet opened may be out of date, so a step
    // should read the set and the selection anew, as deleteSelectionsNC does.
    QPointer<HeaderViewController> pane(&fPane);
    kit::Services::alerts().beginSheet(fPane.window(), request,
                                       [pane, step = std::move(step)](const kit::AlertAnswer& answer) {
                                           if (pane && answer.button == kit::kAlertFirstButtonReturn)
                                               step();
                                       });
}

// ---- queue order ----

void FilesPaneCommands::sortBy(int field, bool saveSelections)
{
    // Sorting here changes the queue itself, not just the view: the sorted order is turned into
    // new positions, which are then written.
    CMessageSet* set = fPane.getMessageSet();
    if (set == nullptr || !fSource.hasFilesList())
        return;
    if (!KnownSortField(field)) {
        // A menu item with a column we do not sort by: log it, change
        // nothing.
        ReportGuardedFailure(
            std::make_exception_ptr(std::invalid_argument("Unknown sort field " + std::to_string(field))),
            "The files could not be sorted");
        return;
    }
    if (saveSelections)
        fPane.saveSelections();
    guarded(
        [&] {
            // The sort by position is the descending one, so with the renumbering after it the
            // queue turns round: rows at 1, 2, 3 are listed as 3, 2, 1 and then numbered 1, 2, 3
            // in that new order.
            fModel.sortDisplayed(field, field == kSortIDField);
            if (fPane.inFilesView())
                fModel.renumberFiles();
            else
                fModel.renumberCollections();
            // Comes last in the block, so a sort or renumbering that throws is not written.
            fModel.commitSortIDs(set);
        },
        "The new queue order could not be written");
    // What was renumbered shows, whatever failed.
    fPane.reloadTable();
    if (saveSelections)
        fPane.restoreSelections();
}

void FilesPaneCommands::moveRow(bool toTop)
{
    // Both lists must be there, since a move in one view also reorders the other view's objects.
    // With fewer than two rows there is nothing to move past.
    CMessageSet* set = fPane.getMessageSet();
    HeaderTableView& table = fPane.tableView();
    const int rows = table.numberOfRows();
    if (set == nullptr || !fSource.hasFilesList() || !fSource.hasCollectionList() || !table.hasSelection() ||
        rows < 2)
        return;
    const bool collections = collectionsView();
    // Saved before the order changes and restored after the reload, so that the selection can
    // follow its rows to their new places.
    fPane.saveSelections();
    // Positions are 32-bit throughout: a queue of any length moves.
    const bool moved = moveToAnchor(
        toTop ? 0 : rows - 1, [toTop](std::int32_t sortID) { return toTop ? std::max(sortID, 0) : sortID + 1; },
        fPane.selectedCollectionValues(), fPane.selectedHeaderValues());
    if (!moved)
        return;
    // The table is reloaded before the engine steps, so the new order shows even if one of them
    // fails. Those steps have a guarded block each, so a failure in the first does not keep the
    // second from running.
    fPane.reloadTable();
    fPane.restoreSelections();
    guarded([&] { fModel.resetDownloads(set); }, "The downloads could not take the new order");
    guarded(
        [&] {
            // Keeps the two orders in agreement: moved collections take their files along, and
            // moved files decide where their collections stand.
            if (collections)
                fModel.renumberFilesByCollection();
            else
                fModel.orderCollectionsByFiles();
            fModel.commitSortIDs(set);
        },
        "The new queue order could not be written");
}

// Places the given objects one after another, starting from a position that placed works out from
// the anchor row's sort ID. Both moveRow and acceptDrop use it and differ only in the anchor and
// in that calculation. It answers false when the anchor row has no object or a step threw, and the
// callers then leave out their reload and their writing of positions.
template <class Place>
bool FilesPaneCommands::moveToAnchor(int anchorRow, Place placed, const std::vector<CFileSet*>& collections,
                                     const std::vector<CArticleHeader*>& headers)
{
    bool moved = false;
    guarded(
        [&] {
            // Sort IDs are made strictly increasing before the anchor's is read. With equal IDs, a
            // number computed from one row would not mark a place between it and its neighbour.
            const bool collectionsShown = collectionsView();
            if (collectionsShown)
                fModel.fixCollectionSortIDs();
            else
                fModel.fixFileSortIDs();
            CFileSet* anchorCollection = collectionsShown ? fPane.collectionForRow(anchorRow) : nullptr;
            CArticleHeader* anchorHeader = collectionsShown ? nullptr : fPane.headerForRow(anchorRow);
            if (anchorCollection == nullptr && anchorHeader == nullptr)
                return;
            // With IDs 1 to 5 and the last two rows going to the top, this gives 1. The first of
            // them takes 1 and the others rise, the second takes 2, so the moved rows keep their
            // order among themselves. Going to the bottom, the start would be 5 + 1 = 6.
            std::int32_t position = placed(collectionsShown ? fModel.collectionSortID(anchorCollection)
                                                            : fModel.fileSortID(anchorHeader));
            if (collectionsShown) {
                for (CFileSet* collection : collections)
                    position = fModel.moveCollection(collection, position) + 1;
                // The moves only changed numbers; this puts the list itself into their order.
                fModel.sortCollectionsByQueue();
            } else {
                for (CArticleHeader* header : headers)
                    position = fModel.moveFile(header, position) + 1;
                fModel.sortFilesByQueue();
            }
            // Set only after the final sort, so true means that the whole pass went through.
            moved = true;
        },
        "The rows could not be moved");
    return moved;
}

// ---- drag and drop ----

QMimeData* FilesPaneCommands::dragData(const kit::IndexSet& rows, int rowUnderMouse)
{
    // The data carries two row sets: the single row under the mouse under one type and all dragged
    // rows under the other. validateDrop and acceptDrop look only at the first type, so a drop
    // inside this table moves the row under the mouse. Without such a row, or with an empty set,
    // there is no drag.
    if (rowUnderMouse < 0 || rows.count() == 0)
        return nullptr;
    QMimeData* data = kit::DragTypes::newMimeData(QString::fromLatin1(kHeaderTableDragType), kit::IndexSet(rowUnderMouse));
    kit::DragTypes::writeIndexSet(*data, QString::fromLatin1(kThreadTableDragType), rows);
    return data;
}

Qt::DropAction FilesPaneCommands::validateDrop(const QMimeData& data, const QObject* source, const QPoint& point,
                                               int& dropRow)
{
    // A refused drop leaves -1 here. Only drags that began in this same table are accepted,
    // because their row numbers mean nothing in another one.
    dropRow = -1;
    HeaderTableView& table = fPane.tableView();
    if (source != &table || !kit::DragTypes::hasIndexSet(data, QString::fromLatin1(kHeaderTableDragType)))
        return Qt::IgnoreAction;
    const int row = table.rowAtPoint(point);
    // Below the last row the drop goes to the end, given as the row count. Elsewhere the larger of
    // the two rows is taken, so the drop never lands above the row under the pointer.
    dropRow = row < 0 ? table.numberOfRows() : std::max(row, table.dropRowForPoint(point));
    return Qt::MoveAction;
}

bool FilesPaneCommands::acceptDrop(const QMimeData& data, int row)
{
    const QString type = QString::fromLatin1(kHeaderTableDragType);
    // Data without our row set is answered with true and changes nothing.
    if (!data.hasFormat(kit::DragTypes::mimeType(type)))
        return true;
    HeaderTableView& table = fPane.tableView();
    const int rows = table.numberOfRows();
    const std::optional<kit::IndexSet> dragged = kit::DragTypes::readIndexSet(data, type, rows);
    CMessageSet* set = fPane.getMessageSet();
    // All rows cannot move before any of them.
    if (!dragged || dragged->count() == 0 || static_cast<int>(dragged->count()) >= rows || set == nullptr)
        return false;
    const bool collections = collectionsView();
    fPane.saveSelections();
    std::vector<CFileSet*> movingCollections;
    std::vector<CArticleHeader*> movingHeaders;
    // Rows become object pointers before anything moves, because the row numbers stop matching
    // once the order changes. A row without an object is left out. For a drop at row 3, the anchor
    // is row 2; if its ID is 3, the moved row gets 4 and the row that had 4 rises to 5.
    dragged->forEach([&](int index) {
        if (collections) {
            if (CFileSet* collection = fPane.collectionForRow(index))
                movingCollections.push_back(collection);
        } else if (CArticleHeader* header = fPane.headerForRow(index)) {
            movingHeaders.push_back(header);
        }
    });
    // Before the first row's place for a drop on top, else after the row
    // above the drop point.
    const bool moved = moveToAnchor(
        row <= 0 ? 0 : row - 1, [row](std::int32_t sortID) { return sortID + (row < 1 ? -1 : 1); },
        movingCollections, movingHeaders);
    if (!moved)
        return false;
    guarded(
        [&] {
            if (collections) {
                fModel.renumberFilesByCollection();
            } else {
                // A drop at the top before a first ID of 1 gives the moved file position 0.
                // Numbering the files again from 1 removes such values before they are written.
                fModel.renumberFiles();
            }
            fModel.commitSortIDs(set);
        },
        "The new queue order could not be written");
    // Kept apart from the block above, so the running downloads take the new order even when it
    // could not be written.
    guarded([&] { fModel.resetDownloads(set); }, "The downloads could not take the new order");
    fPane.reloadTable();
    fPane.restoreSelections();
    return true;
}

// ---- queue states ----

void FilesPaneCommands::afterQueueChange()
{
    // The collections view is reloaded as a whole once the model has recounted. The files view
    // relies on the single-row refreshes that changeQueue has already made.
    CMessageSet* set = fPane.getMessageSet();
    fModel.afterQueueChange(set);
    if (collectionsView() && fPane.tableView().numberOfRows() > 0)
        fPane.reloadTable();
}

// The loop shared by doMark, unMark and resetSelected. Each row's state is read just before its
// step, and the step's answer decides what follows: kSkipped leaves the row undrawn, kUnchanged
// redraws it, and kChanged redraws it and also asks for the recount. That recount runs once after
// the loop, however many rows changed. A step that throws ends the loop, and the recount with it.
template <class CollectionStep, class HeaderStep>
void FilesPaneCommands::changeQueue(CollectionStep onCollection, HeaderStep onHeader, const char* what)
{
    if (fPane.getMessageSet() == nullptr)
        return;
    bool changed = false;
    guarded(
        [&] {
            if (collectionsView()) {
                for (CFileSet* collection : fPane.selectedCollectionValues()) {
                    const RowChange change = onCollection(collection, fSource.collectionState(collection));
                    changed = changed || change == RowChange::kChanged;
                    if (change != RowChange::kSkipped)
                        fPane.refreshCollection(collection);
                }
            } else {
                for (CArticleHeader* header : fPane.selectedHeaderValues()) {
                    const RowChange change = onHeader(header, fSource.fileState(header));
                    changed = changed || change == RowChange::kChanged;
                    if (change != RowChange::kSkipped)
                        fPane.refreshHeader(header);
                }
            }
            if (changed)
                afterQueueChange();
        },
        what);
}

void FilesPaneCommands::doMark()
{
    // A complete collection is skipped. Otherwise the model queues its files, and an answer of
    // false means that nothing was queued, so this row alone causes no recount.
    changeQueue(
        [this](CFileSet* collection, const FileRowState& row) {
            if (row.status == kStatusComplete)
                return RowChange::kSkipped;
            return fModel.queueCollection(collection) ? RowChange::kChanged : RowChange::kUnchanged;
        },
        [this](CArticleHeader* header, const FileRowState& row) {
            // A file with content 3 or more is not queued again here; resetSelected is the command
            // that fetches such a file anew.
            if (row.content >= 3)
                return RowChange::kUnchanged;
            // States form two groups with a queued value each: 0 to 2 become 1, and 6 to 8 become
            // 7. States 3 to 5 and those above 8 are left as they are. unMark leads from 1 to 0
            // and from 7 to 6, so a file that was at 2 ends at 0 after being queued and unqueued.
            int state = row.state;
            if (state < 3)
                state = 1;
            else if (state >= 6 && state <= 8)
                state = 7;
            else
                return RowChange::kUnchanged;
            fModel.setFileState(header, state);
            fModel.resetCollectionProgressOf(header);
            return RowChange::kChanged;
        },
        "Queueing the files failed");
}

void FilesPaneCommands::unMark()
{
    // The answer is the number of files that left the queue, so a collection with none queued
    // counts as unchanged.
    changeQueue(
        [this](CFileSet* collection, const FileRowState& row) {
            if (row.status == kStatusComplete)
                return RowChange::kSkipped;
            return fModel.unqueueCollection(collection) > 0 ? RowChange::kChanged : RowChange::kUnchanged;
        },
        [this](CArticleHeader* header, const FileRowState& row) {
            // A file being downloaded keeps its state; a row's stop button is the way to halt it.
            if (row.status == kStatusDownloading)
                return RowChange::kSkipped;
            // Only the two queued states, 1 and 7, can be undone.
            if (row.state != 7 && row.state != 1)
                return RowChange::kUnchanged;
            fModel.setFileState(header, row.state == 7 ? 6 : 0);
            fModel.resetCollectionProgressOf(header);
            return RowChange::kChanged;
        },
        "Unqueueing the files failed");
}

void FilesPaneCommands::resetSelected()
{
    // Unlike queueing, this takes finished rows too, since it exists to download them again. A row
    // that is downloading at this moment is passed over in both views.
    changeQueue(
        [this](CFileSet* collection, const FileRowState& row) {
            if (row.status == kStatusDownloading)
                return RowChange::kSkipped;
            fModel.resetCollection(collection);
            return RowChange::kChanged;
        },
        [this](CArticleHeader* header, const FileRowState& row) {
            if (row.status == kStatusDownloading)
                return RowChange::kSkipped;
            fModel.resetFile(header);
            fModel.resetCollectionProgressOf(header);
            return RowChange::kChanged;
        },
        "Downloading the files again failed");
}

void FilesPaneCommands::rowActionClicked(int row)
{
    CMessageSet* set = fPane.getMessageSet();
    if (set == nullptr)
        return;
    try {
        // After the check below exactly one of the two pointers is set, and the rest of the method
        // uses that to tell the views apart.
        CFileSet* collection = collectionsView() ? fPane.collectionForRow(row) : nullptr;
        CArticleHeader* header = collectionsView() ? nullptr : fPane.headerForRow(row);
        if (collection == nullptr && header == nullptr)
            return;
        // The buttons may have changed since the row was drawn.
        const FileRowInfo info = collection != nullptr ? collectionRowInfo(fSource.collectionRowFacts(collection))
                                                       : fileRowInfo(fSource.fileRowFacts(header));
        // Stop is tested first, so it wins if a row offers both. A row that by now offers neither
        // returns early, without a redraw.
        if (info.hasStop) {
            if (collection != nullptr)
                fModel.stopCollection(collection);
            else
                fModel.stopFile(header);
        } else if (info.hasResume) {
            if (collection != nullptr)
                fModel.resumeCollection(collection);
            else
                fModel.resumeFile(header);
            fModel.resetDownloads(set);
        } else {
            return;
        }
        // The first call redraws this table's row, the second the state column in the set's other
        // views as well. One of the two object arguments is null, depending on the view.
        fPane.tableView().refreshRow(row);
        fModel.refreshStateColumn(set, header, collection);
    } catch (...) {
        // A row whose download went away meanwhile: nothing to do.
    }
}

void FilesPaneCommands::rowRevealClicked(int row)
{
    if (fPane.getMessageSet() == nullptr)
        return;
    // Works on the clicked row, whatever is selected, and stays silent when there is no file.
    // revealFile is the menu's counterpart: it takes the first selected row and reports a decoded
    // file that has gone.
    std::string path;
    bool found = false;
    try {
        if (collectionsView()) {
            if (CFileSet* collection = fPane.collectionForRow(row))
                found = fModel.collectionFile(collection, path);
        } else if (CArticleHeader* header = fPane.headerForRow(row)) {
            found = fModel.decodedFile(header, path);
        }
    } catch (...) {
        // A row whose file went away meanwhile has nothing to reveal.
        found = false;
    }
    if (found)
        Workspace::shared().reveal(QString::fromStdString(path));
}

void FilesPaneCommands::statusClickedForRow(int row)
{
    // The clicked row's state only decides the direction; doMark and unMark then act on the whole
    // selection. If a queued row is clicked while three rows are selected, every one of the three
    // that can be unqueued is.
    if (collectionsView()) {
        CFileSet* collection = fPane.collectionForRow(row);
        if (collection == nullptr)
            return;
        const FileRowState state = fSource.collectionState(collection);
        if (state.status == kStatusComplete)
            return;
        if (state.state == 1 || state.state == 7)
            unMark();
        else
            doMark();
        return;
    }
    CArticleHeader* header = fPane.headerForRow(row);
    if (header == nullptr)
        return;
    const FileRowState state = fSource.fileState(header);
    // Files with content, and files in states 3 to 5, ignore the click, as doMark would leave them
    // unchanged anyway.
    if (state.content >= 3 || state.state == 3 || state.state == 4 || state.state == 5)
        return;
    if (state.state == 1 || state.state == 7)
        unMark();
    else
        doMark();
}

void FilesPaneCommands::markSelections(int value)
{
    // The value says what to mark: 0 read, 1 unread, 2 queued, 3 not queued. In the collections
    // view the last two are the same as doMark and unMark. The files view handles all four in its
    // own loop below.
    CMessageSet* set = fPane.getMessageSet();
    if (set == nullptr)
        return;
    if (collectionsView()) {
        if (value == 2) {
            doMark();
            return;
        }
        if (value == 3) {
            unMark();
            return;
        }
        guarded([&] {
            for (CFileSet* collection : fPane.selectedCollectionValues()) {
                fModel.markCollectionRead(collection, value == 0);
                fPane.refreshCollection(collection);
            }
        });
        return;
    }
    bool changed = false;
    guarded(
        [&] {
            for (CArticleHeader* header : fPane.selectedHeaderValues()) {
                const FileRowState row = fSource.fileState(header);
                int state = row.state;
                // Set when the step concerns the queue, so that plain read and unread marks leave
                // the collection's progress alone.
                bool progress = false;
                // Each value touches only the states it fits: reading turns 0 or 6 into 2 but
                // leaves a queued 1 as it is, and unreading turns 2 to 4 into 0. A row that fits
                // no branch keeps its state.
                if (value == 0 && (state == 0 || state == 6)) {
                    state = 2;
                } else if (value == 1 && state >= 2 && state <= 4) {
                    state = 0;
                } else if (value == 2 && state < 3) {
                    state = 1;
                    progress = true;
                } else if (value == 3 && row.status != kStatusDownloading && (state == 7 || state == 1)) {
                    state = state == 7 ? 6 : 0;
                    progress = true;
                }
                // Queueing a file already at 1 leaves the number the same, yet it is set again and
                // its collection's progress restarts; this is what the second half of the test
                // lets through.
                if (state != row.state || (value == 2 && progress)) {
                    fModel.setFileState(header, state);
                    if (progress)
                        fModel.resetCollectionProgressOf(header);
                    changed = true;
                }
                fPane.refreshHeader(header);
            }
            // Written once after the loop, and only if some file was changed.
            if (changed)
                fModel.commitNow(set);
        },
        "Marking the files failed");
}

void FilesPaneCommands::flagSelections(int label)
{
    if (fPane.getMessageSet() == nullptr)
        return;
    guarded([&] {
        if (collectionsView()) {
            for (CFileSet* collection : fPane.selectedCollectionValues())
                fModel.setCollectionLabel(collection, label);
        } else {
            for (CArticleHeader* header : fPane.selectedHeaderValues())
                fModel.setFileLabel(header, label);
        }
    });
}

// ---- deletion ----

void FilesPaneCommands::deleteSelections()
{
    // Only decides whether to ask first; deleteSelectionsNC does the deleting, either at once or
    // from the sheet's answer.
    CMessageSet* set = fPane.getMessageSet();
    HeaderTableView& table = fPane.tableView();
    if (set == nullptr || !table.hasSelection())
        return;
    bool downloading = false;
    guarded([&] {
        // With no connection working the rows are not examined, and downloading stays false.
        if (fModel.activeConnections(set) <= 0)
            return;
        if (collectionsView()) {
            for (CFileSet* collection : fPane.selectedCollectionValues())
                if (fSource.collectionState(collection).status == kStatusDownloading) {
                    downloading = true;
                    break;
                }
        } else {
            for (CArticleHeader* header : fPane.selectedHeaderValues())
                if (fSource.fileState(header).status == kStatusDownloading) {
                    downloading = true;
                    break;
                }
        }
    });
    const int rows = table.numberOfRows();
    // A table with a single row does not count as being cleared, so deleting that row brings no
    // question unless it is downloading.
    const bool allRows = static_cast<int>(table.numberOfSelectedRows()) == rows && rows > 1;
    if (!downloading && !allRows) {
        deleteSelectionsNC();
        return;
    }
    // Three cases remain: everything selected with a download running, a part selected with a
    // download running, and everything selected with none.
    const int alert = downloading ? (allRows ? kAlertNZBClearWithDownloads : kAlertStopAndDeleteNZB)
                                  : kAlertNZBClearWarning;
    // The selection is read again when the sheet is answered, so what gets deleted is what is
    // selected then.
    confirmThen(DeleteAlert(alert), [this] { deleteSelectionsNC(); });
}

void FilesPaneCommands::deleteSelectionsNC()
{
    CMessageSet* set = fPane.getMessageSet();
    if (set == nullptr)
        return;
    HeaderTableView& table = fPane.tableView();
    // Read before deselectAll, because it marks the place where the selection will settle
    // afterwards.
    const int first = table.firstSelectedRow();
    const bool collections = collectionsView();
    // Taken as lists of pointers up front, since the table's selection is cleared before the first
    // deletion. Only the list for the current view is filled.
    const std::vector<CFileSet*> chosenCollections = collections ? fPane.selectedCollectionValues()
                                                                 : std::vector<CFileSet*>();
    const std::vector<CArticleHeader*> chosenHeaders = collections ? std::vector<CArticleHeader*>()
                                                                   : fPane.selectedHeaderValues();
    if (chosenCollections.empty() && chosenHeaders.empty())
        return;
    guarded(
        [&] {
            // The table lets go of its selection before the objects behind it are deleted.
            table.deselectAll();
            for (CFileSet* collection : chosenCollections)
                fModel.deleteCollection(collection);
            for (CArticleHeader* header : chosenHeaders)
                fModel.deleteFile(header);
        },
        "Deleting the files failed");
    // Outside the guarded block, so rows deleted before a failure leave the table too.
    fPane.reloadTable();
    fPane.dataDeletedFromThreadImmediate();
    // As when a removal animation ends: on the next turn the row at the
    // first removed place (or the new last row) is selected and the set
    // recounts.
    QPointer<HeaderViewController> pane(&fPane);
    // The call is posted to the pane, and Qt drops it if the pane is destroyed first. The
    // comparison of sets keeps the new selection and the recount from landing on another set that
    // was opened in between.
    QMetaObject::invokeMethod(
        &fPane,
        [this, pane, set, first] {
            if (!pane || pane->getMessageSet() != set)
                return;
            HeaderTableView& shown = pane->tableView();
            const int rows = shown.numberOfRows();
            if (rows > 0) {
                // If rows 3 and 4 of five were removed, first is 3 and three rows remain, so
                // min(3, 2) picks row 2, the new last one. Had only row 1 gone, row 1 would be
                // selected again, now holding the next item.
                const int row = std::min(first, rows - 1);
                shown.selectRowIndexes(kit::IndexSet(row), false);
                shown.scrollRowToVisible(row);
            }
            guarded([&] { fModel.afterDelete(set); }, "Recounting the set failed");
        },
        Qt::QueuedConnection);
}

// ---- assembly ----

void FilesPaneCommands::assemble(bool ask)
{
    // Works in two rounds: with ask it shows the sheet and returns, and the first button calls it
    // again without ask. The conditions here are therefore checked a second time, after the
    // answer.
    CMessageSet* set = fPane.getMessageSet();
    if (set == nullptr || collectionsView() || !fPane.hasSelection())
        return;
    if (ask) {
        const kit::AlertRequest request = AssemblePartsAlert();
        QPointer<HeaderViewController> pane(&fPane);
        kit::Services::alerts().beginSheet(fPane.window(), request, [this, pane](const kit::AlertAnswer& answer) {
            if (pane && answer.button == kit::kAlertFirstButtonReturn)
                assemble(false);
        });
        return;
    }
    bool assembled = false;
    // Kept instead of thrown on, so that the failing row is redrawn and the files assembled before
    // it are recorded before the error is reported.
    std::exception_ptr failure;
    for (CArticleHeader* header : fPane.selectedHeaderValues()) {
        // Only content 1 is assembled; other selected files are passed over without a message.
        if (fSource.fileState(header).content != 1)
            continue;
        try {
            if (fModel.assembleParts(header))
                assembled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        fPane.refreshHeader(header);
        // The first failure ends the pass, and the files after it stay as they were.
        if (failure)
            break;
    }
    // What was assembled stays assembled: write and count it first.
    if (assembled)
        guarded([&] { fModel.afterAssemble(set); }, "The assembled files could not be recorded");
    if (failure)
        ReportGuardedFailure(failure, "Assembling a file failed");
}

// ---- files ----

void FilesPaneCommands::openFile()
{
    // Opens one file, the first selected, and only in the files view.
    if (fPane.getMessageSet() == nullptr || !fPane.inFilesView())
        return;
    CArticleHeader* header = fPane.firstSelectedHeader();
    if (header == nullptr)
        return;
    std::string path;
    // False alone does not say why there is no file. Content 4 or more means that one was decoded,
    // so the user is told it is gone; with less there was nothing to open and the command ends
    // quietly.
    if (!fModel.decodedFile(header, path)) {
        // A decoded file that is no longer where it was put says so.
        if (fSource.fileState(header).content > kDecodedContentAbove)
            AlertDownloadedFileGone(fPane.window());
        return;
    }
    OpenDownloadedFile(fPane.window(), path);
}

void FilesPaneCommands::revealFile()
{
    if (fPane.getMessageSet() == nullptr)
        return;
    std::string path;
    bool found = false;
    // Set only for a file row, so a collection without a decoded file ends without a message.
    bool gone = false;
    guarded([&] {
        if (collectionsView()) {
            if (CFileSet* collection = fPane.firstSelectedCollection())
                found = fModel.collectionFile(collection, path);
        } else if (CArticleHeader* header = fPane.firstSelectedHeader()) {
            found = fModel.decodedFile(header, path);
            gone = !found && fSource.fileState(header).content > kDecodedContentAbove;
        }
    });
    if (found)
        Workspace::shared().reveal(QString::fromStdString(path));
    else if (gone)
        AlertDownloadedFileGone(fPane.window());
}

// ---- post-processing ----

template <class Pick>
std::vector<CArticleHeader*> FilesPaneCommands::rowHeaders(Pick pick)
{
    // Gathers the headers a processing step works on. In the collections view pick names one
    // header for each selected collection, and a collection for which it finds none is left out.
    // In the files view pick is not used: the first selected header stands as it is, and further
    // selected files are ignored.
    std::vector<CArticleHeader*> headers;
    if (collectionsView()) {
        for (CFileSet* collection : fPane.selectedCollectionValues())
            if (CArticleHeader* header = pick(collection))
                headers.push_back(header);
    } else if (CArticleHeader* header = fPane.firstSelectedHeader()) {
        headers.push_back(header);
    }
    return headers;
}

void FilesPaneCommands::doPostProcessing()
{
    if (fPane.getMessageSet() == nullptr)
        return;
    guarded(
        [&] {
            // The chain belongs to a collection, so in the files view a file stands for the
            // collection it is in, and a file without one does nothing.
            if (collectionsView()) {
                for (CFileSet* collection : fPane.selectedCollectionValues())
                    fModel.postProcess(collection);
            } else if (CArticleHeader* header = fPane.firstSelectedHeader()) {
                if (CFileSet* collection = fModel.collectionOf(header))
                    fModel.postProcess(collection);
            }
        },
        "Post-processing failed to start");
}

void FilesPaneCommands::par2Check()
{
    if (fPane.getMessageSet() == nullptr)
        return;
    guarded(
        [&] {
            // For collections the model looks up the PAR2 index; a selected file is handed over
            // directly.
            for (CArticleHeader* header : rowHeaders([this](CFileSet* c) { return fModel.par2IndexOf(c); }))
                fModel.par2Check(header);
        },
        "The PAR2 check failed to start");
}

void FilesPaneCommands::doProcess(int kind)
{
    // The kinds are 1 extract, 2 unzip, 3 join with a check for missing parts, 4 join without that
    // check, and 5 extract with a password the user types. Other numbers are ignored.
    if (fPane.getMessageSet() == nullptr || !fPane.hasSelection())
        return;
    if (kind == 5) {
        // The password arrives later with the sheet's answer, so extraction continues in
        // extractWithPassword, and this call ends here.
        const kit::AlertRequest request = ArchivePasswordAlert();
        QPointer<HeaderViewController> pane(&fPane);
        kit::Services::alerts().beginSheet(fPane.window(), request, [this, pane](const kit::AlertAnswer& answer) {
            if (pane && answer.button == kit::kAlertFirstButtonReturn)
                extractWithPassword(ArchivePasswordFromField(QString::fromStdString(answer.accessoryValue)));
        });
        return;
    }
    if (kind < 1 || kind > 4)
        return;
    guarded(
        [&] {
            const bool join = kind == 3 || kind == 4;
            if (collectionsView()) {
                for (CFileSet* collection : fPane.selectedCollectionValues()) {
                    if (join) {
                        // A join acts on the first collection only.
                        fModel.joinCollection(collection, kind == 3);
                        return;
                    }
                    // Here each selected collection gets its step; one without a first volume is
                    // passed over when extracting.
                    if (kind == 2)
                        fModel.unzipCollection(collection);
                    else if (CArticleHeader* volume = fModel.firstVolumeOf(collection))
                        fModel.extractArchive(volume, {});
                }
                // Leaves only the guarded block, so that the files view's part below is not run as
                // well.
                return;
            }
            CArticleHeader* header = fPane.firstSelectedHeader();
            if (header == nullptr)
                return;
            // Joining needs the other split files, so it goes to the file's whole collection,
            // while unzipping and extracting work from the selected file alone.
            if (join) {
                if (CFileSet* collection = fModel.collectionOf(header))
                    fModel.joinCollection(collection, kind == 3);
            } else if (kind == 2) {
                fModel.unzipFile(header);
            } else {
                fModel.extractArchive(header, {});
            }
        },
        "The post-processing step failed to start");
}

void FilesPaneCommands::extractWithPassword(const std::string& password)
{
    // Runs after a sheet, when the pane may have been left without a set, so this is tested again.
    // The same password goes to every archive the selection gives.
    if (fPane.getMessageSet() == nullptr)
        return;
    guarded(
        [&] {
            for (CArticleHeader* header : rowHeaders([this](CFileSet* c) { return fModel.firstVolumeOf(c); }))
                fModel.extractArchive(header, password);
        },
        "The archive could not be extracted");
}

// ---- the application's menus ----

namespace {

// Selectors are compared as plain strings and must match the menus' spelling exactly. A new one
// has to be added to respondsTo and also needs a branch of its own in perform.
constexpr const char* kSortBySelector = "sortBy:saveSelections:";
constexpr const char* kMoveRowSelector = "moveRow:";
constexpr const char* kSaveSelector = "saveDocument:";
constexpr const char* kGroupSelector = "groupSelections";

// The group lists' changes, as the application relays them to the pane,
// and as the pane's newsgroup view answers them.
struct GroupListChange {
    const char* relayed;
    const char* view;
};
constexpr GroupListChange kGroupListChanges[] = {
    {"allGroupsWillClear:", "accountGoingAway:"},
    {"allGroupsCleared:", "allGroupsClearedForAccount:"},
    {"newGroupsCleared:", "newGroupsClearedForList:"},
};

}  // namespace

kit::Responder* FilesPaneCommands::shownListResponder() const
{
    // Names the responder that goes before this object: the article list's in text mode, the
    // gallery's while the gallery is shown. Null means that the plain table is showing or the pane
    // is gone, so callers test for it.
    if (!fAlive)
        return nullptr;
    if (fPane.inTextMode())
        return fTextModeCommands;
    if (fPane.displayingImageGalleryView() && fPane.gallery() != nullptr)
        return fPane.gallery()->responder();
    return nullptr;
}

bool FilesPaneCommands::respondsTo(const std::string& selector) const
{
    // The shown list is asked first, in the same order in which perform hands out the work.
    if (kit::Responder* shown = shownListResponder(); shown != nullptr && shown->respondsTo(selector))
        return true;
    for (const GroupListChange& change : kGroupListChanges)
        if (selector == change.relayed)
            return true;
    return selector == kSortBySelector || selector == kMoveRowSelector || selector == kSaveSelector ||
           selector == kGroupSelector;
}

bool FilesPaneCommands::perform(const std::string& selector, const kit::Sender& sender)
{
    // The group lists' changes go to the newsgroup view the pane hosts.
    for (const GroupListChange& change : kGroupListChanges) {
        if (selector != change.relayed)
            continue;
        // The change counts as handled even when there is no pane or no newsgroup view to pass it
        // to, hence the true below in every case.
        FilesPaneGroups* groups = fAlive ? fPane.groups() : nullptr;
        if (kit::Responder* events = groups != nullptr ? groups->listEvents() : nullptr)
            events->perform(change.view, sender);
        return true;
    }
    // The article list (text mode) and the gallery answer their own items.
    if (kit::Responder* shown = shownListResponder(); shown != nullptr && shown->respondsTo(selector))
        return shown->perform(selector, sender);
    // Past this point the selector is one of our own four, as the relayed changes and the shown
    // list's items have already returned.
    if (!respondsTo(selector))
        return false;
    // The article list has its own columns and commands in text mode.
    if (!fAlive || fPane.inTextMode())
        return true;
    // A menu item carries its arguments in its tag and state: the tag is the column for a sort, or
    // non-zero to move to the top, and a non-zero state keeps the selection. The last branch takes
    // whatever is left, so a selector added to respondsTo alone would end up grouping.
    if (selector == kSortBySelector)
        sortBy(sender.tag(), sender.state() != 0);
    else if (selector == kMoveRowSelector)
        moveRow(sender.tag() != 0);
    else if (selector == kSaveSelector)
        saveCachedSelections();
    else
        groupSelections();
    return true;
}

bool FilesPaneCommands::validateMenuItem(const std::string& selector, const kit::Sender& item)
{
    if (kit::Responder* shown = shownListResponder(); shown != nullptr && shown->respondsTo(selector))
        return shown->validateMenuItem(selector, item);
    // Saving is the only one of our commands that can be greyed out; the others stay enabled and
    // check their conditions when they run.
    if (selector == kSaveSelector)
        return fAlive && !fPane.inTextMode() && hasCachedSelections();
    return true;
}

std::vector<CArticleHeader*> FilesPaneCommands::selectedHeadersForArchive(const std::vector<CArticleHeader*>* items)
{
    // A null pointer means the pane's selection. An empty list is still a list, and is returned
    // empty.
    if (items != nullptr)
        return *items;
    return fPane.selectedHeadersForArchive();
}

// ---- cached files ----

namespace {

// The files pane's selected collections as cached items.
class CachedCollectionItems final : public CachedItems {
public:
    // The selection is copied once, so an item number means the same collection through all the
    // calls below even if the table's selection changes meanwhile. The numbers run from 0 to
    // count() - 1 and are not checked.
    CachedCollectionItems(FileTaskModel& model, HeaderViewController& pane)
        : fModel(model), fPane(pane), fCollections(pane.selectedCollectionValues())
    {
    }
    std::size_t count() override { return fCollections.size(); }
    int cacheStatus(std::size_t item) override { return fModel.collectionCacheStatus(fCollections[item]); }
    void verify(std::size_t item, int& present, int& missing) override
    {
        fModel.verifyCachedCollection(fCollections[item], present, missing);
    }
    // A collection counts once verified, whether or not it had files here.
    CachedSave save(std::size_t item, int present) override
    {
        if (present > 0 && !fModel.saveCachedCollection(fCollections[item]))
            return CachedSave::kFailed;
        return CachedSave::kSaved;
    }
    std::vector<CArticleHeader*> prepareMissing(std::size_t item) override
    {
        return fModel.prepareMissingCachedCollection(fCollections[item]);
    }
    void redraw(std::size_t item) override { fPane.refreshCollection(fCollections[item]); }

private:
    FileTaskModel& fModel;
    HeaderViewController& fPane;
    std::vector<CFileSet*> fCollections;
};

}  // namespace

std::unique_ptr<CachedItems> FilesPaneCommands::cachedItems()
{
    // Gives both views one interface, so that testing, saving and downloading need no branches of
    // their own. Each call takes a fresh copy of the selection.
    if (collectionsView())
        return std::make_unique<CachedCollectionItems>(fModel, fPane);
    return std::make_unique<CachedHeaderItems>(fModel, fPane.selectedHeaderValues(),
                                               [this](CArticleHeader* header) { fPane.refreshHeader(header); });
}

bool FilesPaneCommands::hasCachedSelections()
{
    // Tested first, so that validating the menu without a selection builds no item list.
    if (!fPane.hasSelection())
        return false;
    return AnyCachedItem(fModel, fPane.getMessageSet(), *cachedItems());
}

void FilesPaneCommands::saveCachedSelections()
{
    CMessageSet* set = fPane.getMessageSet();
    if (set == nullptr || !fPane.hasSelection())
        return;
    // The items given here are a temporary that ends with this statement. The download step,
    // passed as a callback, therefore gathers its own from the selection at the time it runs.
    SaveCachedItems(fModel, set, *cachedItems(), fPane.window(), &fPane, [this] { downloadMissingCachedSelections(); });
}

void FilesPaneCommands::downloadMissingCachedSelections()
{
    CMessageSet* set = fPane.getMessageSet();
    if (set == nullptr || !fPane.hasSelection())
        return;
    DownloadMissingCachedItems(fModel, set, *cachedItems());
}

// ---- Group as Collection ----

void FilesPaneCommands::groupSelections()
{
    // Both lists are needed, because grouping moves files from one collection into another.
    CMessageSet* set = fPane.getMessageSet();
    if (set == nullptr || !fSource.hasFilesList() || !fSource.hasCollectionList() || !fPane.hasSelection())
        return;
    const bool collections = collectionsView();
    bool moved = false;
    CFileSet* target = nullptr;
    guarded(
        [&] {
            if (collections) {
                const std::vector<CFileSet*> selected = fPane.selectedCollectionValues();
                // A single collection has nothing to merge with; moved stays false and the method
                // ends without writing.
                if (selected.size() < 2)
                    return;
                // The first selected collection takes in the others, so it is the one to select
                // afterwards.
                target = selected.front();
                moved = fModel.groupCollections(selected);
            } else {
                // In the files view a new collection is made, and a null answer means that no file
                // moved.
                target = fModel.groupFiles(fPane.selectedHeaderValues());
                moved = target != nullptr;
            }
        },
        "Grouping the files into one collection failed");
    if (!moved)
        return;
    // What merged stays merged: it is written whatever failed before.
    guarded([&] { fModel.afterGroup(set, collections); }, "The grouped collection could not be written");
    fPane.reloadTable();
    if (collections) {
        // Looked up only after the reload, since merged collections may have left the table and
        // shifted the rows. A negative row means the collection is not shown, and the selection is
        // then left alone.
        const int row = fPane.rowIndexForCollection(target);
        if (row >= 0) {
            fPane.tableView().selectRowIndexes(kit::IndexSet(row), false);
            fPane.tableView().scrollRowToVisible(row);
        }
    }
}

}  // namespace varn::ui
