#include "headers/HeaderCollectionSeams.h"

#include "bodies/MimeTypes.h"
#include "headers/CArticleHeader.h"

#include "store/QuietDefaults.h"

#include <atomic>

namespace varn {

namespace {

HeaderCollectionCalls gDefaultCalls;
std::atomic<HeaderCollectionCalls*> gCalls{nullptr};

}  // namespace

HeaderCollectionCalls::~HeaderCollectionCalls() = default;
void HeaderCollectionCalls::PartRetrieved(CFileSet*) {}
void HeaderCollectionCalls::FileDownloaded(CFileSet*, CArticleHeader*) {}
void HeaderCollectionCalls::CleanUpRuleKill(CFileSet*, CArticleHeader*) {}

void HeaderCollectionCalls::GetFileAttributesByFileName(const char* name, std::int64_t,
                                                        FileAttributes& attributes)
{
    attributes = FileAttributes{};
    if (!name)
        return;
    std::uint8_t split = 0;
    std::uint16_t number = 0;
    attributes.fileKind = GetMimeTypeFromFileName(name, &split, &number);
    attributes.splitPart = split;
    attributes.splitPartNumber = std::int16_t(number);
}

CThreadTreeEntry* HeaderCollectionCalls::ThreadRoot(CThreadTreeEntry*)
{
    return nullptr;
}
bool HeaderCollectionCalls::ThreadEntryCollapsed(CThreadTreeEntry*)
{
    return false;
}
void HeaderCollectionCalls::SetThreadEntryCollapsed(CThreadTreeEntry*, bool) {}
bool HeaderCollectionCalls::ThreadEntryHasShownChildren(CThreadTreeEntry*, CArticleHeaderList*)
{
    return false;
}
CFileTreeEntry* HeaderCollectionCalls::FileRoot(CFileTreeEntry*)
{
    return nullptr;
}
bool HeaderCollectionCalls::FileEntryCollapsed(CFileTreeEntry*)
{
    return false;
}
void HeaderCollectionCalls::SetFileEntryCollapsed(CFileTreeEntry*, bool) {}
bool HeaderCollectionCalls::FileEntryHasShownChildren(CFileTreeEntry*, CArticleHeaderList*)
{
    return false;
}
bool HeaderCollectionCalls::FileEntryHasMarkedHeaders(CFileTreeEntry*, CArticleHeaderList*)
{
    return false;
}
bool HeaderCollectionCalls::FileEntryHasUnreadBody(CFileTreeEntry*, CArticleHeaderList*)
{
    return false;
}
HeaderContentState HeaderCollectionCalls::FileEntryContent(CFileTreeEntry*, CArticleHeaderList*)
{
    return kContentComplete;
}
std::int8_t HeaderCollectionCalls::FileEntryCacheStatus(CFileTreeEntry*, CArticleHeaderList*)
{
    return 0;
}
bool HeaderCollectionCalls::FileEntryHasDownloadableHeader(CFileTreeEntry*)
{
    return false;
}
bool HeaderCollectionCalls::FileEntryIsDownloading(CFileTreeEntry*)
{
    return false;
}
CArticleHeader* HeaderCollectionCalls::FileEntryFirstHeader(CFileTreeEntry*)
{
    return nullptr;
}

HeaderCollectionCalls& GetHeaderCollectionCalls()
{
    HeaderCollectionCalls* calls = gCalls.load(std::memory_order_acquire);
    if (calls)
        return *calls;
    VARN_QUIET_DEFAULT("GetHeaderCollectionCalls (no trees installed: collections answer nothing)");
    return gDefaultCalls;
}

HeaderCollectionCalls* SetHeaderCollectionCalls(HeaderCollectionCalls* calls)
{
    return gCalls.exchange(calls, std::memory_order_acq_rel);
}

}  // namespace varn
