/*
 * Lets the set outline start drags of its rows and take drops of sets, groups, articles and NZB
 * files. Events on the table's viewport reach eventFilter; while a drag moves, validateDrop sorts
 * the data with kindOf, gets a place from proposedDrop and has validateSetDrop judge it, and the
 * result is drawn as an indicator. The drop validates again, then acceptDrop hands sets to the
 * world and the rest to the host. A place is a parent and a child index, where a null parent is
 * the top level and index -1 means onto the item itself.
 */
#include "ui/setpane/SetPaneDrops.h"

#include "foundation/URLUtilities.h"
#include "ui/kit/DragTypes.h"
#include "ui/setpane/SetDeletion.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <filesystem>
#include <limits>
#include <system_error>

namespace varn::ui::setpane {

namespace {

QString setDropType(const char* name) { return QString::fromLatin1(name); }

}  // namespace

SetPaneDrops::SetPaneDrops(SetViewController& pane, SetCommandWorld& world, SetCommandHost& host)
    : fPane(pane), fWorld(world), fHost(host)
{
    if (SetTableView* table = fPane.tableView()) {
        table->setAcceptDrops(true);
        table->viewport()->setAcceptDrops(true);
        table->viewport()->installEventFilter(this);
        fViewport = table->viewport();
        // A drag carries the row it started on; in-place editing ends.
        table->setDragDataProvider([this](const kit::IndexSet& rows) -> QMimeData* {
            SetTableView* outline = fPane.tableView();
            if (rows.count() == 0 || outline == nullptr)
                return nullptr;
            // The clicked row wins over the rows passed in: with rows 2 and 3 given and row 5
            // clicked, row 5 is dragged. Without a clicked row the first given row goes.
            const int row = outline->clickedRow() >= 0 ? outline->clickedRow() : static_cast<int>(rows.firstIndex());
            outline->setEditRow(-1);
            return mimeDataForRow(row);
        });
    }
}

SetPaneDrops::~SetPaneDrops()
{
    if (fViewport != nullptr) {
        fViewport->removeEventFilter(this);
        if (SetTableView* table = fPane.tableView()) {
            // The provider captures this, so the table must let go of it before the object is
            // gone.
            table->setDragDataProvider(nullptr);
            table->setDropIndicator(std::nullopt);
        }
    }
}

std::vector<SetRef> SetPaneDrops::rows() const
{
    std::vector<SetRef> rows;
    SetTableView* table = fPane.tableView();
    if (table == nullptr)
        return rows;
    const int count = table->numberOfRows();
    rows.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row)
        rows.push_back(table->itemAtRow(row));
    return rows;
}

SetDragKind SetPaneDrops::kindOf(const QMimeData& data) const
{
    // The first match decides, so data that carries several types counts as the earliest kind
    // tested. Files need both pasteboard tests at the end; the single paths are examined only at
    // the drop, in droppedNZBFiles.
    if (kit::DragTypes::hasIndexSet(data, setDropType(kSetTableDragType)))
        return SetDragKind::kSets;
    if (kit::DragTypes::hasIndexSet(data, setDropType(kGroupTableDragType)))
        return SetDragKind::kGroups;
    if (kit::DragTypes::hasIndexSet(data, setDropType(kThreadTableDragType)))
        return SetDragKind::kArticles;
    if (kit::canReadURLFromPasteboard(data) && kit::canReadNZBFromPasteboard(data))
        return SetDragKind::kNZBFiles;
    return SetDragKind::kOther;
}

SetDrop SetPaneDrops::proposedDrop(const QPoint& point) const
{
    SetTableView* table = fPane.tableView();
    const SetPaneSource& source = fPane.source();
    if (table == nullptr)
        return {nullptr, source.rootCount()};
    // rowAtPoint is given content coordinates, hence the added scroll offset. rowViewportPosition
    // below answers in viewport coordinates and is compared with the plain point.
    const int row = table->rowAtPoint(point + table->visibleRect().topLeft());
    // Empty space outside the rows means the end of the top level.
    if (row < 0)
        return {nullptr, source.rootCount()};
    const SetRef set = table->itemAtRow(row);
    const int top = table->rowViewportPosition(row);
    const int height = std::max(table->rowHeight(row), 1);
    const int offset = point.y() - top;
    const std::int16_t type = set != nullptr ? source.typeOf(set) : 0;
    // The middle third of a folder or archive row means onto it. With a height of 30, offsets 10
    // to 19 give the set itself, 0 to 9 the place before it and 20 to 29 the place after it or,
    // for an open folder, its first place. Other rows are split in half at 15.
    if ((type == kSetTypeFolder || type == kSetTypeArchive) && offset >= height / 3 && offset < height * 2 / 3)
        return {set, -1};
    const SetRef parent = set != nullptr ? source.parentOf(set) : nullptr;
    const int count = parent != nullptr ? source.childCount(parent) : source.rootCount();
    // The index counts siblings, not table rows: the third child of a folder has index 2 whatever
    // row it is shown on.
    int index = 0;
    while (index < count && (parent != nullptr ? source.child(parent, index) : source.root(index)) != set)
        ++index;
    if (offset < height / 2)
        return {parent, index};
    // Below an expanded folder: its first place.
    if (type == kSetTypeFolder && table->isItemExpanded(set))
        return {set, 0};
    return {parent, index + 1};
}

SetRef SetPaneDrops::draggedSet(const QMimeData& data, const QObject* source) const
{
    SetTableView* table = fPane.tableView();
    // The data holds only row numbers, which mean nothing in another table, so the drag must have
    // started in this one.
    if (table == nullptr || (source != table && source != table->viewport()))
        return nullptr;
    const int count = table->numberOfRows();
    const auto indexes = kit::DragTypes::readIndexSet(data, setDropType(kSetTableDragType), count);
    // A drag of no rows or of all rows is refused: with 4 rows, 1 to 3 indexes pass and 4 do not.
    // A list with a single row therefore cannot be dragged within itself. Of several indexes only
    // the first is used.
    if (!indexes || indexes->count() == 0 || static_cast<int>(indexes->count()) >= count)
        return nullptr;
    return table->itemAtRow(static_cast<int>(indexes->firstIndex()));
}

std::optional<SetDrop> SetPaneDrops::validateDrop(const QMimeData& data, const QPoint& point,
                                                  const QObject* source) const
{
    SetTableView* table = fPane.tableView();
    if (table == nullptr)
        return std::nullopt;
    const SetDragKind kind = kindOf(data);
    const SetRef dragged = kind == SetDragKind::kSets ? draggedSet(data, source) : nullptr;
    if (kind == SetDragKind::kSets && dragged == nullptr)
        return std::nullopt;
    const int mouseRow = table->rowAtPoint(point + table->visibleRect().topLeft());
    return validateSetDrop(kind, fPane.source(), rows(), proposedDrop(point), mouseRow, dragged);
}

bool SetPaneDrops::acceptSetDrop(SetRef dragged, SetDrop target)
{
    // Comes before placeForDrop, so that the new place is worked out from the IDs as they are
    // after the fix.
    fWorld.fixSortIDs();
    fPane.saveSelections();
    const int rowCount = fPane.tableView()->numberOfRows();
    auto place = placeForDrop(fPane.source(), fWorld, rowCount, target);
    if (!place)
        return false;
    // Dropped right after itself: it stays.
    if (place->neighbour == dragged)
        return true;
    // A folder moves with everything in it and needs an ID for itself and one for each descendant:
    // 4 descendants give a span of 5. Any other set needs one.
    const std::int32_t span = fPane.source().typeOf(dragged) == kSetTypeFolder ? fWorld.descendantCount(dragged) + 1 : 1;
    // When the moved sets would run past the last allowed ID, the IDs are reset first. The place
    // found before is then out of date and must be worked out again from the same target.
    if (place->place.sortID + span > kLastSetSortID) {
        fWorld.resetSortIDs();
        place = placeForDrop(fPane.source(), fWorld, rowCount, target);
        if (!place)
            return false;
    }
    fWorld.moveSet(dragged, place->place.sortID, place->place.parentID);
    // The move shifts rows, so the table is reloaded before the saved selections are put back.
    fPane.tableView()->reload();
    fPane.restoreSelections();
    fWorld.post(SetDeletion::kArchivesChanged);
    fWorld.post(SetDeletion::kFoldersChanged);
    return true;
}

bool SetPaneDrops::acceptDrop(const QMimeData& data, const QPoint& point, const QObject* source)
{
    SetTableView* table = fPane.tableView();
    // Validated afresh, because eventFilter has already cleared fDropTarget and the rows may have
    // changed since the last drag move.
    const std::optional<SetDrop> target = validateDrop(data, point, source);
    if (table == nullptr || !target)
        return false;
    const SetDragKind kind = kindOf(data);
    if (kind == SetDragKind::kSets)
        return acceptSetDrop(draggedSet(data, source), *target);
    // Articles go into an existing set and need no sort ID, so they are handled before a place is
    // worked out.
    if (kind == SetDragKind::kArticles) {
        const int count = fHost.dragSourceRowCount(source);
        const auto indexes = kit::DragTypes::readIndexSet(data, setDropType(kThreadTableDragType), count);
        if (!indexes || indexes->count() == 0 || target->item == nullptr)
            return false;
        fHost.archiveToSet(target->item, *indexes, const_cast<QObject*>(source));
        return true;
    }
    const auto place = placeForDrop(fPane.source(), fWorld, table->numberOfRows(), *target);
    if (!place)
        return false;
    if (kind == SetDragKind::kGroups) {
        // The indexes are rows of the table the drag came from, so its row count is passed and not
        // the outline's.
        const int count = fHost.dragSourceRowCount(source);
        const auto indexes = kit::DragTypes::readIndexSet(data, setDropType(kGroupTableDragType), count);
        if (!indexes || indexes->count() == 0)
            return false;
        const SetRef made =
            fHost.subscribeGroups(*indexes, const_cast<QObject*>(source), place->place.sortID, place->place.parentID);
        if (made == nullptr)
            return false;
        // The new set is opened for editing at the same place it was made for.
        fHost.editMessageSet(made, place->place.sortID, place->place.parentID, true);
        return true;
    }
    // NZB files, in order at consecutive sort IDs.
    std::int32_t sortID = place->place.sortID;
    // The ID moves on only after a file was opened. Starting at 40 with the second of three files
    // failing, the first gets 40 and the third 41. A start of 0 or less is passed unchanged for
    // every file.
    for (const std::string& path : droppedNZBFiles(data))
        if (fHost.openNZBFile(path, sortID, place->place.parentID) && sortID > 0)
            ++sortID;
    return true;
}

std::vector<std::string> SetPaneDrops::droppedNZBFiles(const QMimeData& data)
{
    std::vector<std::string> files;
    for (const URL& url : kit::readURLsFromPasteboard(data)) {
        if (!url.IsFileURL())
            continue;
        const std::string path = url.Path();
        std::error_code error;
        // A directory, a FIFO or a device is no NZB file; nothing is opened
        // to find out.
        const auto status = std::filesystem::status(path, error);
        // The error_code overloads report a vanished or unreadable path without throwing, so a bad
        // path is skipped and the others still go through. status follows symbolic links, so a
        // link to a regular file passes.
        if (error || !std::filesystem::is_regular_file(status))
            continue;
        const auto size = std::filesystem::file_size(path, error);
        if (error || size == 0)
            continue;
        try {
            if (isNZBFileURL(url))
                files.push_back(path);
        } catch (const std::exception&) {
            // Not a file URL after all: skipped.
        }
    }
    return files;
}

std::optional<SetDropIndicator> SetPaneDrops::indicatorFor(const SetDrop& drop) const
{
    SetTableView* table = fPane.tableView();
    if (table == nullptr)
        return std::nullopt;
    const SetPaneSource& source = fPane.source();
    const int rows = table->numberOfRows();
    if (drop.childIndex < 0) {
        // A drop onto an item marks the item's own row; an item that has no row gets no indicator.
        const int row = drop.item != nullptr ? table->rowForItem(drop.item) : -1;
        if (row < 0)
            return std::nullopt;
        return SetDropIndicator{row, true, table->levelForRow(row)};
    }
    if (drop.item == nullptr) {
        // Child index and table row differ once a folder is open. With a first folder showing 3
        // children, top-level index 1 is row 4. An index past the last top-level set puts the line
        // below all rows.
        const int row = drop.childIndex < source.rootCount() ? table->rowForItem(source.root(drop.childIndex)) : -1;
        return SetDropIndicator{row >= 0 ? row : rows, false, 0};
    }
    const int folderRow = table->rowForItem(drop.item);
    if (folderRow < 0)
        return std::nullopt;
    const int level = table->levelForRow(folderRow) + 1;
    // The line goes above the child now at that index. If there is none, or it has no row, the
    // scan below finds the place.
    if (drop.childIndex < source.childCount(drop.item))
        if (const int row = table->rowForItem(source.child(drop.item, drop.childIndex)); row >= 0)
            return SetDropIndicator{row, false, level};
    // After the folder's last shown descendant.
    int row = folderRow + 1;
    // Deeper rows are skipped along with the direct children. For a folder at row 2 on level 0,
    // with rows 3 to 5 on levels 1, 1 and 2 and row 6 back on level 0, the scan stops at 6.
    while (row < rows && table->levelForRow(row) >= level)
        ++row;
    return SetDropIndicator{row, false, level};
}

void SetPaneDrops::showDropTarget(std::optional<SetDrop> target)
{
    // Kept so that eventFilter can tell whether the last position was acceptable.
    fDropTarget = target;
    if (SetTableView* table = fPane.tableView())
        table->setDropIndicator(target ? indicatorFor(*target) : std::nullopt);
}

QMimeData* SetPaneDrops::mimeDataForRow(int row) const
{
    if (fPane.messageSetForRow(row) == nullptr)
        return nullptr;
    return kit::DragTypes::newMimeData(setDropType(kSetTableDragType), kit::IndexSet(row));
}

bool SetPaneDrops::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // A refused drop shows no indicator.
        showDropTarget(validateDrop(*drag->mimeData(), drag->position().toPoint(), drag->source()));
        if (fDropTarget) {
            drag->setDropAction(Qt::MoveAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // Returning true keeps the event from the viewport, whose own drag handling could
        // otherwise overrule this answer.
        return true;
    }
    case QEvent::DragLeave:
        showDropTarget(std::nullopt);
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The indicator goes before the drop is carried out, since acceptDrop can reload the table
        // and shift the rows it refers to.
        showDropTarget(std::nullopt);
        if (acceptDrop(*drop->mimeData(), drop->position().toPoint(), drop->source()))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace varn::ui::setpane
