/*
 * Builds a header list's thread tree, file tree and collection list, and answers what a header or
 * an interface row asks of its tree entries and collection. Null entries and collections are
 * accepted and get a neutral answer. Questions about a file entry mostly run through ShownHeaders,
 * which gathers the headers that count for a given list; each answer then reduces that set to one
 * value. File attributes take a separate path: a thread may offer one result in advance, and the
 * lookup uses it while the name matches and the offer stands.
 */
#include "headers/HeaderTrees.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/CFileTree.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CThreadTree.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/FileNameAttributes.h"

#include <vector>

namespace varn {

namespace {

// The headers a file-tree entry stands for that the list shows: a file
// entry's own header, a series' files in child order.
std::vector<CArticleHeader*> ShownHeaders(CFileTreeEntry* entry, CArticleHeaderList* list)
{
    std::vector<CArticleHeader*> headers;
    // The tree stays locked while the children are walked, so the count and the children agree.
    // The lock ends on return; the caller gets plain header pointers that it does not own.
    std::lock_guard<TRecursiveMutex> lock(entry->GetTree()->GetTreeMutex());
    // Without a list, or with the entry's owner, membership needs no test. For another list a
    // header counts only if GetIndex finds it; positions start at 1, so 0 means absent.
    const bool all = !list || list == entry->GetOwner();
    auto take = [&](CArticleHeader* header) {
        if (header && (all || list->GetIndex(header) != 0))
            headers.push_back(header);
    };
    // An entry with its own header contributes at most that one. Otherwise each child gives its
    // first actual header, and a child without one is dropped by the null test in take.
    if (CArticleHeader* header = entry->GetHeader())
        take(header);
    else
        for (std::int32_t i = 0; i < entry->GetChildCount(); ++i)
            take(entry->GetChild(i)->GetActualFirstHeader());
    return headers;
}

// The attributes offered for one name (OfferFileAttributes).
struct OfferedFileAttributes {
    std::string_view name;
    FileAttributes attributes;
    bool offered = false;
};

// One slot per thread, so an offer needs no lock and is invisible to lookups on other threads.
OfferedFileAttributes& Offered()
{
    thread_local OfferedFileAttributes offered;
    return offered;
}

}  // namespace

// The slot keeps a view of the name, not a copy, so the caller must keep the characters alive
// until the offer is withdrawn or replaced. A second offer on the same thread replaces the first.
void OfferFileAttributes(std::string_view name, const FileAttributes& attributes)
{
    Offered() = OfferedFileAttributes{name, attributes, true};
}

void WithdrawFileAttributes()
{
    // Clearing the flag is enough: the lookup tests it before it reads the name, so a view left
    // behind is not followed.
    Offered().offered = false;
}

std::unique_ptr<HeaderThreadTree> HeaderTrees::MakeThreadTree(CArticleHeaderList& list)
{
    return std::make_unique<CThreadTree>(CThreadTree::kHeaderListBuckets, &list);
}

std::unique_ptr<HeaderFileTree> HeaderTrees::MakeFileTree(CArticleHeaderList& list)
{
    return std::make_unique<CFileTree>(CFileTree::kHeaderListBuckets, &list);
}

std::unique_ptr<HeaderCollectionList> HeaderTrees::MakeCollectionList(CArticleHeaderList& list)
{
    return std::make_unique<CFileSetList>(&list);
}

// ---- collections ---------------------------------------------------------------------

void TreeCollectionCalls::PartRetrieved(CFileSet* collection)
{
    if (collection)
        collection->PartRetrieved();
}

void TreeCollectionCalls::FileDownloaded(CFileSet* collection, CArticleHeader* header)
{
    if (collection)
        collection->FileDownloaded(header);
}

void TreeCollectionCalls::CleanUpRuleKill(CFileSet* collection, CArticleHeader* header)
{
    if (collection)
        collection->CleanUpRuleKill(header);
}

bool TreeCollectionCalls::RepairedMissingData(CFileSet* collection)
{
    return collection && collection->RepairedMissingData();
}

void TreeCollectionCalls::GetFileAttributesByFileName(const char* name, std::int64_t expectedSize,
                                                      FileAttributes& attributes)
{
    // The flag and the null test come before the comparison, which reads both texts. A match
    // compares characters, not pointers, and ignores expectedSize.
    if (const OfferedFileAttributes& offered = Offered(); offered.offered && name && offered.name == name) {
        attributes = offered.attributes;
        return;
    }
    // The qualification picks the free function; the bare name would find this member and recurse.
    varn::GetFileAttributesByFileName(name, expectedSize, attributes);
}

// ---- thread entries ----------------------------------------------------------------------

CThreadTreeEntry* TreeCollectionCalls::ThreadRoot(CThreadTreeEntry* entry)
{
    if (!entry)
        return nullptr;
    // A root reports itself as its root. That case becomes null, so a caller sees a root only when
    // it is a different entry.
    CThreadTreeEntry* root = entry->GetRoot();
    return root == entry ? nullptr : root;
}

bool TreeCollectionCalls::ThreadEntryCollapsed(CThreadTreeEntry* entry)
{
    return entry && entry->GetCollapseState();
}

void TreeCollectionCalls::SetThreadEntryCollapsed(CThreadTreeEntry* entry, bool collapsed)
{
    if (entry)
        entry->SetCollapseState(collapsed);
}

bool TreeCollectionCalls::ThreadEntryHasShownChildren(CThreadTreeEntry* entry, CArticleHeaderList* list)
{
    if (!entry)
        return false;
    // No list means the question is asked for the list that owns the entry.
    return entry->IsExpandableForList(list ? list : entry->GetOwner());
}

// ---- file entries -------------------------------------------------------------------------

CFileTreeEntry* TreeCollectionCalls::FileRoot(CFileTreeEntry* entry)
{
    if (!entry)
        return nullptr;
    CFileTreeEntry* root = entry->GetRoot();
    return root == entry ? nullptr : root;
}

bool TreeCollectionCalls::FileEntryCollapsed(CFileTreeEntry* entry)
{
    return entry && entry->GetCollapseState();
}

void TreeCollectionCalls::SetFileEntryCollapsed(CFileTreeEntry* entry, bool collapsed)
{
    if (entry)
        entry->SetCollapseState(collapsed);
}

bool TreeCollectionCalls::FileEntryHasShownChildren(CFileTreeEntry* entry, CArticleHeaderList* list)
{
    // Only a series' root can be expanded; its files answer false.
    if (!entry || !entry->IsRoot())
        return false;
    // When nothing is filtered the child count decides, and a series of one file has nothing
    // further to unfold.
    if (!list || list == entry->GetOwner() || !list->IsFiltered())
        return entry->GetChildCount() > 1;
    // A filtered list: the header after the series' first one it shows
    // (passing over headers without a file entry) belongs to the series.
    std::lock_guard<TRecursiveMutex> lock(entry->GetTree()->GetTreeMutex());
    std::vector<CArticleHeader*> shown = ShownHeaders(entry, list);
    if (shown.empty())
        return false;
    const ArrayIndexT index = list->GetIndex(shown.front());
    // The first later header that has a file entry settles the answer. If the series' first shown
    // header is at 4, 5 has no entry and 6 belongs to this series, the result is true; if 6
    // belongs to another series it is false, and 7 is not looked at. An index of 0 skips the loop.
    for (ArrayIndexT i = index + 1; index && i <= list->GetCount(); ++i) {
        CFileTreeEntry* next = list->GetArticle(i)->GetFileTreeEntry();
        if (!next)
            continue;
        return next->GetRoot() == entry;
    }
    return false;
}

bool TreeCollectionCalls::FileEntryHasMarkedHeaders(CFileTreeEntry* entry, CArticleHeaderList* list)
{
    if (!entry)
        return false;
    for (CArticleHeader* header : ShownHeaders(entry, list))
        if (header->GetState() == kStateMarked)
            return true;
    return false;
}

bool TreeCollectionCalls::FileEntryHasUnreadBody(CFileTreeEntry* entry, CArticleHeaderList* list)
{
    if (!entry)
        return false;
    const bool file = entry->GetHeader() != nullptr;
    // For a file entry an unread header counts only with content above 2, that is, once its body
    // is there. For a series any unread shown header counts, whatever its content.
    for (CArticleHeader* header : ShownHeaders(entry, list))
        if (header->GetState() == kStateUnread && (!file || header->GetContent() > kContentComplete))
            return true;
    return false;
}

HeaderContentState TreeCollectionCalls::FileEntryContent(CFileTreeEntry* entry, CArticleHeaderList* list)
{
    if (!entry)
        return kContentComplete;
    // A file entry answers from its own header without consulting the list.
    if (CArticleHeader* header = entry->GetHeader())
        return header->GetContent();
    // The highest decoded state, else "some parts", else "all parts seen".
    HeaderContentState content = kContentComplete;
    for (CArticleHeader* header : ShownHeaders(entry, list)) {
        const HeaderContentState state = header->GetContent();
        // Only 1 and the decoded states 4 to 7 can replace the starting value 2. The second
        // condition lets 1 displace 2 although it is smaller. Contents 2, 1, 5, 4 step through 2,
        // 1, 5 and end at 5.
        const bool counts = state == 1 || (state >= kContentDecodedFile && state <= kContentDecodedVideo);
        if (counts && (state > content || content == kContentComplete))
            content = state;
    }
    return content;
}

std::int8_t TreeCollectionCalls::FileEntryCacheStatus(CFileTreeEntry* entry, CArticleHeaderList* list)
{
    if (!entry)
        return 0;
    if (CArticleHeader* header = entry->GetHeader())
        return header->GetCacheStatus();
    std::vector<CArticleHeader*> shown = ShownHeaders(entry, list);
    // The first header with status 2 or 3 in child order wins; failing that, the last shown header
    // decides. Statuses 1, 3, 2 give 3, while 0, 1 give 1. A series with no shown header gives 0.
    for (CArticleHeader* header : shown)
        if (header->GetCacheStatus() == 2 || header->GetCacheStatus() == 3)
            return header->GetCacheStatus();
    return shown.empty() ? 0 : shown.back()->GetCacheStatus();
}

bool TreeCollectionCalls::FileEntryHasDownloadableHeader(CFileTreeEntry* entry)
{
    // Entries with their own header answer false here; HeaderWrapper asks the header directly when
    // it has one.
    if (!entry || entry->GetHeader())
        return false;
    // Passing no list makes files hidden by a filter count too.
    for (CArticleHeader* header : ShownHeaders(entry, nullptr))
        if (header->GetContent() < kContentBody)
            return true;
    return false;
}

bool TreeCollectionCalls::FileEntryIsDownloading(CFileTreeEntry* entry)
{
    if (!entry || entry->GetHeader())
        return false;
    for (CArticleHeader* header : ShownHeaders(entry, nullptr))
        if (header->IsDownloadingNow())
            return true;
    return false;
}

CArticleHeader* TreeCollectionCalls::FileEntryFirstHeader(CFileTreeEntry* entry)
{
    return entry ? entry->GetActualFirstHeader() : nullptr;
}

}  // namespace varn
