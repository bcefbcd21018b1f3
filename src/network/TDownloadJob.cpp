/*
 * Feeds a network thread with download tasks for one message set at a time and can move on to
 * further sets once that set's list runs out. DoGetTask works under the set's download lock,
 * builds the header list on demand and loops over NextRound, which picks a header, and HandOut,
 * which turns it into one article task or one part task. The current header, article and part
 * cursors carry a multi-part file from one call to the next. Calls that choose a mode or list
 * belong before the first DoGetTask, which initializes the job. The job lock guards list and
 * position, the item tracker lock the tracker links.
 */
#include "network/TDownloadJob.h"

#include "bodies/CArticleObject.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TJobThread.h"
#include "foundation/ThreadProgressTracker.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "network/ItemProgressTracker.h"
#include "network/NetworkManager.h"
#include "network/NetworkServices.h"
#include "network/TArticleTask.h"
#include "network/TConnection.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPThread.h"
#include "network/TPartTask.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSetList.h"
#include "sets/CNZBSet.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "sets/SetGuards.h"
#include "sets/TransferCounters.h"
#include "store/CAccountObject.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace varn {

namespace {

constexpr std::int16_t kNZBSetType = 10;
constexpr const char* kAdvanceNZBKey = "AutoAdvanceNextNZB";
constexpr const char* kAdvanceSubKey = "AutoAdvanceNextSub";
// Queue order of the header lists (sort field).
constexpr std::int16_t kQueueOrderField = 12;
constexpr std::int32_t kSetStatusProperty = 8122;

bool UserDefault(const char* key)
{
    return platform::UserDefaultsStore::Standard().BoolForKey(key);
}

// NNTP replies 411 (no such group), 423 (no article with that number) and 430 (no such article),
// carried as offsets from kNNTPReplyBase. TaskFailed keeps the job running for these, while other
// network errors end it.
bool IsMissingArticle(OSErr code)
{
    return code == kNNTPReplyBase + 411 || code == kNNTPReplyBase + 423 || code == kNNTPReplyBase + 430;
}

// Holds a set's download lock for a scope, with an early release.
class DownloadLockScope {
public:
    // A null mutex is accepted; locking and releasing then do nothing.
    explicit DownloadLockScope(TMutex* mutex) : fMutex(mutex)
    {
        if (fMutex)
            fMutex->Lock();
    }
    ~DownloadLockScope() { Release(); }
    void Release()
    {
        // The pointer is cleared after the unlock, so the destructor, or a second Release, does
        // not unlock the mutex again.
        if (fMutex)
            fMutex->Unlock();
        fMutex = nullptr;
    }
    // A copy would unlock the same mutex a second time, so copying is ruled out.
    DownloadLockScope(const DownloadLockScope&) = delete;
    DownloadLockScope& operator=(const DownloadLockScope&) = delete;

private:
    TMutex* fMutex;
};

// A child list of the set's full list holding the given headers.
std::unique_ptr<CArticleHeaderList> ChildListOf(CMessageSet* set, const std::vector<CArticleHeader*>& headers)
{
    // Without a full list there is no parent for the child list and the result is null, which
    // callers have to test for.
    CArticleHeaderList* full = set->GetFullHeadersPtr();
    if (!full)
        return nullptr;
    auto list = std::make_unique<CArticleHeaderList>(set, full);
    list->SetIsPrimaryList(false);
    list->SetGroupState(0);
    for (CArticleHeader* header : headers)
        list->AddArticle(header);
    return list;
}

// Tracker messages of the download job.
constexpr std::int32_t kAccountChangedMessage = 1009;
constexpr std::int32_t kQueuedChangedMessage = 1021;

// The thread tracker's progress is reset and its row let go (2004, 1).
void ResetThreadTracker(ThreadProgressTracker* tracker)
{
    std::uint8_t flag = 1;
    tracker->MessageFromThread(ThreadProgressTracker::kResetProgressMessage, &flag);
}

// Gives null for a tracker of another class. Callers then skip BeginJob and EndJob for it.
ItemProgressTracker* AsItemTracker(HeaderProgressTracker* tracker)
{
    return dynamic_cast<ItemProgressTracker*>(tracker);
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and set-up

TDownloadJob::TDownloadJob(CMessageSet* set, DownloadMode mode) : fMode(mode)
{
    if (!set)
        throw OSErr(kNilPointerErr);
    // BindSet has to come first: the lines below choose between fNZB and fNews, and exactly one of
    // them is set once it returns.
    BindSet(set);
    fInUse = std::make_unique<SMessageSetInUseOnly>(set);
    fSuppressBadge = std::make_unique<SSuppressBadge>();
    if ((mode == kModeMarked || mode == kModeSetList) && TThread::InMainThread()) {
        if (fNZB)
            fNZB->StartRelentlessTimer();
        else if (fNews)
            fNews->StartRelentlessTimer();
    }
    if (mode == kModeMarked)
        fAutoAdvance = UserDefault(fIsNZB ? kAdvanceNZBKey : kAdvanceSubKey);
    fCurrentAccount = fNZB ? fNZB->GetFirstNormalAccount() : fNews->GetFirstNormalAccount();
    // A set without a normal account falls back to its first account of whatever kind. The result
    // is also kept as fHomeAccount, to which HandOut returns for NZB files.
    if (!fCurrentAccount)
        fCurrentAccount = fNZB ? fNZB->GetFirstAccount() : fNews->GetFirstAccount();
    fHomeAccount = fCurrentAccount;
    SetAccount(fCurrentAccount);
}

TDownloadJob::~TDownloadJob()
{
    try {
        CleanUp();
    } catch (...) {
        // Clean-up at destruction must not throw.
    }
}

// Accepts an NZB set of type kNZBSetType or a subscription set and throws for anything else. The
// check comes before the first assignment, so a refused set leaves the earlier binding untouched.
void TDownloadJob::BindSet(CMessageSet* set)
{
    auto* nzb = dynamic_cast<CNZBSet*>(set);
    auto* news = dynamic_cast<CNewsSet*>(set);
    if ((!nzb || set->GetSetType() != kNZBSetType) && !news)
        throw OSErr(kNilPointerErr);
    fSet = set;
    fNZB = news ? nullptr : nzb;
    fNews = news;
    fIsNZB = fNZB != nullptr;
}

// Pins the job to one account. From then on SetCurrentAccount returns early, and each task made in
// HandOut is given the same account. A null account is ignored and leaves the job unpinned.
void TDownloadJob::SetAccountOnly(CAccountObject* account, bool fixed)
{
    if (!account)
        return;
    fOnlyAccount = account;
    fCurrentAccount = account;
    fHomeAccount = account;
    fFixed = fixed;
    SetAccount(account);
}

void TDownloadJob::SetMessageSetList(const std::vector<CMessageSet*>& sets)
{
    SMutexLock lock(fJobLock);
    fOwnSets = sets;
    fAutoAdvance = true;
    fMode = kModeSetList;
}

// Copies the headers into a child list of the job's own, so later changes to the caller's list do
// not move the job's position. The copy is made before the job lock is taken, which keeps the
// locked stretch short.
void TDownloadJob::SetHeaderList(CArticleHeaderList* list)
{
    std::vector<CArticleHeader*> headers;
    // Header lists count from 1, and 0 stands for "not found" or "before the first", here and in
    // the position arithmetic below.
    if (list)
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            headers.push_back(list->GetArticle(i));
    auto copy = ChildListOf(fSet, headers);
    SMutexLock lock(fJobLock);
    fMode = kModeHeaderList;
    fList = std::move(copy);
    fTotal = fLastSize = fList ? fList->GetCount() : 0;
    fHandled = 0;
    fPosition = 0;
    fIncludeExpiredMarked = false;
    fAutoAdvance = false;
}

void TDownloadJob::InitListFromFileSet(CFileSet* collection)
{
    {
        SMutexLock lock(fJobLock);
        fMode = kModeFileSets;
        fAutoAdvance = false;
        fFixedFileSet = collection;
        // Counting this as a build keeps InitDownloadList from building the list a second time,
        // since it does so only at a count of 0.
        ++fBuildCount;
    }
    // The job owns at most one open count on its set. The flag records it, so that
    // InitDownloadList does not raise it again and clean-up lowers it once.
    if (!fSetOpenCounted) {
        fSet->IncrementOpenCount();
        fSetOpenCounted = true;
    }
    // The headers are gathered without the job lock, so queue queries from other threads need not
    // wait for the search. The result is swapped in under the lock.
    auto list = fSet->GetHeadersForFileSet(collection);
    {
        SMutexLock lock(fJobLock);
        fList = std::move(list);
        fTotal = fLastSize = fList ? fList->GetCount() : 0;
        fHandled = 0;
        fPosition = 0;
    }
    if (fTotal > 0 && fList) {
        fQueuedChanged = true;
        fSet->AddDownloadList(fMode, fList.get());
    }
}

// NextRound clears fStartHeader when it takes the header, while fFixedArticle stays so that the
// queue queries still know the article. The hold keeps the header's memory valid for as long as
// the job may use it.
void TDownloadJob::StartWithArticle(CArticleHeader* header)
{
    fStartHeader = header;
    fFixedArticle = header;
    fFixedArticleHold.reset(header);
    fNeedNextHeader = true;
}

void TDownloadJob::SetFiletype(std::int16_t code, const std::string& name)
{
    fFileKind = code;
    fFileKindName = name.substr(0, 255);
}

// Null when the job has no thread or one of another class. Callers in this class test for it and
// leave out the connection work.
TNNTPThread* TDownloadJob::NewsThread() const
{
    return dynamic_cast<TNNTPThread*>(GetThread());
}

void TDownloadJob::SetCurrentAccount(CNewsgroupObject* group)
{
    if (!group)
        throw OSErr(kNilPointerErr);
    CAccountObject* account = group->GetAccount();
    if (!account)
        throw OSErr(kNilPointerErr);
    SetCurrentAccount(account);
}

// Follows a group or task to another account, unless the job is pinned by SetAccountOnly.
void TDownloadJob::SetCurrentAccount(CAccountObject* account)
{
    if (!account)
        throw OSErr(kNilPointerErr);
    if (fOnlyAccount)
        return;
    TNNTPThread* thread = NewsThread();
    // This comes before the comparison below, so the thread is told even when the job's own
    // account stays the same.
    if (thread)
        thread->ChangeAccount(account, false);
    if (account != fCurrentAccount) {
        fCurrentAccount = account;
        SetAccount(account);
        UpdateTrackerAccount();
    }
}

HeaderMessageSet* TDownloadJob::GetJobMessageSet() const
{
    return fSet;
}

bool TDownloadJob::IsGlobal() const
{
    return fAutoAdvance && (fMode == kModeMarked || fMode == kModeSet || fMode == kModeSetList);
}

// ---------------------------------------------------------------------------
// The download list

void TDownloadJob::Initialize()
{
    fInitialized = true;
    TNNTPThread* thread = NewsThread();
    if (thread) {
        // With two or more groups or accounts the connection will change its selection often, so
        // quiet selection is switched on. CleanUp switches it off again.
        const bool several = fNews ? fNews->GetNewsGroupCount() >= 2 : fNZB->GetAccountCount() >= 2;
        if (several)
            if (TNNTPConnection* connection = thread->GetNNTPConnection())
                connection->SetQuietSelection(true);
    }
    CArticleHeaderList* full = fSet->GetFullHeadersPtr();
    std::int32_t queued = 0;
    fSet->getValue(kPropMarkedCount, 'long', &queued, sizeof queued);
    // Nothing can be downloaded when the full list is missing or not open and no header is marked.
    // The single-article mode is exempt because it brings its own header and needs no list.
    if ((!full || full->GetOpenCount() < 1) && queued < 1 && fMode != kModeArticle) {
        fActive = false;
        return;
    }
    if (thread)
        SetupTracker(true);
    InitDownloadList();
    if (fTotal == 0)
        fActive = false;
}

// Builds fList for the current mode and puts the position back to the start. The three marked
// modes search again on each call and so pick up newly marked headers; the other modes build once,
// and later calls return with list and counters unchanged.
void TDownloadJob::GetDownloadList()
{
    ++fBuildCount;
    if (fBuildCount > 1 && fMode != kModeMarked && fMode != kModeSet && fMode != kModeSetList)
        return;
    std::unique_ptr<CArticleHeaderList> made;
    CArticleHeaderList* full = fSet->GetFullHeadersPtr();
    CArticleHeaderList* shown = fSet->GetCurrentHeadersPtr();
    if (!shown)
        shown = full;
    switch (fMode) {
    case kModeMarked:
    case kModeSet:
    case kModeSetList:
        if (shown && full) {
            made = shown->FindMarkedForDownload(fIncludeExpiredMarked, full);
            // If the shown list yields nothing, the full list is searched, so marked headers
            // outside the current view are still found. This second search leaves expired ones
            // out.
            if ((!made || made->GetCount() == 0) && shown != full)
                made = full->FindMarkedForDownload(false, full);
        }
        break;
    case kModeSelection: made = fSet->GetSelectedHeaders(false); break;
    case kModeFileSets:
        made = fFixedFileSet ? fSet->GetHeadersForFileSet(fFixedFileSet) : fSet->GetHeadersForSelectedFileSets();
        break;
    case kModeFileKind: made = fSet->GetHeadersForFiletype(fFileKind, fFileKindName); break;
    default: break;
    }
    SMutexLock lock(fJobLock);
    // In header list mode nothing was made above, and assigning it would throw away the list given
    // to SetHeaderList.
    if (fMode != kModeHeaderList)
        fList = std::move(made);
    fHandled = 0;
    fPosition = 0;
    // Without a list the total is 1, which lets the single-article mode run: 0 would make
    // Initialize end the job at once.
    fTotal = fLastSize = fList ? fList->GetCount() : 1;
    // Holds for one build. SwitchToSet raises it so that the first search of a new set includes
    // expired headers; later searches of that set leave them out.
    fIncludeExpiredMarked = false;
}

void TDownloadJob::InitDownloadList()
{
    if (!fSetOpenCounted) {
        fSet->IncrementOpenCount();
        fSetOpenCounted = true;
    }
    if (fBuildCount == 0)
        GetDownloadList();
    if (fTotal < 1)
        return;
    // Raised before the tracker is looked up. If there is no tracker yet, it stays raised and
    // CreateTracker sends the message later.
    fQueuedChanged = true;
    if (fList) {
        fSet->AddDownloadList(fMode, fList.get());
    } else if (fStartHeader && fStartHeader->GetState() != kStateDeleted) {
        auto one = ChildListOf(fSet, {fStartHeader});
        if (one)
            fSet->AddDownloadList(fMode, one.get());
    }
    if (const HeldThreadTracker held = HoldThreadTracker(); held.tracker) {
        fQueuedChanged = false;
        held.tracker->MessageFromThread(kQueuedChangedMessage, nullptr);
    }
}

// Moves to the next header. With an unchanged count this is a plain step, say from 4 to 5. If the
// count has changed, old positions mean nothing, so the list is searched from 1 for the first
// marked header still lacking its body; if none is found, the position goes one past the end.
void TDownloadJob::AdjustIndex()
{
    if (!fList) {
        GetDownloadList();
        return;
    }
    SMutexLock lock(fJobLock);
    ++fPosition;
    const std::int32_t count = fList->GetCount();
    if (count == fLastSize)
        return;
    fLastSize = count;
    if (count <= 0)
        return;
    for (std::int32_t i = 1; i <= fLastSize; ++i) {
        CArticleHeader* header = fList->GetArticle(i);
        if (!header || header->GetState() != kStateMarked || header->GetContent() >= kContentBody)
            continue;
        // Content 1 needs a second look: such a header counts only if it still has a part to hand
        // out, otherwise the search would stop at a file with nothing left to ask for.
        if (header->GetContent() != 1 || header->HasPartAvailable()) {
            fPosition = i;
            return;
        }
    }
    fPosition = fLastSize + 1;
}

// ---------------------------------------------------------------------------
// Handing out tasks

TTask* TDownloadJob::DoGetTask()
{
    // Returns the next task, or null when the job is at its end. It throws kNetAbortedErr if the
    // thread was told to stop.
    if (!fSet)
        return nullptr;
    TNNTPThread* thread = NewsThread();
    // Held while a header and part are chosen, so jobs working on the same set choose one after
    // the other. It has to be released before this method is called again for another set.
    DownloadLockScope downloadLock(fSet->GetDownloadLock());
    if (!fInitialized)
        Initialize();
    if (thread) {
        if (thread->AbortNow())
            throw OSErr(kNetAbortedErr);
        thread->SetMessageSet(fSet);
    }
    if (!fActive)
        return nullptr;

    // The global reset comes first because it may change fSet, and the set reset below compares
    // its target with fSet.
    if (fGlobalResetRequest)
        AdvanceToResetNZBSet();
    if (fResetRequest) {
        SMutexLock lock(fJobLock);
        // A null target means the current set. A request for some other set leaves the list alone
        // but is still used up. Dropping the list makes the next test build a new one.
        if (!fResetSet || fResetSet == fSet)
            fList.reset();
        fResetRequest = false;
        fResetSet = nullptr;
    }
    // Builds when there is no list, or when the headers counted at the last build have been
    // handled and the current file has no more parts. In the marked modes this finds headers
    // marked in the meantime.
    if ((!fList && fMode != kModeArticle) || (fHandled == fTotal && fNeedNextHeader))
        GetDownloadList();
    fFailureSeen = false;

    TTask* task = nullptr;
    bool rebuilt = false;
    int rounds = 0;
    Step step = Step::kNext;
    // Rounds that yield neither a task nor an end are limited, so a list that keeps changing or
    // holds many unusable headers cannot keep the set's lock held without end. The rebuilt flag
    // allows one rebuild at the list's end per call.
    for (; rounds < kMaxIdleRounds; ++rounds) {
        step = NextRound(rebuilt, task);
        if (step != Step::kNext)
            break;
    }
    if (step == Step::kNext) {
        // Nothing came of many rounds: the job ends without committing or
        // moving on; its set still hears that the job ended.
        downloadLock.Release();
        fActive = false;
        if (thread) {
            thread->SetMessageSet(nullptr);
            LetGoOfProgress(thread);
        }
        return nullptr;
    }

    if (task) {
        AfterTaskMade(task);
    } else {
        // The finished set is committed while fSet still points to it; AdvanceToNextSet may
        // replace it.
        ListExhausted();
        if (AdvanceToNextSet()) {
            // The nested call takes the next set's lock. Without this release the job would hold
            // the locks of two sets at once.
            downloadLock.Release();
            TTask* next = DoGetTask();
            // A set that gave a task earns the job another wrap to the start of the queue. If the
            // sets give nothing, the permission used up in AdvanceToNextSet stays withdrawn, and
            // the chain of nested calls ends after at most one more pass.
            if (next)
                fWrapAllowed = true;
            return next;
        }
    }

    TConnection::StartBandwidthTimer();
    if (task) {
        // Catches an abort that arrived while the task was being made, before the thread starts on
        // it. The set's lock is let go first, so it is not held during the kill.
        if (thread && thread->AbortNow()) {
            downloadLock.Release();
            TJob::KillCurrentTask();
            throw OSErr(kNetAbortedErr);
        }
        return task;
    }
    fActive = false;
    if (thread) {
        thread->SetMessageSet(nullptr);
        LetGoOfProgress(thread);
    }
    return nullptr;
}

void TDownloadJob::LetGoOfProgress(TNNTPThread* thread)
{
    // The thread's tracker is deleted by the main thread once the thread
    // closes it, and the item trackers may go with their header or
    // collection once nothing downloads them: the job ends its use of all of
    // them first and keeps no pointer that could outlive them.
    CancelProgress();
    thread->DeleteProgress();
}

// Makes one attempt. kNext means try again, kLeave that the list is used up, and kTask that task
// has been filled in. While fNeedNextHeader is false it stays with the current multi-part file and
// asks HandOut for its next part.
TDownloadJob::Step TDownloadJob::NextRound(bool& rebuilt, TTask*& task)
{
    if (!fNeedNextHeader) {
        // A file that was stopped, deleted or forgotten since the last call is given up here, and
        // the next round chooses another.
        if (!fCurrentArticle || !fCurrentHeader || fCurrentHeader->GetStatus() == kStatusStopped ||
            fCurrentHeader->GetState() == kStateDeleted) {
            fNeedNextHeader = true;
            return Step::kNext;
        }
        return HandOut(fCurrentHeader, task);
    }

    CArticleHeader* header = nullptr;
    // The header chosen is held from its reading on: the main thread may
    // delete it at any moment, and its memory then waits for the job.
    HeldObjects::Hold chosenHold;
    if (fStartHeader) {
        header = fStartHeader;
        fStartHeader = nullptr;
    } else {
        AdjustIndex();
        {
            SMutexLock lock(fJobLock);
            if (!fList)
                return Step::kLeave;
            header = fList->GetArticleHeld(fPosition, chosenHold);
        }
        // No header means the position is past the end. The first time, the list is rebuilt in
        // case more was marked; the second time in the same call, the job takes the list as
        // exhausted.
        if (!header) {
            if (rebuilt)
                return Step::kLeave;
            rebuilt = true;
            GetDownloadList();
            return Step::kNext;
        }
    }

    // The body is already there, so the header is taken out of the marked state and would not be
    // found by the next search.
    if (header->GetContent() >= kContentBody) {
        if (header->GetState() == kStateMarked)
            header->ts_SetState(kStateUnread);
        return Step::kNext;
    }
    const HeaderReadState state = header->GetState();
    if (state != kStateMarked && state != kStateExpiredMarked)
        return Step::kNext;
    if (header->GetStatus() == kStatusStopped || state == kStateDeleted)
        return Step::kNext;
    if (CFileSet* collection = header->GetFileSet(); collection && collection->GetStatus() == kStatusStopped)
        return Step::kNext;

    // The article too is held from its lookup in its list on: the main
    // thread may delete it with the header at any moment.
    CArticleObject* article = nullptr;
    HeldObjects::Hold articleHold;
    try {
        article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticleHeld(articleHold));
    } catch (OSErr code) {
        // A nil pointer error here means there is no article to work with, so just this header is
        // passed over. Other errors go up to the caller.
        if (code != kNilPointerErr)
            throw;
        return Step::kNext;
    }
    if (!article || article->GetState() == kStateDeleted)
        return Step::kNext;
    // A file being assembled has nothing to hand out; its assembly holds the
    // network lock as long as the file takes (see HandOut).
    if (article->IsAssembling())
        return Step::kNext;

    {
        SMutexLock lock(article->getNetworkMutex());
        // Checked again under the article's lock, since another connection may have completed the
        // file, or the main thread deleted it, while this one waited.
        if (header->GetContent() > kContentComplete || header->GetState() == kStateDeleted)
            return Step::kNext;
        const bool zero = header->HasPartZero(true);
        // An available part zero is counted in addition to the numbered parts. With 10 numbered
        // parts and a part zero the count is 11 and the file starts at part 0; without it the
        // count is 10 and the start is part 1.
        fPartCount = std::int16_t(header->GetPartCount() + (zero ? 1 : 0));
        fCurrentPart = fNextPart = zero ? 0 : 1;
        fPartIndex = fCurrentPart;
        const bool single = fPartCount == 1 || (fPartCount == 2 && zero);
        // A file with a single numbered part cannot be shared between connections, so it is
        // skipped if someone is already downloading it. Larger files go on, since another
        // connection may take a different part.
        if (single && (article->IsDownloadingNow() || header->IsDownloadingNow()))
            return Step::kNext;
    }
    {
        // A file is counted once, when it is chosen, and not once per part. DoGetTask compares
        // this count with fTotal to see when the list is used up.
        SMutexLock jobLock(fJobLock);
        ++fHandled;
    }
    fCurrentHeader = header;
    fCurrentArticle = article;
    // The members take their holds before the local chosenHold ends, so there is no moment at
    // which the header is unprotected.
    fCurrentHeaderHold.reset(header);
    fCurrentArticleHold = std::move(articleHold);
    return HandOut(header, task);
}

// Makes the next task for the header: one task for an article of fewer than two parts, otherwise
// the first part that can still be claimed. It returns kNext, with fNeedNextHeader set, when the
// file has nothing more to give.
TDownloadJob::Step TDownloadJob::HandOut(CArticleHeader* header, TTask*& task)
{
    CNewsgroupObject* group = nullptr;
    if (fNews)
        group = dynamic_cast<CNewsgroupObject*>(fNews->GetGroupByID(header->GetGroupID()));
    // Evaluated again before each part, since other threads can finish, stop or delete the file
    // during the loop.
    auto finished = [&] {
        return header->GetContent() > kContentComplete || header->GetStatus() == kStatusStopped ||
               header->GetState() == kStateDeleted;
    };
    if (finished()) {
        fNeedNextHeader = true;
        return Step::kNext;
    }

    // An NZB job that followed a task to another server goes back to its
    // own: every new segment is first asked of the first server again.
    if (fNZB && !fOnlyAccount && fHomeAccount && fCurrentAccount != fHomeAccount)
        SetCurrentAccount(fHomeAccount);
    if (fPartCount < 2) {
        if (fNews && group && !fOnlyAccount)
            SetCurrentAccount(group);
        auto* made = new TArticleTask(this, fCurrentArticle, header, group, fIsNZB, fOnlyAccount ? 1 : 0);
        made->SetAccountOnly(fOnlyAccount, fFixed);
        // AfterTaskMade gives back fCurrentPart if it fails, so the number must match the part
        // begun here.
        fCurrentPart = 1;
        // A plain article of a subscription has no part table; its stored
        // article alone shows that it is being downloaded.
        if (header->HasPartTables())
            header->BeginDownloadingPart(1);
        fNeedNextHeader = true;
        task = made;
        return Step::kTask;
    }

    // Every part of the header comes from its group's account; the switch
    // may talk to the thread, so it is made before any assembly lock.
    if (fNews && group && !fOnlyAccount)
        SetCurrentAccount(group);
    // A file being assembled has nothing to hand out, and its assembly holds
    // the assembly lock for as long as the whole file takes: waiting for it
    // here, under the set's download lock, would stall every connection of
    // the set.  The job goes on with the next file.
    if (fCurrentArticle && fCurrentArticle->IsAssembling()) {
        fNeedNextHeader = true;
        return Step::kNext;
    }
    const std::int16_t last = header->GetPartCount();
    // The loop starts at the part last handed out, and fNextPart marks where new claims begin.
    // After part 3 is given out they are 3 and 4: part 3 is passed over, whether it is busy or
    // available again, and part 4 is tried next.
    for (std::int16_t index = fCurrentPart; index <= last; ++index) {
        if (finished())
            break;
        // The availability test and BeginDownloadingPart happen under one lock. Otherwise two
        // connections could both find the part free and both download it.
        SMutexLock assemble(header->getAssembleMutex());
        if (!header->PartAvailableForDownload(index, true)) {
            fNextPart = std::int16_t(index + 1);
            continue;
        }
        if (index < fNextPart)
            continue;
        std::int32_t bytes = 0;
        std::int32_t status = 0;
        header->GetPartIDs(index, bytes, status);
        if (status == kPartExpired) {
            fNextPart = std::int16_t(index + 1);
            // An expired part gets another try in the first build of the list, unless no part has
            // succeeded and the set already lists the header as expired. After a rebuild it is
            // skipped.
            if (fBuildCount > 1 || (!fPartSucceeded && fSet->GetHeaderInExpiredList(header)))
                continue;
        }
        const char* id = header->GetPartMessageIDs(index);
        // Without a message ID there is nothing to ask the server for, so the part is passed over.
        if (!id || !*id) {
            fNextPart = std::int16_t(index + 1);
            continue;
        }
        auto* made = new TPartTask(this, fCurrentArticle, header, group, index, fIsNZB, fOnlyAccount ? 1 : 0);
        made->SetAccountOnly(fOnlyAccount, fFixed);
        fCurrentPart = index;
        header->BeginDownloadingPart(index);
        fNextPart = std::int16_t(index + 1);
        // Keeps the file current, so the next DoGetTask continues with its following part.
        fNeedNextHeader = false;
        task = made;
        return Step::kTask;
    }
    fNeedNextHeader = true;
    return Step::kNext;
}

// Registers the download and sets up progress for a fresh task. If that throws, the task is
// deleted here and its part returned as not retrieved, so that it does not stay claimed by a task
// that will not run.
void TDownloadJob::AfterTaskMade(TTask* task)
{
    CArticleHeader* header = fCurrentHeader;
    const std::int16_t part = fCurrentPart;
    try {
        fCurrentArticle->BeginDownload(this);
        // The inner block exists to pair EndDownload with a BeginDownload that worked. If
        // BeginDownload itself throws, only the outer block runs.
        try {
            if (NewsThread())
                SetupTracker(false);
        } catch (...) {
            fCurrentArticle->EndDownload();
            throw;
        }
    } catch (...) {
        delete task;
        if (header)
            header->EndDownloadingPart(part, kPartNotRetrieved);
        throw;
    }
    TJobThread::sNotifyWhenDone = true;
    if (header) {
        UIUpdate update;
        UThreadUIUpdate::InitUIUpdateStruct(update);
        update.setID = fSet->GetID();
        update.headerID = header->GetID();
        update.codes[0] = kUpdateRefreshColumn;
        update.column = fSet->GetStateColumn();
        UThreadUIUpdate::DoUIUpdate(update, 0);
    }
}

void TDownloadJob::ListExhausted()
{
    fSet->CommitArticles(true, true);
    fSet->RecalculateCounts_TS();
    fSet->CommitSetList();
    fSet->CommitHeaders(true, true);
    if (fNews)
        PostUpdate({kUpdateRemoveRows});
}

// An update has room for four codes; further ones are dropped. A missing set or header is sent as
// ID 0.
void TDownloadJob::PostUpdate(std::initializer_list<std::int16_t> codes, CArticleHeader* header) const
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = fSet ? fSet->GetID() : 0;
    update.headerID = header ? header->GetID() : 0;
    int i = 0;
    for (std::int16_t code : codes)
        if (i < 4)
            update.codes[i++] = code;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

// The plain pointers are cleared before the holds, so they do not point at an object whose hold is
// already gone.
void TDownloadJob::ForgetCurrent()
{
    fCurrentHeader = nullptr;
    fCurrentArticle = nullptr;
    fCurrentHeaderHold.reset();
    fCurrentArticleHold.reset();
}

// ---------------------------------------------------------------------------
// Task results

void TDownloadJob::TaskSucceeded(TTask* task)
{
    // One success ends the run of failures, so TaskFailed reselects a group only after misses in a
    // row.
    fFailures = 0;
    TJob::TaskSucceeded(task);
}

// Sorts errors by what they mean for the job. Aborts and 'sslS' ask for a reset, a missing article
// lets the job go on with the next part or file, and other errors clear fActive, so that DoGetTask
// hands out nothing more.
void TDownloadJob::TaskFailed(TTask* task, OSErr code)
{
    if (code == kNetAbortedErr) {
        TJob::TaskFailed(task, code);
        ResetDownload(nullptr);
        return;
    }
    if (code == 'sslS') {
        // fActive is not touched here. The current file is forgotten and the reset takes effect
        // when a task is next asked for.
        ForgetCurrent();
        ResetDownload(nullptr);
        TJob::TaskFailed(task, code);
        return;
    }
    if (code == kNoErr) {
        TJob::TaskFailed(task, code);
        return;
    }
    if (!IsMissingArticle(code)) {
        fActive = false;
        ForgetCurrent();
        TJob::TaskFailed(task, code);
        return;
    }

    if (!fCurrentArticle) {
        fFailureSeen = true;
        fCurrentHeader = nullptr;
        fCurrentHeaderHold.reset();
    } else if (fCurrentHeader && fCurrentHeader->GetContent() > kContentComplete) {
        // The article arrived after all (another server or job): the task
        // goes without leaving an error behind.
        TJob::TaskFailed(task, code);
        SetError(kNoErr);
        return;
    } else {
        HandleMissingArticle(code);
    }
    if (fPartIndex > 0)
        --fPartIndex;
    fActive = true;
    TJob::TaskFailed(task, code);

    // Several misses in a row may come from a group selection that no longer fits, so for
    // subscriptions the group is selected anew.
    if (++fFailures < kFailuresBeforeReselect || !fNews)
        return;
    try {
        ReselectFirstGroup();
        fFailures = 0;
    } catch (OSErr thrown) {
        // These three are passed on: the user cancelled, something needed is missing, or the
        // server does not know the group. fFailures is then not reset, so the next miss would try
        // the reselection again. Other errors are dropped and the count starts over.
        if (thrown == kUserCanceledErr || thrown == kNilPointerErr || thrown == kNNTPReplyBase + 411)
            throw;
        fFailures = 0;
    } catch (...) {
        fFailures = 0;
    }
}

// NZB sets use a fixed policy. For subscriptions the account decides, and an account value that
// cannot be read counts as kPolicyDelete.
std::int16_t TDownloadJob::ExpiredPolicy() const
{
    if (fIsNZB)
        return kPolicyNZB;
    CAccountObject* account = fOnlyAccount ? fOnlyAccount : fNews->GetFirstAccount();
    if (!account)
        throw OSErr(kNilPointerErr);
    std::int16_t policy = kPolicyDelete;
    if (!account->getValue(kPropAccountExpiredHandling, 'shor', &policy, sizeof policy))
        policy = kPolicyDelete;
    return policy;
}

void TDownloadJob::HandleMissingArticle(OSErr)
{
    CArticleHeader* header = fCurrentHeader;
    if (!header)
        return;
    const std::int16_t policy = ExpiredPolicy();
    // One missing part does not end a file. It is given up if its content is not 1 and it has
    // fewer than two parts or none seen, or if it belongs to an NZB and nothing is left to
    // download. An NZB file with content 1 and 5 parts still available goes on; at 0 it is gone.
    const bool gone =
        (header->GetContent() != 1 && (header->GetPartCount() < 2 || header->GetNumberOfPartsSeen(false) == 0)) ||
        (fIsNZB && header->GetNumberAvailableToDownload(false) == 0);
    if (gone) {
        if (policy == kPolicyDelete) {
            SMutexLock lock(fJobLock);
            const ArrayIndexT index = fList ? fList->GetIndexOf(header) : 0;
            if (index > 0) {
                fList->DeleteArticle(index, true, true, true);
                // Deleting a header at or before the position moves the following ones up. If
                // header 5 is deleted at position 5, the position becomes 4, and the next step to
                // 5 lands on the former header 6.
                if (fPosition >= index)
                    --fPosition;
                // Brings the remembered size into line, so AdjustIndex does not take this deletion
                // for an outside change and search from the start.
                fLastSize = fList->GetCount();
            }
            SGlobalDownloadData::sCompleteNum.fetch_add(1);
            PostUpdate({kUpdateRemoveRows, kUpdateSetRow, kUpdateCounts});
        } else {
            // The file's last task may have given the file up already.
            const bool counted = header->IsExpired();
            header->ts_SetState(kStateExpiredMarked);
            if (!counted)
                header->DownloadExpired();
            PostUpdate({kUpdateHeaderRow}, header);
        }
    }
    fFailureSeen = true;
    // With no current header, NextRound sets fNeedNextHeader by itself and moves on to the next
    // file.
    if (gone)
        ForgetCurrent();
}

// Selects the group of the first listed header whose group can be found, then calls
// GetDownloadList. It does nothing if no group is found or if the job is pinned to an account
// other than the group's.
void TDownloadJob::ReselectFirstGroup()
{
    ++fReselections;
    CNewsgroupObject* group = nullptr;
    {
        SMutexLock lock(fJobLock);
        if (fList)
            for (ArrayIndexT i = 1; i <= fList->GetCount() && !group; ++i)
                if (CArticleHeader* header = fList->GetArticle(i))
                    group = dynamic_cast<CNewsgroupObject*>(fNews->GetGroupByID(header->GetGroupID()));
    }
    if (!group || (fOnlyAccount && fOnlyAccount != group->GetAccount()))
        return;
    TNNTPThread* thread = NewsThread();
    if (!thread)
        throw OSErr(kNilPointerErr);
    SetCurrentAccount(group);
    TNNTPConnection* connection = thread->GetNNTPConnection();
    if (!connection)
        throw OSErr(kNilPointerErr);
    // The earlier setting is put back on both ways out, since Initialize may have chosen quiet
    // selection for the whole job.
    const bool quiet = connection->GetQuietSelection();
    connection->SetQuietSelection(true);
    try {
        connection->SelectGroup(group, nullptr, false, true);
    } catch (...) {
        connection->SetQuietSelection(quiet);
        throw;
    }
    connection->SetQuietSelection(quiet);
    GetDownloadList();
    // A rebuild sets fHandled to 0, and a file still in progress does not pass the counting in
    // NextRound again, so it is counted here.
    if (!fNeedNextHeader && fCurrentArticle) {
        SMutexLock lock(fJobLock);
        ++fHandled;
    }
}

void TDownloadJob::JobSucceeded()
{
    TJob::JobSucceeded();
    fActive = false;
    fCurrentArticle = nullptr;
    fCurrentArticleHold.reset();
    if (fSet)
        fSet->JobSuccess();
}

void TDownloadJob::JobFailed(OSErr code)
{
    TJob::JobFailed(code);
    fActive = false;
    fCurrentArticle = nullptr;
    fCurrentArticleHold.reset();
    if (fSet)
        fSet->JobFailure();
}

// ---------------------------------------------------------------------------
// Server memory

void TDownloadJob::SetLastAccount(std::int16_t accountIndex, ProgramDate date)
{
    // Remembers which server served last and when. The first call stores just the time; later ones
    // within kServerMemorySeconds store the index too. After a longer pause the lowest position
    // not among the bad servers is used, so with 1 and 2 bad it is 3, and the memory starts
    // afresh.
    const auto when = std::uint32_t(date);
    if (fLastDate != 0 && when > fLastDate + kServerMemorySeconds) {
        std::int16_t position = 1;
        while (std::find(fBadServers.begin(), fBadServers.end(), position) != fBadServers.end())
            ++position;
        fAccountIndex = position;
        fLastDate = 0;
        return;
    }
    if (fLastDate != 0)
        fAccountIndex = accountIndex;
    fLastDate = when;
}

// A slot of 0 is free. When no slot is free the index is not recorded.
void TDownloadJob::DontUseAccountAgain(std::int16_t accountIndex)
{
    for (std::int16_t& slot : fBadServers)
        if (slot == 0) {
            slot = accountIndex;
            return;
        }
}

std::vector<std::int16_t> TDownloadJob::GetBadServers() const
{
    std::vector<std::int16_t> used;
    for (std::int16_t slot : fBadServers)
        if (slot != 0)
            used.push_back(slot);
    return used;
}

// ---------------------------------------------------------------------------
// Queue queries

bool TDownloadJob::SetQualifies(HeaderMessageSet* set) const
{
    // The job's own set qualifies whatever its status. Another set needs auto-advance and a
    // readable status of 0 or 4; the starting value of -1 matches neither.
    if (!set)
        return false;
    if (set == fSet)
        return true;
    if (!fAutoAdvance)
        return false;
    std::int16_t status = -1;
    auto* other = dynamic_cast<CMessageSet*>(set);
    if (!other || !other->getValue(kSetStatusProperty, 'shor', &status, sizeof status))
        return false;
    return status == 0 || status == 4;
}

bool TDownloadJob::InOwnSetList(HeaderMessageSet* set) const
{
    return std::find(fOwnSets.begin(), fOwnSets.end(), set) != fOwnSets.end();
}

// Tells whether the job would work on the set as a whole. Modes built on chosen headers or files
// answer false, even for the job's own set.
bool TDownloadJob::MessageSetQueued(HeaderMessageSet* set)
{
    SMutexLock lock(fJobLock);
    if (fMode == kModeSetList)
        return InOwnSetList(set);
    if (fMode == kModeMarked || fMode == kModeSet)
        return SetQualifies(set);
    return false;
}

// The marked modes judge by the header's state and set, not by its place in fList, so headers of
// sets the job has yet to reach count too. Modes with a chosen list look for the header in that
// list.
bool TDownloadJob::HeaderQueued(CArticleHeader* header)
{
    if (!header)
        return false;
    SMutexLock lock(fJobLock);
    const HeaderReadState state = header->GetState();
    const bool marked = state == kStateMarked || state == kStateExpiredMarked;
    switch (fMode) {
    case kModeArticle: return header == fFixedArticle || header == fCurrentHeader;
    case kModeMarked:
    case kModeSet: return fList && marked && SetQualifies(header->GetMessageSet());
    case kModeSetList: return fList && marked && InOwnSetList(header->GetMessageSet());
    default: return fList && fList->GetIndexOf(header) != 0;
    }
}

bool TDownloadJob::FileSetQueued(CFileSet* collection)
{
    if (!collection)
        return false;
    SMutexLock lock(fJobLock);
    if (!fList)
        return false;
    switch (fMode) {
    case kModeMarked:
    case kModeSet: return SetQualifies(collection->GetMessageSet()) && collection->GetState() == 1;
    case kModeSetList: return InOwnSetList(collection->GetMessageSet()) && collection->GetState() == 1;
    case kModeSelection:
    case kModeFileSets:
    case kModeHeaderList: return fList->ContainsFileSet(collection);
    default: return false;
    }
}

bool TDownloadJob::HasSetQueued(HeaderMessageSet* set)
{
    return MessageSetQueued(set);
}

bool TDownloadJob::HasHeaderQueued(HeaderMessageSet* set, CArticleHeader* header)
{
    // A null set leaves out this comparison, and the header alone decides.
    if (set && header && header->GetMessageSet() != set)
        return false;
    return HeaderQueued(header);
}

void TDownloadJob::GetQueuedSize(std::int32_t& count, std::int64_t& queued, std::int64_t& complete)
{
    count = 0;
    queued = 0;
    complete = 0;
    SMutexLock lock(fJobLock);
    if (fList) {
        std::int32_t done = 0;
        fList->GetDownloadCounts(count, done, queued, complete);
        return;
    }
    if (fMode == kModeArticle && fFixedArticle) {
        fFixedArticle->GetAmountDownloaded(complete);
        const std::int64_t size = fFixedArticle->GetNZBFileSize();
        // Guards against a negative rest. With size 100 and 30 complete, 70 are queued; with 120
        // complete, the full 100 are reported.
        queued = size - complete >= 0 ? size - complete : size;
        ++count;
    }
}

void TDownloadJob::TotalAmountQueued(std::int32_t& count, std::int64_t& queued, std::int64_t& complete)
{
    count = 0;
    queued = 0;
    complete = 0;
    if ((fMode == kModeMarked || fMode == kModeSet) && fAutoAdvance && gMessageSets) {
        std::int32_t files = 0;
        // The key asked for is that of the other kind: an NZB job looks at the subscription
        // setting and the reverse. If it is on, the job may cross over, so the totals cover both
        // kinds.
        const bool all = UserDefault(fIsNZB ? kAdvanceSubKey : kAdvanceNZBKey);
        if (all)
            gMessageSets->GetQueuedStatus(count, queued, files);
        else if (fIsNZB)
            gMessageSets->GetQueuedNZBStatus(count, queued, files);
        else
            gMessageSets->GetQueuedSubStatus(count, queued, files);
        return;
    }
    // From here the sets' own totals are used and complete stays 0. Only the last branch, through
    // GetQueuedSize, fills it in.
    if (fMode == kModeMarked || fMode == kModeSet) {
        queued = fSet->GetQueuedSize();
        count = fSet->GetMarked();
        return;
    }
    if (fMode == kModeSetList) {
        for (CMessageSet* set : fOwnSets) {
            queued += set->GetQueuedSize();
            count += set->GetMarked();
        }
        return;
    }
    GetQueuedSize(count, queued, complete);
}

void TDownloadJob::TakeUpDownloadList(HeaderMessageSet*)
{
    SMutexLock lock(fJobLock);
    switch (fMode) {
    case kModeSelection:
    case kModeFileSets:
    case kModeFileKind:
    case kModeHeaderList:
        if (fList)
            fSet->AddDownloadList(fMode, fList.get());
        break;
    case kModeMarked:
    case kModeSet:
    case kModeSetList:
        if (CArticleHeaderList* full = fSet->GetFullHeadersPtr()) {
            // Searches anew instead of using fList, so headers marked since the last build are
            // included and expired ones left out.
            auto marked = full->FindMarkedForDownload(false, full);
            if (marked && marked->GetCount() > 0)
                fSet->AddDownloadList(fMode, marked.get());
        }
        break;
    case kModeArticle:
        // A deleted article is held by the job only until it ends: no
        // list takes it again.
        if (fFixedArticle && fFixedArticle->GetContent() <= kContentComplete &&
            fFixedArticle->GetState() != kStateDeleted)
            if (auto one = ChildListOf(fSet, {fFixedArticle}))
                fSet->AddDownloadList(fMode, one.get());
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Reset and advance

void TDownloadJob::ResetDownload(HeaderMessageSet* set)
{
    // These modes cannot search for their headers again, so their list is kept, put back into
    // queue order and started from the beginning. The others just note a request, which DoGetTask
    // carries out on the job's own thread.
    if (fMode == kModeSelection || fMode == kModeFileSets || fMode == kModeFileKind || fMode == kModeHeaderList) {
        SMutexLock lock(fJobLock);
        if (!fList)
            return;
        fList->SortBy(kQueueOrderField, false);
        fPosition = 0;
        fNeedNextHeader = true;
        return;
    }
    // The target is stored before the flag because DoGetTask tests the flag first and then reads
    // the target.
    fResetSet = set;
    fResetRequest = true;
}

// Records a wish to jump to another set; the jump happens in the next DoGetTask. False means
// nothing was recorded, because the job does not advance or is already on that set. A null set is
// allowed and leaves the choice to AdvanceToResetNZBSet.
bool TDownloadJob::ResetGlobal(HeaderMessageSet* set)
{
    if (!fAutoAdvance || set == fSet)
        return false;
    fGlobalResetSet = dynamic_cast<CMessageSet*>(set);
    fGlobalResetRequest = true;
    return true;
}

bool TDownloadJob::AdvanceToNextSet()
{
    fPartSucceeded = false;
    if (!fAutoAdvance || !NetworkManager::sharedNetworkManager().retryAllowed() || !gMessageSets)
        return false;
    // Jobs choose their next set one at a time, from the search to the end of the switch.
    SMutexLock advance(gMessageSets->getAdvanceDownloadMutex());
    try {
        const bool advanceNZB = UserDefault(kAdvanceNZBKey);
        const bool advanceSub = UserDefault(kAdvanceSubKey);
        CMessageSet* candidate = nullptr;
        if (fMode == kModeSetList) {
            auto at = std::find(fOwnSets.begin(), fOwnSets.end(), fSet);
            // Starts behind the current set, or at the beginning if that set is not in the list.
            // With sets A, B and C, the job on A and B paused, C is chosen if it has something
            // queued. This mode does not wrap around.
            for (auto it = at == fOwnSets.end() ? fOwnSets.begin() : at + 1; it != fOwnSets.end() && !candidate;
                 ++it)
                if (!(*it)->IsPaused() && ((*it)->GetMarked() > 0 || (*it)->GetQueuedSize() > 0))
                    candidate = *it;
        } else {
            candidate = gMessageSets->GetNextSet(fSet);
        }
        // At the end of the queue the search may start over once. The permission is withdrawn
        // below and comes back when a set reached this way, or by a plain advance, yields a task.
        if (!candidate && fWrapAllowed && fMode != kModeSetList) {
            if (advanceSub)
                candidate = gMessageSets->GetNextSet(nullptr);
            else if (advanceNZB)
                candidate = gMessageSets->GetNextNZB(nullptr);
            if (!candidate || candidate == fSet)
                return false;
            fWrapAllowed = false;
        }
        if (!candidate || candidate == fSet)
            return false;
        SwitchToSet(candidate);
        TNNTPThread* thread = NewsThread();
        if (thread && thread->AbortNow())
            throw OSErr(kNetAbortedErr);
        return true;
    } catch (OSErr code) {
        // An abort has to reach the thread. Any other error while switching counts as "no next
        // set", and the job comes to its end.
        if (code == kNetAbortedErr)
            throw;
        return false;
    } catch (...) {
        return false;
    }
}

void TDownloadJob::SwitchToSet(CMessageSet* next)
{
    CMessageSet* old = fSet;
    if (auto* nzb = dynamic_cast<CNZBSet*>(old))
        nzb->SetDownloadingNow_TS(false);
    else if (auto* news = dynamic_cast<CNewsSet*>(old))
        news->SetDownloadingNow_TS(false);
    CancelProgress();
    // This must come before BindSet: clean-up posts the lowered open count for fSet, which still
    // has to be the old set, and lets go of headers that belong to it.
    CleanUp();
    fActive = true;
    fNeedNextHeader = true;
    BindSet(next);
    fInUse->SetMessageSet(next);
    if (TNNTPThread* thread = NewsThread()) {
        if (thread->AbortNow())
            throw OSErr(kNetAbortedErr);
        thread->SetMessageSet(next);
        SetupTracker(true);
    }
    {
        SMutexLock lock(fJobLock);
        // At 0, InitDownloadList builds a list for the new set instead of taking the old one as
        // still valid.
        fBuildCount = 0;
        fIncludeExpiredMarked = true;
    }
    InitDownloadList();
    if (fNZB)
        fNZB->SetDownloadingNow_TS(true);
    else
        fNews->SetDownloadingNow_TS(true);
    PostUpdate({kUpdateRetryTimers});
}

void TDownloadJob::AdvanceToResetNZBSet()
{
    fPartSucceeded = false;
    // The request is cleared before the checks, so one that cannot be carried out is dropped and
    // not tried again on each call.
    fGlobalResetRequest = false;
    CMessageSet* target = fGlobalResetSet;
    fGlobalResetSet = nullptr;
    if (!fAutoAdvance || !NetworkManager::sharedNetworkManager().retryAllowed() || !gMessageSets)
        return;
    SMutexLock advance(gMessageSets->getAdvanceDownloadMutex());
    // The job may have reached the target since the request was made. A plain reset is then
    // enough, and DoGetTask handles it directly after this call.
    if (target == fSet) {
        ResetDownload(nullptr);
        return;
    }
    if (target && fMode == kModeSetList && !InOwnSetList(target))
        return;
    // Without a named target the search starts at the front of the queue, over all sets or just
    // NZB sets depending on the subscription setting.
    if (!target)
        target = UserDefault(kAdvanceSubKey) ? gMessageSets->GetNextSet(nullptr) : gMessageSets->GetNextNZB(nullptr);
    if (!target)
        return;
    if (target == fSet) {
        ResetDownload(nullptr);
        return;
    }
    try {
        SwitchToSet(target);
    } catch (OSErr code) {
        if (code == kNetAbortedErr)
            throw;
    }
}

void TDownloadJob::MessageSetGoingAway(HeaderMessageSet* set)
{
    if (set != fSet)
        return;
    // The job's thread lowers the count at its clean-up unless this
    // thread has: the exchange lets exactly one of them do it.
    if (fSetOpenCounted.exchange(false))
        fSet->DecrementOpenCount();
    SMutexLock lock(fItemTrackerLock);
    fThreadTracker = nullptr;
    fArticleLink = {};
    fFileSetLink = {};
}

// ---------------------------------------------------------------------------
// Trackers and clean-up

void TDownloadJob::CreateTracker()
{
    // Takes the thread's tracker for the current set unless the job already has one, and sends the
    // queue message that InitDownloadList could not deliver.
    TNNTPThread* thread = NewsThread();
    if (!thread || HoldThreadTracker().tracker)
        return;
    ThreadProgressTracker* tracker = thread->GetDownloadProgressTracker(fSet);
    if (!tracker)
        return;
    HeldThreadTracker held;
    {
        // A tracker the main thread has dropped from the thread since it
        // was asked for is about to go: the job does not take it.
        SMutexLock lock(fItemTrackerLock);
        if (thread->GetThreadTracker() != tracker)
            return;
        fThreadTracker = tracker;
        held.tracker = tracker;
        // The hold is taken under the lock and outlives it, so the calls below can run unlocked
        // without the tracker's memory going away.
        held.hold.reset(tracker);
    }
    held.tracker->SetNameText(fSet->GetName().c_str());
    if (fQueuedChanged) {
        fQueuedChanged = false;
        held.tracker->MessageFromThread(kQueuedChangedMessage, nullptr);
    }
}

// The hold in the result keeps the tracker's memory valid after the lock is released, so the
// pointer may be used for as long as the result lives.
TDownloadJob::HeldThreadTracker TDownloadJob::HoldThreadTracker() const
{
    HeldThreadTracker held;
    SMutexLock lock(fItemTrackerLock);
    held.tracker = fThreadTracker;
    held.hold.reset(fThreadTracker);
    return held;
}

// As HoldThreadTracker, but the job's pointer is cleared in the same locked step. Of two callers,
// one gets the tracker and the other null.
TDownloadJob::HeldThreadTracker TDownloadJob::TakeThreadTracker()
{
    HeldThreadTracker held;
    SMutexLock lock(fItemTrackerLock);
    held.tracker = fThreadTracker;
    held.hold.reset(fThreadTracker);
    fThreadTracker = nullptr;
    return held;
}

// Connects the job with the trackers for its thread, article and file. The quiet form is used
// before a file is chosen and leaves out the action text.
void TDownloadJob::SetupTracker(bool quiet)
{
    TNNTPThread* thread = NewsThread();
    if (!thread)
        return;
    if (!fCurrentAccount)
        fCurrentAccount = thread->GetCurrentAccount();
    CreateTracker();
    CArticleHeader* header = fCurrentHeader;
    if (!quiet && header)
        if (const HeldThreadTracker held = HoldThreadTracker(); held.tracker)
            held.tracker->SetActionText(GetLocalizedCText(3210, 9).c_str());
    // The tracker is created if need be before the lock is taken. The lambda looks it up again
    // without creating one, so SwitchItemTracker can tell whether it is still the header's.
    if (header && fUseArticleTracker)
        SwitchItemTracker(true, header->GetProgressTracker(true),
                          [header] { return header->GetProgressTracker(false); });
    if (header && fUseFileSetTracker) {
        fCurrentFileSet = header->GetFileSet();
        if (!fCurrentFileSet)
            return;
        CFileSet* collection = fCurrentFileSet;
        SwitchItemTracker(false, GetNetworkServices().FileSetTracker(collection, true),
                          [collection] { return GetNetworkServices().FileSetTracker(collection, false); });
    }
    PostGlobalUpdate(TNetworkThread::kTrackerChangedUpdateCode);
}

template <typename OwnersTracker>
void TDownloadJob::SwitchItemTracker(bool article, HeaderProgressTracker* tracker, OwnersTracker ownersTracker)
{
    TNNTPThread* thread = NewsThread();
    HeldObjects::Hold endedHold;
    HeldObjects::Hold begunHold;
    ItemProgressTracker* ended = nullptr;
    ItemProgressTracker* begun = nullptr;
    bool aborted = false;
    {
        // While the lock is held, the tracker in the link is alive: the
        // main thread takes it to drop the link before it deletes one.
        SMutexLock lock(fItemTrackerLock);
        ItemTrackerLink& link = article ? fArticleLink : fFileSetLink;
        // The owner may have dropped or replaced its tracker since the caller fetched it. Linking
        // it now would keep a pointer to something about to be deleted.
        if (tracker && ownersTracker() != tracker)
            tracker = nullptr;
        if (tracker != link.tracker) {
            if (link.tracker && link.begun) {
                endedHold.reset(link.tracker);
                ended = AsItemTracker(link.tracker);
            }
            link = {tracker, false};
        }
        // The begun flag records that BeginJob is owed or done, so that the same tracker is begun
        // once and EndJob goes only to a tracker that was begun.
        if (tracker && !link.begun) {
            begun = AsItemTracker(tracker);
            if (begun) {
                begunHold.reset(tracker);
                link.begun = true;
            }
        }
        // The thread is linked under the job's lock, so that a tracker
        // dropped after this point is dropped from the thread as well.
        aborted = !article && thread && thread->AbortNow();
        if (thread && !aborted) {
            if (article)
                thread->SetArticleTracker(tracker);
            else
                thread->SetFileSetTracker(tracker);
        }
    }
    // Both calls are made after the lock is released, so the trackers do not run under it; the two
    // holds keep them alive until then.
    if (ended)
        ended->EndJob();
    if (begun)
        begun->BeginJob();
    // Thrown after the begin and end calls, so the links agree with what the trackers were told
    // and the later clean-up can end them properly.
    if (aborted)
        throw OSErr(kNetAbortedErr);
}

void TDownloadJob::UpdateTrackerAccount()
{
    HeldObjects::Hold articleHold;
    HeldObjects::Hold fileSetHold;
    HeaderProgressTracker* articleTracker = nullptr;
    HeaderProgressTracker* fileSetTracker = nullptr;
    {
        SMutexLock lock(fItemTrackerLock);
        articleTracker = fUseArticleTracker ? fArticleLink.tracker : nullptr;
        fileSetTracker = fUseFileSetTracker ? fFileSetLink.tracker : nullptr;
        articleHold.reset(articleTracker);
        fileSetHold.reset(fileSetTracker);
    }
    const HeldThreadTracker thread = HoldThreadTracker();
    if (thread.tracker && fCurrentAccount) {
        std::string format = GetLocalizedCText(6100, 8);
        char nameText[256] = {};
        fCurrentAccount->getValue(kPropName, 'cstr', nameText, sizeof nameText);
        const std::string name = nameText;
        const std::string setName = fSet->GetName();
        std::string text;
        // "%s (%s)": the set's name, then the account's.
        const std::size_t first = format.find("%s");
        // Both markers are found before any name is put in, so a "%s" inside a set's name is left
        // as it is. Each marker is two characters long, hence the offsets of 2. With fewer than
        // two markers the plain form below is used.
        const std::size_t second = first == std::string::npos ? first : format.find("%s", first + 2);
        if (second != std::string::npos)
            text = format.substr(0, first) + setName + format.substr(first + 2, second - first - 2) + name +
                   format.substr(second + 2);
        else
            text = setName + " (" + name + ")";
        thread.tracker->SetScopeText(text.c_str());
    }
    if (articleTracker)
        articleTracker->MessageFromThread(kAccountChangedMessage, nullptr);
    if (fileSetTracker)
        fileSetTracker->MessageFromThread(kAccountChangedMessage, nullptr);
}

// Ends the job on item trackers that were begun but keeps the links. The flags are cleared under
// the lock, so a second call, such as CleanUp after CancelProgress, does not end them twice.
void TDownloadJob::EndTrackerJobs()
{
    HeldObjects::Hold articleHold;
    HeldObjects::Hold fileSetHold;
    ItemProgressTracker* article = nullptr;
    ItemProgressTracker* fileSet = nullptr;
    {
        SMutexLock lock(fItemTrackerLock);
        if (fArticleLink.tracker && fArticleLink.begun) {
            articleHold.reset(fArticleLink.tracker);
            article = AsItemTracker(fArticleLink.tracker);
        }
        if (fFileSetLink.tracker && fFileSetLink.begun) {
            fileSetHold.reset(fFileSetLink.tracker);
            fileSet = AsItemTracker(fFileSetLink.tracker);
        }
        fArticleLink.begun = fFileSetLink.begun = false;
    }
    if (article)
        article->EndJob();
    if (fileSet)
        fileSet->EndJob();
}

void TDownloadJob::CancelProgress()
{
    // Taking the tracker, instead of holding it, means a later CleanUp finds none and does not
    // reset it a second time.
    if (const HeldThreadTracker held = TakeThreadTracker(); held.tracker)
        ResetThreadTracker(held.tracker);
    EndTrackerJobs();
    SMutexLock lock(fItemTrackerLock);
    fArticleLink = {};
    fFileSetLink = {};
}

// Called when the tracker is about to go. One the job no longer links is ignored. The thread is
// told under the same lock, so SwitchItemTracker cannot link the tracker to the thread in between.
void TDownloadJob::ArticleTrackerGoingAway(HeaderProgressTracker* tracker)
{
    if (!tracker)
        return;
    SMutexLock lock(fItemTrackerLock);
    if (tracker != fArticleLink.tracker)
        return;
    fArticleLink = {};
    if (TNNTPThread* thread = NewsThread())
        thread->TrackerGoingAway(tracker);
}

void TDownloadJob::FileSetTrackerGoingAway(HeaderProgressTracker* tracker)
{
    if (!tracker)
        return;
    SMutexLock lock(fItemTrackerLock);
    if (tracker != fFileSetLink.tracker)
        return;
    fFileSetLink = {};
    if (TNNTPThread* thread = NewsThread())
        thread->TrackerGoingAway(tracker);
}

void TDownloadJob::ThreadTrackerGoingAway(ThreadProgressTracker* tracker)
{
    SMutexLock lock(fItemTrackerLock);
    if (tracker == fThreadTracker)
        fThreadTracker = nullptr;
}

// Drops the set's list, headers and progress but leaves fSet bound. It runs when the job switches
// sets and again at destruction; a repeated call finds the pointers and flags already cleared.
void TDownloadJob::CleanUp()
{
    {
        SMutexLock lock(fJobLock);
        fList.reset();
    }
    if (const HeldThreadTracker held = HoldThreadTracker(); held.tracker)
        ResetThreadTracker(held.tracker);
    EndTrackerJobs();
    fCurrentFileSet = nullptr;
    ForgetCurrent();
    {
        // The article asked for belongs to the set the job leaves.
        SMutexLock lock(fJobLock);
        fStartHeader = nullptr;
        fFixedArticle = nullptr;
    }
    fFixedArticleHold.reset();
    if (TNNTPThread* thread = NewsThread())
        if (TNNTPConnection* connection = thread->GetNNTPConnection())
            connection->SetQuietSelection(false);
    // The exchange pairs with the one in MessageSetGoingAway, so the job's open count is given
    // back once. Here it is asked for through a posted update and not lowered directly.
    if (fSet && fSetOpenCounted.exchange(false))
        PostUpdate({kUpdateLowerOpenCount});
}

}  // namespace varn
