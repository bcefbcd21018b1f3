/*
 * Supplies the default behaviour of a message set and the moving of the guards that hold one.
 * Defaults with nothing to do name themselves to VARN_QUIET_DEFAULT and answer with a neutral
 * value such as false, 0 or null. Others do real work through the list from GetHeaderList, which
 * may be null and is tested before use. The guards call OpenSet, CloseSet and the in-use pair in a
 * fixed order, so that a set is marked in use only while it is held open.
 */
#include "headers/HeaderMessageSet.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderServices.h"
#include "platform/UserNotifications.h"
#include "store/QuietDefaults.h"

namespace varn {

HeaderMessageSet::~HeaderMessageSet() = default;

void HeaderMessageSet::InsertHeader(CArticleHeader*)
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::InsertHeader");
}

void HeaderMessageSet::DeleteStoredArticle(CArticleHeader*)
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::DeleteStoredArticle");
}

bool HeaderMessageSet::GetStoredArticleFullHeaders(CArticleHeader*, char* buffer, std::size_t size)
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::GetStoredArticleFullHeaders");
    // Leaves an empty string for a caller that reads the buffer in spite of the false; with size 0
    // there is no room even for the terminator.
    if (buffer && size)
        buffer[0] = 0;
    return false;
}

std::optional<URL> HeaderMessageSet::FindOrCreateArticleTextURL(CArticleHeader*)
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::FindOrCreateArticleTextURL");
    return std::nullopt;
}

HeaderStoredArticle* HeaderMessageSet::FindStoredArticle(CArticleHeader*)
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::FindStoredArticle");
    return nullptr;
}

HeaderStoredArticle* HeaderMessageSet::CreateStoredArticle(CArticleHeader*)
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::CreateStoredArticle");
    return nullptr;
}

bool HeaderMessageSet::HoldStoredArticle(const HeaderStoredArticle*, HeldObjects::Hold&)
{
    // The hold is left as it came, so false also means that nothing was added to it.
    VARN_QUIET_DEFAULT("HeaderMessageSet::HoldStoredArticle");
    return false;
}

TMutex* HeaderMessageSet::GetDownloadLock()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::GetDownloadLock");
    // Null means there is no lock to take, so callers test the pointer before locking.
    return nullptr;
}

bool HeaderMessageSet::IsPaused() const
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::IsPaused");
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
    // False therefore covers two cases: the header is not in the expired list, or the list cannot
    // be asked at the moment.
    if (!header || !list || !list->IsOpen() || list->IsOpening())
        return false;
    return list->HeaderInExpiredList(header);
}

void HeaderMessageSet::CommitHeaders(bool force, bool allowCompaction)
{
    if (CArticleHeaderList* list = GetHeaderList())
        list->CommitChanges(force, allowCompaction, false);
}

void HeaderMessageSet::RecalculateCounts()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::RecalculateCounts");
}
void HeaderMessageSet::RedrawCounts(bool, bool, bool, bool)
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::RedrawCounts");
}
void HeaderMessageSet::RefreshSetID()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::RefreshSetID");
}
void HeaderMessageSet::FileStatusListMade(CArticleHeaderList& list)
{
    list.SetAllPresent(true);
    if (GetSetType() == kSetTypeNZB)
        list.EstablishSortedByID();
}
bool HeaderMessageSet::HeaderIsQueued(CArticleHeader* header)
{
    return GetHeaderDownloads().HeaderIsQueued(this, header);
}
std::int16_t HeaderMessageSet::GetShortProperty(std::int32_t) const
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::GetShortProperty");
    return 0;
}

// The update flag has no name because this default ignores it: the deletion is the same for both
// values.
void HeaderMessageSet::RemoveHeader(CArticleHeader* header, bool)
{
    CArticleHeaderList* list = GetHeaderList();
    if (!header || !list)
        return;
    // List positions count from 1, which leaves 0 free to mean that the header is not in the list.
    const ArrayIndexT index = list->GetIndexOfWithMutex(header);
    if (index == 0)
        return;
    list->DeleteArticle(index, true, true, true);
}

void HeaderMessageSet::TS_RemoveArticle(HeaderStoredArticle* article, CArticleHeader* header, bool update)
{
    // A header passed by the caller wins; the article is asked only when none was given. If both
    // are null, RemoveHeader gets null and does nothing.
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
    // The header may have no author, subject or message ID; each null becomes empty text, as a
    // string must not be built from a null pointer.
    note.subtitle = header->GetDisplayAuthor() ? header->GetDisplayAuthor() : "";
    note.text = header->GetSubject() ? header->GetSubject() : "";
    // The set's ID travels as decimal text, and together with the message ID it tells which header
    // the notification is about.
    note.userInfo.emplace_back("SetID", std::to_string(GetID()));
    note.userInfo.emplace_back("MessageID", header->GetMessageID() ? header->GetMessageID() : "");
    platform::DeliverUserNotification(note);
}

void HeaderMessageSet::UpdateView()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::UpdateView");
}
void HeaderMessageSet::SyncObjectCount()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::SyncObjectCount");
}
void HeaderMessageSet::CommitArticles(bool, bool)
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::CommitArticles");
}
void HeaderMessageSet::BeginArchivingArticles()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::BeginArchivingArticles");
}
void HeaderMessageSet::EndArchivingArticles()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::EndArchivingArticles");
}
void HeaderMessageSet::OpenSet()
{
    // Neither this nor CloseSet keeps a count, so a guard on a set that overrides neither holds
    // nothing open.
    VARN_QUIET_DEFAULT("HeaderMessageSet::OpenSet");
}
void HeaderMessageSet::CloseSet()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::CloseSet");
}
void HeaderMessageSet::RefreshInSetList()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::RefreshInSetList");
}
void HeaderMessageSet::IncrementInUseCount()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::IncrementInUseCount");
}
void HeaderMessageSet::DecrementInUseCount()
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::DecrementInUseCount");
}
void HeaderMessageSet::CloseSetWithBackgroundPurge()
{
    // A virtual call, so a set that overrides only CloseSet still has its open count lowered here.
    CloseSet();
}

void SMessageSetOpen::Replace(HeaderMessageSet* set, bool purge)
{
    // Holding the same set again must not touch its count. A null set is allowed and just lets go
    // of the held one.
    if (set == fSet)
        return;
    // The new set is opened first, so a failed open leaves the old one held.
    if (set)
        set->OpenSet();
    HeaderMessageSet* old = fSet;
    // Changed before the old set is closed, so the guard's destructor will close the new set and
    // not the old one a second time. Going from A to B, each opened once by guards, B rises to 1
    // before A falls to 0.
    fSet = set;
    if (!old)
        return;
    if (purge)
        old->CloseSetWithBackgroundPurge();
    else
        old->CloseSet();
}

void SMessageSetOpen::SetMessageSet(HeaderMessageSet* set)
{
    Replace(set, false);
}

void SMessageSetOpen::SetMessageSetWithBackgroundPurge(HeaderMessageSet* set)
{
    Replace(set, true);
}

void SMessageSetInUse::SetMessageSet(HeaderMessageSet* set)
{
    if (set == fSet)
        return;
    // Kept aside because the base call below changes fSet.
    HeaderMessageSet* old = fSet;
    // The mark comes off first because the base call may be the old set's last close. The
    // destructors run in the same order: unmark, then close.
    if (old)
        old->DecrementInUseCount();
    try {
        SMessageSetOpen::SetMessageSet(set);
    } catch (...) {
        // The old set stays held, so it stays marked.
        if (old)
            old->IncrementInUseCount();
        throw;
    }
    // The new set is marked only once it is open; fSet is null here when the guard was told to
    // hold nothing.
    if (fSet)
        fSet->IncrementInUseCount();
}

std::vector<std::int32_t> HeaderMessageSet::GetNewsgroupAccountIDs() const
{
    VARN_QUIET_DEFAULT("HeaderMessageSet::GetNewsgroupAccountIDs");
    return {};
}

}  // namespace varn
