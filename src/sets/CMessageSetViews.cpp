// The bridge from a set to the windows: every change of the set's data is
// forwarded to the list visible in the browser window that shows the set,
// to the set pane or to the window.  Without a window nothing happens.

#include "sets/CMessageSet.h"

#include "foundation/TMutex.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeaderList.h"
#include "platform/MainThreadQueue.h"
#include "sets/CMessageSetList.h"

namespace varn {

SetListView::~SetListView() = default;
SetBrowser::~SetBrowser() = default;

// The lock ends before the header list is told, so NoLongerDisplayed does not run under
// fBrowserMutex and already finds the browser gone. The set keeps a plain pointer and does not own
// the window.
void CMessageSet::SetBrowserController(SetBrowser* browser)
{
    {
        std::lock_guard<TMutex> lock(fBrowserMutex);
        fBrowser = browser;
    }
    if (browser == nullptr && fHeaderList)
        fHeaderList->NoLongerDisplayed();
}

// Takes the lock just for the read, so the methods below do not hold fBrowserMutex while they talk
// to the window.
SetBrowser* CMessageSet::GetBrowserController() const
{
    std::lock_guard<TMutex> lock(fBrowserMutex);
    return fBrowser;
}

void CMessageSet::WindowClosed()
{
    // The header list hears of the closing while the browser is still set; SetBrowserController
    // then clears the pointer and sends NoLongerDisplayed as a second notice.
    if (fHeaderList)
        fHeaderList->WindowClosed();
    SetBrowserController(nullptr);
}

// Mode 0 selects the article list. In any other mode index 2 selects the image list and every
// other index the file list. The answer may be null, so callers test it.
SetListView* CMessageSet::VisibleListView() const
{
    SetBrowser* browser = GetBrowserController();
    if (browser == nullptr)
        return nullptr;
    if (browser->ViewMode() != 0)
        return browser->ViewIndex() == 2 ? browser->ImageList() : browser->FileList();
    return browser->ArticleList();
}

// ---------------------------------------------------------------------------
// Whole-list updates

void CMessageSet::UpdateView()
{
    if (SetListView* view = VisibleListView())
        view->DataChanged(true, true);
}

// Differs from UpdateView in the second argument of DataChanged alone.
void CMessageSet::UpdateViewNoCommit()
{
    if (SetListView* view = VisibleListView())
        view->DataChanged(true, false);
}

namespace {

// With wait the caller blocks until fn has run or the queue gives up; without it fn runs later, so
// whatever fn captures, such as the set, has to live until then.
void RunOnMainThread(bool wait, std::function<void()> fn)
{
    auto& queue = platform::MainThreadQueue::Shared();
    // Once quitting began the main loop may never drain again: a waiting
    // worker is released and the list left as it is.
    if (wait)
        (void)queue.RunAndWait(std::move(fn));
    else
        queue.Post(std::move(fn));
}

}  // namespace

// The view is looked up inside the closure, on the main thread. If the window closes or switches
// its view before the closure runs, the update goes to what is visible then, or nowhere.
void CMessageSet::UpdateView_TS(bool wait)
{
    RunOnMainThread(wait, [this]() {
        if (SetListView* view = VisibleListView())
            view->DataChangedTS();
    });
}

void CMessageSet::UpdateViewGeometry()
{
    if (SetListView* view = VisibleListView())
        view->GeometryChanged();
}

void CMessageSet::UpdateViewForDeletions()
{
    if (SetListView* view = VisibleListView())
        view->DataDeleted();
}

void CMessageSet::UpdateViewForDeletions_TS(bool wait)
{
    RunOnMainThread(wait, [this]() { UpdateViewForDeletions(); });
}

// Calls the list directly on the calling thread, unlike UpdateViewForDeletions_TS, which goes
// through the main queue.
void CMessageSet::ThreadDeleteImmediate()
{
    if (SetListView* view = VisibleListView())
        view->DataDeletedFromThreadImmediate();
}

void CMessageSet::ThreadDeleteFollowup()
{
    if (SetListView* view = VisibleListView())
        view->DataDeletedFromThreadFollowup();
}

void CMessageSet::RefreshView()
{
    if (SetListView* view = VisibleListView())
        view->RefreshView();
}

// ---------------------------------------------------------------------------
// Single rows

void CMessageSet::UpdateHeader(CArticleHeader* header)
{
    // Fetched separately from the view, because the mode decides below what kind of row the list
    // has.
    SetBrowser* browser = GetBrowserController();
    if (browser == nullptr)
        return;
    SetListView* view = VisibleListView();
    if (view == nullptr)
        return;
    if (browser->ViewMode() != 0) {
        // A file list that shows collections has no row for a single article, so it is skipped.
        // The image list, index 2, is refreshed without that test.
        if (browser->ViewIndex() == 2 || !view->ShowsCollections())
            view->RefreshHeader(header);
        return;
    }
    view->RefreshHeader(header);
    // Reached in the article list alone; the file views refresh existing rows and go no further.
    view->DisplayHeaderIfNecessary(header);
}

void CMessageSet::CocoaUpdateHeader(CArticleHeader* header)
{
    SetBrowser* browser = GetBrowserController();
    if (browser == nullptr)
        return;
    // Unlike UpdateHeader, this takes the file list for every non-zero mode, even when index 2
    // shows the images.
    SetListView* view = browser->ViewMode() != 0 ? browser->FileList() : browser->ArticleList();
    if (view == nullptr)
        return;
    if (browser->ViewMode() != 0 && view->ShowsCollections())
        return;
    view->RefreshHeader(header);
}

void CMessageSet::UpdateFileSet(CFileSet* collection)
{
    SetBrowser* browser = GetBrowserController();
    if (browser == nullptr || browser->ViewMode() == 0)
        return;
    // A collection has a row in the file list only while that list shows collections; otherwise
    // there is nothing to redraw.
    if (SetListView* view = browser->FileList(); view != nullptr && view->ShowsCollections())
        view->RefreshFileSet(collection);
}

void CMessageSet::CocoaUpdateFileSet(CFileSet* collection)
{
    UpdateFileSet(collection);
}

void CMessageSet::UpdateColumnForArticle(CArticleHeader* header, std::int32_t column)
{
    SetBrowser* browser = GetBrowserController();
    if (browser == nullptr)
        return;
    if (browser->ViewMode() != 0) {
        SetListView* view = browser->FileList();
        if (view != nullptr && !view->ShowsCollections() && !view->ShowsImages())
            view->RefreshColumnForHeader(header, column - 1);
        return;
    }
    if (SetListView* view = browser->ArticleList())
        view->RefreshColumnForHeader(header, column - 1);
}

void CMessageSet::CocoaUpdateColumnForArticle(CArticleHeader* header, std::int32_t column)
{
    SetBrowser* browser = GetBrowserController();
    if (browser == nullptr)
        return;
    if (browser->ViewMode() != 0) {
        SetListView* view = browser->FileList();
        // Asks for ShowsFiles directly, where UpdateColumnForArticle excludes collections and
        // images.
        if (view != nullptr && view->ShowsFiles())
            view->RefreshColumnForHeader(header, column - 1);
        return;
    }
    if (SetListView* view = browser->ArticleList())
        view->RefreshColumnForHeader(header, column - 1);
}

void CMessageSet::UpdateColumnForFileSet(CFileSet* collection, std::int32_t column)
{
    SetBrowser* browser = GetBrowserController();
    if (browser == nullptr || browser->ViewMode() == 0)
        return;
    SetListView* view = browser->FileList();
    if (view != nullptr && !view->ShowsFiles() && !view->ShowsImages())
        view->RefreshColumnForFileSet(collection, column - 1);
}

void CMessageSet::CocoaUpdateColumnForFileSet(CFileSet* collection, std::int32_t column)
{
    SetBrowser* browser = GetBrowserController();
    if (browser == nullptr || browser->ViewMode() == 0)
        return;
    SetListView* view = browser->FileList();
    // Column 1 becomes 0 and every other number passes unchanged: 3 stays 3, where
    // UpdateColumnForFileSet passes 2.
    if (view != nullptr && view->ShowsCollections())
        view->RefreshColumnForFileSet(collection, column == 1 ? 0 : column);
}

// ---------------------------------------------------------------------------
// Set pane and window

void CMessageSet::CocoaUpdateProgressColumn()
{
    // One of two targets is refreshed: the browser if the set has a window, otherwise the set list
    // directly.
    if (SetBrowser* browser = GetBrowserController())
        browser->RefreshSet(this, 1);
    else if (fList != nullptr)
        fList->RefreshObjectColumn(this, 1);
}

void CMessageSet::CocoaUpdateProgressColumnIfNecessary()
{
    CocoaUpdateProgressColumn();
}

// Posts the redraw as an update record carrying the set's ID instead of a pointer, which lets a
// worker thread ask for it without touching a view. Column 1 matches the direct call above.
void CMessageSet::CocoaUpdateProgressColumn_TS()
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = fID;
    update.codes[0] = kUpdateCodeProgressColumn;
    update.column = 1;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

// Of the four flags only the second has an effect.
void CMessageSet::RedrawCounts(bool, bool refreshRow, bool, bool)
{
    if (refreshRow)
        RefreshInSetList();
}

void CMessageSet::RefreshInSetList()
{
    if (fList != nullptr)
        fList->RefreshObject(this);
}

void CMessageSet::UpdateTotalProgress()
{
    if (SetBrowser* browser = GetBrowserController())
        browser->EstablishProgress();
}

void CMessageSet::StartProgress()
{
    if (SetBrowser* browser = GetBrowserController())
        browser->StartProgress();
}

void CMessageSet::UpdateToolbar()
{
    if (SetBrowser* browser = GetBrowserController())
        browser->UpdateToolbarStatus();
}

void CMessageSet::ForceCommandUpdate()
{
    UpdateToolbar();
}

// The ID may be that of another set, but the request goes to the window of this one, so it is
// dropped when this set has none.
void CMessageSet::RefreshSetID(std::int32_t setID)
{
    if (SetBrowser* browser = GetBrowserController())
        browser->RefreshSetID(setID);
}

void CMessageSet::RefreshSetID()
{
    RefreshSetID(fID);
}

// ---------------------------------------------------------------------------
// Selections (main thread)

void CMessageSet::SaveSelections()
{
    if (SetListView* view = VisibleListView())
        view->SaveSelection();
}

void CMessageSet::RestoreSelections()
{
    if (SetListView* view = VisibleListView())
        view->RestoreSelection();
}

// Hands SaveSelections to the main thread and waits, so that the selection is normally saved
// before the caller changes the list. The result of the wait is ignored.
void CMessageSet::TS_SaveSelections()
{
    (void)platform::MainThreadQueue::Shared().RunAndWait([this]() { SaveSelections(); });
}

}  // namespace varn
