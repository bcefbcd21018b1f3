// The browser window's list pane in files mode: a set's downloads as a
// table of files (view index 0) or collections (view index 1), in queue
// order, with a count strip above.  The pane also hosts the other lists:
// the article list (text mode), the image gallery (view index 2), the
// newsgroup view and the web search view take the table's place in a
// stacked layout.  While the bound set downloads or post-processes, a
// 0.25-second timer follows its progress and holds the set open.
#pragma once

#include "ui/browser/BrowserLists.h"
#include "ui/browser/CommandSeams.h"
#include "ui/kit/Observers.h"
#include "ui/kit/RowModel.h"
#include "ui/kit/Timer.h"
#include "ui/lists/files/HeaderTableView.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;
class QVBoxLayout;

namespace varn::ui {

class FilesPaneHost;
class FilesPaneSource;
class FilesPaneThreads;
class FilesPaneGroups;
class FilesPaneGallery;
class HeaderFilterView;
class UserDefaults;

// The user-defaults key holding the files view index.
inline constexpr const char* kLastFilesViewIndexKey = "LastFilesViewIndex";

// The table state's scroll position for a mode (0 text, 1 files) and view
// index: its index in the saved positions and its name, -1 and empty for
// an index out of range.
int scrollPositionSlot(int mode, int viewIndex);
const char* scrollPositionKey(int mode, int viewIndex);

class HeaderViewController final : public QWidget,
                                   public browser::FilesListController,
                                   public browser::ListCommands,
                                   public kit::RowModel::DataSource,
                                   public HeaderTableDelegate {
public:
    static constexpr std::chrono::milliseconds kProgressInterval{250};

    // source, host and defaults outlive the pane.
    HeaderViewController(FilesPaneSource& source, FilesPaneHost& host, UserDefaults& defaults,
                         QWidget* parent = nullptr);
    ~HeaderViewController() override;

    // ---- the hosted views (any may be missing) ----
    void setThreads(FilesPaneThreads* threads) { fThreads = threads; }
    void setGallery(FilesPaneGallery* gallery) { fGallery = gallery; }
    FilesPaneGallery* gallery() const { return fGallery; }
    void setGroups(FilesPaneGroups* groups) { fGroups = groups; }
    FilesPaneGroups* groups() const { return fGroups; }
    // Makes the web search view on first use (the browser engine starts
    // then, never before); tests give a plain widget.
    void setSearchViewMaker(std::function<QWidget*()> maker) { fMakeSearchView = std::move(maker); }

    HeaderTableView& tableView() const { return *fTable; }
    // The table's page in the stack: what the other views replace.
    QWidget* scrollView() const { return fScrollView; }
    // The count strip; null while hidden.
    HeaderFilterView* filterView() const { return fFilter; }
    QWidget* detailView() const { return fDetail; }
    // The widget the pane shows in the table's place (the table's page
    // when none replaces it).
    QWidget* currentView() const;
    QWidget* searchView() const { return fSearchView; }

    // ---- pane swaps ----
    void swapInThreadsView() override;
    void swapOutThreadsView() override;
    void swapInImageGalleryView() override;
    void swapOutImageGalleryView(bool showTable) override;
    void swapInGroupsView();
    void swapOutGroupsView();
    void swapInSearchView();
    void swapOutSearchView();
    void showScrollView() override;
    void hideScrollView() override;
    bool displayingThreadView() const { return fDisplayingThreads; }
    bool displayingImageGalleryView() const { return fDisplayingGallery; }
    bool displayingGroupsView() override { return fDisplayingGroups; }
    bool displayingSearchView() override { return fDisplayingSearch; }
    void establishFirstResponder() override;

    // ---- strips ----
    // Showing a shown strip keeps the layout as it is.
    void showFilterView(bool show, bool animate);
    // The detail strip stays collapsed whatever is asked.
    void showDetailView(bool show, bool animate);
    void toggleDetailView();

    // ---- view index ----
    int getViewIndex() override { return fViewIndex; }
    void setViewIndex(int index, bool reload) override;
    bool inFilesView() const { return fViewIndex == 0; }
    bool inCollectionsView() const { return fViewIndex == 1; }
    bool inImagesView() const { return fViewIndex == 2; }
    bool inTextMode() const;
    // The row cell column's identifier: "FileCell" or "CollectionCell".
    QString cellColumnIdentifier() const;

    // ---- binding and model changes ----
    CMessageSet* getMessageSet() override { return fSet; }
    void setMessageSet(CMessageSet* set, bool reload) override;
    void backgroundLoadBegin(CMessageSet* set);
    void backgroundLoadComplete();
    void clearMessageSet();
    void reRestrict(bool resort);
    void dataChanged(bool resort, bool commit) override;
    void dataChangedTS() { dataChanged(true, true); }
    void dataDeleted() override;
    void dataDeletedFromThreadImmediate();
    void dataDeletedFromThreadFollowup();
    void geometryChanged();
    void refreshView();
    void refreshHeader(CArticleHeader* header);
    void refreshCollection(CFileSet* collection);
    CArticleHeaderList* getCurrentHeaders() override;

    // ---- progress ----
    bool idle() const { return fIdle; }
    bool timerRunning() const { return fTimer.isActive(); }
    void establishProgress();
    void setIdle(bool idle);
    void startTimer();
    // One tick of the progress timer.
    void drawInterval();

    // ---- rows and selection ----
    int numberOfRowsInTable() const override;
    QVariant objectValue(int row, int column, int role) const override;
    CArticleHeader* headerForRow(int row) override;
    int rowIndexForHeader(CArticleHeader* header) override;
    CFileSet* collectionForRow(int row) override;
    int rowIndexForCollection(CFileSet* collection) override;
    void selectHeader(std::int32_t headerID);
    CArticleHeader* firstSelectedHeader() override;
    CFileSet* firstSelectedCollection() override;
    bool hasSelection() override { return fTable->hasSelection(); }
    std::vector<CArticleHeader*> selectedHeaderValues();
    std::vector<CFileSet*> selectedCollectionValues();
    // The headers the rows stand for (none: the selection), collection by
    // collection in the collections view.
    std::vector<CArticleHeader*> selectedHeadersForArchive() { return selectedHeadersForRows(nullptr); }
    std::vector<CArticleHeader*> selectedHeadersForRows(const kit::IndexSet* rows);
    kit::IndexSet indexesToProcessForContextMenu();
    void saveSelections() override;
    void restoreSelections() override;
    void restoreStateSelection(std::int32_t id) override;
    void restoreHeaderState(bool unused = true);
    void saveHeaderState() override;
    bool autoSelected() override { return false; }
    browser::ListView* listView() override { return &fListView; }
    void groupSelections() override;
    void contextMenuDismissed() override {}

    // ---- the browser window's commands ----
    // The window's commands find the files pane's commands here (the pane
    // is the files list they reach); none until set, when they do nothing.
    void setListCommands(browser::ListCommands* commands) { fCommands = commands; }
    browser::ListCommands* listCommands() const { return fCommands; }
    void markSelections(int tag) override;
    void doMark(int tag) override;
    void unMark(int tag) override;
    void flagSelections(int tag) override;
    void colorizeSelections(std::int64_t kind, std::int32_t colourID) override;
    void uncolorSelections() override;
    void resetSelected() override;
    std::vector<CArticleHeader*> selectedHeadersForArchive(const std::vector<CArticleHeader*>* items) override;
    void revealFile() override;
    void openFile() override;
    void expandAllGroups() override {}
    void collapseAllGroups() override {}
    void assemble(bool all) override;
    void doPostProcessing() override;
    void par2Check() override;
    void doProcess(int code) override;
    bool showsCollections() override { return fViewIndex == 1; }

    // ---- table events (the commands act through these) ----
    int tableViewIndex() override { return fViewIndex; }
    void statusClickedForRow(int row) override;
    void deleteSelections() override;
    void actionClickedForRow(int row) override;
    void revealClickedForRow(int row) override;
    void tableSelectionDidChange() override;
    FileRowFacts rowFacts(int row) override;
    // What a status click or the Delete keys asked, for the commands.
    void setStatusClickHandler(std::function<void(int row)> handler) { fStatusClicked = std::move(handler); }
    void setDeleteHandler(std::function<void()> handler) { fDeleteHandler = std::move(handler); }
    // What a row's stop-or-resume and reveal buttons ask.
    void setRowButtonHandlers(std::function<void(int row)> action, std::function<void(int row)> reveal)
    {
        fRowAction = std::move(action);
        fRowReveal = std::move(reveal);
    }

    // Reloads the rows and gives each its height.
    void reloadTable();

    // The notifications the pane follows: "GeometryChanged" (reload and
    // measure), "HeaderNeedsRefresh" (redraw the header under
    // "HeaderPointer", files view of files mode only), "HeaderCountsChanged"
    // (the count strip).
    static constexpr const char* kGeometryChangedNotification = "GeometryChanged";
    static constexpr const char* kHeaderNeedsRefreshNotification = "HeaderNeedsRefresh";
    static constexpr const char* kHeaderCountsChangedNotification = "HeaderCountsChanged";

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Makes set the pane's set, the one that reaches the window through it.
    void takeSet(CMessageSet* set);
    void applyColumnLook();
    void updateCount();
    // Puts view in the table's place (it stays the pane's until taken out).
    void swapIn(QWidget* view);
    void swapOut(QWidget* view);
    // Ends what the pane was doing before a view leaves: false when the
    // pane has no window to work in.
    bool prepareSwapOut();
    void layoutStrips();

    FilesPaneSource& fSource;
    FilesPaneHost& fHost;
    UserDefaults& fDefaults;
    HeaderTableView* fTable = nullptr;
    browser::TableListView fListView;
    QVBoxLayout* fLayout = nullptr;
    QWidget* fScrollView = nullptr;
    QStackedWidget* fStack = nullptr;
    HeaderFilterView* fFilter = nullptr;
    QWidget* fDetail = nullptr;
    FilesPaneThreads* fThreads = nullptr;
    FilesPaneGallery* fGallery = nullptr;
    FilesPaneGroups* fGroups = nullptr;
    std::function<QWidget*()> fMakeSearchView;
    QPointer<QWidget> fSearchView;
    bool fDisplayingThreads = false;
    bool fDisplayingGallery = false;
    bool fDisplayingGroups = false;
    bool fDisplayingSearch = false;
    int fViewIndex = 0;
    CMessageSet* fSet = nullptr;
    bool fIdle = false;
    // Rows have their own heights (the collections view).
    bool fRowsMeasured = false;
    kit::Timer fTimer;
    std::function<void(int)> fStatusClicked;
    std::function<void(int row)> fRowAction;
    std::function<void(int row)> fRowReveal;
    std::function<void()> fDeleteHandler;
    browser::ListCommands* fCommands = nullptr;
    kit::Observers fObservers;
};

}  // namespace varn::ui
