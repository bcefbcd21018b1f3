#include "headers/HeaderTreeSeams.h"

#include "store/QuietDefaults.h"

#include <atomic>

namespace varn {

namespace {

HeaderTreeFactory gDefaultFactory;
std::atomic<HeaderTreeFactory*> gFactory{nullptr};

}  // namespace

HeaderThreadTree::~HeaderThreadTree() = default;
void HeaderThreadTree::CreateTables() {}
CThreadTreeEntry* HeaderThreadTree::AddReferences(CArticleHeader*, const char*)
{
    return nullptr;
}
void HeaderThreadTree::AddDeletedReferences(CArticleHeader*, const char*) {}
void HeaderThreadTree::HeaderGoing(CArticleHeader*) {}
bool HeaderThreadTree::EntryHasRoot(const CThreadTreeEntry*)
{
    return false;
}
bool HeaderThreadTree::GetReferences(const CArticleHeader*, std::string&)
{
    return false;
}
void HeaderThreadTree::RemoveEmptyThreads() {}
void HeaderThreadTree::ClearEmptyThreads() {}
void HeaderThreadTree::SetCollapseState(bool) {}
void HeaderThreadTree::ResetReferenceFlags() {}
void HeaderThreadTree::Clear() {}

HeaderFileTree::~HeaderFileTree() = default;
void HeaderFileTree::CreateTables() {}
CFileTreeEntry* HeaderFileTree::AddHeader(CArticleHeader*)
{
    return nullptr;
}
CFileSet* HeaderFileTree::RootCollection(CFileTreeEntry*)
{
    return nullptr;
}
bool HeaderFileTree::EntryHasRoot(const CFileTreeEntry*)
{
    return false;
}
bool HeaderFileTree::CollectionSeriesName(CFileSet*, std::string&)
{
    return false;
}
void HeaderFileTree::HeaderGoing(CArticleHeader*) {}
void HeaderFileTree::Consolidate() {}
void HeaderFileTree::SetCollapseState(bool) {}
void HeaderFileTree::Clear() {}

HeaderCollectionList::~HeaderCollectionList() = default;
void HeaderCollectionList::WindowClosed() {}
void HeaderCollectionList::NoLongerDisplayed() {}
void HeaderCollectionList::DisposeControls() {}
void HeaderCollectionList::ResetProgress() {}
void HeaderCollectionList::UpdateProgress() {}
void HeaderCollectionList::RemoveAll() {}
void HeaderCollectionList::SortBy(std::int16_t, bool) {}
void HeaderCollectionList::ResetFileSetSortIDsByHeaders(CArticleHeaderList&) {}
void HeaderCollectionList::ResetForDownload() {}
void HeaderCollectionList::ResetSortIDs() {}
void HeaderCollectionList::ResetHeaderSortIDs() {}
void HeaderThreadTree::SortList(CArticleHeaderList&, std::int16_t, bool, bool) {}
bool HeaderThreadTree::RootHasUnread(const CThreadTreeEntry*)
{
    return false;
}
void HeaderFileTree::SortList(CArticleHeaderList&, std::int16_t, bool, bool) {}
bool HeaderFileTree::RootHasUnread(const CFileTreeEntry*)
{
    return false;
}

HeaderTreeFactory::~HeaderTreeFactory() = default;

std::unique_ptr<HeaderThreadTree> HeaderTreeFactory::MakeThreadTree(CArticleHeaderList&)
{
    return std::make_unique<HeaderThreadTree>();
}

std::unique_ptr<HeaderFileTree> HeaderTreeFactory::MakeFileTree(CArticleHeaderList&)
{
    return std::make_unique<HeaderFileTree>();
}

std::unique_ptr<HeaderCollectionList> HeaderTreeFactory::MakeCollectionList(CArticleHeaderList&)
{
    return std::make_unique<HeaderCollectionList>();
}

HeaderTreeFactory& GetHeaderTreeFactory()
{
    HeaderTreeFactory* factory = gFactory.load(std::memory_order_acquire);
    if (factory)
        return *factory;
    // The program installs its trees at start-up (InstallHeaderTrees); a
    // list made before that keeps its headers flat, and says so once.
    VARN_QUIET_DEFAULT("GetHeaderTreeFactory (no trees installed: header lists stay flat)");
    return gDefaultFactory;
}

HeaderTreeFactory* SetHeaderTreeFactory(HeaderTreeFactory* factory)
{
    return gFactory.exchange(factory, std::memory_order_acq_rel);
}

}  // namespace varn
