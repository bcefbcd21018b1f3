// Test doubles for the tree seams: trees that link nothing and give no
// entry (a header list that uses them stays flat), and collection calls
// that answer nothing.  Doubles that script a few answers derive from these
// and override only those.
#pragma once

#include "headers/CArticleHeader.h"
#include "headers/HeaderCollectionSeams.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTreeSeams.h"
#include "subjects/MimeTypes.h"

#include <memory>
#include <string>

namespace varn::test {

// Holds no state: calls that would change a tree do nothing, and queries answer null or false
// whatever entry or header they are given. An entry pointer is never dereferenced, so a test may
// pass null or a made-up one.
class FlatThreadTree : public HeaderThreadTree {
public:
    void CreateTables() override {}
    CThreadTreeEntry* AddReferences(CArticleHeader*, const char*) override { return nullptr; }
    void AddDeletedReferences(CArticleHeader*, const char*) override {}
    void HeaderGoing(CArticleHeader*) override {}
    bool EntryHasRoot(const CThreadTreeEntry*) override { return false; }
    // The string stays as the caller passed it, so only the return value tells that there are no
    // references.
    bool GetReferences(const CArticleHeader*, std::string&) override { return false; }
    void RemoveEmptyThreads() override {}
    void ClearEmptyThreads() override {}
    void SetCollapseState(bool) override {}
    void ResetReferenceFlags() override {}
    void Clear() override {}
    // Leaves the list in the order it had, whatever column or direction is asked for.
    void SortList(CArticleHeaderList&, std::int16_t, bool, bool) override {}
    bool RootHasUnread(const CThreadTreeEntry*) override { return false; }
    // There is no mutex behind this tree: the answer is null and must not be dereferenced.
    TRecursiveMutex* TreeLock() const override { return nullptr; }
};

// Gives each header a null entry and knows no file sets, so headers stay ungrouped however many
// are added and Consolidate has nothing to merge.
class FlatFileTree : public HeaderFileTree {
public:
    void CreateTables() override {}
    CFileTreeEntry* AddHeader(CArticleHeader*) override { return nullptr; }
    CFileSet* RootCollection(CFileTreeEntry*) override { return nullptr; }
    bool EntryHasRoot(const CFileTreeEntry*) override { return false; }
    // As with GetReferences above, false comes with the string untouched.
    bool CollectionSeriesName(CFileSet*, std::string&) override { return false; }
    void HeaderGoing(CArticleHeader*) override {}
    void Consolidate() override {}
    void SetCollapseState(bool) override {}
    void Clear() override {}
    void SortList(CArticleHeaderList&, std::int16_t, bool, bool) override {}
    bool RootHasUnread(const CFileTreeEntry*) override { return false; }
};

// Stays empty for its whole life, which is why removing, sorting and resetting need no code.
class FlatCollectionList : public HeaderCollectionList {
public:
    void WindowClosed() override {}
    void NoLongerDisplayed() override {}
    void DisposeControls() override {}
    void ResetProgress() override {}
    void UpdateProgress() override {}
    void RemoveAll() override {}
    void SortBy(std::int16_t, bool) override {}
    void ResetFileSetSortIDsByHeaders(CArticleHeaderList&) override {}
    void ResetForDownload() override {}
    void ResetSortIDs() override {}
    void ResetHeaderSortIDs() override {}
    // Every ID is unknown here, zero and negative ones included.
    CFileSet* GetFileSetByID(std::int32_t) const override { return nullptr; }
};

// Makes flat trees.
class FlatTreeFactory : public HeaderTreeFactory {
public:
    // Each call makes a new tree that the caller owns. The list is not used, so the tree holds no
    // reference to it.
    std::unique_ptr<HeaderThreadTree> MakeThreadTree(CArticleHeaderList&) override
    {
        return std::make_unique<FlatThreadTree>();
    }
    std::unique_ptr<HeaderFileTree> MakeFileTree(CArticleHeaderList&) override
    {
        return std::make_unique<FlatFileTree>();
    }
    std::unique_ptr<HeaderCollectionList> MakeCollectionList(CArticleHeaderList&) override
    {
        return std::make_unique<FlatCollectionList>();
    }
};

// Flat trees installed for the lifetime of the object.
class InstalledFlatTrees {
public:
    InstalledFlatTrees() = default;
    // A copied scope could still point at the factory inside the first object and outlive it.
    // Deleting the copies also keeps the compiler from supplying moves, so the factory's address
    // stays fixed.
    InstalledFlatTrees(const InstalledFlatTrees&) = delete;
    InstalledFlatTrees& operator=(const InstalledFlatTrees&) = delete;

private:
    // Must stay declared before fScope: members are built in this order and destroyed in reverse,
    // so the factory exists before its address is handed over and is still there while the scope
    // is being destroyed.
    FlatTreeFactory fFactory;
    // Only the trees member is named; the others take their default values.
    ScopedHeaderContext fScope{{.trees = &fFactory}};
};

// Collection calls that do nothing: no entry is collapsed or has children,
// file attributes come from the file name's kind alone.
class QuietCollectionCalls : public HeaderCollectionCalls {
public:
    void PartRetrieved(CFileSet*) override {}
    void FileDownloaded(CFileSet*, CArticleHeader*) override {}
    void CleanUpRuleKill(CFileSet*, CArticleHeader*) override {}
    // The size argument is ignored, so equal names give equal attributes whatever the size.
    void GetFileAttributesByFileName(const char* name, std::int64_t, FileAttributes& attributes) override
    {
        // Cleared before the null check, so that a null name yields default attributes and nothing
        // remains from an earlier use of the same object.
        attributes = FileAttributes{};
        if (!name)
            return;
        // Both start at zero, so they hold a defined value even if the lookup below does not write
        // to them.
        std::uint8_t split = 0;
        std::uint16_t number = 0;
        attributes.fileKind = GetMimeTypeFromFileName(name, &split, &number);
        attributes.splitPart = split;
        // The number is unsigned and the cast makes it signed: up to 32767 it is kept, while 40000
        // would become -25536.
        attributes.splitPartNumber = std::int16_t(number);
    }
    CThreadTreeEntry* ThreadRoot(CThreadTreeEntry*) override { return nullptr; }
    bool ThreadEntryCollapsed(CThreadTreeEntry*) override { return false; }
    void SetThreadEntryCollapsed(CThreadTreeEntry*, bool) override {}
    bool ThreadEntryHasShownChildren(CThreadTreeEntry*, CArticleHeaderList*) override { return false; }
    CFileTreeEntry* FileRoot(CFileTreeEntry*) override { return nullptr; }
    bool FileEntryCollapsed(CFileTreeEntry*) override { return false; }
    void SetFileEntryCollapsed(CFileTreeEntry*, bool) override {}
    bool FileEntryHasShownChildren(CFileTreeEntry*, CArticleHeaderList*) override { return false; }
    bool FileEntryHasMarkedHeaders(CFileTreeEntry*, CArticleHeaderList*) override { return false; }
    bool FileEntryHasUnreadBody(CFileTreeEntry*, CArticleHeaderList*) override { return false; }
    // A fixed answer that looks at neither the entry nor the list, so it is the same for a null
    // entry. A test that needs another state has to override it.
    HeaderContentState FileEntryContent(CFileTreeEntry*, CArticleHeaderList*) override { return kContentComplete; }
    std::int8_t FileEntryCacheStatus(CFileTreeEntry*, CArticleHeaderList*) override { return 0; }
    bool FileEntryHasDownloadableHeader(CFileTreeEntry*) override { return false; }
    bool FileEntryIsDownloading(CFileTreeEntry*) override { return false; }
    CArticleHeader* FileEntryFirstHeader(CFileTreeEntry*) override { return nullptr; }
};

}  // namespace varn::test
