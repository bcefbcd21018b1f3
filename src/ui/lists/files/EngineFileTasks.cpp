/*
 * Carries out the lists' file commands by handing each one to the header, the collection, the
 * post-processing chain or the stored article behind a header. The cached-file commands build on
 * each other: the cache status decides whether a file is looked at, verifying counts its present
 * and missing files, and only then is it saved or prepared. A collection is saved as a whole, but
 * its missing files are prepared one by one through the single-file methods. Saving and preparing
 * write nothing for the set; afterCacheChange does that, and downloadHeaders sends the prepared
 * headers off. The only state kept here is the download callback.
 */
#include "ui/lists/files/EngineFileTasks.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/HeaderArticleSeams.h"
#include "postprocess/PostProcessChain.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/SetDownloadSpreader.h"
#include "ui/lists/files/CachedFileCommands.h"

#include <algorithm>
#include <filesystem>

namespace varn::ui {

std::vector<CArticleHeader*> FilesOfCollection(CFileSet* collection)
{
    std::vector<CArticleHeader*> files;
    const std::int32_t count = collection->NumHeadersInSet();
    // A negative count turned into size_t would ask for a huge reservation, so it is raised to 0;
    // the loop then does not run either.
    files.reserve(static_cast<std::size_t>(std::max(count, 0)));
    // Collections number their headers from 1. Empty places are skipped, so the result can be
    // shorter than count.
    for (std::int32_t index = 1; index <= count; ++index)
        if (CArticleHeader* header = collection->GetHeader(index))
            files.push_back(header);
    return files;
}

// path is written only on success; a caller trying several headers keeps its old value until one
// has a file.
bool EngineFileTasks::decodedFile(CArticleHeader* header, std::string& path)
{
    std::filesystem::path file;
    if (!header->GetFile(file) || file.empty())
        return false;
    path = file.string();
    return true;
}

bool EngineFileTasks::collectionFile(CFileSet* collection, std::string& path)
{
    // The first file in collection order with content of at least 3 and a decoded file wins; the
    // ones after it are not looked at.
    for (CArticleHeader* header : FilesOfCollection(collection))
        if (header->GetContent() >= 3 && decodedFile(header, path))
            return true;
    return false;
}

CFileSet* EngineFileTasks::collectionOf(CArticleHeader* header) { return header->GetFileSet(); }

CArticleHeader* EngineFileTasks::par2IndexOf(CFileSet* collection) { return collection->GetPar2Index(); }

CArticleHeader* EngineFileTasks::firstVolumeOf(CFileSet* collection) { return collection->GetFirstVolume(); }

void EngineFileTasks::postProcess(CFileSet* collection) { PostProcessChain::ManualPostProcessing(collection); }

void EngineFileTasks::par2Check(CArticleHeader* header) { header->Par2Check(true); }

void EngineFileTasks::extractArchive(CArticleHeader* header, const std::string& password)
{
    header->ExtractArchive(true, password);
}

void EngineFileTasks::unzipCollection(CFileSet* collection)
{
    PostProcessChain::ScheduleUnZIPTasks(collection, true);
}

void EngineFileTasks::unzipFile(CArticleHeader* header) { header->UnZIP(true); }

void EngineFileTasks::joinCollection(CFileSet* collection, bool checkComplete)
{
    PostProcessChain::ScheduleFileJoin(collection, true, checkComplete);
}

bool EngineFileTasks::assembleParts(CArticleHeader* header) { return header->AssembleParts(true, true); }
// ---- cached files ----

bool EngineFileTasks::cachesFiles(CMessageSet* set)
{
    return set != nullptr && set->GetShortProperty(kPropCacheMode) != 0;
}

int EngineFileTasks::fileCacheStatus(CArticleHeader* header) { return header->GetCacheStatus(); }

int EngineFileTasks::collectionCacheStatus(CFileSet* collection) { return collection->GetCacheStatus(); }

void EngineFileTasks::verifyCachedFile(CArticleHeader* header, int& present, int& missing)
{
    // The article counts in std::int32_t and the interface in int, hence the locals. Without an
    // article both results are 0, so the caller's variables need no start value.
    std::int32_t here = 0;
    std::int32_t gone = 0;
    if (HeaderStoredArticle* article = header->FindArticle())
        article->VerifyCachedFiles(here, gone);
    present = here;
    missing = gone;
}

void EngineFileTasks::verifyCachedCollection(CFileSet* collection, int& present, int& missing)
{
    std::int32_t here = 0;
    std::int32_t gone = 0;
    collection->VerifyCachedFiles(here, gone);
    present = here;
    missing = gone;
}

// True means that nothing failed, which includes having nothing to save. Only the save result 2
// answers false.
bool EngineFileTasks::saveCachedFile(CArticleHeader* header)
{
    HeaderStoredArticle* article = header->FindArticle();
    if (article == nullptr || !HasCachedFiles(header->GetCacheStatus()))
        return true;
    std::int32_t present = 0;
    std::int32_t missing = 0;
    // Counted before the save, because saving moves files out of the cache and would blur which
    // ones were already lost.
    article->VerifyCachedFiles(present, missing);
    const std::int32_t saved = article->SaveCachedFiles();
    // With files missing the article stays cached: the question that
    // follows offers to fetch them again, which only a cached article can.
    if (saved == 1 && missing == 0)
        header->SetCacheStatus(1);
    return saved != 2;
}

bool EngineFileTasks::saveCachedCollection(CFileSet* collection)
{
    // The collection saves its files as a whole: a file is marked saved
    // only when all its cached files moved.
    return collection->SaveCachedFiles() != 2;
}

// Answers either the header itself or nothing. The tests run left to right, so
// AddMissingCachedFiles, which changes the article, is reached only for an article with cached
// files.
std::vector<CArticleHeader*> EngineFileTasks::prepareMissingCachedFile(CArticleHeader* header)
{
    HeaderStoredArticle* article = header->FindArticle();
    if (article == nullptr || !HasCachedFiles(header->GetCacheStatus()) || !article->AddMissingCachedFiles())
        return {};
    return {header};
}

std::vector<CArticleHeader*> EngineFileTasks::prepareMissingCachedCollection(CFileSet* collection)
{
    // Only the files whose cache lost something are fetched again.
    std::vector<CArticleHeader*> prepared;
    for (CArticleHeader* header : FilesOfCollection(collection)) {
        // The status test comes first because it spares uncached files the check of their cache.
        if (!HasCachedFiles(header->GetCacheStatus()))
            continue;
        int present = 0;
        int missing = 0;
        verifyCachedFile(header, present, missing);
        if (missing > 0)
            for (CArticleHeader* again : prepareMissingCachedFile(header))
                prepared.push_back(again);
    }
    return prepared;
}

// The list is written first, then the counts are made anew, and the set's entry is redrawn last so
// that it shows the new counts. A set without a full list is still recounted.
void EngineFileTasks::afterCacheChange(CMessageSet* set)
{
    if (CArticleHeaderList* full = set->GetFullHeadersPtr())
        full->CommitChanges(false, false, false);
    set->RecalculateCounts();
    set->SyncObjectCount();
    if (gMessageSets != nullptr)
        gMessageSets->RefreshObject(set);
}

void EngineFileTasks::downloadHeaders(CMessageSet* set, const std::vector<CArticleHeader*>& headers)
{
    CArticleHeaderList* full = set->GetFullHeadersPtr();
    if (full == nullptr)
        return;
    // A new list of the set's own headers: a child of the full list, not
    // primary, flat.  An empty one goes away here.
    browser::OwnedHeaderList list(new CArticleHeaderList(set, full), [](CArticleHeaderList* owned) { delete owned; });
    list->SetGroupState(0);
    for (CArticleHeader* header : headers)
        list->AddArticle(header);
    if (list->GetCount() == 0)
        return;
    // The callback takes the list over for good. Without it the list stays owned here and the set
    // gets only a plain pointer to it for the call.
    if (fDownload) {
        fDownload(std::move(list));
        return;
    }
    if (auto* downloads = dynamic_cast<SetDownloadOperations*>(set))
        downloads->DownloadHeaderList(list.get());
}

}  // namespace varn::ui
