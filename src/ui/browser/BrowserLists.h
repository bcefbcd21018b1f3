// What the browser window needs from its lists: the three list controllers
// (the article list, the files pane that hosts the lists, the image
// gallery) with the operations the window's modes, views and list state
// call, and the list views' geometry and selection.
//
// The list controllers are built elsewhere; the window reaches them only
// through these interfaces, so tests put small doubles behind them.
#pragma once

#include "ui/kit/IndexSet.h"

#include <QPoint>
#include <QRect>

#include <cstdint>

class QWidget;

namespace varn {
class CArticleHeader;
class CArticleHeaderList;
class CFileSet;
class CFileTreeEntry;
class CMessageSet;
}  // namespace varn

namespace varn::ui::kit {
class TableView;
}

namespace varn::ui::browser {

// A list view's rows as the list state reads and moves them: frames in the
// view's own coordinates (the top of row 0 at 0), the visible part, and
// the selection.  A table answers from its rows; the image gallery from
// its item frames.
class ListView {
public:
    virtual ~ListView();

    virtual int numberOfRows() const = 0;
    // The row's frame; empty for a row out of range.
    virtual QRect rectOfRow(int row) const = 0;
    virtual QRect bounds() const = 0;
    virtual QRect visibleRect() const = 0;
    virtual void scrollRowToVisible(int row) = 0;
    // Moves the visible part's origin (the scroll range limits it).
    virtual void scrollPoint(const QPoint& origin) = 0;
    virtual int firstVisibleRow() const = 0;
    virtual int lastVisibleRow() const = 0;
    virtual const kit::IndexSet& selectedRowIndexes() const = 0;
    virtual void selectRowIndexes(const kit::IndexSet& rows, bool byExtendingSelection) = 0;
    // The widget that takes keyboard focus.
    virtual QWidget* focusWidget() const = 0;

    int firstSelectedRow() const { return selectedRowIndexes().firstIndex(); }
    // The lowest selected row that is visible, -1 for none.
    int lastVisibleSelectedRow() const;
};

// A kit table as a list view.
class TableListView final : public ListView {
public:
    explicit TableListView(kit::TableView& table) : fTable(table) {}
    kit::TableView& table() const { return fTable; }

    int numberOfRows() const override;
    QRect rectOfRow(int row) const override;
    QRect bounds() const override;
    QRect visibleRect() const override;
    void scrollRowToVisible(int row) override;
    void scrollPoint(const QPoint& origin) override;
    int firstVisibleRow() const override;
    int lastVisibleRow() const override;
    const kit::IndexSet& selectedRowIndexes() const override;
    void selectRowIndexes(const kit::IndexSet& rows, bool byExtendingSelection) override;
    QWidget* focusWidget() const override;

private:
    kit::TableView& fTable;
};

// What every list controller answers.  Rows are 0-based, -1 for none.
class ListController {
public:
    virtual ~ListController();

    virtual CMessageSet* getMessageSet() = 0;
    // With reload off and the same set, nothing happens.
    virtual void setMessageSet(CMessageSet* set, bool reload) = 0;
    virtual bool hasSelection() = 0;
    // The header list shown (filtered or full); none without a set.
    virtual CArticleHeaderList* getCurrentHeaders() = 0;
    virtual void dataChanged(bool resort, bool commit) = 0;
    virtual void dataDeleted() = 0;
    virtual int getViewIndex() = 0;
    virtual void setViewIndex(int index, bool reload) = 0;
    // The list's view; none before it is built.
    virtual ListView* listView() = 0;
    // Marks the selected items selected in the model, and reselects them.
    virtual void saveSelections() = 0;
    virtual void restoreSelections() = 0;
    // Reselects the row of the header with that ID (the set's saved state).
    virtual void restoreStateSelection(std::int32_t headerID) = 0;
    // Whether the selection was made automatically.
    virtual bool autoSelected() = 0;
    virtual CArticleHeader* firstSelectedHeader() = 0;
    virtual CArticleHeader* headerForRow(int row) = 0;
    virtual int rowIndexForHeader(CArticleHeader* header) = 0;
    // Saves the list's table state into its set.
    virtual void saveHeaderState() = 0;
    // Groups the selection into one collection.
    virtual void groupSelections() = 0;
    virtual void contextMenuDismissed() = 0;
};

// The article list (text mode): an outline of threads, file groups or
// plain articles by view index 0, 1, 2.
class ArticleListController : public ListController {
public:
    // The first selected row's header when the row is a header.
    virtual CArticleHeader* firstSelectedHeaderOnly() = 0;
    // The file-tree entry of the first selected row (files view).
    virtual CFileTreeEntry* firstSelectedEntry() = 0;
    virtual int rowIndexForEntry(CFileTreeEntry* entry) = 0;
    virtual int rowIndexForHeaderIfPresent(CArticleHeader* header) = 0;
    // The header's row, or that of its collapsed thread or file group root.
    virtual int rowIndexForHeaderOrCollapsedRoot(CArticleHeader* header) = 0;
    virtual void restoreSelectionsWithExpansion() = 0;
    // Re-applies every thread's stored expansion from row first to last
    // (-1: the end).
    virtual void setExpansionState(int first, int last) = 0;
    // The outline item holding the header's thread (threads view) or file
    // group (files view), none when the header is itself a root or has no
    // item; whether it is expanded; expanding it.
    virtual const void* rootItemForHeader(CArticleHeader* header) = 0;
    virtual bool isItemExpanded(const void* item) = 0;
    virtual void expandItem(const void* item) = 0;
    // The first sort descriptor's header field and direction; false
    // without one.
    virtual bool firstSortDescriptor(std::int16_t& field, bool& descending) = 0;
    virtual bool showingOutgoing() = 0;
    virtual bool showingDrafts() = 0;
    virtual bool showingSent() = 0;
    // The view index for the next set (also "LastTextViewIndex").
    virtual void setViewIndexBeforeSetChange(int index) = 0;
    // Fills the article pane from the selection (empties it without one).
    virtual void fillArticleView() = 0;
};

// The files pane: the files or collections table (view index 0, 1), and
// the host of the lists: it swaps the article list, the gallery, the
// newsgroup view or the search view in place of its table.
class FilesListController : public ListController {
public:
    virtual CFileSet* firstSelectedCollection() = 0;
    virtual int rowIndexForCollection(CFileSet* collection) = 0;
    virtual CFileSet* collectionForRow(int row) = 0;
    virtual void swapInThreadsView() = 0;
    virtual void swapOutThreadsView() = 0;
    virtual void swapInImageGalleryView() = 0;
    // leaveTables: the files and collections tables stay in place.
    virtual void swapOutImageGalleryView(bool leaveTables) = 0;
    virtual void showScrollView() = 0;
    virtual void hideScrollView() = 0;
    virtual bool displayingSearchView() = 0;
    virtual bool displayingGroupsView() = 0;
    // Focus for the search or newsgroup view while one is in.
    virtual void establishFirstResponder() = 0;
};

// The image gallery (files mode, view index 2).
class GalleryListController : public ListController {};

// The article pane's reader, as far as the window uses it.
class ArticlePane {
public:
    virtual ~ArticlePane();
    // The header of the article shown, none when the pane is empty.
    virtual CArticleHeader* displayedHeader() = 0;
    // Empties the pane (and tells the thread-tree window the article view
    // is gone).
    virtual void clearArticle() = 0;
};

// The window's list controllers, its reader and the set pane's table (for
// focus); any may be missing.
struct BrowserLists {
    ArticleListController* articles = nullptr;
    FilesListController* files = nullptr;
    GalleryListController* gallery = nullptr;
    ArticlePane* articlePane = nullptr;
    QWidget* setTable = nullptr;
};

}  // namespace varn::ui::browser
