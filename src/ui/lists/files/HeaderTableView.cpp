/*
 * Shows the rows of the files pane and turns mouse, key and drag input into calls on its delegate
 * and its drop handler. Row contents are not kept here: they are asked of the delegate whenever a
 * row is painted or its buttons are hit-tested. Row geometry is in table coordinates, while events
 * and painting use viewport coordinates, so the scroll offsets are added or taken away at each
 * crossing. A press on a row button holds the selection until the release. Painting also records
 * where spinners were drawn, which decides whether the animation timer runs.
 */
#include "ui/lists/files/HeaderTableView.h"

#include "ui/lists/files/FileRowImages.h"
#include "ui/kit/ContextMenu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace varn::ui {

HeaderTableDelegate::~HeaderTableDelegate() = default;
HeaderTableDrops::~HeaderTableDrops() = default;

namespace {

// More of the top row than this scrolled out of view, and the next row
// counts as the first visible one.
constexpr int kFirstRowTolerance = 13;

QLinearGradient RowGradient(const QRect& row, bool selected)
{
    // Top to bottom, as the row is seen.
    QLinearGradient gradient(row.topLeft(), row.bottomLeft() + QPoint(0, 1));
    // The stops at 0.02 and 0.98 give a selected row thin darker edges: in a row 50 points high
    // each is one point.
    if (selected) {
        gradient.setColorAt(0, QColor::fromRgbF(0.77f, 0.77f, 0.77f));
        gradient.setColorAt(0.02, QColor::fromRgbF(0.86f, 0.86f, 0.86f));
        gradient.setColorAt(0.98, QColor::fromRgbF(0.92f, 0.92f, 0.93f));
        gradient.setColorAt(1, QColor::fromRgbF(0.83f, 0.83f, 0.83f));
    } else {
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(0.35, QColor::fromRgbF(0.992f, 0.992f, 0.992f));
        gradient.setColorAt(0.7, QColor::fromRgbF(0.988f, 0.988f, 0.988f));
        gradient.setColorAt(1, QColor::fromRgbF(0.98f, 0.98f, 0.98f));
    }
    return gradient;
}

// The hot spot 7, 7 lies near the middle of the 16-point icon, so the icon's centre does the
// pointing.
QCursor MakeQueueCursor()
{
    return QCursor(statusIcon(QStringLiteral("Queued")).pixmap(16, 16), 7, 7);
}

}  // namespace

HeaderTableView::HeaderTableView(HeaderTableDelegate& delegate, QWidget* parent)
    : kit::TableView(parent), fDelegate(delegate), fQueueCursor(MakeQueueCursor())
{
    setObjectName("HeaderTableView");
    setRowHeight(kRowHeight);
    setMouseTracking(true);
    // Hover needs move events with no button down, and in a scroll area those arrive at the
    // viewport, so tracking is switched on there as well.
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Rows are dragged to a new place in the queue (and to the set pane).
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionDidChange([this] {
        // While a row button is clicked the selection stays as it was.
        if (fHolding && selectedRowIndexes() != fHeld) {
            // The delegate is not told of the change being undone. If restoring fires this
            // callback again, the selection equals fHeld and the guard does not recurse.
            selectRowIndexes(fHeld, false);
            return;
        }
        fDelegate.tableSelectionDidChange();
    });
}

HeaderTableView::~HeaderTableView() = default;

// View index 0 is the files view; any other index counts as collections.
bool HeaderTableView::collectionsView() const { return fDelegate.tableViewIndex() != 0; }

// Returns -1 when no row is visible. With the top row at 100, a view starting at 113 still counts
// it, but at 114 the 14 hidden points exceed the tolerance of 13 and the next row is returned. A
// row that is the sole visible one is kept however much of it is hidden.
int HeaderTableView::firstVisibleRow() const
{
    const QRect visible = visibleRect();
    const kit::IndexSet::Range range = rowsInRect(visible);
    if (range.count == 0)
        return -1;
    int first = range.first;
    if (range.count > 1 && visible.top() > 0 && visible.top() - rectOfRow(first).top() > kFirstRowTolerance)
        ++first;
    return first;
}

int HeaderTableView::firstVisibleSelectedRow() const
{
    const kit::IndexSet::Range range = rowsInRect(visibleRect());
    for (int row = range.first; row < range.end(); ++row)
        if (isRowSelected(row))
            return row;
    return -1;
}

// Scans upward from the last visible row; -1 when no visible row is selected.
int HeaderTableView::lastVisibleSelectedRow() const
{
    const kit::IndexSet::Range range = rowsInRect(visibleRect());
    for (int row = range.end() - 1; row >= range.first; --row)
        if (isRowSelected(row))
            return row;
    return -1;
}

// Takes table coordinates. For row 4 with top 200 and height 50 the middle is 225: y 225 gives 3
// and y 226 gives 5. The upper half of row 0 gives -1, and a point on no row gives the last row,
// which is -1 in an empty table.
int HeaderTableView::dropRowForPoint(const QPoint& point) const
{
    const int row = rowAtPoint(point);
    if (row < 0)
        return numberOfRows() - 1;
    const QRect frame = rectOfRow(row);
    const float middle = static_cast<float>(frame.top()) + static_cast<float>(frame.height()) / 2.0f;
    return static_cast<float>(point.y()) <= middle ? row - 1 : row + 1;
}

void HeaderTableView::refreshRow(int row)
{
    const QRect frame = rectOfRow(row);
    // An empty frame means there is nothing to redraw, so callers may pass a row that has since
    // disappeared.
    if (!frame.isEmpty())
        viewport()->update(frame.translated(-horizontalOffset(), -verticalOffset()));
}

void HeaderTableView::refreshCell(int row, int column)
{
    const QRect frame = rectOfRow(row);
    if (frame.isEmpty() || column < 0 || column >= model()->columnCount())
        return;
    // The column position is already in viewport coordinates; only the row's top still needs the
    // scroll offset taken away.
    const QRect cell(columnViewportPosition(column), frame.top() - verticalOffset(), columnWidth(column),
                     frame.height());
    viewport()->update(cell);
}

void HeaderTableView::centerSelectionInVisibleArea()
{
    const QRect frame = rectOfRow(firstSelectedRow());
    if (frame.isEmpty())
        return;
    const QRect visible = visibleRect();
    // Puts the first selected row's middle at half the visible height: a middle at 1000 in a view
    // 400 high scrolls to 800. The horizontal position is kept.
    scrollPoint(QPoint(visible.left(), frame.center().y() - visible.height() / 2));
}

// The result is in table coordinates, so the horizontal offset is added back to the column's
// viewport position. The button rectangles and the hit tests rely on this.
QRect HeaderTableView::cellBounds(int row) const
{
    const QRect frame = rectOfRow(row);
    if (frame.isEmpty())
        return {};
    return QRect(columnViewportPosition(kCellColumn) + horizontalOffset(), frame.top(), columnWidth(kCellColumn),
                 frame.height());
}

FileRowInfo HeaderTableView::rowInfo(int row) const
{
    // Facts are fetched anew at each call, so a button can move or vanish between two calls as the
    // row's state changes.
    const FileRowFacts facts = fDelegate.rowFacts(row);
    return collectionsView() ? collectionRowInfo(facts) : fileRowInfo(facts);
}

// A row without a cell yields an empty rectangle, which contains no point, so the hover and press
// tests fail for it without a check of their own.
QRect HeaderTableView::revealButtonRect(int row) const
{
    const QRect bounds = cellBounds(row);
    return bounds.isEmpty() ? QRect() : fileRowRevealRect(bounds, rowInfo(row), collectionsView());
}

QRect HeaderTableView::actionButtonRect(int row) const
{
    const QRect bounds = cellBounds(row);
    return bounds.isEmpty() ? QRect() : fileRowActionRect(bounds, rowInfo(row), collectionsView());
}

void HeaderTableView::setRowHover(int row)
{
    fMouseRow = row;
    if (row >= 0)
        refreshRow(row);
}

// Moves the button highlight: the row left is redrawn without it and the row entered with it. -1
// takes the highlight away.
void HeaderTableView::setActionButtonHover(int row)
{
    const int old = fActionRow;
    fActionRow = row;
    // Row 0 is a row like any other.
    if (old >= 0 && old != row)
        refreshRow(old);
    if (row >= 0)
        refreshRow(row);
}

void HeaderTableView::setRevealButtonHover(int row)
{
    const int old = fRevealRow;
    fRevealRow = row;
    if (old >= 0 && old != row)
        refreshRow(old);
    if (row >= 0)
        refreshRow(row);
}

// Brings the hover state in line with a mouse position. The setters run only when a value differs,
// so moving within one button repaints nothing.
void HeaderTableView::trackMouse(const QPoint& viewportPoint)
{
    const QPoint point = viewportPoint + QPoint(horizontalOffset(), verticalOffset());
    const int row = rowAtPoint(point);
    if (row != fMouseRow)
        setRowHover(row);
    const int action = row >= 0 && actionButtonRect(row).contains(point) ? row : -1;
    const int reveal = row >= 0 && revealButtonRect(row).contains(point) ? row : -1;
    if (action != fActionRow)
        setActionButtonHover(action);
    if (reveal != fRevealRow)
        setRevealButtonHover(reveal);
    // The queue cursor over the status column.
    const bool overStatus = columnAt(viewportPoint.x()) == kStatusColumn && row >= 0;
    if (overStatus)
        viewport()->setCursor(fQueueCursor);
    else
        viewport()->unsetCursor();
}

void HeaderTableView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint viewportPoint = event->position().toPoint();
    if (fPressed != PressedButton::kNone) {
        // A pressed button shows pressed only while the mouse is over it.
        const QPoint point = viewportPoint + QPoint(horizontalOffset(), verticalOffset());
        // The rectangle is worked out again on every move, because the row's state, and with it
        // the button's place, may change while the mouse is held down.
        const QRect button = fPressed == PressedButton::kAction ? actionButtonRect(fPressedRow)
                                                                : revealButtonRect(fPressedRow);
        const bool inside = button.contains(point);
        if (inside != fPressedInside) {
            fPressedInside = inside;
            refreshRow(fPressedRow);
        }
        // Returning here keeps hover tracking, dragging and the base class's selection handling
        // out of a button press.
        return;
    }
    trackMouse(viewportPoint);
    // A press on a row moved far enough begins a drag of the selection.
    if ((event->buttons() & Qt::LeftButton) && fPressOnRow &&
        (viewportPoint + QPoint(horizontalOffset(), verticalOffset()) - fPressPoint).manhattanLength() >=
            QApplication::startDragDistance()) {
        // Cleared before the drag starts, so one press begins at most one drag. The distance is
        // the sum of both directions: with a start distance of 10, moving 6 across and 4 down is
        // enough.
        fPressOnRow = false;
        startDrag(Qt::MoveAction);
        return;
    }
    kit::TableView::mouseMoveEvent(event);
}

// Clears the hover marks but not a button press in progress, which lasts until the release.
void HeaderTableView::leaveEvent(QEvent* event)
{
    setRowHover(-1);
    setActionButtonHover(-1);
    setRevealButtonHover(-1);
    kit::TableView::leaveEvent(event);
}

// Handles a left press on a row; other presses go straight to the base class. On a row button it
// starts the press that mouseMoveEvent and mouseReleaseEvent carry on. Elsewhere the base class
// handles the press, and the status column then reports its click.
void HeaderTableView::mouseDown(QMouseEvent* event)
{
    const QPoint viewportPoint = event->position().toPoint();
    const QPoint point = viewportPoint + QPoint(horizontalOffset(), verticalOffset());
    const int row = rowAtPoint(point);
    if (row < 0 || event->button() != Qt::LeftButton) {
        fPressOnRow = false;
        kit::TableView::mouseDown(event);
        return;
    }
    fMenuRow = -1;
    fPressPoint = point;
    fPressOnRow = true;
    // Must come before the comparisons with fActionRow and fRevealRow: a press may arrive without
    // a move before it, leaving those rows out of date.
    trackMouse(viewportPoint);
    const bool onAction = row == fActionRow;
    const bool onReveal = row == fRevealRow;
    if (onAction || onReveal) {
        fHeld = selectedRowIndexes();
        // For a button press the hold outlasts this method and ends in mouseReleaseEvent.
        // Meanwhile the selection callback puts back whatever differs from fHeld.
        fHolding = true;
    }
    const int column = columnAt(viewportPoint.x());
    if (onAction || onReveal) {
        // The button tracks the mouse until the release; the selection
        // stays as it was.
        fPressed = onAction ? PressedButton::kAction : PressedButton::kReveal;
        fPressedRow = row;
        fPressedInside = true;
        // Moving away from a pressed button must not start a row drag.
        fPressOnRow = false;
        refreshRow(row);
        return;
    }
    kit::TableView::mouseDown(event);
    // Reported after the base class has handled the press, not before.
    if (column == kStatusColumn)
        fDelegate.statusClickedForRow(row);
    fHolding = false;
    fHeld = kit::IndexSet();
}

void HeaderTableView::mousePressEvent(QMouseEvent* event)
{
    // A press on a row button never reaches the item view: the selection
    // stays as it was.
    if (event->button() == Qt::LeftButton) {
        const QPoint point = event->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
        const int row = rowAtPoint(point);
        if (row >= 0 && (actionButtonRect(row).contains(point) || revealButtonRect(row).contains(point))) {
            mouseDown(event);
            return;
        }
    }
    kit::TableView::mousePressEvent(event);
}

void HeaderTableView::mouseReleaseEvent(QMouseEvent* event)
{
    if (fPressed == PressedButton::kNone || event->button() != Qt::LeftButton) {
        kit::TableView::mouseReleaseEvent(event);
        return;
    }
    const PressedButton pressed = fPressed;
    const int row = fPressedRow;
    const bool inside = fPressedInside;
    // The press is cleared before the delegate is called, so a repaint or a nested event loop
    // during the action does not find the button still pressed.
    fPressed = PressedButton::kNone;
    fPressedRow = -1;
    fPressedInside = false;
    // Letting go outside the button cancels the click.
    if (inside) {
        if (pressed == PressedButton::kAction)
            fDelegate.actionClickedForRow(row);
        else
            fDelegate.revealClickedForRow(row);
    }
    // The hold ends after the delegate's action, so the selection is still protected while that
    // runs.
    fHolding = false;
    fHeld = kit::IndexSet();
    refreshRow(row);
    // The buttons may have moved or gone: hover follows the mouse again.
    trackMouse(event->position().toPoint());
    event->accept();
}

bool HeaderTableView::keyDown(QKeyEvent* event)
{
    // Backspace and Delete alone delete the selection; with other text
    // typed at once the key is handled as any other.
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // Any modifier sends the key to the base class. That includes Shift+Delete and the keypad's
    // Delete, which Qt reports with the keypad modifier.
    if (deleteKey && event->text().size() <= 1 && event->modifiers() == Qt::NoModifier) {
        fDelegate.deleteSelections();
        return true;
    }
    return kit::TableView::keyDown(event);
}

// A click on an unselected row selects that row alone, while one inside the selection keeps all of
// it, so the menu can act on several rows. Off the rows the selection stays and fMenuRow becomes
// -1. The menu returned may be null.
QMenu* HeaderTableView::menuForEvent(const QPoint& viewportPoint)
{
    const int row = rowAtPoint(viewportPoint + QPoint(horizontalOffset(), verticalOffset()));
    fMenuRow = row;
    if (row >= 0 && !isRowSelected(row))
        selectRowIndexes(kit::IndexSet(row), false);
    return fMenu;
}

void HeaderTableView::contextMenuEvent(QContextMenuEvent* event)
{
    if (QMenu* menu = menuForEvent(event->pos()))
        kit::popUpContextMenu(*menu, *this, event->globalPos());
    // Accepted even when no menu is shown, so the event does not travel on to the parent widget.
    event->accept();
}

void HeaderTableView::startDrag(Qt::DropActions)
{
    if (fDrops == nullptr || !hasSelection())
        return;
    const QPoint mouse = viewport()->mapFromGlobal(QCursor::pos()) + QPoint(horizontalOffset(), verticalOffset());
    int row = rowAtPoint(mouse);
    // The mouse may have left the rows by the time the drag starts; the row that was pressed then
    // stands in.
    if (row < 0)
        row = rowAtPoint(fPressPoint);
    // Null from the handler cancels the drag. Otherwise the data belongs to the QDrag, which Qt
    // itself deletes after the drag.
    QMimeData* data = fDrops->dragData(selectedRowIndexes(), row);
    if (data == nullptr)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Blocks until the drag ends. Copying is offered for targets that want it, with moving as the
    // default.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// Accepts without looking at the data, since refusing here would stop the move events.
// dragMoveEvent judges each position.
void HeaderTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (fDrops != nullptr && event->mimeData() != nullptr)
        event->acceptProposedAction();
    else
        event->ignore();
}

void HeaderTableView::dragMoveEvent(QDragMoveEvent* event)
{
    // Reset before each check, so that a row from an earlier position is not used by a later drop.
    fDropRow = -1;
    if (fDrops == nullptr || event->mimeData() == nullptr) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
    const Qt::DropAction action = fDrops->validateDrop(*event->mimeData(), event->source(), point, fDropRow);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

// Drops at the row found by the last dragMoveEvent, not at one worked out from the drop position.
// Without such a row the drop is refused.
void HeaderTableView::dropEvent(QDropEvent* event)
{
    if (fDrops == nullptr || event->mimeData() == nullptr || fDropRow < 0) {
        event->ignore();
        return;
    }
    const int row = fDropRow;
    fDropRow = -1;
    if (fDrops->acceptDrop(*event->mimeData(), row)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Paints the row backgrounds of the collections view. The files view gets nothing here; drawRow
// fills its icon and main cells itself.
void HeaderTableView::highlightSelectionInClipRect(QPainter* painter, const QRect& clip) const
{
    if (!collectionsView())
        return;
    const QRect tableClip = clip.translated(horizontalOffset(), verticalOffset());
    const kit::IndexSet::Range rows = rowsInRect(tableClip);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int row = rows.first; row < rows.end(); ++row) {
        const bool selected = isRowSelected(row);
        QRect frame = rectOfRow(row).translated(-horizontalOffset(), -verticalOffset());
        // The frame spans the clip's width but keeps the row's full height, so a partial repaint
        // draws the same gradient colours as a full one.
        frame.setLeft(clip.left());
        frame.setRight(clip.right());
        painter->fillRect(frame, RowGradient(frame, selected));
        // The row line at the row's last point.
        painter->setPen(QPen(selected ? selectedGridColor() : regularGridColor(), 1));
        // A row with top 100 and height 50 gets its line at y 149.
        const int y = frame.top() + frame.height() - 1;
        painter->drawLine(frame.left(), y, frame.right(), y);
    }
    painter->restore();
}

// Despite its name this paints one cell, the one at index. The icon columns and the main cell are
// drawn here, and any other column goes to the base class.
void HeaderTableView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem prepared(option);
    if (collectionsView()) {
        // The background is the row's gradient, painted already.
        prepared.state &= ~QStyle::State_Selected;
        prepared.features &= ~QStyleOptionViewItem::Alternate;
        prepared.palette.setColor(QPalette::Text, Qt::black);
    }
    if (index.column() == kStatusColumn || index.column() == kTypeColumn) {
        if (!collectionsView()) {
            if (prepared.state & QStyle::State_Selected)
                painter->fillRect(option.rect, prepared.palette.brush(QPalette::Highlight));
            else if (prepared.features & QStyleOptionViewItem::Alternate)
                painter->fillRect(option.rect, prepared.palette.brush(QPalette::AlternateBase));
        }
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        if (!icon.isNull()) {
            const int side = index.column() == kStatusColumn ? 16 : 32;
            // The icon shrinks to fit: a type cell 40 wide and 24 high gets a 24-point icon
            // instead of 32.
            const int size = std::min({side, option.rect.width(), option.rect.height()});
            // QRect's centre rounds down for even sizes, hence the 1 added. In a cell 32 wide
            // starting at 0 the centre is 15, so a 16-point icon starts at 8 with 8 points free on
            // both sides.
            const QRect target(option.rect.center().x() - size / 2 + 1, option.rect.center().y() - size / 2 + 1, size,
                               size);
            icon.paint(painter, target);
        }
        return;
    }
    if (index.column() == kCellColumn) {
        if (!collectionsView() && (prepared.state & QStyle::State_Selected))
            painter->fillRect(option.rect, prepared.palette.brush(QPalette::Highlight));
        paintRowCell(painter, prepared, index.row());
        return;
    }
    kit::TableView::drawRow(painter, prepared, index);
}

void HeaderTableView::paintRowCell(QPainter* painter, const QStyleOptionViewItem& option, int row) const
{
    const FileRowFacts facts = fDelegate.rowFacts(row);
    FileRowLook look;
    // Collection rows show their selection through the gradient, so the cell painter is not told
    // of it.
    look.selected = !collectionsView() && (option.state & QStyle::State_Selected);
    look.spinnerPhase = fSpinnerPhase;
    const auto buttonLook = [&](PressedButton which, int hoverRow) {
        if (fPressed == which && fPressedRow == row)
            return fPressedInside ? RowButtonLook::kPressed : RowButtonLook::kNormal;
        // While any button is pressed no other button shows hover. The pressed one itself looks
        // normal once the mouse has left it.
        return fPressed == PressedButton::kNone && hoverRow == row ? RowButtonLook::kHover : RowButtonLook::kNormal;
    };
    look.action = buttonLook(PressedButton::kAction, fActionRow);
    look.reveal = buttonLook(PressedButton::kReveal, fRevealRow);
    const FileRowPaint paint = collectionsView() ? paintCollectionRow(*painter, option.rect, facts, look)
                                                 : paintFileRow(*painter, option.rect, facts, look);
    // Collects the spinner squares just drawn, in viewport coordinates, for paintEvent to merge
    // into the animated region.
    for (const QRect& spinner : {paint.arrows, paint.par2Spinner, paint.archiveSpinner})
        if (!spinner.isEmpty())
            fPaintedSpinners += spinner;
}

void HeaderTableView::paintEvent(QPaintEvent* event)
{
    fPaintedSpinners = QRegion();
    // The cells are painted inside this call, which fills fPaintedSpinners, so the merge below has
    // to follow it.
    kit::TableView::paintEvent(event);
    // Inside the painted region the spinners are those just drawn; outside
    // it they stay where they were.
    fSpinnerRegion = fSpinnerRegion.subtracted(event->region()).united(fPaintedSpinners);
    fPaintedSpinners = QRegion();
    // One 50 ms tick steps every visible spinner and repaints only their
    // squares; it stops when none shows.
    if (!fSpinnerRegion.isEmpty() && !fSpinnerTimer.isActive()) {
        fSpinnerTimer.startRepeating(std::chrono::milliseconds(50), [this] {
            // Twelve steps of 50 ms make one turn in 600 ms. The update repaints the squares, and
            // a row that no longer has a spinner thereby drops out of the region, which in the end
            // stops the timer.
            fSpinnerPhase = (fSpinnerPhase + 1) % 12;
            viewport()->update(fSpinnerRegion);
        });
    } else if (fSpinnerRegion.isEmpty() && fSpinnerTimer.isActive()) {
        fSpinnerTimer.stop();
    }
}

void HeaderTableView::scrollContentsBy(int dx, int dy)
{
    // The spinners move with the rows; the newly shown part is painted.
    fSpinnerRegion.translate(dx, dy);
    // Spinners scrolled out of view are cut from the region; otherwise it would never become empty
    // and the timer would keep running for them.
    fSpinnerRegion &= viewport()->rect();
    kit::TableView::scrollContentsBy(dx, dy);
}

}  // namespace varn::ui
