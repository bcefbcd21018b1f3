/*
 * Turns the list controller's selection into command rows and carries the results of commands back
 * to the table and the set. Nothing is cached: each call asks the controller again, so the answers
 * follow the set and headers it shows at that moment.
 */
#include "ui/lists/files/ThreadViewFileRows.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTreeEntry.h"
#include "sets/CMessageSet.h"
#include "ui/lists/ThreadViewController.h"

namespace varn::ui {

CMessageSet* ThreadViewFileRows::set() { return fList.getMessageSet(); }

bool ThreadViewFileRows::outgoing() { return fList.showingOutgoing(); }

std::vector<FileCommandRow> ThreadViewFileRows::selectedRows()
{
    std::vector<FileCommandRow> rows;
    CArticleHeaderList* shown = fList.getCurrentHeaders();
    if (fList.getMessageSet() == nullptr || shown == nullptr)
        return rows;
    fList.tableView().selectedRowIndexes().forEach([&](int index) {
        FileCommandRow row;
        row.row = index;
        // An entry marks a series row. Its header may still be null when none of the series'
        // headers is in the shown list.
        if (CFileTreeEntry* entry = fList.entryForRow(index)) {
            row.series = true;
            row.header = entry->GetFirstHeaderPresent(shown, false);
            row.collection = entry->GetFileSet();
            // The entry's own collection comes first; the header's is used only when the entry has
            // none.
            if (row.collection == nullptr && row.header != nullptr)
                row.collection = row.header->GetFileSet();
        } else {
            row.header = fList.headerForRow(index);
        }
        if (row.header != nullptr)
            row.content = static_cast<int>(row.header->GetContent());
        // A series is kept even without a header, so readers must check row.header. A row with
        // neither is dropped.
        if (row.header != nullptr || row.series)
            rows.push_back(row);
    });
    return rows;
}

void ThreadViewFileRows::redraw(const FileCommandRow& row)
{
    // A negative number stands for no table row, and nothing is redrawn.
    if (row.row >= 0)
        fList.tableView().refreshRow(row.row);
}

void ThreadViewFileRows::afterAssemble()
{
    CMessageSet* set = fList.getMessageSet();
    if (set == nullptr)
        return;
    // Without a shown list only this commit is skipped; the counts and articles of the set are
    // still brought up to date.
    if (CArticleHeaderList* shown = fList.getCurrentHeaders())
        shown->CommitChanges(false, false, false);
    set->RecalculateCounts();
    set->RedrawCounts(true, true, false, false);
    set->CommitArticles(true, true);
}

QWidget* ThreadViewFileRows::window() { return fList.view() != nullptr ? fList.view()->window() : nullptr; }

// Null when the list has no view, just as window() is.
QObject* ThreadViewFileRows::owner() { return fList.view(); }

}  // namespace varn::ui
