// The lists' file tasks over the program's headers, collections and sets:
// decoded files, post-processing steps and cached files.  Works on any
// set, bound to no view: the files pane's source builds on it, and the
// article list and the gallery use it alone.
#pragma once

#include "ui/browser/CommandSeams.h"
#include "ui/lists/files/FileTaskModel.h"

#include <functional>
#include <vector>

namespace varn::ui {

// The collection's files in their order.
std::vector<CArticleHeader*> FilesOfCollection(CFileSet* collection);

// Where the lists hand a header list to download: the browser window's
// download of a header list, which takes the list over (its download
// folder question included).  The shell gives it to the lists it builds;
// without one the set downloads the list itself.
using HeaderListDownload = std::function<void(browser::OwnedHeaderList)>;

class EngineFileTasks : public virtual FileTaskModel {
public:
    explicit EngineFileTasks(HeaderListDownload download = {}) : fDownload(std::move(download)) {}

    bool decodedFile(CArticleHeader* header, std::string& path) override;
    bool collectionFile(CFileSet* collection, std::string& path) override;
    CFileSet* collectionOf(CArticleHeader* header) override;
    CArticleHeader* par2IndexOf(CFileSet* collection) override;
    CArticleHeader* firstVolumeOf(CFileSet* collection) override;
    void postProcess(CFileSet* collection) override;
    void par2Check(CArticleHeader* header) override;
    void extractArchive(CArticleHeader* header, const std::string& password) override;
    void unzipCollection(CFileSet* collection) override;
    void unzipFile(CArticleHeader* header) override;
    void joinCollection(CFileSet* collection, bool checkComplete) override;
    bool assembleParts(CArticleHeader* header) override;

    bool cachesFiles(CMessageSet* set) override;
    int fileCacheStatus(CArticleHeader* header) override;
    int collectionCacheStatus(CFileSet* collection) override;
    void verifyCachedFile(CArticleHeader* header, int& present, int& missing) override;
    void verifyCachedCollection(CFileSet* collection, int& present, int& missing) override;
    bool saveCachedFile(CArticleHeader* header) override;
    bool saveCachedCollection(CFileSet* collection) override;
    std::vector<CArticleHeader*> prepareMissingCachedFile(CArticleHeader* header) override;
    std::vector<CArticleHeader*> prepareMissingCachedCollection(CFileSet* collection) override;
    // Writes the set's full list now, recounts, syncs and redraws its entry.
    void afterCacheChange(CMessageSet* set) override;
    // A new child list of the set's full list holding the headers, handed
    // to the header-list download (none for no headers).
    void downloadHeaders(CMessageSet* set, const std::vector<CArticleHeader*>& headers) override;

private:
    HeaderListDownload fDownload;
};

}  // namespace varn::ui
