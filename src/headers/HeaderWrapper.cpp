/*
 * Answers the interface's questions about one row by passing them to the header the wrapper holds
 * or, without one, to its file-tree entry through the shared HeaderCollectionCalls. When both are
 * missing the answers fall back to neutral values, so a detached wrapper can still be asked. The
 * image browser side keeps a path that is found on demand and falls back to a placeholder until
 * the article has an image. Selecting an item marks its header, updates the message set's counts
 * and then schedules the article's download.
 */
#include "headers/HeaderWrapper.h"

#include "foundation/StringExtensions.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderCollectionSeams.h"
#include "headers/HeaderFileNames.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"

#include <filesystem>

namespace varn {

namespace {

// Relies on the numeric order of the content states: body (3) and the decoded states (4 to 7) all
// count. The header must not be null, so callers test it first.
bool HasBody(const CArticleHeader* header)
{
    return header->GetContent() >= kContentBody;
}

std::optional<std::string> DisplayText(const char* bytes)
{
    if (!bytes)
        return std::nullopt;
    // Valid UTF-8 is copied unchanged; encoding guesses are made only for bytes that fail the
    // test.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return stringWithCStringGuessEncoding(bytes, StringEncoding::kUTF8);
}

}  // namespace

HeaderWrapper* HeaderWrapper::initWithHeader(CArticleHeader* header)
{
    HeaderWrapper* wrapper = new HeaderWrapper;
    wrapper->fHeader = header;
    return wrapper;
}

HeaderWrapper* HeaderWrapper::initWithEntry(CFileTreeEntry* entry)
{
    HeaderWrapper* wrapper = new HeaderWrapper;
    wrapper->fEntry = entry;
    return wrapper;
}

void HeaderWrapper::Retain()
{
    // Relaxed order is enough because the caller already holds a reference, so the object cannot
    // disappear during the increment.
    fReferences.fetch_add(1, std::memory_order_relaxed);
}

void HeaderWrapper::Release()
{
    // fetch_sub returns the count before the drop, so 1 means this was the last reference.
    // Acquire-release order makes the other holders' earlier writes visible before the deletion. A
    // caller must not touch the wrapper after giving up its reference.
    if (fReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void HeaderWrapper::setImageIndex(std::uint64_t index)
{
    fImageIndex = index;
    updateImagePath();
}

// ---- rows ----------------------------------------------------------------------------

HeaderReadState HeaderWrapper::state(CArticleHeaderList* list) const
{
    // The header takes precedence even when an entry is set as well.
    if (fHeader)
        return fHeader->GetState();
    if (!fEntry)
        return kStateUnread;
    HeaderCollectionCalls& entries = GetHeaderCollectionCalls();
    // For a series, one marked file outweighs unread ones, and one unread file outweighs read
    // ones: read, unread, marked gives marked. If neither question is answered yes, the row shows
    // as read.
    if (entries.FileEntryHasMarkedHeaders(fEntry, list))
        return kStateMarked;
    if (!entries.FileEntryHasUnreadBody(fEntry, list))
        return kStateRead;
    return kStateUnread;
}

HeaderContentState HeaderWrapper::content(CArticleHeaderList* list) const
{
    if (fHeader)
        return fHeader->GetContent();
    return fEntry ? GetHeaderCollectionCalls().FileEntryContent(fEntry, list) : kContentComplete;
}

std::int8_t HeaderWrapper::cacheStatus(CArticleHeaderList* list) const
{
    if (fHeader)
        return fHeader->GetCacheStatus();
    return fEntry ? GetHeaderCollectionCalls().FileEntryCacheStatus(fEntry, list) : 0;
}

HeaderType HeaderWrapper::type() const
{
    return fHeader ? fHeader->GetType() : kHeaderTypeNews;
}

bool HeaderWrapper::isCached() const
{
    // Needs a body as well as status 2 or 3; isSaved wants status 1, so the two are never true
    // together. A row without a header is neither.
    return fHeader && HasBody(fHeader) && (fHeader->GetCacheStatus() == 2 || fHeader->GetCacheStatus() == 3);
}

bool HeaderWrapper::isSaved() const
{
    return fHeader && HasBody(fHeader) && fHeader->GetCacheStatus() == 1;
}

bool HeaderWrapper::isDownloadable() const
{
    // The opposite of HasBody for a header. A series row is downloadable as soon as one of its
    // files lacks a body.
    if (fHeader)
        return fHeader->GetContent() < kContentBody;
    return fEntry && GetHeaderCollectionCalls().FileEntryHasDownloadableHeader(fEntry);
}

bool HeaderWrapper::isDownloadingNow() const
{
    if (fHeader)
        return fHeader->IsDownloadingNow();
    return fEntry && GetHeaderCollectionCalls().FileEntryIsDownloading(fEntry);
}

std::optional<std::string> HeaderWrapper::author() const
{
    if (fHeader)
        return DisplayText(fHeader->GetDisplayAuthor());
    // A series row borrows the author of its first header; subject and filename have no such
    // fallback.
    if (fEntry)
        if (CArticleHeader* first = GetHeaderCollectionCalls().FileEntryFirstHeader(fEntry))
            return DisplayText(first->GetDisplayAuthor());
    return std::nullopt;
}

std::optional<std::string> HeaderWrapper::subject() const
{
    return fHeader ? DisplayText(fHeader->GetSubject()) : std::nullopt;
}

std::optional<std::string> HeaderWrapper::filename() const
{
    return fHeader ? DisplayText(fHeader->GetFilename()) : std::nullopt;
}

// ---- outline expansion ------------------------------------------------------------------

CFileTreeEntry* HeaderWrapper::OutlineFileEntry() const
{
    // The wrapper's own row comes first. A header wrapper falls back to its header's file entry,
    // so expanding or collapsing through it changes that entry's state.
    if (fEntry)
        return fEntry;
    return fHeader ? fHeader->GetFileTreeEntry() : nullptr;
}

bool HeaderWrapper::isExpandable(int kind, CArticleHeaderList* list) const
{
    HeaderCollectionCalls& entries = GetHeaderCollectionCalls();
    if (kind == kOutlineThreadTree) {
        CThreadTreeEntry* entry = fHeader ? fHeader->GetThreadTreeEntry() : nullptr;
        return entry && entries.ThreadEntryHasShownChildren(entry, list);
    }
    // Asks only the wrapper's own entry, not OutlineFileEntry, so a wrapper holding just a header
    // is not expandable in the file tree.
    if (kind == kOutlineFileTree)
        return fEntry && entries.FileEntryHasShownChildren(fEntry, list);
    return false;
}

bool HeaderWrapper::expanded(int kind) const
{
    HeaderCollectionCalls& entries = GetHeaderCollectionCalls();
    if (kind == kOutlineThreadTree) {
        CThreadTreeEntry* entry = fHeader ? fHeader->GetThreadTreeEntry() : nullptr;
        // Expanded means that an entry exists and is not collapsed; without an entry the answer is
        // false, not the default of an open row. Having shown children plays no part.
        return entry && !entries.ThreadEntryCollapsed(entry);
    }
    if (kind == kOutlineFileTree) {
        CFileTreeEntry* entry = OutlineFileEntry();
        return entry && !entries.FileEntryCollapsed(entry);
    }
    return false;
}

void HeaderWrapper::didCollapse(int kind)
{
    HeaderCollectionCalls& entries = GetHeaderCollectionCalls();
    if (kind == kOutlineThreadTree) {
        // The state is kept in the tree entry, not in the wrapper, so other wrappers for the same
        // entry see the change.
        if (CThreadTreeEntry* entry = fHeader ? fHeader->GetThreadTreeEntry() : nullptr)
            entries.SetThreadEntryCollapsed(entry, true);
    } else if (kind == kOutlineFileTree) {
        if (CFileTreeEntry* entry = OutlineFileEntry())
            entries.SetFileEntryCollapsed(entry, true);
    }
}

void HeaderWrapper::didExpand(int kind)
{
    HeaderCollectionCalls& entries = GetHeaderCollectionCalls();
    if (kind == kOutlineThreadTree) {
        if (CThreadTreeEntry* entry = fHeader ? fHeader->GetThreadTreeEntry() : nullptr)
            entries.SetThreadEntryCollapsed(entry, false);
    } else if (kind == kOutlineFileTree) {
        if (CFileTreeEntry* entry = OutlineFileEntry())
            entries.SetFileEntryCollapsed(entry, false);
    }
}

// ---- image browser ------------------------------------------------------------------------

std::string HeaderWrapper::imageRepresentation()
{
    // The path is looked up only when absent, for example after invalidateImagePath. A remembered
    // placeholder also counts as present and stays until updateImagePath runs again.
    if (!fImagePath)
        updateImagePath();
    return fImagePath.value_or(std::string());
}

void HeaderWrapper::updateImagePath()
{
    // The old path is dropped first, and every way out sets a new one, so the member holds a value
    // afterwards.
    fImagePath.reset();
    if (fHeader && HasBody(fHeader))
        if (HeaderStoredArticle* article = fHeader->FindArticle()) {
            std::string path = article->GetImagePath(std::int32_t(fImageIndex));
            // An empty path means the article has no image to give at this index; control then
            // falls through to the placeholder, as it does without a body or an article.
            if (!path.empty()) {
                fImagePath = std::move(path);
                return;
            }
        }
    fImagePath = GetHeaderSettings().PlaceholderImagePath().string();
}

void HeaderWrapper::bumpVersion()
{
    ++fVersion;
    // The path is found again at once, whereas bumpVersionOnly leaves the remembered one in place.
    updateImagePath();
}

std::optional<std::string> HeaderWrapper::imageTitle()
{
    if (!GetHeaderSettings().UserDefaultSwitch(kImageGalleryFilenamesKey) || !fHeader)
        return std::nullopt;
    // With a body and no download running, the title is the last component of the image path:
    // "pictures/cat.jpg" gives "cat.jpg". The placeholder's name gives no title at all. In the
    // other cases, an empty path included, the header's own file name is used.
    if (HasBody(fHeader) && !fHeader->IsDownloadingNow()) {
        const std::string path = imageRepresentation();
        if (!path.empty()) {
            const std::string name = std::filesystem::path(path).filename().string();
            if (name == kPlaceholderImageName)
                return std::nullopt;
            return name;
        }
    }
    return DisplayText(fHeader->GetFilename());
}

void HeaderWrapper::imageSelected()
{
    CArticleHeader* header = fHeader;
    if (!header || HasBody(header) || header->IsDownloadingNow())
        return;
    // FindArticle is used here rather than FindOrCreateArticle, so merely checking for a running
    // download does not create an article.
    if (HeaderStoredArticle* article = header->FindArticle(); article && article->IsDownloadingNow())
        return;
    // An already marked header skips the count work but still goes on to the download. The state
    // is set before RecalculateCounts so that the new totals include the mark, and the redraw
    // follows the recount.
    if (header->GetState() != kStateMarked) {
        header->SetState(kStateMarked);
        if (HeaderMessageSet* set = header->GetMessageSet()) {
            set->RecalculateCounts();
            set->RedrawCounts(true, true, false, false);
            set->RefreshSetID();
            set->CommitHeaders(false, true);
        }
    }
    GetHeaderDownloads().UpdateGlobalProgressTotals();
    HeaderStoredArticle* article = header->FindOrCreateArticle();
    // The header's body and the article's download state are tested again after the calls above,
    // so nothing is scheduled if either has changed meanwhile or no article could be obtained.
    if (article && !HasBody(header) && !article->IsDownloadingNow())
        article->ScheduleDownLoad();
}

}  // namespace varn
