// Posting drafts: to a real INN on loopback (text, attachments in yEnc
// parts) and to a scripted news server for a refused end of data and a
// missing attachment.
#include "NewsDoubles.h"
#include "OutgoingTestSupport.h"
#include "foundation/NetworkClock.h"
#include "network/CThreadProgressTracker.h"
#include "network/NetworkServices.h"
#include "network/TConnection.h"
#include "network/TNNTPThread.h"
#include "network/TPostJob.h"
#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"
#include "sets/StandardBoxes.h"
#include "sets/TransferCounters.h"
#include "support/InnServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace varn {
namespace {

using namespace test;

// A plain reader session for reading posted articles back.
class Reader {
public:
    // Connects and reads the greeting, so that the first Command gets its own reply. A failed
    // connection is not reported here: the reads then fail, the replies are empty, and ArticlesNow
    // takes that as a group without articles.
    explicit Reader(std::uint16_t port)
    {
        fFD = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Ten seconds at most for one read, so that a silent server ends the read and does not
        // hang the test.
        timeval limit{10, 0};
        ::setsockopt(fFD, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fFD, reinterpret_cast<sockaddr*>(&address), sizeof address);
        Line();
    }
    ~Reader() { ::close(fFD); }
    std::string Command(const std::string& command)
    {
        const std::string line = command + "\r\n";
        ::send(fFD, line.data(), line.size(), MSG_NOSIGNAL);
        return Line();
    }
    // The data after a multi-line status, unstuffed, CR LF kept.
    std::string Data()
    {
        std::string data;
        while (true) {
            bool ended = false;
            std::string line = Line(&ended);
            // Tested before the dot is removed: a body line "." arrives as ".." and so does not
            // end the data. A lost connection or a time-out ends it as well, and the caller gets
            // what has arrived so far.
            if (line == "." || ended)
                return data;
            // An empty line passes this test unharmed, because index 0 of an empty string reads as
            // the null character.
            if (line[0] == '.')
                line.erase(0, 1);
            data += line + "\r\n";
        }
    }

private:
    std::string Line(bool* ended = nullptr)
    {
        while (true) {
            // One read can bring half a line or several lines, so the rest stays in fPending for
            // the next call and the socket is read again just when no complete line is waiting.
            const std::size_t end = fPending.find("\r\n");
            if (end != std::string::npos) {
                std::string line = fPending.substr(0, end);
                fPending.erase(0, end + 2);
                return line;
            }
            char buffer[8192];
            const ssize_t got = ::recv(fFD, buffer, sizeof buffer, 0);
            // Zero means that the server closed, a negative value an error or the time-out. Both
            // give an empty string, which looks like an empty line, so Data needs the flag to tell
            // them apart.
            if (got <= 0) {
                if (ended)
                    *ended = true;
                return {};
            }
            fPending.append(buffer, std::size_t(got));
        }
    }
    int fFD = -1;
    std::string fPending;
};

class Posting : public OutgoingTest {
protected:
    // Makes the news account the other methods use. Its port is not settled until AimAt, which has
    // to come before Run.
    Posting() { MakeNewsAccount("127.0.0.1"); }

    // Can be called again to move the same account to another server. The port is stored as a
    // signed 16-bit value, so one above 32767 becomes negative with the same bits: 50000 is stored
    // as -15536.
    void AimAt(std::uint16_t port)
    {
        const std::int16_t portValue = std::int16_t(port);
        const std::int16_t authMode = 3;
        account->setValue(kPropAccountPort, 'shor', &portValue);
        account->setValue(kPropAccountAuthentication, 'shor', &authMode);
    }
    CDraftObject* Post(const std::string& group, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& files = {},
                       const char* subject = "Posted")
    {
        CDraftObject* draft = Draft(body, files, subject);
        draft->SetNewsgroups(group, kGroupsNewsgroups);
        const std::int32_t id = account->GetID();
        draft->setValue(kDraftKeyNewsAccount, 'long', &id);
        // Draft has already saved and parsed the file once, before the newsgroups and the account
        // were set, so both steps are repeated to bring them in.
        draft->SaveDraftToDisk(body);
        draft->ParseDraftFile();
        return draft;
    }
    // Runs the job on a news thread of the account until it has ended.
    void Run(CDraftObject* draft) { Run(new TPostJob(draft)); }
    // Takes a job made by the caller, so that a test can read the job's totals first. The job is
    // handed to the thread and not deleted here; callers do not touch it after this call.
    void Run(TPostJob* job)
    {
        TNNTPThread thread(account);
        thread.Start();
        thread.ScheduleJob(job);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waiting means running the main thread's queue, because work the news thread hands over
        // would otherwise stay undone and the job could not end. The 20 millisecond wait lets
        // IsBusy be looked at often, and the 60 second limit turns a stuck job into a failed
        // check.
        while (thread.IsBusy() && std::chrono::steady_clock::now() < end)
            platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(20));
        EXPECT_FALSE(thread.IsBusy());
        thread.StopThread(std::chrono::seconds(5));
        // Once more after the thread has stopped, so that work it queued at the very end is done
        // before the test looks at the draft.
        platform::MainThreadQueue::Shared().RunPending();
    }
    // Makes the group and aims the account at the server. Returns null when there is no server,
    // with the reason left in why for the caller's skip message.
    InnServer* Inn(const std::string& group)
    {
        InnServer* inn = InnServer::Get(&why);
        if (!inn)
            return nullptr;
        EXPECT_TRUE(inn->CreateGroups({group}));
        AimAt(inn->readerPort);
        return inn;
    }
    // The articles of the group, oldest first, once at least expected are
    // there (the server files them a moment after accepting them).
    static std::vector<std::string> Articles(std::uint16_t port, const std::string& group, std::size_t expected)
    {
        std::vector<std::string> articles;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            articles = ArticlesNow(port, group);
            if (articles.size() >= expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        // After five seconds the articles found so far are returned, even if they are too few; the
        // caller's check of the size then shows the shortfall.
        return articles;
    }
    // Uses a new connection for each look, so the group's numbers are asked for afresh.
    static std::vector<std::string> ArticlesNow(std::uint16_t port, const std::string& group)
    {
        std::vector<std::string> articles;
        Reader reader(port);
        const std::string status = reader.Command("GROUP " + group);
        long long count = 0, first = 0, last = 0;
        // A reply such as "211 3 1 3 name" fills all three numbers. Another status, or the empty
        // string of a failed read, does not, and gives an empty list.
        if (std::sscanf(status.c_str(), "211 %lld %lld %lld", &count, &first, &last) != 3)
            return articles;
        // Numbers in the range can have gaps, and a reply other than 220 has no data after it, so
        // Data is called for 220 alone. The test of count keeps an empty group from being walked
        // by whatever first and last it reports.
        for (long long n = first; count > 0 && n <= last; ++n) {
            if (reader.Command("ARTICLE " + std::to_string(n)).rfind("220", 0) == 0)
                articles.push_back(reader.Data());
        }
        return articles;
    }
    std::string why;
    // The body starts after the first empty line, four bytes past the start of CR LF CR LF. The
    // article must have one.
    static std::string Body(const std::string& article) { return article.substr(article.find("\r\n\r\n") + 4); }
};

TEST_F(Posting, ADraftWithoutAttachmentsIsOneArticleReadBackWithTheSameBody)
{
    InnServer* inn = Inn("varnholt.post.text");
    if (!inn)
        GTEST_SKIP() << why;
    // Turns on the keeping of sent messages, which this test needs for its archiver to be called.
    defaults.SetObjectForKey("SaveSentMessages", platform::PropertyValue(true));
    std::int16_t archivedState = 0;
    CDraftObject* draft = Post("varnholt.post.text", ".starts with a dot\nmiddle\n.\n..two\nend\n");
    draft->SetSentArchiver([&](CDraftObject& archived, CMessageSet* sent) -> std::int16_t {
        EXPECT_EQ(sent, CSentSet::sSentBox);
        // Read inside the callback, so the check below shows that the draft is already marked as
        // sent when it is archived and not just once the job is over.
        archived.getValue(kDraftKeyNewsSent, 'shor', &archivedState);
        return 0;
    });
    Run(draft);
    EXPECT_EQ(archivedState, kDraftSent);
    EXPECT_TRUE(log.entries.empty()) << log.AllText();
    const auto articles = Articles(inn->readerPort, "varnholt.post.text", 1);
    ASSERT_EQ(articles.size(), 1u);
    EXPECT_NE(articles[0].find("Subject: Posted\r\n"), std::string::npos) << articles[0];
    // The draft's bare line feeds come back as CR LF, and the lines that start with dots come back
    // as written, having been stuffed on the way out and unstuffed by the server or the reader.
    EXPECT_EQ(Body(articles[0]), ".starts with a dot\r\nmiddle\r\n.\r\n..two\r\nend\r\n");
}

TEST_F(Posting, AttachmentsGoInPartsWithTheTextInTheFirstArticleOfEach)
{
    InnServer* inn = Inn("varnholt.post.binary");
    if (!inn)
        GTEST_SKIP() << why;
    // Both limits count units of 1024 bytes. The small file's 1500 bytes are within the single
    // limit of 3072 and stay whole; the large file's 5000 are beyond it and are cut at 2048, which
    // makes 2.44 and so three parts.
    defaults.SetObjectForKey(TPostJob::kMaxPartLengthKey, platform::PropertyValue(std::int64_t(2)));
    defaults.SetObjectForKey(TPostJob::kMaxSinglePartLengthKey, platform::PropertyValue(std::int64_t(3)));
    std::string small(1500, '\0'), large(5000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        // Because 31 is odd, 256 bytes in a row take 256 different values, so the data holds the
        // bytes yEnc has to escape, such as null, CR, LF and "=".
        large[i] = char(i * 31 + 7);
        if (i < small.size())
            small[i] = char(i ^ 0x55);
    }
    CDraftObject* draft = Post("varnholt.post.binary", "Two files.\n", {{"a-small.bin", small}, {"b-large.bin", large}});
    const std::int16_t yEnc = kEncodingYEnc;
    draft->setValue(kDraftKeyFileEncoding, 'shor', &yEnc);
    EXPECT_EQ(TPostJob::PartCount(1500), 1);
    EXPECT_EQ(TPostJob::PartCount(3 * 1024), 1);   // exactly the single-part limit: one article
    EXPECT_EQ(TPostJob::PartCount(5000), 3);
    Run(draft);
    EXPECT_TRUE(log.entries.empty()) << log.AllText();
    const auto articles = Articles(inn->readerPort, "varnholt.post.binary", 4);
    ASSERT_EQ(articles.size(), 4u);
    // The small file whole, then the large one in three parts.
    EXPECT_NE(articles[0].find("=ybegin line=128 size=1500 name=a-small.bin"), std::string::npos);
    EXPECT_NE(articles[0].find("Two files."), std::string::npos);
    // The small file is at index 0, so part n of the large one is at index n. The last check
    // compares two truths: the text must be in part 1 and must be missing from parts 2 and 3.
    for (int part = 1; part <= 3; ++part) {
        const std::string& article = articles[std::size_t(part)];
        EXPECT_NE(article.find("=ybegin part=" + std::to_string(part) + " total=3"), std::string::npos) << article;
        EXPECT_NE(article.find("=ypart begin="), std::string::npos);
        EXPECT_NE(article.find("=yend size="), std::string::npos);
        EXPECT_EQ(article.find("Two files.") != std::string::npos, part == 1) << part;
    }
}

// A news server that takes POST and answers each end of data in turn.
void ServePosts(ScriptedPeer& peer, std::vector<std::string> endReplies, std::vector<std::string>& articles)
{
    ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) {
        // Returning false leaves the other commands, such as GROUP and QUIT, to the usual answers
        // of ServeNews.
        if (line != "POST")
            return false;
        p.Send("340 send it\r\n");
        std::string article;
        bool closed = false;
        while (true) {
            const std::string data = p.ReadLine(&closed);
            if (closed || data == ".")
                break;
            // Lines are stored as they came, with their extra dots and with a bare line feed, so
            // that a test can see the dot-stuffing itself.
            article += data + "\n";
        }
        articles.push_back(article);
        // Replies are used up in order and "240 ok" follows when none are left: with "240 ok" and
        // "441 no thanks" the second article is refused and a third would be accepted. The list is
        // this call's own copy, so a new connection starts again at the first reply.
        const std::string reply = endReplies.empty() ? "240 ok" : endReplies.front();
        if (!endReplies.empty())
            endReplies.erase(endReplies.begin());
        p.Send(reply + "\r\n");
        return true;
    });
}

TEST_F(Posting, ARefusedArticleLeavesTheDraftUnsentWithItsNumberAndKeepsPostedAttachments)
{
    std::vector<std::string> articles;
    ScriptedServer server([&](ScriptedPeer& peer) { ServePosts(peer, {"240 ok", "441 no thanks"}, articles); });
    AimAt(server.Port());
    // The texts checked further down are written to the outbox's log when this setting is on.
    defaults.SetObjectForKey(TPostJob::kPostLoggingKey, platform::PropertyValue(true));
    CDraftObject* draft = Post("alt.test", ".dotted text\n", {{"a.txt", "first\n"}, {"b.txt", "second\n"}});
    // Starts the counter at a known number: the accepted post moves it from 7 to 8, and the
    // refused one must leave it there.
    SetShort(draft, kDraftKeyPostCounter, 7);
    Run(draft);
    ASSERT_EQ(articles.size(), 2u);
    // Dot-stuffing reached the wire for the text's first line.
    EXPECT_NE(articles[0].find("\n..dotted text\n"), std::string::npos) << articles[0];
    EXPECT_EQ(Short(draft, kDraftKeyNewsSent), kDraftSendFailed);
    EXPECT_FALSE(draft->GetSending());
    EXPECT_EQ(Short(draft, kDraftKeyPostCounter), 8);   // the number after the posted attachment
    EXPECT_EQ(draft->GetAttachmentStatus(0), kAttachmentSent);
    EXPECT_EQ(draft->GetAttachmentStatus(1), kAttachmentNotSent);
    EXPECT_TRUE(log.Has("Posting failed"));
    const std::string postLog = outbox->GetNewLogFileText(0).value_or("");
    // The logged number is the server's reply code on top of 100000, so 441 appears as 100441. The
    // line after this one belongs to the first article, which was accepted.
    EXPECT_NE(postLog.find("End of data marker rejected with error: 100441."), std::string::npos) << postLog;
    EXPECT_NE(postLog.find("Message complete, end of data marker sent without errors."), std::string::npos);

    // Posted again: only the second attachment goes.
    articles.clear();
    // An empty list of replies means that this server accepts what it is sent. It listens on a
    // port of its own, hence the second AimAt.
    ScriptedServer again([&](ScriptedPeer& peer) { ServePosts(peer, {}, articles); });
    AimAt(again.Port());
    // The same draft goes again without being rebuilt, so the attachment states left by the first
    // run decide what is sent.
    Run(draft);
    ASSERT_EQ(articles.size(), 1u);
    EXPECT_NE(articles[0].find("\"b.txt\""), std::string::npos) << articles[0];
    EXPECT_EQ(articles[0].find("\"a.txt\""), std::string::npos);
}

// What the posting job shows on its thread's tracker.
struct TrackerRecord {
    // Held for each access, since the tracker can be called from the news thread while the record
    // belongs to the test.
    std::mutex lock;
    std::string name;
    std::vector<std::string> actions;
    std::vector<std::pair<std::string, std::int64_t>> scopes;   // with the total at that time
    std::int64_t progress = 0;
    int resets = 0;
    // Remembers that uploading was on at some time, because the flag itself is off again when the
    // job ends.
    bool everUploading = false;
    bool uploading = false;
};

// Notes each call in the record and then passes it on, so the tracker behaves as usual. The lock
// is released before the base class is called: the mutex is not recursive, and a base method that
// called another of these overrides would otherwise block itself.
class RecordingTracker : public CThreadProgressTracker {
public:
    RecordingTracker(TNetworkThread* owner, TrackerRecord& record)
        : CThreadProgressTracker(owner, "", 0), fRecord(record)
    {
    }
    void MessageFromThread(std::int32_t code, void* argument) override
    {
        {
            std::lock_guard hold(fRecord.lock);
            // The argument points to the bytes done since the last message and not to a running
            // total, so the values are added up. A null argument is left out.
            if (code == kProgressMessage && argument)
                fRecord.progress += *static_cast<std::int32_t*>(argument);
            if (code == kResetProgressMessage)
                ++fRecord.resets;
        }
        CThreadProgressTracker::MessageFromThread(code, argument, nullptr);
    }
    void SetNameText(const char* text) override
    {
        {
            std::lock_guard hold(fRecord.lock);
            fRecord.name = text;
        }
        CThreadProgressTracker::SetNameText(text);
    }
    void SetActionText(const char* text) override
    {
        {
            std::lock_guard hold(fRecord.lock);
            fRecord.actions.emplace_back(text);
        }
        CThreadProgressTracker::SetActionText(text);
    }
    void SetScopeText(const char* text) override
    {
        // Taken before the text is passed on, so the record pairs the scope with the total that is
        // in force when it is announced.
        const std::int64_t total = GetTotal();
        {
            std::lock_guard hold(fRecord.lock);
            fRecord.scopes.emplace_back(text, total);
        }
        CThreadProgressTracker::SetScopeText(text);
    }
    void SetUploading(bool uploading) override
    {
        {
            std::lock_guard hold(fRecord.lock);
            fRecord.uploading = uploading;
            fRecord.everUploading = fRecord.everUploading || uploading;
        }
        CThreadProgressTracker::SetUploading(uploading);
    }

private:
    TrackerRecord& fRecord;
};

class RecordingServices : public NetworkServices {
public:
    // Installs itself and remembers the services that were there, which the destructor puts back.
    // It has to exist before the news thread is made, so that the thread gets the recording
    // tracker.
    explicit RecordingServices(TrackerRecord& record) : fRecord(record), fPrevious(SetNetworkServices(this)) {}
    ~RecordingServices() override { SetNetworkServices(fPrevious); }
    ThreadProgressTracker* MakeThreadTracker(TNetworkThread* thread, HeaderMessageSet*) override
    {
        return new RecordingTracker(thread, fRecord);
    }

private:
    TrackerRecord& fRecord;
    NetworkServices* fPrevious;
};

TEST_F(Posting, ProgressReachesTheUploadCountersTheTrackerAndTheOutboxView)
{
    std::vector<std::string> articles;
    ScriptedServer server([&](ScriptedPeer& peer) { ServePosts(peer, {}, articles); });
    AimAt(server.Port());
    defaults.SetObjectForKey(TPostJob::kMaxPartLengthKey, platform::PropertyValue(std::int64_t(2)));
    defaults.SetObjectForKey(TPostJob::kMaxSinglePartLengthKey, platform::PropertyValue(std::int64_t(3)));
    std::string small(1500, 's'), large(5000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = char(i * 13 + 1);
    CDraftObject* draft = Post("alt.test", "Progress.\n", {{"small.bin", small}, {"big.bin", large}}, "Progress");
    const std::int16_t yEnc = kEncodingYEnc;
    draft->setValue(kDraftKeyFileEncoding, 'shor', &yEnc);

    TrackerRecord record;
    // Made before the job runs, so that the outbox updates looked for at the end are caught.
    UpdateRecorder updates;
    platform::MainLoopTimers timers;
    // The timers are declared first and so outlive the clocks that point to them. The optional
    // lets the clocks be taken away before the test ends.
    std::optional<network::ScopedNetworkClocks> clocks(std::in_place, network::NetworkClocks{.timers = &timers});
    // The counters are shared by the whole program, so they are cleared first; the exact numbers
    // below would otherwise include earlier tests.
    SGlobalUploadData::Reset();
    {
        RecordingServices services(record);
        auto* job = new TPostJob(draft);
        // Read before Run, since the job belongs to the thread after that.
        const std::int64_t size = job->GetTotalSize();
        // The test makes the job directly, so it has to add the job's totals to the queued
        // counters itself.
        TPostJob::UpdateGlobalProgress(job->GetUploadTotals());
        EXPECT_EQ(SGlobalUploadData::sQueuedDrafts.load(), 1);
        EXPECT_EQ(SGlobalUploadData::sQueuedParts.load(), 4);   // one, then three
        EXPECT_EQ(SGlobalUploadData::sQueuedAttachments.load(), 2);
        EXPECT_EQ(SGlobalUploadData::sQueuedSize.load(), size);
        EXPECT_GT(size, 6500);   // the files and the text twice
        Run(job);
    }
    EXPECT_TRUE(log.entries.empty()) << log.AllText();
    ASSERT_EQ(articles.size(), 4u);
    EXPECT_EQ(SGlobalUploadData::sCompleteParts.load(), 4);
    // Counts the files' own bytes, 1500 and 5000, while sCompleteSize below counts what was sent
    // and is therefore larger.
    EXPECT_EQ(SGlobalUploadData::sCompletePartSize.load(), 6500);
    EXPECT_EQ(SGlobalUploadData::sCompleteAttachments.load(), 2);
    EXPECT_EQ(SGlobalUploadData::sCompleteDrafts.load(), 1);
    EXPECT_GT(SGlobalUploadData::sCompleteSize.load(), 6500);   // encoded bytes and the text
    EXPECT_TRUE(TConnection::BandwidthTimerRunning());
    // Stopped while the clocks it was started with are still in place; they are removed in the
    // next step.
    TConnection::StopBandwidthTimer();
    clocks.reset();

    std::lock_guard hold(record.lock);
    // The steps reported to the tracker must add up to the global counter, so no byte is shown in
    // one and missing in the other.
    EXPECT_EQ(record.progress, SGlobalUploadData::sCompleteSize.load());
    EXPECT_EQ(record.name, "Progress");
    ASSERT_FALSE(record.actions.empty());
    EXPECT_EQ(record.actions.back(), "Posting: Progress");
    ASSERT_EQ(record.scopes.size(), 4u);
    // The attachments go in the draft's order (by name).
    EXPECT_EQ(record.scopes[0].first, "Attachment: big.bin (part 1 of 3)");
    EXPECT_EQ(record.scopes[2].first, "Attachment: big.bin (part 3 of 3)");
    EXPECT_EQ(record.scopes[3].first, "Attachment: small.bin");
    // Each attachment's encoded size is the total while its parts go.
    EXPECT_GT(record.scopes[0].second, 5000);
    // The total is the same at the first and the last part, so it belongs to the whole attachment
    // and not to a part. The small file's total stays under 5000, so it does not include the large
    // file.
    EXPECT_EQ(record.scopes[0].second, record.scopes[2].second);
    EXPECT_GT(record.scopes[3].second, 1500);
    EXPECT_LT(record.scopes[3].second, 5000);
    EXPECT_EQ(record.resets, 1);
    EXPECT_TRUE(record.everUploading);
    EXPECT_FALSE(record.uploading);

    // The outbox view: recount, update, refresh its row.
    const auto outboxUpdate = updates.Last(10);
    ASSERT_TRUE(outboxUpdate.has_value());
    EXPECT_EQ(outboxUpdate->setID, outbox->GetID());
    EXPECT_EQ(outboxUpdate->codes[1], 1);
    EXPECT_EQ(outboxUpdate->codes[2], 9);
}

TEST_F(Posting, AMissingAttachmentEndsTheJobBeforeAnyPost)
{
    std::vector<std::string> articles;
    ScriptedServer server([&](ScriptedPeer& peer) { ServePosts(peer, {}, articles); });
    AimAt(server.Port());
    CDraftObject* draft = Post("alt.test", "Text.\n", {{"gone.bin", "bytes"}});
    // Removed after Post, so that the file existed when it was attached and is missing just when
    // the job wants to read it.
    std::filesystem::remove(home / "gone.bin");
    Run(draft);
    // Not even the text was posted, so the attachments are checked before the first article goes
    // out.
    EXPECT_TRUE(articles.empty());
    EXPECT_TRUE(log.Has("Attachment not found."));
    EXPECT_EQ(Short(draft, kDraftKeyNewsSent), kDraftSendFailed);
    // The failed draft stays in the outbox, where it can be posted again.
    EXPECT_EQ(outbox->GetHeaderList()->GetCount(), 1);
}

}  // namespace
}  // namespace varn
