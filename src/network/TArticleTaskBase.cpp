/*
 * Runs the fetch of one article against one or more news servers, for subscriptions and NZB sets
 * alike. The constructor finds the set and the first server; for an NZB set it also lays out
 * fWalk, the order in which accounts are tried, while a subscription steps from group to group.
 * PerformTask makes the first attempt and gives a failure to CleanupTaskError, which either ends
 * the task or enters RetryTask. RetryTask then loops over the remaining servers, with
 * ContinueWithNextServer deciding after each failure. fAccountIndex counts the position in that
 * order and is what the job is told about good and bad servers. FinishCompleteFile and the logging
 * methods serve the derived tasks too.
 */
#include "network/TArticleTaskBase.h"

#include "bodies/CArticleObject.h"
#include "bodies/DownloadFolders.h"
#include "foundation/FileUtilities.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TJob.h"
#include "foundation/ThreadProgressTracker.h"
#include "headers/CArticleHeader.h"
#include "headers/PlacedSegments.h"
#include "bodies/DownloadFolders.h"
#include "foundation/FileUtilities.h"
#include "network/CThreadProgressTracker.h"
#include "network/ItemProgressTracker.h"
#include "network/NetworkManager.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPThread.h"
#include "rules/CFilterObject.h"
#include "sets/CNZBSet.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace varn {

namespace {

constexpr int kRetrieveTextList = 3222;
constexpr int kRetrieveFailedIndex = 3;
constexpr int kArticleExpiredIndex = 1;
constexpr std::int16_t kTaskStartMessage = kItemMsgArrowsOff;

constexpr OSErr kConnectionResetErr = 54;
constexpr OSErr kHostUnreachableErr = 65;

// Replies 423 and 430 say that this server lacks the article, which is no fault of the server;
// callers go on to the next one without marking this one bad.
bool IsMissingArticle(OSErr code)
{
    return code == kNNTPReplyBase + 423 || code == kNNTPReplyBase + 430;
}

// These replies concern the server or the session and not the article, so callers may have the job
// avoid the server.
bool IsServerRefusal(OSErr code)
{
    return code == kNNTPReplyBase + 400 || code == kNNTPReplyBase + 500 || code == kNNTPReplyBase + 501 ||
           code == kNNTPReplyBase + 502;
}

bool AccountSwitch(CAccountObject* account, PropertyKey key)
{
    bool value = false;
    // A missing account and a property that cannot be read both count as switched off.
    return account && account->getValue(key, 'bool', &value, sizeof value) && value;
}

}  // namespace

DownloadTaskJob::~DownloadTaskJob() = default;

DownloadTaskHooks::~DownloadTaskHooks() = default;
void DownloadTaskHooks::ApplyLocations(CArticleObject* article)
{
    article->ApplyLocationsToAllFiles();
}
void DownloadTaskHooks::ExportToMusic(CArticleObject* article)
{
    article->iTunesFile();
}
std::int16_t DownloadTaskHooks::ApplyRules(CArticleObject* article)
{
    // Without a master list there are no rules to run, and the article is kept.
    if (!CFilterObject::GetMasterList())
        return kFilterNotApplied;
    return CFilterObject::ApplyAllFiltersToArticle(article, true);
}
OSErr DownloadTaskHooks::WritePart(int fd, std::int64_t& count, const void* bytes)
{
    return FSWriteAll(fd, count, bytes);
}
OSErr DownloadTaskHooks::WriteSegment(int fd, const void* bytes, std::size_t count, std::uint64_t offset)
{
    return PlacedSegments::WriteAt(fd, bytes, count, offset);
}

namespace {
DownloadTaskHooks gDefaultHooks;
std::atomic<DownloadTaskHooks*> gHooks{nullptr};
}  // namespace

DownloadTaskHooks& GetDownloadTaskHooks()
{
    DownloadTaskHooks* hooks = gHooks.load();
    // The default hooks serve until others are installed, and again once null is installed.
    return hooks ? *hooks : gDefaultHooks;
}

DownloadTaskHooks* SetDownloadTaskHooks(DownloadTaskHooks* hooks)
{
    // Returns the hooks installed before, or null for the defaults, so that they can be put back.
    // The caller keeps ownership of both.
    return gHooks.exchange(hooks);
}

// Settles a fully received file: locations, rules, update messages, music export, in that order.
// False means that a rule took the article away; the caller must then drop its own copies of the
// article and header pointers.
bool TArticleTaskBase::FinishCompleteFile(bool fileDecoded, bool threadTreeRefresh)
{
    DownloadTaskHooks& hooks = GetDownloadTaskHooks();
    // Read once before the status is changed below, because keptInCache must hold for the whole
    // method. A file that is cached or saved is neither given a location nor exported.
    const std::int8_t cache = fHeader->GetCacheStatus();
    const bool keptInCache = cache == kCacheStatusCached || cache == kCacheStatusSaved;
    if (cache == kCacheStatusDownloadAgain)
        fHeader->SetCacheStatus(1);
    if (!keptInCache)
        hooks.ApplyLocations(fArticle);
    const std::int16_t rules = hooks.ApplyRules(fArticle);
    // The rules removed or archived the article, so the task lets go of both pointers, and what
    // follows works from null tests alone.
    if (rules == kFilterRemoved || rules >= kFilterArchived) {
        fArticle = nullptr;
        fHeader = nullptr;
    }
    const std::int32_t setID = fSet ? fSet->GetID() : 0;
    if (fHeader) {
        // kUpdateFileComplete is left out only for a caller that wants the thread tree refreshed
        // and decoded no file, such as TArticleTask with a plain text article.
        if (fileDecoded || !threadTreeRefresh)
            PostItemUpdate(setID, fHeader->GetID(), 0, {kUpdateRecount, kUpdateRedrawFlags, kUpdateRefreshItem,
                                                         kUpdateFileComplete}, 0, kAllRedrawFlags);
        else
            PostItemUpdate(setID, fHeader->GetID(), 0, {kUpdateRecount, kUpdateRedrawFlags, kUpdateRefreshItem}, 0,
                           kAllRedrawFlags);
    } else {
        // The header is gone, so the messages name only the set and carry 0 for the item.
        PostItemUpdate(setID, 0, 0, {kUpdateRecount, kUpdateRedrawFlags}, 0, kAllRedrawFlags);
        if (threadTreeRefresh)
            PostItemUpdate(setID, 0, 0, {kUpdateRefreshThreadTree});
    }
    // Runs after the rules, so an article they took away is not exported.
    if (fArticle && !keptInCache)
        hooks.ExportToMusic(fArticle);
    return fArticle != nullptr;
}

void TArticleTaskBase::CountRetrieved()
{
    // A tracker of another type, or none, is simply not counted on.
    if (auto* tracker = dynamic_cast<CThreadProgressTracker*>(GetThreadTracker()))
        tracker->ArticleRetrieved();
}

TArticleTaskBase::TArticleTaskBase(TJob* job, CArticleObject* article, CArticleHeader* header,
                                   CNewsgroupObject* group, bool isNZB, std::int16_t serverChoice, OSType classID)
    : TNNTPTask(job, classID),
      fArticleHold(article),
      fHeaderHold(header),
      fArticle(article),
      fHeader(header),
      fIsNZB(isNZB),
      fServerChoice(serverChoice)
{
    // Each early return leaves the task half set up on purpose. Without a header, without its set
    // or with another type of set, fSet stays null and PerformTask throws kNilPointerErr; without
    // a server, fSet is known but no walk is built.
    if (!header)
        return;
    HeaderMessageSet* headerSet = header->GetMessageSet();
    fCurrentGroup = group;
    fFirstGroup = group;
    if (!headerSet)
        return;
    const std::int16_t classCode = headerSet->GetSetType();
    if (classCode == kSetTypeSubscription) {
        fNews = dynamic_cast<CNewsSet*>(headerSet);
        if (!fNews)
            throw OSErr(kNilPointerErr);
        fSet = fNews;
        if (!group)
            return;
        fCurrentAccount = AccountOfGroup(group);
    } else if (classCode == kSetTypeNZB) {
        fNZB = dynamic_cast<CNZBSet*>(headerSet);
        if (!fNZB)
            throw OSErr(kNilPointerErr);
        fSet = fNZB;
        CAccountObject* account = fNZB->GetFirstNormalAccount();
        // Used only if the set has no normal account. Its first account is then kept if
        // kPropAccountDownloads is on and kPropAccountUsageThird is off; otherwise the one after
        // it is taken.
        if (!account && fNZB->GetAccountList()) {
            account = fNZB->GetFirstAccount();
            if (account && (!AccountSwitch(account, kPropAccountDownloads) ||
                            AccountSwitch(account, kPropAccountUsageThird)))
                account = fNZB->GetNextAccount(account, nullptr);
        }
        if (!account)
            return;
        fCurrentAccount = account;
        fFirstAccount = account;
    } else {
        return;
    }
    // Held until ForgetSet or the end of the task.
    fInUse = std::make_unique<SMessageSetInUse>(fSet);
    // The walk must exist before PrepareNextServer, which looks up the current account in it.
    BuildWalk();
    if (SeveralServers())
        PrepareNextServer();
}

void TArticleTaskBase::BuildWalk()
{
    fWalk.clear();
    if (!fNZB || !fCurrentAccount)
        return;
    // The current account comes first and the others follow in the set's order: with servers A, B,
    // C and B as current, the walk is B, A, C. A task bound to one server has a walk of one.
    fWalk.push_back(fCurrentAccount);
    if (!SeveralServers())
        return;
    for (CAccountObject* account : fNZB->GetDownloadServers())
        if (account != fCurrentAccount)
            fWalk.push_back(account);
}

CAccountObject* TArticleTaskBase::NextInWalk(CAccountObject* account) const
{
    const auto at = std::find(fWalk.begin(), fWalk.end(), account);
    // An account that is last, or not in the walk at all, has no successor. The walk does not wrap
    // round, which is what brings the retries to an end.
    if (at == fWalk.end() || at + 1 == fWalk.end())
        return nullptr;
    return *(at + 1);
}

TArticleTaskBase::~TArticleTaskBase() = default;

CAccountObject* TArticleTaskBase::AccountOfGroup(CNewsgroupObject* group) const
{
    return group ? group->GetAccount() : nullptr;
}

bool TArticleTaskBase::SeveralServers() const
{
    // A server choice of 1 binds the task to its one server, however many the set has.
    if (fServerChoice == 1)
        return false;
    if (fNZB)
        return fNZB->HasMultipleAccounts();
    return fNews && fNews->HasMultipleAccounts();
}

void TArticleTaskBase::PrepareNextServer()
{
    if (fNews)
        fNextGroup = fNews->GetNextGroup(fCurrentGroup, fFirstGroup);
    else if (fNZB)
        fNextAccount = NextInWalk(fCurrentAccount);
}

// Unlike PrepareNextServer this also clears the cursor of a task bound to one server. RetryTask
// may have pointed it at the current server, and a stale cursor would ask that server again and
// again.
void TArticleTaskBase::AdvanceCursor()
{
    if (fNZB)
        fNextAccount = fServerChoice == 1 ? nullptr : NextInWalk(fCurrentAccount);
    else if (fNews)
        fNextGroup = fServerChoice == 1 ? nullptr : fNews->GetNextGroup(fCurrentGroup, fFirstGroup);
}

// With fixed false the task is bound to the account and loses its fail-over. With fixed true a
// task that was not bound keeps its fail-over and merely starts from the account.
void TArticleTaskBase::SetAccountOnly(CAccountObject* account, bool fixed)
{
    if (!account)
        return;
    if (!fixed || fServerChoice == 1) {
        fServerChoice = 1;
        fNextAccount = nullptr;
        fNextGroup = nullptr;
        fFirstGroup = nullptr;
    }
    fCurrentAccount = account;
    fFirstAccount = account;
    // BuildWalk reads both fServerChoice and fCurrentAccount, so they have to be set before it.
    BuildWalk();
    if (!fixed)
        return;
    if (fNews) {
        fFirstGroup = fNews->GetFirstGroupForAccount(account->GetID());
        if (SeveralServers())
            fNextGroup = fNews->GetNextGroup(fCurrentGroup, fFirstGroup);
    } else if (fNZB && SeveralServers()) {
        fNextAccount = NextInWalk(account);
    }
}

void TArticleTaskBase::SetAccountIndex(std::int16_t index)
{
    // Positions count from 1; smaller values are ignored, and 1 leaves the order as it is.
    if (index < 1)
        return;
    if (index == 1) {
        fAccountIndex = 1;
        return;
    }
    if (!SeveralServers())
        return;
    if (fNZB && fCurrentAccount) {
        // The walk starts at the n-th server and goes on through every
        // other one, those before it included: a server is never passed over
        // for a segment because another one served the last.
        if (std::size_t(index) <= fWalk.size()) {
            // With the walk A, B, C and index 3 this gives C, A, B.
            std::rotate(fWalk.begin(), fWalk.begin() + (index - 1), fWalk.end());
            fCurrentAccount = fWalk.front();
            fAccountIndex = index;
            fNextAccount = NextInWalk(fCurrentAccount);
        } else {
            // The position lies beyond the walk, perhaps because the set has fewer servers now, so
            // the task starts at its first server.
            fAccountIndex = 1;
        }
    } else if (fNews && fCurrentGroup) {
        CNewsgroupObject* first = fNews->GetFirstGroup();
        CNewsgroupObject* group = first;
        CNewsgroupObject* previous = nullptr;
        bool currentMet = false;
        for (std::int16_t position = 1; group && position < index; ++position) {
            currentMet = currentMet || group == fCurrentGroup;
            previous = group;
            group = fNews->GetNextGroup(group, first);
        }
        currentMet = currentMet || group == fCurrentGroup;
        // The groups change only if the walk reached position index and met the task's current
        // group on the way; otherwise the task keeps the groups it had.
        if (group && previous && currentMet) {
            fCurrentGroup = previous;
            fFirstGroup = previous;
            fAccountIndex = index;
            fNextGroup = group;
        }
    }
}

bool TArticleTaskBase::BuildCommand()
{
    const char* id = FetchMessageID();
    // An ID that is missing or fails the check leaves the task without a command. PerformTask
    // tells the two cases apart by asking FetchMessageID again.
    if (!id || !IsStorableMessageID(id)) {
        SetCommand(nullptr);
        return false;
    }
    char command[TTask::kCommandMax + 1];
    std::snprintf(command, sizeof command, "ARTICLE %s", id);
    SetCommand(command);
    return true;
}

DownloadTaskJob* TArticleTaskBase::GetDownloadJob() const
{
    // Null for a job of another type, so each caller tests the result.
    return dynamic_cast<DownloadTaskJob*>(GetJob());
}

void TArticleTaskBase::ForgetSet()
{
    // The hold on the set is given up before the pointers are cleared. A later first attempt would
    // throw, since PerformTask needs fSet.
    fInUse.reset();
    fSet = nullptr;
    fNZB = nullptr;
    fNews = nullptr;
}

void TArticleTaskBase::NotifyTrackers(std::int32_t message, bool thread)
{
    // A retry passes false, so the thread's own tracker is not told of a second start for the same
    // task.
    if (thread)
        if (TTaskProgressTracker* tracker = GetThreadTracker())
            tracker->MessageFromThread(message, nullptr);
    if (TTaskProgressTracker* tracker = GetArticleTracker())
        tracker->MessageFromThread(message, nullptr);
    if (TTaskProgressTracker* tracker = GetFileSetTracker())
        tracker->MessageFromThread(message, nullptr);
}

void TArticleTaskBase::LogEntry(OSErr code, bool expired)
{
    Str255 text;
    GetLocalizedPString(text, kRetrieveTextList, expired ? kArticleExpiredIndex : kRetrieveFailedIndex);
    std::int32_t setID = fSet ? fSet->GetID() : 0;
    std::int32_t accountID = fCurrentAccount ? fCurrentAccount->GetID() : 0;
    std::int32_t groupID = 0;
    // For a subscription the group's account is the one that was asked, so it replaces the current
    // account in the entry.
    if (fNews && fCurrentGroup) {
        groupID = fCurrentGroup->GetID();
        if (CAccountObject* account = AccountOfGroup(fCurrentGroup))
            accountID = account->GetID();
    }
    LogError(expired ? 1 : 0, kErrorAreaNews, code, text, setID, accountID, groupID);
}

void TArticleTaskBase::NoteAsked(CAccountObject* account)
{
    // Each server is listed once, in the order of asking, even if a retry comes back to it.
    if (account && std::find(fAsked.begin(), fAsked.end(), account) == fAsked.end())
        fAsked.push_back(account);
}

std::string TArticleTaskBase::AskedServerNames() const
{
    std::string names;
    for (CAccountObject* account : fAsked) {
        // The buffer starts out as zeros, so an account whose name cannot be read appears as "?".
        char name[256] = {};
        account->getValue(kPropName, 'cstr', name, sizeof name);
        if (!names.empty())
            names += ", ";
        names += *name ? name : "?";
    }
    return names;
}

void TArticleTaskBase::LogMissingEverywhere(OSErr code)
{
    if (IsSubscription()) {
        LogOnce(code, true);
        return;
    }
    // An NZB segment that no server has: the errors log names the file, the
    // segment and every server that was asked, so that the missing data can
    // be looked up.  The reply code itself is one the log leaves out.
    if (fErrorReported)
        return;
    // The flag is shared with LogOnce, so a task that has logged a final error adds no second one
    // here.
    fErrorReported = true;
    const std::string text = "Segment missing on every server";
    Str255 message;
    // A Pascal string: the first byte holds the length, here 31, which is why it is capped at 255.
    message[0] = std::uint8_t(std::min<std::size_t>(text.size(), 255));
    std::memcpy(message + 1, text.data(), message[0]);
    const std::string detail = MissingDetail() + "; servers asked: " + AskedServerNames();
    const std::int32_t setID = fSet ? fSet->GetID() : 0;
    const std::int32_t accountID = fCurrentAccount ? fCurrentAccount->GetID() : 0;
    (void)code;
    LogError(0, kErrorAreaNews, kSegmentMissingErr, message, setID, accountID, 0, detail.c_str());
}

void TArticleTaskBase::LogOnce(OSErr code, bool expired)
{
    if (fErrorReported)
        return;
    fErrorReported = true;
    LogEntry(code, expired);
}

// Neither tests nor sets fErrorReported. A failure on one server is thus logged before going on to
// the next, and the final failure can still be logged by LogOnce.
void TArticleTaskBase::LogAlways(OSErr code)
{
    LogEntry(code, false);
}

void TArticleTaskBase::MarkServerBad()
{
    if (DownloadTaskJob* job = GetDownloadJob())
        job->DontUseAccountAgain(fAccountIndex);
}

std::int32_t TArticleTaskBase::BusyOnCurrentAccount() const
{
    return fCurrentAccount ? NetworkManager::sharedNetworkManager().busyServerCount(fCurrentAccount) : 0;
}

std::int32_t TArticleTaskBase::FreeConnections(CAccountObject* account) const
{
    std::int16_t limit = 0;
    account->getValue(kPropAccountMaxConnections, 'shor', &limit, sizeof limit);
    return limit - NetworkManager::sharedNetworkManager().busyServerCount(account);
}

// Leaves a live link alone and otherwise makes up to two attempts to connect. Errors that
// ConnectToServer throws as OSErr are turned into return codes, so callers have one form of
// failure to handle.
OSErr TArticleTaskBase::ConnectOrReconnect(bool announce)
{
    TNNTPConnection* connection = GetNNTPConnection();
    if (!connection)
        return kNilPointerErr;
    if (connection->IsConnected()) {
        if (!connection->PeerHasClosed())
            return kNoErr;
        // The server ended the link while it sat idle: that is no failure
        // of the server, and the article is asked of it on a new link.
        connection->ClearServerState();
        connection->DropConnection();
    }
    // Only a retry or a rerun announces itself, as the item then already shows a speed from the
    // earlier link that has to be reset.
    if (announce) {
        connection->ResetSpeed(false);
        NotifyTrackers(kItemMsgSpeedNow, false);
        if (fSet && fHeader)
            PostItemUpdate(fSet->GetID(), fHeader->GetID(), 0, {kUpdateRefreshItem});
    }
    OSErr code = kNoErr;
    try {
        code = ConnectToServer(true);
    } catch (OSErr thrown) {
        code = thrown;
    }
    if (code == kNoErr)
        return kNoErr;
    // The state and the link of the failed attempt are cleared first, so that the second one
    // starts from nothing. Its result is final.
    connection->ClearServerState();
    connection->DropConnection();
    try {
        code = ConnectToServer(true);
    } catch (OSErr thrown) {
        code = thrown;
    }
    return code;
}

OSErr TArticleTaskBase::RerunOnNewLink()
{
    if (const OSErr code = ConnectOrReconnect(true); code != kNoErr)
        return code;
    // Calls TNNTPTask directly and not this class's own PerformTask, so no fail-over takes place
    // here and the code goes back to the caller.
    return TNNTPTask::PerformTask();
}

OSErr TArticleTaskBase::PerformTask()
{
    // RetryTask sets fRetrying and nothing here clears it, so running the task again goes on with
    // the next server and does not repeat the first attempt.
    if (fRetrying)
        return RetryTask();
    if (!fSet)
        throw OSErr(kNilPointerErr);
    TNNTPConnection* connection = GetNNTPConnection();
    if (!connection)
        throw OSErr(kNilPointerErr);
    connection->SetByteProgress(true);
    if (!fCurrentAccount && !fCurrentGroup) {
        LogOnce(kNoServerErr);
        return kNoServerErr;
    }
    if (!HasCommand()) {
        // Nothing to fetch; a Message-ID that may not be sent is refused
        // before any server sees it.
        if (FetchMessageID()) {
            LogOnce(kBadMessageIDErr);
            MessageIDRefused();
            fLastError = kBadMessageIDErr;
            return kBadMessageIDErr;
        }
        return kNoErr;
    }
    ThreadProgressTracker* tracker = GetThread() ? GetThread()->GetDownloadProgressTracker(fSet) : nullptr;
    if (!tracker)
        throw OSErr(kNilPointerErr);
    UseProgressTracker(tracker);
    const std::int64_t expected = ExpectedBytes();
    // The limit grows with the expected size but stays between the floor and the ceiling, so a
    // header with a wrong or zero size still gets a usable limit.
    Reply().SetDataLimit(
        std::clamp<std::int64_t>(expected * kReplySizeFactor, kReplyFloor, kReplyCeiling));

    if (fNZB && fCurrentAccount && connection->GetAccount() != fCurrentAccount) {
        // The thread may still be on the server an earlier task failed over
        // to: each segment is first asked of the task's own server.
        if (TNNTPThread* thread = GetThread()) {
            thread->ChangeAccount(fCurrentAccount, false);
            if (TNNTPConnection* own = thread->GetNNTPConnection()) {
                // Changing the account can give the thread another connection. The task must take
                // it over, because ConnectOrReconnect works on the task's connection.
                SetConnection(own);
                own->SetByteProgress(true);
            }
        }
    }
    if (const OSErr code = ConnectOrReconnect(false); code != kNoErr)
        return CleanupTaskError(code);
    NotifyTrackers(kTaskStartMessage, true);
    // Noted only once the link stands, so a server that could not be reached is not listed as
    // asked.
    NoteAsked(fCurrentAccount);
    OSErr code = TNNTPTask::PerformTask();
    // A file error comes from this machine, and another server would not cure it; it therefore
    // bypasses CleanupTaskError and its fail-over.
    if (fFileError != kNoErr)
        return fFileError;  // the thread's error policy decides
    code = CleanupTaskError(code);
    if (code != kNoErr)
        return code;
    // Only a server other than the first is reported, together with the article's date.
    if (fAccountIndex > 1)
        if (DownloadTaskJob* job = GetDownloadJob())
            job->SetLastAccount(fAccountIndex, fHeader ? fHeader->GetDate() : 0);
    return kNoErr;
}

OSErr TArticleTaskBase::RetryTask()
{
    fRetrying = true;
    ++fRetries;
    // A first retry without a next server has nowhere to go. From the second one on, the cursor is
    // set to the current server, so the loop below asks that one again.
    if (!HasNextServer()) {
        if (fRetries == 1)
            return kNilPointerErr;
        if (fNZB)
            fNextAccount = fCurrentAccount;
        else
            fNextGroup = fCurrentGroup;
    }
    if (!fSet || (!fCurrentAccount && !fCurrentGroup))
        return kNilPointerErr;
    while (HasNextServer()) {
        // Raised for a server that is passed over as well, so the index stays a position: from 1,
        // with the second server busy, the third is used as index 3.
        ++fAccountIndex;
        TNNTPThread* thread = GetThread();
        if (!thread) {
            LogOnce(kNNTPReplyBase + 423);
            return kNNTPReplyBase + 423;
        }
        CAccountObject* candidate = fNZB ? fNextAccount : AccountOfGroup(fNextGroup);
        if (!candidate || FreeConnections(candidate) <= 0) {
            // No account, or every connection of it busy: passed over.
            if (fNZB)
                fNextAccount = NextInWalk(fNextAccount);
            else
                fNextGroup = fNews->GetNextGroup(fNextGroup, fFirstGroup);
            continue;
        }
        OSErr code = kNoErr;
        try {
            if (fNZB) {
                fCurrentAccount = candidate;
                // The cursor moves on before the attempt, so that it already points past this
                // server whatever happens.
                fNextAccount = NextInWalk(candidate);
            } else {
                fCurrentGroup = fNextGroup;
                fNextGroup = fNews->GetNextGroup(fNextGroup, fFirstGroup);
            }
            thread->ChangeAccount(candidate, false);
            // Set for subscriptions too, since the connection count and the log entries go by
            // fCurrentAccount.
            fCurrentAccount = candidate;
            if (DownloadTaskJob* job = GetDownloadJob())
                job->SetCurrentAccount(candidate);
            TNNTPConnection* connection = thread->GetNNTPConnection();
            if (!connection) {
                LogOnce(kNNTPReplyBase + 423);
                return kNNTPReplyBase + 423;
            }
            SetConnection(connection);
            connection->SetByteProgress(true);
            code = ConnectOrReconnect(true);
            if (code != kNoErr)
                return code;
            if (!BuildCommand()) {
                LogOnce(kNNTPReplyBase + 423);
                return kNNTPReplyBase + 423;
            }
            NotifyTrackers(kTaskStartMessage, false);
            NoteAsked(candidate);
            code = TNNTPTask::PerformTask();
        } catch (OSErr thrown) {
            code = thrown;
        } catch (...) {
            LogOnce(kNoErr);
            throw;
        }
        // As in PerformTask, a file error ends the task without asking another server.
        if (fFileError != kNoErr)
            return fFileError;
        if (code == kNoErr) {
            if (DownloadTaskJob* job = GetDownloadJob())
                job->SetLastAccount(fAccountIndex, fHeader ? fHeader->GetDate() : 0);
            // The article has arrived, so both cursors are cleared and no further server is left
            // to ask.
            fNextGroup = nullptr;
            fNextAccount = nullptr;
            return kNoErr;
        }
        if (!ContinueWithNextServer(code))
            return code;
    }
    // Reached when the servers left over had no account or no free connection. The article ends as
    // not found, but ExpireOnLastServer is not called, as not every server has been asked.
    LogOnce(kNNTPReplyBase + 423);
    return kNNTPReplyBase + 423;
}

OSErr TArticleTaskBase::FinishWithCode(OSErr code)
{
    if (code != kNoErr)
        fLastError = code;
    return code;
}

// Decides inside the loop of RetryTask whether the next server is asked. True sends the loop on;
// false ends the task and stores the code in fLastError.
bool TArticleTaskBase::ContinueWithNextServer(OSErr code)
{
    AdvanceCursor();
    const bool next = HasNextServer();
    bool goOn = false;
    if (code == kConnectionResetErr || code == kHostUnreachableErr || IsServerRefusal(code)) {
        if (next) {
            MarkServerBad();
            // With no server left, the error is logged only if at most two connections to this one
            // are busy.
            goOn = true;
        } else if (BusyOnCurrentAccount() <= 2) {
            LogOnce(code);
        }
    } else if (IsMissingArticle(code)) {
        if (next) {
            goOn = true;
        } else {
            // Only the last server's answer makes the article count as expired, since an earlier
            // one may lack what a later one has.
            ExpireOnLastServer();
            LogMissingEverywhere(code);
        }
    } else if (code == kNetAbortedErr || code == kUserCanceledErr) {
        goOn = false;
    } else if (code == kMemFullErr) {
        LogOnce(code);
    } else if (next) {
        LogAlways(code);
        MarkServerBad();
        goOn = true;
    } else {
        LogOnce(code);
    }
    if (!goOn)
        fLastError = code;
    return goOn;
}

// Handles the failure of the first attempt; the later ones go through ContinueWithNextServer.
// Where another server is to be asked, RetryTask runs to its end from here, and its result becomes
// the task's.
OSErr TArticleTaskBase::CleanupTaskError(OSErr code)
{
    if (code == kNoErr)
        return kNoErr;
    const bool next = HasNextServer();
    if (IsServerRefusal(code)) {
        // Without an account the server counts as known, so the refusal is judged by the busy
        // connections alone.
        const bool connectedBefore = !fCurrentAccount || fCurrentAccount->HasConnectedBefore();
        if (next) {
            // A server that has never let the account in is logged and marked bad at once. One
            // that has done so before is marked bad only if fewer than two of its connections are
            // busy, and without a log entry.
            if (!connectedBefore) {
                LogAlways(code);
                MarkServerBad();
            } else if (BusyOnCurrentAccount() < 2) {
                MarkServerBad();
            }
            return FinishWithCode(RetryTask());
        }
        if (!connectedBefore || BusyOnCurrentAccount() <= 2)
            LogOnce(code);
        return FinishWithCode(code);
    }
    // Reply 412 means that no group is selected; it is logged and ends the task, even if there is
    // another server.
    if (code == kNNTPReplyBase + 412) {
        LogOnce(code);
        return FinishWithCode(code);
    }
    if (IsMissingArticle(code)) {
        // The server is not marked bad, since it may well have the other articles of the job.
        if (next)
            return FinishWithCode(RetryTask());
        ExpireOnLastServer();
        LogMissingEverywhere(code);
        return FinishWithCode(code);
    }
    if (code == kNetAbortedErr || code == 'sslS' || code == kUserCanceledErr)
        return FinishWithCode(code);
    if (code == kMemFullErr) {
        LogOnce(code);
        return FinishWithCode(code);
    }
    // Any other error counts against the server: it is logged for this server, the job avoids the
    // server, and the next one gets its turn.
    if (next) {
        LogAlways(code);
        MarkServerBad();
        return FinishWithCode(RetryTask());
    }
    LogOnce(code);
    return FinishWithCode(code);
}

}  // namespace varn
