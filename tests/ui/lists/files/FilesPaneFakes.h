// A small set for the files pane's tests: files in collections with the
// values the pane reads, a browser window that records what it is told,
// and in-memory user defaults.  Headers, collections and sets are our own
// objects handed to the pane as opaque pointers.
#pragma once

#include "sets/SetViews.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/lists/files/FilesCommandModel.h"
#include "ui/lists/files/FilesPaneHost.h"
#include "ui/lists/files/FilesPaneSource.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::ui::filesfakes {

// Files and collections point at each other, so this type has to be declared before FakeFile can
// hold a pointer to it.
struct FakeCollection;

// The set's deque owns the file; lists and collections hold only raw pointers to it, so it must
// stay at a fixed address while they are in use.
struct FakeFile {
    std::int32_t id = 0;
    std::int32_t sortID = 0;
    FileRowState state;
    std::string suffix;
    std::string name;
    bool selected = false;
    // May be null: the code that numbers, deletes or regroups files checks for a file that belongs
    // to no collection.
    FakeCollection* collection = nullptr;
    // The decoded file, empty while there is none.
    std::string path;
    // What the row's cell shows (present is set when asked).
    FileRowFacts facts;
};

struct FakeCollection {
    std::int32_t id = 0;
    std::int32_t sortID = 0;
    FileRowState state;
    int height = 50;
    bool selected = false;
    // Not owned. This order is the collection's own and can differ from the order shown;
    // renumberFilesByCollection numbers files by it.
    std::vector<FakeFile*> files;
    // Stays null unless a test sets it, and par2IndexOf then answers null; firstVolume works the
    // same way.
    FakeFile* par2Index = nullptr;
    FakeFile* firstVolume = nullptr;
    FileRowFacts facts;
};

// Owns the files and collections, and counts what the source is asked to do to it, so a test can
// check the calls by reading the set afterwards.
struct FakeSet {
    int type = kFilesSetTypeNZB;
    bool loading = false;
    bool downloading = false;
    bool postProcessing = false;
    HeaderTableState tableState;
    int recounts = 0;
    int syncs = 0;
    int commits = 0;
    int progressUpdates = 0;
    // Open holds: the pane's guard and the progress guard.
    int opens = 0;
    // A deque because emplace_back leaves references to existing elements valid. With a vector,
    // growth would break the raw pointers kept in collections and in the source's lists.
    std::deque<FakeFile> files;
    std::deque<FakeCollection> collections;
};

// These casts only change the pointer's type. A header made here may be compared, passed on and
// turned back with F, but must not be dereferenced as a real CArticleHeader. Null stays null both
// ways.
inline CArticleHeader* H(FakeFile* file) { return reinterpret_cast<CArticleHeader*>(file); }
inline FakeFile* F(CArticleHeader* header) { return reinterpret_cast<FakeFile*>(header); }
inline CFileSet* C(FakeCollection* collection) { return reinterpret_cast<CFileSet*>(collection); }
inline FakeCollection* FC(CFileSet* collection) { return reinterpret_cast<FakeCollection*>(collection); }
inline CMessageSet* S(FakeSet* set) { return reinterpret_cast<CMessageSet*>(set); }
inline FakeSet* FS(CMessageSet* set) { return reinterpret_cast<FakeSet*>(set); }

// Builds a set of collections, each of `filesEach` files, numbered in
// queue order (sort IDs 10, 20, ...).
inline void Fill(FakeSet& set, int collections, int filesEach)
{
    // File numbering runs on across collections: Fill(set, 2, 3) gives collection 100 the files 1
    // to 3 and collection 101 the files 4 to 6, with sort IDs 10 to 60. A second call on the same
    // set starts again at 1 and 100 and so repeats IDs.
    std::int32_t next = 1;
    for (int c = 0; c < collections; ++c) {
        FakeCollection& collection = set.collections.emplace_back();
        collection.id = 100 + c;
        for (int f = 0; f < filesEach; ++f) {
            FakeFile& file = set.files.emplace_back();
            file.id = next;
            file.sortID = next * 10;
            file.name = "file" + std::to_string(next) + ".rar";
            file.collection = &collection;
            collection.files.push_back(&file);
            ++next;
        }
    }
}

// One object serves both interfaces, so a command that reorders or deletes rows changes the same
// lists that the pane reads its rows from. bind fills those lists from a set, and the set's
// objects stay where they are while the lists are sorted and trimmed.
class FakeFilesSource final : public FilesPaneSource, public FilesCommandModel {
public:
    ~FakeFilesSource() override;
    // The set whose rows are listed. It is separate from the held and attached sets below: bind
    // does not touch those, and holding a set open does not list it.
    FakeSet* bound = nullptr;
    FakeSet* held = nullptr;
    FakeSet* attached = nullptr;
    FakeSet* progressHeld = nullptr;
    // Pointers into the bound set in display order. Sorting and deleting change these lists and
    // leave the set's deques alone.
    std::vector<FakeFile*> shown;
    std::vector<FakeCollection*> shownCollections;
    bool listBound = false;
    // -1 until setGroupState is called. sortDisplayed treats 0 as the files list and any other
    // value, -1 included, as collections.
    int groupState = -1;
    int handOvers = 0;
    // Makes fileCount throw, and through it fileAt for any row that is not negative.
    bool throwOnCount = false;

    int setType(CMessageSet* set) override { return FS(set)->type; }
    bool isLoading(CMessageSet* set) override { return FS(set)->loading; }
    bool bind(CMessageSet* set) override
    {
        // Both lists are rebuilt from scratch, so binding null leaves them empty and returns
        // false. Binding the same set again discards any display order and restores rows that were
        // only removed from the lists.
        bound = FS(set);
        shown.clear();
        shownCollections.clear();
        listBound = set != nullptr;
        if (bound == nullptr)
            return false;
        for (FakeFile& file : bound->files)
            shown.push_back(&file);
        for (FakeCollection& collection : bound->collections)
            shownCollections.push_back(&collection);
        // The files list comes in queue order.
        SortByQueue(shown);
        if (bound->type == kFilesSetTypeNZB) {
            // Collections follow their first files in the files list.
            for (FakeCollection* collection : shownCollections)
                collection->sortID = 0;
            // Zero marks a collection not numbered yet, which is why all are cleared first. If the
            // queue's files belong to collections 101, 100, 101, then 101 gets 1 and 100 gets 2. A
            // collection without files keeps 0. Only the sort IDs change here; shownCollections
            // stays in the set's order.
            std::int32_t next = 1;
            for (FakeFile* file : shown)
                if (file->collection != nullptr && file->collection->sortID == 0)
                    file->collection->sortID = next++;
        }
        return true;
    }
    void dropFilesList() override
    {
        // Only the file rows go. bound and shownCollections are kept, so collectionCount still
        // answers although hasCollectionList now says no.
        listBound = false;
        shown.clear();
    }
    // Releases the set held before and takes the new one; null only releases.
    void holdOpen(CMessageSet* set) override { Move(held, FS(set)); }
    // The set that reaches the window through the pane (none: none does).
    void attachBrowser(CMessageSet* set, bool attach) override
    {
        // Detaching counts only for the set attached now. Attach A, attach B, then detach A leaves
        // B attached.
        if (attach)
            attached = FS(set);
        else if (attached == FS(set))
            attached = nullptr;
    }
    // A slot of its own, so a set held here and by holdOpen at once has opens at 2 and drops to 0
    // only when both let go.
    void holdOpenForProgress(CMessageSet* set) override { Move(progressHeld, FS(set)); }
    void takeLoadHandOver(CMessageSet*) override { ++handOvers; }
    void sortByQueuePosition() override
    {
        // Sorts by the sort IDs as they stand and does not renumber, so the IDs must be right
        // beforehand.
        SortByQueue(shown);
        SortByQueue(shownCollections);
    }
    // View 0 gives state 0, any other view gives 3; sortDisplayed picks the list to sort from
    // this.
    void setGroupState(int viewIndex) override { groupState = viewIndex == 0 ? 0 : 3; }
    void noLongerDisplayed(int) override {}
    void updateProgress() override
    {
        // Counts on the bound set in the same counter as setUpdateProgress, and does nothing while
        // no set is bound.
        if (bound != nullptr)
            ++bound->progressUpdates;
    }

    bool hasFilesList() override { return listBound; }
    // The address of our own vector, useful only for telling null from not null or for comparing;
    // it must not be used as a real header list.
    CArticleHeaderList* filesList() override { return listBound ? reinterpret_cast<CArticleHeaderList*>(&shown) : nullptr; }
    bool hasCollectionList() override { return listBound; }
    int fileCount() override
    {
        if (throwOnCount)
            throw std::runtime_error("the files list is broken");
        return static_cast<int>(shown.size());
    }
    CArticleHeader* fileAt(int row) override
    {
        // The negative check comes first, so such a row returns null without asking fileCount. A
        // row past the end returns null too.
        return row >= 0 && row < fileCount() ? H(shown[static_cast<std::size_t>(row)]) : nullptr;
    }
    int rowOfFile(CArticleHeader* header) override
    {
        // Searches by address in the current order, so a row is good only until the next sort or
        // delete. A file not listed, or null, gives -1.
        auto found = std::find(shown.begin(), shown.end(), F(header));
        return found == shown.end() ? -1 : static_cast<int>(found - shown.begin());
    }
    CArticleHeader* fileByID(std::int32_t id) override
    {
        // Looks only among the shown files: after a delete or dropFilesList the ID is no longer
        // found, though the file is still in the set.
        for (FakeFile* file : shown)
            if (file->id == id)
                return H(file);
        return nullptr;
    }
    int collectionCount() override { return static_cast<int>(shownCollections.size()); }
    CFileSet* collectionAt(int row) override
    {
        return row >= 0 && row < collectionCount() ? C(shownCollections[static_cast<std::size_t>(row)]) : nullptr;
    }
    int rowOfCollection(CFileSet* collection) override
    {
        auto found = std::find(shownCollections.begin(), shownCollections.end(), FC(collection));
        return found == shownCollections.end() ? -1 : static_cast<int>(found - shownCollections.begin());
    }
    CFileSet* collectionByID(std::int32_t id) override
    {
        for (FakeCollection* collection : shownCollections)
            if (collection->id == id)
                return C(collection);
        return nullptr;
    }
    std::int32_t idOfFile(CArticleHeader* header) override { return F(header)->id; }
    std::int32_t idOfCollection(CFileSet* collection) override { return FC(collection)->id; }
    std::vector<CArticleHeader*> filesOfCollection(CFileSet* collection) override
    {
        // A copy in the collection's own order, so a caller can go through it while deleting
        // files, which changes the collection's vector.
        std::vector<CArticleHeader*> files;
        for (FakeFile* file : FC(collection)->files)
            files.push_back(H(file));
        return files;
    }
    FileRowState fileState(CArticleHeader* header) override { return F(header)->state; }
    FileRowState collectionState(CFileSet* collection) override { return FC(collection)->state; }
    std::string fileKindSuffix(CArticleHeader* header) override { return F(header)->suffix; }
    std::string fileText(CArticleHeader* header) override { return F(header)->name; }
    std::string collectionText(CFileSet* collection) override
    {
        return "collection " + std::to_string(FC(collection)->id);
    }
    int collectionRowHeight(CFileSet* collection) override { return FC(collection)->height; }
    FileRowFacts fileRowFacts(CArticleHeader* header) override
    {
        // Works on a copy: present and the substitute name go to the caller and the stored facts
        // stay as the test set them.
        FileRowFacts facts = F(header)->facts;
        facts.present = true;
        // A name the test put in the facts wins; otherwise the row shows the file's own name.
        if (facts.name.empty())
            facts.name = F(header)->name;
        return facts;
    }
    FileRowFacts collectionRowFacts(CFileSet* collection) override
    {
        // No name is filled in here, unlike for files, so a test that wants one has to set it in
        // the facts.
        FileRowFacts facts = FC(collection)->facts;
        facts.present = true;
        return facts;
    }
    bool fileSelected(CArticleHeader* header) override { return F(header)->selected; }
    void setFileSelected(CArticleHeader* header, bool selected) override { F(header)->selected = selected; }
    bool collectionSelected(CFileSet* collection) override { return FC(collection)->selected; }
    void setCollectionSelected(CFileSet* collection, bool selected) override { FC(collection)->selected = selected; }

    bool downloading(CMessageSet* set) override { return FS(set)->downloading; }
    bool postProcessing(CMessageSet* set) override { return FS(set)->postProcessing; }
    void setUpdateProgress(CMessageSet* set) override { ++FS(set)->progressUpdates; }
    void recalculateCounts(CMessageSet* set) override { ++FS(set)->recounts; }
    void syncObjectCount(CMessageSet* set) override { ++FS(set)->syncs; }
    void updateToolbar(CMessageSet*) override {}
    void commitChanges(CMessageSet* set) override { ++FS(set)->commits; }
    void tableState(CMessageSet* set, HeaderTableState& state) override { state = FS(set)->tableState; }
    // Kept in the set itself, so each set gets back its own table state when the pane returns to
    // it.
    void saveTableState(CMessageSet* set, const HeaderTableState& state) override { FS(set)->tableState = state; }

    // ---- the command model ----
    int activeConnectionCount = 0;
    int sortCommits = 0;
    int downloadResets = 0;
    int bookkeeping = 0;
    int commitsNow = 0;
    int progressResets = 0;
    int afterDeletes = 0;
    // The commands as text in the order they came, such as "move 3 to 1" or "delete 100". Files
    // and collections share the wording, so only the ID tells them apart.
    std::vector<std::string> changes;

    std::int32_t fileSortID(CArticleHeader* header) override { return F(header)->sortID; }
    std::int32_t collectionSortID(CFileSet* collection) override { return FC(collection)->sortID; }
    // Reorders the rows shown but leaves the sort IDs alone. The new order becomes the queue order
    // only when renumberFiles or renumberCollections is called afterwards.
    void sortDisplayed(int field, bool descending) override
    {
        if (groupState == 0) {
            std::stable_sort(shown.begin(), shown.end(), [&](FakeFile* a, FakeFile* b) {
                auto key = [&](FakeFile* f) -> std::string {
                    switch (field) {
                    case 5: return std::to_string(f->state.state);
                    case 6: return std::to_string(f->state.content);
                    // Keys are compared as text, so the large base gives sort IDs of zero or more
                    // the same number of digits. 9 and 10 become 1000000009 and 1000000010 and
                    // sort correctly, whereas plain "10" would come before "9".
                    case 12: return std::to_string(1000000000LL + f->sortID);
                    case 13: return f->suffix;
                    default: return f->name;
                    }
                };
                // Descending swaps the operands instead of negating the result. Equal keys then
                // compare false both ways, as stable_sort requires, and such rows keep their
                // present order in either direction.
                return descending ? key(b) < key(a) : key(a) < key(b);
            });
            return;
        }
        // These two fields leave the collections in the order they have, instead of falling to the
        // default key, the ID.
        if (field == 13 || field == 15)
            return;
        std::stable_sort(shownCollections.begin(), shownCollections.end(), [&](FakeCollection* a, FakeCollection* b) {
            auto key = [&](FakeCollection* c) -> std::int64_t {
                switch (field) {
                // Collections use their status for this field, where files use their state.
                case 5: return c->state.status;
                case 6: return c->state.content;
                case 12: return c->sortID;
                default: return c->id;
                }
            };
            return descending ? key(b) < key(a) : key(a) < key(b);
        });
    }
    void renumberFiles() override
    {
        // Turns the display order into the queue order: files shown as 3, 1, 2 get sort IDs 1, 2,
        // 3. Collections are ordered afterwards because they take their places from the files.
        std::int32_t next = 1;
        for (FakeFile* file : shown)
            file->sortID = next++;
        orderCollectionsByFiles();
    }
    void renumberCollections() override
    {
        // The reverse of renumberFiles: the collections' display order decides, and their files
        // are renumbered to follow it.
        std::int32_t next = 1;
        for (FakeCollection* collection : shownCollections)
            collection->sortID = next++;
        renumberFilesByCollection();
    }
    void fixFileSortIDs() override { FixIncreasing(shown); }
    void fixCollectionSortIDs() override { FixIncreasing(shownCollections); }
    std::int32_t moveFile(CArticleHeader* header, std::int32_t position) override
    {
        // Only sort IDs change in a move. The row stays where it is until sortFilesByQueue or
        // sortByQueuePosition runs.
        changes.push_back("move " + std::to_string(F(header)->id) + " to " + std::to_string(position));
        return MoveTo(shown, F(header), position);
    }
    std::int32_t moveCollection(CFileSet* collection, std::int32_t position) override
    {
        // Not written to changes, unlike a file's move; a test sees it through the sort IDs.
        return MoveTo(shownCollections, FC(collection), position);
    }
    void sortFilesByQueue() override { SortByQueue(shown); }
    void sortCollectionsByQueue() override { SortByQueue(shownCollections); }
    void renumberFilesByCollection() override
    {
        // Numbers run on from one collection to the next. With 101 (files 4, 5) shown before 100
        // (files 1, 2), files 4, 5, 1, 2 get 1, 2, 3, 4. A file in no shown collection keeps its
        // old sort ID.
        std::int32_t next = 1;
        for (FakeCollection* collection : shownCollections)
            for (FakeFile* file : collection->files)
                file->sortID = next++;
        sortFilesByQueue();
    }
    void orderCollectionsByFiles() override
    {
        // Numbers collections by their first shown file as bind does, then sorts them too. The
        // files must already be in queue order. A collection with no shown file keeps 0 and so
        // comes before the numbered ones.
        for (FakeCollection* collection : shownCollections)
            collection->sortID = 0;
        std::int32_t next = 1;
        for (FakeFile* file : shown)
            if (file->collection != nullptr && file->collection->sortID == 0)
                file->collection->sortID = next++;
        sortCollectionsByQueue();
    }
    void commitSortIDs(CMessageSet*) override { ++sortCommits; }
    void resetDownloads(CMessageSet*) override
    {
        ++downloadResets;
        // Also logged among the row commands, so a test can check where the reset came between
        // them.
        rowCommands.push_back("resetDownloads");
    }
    // The row buttons' commands: a stopped row shows resume, a resumed one
    // stop, as the engine's trackers answer.
    std::vector<std::string> rowCommands;
    bool throwOnRowCommand = false;
    // The facts are the row's stored ones, passed by reference, so the next fileRowFacts or
    // collectionRowFacts shows the other button. Stopping file 3 logs "stopFile 3" and leaves
    // needsResume true and needsStop false.
    void rowCommand(FileRowFacts& facts, const std::string& what, std::int32_t id, bool stop)
    {
        // Throws before anything is logged or changed, so a failed command leaves the row and the
        // log as they were.
        if (throwOnRowCommand)
            throw std::runtime_error("row command failed");
        rowCommands.push_back(what + " " + std::to_string(id));
        facts.needsStop = !stop;
        facts.needsResume = stop;
    }
    void stopFile(CArticleHeader* header) override { rowCommand(F(header)->facts, "stopFile", F(header)->id, true); }
    void resumeFile(CArticleHeader* header) override
    {
        rowCommand(F(header)->facts, "resumeFile", F(header)->id, false);
    }
    void stopCollection(CFileSet* collection) override
    {
        rowCommand(FC(collection)->facts, "stopCollection", FC(collection)->id, true);
    }
    void resumeCollection(CFileSet* collection) override
    {
        rowCommand(FC(collection)->facts, "resumeCollection", FC(collection)->id, false);
    }
    void refreshStateColumn(CMessageSet*, CArticleHeader* header, CFileSet* collection) override
    {
        // A header decides it: the entry says file whenever one is given, whether or not a
        // collection comes with it.
        rowCommands.push_back(header != nullptr ? "stateColumn file" : "stateColumn collection");
        (void)collection;
    }
    int activeConnections(CMessageSet*) override { return activeConnectionCount; }
    void setFileState(CArticleHeader* header, int state) override { F(header)->state.state = state; }
    void resetCollectionProgressOf(CArticleHeader*) override { ++progressResets; }
    bool queueCollection(CFileSet* collection) override
    {
        // Files whose content has reached 3, as assembleParts leaves it, keep their state. The
        // collection itself goes to 1 even if none of its files changed.
        for (FakeFile* file : FC(collection)->files)
            if (file->state.content < 3)
                file->state.state = 1;
        FC(collection)->state.state = 1;
        changes.push_back("queue " + std::to_string(FC(collection)->id));
        return true;
    }
    int unqueueCollection(CFileSet* collection) override
    {
        int changed = 0;
        // Only states 1 and 7 are undone, to 0 and 6, and only those are counted: files in states
        // 1, 7 and 3 end as 0, 6 and 3, and the result is 2.
        for (FakeFile* file : FC(collection)->files)
            if (file->state.state == 1 || file->state.state == 7) {
                file->state.state = file->state.state == 7 ? 6 : 0;
                ++changed;
            }
        FC(collection)->state.state = 0;
        changes.push_back("unqueue " + std::to_string(FC(collection)->id));
        return changed;
    }
    // Only logged, as resetFile is; the states stay as they were.
    void resetCollection(CFileSet* collection) override { changes.push_back("reset " + std::to_string(FC(collection)->id)); }
    void resetFile(CArticleHeader* header) override { changes.push_back("reset " + std::to_string(F(header)->id)); }
    void markCollectionRead(CFileSet* collection, bool read) override
    {
        changes.push_back((read ? "read " : "unread ") + std::to_string(FC(collection)->id));
    }
    void setFileLabel(CArticleHeader* header, int label) override
    {
        changes.push_back("label " + std::to_string(F(header)->id) + "=" + std::to_string(label));
    }
    void setCollectionLabel(CFileSet* collection, int label) override
    {
        changes.push_back("label " + std::to_string(FC(collection)->id) + "=" + std::to_string(label));
    }
    void afterQueueChange(CMessageSet*) override { ++bookkeeping; }
    void commitNow(CMessageSet*) override { ++commitsNow; }
    void deleteFile(CArticleHeader* header) override
    {
        // Takes the file out of the list and out of its collection, but the object stays in the
        // set, so the header can still be read for the log below. A collection left empty stays
        // listed.
        shown.erase(std::remove(shown.begin(), shown.end(), F(header)), shown.end());
        if (FakeCollection* collection = F(header)->collection)
            collection->files.erase(std::remove(collection->files.begin(), collection->files.end(), F(header)),
                                    collection->files.end());
        changes.push_back("delete " + std::to_string(F(header)->id));
    }
    void deleteCollection(CFileSet* collection) override
    {
        // Erases from shown while reading the collection's own vector, which is left intact, so
        // the loop is not disturbed.
        for (FakeFile* file : FC(collection)->files)
            shown.erase(std::remove(shown.begin(), shown.end(), file), shown.end());
        shownCollections.erase(std::remove(shownCollections.begin(), shownCollections.end(), FC(collection)),
                               shownCollections.end());
        changes.push_back("delete " + std::to_string(FC(collection)->id));
    }
    void afterDelete(CMessageSet*) override { ++afterDeletes; }
    bool decodedFile(CArticleHeader* header, std::string& path) override
    {
        // The path is overwritten even when there is no decoded file, and the result then is
        // false.
        path = F(header)->path;
        return !path.empty();
    }
    bool collectionFile(CFileSet* collection, std::string& path) override
    {
        // Gives the first decoded file in the collection's order. If there is none, path is left
        // untouched.
        for (FakeFile* file : FC(collection)->files)
            if (!file->path.empty()) {
                path = file->path;
                return true;
            }
        return false;
    }
    // Null for a file that belongs to no collection, since the cast passes null through.
    CFileSet* collectionOf(CArticleHeader* header) override { return C(F(header)->collection); }
    CArticleHeader* par2IndexOf(CFileSet* collection) override { return H(FC(collection)->par2Index); }
    CArticleHeader* firstVolumeOf(CFileSet* collection) override { return H(FC(collection)->firstVolume); }
    void postProcess(CFileSet* collection) override { changes.push_back("process " + std::to_string(FC(collection)->id)); }
    void par2Check(CArticleHeader* header) override { changes.push_back("par2 " + std::to_string(F(header)->id)); }
    void extractArchive(CArticleHeader* header, const std::string& password) override
    {
        changes.push_back("unrar " + std::to_string(F(header)->id) + " [" + password + "]");
    }
    void unzipCollection(CFileSet* collection) override { changes.push_back("unzip " + std::to_string(FC(collection)->id)); }
    void unzipFile(CArticleHeader* header) override { changes.push_back("unzip " + std::to_string(F(header)->id)); }
    // The file whose assembly throws (0: none).
    int failingAssembly = 0;
    int afterAssembles = 0;
    bool assembleParts(CArticleHeader* header) override
    {
        // Throws before the log entry and the content change, so the failing file looks untouched
        // while other files can still be assembled.
        if (F(header)->id == failingAssembly)
            throw std::runtime_error("the parts cannot be read");
        changes.push_back("assemble " + std::to_string(F(header)->id));
        // Marks the file as done for queueCollection, which skips content of 3 and above.
        F(header)->state.content = 3;
        return true;
    }
    void afterAssemble(CMessageSet*) override { ++afterAssembles; }
    void joinCollection(CFileSet* collection, bool checkComplete) override
    {
        changes.push_back("join " + std::to_string(FC(collection)->id) + (checkComplete ? " checked" : ""));
    }

    // ---- cached files: each file's cache (2 or 3: cached) and how many
    // of its cached files are present and missing ----
    bool caches = true;
    struct Cache {
        int present = 0;
        int missing = 0;
    };
    // Keyed by file ID. Lookups use value(), which answers 0 and 0 for a file without an entry and
    // does not add one.
    QMap<int, Cache> cacheOf;
    // One entry for each downloadHeaders call, holding the file IDs in the order passed, so a test
    // can tell one request for two files from two requests.
    std::vector<std::vector<int>> downloads;
    int cacheCommits = 0;
    bool cachesFiles(CMessageSet*) override { return caches; }
    int fileCacheStatus(CArticleHeader* header) override { return F(header)->state.cache; }
    int collectionCacheStatus(CFileSet* collection) override
    {
        // The first file with 2 or 3 answers for the whole collection; with none it is 0.
        for (FakeFile* file : FC(collection)->files)
            if (file->state.cache == 2 || file->state.cache == 3)
                return file->state.cache;
        return 0;
    }
    void verifyCachedFile(CArticleHeader* header, int& present, int& missing) override
    {
        present = cacheOf.value(F(header)->id).present;
        missing = cacheOf.value(F(header)->id).missing;
    }
    void verifyCachedCollection(CFileSet* collection, int& present, int& missing) override
    {
        // Both totals are cleared first because the loop adds to whatever the caller passed in.
        present = missing = 0;
        for (FakeFile* file : FC(collection)->files) {
            present += cacheOf.value(file->id).present;
            missing += cacheOf.value(file->id).missing;
        }
    }
    bool saveCachedFile(CArticleHeader* header) override
    {
        // The value 1 no longer counts as cached in collectionCacheStatus. Saving a whole
        // collection is only logged and leaves its files' values alone.
        F(header)->state.cache = 1;
        changes.push_back("save " + std::to_string(F(header)->id));
        return true;
    }
    bool saveCachedCollection(CFileSet* collection) override
    {
        changes.push_back("save " + std::to_string(FC(collection)->id));
        return true;
    }
    std::vector<CArticleHeader*> prepareMissingCachedFile(CArticleHeader* header) override
    {
        // Nothing to fetch gives an empty list. The missing count is not lowered here, so asking
        // again gives the same answer.
        if (cacheOf.value(F(header)->id).missing == 0)
            return {};
        return {header};
    }
    std::vector<CArticleHeader*> prepareMissingCachedCollection(CFileSet* collection) override
    {
        // Only files with something missing are returned; with missing counts 0, 2 and 1 the
        // result is the second and third file.
        std::vector<CArticleHeader*> prepared;
        for (FakeFile* file : FC(collection)->files)
            if (cacheOf.value(file->id).missing > 0)
                prepared.push_back(H(file));
        return prepared;
    }
    void afterCacheChange(CMessageSet*) override { ++cacheCommits; }
    void downloadHeaders(CMessageSet*, const std::vector<CArticleHeader*>& headers) override
    {
        std::vector<int> ids;
        for (CArticleHeader* header : headers)
            ids.push_back(F(header)->id);
        downloads.push_back(ids);
    }

    // ---- grouping: collections merge into the first; files found a new
    // collection (ID 900 + n) ----
    int groupings = 0;
    bool groupCollections(const std::vector<CFileSet*>& collections) override
    {
        // The list must not be empty, and the first collection must not appear in it again, since
        // its files would then be appended to the vector being read.
        FakeCollection* target = FC(collections.front());
        for (std::size_t i = 1; i < collections.size(); ++i) {
            FakeCollection* merged = FC(collections[i]);
            for (FakeFile* file : merged->files) {
                file->collection = target;
                target->files.push_back(file);
            }
            // The emptied collection leaves the rows but stays in the set, so pointers to it
            // remain valid. The moved files keep their sort IDs.
            merged->files.clear();
            shownCollections.erase(std::remove(shownCollections.begin(), shownCollections.end(), merged),
                                   shownCollections.end());
        }
        // A single collection has nothing to merge with and gives false.
        return collections.size() > 1;
    }
    CFileSet* groupFiles(const std::vector<CArticleHeader*>& headers) override
    {
        // The new collection is stored in the bound set, so without one, or without files, nothing
        // is made and the result is null.
        if (bound == nullptr || headers.empty())
            return nullptr;
        FakeCollection& made = bound->collections.emplace_back();
        // The size already includes the new collection: in a set that had two, the ID is 903.
        made.id = 900 + static_cast<int>(bound->collections.size());
        for (CArticleHeader* header : headers) {
            FakeFile* file = F(header);
            if (FakeCollection* old = file->collection) {
                // The file leaves its old collection before the check for emptiness, so taking out
                // the last file also removes that collection's row.
                old->files.erase(std::remove(old->files.begin(), old->files.end(), file), old->files.end());
                if (old->files.empty())
                    shownCollections.erase(std::remove(shownCollections.begin(), shownCollections.end(), old),
                                           shownCollections.end());
            }
            file->collection = &made;
            made.files.push_back(file);
        }
        // Added as the last row with a sort ID of 0, so it needs orderCollectionsByFiles or
        // renumberCollections before a queue sort can place it by its files.
        shownCollections.push_back(&made);
        return C(&made);
    }
    void afterGroup(CMessageSet*, bool) override { ++groupings; }

    // The files' IDs in the order shown.
    std::vector<int> shownIDs() const
    {
        std::vector<int> ids;
        for (FakeFile* file : shown)
            ids.push_back(file->id);
        return ids;
    }
    // In the same order as shownIDs, so entry n of both belongs to the same row.
    std::vector<int> shownSortIDs() const
    {
        std::vector<int> ids;
        for (FakeFile* file : shown)
            ids.push_back(file->sortID);
        return ids;
    }

private:
    // Sort IDs made strictly increasing in list order.
    template <class T>
    static void FixIncreasing(std::vector<T*>& items)
    {
        // Starts at the lowest value so that the first item normally keeps its ID; later ones are
        // raised only where needed. 5, 5, 3, 10 becomes 5, 6, 7, 10.
        std::int32_t highest = INT32_MIN;
        for (T* item : items) {
            if (item->sortID <= highest)
                item->sortID = highest + 1;
            highest = item->sortID;
        }
    }
    // The engine's move: every other item at or above the position (but
    // not at the moved one's old place) goes up by one.
    template <class T>
    static std::int32_t MoveTo(std::vector<T*>& items, T* moved, std::int32_t position)
    {
        const std::int32_t old = moved->sortID;
        // With IDs 1, 2, 3, 4, moving the last item to 2 raises 2 and 3 to 3 and 4 and gives the
        // moved one 2. Moving the first to 3 gives 3, 2, 4, 5, so gaps can remain. The vector is
        // not reordered; a queue sort has to follow.
        for (T* item : items)
            if (item != moved && item->sortID >= position && item->sortID != old)
                ++item->sortID;
        moved->sortID = position;
        return position;
    }
    template <class T>
    static void SortByQueue(std::vector<T*>& items)
    {
        // Stable, so items with equal sort IDs, such as several collections still at 0, keep their
        // present order.
        std::stable_sort(items.begin(), items.end(), [](T* a, T* b) { return a->sortID < b->sortID; });
    }

    static void Move(FakeSet*& slot, FakeSet* to)
    {
        // Holding the same set again must not count twice: holding A, A, then B leaves A at 0 and
        // B at 1.
        if (slot == to)
            return;
        // The old set's count is written here, so a set must stay alive until its slot has moved
        // on to another set or to null.
        if (slot != nullptr)
            --slot->opens;
        slot = to;
        if (slot != nullptr)
            ++slot->opens;
    }
};

// Requests are written to calls in the order they arrive, while plain questions such as mode and
// filterViewShown are answered from the fields and leave no entry.
class RecordingHost final : public FilesPaneHost {
public:
    int currentMode = 1;
    // Not only a preset: showArticleView changes it, so the pane sees the effect of its own
    // request.
    bool articleHidden = true;
    bool filterShown = true;
    bool quits = false;
    std::vector<std::string> calls;
    // Called for establishProgress (the window re-reads the pane).
    std::function<void()> onEstablishProgress;

    // Matches the whole entry, so count("view") does not find "view 1".
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

    int mode() override { return currentMode; }
    void updateViewControlForView(int index) override { calls.push_back("view " + std::to_string(index)); }
    void updateModeControlForMode(int mode) override { calls.push_back("mode " + std::to_string(mode)); }
    void endSetRenameEditing() override { calls.push_back("endRename"); }
    bool articleViewHidden() override { return articleHidden; }
    void showArticleView(bool show) override
    {
        articleHidden = !show;
        calls.push_back(show ? "showArticle" : "hideArticle");
    }
    void saveArticleViewCollapsed() override { calls.push_back("saveCollapsed"); }
    // No saved setting is on offer, so the false that savedArticleViewCollapsed returns is not a
    // stored choice.
    bool savedArticleViewCollapsedValid() override { return false; }
    bool savedArticleViewCollapsed() override { return false; }
    void articleViewGoingAway() override { calls.push_back("articleGoingAway"); }
    void closeGroupsWindow() override { calls.push_back("closeGroupsWindow"); }
    void closeSearchWindow() override { calls.push_back("closeSearchWindow"); }
    void groupsDisplayed(bool shown) override { calls.push_back(shown ? "groupsShown" : "groupsHidden"); }
    void searchDisplayed(bool shown) override { calls.push_back(shown ? "searchShown" : "searchHidden"); }
    // The flag is dropped and the same entry written for true and false, as in sentDisplayed;
    // groups and search log which one it was.
    void draftsDisplayed(bool) override { calls.push_back("draftsNo"); }
    void sentDisplayed(bool) override { calls.push_back("sentNo"); }
    void headerTableViewSelectionDidChange() override { calls.push_back("selection"); }
    void establishProgress() override
    {
        // Logged before the callback, so calls the callback causes come after this entry.
        calls.push_back("establishProgress");
        if (onEstablishProgress)
            onEstablishProgress();
    }
    void updateToolbarStatus() override { calls.push_back("toolbarStatus"); }
    bool autoQuitIfDone() override
    {
        // The question itself is logged, so a test can check that it was asked even when the
        // answer is no.
        calls.push_back("autoQuit");
        return quits;
    }
    bool filterViewShown() override { return filterShown; }
};

using MemoryDefaults = MemoryUserDefaults;

// A plain widget standing in for a list's view; the pane may take it.
class StandInView {
public:
    // Made without a parent, so this object owns it until a parent takes it. As with any widget,
    // the QApplication must exist first.
    StandInView() : fWidget(new QWidget) {}
    // If a parent has already destroyed the widget, the QPointer is null and the delete does
    // nothing. If it still has a parent, deleting it takes it out of that parent.
    ~StandInView() { delete fWidget.data(); }
    // Copies would share one widget, and the first to go would destroy it under the other.
    StandInView(const StandInView&) = delete;
    StandInView& operator=(const StandInView&) = delete;
    QWidget* get() const { return fWidget.data(); }

private:
    // A QPointer rather than a raw pointer because it turns null when the widget is destroyed
    // elsewhere; get() then returns null too.
    QPointer<QWidget> fWidget;
};

// Keeps a log of its own, so the order of its calls against the host's cannot be read from the two
// lists.
class StandInThreads final : public FilesPaneThreads {
public:
    StandInView widget;
    std::vector<std::string> calls;
    QWidget* view() override { return widget.get(); }
    // Only show is logged; the second flag is dropped.
    void showFilterView(bool show, bool) override { calls.push_back(show ? "filterShown" : "filterHidden"); }
    void setViewIndex(int index, bool reload) override
    {
        // The entry carries both values, for example "index 2 reload" or "index 2 keep".
        calls.push_back("index " + std::to_string(index) + (reload ? " reload" : " keep"));
    }
};

// Logs short words in call order, so a test can check that "will" comes before "are" when the
// groups are shown.
class StandInGroups final : public FilesPaneGroups {
public:
    StandInView widget;
    std::vector<std::string> calls;
    QWidget* view() override { return widget.get(); }
    void groupsWillBeDisplayed() override { calls.push_back("will"); }
    void groupsAreDisplayed() override { calls.push_back("are"); }
    void groupsNoLongerNeeded() override { calls.push_back("noLonger"); }
    void focusSearchField() override { calls.push_back("focus"); }
    void askRetrieveIfNoGroups() override { calls.push_back("askRetrieve"); }
    void deleteSelections() override { calls.push_back("delete"); }
};

// Only hands over a widget and keeps no log.
class StandInGallery final : public FilesPaneGallery {
public:
    StandInView widget;
    QWidget* view() override { return widget.get(); }
};

}  // namespace varn::ui::filesfakes
