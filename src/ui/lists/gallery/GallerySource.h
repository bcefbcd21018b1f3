// What the image gallery reads from, and does to, the shown set: its
// image list (all images, or downloaded ones only) as items, one per
// image of each header, and the header marks that keep a selection.  The
// engine side works on the program's sets; tests give a small fake.  Main
// thread only.
#pragma once

#include "ui/lists/gallery/GalleryCellGeometry.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace varn {
class CArticleHeader;
class CArticleHeaderList;
class CMessageSet;
struct HeaderTableState;
}  // namespace varn

namespace varn::ui {
class FileTaskModel;
}

namespace varn::ui::gallery {

struct GalleryItem {
    CArticleHeader* header = nullptr;
    // The image file, or the placeholder picture's path while the header
    // is not downloaded.
    QString path;
    std::uint64_t version = 0;
    // The name under the image (empty while file names are hidden).
    QString title;
    bool placeholder = false;
    GalleryItemState state;
};

class GallerySource {
public:
    virtual ~GallerySource();

    virtual bool isLoading(CMessageSet* set) = 0;
    // Holds the set open (none: lets the last one go).
    virtual void holdOpen(CMessageSet* set) = 0;
    // Builds the set's image list, flat (none, or a set without images:
    // no list).  Answers whether there is one.
    virtual bool bind(CMessageSet* set, bool downloadedOnly) = 0;
    virtual void drop() = 0;
    virtual CArticleHeaderList* imageList() = 0;
    virtual int itemCount() = 0;
    virtual GalleryItem itemAt(int index, bool withTitle) = 0;
    // The header's first item, -1 when absent.
    virtual int firstItemOfHeader(CArticleHeader* header) = 0;
    virtual CArticleHeader* headerByID(std::int32_t id) = 0;
    virtual std::int32_t idOfHeader(CArticleHeader* header) = 0;
    // The image list's headers in order.
    virtual std::vector<CArticleHeader*> listHeaders() = 0;
    virtual bool headerSelected(CArticleHeader* header) = 0;
    virtual void setHeaderSelected(CArticleHeader* header, bool selected) = 0;
    // The user chose the item alone: a header not downloaded is queued
    // and its download scheduled.
    virtual void imageSelected(int index) = 0;
    // The set recounts, syncs its count and updates the toolbar.
    virtual void recount(CMessageSet* set) = 0;
    // The full list writes its changes (not forced).
    virtual void commit(CMessageSet* set) = 0;
    virtual void saveTableState(CMessageSet* set, const HeaderTableState& state) = 0;

    // ---- commands ----
    // The header's read state (0 unread, 1 queued, 2 read, 6 to 8 their
    // expired forms) and status (4 downloading).
    virtual int headerState(CArticleHeader* header) = 0;
    // The header's content state (above 2: downloaded).
    virtual int headerContent(CArticleHeader* header) = 0;
    virtual int headerStatus(CArticleHeader* header) = 0;
    // A queue change also restarts the progress of the header's collection.
    virtual void setHeaderState(CArticleHeader* header, int state, bool queueChange) = 0;
    virtual void setHeaderLabel(CArticleHeader* header, int label) = 0;
    // Connections working now, over every set.
    virtual int activeConnections() = 0;
    // Deletes one item's image: its file when downloaded (never the
    // placeholder picture); a header with one image also leaves the list.
    virtual void deleteItem(CArticleHeader* header, const QString& path) = 0;
    // After deleting: the set recounts and syncs, its entry is redrawn and
    // the counts written.
    virtual void afterDelete(CMessageSet* set) = 0;
    // Prepares the header to be downloaded again (its collection's progress
    // restarts).
    virtual void resetHeader(CArticleHeader* header) = 0;
    // After headers were reset: recount, redraw, write, refresh the totals.
    virtual void afterReset(CMessageSet* set) = 0;
    // A header finished downloading: when the image list holds it, its
    // items take a new image version (and path); answers whether it does.
    virtual bool headerDownloaded(CArticleHeader* header) = 0;
    // Moves the header's downloaded files into the folder under their own
    // names, replacing nothing (a taken name gets a number); answers
    // whether the header had files to move.  The recount afterwards is
    // afterDelete's.
    virtual bool moveFiles(CArticleHeader* header, const QString& folder) = 0;
    // The file tasks the cache commands share with the other lists.
    virtual FileTaskModel& fileTasks() = 0;
};

}  // namespace varn::ui::gallery
