// Doubles of the browser window's lists: list controllers over real kit
// tables of fixed-height rows (20 points, 10 rows visible), header lists
// and headers of our own, and the engine side of modes and list state.
//
// Headers are heap objects the doubles read through whenever they are
// handed one, as the program's lists do, so a pointer kept past its
// header's death shows under AddressSanitizer.
#pragma once

#include "sets/SetViews.h"
#include "ui/browser/BrowserLists.h"
#include "ui/browser/BrowserModel.h"
#include "ui/browser/BrowserState.h"
#include "ui/kit/TableView.h"

#include <QHeaderView>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varn::ui::browser::listfakes {

// What a CArticleHeader pointer really points to in these doubles. The ID is its whole content.
struct FakeHeader {
    std::int32_t id = 0;
};

// Reads the header's memory, so the pointer must be non-null, alive and made from a FakeHeader.
inline std::int32_t IDOfHeader(CArticleHeader* header)
{
    return reinterpret_cast<FakeHeader*>(header)->id;
}

// A header list: the headers in list order.
struct FakeHeaderList {
    // Borrowed pointers, owned by a HeaderPool. Take a header out of here before freeing it.
    std::vector<CArticleHeader*> headers;
    bool open = true;
};

// Undoes the cast made by getCurrentHeaders; valid for pointers that came from there.
inline FakeHeaderList* ListOf(CArticleHeaderList* list) { return reinterpret_cast<FakeHeaderList*>(list); }

// Owns the headers; the list and the rows shown refer to them.
class HeaderPool {
public:
    // Each header has its own allocation, so its address holds while the vector grows, until it is
    // freed or the pool dies. IDs are not checked for duplicates.
    CArticleHeader* make(std::int32_t id)
    {
        fHeaders.push_back(std::make_unique<FakeHeader>(FakeHeader{id}));
        return reinterpret_cast<CArticleHeader*>(fHeaders.back().get());
    }
    // Frees the header (the list must drop it first).
    void free(CArticleHeader* header)
    {
        // Matches by address, not by ID, so a second header with the same ID survives. An address
        // the pool does not hold erases nothing.
        fHeaders.erase(std::remove_if(fHeaders.begin(), fHeaders.end(),
                                      [header](const auto& owned) {
                                          return reinterpret_cast<CArticleHeader*>(owned.get()) == header;
                                      }),
                       fHeaders.end());
    }

private:
    std::vector<std::unique_ptr<FakeHeader>> fHeaders;
};

// The list controller operations every fake answers, over a shown table
// whose row r shows rows[r].
template <class Base>
class FakeList : public Base {
public:
    FakeList() : fView(fTable)
    {
        fTable.rowModel().setColumns({{"subject", "Subject", 200}});
        fTable.setColumnWidth(0, 200);
        fTable.setRowHeight(20);
        // A horizontal scroll bar would take height from the rows and break the count of ten
        // visible ones.
        fTable.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // 200 is ten rows of 20. The header's height and the frame at top and bottom are added on
        // top, so the rows keep the full 200.
        fTable.resize(240, 200 + fTable.horizontalHeader()->sizeHint().height() + 2 * fTable.frameWidth());
        fTable.show();
        (void)QTest::qWaitForWindowExposed(&fTable);
    }

    kit::TableView& table() { return fTable; }
    // Shows the list's headers as rows (a reload: the table keeps the
    // selected row numbers, as a table's reload does).
    void showList()
    {
        // A copy: later changes to the list stay unseen until the next call. Call this after
        // freeing a header, or the rows still hold its pointer and the next lookup reads dead
        // memory.
        rows = list.headers;
        fTable.rowModel().setRowCount(static_cast<int>(rows.size()));
    }
    // A reload after the model changed: the rows again, the selection gone
    // (the lists reselect from the model).
    void reloadCleared()
    {
        showList();
        fTable.deselectAll();
    }
    // Searches by ID and reads each header up to the match, so the rows up to there must be alive.
    // With IDs 5 and 7 shown, 7 gives 1 and 9 gives -1. Of duplicates, the first row wins.
    int rowOf(std::int32_t id) const
    {
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (IDOfHeader(rows[r]) == id)
                return static_cast<int>(r);
        return -1;
    }

    // Not owned. Null stands for no set chosen, and then there are no current headers either.
    CMessageSet* set = nullptr;
    FakeHeaderList list;
    std::vector<CArticleHeader*> rows;
    // A log of the calls in order, for tests to compare. Plain queries are not logged.
    std::vector<std::string> calls;
    int viewIndex = 0;
    // Set to false to play a controller whose list view does not exist.
    bool hasView = true;

    CMessageSet* getMessageSet() override { return set; }
    // Logs the request and swaps the set, but does not touch the rows, even with reload true. The
    // test shows the new rows itself through showList.
    void setMessageSet(CMessageSet* newSet, bool reload) override
    {
        calls.push_back(std::string("setMessageSet ") + (reload ? "reload" : "no reload"));
        set = newSet;
    }
    bool hasSelection() override { return !fTable.selectedRowIndexes().empty(); }
    CArticleHeaderList* getCurrentHeaders() override
    {
        // The same list is handed out whichever set is current; a test that switches sets must
        // refill it.
        return set != nullptr ? reinterpret_cast<CArticleHeaderList*>(&list) : nullptr;
    }
    void dataChanged(bool resort, bool commit) override
    {
        // The flags print as digits: resort true and commit false give "dataChanged 10".
        calls.push_back("dataChanged " + std::to_string(resort) + std::to_string(commit));
    }
    void dataDeleted() override { calls.push_back("dataDeleted"); }
    int getViewIndex() override { return viewIndex; }
    void setViewIndex(int index, bool reload) override
    {
        calls.push_back("setViewIndex " + std::to_string(index) + (reload ? " reload" : ""));
        viewIndex = index;
    }
    ListView* listView() override { return hasView ? &fView : nullptr; }
    // The model's marks: the IDs of the selected headers.
    void saveSelections() override
    {
        // Replaces the earlier marks. IDs are kept instead of row numbers, so the selection can
        // follow its headers when the rows move.
        fSaved.clear();
        fTable.selectedRowIndexes().forEach([this](int row) { fSaved.push_back(IDOfHeader(rows[row])); });
    }
    void restoreSelections() override
    {
        calls.push_back("restoreSelections");
        kit::IndexSet selected;
        // Rows are looked up afresh: ID 7 saved at row 2 and now shown at row 0 selects row 0.
        for (std::int32_t id : fSaved)
            selected.add(rowOf(id));
        fTable.selectRowIndexes(selected, false);
    }
    void restoreStateSelection(std::int32_t headerID) override
    {
        calls.push_back("restoreStateSelection " + std::to_string(headerID));
        const int row = rowOf(headerID);
        // An ID that is not shown leaves the present selection as it is.
        if (row >= 0)
            fTable.selectRowIndexes(kit::IndexSet(row), false);
    }
    bool autoSelected() override { return false; }
    CArticleHeader* firstSelectedHeader() override { return headerForRow(fTable.selectedRowIndexes().firstIndex()); }
    CArticleHeader* headerForRow(int row) override
    {
        // Indexes outside the rows, negative ones included, give null, so callers may pass on a
        // failed lookup's -1.
        return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)] : nullptr;
    }
    int rowIndexForHeader(CArticleHeader* header) override
    {
        // Goes by ID, so another header object with the same ID finds the row too. Null is caught
        // first because the ID is read through the pointer.
        return header != nullptr ? rowOf(IDOfHeader(header)) : -1;
    }
    void saveHeaderState() override { calls.push_back("saveHeaderState"); }
    void groupSelections() override { calls.push_back("groupSelections"); }
    void contextMenuDismissed() override { calls.push_back("contextMenuDismissed"); }

private:
    // Must stay declared before the list view, which is constructed over it.
    kit::TableView fTable;
    TableListView fView;
    std::vector<std::int32_t> fSaved;
};

// A flat article list: no file entries, threads or expanded items. The variants of a lookup that
// differ for collapsed threads therefore share one answer.
class FakeArticles final : public FakeList<ArticleListController> {
public:
    CArticleHeader* firstSelectedHeaderOnly() override { return firstSelectedHeader(); }
    CFileTreeEntry* firstSelectedEntry() override { return nullptr; }
    int rowIndexForEntry(CFileTreeEntry*) override { return -1; }
    int rowIndexForHeaderIfPresent(CArticleHeader* header) override { return rowIndexForHeader(header); }
    int rowIndexForHeaderOrCollapsedRoot(CArticleHeader* header) override { return rowIndexForHeader(header); }
    void restoreSelectionsWithExpansion() override { restoreSelections(); }
    void setExpansionState(int first, int last) override
    {
        calls.push_back("setExpansionState " + std::to_string(first) + " " + std::to_string(last));
    }
    const void* rootItemForHeader(CArticleHeader*) override { return nullptr; }
    bool isItemExpanded(const void*) override { return false; }
    void expandItem(const void*) override {}
    bool firstSortDescriptor(std::int16_t& field, bool& descending) override
    {
        // Reports the same sort each time, field 3 descending, and overwrites whatever the caller
        // passed in.
        field = 3;
        descending = true;
        return true;
    }
    bool showingOutgoing() override { return false; }
    bool showingDrafts() override { return false; }
    bool showingSent() override { return false; }
    void setViewIndexBeforeSetChange(int index) override
    {
        // Changes the index just as setViewIndex does but logs another name, so a test can tell
        // which of the two was called and when.
        calls.push_back("setViewIndexBeforeSetChange " + std::to_string(index));
        viewIndex = index;
    }
    void fillArticleView() override { calls.push_back("fillArticleView"); }
};

class FakeFiles final : public FakeList<FilesListController> {
public:
    // Collections are the rows' headers standing in for themselves.
    CFileSet* firstSelectedCollection() override
    {
        // The pointer still leads to a FakeHeader, so it may be cast back but not used as a real
        // file set. A null selection stays null.
        return reinterpret_cast<CFileSet*>(firstSelectedHeader());
    }
    int rowIndexForCollection(CFileSet* collection) override
    {
        return rowIndexForHeader(reinterpret_cast<CArticleHeader*>(collection));
    }
    CFileSet* collectionForRow(int row) override { return reinterpret_cast<CFileSet*>(headerForRow(row)); }
    void swapInThreadsView() override { calls.push_back("swapInThreadsView"); }
    void swapOutThreadsView() override { calls.push_back("swapOutThreadsView"); }
    void swapInImageGalleryView() override { calls.push_back("swapInImageGalleryView"); }
    void swapOutImageGalleryView(bool leaveTables) override
    {
        // The flag is part of the logged text, so an expected entry must include YES or NO.
        calls.push_back(std::string("swapOutImageGalleryView ") + (leaveTables ? "YES" : "NO"));
    }
    void showScrollView() override { calls.push_back("showScrollView"); }
    void hideScrollView() override { calls.push_back("hideScrollView"); }
    bool displayingSearchView() override { return false; }
    bool displayingGroupsView() override { return false; }
    void establishFirstResponder() override { calls.push_back("establishFirstResponder"); }
};

class FakeGallery final : public FakeList<GalleryListController> {};

// The engine side: the fake lists, sets as handles, each set's stored
// mode, view and table state.
class FakeBrowserModel final : public BrowserModel {
public:
    // One set's stored state. Until stored turns true, mode and viewIndex here are ignored and
    // defaults are answered instead.
    struct SetRecord {
        int type = 4;
        bool loading = false;
        bool stored = false;
        int mode = 0;
        int viewIndex = 0;
        HeaderTableState table;
    };

    // Creates the record, or changes just the type of an existing one and keeps the rest. IDs must
    // lie between 0 and 31, the range of the handle array.
    CMessageSet* addSet(int id, int type = 4)
    {
        sets[id].type = type;
        return SetFor(id);
    }
    // A handle is the address of one byte in fHandles: ID 3 gives the address of byte 3, and
    // record subtracts the array's start to get 3 back.
    CMessageSet* SetFor(int id) { return reinterpret_cast<CMessageSet*>(&fHandles[id]); }
    // Takes handles made by this same model, not null. A set without a record gets a default one
    // on first use.
    SetRecord& record(CMessageSet* set) { return sets[static_cast<int>(reinterpret_cast<char*>(set) - fHandles)]; }

    std::map<int, SetRecord> sets;
    // Slot 0 is for nzb false and slot 1 for nzb true; the bool itself is the index.
    int lastMode[2] = {0, 0};
    int lastIndex[2] = {0, 0};
    std::vector<std::string> saves;

    std::int32_t headerID(CArticleHeader* header) override { return IDOfHeader(header); }
    std::int32_t listCount(CArticleHeaderList* list) override
    {
        return static_cast<std::int32_t>(ListOf(list)->headers.size());
    }
    CArticleHeader* listHeaderAt(CArticleHeaderList* list, std::int32_t index) override
    {
        auto& headers = ListOf(list)->headers;
        // Positions count from 1: with three headers, 1 to 3 are valid, while 0 and 4 give null.
        return index >= 1 && index <= static_cast<std::int32_t>(headers.size())
                   ? headers[static_cast<std::size_t>(index - 1)]
                   : nullptr;
    }
    std::int32_t listIndexOf(CArticleHeaderList* list, CArticleHeader* header) override
    {
        // Compares IDs, so the header passed in must be alive, as must the listed ones up to the
        // match. The result counts from 1, and 0 means not found, which listHeaderAt turns into
        // null.
        const std::int32_t id = IDOfHeader(header);
        auto& headers = ListOf(list)->headers;
        for (std::size_t i = 0; i < headers.size(); ++i)
            if (IDOfHeader(headers[i]) == id)
                return static_cast<std::int32_t>(i + 1);
        return 0;
    }
    bool listIsOpen(CArticleHeaderList* list) override { return ListOf(list)->open; }
    CArticleHeader* entryFirstPresentHeader(CFileTreeEntry*, CArticleHeaderList*) override { return nullptr; }
    CFileTreeEntry* fileTreeRootOfHeader(CArticleHeader*) override { return nullptr; }
    CArticleHeader* collectionFirstHeader(CFileSet* collection) override
    {
        // Follows the convention of FakeFiles: a collection is its own first header under another
        // type.
        return reinterpret_cast<CArticleHeader*>(collection);
    }
    CFileSet* collectionOfHeader(CArticleHeader* header) override { return reinterpret_cast<CFileSet*>(header); }

    int setType(CMessageSet* set) override { return record(set).type; }
    bool setIsLoading(CMessageSet* set) override { return record(set).loading; }
    void tableState(CMessageSet* set, HeaderTableState& state) override { state = record(set).table; }
    void modeAndViewIndex(CMessageSet* set, int& mode, int& viewIndex) override
    {
        const SetRecord& stored = record(set);
        const bool nzb = stored.type == 10;
        // Defaults come first: type 10 gets mode 1 and view 1, other types the last view of slot
        // 0. A stored pair then replaces both, so a type 10 set saved with 2 and 0 answers 2 and
        // 0.
        mode = nzb ? 1 : lastMode[0];
        viewIndex = nzb ? 1 : lastIndex[0];
        if (stored.stored) {
            mode = stored.mode;
            viewIndex = stored.viewIndex;
        }
    }
    void saveModeAndViewIndex(CMessageSet* set, int mode, int viewIndex) override
    {
        SetRecord& stored = record(set);
        // From here on the set answers its own pair instead of the defaults. The last view is left
        // alone; setLastView changes that.
        stored.stored = true;
        stored.mode = mode;
        stored.viewIndex = viewIndex;
        saves.push_back(std::to_string(mode) + " " + std::to_string(viewIndex));
    }
    int lastViewMode(bool nzb) override { return lastMode[nzb]; }
    int lastViewIndex(bool nzb) override { return lastIndex[nzb]; }
    void setLastView(bool nzb, int mode, int viewIndex) override
    {
        lastMode[nzb] = mode;
        lastIndex[nzb] = viewIndex;
    }
    void saveBrowserListHeight(int height) override { listHeights.push_back(height); }
    // Each saved height in call order, repeats included, so a test can also count the saves.
    std::vector<int> listHeights;

private:
    // Used for its addresses; the bytes are not read. Its size limits the set IDs to 0 to 31.
    char fHandles[32] = {};
};

}  // namespace varn::ui::browser::listfakes
