// The article list's commands that change more than a row's marks:
// downloading again, grouping into one collection and deleting (with the
// confirmations deleting needs).
#include "ui/lists/ThreadViewController.h"

#include "foundation/LocalizedStrings.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTreeEntry.h"
#include "ui/common/UEventUtils.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Services.h"
#include "ui/lists/ArticleGrouping.h"
#include "ui/lists/ArticleListSets.h"
#include "ui/shell/Guarded.h"

#include <unordered_set>

namespace varn::ui {

namespace {

constexpr int kArtlistDeleteButtonText = 2;

bool ArtlistIsDownloading(const CArticleHeader& header) { return static_cast<int>(header.GetStatus()) == 4; }

std::string ArtlistAlertText(int list, int number)
{
    const char* text = GetAlertCFString(list, number);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

void ThreadViewController::resetSelected()
{
    if (!fSet || !fCurrent || fLoading)
        return;
    int changed = 0;
    guarded(
        [&] {
            forEachSelectedRow([&](int row) {
                if (CFileTreeEntry* entry = entryOfItem(fTable->itemAtRow(row))) {
                    entry->Reset(true);
                    ++changed;
                    return;
                }
                // A header row; a closed thread's root row covers its thread.
                for (CArticleHeader* header : selectedHeadersForRows(kit::IndexSet(row)))
                    if (!ArtlistIsDownloading(*header)) {
                        fSets.resetHeader(header);
                        ++changed;
                    }
            });
        },
        "Downloading the articles again failed");
    if (changed == 0)
        return;
    guarded([&] { fSets.afterReset(fSet); }, "Counting the set after a reset failed");
    if (fWindow)
        fWindow->refreshDownloadsView();
}

void ThreadViewController::groupSelections()
{
    if (!fSet || !fFull || !fCurrent || fLoading || !fTable->hasSelection())
        return;
    std::vector<SeriesGroupItem> items;
    fTable->selectedRowIndexes().forEach([&](int row) {
        const Item item = fTable->itemAtRow(row);
        if (CFileTreeEntry* entry = entryOfItem(item))
            items.push_back({nullptr, entry});
        else if (CArticleHeader* header = headerItem(item))
            items.push_back({header, nullptr});
    });
    CFileTreeEntry* target = nullptr;
    withRecordedState(kGroupAction, [&] {
        guarded([&] { target = GroupIntoOneSeries(*fFull, items); });
        if (!target)
            return;
        guarded([&] { fSets.afterGroup(fSet); }, "Counting the set after grouping failed");
        // The files list is made again from the new series.
        dataChanged(true, true);
    });
    if (!target)
        return;
    const int row = rowView() == 1 ? rowIndexForEntry(target) : -1;
    if (row < 0)
        return;
    eliminateSelections();
    selectOnly(row);
}

void ThreadViewController::deleteSelections()
{
    if (!fSet || !fCurrent || fLoading || !fTable->hasSelection())
        return;
    const int rows = fTable->numberOfRows();
    const bool everyRow = rows != 1 && static_cast<int>(fTable->numberOfSelectedRows()) == rows;
    bool warnAll = false;
    bool downloading = false;
    bool nothing = false;
    guarded(
        [&] {
            const bool alt = fAltHeld ? fAltHeld() : UEventUtils::OptionKeyIsDown();
            warnAll = everyRow && !alt &&
                      fDefaults.objectForKey(QString::fromLatin1(kWarnDeleteAllKey)).toBool();
            if (fSets.activeConnections(fSet) <= 0)
                return;
            const std::vector<CArticleHeader*> headers = selectedHeadersForRows(fTable->selectedRowIndexes());
            nothing = headers.empty();
            for (CArticleHeader* header : headers)
                if (ArtlistIsDownloading(*header)) {
                    downloading = true;
                    break;
                }
        },
        "Checking the articles to delete failed");
    if (nothing)
        return;
    if (!warnAll && !downloading) {
        deleteSelectionsNC();
        return;
    }
    const int number = downloading ? kAlertDeleteDownloading : kAlertDeleteAll;
    kit::AlertRequest request;
    request.message = ArtlistAlertText(kAlertMessageList, number);
    request.informative = ArtlistAlertText(kAlertExplanationList, number);
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {ArtlistAlertText(kAlertButtonList, kArtlistDeleteButtonText),
                       LocalizedString("Cancel", kAlertsStringTable)};
    if (!downloading) {
        request.suppressionKey = kWarnDeleteAllKey;
        request.suppressionTitle = LocalizedString("Do not ask for confirmation again");
    }
    // The answer comes later: the set shown then must be the one asked about.
    QPointer<QWidget> pane(fPane);
    CMessageSet* asked = fSet;
    kit::Services::alerts().beginSheet(fPane->window(), request, [this, pane, asked](const kit::AlertAnswer& answer) {
        if (!pane)
            return;
        if (answer.suppressed)
            fDefaults.setObjectForKey(QString::fromLatin1(kWarnDeleteAllKey), false);
        if (answer.button == kit::kAlertFirstButtonReturn && fSet == asked)
            deleteSelectionsNC();
    });
}

void ThreadViewController::deleteSelectionsNC()
{
    if (!fSet || !fCurrent || fLoading)
        return;
    const std::vector<CArticleHeader*> chosen = selectedHeadersForRows(fTable->selectedRowIndexes());
    if (chosen.empty())
        return;
    withRecordedState(kDeleteAction, [&] {
        const std::unordered_set<const CArticleHeader*> doomed(chosen.begin(), chosen.end());
        fTable->deselectAll();
        guarded(
            [&] {
                // From the end, so that the positions still to come stay put.
                for (ArrayIndexT i = fCurrent->GetCount(); i >= 1; --i)
                    if (doomed.count(fCurrent->GetArticle(i)))
                        fSets.deleteHeader(fCurrent, i);
            },
            "Deleting the articles failed");
        // No row may outlive its header: reload before anything draws.
        reloadOutline();
        fTable->setExpansionState(0, -1);
        guarded([&] { fSets.afterDelete(fSet); }, "Counting the set after deleting failed");
        updateFilterCount();
        if (fWindow)
            fWindow->rebuildThreadTree(fSet);
    });
}

}  // namespace varn::ui
