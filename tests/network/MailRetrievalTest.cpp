// Mail checks against Dovecot and our scripted POP3 server: ordinary mail
// leaves only its unique ID, NZB files and commands from allowed senders are
// acted on and confirmed, failures are logged once and empty the Inbox.
#include "../bodies/DraftTestSupport.h"
#include "NetworkDoubles.h"
#include "bodies/DownloadFolders.h"
#include "network/MailCheck.h"
#include "network/MailRetrieval.h"
#include "network/DownloadJobEngine.h"
#include "network/NetworkManager.h"
#include "network/OutgoingWire.h"
#include "foundation/TTask.h"
#include "network/TMailThread.h"
#include "network/TSocket.h"
#include "platform/MainLoopTimer.h"
#include "platform/NotificationCenter.h"
#include "sets/TransferCounters.h"
#include "store/CMailUIDLObject.h"
#include "support/DovecotServer.h"
#include "support/ScriptedServer.h"
#include "support/SmtpServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <atomic>
#include <thread>

namespace varn {
namespace {

using namespace test;

// Takes three bytes as one 24-bit number and cuts it into four 6-bit table indexes. Missing bytes
// at the end count as zero and are written as '='. "Hi" gives 0x486900, the indexes 18, 6 and 36,
// and so "SGk=". The result is one line without breaks, and empty for empty data.
std::string Base64(const std::string& data)
{
    static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        // The casts matter where char is signed: a byte such as 0xFC would otherwise be widened as
        // a negative number and spill ones into the bits of its neighbours.
        const std::uint32_t n = (std::uint8_t(data[i]) << 16) |
                                (i + 1 < data.size() ? std::uint8_t(data[i + 1]) << 8 : 0) |
                                (i + 2 < data.size() ? std::uint8_t(data[i + 2]) : 0);
        out += kTable[(n >> 18) & 63];
        out += kTable[(n >> 12) & 63];
        out += i + 1 < data.size() ? kTable[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kTable[n & 63] : '=';
    }
    return out;
}

// The Message-ID is made from a hash of the subject, so mails with different subjects get
// different IDs, while two with the same subject share one.
std::string PlainMail(const std::string& from, const std::string& subject)
{
    return "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>{}(subject)) +
           "@example.com>\r\n\r\nHello.\r\n";
}

// Builds a multipart mail with a short text and one attachment for each name, all with the same
// empty NZB as content. The Message-ID is fixed, and the test of the whole outbox run looks for it
// in the In-Reply-To header of the confirmation.
std::string NZBMail(const std::string& from, const std::string& subject, const std::vector<std::string>& names)
{
    const std::string nzb = "<?xml version=\"1.0\"?>\n<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\"></nzb>\n";
    std::string mail = "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject +
                       "\r\nMessage-ID: <nzb-mail@example.com>\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n--B1\r\n"
                       "Content-Type: text/plain\r\n\r\nHere.\r\n";
    for (const std::string& name : names)
        mail += "--B1\r\nContent-Type: application/x-nzb; name=\"" + name +
                "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
                "\"\r\n\r\n" + Base64(nzb) + "\r\n";
    // The closing delimiter is added once after the loop, so the mail is complete even with an
    // empty list of names.
    return mail + "--B1--\r\n";
}

// Decoded attachments go to a download folder in the test's home.
class HomeDownloads : public DownloadFolderSource {
public:
    // Makes itself the program's folder source and keeps the one it replaced, which the destructor
    // puts back. Such sources must therefore end in the reverse order of their making, as scopes
    // do.
    explicit HomeDownloads(std::filesystem::path folder) : fFolder(std::move(folder))
    {
        std::filesystem::create_directories(fFolder);
        fPrevious = SetDownloadFolderSource(this);
    }
    ~HomeDownloads() override { SetDownloadFolderSource(fPrevious); }
    bool HasNewsPreferences() override { return true; }
    // Answers for the download folder alone. For another number it returns false and leaves the
    // caller's path as it was.
    bool Folder(std::int32_t number, bool, std::filesystem::path& folder) override
    {
        if (number != kFolderPrefDownloadFolder)
            return false;
        folder = fFolder;
        return true;
    }

private:
    std::filesystem::path fFolder;
    DownloadFolderSource* fPrevious = nullptr;
};

// Runs mail checks on the test's own thread and looks at what they leave behind: the stored unique
// IDs, the Inbox and Outbox, the error log and the update codes. A test first calls UseServer,
// then Check as often as it needs. The connection and the ID list are kept between checks, which
// is what the tests of repeated checks depend on.
class MailChecks : public DraftsTest {
protected:
    MailChecks()
    {
        CMailUIDLObjectList::Init(UserDataFileURL("Mail UIDL"));
    }
    // The allowed senders are removed and the ID list is closed, so that neither carries over into
    // the next test.
    ~MailChecks() override
    {
        defaults.RemoveObjectForKey(kMailCommandSendersKey);
        CMailUIDLObjectList::Close();
    }
    // Writes the server into the defaults first and fetches the account afterwards, then sets the
    // password on the account itself. The ASSERTs end this helper but not the test that called it.
    void UseServer(std::uint16_t port, const std::string& user, const std::string& password)
    {
        defaults.SetObjectForKey(kPOPServerKey, "127.0.0.1");
        defaults.SetObjectForKey(kPOPPortKey, int(port));
        defaults.SetObjectForKey(kPOPUserNameKey, user);
        defaults.SetObjectForKey(kEmailRemoveKey, true);
        mail = CAccountObject::GetMailAccount(true);
        ASSERT_NE(mail, nullptr);
        ASSERT_TRUE(mail->setValue(kPropAccountPassword, 'cstr', password.c_str()));
    }
    // One check on this thread; its result.
    OSErr Check(std::uint32_t timeout = 10)
    {
        // The connection is shared by all checks of a test, so the time-out is set each time and
        // does not linger from an earlier check.
        pop.SetSessionTimeout(timeout);
        // The delay before a confirmation is zero, so its timer is already due when FireDue runs
        // at the end of this method.
        TPOPTask task(mail, timers, std::chrono::milliseconds(0), sender);
        task.SetConnection(&pop);
        const OSErr code = task.PerformTask();
        lastRetrieved = task.RetrievedCount();
        // The order counts: what the task posted to the main thread is delivered before the timers
        // fire. Without these two calls that work would still be waiting when the test looks at
        // the results.
        platform::MainThreadQueue::Shared().RunPending();
        timers.FireDue();
        return code;
    }
    std::size_t StoredIDs() const
    {
        CMailUIDLObjectList* list = CMailUIDLObjectList::GetUIDLList();
        return list ? std::size_t(list->GetCount()) : 0;
    }
    std::int32_t InboxCount() const
    {
        // Keeps the message set open until the method returns, and the count is taken before the
        // destructor runs.
        SMessageSetOpen open(CInboxSet::sInbox);
        return CInboxSet::sInbox->GetHeaderList()->GetCount();
    }
    std::vector<CArticleHeader*> OutboxHeaders() const
    {
        std::vector<CArticleHeader*> headers;
        CArticleHeaderList* list = outbox->GetHeaderList();
        // The header list counts from 1, so the loop runs up to and including GetCount.
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            headers.push_back(list->GetArticle(i));
        return headers;
    }
    int Count(std::int16_t code) const { return UpdatesWithCode(code); }

    // The mail-check failures of the error log (the clear-password notice
    // of a loopback test server is not one).
    std::vector<Entry> CheckFailures() const
    {
        std::vector<Entry> failures;
        for (const Entry& entry : ErrorEntries())
            if (entry.subject.find("Mail check failed") != std::string::npos)
                failures.push_back(entry);
        return failures;
    }
    std::size_t EntriesSaying(const char* text) const
    {
        std::size_t count = 0;
        // The comparison adds 1 for an entry that contains the text and 0 otherwise, however often
        // the text occurs in it.
        for (const Entry& entry : ErrorEntries())
            count += entry.subject.find(text) != std::string::npos;
        return count;
    }

    HomeDownloads downloads{home / "Downloads"};
    TPOPConnection pop;   // the mail thread's, kept across checks
    CAccountObject* mail = nullptr;
    platform::MainLoopTimers timers;
    // Each pair is a draft handed to the sender and the flag that says whether its sending is to
    // be heard.
    std::vector<std::pair<CDraftObject*, bool>> sends;
    // Who the checks send through: by default it notes the sends.
    MailOutbox::Sender sender = [this](CDraftObject* draft, bool sound) {
        sends.push_back({draft, sound});
        return true;
    };
    std::int32_t lastRetrieved = 0;
};

// Uses the shared Dovecot but makes a new user for each test, so every test begins with a mailbox
// of its own and message counts need no allowance for earlier mail.
class DovecotChecks : public MailChecks {
protected:
    void SetUp() override
    {
        std::string why;
        dovecot = DovecotServer::Get(&why);
        // The skip leaves SetUp before dovecot is used. A derived fixture has to ask IsSkipped
        // itself before it goes on.
        if (!dovecot)
            GTEST_SKIP() << why;
        defaults.SetObjectForKey(TSocket::kTrustedCertificatesKey, dovecot->CertificateFile().string());
        user = dovecot->NewUser("secret");
        UseServer(dovecot->port, user, "secret");
    }
    DovecotServer* dovecot = nullptr;
    std::string user;
};

TEST_F(DovecotChecks, OrdinaryMailLeavesOnlyItsIDAndIsNeverFetchedAgain)
{
    ASSERT_TRUE(dovecot->Deliver(user, PlainMail("Someone <someone@example.com>", "hello")));
    // Looks like a command, but no sender is allowed in this test, so it counts as ordinary mail
    // and no update 46 is expected.
    ASSERT_TRUE(dovecot->Deliver(user, PlainMail("Other <other@example.com>", "varnholt start")));
    ASSERT_EQ(Check(), kNoErr);
    EXPECT_EQ(lastRetrieved, 2);
    EXPECT_EQ(StoredIDs(), 2u);
    EXPECT_EQ(InboxCount(), 0);
    EXPECT_EQ(dovecot->MessageCount(user), 2u);   // not handled: left on the server
    EXPECT_EQ(Count(46), 0);
    EXPECT_EQ(Count(TPOPTask::kCheckDoneCode), 1);
    // Both mails are still on the server, so it is the stored IDs that keep the second check from
    // fetching them.
    ASSERT_EQ(Check(), kNoErr);
    EXPECT_EQ(lastRetrieved, 0);
}

TEST_F(DovecotChecks, ChecksFetchOverImplicitTLSAndInPlainWithUserAndPass)
{
    // Both passes use the same mailbox. In the second one the mail of the first is still there,
    // but its ID is known, so again exactly one mail is retrieved and two IDs are stored at the
    // end.
    for (const bool tls : {true, false}) {
        defaults.SetObjectForKey(kPOPSSLKey, tls);
        UseServer(tls ? dovecot->tlsPort : dovecot->port, user, "secret");
        ASSERT_TRUE(dovecot->Deliver(user, PlainMail("Someone <someone@example.com>", tls ? "secure" : "plain")));
        ASSERT_EQ(Check(), kNoErr) << tls;
        EXPECT_EQ(lastRetrieved, 1) << tls;
        EXPECT_TRUE(CheckFailures().empty()) << tls;
    }
    EXPECT_EQ(StoredIDs(), 2u);
}

TEST_F(DovecotChecks, AnNZBMailFromAnAllowedSenderOpensItsFileAndIsConfirmed)
{
    // The senders are given as an array here and as a single string in later tests, and the check
    // has to accept both forms.
    defaults.SetObjectForKey(kMailCommandSendersKey,
                             platform::PropertyValue::Array{platform::PropertyValue("friend@example.com")});
    defaults.SetObjectForKey(kEmailConfirmationsKey, true);
    defaults.SetObjectForKey(kEmailCommandsKey, true);
    defaults.SetObjectForKey(kMailCommandKeywordKey, "magic");
    defaults.SetObjectForKey(kSMTPToAddressKey, "me@example.com");
    // An encoded subject that decodes to a line break: it becomes blanks.
    const std::string subject = "=?UTF-8?B?" + Base64("get\r\nBcc: x@y") + "?=";
    // The address is in capitals while the allowed one is not, so the mail is handled only if the
    // comparison ignores case.
    ASSERT_TRUE(dovecot->Deliver(user, NZBMail("Friend <FRIEND@example.com>", subject, {"show.nzb"})));
    // Subjects are read as text: a Latin-1 word, and a command in an
    // encoded word.
    ASSERT_TRUE(dovecot->Deliver(
        user, NZBMail("Friend <friend@example.com>", "=?ISO-8859-1?Q?Gr=FC=DFe?=", {"a.nzb", "b.nzb"})));
    ASSERT_TRUE(dovecot->Deliver(user, PlainMail("friend@example.com", "=?UTF-8?Q?magic_Varnholt_No_Limit?=")));
    ASSERT_TRUE(dovecot->Deliver(user, NZBMail("Stranger <stranger@example.com>", "take this", {"x.nzb"})));
    ASSERT_EQ(Check(), kNoErr);

    // One file from the first mail and two from the second make three. The stranger's attachment
    // must not add a fourth.
    EXPECT_EQ(Count(TPOPTask::kOpenNZBCode), 3);
    EXPECT_EQ(Count(50), 1);
    EXPECT_EQ(Count(49), 0);
    // Handled mail is deleted; the stranger's stays with its ID stored.
    EXPECT_EQ(dovecot->MessageCount(user), 1u);
    EXPECT_EQ(StoredIDs(), 1u);
    EXPECT_EQ(InboxCount(), 0);

    const auto headers = OutboxHeaders();
    // There is one confirmation for each handled mail, not for each file: the mail with a.nzb and
    // b.nzb gets a single one, and the stranger gets none.
    ASSERT_EQ(headers.size(), 3u);
    std::vector<std::string> subjects;
    std::vector<std::string> bodies;
    for (CArticleHeader* header : headers) {
        subjects.push_back(header->GetSubject());
        auto* draft = dynamic_cast<CDraftObject*>(header->FindOrCreateArticle());
        ASSERT_NE(draft, nullptr);
        EXPECT_STREQ(draft->GetRecipients(kRecipientsTo), "me@example.com");
        EXPECT_EQ(DraftShort(draft, kDraftKeyMailSent), kDraftSendFailed);   // waiting for the outbox run
        bodies.push_back(DraftText(draft));
    }
    // The carriage return and the line feed become a blank each, hence the two blanks between
    // "get" and "Bcc".
    EXPECT_NE(std::find(subjects.begin(), subjects.end(), "Re: get  Bcc: x@y"), subjects.end());
    // The Latin-1 bytes FC and DF arrive as the UTF-8 pairs C3 BC and C3 9F. The literal is split
    // before the "e" because that letter is also a hex digit and would be read as part of the
    // escape.
    EXPECT_NE(std::find(subjects.begin(), subjects.end(), "Re: Gr\xC3\xBC\xC3\x9F" "e"), subjects.end())
        << ::testing::PrintToString(subjects);
    // The bodies are joined so that the test does not depend on the order of the drafts in the
    // outbox. The three indexes are valid because the size was asserted above.
    const std::string all = bodies[0] + bodies[1] + bodies[2];
    EXPECT_NE(all.find("NZB file received (show.nzb)"), std::string::npos);
    EXPECT_NE(all.find("NZB files received\n"), std::string::npos);
    EXPECT_NE(all.find("Varnholt command received"), std::string::npos);
    EXPECT_NE(all.find("received\n\nVarnholt status:\n"), std::string::npos);   // line feeds
    EXPECT_FALSE(sends.empty());
    EXPECT_GE(Count(TPOPTask::kMailSendingCode), 1);
}

// With "EmailRemove" off handled mail stays on the server (with it on it
// goes: the NZB test above); it is handled and confirmed once all the same,
// and a later check fetches nothing.
TEST_F(DovecotChecks, WithEmailRemoveOffHandledMailStaysOnTheServerAndIsHandledOnce)
{
    defaults.SetObjectForKey(kMailCommandSendersKey, "friend@example.com");
    defaults.SetObjectForKey(kEmailCommandsKey, true);
    defaults.SetObjectForKey(kMailCommandKeywordKey, "magic");
    defaults.SetObjectForKey(kEmailConfirmationsKey, true);
    defaults.SetObjectForKey(kSMTPToAddressKey, "me@example.com");
    // UseServer had switched this on during SetUp. The account is then fetched again and given its
    // password anew, so that the checks work with the changed setting.
    defaults.SetObjectForKey(kEmailRemoveKey, false);
    mail = CAccountObject::GetMailAccount(true);
    ASSERT_TRUE(mail->setValue(kPropAccountPassword, 'cstr', "secret"));
    ASSERT_TRUE(dovecot->Deliver(user, NZBMail("Friend <friend@example.com>", "take", {"show.nzb"})));
    ASSERT_TRUE(dovecot->Deliver(user, PlainMail("friend@example.com", "magic varnholt pause")));
    ASSERT_TRUE(dovecot->Deliver(user, PlainMail("Someone <someone@example.com>", "hello")));
    ASSERT_EQ(Check(), kNoErr);
    EXPECT_EQ(lastRetrieved, 3);
    EXPECT_EQ(Count(TPOPTask::kOpenNZBCode), 1);
    // The NZB mail and the pause command are confirmed, the ordinary mail is not.
    EXPECT_EQ(OutboxHeaders().size(), 2u);
    EXPECT_EQ(dovecot->MessageCount(user), 3u);
    ASSERT_EQ(Check(), kNoErr);
    // All three mails are still in the mailbox, so nothing but their stored IDs prevents a second
    // handling and a second pair of confirmations.
    EXPECT_EQ(lastRetrieved, 0);
    EXPECT_EQ(Count(TPOPTask::kOpenNZBCode), 1);
    EXPECT_EQ(OutboxHeaders().size(), 2u);
    EXPECT_EQ(dovecot->MessageCount(user), 3u);
}

TEST_F(DovecotChecks, ADelayedConfirmationIsQueuedOnTheMailThreadWhereTheOutboxRunsWalk)
{
    defaults.SetObjectForKey(kMailCommandSendersKey, "friend@example.com");
    defaults.SetObjectForKey(kEmailConfirmationsKey, true);
    defaults.SetObjectForKey(kSMTPToAddressKey, "me@example.com");
    ASSERT_TRUE(dovecot->Deliver(user, NZBMail("Friend <friend@example.com>", "take", {"show.nzb"})));
    // Set on the mail thread and read on this one. The sender writes sentFrom before it sets the
    // flag, so a loop that has seen the flag may read the thread's ID without a lock.
    std::atomic<bool> sent{false};
    std::thread::id sentFrom;
    sender = [&](CDraftObject*, bool) {
        sentFrom = std::this_thread::get_id();
        sent = true;
        return true;
    };
    // The program's one mail thread runs the check, as the mail handler
    // has it, and later the confirmation's queueing.
    TMailThread* thread = NetworkManager::sharedNetworkManager().getMailThread();
    ASSERT_NE(thread, nullptr);
    auto* task = new TPOPTask(mail, timers, std::chrono::milliseconds(0), sender);
    task->SetThread(thread);
    ASSERT_NE(thread->ScheduleTask(task), nullptr);
    // The wait for the confirmation ends here, on the main thread.
    const bool done = WaitUntil([&] {
        platform::MainThreadQueue::Shared().RunPending();
        timers.FireDue();
        return sent.load();
    });
    // The thread goes before the first assertion that can leave the test, because the sender it
    // calls refers to the local variables sent and sentFrom.
    delete thread;
    platform::MainThreadQueue::Shared().RunPending();   // the threads' last reports
    ASSERT_TRUE(done);
    // The timer fired on this thread, so a different ID shows that the work was handed back to the
    // mail thread.
    EXPECT_NE(sentFrom, std::this_thread::get_id());
    ASSERT_EQ(OutboxHeaders().size(), 1u);
    EXPECT_STREQ(OutboxHeaders()[0]->GetSubject(), "Re: take");
}

// The confirmation of a mailed NZB reports the downloads as they stand once
// the main thread has opened the NZB, not as they stood when the mail was
// read.
TEST_F(DovecotChecks, AnNZBsConfirmationReportsTheDownloadsTheNZBStarted)
{
    defaults.SetObjectForKey(kMailCommandSendersKey, "friend@example.com");
    defaults.SetObjectForKey(kEmailConfirmationsKey, true);
    defaults.SetObjectForKey(kSMTPToAddressKey, "me@example.com");
    ASSERT_TRUE(dovecot->Deliver(user, NZBMail("Friend <friend@example.com>", "take", {"show.nzb"})));
    // The totals are global. They are cleared here so that the 7 files below can come from this
    // test alone, and again at the end for the tests that follow.
    SGlobalDownloadData::Reset();
    std::atomic<bool> sent{false};
    sender = [&](CDraftObject*, bool) {
        sent = true;
        return true;
    };
    TMailThread* thread = NetworkManager::sharedNetworkManager().getMailThread();
    ASSERT_NE(thread, nullptr);
    auto* task = new TPOPTask(mail, timers, std::chrono::milliseconds(0), sender);
    task->SetThread(thread);
    ASSERT_NE(thread->ScheduleTask(task), nullptr);
    bool opened = false;
    const bool done = WaitUntil([&] {
        platform::MainThreadQueue::Shared().RunPending();
        // The timers are held back until the update about the opened NZB has arrived and the
        // totals have been set. A report written when the mail was read would show none of the 7
        // queued files.
        if (!opened && Count(TPOPTask::kOpenNZBCode) == 1) {
            // What opening the NZB does to the totals on the main thread;
            // the confirmation's timer runs only after it.
            opened = true;
            SGlobalDownloadData::sQueuedNum = 7;
            // The size is in bytes, so 7 * 1024 appears in the report as "7 KB".
            SGlobalDownloadData::sQueuedSize = 7 * 1024;
        }
        if (opened)
            timers.FireDue();
        return sent.load();
    });
    delete thread;
    platform::MainThreadQueue::Shared().RunPending();
    SGlobalDownloadData::Reset();
    ASSERT_TRUE(done);
    ASSERT_EQ(OutboxHeaders().size(), 1u);
    auto* draft = dynamic_cast<CDraftObject*>(OutboxHeaders()[0]->FindOrCreateArticle());
    ASSERT_NE(draft, nullptr);
    const std::string body = DraftText(draft);
    EXPECT_NE(body.find("NZB file received (show.nzb)\n\nVarnholt status:\n"), std::string::npos) << body;
    EXPECT_NE(body.find("7 KB queued (7 files)"), std::string::npos) << body;
}

TEST_F(DovecotChecks, AWrongPasswordIsLoggedOnceAndPosts54)
{
    // Replaces the right password that SetUp gave to the account, so the login is the step that
    // fails.
    ASSERT_TRUE(mail->setValue(kPropAccountPassword, 'cstr', "wrong"));
    ASSERT_TRUE(dovecot->Deliver(user, PlainMail("a@example.com", "x")));
    // The updates checked below come from the mail thread when a task ends, so this check must run
    // on a real thread and not through Check.
    auto* thread = new TMailThread();
    thread->Start();
    auto* task = new TPOPTask(mail, timers, std::chrono::milliseconds(0), sender);
    task->SetThread(thread);
    ASSERT_NE(thread->ScheduleTask(task), nullptr);
    // The thread's reports arrive by way of the main thread's queue, so the wait has to run that
    // queue itself.
    ASSERT_TRUE(WaitUntil([&] {
        platform::MainThreadQueue::Shared().RunPending();
        return Count(54) > 0;
    }));
    delete thread;
    EXPECT_EQ(Count(53), 0);
    const auto entries = CheckFailures();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, OSErr('mail'));
    EXPECT_EQ(entries[0].accountID, mail->GetID());
    EXPECT_EQ(InboxCount(), 0);
}

// A mail task that ends with the code it is given.
class EndingTask : public TTask {
public:
    EndingTask(OSType kind, OSErr code) : TTask(nullptr, nullptr, kind), fCode(code) {}
    // Returns at once and logs nothing, which leaves the thread with the code and the kind of the
    // task as its only evidence of how it ended.
    OSErr PerformTask() override { return fCode; }

private:
    OSErr fCode;
};

// A send or check that failed without logging (its TLS link gone with no
// error of its own) is told as failed, never as done; a stop asked for ends
// as a plain end.
TEST_F(MailChecks, ATaskThatFailedWithoutALoggedErrorIsToldAsFailed)
{
    struct Case {
        OSType kind;
        OSErr code;
        std::int16_t told;
    } cases[] = {
        {TMailThread::kSMTPTaskCode, kTLSLostErr, TMailThread::kSMTPFailedCode},
        {TMailThread::kPOPTaskCode, kTLSLostErr, TMailThread::kPOPFailedCode},
        {TMailThread::kSMTPTaskCode, kNoErr, TMailThread::kSMTPDoneCode},
        {TMailThread::kPOPTaskCode, kUserCanceledErr, TMailThread::kPOPDoneCode},
    };
    // All the ways in which a check or a send can be told as ended. Counting them together reveals
    // a second report that contradicts the expected one.
    const std::int16_t ends[] = {TMailThread::kPOPFailedCode,  TMailThread::kPOPDoneCode,
                                 TMailThread::kPOPDoneLoggedCode, TMailThread::kSMTPFailedCode,
                                 TMailThread::kSMTPDoneCode,   TMailThread::kSMTPDoneLoggedCode};
    auto endsTold = [&] {
        int count = 0;
        for (const std::int16_t code : ends)
            count += Count(code);
        return count;
    };
    for (const Case& c : cases) {
        // The updates of earlier cases stay recorded, so each case compares with the counts taken
        // before it started.
        const int before = endsTold();
        const int toldBefore = Count(c.told);
        {
            // The inner block ends the thread before the queue is run one last time below, so a
            // late extra report is still counted.
            TMailThread thread;
            thread.Start();
            auto* task = new EndingTask(c.kind, c.code);
            ASSERT_NE(thread.ScheduleTask(task), nullptr);
            ASSERT_TRUE(WaitUntil([&] {
                platform::MainThreadQueue::Shared().RunPending();
                return endsTold() > before;
            })) << c.code;
        }
        platform::MainThreadQueue::Shared().RunPending();
        EXPECT_EQ(endsTold(), before + 1) << c.code;
        EXPECT_EQ(Count(c.told), toldBefore + 1) << c.code;
    }
}

TEST_F(MailChecks, TheTestMailGoesOutWithTheTestIdentityAndTheStatusReport)
{
    defaults.SetObjectForKey(kSMTPToAddressKey, "me@example.com");
    // Fetched after the recipient was set in the defaults, and handed to the mail handler by the
    // account source below.
    mail = CAccountObject::GetMailAccount(true);
    TMailThread thread;
    thread.Start();
    MailHandler& handler = MailHandler::handler();
    // The handler is shared by the whole program, while these sources refer to local variables of
    // the test. They are all taken back right after the call, before an ASSERT could leave the
    // test.
    handler.SetThreadSource([&] { return &thread; });
    handler.SetAccountSource([&] { return mail; });
    handler.SetSender(sender);
    int started = 0;
    const auto token = platform::NotificationCenter::Default().AddObserver(
        kMailSendStartNotification, nullptr, [&](const platform::Notification&) { ++started; });
    // Makes the draft, passes it to the sender and posts the start notification before it returns,
    // since the observer is removed directly afterwards.
    handler.smtpTest();
    platform::NotificationCenter::Default().RemoveObserver(token);
    handler.SetThreadSource(nullptr);
    handler.SetAccountSource(nullptr);
    handler.SetSender(nullptr);

    const auto headers = OutboxHeaders();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_STREQ(headers[0]->GetSubject(), "Varnholt test email");
    EXPECT_EQ(headers[0]->GetContent(), kContentQueued);
    auto* draft = dynamic_cast<CDraftObject*>(headers[0]->FindOrCreateArticle());
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(draft->GetIdentityID(), kTestIdentityID);
    EXPECT_EQ(draft->GetMailAccountID(), mail->GetID());
    EXPECT_STREQ(draft->GetRecipients(kRecipientsTo), "me@example.com");
    EXPECT_NE(DraftText(draft).find("Varnholt test email\n\nVarnholt status:\n"), std::string::npos);
    ASSERT_EQ(sends.size(), 1u);
    // The sender was given the very object that the outbox header leads to, not a copy of it.
    EXPECT_EQ(sends[0].first, draft);
    EXPECT_TRUE(sends[0].second);   // with its sound
    EXPECT_EQ(started, 1);
}

// ---- sent for real ----------------------------------------------------------------------

// The outbox sends through the program's own mail thread to the aiosmtpd
// test server, as it does outside the tests; the POP3 side is Dovecot.
class RealSending : public DovecotChecks {
protected:
    void SetUp() override
    {
        DovecotChecks::SetUp();
        // A GTEST_SKIP in the base leaves the base's SetUp only. Without this question the code
        // below would go on and use a null dovecot.
        if (IsSkipped())
            return;
        std::string why;
        smtp = SmtpServer::Get(SmtpServer::Kind::kStandard, &why);
        if (!smtp)
            GTEST_SKIP() << why;
        // One trust file for both test servers' certificates.
        const std::filesystem::path trust = home / "trust.pem";
        {
            // The block closes the stream, so the file is complete on disk before its path is put
            // into the defaults.
            std::ofstream out(trust, std::ios::binary);
            // The line break after each part keeps the two certificates apart even when the first
            // file does not end with one.
            for (const std::filesystem::path& part : {dovecot->CertificateFile(), SmtpServer::TrustFile()})
                out << std::ifstream(part, std::ios::binary).rdbuf() << "\n";
        }
        defaults.SetObjectForKey(TSocket::kTrustedCertificatesKey, trust.string());
        defaults.SetObjectForKey(kSMTPServerKey, "127.0.0.1");
        defaults.SetObjectForKey(kSMTPPortKey, int(smtp->tlsPort));
        defaults.SetObjectForKey(kSMTPSSLKey, true);
        defaults.SetObjectForKey(kSMTPToAddressKey, "me@example.com");
        defaults.SetObjectForKey("SMTPFromAddress", "varnholt@example.com");
        mail = CAccountObject::GetMailAccount(true);
        sender = nullptr;   // the mail task sends
        // The server is shared and may hold mail from other tests, so new mail is recognised by
        // its position after this count.
        before = smtp->Messages().size();
    }
    void TearDown() override
    {
        // The mail thread leaves the program's network manager with its sessions.
        delete NetworkManager::sharedNetworkManager().getMailThread();
    }
    // Runs the main thread's queue until the mail thread reports a finished send.
    bool WaitForSendReport()
    {
        // A send that ended with logged errors also ends the wait, so SentMail can fail on its
        // counts at once and need not wait for the time-out.
        return WaitUntil([&] {
            platform::MainThreadQueue::Shared().RunPending();
            return Count(TMailThread::kSMTPDoneCode) + Count(TMailThread::kSMTPDoneLoggedCode) > 0;
        });
    }

    // Waits for the mail thread's report of one clean send; the mail the
    // server received, or none.
    std::optional<SmtpServer::Message> SentMail()
    {
        if (!WaitForSendReport())
            return std::nullopt;
        EXPECT_EQ(Count(TMailThread::kSMTPDoneCode), 1);
        EXPECT_EQ(Count(TMailThread::kSMTPDoneLoggedCode), 0);
        const auto messages = smtp->WaitForMessages(before);
        // Exactly one more message is accepted: a mail that was sent twice gives no result, just
        // like one that never arrived.
        if (messages.size() != before + 1)
            return std::nullopt;
        return messages.back();
    }

    SmtpServer* smtp = nullptr;
    std::size_t before = 0;
};

TEST_F(RealSending, TheTestMailReachesTheServerFromTheConfiguredSender)
{
    int started = 0;
    const auto token = platform::NotificationCenter::Default().AddObserver(
        kMailSendStartNotification, nullptr, [&](const platform::Notification&) { ++started; });
    MailHandler::handler().smtpTest();
    platform::NotificationCenter::Default().RemoveObserver(token);
    // The observer is gone by now, so the one notification must have been posted during smtpTest
    // and not later by the sending thread.
    EXPECT_EQ(started, 1);
    const auto sent = SentMail();
    ASSERT_TRUE(sent.has_value());
    const std::string& envelope = sent->envelope;
    // The envelope is compared as JSON text, so the blanks and quotes in the expected pieces have
    // to match exactly.
    EXPECT_NE(envelope.find("\"mail_from\": \"varnholt@example.com\""), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("\"rcpt_tos\": [\"me@example.com\"]"), std::string::npos) << envelope;
    const std::string& data = sent->data;
    EXPECT_NE(data.find("Subject: Varnholt test email\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("From: Varnholt <varnholt@example.com>\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("Varnholt status:"), std::string::npos) << data;
    EXPECT_EQ(OutboxHeaders().size(), 0u);   // sent: out of the outbox
    EXPECT_TRUE(CheckFailures().empty());
}

TEST_F(RealSending, AMailedNZBFileIsConfirmedThroughTheWholeOutboxRun)
{
    // The confirmations have addresses of their own, set on the mail pane.
    SetAliasText(kPropAliasEmail, "");
    defaults.SetObjectForKey("ConfirmToAddress", "confirm@example.com");
    defaults.SetObjectForKey("ConfirmFromAddress", "robot@example.com");
    defaults.SetObjectForKey(kMailCommandSendersKey, "friend@example.com");
    defaults.SetObjectForKey(kEmailConfirmationsKey, true);
    // A subject whose encoded word decodes to a line break: the confirmation
    // still goes out, its subject without the break (no header injected).
    const std::string subject = "=?UTF-8?B?" + Base64("get\r\nBcc: x@y") + "?=";
    ASSERT_TRUE(dovecot->Deliver(user, NZBMail("Friend <friend@example.com>", subject, {"show.nzb"})));
    // The check runs on this thread and hands over the confirmation, which the program's mail
    // thread then sends while SentMail waits.
    ASSERT_EQ(Check(), kNoErr);
    EXPECT_EQ(Count(TPOPTask::kOpenNZBCode), 1);
    EXPECT_EQ(Count(TPOPTask::kMailSendingCode), 1);
    const auto sent = SentMail();
    ASSERT_TRUE(sent.has_value());
    const std::string& envelope = sent->envelope;
    EXPECT_NE(envelope.find("\"rcpt_tos\": [\"confirm@example.com\"]"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("\"mail_from\": \"robot@example.com\""), std::string::npos) << envelope;
    const std::string& data = sent->data;
    EXPECT_NE(data.find("From: Varnholt <robot@example.com>\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("Subject: Re: get  Bcc: x@y\r\n"), std::string::npos) << data;
    // The text "Bcc:" does occur in the subject. With the line break in front, the search finds it
    // only as a header of its own.
    EXPECT_EQ(data.find("\r\nBcc:"), std::string::npos) << data;
    EXPECT_NE(data.find("In-Reply-To: <nzb-mail@example.com>\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("NZB file received (show.nzb)\r\n"), std::string::npos) << data;
    EXPECT_EQ(OutboxHeaders().size(), 0u);   // sent: out of the outbox
    EXPECT_EQ(EntriesSaying("Mail send failed"), 0u);
}

// ---- scripted server --------------------------------------------------------------------

// A mailbox whose RETR of message 1 goes silent the first time, and whose
// DELE answers -ERR.
struct FlakyMailbox {
    // Points to a counter of the test, so the number survives from one session to the next and
    // through copies of this object. The counter must outlive the server.
    std::atomic<int>* retrievals;
    bool silentFirst = true;
    // Refuses the list of unique IDs, without which the check is expected to retrieve nothing.
    bool refuseUIDL = false;

    void operator()(ScriptedPeer& peer) const
    {
        peer.Send("+OK ready\r\n");
        while (true) {
            bool closed = false;
            const std::string line = peer.ReadLine(&closed);
            if (closed)
                return;
            // For a command without a blank, find returns npos and substr then yields the whole
            // line, so "QUIT" is recognised as well as "RETR 2".
            const std::string verb = line.substr(0, line.find(' '));
            if (verb == "UIDL") {
                peer.Send(refuseUIDL ? "-ERR no UIDL\r\n" : "+OK\r\n1 one\r\n2 two\r\n.\r\n");
            } else if (verb == "RETR") {
                // Counts over all sessions: the first RETR 1 gets number 1 and goes silent, while
                // the RETR 1 of the next check has a higher number and is answered.
                const int n = ++*retrievals;
                if (silentFirst && n == 1 && line == "RETR 1") {
                    // The reply has begun but its closing dot never comes, so the client is left
                    // in the middle of a mail. The 3 seconds of silence are longer than the
                    // 1-second time-out the test sets.
                    peer.Send("+OK\r\nFrom: a@example.com\r\n");
                    peer.Idle(3000);
                    return;
                }
                // Message 2 alone comes from the allowed sender. The same subject in message 1 is
                // therefore ordinary mail.
                const std::string from = line == "RETR 2" ? "friend@example.com" : "a@example.com";
                // PlainMail ends with a line break, so the dot that closes a multi-line POP3 reply
                // stands on a line of its own.
                peer.Send("+OK\r\n" + PlainMail(from, "varnholt pause") + ".\r\n");
            } else if (verb == "DELE") {
                peer.Send("-ERR\r\n");
            } else if (verb == "CAPA") {
                // The client is told nothing about capabilities and has to log in regardless. Its
                // login commands are accepted by the last branch.
                peer.Send("-ERR\r\n");
            } else if (verb == "QUIT") {
                peer.Send("+OK\r\n");
                return;
            } else {
                peer.Send("+OK\r\n");
            }
        }
    }
};

TEST_F(MailChecks, ASilentRetrievalIsSkippedUnloggedAndAFailedDeleteStillStoresTheID)
{
    defaults.SetObjectForKey(kMailCommandSendersKey, "friend@example.com");
    // No keyword is set in this test, so "varnholt pause" is a complete command as it stands.
    defaults.SetObjectForKey(kEmailCommandsKey, true);
    std::atomic<int> retrievals{0};
    ScriptedServer server{ScriptedServer::Script(FlakyMailbox{&retrievals})};
    UseServer(server.Port(), "fred", "pw");
    ASSERT_EQ(Check(1), kNoErr);
    // Message 1 timed out: skipped, not logged, its ID not stored.  Message
    // 2 (a command) was acted on; its DELE failed, so its ID was stored.
    EXPECT_EQ(Count(47), 1);
    // The one stored ID belongs to message 2. The ID of message 1 is left out so that the next
    // check tries it again.
    EXPECT_EQ(StoredIDs(), 1u);
    EXPECT_TRUE(CheckFailures().empty());
    EXPECT_EQ(InboxCount(), 0);
    ASSERT_EQ(Check(1), kNoErr);
    EXPECT_EQ(lastRetrieved, 1);   // only message 1, fetched this time
    EXPECT_EQ(Count(47), 1);       // the command was not acted on twice
    EXPECT_EQ(StoredIDs(), 2u);
}

TEST_F(MailChecks, AServerWithoutUniqueIDsIsSaidOnceAndAServerThatNeverGreetsTimesOut)
{
    std::atomic<int> retrievals{0};
    FlakyMailbox box{&retrievals};
    // Must be set before the server is made, because the script takes a copy of box.
    box.refuseUIDL = true;
    ScriptedServer server{ScriptedServer::Script(box)};
    UseServer(server.Port(), "fred", "pw");
    ASSERT_EQ(Check(), kNoErr);
    ASSERT_EQ(Check(), kNoErr);
    // Both checks ended with kNoErr, yet no RETR was sent: without IDs, handled mail could not be
    // told from new mail.
    EXPECT_EQ(retrievals.load(), 0);
    EXPECT_EQ(EntriesSaying("unique"), 1u);   // said once in a run
    EXPECT_TRUE(CheckFailures().empty());

    // Accepts the connection and says nothing for 4 seconds, so the 1-second time-out runs out
    // while the client waits for the greeting.
    ScriptedServer silent([](ScriptedPeer& peer) { peer.Idle(4000); });
    UseServer(silent.Port(), "fred", "pw");
    EXPECT_EQ(Check(1), kNetTimeoutErr);
    const auto failures = CheckFailures();
    // Unlike the mail that went silent in the test above, a check that never got started is
    // logged, with the time-out as its code.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, kNetTimeoutErr);
    EXPECT_EQ(InboxCount(), 0);
}

// Serves the given messages; every command is accepted.  With silent set,
// the first RETR of the last message sends its first line and goes quiet.
ScriptedServer::Script Mailbox(std::vector<std::string> messages, std::atomic<bool>* silent = nullptr)
{
    // The messages are copied into the script, which may therefore outlive the caller's list. The
    // silent flag is kept as a pointer and has to live as long as the server.
    return [messages, silent](ScriptedPeer& peer) {
        peer.Send("+OK ready\r\n");
        while (true) {
            bool closed = false;
            const std::string line = peer.ReadLine(&closed);
            if (closed)
                return;
            if (line == "UIDL") {
                std::string listing = "+OK\r\n";
                // Lists every message in each session, including those a client has deleted, since
                // DELE is merely answered and never carried out. Two messages are listed as "1
                // id1" and "2 id2".
                for (std::size_t i = 0; i < messages.size(); ++i)
                    listing += std::to_string(i + 1) + " id" + std::to_string(i + 1) + "\r\n";
                peer.Send(listing + ".\r\n");
            } else if (line.rfind("RETR ", 0) == 0) {
                // Message numbers start at 1: "RETR 2" gives 2 after the five characters are cut
                // off, and so messages[1].
                const std::size_t number = std::stoul(line.substr(5));
                // The exchange stands last so that a RETR of an earlier message does not use up
                // the flag. It reads and clears in one step, which limits the silence to a single
                // time.
                if (silent && number == messages.size() && silent->exchange(false)) {
                    peer.Send("+OK\r\nFrom: a@example.com\r\n");
                    peer.Idle(3000);
                    return;
                }
                peer.Send("+OK\r\n" + messages[number - 1] + ".\r\n");
            } else if (line == "CAPA") {
                peer.Send("-ERR\r\n");
            } else {
                // QUIT is answered before the session ends, so the client still receives its +OK.
                peer.Send("+OK\r\n");
                if (line == "QUIT")
                    return;
            }
        }
    };
}

TEST_F(MailChecks, UnknownCommandsAreHandledSilentlyAndCommandsOffMeansOrdinaryMail)
{
    defaults.SetObjectForKey(kMailCommandSendersKey, "friend@example.com");
    defaults.SetObjectForKey(kMailCommandKeywordKey, "magic");
    defaults.SetObjectForKey(kEmailConfirmationsKey, true);
    defaults.SetObjectForKey(kSMTPToAddressKey, "me@example.com");
    // The first has the right keyword but an unknown command. The second is a known command with
    // its keyword in capitals, so it is recognised only if case is ignored.
    const std::vector<std::string> messages = {PlainMail("friend@example.com", "magic varnholt dance"),
                                               PlainMail("friend@example.com", "MAGIC varnholt start")};
    for (bool commands : {true, false}) {
        defaults.SetObjectForKey(kEmailCommandsKey, commands);
        // Forgets the updates of the first pass, so the 0 expected for code 46 in the second is
        // not spoiled by the 1 before it.
        updates.clear();
        ScriptedServer server(Mailbox(messages));
        UseServer(server.Port(), "fred", "pw");
        ASSERT_EQ(Check(), kNoErr);
        std::vector<std::string> deleted;
        // The server's record of received commands shows which mails the client wanted removed,
        // since the scripted mailbox itself never changes.
        for (const std::string& command : server.Commands())
            if (command.rfind("DELE", 0) == 0)
                deleted.push_back(command);
        if (commands) {
            // Both handled and removed; only the known one acted on and
            // confirmed.
            EXPECT_EQ(deleted, (std::vector<std::string>{"DELE 1", "DELE 2"}));
            EXPECT_EQ(Count(46), 1);
            EXPECT_EQ(OutboxHeaders().size(), 1u);
        } else {
            EXPECT_TRUE(deleted.empty());
            EXPECT_EQ(Count(46), 0);
            // Both mails were left in place and remembered by their IDs, although their sender is
            // allowed and the keyword fits.
            EXPECT_EQ(StoredIDs(), 2u);
        }
    }
}

TEST_F(MailChecks, AMailDeletedInASessionThatEndsWithoutQuitIsNeverHandledTwice)
{
    defaults.SetObjectForKey(kMailCommandSendersKey, "friend@example.com");
    defaults.SetObjectForKey(kEmailCommandsKey, true);
    std::atomic<bool> silent{true};
    const std::vector<std::string> messages = {PlainMail("friend@example.com", "varnholt pause"),
                                               PlainMail("a@example.com", "hello")};
    ScriptedServer server(Mailbox(messages, &silent));
    UseServer(server.Port(), "fred", "pw");
    // The command is acted on and deleted; the next mail goes silent, the
    // session is dropped without QUIT and the server keeps the command.
    ASSERT_EQ(Check(1), kNoErr);
    EXPECT_EQ(Count(47), 1);
    // The server lists the command again, as it would after a session without QUIT. The client
    // must know its ID from the first check although it had already asked for the deletion.
    ASSERT_EQ(Check(1), kNoErr);
    EXPECT_EQ(Count(47), 1);       // not acted on again
    EXPECT_EQ(lastRetrieved, 1);   // only the other mail, fetched this time
}

// A home with no download folder: the NZB has nowhere to go.
class NoDownloads : public DownloadFolderSource {
public:
    // Takes over from the fixture's own folder source for as long as it lives. Its destructor puts
    // that one back, which is how the second check gets a folder.
    NoDownloads() : fPrevious(SetDownloadFolderSource(this)) {}
    ~NoDownloads() override { SetDownloadFolderSource(fPrevious); }
    bool HasNewsPreferences() override { return true; }
    bool Folder(std::int32_t, bool, std::filesystem::path&) override { return false; }

private:
    DownloadFolderSource* fPrevious = nullptr;
};

TEST_F(MailChecks, AnNZBMailWithoutADownloadFolderStaysOnTheServerAndTheFolderIsAskedFor)
{
    defaults.SetObjectForKey(kMailCommandSendersKey, "friend@example.com");
    const std::vector<std::string> messages = {NZBMail("Friend <friend@example.com>", "take", {"show.nzb"}),
                                               PlainMail("a@example.com", "hello")};
    ScriptedServer server(Mailbox(messages));
    UseServer(server.Port(), "fred", "pw");
    int asked = 0;
    // Counts the requests over both checks, so the final comparison also shows that the successful
    // check does not ask again.
    const platform::ObserverToken token = platform::NotificationCenter::Default().AddObserver(
        kDownloadFolderNeededNotification, nullptr, [&](const platform::Notification&) { ++asked; });
    // Looks at all commands received so far, from both sessions. The single "DELE 1" at the end
    // therefore covers the first check too.
    auto deletes = [&] {
        std::vector<std::string> deleted;
        for (const std::string& command : server.Commands())
            if (command.rfind("DELE", 0) == 0)
                deleted.push_back(command);
        return deleted;
    };
    {
        // The block confines the missing folder to the first check.
        NoDownloads none;
        ASSERT_EQ(Check(), kNoErr);
    }
    // Kept on the server and not remembered as handled; the ordinary mail
    // is handled as always.  The user is told and asked for a folder.
    EXPECT_EQ(Count(TPOPTask::kOpenNZBCode), 0);
    EXPECT_TRUE(deletes().empty());
    // The stored ID is that of the ordinary mail. If the ID of the NZB mail were stored as well,
    // the next check would pass it over and its file would never be opened.
    EXPECT_EQ(StoredIDs(), 1u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(EntriesSaying("no download folder"), 1u);
    // With a folder, the next check opens the NZB and removes the mail.
    ASSERT_EQ(Check(), kNoErr);
    platform::NotificationCenter::Default().RemoveObserver(token);
    // The ordinary mail is already known, so the one mail retrieved here is the NZB mail on its
    // second try.
    EXPECT_EQ(lastRetrieved, 1);
    EXPECT_EQ(Count(TPOPTask::kOpenNZBCode), 1);
    EXPECT_EQ(deletes(), (std::vector<std::string>{"DELE 1"}));
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace varn
