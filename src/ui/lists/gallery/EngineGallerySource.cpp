/*
 * Presents a set's images as one flat run of numbered items and passes the gallery's commands on
 * to the headers behind them. bind() takes the image list and index() walks it to record where
 * each header's items start. Readers call itemCount() first, which renews those positions when
 * needed, then turn an item number into a header and an image within it. The recorded header
 * pointers are cleared together with the list. Deleting marks the positions stale, and a finished
 * download recounts them when the header's image count has changed.
 */
#include "ui/lists/gallery/EngineGallerySource.h"

#include "bodies/CArticleObject.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderWrapper.h"
#include "network/NetworkManager.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/SetViews.h"
#include "ui/lists/files/EngineFilesPaneSource.h"

#include <algorithm>
#include <filesystem>

namespace varn::ui::gallery {

EngineGallerySource::EngineGallerySource(HeaderListDownload download) : fTasks(std::move(download)) {}

EngineGallerySource::~EngineGallerySource()
{
    // The child list goes before the guard lets the set close.
    fImages.reset();
}

bool EngineGallerySource::isLoading(CMessageSet* set) { return set != nullptr && set->IsLoading(); }

void EngineGallerySource::holdOpen(CMessageSet* set)
{
    fSet = set;
    fOpen.SetMessageSetWithBackgroundPurge(set);
}

bool EngineGallerySource::bind(CMessageSet* set, bool downloadedOnly)
{
    // The former list and its positions go first, so a null set or a set without an image list
    // leaves the source empty and returns false.
    drop();
    fSet = set;
    if (set == nullptr)
        return false;
    fImages = set->GetCurrentImageHeadersPtr(downloadedOnly);
    if (!fImages)
        return false;
    // Comes before index(), which records positions in the order the list has at that point.
    fImages->SetGroupState(0);
    index();
    return true;
}

void EngineGallerySource::drop()
{
    fImages.reset();
    fStarts.clear();
    fHeaders.clear();
    fFirstItem.clear();
    fTotal = 0;
}

// Headers without images get no slot. Image counts of 3, 0 and 2 give fStarts {0, 3}, two entries
// in fHeaders and a total of 5. fStarts and fHeaders must stay parallel, as one slot number is
// used for both.
void EngineGallerySource::index()
{
    fStarts.clear();
    fHeaders.clear();
    fFirstItem.clear();
    fTotal = 0;
    fStale = false;
    if (!fImages)
        return;
    const ArrayIndexT count = fImages->GetCount();
    fStarts.reserve(static_cast<std::size_t>(count));
    fHeaders.reserve(static_cast<std::size_t>(count));
    // The list counts from 1, unlike the item numbers and the vectors, which count from 0.
    for (ArrayIndexT i = 1; i <= count; ++i) {
        CArticleHeader* header = (*fImages)[i];
        const std::int32_t images = header->GetImageGalleryCount();
        if (images <= 0)
            continue;
        fStarts.push_back(fTotal);
        fHeaders.push_back(header);
        fFirstItem.emplace(header, fTotal);
        fTotal += images;
    }
}

int EngineGallerySource::itemCount()
{
    // Compares the list's count with the number of headers recorded, and also heeds fStale,
    // because losing one image of several changes no header count.
    if (fImages && (fStale || static_cast<std::size_t>(fImages->GetCount()) != fHeaders.size()))
        index();
    return fTotal;
}

GalleryItem EngineGallerySource::itemAt(int index, bool withTitle)
{
    GalleryItem item;
    // The call to itemCount() is more than a range check: it may rebuild fStarts and fHeaders, so
    // it must come before they are searched.
    if (index < 0 || index >= itemCount())
        return item;
    // Finds the first start beyond index; the slot before it holds the item. With starts {0, 3},
    // item 2 falls in slot 0 as image 2, and item 3 in slot 1 as image 0. The first start is 0, so
    // there is always a slot to step back to.
    const auto found = std::upper_bound(fStarts.begin(), fStarts.end(), index);
    const std::size_t slot = static_cast<std::size_t>(found - fStarts.begin()) - 1;
    CArticleHeader* header = fHeaders[slot];
    HeaderWrapper* wrapper = header->GetImageGalleryItem(index - fStarts[slot]);
    item.header = header;
    // The item then carries its header but no path, version or state.
    if (wrapper == nullptr)
        return item;
    const std::string path = wrapper->imageRepresentation();
    item.path = QString::fromStdString(path);
    item.version = wrapper->imageVersion();
    // An item with no path counts as a placeholder too, so callers needn't test for both.
    item.placeholder = path.empty() || std::filesystem::path(path).filename() == kPlaceholderImageName;
    if (withTitle)
        if (const auto title = wrapper->imageTitle())
            item.title = QString::fromStdString(*title);
    item.state.cached = wrapper->isCached();
    // Cached wins over saved, and downloading wins over downloadable below, so neither pair is
    // ever set together. Expired is independent of them.
    item.state.saved = !item.state.cached && wrapper->isSaved();
    item.state.downloading = wrapper->isDownloadingNow();
    item.state.downloadable = !item.state.downloading && wrapper->isDownloadable();
    item.state.expired = wrapper->isExpired();
    return item;
}

int EngineGallerySource::firstItemOfHeader(CArticleHeader* header)
{
    // Called for its effect of renewing the positions; the result isn't needed. A header without
    // items, or not in the list, then gives -1.
    itemCount();
    const auto found = fFirstItem.find(header);
    return found == fFirstItem.end() ? -1 : found->second;
}

CArticleHeader* EngineGallerySource::headerByID(std::int32_t id)
{
    // Zero and negative ids are answered with null without asking the list.
    return fImages && id > 0 ? fImages->GetArticleByID(id) : nullptr;
}

std::int32_t EngineGallerySource::idOfHeader(CArticleHeader* header) { return header->GetID(); }

std::vector<CArticleHeader*> EngineGallerySource::listHeaders()
{
    // Renews the positions first. The copy returned leaves out headers without images.
    itemCount();
    return fHeaders;
}

bool EngineGallerySource::headerSelected(CArticleHeader* header) { return header->IsSelected(); }

void EngineGallerySource::setHeaderSelected(CArticleHeader* header, bool selected) { header->SetSelected(selected); }

void EngineGallerySource::imageSelected(int index)
{
    // As in itemAt(), the range check also renews the positions before the search.
    if (index < 0 || index >= itemCount())
        return;
    const auto found = std::upper_bound(fStarts.begin(), fStarts.end(), index);
    const std::size_t slot = static_cast<std::size_t>(found - fStarts.begin()) - 1;
    if (HeaderWrapper* wrapper = fHeaders[slot]->GetImageGalleryItem(index - fStarts[slot]))
        wrapper->imageSelected();
}

void EngineGallerySource::recount(CMessageSet* set)
{
    set->RecalculateCounts();
    set->SyncObjectCount();
    set->UpdateToolbar();
}

void EngineGallerySource::commit(CMessageSet* set)
{
    // Commits through the set's full list rather than the image list held here, and does nothing
    // when the set has no full list.
    if (CArticleHeaderList* full = set->GetFullHeadersPtr())
        full->CommitChanges(false, false, false);
}

void EngineGallerySource::saveTableState(CMessageSet* set, const HeaderTableState& state)
{
    fStateSaver.save(set, state);
}

// ---- commands ----

int EngineGallerySource::headerState(CArticleHeader* header) { return static_cast<int>(header->GetState()); }

int EngineGallerySource::headerStatus(CArticleHeader* header) { return static_cast<int>(header->GetStatus()); }

void EngineGallerySource::setHeaderState(CArticleHeader* header, int state, bool queueChange)
{
    header->SetState(static_cast<HeaderReadState>(state));
    // A change to the queue also restarts the progress of the header's collection, if it has one.
    if (queueChange)
        if (CFileSet* collection = header->GetFileSet())
            collection->ResetProgress();
}

void EngineGallerySource::setHeaderLabel(CArticleHeader* header, int label)
{
    // Narrowed to eight bits, so a label must lie between -128 and 127.
    header->SetLabel(static_cast<std::int8_t>(label));
}

int EngineGallerySource::activeConnections()
{
    std::int32_t active = 0;
    std::int32_t paused = 0;
    // The call fills in both counts; the paused one is dropped.
    NetworkManager::sharedNetworkManager().numConnections(nullptr, active, paused);
    return active;
}

void EngineGallerySource::deleteItem(CArticleHeader* header, const QString& path)
{
    if (!fImages)
        return;
    auto* article = dynamic_cast<CArticleObject*>(header->FindArticle());
    const std::int32_t images = header->GetImageGalleryCount();
    // Two or more images force the file's deletion whatever the content value; otherwise that
    // value must be above 2. The header goes only when it has no article or fewer than two images.
    // So one of three images loses its file and the header stays, while a single image takes its
    // header along.
    bool deleteFile = article != nullptr && header->GetContent() > 2;
    const bool removeHeader = article == nullptr || images < 2;
    if (images > 1)
        deleteFile = true;
    // The placeholder picture belongs to the program, never to an item.
    const std::filesystem::path file(path.toStdString());
    if (deleteFile && article != nullptr && !path.isEmpty() && file.filename() != kPlaceholderImageName)
        article->DeleteFile(file);
    // Positions start at 1, so zero or less means the header isn't in this list and there is
    // nothing to remove.
    if (removeHeader)
        if (const ArrayIndexT index = fImages->GetIndexOf(header); index > 0)
            fImages->DeleteArticle(index, true, true, true);
    // Needed even when the header stays: with one image fewer, the items of later headers move up
    // while the list keeps its size.
    fStale = true;
}

int EngineGallerySource::headerContent(CArticleHeader* header) { return header->GetContent(); }

bool EngineGallerySource::moveFiles(CArticleHeader* header, const QString& folder)
{
    HeaderStoredArticle* article = header->FindArticle();
    if (article == nullptr || folder.isEmpty())
        return false;
    // Each file keeps its own last name inside the folder; a name already
    // taken there gets a number, so nothing is replaced.
    return article->MoveAll(std::filesystem::path(folder.toStdString()), false, false) == 1;
}

void EngineGallerySource::afterDelete(CMessageSet* set)
{
    set->RecalculateCounts();
    set->SyncObjectCount();
    // The set list may not exist, in which case only the set's own counts are renewed.
    if (gMessageSets != nullptr) {
        gMessageSets->RefreshObject(set);
        gMessageSets->CommitCounts();
    }
}

void EngineGallerySource::resetHeader(CArticleHeader* header)
{
    ResetHeaderToDownloadAgain(header);
    if (CFileSet* collection = header->GetFileSet())
        collection->ResetProgress();
}

void EngineGallerySource::afterReset(CMessageSet* set) { RecountAfterQueueChange(set); }

bool EngineGallerySource::headerDownloaded(CArticleHeader* header)
{
    // False tells the caller that the header isn't in the bound list, or that no list is bound.
    if (!fImages || fImages->GetIndexOf(header) <= 0)
        return false;
    const std::int32_t images = header->GetImageGalleryCount();
    for (std::int32_t image = 0; image < images; ++image)
        if (HeaderWrapper* wrapper = header->GetImageGalleryItem(image))
            wrapper->bumpVersion();
    // The positions move only when the header's image count changed with
    // its body.
    itemCount();
    // A header in the list but without a position had no images at the last count, so the whole
    // list is counted again.
    const auto first = fFirstItem.find(header);
    if (first == fFirstItem.end())
        index();
    else {
        // Starts strictly increase, since each recorded header has at least one image, so the
        // search lands exactly on this header's slot. The distance to the next start, or to the
        // total for the last header, is the count recorded earlier. With starts {0, 3} and a total
        // of 5, the second header had 2 images; if it now has 4, the positions are rebuilt.
        const auto slot = static_cast<std::size_t>(
            std::lower_bound(fStarts.begin(), fStarts.end(), first->second) - fStarts.begin());
        const std::int32_t next = slot + 1 < fStarts.size() ? fStarts[slot + 1] : fTotal;
        if (next - first->second != images)
            index();
    }
    return true;
}

}  // namespace varn::ui::gallery
