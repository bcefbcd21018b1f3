/*
 * Moves the selected files and series under one root of the file tree, keeping tree, collections
 * and headers in step. GroupIntoOneSeries first checks whether there is anything to do, then
 * settles the target from the first item and walks the rest in order. ArtlistSeriesOf finds the
 * root an item belongs to at that moment, and ArtlistDropEmptySeries clears a root once its last
 * child has left. Nothing is rolled back, so an interrupted walk leaves a partial grouping.
 */
#include "ui/lists/ArticleGrouping.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/CFileTree.h"
#include "headers/CFileTreeEntry.h"
#include "store/ErrorLog.h"

namespace varn::ui {

namespace {

// A set series wins over the header. Null means a file without a tree entry, or an item with
// neither pointer.
CFileTreeEntry* ArtlistSeriesOf(const SeriesGroupItem& item)
{
    if (item.series)
        return item.series->GetRoot();
    CFileTreeEntry* entry = item.header ? item.header->GetFileTreeEntry() : nullptr;
    return entry ? entry->GetRoot() : nullptr;
}

// Removes a series left without files, and its collection.
void ArtlistDropEmptySeries(CFileTree& tree, CFileSetList* collections, CFileTreeEntry* root)
{
    if (root->GetChildCount() != 0)
        return;
    // The root and its collection point at each other, so both links are cut before the collection
    // leaves its list and the root leaves the tree.
    if (CFileSet* collection = root->GetFileSet()) {
        collection->RemoveAllHeaders(false);
        root->SetFileSet(nullptr);
        collection->SetFileTreeEntry(nullptr);
        if (collections)
            collections->RemoveFileSet(collection);
    }
    tree.RemoveRoot(root);
}

}  // namespace

CFileTreeEntry* GroupIntoOneSeries(CArticleHeaderList& full, const std::vector<SeriesGroupItem>& items)
{
    auto* tree = dynamic_cast<CFileTree*>(full.GetFileTree());
    if (!tree || items.empty())
        return nullptr;
    auto* collections = dynamic_cast<CFileSetList*>(full.GetCollectionList());
    CFileTreeEntry* common = ArtlistSeriesOf(items.front());
    // A first item without a series makes this false at once, so grouping goes on. A single item
    // that has a series always compares equal to itself and ends here with nothing changed.
    bool oneSeries = common != nullptr;
    for (const SeriesGroupItem& item : items)
        oneSeries = oneSeries && ArtlistSeriesOf(item) == common;
    if (oneSeries)
        return nullptr;

    // Both live outside the try block so that the result still reports what moved before an
    // exception.
    CFileTreeEntry* target = nullptr;
    bool changed = false;
    try {
        const SeriesGroupItem& first = items.front();
        if (first.series) {
            target = first.series->GetRoot();
        } else if (CArticleHeader* header = first.header) {
            // The file leaves its series (an emptied series goes with its
            // collection) and founds a new one.
            tree->DeletingArticle(header);
            header->ReleaseWrapper();
            header->SetFileTreeEntryID(tree->GetNewID());
            CFileTreeEntry* entry = tree->AddHeader(header);
            target = entry ? entry->GetRoot() : nullptr;
            changed = true;
        }
        if (!target)
            return nullptr;
        // May be null; files moved below are then given no collection either.
        CFileSet* collection = target->GetFileSet();
        for (std::size_t i = 1; i < items.size(); ++i) {
            const SeriesGroupItem& item = items[i];
            CFileTreeEntry* root = ArtlistSeriesOf(item);
            // Items already under the target need no move, and a series must not be merged into
            // itself.
            if (!root || root == target)
                continue;
            if (item.series) {
                // A refused merge ends the whole walk, not just this item; earlier moves still
                // count as a change.
                if (!root->ConsolidateWithEntry(target))
                    break;
                ArtlistDropEmptySeries(*tree, collections, root);
                changed = true;
                continue;
            }
            CArticleHeader* header = item.header;
            // The entry exists, since root was found through it. The old root was read before this
            // call because the file now answers the target as its root, and the emptiness check
            // below needs the series it left.
            header->GetFileTreeEntry()->SetParent(target, true);
            if (collection)
                collection->AddHeader(header);
            // The header carries its own series ID and collection, so both must follow the tree
            // move.
            header->SetFileTreeEntryID(target->GetSeriesID());
            header->SetFileSet(collection);
            header->ReleaseWrapper();
            changed = true;
            ArtlistDropEmptySeries(*tree, collections, root);
        }
    } catch (...) {
        LogCurrentException("Grouping articles into a collection failed");
    }
    return changed ? target : nullptr;
}

}  // namespace varn::ui
