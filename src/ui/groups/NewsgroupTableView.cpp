/*
 * Shows a subscription's newsgroups as a two-column table and turns drags and delete keys into
 * edits of the SubscriptionNewsgroups object behind it. Cells are read from that object on
 * request, so after an edit the table must be reloaded to match. A drag runs from the mouse press
 * and move handlers through validateDrop, which picks the row, to acceptDrop, which changes sort
 * IDs, sorts the list and reloads. Rows shift on such edits, so the selection is carried across by
 * group pointer and looked up again afterwards.
 */
#include "ui/groups/NewsgroupTableView.h"

#include "ui/kit/DragTypes.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace varn::ui::groups {

SubscriptionNewsgroups::~SubscriptionNewsgroups() = default;

namespace {

constexpr char16_t kNewsgroupDeleteKey = 0x7f;
constexpr char16_t kNewsgroupForwardDeleteKey = 0xf728;

QString newsgroupDragType(const char* name) { return QString::fromLatin1(name); }

}  // namespace

NewsgroupTableView::NewsgroupTableView(QWidget* parent) : kit::TableView(parent)
{
    kit::RowModel::Column newsgroup;
    newsgroup.identifier = "Newsgroup";
    newsgroup.title = tr("Newsgroup");
    newsgroup.width = 220;
    kit::RowModel::Column server;
    server.identifier = "Server";
    server.title = tr("Server");
    server.width = 110;
    // The order here must match the Column enum: the header calls below and objectValue address
    // the columns by those numbers.
    rowModel().setColumns({newsgroup, server});
    // The server keeps its width; the newsgroup names take the rest, so a
    // long name is not cut short while the table has room.
    QHeaderView* header = horizontalHeader();
    header->resizeSection(kServerColumn, server.width);
    header->setSectionResizeMode(kNewsgroupColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(kServerColumn, QHeaderView::Interactive);
    header->setStretchLastSection(false);
    // This object is the model's data source; the destructor has to take it out again.
    rowModel().setDataSource(this);
    setRowHeight(kRowHeight);
    setAllowsMultipleSelection(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setSelectionDidChange([this] {
        if (fSelectionObserver)
            fSelectionObserver();
    });
}

// The base table is destroyed after this class, so the model must lose its pointer to this data
// source first.
NewsgroupTableView::~NewsgroupTableView() { rowModel().setDataSource(nullptr); }

void NewsgroupTableView::setNewsgroups(SubscriptionNewsgroups* groups)
{
    fGroups = groups;
    // The saved selection holds group pointers from the previous list, which mean nothing in the
    // new one.
    fSaved.clear();
    reload();
}

void NewsgroupTableView::reload() { reloadData(); }

int NewsgroupTableView::numberOfRowsInTable() const { return fGroups != nullptr ? fGroups->count() : 0; }

QVariant NewsgroupTableView::objectValue(int row, int column, int role) const
{
    if (role != Qt::DisplayRole || fGroups == nullptr || row < 0 || row >= fGroups->count())
        return {};
    // Any column other than the server column shows the newsgroup's name.
    const std::string text = column == kServerColumn ? fGroups->serverName(row) : fGroups->name(row);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// mouseMoveEvent starts drags with the table itself as source; the viewport is accepted as the
// same table.
bool NewsgroupTableView::fromThisTable(const QObject* source) const { return source == this || source == viewport(); }

// --- Dragging and dropping.

QMimeData* NewsgroupTableView::mimeDataForRow(int row) const
{
    if (row < 0 || row >= numberOfRows())
        return nullptr;
    // The caller owns the returned data; in mouseMoveEvent it passes to the QDrag.
    return kit::DragTypes::newMimeData(newsgroupDragType(kDragType), kit::IndexSet(row));
}

int NewsgroupTableView::dropRowForPoint(const QPoint& point) const
{
    // rowAtPoint is given the point shifted by the scroll position, while rowViewportPosition
    // answers in viewport coordinates. That is why the offset below uses the unshifted point.
    const int row = rowAtPoint(point + visibleRect().topLeft());
    if (row < 0)
        return numberOfRows() - 1;
    const int offset = point.y() - rowViewportPosition(row);
    // With rows 15 high the split is at 15 / 2 = 7: in row 3, offsets 0 to 6 give 2 and offsets 7
    // to 14 give 4. The upper half of row 0 gives -1, which validateDrop raises to 0.
    return offset >= rowHeight(row) / 2 ? row + 1 : row - 1;
}

std::optional<int> NewsgroupTableView::validateDrop(const QMimeData& data, const QPoint& point,
                                                    const QObject* source) const
{
    if (kit::DragTypes::hasIndexSet(data, newsgroupDragType(kDragType))) {
        if (!fromThisTable(source))
            return std::nullopt;
    } else if (!kit::DragTypes::hasIndexSet(data, newsgroupDragType(kGroupListDragType))) {
        return std::nullopt;
    }
    const int row = rowAtPoint(point + visibleRect().topLeft());
    if (row < 0)
        return numberOfRows();
    // The larger value turns the two halves into insertion points: over row 3 the upper half gives
    // max(3, 2) = 3, above that row, and the lower half max(3, 4) = 4, below it.
    return std::max(row, dropRowForPoint(point));
}

bool NewsgroupTableView::acceptDrop(const QMimeData& data, int dropRow, const QObject* source)
{
    if (fGroups == nullptr)
        return false;
    const int count = fGroups->count();
    std::optional<kit::IndexSet> rows;
    bool own = false;
    if (kit::DragTypes::hasIndexSet(data, newsgroupDragType(kDragType))) {
        if (!fromThisTable(source))
            return false;
        rows = kit::DragTypes::readIndexSet(data, newsgroupDragType(kDragType), count);
        // Moving every row onto itself is no move.
        if (!rows || rows->count() == 0 || static_cast<int>(rows->count()) >= count)
            return false;
        own = true;
    } else if (kit::DragTypes::hasIndexSet(data, newsgroupDragType(kGroupListDragType))) {
        // A negative count means the source is no newsgroup list table, so its row numbers could
        // not be resolved.
        const int sourceRows = fGroups->groupListRowCount(source);
        if (sourceRows < 0)
            return false;
        rows = kit::DragTypes::readIndexSet(data, newsgroupDragType(kGroupListDragType), sourceRows);
        if (!rows || rows->count() == 0)
            return false;
    } else {
        return false;
    }
    // The target is worked out from the anchor's sort ID, so repeated or falling IDs must be
    // repaired before it is read.
    fGroups->fixSortIDs();
    // This has to come before the rows change place, while the selected row numbers still lead to
    // the right groups.
    saveSelections();
    // The anchor is the row above the drop point, or row 0 for a drop at the very top.
    const SubscriptionNewsgroups::Group anchor = fGroups->groupAt(dropRow < 1 ? 0 : dropRow - 1);
    if (anchor == nullptr)
        return false;
    // The dragged rows go just after the anchor, or before it at the top. With A, B, C at IDs 1,
    // 2, 3, dropping A at row 2 takes B as anchor and gives target 3; C moves up to 4 and the
    // order becomes B, A, C.
    std::int32_t target = fGroups->sortID(anchor) + (dropRow < 1 ? -1 : 1);
    if (own) {
        std::vector<SubscriptionNewsgroups::Group> moved;
        // Rows are resolved to groups before the first move, so the moves do not depend on row
        // numbers.
        rows->forEach([&](std::int64_t row) { moved.push_back(fGroups->groupAt(static_cast<int>(row))); });
        for (const SubscriptionNewsgroups::Group group : moved) {
            if (group == nullptr)
                continue;
            fGroups->moveNewsgroup(group, target);
            // The next group follows the one just placed, which keeps the dragged rows in their
            // order. The ID is read back from the list instead of being assumed.
            target = fGroups->sortID(group) + 1;
        }
    } else {
        fGroups->addFromGroupList(source, *rows, target);
    }
    // The table shows list order, so the new sort IDs have no visible effect until the list is
    // sorted. The selection comes back last because it needs the final row numbers.
    fGroups->sortBySortID();
    reload();
    restoreSelections();
    return true;
}

// --- Deleting.

void NewsgroupTableView::deleteSelections()
{
    if (fGroups == nullptr || selectedRowIndexes().count() == 0)
        return;
    // Each deletion moves the later rows up by one.
    int removed = 0;
    // The correction relies on rows arriving in ascending order. With rows 1 and 3 selected, row 1
    // goes first and the old row 3 is then found at 3 - 1 = 2. A row without a group is skipped
    // and not counted.
    selectedRowIndexes().forEach([&](std::int64_t row) {
        const SubscriptionNewsgroups::Group group = fGroups->groupAt(static_cast<int>(row) - removed);
        if (group == nullptr)
            return;
        fGroups->deleteNewsgroup(group);
        ++removed;
    });
    // Saved pointers may name groups that were just deleted, so they must not reach a later
    // restoreSelections.
    fSaved.clear();
    deselectAll();
    reload();
    // The set list is written once for the whole batch, and not at all when nothing was deleted.
    if (removed > 0)
        fGroups->commit();
    if (fSelectionObserver)
        fSelectionObserver();
}

void NewsgroupTableView::saveSelections()
{
    fSaved.clear();
    if (fGroups == nullptr)
        return;
    selectedRowIndexes().forEach([&](std::int64_t row) {
        if (const SubscriptionNewsgroups::Group group = fGroups->groupAt(static_cast<int>(row)))
            fSaved.insert(group);
    });
}

void NewsgroupTableView::restoreSelections()
{
    kit::IndexSet rows;
    // Groups that have left the list match no row and simply drop out of the selection.
    if (fGroups != nullptr)
        for (int row = 0; row < fGroups->count(); ++row)
            if (fSaved.count(fGroups->groupAt(row)) != 0)
                rows.add(row);
    if (rows.count() == 0) {
        deselectAll();
        return;
    }
    selectRowIndexes(rows, false);
    scrollRowToVisible(static_cast<int>(rows.firstIndex()));
}

// --- Events.

bool NewsgroupTableView::keyDown(QKeyEvent* event)
{
    const QString text = event->text();
    // The key code and the event's character are both tested, so an event that carries just one of
    // them still deletes.
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                           (text.size() == 1 && (text[0] == QChar(kNewsgroupDeleteKey) ||
                                                 text[0] == QChar(kNewsgroupForwardDeleteKey)));
    if (deleteKey) {
        deleteSelections();
        // The key counts as handled even with nothing selected, so it does not go on to the base
        // table.
        return true;
    }
    return kit::TableView::keyDown(event);
}

void NewsgroupTableView::mousePressEvent(QMouseEvent* event)
{
    // The press point is kept because the drag belongs to the row that was pressed, even if the
    // mouse has reached another row when the drag starts.
    fPressPoint = event->position().toPoint();
    fMayDrag = event->button() == Qt::LeftButton && rowAtPoint(fPressPoint + visibleRect().topLeft()) >= 0;
    kit::TableView::mousePressEvent(event);
}

void NewsgroupTableView::mouseMoveEvent(QMouseEvent* event)
{
    // Until the mouse has moved the platform's drag distance, or when the press was not on a row,
    // the base class handles the move.
    if (!fMayDrag || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - fPressPoint).manhattanLength() < QApplication::startDragDistance()) {
        kit::TableView::mouseMoveEvent(event);
        return;
    }
    // Cleared before the drag starts, so one press starts at most one drag.
    fMayDrag = false;
    // The row under the mouse, not the selection.
    QMimeData* data = mimeDataForRow(rowAtPoint(fPressPoint + visibleRect().topLeft()));
    if (data == nullptr)
        return;
    // The drag takes ownership of the data, and Qt deletes the drag object itself once it has
    // ended.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void NewsgroupTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (validateDrop(*event->mimeData(), event->position().toPoint(), event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NewsgroupTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (validateDrop(*event->mimeData(), event->position().toPoint(), event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NewsgroupTableView::dropEvent(QDropEvent* event)
{
    // The drop is validated again because the row must come from the point of release, not from an
    // earlier move event.
    const auto row = validateDrop(*event->mimeData(), event->position().toPoint(), event->source());
    if (row && acceptDrop(*event->mimeData(), *row, event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

}  // namespace varn::ui::groups
