/*
 * Supplies the default way to place a header in the file tree and picks the factory that makes a
 * list's trees: the context's own if given, else a shared static one.
 */
#include "headers/HeaderTreeSeams.h"

#include "headers/CArticleHeader.h"
#include "headers/HeaderContextSlots.h"
#include "headers/HeaderTrees.h"

#include <atomic>

namespace varn {

HeaderThreadTree::~HeaderThreadTree() = default;
HeaderFileTree::~HeaderFileTree() = default;

void HeaderFileTree::PlaceHeader(CArticleHeader* header)
{
    if (!header)
        return;
    CFileTreeEntry* entry = AddHeader(header);
    // Without an entry both links are set to null.
    header->SetFileTreeEntry(entry);
    header->SetFileSet(entry ? RootCollection(entry) : nullptr);
}

HeaderCollectionList::~HeaderCollectionList() = default;
HeaderTreeFactory::~HeaderTreeFactory() = default;

HeaderTreeFactory& GetHeaderTreeFactory()
{
    static HeaderTrees trees;
    HeaderTreeFactory* factory = gHeaderContextSlots.trees.load(std::memory_order_acquire);
    return factory ? *factory : trees;
}

}  // namespace varn
