// What a header asks of its collection (a CFileSet of the collections code)
// and of its entries in the thread tree and the file tree, beyond what the
// tree seams give the header list.  The trees and collections answer
// (TreeCollectionCalls, HeaderTrees.h) unless a test installs a double.
#pragma once

#include "headers/HeaderTypes.h"

#include <cstdint>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CFileSet;
class CFileTreeEntry;
class CThreadTreeEntry;
struct FileAttributes;

class HeaderCollectionCalls {
public:
    virtual ~HeaderCollectionCalls();

    // ---- the collection of a header ------------------------------------------

    // One more part of the collection was retrieved.
    virtual void PartRetrieved(CFileSet* collection) = 0;
    // A file of the collection has been downloaded and decoded.
    virtual void FileDownloaded(CFileSet* collection, CArticleHeader* header) = 0;
    // A rule removed the header.
    virtual void CleanUpRuleKill(CFileSet* collection, CArticleHeader* header) = 0;
    // Whether a repair of the collection made good the data its files lack
    // (no collection, or none that repaired: false).
    virtual bool RepairedMissingData(CFileSet* collection);

    // The file attributes of a file name and the size expected for it: the
    // kind code, the volume and split-part numbers, the PAR2 block count and
    // the split, first-volume and old-style RAR flags.  The base class fills
    // the kind and the split-part number only.
    virtual void GetFileAttributesByFileName(const char* name, std::int64_t expectedSize,
                                             FileAttributes& attributes) = 0;

    // ---- thread-tree entries ---------------------------------------------------

    // The root of the entry's thread; none when the entry is a root itself or
    // has no root.
    virtual CThreadTreeEntry* ThreadRoot(CThreadTreeEntry* entry) = 0;
    virtual bool ThreadEntryCollapsed(CThreadTreeEntry* entry) = 0;
    virtual void SetThreadEntryCollapsed(CThreadTreeEntry* entry, bool collapsed) = 0;
    // Whether the entry has children among the headers the list shows.
    virtual bool ThreadEntryHasShownChildren(CThreadTreeEntry* entry, CArticleHeaderList* list) = 0;

    // ---- file-tree entries -------------------------------------------------------

    // The root (series) of the entry; none when it is a root itself.
    virtual CFileTreeEntry* FileRoot(CFileTreeEntry* entry) = 0;
    virtual bool FileEntryCollapsed(CFileTreeEntry* entry) = 0;
    virtual void SetFileEntryCollapsed(CFileTreeEntry* entry, bool collapsed) = 0;
    virtual bool FileEntryHasShownChildren(CFileTreeEntry* entry, CArticleHeaderList* list) = 0;
    // What a series or collection row shows, counting only the headers the
    // list shows (all of them without a list): whether any is marked for
    // download, whether any has an unread body, the aggregated content and
    // cache status, whether any can be downloaded or is downloading now, and
    // its first header.
    virtual bool FileEntryHasMarkedHeaders(CFileTreeEntry* entry, CArticleHeaderList* list) = 0;
    virtual bool FileEntryHasUnreadBody(CFileTreeEntry* entry, CArticleHeaderList* list) = 0;
    virtual HeaderContentState FileEntryContent(CFileTreeEntry* entry, CArticleHeaderList* list) = 0;
    virtual std::int8_t FileEntryCacheStatus(CFileTreeEntry* entry, CArticleHeaderList* list) = 0;
    virtual bool FileEntryHasDownloadableHeader(CFileTreeEntry* entry) = 0;
    virtual bool FileEntryIsDownloading(CFileTreeEntry* entry) = 0;
    virtual CArticleHeader* FileEntryFirstHeader(CFileTreeEntry* entry) = 0;
};

// The calls the header context gives (headers/HeaderServices.h), else the
// trees' and collections' own.
HeaderCollectionCalls& GetHeaderCollectionCalls();

}  // namespace varn
