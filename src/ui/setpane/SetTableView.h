// The set outline: the sets in folders, three columns ("Group" with the
// triangle, "Status", "SetCell"), the theme's background and selected-row
// fills, the two shared row cells, the hover of NZB rows' delete buttons,
// the delayed in-place rename of the selected set, and folders' expanded
// state kept in step with the set list.  The set pane controller is its
// data source and owns the commands.
//
// The outline never takes the keyboard focus on a click (Qt::TabFocus):
// a click gives the focus to the visible list, and Tab in the outline does
// the same.
#pragma once

#include "ui/kit/OutlineView.h"
#include "ui/kit/Timer.h"
#include "ui/setpane/SetCell.h"

#include <functional>
#include <optional>

class QMimeData;

namespace varn::ui::setpane {

class SetViewController;

// Where a drag hovering over the outline would land: a frame around row
// (onto a folder or an archive), or a line above row at the indentation of
// level (row == the row count: below the last row).
struct SetDropIndicator {
    int row = -1;
    bool onto = false;
    int level = 0;
    bool operator==(const SetDropIndicator&) const = default;
};

class SetTableView final : public kit::OutlineView {
public:
    static constexpr int kGroupColumn = 0;
    static constexpr int kStatusColumn = 1;
    static constexpr int kSetCellColumn = 2;
    static constexpr int kRowHeight = 18;
    static constexpr int kRowSpacing = 2;
    static constexpr int kIndentation = 16;
    static constexpr std::chrono::milliseconds kRenameDelay{1000};

    SetTableView(SetViewController& controller, SetPaneSource& source, QWidget* parent = nullptr);
    ~SetTableView() override;

    // Row height, spacing and indentation of the theme (set at load and on
    // every theme change).
    void applyTheme(bool darkTheme);
    bool darkTheme() const { return fDarkTheme; }
    int rowHeightValue() const { return fRowHeightValue; }
    QSize intercellSpacing() const { return fSpacing; }

    // --- Rows.
    int firstSelectedRow() const { return selectedRowIndexes().firstIndex(); }
    int lastSelectedRow() const { return selectedRow(); }
    int firstVisibleSelectedRow() const;
    int lastVisibleSelectedRow() const;
    int lastStandardRow() const { return fLastStandardRow; }
    void setLastStandardRow(int row) { fLastStandardRow = row; }
    // The row a drop at point goes to: the last row below the rows; the row
    // below when the point is below the row's middle, else the row above.
    int dropRowForPoint(const QPoint& point) const;
    void refreshRow(int row);
    void refreshCell(int row, int column);
    void refresh();
    void queuedDisplayChanged() { refresh(); }
    // Reloads and keeps folders as the set list stores them.
    void reload();

    // --- Renaming in place.
    int editRow() const { return fEditRow; }
    void setEditRow(int row);
    void editTitle();
    bool renameArmed() const { return fRenameTimer.isActive(); }

    // --- Delete buttons.
    int deleteRow() const { return fDeleteRow; }
    void setDeleteButtonHover(int row);
    // The delete button's rectangle in the row, empty without one.
    QRect deleteButtonRectForRow(int row) const;

    // --- Folders.
    // From row to the last row: folders open and close as stored.
    void setExpansionState(int row);

    // The tool tip of a cell: the set's name when it does not fit, else
    // none.
    QString toolTipForCell(int row, int column);

    SetCell& setCell() { return fSetCell; }
    SetProgressCell& progressCell() { return fProgressCell; }
    // Starts or stops the spinners' 50 ms tick by whether a shown row
    // updates.
    void updateSpinnerTick();

    // Where a drag of rows gets its data (none: rows are not dragged).
    void setDragDataProvider(std::function<QMimeData*(const kit::IndexSet&)> provider)
    {
        fDragData = std::move(provider);
        setAllowsRowDragging(fDragData != nullptr);
    }
    QMimeData* mimeDataForRows(const kit::IndexSet& rows) override
    {
        return fDragData ? fDragData(rows) : nullptr;
    }

    // The drop indicator drawn over the rows (none: nothing drawn).
    void setDropIndicator(std::optional<SetDropIndicator> indicator);
    const std::optional<SetDropIndicator>& dropIndicator() const { return fDropIndicator; }
    // The indicator's rectangle in viewport coordinates (empty for none).
    QRect dropIndicatorRect() const;

    QRect frameOfCellAtColumn(int column, int row) const override;
    QRect frameOfOutlineCellAtRow(int row) const override;

    // Whether the next change of selection may happen (tests).
    bool selectionChangeAllowed() const { return fSelectionShouldChange; }

protected:
    kit::Cell* dataCellForColumn(int column, int row) override;
    void willDisplayCell(kit::Cell& cell, int column, int row) override;
    bool selectionShouldChange() override;
    void itemWillExpand(Item item) override;
    void itemDidExpand(Item item) override;
    void itemWillCollapse(Item item) override;
    void itemDidCollapse(Item item) override;
    void setObjectValueForItem(const QString& text, int column, Item item) override;
    void textDidEndEditing(int row, int column) override;

    void drawBackgroundInClipRect(QPainter& painter, const QRect& clip) override;
    void highlightSelectionInClipRect(QPainter& painter, int row, const QRect& rowRect) override;

    void mouseDown(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SetRowLook rowLook() const;
    void applyColumnWidths();
    bool windowIsKey() const;

    SetViewController& fController;
    SetPaneSource& fSource;
    SetCell fSetCell;
    SetProgressCell fProgressCell;
    SetStatusCell fStatusCell;
    kit::Timer fRenameTimer;
    bool fDarkTheme = true;
    int fRowHeightValue = kRowHeight;
    QSize fSpacing{0, kRowSpacing};
    int fLastStandardRow = -1;
    int fEditRow = -1;
    int fDeleteRow = -1;
    bool fSelectionShouldChange = true;
    bool fIgnoreExpansionChanges = false;
    Item fNotifiedItem = nullptr;
    std::function<QMimeData*(const kit::IndexSet&)> fDragData;
    std::optional<SetDropIndicator> fDropIndicator;
};

}  // namespace varn::ui::setpane
