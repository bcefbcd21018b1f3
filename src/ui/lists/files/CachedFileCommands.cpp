/*
 * Walks a list of cache items to test, save or fetch again their files, without knowing whether an
 * item is an article or a collection. The item object translates an index into calls on the model,
 * and the walks add up the counts that verify gives. Saving moves what is present and then offers
 * to download what is missing; the accepted offer runs a step from the caller, which can start the
 * download walk. Results are kept outside the guarded blocks, so what was gathered before an
 * exception is still there afterwards.
 */
#include "ui/lists/files/CachedFileCommands.h"

#include "ui/base/Guarded.h"
#include "ui/kit/Services.h"
#include "ui/lists/files/FileCommandAlerts.h"
#include "ui/lists/files/FileTaskModel.h"

#include <QPointer>

#include <stdexcept>
#include <string>
#include <unordered_set>

namespace varn::ui {

FileTaskModel::~FileTaskModel() = default;
CachedItems::~CachedItems() = default;

// The single test for which cache states take part; the three walks below all use it.
bool HasCachedFiles(int cacheStatus) { return cacheStatus == 2 || cacheStatus == 3; }

// Drops null headers and repeats but keeps the order of first appearance: a, null, b, a becomes a,
// b. A repeat left in would be verified twice, and its files would be counted twice in the totals.
CachedHeaderItems::CachedHeaderItems(FileTaskModel& model, std::vector<CArticleHeader*> headers, Redraw redraw)
    : fModel(model), fRedraw(std::move(redraw))
{
    // Several images of one article are one file set: count them once.
    std::unordered_set<CArticleHeader*> seen;
    fHeaders.reserve(headers.size());
    for (CArticleHeader* header : headers)
        if (header != nullptr && seen.insert(header).second)
            fHeaders.push_back(header);
}

int CachedHeaderItems::cacheStatus(std::size_t item) { return fModel.fileCacheStatus(fHeaders[item]); }

void CachedHeaderItems::verify(std::size_t item, int& present, int& missing)
{
    fModel.verifyCachedFile(fHeaders[item], present, missing);
}

CachedSave CachedHeaderItems::save(std::size_t item, int present)
{
    // Relies on the count from verify for the same item, so verify has to run before save.
    if (present <= 0)
        return CachedSave::kUnchanged;
    return fModel.saveCachedFile(fHeaders[item]) ? CachedSave::kSaved : CachedSave::kFailed;
}

std::vector<CArticleHeader*> CachedHeaderItems::prepareMissing(std::size_t item)
{
    return fModel.prepareMissingCachedFile(fHeaders[item]);
}

void CachedHeaderItems::redraw(std::size_t item)
{
    // The redraw callback is optional, and an empty std::function would throw if called.
    if (fRedraw)
        fRedraw(fHeaders[item]);
}

// Zero means that no question is needed. One missing and none present gives the single-file alert;
// one missing with two present gives the alert for several, as does any larger missing count.
int MissingCachedFilesAlertNumber(const CachedSaveResult& result)
{
    if (result.missing <= 0)
        return 0;
    return result.missing == 1 && result.present == 0 ? kAlertMissingCachedFile : kAlertMissingCachedFiles;
}

// Stops at the first item with cached files, which matters because menu validation can call it. If
// reading throws before such an item is found the answer stays false.
bool AnyCachedItem(FileTaskModel& model, CMessageSet* set, CachedItems& items)
{
    if (set == nullptr)
        return false;
    bool cached = false;
    guarded(
        [&] {
            if (!model.cachesFiles(set))
                return;
            for (std::size_t item = 0; item < items.count() && !cached; ++item)
                cached = HasCachedFiles(items.cacheStatus(item));
        },
        "Reading the cached files failed");
    return cached;
}

CachedSaveResult SaveCachedItems(FileTaskModel& model, CMessageSet* set, CachedItems& items, QWidget* window,
                                 QObject* owner, std::function<void()> downloadMissing)
{
    CachedSaveResult result;
    if (set == nullptr || items.count() == 0)
        return result;
    guarded(
        [&] {
            if (!model.cachesFiles(set))
                return;
            // Items without cached files are not verified or saved, but they are still redrawn.
            for (std::size_t item = 0; item < items.count(); ++item) {
                if (HasCachedFiles(items.cacheStatus(item))) {
                    int present = 0;
                    int missing = 0;
                    // Comes before save, which needs the present count and may move the files that
                    // are being counted.
                    items.verify(item, present, missing);
                    result.present += present;
                    result.missing += missing;
                    const CachedSave saved = items.save(item, present);
                    // A failed item may have saved some files: it changed too.
                    if (saved != CachedSave::kUnchanged)
                        result.changed = true;
                    if (saved == CachedSave::kFailed)
                        ++result.failed;
                }
                items.redraw(item);
            }
        },
        "Saving the cached files failed");
    // Failed items did not throw, so they are gathered into one made-up exception and reported
    // once after the walk. With two failures the text begins "2 items' cached files".
    if (result.failed > 0) {
        const std::string what = std::to_string(result.failed) +
                                 (result.failed == 1 ? " item's" : " items'") +
                                 " cached files could not be moved to the download folder; they stay in the cache";
        ReportGuardedFailure(std::make_exception_ptr(std::runtime_error(what)), "Saving the cached files failed");
    }
    // Nothing moved and nothing missing leaves the set as it was, so the model is not told of a
    // change. A failed item does not stop here, since it has set changed.
    if (!result.changed && result.missing == 0)
        return result;
    guarded([&] { model.afterCacheChange(set); }, "Saving the cached files failed");
    const int alert = MissingCachedFilesAlertNumber(result);
    if (alert == 0)
        return result;
    // The callback keeps no reference to items or result, which may be gone when the answer comes;
    // it holds only the guarded owner and the step itself.
    QPointer<QObject> alive(owner);
    kit::Services::alerts().beginSheet(window, MissingCachedFilesAlert(alert),
                                       [alive, step = std::move(downloadMissing)](const kit::AlertAnswer& answer) {
                                           if (alive && step && answer.button == kit::kAlertFirstButtonReturn)
                                               step();
                                       });
    return result;
}

std::vector<CArticleHeader*> DownloadMissingCachedItems(FileTaskModel& model, CMessageSet* set, CachedItems& items)
{
    std::vector<CArticleHeader*> download;
    if (set == nullptr || items.count() == 0)
        return download;
    // Separates "nothing was missing" from "files were missing but none can be fetched": in the
    // second case the set is still updated although download is empty.
    bool counted = false;
    guarded(
        [&] {
            if (!model.cachesFiles(set))
                return;
            // Runs on over the whole walk and is not reset per item. If three items lack 0, 2 and
            // 0 files, the first is left alone while the second and third are both prepared.
            int missing = 0;
            for (std::size_t item = 0; item < items.count(); ++item) {
                if (!HasCachedFiles(items.cacheStatus(item)))
                    continue;
                int present = 0;
                int gone = 0;
                items.verify(item, present, gone);
                missing += gone;
                // From the first item with a missing file on, each item
                // prepares what it lacks.
                if (missing != 0) {
                    counted = true;
                    const std::vector<CArticleHeader*> again = items.prepareMissing(item);
                    download.insert(download.end(), again.begin(), again.end());
                }
                items.redraw(item);
            }
        },
        "Preparing the missing files failed");
    // No item was prepared, so there is no change to record and nothing to request.
    if (!counted)
        return {};
    // The cache change is recorded before the download is asked for. Both stand in one guard, so
    // if recording throws, the download is not started, yet the collected headers are still
    // returned.
    guarded(
        [&] {
            model.afterCacheChange(set);
            if (!download.empty())
                model.downloadHeaders(set, download);
        },
        "Downloading the missing files failed");
    return download;
}

}  // namespace varn::ui
