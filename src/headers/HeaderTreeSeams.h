// The trees a primary header list keeps for lists of type 2 or lower: the
// thread tree (headers linked by their References), the file tree (headers
// grouped into series) and the list of collections.  The header list calls
// them through these classes and makes them with the installed factory: the
// program's (HeaderTrees: CThreadTree, CFileTree, CFileSetList), installed at
// start-up by InstallHeaderTrees, or a test's double.  The base classes link
// nothing and give no entry; a list made while no factory is installed gets
// them, and the debug log says so the first time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CThreadTreeEntry;
class CFileTreeEntry;
class CFileSet;

class HeaderThreadTree {
public:
    virtual ~HeaderThreadTree();

    // Makes the tree's hash table (when the list reads its file).
    virtual void CreateTables();
    // Links the header into the tree with its References text (possibly
    // empty) and answers its entry; none when the tree keeps no entry.
    virtual CThreadTreeEntry* AddReferences(CArticleHeader* header, const char* references);
    // Remembers the References of a deleted header read from the file.
    virtual void AddDeletedReferences(CArticleHeader* header, const char* references);
    // The header leaves the list.
    virtual void HeaderGoing(CArticleHeader* header);
    // Whether the entry belongs to a thread with a root.
    virtual bool EntryHasRoot(const CThreadTreeEntry* entry);
    // The References chain of the header's entry, oldest first; false when
    // the header has no entry.
    virtual bool GetReferences(const CArticleHeader* header, std::string& out);
    // Removes every thread without a header.
    virtual void RemoveEmptyThreads();
    virtual void ClearEmptyThreads();
    // Collapses or expands every thread.
    virtual void SetCollapseState(bool collapsed);
    // After the file was rewritten (or a rewrite failed): forget which
    // References are already on disk.
    virtual void ResetReferenceFlags();
    // Frees every node, entry and the table.
    virtual void Clear();
    // Orders the list by thread with the column inside each thread; a
    // secondary list is a child list of the tree's own list.  The base
    // class leaves the order.
    virtual void SortList(CArticleHeaderList& list, std::int16_t field, bool ascending, bool secondary);
    // Whether the thread of the root holds an unread header.
    virtual bool RootHasUnread(const CThreadTreeEntry* root);
};

class HeaderFileTree {
public:
    virtual ~HeaderFileTree();

    virtual void CreateTables();
    // Files the header into a series and answers its entry; none when the
    // tree keeps no entry.
    virtual CFileTreeEntry* AddHeader(CArticleHeader* header);
    // The collection at the root of the entry's series, or none.
    virtual CFileSet* RootCollection(CFileTreeEntry* entry);
    virtual bool EntryHasRoot(const CFileTreeEntry* entry);
    // The series name of a collection: the one derived from its file names
    // when there is one (unless the collection names itself); false when it
    // has none.
    virtual bool CollectionSeriesName(CFileSet* collection, std::string& name);
    virtual void HeaderGoing(CArticleHeader* header);
    // Merges the series after a batch of new headers or a read.
    virtual void Consolidate();
    virtual void SetCollapseState(bool collapsed);
    virtual void Clear();
    // Orders the list by series (see HeaderThreadTree::SortList).
    virtual void SortList(CArticleHeaderList& list, std::int16_t field, bool ascending, bool secondary);
    // Whether the series of the root holds an unread header.
    virtual bool RootHasUnread(const CFileTreeEntry* root);
};

class HeaderCollectionList {
public:
    virtual ~HeaderCollectionList();

    virtual void WindowClosed();
    virtual void NoLongerDisplayed();
    virtual void DisposeControls();
    virtual void ResetProgress();
    virtual void UpdateProgress();
    // Cleans up every collection and empties the list.
    virtual void RemoveAll();
    // Sorts the collections by a column.
    virtual void SortBy(std::int16_t field, bool descending);
    // Renumbers the collections in the order of their first headers in the
    // list.
    virtual void ResetFileSetSortIDsByHeaders(CArticleHeaderList& list);
    // Resets every collection for a new download.
    virtual void ResetForDownload();
    // Numbers the collections 1, 2, ... in list order, and the headers of
    // all collections consecutively in collection order.
    virtual void ResetSortIDs();
    virtual void ResetHeaderSortIDs();
};

// Makes the trees of a primary header list.
class HeaderTreeFactory {
public:
    virtual ~HeaderTreeFactory();
    virtual std::unique_ptr<HeaderThreadTree> MakeThreadTree(CArticleHeaderList& list);
    virtual std::unique_ptr<HeaderFileTree> MakeFileTree(CArticleHeaderList& list);
    virtual std::unique_ptr<HeaderCollectionList> MakeCollectionList(CArticleHeaderList& list);
};

// The installed factory (one that makes the base classes, noted once in the
// debug log, when none is).
HeaderTreeFactory& GetHeaderTreeFactory();
// Installs a factory (null restores the default) and returns the previous
// one.  Lists made afterwards use it.
HeaderTreeFactory* SetHeaderTreeFactory(HeaderTreeFactory* factory);

}  // namespace varn
