/*
 * Creates drafts in the outbox and hands the waiting ones to the network. Both commands hold the
 * outbox open through an OutboxOpen for their whole length, so each way out closes it again. A run
 * first collects its sendable drafts into a list and then works through that list, passing the
 * news part of a draft on before its mail part. Everything that leaves goes through an
 * OutboxScheduler, whose base methods here forward to the network manager and the account list.
 */
#include "app/engine/OutboxCommands.h"

#include "bodies/CDraftObject.h"
#include "bodies/OutgoingHeaders.h"
#include "bodies/ProgramMail.h"
#include "bodies/Replies.h"
#include "foundation/LocalizedStrings.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "network/NetworkManager.h"
#include "network/OutgoingWire.h"
#include "network/TMailTask.h"
#include "network/TMailThread.h"
#include "network/TPostJob.h"
#include "sets/CNewsSet.h"
#include "sets/StandardBoxes.h"
#include "sets/TransferCounters.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"

#include <memory>
#include <vector>

namespace varn {

namespace {

// A draft's news or mail state: waiting to be sent.
constexpr std::int16_t kWaiting = kDraftSendFailed;

void LogOutboxError()
{
    LogDataFileError(OutboxCommands::kOutboxErr, GetLocalizedCText(6201, 4).c_str());
}

// The outbox held open for one command; nothing held when it cannot be
// opened.
class OutboxOpen {
public:
    // The set is remembered only after OpenSet has returned. If opening throws, Get answers null
    // and the destructor does not close a set that was never opened.
    explicit OutboxOpen(COutgoingSet* outbox)
    {
        try {
            if (outbox != nullptr && outbox->GetHeaderList() != nullptr) {
                outbox->OpenSet();
                fOutbox = outbox;
            }
        } catch (...) {
            // The caller reports it like a missing outbox.
        }
    }
    ~OutboxOpen()
    {
        if (fOutbox == nullptr)
            return;
        try {
            fOutbox->CloseSet();
        } catch (...) {
            // The outbox reports its own failures when it is next opened.
        }
    }
    OutboxOpen(const OutboxOpen&) = delete;
    OutboxOpen& operator=(const OutboxOpen&) = delete;

    COutgoingSet* Get() const { return fOutbox; }

private:
    COutgoingSet* fOutbox = nullptr;
};

// The result of getValue is not looked at; the value starts at 0, so that is what the caller gets
// when nothing is written.
std::int32_t DraftLong(CDraftObject* draft, std::int32_t key)
{
    std::int32_t value = 0;
    draft->getValue(key, 'long', &value);
    return value;
}

// A draft the run sends, with what it was checked against.
struct Waiting {
    CDraftObject* draft;
    CAccountObject* newsAccount;
    bool news;
    bool mail;
};

// Picks the drafts with a waiting news or mail part for which all needs are met. A draft is taken
// or skipped as a whole: with both parts waiting but no news account, its mail is held back too.
std::vector<Waiting> WaitingDrafts(COutgoingSet& outbox, OutboxScheduler& scheduler)
{
    std::vector<Waiting> waiting;
    CArticleHeaderList* list = outbox.GetHeaderList();
    const ArrayIndexT count = list->GetCount();
    // Rows of the header list count from 1, so the last one is count itself.
    for (ArrayIndexT index = 1; index <= count; ++index) {
        CArticleHeader* header = list->GetArticle(index);
        auto* draft = header != nullptr ? dynamic_cast<CDraftObject*>(header->FindArticle()) : nullptr;
        // Rows whose article is not a draft are passed over, as are drafts whose sending mark is
        // set, which keeps a second run from sending them twice.
        if (draft == nullptr || draft->GetSending())
            continue;
        const bool news = DraftShort(draft, kDraftKeyNewsSent) == kWaiting;
        const bool mail = DraftShort(draft, kDraftKeyMailSent) == kWaiting;
        if (!news && !mail)
            continue;
        CAccountObject* newsAccount =
            news ? CAccountObject::GetAccountByID(DraftLong(draft, kDraftKeyNewsAccount), kNewsAccountType) : nullptr;
        // The test mail and the confirmations have no identity: they go
        // from the program's mail addresses.
        const bool programMail = !news && IsProgramMail(draft->GetIdentityID());
        // The missing identity is forgiven only for program mail without a waiting news part. The
        // mail account is looked up without a refresh here, since this runs once for each draft.
        if ((draft->GetAlias() == nullptr && !programMail) || (news && newsAccount == nullptr) ||
            (mail && scheduler.mailAccount(false) == nullptr))
            continue;
        waiting.push_back({draft, newsAccount, news, mail});
    }
    return waiting;
}

}  // namespace

// ---- OutboxScheduler ---------------------------------------------------------------------

OutboxScheduler::~OutboxScheduler() = default;

TNNTPThread* OutboxScheduler::scheduleNewsJob(TJob* job, CAccountObject* account, bool newThread)
{
    return NetworkManager::sharedNetworkManager().scheduleNewsJob(job, account, newThread);
}

void OutboxScheduler::scheduleNewsJobForThread(TJob* job, CAccountObject* account, TNNTPThread* thread)
{
    NetworkManager::sharedNetworkManager().scheduleNewsJobForThread(job, account, thread);
}

CAccountObject* OutboxScheduler::mailAccount(bool refresh)
{
    // Only an OSErr is turned into "no account"; other exceptions pass through to the caller.
    try {
        return CAccountObject::GetMailAccount(refresh);
    } catch (OSErr) {
        return nullptr;   // no account list
    }
}

TMailThread* OutboxScheduler::mailThread()
{
    TMailThread* thread = NetworkManager::sharedNetworkManager().getMailThread();
    if (thread == nullptr)
        throw OSErr(kNilPointerErr);
    return thread;
}

void OutboxScheduler::scheduleSMTPTask(TMailThread* thread, CAccountObject* account, CDraftObject* draft,
                                       bool playSound)
{
    // The task stays owned here until ScheduleTask has returned, so it is freed if that call
    // throws. Afterwards release leaves it to the thread.
    auto task = std::make_unique<TSMTPTask>(account, draft, playSound);
    thread->ScheduleTask(task.get());
    task.release();
}

// ---- OutboxCommands ----------------------------------------------------------------------

CDraftObject* OutboxCommands::NewPost(ComposerController* controller, CMessageSetBase* shownSet)
{
    OutboxOpen open(COutgoingSet::sOutbox);
    COutgoingSet* outbox = open.Get();
    if (outbox == nullptr) {
        LogOutboxError();
        return nullptr;
    }

    CDraftObject* draft = MakeDraft(*outbox, "");
    draft->GenerateUniqueID(false);
    draft->SetKind(kDraftKindNewPost);
    draft->UpdateOptionsForCurrentAlias();
    draft->UpdateRecipientForCurrentAlias();

    if (shownSet != nullptr && shownSet->GetType() == kSetTypeSubscription) {
        if (auto* subscription = dynamic_cast<CNewsSet*>(shownSet)) {
            draft->LoadGroupsFromSubscription(subscription);
            subscription->UpdateAlias();
            const std::int32_t identity = subscription->GetIdentityID();
            // An identity of -1 means the subscription has none of its own, and the draft keeps
            // the options it was given above.
            if (identity != -1) {
                draft->setValue(kDraftKeyIdentity, 'long', &identity);
                // The subscription's identity brings its own options.
                draft->UpdateOptionsForCurrentAlias();
            }
        }
    }
    outbox->RefreshCounts();

    // Without a controller or composer the draft is still in the outbox and is still returned.
    if (DraftComposer* composer = controller != nullptr ? controller->MakeComposer() : nullptr) {
        composer->LoadWindow();
        composer->SetIsNewObject(true);
        composer->SetDraftObject(draft);
        composer->ShowWindow();
    }
    return draft;
}

bool OutboxCommands::CanPostQueuedArticles()
{
    COutgoingSet* outbox = COutgoingSet::sOutbox;
    std::int32_t items = 0;
    // Reads the stored header count rather than the list, and so does not open the outbox itself.
    // A count that cannot be read is treated as nothing to send.
    return outbox != nullptr && outbox->getValue(kPropHeaderCount, 'long', &items, sizeof items) && items != 0;
}

void OutboxCommands::PostQueuedArticles()
{
    OutboxScheduler scheduler;
    PostQueuedArticles(scheduler);
}

void OutboxCommands::PostQueuedArticles(OutboxScheduler& scheduler)
{
    // A missing outbox ends the run quietly; unlike NewPost, nothing is logged on this path.
    if (COutgoingSet::sOutbox == nullptr)
        return;
    OutboxOpen open(COutgoingSet::sOutbox);
    COutgoingSet* outbox = open.Get();
    if (outbox == nullptr || !CanPostQueuedArticles() || CAccountObject::GetAccountList() == nullptr ||
        outbox->GetHeaderList()->GetCount() == 0)
        return;

    // Every waiting draft is chosen before anything is handed over: a post
    // job that ends quickly takes its draft out of the outbox, which would
    // shift the rows still to be visited.
    const std::vector<Waiting> waiting = WaitingDrafts(*outbox, scheduler);

    // Stays null until a news job has been accepted. If the first draft's account gets no thread,
    // the next news draft asks for a new one again.
    TNNTPThread* newsThread = nullptr;
    bool scheduled = false;
    for (const Waiting& item : waiting) {
        if (item.news) {
            auto job = std::make_unique<TPostJob>(item.draft);
            // Read before the job is handed over, because after that the job belongs to its thread
            // and may already have finished.
            const TPostJob::UploadTotals totals = job->GetUploadTotals();
            bool taken = true;
            if (newsThread == nullptr) {
                newsThread = scheduler.scheduleNewsJob(job.get(), item.newsAccount, true);
                taken = newsThread != nullptr;
            } else {
                // This call has no answer to check, so the job counts as taken.
                scheduler.scheduleNewsJobForThread(job.get(), item.newsAccount, newsThread);
            }
            if (taken) {
                job.release();
                TPostJob::UpdateGlobalProgress(totals);
                scheduled = true;
            } else {
                // No news thread for the account: the draft stays waiting.
                job.reset();
                // Clears the mark that WaitingDrafts skips on, so that a later run can choose this
                // draft again. Its mail part, if waiting, is still sent below.
                item.draft->SetSending(false);
            }
        }
        if (item.mail) {
            // Throws when there is no mail thread, which ends the run; the outbox is closed on the
            // way out.
            TMailThread* mailThread = scheduler.mailThread();
            CAccountObject* account = scheduler.mailAccount(true);
            // The refreshed lookup can come up empty although the earlier check found an account.
            if (account == nullptr)
                return;
            // The sound is asked for only while nothing has been scheduled. For a draft with both
            // parts, an accepted post job comes first, so its mail is silent.
            scheduler.scheduleSMTPTask(mailThread, account, item.draft, !scheduled);
            scheduled = true;
        }
    }
}

}  // namespace varn
