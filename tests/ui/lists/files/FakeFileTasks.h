// File tasks for the lists' command tests: headers and collections are
// opaque pointers registered with a name and the facts the tasks read;
// every task done is recorded as "<task> <name>".
#pragma once

#include "ui/lists/files/FileTaskModel.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::ui::filesfakes {

struct FakeTaskFacts {
    std::string name;
    int cache = 0;      // 2 or 3: cached files
    int present = 0;    // cached files still there
    int missing = 0;    // cached files gone
    std::string path;   // the decoded file, empty for none
    CFileSet* collection = nullptr;
    CArticleHeader* firstVolume = nullptr;
    CArticleHeader* par2Index = nullptr;
    bool assembleFails = false;
    bool saveFails = false;  // the files cannot be moved out of the cache
};

class FakeFileTasks final : public FileTaskModel {
public:
    bool caches = true;
    std::vector<std::string> done;
    std::vector<std::vector<std::string>> downloads;
    int cacheCommits = 0;

    FakeTaskFacts& facts(const void* object) { return fFacts[object]; }
    std::string nameOf(const void* object) { return fFacts[object].name; }

    bool decodedFile(CArticleHeader* header, std::string& path) override
    {
        path = facts(header).path;
        return !path.empty();
    }
    bool collectionFile(CFileSet* collection, std::string& path) override
    {
        path = facts(collection).path;
        return !path.empty();
    }
    CFileSet* collectionOf(CArticleHeader* header) override { return facts(header).collection; }
    CArticleHeader* par2IndexOf(CFileSet* collection) override { return facts(collection).par2Index; }
    CArticleHeader* firstVolumeOf(CFileSet* collection) override { return facts(collection).firstVolume; }
    void postProcess(CFileSet* collection) override { record("process", collection); }
    void par2Check(CArticleHeader* header) override { record("par2", header); }
    void extractArchive(CArticleHeader* header, const std::string& password) override
    {
        done.push_back("unrar " + nameOf(header) + (password.empty() ? "" : " with " + password));
    }
    void unzipCollection(CFileSet* collection) override { record("unzip", collection); }
    void unzipFile(CArticleHeader* header) override { record("unzip", header); }
    void joinCollection(CFileSet* collection, bool checkComplete) override
    {
        record(checkComplete ? "join" : "join unchecked", collection);
    }
    bool assembleParts(CArticleHeader* header) override
    {
        if (facts(header).assembleFails)
            throw std::runtime_error("assembly failed");
        record("assemble", header);
        return true;
    }

    bool cachesFiles(CMessageSet*) override { return caches; }
    int fileCacheStatus(CArticleHeader* header) override { return facts(header).cache; }
    int collectionCacheStatus(CFileSet* collection) override { return facts(collection).cache; }
    void verifyCachedFile(CArticleHeader* header, int& present, int& missing) override { verify(header, present, missing); }
    void verifyCachedCollection(CFileSet* collection, int& present, int& missing) override
    {
        verify(collection, present, missing);
    }
    bool saveCachedFile(CArticleHeader* header) override { return save(header); }
    bool saveCachedCollection(CFileSet* collection) override { return save(collection); }
    std::vector<CArticleHeader*> prepareMissingCachedFile(CArticleHeader* header) override
    {
        record("prepare", header);
        return {header};
    }
    std::vector<CArticleHeader*> prepareMissingCachedCollection(CFileSet* collection) override
    {
        record("prepare", collection);
        return {reinterpret_cast<CArticleHeader*>(collection)};
    }
    void afterCacheChange(CMessageSet*) override { ++cacheCommits; }
    void downloadHeaders(CMessageSet*, const std::vector<CArticleHeader*>& headers) override
    {
        std::vector<std::string> names;
        for (CArticleHeader* header : headers)
            names.push_back(nameOf(header));
        downloads.push_back(names);
    }

private:
    void record(const std::string& task, const void* object) { done.push_back(task + " " + nameOf(object)); }
    void verify(const void* object, int& present, int& missing)
    {
        present = facts(object).present;
        missing = facts(object).missing;
    }
    // Saved (1) when nothing was missing; else it stays cached, as the
    // engine keeps an article whose files are to be fetched again.  A
    // failing save leaves it cached too.
    bool save(const void* object)
    {
        record("save", object);
        if (facts(object).saveFails)
            return false;
        if (facts(object).missing == 0)
            facts(object).cache = 1;
        return true;
    }

    std::map<const void*, FakeTaskFacts> fFacts;
};

}  // namespace varn::ui::filesfakes
