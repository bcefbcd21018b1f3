// The files pane's table: one row per file (view index 0) or per
// collection (view index 1).  Column 0 shows the status (a click there
// queues or unqueues), column 1 the file type (files view only), column 2
// the row cell with its action and reveal buttons.  Collection rows have
// their own heights and draw their own gradient backgrounds; the Delete
// keys delete the selection; a right-click on an unselected row selects
// it alone.
#pragma once

#include "ui/kit/TableView.h"
#include "ui/kit/Timer.h"
#include "ui/lists/files/FileRowCell.h"

#include <QCursor>
#include <QRegion>
#include <QMenu>
#include <QPointer>

class QMimeData;

namespace varn::ui {

// What the table asks of its controller.
class HeaderTableDelegate {
public:
    virtual ~HeaderTableDelegate();
    // 0 files, 1 collections, 2 images.
    virtual int tableViewIndex() = 0;
    virtual void statusClickedForRow(int row) = 0;
    virtual void deleteSelections() = 0;
    // A row's action or reveal button was clicked.
    virtual void actionClickedForRow(int row) = 0;
    virtual void revealClickedForRow(int row) = 0;
    virtual void tableSelectionDidChange() = 0;
    // What row shows in the cell column (an absent row: all zero).
    virtual FileRowFacts rowFacts(int row) = 0;
};

// Reordering by drag and drop (the queue order): the drag's data, the
// operation a drop over the table gets (0: none; dropRow receives the row
// the drop goes before), and the drop itself.
class HeaderTableDrops {
public:
    virtual ~HeaderTableDrops();
    // Null: no drag.
    virtual QMimeData* dragData(const kit::IndexSet& rows, int rowUnderMouse) = 0;
    virtual Qt::DropAction validateDrop(const QMimeData& data, const QObject* source, const QPoint& point,
                                        int& dropRow) = 0;
    virtual bool acceptDrop(const QMimeData& data, int row) = 0;
};

class HeaderTableView final : public kit::TableView {
public:
    static constexpr int kRowHeight = 50;
    static constexpr int kStatusColumn = 0;
    static constexpr int kTypeColumn = 1;
    static constexpr int kCellColumn = 2;
    // Collection rows' backgrounds and the line under each row.
    static QColor regularGridColor() { return QColor::fromRgbF(0.84f, 0.84f, 0.84f); }
    static QColor selectedGridColor() { return QColor::fromRgbF(0.72f, 0.73f, 0.74f); }

    explicit HeaderTableView(HeaderTableDelegate& delegate, QWidget* parent = nullptr);
    ~HeaderTableView() override;

    // ---- row queries (rows 0-based, -1 for none) ----
    bool hasSelection() const { return numberOfSelectedRows() > 0; }
    int firstSelectedRow() const { return selectedRowIndexes().firstIndex(); }
    int lastSelectedRow() const { return selectedRow(); }
    // The top row, or the next one when more than 13 points of the top row
    // are scrolled out of view.
    int firstVisibleRow() const override;
    int firstVisibleSelectedRow() const;
    int lastVisibleSelectedRow() const;
    // The row a drop at point goes before (see the queue order); the last
    // row's index below the rows.
    int dropRowForPoint(const QPoint& point) const;
    void refreshRow(int row);
    void refreshCell(int row, int column);
    void selectNone() { deselectAll(); }
    // Scrolls the first selected row to the middle of the visible part.
    void centerSelectionInVisibleArea();
    // The row right-clicked last (-1 after a left click).
    int clickedRow() const { return fMenuRow; }

    // ---- row cells and buttons ----
    // The cell column's frame in a row (the table's coordinates).
    QRect cellBounds(int row) const;
    // The buttons' rectangles in a row (the table's coordinates; empty when
    // the row has no such button).
    QRect actionButtonRect(int row) const;
    QRect revealButtonRect(int row) const;
    // The button pressed and whether the mouse is still over it: a release
    // there runs its command, a release elsewhere nothing.
    enum class PressedButton { kNone, kAction, kReveal };
    PressedButton pressedButton() const { return fPressed; }
    bool pressedInside() const { return fPressedInside; }
    // The spinners' step and whether the 50 ms tick runs (it runs while a
    // painted row shows a spinner).
    int spinnerPhase() const { return fSpinnerPhase; }
    bool spinnerTicking() const { return fSpinnerTimer.isActive(); }
    // Where the visible spinners are (viewport coordinates): a tick
    // repaints only there.
    const QRegion& spinnerRegion() const { return fSpinnerRegion; }
    int mouseRow() const { return fMouseRow; }
    int actionRow() const { return fActionRow; }
    int revealRow() const { return fRevealRow; }
    void setRowHover(int row);
    void setActionButtonHover(int row);
    void setRevealButtonHover(int row);
    // The selection held while a row button is clicked (empty otherwise).
    const kit::IndexSet& heldSelection() const { return fHeld; }

    // ---- context menu ----
    void setContextMenu(QMenu* menu) { fMenu = menu; }
    // Selects the row under point (the viewport's) alone when it is not
    // selected; answers the menu to show.
    QMenu* menuForEvent(const QPoint& viewportPoint);

    // ---- drag and drop ----
    void setDrops(HeaderTableDrops* drops) { fDrops = drops; }
    HeaderTableDrops* drops() const { return fDrops; }

    // The cursor shown over the status column.
    const QCursor& queueCursor() const { return fQueueCursor; }

protected:
    void mouseDown(QMouseEvent* event) override;
    bool keyDown(QKeyEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void highlightSelectionInClipRect(QPainter* painter, const QRect& clip) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool collectionsView() const;
    void trackMouse(const QPoint& viewportPoint);
    FileRowInfo rowInfo(int row) const;
    void paintRowCell(QPainter* painter, const QStyleOptionViewItem& option, int row) const;

    HeaderTableDelegate& fDelegate;
    kit::IndexSet fHeld;
    bool fHolding = false;
    int fMouseRow = -1;
    int fActionRow = -1;
    int fRevealRow = -1;
    int fMenuRow = -1;
    QPointer<QMenu> fMenu;
    HeaderTableDrops* fDrops = nullptr;
    int fDropRow = -1;
    QPoint fPressPoint;
    bool fPressOnRow = false;
    QCursor fQueueCursor;
    PressedButton fPressed = PressedButton::kNone;
    int fPressedRow = -1;
    bool fPressedInside = false;
    int fSpinnerPhase = 0;
    // The spinners drawn by the paint under way, and those on screen.
    mutable QRegion fPaintedSpinners;
    QRegion fSpinnerRegion;
    kit::Timer fSpinnerTimer;
};

}  // namespace varn::ui
