/*
 * Passes each table list view call straight on to the kit table it wraps, and works out the lowest
 * visible selected row from virtual calls alone, so other list views get the same answer.
 */
#include "ui/browser/BrowserLists.h"

#include "ui/kit/TableView.h"

namespace varn::ui::browser {

ListView::~ListView() = default;
ListController::~ListController() = default;
ArticlePane::~ArticlePane() = default;

int ListView::lastVisibleSelectedRow() const
{
    const int first = firstVisibleRow();
    const int last = lastVisibleRow();
    if (first < 0 || last < 0)
        return -1;
    // Only the nearest selected row at or above the last visible one can qualify. With rows 10 to
    // 20 visible and 5, 14 and 30 selected this gives 14; with only 5 and 30 selected it gives 5,
    // which is above row 10, so the answer is -1.
    const int row = selectedRowIndexes().indexLessThanOrEqualTo(last);
    return row >= first ? row : -1;
}

int TableListView::numberOfRows() const { return fTable.numberOfRows(); }
QRect TableListView::rectOfRow(int row) const { return fTable.rectOfRow(row); }
QRect TableListView::bounds() const { return fTable.bounds(); }
QRect TableListView::visibleRect() const { return fTable.visibleRect(); }
void TableListView::scrollRowToVisible(int row) { fTable.scrollRowToVisible(row); }
void TableListView::scrollPoint(const QPoint& origin) { fTable.scrollPoint(origin); }
int TableListView::firstVisibleRow() const { return fTable.firstVisibleRow(); }
int TableListView::lastVisibleRow() const { return fTable.lastVisibleRow(); }
const kit::IndexSet& TableListView::selectedRowIndexes() const { return fTable.selectedRowIndexes(); }

void TableListView::selectRowIndexes(const kit::IndexSet& rows, bool byExtendingSelection)
{
    fTable.selectRowIndexes(rows, byExtendingSelection);
}

QWidget* TableListView::focusWidget() const { return &fTable; }

}  // namespace varn::ui::browser
