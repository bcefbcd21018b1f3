// A table over a RowModel: rows in the model's order, the selection kept
// by the model (as ranges) and painted from it, geometry in the table's
// own coordinates.
//
// Coordinates: the table's bounds start at (0, 0), the top of row 0, and
// are as tall as all rows together; rectOfRow answers in them whatever the
// scroll position.  visibleRect is the part of the bounds the viewport
// shows, so rectOfRow(r).translated(-visibleRect().topLeft()) is the row's
// place on screen (its visualRect across all columns).  Scrolling is by
// points, never by whole rows.
//
// Rows have one height (setRowHeight) unless a list sets single rows'
// heights (setHeightOfRow).  The grid is off.
//
// Qt's own selection model is not used: a click or key goes to mouseDown
// or keyDown, which select through the model; subclasses override them
// (and drawRow, for rows painted their own way) as lists need.
#pragma once

#include "ui/kit/IndexSet.h"
#include "ui/kit/RowModel.h"

#include <QRect>
#include <QString>
#include <QTableView>

#include <functional>

namespace varn::ui::kit {

class TableView : public QTableView {
public:
    // Uses model, which the caller keeps alive; with none the table makes
    // and owns one.
    explicit TableView(QWidget* parent = nullptr, RowModel* model = nullptr);
    ~TableView() override;

    RowModel& rowModel() const { return *fModel; }
    void reloadData() { fModel->reloadData(); }
    int numberOfRows() const { return fModel->numberOfRows(); }

    // --- Geometry (the table's coordinates).
    using QTableView::rowHeight;
    using QTableView::setRowHeight;
    void setRowHeight(int height);
    int rowHeight() const;
    // One row's own height (the files table); the others keep rowHeight.
    void setHeightOfRow(int row, int height);
    // The whole table: all columns wide, all rows tall.
    QRect bounds() const;
    QRect visibleRect() const;
    // The row's frame across all columns; empty for a row out of range.
    QRect rectOfRow(int row) const;
    // The row at a point of the table, -1 for none.
    int rowAtPoint(const QPoint& point) const;
    // The rows that meet rect (count 0 when none).
    IndexSet::Range rowsInRect(const QRect& rect) const;
    // The first and last row the viewport shows, partly or wholly; -1
    // without rows.
    // A list may count a row scrolled mostly out of view as gone.
    virtual int firstVisibleRow() const;
    int lastVisibleRow() const;

    // --- Scrolling.
    // Scrolls so the row's frame is inside the visible rect, by as little
    // as needed; nothing when it is already, or for a row out of range.
    void scrollRowToVisible(int row);
    // Puts the visible rect's origin at point, within the scroll range.
    void scrollPoint(const QPoint& origin);

    // --- Selection (the model's).
    const IndexSet& selectedRowIndexes() const { return fModel->selectedRowIndexes(); }
    std::size_t numberOfSelectedRows() const { return fModel->numberOfSelectedRows(); }
    int selectedRow() const { return fModel->selectedRow(); }
    bool isRowSelected(int row) const { return fModel->isRowSelected(row); }
    void selectRowIndexes(const IndexSet& rows, bool byExtendingSelection);
    void deselectAll() { fModel->deselectAll(); }
    void setAllowsMultipleSelection(bool allows) { fAllowsMultiple = allows; }
    bool allowsMultipleSelection() const { return fAllowsMultiple; }
    void setAllowsEmptySelection(bool allows) { fAllowsEmpty = allows; }
    bool allowsEmptySelection() const { return fAllowsEmpty; }
    // Called after every change of the selection (a click, a key, a call,
    // rows that took selected rows with them).
    void setSelectionDidChange(std::function<void()> changed) { fSelectionDidChange = std::move(changed); }

    // --- Column state, kept in the user defaults under
    // "NSTableView Columns v2 <name>": an array with one entry per column
    // in shown order, {identifier, width, hidden}.  Setting the name
    // restores a saved state; moving, resizing, hiding or showing a column
    // saves it.  An empty name keeps nothing.
    void setAutosaveName(const QString& name);
    const QString& autosaveName() const { return fAutosaveName; }
    static QString columnStateKey(const QString& name);
    void saveColumnState();
    // False when no usable state is saved.
    bool restoreColumnState();
    void setColumnHidden(int column, bool hide);

protected:
    // A press on the table: selects the row under it (Ctrl toggles, Shift
    // extends from the last clicked row); a press below the rows clears
    // the selection when that is allowed.
    virtual void mouseDown(QMouseEvent* event);
    // Up, Down, Home, End, Page Up and Page Down move the selection (Shift
    // extends it), Ctrl+A selects every row; false for any other key.
    virtual bool keyDown(QKeyEvent* event);
    // Selects every row through the list's own selection (Ctrl+A and the
    // Edit menu's Select All), where several rows may be selected.
    void selectAll() override;
    // Paints one cell of a row; the option says whether the row is
    // selected.  The default paints the model's value.
    virtual void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Paints the rows' backgrounds before any cell, over clip (the
    // viewport's coordinates); a list that draws its own selection
    // (gradients) overrides it.  The default paints nothing.
    virtual void highlightSelectionInClipRect(QPainter* painter, const QRect& clip) const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Bridge;
    friend class Bridge;

    void selectionChanged();
    // Brings the scroll range up to date with the rows.
    void layoutNow();
    void moveSelectionTo(int row, bool extend);

    RowModel* fModel = nullptr;
    bool fOwnsModel = false;
    bool fAllowsMultiple = true;
    bool fAllowsEmpty = true;
    int fClickedRow = -1;
    std::function<void()> fSelectionDidChange;
    QString fAutosaveName;
    bool fRestoringColumns = false;
    bool fColumnSignalsConnected = false;
};

}  // namespace varn::ui::kit
