/*
 * Carries the calls a shown set makes on its browser to three receivers: the files pane, the set
 * pane's row and the window's progress areas. setPane wraps the pane in a small adapter, which
 * FileList then hands out as the list that takes view updates. Calls about the window itself go
 * through the browser controller, the shared progress relay or the shared browser state. The pane
 * is optional: without one, FileList is null and the pane's share of each call is dropped.
 */
#include "ui/lists/files/FilesPaneSetBrowser.h"

#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/BrowserLists.h"
#include "ui/browser/BrowserState.h"
#include "ui/browser/ProgressRelay.h"
#include "ui/lists/files/HeaderViewController.h"

namespace varn::ui {

// Zero and negative columns both redraw the whole row. A null set, or a call while there is no set
// list, does nothing, so callers may pass the result of a failed lookup.
void RefreshSetRow(CMessageSet* set, std::int32_t column)
{
    CMessageSetList* sets = gMessageSets;
    if (set == nullptr || sets == nullptr)
        return;
    if (column > 0)
        sets->RefreshObjectColumn(set, column);
    else
        sets->RefreshObject(set);
}

// The files pane as the list a set's view updates reach.
class FilesPaneSetBrowser::PaneView final : public SetListView {
public:
    // Holds a plain reference, so the adapter must not be used once the pane is destroyed.
    explicit PaneView(HeaderViewController& pane) : fPane(pane) {}

    void DataChanged(bool reload, bool commit) override { fPane.dataChanged(reload, commit); }
    void DataChangedTS() override { fPane.dataChangedTS(); }
    void GeometryChanged() override { fPane.geometryChanged(); }
    void DataDeleted() override { fPane.dataDeleted(); }
    void DataDeletedFromThreadImmediate() override { fPane.dataDeletedFromThreadImmediate(); }
    void DataDeletedFromThreadFollowup() override { fPane.dataDeletedFromThreadFollowup(); }
    void RefreshView() override { fPane.refreshView(); }
    void RefreshHeader(CArticleHeader* header) override { fPane.refreshHeader(header); }
    void DisplayHeaderIfNecessary(CArticleHeader*) override {}
    void RefreshFileSet(CFileSet* collection) override { fPane.refreshCollection(collection); }
    // The column is dropped here and in the collection variant below: the pane is asked to refresh
    // the entire row.
    void RefreshColumnForHeader(CArticleHeader* header, std::int32_t) override { fPane.refreshHeader(header); }
    void RefreshColumnForFileSet(CFileSet* collection, std::int32_t) override { fPane.refreshCollection(collection); }
    std::int32_t RowIndexForHeader(CArticleHeader* header) override { return fPane.rowIndexForHeader(header); }
    void SaveSelection() override { fPane.saveSelections(); }
    void RestoreSelection() override { fPane.restoreSelections(); }
    bool ShowsCollections() const override { return fPane.inCollectionsView(); }
    bool ShowsFiles() const override { return fPane.inFilesView(); }
    // A null answer, whatever the selection is; the pane's selection is not available by this way.
    CArticleHeaderList* SelectedHeaders(bool) override { return nullptr; }
    CArticleHeaderList* CurrentList() override { return fPane.getCurrentHeaders(); }

private:
    HeaderViewController& fPane;
};

FilesPaneSetBrowser::FilesPaneSetBrowser(browser::BrowserController& browser) : fBrowser(browser) {}

FilesPaneSetBrowser::~FilesPaneSetBrowser() = default;

// Call with null before the pane goes away. Each call destroys the previous adapter, so a pointer
// taken from FileList earlier is no longer valid afterwards.
void FilesPaneSetBrowser::setPane(HeaderViewController* pane)
{
    fPane = pane;
    fView = pane != nullptr ? std::make_unique<PaneView>(*pane) : nullptr;
}

std::int16_t FilesPaneSetBrowser::ViewMode() const { return static_cast<std::int16_t>(fBrowser.mode()); }

std::int16_t FilesPaneSetBrowser::ViewIndex() const { return static_cast<std::int16_t>(fBrowser.viewIndex()); }

SetListView* FilesPaneSetBrowser::FileList() { return fView.get(); }

// Asks whichever list controller the browser has visible, which need not be the files pane. Null
// when none is visible.
CArticleHeaderList* FilesPaneSetBrowser::DisplayedHeaders()
{
    browser::ListController* visible = fBrowser.visibleListController();
    return visible != nullptr ? visible->getCurrentHeaders() : nullptr;
}

// The files pane keeps its table state itself.
bool FilesPaneSetBrowser::GetTableState(HeaderTableState&) { return false; }

// False means either that there is no browser state to record in or that the state declined the
// action.
bool FilesPaneSetBrowser::RecordState(std::int32_t action)
{
    browser::BrowserState* state = browser::BrowserState::getBrowserState();
    return state != nullptr && state->recordState(action, true);
}

void FilesPaneSetBrowser::RestoreState()
{
    if (browser::BrowserState* state = browser::BrowserState::getBrowserState())
        state->restoreState(true);
}

void FilesPaneSetBrowser::ClearMessageSet()
{
    if (fPane != nullptr)
        fPane->clearMessageSet();
}

void FilesPaneSetBrowser::ClearArticleOfSet(CMessageSet*)
{
    if (browser::ArticlePane* pane = fBrowser.lists().articlePane)
        pane->clearArticle();
}

void FilesPaneSetBrowser::RefreshSetTable()
{
    // The hook may be unset, and calling an empty std::function would throw.
    if (const auto& refresh = fBrowser.setDisplayHooks().refreshSetTable)
        refresh();
}

void FilesPaneSetBrowser::RefreshSet(CMessageSet* set, std::int32_t column) { RefreshSetRow(set, column); }

void FilesPaneSetBrowser::RefreshSetID(std::int32_t setID)
{
    // An unknown ID or an object of another class ends as null in the cast, which RefreshSetRow
    // ignores. Column 0 asks for the whole row.
    if (CMessageSetList* sets = gMessageSets)
        RefreshSetRow(dynamic_cast<CMessageSet*>(sets->GetSetByID(setID)), 0);
}

// The progress areas, and the pane's own progress timer, follow the
// downloads of the shown set.
void FilesPaneSetBrowser::EstablishProgress()
{
    browser::ProgressRelay::shared().establishProgress();
    if (fPane != nullptr)
        fPane->establishProgress();
}

void FilesPaneSetBrowser::StartProgress()
{
    browser::ProgressRelay::shared().startProgress();
    // The relay is told to start, but the pane is again told to establish its progress, the same
    // call as in EstablishProgress.
    if (fPane != nullptr)
        fPane->establishProgress();
}

void FilesPaneSetBrowser::UpdateToolbarStatus() { fBrowser.updateToolbarStatus(); }

}  // namespace varn::ui
