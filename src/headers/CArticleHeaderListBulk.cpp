// Bulk changes, group commands, counts and the queue order (sort IDs) of a
// header list.
//
// A bulk change of more than 800 headers writes no record by itself: the
// list is committed once afterwards with compaction, which costs one file
// rewrite instead of thousands of in-place writes.  Every walk over the
// array holds the array mutex, because download jobs count the same list on
// worker threads while the main thread changes it.
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderQueueing.h"

#include "foundation/Wildcard.h"
#include "headers/CArticleHeader.h"
#include "headers/CErrorHeader.h"
#include "headers/CFileSet.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/TreeLocks.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

namespace varn {

namespace {

// A change of exactly 800 headers still takes the ordinary path, because every test against this
// limit is strictly greater: the 801st header tips it into the single commit at the end.
constexpr std::int32_t kBulkWriteLimit = 800;
constexpr std::int32_t kPreferenceSkipRecovery = 3212;
constexpr std::int32_t kPreferenceSkipIndex = 3215;

// Expired headers that were never read count as unread too, so the mark-read and delete-ignored
// rules reach them as well.
bool IsUnreadState(HeaderReadState state)
{
    return state == kStateUnread || state == kStateExpiredUnread;
}

bool QualifiesMarkRead(const CArticleHeader* header)
{
    return IsUnreadState(header->GetState());
}

// Unread headers whose content state is at or below kContentComplete. The comparison leans on the
// order of the content states, so a new state must be placed on the right side of that value.
bool QualifiesMarkReadWithoutBody(const CArticleHeader* header)
{
    return IsUnreadState(header->GetState()) && header->GetContent() <= kContentComplete;
}

// Replied and forwarded headers count as read here. Marked headers match none of the four states,
// so queued work survives a delete of the read articles.
bool QualifiesDeleteRead(const CArticleHeader* header)
{
    const HeaderReadState state = header->GetState();
    return state == kStateRead || state == kStateReplied || state == kStateForwarded || state == kStateExpiredRead;
}

bool QualifiesDeleteIgnored(const CArticleHeader* header)
{
    return IsUnreadState(header->GetState()) && header->GetContent() <= kContentComplete;
}

// Whether the PAR2 skip flags keep the header out of the queue.
std::int64_t DownloadedBytes(CArticleHeader* header)
{
    // A header exactly at kContentComplete contributes zero without being asked. In other states
    // the header fills in the amount, and the zero set beforehand stands if it leaves the variable
    // alone.
    if (header->GetContent() == kContentComplete)
        return 0;
    std::int64_t bytes = 0;
    header->GetAmountDownloaded(bytes);
    return bytes;
}

}  // namespace

// ---- bulk changes ---------------------------------------------------------------------------

bool CArticleHeaderList::CountsPast800(bool (*qualifies)(const CArticleHeader*))
{
    std::int32_t count = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        if (qualifies((*this)[i]) && ++count > kBulkWriteLimit)
            return true;
    return false;
}

void CArticleHeaderList::MarkRead(bool withoutBodyOnly)
{
    // The same predicate drives the count and the change below, so the decision to commit once is
    // based on the very headers that are about to be altered.
    auto qualifies = withoutBodyOnly ? &QualifiesMarkReadWithoutBody : &QualifiesMarkRead;
    const bool many = CountsPast800(qualifies);
    {
        SMutexLock lock(fArrayMutex);
        for (ArrayIndexT i = GetCount(); i >= 1; --i)
            if (qualifies((*this)[i]))
                (*this)[i]->SetState(kStateRead);
    }
    // The commit comes after the scope that holds the array mutex has closed, and runs on the root
    // list rather than on this one.
    if (many)
        Root()->CommitChanges(true, true, true);
}

// Shared by the delete commands, which differ only in the predicate. It works in three steps: size
// up the change, collect the matching headers, then delete them one at a time.
void CArticleHeaderList::DeleteWhere(bool (*qualifies)(const CArticleHeader*))
{
    const bool many = CountsPast800(qualifies);
    // Deleting changes the array: collect first, then delete outside the
    // array mutex (each deletion takes the list's own locks).
    std::vector<CArticleHeader*> victims;
    {
        SMutexLock lock(fArrayMutex);
        for (ArrayIndexT i = GetCount(); i >= 1; --i)
            if (qualifies((*this)[i]))
                victims.push_back((*this)[i]);
    }
    for (CArticleHeader* header : victims) {
        // Each deletion shifts the positions behind it, so the index is looked up afresh by
        // header. Zero means the header has left the list in the meantime, and it is skipped.
        const ArrayIndexT index = GetIndexOf(header);
        // The third argument is off for a large change, which leaves the writing to the one commit
        // after the loop. Small changes pass it as on and need no commit here.
        if (index)
            DeleteArticle(index, true, !many, true);
    }
    if (many)
        Root()->CommitChanges(true, true, true);
}

void CArticleHeaderList::DeleteReadArticles()
{
    DeleteWhere(&QualifiesDeleteRead);
}

void CArticleHeaderList::DeleteIgnoredArticles()
{
    DeleteWhere(&QualifiesDeleteIgnored);
}

// Queues or unqueues every header that ChangeQueueing accepts and returns how many it really
// changed, not how many were looked at. The skip flags and the automatic flag are passed through
// untouched.
std::int32_t CArticleHeaderList::SetQueued(bool queue, bool skipRecovery, bool skipIndex, bool automaticOnly)
{
    std::int32_t count = 0;
    {
        SMutexLock lock(fArrayMutex);
        for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
            if (ChangeQueueing((*this)[i], queue, skipRecovery, skipIndex, automaticOnly))
                ++count;
        }
    }
    // Unlike the other bulk changes this one learns its size from the walk itself, since only
    // ChangeQueueing can tell whether a header changes.
    if (count > kBulkWriteLimit)
        Root()->CommitChanges(true, true, true);
    return count;
}

void CArticleHeaderList::ResetList()
{
    // Both skip preferences are read once before the walk, so all headers are reset under the same
    // settings and no preference lookup happens under the array mutex.
    HeaderSettings& services = GetHeaderSettings();
    const bool skipRecovery = services.GetBooleanPreference(kPreferenceSkipRecovery);
    const bool skipIndex = services.GetBooleanPreference(kPreferenceSkipIndex);
    {
        SMutexLock lock(fArrayMutex);
        for (ArrayIndexT i = GetCount(); i >= 1; --i)
            (*this)[i]->Reset(skipIndex, skipRecovery);
    }
    // The file sets are reset after their headers and outside the array mutex. A list without a
    // collection list skips this step.
    if (HeaderCollectionList* collections = GetCollectionList())
        collections->ResetForDownload();
}

// ---- group commands -------------------------------------------------------------------------

std::string CArticleHeaderList::SubjectGroupPattern(const char* subject)
{
    // A subject that starts with a digit is kept literally, cut to 255 characters, and a null
    // subject gives an empty pattern. This early return also guarantees that the loop below never
    // meets a digit at position 0.
    if (!subject || !*subject || std::isdigit(static_cast<unsigned char>(*subject)))
        return std::string(subject ? subject : "").substr(0, 255);
    std::string pattern;
    // Only the first 256 characters shape the pattern, so two long subjects that differ later on
    // yield the same one.
    const std::size_t length = std::min<std::size_t>(std::strlen(subject), 256);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = subject[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // Only the first digit of a run adds a star, so "012" becomes one "*" and numbers of
            // different width still match. Looking back one character is valid because position 0
            // is never a digit here.
            if (!std::isdigit(static_cast<unsigned char>(subject[i - 1])))
                pattern += '*';
            continue;
        }
        // The first " - " ends the pattern and everything after it is left open. For example "File
        // 012 of 34 - part.rar" becomes "File * of * - *".
        if (c == ' ' && i + 2 < length && subject[i + 1] == '-' && subject[i + 2] == ' ') {
            pattern += " - *";
            return pattern;
        }
        pattern += c;
    }
    return pattern;
}

// Common engine of the group commands. It picks the header to select next, gathers the group,
// marks or deletes it, and returns the one-based index of the chosen header, or 0 if there is
// none. A command equal to neither number changes nothing and only yields that index.
ArrayIndexT CArticleHeaderList::DoGroupCommand(CArticleHeader* header, std::int32_t command,
                                               std::int32_t markCommand, std::int32_t deleteCommand,
                                               const std::function<bool(CArticleHeader*)>& inGroup)
{
    const bool child = !fIsPrimary;
    std::vector<CArticleHeader*> members;
    CArticleHeader* chosen = nullptr;
    bool chosenFollows = false;
    {
        // The group test asks the trees about each header.
        STreeLocks trees(*this);
        // The tree locks come before the array mutex, the same order HasFile uses. Taking them the
        // other way round in one place could deadlock against the other.
        SMutexLock lock(fArrayMutex);
        const ArrayIndexT count = GetCount();
        // A null header, or one not found in this list, gives 0. That switches off both searches
        // for a neighbour, while the group is still gathered and the command still carried out.
        ArrayIndexT given = header ? IndexFromLocked(header, 1) : 0;
        // The nearest header after the given one that lies outside the group is preferred. Only if
        // there is none does the second loop search towards the front.
        for (ArrayIndexT i = given + 1; given && i <= count && !chosen; ++i)
            if (!inGroup((*this)[i]) && (*this)[i] != header) {
                chosen = (*this)[i];
                chosenFollows = true;
            }
        for (ArrayIndexT i = given - 1; given && i >= 1 && !chosen; --i)
            if (!inGroup((*this)[i]) && (*this)[i] != header)
                chosen = (*this)[i];
        // Members are gathered as pointers while the locks are held, because the deletions below
        // change the array and with it every index.
        for (ArrayIndexT i = count; i >= 1; --i) {
            CArticleHeader* member = (*this)[i];
            // On a child list the caller treats the given header itself.
            if (inGroup(member) && !(child && member == header))
                members.push_back(member);
        }
    }
    if (command == markCommand) {
        SMutexLock lock(fArrayMutex);
        // Only headers not past kContentComplete and with a state up to kStateRead are marked;
        // others in the group keep their state. The state test relies on the order of the enum.
        for (CArticleHeader* member : members)
            if (member->GetContent() <= kContentComplete && member->GetState() <= kStateRead)
                member->SetState(kStateMarked);
    } else if (command == deleteCommand) {
        for (CArticleHeader* member : members)
            if (const ArrayIndexT index = GetIndexOf(member))
                DeleteArticle(index, true, true, true);
    }
    if (!chosen)
        return 0;
    // The index is taken after the deletions, so it already reflects the members that are gone. If
    // the chosen header itself has vanished this gives 0.
    ArrayIndexT index = GetIndexOf(chosen);
    // The caller removes the given header from a child list afterwards.
    if (child && chosenFollows && index > 0 && GetIndexOf(header) != 0)
        --index;
    return index;
}

ArrayIndexT CArticleHeaderList::DoSubjectCommand(CArticleHeader* header, const char* subject,
                                                 std::int32_t command)
{
    // The pattern is built once and captured by reference, which works because DoGroupCommand
    // calls the test only while it runs. 13105 marks and 13003 deletes.
    const std::string pattern = SubjectGroupPattern(subject);
    return DoGroupCommand(header, command, 13105, 13003, [&pattern](CArticleHeader* member) {
        // The sort subject is preferred, with the plain subject as fallback. A header with neither
        // never joins the group.
        const char* text = member->GetSortSubject() ? member->GetSortSubject() : member->GetSubject();
        return text && Strcasewildcmp(text, pattern.c_str()) == 0;
    });
}

ArrayIndexT CArticleHeaderList::DoAuthorCommand(CArticleHeader* header, const char* author, std::int32_t command)
{
    // Both sides are cut to 255 characters, so longer names still compare equal on that prefix.
    // The comparison is exact, including case, and a header without a sender never matches.
    const std::string wanted = std::string(author ? author : "").substr(0, 255);
    return DoGroupCommand(header, command, 13106, 13004, [&wanted](CArticleHeader* member) {
        return member->GetFrom() && std::string_view(member->GetFrom()).substr(0, 255) == wanted;
    });
}

namespace {

// A header that forms no group of its own: the caller's rule for lone
// headers applies.
ArrayIndexT LoneHeaderCommand(CArticleHeaderList& list, CArticleHeader* header, std::int32_t command,
                              std::int32_t markCommand, std::int32_t deleteCommand)
{
    ArrayIndexT index = list.GetIndexOf(header);
    // On a child list the command is left to the caller, and only the next selection is worked
    // out. With five headers, the last gives 4 because its own place disappears; the third gives
    // 3, where its successor moves up.
    if (!list.IsPrimaryList())
        return index == list.GetCount() && index > 0 ? index - 1 : index;
    if (command == markCommand) {
        if (header->GetContent() <= kContentComplete && header->GetState() <= kStateRead)
            header->SetState(kStateMarked);
    } else if (command == deleteCommand && index) {
        list.DeleteArticle(index, true, true, true);
    }
    // After a deletion the old index names the header that moved up. If the last was deleted, say
    // index 5 with four left, the result drops to 4, and an emptied list gives 0.
    return std::min<ArrayIndexT>(index, list.GetCount());
}

}  // namespace

ArrayIndexT CArticleHeaderList::DoThreadCommand(CArticleHeader* header, std::int32_t command)
{
    CThreadTreeEntry* entry = header ? header->GetThreadTreeEntry() : nullptr;
    CThreadTreeEntry* root = entry ? entry->GetRoot() : nullptr;
    // A root without children is a thread of one and goes to the lone-header rule, as does a
    // header without a tree entry. A null header yields 0 and no command.
    if (!root || (entry == root && entry->GetChildCount() == 0))
        return header ? LoneHeaderCommand(*this, header, command, 13108, 13107) : 0;
    return DoGroupCommand(header, command, 13108, 13107, [root](CArticleHeader* member) {
        CThreadTreeEntry* memberEntry = member->GetThreadTreeEntry();
        return memberEntry && memberEntry->GetRoot() == root;
    });
}

ArrayIndexT CArticleHeaderList::DoSeriesCommand(CArticleHeader* header, std::int32_t command)
{
    CFileTreeEntry* entry = header ? header->GetFileTreeEntry() : nullptr;
    CFileTreeEntry* parent = entry ? entry->GetParent() : nullptr;
    // A series needs a parent with at least two children; an only child, or a file without a
    // parent, is treated as a lone header.
    if (!parent || parent->GetChildCount() <= 1)
        return header ? LoneHeaderCommand(*this, header, command, 13115, 13116) : 0;
    return DoGroupCommand(header, command, 13115, 13116, [parent](CArticleHeader* member) {
        CFileTreeEntry* memberEntry = member->GetFileTreeEntry();
        return memberEntry && memberEntry->GetParent() == parent;
    });
}

// ---- counts -------------------------------------------------------------------------------------

void CArticleHeaderList::GetAllCounts(std::int32_t& first, std::int32_t& second, std::int32_t& third,
                                      std::int32_t& fourth)
{
    first = second = third = fourth = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* header = (*this)[i];
        const HeaderReadState state = header->GetState();
        const HeaderContentState content = header->GetContent();
        switch (fListType) {
        case kListTypeNews:
            // On a news list unread headers are split by whether the content has reached
            // kContentBody, and marked ones are counted apart. The first total is not used.
            if (state == kStateUnread)
                ++(content >= kContentBody ? second : third);
            else if (state == kStateMarked)
                ++fourth;
            break;
        case kListTypeIncomingMail:
        case kListTypeArchive:
            if (state == kStateUnread)
                ++(header->GetType() == kHeaderTypeMail ? first : second);
            break;
        case kListTypeOutgoing: ++(content == 8 ? third : fourth); break;
        case kListTypeErrors:
            // Error areas 1 and 4 go to the first total and all others to the second. An entry
            // that is not a CErrorHeader gets area 0 and so lands in the second.
            if (state == kStateUnread) {
                auto* entry = dynamic_cast<CErrorHeader*>(header);
                const std::int16_t area = entry ? entry->GetErrorArea() : 0;
                ++(area == 1 || area == 4 ? first : second);
            }
            break;
        default: break;
        }
    }
}

void CArticleHeaderList::GetReadyToSend(std::int32_t& mail, std::int32_t& news)
{
    mail = news = 0;
    if (fListType != kListTypeOutgoing)
        return;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* header = (*this)[i];
        // Content 9 is the only state counted here. The mail and news tests are independent, so
        // one header with a mail account and a group adds to both totals.
        if (header->GetContent() != 9)
            continue;
        HeaderStoredArticle* article = header->FindArticle();
        if (article && article->GetMailAccountID() > 0)
            ++mail;
        if (header->GetGroupID() > 0)
            ++news;
    }
}

void CArticleHeaderList::GetExpiredCounts(std::int32_t& expired, std::int32_t& expiredMarked)
{
    expired = expiredMarked = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        const HeaderReadState state = (*this)[i]->GetState();
        // The range test depends on the order of the expired states in the enum; the marked one
        // has its own test and total.
        if (state >= kStateExpiredUnread && state <= kStateExpiredRead)
            ++expired;
        if (state == kStateExpiredMarked)
            ++expiredMarked;
    }
}

// This form has no way to report failures, so failed files are not set apart and a marked one
// still counts as queued.
void CArticleHeaderList::GetDownloadCounts(std::int32_t& queued, std::int32_t& completed, std::int64_t& bytesToGo,
                                           std::int64_t& bytesDone)
{
    std::int32_t failed = 0;
    CountDownloads(false, queued, completed, failed, bytesToGo, bytesDone);
}

void CArticleHeaderList::GetDownloadCounts(std::int32_t& queued, std::int32_t& completed, std::int32_t& failed,
                                           std::int64_t& bytesToGo, std::int64_t& bytesDone)
{
    CountDownloads(true, queued, completed, failed, bytesToGo, bytesDone);
}

void CArticleHeaderList::CountDownloads(bool failedApart, std::int32_t& queued, std::int32_t& completed,
                                        std::int32_t& failed, std::int64_t& bytesToGo, std::int64_t& bytesDone)
{
    queued = completed = failed = 0;
    bytesToGo = bytesDone = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* header = (*this)[i];
        const std::int64_t expected = header->GetNZBFileSize();
        const std::int64_t done = DownloadedBytes(header);
        // Progress is added for every header, queued or not, whereas the bytes to go below come
        // from queued headers alone. The two totals therefore need not add up to the size of the
        // queue.
        bytesDone += done;
        if (header->GetContent() > kContentComplete)
            ++completed;
        const bool isFailed = failedApart && header->IsFailedFile();
        if (isFailed)
            ++failed;
        // With failures counted apart, a failed file leaves the queued count and its remaining
        // bytes are not expected any more.
        if (IsMarkedState(header->GetState()) && !isFailed) {
            ++queued;
            // A file of 1000 expected bytes with 400 done adds 600. If 1100 have arrived for the
            // same file, it adds nothing instead of lowering the total of the others.
            if (expected - done >= 0)
                bytesToGo += expected - done;
        }
    }
}

// Adds up the parts still to fetch. Kind 0 takes queued headers, 1 those not yet downloaded, 2
// selected ones and 3 those in a selected file set; other kinds give 0. The connection test
// applies to kinds 0 and 1 only.
std::int32_t CArticleHeaderList::NumTasksToCompleteDownload(std::int16_t kind, std::int32_t limit,
                                                            bool includeExpired, bool connectionOnly)
{
    if (kind < 0 || kind > 3)
        return 0;
    HeaderSettings& services = GetHeaderSettings();
    const bool skipRecovery = services.GetBooleanPreference(kPreferenceSkipRecovery);
    const bool skipIndex = services.GetBooleanPreference(kPreferenceSkipIndex);
    auto queued = [includeExpired](HeaderReadState state) {
        return state == kStateMarked || (includeExpired && state == kStateExpiredMarked);
    };
    std::int32_t sum = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* header = (*this)[i];
        const bool notDownloaded = header->GetContent() <= kContentComplete;
        bool selected = false;
        switch (kind) {
        case 0: selected = queued(header->GetState()) && (!connectionOnly || header->ConnectToOK()); break;
        case 1: selected = notDownloaded && (!connectionOnly || header->ConnectToOK()); break;
        case 2: {
            CFileTreeEntry* entry = header->GetFileTreeEntry();
            CFileTreeEntry* root = entry ? entry->GetRoot() : nullptr;
            // A collapsed and selected root stands for its whole tree, so the files hidden beneath
            // it count although they are not selected themselves.
            selected = notDownloaded && (header->IsSelected() || (root && root->IsSelected() && root->GetCollapseState()));
            break;
        }
        default: {
            CFileSet* collection = header->GetFileSet();
            if (!notDownloaded || !collection || !collection->IsSelected())
                break;
            // A header already queued counts regardless of the skip preferences. They and the
            // automatic-queue exclusion hold back only headers that are not queued yet.
            selected = queued(header->GetState()) ||
                       !((skipIndex && header->IsParIndexFile()) || (skipRecovery && header->IsParBlockFile()) ||
                         header->ExcludeForAutoQueue());
            break;
        }
        }
        if (!selected)
            continue;
        // A selected header counts as at least one task, even if it reports no available parts.
        sum += std::max<std::int32_t>(1, header->NumPartsAvailableForDownload());
        // The walk ends as soon as the limit is passed, so the result means "more than the limit"
        // and not the full total: with a limit of 10, a sum of 8 plus 5 parts returns 13. Zero or
        // a negative limit counts everything.
        if (limit > 0 && sum > limit)
            return sum;
    }
    return sum;
}

bool CArticleHeaderList::ContainsFileSet(CFileSet* collection)
{
    if (!collection)
        return false;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if ((*this)[i]->GetFileSet() == collection)
            return true;
    return false;
}

bool CArticleHeaderList::HasFile()
{
    // Lists without trees answer at once and take no tree lock.
    if (!UsesTrees())
        return false;
    STreeLocks trees(*this);
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        const CFileTreeEntry* entry = (*this)[i]->GetFileTreeEntry();
        if (entry && entry->GetKind() != kFileTreeUnlisted)
            return true;
    }
    return false;
}

// ---- queue order ------------------------------------------------------------------------------

std::int32_t CArticleHeaderList::GetNextSortID()
{
    SMutexLock lock(fArrayMutex);
    // Only the last header is asked, so the result is beyond every ID in use only while the last
    // header holds the highest one. An empty list starts at 1.
    return GetCount() == 0 ? 1 : (*this)[GetCount()]->GetSortID() + 1;
}

void CArticleHeaderList::ResetSortIDs()
{
    SMutexLock lock(fArrayMutex);
    // Numbers the headers 1, 2, 3 and so on in their present array order, which drops gaps and
    // duplicates.
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->SetSortID(i);
}

// Makes room at an ID by raising it and the IDs above it by one, except those from low to high
// inclusive. A -1 in either bound means no exception. With IDs 1 to 5, first 2 and the range 4 to
// 4, the result is 1, 3, 4, 4, 6.
void CArticleHeaderList::ClearSortID(std::int32_t first, std::int32_t low, std::int32_t high)
{
    const bool everything = low == -1 || high == -1;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* header = (*this)[i];
        const std::int32_t id = header->GetSortID();
        if (id >= first && (everything || id < low || id > high))
            header->SetSortID(id + 1);
    }
}

// Takes no lock itself; MoveHeader calls it with the array mutex held. The exception goes by ID
// and not by header, so any header sharing that ID also stays put.
void CArticleHeaderList::ShiftSortIDsFrom(std::int32_t from, std::int32_t except)
{
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* header = (*this)[i];
        const std::int32_t id = header->GetSortID();
        if (id >= from && id != except)
            header->SetSortID(id + 1);
    }
}

std::int32_t CArticleHeaderList::MoveHeader(CArticleHeader* header, std::int32_t newID)
{
    if (!header)
        return newID;
    SMutexLock lock(fArrayMutex);
    const std::int32_t current = header->GetSortID();
    // The others make room before the header takes its new ID. Moving ID 4 to 2 among 1, 2, 3, 4
    // turns 2 into 3 and 3 into 4, leaving no duplicate. Only IDs change here; the array keeps its
    // order.
    ShiftSortIDsFrom(newID, current);
    header->SetSortID(newID);
    return newID;
}

// Every header whose ID is not above the highest seen before it gets that
// highest plus one, and each such fix raises the later headers at or above
// the new value.  The raises are applied lazily: the fixes' thresholds t_k
// strictly increase, so a later header with ID v ends at v + k, where k is
// the first fix with t_k - k > v (a binary search in a non-decreasing
// sequence), instead of walking the list once per fix.
void CArticleHeaderList::FixSortIDs()
{
    SMutexLock lock(fArrayMutex);
    std::vector<std::int64_t> keys;
    std::int64_t highest = std::numeric_limits<std::int64_t>::min();
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* header = (*this)[i];
        const std::int64_t original = header->GetSortID();
        // The number of stored keys at or below the original ID equals the number of earlier fixes
        // that raise this header. This needs the keys sorted, which holds because they are
        // appended in non-decreasing order.
        const auto raises = std::upper_bound(keys.begin(), keys.end(), original) - keys.begin();
        std::int64_t value = original + raises;
        if (value <= highest) {
            value = highest + 1;
            // The key is the threshold minus the number of fixes before it. IDs 1, 3, 3, 4, 2
            // store 4 for the second 3 and 5 for the final 2, and come out as 1, 3, 4, 5, 6.
            keys.push_back(value - std::int64_t(keys.size()));
        }
        highest = value;
        // The arithmetic runs in 64 bits so that adding one cannot overflow. Results beyond the
        // 32-bit range are cut to its maximum, where several headers can end up with the same ID.
        const auto clamped = std::int32_t(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
        if (clamped != header->GetSortID())
            header->SetSortID(clamped);
    }
}

void CArticleHeaderList::ResetFileSetSortIDs()
{
    if (HeaderCollectionList* collections = GetCollectionList())
        collections->ResetSortIDs();
}

void CArticleHeaderList::ResetHeaderSortIDsByFileSet()
{
    if (HeaderCollectionList* collections = GetCollectionList())
        collections->ResetHeaderSortIDs();
}

// ---- download list ----------------------------------------------------------------------------

void CArticleHeaderList::AddDownloadList(std::int16_t, CArticleHeaderList* list)
{
    if (!list || list->GetCount() == 0)
        return;
    // The headers are copied under the other list's mutex and added after it is released, so that
    // lock is not held while the download list changes.
    std::vector<CArticleHeader*> headers;
    {
        SMutexLock lock(list->fArrayMutex);
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            headers.push_back((*list)[i]);
    }
    try {
        if (!fDownloadList) {
            MakeDownloadList();
            fDownloadBytesToGo = fDownloadBytesDone = 0;
        } else if (fDownloadList->GetCount() == list->GetCount() && fDownloadList->GetIndexOf(headers.front())) {
            return;
        }
        for (CArticleHeader* header : headers) {
            // Headers already in the download list are passed over, so neither they nor their
            // bytes are added twice.
            if (fDownloadList->GetIndexOf(header))
                continue;
            fDownloadList->AddArticle(header);
            fDownloadBytesToGo += header->GetEstimatedFileSize() - DownloadedBytes(header);
        }
    } catch (...) {
        LogCurrentException("Making the download list failed", fFilePath.filename().string());
        // A failure part way drops the whole download list and its totals rather than leaving a
        // partial one. The exception is logged and does not reach the caller.
        ClearDownloadList(true);
    }
}

void CArticleHeaderList::ClearDownloadList(bool zeroTotals)
{
    if (fDownloadList) {
        // Deleting the child lets go of the hold it keeps on this list.
        CArticleHeaderList* list = fDownloadList;
        // The field is cleared before the delete, so it no longer points to the child while the
        // child's destructor runs.
        fDownloadList = nullptr;
        delete list;
    }
    if (zeroTotals)
        fDownloadBytesToGo = fDownloadBytesDone = 0;
}

// Without a recount the stored totals are returned as they stand. A recount overwrites them, so
// later calls see the fresh figures too.
void CArticleHeaderList::GetDownloadListCounts(std::int64_t& bytesToGo, std::int64_t& bytesDone, bool recount)
{
    if (recount && fDownloadList) {
        std::int32_t queued = 0;
        std::int32_t completed = 0;
        fDownloadList->GetDownloadCounts(queued, completed, fDownloadBytesToGo, fDownloadBytesDone);
    }
    bytesToGo = fDownloadBytesToGo;
    bytesDone = fDownloadBytesDone;
}

std::int32_t CArticleHeaderList::DownloadListCount() const
{
    return fDownloadList ? fDownloadList->GetCount() : 0;
}

void CArticleHeaderList::GetDownloadSelectQueuedSize(std::int32_t& count, std::int64_t& bytes, std::int32_t& third,
                                                     std::int64_t& bytesDone)
{
    // The third total is only ever set to zero here.
    count = third = 0;
    bytes = bytesDone = 0;
    if (!fMessageSet)
        return;
    // Whether a header is queued is asked of the download jobs, whose lock
    // comes before the list's array: the marked headers are gathered under
    // the array lock and asked about after it.
    std::vector<CArticleHeader*> marked;
    {
        SMutexLock lock(fArrayMutex);
        for (ArrayIndexT i = 1; i <= GetCount(); ++i)
            if (CArticleHeader* header = (*this)[i]; IsMarkedState(header->GetState()))
                marked.push_back(header);
    }
    for (CArticleHeader* header : marked) {
        // A mark alone is not enough: the message set must also confirm that the header is queued,
        // so the count can be lower than the number of marked headers.
        if (!fMessageSet->HeaderIsQueued(header))
            continue;
        ++count;
        bytes += header->GetNZBFileSize();
        bytesDone += DownloadedBytes(header);
    }
}

// ---- image gallery ----------------------------------------------------------------------------

std::int32_t CArticleHeaderList::GetImageGalleryCount()
{
    std::int32_t sum = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        sum += (*this)[i]->GetImageGalleryCount();
    return sum;
}

// Gives the one-based gallery position of the header's first image, or 0 if the header is not in
// the list. With 3, 0 and 2 images, the third header starts at 3 + 1 = 4.
std::int32_t CArticleHeaderList::GetImageGalleryArticleIndex(CArticleHeader* header)
{
    std::int32_t sum = 0;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        if ((*this)[i] == header)
            return sum + 1;
        sum += (*this)[i]->GetImageGalleryCount();
    }
    return 0;
}

HeaderWrapper* CArticleHeaderList::GetImageGalleryItem(std::int32_t position)
{
    if (position < 0)
        return nullptr;
    SMutexLock lock(fArrayMutex);
    // The lookup gets the list through two callbacks, one from index to header and one from header
    // to image count. Both read the live array, so the mutex must be held for the whole call.
    const auto place = fGallery.Find(
        position, static_cast<std::size_t>(GetCount()),
        [this](std::size_t index) { return (*this)[static_cast<ArrayIndexT>(index)]; },
        [](CArticleHeader* header) { return header->GetImageGalleryCount(); });
    // A position that leads to no header gives null.
    return place.header ? place.header->GetImageGalleryItem(place.image) : nullptr;
}

// Drops what the gallery lookup has remembered, under the same mutex that guards the lookups.
void CArticleHeaderList::ResetImageGalleryIndexCache()
{
    SMutexLock lock(fArrayMutex);
    fGallery.Reset();
}

}  // namespace varn
