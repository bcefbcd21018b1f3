/*
 * Runs the outbox commands against doubles that record instead of sending. PostQueuedArticles
 * walks the waiting drafts and hands news jobs and mail tasks to a scheduler, whose list of calls
 * shows the order, the account and the draft of each. NewPost makes a draft in the outbox and
 * opens it through a composer that records its steps. The outbox and the upload counters are
 * global, so the fixture prepares them for each test and resets the counters afterwards.
 */
#include "app/engine/OutboxCommands.h"
#include "bodies/OutgoingHeaders.h"
#include "bodies/Replies.h"
#include "foundation/LocalizedStrings.h"
#include "headers/SubscriptionGroups.h"
#include "network/OutgoingTestSupport.h"
#include "network/MailRetrieval.h"
#include "network/TPostJob.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "sets/TransferCounters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace varn::test {
namespace {

// Records what the outbox run hands over; the post jobs are kept (and
// deleted at the end) as a news thread would keep them.
class RecordingScheduler : public OutboxScheduler {
public:
    struct Call {
        std::string kind;   // "newThread", "sameThread" or "smtp"
        CDraftObject* draft;
        CAccountObject* account;
        // Set for mail calls alone; news calls leave it false.
        bool soundMark = false;
    };

    TNNTPThread* scheduleNewsJob(TJob* job, CAccountObject* account, bool newThread) override
    {
        // A refusal returns null before the job is kept, so the job stays with the caller.
        if (!acceptNewsJobs)
            return nullptr;
        // This entrance is expected just for the job that starts a thread. Further jobs of the
        // same run come through scheduleNewsJobForThread with the thread returned here.
        EXPECT_TRUE(newThread);
        Keep(job, "newThread", account);
        return NewsThread();
    }
    void scheduleNewsJobForThread(TJob* job, CAccountObject* account, TNNTPThread* thread) override
    {
        EXPECT_EQ(thread, NewsThread());
        Keep(job, "sameThread", account);
    }
    CAccountObject* mailAccount(bool refresh) override
    {
        // Only the refreshing lookup fails, so a test can take the account away from sending while
        // a plain lookup still finds it.
        if (refresh && !mailAccountForSending)
            return nullptr;
        return OutboxScheduler::mailAccount(refresh);
    }
    TMailThread* mailThread() override
    {
        // A missing mail thread is reported by throwing, not by a null pointer.
        if (!haveMailThread)
            throw OSErr(kNilPointerErr);
        // The address of a char serves as the thread's identity. It may be compared and passed on,
        // but never used as a real TMailThread.
        return reinterpret_cast<TMailThread*>(&fMailThreadStandIn);
    }
    void scheduleSMTPTask(TMailThread* thread, CAccountObject* account, CDraftObject* draft, bool playSound) override
    {
        EXPECT_EQ(thread, reinterpret_cast<TMailThread*>(&fMailThreadStandIn));
        calls.push_back({"smtp", draft, account, playSound});
    }

    std::vector<Call> calls;
    std::vector<std::unique_ptr<TJob>> jobs;
    bool acceptNewsJobs = true;
    bool mailAccountForSending = true;
    bool haveMailThread = true;

private:
    TNNTPThread* NewsThread() { return reinterpret_cast<TNNTPThread*>(&fNewsThreadStandIn); }
    void Keep(TJob* job, const char* kind, CAccountObject* account)
    {
        // The news calls carry no draft of their own, so it is read from the job, which must be a
        // TPostJob for that.
        auto* post = dynamic_cast<TPostJob*>(job);
        ASSERT_NE(post, nullptr);
        // Takes ownership of the job. The scheduler is a member of the derived fixture, so its
        // jobs are deleted before the base fixture is taken down.
        jobs.emplace_back(job);
        calls.push_back({kind, post->GetDraft(), account});
    }
    char fNewsThreadStandIn = 0;
    char fMailThreadStandIn = 0;
};

// Plays both the maker and the window: MakeComposer returns this same object, so the making and
// all later steps land in one list and their order can be compared.
class RecordingComposer : public DraftComposer, public ComposerController {
public:
    DraftComposer* MakeComposer() override
    {
        steps.push_back("make");
        return this;
    }
    void LoadWindow() override { steps.push_back("load"); }
    void SetIsNewObject(bool isNew) override { steps.push_back(isNew ? "new" : "old"); }
    void SetIsForward(bool) override { steps.push_back("forward"); }
    void SetDraftObject(CDraftObject* d) override
    {
        draft = d;
        steps.push_back("draft");
    }
    void SetFieldValue(bool, int) override { steps.push_back("field"); }
    void AddAttachment(const std::filesystem::path&) override { steps.push_back("attachment"); }
    void ShowWindow() override { steps.push_back("show"); }

    std::vector<std::string> steps;
    CDraftObject* draft = nullptr;
};

class Outbox : public OutgoingTest {
protected:
    Outbox()
    {
        MakeNewsAccount("127.0.0.1");
        CAccountObjectList* accounts = CAccountObject::GetAccountList();
        second = static_cast<CAccountObject*>(accounts->NewObject());
        accounts->AddObject(second);
        // setValue takes the address of the value together with a type code, so the variable's
        // width has to match the code: 16 bits for 'shor', 32 bits for 'long'.
        const std::int16_t type = kNewsAccountType;
        second->setValue(kPropAccountType, 'shor', &type);
        second->setValue(kPropAccountHost, 'cstr', "127.0.0.2");
        // The counters are static and would carry over from an earlier test; the destructor clears
        // them again for the next one.
        SGlobalUploadData::Reset();
    }
    ~Outbox() override { SGlobalUploadData::Reset(); }

    // A draft waiting for news through the account and/or for mail.
    CDraftObject* Waiting(CAccountObject* newsAccount, bool mail, const char* subject)
    {
        CDraftObject* draft = Draft("Body of " + std::string(subject), {}, subject);
        if (newsAccount != nullptr) {
            draft->SetNewsgroups("alt.test", kGroupsNewsgroups);
            const std::int32_t id = newsAccount->GetID();
            draft->setValue(kDraftKeyNewsAccount, 'long', &id);
            // The failed state is what marks a draft as waiting to be sent: the run picks it up,
            // and a draft marked as sent is passed over.
            SetShort(draft, kDraftKeyNewsSent, kDraftSendFailed);
        }
        if (mail) {
            draft->SetRecipients("friend@example.com", kRecipientsTo);
            SetShort(draft, kDraftKeyMailSent, kDraftSendFailed);
        }
        outbox->SyncObjectCount();
        return draft;
    }
    std::vector<std::string> Kinds() const
    {
        std::vector<std::string> kinds;
        for (const auto& call : scheduler.calls)
            kinds.push_back(call.kind);
        return kinds;
    }
    std::vector<CDraftObject*> Drafts() const
    {
        std::vector<CDraftObject*> drafts;
        for (const auto& call : scheduler.calls)
            drafts.push_back(call.draft);
        return drafts;
    }

    CAccountObject* second = nullptr;
    RecordingScheduler scheduler;
};

using Strings = std::vector<std::string>;
using DraftList = std::vector<CDraftObject*>;

TEST_F(Outbox, NewsDraftsOfTwoAccountsShareOneNewThreadInOutboxOrder)
{
    CDraftObject* a = Waiting(account, false, "A");
    CDraftObject* b = Waiting(second, false, "B");
    CDraftObject* c = Waiting(account, false, "C");
    ASSERT_TRUE(OutboxCommands::CanPostQueuedArticles());

    OutboxCommands::PostQueuedArticles(scheduler);
    // The thread belongs to the run and not to an account: A starts it, and B follows on it
    // although it uses the other account.
    EXPECT_EQ(Kinds(), (Strings{"newThread", "sameThread", "sameThread"}));
    EXPECT_EQ(Drafts(), (DraftList{a, b, c}));
    EXPECT_EQ(scheduler.calls[0].account, account);
    EXPECT_EQ(scheduler.calls[1].account, second);
    EXPECT_EQ(scheduler.calls[2].account, account);
    EXPECT_EQ(SGlobalUploadData::sQueuedDrafts.load(), 3);
    // Each of the three short drafts makes a single part, so parts and drafts both come to 3.
    EXPECT_EQ(SGlobalUploadData::sQueuedParts.load(), 3);
    EXPECT_GT(SGlobalUploadData::sQueuedSize.load(), 0);

    // Drafts already handed to a news thread are not handed again.
    OutboxCommands::PostQueuedArticles(scheduler);
    EXPECT_EQ(scheduler.calls.size(), 3u);
}

TEST_F(Outbox, TheSoundMarkGoesOnlyToAMailScheduledFirst)
{
    {
        // A draft for both ways is scheduled as news first and mail second. The mail is then not
        // the first thing scheduled, so it gets no sound mark.
        CDraftObject* both = Waiting(account, true, "Both");
        OutboxCommands::PostQueuedArticles(scheduler);
        EXPECT_EQ(Kinds(), (Strings{"newThread", "smtp"}));
        EXPECT_EQ(Drafts(), (DraftList{both, both}));
        ASSERT_EQ(scheduler.calls.size(), 2u);
        EXPECT_FALSE(scheduler.calls[1].soundMark);
        EXPECT_EQ(scheduler.calls[1].account, CAccountObject::GetMailAccount(false));
    }
    // The first draft is with its senders now and is not handed again.
    scheduler.calls.clear();
    {
        CDraftObject* mailOnly = Waiting(nullptr, true, "Mail");
        CDraftObject* news = Waiting(account, false, "News");
        CDraftObject* mail = Waiting(nullptr, true, "Mail 2");
        OutboxCommands::PostQueuedArticles(scheduler);
        EXPECT_EQ(Kinds(), (Strings{"smtp", "newThread", "smtp"}));
        EXPECT_EQ(Drafts(), (DraftList{mailOnly, news, mail}));
        // Stops the test before the calls are indexed if fewer were made.
        ASSERT_EQ(scheduler.calls.size(), 3u);
        EXPECT_TRUE(scheduler.calls[0].soundMark);
        // The mark does not move on to later mails: the first was already scheduled when this one
        // came.
        EXPECT_FALSE(scheduler.calls[2].soundMark);
    }
}

TEST_F(Outbox, DraftsThatCannotBeSentAreSkippedAndStayWaiting)
{
    CDraftObject* noIdentity = Waiting(account, false, "No identity");
    // An ID that no identity has; the account ID below is unknown in the same way.
    const std::int32_t unknownIdentity = 4711;
    noIdentity->setValue(kDraftKeyIdentity, 'long', &unknownIdentity);
    CDraftObject* noAccount = Waiting(account, false, "No account");
    const std::int32_t unknownAccount = 99;
    noAccount->setValue(kDraftKeyNewsAccount, 'long', &unknownAccount);
    CDraftObject* sent = Waiting(account, false, "Sent");
    SetShort(sent, kDraftKeyNewsSent, kDraftSent);
    // Comes last on purpose: it shows that the run goes on past the three skipped drafts, and that
    // none of them started the news thread, since this one still gets "newThread".
    CDraftObject* fine = Waiting(second, false, "Fine");

    OutboxCommands::PostQueuedArticles(scheduler);
    EXPECT_EQ(Drafts(), (DraftList{fine}));
    EXPECT_EQ(Kinds(), (Strings{"newThread"}));
    EXPECT_EQ(Short(noIdentity, kDraftKeyNewsSent), kDraftSendFailed);
    EXPECT_EQ(Short(noAccount, kDraftKeyNewsSent), kDraftSendFailed);
    // A skipped draft must not be left marked as sending, or later runs would pass it over.
    EXPECT_FALSE(noIdentity->GetSending());
}

TEST_F(Outbox, AMissingMailAccountStopsTheRunAndKeepsWhatWasScheduled)
{
    CDraftObject* first = Waiting(account, false, "First");
    CDraftObject* mail = Waiting(nullptr, true, "Mail");
    // Stands behind the mail in the outbox, so its absence from the calls shows that the run ended
    // there and did not just skip the mail.
    Waiting(account, false, "After");
    scheduler.mailAccountForSending = false;

    OutboxCommands::PostQueuedArticles(scheduler);
    EXPECT_EQ(Drafts(), (DraftList{first}));
    EXPECT_EQ(Short(mail, kDraftKeyMailSent), kDraftSendFailed);

    // Without a mail thread the run throws to the command's handler.
    scheduler.mailAccountForSending = true;
    scheduler.haveMailThread = false;
    // The first draft is already with its thread and is not handed out again, so the run reaches
    // the mail, asks for the mail thread, and lets the exception through.
    EXPECT_THROW(OutboxCommands::PostQueuedArticles(scheduler), OSErr);
}

TEST_F(Outbox, QueuedMailsKeepSendQueuedEnabledAcrossARestartAndAreSentThen)
{
    // As in the program, nothing holds the outbox open between commands.
    outbox->DecrementOpenCount();
    for (const char* subject : {"Confirmation", "Test"}) {
        OutboxMail mail;
        mail.to = "me@example.com";
        mail.subject = subject;
        mail.body = "Status\n";
        mail.identity = std::string(subject) == "Test" ? kTestIdentityID : 0;
        // Holds the outbox open for this pass of the loop and lets it close at the end, so the
        // command below is asked with the outbox closed.
        SMessageSetOpen open(COutgoingSet::sOutbox);
        ASSERT_NE(MailOutbox::Queue(mail), nullptr);
    }
    EXPECT_TRUE(OutboxCommands::CanPostQueuedArticles());

    // The program ends and starts again.
    Reopen();
    // Reopening makes the outbox anew, so the fixture's pointer has to be taken again.
    outbox = COutgoingSet::sOutbox;
    EXPECT_TRUE(OutboxCommands::CanPostQueuedArticles());
    OutboxCommands::PostQueuedArticles(scheduler);
    EXPECT_EQ(Kinds(), (Strings{"smtp", "smtp"}));
    outbox->IncrementOpenCount();   // what the fixture lets go of at the end
}

TEST_F(Outbox, ANewsJobNoThreadTakesLeavesItsDraftWaitingForTheNextRun)
{
    CDraftObject* draft = Waiting(account, false, "Later");
    scheduler.acceptNewsJobs = false;
    OutboxCommands::PostQueuedArticles(scheduler);
    EXPECT_TRUE(scheduler.calls.empty());
    // A refused job must undo what was prepared for it. The draft is not marked as sending and the
    // counters stay at zero, which is what lets the next run pick it up.
    EXPECT_FALSE(draft->GetSending());
    EXPECT_EQ(SGlobalUploadData::sQueuedDrafts.load(), 0);

    scheduler.acceptNewsJobs = true;
    OutboxCommands::PostQueuedArticles(scheduler);
    EXPECT_EQ(Drafts(), (DraftList{draft}));
}

TEST_F(Outbox, NothingIsSentFromAnEmptyOutbox)
{
    EXPECT_FALSE(OutboxCommands::CanPostQueuedArticles());
    // Running the command on an empty outbox is allowed and schedules nothing, even though the
    // check above says there is nothing to post.
    OutboxCommands::PostQueuedArticles(scheduler);
    EXPECT_TRUE(scheduler.calls.empty());
}

TEST_F(Outbox, NewPostTakesTheShownSubscriptionsGroupsAndIdentity)
{
    // The set is allocated through gMessageSets and then added to it.
    auto* subscription = new (gMessageSets) CNewsSet(gMessageSets);
    subscription->SetType(kSetTypeSubscription);
    gMessageSets->AddObject(subscription);
    for (const char* name : {"alt.binaries.test", "alt.test"}) {
        auto* group = static_cast<CNewsgroupObject*>(subscription->GetNewsgroupList()->NewObject());
        group->setValue(kPropNewsgroupName, 'cstr', name);
        const std::int32_t id = second->GetID();
        group->setValue(kPropGroupAccount, 'long', &id);
        subscription->AddNewsgroup(group, true);
    }
    // With -1 the subscription names no identity of its own, and the draft is expected to fall
    // back to the fixture's identity.
    const std::int32_t none = -1;
    subscription->setValue(kPropIdentityID, 'long', &none);

    RecordingComposer composer;
    const ArrayIndexT before = outbox->GetHeaderList()->GetCount();
    CDraftObject* draft = OutboxCommands::NewPost(&composer, subscription);
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(outbox->GetHeaderList()->GetCount(), before + 1);
    // The window is loaded before it is given the draft, and is shown last, when its contents are
    // in place. The forward, field and attachment steps must not appear for a new post.
    EXPECT_EQ(composer.steps, (Strings{"make", "load", "new", "draft", "show"}));
    EXPECT_EQ(composer.draft, draft);
    EXPECT_EQ(draft->GetKind(), kDraftKindNewPost);
    EXPECT_EQ(draft->GetIdentityID(), identity->GetID());
    EXPECT_EQ(draft->NumNewsgroups(kGroupsNewsgroups), 2);
    const std::string groups = draft->GetNewsgroups(kGroupsNewsgroups);
    EXPECT_NE(groups.find("alt.binaries.test"), std::string::npos) << groups;
    EXPECT_NE(groups.find("alt.test"), std::string::npos) << groups;
    EXPECT_FALSE(draft->GetMessageID().empty());
    // The header list counts from 1, so the new article stands at the old count plus one.
    CArticleHeader* header = outbox->GetHeaderList()->GetArticle(before + 1);
    EXPECT_EQ(header->GetContent(), kContentDraft);
    EXPECT_EQ(header->GetType(), kHeaderTypeOutgoing);

    // Without a set shown the draft has no newsgroups; without windows
    // nothing opens.
    CDraftObject* plain = OutboxCommands::NewPost(nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->NumNewsgroups(kGroupsNewsgroups), 0);
    EXPECT_EQ(plain->GetIdentityID(), identity->GetID());
}

TEST_F(Outbox, NewPostWithoutAnOutboxLogs524AndOpensNothing)
{
    COutgoingSet* saved = COutgoingSet::sOutbox;
    COutgoingSet::sOutbox = nullptr;
    RecordingComposer composer;
    EXPECT_EQ(OutboxCommands::NewPost(&composer, nullptr), nullptr);
    // The global is put back before any ASSERT can end the test early, so the fixture's teardown
    // finds its outbox again.
    COutgoingSet::sOutbox = saved;
    EXPECT_TRUE(composer.steps.empty());
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].code, 524);
    EXPECT_EQ(log.entries[0].title, GetLocalizedCText(6201, 4));
}

}  // namespace
}  // namespace varn::test
