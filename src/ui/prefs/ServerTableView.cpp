/*
 * Lets the user reorder table rows by dragging. A left press records the row and the point, a move
 * beyond the platform's drag distance turns them into a drag carrying that row's index, and the
 * drop turns the pointer position into an insertion row and hands both to the moved callback. The
 * table itself rearranges nothing; the callback has to do that.
 */
#include "ui/prefs/ServerTableView.h"

#include "ui/base/Guarded.h"
#include "ui/kit/DragTypes.h"
#include "ui/prefs/ServerPrefsController.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace varn::ui::prefs {

namespace {

const QString kServerDragType = QString::fromLatin1(kServerTableDragType);

}  // namespace

ServerTableView::ServerTableView(QWidget* parent, kit::RowModel* model, std::function<void(int, int)> moved,
                                 QString dragType)
    : kit::TableView(parent, model),
      fMoved(std::move(moved)),
      fDragType(dragType.isEmpty() ? kServerDragType : std::move(dragType))
{
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
}

int ServerTableView::dropRowForPoint(const QPoint& point) const
{
    const int row = rowAtPoint(point + QPoint(horizontalOffset(), verticalOffset()));
    if (row < 0)
        return numberOfRows();
    const QRect rect = visualRect(model()->index(row, 0));
    // Below its middle a row takes the drop after itself. A row covering y 20 to 39 has its centre
    // at 29, so y 29 gives row and y 30 gives row + 1.
    return point.y() > rect.center().y() ? row + 1 : row;
}

void ServerTableView::mousePressEvent(QMouseEvent* event)
{
    kit::TableView::mousePressEvent(event);
    fPressed = event->position().toPoint();
    fPressedRow = event->button() == Qt::LeftButton
                      ? rowAtPoint(fPressed + QPoint(horizontalOffset(), verticalOffset()))
                      : -1;
}

void ServerTableView::mouseMoveEvent(QMouseEvent* event)
{
    if (fPressedRow < 0 || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - fPressed).manhattanLength() < QApplication::startDragDistance()) {
        kit::TableView::mouseMoveEvent(event);
        return;
    }
    const int row = fPressedRow;
    // Cleared before exec(), which runs its own event loop until the drag ends, so one press
    // starts at most one drag.
    fPressedRow = -1;
    auto* drag = new QDrag(this);
    drag->setMimeData(kit::DragTypes::newMimeData(fDragType, kit::IndexSet(row)));
    drag->exec(Qt::MoveAction);
}

void ServerTableView::keyPressEvent(QKeyEvent* event)
{
    if (fDeleteKey && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        event->modifiers() == Qt::NoModifier) {
        guarded(fDeleteKey);
        return;
    }
    kit::TableView::keyPressEvent(event);
}

void ServerTableView::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

void ServerTableView::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void ServerTableView::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    const std::optional<kit::IndexSet> rows =
        kit::DragTypes::readIndexSet(*event->mimeData(), fDragType, numberOfRows());
    // The drop was already accepted above; without a readable row or a callback it simply has no
    // effect.
    if (!rows || rows->empty() || !fMoved)
        return;
    const int drop = dropRowForPoint(event->position().toPoint());
    guarded([&] { fMoved(rows->firstIndex(), drop); });
}

}  // namespace varn::ui::prefs
