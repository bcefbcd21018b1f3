// The header download job against a real INN (Latest, no news, the
// subscription's own update) and a scripted server for XHDR-only servers,
// refused XHDR Lines, resets and quiet updates.
#include "network/THeaderJob.h"

#include "NewsDoubles.h"
#include "network/CThreadProgressTracker.h"
#include "network/NetworkErrors.h"
#include "network/NetworkServices.h"
#include "network/TNNTPThread.h"
#include "platform/MainThreadQueue.h"
#include "rules/CFilterMatchObject.h"
#include "rules/CFilterObject.h"
#include "rules/CRuleBaseObject.h"
#include "rules/CVarnSelect.h"
#include "rules/RuleHeaderAccess.h"
#include "sets/NewsSetDoubles.h"
#include "support/InnServer.h"
#include "support/NewsPoster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace varn {
namespace {

using namespace test;

// One date serves every scripted article, so nothing in these tests can depend on the headers'
// date order.
const char* const kDate = "Mon, 14 Dec 2026 10:00:00 +0000";

// A group the scripted server serves.
struct ScriptedGroup {
    std::string name = "alt.scripted";
    // These are set independently. Xhdr and Xover answer every number from first to last and
    // ignore count, which appears only in the GROUP reply. A test can therefore announce 100
    // articles over the numbers 1 to 1000.
    std::int64_t first = 1, last = 3, count = 3;
    bool overviewFormat = true;     // answers LIST OVERVIEW.FMT
    bool refuseXhdrLines = false;   // 400 to XHDR Lines
    // Counted down by Serve, one for each broken XOVER. The group outlives a single connection, so
    // the count carries over when the client connects again.
    int xoverResets = 0;            // resets mid-XOVER still to come
    bool xrefInOverview = true;
    bool emptyXref = false;         // XHDR Xref answers no lines
    bool noCountHeaders = false;    // XHDR Lines and Bytes answer no lines
    std::map<std::int64_t, std::string> subjects;     // in place of "Article n"
    std::map<std::int64_t, std::string> references;   // none otherwise
    // XOVER sends this many lines, then waits until released (0: no wait).
    std::int64_t stallAfter = 0;
    // Atomic because the server's handler sets it while the test's main thread polls it. release
    // goes the other way.
    std::atomic<bool> stalled{false};
    std::atomic<bool> release{false};

    // Gives the value for one article without the field's name in front. Xhdr and Xover both build
    // their lines from it, so the two ways of asking cannot disagree. Names are compared exactly,
    // case included, and an unknown one gives an empty value.
    std::string Field(std::int64_t n, const std::string& field) const
    {
        if (field == "Subject") {
            const auto found = subjects.find(n);
            return found != subjects.end() ? found->second : "Article " + std::to_string(n);
        }
        if (field == "References") {
            const auto found = references.find(n);
            return found != references.end() ? found->second : "";
        }
        if (field == "From") return "a" + std::to_string(n) + "@example.com";
        if (field == "Date") return kDate;
        if (field == "Message-ID") return "<s" + std::to_string(n) + "@x>";
        if (field == "Bytes") return "1500";
        if (field == "Lines") return "12";
        if (field == "Xref") return "test.invalid " + name + ":" + std::to_string(n);
        return "";
    }
    // The asked range is clamped to first and last: 1-10 against a group that ends at 3 gives
    // lines for 1, 2 and 3. A range wholly outside gives just the status line and the closing dot,
    // which is a valid empty answer.
    std::string Xhdr(const std::string& field, std::int64_t from, std::int64_t to) const
    {
        std::string text = "221 " + field + " follows\r\n";
        for (std::int64_t n = std::max(from, first); n <= std::min(to, last); ++n)
            text += std::to_string(n) + " " + Field(n, field) + "\r\n";
        return text + ".\r\n";
    }
    std::string Xover(std::int64_t from, std::int64_t to) const
    {
        std::string text = "224 overview follows\r\n";
        for (std::int64_t n = std::max(from, first); n <= std::min(to, last); ++n) {
            text += std::to_string(n);
            // This order must stay the one Serve announces for LIST OVERVIEW.FMT, as overview
            // fields are told apart by position. An article without references still gets its tab,
            // so Bytes and Lines do not shift.
            for (const char* field : {"Subject", "From", "Date", "Message-ID", "References", "Bytes", "Lines"})
                text += "\t" + Field(n, field);
            // Xref carries its name in front of the value because the format announces it as
            // "Xref:full". The fields before it are bare values.
            if (xrefInOverview)
                text += "\tXref: " + Field(n, "Xref");
            text += "\r\n";
        }
        return text + ".\r\n";
    }
    // Answers one command line and returns true, or returns false without sending anything when
    // the command is not one it knows, leaving the reply to the caller. The switches of the group
    // decide between a normal answer and the fault a test wants.
    bool Serve(ScriptedPeer& peer, const std::string& line)
    {
        long long a = 0, b = 0;
        char field[64] = {};
        if (line == "LIST OVERVIEW.FMT") {
            if (!overviewFormat) {
                peer.Send("500 unknown command\r\n");
            } else {
                std::string format = "215 order of fields\r\nSubject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\n"
                                     "References:\r\n:bytes\r\n:lines\r\n";
                if (xrefInOverview)
                    format += "Xref:full\r\n";
                peer.Send(format + ".\r\n");
            }
            return true;
        }
        // Any group name is accepted and echoed. The limits always come from this one group.
        if (line.rfind("GROUP ", 0) == 0) {
            peer.Send("211 " + std::to_string(count) + " " + std::to_string(first) + " " + std::to_string(last) + " " +
                      line.substr(6) + "\r\n");
            return true;
        }
        if (std::sscanf(line.c_str(), "XHDR %63s %lld-%lld", field, &a, &b) == 3) {
            // The special cases come before the general answer and each is tied to a field name,
            // so a group can refuse Lines while its other fields still work.
            if (refuseXhdrLines && std::string(field) == "Lines")
                peer.Send("400 not now\r\n");
            else if (emptyXref && std::string(field) == "Xref")
                peer.Send("221 Xref follows\r\n.\r\n");
            else if (noCountHeaders && (std::string(field) == "Lines" || std::string(field) == "Bytes"))
                peer.Send("221 " + std::string(field) + " follows (from articles)\r\n.\r\n");
            else
                peer.Send(Xhdr(field, a, b));
            return true;
        }
        // A match starts at the first character, so an XOVER line is not caught here. Refusing
        // OVER means an overview can be had from this server through XOVER alone.
        if (std::sscanf(line.c_str(), "OVER %lld-%lld", &a, &b) == 2) {
            peer.Send("500 no OVER\r\n");
            return true;
        }
        if (std::sscanf(line.c_str(), "XOVER %lld-%lld", &a, &b) == 2) {
            // A server without an overview format refuses XOVER as well, which leaves XHDR as the
            // one way to the headers.
            if (!overviewFormat) {
                peer.Send("500 no XOVER\r\n");
                return true;
            }
            const std::string reply = Xover(a, b);
            if (stallAfter > 0) {
                std::size_t at = 0;
                // Finds the line end after the status line and stallAfter articles, hence the
                // "<=". With 3, the rounds stop at the ends of the 224 line and of articles 1, 2
                // and 3, and the part sent below ends exactly there.
                for (std::int64_t line = 0; line <= stallAfter && at != std::string::npos; ++line)
                    at = reply.find('\n', at + 1);
                peer.Send(reply.substr(0, at + 1));
                // Set after the send, so a test that sees it knows the first part has left the
                // server, though not yet that the client has read it.
                stalled = true;
                // Waits in steps of 10 ms, for about 20 seconds at most, and gives up early when
                // the server stops. A test that fails before setting release therefore does not
                // hang here.
                for (int waited = 0; waited < 20000 && !release.load() && !peer.Stopping(); waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                peer.Send(reply.substr(at + 1));
                return true;
            }
            // The count goes down before the connection is closed, so the client's next try
            // already sees the new value. Half the reply is sent first to make the break fall
            // inside the overview, after a good status line.
            if (xoverResets > 0) {
                --xoverResets;
                peer.Send(reply.substr(0, reply.size() / 2));
                peer.Close(true);
                return true;
            }
            peer.Send(reply);
            return true;
        }
        return false;
    }
};

class HeaderJob : public NewsSetTest {
protected:
    HeaderJob() { account = Account(2); }

    // Points the account at a server on this machine. It must come before the job runs; tests that
    // loop over several servers call it again for each one because the account is shared by the
    // rounds.
    void AimAt(std::uint16_t port)
    {
        // The property holds a signed 16-bit value, so a port above 32767 is stored as a negative
        // number with the same bits: 40000 becomes -25536.
        const std::int16_t portValue = std::int16_t(port);
        const std::int16_t authMode = 3;
        account->setValue(kPropAccountHost, 'cstr', "127.0.0.1");
        account->setValue(kPropAccountPort, 'shor', &portValue);
        account->setValue(kPropAccountAuthentication, 'shor', &authMode);
        account->setValue(kPropAccountUser, 'cstr', "tester");
        account->setValue(kPropAccountPassword, 'cstr', "secret");
    }
    static void SetBool(CVarnObject* object, PropertyKey key, bool value) { object->setValue(key, 'bool', &value); }

    // Runs the job on a news thread of the account, serving the main thread
    // until it has ended; answers the tracker's last action text.
    // meanwhile runs on the main thread between rounds while the job runs.
    std::string Run(THeadersJob* job, const std::function<void(TNNTPThread&)>& meanwhile = nullptr)
    {
        TNNTPThread thread(account);
        thread.Start();
        thread.ScheduleJob(job);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The main thread's queue has to be served while waiting, since work handed to the main
        // thread would otherwise never run. The deadline of 60 seconds turns a stuck job into the
        // failed check below instead of a hanging test.
        while (thread.IsBusy() && std::chrono::steady_clock::now() < end) {
            platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(20));
            if (meanwhile)
                meanwhile(thread);
        }
        EXPECT_FALSE(thread.IsBusy());
        // Stopped, the thread has also ended the job (its clean-up included).
        thread.StopThread(std::chrono::seconds(5));
        // Runs what the thread queued for the main thread between the last round and its end, so
        // callers see the final state.
        platform::MainThreadQueue::Shared().RunPending();
        std::string action;
        // Read while the thread object still exists. With no tracker of this type the answer stays
        // empty.
        if (auto* tracker = dynamic_cast<CThreadProgressTracker*>(thread.GetThreadTracker()))
            action = tracker->GetActionString();
        return action;
    }
    // Opens the set for the time of the reading, so callers need not hold it open. The numbers
    // come in the order Headers gives them, without sorting or removal of duplicates, so a
    // comparison with a full list also catches an article added twice.
    std::vector<std::int64_t> Numbers(CNewsSet* set)
    {
        SMessageSetOpen open(set);
        std::vector<std::int64_t> numbers;
        for (const auto& [number, state] : Headers(set))
            numbers.push_back(number);
        return numbers;
    }
    // Searches from the end, so the newest update with this first code wins; null means none was
    // sent. The pointer goes into updates, so use it before another run or a clear changes that
    // list.
    const UIUpdate* LastUpdate(std::int16_t code) const
    {
        for (auto it = updates.rbegin(); it != updates.rend(); ++it)
            if (it->codes[0] == code)
                return &*it;
        return nullptr;
    }
    // Counts commands that start with the prefix. "XHDR Xref 1-3" counts for "XHDR " as well as
    // for "XHDR Xref", so the wider count includes the narrower one.
    static int CountOf(const std::vector<std::string>& commands, const std::string& prefix)
    {
        int n = 0;
        for (const std::string& command : commands)
            n += command.rfind(prefix, 0) == 0;
        return n;
    }

    CAccountObject* account = nullptr;
};

// Two runs over the same four articles. The first must bring each header with its fields filled
// and move the group's high water to its last article; the second must find nothing beyond that
// mark, say so, and leave the four headers alone.
TEST_F(HeaderJob, LatestFromINNAddsOneHeaderPerArticleThenFindsNoNews)
{
    std::string why;
    InnServer* inn = InnServer::Get(&why);
    // Without a usable INN the test is skipped with the reason given, not failed.
    if (!inn)
        GTEST_SKIP() << why;
    const std::string name = "alt.varnholt.latest";
    ASSERT_TRUE(inn->CreateGroups({name}));
    NewsPoster poster(inn->readerPort);
    std::vector<TestArticle> articles;
    for (int i = 1; i <= 4; ++i) {
        TestArticle article;
        article.subject = "Latest " + std::to_string(i);
        article.from = "Poster <p@example.com>";
        article.messageID = "<latest" + std::to_string(i) + "@varnholt.test>";
        articles.push_back(article);
    }
    ASSERT_EQ(poster.Post(name, articles), 4) << poster.LastReply();

    AimAt(inn->readerPort);
    CNewsSet* set = MakeSubscription("Latest", {{name, 2}});
    const ProgramDate before = GetCurrentDate();
    Run(new THeadersJob(set, 1, true, -1));
    {
        SMessageSetOpen open(set);
        CArticleHeaderList* list = set->GetHeaderList();
        // An ASSERT, because the loop below would otherwise ask for positions the list does not
        // have. Positions start at 1.
        ASSERT_EQ(list->GetCount(), 4);
        for (ArrayIndexT i = 1; i <= 4; ++i) {
            CArticleHeader* header = list->GetArticle(i);
            const std::string n = std::to_string(header->GetArticleNumber());
            // Only the start of the subject is compared, so the check does not depend on the order
            // in which the articles were numbered.
            EXPECT_EQ(std::string(header->GetSubject()).rfind("Latest ", 0), 0u);
            EXPECT_STREQ(header->GetFrom(), "Poster <p@example.com>");
            EXPECT_EQ(std::string(header->GetMessageID()).rfind("<latest", 0), 0u);
            EXPECT_GT(header->GetLines(), 0);
            EXPECT_GT(header->GetBytes(), 0);
            EXPECT_GT(header->GetDate(), 0);
        }
    }
    CNewsgroupObject* group = Group(set, 1);
    EXPECT_EQ(group->GetHighWater(), group->GetLastArticle());
    EXPECT_GT(group->GetLastArticle(), 0);
    ProgramDate last = 0;
    set->getValue(kPropLastUpdate, 'magn', &last, sizeof last);
    // Compared with the time taken before the run, as the exact moment of the update is not known
    // here.
    EXPECT_GE(last, before);
    const UIUpdate* changed = LastUpdate(3);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->codes[1], 9);
    EXPECT_EQ(changed->codes[2], 14);
    EXPECT_EQ(changed->keepClosed, 1);
    // The updates are not cleared between the two runs, so this check is what proves that the
    // notice found further down came from the second one.
    EXPECT_EQ(LastUpdate(THeadersJob::kNoNewNewsUpdateCode), nullptr);

    // Nothing new now.
    const std::string action = Run(new THeadersJob(set, 1, true, -1));
    const UIUpdate* noNews = LastUpdate(THeadersJob::kNoNewNewsUpdateCode);
    ASSERT_NE(noNews, nullptr);
    EXPECT_EQ(noNews->packed.Byte(0), 1);
    EXPECT_EQ(action, "No new news for subscription 'Latest'");
    EXPECT_EQ(Numbers(set).size(), 4u);
}

// Goes through UpdateSelf instead of building a job by hand, so it also covers the way from the
// subscription to its news thread and back to the cleared in-progress flag.
TEST_F(HeaderJob, ASubscriptionsUpdateFetchesItsHeadersFromINN)
{
    std::string why;
    InnServer* inn = InnServer::Get(&why);
    if (!inn)
        GTEST_SKIP() << why;
    const std::string name = "alt.varnholt.subscription";
    ASSERT_TRUE(inn->CreateGroups({name}));
    NewsPoster poster(inn->readerPort);
    std::vector<TestArticle> articles(3);
    for (int i = 0; i < 3; ++i)
        articles[std::size_t(i)].subject = "Sub " + std::to_string(i);
    ASSERT_EQ(poster.Post(name, articles), 3) << poster.LastReply();
    AimAt(inn->readerPort);
    CNewsSet* set = MakeSubscription("Subscription", {{name, 2}});

    // The program's own network: the subscription's job on a news thread.
    NewsSetNetwork* saved = NewsSetNetwork::Install(nullptr);
    set->UpdateSelf(true, true);
    // Holds before the main thread's queue has been served even once: the flag is up as soon as
    // UpdateSelf returns.
    EXPECT_TRUE(set->UpdateInProgress());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (set->UpdateInProgress() && std::chrono::steady_clock::now() < end)
        platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(20));
    // The fixture's network goes back before the checks, so a failing one cannot leave the
    // program's own network installed for later tests.
    NewsSetNetwork::Install(saved);
    EXPECT_FALSE(set->UpdateInProgress());
    EXPECT_EQ(Numbers(set).size(), 3u);
    // Run is not used here, so no local thread object ends the news thread; it has to be stopped
    // explicitly.
    StopBackgroundThreads();
}

// With no overview to be had, each field is asked for separately and the answers are joined by
// article number. The account's flag takes away just the Xref request, so eight commands become
// seven.
TEST_F(HeaderJob, AnXhdrOnlyServerGetsEightXhdrTasksMergedByNumber)
{
    for (bool noXref : {false, true}) {
        SCOPED_TRACE(noXref);
        ScriptedGroup served;
        served.overviewFormat = false;
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) { return served.Serve(p, line); });
        });
        AimAt(server.Port());
        // Set in both rounds, false included, because the account is the same object each time.
        SetBool(account, kPropAccountFlag7303, noXref);
        CNewsSet* set = MakeSubscription(noXref ? "NoXref" : "Xref", {{served.name, 2}});
        Run(new THeadersJob(set, 1, false, -1));
        const std::vector<std::string> commands = server.Commands();
        EXPECT_EQ(CountOf(commands, "XHDR "), noXref ? 7 : 8);
        EXPECT_EQ(CountOf(commands, "XHDR Xref"), noXref ? 0 : 1);
        EXPECT_EQ(CountOf(commands, "XOVER"), 0);
        EXPECT_EQ(Numbers(set), (std::vector<std::int64_t>{1, 2, 3}));
        SMessageSetOpen open(set);
        CArticleHeader* header = set->GetHeaderList()->GetArticle(1);
        EXPECT_EQ(header->GetLines(), 12);
        EXPECT_EQ(header->GetBytes(), 1500);
        const std::string xref = header->XrefText();
        // The expected text is built from the header's own number, so a value merged into the
        // wrong article would show.
        EXPECT_EQ(xref, noXref ? "" : "test.invalid alt.scripted:" + std::to_string(header->GetArticleNumber()));
    }
}

// Empty answers for two of the fields must not keep the articles out: the merge cannot require
// that each field has a line for a number.
TEST_F(HeaderJob, AnXhdrOnlyServerWithoutLinesOrBytesHeadersStillGivesHeaders)
{
    // INN answers XHDR Lines and Bytes from the articles' header lines,
    // which posts rarely carry.
    ScriptedGroup served;
    served.overviewFormat = false;
    served.noCountHeaders = true;
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) { return served.Serve(p, line); });
    });
    AimAt(server.Port());
    CNewsSet* set = MakeSubscription("No counts", {{served.name, 2}});
    Run(new THeadersJob(set, 1, false, -1));
    EXPECT_EQ(Numbers(set), (std::vector<std::int64_t>{1, 2, 3}));
    SMessageSetOpen open(set);
    EXPECT_STREQ(set->GetHeaderList()->GetArticle(1)->GetSubject(), "Article 1");
}

// The last job argument is 10 here and not the -1 of most tests. With numbers ten times as many as
// articles, the job sends XHDR Lines to count before it chooses a range. A refusal must still give
// headers, and must be stored so that the next run does not ask again.
TEST_F(HeaderJob, ARefusedXhdrLinesIsRememberedAndLaterPlansSkipThePreCount)
{
    ScriptedGroup served;
    served.first = 1;
    served.last = 1000;
    served.count = 100;   // gaps: 100 articles over 1,000 numbers
    served.refuseXhdrLines = true;
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) { return served.Serve(p, line); });
    });
    AimAt(server.Port());
    CNewsSet* set = MakeSubscription("Gaps", {{served.name, 2}});
    Run(new THeadersJob(set, 1, false, 10));
    EXPECT_EQ(CountOf(server.Commands(), "XHDR Lines"), 1);
    bool refused = false;
    // The refusal is read back from the account itself, so it holds for later jobs of this account
    // and not just for the one that met it.
    account->getValue(kPropAccountSMTPTLS, 'bool', &refused, sizeof refused);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(Numbers(set).empty());

    // The group grows but keeps one article per ten numbers (200 over 2000), so the second run has
    // the same cause to count as the first.
    served.last = 2000;
    served.count = 200;
    Run(new THeadersJob(set, 1, false, 10));
    EXPECT_EQ(CountOf(server.Commands(), "XHDR Lines"), 1);
    // Commands gathers both runs, so 2 means one overview request in each, while the count of XHDR
    // Lines stays at the 1 from the first run.
    EXPECT_EQ(CountOf(server.Commands(), "XOVER"), 2);
}

// The overview lacks Xref, so the job asks for it once through XHDR and gets an empty list. The
// headers must come in either case; the log gets one entry in a normal run and none in a quiet
// one.
TEST_F(HeaderJob, AServerWithoutXrefIsLoggedOnceAndTheHeadersComeWithout)
{
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        ScriptedGroup served;
        served.xrefInOverview = false;
        served.emptyXref = true;
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) { return served.Serve(p, line); });
        });
        AimAt(server.Port());
        CNewsSet* set = MakeSubscription(quiet ? "QuietXref" : "Xref", {{served.name, 2}});
        if (quiet) {
            // A quiet job checks whether the subscription is due. Automatic updates on and a last
            // update of 0 make it so; otherwise the quiet round would never connect and the header
            // count would fail.
            SetBool(set, kPropAutoUpdate, true);
            const ProgramDate last = 0;
            set->setValue(kPropLastUpdate, 'magn', &last);
        }
        // The log keeps the entries of earlier rounds, so the checks work with the difference.
        const std::size_t before = ErrorEntries().size();
        auto* job = new THeadersJob(set, 1, false, -1);
        job->SetQuiet(quiet);
        Run(job);
        EXPECT_EQ(CountOf(server.Commands(), "XHDR Xref"), 1);
        EXPECT_EQ(Numbers(set).size(), 3u);
        const std::vector<Entry> errors = ErrorEntries();
        ASSERT_EQ(errors.size(), before + (quiet ? 0 : 1));
        if (!quiet) {
            EXPECT_EQ(errors.back().code, OSErr('newH'));
        }
        SMessageSetOpen open(set);
        std::string xref;
        EXPECT_FALSE(set->GetHeaderList()->GetArticle(1)->GetXref(xref));
        EXPECT_EQ(xref, "");
    }
}

// One reset is made good by the retry and leaves no trace in the log. Three resets outlast it: the
// run then ends with a single entry for the account and no headers, so the half overview that did
// arrive is not added.
TEST_F(HeaderJob, AResetMidXoverIsRetriedOnceThenLogged)
{
    for (int resets : {1, 3}) {
        SCOPED_TRACE(resets);
        ScriptedGroup served;
        served.xoverResets = resets;
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) { return served.Serve(p, line); });
        });
        AimAt(server.Port());
        CNewsSet* set = MakeSubscription("Resets" + std::to_string(resets), {{served.name, 2}});
        CErrorSet::DiscardPendingErrors();
        const std::size_t errorsBefore = ErrorEntries().size();
        Run(new THeadersJob(set, 1, false, -1));
        const std::vector<Entry> errors = ErrorEntries();
        if (resets == 1) {
            EXPECT_EQ(Numbers(set).size(), 3u);
            EXPECT_EQ(errors.size(), errorsBefore);
        } else {
            EXPECT_TRUE(Numbers(set).empty());
            ASSERT_EQ(errors.size(), errorsBefore + 1);
            EXPECT_EQ(errors.back().subject.find("Check for new news failed"), 0u) << errors.back().subject;
            EXPECT_EQ(errors.back().accountID, account->GetID());
        }
        // Checked for both outcomes, since a flag left standing after a failure would make the
        // subscription look busy for good.
        EXPECT_FALSE(set->UpdateInProgress());
    }
}

TEST_F(HeaderJob, AQuietUpdateThatIsNotDueMakesNoConnection)
{
    struct Case {
        const char* what;
        bool automatic;
        bool onlyOpen;
        std::int16_t interval;
        std::int64_t sinceLast;   // seconds
        bool due;
    };
    // Each of the first four cases differs from the last, due one in a single field, so a missing
    // connection can be put down to that field. For the interval, 10 has not passed after 300
    // seconds but has after 3600.
    const Case cases[] = {
        {"automatic updates off", false, false, 10, 3600, false},
        {"only while open, closed", true, true, 10, 3600, false},
        {"interval not passed", true, false, 10, 300, false},
        {"negative interval", true, false, -5, 3600, false},
        {"due", true, false, 10, 3600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedGroup served;
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) { return served.Serve(p, line); });
        });
        AimAt(server.Port());
        CNewsSet* set = MakeSubscription(c.what, {{served.name, 2}});
        SetBool(set, kPropAutoUpdate, c.automatic);
        SetBool(set, kPropUpdateOnlyOpen, c.onlyOpen);
        set->setValue(kPropUpdateInterval, 'shor', &c.interval);
        // Moves the last update back from now, so the result does not depend on when the test
        // runs.
        const ProgramDate last = ProgramDate(std::int64_t(GetCurrentDate()) - c.sinceLast);
        set->setValue(kPropLastUpdate, 'magn', &last);
        auto* job = new THeadersJob(set, 1, false, -1);
        job->SetQuiet(true);
        job->SetNotify(false);
        Run(job);
        // Tests both directions at once: the due case must connect and the others must not even
        // open a connection.
        EXPECT_EQ(server.Connections() > 0, c.due);
        EXPECT_FALSE(set->UpdateInProgress());
        // Both flags must be down even when the job ended before doing any network work.
        EXPECT_FALSE(set->UpdatingQuietly());
    }
}

// What the engine's tracker of a test was given (its scope texts).  With
// failAfter set, its cancel check fails with failWith once that many progress messages of the
// assembly (the second phase) have arrived.
struct TrackerRecord {
    // Guards the fields below while a run is on, since the news thread and the main thread can
    // both come through the tracker.
    std::mutex mutex;
    std::vector<std::string> scopes;
    // Negative switches the failure off, which is the state a new record starts in.
    int failAfter = -1;
    OSErr failWith = kUserCanceledErr;
    // Goes on counting over later runs that use the same record; nothing here sets it back.
    int assemblyProgress = 0;
};

// Passes everything on to the real tracker and notes what it needs on the way. The record is
// shared with the test, so it can be read after the thread and its tracker are gone.
class RecordingTracker : public CThreadProgressTracker {
public:
    RecordingTracker(TNetworkThread* owner, std::shared_ptr<TrackerRecord> record)
        : CThreadProgressTracker(owner, "", 0, true), fRecord(std::move(record))
    {
    }
    using CThreadProgressTracker::MessageFromThread;
    // Counts before passing the message on. The inner block drops the lock first, because the
    // mutex is not recursive and a base call that came back into one of these overrides would
    // otherwise block itself.
    void MessageFromThread(std::int32_t code, void* argument) override
    {
        {
            std::lock_guard lock(fRecord->mutex);
            if (code == ThreadProgressTracker::kProgressMessage && SecondPhase())
                ++fRecord->assemblyProgress;
        }
        CThreadProgressTracker::MessageFromThread(code, argument);
    }
    void CheckForCancel() override
    {
        {
            std::lock_guard lock(fRecord->mutex);
            // The comparison is strict: with failAfter 2 the checks still pass at two messages and
            // throw from the third on. Each later check throws too, until failAfter is changed.
            // The lock is released as the exception leaves the block.
            if (fRecord->failAfter >= 0 && fRecord->assemblyProgress > fRecord->failAfter)
                throw OSErr(fRecord->failWith);
        }
        CThreadProgressTracker::CheckForCancel();
    }
    void SetScopeText(const char* text) override
    {
        {
            std::lock_guard lock(fRecord->mutex);
            fRecord->scopes.push_back(text);
        }
        CThreadProgressTracker::SetScopeText(text);
    }

private:
    std::shared_ptr<TrackerRecord> fRecord;
};

// Installs itself as the network services on construction and puts the former ones back on
// destruction. It must be made before Run, which needs it when the thread's tracker is created,
// and must outlive that call.
class TrackerServices : public NetworkServices {
public:
    TrackerServices() { fPrevious = SetNetworkServices(this); }
    ~TrackerServices() override { SetNetworkServices(fPrevious); }
    ThreadProgressTracker* MakeThreadTracker(TNetworkThread* thread, HeaderMessageSet*) override
    {
        return new RecordingTracker(thread, record);
    }
    // One record for every tracker made here, so several runs of a test add to the same lists and
    // counters.
    std::shared_ptr<TrackerRecord> record = std::make_shared<TrackerRecord>();

private:
    NetworkServices* fPrevious = nullptr;
};

// The job's last argument answers whether the user is the master user. The group's name may appear
// in the progress texts when it says yes, and in none of them when it says no; the headers arrive
// either way.
TEST_F(HeaderJob, ASecureSetNamesNoGroupToAUserWhoIsNotTheMasterUser)
{
    for (bool master : {true, false}) {
        SCOPED_TRACE(master);
        TrackerServices services;
        ScriptedGroup served;
        served.name = "alt.secret.group";
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) { return served.Serve(p, line); });
        });
        AimAt(server.Port());
        CNewsSet* set = MakeSubscription(master ? "Open" : "Secure", {{served.name, 2}});
        // Set in both rounds, so the difference between them comes from the job's last argument
        // alone.
        SetBool(set, kPropPaused, true);
        Run(new THeadersJob(set, 1, false, -1, [master] { return master; }));
        EXPECT_EQ(Numbers(set).size(), 3u);
        const std::vector<std::string> scopes = services.record->scopes;
        // Without any text the secure round would pass for the wrong reason, and front below would
        // have nothing to return.
        ASSERT_FALSE(scopes.empty());
        bool named = false;
        for (const std::string& scope : scopes)
            named = named || scope.find("alt.secret.group") != std::string::npos;
        EXPECT_EQ(named, master);
        if (!master) {
            EXPECT_EQ(scopes.front(), "Newsgroup: [secure]");
        }
    }
}

// Answers a rule's file-suffix question with a failure for subjects that
// hold "Boom".
class FailingSuffixAccess : public RuleHeaderAccess {
public:
    FailingSuffixAccess() : fPrevious(SetRuleHeaderAccess(this)) {}
    ~FailingSuffixAccess() override { SetRuleHeaderAccess(fPrevious); }
    std::string GetFileSuffix(CArticleHeader& header) override
    {
        // Fails for the chosen subjects alone; other headers get the base class's answer, so one
        // rule can fail for one article and work for the next.
        if (std::strstr(header.GetSubject(), "Boom"))
            throw OSErr(kIOErr);
        return RuleHeaderAccess::GetFileSuffix(header);
    }

private:
    RuleHeaderAccess* fPrevious;
};

// Four rules meet four articles, and the order in which they are added decides the result. Article
// 1 is dropped by the first rule, 2 is stopped by the second, 3 makes the third fail, and 4 passes
// the first three unmatched to get label 5.
TEST_F(HeaderJob, TheRulesDropStopOrFailForOneHeaderWhileTheWalkGoesOn)
{
    CFilterObject::Init(home / "Rules");
    CFilterObjectList* rules = CFilterObject::GetMasterList();
    ASSERT_NE(rules, nullptr);
    // Builds a rule with one match object and a required match count of one, so that single
    // condition decides. The sort ID is taken from the list before the rule joins it, which places
    // each rule behind those already added.
    auto addRule = [&](std::uint32_t key, const char* value, std::int16_t action, std::int16_t label, bool stop) {
        auto* rule = new (rules) CFilterObject(rules);
        rule->SetSortID(rules->GetNextSortID());
        auto* match = new (rule->GetMatchList()) CFilterMatchObject(rule->GetMatchList());
        const std::int16_t relation = kRelationContains;
        match->setValue(kPropMatchKey, 'magn', &key);
        match->setValue(kPropMatchRelation, 'shor', &relation);
        match->setValue(kPropMatchValue, 'cstr', value);
        rule->AddMatchObject(match, false);
        const std::int16_t one = 1;
        const std::uint32_t never = kFilterNeverExpires;
        rule->setValue(kPropFilterMatchCount, 'shor', &one);
        rule->setValue(kPropFilterExpiry, 'magn', &never);
        rule->setValue(kPropFilterHeaderAction, 'shor', &action);
        rule->setValue(kPropFilterLabel, 'shor', &label);
        rule->setValue(kPropFilterStop, 'bool', &stop);
        rule->SetScope(kScopeAll);
        rules->AddObject(rule);
        rule->constructMyKey();
    };
    addRule(kSelectKeySubject, "spam", kHeaderActionDelete, 0, false);   // answers 2
    addRule(kSelectKeySubject, "stop", kHeaderActionLabel, 3, true);     // answers 3
    addRule(kSelectKeyFileSuffix, "zip", kHeaderActionLabel, 4, false);  // fails for "Boom"
    addRule(kSelectKeySubject, " ", kHeaderActionLabel, 5, false);       // every header
    FailingSuffixAccess access;

    ScriptedGroup served;
    served.last = served.count = 4;
    served.subjects = {{1, "Cheap spam offer"}, {2, "Please stop here"}, {3, "Boom goes the file"}, {4, "Plain words"}};
    // Article 1 names a parent that the group does not hold, so the dropped header is also a reply
    // with a missing parent.
    served.references = {{1, "<root@x>"}};
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) { return served.Serve(p, line); });
    });
    AimAt(server.Port());
    CNewsSet* set = MakeSubscription("Rules", {{served.name, 2}});
    const std::size_t before = ErrorEntries().size();
    {
        // The set stays open through the run and the checks, so the list read afterwards is the
        // one the job worked on.
        SMessageSetOpen open(set);
        Run(new THeadersJob(set, 1, false, -1));
        CArticleHeaderList* list = set->GetHeaderList();
        // Keyed by article number, so the expected labels do not depend on the list's order.
        std::map<std::int64_t, int> labels;
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            labels[list->GetArticle(i)->GetArticleNumber()] = list->GetArticle(i)->GetLabel();
        // 1 dropped; 2 stopped before the label 5 rule; 3's failing rule is
        // passed over and the next one applies.
        EXPECT_EQ(labels, (std::map<std::int64_t, int>{{2, 3}, {3, 5}, {4, 5}}));
        EXPECT_EQ(list->FindByMessageID("<s1@x>"), nullptr);
    }
    const std::vector<Entry> errors = ErrorEntries();
    // One entry for the whole run: article 3 alone makes the suffix rule fail. Article 2 was
    // stopped before that rule and article 4 gets a normal answer.
    ASSERT_EQ(errors.size(), before + 1);
    EXPECT_EQ(errors.back().code, kIOErr);
    EXPECT_NE(errors.back().subject.find("could not be applied"), std::string::npos) << errors.back().subject;
    CFilterObject::Close();
}

// The server stops after three of six overview lines and the test cancels there. Unlike a
// connection reset, a cancel keeps the lines that came, and the high water moves just as far, so
// the next run can start at 4.
TEST_F(HeaderJob, ACancelledOverviewKeepsWhatArrivedAndTheNextLatestGoesOnFromThere)
{
    TrackerServices services;
    ScriptedGroup served;
    served.last = served.count = 6;
    served.stallAfter = 3;
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) { return served.Serve(p, line); });
    });
    AimAt(server.Port());
    CNewsSet* set = MakeSubscription("Cancelled", {{served.name, 2}});
    bool cancelled = false;
    Run(new THeadersJob(set, 1, false, -1), [&](TNNTPThread& thread) {
        // Does nothing until the server reports the stall, and nothing again after the one cancel,
        // as Run calls this in every round of its wait.
        if (cancelled || !served.stalled.load())
            return;
        auto* tracker = dynamic_cast<CThreadProgressTracker*>(thread.GetThreadTracker());
        if (!tracker)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));   // the three lines arrive
        tracker->DoCancel();
        cancelled = true;
    });
    // Frees the server's handler, which may still be waiting in its stall although the job has
    // ended.
    served.release = true;
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(Numbers(set), (std::vector<std::int64_t>{1, 2, 3}));
    // Must match the last header kept. A mark at 6 would make the next run miss articles 4 to 6,
    // and an unmoved one would have it fetch 1 to 3 again.
    EXPECT_EQ(Group(set, 1)->GetHighWater(), 3);
    EXPECT_FALSE(set->UpdateInProgress());

    served.stallAfter = 0;
    Run(new THeadersJob(set, 1, false, -1));
    EXPECT_EQ(Numbers(set), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Group(set, 1)->GetHighWater(), 6);
}

// Breaks the run in its second phase, after the overview has arrived, while headers are being
// added. A user cancel goes unlogged and another error gets one entry; in both cases the two
// headers already added stay and the views are told.
TEST_F(HeaderJob, AFailureWhileAddingEndsCleanlyAndTellsTheViews)
{
    const struct {
        const char* what;
        OSErr code;
        std::size_t logged;
    } cases[] = {
        {"cancelled tracker", kUserCanceledErr, 0},
        {"failure", kIOErr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrackerServices services;
        services.record->failAfter = 2;
        services.record->failWith = c.code;
        ScriptedGroup served;
        served.last = served.count = 5;
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) { return served.Serve(p, line); });
        });
        AimAt(server.Port());
        CNewsSet* set = MakeSubscription(c.what, {{served.name, 2}});
        // Removes the updates of earlier rounds and of the set's creation, so both the search for
        // 1, 10, 9 and the check that no update 3 was sent look at this run alone.
        updates.clear();
        const std::size_t before = ErrorEntries().size();
        Run(new THeadersJob(set, 1, false, -1));
        const std::vector<std::int64_t> kept = Numbers(set);
        EXPECT_EQ(kept.size(), 2u) << "adding stopped at the failing check";
        const std::vector<Entry> errors = ErrorEntries();
        ASSERT_EQ(errors.size(), before + c.logged);
        if (c.logged) {
            EXPECT_EQ(errors.back().subject.find("Check for new news failed"), 0u) << errors.back().subject;
        }
        bool told = false;
        for (const UIUpdate& update : updates)
            told = told || (update.setID == set->GetID() && update.codes[0] == 1 && update.codes[1] == 10 &&
                            update.codes[2] == 9);
        EXPECT_TRUE(told) << "codes 1, 10 and 9";
        // Update 3 is what a successful run sends, as the Latest test shows, so a broken one must
        // not send it.
        EXPECT_EQ(LastUpdate(3), nullptr);
        EXPECT_FALSE(set->UpdateInProgress());

        // The list stayed whole: the next run adds the rest once.
        services.record->failAfter = -1;
        // The record's message count is still above the old limit, so this run gets through
        // because failAfter is negative. The full list of five shows that the two kept headers
        // were not added again.
        Run(new THeadersJob(set, 1, false, -1));
        EXPECT_EQ(Numbers(set), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    }
}

}  // namespace
}  // namespace varn
