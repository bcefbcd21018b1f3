// The trees a primary header list keeps for lists of type 2 or lower: the
// thread tree (headers linked by their References), the file tree (headers
// grouped into series) and the list of collections.  The header list calls
// them through these interfaces and makes them with the factory: the real
// trees (HeaderTrees: CThreadTree, CFileTree, CFileSetList) unless a test
// installs a double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CThreadTreeEntry;
class CFileTreeEntry;
class TRecursiveMutex;
class CFileSet;

class HeaderThreadTree {
public:
    virtual ~HeaderThreadTree();

    // Makes the tree's hash table (when the list reads its file).
    virtual void CreateTables() = 0;
    // Links the header into the tree with its References text (possibly
    // empty) and answers its entry; none when the tree keeps no entry.
    virtual CThreadTreeEntry* AddReferences(CArticleHeader* header, const char* references) = 0;
    // AddReferences for a header just read from its file: the tree may
    // change its References text (NUL-terminated) in place when it answers
    // an entry, and leaves it as it was when it answers none; idHash is the
    // hash of the header's Message-ID as ProbeHashOfText gives it (0: not
    // known).  As AddReferences by default.
    virtual CThreadTreeEntry* AddLoadedReferences(CArticleHeader* header, char* references, std::uint32_t /*idHash*/)
    {
        return AddReferences(header, references);
    }
    // Remembers the References of a deleted header read from the file.
    virtual void AddDeletedReferences(CArticleHeader* header, const char* references) = 0;
    // The header leaves the list.
    virtual void HeaderGoing(CArticleHeader* header) = 0;
    // Whether the entry belongs to a thread with a root.
    virtual bool EntryHasRoot(const CThreadTreeEntry* entry) = 0;
    // The References chain of the header's entry, oldest first; false when
    // the header has no entry.
    virtual bool GetReferences(const CArticleHeader* header, std::string& out) = 0;
    // Removes every thread without a header.
    virtual void RemoveEmptyThreads() = 0;
    virtual void ClearEmptyThreads() = 0;
    // Collapses or expands every thread.
    virtual void SetCollapseState(bool collapsed) = 0;
    // After the file was rewritten (or a rewrite failed): forget which
    // References are already on disk.
    virtual void ResetReferenceFlags() = 0;
    // Frees every node, entry and the table.
    virtual void Clear() = 0;
    // Orders the list by thread with the column inside each thread; a
    // secondary list is a child list of the tree's own list.  The base
    // class leaves the order.
    virtual void SortList(CArticleHeaderList& list, std::int16_t field, bool ascending, bool secondary) = 0;
    // Whether the thread of the root holds an unread header.
    virtual bool RootHasUnread(const CThreadTreeEntry* root) = 0;
    // The tree's lock, for list walks that ask the tree about every header:
    // they take it before the list's array mutex (docs/locking.md).  None
    // for a tree without a lock.
    virtual TRecursiveMutex* TreeLock() const = 0;
    // The same text without recording anything: for readers (the rules)
    // that may run while a compaction writes the References.  False by
    // default.
    virtual bool PeekReferences(const CArticleHeader* /*header*/, std::string& /*out*/) { return false; }
    // Makes room for count more headers before a large batch.  Nothing by
    // default.
    virtual void Reserve(std::size_t /*count*/) {}
    // Makes room for the count headers a header file announces before it
    // is read into the empty tree.  As Reserve by default.
    virtual void ReserveForLoad(std::size_t count) { Reserve(count); }
    // Fetches where a Message-ID of the hash (as ProbeHashOfText gives it)
    // is looked up into the cache, ahead of AddReferences; it may be
    // called without the tree's lock.  Nothing by default.
    virtual void PrefetchMessageID(std::uint32_t /*hash*/) const {}
};

class HeaderFileTree {
public:
    virtual ~HeaderFileTree();

    virtual void CreateTables() = 0;
    // Files the header into a series and answers its entry; none when the
    // tree keeps no entry.
    virtual CFileTreeEntry* AddHeader(CArticleHeader* header) = 0;
    // The collection at the root of the entry's series, or none.
    virtual CFileSet* RootCollection(CFileTreeEntry* entry) = 0;
    // AddHeader, then the header linked to the entry and to the entry's
    // root collection (to neither without an entry).  A tree may do both
    // under one hold of its lock.
    virtual void PlaceHeader(CArticleHeader* header);
    virtual bool EntryHasRoot(const CFileTreeEntry* entry) = 0;
    // The series name of a collection: the one derived from its file names
    // when there is one (unless the collection names itself); false when it
    // has none.
    virtual bool CollectionSeriesName(CFileSet* collection, std::string& name) = 0;
    virtual void HeaderGoing(CArticleHeader* header) = 0;
    // Merges the series after a batch of new headers or a read.
    virtual void Consolidate() = 0;
    virtual void SetCollapseState(bool collapsed) = 0;
    virtual void Clear() = 0;
    // Orders the list by series (see HeaderThreadTree::SortList).
    virtual void SortList(CArticleHeaderList& list, std::int16_t field, bool ascending, bool secondary) = 0;
    // Whether the series of the root holds an unread header.
    virtual bool RootHasUnread(const CFileTreeEntry* root) = 0;
};

class HeaderCollectionList {
public:
    virtual ~HeaderCollectionList();

    virtual void WindowClosed() = 0;
    virtual void NoLongerDisplayed() = 0;
    virtual void DisposeControls() = 0;
    virtual void ResetProgress() = 0;
    virtual void UpdateProgress() = 0;
    // Cleans up every collection and empties the list.
    virtual void RemoveAll() = 0;
    // Sorts the collections by a column.
    virtual void SortBy(std::int16_t field, bool descending) = 0;
    // Renumbers the collections in the order of their first headers in the
    // list.
    virtual void ResetFileSetSortIDsByHeaders(CArticleHeaderList& list) = 0;
    // Resets every collection for a new download.
    virtual void ResetForDownload() = 0;
    // Numbers the collections 1, 2, ... in list order, and the headers of
    // all collections consecutively in collection order.
    virtual void ResetSortIDs() = 0;
    virtual void ResetHeaderSortIDs() = 0;
    // The first collection with the ID; none for ID 0 or when absent.
    virtual CFileSet* GetFileSetByID(std::int32_t id) const = 0;
};

// Makes the trees of a primary header list.
class HeaderTreeFactory {
public:
    virtual ~HeaderTreeFactory();
    virtual std::unique_ptr<HeaderThreadTree> MakeThreadTree(CArticleHeaderList& list) = 0;
    virtual std::unique_ptr<HeaderFileTree> MakeFileTree(CArticleHeaderList& list) = 0;
    virtual std::unique_ptr<HeaderCollectionList> MakeCollectionList(CArticleHeaderList& list) = 0;
};

// The factory the header context gives (headers/HeaderServices.h), else the
// real trees'.  Lists made afterwards use it.
HeaderTreeFactory& GetHeaderTreeFactory();

}  // namespace varn
