/*
 * Carries out file commands on the rows selected in the article list by handing their headers or
 * collections to the task model. The commands do nothing without a current set, and read the
 * selection through fRows each time they run instead of keeping it between calls. A question shown
 * as a sheet therefore comes back through a callback that checks the owner is still alive, then
 * acts on the rows selected at that moment. The cache commands wrap the selection in a
 * RowCachedItems and leave the walk over it to the shared functions, which see only item indexes.
 */
#include "ui/lists/files/ArticleFileCommands.h"

#include "ui/base/Guarded.h"
#include "ui/base/Workspace.h"
#include "ui/kit/Services.h"
#include "ui/lists/files/CachedFileCommands.h"
#include "ui/lists/files/FileCommandAlerts.h"
#include "ui/lists/files/FileTaskModel.h"
#include "ui/lists/files/OpenDownloadedFile.h"

#include <QPointer>

#include <exception>
#include <filesystem>

namespace varn::ui {

FileCommandRows::~FileCommandRows() = default;

namespace {

// The one selector this responder handles; respondsTo, perform and validateMenuItem must agree on
// it.
constexpr const char* kArticleSaveSelector = "saveDocument:";
// Above this an article's decoded file is there (3 is the body alone).
constexpr int kContentBodyOnly = 3;

// The selected rows as cache items: an article is its file, a series its
// collection as a whole.
class RowCachedItems final : public CachedItems {
public:
    // Copies the matching rows once, so an item index keeps meaning the same row throughout a
    // walk, whatever happens to the selection meanwhile.
    RowCachedItems(FileTaskModel& model, FileCommandRows& rows) : fModel(model), fRows(rows)
    {
        // A row with a collection is kept even without a header, while a series without a
        // collection is dropped even if it has one. So an item whose collection is null is sure to
        // have a header, and the methods below rely on that when they choose between the two
        // calls.
        for (const FileCommandRow& row : rows.selectedRows())
            if (row.collection != nullptr || (!row.series && row.header != nullptr))
                fItems.push_back(row);
    }
    std::size_t count() override { return fItems.size(); }
    int cacheStatus(std::size_t item) override
    {
        const FileCommandRow& row = fItems[item];
        return row.collection != nullptr ? fModel.collectionCacheStatus(row.collection)
                                         : fModel.fileCacheStatus(row.header);
    }
    void verify(std::size_t item, int& present, int& missing) override
    {
        const FileCommandRow& row = fItems[item];
        if (row.collection != nullptr)
            fModel.verifyCachedCollection(row.collection, present, missing);
        else
            fModel.verifyCachedFile(row.header, present, missing);
    }
    CachedSave save(std::size_t item, int present) override
    {
        // present is the count that verify gave for this item. With nothing in the cache there is
        // nothing to move, and reporting kUnchanged keeps the item from marking the whole save as
        // a change.
        if (present <= 0)
            return CachedSave::kUnchanged;
        const FileCommandRow& row = fItems[item];
        const bool saved = row.collection != nullptr ? fModel.saveCachedCollection(row.collection)
                                                     : fModel.saveCachedFile(row.header);
        return saved ? CachedSave::kSaved : CachedSave::kFailed;
    }
    std::vector<CArticleHeader*> prepareMissing(std::size_t item) override
    {
        const FileCommandRow& row = fItems[item];
        return row.collection != nullptr ? fModel.prepareMissingCachedCollection(row.collection)
                                         : fModel.prepareMissingCachedFile(row.header);
    }
    void redraw(std::size_t item) override { fRows.redraw(fItems[item]); }

private:
    FileTaskModel& fModel;
    FileCommandRows& fRows;
    std::vector<FileCommandRow> fItems;
};

// The first selected row with an article (a series' first shown one).
const FileCommandRow* FirstTargetRow(const std::vector<FileCommandRow>& rows)
{
    // The result points into the caller's vector, so the caller has to hold that vector in a named
    // variable for as long as it uses the row.
    for (const FileCommandRow& row : rows)
        if (row.header != nullptr)
            return &row;
    return nullptr;
}

}  // namespace

ArticleFileCommands::ArticleFileCommands(FileCommandRows& rows, FileTaskModel& model) : fRows(rows), fModel(model) {}

ArticleFileCommands::~ArticleFileCommands() = default;

// ---- assembly ----

void ArticleFileCommands::assemble(bool ask)
{
    // Checked before the question too, so no sheet appears when there is nothing to assemble.
    if (fRows.set() == nullptr || fRows.selectedRows().empty())
        return;
    if (ask) {
        // The answer can arrive after the list has gone. The callback holds a bare this, so it
        // tests the owner before touching it.
        QPointer<QObject> alive(fRows.owner());
        kit::Services::alerts().beginSheet(fRows.window(), AssemblePartsAlert(),
                                           [this, alive](const kit::AlertAnswer& answer) {
                                               if (alive && answer.button == kit::kAlertFirstButtonReturn)
                                                   assemble(false);
                                           });
        return;
    }
    bool assembled = false;
    std::exception_ptr failure;
    // Takes a copy of the selection for the whole loop. With three suitable rows where the second
    // throws, the first stays assembled, the second is redrawn, the third is not tried, and the
    // failure is reported after the first has been recorded.
    for (const FileCommandRow& row : fRows.selectedRows()) {
        if (row.series || row.header == nullptr || row.content != 1)
            continue;
        // Caught here and not by a guard around the loop, because the failure has to wait until
        // the row is redrawn and the earlier results are recorded.
        try {
            if (fModel.assembleParts(row.header))
                assembled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before the break, so the row that failed is redrawn as well.
        fRows.redraw(row);
        if (failure)
            break;
    }
    // What was assembled stays assembled: write and count it first.
    if (assembled)
        guarded([&] { fRows.afterAssemble(); }, "The assembled files could not be recorded");
    // Reported last, so that showing the failure cannot come before the finished files are written
    // and counted.
    if (failure)
        ReportGuardedFailure(failure, "Assembling a file failed");
}

// ---- files ----

void ArticleFileCommands::openFile()
{
    // Only the first selected row counts, and a series in that place ends the command without a
    // sound.
    if (fRows.set() == nullptr)
        return;
    // Named copy of the selection; row below is a reference into it.
    const std::vector<FileCommandRow> rows = fRows.selectedRows();
    if (rows.empty() || rows.front().series)
        return;
    const FileCommandRow& row = rows.front();
    std::string path;
    bool found = false;
    // Content 4 leads to a lookup of the file, while content 3 has only the body and ends in the
    // beep.
    const bool decoded = row.header != nullptr && row.content > kContentBodyOnly;
    if (decoded)
        guarded([&] { found = fModel.decodedFile(row.header, path); }, "Finding the article's file failed");
    // found is set only by a successful lookup, so decoded without found means that the article's
    // state promises a file which the lookup did not give.
    if (found)
        OpenDownloadedFile(fRows.window(), path);
    else if (decoded)
        AlertDownloadedFileGone(fRows.window());   // no longer where it was put
    else
        kit::Services::sound().beep();
}

// Unlike openFile this accepts a series row, provided it has a header: the file of that header
// stands in for the whole series when its folder is looked for.
void ArticleFileCommands::revealFile()
{
    if (fRows.set() == nullptr)
        return;
    const std::vector<FileCommandRow> rows = fRows.selectedRows();
    if (rows.empty() || rows.front().header == nullptr)
        return;
    const FileCommandRow& row = rows.front();
    std::string path;
    bool found = false;
    const bool decoded = row.content > kContentBodyOnly;
    if (decoded)
        guarded([&] { found = fModel.decodedFile(row.header, path); }, "Finding the article's file failed");
    // For a series the missing file is just that of its first shown header, so it beeps and does
    // not claim that a downloaded file is gone.
    if (!found) {
        // A decoded file no longer where it was put says so.
        if (decoded && !row.series)
            AlertDownloadedFileGone(fRows.window());
        else
            kit::Services::sound().beep();
        return;
    }
    // A series shows the folder its files went to.
    if (row.series)
        path = std::filesystem::path(path).parent_path().string();
    Workspace::shared().reveal(QString::fromStdString(path));
}

// ---- post-processing ----

void ArticleFileCommands::doPostProcessing()
{
    if (fRows.set() == nullptr)
        return;
    guarded(
        [&] {
            // Rows that lead to no collection are passed over. The return leaves the lambda after
            // the first collection found, so one command starts at most one post-processing run.
            for (const FileCommandRow& row : fRows.selectedRows()) {
                CFileSet* collection = row.collection;
                // A series row brings its own collection; for an article the model has to look it
                // up by header.
                if (collection == nullptr && row.header != nullptr)
                    collection = fModel.collectionOf(row.header);
                if (collection != nullptr) {
                    fModel.postProcess(collection);
                    return;
                }
            }
        },
        "Post-processing failed to start");
}

void ArticleFileCommands::par2Check()
{
    if (fRows.set() == nullptr)
        return;
    guarded(
        [&] {
            // Kept in a variable because FirstTargetRow answers a pointer into it.
            const std::vector<FileCommandRow> rows = fRows.selectedRows();
            if (const FileCommandRow* row = FirstTargetRow(rows))
                fModel.par2Check(row->header);
        },
        "The PAR2 check failed to start");
}

void ArticleFileCommands::doProcess(int kind)
{
    if (fRows.set() == nullptr || fRows.selectedRows().empty())
        return;
    // Handled ahead of the range check below, since the password has to be asked for first. The
    // extraction itself then runs in extractWithPassword and not in the loop of this method.
    if (kind == 5) {
        QPointer<QObject> alive(fRows.owner());
        kit::Services::alerts().beginSheet(fRows.window(), ArchivePasswordAlert(),
                                           [this, alive](const kit::AlertAnswer& answer) {
                                               if (alive && answer.button == kit::kAlertFirstButtonReturn)
                                                   extractWithPassword(ArchivePasswordFromField(
                                                       QString::fromStdString(answer.accessoryValue)));
                                           });
        return;
    }
    // Past this point kind is 1 to 4, which is why the final else branches below can stand for
    // unRAR without testing for it.
    if (kind < 1 || kind > 4)
        return;
    guarded(
        [&] {
            // Both join kinds take the same path; the flag kind == 3 passes true for 3 and false
            // for 4, the join without the check.
            const bool join = kind == 3 || kind == 4;
            // Only rows without a header are skipped. The first row that has one decides the
            // outcome, and both paths below return from the lambda, even where nothing could be
            // started.
            for (const FileCommandRow& row : fRows.selectedRows()) {
                if (row.header == nullptr)
                    continue;
                CFileSet* collection = row.collection != nullptr ? row.collection : fModel.collectionOf(row.header);
                // A series without a collection does not enter here; its header is then treated
                // like that of a single article.
                if (row.series && collection != nullptr) {
                    // A series acts on its collection, and ends the command.
                    if (join)
                        fModel.joinCollection(collection, kind == 3);
                    else if (kind == 2)
                        fModel.unzipCollection(collection);
                    else if (CArticleHeader* volume = fModel.firstVolumeOf(collection))
                        fModel.extractArchive(volume, {});
                    return;
                }
                // The first article is the target.
                if (join) {
                    // Joining works on a collection, so an article that belongs to none starts
                    // nothing.
                    if (collection != nullptr)
                        fModel.joinCollection(collection, kind == 3);
                } else if (kind == 2) {
                    fModel.unzipFile(row.header);
                } else {
                    fModel.extractArchive(row.header, {});
                }
                return;
            }
        },
        "The post-processing step failed to start");
}

// Runs from the password sheet's answer, so the set and the selection are read again and may
// differ from those at the time of asking.
void ArticleFileCommands::extractWithPassword(const std::string& password)
{
    if (fRows.set() == nullptr)
        return;
    guarded(
        [&] {
            const std::vector<FileCommandRow> rows = fRows.selectedRows();
            const FileCommandRow* row = FirstTargetRow(rows);
            if (row == nullptr)
                return;
            // Only the first row's archive: a series' first volume.
            CArticleHeader* archive = row->header;
            // The series' first shown header need not be the volume that extraction starts from.
            // The model is asked for the first volume, and the header remains the fallback when it
            // names none.
            if (row->series && row->collection != nullptr)
                if (CArticleHeader* volume = fModel.firstVolumeOf(row->collection))
                    archive = volume;
            fModel.extractArchive(archive, password);
        },
        "The archive could not be extracted");
}

// ---- cached files ----

std::unique_ptr<CachedItems> ArticleFileCommands::cachedItems()
{
    // Built anew for each call, so every cache command works on the current selection. The callers
    // use the object as a temporary, which lives until the shared function returns.
    return std::make_unique<RowCachedItems>(fModel, fRows);
}

bool ArticleFileCommands::hasCachedSelections()
{
    if (fRows.set() == nullptr || fRows.outgoing())
        return false;
    // Also decides whether the Save menu item is enabled, through validateMenuItem.
    return AnyCachedItem(fModel, fRows.set(), *cachedItems());
}

void ArticleFileCommands::saveCachedSelections()
{
    if (fRows.set() == nullptr || fRows.outgoing())
        return;
    // The last argument runs if the user accepts the question about missing files. It builds a new
    // item list then, because the one passed here no longer exists by that time.
    SaveCachedItems(fModel, fRows.set(), *cachedItems(), fRows.window(), fRows.owner(),
                    [this] { downloadMissingCachedSelections(); });
}

void ArticleFileCommands::downloadMissingCachedSelections()
{
    if (fRows.set() == nullptr || fRows.outgoing())
        return;
    DownloadMissingCachedItems(fModel, fRows.set(), *cachedItems());
}

// ---- the Save menu ----

bool ArticleFileCommands::respondsTo(const std::string& selector) const { return selector == kArticleSaveSelector; }

bool ArticleFileCommands::perform(const std::string& selector, const kit::Sender&)
{
    // Answering false tells the caller that the command was not handled here; true is returned
    // even if the save found nothing to do.
    if (selector != kArticleSaveSelector)
        return false;
    saveCachedSelections();
    return true;
}

bool ArticleFileCommands::validateMenuItem(const std::string& selector, const kit::Sender&)
{
    // Other selectors are not judged here and count as enabled.
    return selector != kArticleSaveSelector || hasCachedSelections();
}

}  // namespace varn::ui
