// The windows as a message set sees them.  A set knows the browser window
// that shows it (none while no window does) and forwards each change of its
// data to the list that is visible there: in files mode the image gallery
// (view index 2) or the file list, in text mode the article list.  The
// interface layer implements these two classes; engine tests use doubles.
//
// Every call here is made on the main thread.
#pragma once

#include <cstdint>
#include <string>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CFileSet;
class CMessageSet;

// The state of a set's article table, as the settings keep it.
struct HeaderTableState {
    std::int32_t selectedRow = 0;
    std::int32_t selectedID = 0;
    // Files mode, view index 0 to 2, then text mode, view index 0 to 2.
    std::int32_t scrollPositions[6] = {};
    std::int16_t sortColumn = 3;
    std::uint8_t reversed = 1;
    std::uint8_t articleViewCollapsed = 0;
    std::int16_t viewIndex = 0;
    std::int16_t viewMode = 0;
    std::int16_t restriction = 600;
    std::int16_t columns = 0;
    std::int16_t columnWidths[16] = {};
    std::int16_t searchTag = 500;
    char searchText[256] = {};
};

// One list of the browser window (article list, file list or image
// gallery).  Columns count from 0; rows from 0, -1 for a header the list
// does not show.
class SetListView {
public:
    virtual ~SetListView();

    virtual void DataChanged(bool reload, bool commit) = 0;
    virtual void DataChangedTS() = 0;
    virtual void GeometryChanged() = 0;
    virtual void DataDeleted() = 0;
    virtual void DataDeletedFromThreadImmediate() = 0;
    virtual void DataDeletedFromThreadFollowup() = 0;
    virtual void RefreshView() = 0;
    virtual void RefreshHeader(CArticleHeader* header) = 0;
    virtual void DisplayHeaderIfNecessary(CArticleHeader* header) = 0;
    virtual void RefreshFileSet(CFileSet* collection) = 0;
    virtual void RefreshColumnForHeader(CArticleHeader* header, std::int32_t column) = 0;
    virtual void RefreshColumnForFileSet(CFileSet* collection, std::int32_t column) = 0;
    virtual std::int32_t RowIndexForHeader(CArticleHeader* header) = 0;
    virtual void SaveSelection() = 0;
    virtual void RestoreSelection() = 0;
    // The file list shows collections, files or images (others: false).
    virtual bool ShowsCollections() const { return false; }
    virtual bool ShowsFiles() const { return false; }
    virtual bool ShowsImages() const { return false; }
    // The list's selection as a header list (none when it has none).
    virtual CArticleHeaderList* SelectedHeaders(bool flag) = 0;
    virtual CArticleHeaderList* CurrentList() = 0;
};

// The browser window that shows a set.
class SetBrowser {
public:
    virtual ~SetBrowser();

    // 0 text mode, 1 files mode; view index 0 to 2.
    virtual std::int16_t ViewMode() const = 0;
    virtual std::int16_t ViewIndex() const = 0;
    // The lists of the window; none when missing.
    virtual SetListView* ArticleList() = 0;
    virtual SetListView* FileList() = 0;
    virtual SetListView* ImageList() = 0;
    // The header list the window displays (none: the set's full list).
    virtual CArticleHeaderList* DisplayedHeaders() = 0;

    // The table state of the visible list (selection, scroll position,
    // columns, sort, search); false when a view or table is missing.
    virtual bool GetTableState(HeaderTableState& state) = 0;
    // Records the list state before a change made for a worker (action 10:
    // headers removed); false when none was recorded.  RestoreState brings
    // it back.
    virtual bool RecordState(std::int32_t action) = 0;
    virtual void RestoreState() = 0;
    // Gives the window no set (the set is going away).
    virtual void ClearMessageSet() = 0;
    // The article pane shows an article of set: it is given none.
    virtual void ClearArticleOfSet(CMessageSet* set) = 0;

    virtual void RefreshSetTable() = 0;
    virtual void RefreshSet(CMessageSet* set, std::int32_t column) = 0;
    virtual void RefreshSetID(std::int32_t setID) = 0;
    virtual void EstablishProgress() = 0;
    virtual void StartProgress() = 0;
    virtual void UpdateToolbarStatus() = 0;
};

}  // namespace varn
