// A files table of a million rows behind the browser's list state, and
// the engine side the list state reads, for the window benchmarks.
#pragma once

#include "ui/browser/BrowserLists.h"
#include "ui/browser/BrowserModel.h"
#include "ui/browser/BrowserState.h"
#include "ui/kit/TableView.h"

#include <QPoint>

#include <vector>

namespace varn::bench {

using namespace varn::ui::browser;
namespace kit = varn::ui::kit;

// Feeds the browser's list state with a million rows without real headers or sets. MillionRowFiles
// owns a real table and a vector of small row records, whose addresses pass as CArticleHeader
// pointers; MillionRowModel turns such a pointer back into an ID, and MillionRowStateHost joins
// the two. Set and header list pointers are handles made from the files object's address. These
// casts hold only while such pointers stay within these classes or are treated as opaque by other
// code.
inline constexpr int kMillionRows = 1000000;

// The record behind a header pointer. It carries its own row, so going from header to row is a
// single read and not a search.
struct MillionRowHeader {
    int row;
};

class MillionRowFiles : public ui::browser::FilesListController {
public:
    // fView wraps fTable, so fTable must stay declared before it.
    MillionRowFiles() : fView(fTable)
    {
        // Sized once and never resized afterwards: the elements' addresses are handed out as
        // headers, and a reallocation would leave those pointers dangling.
        fHeaders.resize(kMillionRows);
        for (int row = 0; row < kMillionRows; ++row)
            fHeaders[static_cast<std::size_t>(row)].row = row;
        fTable.rowModel().setColumns({{"name", "Name", 300}});
        fTable.setRowHeight(20);
        // At 600 high with rows of 20, about 30 of the million rows are on screen at a time.
        fTable.resize(400, 600);
        fTable.show();
        fTable.rowModel().setRowCount(kMillionRows);
    }
    kit::TableView& table() { return fTable; }

    // The object's own address is the set's handle, and getCurrentHeaders uses the same address
    // for the list. MillionRowModel never follows either one.
    CMessageSet* getMessageSet() override { return reinterpret_cast<CMessageSet*>(this); }
    void setMessageSet(CMessageSet*, bool) override {}
    bool hasSelection() override { return !fTable.selectedRowIndexes().empty(); }
    CArticleHeaderList* getCurrentHeaders() override { return reinterpret_cast<CArticleHeaderList*>(this); }
    void dataChanged(bool, bool) override {}
    void dataDeleted() override {}
    int getViewIndex() override { return 0; }
    void setViewIndex(int, bool) override {}
    ListView* listView() override { return &fView; }
    // A list marks its selected items in the model and reselects them.
    void saveSelections() override { fSaved = fTable.selectedRowIndexes(); }
    // Selects by the row numbers kept in fSaved; before the first saveSelections that set is
    // empty.
    void restoreSelections() override { fTable.selectRowIndexes(fSaved, false); }
    void restoreStateSelection(std::int32_t) override {}
    bool autoSelected() override { return false; }
    CArticleHeader* firstSelectedHeader() override { return headerForRow(fTable.selectedRowIndexes().firstIndex()); }
    // Rows added above the headers (a worker's new headers) move them
    // down by shift.
    CArticleHeader* headerForRow(int row) override
    {
        // With a shift of 3, row 5 is header 2, while rows 0 to 2 fall below zero and give null,
        // as rows without a header of this table.
        row -= shift;
        return row >= 0 && row < kMillionRows ? reinterpret_cast<CArticleHeader*>(&fHeaders[static_cast<std::size_t>(row)])
                                       : nullptr;
    }
    int rowIndexForHeader(CArticleHeader* header) override
    {
        // The reverse of headerForRow: with a shift of 3, header 2 is at row 5. A null header
        // gives -1.
        return header != nullptr ? reinterpret_cast<MillionRowHeader*>(header)->row + shift : -1;
    }
    // Changing this moves the headers but leaves the table's row count alone; a caller that
    // simulates added rows sets that itself.
    int shift = 0;
    void saveHeaderState() override {}
    void groupSelections() override {}
    void contextMenuDismissed() override {}
    CFileSet* firstSelectedCollection() override { return nullptr; }
    int rowIndexForCollection(CFileSet*) override { return -1; }
    CFileSet* collectionForRow(int) override { return nullptr; }
    void swapInThreadsView() override {}
    void swapOutThreadsView() override {}
    void swapInImageGalleryView() override {}
    void swapOutImageGalleryView(bool) override {}
    void showScrollView() override {}
    void hideScrollView() override {}
    bool displayingSearchView() override { return false; }
    bool displayingGroupsView() override { return false; }
    void establishFirstResponder() override {}

private:
    kit::TableView fTable;
    TableListView fView;
    std::vector<MillionRowHeader> fHeaders;
    kit::IndexSet fSaved;
};

class MillionRowModel final : public ui::browser::BrowserModel {
public:
    // IDs run from 1 to 1,000,000 and do not depend on shift, so a header keeps its ID when its
    // row moves. The header must be a non-null pointer that came from headerForRow.
    std::int32_t headerID(CArticleHeader* header) override { return reinterpret_cast<MillionRowHeader*>(header)->row + 1; }
    std::int32_t listCount(CArticleHeaderList*) override { return kMillionRows; }
    CArticleHeader* listHeaderAt(CArticleHeaderList*, std::int32_t) override { return nullptr; }
    std::int32_t listIndexOf(CArticleHeaderList*, CArticleHeader*) override { return 0; }
    bool listIsOpen(CArticleHeaderList*) override { return true; }
    CArticleHeader* entryFirstPresentHeader(CFileTreeEntry*, CArticleHeaderList*) override { return nullptr; }
    CFileTreeEntry* fileTreeRootOfHeader(CArticleHeader*) override { return nullptr; }
    CArticleHeader* collectionFirstHeader(CFileSet*) override { return nullptr; }
    CFileSet* collectionOfHeader(CArticleHeader*) override { return nullptr; }
    int setType(CMessageSet*) override { return 10; }
    bool setIsLoading(CMessageSet*) override { return false; }
    void tableState(CMessageSet*, HeaderTableState&) override {}
    void modeAndViewIndex(CMessageSet*, int& mode, int& viewIndex) override
    {
        // The same mode and view index as MillionRowStateHost::mode and viewIndex, and as
        // lastViewMode and lastViewIndex below; change them together, or the restored state would
        // disagree with the displayed one.
        mode = 1;
        viewIndex = 0;
    }
    void saveModeAndViewIndex(CMessageSet*, int, int) override {}
    int lastViewMode(bool) override { return 1; }
    int lastViewIndex(bool) override { return 0; }
    void setLastView(bool, int, int) override {}
    void saveBrowserListHeight(int) override {}
};

// The list state's host over a files table in files mode.
template <class Files>
class MillionRowStateHost : public ui::browser::BrowserStateHost {
public:
    // The type must offer getMessageSet and convert to the files controller pointer that lists()
    // fills in, so a benchmark can pass a class derived from MillionRowFiles.
    Files files;
    MillionRowModel model;
    int mode() const override { return 1; }
    int viewIndex() const override { return 0; }
    CMessageSet* displayedSet() override { return files.getMessageSet(); }
    // Just the files slot is filled; code that reads the other lists through this host must cope
    // with null.
    BrowserLists lists() override { return {nullptr, &files, nullptr, nullptr, nullptr}; }
    BrowserModel& browserModel() override { return model; }
    bool articlePaneShown() override { return false; }
    CArticleHeader* displayedArticleHeader() override { return nullptr; }
    bool setPaneHasFocus() override { return false; }
    void saveCurrentState() override {}
    void establishFirstResponder() override {}
};

}  // namespace varn::bench
