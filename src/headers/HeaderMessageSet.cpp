#include "headers/HeaderMessageSet.h"

#include "headers/CArticleHeaderList.h"

namespace varn {

HeaderMessageSet::~HeaderMessageSet() = default;

void HeaderMessageSet::InsertHeader(CArticleHeader*) {}

void HeaderMessageSet::DeleteStoredArticle(CArticleHeader*) {}

bool HeaderMessageSet::GetStoredArticleFullHeaders(CArticleHeader*, char* buffer, std::size_t size)
{
    if (buffer && size)
        buffer[0] = 0;
    return false;
}

std::optional<URL> HeaderMessageSet::FindOrCreateArticleTextURL(CArticleHeader*)
{
    return std::nullopt;
}

HeaderStoredArticle* HeaderMessageSet::FindStoredArticle(CArticleHeader*)
{
    return nullptr;
}

HeaderStoredArticle* HeaderMessageSet::CreateStoredArticle(CArticleHeader*)
{
    return nullptr;
}

TMutex* HeaderMessageSet::GetDownloadLock()
{
    return nullptr;
}

bool HeaderMessageSet::IsPaused() const
{
    return false;
}

void HeaderMessageSet::AddExpiredList(CArticleHeader* header)
{
    CArticleHeaderList* list = GetHeaderList();
    if (header && list && list->IsOpen() && !list->IsOpening())
        list->AddExpiredList(header);
}

bool HeaderMessageSet::GetHeaderInExpiredList(CArticleHeader* header)
{
    CArticleHeaderList* list = GetHeaderList();
    if (!header || !list || !list->IsOpen() || list->IsOpening())
        return false;
    return list->HeaderInExpiredList(header);
}

void HeaderMessageSet::CommitHeaders(bool force, bool allowCompaction)
{
    if (CArticleHeaderList* list = GetHeaderList())
        list->CommitChanges(force, allowCompaction, false);
}

void HeaderMessageSet::RecalculateCounts() {}
void HeaderMessageSet::RedrawCounts(bool, bool, bool, bool) {}
void HeaderMessageSet::RefreshSetID() {}

}  // namespace varn
