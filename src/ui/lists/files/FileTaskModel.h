// What the lists' file commands do to the files behind headers and
// collections: find the decoded file, start post-processing steps, and
// save or fetch again the files a set keeps in its cache.  The files pane,
// the article list and the image gallery all reach the engine through it
// (EngineFileTasks); tests give fakes.  Main thread only.
#pragma once

#include <string>
#include <vector>

namespace varn {
class CArticleHeader;
class CFileSet;
class CMessageSet;
}  // namespace varn

namespace varn::ui {

class FileTaskModel {
public:
    virtual ~FileTaskModel();

    // ---- files and post-processing ----
    // The decoded file of a header (false when it has none).
    virtual bool decodedFile(CArticleHeader* header, std::string& path) = 0;
    // The first decoded file of a collection (false for none).
    virtual bool collectionFile(CFileSet* collection, std::string& path) = 0;
    virtual CFileSet* collectionOf(CArticleHeader* header) = 0;
    virtual CArticleHeader* par2IndexOf(CFileSet* collection) = 0;
    virtual CArticleHeader* firstVolumeOf(CFileSet* collection) = 0;
    // The whole chain from the start (nothing while it downloads).
    virtual void postProcess(CFileSet* collection) = 0;
    virtual void par2Check(CArticleHeader* header) = 0;
    // Extracts the RAR archive whose first volume is header (an empty
    // password: the set's own).
    virtual void extractArchive(CArticleHeader* header, const std::string& password) = 0;
    virtual void unzipCollection(CFileSet* collection) = 0;
    virtual void unzipFile(CArticleHeader* header) = 0;
    // Joins the collection's split files (checkComplete: ask when parts
    // are missing).
    virtual void joinCollection(CFileSet* collection, bool checkComplete) = 0;
    // Assembles a file from the parts there are; true when it did.  May
    // throw.
    virtual bool assembleParts(CArticleHeader* header) = 0;

    // ---- cached files ----
    // The set keeps its downloaded files in its cache (its cache policy,
    // property 8209, is not 0).
    virtual bool cachesFiles(CMessageSet* set) = 0;
    // 2 or 3: the item has cached files.
    virtual int fileCacheStatus(CArticleHeader* header) = 0;
    virtual int collectionCacheStatus(CFileSet* collection) = 0;
    // Counts the item's cached files that are present and missing.
    virtual void verifyCachedFile(CArticleHeader* header, int& present, int& missing) = 0;
    virtual void verifyCachedCollection(CFileSet* collection, int& present, int& missing) = 0;
    // Saves the present cached files to their download location (a saved
    // header's cache byte becomes 1); false when a file could not be
    // saved (it stays cached).
    virtual bool saveCachedFile(CArticleHeader* header) = 0;
    virtual bool saveCachedCollection(CFileSet* collection) = 0;
    // Prepares the item's missing cached files for downloading again;
    // answers their headers.
    virtual std::vector<CArticleHeader*> prepareMissingCachedFile(CArticleHeader* header) = 0;
    virtual std::vector<CArticleHeader*> prepareMissingCachedCollection(CFileSet* collection) = 0;
    // After cached files were saved or prepared: the full list writes now,
    // the set recounts and syncs its count, its entry is redrawn.
    virtual void afterCacheChange(CMessageSet* set) = 0;
    // Hands the headers to the browser window's download of a header list
    // (a new list of the set's own, which the download takes over).
    virtual void downloadHeaders(CMessageSet* set, const std::vector<CArticleHeader*>& headers) = 0;
};

}  // namespace varn::ui
