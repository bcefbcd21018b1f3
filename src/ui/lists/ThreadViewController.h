// The article list's controller: binds a message set, shows its headers
// in the outline as threads (view 0), file series (view 1) or a flat list
// (view 2), keeps the selection and expansion across reloads, restricts
// and searches the list, and answers the browser window, the set and the
// list's views.
//
// Rows are engine objects, never wrappers made per row: a header row's
// item is its CArticleHeader, a series row's item its CFileTreeEntry with
// the lowest bit set.  The displayed list is the set's full list or a
// child list of it (a files list, a restriction or a search) owned here.
// Main thread only.
#pragma once

#include "sets/SetViews.h"
#include "ui/browser/BrowserLists.h"
#include "ui/browser/CommandSeams.h"
#include "ui/lists/ArticleListController.h"
#include "ui/kit/Responder.h"
#include "ui/lists/ThreadTableView.h"
#include "ui/lists/files/ArticleFileCommands.h"

#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace varn {
class CArticleHeader;
class CArticleHeaderList;
class CFileTreeEntry;
class CMessageSet;
class CThreadTree;
class CThreadTreeEntry;
}  // namespace varn

namespace varn::ui {

class ArticleListReaderCoupling;
class ArticleListSets;
class ListStateKeeper;
class ThreadFilterController;
class UserDefaults;

// The browser window as the article list reaches it.
class ArticleListWindow {
public:
    virtual ~ArticleListWindow();
    // The thread tree window: rebuilt for the set, shown for the list or
    // closed.
    virtual void rebuildThreadTree(CMessageSet* set) { (void)set; }
    virtual void showThreadTree(bool show) { (void)show; }
    virtual ArticleReader* reader() { return nullptr; }
    // Gives the keyboard focus to the window's right view.
    virtual void establishFirstResponder() {}
    // The downloads view shows the queue's new state.
    virtual void refreshDownloadsView() {}
    // The article view beside the list: hidden (collapsed), or given the
    // focus, which returns to returnTo afterwards.
    virtual bool articleViewHidden() { return true; }
    virtual void focusArticleView(QWidget* returnTo) { (void)returnTo; }
    // Shows the article view below a list of that height, or hides it (at
    // once, without animation).
    virtual void showArticleView(int listHeight) { (void)listHeight; }
    virtual void hideArticleView() {}
    // The article pane's commands on the article it shows: whether it
    // shows one, printing it, saving it as a file, scrolling past its
    // leading quoted text and the find commands (by tag).
    virtual bool articleIsDisplayed() { return false; }
    virtual void printArticle() {}
    virtual void saveArticleAs() {}
    virtual void scrollPastQuotedText() {}
    virtual void findInArticle(int tag) { (void)tag; }
};

class ThreadViewController : public ArticleListController,
                             public ArticleOutlineSource,
                             public browser::ArticleListController,
                             public browser::ListCommands {
public:
    static constexpr const char* kLastViewIndexKey = "LastTextViewIndex";
    static constexpr const char* kCollapseByDefaultKey = "CollapseThreadsByDefault";
    static constexpr std::size_t kSearchByteLimit = 1023;
    static constexpr int kExpandAllAction = 13;
    static constexpr int kCollapseAllAction = 14;

    ThreadViewController(ArticleListSets& sets, UserDefaults& defaults, ArticleListWindow* window = nullptr,
                         ListStateKeeper* stateKeeper = nullptr);
    ~ThreadViewController() override;
    ThreadViewController(const ThreadViewController&) = delete;
    ThreadViewController& operator=(const ThreadViewController&) = delete;

    // The list pane: the filter bar (when shown) above the outline.  The
    // files pane puts it in place of its own table.
    QWidget* view() const { return fPane.data(); }
    ThreadTableView& tableView() const { return *fTable; }
    ThreadFilterController* filterController() const { return fFilter.get(); }
    // The set's window reaches the list through this (the set's "visible
    // list" while the window is in text mode).
    SetListView& setListView();

    // ---- binding ---------------------------------------------------------------
    CMessageSet* getMessageSet() override { return fSet; }
    void setMessageSet(CMessageSet* set, bool reload) override;
    void clearMessageSet();
    void backgroundLoadBegin(CMessageSet* set);
    void backgroundLoadComplete();
    CArticleHeaderList* getFullHeaders() const { return fFull; }
    CArticleHeaderList* getCurrentHeaders() override { return fCurrent; }
    bool isShowingLoadingSet() const { return fSet && fLoading; }

    // ---- view index ------------------------------------------------------------------
    int getViewIndex() const override { return fViewIndex; }
    int getViewIndex() override { return fViewIndex; }
    void setViewIndex(int index, bool reload) override;
    void setViewIndexBeforeSetChange(int index) override;

    // ---- model changes ---------------------------------------------------------------
    void dataChanged(bool resort, bool commit) override;
    void dataChangedTS() { dataChanged(true, true); }
    void dataDeleted() override;
    void dataDeletedFromThreadImmediate();
    void dataDeletedFromThreadFollowup();
    void refreshView();
    // Redraws the header's row when it has one ("HeaderNeedsRefresh" with
    // "HeaderPointer" does the same).
    void refreshHeader(CArticleHeader* header);
    static constexpr const char* kHeaderNeedsRefreshNotification = "HeaderNeedsRefresh";
    static constexpr const char* kHeaderCountsChangedNotification = "HeaderCountsChanged";
    void refreshHeaderForColumn(CArticleHeader* header, int column);
    void geometryChanged();

    // ---- selection --------------------------------------------------------------------
    void saveSelections() override;
    void restoreSelections() override;
    void restoreSelectionsWithExpansion() override;
    void restoreStateSelection(std::int32_t headerID) override;
    void eliminateSelections();
    bool autoSelected() override { return fAutoSelected; }
    bool hasSelection() override;
    CArticleHeader* firstSelectedHeader() override;
    CArticleHeader* firstSelectedHeaderOnly() override;
    CFileTreeEntry* firstSelectedEntry() override;
    CArticleHeader* headerForRow(int row) override;
    CFileTreeEntry* entryForRow(int row);
    int rowIndexForHeader(CArticleHeader* header) override;
    int rowIndexForHeaderIfPresent(CArticleHeader* header) override { return rowIndexForHeader(header); }
    int rowIndexForEntry(CFileTreeEntry* entry) override;
    int rowIndexForHeaderIDIfPresent(std::int32_t headerID);
    int rowIndexForHeaderOrCollapsedRoot(CArticleHeader* header) override;
    // The header's row after opening its thread or series; -1 for none.
    int expandThreadForHeader(CArticleHeader* header);
    void selectHeader(std::int32_t headerID);
    void selectHeaderWithExpansion(const void* header) override;

    // ---- expansion ----------------------------------------------------------------------
    void setExpansionState(int first, int last) override;
    const void* rootItemForHeader(CArticleHeader* header) override;
    bool isItemExpanded(const void* item) override;
    void expandItem(const void* item) override;
    void expandAllGroups() override;
    void collapseAllGroups() override;
    bool getSuppressExpansion() const override { return fSuppressExpansion; }

    // ---- restriction and search --------------------------------------------------------
    void restrictDisplay(RestrictTag restriction, SearchTag searchTag, const std::optional<QString>& text,
                         bool resort) override;
    void reRestrict(bool resort);
    bool hasRestriction() const;
    RestrictTag currentRestrictTag() const;
    SearchTag currentSearchTag() const;
    std::optional<QString> currentSearchString() const;
    std::int64_t displayedArticleCount() const override;
    // The search text as the header list searches it: UTF-8 cut to 1023
    // bytes on a character boundary; none for bytes that are not UTF-8.
    static std::optional<std::string> searchBytes(std::string_view text);
    // The filter bar above the list; showing it again only unhides it.
    void showFilterView(bool show);
    void hideFilterView();
    bool advanceFocus() override;
    // The frames of the bar's search field and restriction button in the
    // list pane (empty without a bar), for the window's divider handling.
    QRect filterSearchRect() const;
    QRect filterButtonRect() const;

    // ---- table state ----------------------------------------------------------------------
    void saveHeaderState() override;
    void restoreHeaderState(bool restrict);
    // The list's part of the set's table state as the set keeps it: the
    // shown columns' widths in their order, the sort, the first selected
    // row and header, the filter and the scroll position; whether the
    // article pane is hidden is the window's.  False without a set.
    bool fillTableState(HeaderTableState& state, bool articleViewHidden) const;
    bool firstSortDescriptor(std::int16_t& field, bool& descending) override;
    // Gives the outline one sort descriptor for the field (none for a field
    // without a column) without reloading.
    void setSortField(std::int16_t field, bool descending);
    // A click on a column header changed the outline's sort descriptors.
    void sortDescriptorsDidChange();
    // The keys the layout's sort is kept under ("NSTableView Sort Ordering
    // v2 <name>": [{key, ascending}], "NSTableView Supports v2 <name>").
    static QString sortOrderingKey(const QString& name);
    static QString supportsKey(const QString& name);
    static constexpr int kSortAction = 4;

    // ---- columns ------------------------------------------------------------------------------
    // Shows the columns the set's kind and the view ask for, under the
    // layout kept for them.
    void initColumnsForSet(CMessageSet* set);
    // Applies "ArticleListFont", "UnreadInBold" and "CountInListType" to
    // the list; run at load and on "FontsColorsChanged".
    void fontsColorsChanged();
    // A "Configure Columns" menu item (5000-5009).
    void adjustColumn(int tag);
    // The column header's "Configure Columns" menu (none without a set).
    QMenu* headerMenu() const { return fHeaderMenu.data(); }
    // The identifiers of the columns shown, in model order.
    std::vector<std::string> visibleColumns() const;
    std::vector<std::string> visibleColumnsAll() const;
    void establishDefaultColumnWidths();
    void adjustColumnResizing() override;
    static constexpr const char* kSuppressNewsgroupsKey = "SuppressNewsgroupsColumn";
    static constexpr const char* kSuppressServerKey = "SuppressServerColumn";
    static constexpr const char* kColumnsChangedNotification = "ColumnsChanged";

    // ---- the set's kind ---------------------------------------------------------------------
    bool showingOutgoing() override { return fShowingOutgoing; }
    bool showingDrafts() override;
    bool showingSent() override;

    // ---- the rest of the window's list contract ------------------------------------------
    browser::ListView* listView() override { return fListView.get(); }
    void contextMenuDismissed() override {}
    void fillArticleView() override;

    // ---- the reader and the windows (ArticleListReaderCoupling) -----------------
    void setReaderCoupling(ArticleListReaderCoupling* coupling) { fCoupling = coupling; }
    ArticleListReaderCoupling* readerCoupling() const { return fCoupling; }
    void threadTableViewSelectionDidChange() override;
    void mimicDoubleClick() override;
    void displayIfNecessary(CArticleHeader* header);

    // ---- the views' questions -------------------------------------------------------------
    bool hasCurrentList() const override { return fCurrent != nullptr && !fLoading; }
    int findMatchForString(const std::string& text) const override;
    ArticleReader* reader() const override;
    void establishFirstResponder() override;

    // ---- outline source ---------------------------------------------------------------------
    int numberOfChildrenOfItem(Item item) const override;
    Item child(int index, Item item) const override;
    bool isItemExpandable(Item item) const override;
    bool itemExpanded(Item item) const override;
    void itemDidExpand(Item item) override;
    void itemDidCollapse(Item item) override;
    Header headerOfItem(Item item) const override;
    Root rootOfItem(Item item) const override;
    std::int64_t rootIndexOfItem(Item item) const override;
    SubjectRow subjectRowOfItem(Item item) const override;
    std::optional<QDateTime> dateOfItem(Item item) const override;
    QString textOfItem(Item item, const std::string& column) const override;
    QString imageNameOfItem(Item item, const std::string& column, bool highlighted) const override;
    Root rootOfHeader(Header header) const override;
    std::int64_t indexOfHeader(Header header) const override;
    std::int64_t headerCount() const override;
    Header headerAtIndex(std::int64_t index) const override;
    Header firstHeaderOfItem(Item item) const override;
    Item itemOfRoot(Root root) const override;
    bool rootCollapsed(Root root) const override;
    bool openedWhileReading(Root root) const override;
    void setOpenedWhileReading(Root root, bool opened) override;
    // Threads of the whole list (view 0, no filter): the thread tree's
    // order of its roots tells which threads a sort moved.
    TopLevelMark topLevelMark() const override;
    bool topLevelChangeSince(const TopLevelMark& mark, TopLevelChange& change) const override;

    // ---- marking ----------------------------------------------------------------------------------
    // Mark menu: 0 read, 1 unread, 2 queue, 3 unqueue (others read).
    void markSelections(int type) override;
    // Queue (doMark) or unqueue (unMark) the selection for download.
    void queueSelections(bool queue);
    void doMark() { queueSelections(true); }
    void unMark() { queueSelections(false); }
    void doMark(int) override { queueSelections(true); }
    void unMark(int) override { queueSelections(false); }
    void flagSelections(int label) override;
    // A label changed (here or in an article window, "HeaderFlagChanged"):
    // commit, re-sort a flag-sorted list keeping its selection, recount.
    void labelsChanged();
    static constexpr const char* kHeaderFlagChangedNotification = "HeaderFlagChanged";
    // Colours (kind mask: 1 background, 2 and 8 text, 4 highlight) and
    // their removal.
    void colorizeSelections(std::int64_t kindMask, std::int32_t colourID) override;
    void uncolorSelections() override;
    void statusClickedForRow(int row) override;
    // The headers a command on rows covers: a closed thread's root row
    // adds its thread, a closed series row its files.
    std::vector<CArticleHeader*> selectedHeadersForRows(const kit::IndexSet& rows) const;
    // A header's state after a Mark menu command.
    static int markedState(int type, int state, bool downloading);

    // Downloads the selected articles again (a row downloading now is
    // skipped; a series row resets its series, a closed thread its thread).
    void resetSelected() override;
    // Group as Collection: the selected files and series become one series
    // (see ArticleGrouping.h); the target's row is selected afterwards.
    void groupSelections() override;
    static constexpr int kGroupAction = 14;
    // Delete: asks first with alert 87 when every row of several goes
    // ("WarnDeleteAll" on, Alt not held; the box turns the warning off), or
    // with alert 82 when a selected article downloads while a connection
    // works; the first button deletes.
    void deleteSelections() override;
    // Deletes the selected headers, also those whose download runs now
    // (their download is stopped).
    void deleteSelectionsNC();
    static constexpr const char* kWarnDeleteAllKey = "WarnDeleteAll";
    static constexpr int kAlertDeleteDownloading = 82;
    static constexpr int kAlertDeleteAll = 87;
    static constexpr int kDeleteAction = 11;
    // Whether Alt is held (tests answer for the keyboard).
    void setAltHeld(std::function<bool()> altHeld) { fAltHeld = std::move(altHeld); }

    // ---- the browser's commands on files ----
    // The headers of items, or those the selected rows cover.
    std::vector<CArticleHeader*> selectedHeadersForArchive(const std::vector<CArticleHeader*>* items) override;
    // The file commands go to the files pane's shared ones (none: nothing).
    void setFileCommands(ArticleFileCommands* commands) { fFileCommands = commands; }
    void revealFile() override { if (fFileCommands) fFileCommands->revealFile(); }
    void openFile() override { if (fFileCommands) fFileCommands->openFile(); }
    void assemble(bool ask) override { if (fFileCommands) fFileCommands->assemble(ask); }
    void doPostProcessing() override { if (fFileCommands) fFileCommands->doPostProcessing(); }
    void par2Check() override { if (fFileCommands) fFileCommands->par2Check(); }
    void doProcess(int code) override { if (fFileCommands) fFileCommands->doProcess(code); }

    // ---- the list's menu commands ----
    // The responder of the list pane (the outline and its filter bar):
    // printing, saving as, scrolling past quoted text and finding go to
    // the article pane; Save keeps the selection's cached files; Group as
    // Collection groups the selection.
    kit::Responder& menuResponder();
    bool hasCachedSelections();
    void saveCachedSelections();

    // ---- cell values ----------------------------------------------------------------------------
    // The names of a row's state and content images, none for no image.
    QString stateImageName(Item item, bool highlighted = false) const;
    QString contentImageName(Item item, bool highlighted) const;
    // The flag image of a label (1-7), none for others.
    static QString flagImageName(int label);

    // Items of rows.
    static Item itemOfEntry(const CFileTreeEntry* entry);
    static CFileTreeEntry* entryOfItem(Item item);
    static CArticleHeader* headerItem(Item item);

private:
    class SetListAdapter;
    class MenuCommands;

    // The view the rows follow: a set without trees shows flat.
    int rowView() const;
    // Reloads the outline, unless a filter pass will rebuild it with the
    // stored expansion anyway (fDeferOutlineReload).
    void reloadOutline();
    void updateFilterCount();
    void updateHeadersForViewIndex();
    void changeDisplayedHeaders(CArticleHeaderList* list, std::unique_ptr<CArticleHeaderList> owned);
    void purgeChildHeaderList();
    void applyGroupState();
    void resortCurrent();
    void displayAll(bool resort);
    void displayFiltered(std::unique_ptr<CArticleHeaderList> list, bool resort);
    // The expansion after a filter pass (the default one after binding).
    void applyExpansionAfterFilter();
    void selectRowsOfMarkedHeaders(bool expand);
    void selectOnly(int row);
    void setGroupCollapse(bool collapse);
    CFileTreeEntry* fileRootOf(CArticleHeader* header) const;
    CArticleHeader* firstPresentOfSeries(CFileTreeEntry* root) const;
    CArticleHeader* firstPresentOfThread(CThreadTreeEntry* root) const;
    // What the row is (without its colours).
    SubjectRow rowFacts(Item item) const;
    // The header a row's cells read: its own, or a series' first header.
    CArticleHeader* rowHeader(Item item) const;
    // The thread a closed, expandable root row stands for (threads view).
    CThreadTreeEntry* closedThreadOfRow(int row) const;
    void forEachSelectedRow(const std::function<void(int row)>& change);
    // Runs change inside a record of the browser's list state (action),
    // restoring the state afterwards when it was recorded.
    void withRecordedState(int action, const std::function<void()>& change);
    void deleteHeaders(const std::unordered_set<const CArticleHeader*>& doomed);
    void changeDone();
    std::optional<int> boundType() const;
    QString columnKey() const;
    // Whether the newsgroup (6) or server (7) column stays hidden though
    // its switch is on.
    bool suppressedColumn(int index) const;
    void applyColumnSwitches(const std::array<bool, 8>& switches);
    // The switches stored for the set's kind and view, or the defaults.
    std::array<bool, 8> columnSwitches() const;
    void installHeaderMenu();
    void saveSortOrdering();
    void updateHeaderMenuMarks();

    ArticleListSets& fSets;
    UserDefaults& fDefaults;
    ArticleFileCommands* fFileCommands = nullptr;
    ArticleListWindow* fWindow;
    ListStateKeeper* fStateKeeper;
    ArticleListReaderCoupling* fCoupling = nullptr;
    QPointer<QWidget> fPane;
    QPointer<QMenu> fHeaderMenu;
    std::optional<int> fHeaderMenuType;   // the set type the menu was made for
    ThreadTableView* fTable = nullptr;
    std::unique_ptr<ThreadFilterController> fFilter;
    std::unique_ptr<browser::ListView> fListView;
    std::unique_ptr<SetListAdapter> fSetListView;
    std::unique_ptr<kit::Responder> fMenuCommands;   // a MenuCommands
    kit::Observers fObservers;
    std::function<bool()> fAltHeld;

    int fViewIndex = 0;
    CMessageSet* fSet = nullptr;
    bool fLoading = false;
    CArticleHeaderList* fFull = nullptr;
    CArticleHeaderList* fCurrent = nullptr;
    std::unique_ptr<CArticleHeaderList> fChild;   // the displayed list when it is not the full list

    std::int16_t fSortField = 3;
    bool fSortDescending = true;
    bool fHasSort = true;

    // The filter last applied, for a filter bar shown later.
    RestrictTag fAppliedRestriction = kRestrictAll;
    SearchTag fAppliedSearchTag = kSearchSubjectOrAuthor;
    std::optional<QString> fAppliedSearchText;

    bool fSuppressSort = false;
    bool fNewsgroupSuppressed = false;
    bool fServerSuppressed = false;

    bool fAutoSelected = false;
    bool fShowingOutgoing = false;
    bool fSuppressExpansion = false;
    bool fInitializeExpansion = false;
    // Inside a filter pass whose end rebuilds the outline (restrictDisplay).
    bool fDeferOutlineReload = false;

    // The series whose first present header the children of a series row
    // count from (children are asked one after another).
    mutable const CFileTreeEntry* fSeriesCacheRoot = nullptr;
    mutable CArticleHeader* fSeriesCacheFirst = nullptr;
    // The displayed list's position of the header whose row's children
    // are asked (checked on every use).
    std::int32_t cachedIndexOf(CArticleHeader* header) const;
    // The headers saveSelections marked selected in the displayed list, so
    // that the next save clears, and a restore reads, those alone rather
    // than every header.  Exact while no other walk marked the list's
    // headers: a save that walks the whole list makes it so; showing
    // another set or list, or the file series, ends it.  A header may have
    // gone since it was marked: none is read before it is found in a list.
    struct MarkedHeaders {
        const CArticleHeaderList* list = nullptr;
        bool exact = false;
        std::vector<CArticleHeader*> headers;
    };
    MarkedHeaders fMarked;
    // Those of headers the list holds, in the list's order: one pass over
    // its slots that reads no header.
    static std::vector<CArticleHeader*> listedOf(const std::vector<CArticleHeader*>& headers,
                                                 CArticleHeaderList* list);
    // Whether the marks of the displayed list's headers are those of
    // fMarked alone.
    bool marksKnown() const;
    // The thread tree whose roots are the top-level rows one for one (view
    // 0 of the whole list, nothing filtered); null otherwise.
    CThreadTree* wholeListThreadTree() const;
    mutable const CArticleHeader* fIndexCacheHeader = nullptr;
    mutable std::int32_t fIndexCacheIndex = 0;
};

}  // namespace varn::ui
