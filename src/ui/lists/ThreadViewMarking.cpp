// The article list's marking commands on the selected rows: read, unread,
// queue and unqueue, labels, the state-column click, and the headers a
// command on the selection covers.  A closed thread's root row acts on its
// whole thread, a series row on its series.  Afterwards the list commits
// and recounts the set, and redraws only the rows around the changes.
#include "ui/lists/ThreadViewController.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CThreadTreeEntry.h"
#include "ui/kit/IndexSet.h"
#include "ui/lists/ArticleListSets.h"

namespace varn::ui {

namespace {

bool ArtlistDownloadingNow(const CArticleHeader& header) { return static_cast<int>(header.GetStatus()) == 4; }

// A header's new state under a Mark menu command (0 read, 1 unread, 2
// queue, 3 unqueue); the state itself when the command leaves it.
int ArtlistMarkedState(int type, int state, bool downloading)
{
    // States not listed pass through, so a command can run over a mixed selection. Unread sends 2,
    // 3 and 4 to 0; queueing sends 0, 1 and 2 to 1; unqueueing sends 7 to 6 and 1 to 0 unless the
    // header is downloading. Types other than 1, 2 and 3 count as read and send 0 and 6 to 2.
    switch (type) {
    case 1: return state >= 2 && state <= 4 ? 0 : state;
    case 2: return state >= 0 && state <= 2 ? 1 : state;
    case 3:
        if (downloading)
            return state;
        return state == 7 ? 6 : state == 1 ? 0 : state;
    default: return state == 0 || state == 6 ? 2 : state;
    }
}

}  // namespace

int ThreadViewController::markedState(int type, int state, bool downloading)
{
    return ArtlistMarkedState(type, state, downloading);
}

// Null means the row stands for itself alone: another view, no header or thread, nothing below it,
// or already expanded. The marking commands then go on to the single header, so an expanded root
// changes without its replies.
CThreadTreeEntry* ThreadViewController::closedThreadOfRow(int row) const
{
    if (rowView() != 0)
        return nullptr;
    const Item item = fTable->itemAtRow(row);
    CArticleHeader* header = headerItem(item);
    if (!header || !header->GetThreadTreeEntry() || !isItemExpandable(item) || fTable->isItemExpanded(item))
        return nullptr;
    return header->GetThreadTreeEntry()->GetRoot();
}

// Applies change to a copy of the selection, then looks up the same row numbers again for the
// redraw, so change must not add, remove or move rows. Work that does, like the re-sort in
// labelsChanged, comes after this returns.
void ThreadViewController::forEachSelectedRow(const std::function<void(int row)>& change)
{
    const kit::IndexSet rows = fTable->selectedRowIndexes();
    rows.forEach(change);
    // Redraw the changed rows and the rows that sum them up: a series row
    // above its files, a thread's root row above its replies.
    // The rows are gathered first and redrawn in one update: laying out
    // the table for each of many thousands of rows would cost more than
    // the change itself.
    kit::IndexSet redraw;
    rows.forEach([&](int row) {
        redraw.add(row);
        const Item item = fTable->itemAtRow(row);
        // The parent's row: the nearest row above at a lower level.
        if (const int level = fTable->levelForRow(row); level > 0)
            for (int above = row - 1; above >= 0; --above)
                if (fTable->levelForRow(above) < level) {
                    // With levels 0, 1, 1, 1 on rows 4 to 7, a change on row 7 passes 6 and 5 and
                    // adds row 4. Rows at level 0 have no parent and skip the walk.
                    redraw.add(above);
                    break;
                }
        // A command on an expanded series reaches its files too, and those are rows of their own
        // just below it.
        if (fTable->isItemExpanded(item))
            redraw.addRange(row + 1, numberOfChildrenOfItem(item));
    });
    fTable->refreshRows(redraw);
}

// Shared end of marking and queueing, run once after the last row rather than for each header.
// Labels and colours end in their own way.
void ThreadViewController::changeDone()
{
    fSets.commitChanges(fSet);
    fSets.recount(fSet);
}

void ThreadViewController::markSelections(int type)
{
    if (!fSet || !fCurrent || fLoading)
        return;
    forEachSelectedRow([&](int row) {
        const Item item = fTable->itemAtRow(row);
        // A file entry is tried first, then a closed thread, then a single header; each return
        // ends this row's turn, not the command. Entries and threads apply the command themselves,
        // and markedState decides for single headers.
        if (CFileTreeEntry* entry = entryOfItem(item)) {
            if (type == 1)
                entry->MarkAsUnRead();
            else if (type == 2 || type == 3)
                entry->MarkForDownload(type == 2);
            else
                entry->MarkAsRead();
            return;
        }
        if (CThreadTreeEntry* thread = closedThreadOfRow(row)) {
            if (type == 1)
                thread->MarkAsUnRead();
            else if (type == 2)
                thread->MarkForDownload();
            else if (type == 3)
                thread->UnMark();
            else
                thread->MarkAsRead();
            return;
        }
        CArticleHeader* header = headerItem(item);
        if (!header)
            return;
        const int state = header->GetState();
        const int next = markedState(type, state, ArtlistDownloadingNow(*header));
        if (next != state) {
            header->SetState(static_cast<HeaderReadState>(next));
            // Progress is reset by the two queue commands, and just when the state really changed;
            // marking read or unread leaves it alone.
            if (type == 2 || type == 3)
                header->ResetProgress();
        }
    });
    changeDone();
}

void ThreadViewController::queueSelections(bool queue)
{
    if (!fSet || !fCurrent || fLoading)
        return;
    forEachSelectedRow([&](int row) {
        const Item item = fTable->itemAtRow(row);
        if (CFileTreeEntry* entry = entryOfItem(item)) {
            entry->MarkForDownload(queue);
            return;
        }
        if (CThreadTreeEntry* thread = closedThreadOfRow(row)) {
            if (queue)
                thread->MarkForDownload();
            else
                thread->UnMark();
            return;
        }
        CArticleHeader* header = headerItem(item);
        if (!header)
            return;
        const int state = header->GetState();
        int next = state;
        // Unlike markedState, queueing here also takes states 3 to 8, which become 7, and passes
        // over headers whose content is 3 or more. So 0 goes to 1 and 6 to 7, and unqueueing takes
        // them back to 0 and 6.
        if (queue && header->GetContent() < 3)
            next = state <= 2 ? 1 : state <= 8 ? 7 : state;
        else if (!queue && !ArtlistDownloadingNow(*header))
            next = state == 7 ? 6 : state == 1 ? 0 : state;
        if (next != state) {
            header->SetState(static_cast<HeaderReadState>(next));
            header->ResetProgress();
        }
    });
    // The set is committed and recounted before queueChanged and the downloads view are told, and
    // this happens even if no state changed.
    changeDone();
    fSets.queueChanged(fSet, queue);
    if (fWindow)
        fWindow->refreshDownloadsView();
}

void ThreadViewController::flagSelections(int label)
{
    // The range is checked before the narrowing casts below, so 0 to 7 reach SetLabel unchanged.
    if (!fSet || !fCurrent || fLoading || label < 0 || label > 7)
        return;
    forEachSelectedRow([&](int row) {
        const Item item = fTable->itemAtRow(row);
        if (CFileTreeEntry* entry = entryOfItem(item))
            entry->SetLabel(static_cast<std::int8_t>(label));
        else if (CThreadTreeEntry* thread = closedThreadOfRow(row))
            thread->SetLabel(static_cast<std::int8_t>(label));
        else if (CArticleHeader* header = headerItem(item))
            header->SetLabel(static_cast<std::int8_t>(label));
    });
    labelsChanged();
}

void ThreadViewController::labelsChanged()
{
    if (!fSet || !fCurrent || fLoading)
        return;
    fSets.commitChanges(fSet);
    // Sorted by flag: the rows move, the selection stays.
    std::int16_t field = 0;
    bool descending = false;
    // Only the first sort field is looked at. Selections are saved before dataChanged and restored
    // after it, since row numbers no longer name the same articles once rows move.
    if (firstSortDescriptor(field, descending) && field == 7)
        withRecordedState(kSortAction, [this] {
            saveSelections();
            dataChanged(true, false);
            restoreSelections();
        });
    fSets.recount(fSet);
}

void ThreadViewController::colorizeSelections(std::int64_t kind, std::int32_t colourID)
{
    // Only the low eight bits count: 0x102 becomes 0x02.
    const auto kindMask = static_cast<std::uint8_t>(kind & 0xFF);
    if (!fSet || !fCurrent || fLoading)
        return;
    forEachSelectedRow([&](int row) {
        const Item item = fTable->itemAtRow(row);
        if (CFileTreeEntry* entry = entryOfItem(item))
            entry->Colorize(kindMask, colourID, true);
        else if (CThreadTreeEntry* thread = closedThreadOfRow(row))
            thread->Colorize(kindMask, colourID, true, headerItem(item));
        else if (CArticleHeader* header = headerItem(item))
            header->Colorize(kindMask, colourID, true);
    });
    fSets.commitChanges(fSet);
}

void ThreadViewController::uncolorSelections()
{
    if (!fSet || !fCurrent || fLoading)
        return;
    forEachSelectedRow([&](int row) {
        const Item item = fTable->itemAtRow(row);
        if (CFileTreeEntry* entry = entryOfItem(item))
            entry->RemoveColor();
        else if (CThreadTreeEntry* thread = closedThreadOfRow(row))
            thread->RemoveColor();
        else if (CArticleHeader* header = headerItem(item))
            header->RemoveColor();
    });
    fSets.commitChanges(fSet);
}

// The clicked row decides the direction, queue or unqueue; queueSelections then applies it to the
// whole selection.
void ThreadViewController::statusClickedForRow(int row)
{
    fAutoSelected = false;
    if (!fSet || !fCurrent || fLoading || row < 0 || row >= fTable->numberOfRows())
        return;
    const Item item = fTable->itemAtRow(row);
    if (CFileTreeEntry* entry = entryOfItem(item)) {
        if (rowView() == 1)
            queueSelections(entry->ShouldMark());
        return;
    }
    CArticleHeader* header = headerItem(item);
    if (!header)
        return;
    if (closedThreadOfRow(row)) {
        bool queuedReply = false;
        CThreadTreeEntry* root = header->GetThreadTreeEntry()->GetRoot();
        // Positions in fCurrent count from 1, hence the <= test. The walk relies on a thread's
        // replies following its root directly, so the first header of another thread ends it.
        for (ArrayIndexT i = fCurrent->GetIndexOf(header) + 1; i <= fCurrent->GetCount(); ++i) {
            CArticleHeader* next = fCurrent->GetArticle(i);
            if (!next->GetThreadTreeEntry() || next->GetThreadTreeEntry()->GetRoot() != root)
                break;
            queuedReply = queuedReply || next->GetState() == 1;
        }
        // A root with content 3 and a reply in state 1 passes false, which unqueues the thread.
        queueSelections(!(header->GetContent() >= 3 && queuedReply));
        return;
    }
    const int state = header->GetState();
    // States 3, 4, 5 and those above 8 ignore the click. Of the rest, 1 and 7 count as queued: on
    // a selected header that isn't downloading, one click turns 6 into 7 and the next turns it
    // back into 6.
    if (header->GetContent() >= 3 || state == 3 || state == 4 || state == 5 || state > 8)
        return;
    queueSelections(state != 1 && state != 7);
}

std::vector<CArticleHeader*> ThreadViewController::selectedHeadersForRows(const kit::IndexSet& rows) const
{
    std::vector<CArticleHeader*> headers;
    if (!fSet || !fCurrent || fLoading)
        return headers;
    const int view = rowView();
    rows.forEach([&](int row) {
        const Item item = fTable->itemAtRow(row);
        if (CFileTreeEntry* entry = entryOfItem(item)) {
            // An expanded series adds nothing itself: its files have rows of their own and count
            // if they are selected.
            if (view != 1 || fTable->isItemExpanded(item))
                return;
            // A closed series: its files from the first one listed.
            CArticleHeader* first = firstPresentOfSeries(entry);
            const std::int32_t count = entry->GetHeaderCount(fCurrent);
            // Index 0 means there is no first file and skips the loop. With the first file at 10
            // and a count of 3 it reads 10, 11 and 12, stopping early at a header of another
            // series.
            for (ArrayIndexT i = first ? fCurrent->GetIndexOf(first) : 0, n = 0; i && i <= fCurrent->GetCount() && n < count;
                 ++i, ++n) {
                CArticleHeader* header = fCurrent->GetArticle(i);
                if (fileRootOf(header) != entry)
                    break;
                headers.push_back(header);
            }
            return;
        }
        CArticleHeader* header = headerItem(item);
        if (!header)
            return;
        // The row's own header goes in whether the thread is open or closed; just a closed one
        // adds its replies below.
        headers.push_back(header);
        if (view != 0 || !isItemExpandable(item) || fTable->isItemExpanded(item))
            return;
        CThreadTreeEntry* root = header->GetThreadTreeEntry()->GetRoot();
        const std::int32_t count = header->GetThreadTreeEntry()->GetHeaderCount(fCurrent);
        // The count caps the walk, and the root test ends it sooner where the next thread begins.
        for (ArrayIndexT i = fCurrent->GetIndexOf(header) + 1, n = 0; i <= fCurrent->GetCount() && n < count; ++i, ++n) {
            CArticleHeader* next = fCurrent->GetArticle(i);
            if (!next->GetThreadTreeEntry() || next->GetThreadTreeEntry()->GetRoot() != root)
                break;
            headers.push_back(next);
        }
    });
    return headers;
}

// A given list is returned as it is, even when empty or while loading; only null falls back to the
// selection.
std::vector<CArticleHeader*> ThreadViewController::selectedHeadersForArchive(const std::vector<CArticleHeader*>* items)
{
    if (items != nullptr)
        return *items;
    if (!fSet || !fCurrent || fLoading)
        return {};
    return selectedHeadersForRows(fTable->selectedRowIndexes());
}

}  // namespace varn::ui
