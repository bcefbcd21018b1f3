// The trees of a primary header list: a thread tree of 2,048 buckets, a
// file tree of 1,024 and the list of collections, and what a header asks of
// its entries and its collection.  Header lists thread their headers and
// group their file posts with these unless a test installs doubles
// (HeaderTreeSeams.h, HeaderCollectionSeams.h).
#pragma once

#include "headers/HeaderCollectionSeams.h"
#include "headers/HeaderTreeSeams.h"

#include <string_view>

namespace varn {

class HeaderTrees : public HeaderTreeFactory {
public:
    std::unique_ptr<HeaderThreadTree> MakeThreadTree(CArticleHeaderList& list) override;
    std::unique_ptr<HeaderFileTree> MakeFileTree(CArticleHeaderList& list) override;
    std::unique_ptr<HeaderCollectionList> MakeCollectionList(CArticleHeaderList& list) override;
};

// A header's questions to its thread entry, file entry and collection,
// answered by the trees and the collections.  The row values of a file-tree
// entry count the files the list shows (all of them without a list, or for
// the primary list).
class TreeCollectionCalls : public HeaderCollectionCalls {
public:
    void PartRetrieved(CFileSet* collection) override;
    void FileDownloaded(CFileSet* collection, CArticleHeader* header) override;
    void CleanUpRuleKill(CFileSet* collection, CArticleHeader* header) override;
    bool RepairedMissingData(CFileSet* collection) override;
    void GetFileAttributesByFileName(const char* name, std::int64_t expectedSize,
                                     FileAttributes& attributes) override;

    CThreadTreeEntry* ThreadRoot(CThreadTreeEntry* entry) override;
    bool ThreadEntryCollapsed(CThreadTreeEntry* entry) override;
    void SetThreadEntryCollapsed(CThreadTreeEntry* entry, bool collapsed) override;
    bool ThreadEntryHasShownChildren(CThreadTreeEntry* entry, CArticleHeaderList* list) override;

    CFileTreeEntry* FileRoot(CFileTreeEntry* entry) override;
    bool FileEntryCollapsed(CFileTreeEntry* entry) override;
    void SetFileEntryCollapsed(CFileTreeEntry* entry, bool collapsed) override;
    bool FileEntryHasShownChildren(CFileTreeEntry* entry, CArticleHeaderList* list) override;
    bool FileEntryHasMarkedHeaders(CFileTreeEntry* entry, CArticleHeaderList* list) override;
    bool FileEntryHasUnreadBody(CFileTreeEntry* entry, CArticleHeaderList* list) override;
    HeaderContentState FileEntryContent(CFileTreeEntry* entry, CArticleHeaderList* list) override;
    std::int8_t FileEntryCacheStatus(CFileTreeEntry* entry, CArticleHeaderList* list) override;
    bool FileEntryHasDownloadableHeader(CFileTreeEntry* entry) override;
    bool FileEntryIsDownloading(CFileTreeEntry* entry) override;
    CArticleHeader* FileEntryFirstHeader(CFileTreeEntry* entry) override;
};

// Hands the calling thread's next questions for the attributes of the file
// name the answer worked out ahead (the attributes are a function of the
// name alone), until withdrawn; a question for another name is answered
// as always.
void OfferFileAttributes(std::string_view name, const FileAttributes& attributes);
void WithdrawFileAttributes();

}  // namespace varn
