/*
 * Fills a MenuState from the browser's lists and from the set pane, two parts that do not depend
 * on each other. For the lists, a selection in the visible one is needed first; then the browser's
 * mode and view index choose a single branch: articles, gallery or files. Fields of the branches
 * not taken keep the values the caller passed in.
 */
#include "ui/shell/ListsMenuState.h"

#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/CFileTreeEntry.h"
#include "ui/base/Selectors.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/BrowserLists.h"
#include "ui/kit/IndexSet.h"
#include "ui/kit/Responder.h"
#include "ui/kit/Sender.h"
#include "ui/setpane/SetViewController.h"

#include <string>

namespace varn::ui {

MenuHeaderFacts MenuFactsOfHeader(CArticleHeader& header)
{
    MenuHeaderFacts facts;
    facts.content = header.GetContent();
    facts.par2 = header.IsParFile();
    facts.rar = header.IsRARFile();
    facts.zip = header.IsZIPFile();
    facts.split = header.IsSplitFile();
    return facts;
}

ListsMenuState::ListsMenuState(browser::BrowserController& browser,
                               std::function<setpane::SetViewController*()> setPane)
    : fBrowser(browser), fSetPane(std::move(setPane))
{
}

void ListsMenuState::fillMenuState(MenuState& state)
{
    fillListState(state);
    fillSetPaneState(state);
}

void ListsMenuState::fillListState(MenuState& state)
{
    using browser::BrowserController;
    // The list pointers in this bundle can be null, so each one is tested before use.
    const browser::BrowserLists lists = fBrowser.lists();
    state.viewIndex = fBrowser.viewIndex();
    if (lists.files != nullptr) {
        state.searchViewShown = lists.files->displayingSearchView();
        state.groupsViewShown = lists.files->displayingGroupsView();
    }
    browser::ListController* list = fBrowser.visibleListController();
    // The view index and the search and groups flags are set above this return, so they hold even
    // when nothing is selected.
    if (list == nullptr || !list->hasSelection())
        return;
    state.hasSelection = true;
    if (fBrowser.mode() == BrowserController::kTextMode) {
        if (lists.articles == nullptr)
            return;
        // A selected header wins; the tree entry is asked only when there is none, so at most one
        // of the two fields is filled.
        if (CArticleHeader* header = lists.articles->firstSelectedHeaderOnly())
            state.firstHeader = MenuFactsOfHeader(*header);
        else if (CFileTreeEntry* entry = lists.articles->firstSelectedEntry())
            state.firstEntryContent = entry->GetContent(lists.articles->getCurrentHeaders());
        return;
    }
    // Text mode has already returned, so view index 2 means the gallery only outside it. If the
    // list is not a Responder, galleryAllowsDelete is left as it came.
    if (state.viewIndex == 2) {
        if (CArticleHeader* header = list->firstSelectedHeader())
            state.galleryFirstContent = header->GetContent();
        // Deleting in the gallery follows the gallery's own rule.
        if (auto* gallery = dynamic_cast<kit::Responder*>(list))
            state.galleryAllowsDelete =
                gallery->validateMenuItem(std::string(sel::kDelete), kit::Sender::menuItem(0, QString()));
        return;
    }
    if (lists.files == nullptr)
        return;
    if (CArticleHeader* header = lists.files->firstSelectedHeader())
        state.filesFirstHeader = MenuFactsOfHeader(*header);
    // Independent of the header above: both fields are filled when the files list reports both.
    if (CFileSet* collection = lists.files->firstSelectedCollection()) {
        MenuCollectionFacts facts;
        facts.content = collection->GetContent();
        // A collection without an index or a volume leaves that field of the facts at its default.
        if (CArticleHeader* index = collection->GetPar2Index())
            facts.par2Index = MenuFactsOfHeader(*index);
        if (CArticleHeader* volume = collection->GetFirstVolume())
            facts.firstVolume = MenuFactsOfHeader(*volume);
        facts.zipCount = collection->GetZIPCount();
        facts.splitCount = collection->GetSplitCount();
        state.firstCollection = facts;
    }
}

void ListsMenuState::fillSetPaneState(MenuState& state)
{
    // The pane is asked for on each call and not kept, since it may come and go.
    setpane::SetViewController* pane = fSetPane ? fSetPane() : nullptr;
    if (pane == nullptr)
        return;
    state.setRows = int(pane->selectedRows().count());
    // Returning here keeps firstIndex from being asked of an empty selection; rowSetType then
    // stays untouched.
    if (state.setRows == 0)
        return;
    state.rowSetType = int(pane->messageSetTypeForRow(pane->selectedRows().firstIndex()));
}

}  // namespace varn::ui
