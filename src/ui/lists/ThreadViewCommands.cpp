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
#include "ui/lists/ThreadFilterController.h"
#include "ui/kit/Responder.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/Guarded.h"

#include <QPointer>

#include <unordered_set>
#include <vector>

namespace varn::ui {

namespace {

constexpr int kArtlistDeleteButtonText = 2;

// Both callers depend on this: resetSelected passes over such a header, and deleteSelections asks
// before deleting it.
bool ArtlistIsDownloading(const CArticleHeader& header) { return static_cast<int>(header.GetStatus()) == 4; }

// A std::string may not be built from a null pointer, so a missing text becomes an empty one.
std::string ArtlistAlertText(int list, int number)
{
    const char* text = GetAlertCFString(list, number);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

// Handles the selection row by row: a series is reset as a whole through its entry, other rows
// through the headers they cover. The set is then counted once for the whole selection.
void ThreadViewController::resetSelected()
{
    if (!fSet || !fCurrent || fLoading)
        return;
    // Counts series and single headers together. If it stays 0, for example when the selected
    // articles are all downloading, the recount and the refresh of the downloads view are skipped.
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
                        // A header that is downloading is passed over and not counted, so its
                        // transfer goes on undisturbed.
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

// Joins the selected rows into one series and then selects that series. The grouping is done in
// fFull, while the rows come from the table, so both lists must be present.
void ThreadViewController::groupSelections()
{
    if (!fSet || !fFull || !fCurrent || fLoading || !fTable->hasSelection())
        return;
    std::vector<SeriesGroupItem> items;
    fTable->selectedRowIndexes().forEach([&](int row) {
        const Item item = fTable->itemAtRow(row);
        // Each item carries either a series entry or a header, with the other pointer null. A row
        // with neither is left out.
        if (CFileTreeEntry* entry = entryOfItem(item))
            items.push_back({nullptr, entry});
        else if (CArticleHeader* header = headerItem(item))
            items.push_back({header, nullptr});
    });
    // Declared outside the recorded change because the new series is needed afterwards to find its
    // row. While it is null, the recount, the reload and the new selection are all skipped.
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
    // A series has a row of its own in the files view; in other views -1 ends the method and no
    // new selection is made here.
    const int row = rowView() == 1 ? rowIndexForEntry(target) : -1;
    if (row < 0)
        return;
    eliminateSelections();
    selectOnly(row);
}

// Works out whether a confirmation is needed, then deletes at once or leaves the deletion to the
// answer of a sheet. The method returns while the sheet is still open.
void ThreadViewController::deleteSelections()
{
    if (!fSet || !fCurrent || fLoading || !fTable->hasSelection())
        return;
    const int rows = fTable->numberOfRows();
    // A list of a single row never counts as deleting everything: 1 of 1 selected asks no question
    // for that reason, 5 of 5 does.
    const bool everyRow = rows != 1 && static_cast<int>(fTable->numberOfSelectedRows()) == rows;
    bool warnAll = false;
    bool downloading = false;
    bool nothing = false;
    guarded(
        [&] {
            // fAltHeld, when set, stands in for the keyboard test. Holding the key drops the
            // question about deleting everything but not the one about articles being downloaded.
            const bool alt = fAltHeld ? fAltHeld() : UEventUtils::OptionKeyIsDown();
            warnAll = everyRow && !alt &&
                      fDefaults.objectForKey(QString::fromLatin1(kWarnDeleteAllKey)).toBool();
            // Without active connections the headers are not searched for downloads. An empty
            // selection is then not noticed here, but deleteSelectionsNC tests for it again.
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
    // If both reasons hold, the downloading alert is the one shown.
    const int number = downloading ? kAlertDeleteDownloading : kAlertDeleteAll;
    kit::AlertRequest request;
    request.message = ArtlistAlertText(kAlertMessageList, number);
    request.informative = ArtlistAlertText(kAlertExplanationList, number);
    request.style = kit::AlertStyle::kWarning;
    // The order matters: the delete button comes first, and the answer below is compared with the
    // first button.
    request.buttons = {ArtlistAlertText(kAlertButtonList, kArtlistDeleteButtonText),
                       LocalizedString("Cancel", kAlertsStringTable)};
    // Only the question about deleting everything can be switched off; the one about downloads
    // comes back each time.
    if (!downloading) {
        request.suppressionKey = kWarnDeleteAllKey;
        request.suppressionTitle = LocalizedString("Do not ask for confirmation again");
    }
    // The answer comes later: the set shown then must be the one asked about.
    QPointer<QWidget> pane(fPane);
    // Kept just for comparison with fSet later and not dereferenced, so it does no harm if that
    // set is gone by then.
    CMessageSet* asked = fSet;
    kit::Services::alerts().beginSheet(fPane->window(), request, [this, pane, asked](const kit::AlertAnswer& answer) {
        // The pane stands for the life of the list: if it was destroyed while the sheet was open,
        // no member may be touched.
        if (!pane)
            return;
        // The choice not to be asked again is stored whichever button was pressed, so it holds
        // after Cancel too.
        if (answer.suppressed)
            fDefaults.setObjectForKey(QString::fromLatin1(kWarnDeleteAllKey), false);
        if (answer.button == kit::kAlertFirstButtonReturn && fSet == asked)
            deleteSelectionsNC();
    });
}

// Deletes without asking. The guards are repeated because the sheet's answer may arrive after the
// list changed, and the selection is read as it is at that moment.
void ThreadViewController::deleteSelectionsNC()
{
    if (!fSet || !fCurrent || fLoading)
        return;
    const std::vector<CArticleHeader*> chosen = selectedHeadersForRows(fTable->selectedRowIndexes());
    if (chosen.empty())
        return;
    // A header whose body is coming in goes at once too: deleting it stops
    // its download, and the download lets go of it on its own.
    deleteHeaders(std::unordered_set<const CArticleHeader*>(chosen.begin(), chosen.end()));
}

// Removes the given headers from the current list, then reloads the rows before anything is
// counted or redrawn. The pointers in doomed serve for lookup and must not be followed once their
// headers are deleted.
void ThreadViewController::deleteHeaders(const std::unordered_set<const CArticleHeader*>& doomed)
{
    withRecordedState(kDeleteAction, [&] {
        // Clears the selection while its rows still have their headers.
        fTable->deselectAll();
        // Positions run from GetCount down to 1. In a list of 5 with 2 and 4 to go, deleting 4
        // first leaves 2 in place; going upward, deleting 2 would move 4 to 3.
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
        // The count follows the reload, so a failure in it cannot leave rows pointing at deleted
        // headers.
        guarded([&] { fSets.afterDelete(fSet); }, "Counting the set after deleting failed");
        updateFilterCount();
        if (fWindow)
            fWindow->rebuildThreadTree(fSet);
    });
}

// ---- the list's menu commands -------------------------------------------------------------------

namespace {

constexpr const char* kArtlistPrint = "print:";
constexpr const char* kArtlistSaveAs = "saveAs:";
constexpr const char* kArtlistSaveDocumentAs = "saveDocumentAs:";
constexpr const char* kArtlistScrollPastQuoted = "scrollPastQuotedText:";
constexpr const char* kArtlistFind = "performFindPanelAction:";
constexpr const char* kArtlistPrivateFind = "privatePerformFindPanelAction:";
constexpr const char* kArtlistCenterSelection = "centerSelectionInVisibleArea:";
constexpr const char* kArtlistSave = "saveDocument:";
constexpr const char* kArtlistGroup = "groupSelections";

}  // namespace

// Answers the menu commands on behalf of the list. The list owns the object through fMenuCommands,
// which keeps the reference to the list valid. Every command passes validateMenuItem before it
// runs, so the conditions for enabling an item are also those for carrying it out.
class ThreadViewController::MenuCommands final : public kit::Responder {
public:
    explicit MenuCommands(ThreadViewController& list) : fList(list) {}

    bool respondsTo(const std::string& selector) const override
    {
        for (const char* name : {kArtlistPrint, kArtlistSaveAs, kArtlistSaveDocumentAs, kArtlistScrollPastQuoted,
                                 kArtlistFind, kArtlistPrivateFind, kArtlistCenterSelection, kArtlistSave,
                                 kArtlistGroup})
            if (selector == name)
                return true;
        return false;
    }

    // The result tells whether the command belongs to this list, not whether it did anything: a
    // disabled command still returns true, and false is kept for selectors outside the set.
    bool perform(const std::string& selector, const kit::Sender& sender) override
    {
        if (!respondsTo(selector))
            return false;
        // A command the list cannot carry out now does nothing (its menu
        // item shows disabled).
        if (!validateMenuItem(selector, sender))
            return true;
        // May be null for the list, but the commands below that use the window are enabled only
        // when it exists, so validation has already covered it.
        ArticleListWindow* window = fList.fWindow;
        guarded(
            [&] {
                if (selector == kArtlistPrint)
                    window->printArticle();
                else if (selector == kArtlistSaveAs || selector == kArtlistSaveDocumentAs)
                    window->saveArticleAs();
                else if (selector == kArtlistScrollPastQuoted)
                    window->scrollPastQuotedText();
                else if (selector == kArtlistFind || selector == kArtlistPrivateFind) {
                    // With an article shown the sender's tag goes to the article search. Otherwise
                    // the search field of the list's filter gets the focus.
                    if (readerFinds(*window))
                        window->findInArticle(sender.tag());
                    else if (fList.fFilter)
                        fList.fFilter->focusSearchField();
                } else if (selector == kArtlistSave)
                    fList.saveCachedSelections();
                else if (selector == kArtlistGroup)
                    fList.groupSelections();
            },
            "The article list's command failed");
        return true;
    }

    // Starts from disabled, so an unknown selector stays that way.
    bool validateMenuItem(const std::string& selector, const kit::Sender& sender) override
    {
        bool enabled = false;
        guarded([&] {
            const bool selected = fList.fTable->hasSelection();
            ArticleListWindow* window = fList.fWindow;
            if (selector == kArtlistPrint || selector == kArtlistSaveAs || selector == kArtlistSaveDocumentAs ||
                selector == kArtlistScrollPastQuoted)
                enabled = selected && window != nullptr && window->articleIsDisplayed();
            else if (selector == kArtlistFind || selector == kArtlistPrivateFind)
                enabled = window != nullptr && (readerFinds(*window) || (sender.tag() == 1 && fList.fFilter));
            else if (selector == kArtlistCenterSelection)
                enabled = selected;
            else if (selector == kArtlistSave)
                enabled = fList.hasCachedSelections();
            else if (selector == kArtlistGroup)
                enabled = selected && fList.fSet != nullptr && !fList.fLoading;
        });
        return enabled;
    }

private:
    // The find commands search the shown article; with none shown, Find
    // searches the list through its filter bar's search field.
    static bool readerFinds(ArticleListWindow& window)
    {
        // An article may count as displayed while its view is hidden, so both are asked.
        return !window.articleViewHidden() && window.articleIsDisplayed();
    }

    ThreadViewController& fList;
};

// Creates the responder on first use and registers it for the pane once; later calls return the
// same object. The router is given a plain pointer, while ownership stays with fMenuCommands.
kit::Responder& ThreadViewController::menuResponder()
{
    if (!fMenuCommands) {
        fMenuCommands = std::make_unique<MenuCommands>(*this);
        ActionRouter::registerResponder(fPane, fMenuCommands.get());
    }
    return *fMenuCommands;
}

// Enables the save command. Outgoing articles are ruled out, and the last word is with
// fFileCommands, which is tested for null before it is asked.
bool ThreadViewController::hasCachedSelections()
{
    return fSet && !fLoading && !fShowingOutgoing && fTable->hasSelection() && fFileCommands &&
           fFileCommands->hasCachedSelections();
}

void ThreadViewController::saveCachedSelections()
{
    // Tests less than hasCachedSelections: through the menu, validateMenuItem has already called
    // that one, so a caller that comes another way has to check the selection itself.
    if (fFileCommands && fSet && !fLoading)
        fFileCommands->saveCachedSelections();
}

}  // namespace varn::ui
