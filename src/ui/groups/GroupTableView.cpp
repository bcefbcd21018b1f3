/*
 * Turns keys, clicks, tool tip requests and column moves in the newsgroup list into calls on
 * GroupViewController, which supplies the cell texts and carries out the commands. Typed
 * characters gather in fKeyString until a timer looks up the match. A press on a selected row arms
 * a drag, which mouseMoveEvent starts once the pointer has gone far enough. A column move is
 * judged after the header has made it and is taken back if it is not allowed.
 */
#include "ui/groups/GroupTableView.h"

#include "ui/groups/GroupViewController.h"
#include "ui/kit/DragTypes.h"
#include "ui/kit/MainLoop.h"
#include "ui/kit/Services.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolTip>

#include <chrono>

namespace varn::ui::groups {

QVariant GroupRowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole) {
        if (section == GroupViewController::kColumnCount)
            return QWidget::tr("Estimated number of articles in the newsgroup");
        if (section == GroupViewController::kColumnStatus)
            return QWidget::tr("Posting status: y allowed, n not allowed, m moderated");
    }
    return kit::RowModel::headerData(section, orientation, role);
}

GroupTableView::GroupTableView(GroupViewController& controller, kit::RowModel* model, QWidget* parent)
    : kit::TableView(parent, model), fController(controller)
{
    setObjectName(QStringLiteral("GroupTableView"));
    setRowHeight(kRowHeight);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    connect(header, &QHeaderView::sectionMoved, this,
            [this](int logical, int oldVisual, int newVisual) { columnMoved(logical, oldVisual, newVisual); });
}

GroupTableView::~GroupTableView() = default;

bool GroupTableView::keyDown(QKeyEvent* event)
{
    const int key = event->key();
    // Tested before the Control key, so Control with Delete deletes as well.
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        fController.deleteSelections();
        return true;
    }
    if (event->modifiers() & Qt::ControlModifier)
        return kit::TableView::keyDown(event);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        fController.mimicDoubleClick();
        return true;
    }
    const QString text = event->text();
    // Limited to ASCII so that the character fits the single char pushed below.
    if (text.size() == 1 && (text[0] == QLatin1Char('.') || (text[0].unicode() < 128 && text[0].isLetterOrNumber()))) {
        const std::int64_t now = kit::MainLoop::ticks();
        // A gap of more than 90 ticks (1.5 s) starts a new prefix. The match runs after 1 s but
        // leaves fKeyString in place, so a key typed 1.2 s after the last one (72 ticks) still
        // extends the prefix and matches again.
        if (now - fLastKeyTicks > kKeySelectTicks)
            fKeyString.clear();
        fLastKeyTicks = now;
        // Once 30 characters are held, a further key beeps and starts no new match.
        if (fKeyString.size() < kMaxKeyString) {
            fKeyString.push_back(static_cast<char>(text[0].unicode()));
            startKeyTimer();
            return true;
        }
        kit::Services::sound().beep();
        return kit::TableView::keyDown(event);
    }
    return kit::TableView::keyDown(event);
}

void GroupTableView::startKeyTimer()
{
    fKeyTimer.startOneShot(std::chrono::milliseconds(1000), [this] { matchKeyEntry(); });
}

void GroupTableView::matchKeyEntry()
{
    if (fKeyString.empty())
        return;
    const int row = fController.findMatchForString(fKeyString);
    // A prefix that matches nothing leaves the selection as it was.
    if (row < 0) {
        kit::Services::sound().beep();
        return;
    }
    selectRowIndexes(kit::IndexSet(row), false);
    scrollRowToVisible(row);
}

QString GroupTableView::copyText() const
{
    const kit::IndexSet& rows = selectedRowIndexes();
    if (rows.count() == 0)
        return {};
    QString text;
    for (const kit::IndexSet::Range& range : rows.ranges())
        for (int row = range.first; row < range.first + range.count; ++row) {
            text += fController.objectValue(row, GroupViewController::kColumnNewsgroup, Qt::DisplayRole).toString();
            if (rows.count() > 1)
                text += QLatin1Char('\n');
        }
    return text;
}

void GroupTableView::copy()
{
    const QString text = copyText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QMenu* GroupTableView::menuForRow(int row)
{
    // A click below the last row gives a negative row; the selection then stays and the menu still
    // opens.
    if (row >= 0 && !isRowSelected(row))
        selectRowIndexes(kit::IndexSet(row), false);
    return fController.contextMenu();
}

void GroupTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // The event's position is relative to the visible part, while rowAtPoint wants table
    // coordinates, so the scroll offset is added.
    const QPoint point = event->pos() + visibleRect().topLeft();
    if (QMenu* menu = menuForRow(rowAtPoint(point)))
        menu->popup(event->globalPos());
}

bool GroupTableView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (!index.isValid()) {
            QToolTip::hideText();
            return true;
        }
        // A name that fits its column needs no tool tip.
        const QString shown = fController.objectValue(index.row(), index.column(), Qt::DisplayRole).toString();
        // A text 100 pixels wide needs a column of at least 108 to count as fitting. The result
        // matters for the Newsgroup column alone; other columns show the tip in either case.
        const bool fits = fontMetrics().horizontalAdvance(shown) + 8 <= columnWidth(index.column());
        if (index.column() == GroupViewController::kColumnNewsgroup && fits) {
            QToolTip::hideText();
            return true;
        }
        // tooltipForRow counts lines from 1, the model index from 0.
        QToolTip::showText(help->globalPos(), fController.tooltipForRow(index.row() + 1), viewport());
        return true;
    }
    return kit::TableView::viewportEvent(event);
}

bool GroupTableView::shouldReorderColumn(int from, int to) const
{
    const QHeaderView* header = horizontalHeader();
    const int status = GroupViewController::kColumnStatus;
    const int statusVisual = header->visualIndex(status);
    const int moving = header->logicalIndex(from);
    if (moving == status)
        return false;
    // With Status in first place, no other column may be dropped in front of it.
    if (statusVisual == 0 && to == 0)
        return false;
    return true;
}

void GroupTableView::columnMoved(int logical, int oldVisual, int newVisual)
{
    if (fUndoingMove)
        return;
    // The move has happened: judge it from where the column came from.
    QHeaderView* header = horizontalHeader();
    // shouldReorderColumn reads the header's present order, so the move is taken back before it is
    // asked and made again if allowed. Each moveSection emits sectionMoved, and fUndoingMove keeps
    // those signals from running this method again.
    fUndoingMove = true;
    header->moveSection(newVisual, oldVisual);
    const bool allowed = shouldReorderColumn(oldVisual, newVisual);
    if (allowed)
        header->moveSection(oldVisual, newVisual);
    fUndoingMove = false;
    (void)logical;
    if (allowed) {
        updateCountColumn();
        fController.adjustColumnResizing();
        saveColumnState();
    }
}

void GroupTableView::updateCountColumn()
{
    const QHeaderView* header = horizontalHeader();
    const bool right = header->visualIndex(GroupViewController::kColumnNewsgroup) >=
                       header->visualIndex(GroupViewController::kColumnCount);
    // The Count cells read the alignment from the table's property.
    setProperty("countAlignment", static_cast<int>((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    // Changing the property does not repaint the cells by itself.
    viewport()->update();
}

QMimeData* GroupTableView::mimeDataForRows(const kit::IndexSet& rows) const
{
    return kit::DragTypes::newMimeData(QString::fromLatin1(kDragType), rows);
}

void GroupTableView::mousePressEvent(QMouseEvent* event)
{
    fPressPoint = event->position().toPoint();
    // The row is looked up before the base class sees the press, since that may change the
    // selection. fPressPoint stays without the scroll offset because mouseMoveEvent compares it
    // with plain event positions.
    const int row = rowAtPoint(fPressPoint + visibleRect().topLeft());
    // A press on a selected row may start a drag of the selection.
    fMayDrag = event->button() == Qt::LeftButton && row >= 0 && isRowSelected(row);
    kit::TableView::mousePressEvent(event);
}

void GroupTableView::mouseMoveEvent(QMouseEvent* event)
{
    if (!fMayDrag || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - fPressPoint).manhattanLength() < QApplication::startDragDistance()) {
        kit::TableView::mouseMoveEvent(event);
        return;
    }
    // Disarmed before exec, which runs its own event loop until the drop, so that further moves
    // cannot start a second drag.
    fMayDrag = false;
    if (selectedRowIndexes().count() == 0)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeDataForRows(selectedRowIndexes()));
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

void GroupTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // Nothing can be dropped on the newsgroup list.
    event->ignore();
}

}  // namespace varn::ui::groups
