// Saving the files a set keeps in its cache, and fetching the missing ones
// again: one walk over the selected items that the files pane (files and
// collections), the article list (articles and series) and the image
// gallery (images' headers) share.  Each list gives its selection as
// CachedItems; the model does the work.  Main thread only.
#pragma once

#include <QObject>

#include <cstddef>
#include <functional>
#include <vector>

class QWidget;

namespace varn {
class CArticleHeader;
class CMessageSet;
}  // namespace varn

namespace varn::ui {

class FileTaskModel;

// What saving one item's cached files did.
enum class CachedSave {
    kUnchanged,
    kSaved,
    // A file could not be saved: it stays cached (what moved is saved).
    kFailed,
};

// The selected items, in ascending order: each a file or a group of files.
class CachedItems {
public:
    virtual ~CachedItems();
    virtual std::size_t count() = 0;
    // 2 or 3: the item has cached files.
    virtual int cacheStatus(std::size_t item) = 0;
    virtual void verify(std::size_t item, int& present, int& missing) = 0;
    // Saves the item's present files (present of them were found).
    virtual CachedSave save(std::size_t item, int present) = 0;
    virtual std::vector<CArticleHeader*> prepareMissing(std::size_t item) = 0;
    // The item's row after a walk passed it (whether cached or not).
    virtual void redraw(std::size_t item) { (void)item; }
};

// Files as items: their headers, each once.
class CachedHeaderItems final : public CachedItems {
public:
    using Redraw = std::function<void(CArticleHeader*)>;
    CachedHeaderItems(FileTaskModel& model, std::vector<CArticleHeader*> headers, Redraw redraw = {});
    std::size_t count() override { return fHeaders.size(); }
    int cacheStatus(std::size_t item) override;
    void verify(std::size_t item, int& present, int& missing) override;
    CachedSave save(std::size_t item, int present) override;
    std::vector<CArticleHeader*> prepareMissing(std::size_t item) override;
    void redraw(std::size_t item) override;

private:
    FileTaskModel& fModel;
    std::vector<CArticleHeader*> fHeaders;
    Redraw fRedraw;
};

bool HasCachedFiles(int cacheStatus);

// What Save found: files present and missing over the items, whether
// anything counted as changed, and the items whose files could not be
// saved.
struct CachedSaveResult {
    int present = 0;
    int missing = 0;
    bool changed = false;
    int failed = 0;
};

// 99 when exactly one file is missing and none was present, 98 for other
// missing files, 0 when none is missing.
int MissingCachedFilesAlertNumber(const CachedSaveResult& result);

// The set caches its files and some item has cached files.
bool AnyCachedItem(FileTaskModel& model, CMessageSet* set, CachedItems& items);

// Saves the cached items' present files; when anything changed or files
// are missing, the set writes and recounts.  Items whose files could not be
// saved stay cached and the failure is logged and shown.  With files
// missing, asks as a sheet on window (alert 99 or 98); "Download" runs
// downloadMissing while owner lives.  Failures are logged and shown.
CachedSaveResult SaveCachedItems(FileTaskModel& model, CMessageSet* set, CachedItems& items, QWidget* window,
                                 QObject* owner, std::function<void()> downloadMissing);

// Prepares, from the first item with a missing file on, the items'
// missing files and downloads them; when anything was prepared the set
// writes and recounts.  Answers the headers handed to the download.
std::vector<CArticleHeader*> DownloadMissingCachedItems(FileTaskModel& model, CMessageSet* set, CachedItems& items);

}  // namespace varn::ui
