#include "headers/HeaderMessageSet.h"

#include "network/NetworkManager.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderArticleSeams.h"
#include "platform/UserNotifications.h"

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
void HeaderMessageSet::FileStatusListMade(CArticleHeaderList& list)
{
    list.SetAllPresent(true);
    if (GetSetType() == kSetTypeNZB)
        list.EstablishSortedByID();
}
bool HeaderMessageSet::HeaderIsQueued(CArticleHeader* header)
{
    return NetworkManager::sharedNetworkManager().headerIsQueued(this, header);
}
std::int16_t HeaderMessageSet::GetShortProperty(std::int32_t) const
{
    return 0;
}

void HeaderMessageSet::RemoveHeader(CArticleHeader* header, bool)
{
    CArticleHeaderList* list = GetHeaderList();
    if (!header || !list)
        return;
    const ArrayIndexT index = list->GetIndexOfWithMutex(header);
    if (index == 0)
        return;
    list->DeleteArticle(index, true, true, true);
}

void HeaderMessageSet::TS_RemoveArticle(HeaderStoredArticle* article, CArticleHeader* header, bool update)
{
    if (!header && article)
        header = article->GetHeader();
    RemoveHeader(header, update);
}

void HeaderMessageSet::SendNotification(CArticleHeader* header)
{
    if (!header)
        return;
    platform::UserNotification note;
    note.title = GetName();
    note.subtitle = header->GetDisplayAuthor() ? header->GetDisplayAuthor() : "";
    note.text = header->GetSubject() ? header->GetSubject() : "";
    note.userInfo.emplace_back("SetID", std::to_string(GetID()));
    note.userInfo.emplace_back("MessageID", header->GetMessageID() ? header->GetMessageID() : "");
    platform::DeliverUserNotification(note);
}

void HeaderMessageSet::UpdateView() {}
void HeaderMessageSet::SyncObjectCount() {}
void HeaderMessageSet::CommitArticles(bool, bool) {}
void HeaderMessageSet::BeginArchivingArticles() {}
void HeaderMessageSet::EndArchivingArticles() {}
void HeaderMessageSet::OpenSet() {}
void HeaderMessageSet::CloseSet() {}
void HeaderMessageSet::RefreshInSetList() {}

std::vector<std::int32_t> HeaderMessageSet::GetNewsgroupAccountIDs() const
{
    return {};
}

}  // namespace varn
