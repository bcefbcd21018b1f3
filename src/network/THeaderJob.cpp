/*
 * Downloads article headers for the groups of one news set and assembles them into the set's
 * header list. DoGetTask hands out the current group's tasks slot by slot; each selects the group
 * on the server and keeps its reply in its own buffer. When the task in the highest filled slot
 * succeeds, TaskSucceeded has ProcessResponseFiles merge the replies, and the next DoGetTask call
 * moves on to another group. The article range lives in the job: the overview or Lines task plans
 * it and the other tasks reuse it, so the slot order matters. Except for a renumbered group, the
 * high and low marks are written here only after assembly.
 */
#include "network/THeaderJob.h"

#include "foundation/ErrorMessages.h"
#include "foundation/LString.h"
#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/TextUtilities.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CArticleRangeObject.h"
#include "network/CThreadProgressTracker.h"
#include "network/NetworkErrors.h"
#include "network/NetworkManager.h"
#include "network/NetworkServices.h"
#include "network/ReplyLineReader.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPThread.h"
#include "platform/MainThreadQueue.h"
#include "platform/UserDefaultsStore.h"
#include "rules/CFilterObject.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "sets/NewsSetNetwork.h"
#include "sets/SetGuards.h"
#include "store/CAccountObject.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <thread>

namespace varn {

namespace {

// The limit counts bytes, not characters, so fewer characters fit when the name is not plain
// ASCII. A name of exactly 59 bytes passes whole.
std::string CutName(const std::string& name)
{
    if (name.size() <= 59)
        return name;
    return name.substr(0, Utf8CutLength(name.data(), name.size(), 59));
}

// A null object or a failed read gives an empty string. The text can be no longer than the
// 512-byte buffer holds.
std::string TextProperty(const CVarnObject* object, PropertyKey key)
{
    char text[512] = {};
    if (object && object->getValue(key, 'cstr', text, sizeof text))
        return text;
    return {};
}

void SetCompProperty(CVarnObject* object, PropertyKey key, std::int64_t value)
{
    object->setValue(key, 'comp', &value);
}

// A null object reads as false, and so does a property that getValue leaves untouched.
// ShortProperty works the same way with 0.
bool BoolProperty(const CVarnObject* object, PropertyKey key)
{
    bool value = false;
    if (object)
        object->getValue(key, 'bool', &value, sizeof value);
    return value;
}

std::int16_t ShortProperty(const CVarnObject* object, PropertyKey key)
{
    std::int16_t value = 0;
    if (object)
        object->getValue(key, 'shor', &value, sizeof value);
    return value;
}

// A missing tracker is ignored, so callers can post progress without testing for one; the tracker
// can be taken away while the job runs.
void Message(ThreadProgressTracker* tracker, std::int32_t code, void* argument = nullptr)
{
    if (tracker)
        tracker->MessageFromThread(code, argument);
}

// Null both for no tracker and for a tracker of another class, so the result has to be tested at
// each use.
CThreadProgressTracker* Engine(ThreadProgressTracker* tracker)
{
    return dynamic_cast<CThreadProgressTracker*>(tracker);
}

// The rules that apply to news of this set and group, or none (no rule
// list, an empty one, or an error reading it).
std::unique_ptr<CFilterObjectList> BuildFilterList(CNewsSet* set, CNewsgroupObject* group)
{
    std::unique_ptr<CFilterObjectList> rules;
    try {
        if (CFilterObjectList* master = CFilterObject::GetMasterList()) {
            // The unique_ptr takes over the list made for this set and group and deletes it. An
            // empty list is dropped as well, so null is the one sign for no filtering.
            rules.reset(master->GetNewsFilterList(set, group, true));
            if (rules && rules->GetCount() == 0)
                rules.reset();
        }
    } catch (...) {
        // The headers still come in; the user is told the rules were not
        // applied to them.
        LogCurrentException("The rules could not be read; new headers were not filtered",
                            group ? group->GetGroupName() : std::string(), set ? set->GetID() : 0);
        rules.reset();
    }
    return rules;
}

}  // namespace

// ---------------------------------------------------------------------------
// The task

TXHeaderTask::TXHeaderTask(THeadersJob* job, CNewsgroupObject* group, const char* field, std::int64_t maximum)
    : TNNTPTask(job, kClassID),
      fHeadersJob(job),
      fGroup(group),
      fField(field ? field : ""),
      fPlansRange(fField.empty() || strcasecmp(fField.c_str(), "Lines") == 0),
      fMaximum(maximum)
{
    // An empty field name marks the overview task. That task and the Lines task have fPlansRange
    // set and work out the article range; tasks for other fields use the range already stored in
    // the job.
    if (fField.empty())
        SetInfoString(GetLocalizedCText(6101, 5).c_str());
    else
        SetInfoString(FormatText(GetLocalizedCText(6101, 4), {fField}).c_str());
}

void TXHeaderTask::SetupTracker()
{
    ThreadProgressTracker* tracker = fHeadersJob->GetTracker();
    // Without a tracker the task ends here, before its XHDR or overview request is sent.
    if (!tracker)
        throw OSErr(kNilPointerErr);
    tracker->SetActionText(GetInfoString());
    tracker->SetScopeText(fHeadersJob->ScopeText(true).c_str());
}

// Collects the group's numbers, lets PlanArticleRange decide, and then carries out the plan on the
// group, the stored missed ranges and the job. Run calls it after the group has been selected and
// before it looks at the range count.
void TXHeaderTask::DetermineTaskParams()
{
    CNewsSet* set = fHeadersJob->GetSet();
    RangeInputs in;
    in.first = fGroup->GetFirstArticle();
    in.last = fGroup->GetLastArticle();
    in.count = fGroup->GetArticleCount();
    in.low = fGroup->GetLowWater();
    in.high = fGroup->GetHighWater();
    in.maximum = fMaximum;
    in.mode = fHeadersJob->GetMode();
    // Mode 1 fetches the latest articles and mode 0 older ones, so this setting of the set plays
    // no part in an older fetch.
    if (in.mode == 1)
        in.takeAll = ShortProperty(set, kPropLatestWithoutMax) == 1;
    // Whatever its name suggests, on a news account this property holds the note that the server
    // answered XHDR Lines with 400. Run sets it after such an answer.
    if (CAccountObject* account = fGroup->GetAccount())
        in.linesRefused = BoolProperty(account, kPropAccountSMTPTLS);
    // The group's own set ID comes first and the job's set stands in when it is 0. Every range
    // call below has to use this same ID together with the group's.
    const std::int32_t setID = fGroup->GetSetID() != 0 ? fGroup->GetSetID() : set->GetID();
    CArticleRangeObject* range = nullptr;
    // A missed range is looked up only for an older fetch, and only once the group has a low mark;
    // 0 means that none has been set.
    if (in.mode == 0 && in.low != 0) {
        range = CArticleRangeObject::GetMissedRange(setID, fGroup->GetID());
        if (range) {
            in.hasMissedRange = true;
            in.missedFirst = range->GetFirst();
            in.missedLast = range->GetLast();
        }
    }
    // A renumbered group is found before the missed range is read.
    if (in.last < in.high && in.last < in.high / 10) {
        // With a high mark of 5,000, a last article of 499 counts as renumbered and one of 500
        // does not. The pointer is cleared along with the flag, so the old range can be neither
        // used nor removed singly below.
        range = nullptr;
        in.hasMissedRange = false;
    }
    const RangePlan plan = PlanArticleRange(in);
    fHeadersJob->SetMode(plan.mode);
    if (plan.renumbered) {
        // Ranges noted under the old numbering would now point at other articles, so they are
        // cleared together with the change of the high mark.
        SetCompProperty(fGroup, kPropGroupHighWater, plan.newHigh);
        CArticleRangeObject::ClearRanges(setID, fGroup->GetID());
    }
    if (plan.removeMissedRange && range)
        CArticleRangeObject::RemoveMissedRange(range);
    if (plan.useMissedRange && range) {
        // The range is also kept on the job, because only ProcessResponseFiles can tell that its
        // headers arrived and mark it retrieved.
        range->setRangeToRetrieve(plan.retrieveFirst, plan.retrieveLast);
        fHeadersJob->SetMissedRangeInWork(range);
    }
    if (plan.addMissedRange)
        CArticleRangeObject::AddMissedRange(setID, fGroup->GetID(), plan.missedFirst, plan.missedLast);
    fHeadersJob->SetRange(plan.count, plan.first, plan.last);
    // These two flags stay with the task: the first makes Run send XHDR Lines before the overview,
    // the second lets ProcessResponse shorten the range from a Lines reply.
    fLinesPreCount = plan.linesPreCount;
    fTrimLines = plan.trimLines;
}

void TXHeaderTask::ProcessResponse()
{
    if (!fTrimLines)
        return;
    // Cleared before the reply is looked at, so one Lines reply is used for trimming at most once,
    // even when it turns out empty.
    fTrimLines = false;
    TDynamicBuffer* data = Reply().GetData();
    if (!data)
        return;
    TStream* stream = data->GetBufferStream();
    if (!stream || stream->GetLength() <= 1)
        return;
    // A result moves the start of the job's range, which the overview request and the later slots
    // then use. Without one the range stays as planned.
    if (const auto first = TrimLinesReply(*stream, fMaximum))
        fHeadersJob->SetRangeFirst(*first);
}

// Fetches the overview over the job's range. On an error that allows a retry it drops the link and
// runs the whole task again, since a new link needs a connection and a selected group before the
// request can be repeated.
OSErr TXHeaderTask::DoOverview()
{
    TNNTPConnection* connection = GetNNTPConnection();
    ResetResponse();
    try {
        connection->GetArticleOverview(fHeadersJob->GetRangeFirst(), fHeadersJob->GetRangeLast(), Reply());
        return kNoErr;
    } catch (OSErr code) {
        if (!TNNTPConnection::IsRetryError(code) && !IsTaskRetryError(code))
            throw;
        try {
            connection->DropConnection();
        } catch (...) {
            // Dropped before the rerun; a failure while dropping loses nothing.
        }
        // Run comes back into this method during the retry. The flag makes a second failure final,
        // which keeps the two from calling each other without end.
        if (fRetryingOverview)
            throw;
        fRetryingOverview = true;
        const OSErr again = Run();
        fRetryingOverview = false;
        return again;
    }
}

OSErr TXHeaderTask::Run()
{
    TNNTPConnection* connection = GetNNTPConnection();
    if (!connection || !fGroup)
        return kNilPointerErr;
    connection->SetByteProgress(false);
    if (!fHeadersJob->GetTracker())
        fHeadersJob->MakeProgressTracker();
    UseProgressTracker(fHeadersJob->GetTracker());
    // A link that was already open may have gone dead unnoticed. Only in that case does a failed
    // selection earn a new connection below; on a fresh link the failure is passed on.
    const bool wasConnected = connection->IsConnected();
    if (!wasConnected) {
        if (const OSErr code = ConnectToServer(false); code != kNoErr) {
            connection->ClearServerState();
            try {
                connection->DropConnection();
            } catch (...) {
                // The next step connects again.
            }
        }
    }
    if (ThreadProgressTracker* tracker = fHeadersJob->GetTracker())
        tracker->CheckForCancel();
    if (fPlansRange)
        connection->ClearServerState();

    connection->SetQuietSelection(true);
    // Kept as a lambda because the same selection is repeated after a reconnect and after a
    // pre-count that lost the link.
    auto select = [&] {
        connection->SelectGroup(fGroup, fHeadersJob->GetTracker(), false, false);
    };
    try {
        select();
    } catch (OSErr code) {
        if (!wasConnected || !TNNTPConnection::IsRetryError(code)) {
            connection->SetQuietSelection(false);
            throw;
        }
        connection->ClearServerState();
        try {
            connection->DropConnection();
        } catch (...) {
            // Connected again below.
        }
        if (const OSErr again = ConnectToServer(false); again != kNoErr)
            return again;
        connection->SetQuietSelection(true);
        select();
    }
    connection->SetQuietSelection(false);

    if (fPlansRange)
        DetermineTaskParams();
    if (fHeadersJob->GetRangeCount() < 1) {
        // With nothing to fetch, this flag makes DoGetTask pass over the group's remaining slots
        // and keeps TaskSucceeded from assembling. The task itself still counts as a success.
        fHeadersJob->SetGroupDone(true);
        return kNoErr;
    }
    fHeadersJob->SetGroupDone(false);
    // From here on at least one article is being asked for. HandleError needs this to keep a
    // cut-short reply, and JobSucceeded and CloseTracker use it to tell whether there was news.
    fHeadersJob->SetArticlesExpected();
    SetupTracker();
    ThreadProgressTracker* tracker = fHeadersJob->GetTracker();
    if (fHeadersJob->GetRangeCount() < 25) {
        Message(tracker, CThreadProgressTracker::kBeginArrowsMessage);
    } else {
        Message(tracker, CThreadProgressTracker::kBeginProgressMessage);
        // The bar spans the group's tasks together, with a pre-count as one more pass: three tasks
        // and a pre-count over 200 articles give (3 + 1) * 200 = 800.
        std::int64_t total =
            std::int64_t(fHeadersJob->GetTaskCount() + (fLinesPreCount ? 1 : 0)) * fHeadersJob->GetRangeCount();
        Message(tracker, CThreadProgressTracker::kSetTotalMessage, &total);
    }

    char command[128];
    if (!IsOverviewTask()) {
        // For the field Bytes and the range 100 to 250 the command is "XHDR Bytes 100-250".
        std::snprintf(command, sizeof command, "XHDR %s %lld-%lld", fField.c_str(),
                      static_cast<long long>(fHeadersJob->GetRangeFirst()),
                      static_cast<long long>(fHeadersJob->GetRangeLast()));
        SetCommand(command);
        const OSErr code = TNNTPTask::PerformTask();
        fLinesPreCount = false;   // a Lines task's own reply is its pre-count
        return code;
    }
    if (fLinesPreCount) {
        // Arms ProcessResponse for this one reply. If it moves the start of the range, the
        // overview request further down already asks for fewer articles.
        fTrimLines = true;
        std::snprintf(command, sizeof command, "XHDR Lines %lld-%lld",
                      static_cast<long long>(fHeadersJob->GetRangeFirst()),
                      static_cast<long long>(fHeadersJob->GetRangeLast()));
        SetCommand(command);
        OSErr preCount = kNoErr;
        try {
            preCount = TNNTPTask::PerformTask();
        } catch (...) {
            // The pre-count is an estimate: without it the range is fetched whole.
        }
        // The refusal is stored in the account, where DetermineTaskParams finds it for the next
        // plan. Other failures of the pre-count leave no such note.
        if (preCount == kNNTPReplyBase + 400) {
            if (CAccountObject* account = fGroup->GetAccount()) {
                const bool refused = true;
                account->setValue(kPropAccountSMTPTLS, 'bool', &refused);
                try {
                    if (CAccountObject::GetAccountList())
                        CAccountObject::GetAccountList()->CommitChanges(false);
                } catch (...) {
                    // Remembered in memory; written with the next change.
                }
            }
        }
        // The same task and Reply object serve the overview next. The trim flag, the Lines reply
        // and the command all have to go, or the overview would meet what the pre-count left
        // behind, also when that failed before any reply.
        fTrimLines = false;
        ResetResponse();
        SetCommand(nullptr);
        fLinesPreCount = false;
        // A refused or failed pre-count drops the link: connect and select
        // the group again before the overview.
        if (!connection->IsConnected()) {
            if (const OSErr again = ConnectToServer(false); again != kNoErr)
                return again;
            connection->SetQuietSelection(true);
            try {
                select();
            } catch (...) {
                connection->SetQuietSelection(false);
                throw;
            }
            connection->SetQuietSelection(false);
        }
    }
    return DoOverview();
}

OSErr TXHeaderTask::HandleError(OSErr code)
{
    if (code == kNetAbortedErr || code == kUserCanceledErr) {
        // A cancelled fetch is worth keeping only when the group has a single task: with several,
        // the replies could cover different articles. The reply must also exist and not have been
        // assembled yet.
        if (fHeadersJob->GetTaskCount() == 1 && !fHeadersJob->HeadersProcessed() && fHeadersJob->ArticlesExpected() &&
            Reply().GetData() != nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Returning success sends the job on to assembly. The cut-short mark stops the cancel
            // from ending that assembly too, and holds the high mark to the articles really read.
            fHeadersJob->SetCutShort();
            return kNoErr;   // what arrived is assembled
        }
        return code;
    }
    // Like a cancel, this code goes back without an entry in the error log.
    if (code == 'sslS')
        return code;
    fHeadersJob->LogFailure(code, FailureDetails(code));
    return code;
}

// Turns a thrown code into a returned one, so both kinds of failure pass through HandleError once.
// An exception that is not an OSErr goes on to the caller.
OSErr TXHeaderTask::PerformTask()
{
    OSErr code = kNoErr;
    try {
        code = Run();
    } catch (OSErr thrown) {
        code = thrown;
    }
    if (code == kNoErr)
        return kNoErr;
    return HandleError(code);
}

// ---------------------------------------------------------------------------
// The job

bool THeadersJob::IsMasterUser() const { return fMasterUser ? fMasterUser() : true; }

THeadersJob::THeadersJob(CNewsSet* set, int mode, bool reportNoNews, std::int64_t maximum,
                         MasterUserQuestion masterUser)
    : TNetworkJob(kHeaderJobType), fSet(set), fMode(mode), fReportNoNews(reportNoNews), fMaximum(maximum),
      fMasterUser(std::move(masterUser))
{
    // A job needs at least one group to start with. After a throw from the constructor the
    // destructor does not run, so the set's open count and updating flag stay as they were.
    if (!fSet || !fSet->GetNewsgroupList() || !fSet->GetFirstGroup())
        throw OSErr(kNilPointerErr);
    fGroup = fSet->GetFirstGroup();
    if (CAccountObject* account = fGroup->GetAccount()) {
        SetAccount(account);
        // The account flag works in reverse: when it is set, Xref is not fetched.
        fXrefWanted = !BoolProperty(account, kPropAccountFlag7303);
    }
    const std::int16_t days = ShortProperty(fSet, kPropPurgeAge);
    // An age of -1 means that no expiry date is set. Otherwise the date lies that many days back:
    // 30 days are 30 * 86,400 = 2,592,000 seconds before now.
    if (days != -1)
        fExpiry = ProgramDate(std::int64_t(GetCurrentDate()) - std::int64_t(days) * 86400);
    // A maximum of 0 from the caller asks for the set's own limit.
    if (fMaximum == 0)
        fMaximum = fSet->GetHeaderMaximum();
    try {
        CFilterObject::ExpireFilterCheck();
    } catch (...) {
        // Expired rules are removed next time.
    }
    try {
        CAccountObject::ResetErrorsSuppressed();
    } catch (...) {
        // Without the accounts list no error is suppressed.
    }
}

// Each clean-up step has its own try block, so a failure in one does not skip the rest and no
// exception leaves the destructor. The tasks go first, since they point back at this job.
THeadersJob::~THeadersJob()
{
    try {
        DeleteTasks();
        if (gMessageSets)
            gMessageSets->CommitCounts();
    } catch (...) {
        // The job ends whatever the clean-up meets.
    }
    if (fListOpened) {
        try {
            CArticleHeaderList* list = fSet->GetHeaderList();
            // Asked before the open count is lowered, because the text has to be on display before
            // the compacting it announces begins. A list of more than 1,000 headers also gets the
            // arrows.
            const bool compacts = list && list->WillCompactOnDecrement() && fTracker;
            const bool big = compacts && list->GetCount() > 1000;
            if (compacts)
                fTracker->SetActionText(GetLocalizedCText(6100, 28).c_str());
            if (big)
                Message(fTracker, CThreadProgressTracker::kArrowsWithCancelMessage);
            fSet->DecrementOpenCount();
            if (big)
                Message(fTracker, ThreadProgressTracker::kArrowsOffMessage);
        } catch (...) {
            // Closing the list commits; a failure there is the list's to log.
        }
    }
    try {
        CloseTracker();
    } catch (...) {
        // The tracker goes with its thread.
    }
    try {
        if (!fNotDue)
            fSet->SetUpdatingQuietly(false);
    } catch (...) {
        // Only the row's look depends on it.
    }
    // Released last, so the guard is held while the steps above still work on the set.
    fGuard.reset();
}

// Limits the job to one account: NextGroup then passes over the groups of others. A null account,
// or one without a group in the set, ends in a throw after fields have changed, so the job has to
// be discarded.
void THeadersJob::SetAccountOnly(CAccountObject* account)
{
    fOnlyAccount = account;
    SetAccount(account);
    fXrefWanted = !BoolProperty(account, kPropAccountFlag7303);
    fGroup = account ? fSet->GetFirstGroupForAccount(account->GetID()) : nullptr;
    if (!fGroup)
        throw OSErr(kNilPointerErr);
}

// A null group, or one without an account, changes nothing and leaves the job with the scope it
// had. Otherwise NextGroup returns null and the job ends after this one group.
void THeadersJob::SetGroupOnly(CNewsgroupObject* group)
{
    if (!group || !group->GetAccount())
        return;
    fOnlyGroup = true;
    fGroup = group;
    SetAccount(group->GetAccount());
    fXrefWanted = !BoolProperty(group->GetAccount(), kPropAccountFlag7303);
}

HeaderMessageSet* THeadersJob::GetJobMessageSet() const
{
    return fSet;
}

void THeadersJob::ThreadTrackerGoingAway(ThreadProgressTracker* tracker)
{
    if (tracker == fTracker)
        CancelProgressTracker();
}

// The job and its tasks hold plain pointers to the thread's tracker, so all of them are cleared
// together; one left over would be used after the tracker is gone. If assembly is running, its
// progress callback then ends it as a cancel.
void THeadersJob::CancelProgressTracker()
{
    fTracker = nullptr;
    for (TXHeaderTask* task : fTasks)
        if (task)
            task->UseProgressTracker(nullptr);
}

void THeadersJob::SetRange(std::int64_t count, std::int64_t first, std::int64_t last)
{
    fRangeCount = count;
    fRangeFirst = first;
    fRangeLast = last;
}

std::string THeadersJob::ScopeText(bool withAccount) const
{
    // A paused set shows a fixed text in place of the group's name, except to the master user.
    if (BoolProperty(fSet, kPropPaused) && !IsMasterUser())
        return GetLocalizedCText(6100, 18);
    std::string text = FormatText(GetLocalizedCText(6100, 7), {CutName(fGroup ? fGroup->GetGroupName() : "")});
    if (withAccount && fGroup)
        if (CAccountObject* account = fGroup->GetAccount())
            text = FormatText(GetLocalizedCText(6100, 34), {text, TextProperty(account, kPropName)});
    return text;
}

// A quiet job logs nothing. The task's own details take precedence over the general text for the
// code, and the group's account over the job's.
void THeadersJob::LogFailure(OSErr code, const std::string& details) const
{
    if (fQuiet)
        return;
    CAccountObject* account = fGroup ? fGroup->GetAccount() : GetAccount();
    const LStr255 title(GetLocalizedCText(3222, 6).c_str());
    const std::string text = details.empty() ? ErrorMessage(code) : details;
    LogError(0, kErrorAreaNews, code, title.TextPtr(), fSet->GetID(), account ? account->GetID() : 0,
             fGroup ? fGroup->GetID() : 0, text.c_str());
}

// Can be called repeatedly, since an existing tracker is returned unchanged. Outside a network
// thread the result is null.
ThreadProgressTracker* THeadersJob::MakeProgressTracker()
{
    if (fTracker)
        return fTracker;
    auto* thread = dynamic_cast<TNetworkThread*>(GetThread());
    if (!thread)
        return nullptr;
    fTracker = thread->GetProgressTracker();
    // The tracker's own locks guard each call; its client lock is not held
    // around them, since the calls take the queue lock, which ranks first.
    if (CThreadProgressTracker* engine = Engine(fTracker))
        engine->SetUpdateTrackerForMessageSet(fSet);
    if (fTracker)
        fTracker->SetNameText(CutName(TextProperty(fSet, kPropSetName)).c_str());
    return fTracker;
}

bool THeadersJob::IsDue() const
{
    // A negative interval never comes due; otherwise the set decides.
    if (ShortProperty(fSet, kPropUpdateInterval) < 0)
        return false;
    return fSet->QuietUpdateMayStart();
}

void THeadersJob::DeleteTasks()
{
    for (TXHeaderTask*& task : fTasks) {
        if (!task)
            continue;
        // The thread is told before the delete, so it does not keep a pointer to a freed task.
        if (TJobThread* thread = GetThread())
            thread->TaskGoingAway(task);
        delete task;
        task = nullptr;
    }
    fTaskCount = 0;
}

// Fills the slots for the current group. With an overview there is one overview task plus one for
// each field the server's overview format lacks; without it each field gets its own XHDR task. A
// group without an account gets no tasks.
void THeadersJob::ScheduleXHeaderTasks()
{
    CAccountObject* account = fGroup->GetAccount();
    if (!account)
        return;
    SetAccount(account);
    fXrefWanted = !BoolProperty(account, kPropAccountFlag7303);
    auto* thread = dynamic_cast<TNNTPThread*>(GetThread());
    if (!thread)
        throw OSErr(kNilPointerErr);
    thread->ChangeAccount(account, false);
    TNNTPConnection* connection = thread->GetNNTPConnection();
    if (!connection)
        throw OSErr(kNilPointerErr);
    MakeProgressTracker();
    if (fTracker)
        fTracker->SetScopeText(ScopeText(false).c_str());
    if (!connection->IsConnected()) {
        if (fTracker) {
            fTracker->SetActionText(GetLocalizedCText(6100, 11).c_str());
            fTracker->CheckForCancel();
        }
        if (const OSErr code = connection->AutoConnect(); code != kNoErr)
            throw code;
    }
    fTaskCount = 0;
    // Read only after the link is open, since the overview mode and format describe the server at
    // its other end.
    if (BoolProperty(account, kPropAccountUseOverview) &&
        connection->GetOverviewMode() != TNNTPConnection::kOverviewNone) {
        const auto& format = connection->GetOverviewFormat();
        auto has = [&](const char* name) {
            return std::any_of(format.begin(), format.end(),
                               [&](const auto& entry) { return strcasecmp(entry.name, name) == 0; });
        };
        fTasks[kSlotOverview] = new TXHeaderTask(this, fGroup, "", fMaximum);
        fTaskCount = 1;
        // Xref is left out of this loop because it also depends on fXrefWanted. If the format
        // names every field but Xref, and Xref is wanted, two tasks result: the overview and Xref.
        for (int slot = kSlotLines; slot < kSlotXref; ++slot)
            if (!has(HeaderSlotField(slot))) {
                fTasks[slot] = new TXHeaderTask(this, fGroup, HeaderSlotField(slot), fMaximum);
                ++fTaskCount;
            }
        if (!has("Xref") && fXrefWanted) {
            fTasks[kSlotXref] = new TXHeaderTask(this, fGroup, "Xref", fMaximum);
            ++fTaskCount;
        }
    } else {
        for (int slot = kSlotLines; slot < kSlotCount; ++slot) {
            if (slot == kSlotXref && !fXrefWanted)
                continue;
            fTasks[slot] = new TXHeaderTask(this, fGroup, HeaderSlotField(slot), fMaximum);
            ++fTaskCount;
        }
    }
    // The new tasks were made after the tracker was fetched, so each is given it here;
    // CancelProgressTracker takes it back the same way.
    for (TXHeaderTask* task : fTasks)
        if (task)
            task->UseProgressTracker(fTracker);
}

CNewsgroupObject* THeadersJob::NextGroup()
{
    if (fOnlyGroup)
        return nullptr;
    CNewsgroupObjectList* groups = fSet->GetNewsgroupList();
    while (groups && fNextGroupIndex <= groups->GetCount()) {
        // The list counts from 1. The index moves on before the tests, so a group passed over here
        // is not looked at again.
        CNewsgroupObject* group = groups->GetGroup(fNextGroupIndex++);
        if (!group)
            continue;
        if (fOnlyAccount && group->GetAccount() != fOnlyAccount)
            continue;
        return group;
    }
    return nullptr;
}

void THeadersJob::TouchLastUpdate()
{
    const ProgramDate now = GetCurrentDate();
    fSet->setValue(kPropLastUpdate, 'magn', &now);
}

void THeadersJob::PostSetUpdate(std::initializer_list<std::int16_t> codes, bool keepClosed, std::int32_t packed) const
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = fSet->GetID();
    int index = 0;
    for (std::int16_t code : codes)
        if (index < 4)
            update.codes[index++] = code;
    update.keepClosed = keepClosed ? 1 : 0;
    // A negative value leaves the packed byte as InitUIUpdateStruct set it. JobSucceeded passes 1
    // for a latest fetch and 0 for an older one.
    if (packed >= 0)
        update.packed.SetByte(0, std::uint8_t(packed));
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

// If the tasks cannot be set up, the failure reaches past this job: the code goes to the thread's
// KillJobs, is logged, and is then thrown on to DoGetTask's caller.
void THeadersJob::StartGroup(TNetworkThread* thread)
{
    try {
        ScheduleXHeaderTasks();
    } catch (OSErr code) {
        fTracker = nullptr;
        if (thread)
            thread->KillJobs(code, false);
        LogFailure(code);
        throw;
    }
}

TTask* THeadersJob::FirstTaskFrom(int slot)
{
    for (; slot < kSlotCount; ++slot)
        if (fTasks[slot]) {
            // Holds the slot that was found, not the one after it; DoGetTask adds the one. If a
            // call from slot 2 finds slot 4 to be the next filled, the index becomes 4 here and 5
            // afterwards.
            fNextTaskIndex = slot;
            return fTasks[slot];
        }
    return nullptr;
}

// Gives the next task, or null when the job is over. The first call sets the job up; later calls
// go through the slots of the group and then through the groups. An abort of the thread is thrown,
// while a cancel on the tracker simply yields no more tasks.
TTask* THeadersJob::DoGetTask()
{
    if (!fGroup || fFailed)
        return nullptr;
    if (auto* engine = Engine(fTracker); engine && engine->CancelRequested())
        return nullptr;
    auto* thread = dynamic_cast<TNetworkThread*>(GetThread());
    if (thread) {
        if (thread->AbortNow())
            throw OSErr(kNetAbortedErr);
        thread->SetMessageSet(fSet);
    }
    if (!fStarted) {
        fGuard = std::make_unique<SMessageSetInUseOnly>(fSet);
        if (fQuiet && !IsDue()) {
            // A quiet update that is not due ends without work. The null group makes later calls
            // return at once, and fNotDue keeps the destructor, JobSucceeded and JobFailed from
            // changing a state of the set that this job never took on.
            fNotDue = true;
            fGroup = nullptr;
            if (thread)
                thread->SetMessageSet(nullptr);
            return nullptr;
        }
        MakeProgressTracker();
        if (CThreadProgressTracker* engine = Engine(fTracker))
            engine->SetSecondPhase(false);
        StartGroup(thread);
        // Set only after the group has started, so a throw from StartGroup leaves the job
        // unstarted.
        fStarted = true;
    }

    TTask* task = fGroupDone ? nullptr : FirstTaskFrom(fNextTaskIndex);
    if (!task) {
        // A group without articles never reaches ProcessResponseFiles, which otherwise records the
        // update time. When such a group is the last one, the time is recorded below.
        const bool lastWasEmpty = fGroupDone;
        if (CNewsgroupObject* next = NextGroup()) {
            // The old tasks have to go before StartGroup fills the slots again, because it
            // overwrites the pointers without deleting what they point to.
            DeleteTasks();
            fGroupDone = false;
            fHeadersProcessed = false;
            fNextTaskIndex = 0;
            std::uint8_t how = 1;
            Message(fTracker, ThreadProgressTracker::kResetProgressMessage, &how);
            fGroup = next;
            StartGroup(thread);
            task = FirstTaskFrom(0);
            TouchLastUpdate();
            PostSetUpdate({9}, false);
        } else {
            if (lastWasEmpty) {
                TouchLastUpdate();
                PostSetUpdate({9}, false);
            }
        }
    }
    ++fNextTaskIndex;
    if (task) {
        if (CThreadProgressTracker* engine = Engine(fTracker))
            engine->SetSecondPhase(false);
        // Asked again because starting a group may have meant connecting to the server, and an
        // abort can arrive in that time.
        if (thread && thread->AbortNow())
            throw OSErr(kNetAbortedErr);
        return task;
    }
    if (CThreadProgressTracker* engine = Engine(fTracker))
        engine->UpdateFinishedForMessageSet(fSet);
    if (thread) {
        thread->SetMessageSet(nullptr);
        if (thread->AbortNow())
            throw OSErr(kNetAbortedErr);
    }
    return nullptr;
}

// Tasks run in rising slot order, so the one in the highest filled slot is the group's last, and
// its success means that the other replies are already in.
bool THeadersJob::TaskIsHighestSlot(TTask* task) const
{
    for (int slot = kSlotCount - 1; slot >= 0; --slot)
        if (fTasks[slot])
            return fTasks[slot] == task;
    return false;
}

void THeadersJob::TaskSucceeded(TTask* task)
{
    SetError(kNoErr);
    if (!task)
        return;
    if (TJobThread* thread = GetThread())
        thread->TaskGoingAway(task);
    auto* xhdr = dynamic_cast<TXHeaderTask*>(task);
    if (xhdr && xhdr->LinesPreCountDue())
        return;
    if (fGroupDone || !TaskIsHighestSlot(task))
        return;
    try {
        ProcessResponseFiles();
        // Looked at after assembly, so headers already added stay in the list although the job now
        // ends as cancelled.
        if (TJobThread* thread = GetThread(); thread && thread->StillBeingKilled()) {
            if (CThreadProgressTracker* engine = Engine(fTracker))
                engine->UpdateFinishedForMessageSet(fSet);
            throw OSErr(kUserCanceledErr);
        }
    } catch (OSErr code) {
        LogFailure(code);
        throw;
    }
}

void THeadersJob::TaskFailed(TTask* task, OSErr code)
{
    SetError(code);
    // From here on DoGetTask returns null, so a single failed task ends the whole job, including
    // groups not yet reached.
    fFailed = true;
    if (task)
        if (TJobThread* thread = GetThread())
            thread->TaskGoingAway(task);
}

void THeadersJob::KillCurrentTask()
{
    TTask* current = GetCurrentTask();
    // The slot is emptied before the base class deals with the task, so DeleteTasks does not come
    // upon the same pointer later.
    for (TXHeaderTask*& task : fTasks)
        if (task && task == current)
            task = nullptr;
    TJob::KillCurrentTask();
}

void THeadersJob::JobSucceeded()
{
    TNetworkJob::JobSucceeded();
    if (fNotDue)
        return;   // another update may be running: its flag is not ours
    fSet->JobSuccess(this);
    if (!fNotify)
        return;
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    std::string sound;
    // News means that headers were really added: a fetch that asked for articles but added none
    // counts as no news.
    const bool found = fArticlesExpected && fHeadersAdded > 0;
    if (found) {
        if (defaults.BoolForKey("NewNewsPlaySound"))
            sound = defaults.StringForKey("NewNewsSound").value_or("");
    } else if (fReportNoNews) {
        if (defaults.BoolForKey("NoNewsPlaySound"))
            sound = defaults.StringForKey("NoNewsSound").value_or("");
    }
    if (!sound.empty()) {
        // "New News" and "No News" are the program's own files; any other
        // name is a system sound.
        const bool ours = sound == "New News" || sound == "No News";
        // For "New News" the path is "Sounds/New News.aiff". A system sound is passed with an
        // empty path.
        GetNetworkServices().PlaySound(sound, ours ? "Sounds/" + sound + ".aiff" : std::string());
    }
    if (fReportNoNews && !found)
        PostSetUpdate({kNoNewNewsUpdateCode}, false, fMode == 1 ? 1 : 0);
}

void THeadersJob::JobFailed(OSErr code)
{
    TNetworkJob::JobFailed(code);
    if (!fNotDue)
        fSet->JobFailure(this, code);
}

void THeadersJob::CloseTracker()
{
    // The closing text is shown only if the caller wants to hear of no news, no articles were
    // expected and nothing failed. In every other case the tracker is merely reset.
    if (fArticlesExpected || GetError() != kNoErr || !fReportNoNews) {
        std::uint8_t how = 1;
        Message(fTracker, ThreadProgressTracker::kResetProgressMessage, &how);
        return;
    }
    if (!fTracker)
        MakeProgressTracker();
    CThreadProgressTracker* engine = Engine(fTracker);
    if (!engine)
        return;
    // The fetch for the latest articles and the one for older articles have different closing
    // texts.
    const std::string text = FormatText(GetLocalizedCText(6100, fMode == 1 ? 4 : 5),
                                        {CutName(TextProperty(fSet, kPropSetName))});
    engine->SetTempString(text.c_str());
}

// ---------------------------------------------------------------------------
// Assembly of one group

void THeadersJob::ProcessResponseFiles()
{
    // Merges the replies of one group in a fixed order: open, purge and compact the list, check
    // each reply, assemble, then move the group's marks. A return for missing or empty data comes
    // before the marks, so these articles are not recorded as fetched.
    auto* thread = dynamic_cast<TNNTPThread*>(GetThread());
    TNNTPConnection* connection = thread ? thread->GetNNTPConnection() : nullptr;
    if (!connection)
        throw OSErr(kNilPointerErr);
    // Set before any work is done, so a cancel arriving during assembly does not make HandleError
    // have the same reply assembled again.
    fHeadersProcessed = true;
    connection->ResetSpeed(true);
    if (!fTracker) {
        MakeProgressTracker();
        if (fTracker)
            fTracker->SetScopeText(ScopeText(false).c_str());
    }
    if (CThreadProgressTracker* engine = Engine(fTracker)) {
        std::int64_t zero = 0;
        engine->MessageFromThread(CThreadProgressTracker::kSetValueMessage, &zero);
        engine->SetSecondPhase(true);
    }
    Message(fTracker, CThreadProgressTracker::kHideProgressBarMessage);
    Message(fTracker, ThreadProgressTracker::kHideSpeedMessage);

    // The list is opened once per job and stays open across its groups. The flag follows the
    // increment, so the destructor lowers the count only if it was raised.
    if (!fListOpened) {
        if (fTracker && !fSet->IsOpen())
            fTracker->SetActionText(GetLocalizedCText(6100, 25).c_str());
        fSet->IncrementOpenCount();
        fListOpened = true;
    }
    CArticleHeaderList* list = fSet->GetHeaderList();
    if (!list)
        throw OSErr(kNilPointerErr);
    const bool big = list->GetCount() >= 1001;
    if (big)
        Message(fTracker, CThreadProgressTracker::kArrowsWithCancelMessage);
    // Expired headers leave before new ones arrive, so the list shrinks before it grows. If
    // compacting fails, the list is committed as it stands.
    fGroup->PurgeExpiredHeaders(fTracker, false, false);
    try {
        list->CompactIfNeeded(false);
    } catch (...) {
        list->CommitChanges(false, false, false);
    }
    if (big)
        Message(fTracker, ThreadProgressTracker::kArrowsOffMessage);
    fSet->TS_SaveSelections();

    std::int32_t step = 1;
    if (fRangeCount < 501) {
        Message(fTracker, CThreadProgressTracker::kArrowsWithCancelMessage);
    } else {
        std::int64_t total = fRangeCount;
        Message(fTracker, CThreadProgressTracker::kSetTotalMessage, &total);
        Message(fTracker, CThreadProgressTracker::kBeginProgressMessage);
        // The interval grows with the range to keep the number of progress messages down: 600
        // articles give 10, 2,000 give 25, 4,000 give 50 and 9,000 give 100. Up to 500 articles it
        // stays at 1.
        step = fRangeCount <= 800 ? 10 : fRangeCount <= 2500 ? 25 : fRangeCount <= 5000 ? 50 : 100;
    }
    Message(fTracker, ThreadProgressTracker::kHideSpeedMessage);
    if (fTracker)
        fTracker->SetActionText(GetLocalizedCText(6100, 10).c_str());

    // Built anew for each group, since the rules depend on it. The assembly gets a plain pointer,
    // so this owner has to live until assembly has ended.
    const std::unique_ptr<CFilterObjectList> rules = BuildFilterList(fSet, fGroup);

    // The replies.
    std::unique_ptr<ReplyLineReader> readers[kSlotCount];
    // The length of the overview or Lines reply, whichever is met first, serves as a measure of
    // whether the server returned any articles at all.
    std::int64_t firstLength = -1;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        TXHeaderTask* task = fTasks[slot];
        if (!task)
            continue;
        if (slot == kSlotXref && !fXrefWanted) {
            delete task;
            fTasks[slot] = nullptr;
            continue;
        }
        TDynamicBuffer* data = task->Reply().GetData();
        TStream* stream = data ? data->GetBufferStream() : nullptr;
        if (!stream)
            return;   // a reply without data: nothing is added
        const std::int64_t length = stream->GetLength();
        if (firstLength < 0 && (slot == kSlotOverview || slot == kSlotLines))
            firstLength = length;
        // An Xref reply of 4 bytes beside a first reply of 900 means that only Xref is lacking. If
        // the first reply is shorter than 6 bytes, the lack says nothing about Xref and the slot
        // is treated like the others.
        if (slot == kSlotXref && length <= 4 && firstLength >= 6) {
            // The server gives no Xref (the reply ends with our NUL).
            delete task;
            fTasks[slot] = nullptr;
            fXrefWanted = false;
            if (!fQuiet && !fXrefFailureLogged) {
                // ScheduleXHeaderTasks sets fXrefWanted afresh for each group, so without this
                // flag the same notice could be logged again for every group.
                fXrefFailureLogged = true;
                CAccountObject* account = fGroup->GetAccount();
                const LStr255 title(GetLocalizedCText(6100, 32).c_str());
                LogError(0, kErrorAreaNews, 'newH', title.TextPtr(), fSet->GetID(), account ? account->GetID() : 0,
                         fGroup->GetID(), nullptr);
            }
            continue;
        }
        if (length <= 1 && (slot == kSlotLines || slot == kSlotBytes)) {
            // Servers answer XHDR Lines and Bytes from the articles' own
            // header lines, which most articles lack: the counts are then
            // derived, and the other fields still make the headers.
            continue;
        }
        if (length <= 1)
            return;   // an empty reply
        // Readers are made only for slots with a usable reply; an overview line carries many
        // fields and has its own length limit.
        readers[slot] = std::make_unique<ReplyLineReader>(
            stream, slot == kSlotOverview ? HeaderAssembly::kOverviewLineMax : HeaderAssembly::kFieldLineMax);
    }

    HeaderAssembly::Target target;
    target.list = list;
    target.set = fSet;
    target.group = fGroup;
    target.rules = rules.get();
    target.expiry = fExpiry;
    target.xrefWanted = fXrefWanted;
    target.format = connection->GetOverviewFormat();
    HeaderAssembly assembly(std::move(target));
    // Empty slots are passed as null, which marks the field as having no reply. The assembly gets
    // plain pointers, and the readers stay owned by this method.
    for (int slot = 0; slot < kSlotCount; ++slot)
        assembly.SetSource(slot, readers[slot].get());
    assembly.SetProgress(step, [this](std::int32_t amount) {
        ThreadProgressTracker* tracker = fTracker;
        // A tracker that has been taken away counts as a cancel, so assembly stops at the next
        // progress step.
        if (!tracker)
            throw OSErr(kUserCanceledErr);
        tracker->MessageFromThread(ThreadProgressTracker::kProgressMessage, &amount);
        // What arrived before a cancel is kept: the cancel that cut the
        // overview short does not stop its assembly.
        if (!fCutShort)
            tracker->CheckForCancel();
    });
    AssembleInto(assembly);

    // The group's numbers.  An overview cut short by a cancel holds the
    // articles up to the last one read: the next Latest goes on from there,
    // and an older fetch counts as not done.
    if (fMode == 1) {
        // With an old mark of 1,000, a range up to 1,500 and a cut after article 1,200, the mark
        // becomes 1,200. The maximum keeps it from falling when nothing beyond the old mark was
        // read.
        const std::int64_t high =
            fCutShort ? std::max(fGroup->GetHighWater(), assembly.LastNumber()) : fGroup->GetLastArticle();
        SetCompProperty(fGroup, kPropGroupHighWater, high);
        // A low mark of 0 means that this was the group's first fetch. The start of its range
        // becomes the mark, and later older fetches work downward from there.
        if (fGroup->GetLowWater() == 0)
            SetCompProperty(fGroup, kPropGroupLowWater, fRangeFirst);
    } else if (fCutShort) {
        fMissedRange = nullptr;
    } else if (fMissedRange) {
        // A missed range is tracked by its own object, so filling it leaves the low mark where it
        // is. The other older fetch, handled below, lowers the mark to the start of its range.
        CArticleRangeObject::MissedRangeRetrieved(fMissedRange);
        fMissedRange = nullptr;
    } else {
        SetCompProperty(fGroup, kPropGroupLowWater, fRangeFirst);
    }
    TouchLastUpdate();
    try {
        fSet->SyncObjectCount();
        fSet->RecalculateCounts_TS();
        if (gMessageSets)
            gMessageSets->CommitCounts();
    } catch (...) {
        // The counts are recomputed when the set is next opened.
    }
    PostSetUpdate({3, 9, 14}, true);
    try {
        if (CNewsgroupObjectList* groups = fSet->GetNewsgroupList())
            groups->CommitStats();
    } catch (...) {
        // Written with the next change of the group.
    }
}

void THeadersJob::AssembleInto(HeaderAssembly& assembly)
{
    // Keeps the list's BeginAddingHeaders and EndAddingHeaders paired, also when assembly fails.
    // On that path endAdding swallows further errors, so the exception that reaches the caller is
    // the first one.
    CArticleHeaderList* list = fSet->GetHeaderList();
    auto endAdding = [&] {
        try {
            list->EndAddingHeaders();
            list->ClearEmptyThreads();
        } catch (...) {
            // What was added stays; the list is written at its next commit.
        }
    };
    try {
        list->GetFreeSpace();
        // Room is set aside in advance for more than 500 articles. The limit of 10,000,000 entries
        // holds however wide a range the server's numbers suggest.
        if (fRangeCount > 500)
            list->MakeRoom(std::size_t(std::min<std::int64_t>(fRangeCount, 10000000)));
        list->BeginAddingHeaders();
        try {
            assembly.ProcessAll();
        } catch (...) {
            // Headers added before a failure stay in the list, so they are counted here as well as
            // after a full run.
            fHeadersAdded += assembly.HeadersAdded();
            throw;
        }
        fHeadersAdded += assembly.HeadersAdded();
        list->EndAddingHeaders();
        list->ClearEmptyThreads();
    } catch (...) {
        // Logged once, by TaskSucceeded.  The tasks stay until the job
        // ends: the one that just succeeded is still the thread's current
        // task, which the thread deletes itself when it ends the job.
        endAdding();
        try {
            TouchLastUpdate();
            PostSetUpdate({1, 10, 9}, false);
        } catch (...) {
            // The views catch up at the next update.
        }
        throw;
    }
    // Articles skipped for a malformed Message-ID are only noted in the debug log; they do not
    // make the job fail.
    if (assembly.MalformedMessageIDs() > 0)
        DebugMessage("Header download: skipped " + std::to_string(assembly.MalformedMessageIDs()) +
                     " articles whose Message-ID is not of the form <...> in group " + fGroup->GetGroupName());
}

// ---------------------------------------------------------------------------

TJob* MakeHeadersJob(const HeaderUpdateRequest& request)
{
    if (!request.set)
        return nullptr;
    // The unique_ptr deletes the job if a later step throws or returns early, as SetAccountOnly
    // does for an account without a group in the set. The release at the end hands ownership to
    // the caller.
    auto job = std::make_unique<THeadersJob>(request.set, request.latest ? 1 : 0, request.userRequest,
                                             request.headerMaximum);
    if (request.accountOnly != 0) {
        CAccountObject* account = CAccountObject::GetAccountByID(request.accountOnly, kNewsAccountType);
        if (!account)
            return nullptr;
        job->SetAccountOnly(account);
    }
    // Applied after the account limit, so the group, and with it the group's account, has the last
    // word.
    if (request.groupOnly != 0) {
        if (CNewsgroupObject* group = request.set->FindGroupByID(request.groupOnly))
            job->SetGroupOnly(group);
    }
    // A quiet job is tested for being due before it starts and logs no failures. With notification
    // off it neither plays a sound nor reports that there was no news.
    if (request.quiet) {
        job->SetQuiet(true);
        job->SetNotify(false);
    }
    return job.release();
}

}  // namespace varn
