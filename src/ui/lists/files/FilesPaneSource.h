// What the files pane reads from, and does to, the bound set: its files
// list in queue order, its collections, each row's state and the set's
// download state.  Headers and collections are handles the pane hands
// back; only the source looks inside them.  The engine side works on the
// program's sets; tests give a small fake.  Main thread only.
#pragma once

#include "ui/lists/files/FileRowCell.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varn {
class CArticleHeader;
class CArticleHeaderList;
class CFileSet;
class CMessageSet;
struct HeaderTableState;
}  // namespace varn

namespace varn::ui {

// A row object's state, as the status and type columns read it.
struct FileRowState {
    // FileSetStatus: 0 queued, 2 paused, 3 stopped, 4 downloading, 5 and 6
    // expired, 7 complete.
    int status = 1;
    // HeaderContentState (3 and above: downloaded).
    int content = 0;
    // HeaderReadState (1 marked, 7 expired and marked).
    int state = 0;
    // 1 saved, 2 and 3 cached, 4 download again.
    int cache = 0;
};

// Set types the pane tells apart.
enum : int {
    kFilesSetTypeDrafts = 2,
    kFilesSetTypeSent = 3,
    kFilesSetTypeSubscription = 7,
    kFilesSetTypeNZB = 10,
};

class FilesPaneSource {
public:
    virtual ~FilesPaneSource();

    // ---- the bound set ----
    virtual int setType(CMessageSet* set) = 0;
    // Still being read in the background: the pane shows nothing.
    virtual bool isLoading(CMessageSet* set) = 0;
    // Binds the set's files list and collections (none: drops them).  An
    // NZB set's collections take their queue order from their first files.
    // Answers whether the set has a full header list.
    virtual bool bind(CMessageSet* set) = 0;
    // Drops the displayed files list (a child of the full list).
    virtual void dropFilesList() = 0;
    // The two open guards: the pane's hold on its set, and the hold kept
    // while the progress timer runs.
    virtual void holdOpen(CMessageSet* set) = 0;
    virtual void holdOpenForProgress(CMessageSet* set) = 0;
    // The set shown reaches the window through the pane (its view updates,
    // progress and toolbar calls); a set let go of no longer does, unless
    // another list took it meanwhile.
    virtual void attachBrowser(CMessageSet* set, bool attach);
    // A finished background load left an extra hold on the set: release it.
    virtual void takeLoadHandOver(CMessageSet* set) = 0;
    // Sorts the files list and the collections by queue position.
    virtual void sortByQueuePosition() = 0;
    // The view's group state: 0 files, 3 collections (sorting the files
    // list then sorts the collections).
    virtual void setGroupState(int viewIndex) = 0;
    // The rows of the other view drop their progress indicators.
    virtual void noLongerDisplayed(int viewIndex) = 0;
    // Progress of every row (idle sets).
    virtual void updateProgress() = 0;

    // ---- rows ----
    virtual bool hasFilesList() = 0;
    // The displayed files list itself (none without one).
    virtual CArticleHeaderList* filesList() = 0;
    virtual bool hasCollectionList() = 0;
    virtual int fileCount() = 0;
    virtual CArticleHeader* fileAt(int row) = 0;
    // -1 when absent.
    virtual int rowOfFile(CArticleHeader* header) = 0;
    virtual CArticleHeader* fileByID(std::int32_t id) = 0;
    virtual int collectionCount() = 0;
    virtual CFileSet* collectionAt(int row) = 0;
    virtual int rowOfCollection(CFileSet* collection) = 0;
    virtual CFileSet* collectionByID(std::int32_t id) = 0;
    virtual std::int32_t idOfFile(CArticleHeader* header) = 0;
    virtual std::int32_t idOfCollection(CFileSet* collection) = 0;
    // A collection's files in its own order.
    virtual std::vector<CArticleHeader*> filesOfCollection(CFileSet* collection) = 0;

    virtual FileRowState fileState(CArticleHeader* header) = 0;
    virtual FileRowState collectionState(CFileSet* collection) = 0;
    // The suffix (without dot) of the MIME-table row of the header's file
    // kind; empty when the kind is 0 or not in the table.  Never read from
    // the file itself.
    virtual std::string fileKindSuffix(CArticleHeader* header) = 0;
    // The row's text: the file name, or the collection's series line.
    virtual std::string fileText(CArticleHeader* header) = 0;
    virtual std::string collectionText(CFileSet* collection) = 0;
    // What a row's cell shows (its progress tracker is made when missing).
    virtual FileRowFacts fileRowFacts(CArticleHeader* header) = 0;
    virtual FileRowFacts collectionRowFacts(CFileSet* collection) = 0;
    // A collection row's computed height in points.
    virtual int collectionRowHeight(CFileSet* collection) = 0;

    // The selected flags that keep a selection across reloads.
    virtual bool fileSelected(CArticleHeader* header) = 0;
    virtual void setFileSelected(CArticleHeader* header, bool selected) = 0;
    virtual bool collectionSelected(CFileSet* collection) = 0;
    virtual void setCollectionSelected(CFileSet* collection, bool selected) = 0;

    // ---- the set's work ----
    // A connection downloads for the set.
    virtual bool downloading(CMessageSet* set) = 0;
    virtual bool postProcessing(CMessageSet* set) = 0;
    virtual void setUpdateProgress(CMessageSet* set) = 0;
    virtual void recalculateCounts(CMessageSet* set) = 0;
    virtual void syncObjectCount(CMessageSet* set) = 0;
    virtual void updateToolbar(CMessageSet* set) = 0;
    // Writes the full list's changed records (not forced).
    virtual void commitChanges(CMessageSet* set) = 0;

    // ---- table state ----
    virtual void tableState(CMessageSet* set, HeaderTableState& state) = 0;
    // Keeps the pane's table state in the set (selection, view, mode and
    // the scroll position of that mode and view).
    virtual void saveTableState(CMessageSet* set, const HeaderTableState& state) = 0;
};

}  // namespace varn::ui
