// What the files pane's commands change in the bound set: queue positions
// of files and collections, queue states, deletions, and the bookkeeping
// after a change.  The engine side works on the set the files pane source
// has bound; tests give a fake.  Main thread only.
#pragma once

#include "ui/lists/files/FileTaskModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varn {
class CArticleHeader;
class CFileSet;
class CMessageSet;
}  // namespace varn

namespace varn::ui {

// The file tasks (FileTaskModel) are shared with the article list and the
// gallery; this adds what only the files pane changes.
class FilesCommandModel : public virtual FileTaskModel {
public:
    virtual ~FilesCommandModel();

    // ---- queue order ----
    virtual std::int32_t fileSortID(CArticleHeader* header) = 0;
    virtual std::int32_t collectionSortID(CFileSet* collection) = 0;
    // Sorts the displayed files by a column (with the collections view's
    // group state the collections are sorted instead, and only by 0, 5, 6
    // and 12).
    virtual void sortDisplayed(int field, bool descending) = 0;
    // Files view: the displayed files numbered 1, 2, ... in their order,
    // then the collections by their first files.
    virtual void renumberFiles() = 0;
    // Collections view: the collections numbered 1, 2, ... in their order,
    // then the files collection by collection.
    virtual void renumberCollections() = 0;
    // Sort IDs made strictly increasing in list order.
    virtual void fixFileSortIDs() = 0;
    virtual void fixCollectionSortIDs() = 0;
    // Gives the object the position, raising every other one at or above
    // it (except the object's old position) by one; answers the position.
    virtual std::int32_t moveFile(CArticleHeader* header, std::int32_t position) = 0;
    virtual std::int32_t moveCollection(CFileSet* collection, std::int32_t position) = 0;
    virtual void sortFilesByQueue() = 0;
    virtual void sortCollectionsByQueue() = 0;
    // After collections moved: their files renumbered collection by
    // collection, the displayed files kept in that order.
    virtual void renumberFilesByCollection() = 0;
    // After files moved: the collections ordered by their first files.
    virtual void orderCollectionsByFiles() = 0;
    // Writes the changed positions into the set's header file.
    virtual void commitSortIDs(CMessageSet* set) = 0;
    // The set's running downloads take the new order.
    // A row's stop and resume buttons: the row's download stops or
    // resumes, and so does the network's work for it.
    virtual void stopFile(CArticleHeader* header) = 0;
    virtual void resumeFile(CArticleHeader* header) = 0;
    virtual void stopCollection(CFileSet* collection) = 0;
    virtual void resumeCollection(CFileSet* collection) = 0;
    // Redraws the row's state column in every view of the set.
    virtual void refreshStateColumn(CMessageSet* set, CArticleHeader* header, CFileSet* collection) = 0;
    virtual void resetDownloads(CMessageSet* set) = 0;
    // Connections working now (for the delete warnings).
    virtual int activeConnections(CMessageSet* set) = 0;

    // ---- queue states ----
    virtual void setFileState(CArticleHeader* header, int state) = 0;
    // The progress of the header's collection starts again.
    virtual void resetCollectionProgressOf(CArticleHeader* header) = 0;
    // Queues every file of the collection; false without a file tree entry.
    virtual bool queueCollection(CFileSet* collection) = 0;
    // Unqueues the collection's files; answers how many changed.
    virtual int unqueueCollection(CFileSet* collection) = 0;
    // Downloads the object again (the PAR2 exclusions of the preferences).
    virtual void resetCollection(CFileSet* collection) = 0;
    virtual void resetFile(CArticleHeader* header) = 0;
    virtual void markCollectionRead(CFileSet* collection, bool read) = 0;
    virtual void setFileLabel(CArticleHeader* header, int label) = 0;
    virtual void setCollectionLabel(CFileSet* collection, int label) = 0;
    // After queue states changed: recount, redraw the counts, redraw the
    // set's row, write now, refresh the global progress totals.
    virtual void afterQueueChange(CMessageSet* set) = 0;
    // The full list writes its changes now.
    virtual void commitNow(CMessageSet* set) = 0;

    // ---- deletion ----
    virtual void deleteFile(CArticleHeader* header) = 0;
    virtual void deleteCollection(CFileSet* collection) = 0;
    // After a deletion: recount, sync the count, redraw and write the
    // set's counts.
    virtual void afterDelete(CMessageSet* set) = 0;

    // After files were assembled: write the list, recount, redraw the
    // counts and write the stored articles.
    virtual void afterAssemble(CMessageSet* set) = 0;

    // ---- grouping ----
    // Merges every further collection into the first; answers whether any
    // moved (a failure ends the pass; what merged stays merged).
    virtual bool groupCollections(const std::vector<CFileSet*>& collections) = 0;
    // Makes the first header a series of its own and moves the others
    // into it; answers the new collection, none when nothing moved.
    virtual CFileSet* groupFiles(const std::vector<CArticleHeader*>& headers) = 0;
    // After grouping: empty collections go (collections view), progress
    // restarts, the full list writes now, the set recounts; in the
    // collections view the files are renumbered collection by collection
    // and the positions written.
    virtual void afterGroup(CMessageSet* set, bool collectionsView) = 0;
};

}  // namespace varn::ui
