// Keeps the visible list's place across an operation that reloads it.
//
// Before the operation changes the list, it records the list (with the
// reason, a BrowserStateAction): what is selected, which rows are visible
// and where they stand, the article shown and its neighbours, the scroll
// position.  After the reload it restores: the same items selected again,
// the anchor row back at the same height in the visible area, keyboard
// focus back on the list.  Operations use BrowserState::Operation, which
// drops the record on every path that does not restore, so an operation
// that throws never leaves the state refusing later records.
//
// One state exists per program, made by the browser window.  It serves the
// article outline (text mode), the files and collections tables (files
// mode, view 0 and 1) and the image gallery (files mode, view 2).  Header,
// collection and entry pointers are never retained; those that may die
// with the operation (actions 0, 1, 9, 10, 11) are dropped when recorded.
// Main thread only.
#pragma once

#include "ui/browser/BrowserLists.h"

#include <QRect>

#include <cstdint>
#include <memory>

namespace varn::ui::browser {

class BrowserModel;

// Why a record is taken.
enum BrowserStateAction : int {
    kStateSetSelected = 0,       // another set selected in the set pane
    kStateOutgoingShown = 1,     // the Drafts or Sent box shown
    kStateViewChanged = 2,
    kStateModeChanged = 3,
    kStateResorted = 4,          // re-sorted, or a flag changed
    kStateFilterChanged = 5,     // filter restriction or search changed
    kStateMarked = 7,            // articles marked, or all marked read
    kStateWorkerUpdate = 8,      // update from a worker (update code 3)
    kStateArchived = 9,          // articles copied or moved
    kStateHeadersRemoved = 10,
    kStateSelectionDeleted = 11,
    kStateExpandedAll = 13,
    kStateCollapsedAll = 14,     // all threads collapsed, or a selection grouped
    kStateNone = 15,
};

// What the state reads from the browser window.
class BrowserStateHost {
public:
    virtual ~BrowserStateHost();
    // 0 text mode, 1 files mode; view index 0 to 2.
    virtual int mode() const = 0;
    virtual int viewIndex() const = 0;
    virtual CMessageSet* displayedSet() = 0;
    virtual BrowserLists lists() = 0;
    virtual BrowserModel& browserModel() = 0;
    virtual bool articlePaneShown() = 0;
    // The header of the article the article pane shows, none when empty.
    virtual CArticleHeader* displayedArticleHeader() = 0;
    // The set pane's table is the key window's first responder.
    virtual bool setPaneHasFocus() = 0;
    // Saves the visible list's state into the displayed set.
    virtual void saveCurrentState() = 0;
    // Gives keyboard focus to the visible list.
    virtual void establishFirstResponder() = 0;
};

class BrowserState {
public:
    // The single state: made on the first call, the same one afterwards.
    static BrowserState& makeBrowserState(BrowserStateHost& host);
    // The single state, none before the browser window made it.
    static BrowserState* getBrowserState();
    // Forgets the state (the browser window is going away).
    static void browserGoingAway();

    explicit BrowserState(BrowserStateHost& host);
    BrowserStateHost& browserController() const { return fHost; }

    // Records the visible list; true when a restore should follow.  False
    // while an earlier record waits for its restore (it is kept), and when
    // the list cannot be recorded.
    bool recordState(int action, bool saveState);
    // Puts the list back; useSaved takes the scroll position from the
    // set's saved table state.
    void restoreState(bool useSaved);
    // Prepares a restore without a record (a set loaded in the background,
    // the browser restored at start).
    void initializeForRestore(int action);
    // Drops the recorded state.
    void ignoreState();
    void setNextHeaderIndex(std::int32_t index) { fNextHeaderIndex = index; }
    void setRestoreFocus(bool restore) { fRestoreFocus = restore; }

    // The recorded frame of the header's row (see the .cpp).
    QRect getSavedRectForHeader(CArticleHeader* header) const;
    // Moves the visible area so the row stands where it stood when
    // recorded (previous is its frame then; empty: just scroll it in).
    void scrollRowIntoView(int row, const QRect& previous);
    // Scrolls the visible list to its top.
    void scrollToZero();
    // Text mode, threads or files view: expands the header's collapsed
    // thread or file group and answers the header's row; -1 otherwise.
    int expandThreadForHeader(CArticleHeader* header);

    bool waitingOnRestore() const { return fWaitingOnRestore; }
    bool restorable() const { return fRestorable; }
    bool restoreFocus() const { return fRestoreFocus; }
    int action() const { return fAction; }
    std::int64_t scrollPosition() const { return fScrollPosition; }

    // One operation's record and restore: records on construction; restore
    // restores when the record asked for it; any other end of the
    // operation (an early return, an exception) drops the record.  Without
    // a browser state it records nothing.
    class Operation {
    public:
        explicit Operation(int action, bool saveState = true);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        bool recorded() const { return fRecorded; }
        void restore(bool useSaved = true);
        // The operation found nothing to change: the record is dropped.
        void abandon();

    private:
        BrowserState* fState;
        bool fRecorded = false;
    };

private:
    enum class ListKind { kNone, kOutline, kFiles, kCollections, kGallery };

    ListKind currentListKind() const;
    ListController* controllerFor(ListKind kind) const;
    ListView* currentListView() const;
    void clearRecord();
    void dropPointers();
    // Records the selected and visible rows of a table-like list.
    void recordRows(ListController& controller, ListView& view, bool withVisibleRows);
    bool recordOutline(ArticleListController& controller, ListView& view);
    void recordCollections(FilesListController& controller, ListView& view);
    // The scroll value for the current list.
    std::int64_t scrollValue(bool useSaved, int mode, int viewIndex) const;
    void restoreGallery(ListController& controller, ListView& view, bool reselect, bool anchor, bool plainScroll,
                        std::int64_t value);
    void restoreTable(FilesListController& controller, ListView& view, bool collections, bool reselect,
                      bool anchor, bool plainScroll, std::int64_t value);
    void restoreOutline(ArticleListController& controller, ListView& view, bool reselect, bool anchor,
                        bool plainScroll, std::int64_t value);
    void reselect(ListController& controller, bool withExpansion);
    // Selects rowToSelect alone, or scrolls to rowToScroll.
    void selectOrScrollTarget(ListView& view, int target);
    void scrollTo(ListView& view, std::int64_t value);

    BrowserStateHost& fHost;
    int fViewIndex = 0;
    int fMode = 0;
    std::int64_t fScrollPosition = 0;
    std::int64_t fSortColumn = 0;
    bool fReversed = false;
    bool fAutoSelected = false;
    bool fArticleViewVisible = false;
    CMessageSet* fMessageSet = nullptr;
    CArticleHeaderList* fCurrentHeaders = nullptr;
    CArticleHeader* fSelectedHeader = nullptr;
    std::int32_t fSelectedHeaderID = 0;
    CFileSet* fSelectedCollection = nullptr;
    CFileTreeEntry* fSelectedFileTreeEntry = nullptr;
    QRect fSelectedCollectionRowRect;
    int fSelectedRowIndex = -1;
    CArticleHeader* fDisplayedHeader = nullptr;
    int fDisplayedRowIndex = -1;
    QRect fDisplayedRowRect;
    CArticleHeader* fLastVisibleSelectedHeader = nullptr;
    int fLastVisibleSelectedRowIndex = -1;
    QRect fLastVisibleSelectedRowRect;
    CArticleHeader* fFirstSelectedHeader = nullptr;
    int fFirstSelectedRowIndex = -1;
    QRect fFirstSelectedRowRect;
    CArticleHeader* fLastVisibleHeader = nullptr;
    int fLastVisibleRowIndex = -1;
    QRect fLastVisibleRowRect;
    CArticleHeader* fFirstVisibleHeader = nullptr;
    int fFirstVisibleRowIndex = -1;
    QRect fFirstVisibleRowRect;
    CArticleHeader* fNextHeader = nullptr;
    std::int32_t fNextHeaderID = 0;
    CArticleHeader* fPreviousHeader = nullptr;
    std::int32_t fPreviousHeaderID = 0;
    std::int64_t fNumSelections = 0;
    std::unique_ptr<kit::IndexSet> fSelectedIndexes;
    QRect fSavedTableBounds;
    int fRowToSelect = -1;
    int fRowToScroll = -1;
    QRect fRowToRect;
    std::int32_t fNextHeaderIndex = 0;
    int fAction = kStateNone;
    bool fRestorable = false;
    bool fWaitingOnRestore = false;
    bool fRestoreExpansion = false;
    bool fRestoreFocus = true;
};

}  // namespace varn::ui::browser
