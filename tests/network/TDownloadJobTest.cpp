// The download job: jobs sharing one NZB set over real news threads, the
// lists of its modes, claiming, missing articles, server memory, giving up
// after idle rounds, moving on to the next set, resets and the queue
// questions of other threads.
#include "network/TDownloadJob.h"
#include "headers/PlacedSegments.h"

#include "DownloadTestSupport.h"
#include "foundation/HeldObjects.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/HeaderServices.h"
#include "network/DownloadJobEngine.h"
#include "network/DownloadTrackerServices.h"
#include "network/NetworkManager.h"
#include "network/TArticleTask.h"
#include "platform/MainThreadQueue.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "sets/TransferCounters.h"
#include "support/InnServer.h"
#include "support/NServServer.h"
#include "support/NewsPoster.h"

#include <gtest/gtest.h>

#include <fstream>

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <set>
#include <thread>

#include <unistd.h>

using namespace varn;
using namespace varn::test;

namespace {

// One file of a post: its name, data and Message-IDs ("<name-i@t>").
struct PostedFile {
    // The name does three jobs: it is quoted in the NZB subject, it is the stem of the
    // Message-IDs, and it is the file name looked up in the downloads folder afterwards. Two posts
    // using the same name therefore share Message-IDs and the target file.
    std::string name;
    std::string data;
    // Bytes per part, and the divisor when parts are counted, so it must not be zero. The last
    // part may be shorter when the data is not a multiple of it.
    std::size_t partSize;
    // Zero means that the NZB spec is left without a date; another value is written into it as a
    // decimal number.
    ProgramDate date = 0;
};

// Fixture for the tests that drive TDownloadJob. Tests either start jobs on the manager's own
// threads through DownloadSelf, run one job on the test thread with RunJob, or only take tasks
// with Next and Drain and give them back with Release. OpenPost and Articles derive the same
// Message-IDs from the same files, which is what lets an NZB set and a scripted server fit
// together.
class DownloadJobs : public DownloadTasks {
protected:
    // The members are built before this body runs, so the engine installed here already points at
    // a live manager. Both auto-advance preferences start off, which keeps a job in its own set
    // unless a test turns them on before it builds the job.
    DownloadJobs()
    {
        fPreviousEngine = InstallDownloadEngine(&jobEngine);
        fDownloadsScope.emplace(HeaderContext{.downloads = &headerDownloads});
        SetAdvance(false, false);
    }
    // The threads go first, while the engine, the header context and the sets they work on still
    // exist. The previous engine is put back last, and the sets in fHeld are closed after this
    // body, when the members are destroyed.
    ~DownloadJobs() override
    {
        manager.safeDestroyThreads();
        threads.clear();
        fDownloadsScope.reset();
        InstallDownloadEngine(fPreviousEngine);
    }

    void SetAdvance(bool nzb, bool subscriptions)
    {
        defaults.SetObjectForKey("AutoAdvanceNextNZB", platform::PropertyValue(nzb));
        defaults.SetObjectForKey("AutoAdvanceNextSub", platform::PropertyValue(subscriptions));
    }

    // Articles of the files for a scripted server, by Message-ID.
    static std::map<std::string, std::string> Articles(const std::vector<PostedFile>& files)
    {
        // The posted text comes with a Message-ID of its own, which is replaced so that it matches
        // the segment names OpenPost writes. Part numbers count from 1: the first part of f0.bin
        // becomes "<f0.bin-1@t>".
        std::map<std::string, std::string> articles;
        for (const PostedFile& file : files) {
            const auto texts = PostParts(file.name, file.data, file.partSize);
            for (std::size_t i = 0; i < texts.size(); ++i) {
                std::string text = texts[i];
                const std::string id = "<" + file.name + "-" + std::to_string(i + 1) + "@t>";
                // The prefix "Message-ID: " is 12 characters long, so at + 12 is the opening
                // bracket. The length at - 11 back from the closing bracket takes in both
                // brackets: with "Message-ID: <ab>" starting at 0, the closing bracket is at 15
                // and 15 - 11 = 4 characters, "<ab>", are replaced.
                const std::size_t at = text.find("Message-ID: <");
                text.replace(at + 12, text.find('>', at) - at - 11, id);
                articles[id] = text;
            }
        }
        return articles;
    }
    // An NZB set of the files, each segment "<name-i@t>".
    CNZBSet* OpenPost(const std::vector<PostedFile>& files)
    {
        std::vector<NZBFileSpec> specs;
        for (const PostedFile& file : files) {
            NZBFileSpec spec;
            // Rounds up, so that a short rest gets a part of its own: 2500 bytes in parts of 1000
            // give (2500 + 999) / 1000 = 3, while 6000 bytes give exactly 6. It has to agree with
            // the number of texts PostParts makes, or the set would ask for articles no server was
            // given.
            const std::size_t parts = (file.data.size() + file.partSize - 1) / file.partSize;
            spec.subject = "\"" + file.name + "\" yEnc (1/" + std::to_string(parts) + ")";
            if (file.date != 0)
                spec.date = std::to_string(file.date);
            // The IDs stand here without angle brackets, while the keys of Articles carry them.
            // Each segment states the full part size, also a last one that is shorter.
            for (std::size_t i = 1; i <= parts; ++i)
                spec.segments.push_back({std::to_string(file.partSize), "", file.name + "-" + std::to_string(i) + "@t"});
            specs.push_back(spec);
        }
        // The counter gives each post of a test its own NZB file name, post1.nzb, post2.nzb and so
        // on, so that a later post does not overwrite an earlier one.
        CNZBSet* set = OpenNZB(WriteNZB("post" + std::to_string(++fPosts) + ".nzb", MakeNZB(specs)));
        if (set) {
            // Keeps the set open until the fixture goes, beyond the life of the jobs a test
            // creates and destroys on it. The header list is used only after this.
            fHeld.push_back(std::make_unique<SMessageSetOpen>(set));
            // Queued, as the opener queues a new NZB file.
            CArticleHeaderList* list = set->GetHeaderList();
            for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
                list->GetArticle(i)->SetState(kStateMarked);
            // The states were set header by header, so the totals of the set are taken anew here;
            // tests read them through GetMarked right afterwards.
            set->RecalculateCounts_TS();
        }
        return set;
    }
    // Makes files f0.bin, f1.bin and so on, each of exactly the given number of parts:
    // SmallFiles(3, 8) gives three files of 8000 bytes in parts of 1000, 24 articles in all. The
    // names repeat from call to call, so several posts made this way in one test have the same
    // Message-IDs and target files.
    static std::vector<PostedFile> SmallFiles(int count, int parts)
    {
        std::vector<PostedFile> files;
        for (int i = 0; i < count; ++i)
            files.push_back({"f" + std::to_string(i) + ".bin", BinaryData(std::size_t(parts) * 1000, i + 1), 1000});
        return files;
    }
    // Returns the first header whose name for part 1 contains the given text, or null when there
    // is none. This is a substring search, so pass the full file name with its suffix. List
    // positions count from 1.
    static CArticleHeader* Named(CMessageSet* set, const std::string& name)
    {
        CArticleHeaderList* list = set->GetHeaderList();
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            if (CArticleHeader* header = list->GetArticle(i); header->GetPartFilename(1).find(name) != std::string::npos)
                return header;
        return nullptr;
    }

    // What a job hands out, without running it: (file name, part) pairs,
    // each task's claim undone afterwards.
    struct Handed {
        // Null when the job had no task to give, or when the task was not an article task; Drain
        // takes either as the end.
        CArticleHeader* header;
        // The part number of a part task, counted from 1. A task that is not a part task is
        // reported as part 1, and 0 goes with the null header when there was no task.
        std::int16_t part;
    };
    // Takes one task and leaves it claimed: the task is kept in fOutstanding and not performed, so
    // its part stays unavailable to this and other jobs until Release runs. A test that forgets
    // the release would leave the task in the list for the next caller.
    static Handed Next(TDownloadJob& job)
    {
        TTask* task = job.GetNextTask();
        if (!task)
            return {nullptr, 0};
        auto* base = dynamic_cast<TArticleTaskBase*>(task);
        auto* part = dynamic_cast<TPartTask*>(task);
        Handed handed{base ? base->GetHeader() : nullptr, part ? part->GetPart() : std::int16_t(1)};
        fOutstanding().push_back(task);
        return handed;
    }
    // Takes tasks until the job gives none, with a bound of 200 so that a job that kept producing
    // tasks would end the loop and show up in the caller's count. The claims stay, which is why
    // the same part cannot come up twice in the result.
    static std::vector<Handed> Drain(TDownloadJob& job)
    {
        std::vector<Handed> all;
        for (int i = 0; i < 200; ++i) {
            Handed handed = Next(job);
            if (!handed.header)
                break;
            all.push_back(handed);
        }
        return all;
    }
    // Frees the claims of the tasks handed out and not run.
    static void Release(TDownloadJob& job)
    {
        // Ends each task the way an unsuccessful one ends, but with kNoErr as the code, so that
        // the part becomes free without an error being reported. The list is shared by all jobs:
        // the tasks another job handed out are also passed to the job given here, and one call is
        // enough after several jobs were drained. Call it while the sets and headers still exist.
        for (TTask* task : fOutstanding()) {
            task->TaskFinished(false);
            job.TaskFailed(task, kNoErr);
        }
        fOutstanding().clear();
    }
    // A function-local static, so the list outlives the single test. It has to be emptied with
    // Release before the test ends, or the next test would find pointers to tasks whose sets are
    // gone.
    static std::vector<TTask*>& fOutstanding()
    {
        static std::vector<TTask*> tasks;
        return tasks;
    }
    // Drops the part numbers and repeats, for tests that ask which headers a job chose; the size
    // of the Handed list then tells whether the parts were complete.
    static std::set<CArticleHeader*> Headers(const std::vector<Handed>& handed)
    {
        std::set<CArticleHeader*> headers;
        for (const Handed& h : handed)
            headers.insert(h.header);
        return headers;
    }

    // Runs a job's tasks on a thread of the test, as a news thread would.
    void RunJob(TDownloadJob& job, TNNTPThread& thread)
    {
        for (int i = 0; i < 500; ++i) {
            TTask* task = job.GetNextTask();
            if (!task)
                return;
            thread.PreTask(task);
            OSErr code;
            // A task can report its failure by return value or by throwing an OSErr. Both are
            // brought to one code here, so the job hears of them in the same way.
            try {
                code = task->PerformTask();
            } catch (OSErr thrown) {
                code = thrown;
            }
            task->TaskFinished(code == kNoErr);
            // The task has ended by now, so an OSErr thrown here comes from the job's own
            // handling. It fails the test with both codes and stops the run, as the state of the
            // job is no longer known.
            try {
                if (code == kNoErr)
                    job.TaskSucceeded(task);
                else
                    job.TaskFailed(task, code);
            } catch (OSErr thrown) {
                ADD_FAILURE() << "the job threw " << thrown << " after " << code;
                return;
            }
        }
    }

    // Waits (bounded) until no news thread of the manager is busy.
    bool WaitForDownloads() { return WaitUntilNoConnectionBusy(manager); }

    // A subscription of one group of account, its headers 1..count marked
    // for download and counted.
    CNewsSet* Subscription(CAccountObject* account, int count, const std::string& groupName = "alt.test")
    {
        auto* set = new (gMessageSets) CNewsSet(gMessageSets);
        set->SetType(kSetTypeSubscription);
        set->setValue(kPropSetName, 'cstr', groupName.c_str());
        gMessageSets->AddObject(set);
        auto* group = static_cast<CNewsgroupObject*>(set->GetNewsgroupList()->NewObject());
        group->setValue(kPropNewsgroupName, 'cstr', groupName.c_str());
        // The group is tied to the server by the account's ID, so the account must have been
        // created before the subscription.
        const std::int32_t accountID = account->GetID();
        group->setValue(kPropGroupAccount, 'long', &accountID);
        set->AddNewsgroup(group, true);
        // Opened before the headers are added, and held like the sets of OpenPost until the
        // fixture is destroyed.
        fHeld.push_back(std::make_unique<SMessageSetOpen>(set));
        CArticleHeaderList* list = set->GetHeaderList();
        for (int n = 1; n <= count; ++n) {
            const std::string subject = "Article " + std::to_string(n);
            // The set's ID is part of the Message-ID, so the first article of one subscription
            // differs from the first article of another in the same test.
            const std::string id = "<s" + std::to_string(n) + "." + std::to_string(set->GetID()) + "@t>";
            auto* header = new (list) CArticleHeader(list, "Poster <p@example.com>", subject.c_str(), id.c_str(),
                                                     group->GetID(), set->GetID(), n, 10, 1000, 1000, "");
            list->AddHeader(header, "");
            // Marked so that a job takes the header, and with content complete rather than
            // decoded, since a marked header whose body is already here would be unmarked instead
            // of fetched.
            header->SetState(kStateMarked);
            header->SetContent(kContentComplete);
        }
        set->RecalculateCounts_TS();
        return set;
    }
    // Updates posted for the set whose first codes are codes.
    int Posted(CMessageSet* set, std::vector<std::int16_t> codes, std::int32_t headerID = -1)
    {
        // Updates reach the recorded list by way of the main thread's queue, so what is still
        // waiting there has to run before the count.
        platform::MainThreadQueue::Shared().RunPending();
        int n = 0;
        for (const UIUpdate& update : updates) {
            bool same = update.setID == set->GetID() && (headerID < 0 || update.headerID == headerID);
            for (std::size_t i = 0; i < codes.size() && same; ++i)
                same = update.codes[i] == codes[i];
            n += same;
        }
        return n;
    }
    // Sets how many connections the account opens, and so how many jobs can run side by side after
    // DownloadSelf. Tests call it before they start the download.
    static void Opening(CAccountObject* account, std::int16_t connections)
    {
        account->setValue(kPropAccountConnectionsToOpen, 'shor', &connections);
    }
    // Counts commands that begin with the prefix; rfind with position 0 looks at the start only,
    // so a prefix found later in a line does not count.
    static int Count(const std::vector<std::string>& commands, const std::string& prefix)
    {
        int n = 0;
        for (const std::string& command : commands)
            n += command.rfind(prefix, 0) == 0;
        return n;
    }

    // Declared before the engine, which keeps a pointer to it. Members are destroyed in reverse
    // order, so the engine goes before the manager it points to.
    NetworkManager manager;
    DownloadJobEngine jobEngine{&manager};
    NetworkHeaderDownloads headerDownloads;

private:
    DownloadEngine* fPreviousEngine = nullptr;
    std::optional<ScopedHeaderContext> fDownloadsScope;
    int fPosts = 0;

protected:
    // Declared last and therefore destroyed first: the sets are closed while the manager, the
    // engine and the header downloads are still there, but after the destructor's body has ended
    // the threads.
    std::vector<std::unique_ptr<SMessageSetOpen>> fHeld;
};

// A server that has the group but none of its articles.
void ServeNoArticles(ScriptedPeer& peer)
{
    // Speaks just enough NNTP to keep a client going. GROUP succeeds with count, first and last
    // number (100 articles, 1 to 100), so the failure appears at the article and not at the group.
    // The link stays up after a 430, which lets one connection collect a long run of missing
    // articles.
    peer.Send("200 scripted server ready\r\n");
    while (!peer.Stopping()) {
        bool closed = false;
        const std::string line = peer.ReadLine(&closed);
        if (closed)
            return;
        if (line.rfind("GROUP ", 0) == 0)
            peer.Send("211 100 1 100 " + line.substr(6) + "\r\n");
        else if (line.rfind("ARTICLE", 0) == 0 || line.rfind("BODY", 0) == 0 || line.rfind("HEAD", 0) == 0 ||
                 line.rfind("STAT", 0) == 0)
            peer.Send("430 no such article\r\n");
        else if (line == "MODE READER")
            peer.Send("200 reader\r\n");
        else if (line == "QUIT") {
            peer.Send("205 bye\r\n");
            return;
        } else
            peer.Send("500 what\r\n");
    }
}

// A server that greets only once the test opens its gate (or after ten
// seconds), then serves the articles.
struct GatedServer {
    // The articles are captured by reference, so the map has to outlive the server; the tests
    // declare it first. While the gate is closed the client has a connection but no greeting,
    // which holds its job in a known state for the test to look at.
    explicit GatedServer(const std::map<std::string, std::string>& articles)
        : server([this, &articles](ScriptedPeer& peer) {
              for (int i = 0; i < 2000 && !open && !peer.Stopping(); ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              ServeArticles(peer, articles);
          })
    {
    }
    // Declared before the server, whose script reads it on another thread: it exists before the
    // first connection can come in and is still there while the server is being destroyed. It is
    // atomic because the test thread writes it.
    std::atomic<bool> open{false};
    ScriptedServer server;
};

}  // namespace

// Three files of eight parts make 24 articles for four connections. Claiming is right if the
// server saw 24 requests with each ID once; a part claimed by two jobs would raise the count, and
// one left out would be missing from both the requests and the finished file.
TEST_F(DownloadJobs, FourJobsOnOneSetFetchEveryPartOnceAndEmptyTheQueue)
{
    const auto files = SmallFiles(3, 8);
    const auto articles = Articles(files);
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, articles); });
    Opening(Server(server.Port(), 4), 4);
    CNZBSet* set = OpenPost(files);
    ASSERT_NE(set, nullptr);
    ASSERT_GT(set->GetMarked(), 0);

    set->DownloadSelf(false, false);
    ASSERT_TRUE(WaitForDownloads());

    const std::vector<std::string> commands = server.Commands();
    // A multiset keeps repeated requests, which a set would hide. The number 8 is the length of
    // "ARTICLE ", so the Message-ID remains with its brackets.
    std::multiset<std::string> fetched;
    for (const std::string& command : commands)
        if (command.rfind("ARTICLE ", 0) == 0)
            fetched.insert(command.substr(8));
    EXPECT_EQ(fetched.size(), articles.size());
    for (const auto& [id, text] : articles)
        EXPECT_EQ(fetched.count(id), 1u) << id;
    // Which job gets how many parts depends on timing, and a fast job may leave little for the
    // last connection. The test therefore asks for two connections, not four.
    EXPECT_GE(server.Connections(), 2) << "the jobs ran on several connections";
    for (const PostedFile& file : files)
        EXPECT_TRUE(varn::test::ReadAll(downloads / file.name) == file.data) << file.name;
    set->RecalculateCounts_TS();
    // Starts at -1, so a property that was not filled in cannot pass for an empty queue.
    std::int32_t queued = -1;
    set->getValue(kPropMarkedCount, 'long', &queued, sizeof queued);
    EXPECT_EQ(queued, 0);
    EXPECT_TRUE(errors.entries.empty());
}

// The first link gets the resetting script and the later ones the normal script. Two files of six
// parts give 12 articles, so one rerun means 13 requests: 12 different IDs, of which one was asked
// for twice. More repeats would mean that the reset also disturbed the other jobs.
TEST_F(DownloadJobs, AResetConnectionRerunsItsTaskOnceWhileTheOtherJobsGoOn)
{
    const auto files = SmallFiles(2, 6);
    const auto articles = Articles(files);
    ScriptedServer server(std::vector<ScriptedServer::Script>{
        [&](ScriptedPeer& peer) { ServeArticles(peer, articles, ArticleFault::kReset); },
        [&](ScriptedPeer& peer) { ServeArticles(peer, articles); }});
    Opening(Server(server.Port(), 4), 4);
    CNZBSet* set = OpenPost(files);
    ASSERT_NE(set, nullptr);
    set->DownloadSelf(false, false);
    ASSERT_TRUE(WaitForDownloads());

    std::map<std::string, int> fetched;
    for (const std::string& command : server.Commands())
        if (command.rfind("ARTICLE ", 0) == 0)
            ++fetched[command.substr(8)];
    int twice = 0;
    for (const auto& [id, times] : fetched) {
        EXPECT_LE(times, 2) << id;
        twice += times == 2;
    }
    EXPECT_EQ(fetched.size(), articles.size());
    EXPECT_EQ(twice, 1) << "only the reset task ran again";
    for (const PostedFile& file : files)
        EXPECT_TRUE(varn::test::ReadAll(downloads / file.name) == file.data) << file.name;
    EXPECT_TRUE(errors.entries.empty()) << "the rerun succeeded: nothing is logged";
}

// Runs the same kind of download against a real NNTP server program. NServ has no stored articles
// to set up: the segment ID itself says which file and which bytes to serve. The test is skipped
// where the program is not installed.
TEST_F(DownloadJobs, NServServesFourJobsByteForByte)
{
    if (!NServServer::Available())
        GTEST_SKIP() << "nzbget (NServ) is not installed";
    const fs::path data = home.Path() / "nserv";
    fs::create_directories(data / "fol");
    std::vector<std::pair<std::string, std::string>> posted;
    std::vector<NZBFileSpec> specs;
    for (int f = 0; f < 3; ++f) {
        const std::string name = "n" + std::to_string(f) + ".bin";
        const std::string content = BinaryData(12 * 1500, 20 + f);
        std::ofstream(data / "fol" / name, std::ios::binary) << content;
        posted.emplace_back(name, content);
        NZBFileSpec spec;
        spec.subject = "\"" + name + "\" yEnc (1/12)";
        // The ID names file, part number, offset and size. Part 1 of n0.bin is
        // "fol/n0.bin?1=0:1500" and part 12 is "fol/n0.bin?12=16500:1500", which ends at 18000,
        // the length of the content. The offset counts from 0 while the part number counts from 1.
        for (int i = 0; i < 12; ++i)
            spec.segments.push_back({"1500", "", "fol/" + name + "?" + std::to_string(i + 1) + "=" +
                                                     std::to_string(i * 1500) + ":1500"});
        specs.push_back(spec);
    }
    NServServer nserv(data, 1);
    ASSERT_TRUE(nserv.Running());
    Opening(Server(nserv.Port(), 4), 4);
    CNZBSet* set = OpenNZB(WriteNZB("nserv.nzb", MakeNZB(specs)));
    ASSERT_NE(set, nullptr);
    // The NZB was opened without OpenPost, so holding the set open, marking its headers and
    // recounting are done here by hand.
    SMessageSetOpen open(set);
    for (ArrayIndexT i = 1; i <= set->GetHeaderList()->GetCount(); ++i)
        HeaderAt(set, i)->SetState(kStateMarked);
    set->RecalculateCounts_TS();
    set->DownloadSelf(false, false);
    ASSERT_TRUE(WaitForDownloads());
    for (const auto& [name, content] : posted)
        EXPECT_TRUE(varn::test::ReadAll(downloads / name) == content) << name;
    set->RecalculateCounts_TS();
    EXPECT_EQ(set->GetMarked(), 0);
}

// Five files cover the cases that separate the modes: a is marked, b expired-marked and selected,
// c unread, d marked and selected, and e marked although its body is here. Each mode is then
// drained on a fresh job and must give its own headers with both of their parts, no more.
TEST_F(DownloadJobs, EachModeTakesItsOwnList)
{
    CNZBSet* set = OpenPost(SmallFiles(5, 2));
    ASSERT_NE(set, nullptr);
    CArticleHeader* a = Named(set, "f0.bin");
    CArticleHeader* b = Named(set, "f1.bin");
    CArticleHeader* c = Named(set, "f2.bin");
    CArticleHeader* d = Named(set, "f3.bin");
    CArticleHeader* e = Named(set, "f4.bin");
    ASSERT_TRUE(a && b && c && d && e);
    a->SetState(kStateMarked);
    b->SetState(kStateExpiredMarked);
    c->SetState(kStateUnread);
    d->SetState(kStateMarked);
    e->SetState(kStateMarked);
    e->SetContent(kContentDecodedFile);   // its body is here already
    b->SetSelected(true);
    d->SetSelected(true);
    set->RecalculateCounts_TS();

    // Holds one marked and one unread header. Mode 7 is to give a and pass over c, so being in the
    // given list is not enough.
    CArticleHeaderList given(set, set->GetHeaderList());
    given.AddArticle(a);
    given.AddArticle(c);
    const struct {
        const char* name;
        std::int16_t mode;
        std::set<CArticleHeader*> headers;
    } cases[] = {
        {"0: marked, expired-marked on the first build", TDownloadJob::kModeMarked, {a, b, d}},
        {"2: the selected headers", TDownloadJob::kModeSelection, {b, d}},
        {"6: one article, no list", TDownloadJob::kModeArticle, {d}},
        {"7: a given list, unmarked ones passed over", TDownloadJob::kModeHeaderList, {a}},
    };
    // Inside this loop c is the table entry and hides the header of the same name declared above;
    // the header c is used again after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The job of the first case takes the mark off e, so it is set again to give each mode the
        // same start.
        e->SetState(kStateMarked);
        TDownloadJob job(set, c.mode);
        // Modes 6 and 7 do not find their headers in the set by themselves: the article or the
        // list has to be given before the first task is asked for.
        if (c.mode == TDownloadJob::kModeArticle)
            job.StartWithArticle(d);
        if (c.mode == TDownloadJob::kModeHeaderList)
            job.SetHeaderList(&given);
        const auto handed = Drain(job);
        EXPECT_EQ(Headers(handed), c.headers);
        // Each file has two parts, so the first case must hand out 3 * 2 = 6 tasks. Comparing the
        // count as well as the headers catches a part that is missing or handed out twice.
        const std::size_t parts = c.headers.size() * 2;
        EXPECT_EQ(handed.size(), parts) << "every part once";
        Release(job);
        if (c.mode == TDownloadJob::kModeMarked) {
            EXPECT_EQ(e->GetState(), kStateUnread) << "a header with its body is unmarked, not fetched";
        }
    }

    // Modes 0 and 4 take up headers marked meanwhile; the others keep the
    // list they built.
    for (std::int16_t mode : {TDownloadJob::kModeMarked, TDownloadJob::kModeSelection}) {
        // Header c is put back to unread and unselected before each round, so that it is outside
        // the list when the job builds it.
        c->SetState(kStateUnread);
        c->SetSelected(false);
        TDownloadJob job(set, mode);
        // The first task makes the job build its list. Only changes made after this call show
        // whether the mode looks at the set again.
        ASSERT_NE(Next(job).header, nullptr);
        c->SetState(kStateMarked);
        c->SetSelected(true);
        const auto rest = Drain(job);
        EXPECT_EQ(Headers(rest).count(c), mode == TDownloadJob::kModeMarked ? 1u : 0u) << mode;
        Release(job);
    }
}

// Two jobs take turns on a set of 2 * 3 = 6 parts. Ten calls are more than there are parts, so the
// test also covers jobs that keep asking once the others have claimed the rest; six different
// pairs must come out and no pair twice.
TEST_F(DownloadJobs, JobsOfOneSetShareThePartsAndAnEmptyQueueGivesNoTask)
{
    CNZBSet* set = OpenPost(SmallFiles(2, 3));
    ASSERT_NE(set, nullptr);
    TDownloadJob first(set, TDownloadJob::kModeMarked);
    TDownloadJob second(set, TDownloadJob::kModeMarked);
    std::vector<Handed> handed;
    for (int i = 0; i < 10; ++i) {
        TDownloadJob& job = i % 2 == 0 ? first : second;
        const Handed h = Next(job);
        if (h.header)
            handed.push_back(h);
    }
    std::set<std::pair<CArticleHeader*, std::int16_t>> unique;
    for (const Handed& h : handed)
        EXPECT_TRUE(unique.insert({h.header, h.part}).second) << "a part was handed out twice";
    EXPECT_EQ(unique.size(), 6u);
    // Also frees the parts the second job claimed, since the outstanding tasks are kept in one
    // list.
    Release(first);

    CNZBSet* empty = OpenPost(SmallFiles(1, 2));
    ASSERT_NE(empty, nullptr);
    // With its single header unread, nothing in the set is queued. The job must then give no task
    // and call itself inactive, instead of waiting for work.
    HeaderAt(empty, 1)->SetState(kStateUnread);
    empty->RecalculateCounts_TS();
    TDownloadJob idle(empty, TDownloadJob::kModeMarked);
    EXPECT_EQ(idle.GetNextTask(), nullptr);
    EXPECT_FALSE(idle.IsActive());
}

// The server holds f0.bin but not the only part of f1.bin, and there is no second server to ask.
// The header is then marked expired but stays in the set, because an NZB set keeps its headers.
// The failure is counted once, and f0.bin must still arrive whole.
TEST_F(DownloadJobs, AMissingNZBArticleIsMarkedExpiredAndReported)
{
    const auto files = SmallFiles(2, 1);
    auto articles = Articles(files);
    articles.erase("<f1.bin-1@t>");
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, articles); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenPost(files);
    ASSERT_NE(set, nullptr);
    TDownloadJob job(set, TDownloadJob::kModeMarked);
    // Drops the updates from opening the set, so that the row update looked for below has to come
    // from this job.
    updates.clear();
    RunJob(job, ThreadFor(account));
    CArticleHeader* gone = Named(set, "f1.bin");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->GetState(), kStateExpiredMarked);
    EXPECT_EQ(set->GetHeaderList()->GetCount(), 2) << "NZB sets keep the header";
    EXPECT_TRUE(varn::test::ReadAll(downloads / "f0.bin") == files[0].data);
    platform::MainThreadQueue::Shared().RunPending();
    bool expiredRow = false;
    for (const UIUpdate& update : updates)
        expiredRow |= update.headerID == gone->GetID() && update.codes[0] == TDownloadJob::kUpdateHeaderRow;
    EXPECT_TRUE(expiredRow) << "code 8 for the expired header";
    EXPECT_EQ(job.GetConsecutiveFailures(), 1);
}

// Feeds the job successes and refusals directly, without a server, and checks after each step
// which server position it would start from and which date it remembers. Nearby dates keep the
// position of the last success, and a jump in the dates starts the search over.
TEST_F(DownloadJobs, ServerMemoryFollowsDatesAndKeepsEightBadPositions)
{
    CNZBSet* set = OpenPost(SmallFiles(1, 2));
    ASSERT_NE(set, nullptr);
    TDownloadJob job(set, TDownloadJob::kModeMarked);
    // The largest distance in dates over which a position is kept. In the table the second success
    // is exactly this far from the first and still sets position 3. The last is 1000001 + 2 * day
    // against 1000000 + day, which is day + 1 and so one second too far: the date is cleared and
    // the job goes back to the first position not marked bad. Since 1 and 2 are marked by then,
    // that is 3 again.
    const std::uint32_t day = TDownloadJob::kServerMemorySeconds;
    const struct {
        const char* step;
        bool bad;   // DontUseAccountAgain instead of SetLastAccount
        std::int16_t index;
        std::uint32_t date;
        std::int16_t accountIndex;
        std::uint32_t lastDate;
    } steps[] = {
        {"the first success records only its date", false, 3, 1000000, 1, 1000000},
        {"a success within a day sets the position", false, 3, 1000000 + day, 3, 1000000 + day},
        {"positions 1 and 2 refuse", true, 1, 0, 3, 1000000 + day},
        {"", true, 2, 0, 3, 1000000 + day},
        {"more than a day newer: back to the first good position", false, 3, 1000001 + 2 * day, 3, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (s.bad)
            job.DontUseAccountAgain(s.index);
        else
            job.SetLastAccount(s.index, ProgramDate(s.date));
        EXPECT_EQ(job.GetAccountIndex(), s.accountIndex);
        EXPECT_EQ(job.GetLastDate(), s.lastDate);
    }
    // Positions 1 and 2 were refused above, so twelve positions are reported in all. The list
    // takes the first eight and ignores 9 to 12.
    for (std::int16_t i = 3; i <= 12; ++i)
        job.DontUseAccountAgain(i);
    EXPECT_EQ(job.GetBadServers(), (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The first server refuses and the second has all four parts. The job has to remember the refusal
// by position and still complete the file from the other server, although it runs on a thread of
// the refusing account.
TEST_F(DownloadJobs, RefusingServersAreRememberedAndTheFileStillArrives)
{
    const auto files = SmallFiles(1, 4);
    const auto articles = Articles(files);
    ScriptedServer refusing([&](ScriptedPeer& peer) { ServeArticles(peer, articles, ArticleFault::kRefuse); });
    ScriptedServer good([&](ScriptedPeer& peer) { ServeArticles(peer, articles); });
    CAccountObject* first = Server(refusing.Port());
    Server(good.Port());
    CNZBSet* set = OpenPost(files);
    ASSERT_NE(set, nullptr);
    TDownloadJob job(set, TDownloadJob::kModeMarked);
    RunJob(job, ThreadFor(first));
    EXPECT_TRUE(varn::test::ReadAll(downloads / "f0.bin") == files[0].data);
    ASSERT_FALSE(job.GetBadServers().empty());
    EXPECT_EQ(job.GetBadServers().front(), 1) << "502 marks the first position";
}

// Separates two ways of running out of work. A job that passes too many rounds without a task
// gives up where it is, while a job that reaches the end of its list moves on to the next set that
// can be downloaded.
TEST_F(DownloadJobs, IdleRoundsEndTheJobWithoutMovingOnButAnExhaustedListAdvances)
{
    SetAdvance(true, false);
    manager.setRetryAllowed(true);
    NetworkManager::sharedNetworkManager().setRetryAllowed(true);
    // The two sizes lie on either side of the limit. With 120 headers that are marked but already
    // have their bodies, the 99 rounds are used up before the list is. With five headers the list
    // ends first, and the job may advance.
    CNZBSet* done = OpenPost(SmallFiles(120, 2));
    CNZBSet* small = OpenPost(SmallFiles(5, 2));
    CNZBSet* paused = OpenPost(SmallFiles(1, 2));
    CNZBSet* next = OpenPost(SmallFiles(1, 2));
    ASSERT_TRUE(done && small && paused && next);
    const bool on = true;
    paused->setValue(kPropPaused, 'bool', &on);
    // The headers stay marked from OpenPost, but their bodies count as present. Both sets
    // therefore look queued and yet hold nothing to fetch.
    for (CNZBSet* finished : {done, small}) {
        CArticleHeaderList* list = finished->GetHeaderList();
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            list->GetArticle(i)->SetContent(kContentDecodedFile);
    }

    TDownloadJob stuck(done, TDownloadJob::kModeMarked);
    ASSERT_TRUE(stuck.GetAutoAdvance());
    EXPECT_EQ(stuck.GetNextTask(), nullptr);
    EXPECT_EQ(stuck.GetSet(), done) << "99 rounds without a task: no advance";

    // The sets stand in the order they were opened: after small comes paused, then next. The job
    // has to step over the paused one and take its first task from next.
    TDownloadJob mover(small, TDownloadJob::kModeMarked);
    const Handed handed = Next(mover);
    EXPECT_EQ(mover.GetSet(), next) << "the paused set is passed over";
    EXPECT_EQ(handed.header ? handed.header->GetMessageSet() : nullptr, next);
    // Gives the claimed part back, so that the drain below goes through the whole set once more
    // before it finds that no set follows.
    Release(mover);
    const auto rest = Drain(mover);
    EXPECT_EQ(mover.GetSet(), next) << "no further set: the job ends";
    Release(mover);
    (void)rest;
}

// The questions HeaderQueued and TotalAmountQueued can come from a thread that does not run the
// job. One job is asked from a second thread, then another shows that a reset makes its list start
// over.
TEST_F(DownloadJobs, QueueQuestionsAnswerFromOtherThreadsAndResetsRestartTheList)
{
    CNZBSet* set = OpenPost(SmallFiles(3, 2));
    ASSERT_NE(set, nullptr);
    CArticleHeader* one = HeaderAt(set, 2);
    TDownloadJob single(set, TDownloadJob::kModeArticle);
    single.StartWithArticle(one);
    // Each variable starts with the opposite of the expected answer, so a call that left it alone
    // would fail the test.
    bool startQueued = false, otherQueued = true;
    std::int32_t count = 0;
    std::int64_t queued = 0, complete = 0;
    // The asking thread writes into the locals by reference. They are read only after join, which
    // ends the thread and makes its writes visible here.
    std::thread asker([&] {
        startQueued = single.HeaderQueued(one);
        otherQueued = single.HeaderQueued(HeaderAt(set, 1));
        single.TotalAmountQueued(count, queued, complete);
    });
    asker.join();
    EXPECT_TRUE(startQueued);
    EXPECT_FALSE(otherQueued);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(single.ResetGlobal(set)) << "a job is never reset to its own set";

    // A given list restarts from the top in queue order after a reset.
    CArticleHeaderList given(set, set->GetHeaderList());
    for (ArrayIndexT i = 1; i <= 3; ++i)
        given.AddArticle(HeaderAt(set, i));
    TDownloadJob listed(set, TDownloadJob::kModeHeaderList);
    listed.SetHeaderList(&given);
    // The list is in use from this point, with the job past the start of it. Without that, the
    // reset below would have nothing to restart.
    const Handed first = Next(listed);
    ASSERT_NE(first.header, nullptr);
    EXPECT_TRUE(listed.HeaderQueued(first.header));
    Release(listed);
    listed.ResetDownload(set);
    EXPECT_EQ(Next(listed).header, first.header) << "the reset list starts at the top again";
    Release(listed);
}

// A job may be destroyed on a thread that must not change the set's open count itself, so it posts
// code 33 instead. Exactly one such update must arrive for one job, or the count would be lowered
// too often or not at all.
TEST_F(DownloadJobs, CleanUpAsksTheMainThreadToLowerTheOpenCount)
{
    CNZBSet* set = OpenPost(SmallFiles(1, 2));
    ASSERT_NE(set, nullptr);
    updates.clear();
    {
        // The job lives in a block of its own, so that it is gone before the updates are counted.
        // Its claim is released inside the block, while it can still take the task back.
        TDownloadJob job(set, TDownloadJob::kModeMarked);
        ASSERT_NE(Next(job).header, nullptr);
        Release(job);
    }
    platform::MainThreadQueue::Shared().RunPending();
    int lowered = 0;
    for (const UIUpdate& update : updates)
        lowered += update.setID == set->GetID() && update.codes[0] == TDownloadJob::kUpdateLowerOpenCount;
    EXPECT_EQ(lowered, 1);
    set->DecrementOpenCount();   // what the main thread does with code 33
}

// A missing article of a subscription is handled by the account's setting, unlike one of an NZB
// set. Policy 1 removes the header and adds one to the complete count; policies 0 and 2 keep the
// header and mark it expired. Each case uses a new subscription with one article, on the same
// server.
TEST_F(DownloadJobs, AMissingSubscriptionArticleFollowsTheAccountsExpiredPolicy)
{
    ScriptedServer server(ServeNoArticles);
    CAccountObject* account = Server(server.Port());
    const struct {
        const char* name;
        std::int16_t policy;
        bool deleted;
    } cases[] = {
        {"1: the header is deleted and counted complete", TDownloadJob::kPolicyDelete, true},
        {"0: the header is marked expired", 0, false},
        {"2: the header is marked expired", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account->setValue(kPropAccountExpiredHandling, 'shor', &c.policy);
        CNewsSet* set = Subscription(account, 1, "alt.policy" + std::to_string(c.policy));
        CArticleHeader* header = HeaderAt(set, 1);
        // Noted before the run, because with policy 1 the header is no longer in the list when the
        // updates are checked.
        const std::int32_t id = header->GetID();
        // The server goes on collecting commands over the three cases, and the complete count is a
        // global one. Both are therefore compared as differences to their values before the run.
        const int fetchedBefore = Count(server.Commands(), "ARTICLE");
        const auto completeBefore = SGlobalDownloadData::sCompleteNum.load();
        updates.clear();
        {
            // The block ends the job before the updates are counted, so that what it posts while
            // being destroyed is included.
            TDownloadJob job(set, TDownloadJob::kModeMarked);
            RunJob(job, ThreadFor(account));
            EXPECT_EQ(job.GetConsecutiveFailures(), 1);
        }
        EXPECT_EQ(Count(server.Commands(), "ARTICLE") - fetchedBefore, 1) << "asked for once";
        EXPECT_EQ(Posted(set, {TDownloadJob::kUpdateRemoveRows, TDownloadJob::kUpdateSetRow,
                               TDownloadJob::kUpdateCounts}),
                  c.deleted ? 1 : 0);
        EXPECT_EQ(Posted(set, {TDownloadJob::kUpdateHeaderRow}, id), c.deleted ? 0 : 1);
        if (c.deleted) {
            EXPECT_EQ(set->GetHeaderList()->GetCount(), 0);
            EXPECT_EQ(SGlobalDownloadData::sCompleteNum.load() - completeBefore, 1);
        } else {
            ASSERT_EQ(set->GetHeaderList()->GetCount(), 1);
            EXPECT_EQ(header->GetState(), kStateExpiredMarked);
        }
        EXPECT_GE(Posted(set, {TDownloadJob::kUpdateRemoveRows}), 1) << "the exhausted list posts code 4";
    }
}

// With the limit at 21, the set has 21 + 3 = 24 articles, none of which the server holds. The 21st
// failure in a row makes the job select its group again and start counting anew, and the remaining
// three failures leave the counter at 3. The articles themselves must not be asked for twice
// because of it.
TEST_F(DownloadJobs, ALongRunOfMissingArticlesSelectsTheFirstGroupAgain)
{
    ScriptedServer server(ServeNoArticles);
    CAccountObject* account = Server(server.Port());
    // Policy 2 marks the headers expired and keeps them, so the list does not shrink while the job
    // walks through it.
    const std::int16_t mark = 2;
    account->setValue(kPropAccountExpiredHandling, 'shor', &mark);
    const int missing = TDownloadJob::kFailuresBeforeReselect + 3;
    CNewsSet* set = Subscription(account, missing);
    TDownloadJob job(set, TDownloadJob::kModeMarked);
    TNNTPThread& thread = ThreadFor(account);
    job.SetThread(&thread);   // the group is selected on the job's own thread
    RunJob(job, thread);
    job.SetThread(nullptr);
    EXPECT_EQ(job.GetReselections(), 1);
    EXPECT_EQ(job.GetConsecutiveFailures(), 3) << "the counter restarted";

    // The GROUP comes between the 21st and the 22nd request.
    const std::vector<std::string> commands = server.Commands();
    // The commands are walked through in order. A GROUP counts only while exactly 21 articles have
    // been asked for, so the selection made at the start, when the number is still 0, is left out.
    int articles = 0, groupsAfterRun = 0;
    for (const std::string& command : commands) {
        if (command.rfind("ARTICLE", 0) == 0)
            ++articles;
        else if (command == "GROUP alt.test" && articles == TDownloadJob::kFailuresBeforeReselect)
            ++groupsAfterRun;
    }
    EXPECT_EQ(articles, missing) << "each article asked for once";
    EXPECT_EQ(groupsAfterRun, 1);
}

// Auto-advance may go from the last set back to the first, but only once until some set yields a
// task. The first half shows the wrap finding work; the second shows that a job finding none stops
// instead of walking round forever.
TEST_F(DownloadJobs, AFinishedSetWrapsToTheTopOnceUntilASetGivesATask)
{
    SetAdvance(true, false);
    manager.setRetryAllowed(true);
    NetworkManager::sharedNetworkManager().setRetryAllowed(true);
    CNZBSet* top = OpenPost(SmallFiles(1, 2));
    CNZBSet* bottom = OpenPost(SmallFiles(2, 2));
    ASSERT_TRUE(top && bottom);
    // The headers stay marked, but their bodies are present, so the job starting here has nothing
    // to fetch and no set below it.
    for (ArrayIndexT i = 1; i <= bottom->GetHeaderList()->GetCount(); ++i)
        HeaderAt(bottom, i)->SetContent(kContentDecodedFile);

    // The bottom set has nothing left to fetch: the job wraps to the top.
    TDownloadJob job(bottom, TDownloadJob::kModeMarked);
    const Handed handed = Next(job);
    EXPECT_EQ(job.GetSet(), top);
    EXPECT_EQ(handed.header ? handed.header->GetMessageSet() : nullptr, top);
    Release(job);

    // Both sets queued but every part claimed by other jobs: the job wraps
    // once, walks down to its own set again and ends there instead of
    // circling.
    CNZBSet* first = OpenPost(SmallFiles(1, 2));
    CNZBSet* last = OpenPost(SmallFiles(1, 2));
    ASSERT_TRUE(first && last);
    TDownloadJob holdFirst(first, TDownloadJob::kModeMarked);
    TDownloadJob holdLast(last, TDownloadJob::kModeMarked);
    // The two holding jobs must claim the parts of their own set and then stop. With auto-advance
    // on, draining one would carry it on into the other sets.
    holdFirst.SetAutoAdvance(false);
    holdLast.SetAutoAdvance(false);
    EXPECT_EQ(Drain(holdFirst).size(), 2u);
    EXPECT_EQ(Drain(holdLast).size(), 2u);
    // Unmarks the two sets from the first half, so that nothing is queued in them. What remains
    // queued is first and last, with 2 + 2 parts claimed by the holding jobs.
    for (CNZBSet* done : {top, bottom})
        for (ArrayIndexT i = 1; i <= done->GetHeaderList()->GetCount(); ++i)
            HeaderAt(done, i)->SetState(kStateUnread);
    top->RecalculateCounts_TS();
    bottom->RecalculateCounts_TS();
    // Starts at the last of the four sets, wraps to the top, passes top and bottom, finds the part
    // claims in first and is back at last. As no task came up on the way, a second wrap is not
    // made.
    TDownloadJob circler(last, TDownloadJob::kModeMarked);
    EXPECT_EQ(circler.GetNextTask(), nullptr);
    EXPECT_EQ(circler.GetSet(), last);
    // Frees the claims of both holding jobs, as their tasks are in the same list.
    Release(holdFirst);
}

// ResetGlobal answers whether the job will switch. With auto-advance on it accepts another set and
// the next task comes from there; with it off it declines and goes on in its own set. Its own set
// is declined either way.
TEST_F(DownloadJobs, AGlobalResetSwitchesToAnotherSetOnlyWithAutoAdvance)
{
    manager.setRetryAllowed(true);
    NetworkManager::sharedNetworkManager().setRetryAllowed(true);
    CNZBSet* own = OpenPost(SmallFiles(2, 2));
    CNZBSet* other = OpenPost(SmallFiles(1, 2));
    ASSERT_TRUE(own && other);
    for (const bool advance : {true, false}) {
        SCOPED_TRACE(advance ? "auto-advance on" : "auto-advance off");
        // Set before the job is built, and checked through GetAutoAdvance below, so both runs
        // really differ in this one setting.
        SetAdvance(advance, false);
        TDownloadJob job(own, TDownloadJob::kModeMarked);
        ASSERT_EQ(job.GetAutoAdvance(), advance);
        // The job takes a task first, so the reset meets a job at work with a list already built,
        // not a fresh one.
        ASSERT_NE(Next(job).header, nullptr);
        EXPECT_FALSE(job.ResetGlobal(own)) << "never to its own set";
        EXPECT_EQ(job.ResetGlobal(other), advance);
        const Handed handed = Next(job);
        CMessageSet* expected = advance ? static_cast<CMessageSet*>(other) : own;
        EXPECT_EQ(job.GetSet(), expected);
        EXPECT_EQ(handed.header ? handed.header->GetMessageSet() : nullptr, expected);
        Release(job);
    }
}

// Four modes work from a list built once. When the user reorders the queue, ResetDownload with the
// job's own set has to bring such a list into the new order. The same three headers are selected,
// put in one collection, given as a list and share the suffix .bin, so one expected order serves
// the four modes.
TEST_F(DownloadJobs, AResetOfItsOwnSetSortsABuiltListByQueueOrder)
{
    CNZBSet* set = OpenPost(SmallFiles(3, 1));
    ASSERT_NE(set, nullptr);
    CArticleHeader* a = Named(set, "f0.bin");
    CArticleHeader* b = Named(set, "f1.bin");
    CArticleHeader* c = Named(set, "f2.bin");
    ASSERT_TRUE(a && b && c);
    CArticleHeaderList given(set, set->GetHeaderList());
    CFileSet* collection = CFileSet::Make(0, "Series", set->GetHeaderList());
    for (CArticleHeader* header : {a, b, c}) {
        given.AddArticle(header);
        header->SetSelected(true);
        header->SetFileSet(collection);
        collection->AddHeader(header);
    }
    for (const std::int16_t mode : {TDownloadJob::kModeSelection, TDownloadJob::kModeFileSets,
                                    TDownloadJob::kModeFileKind, TDownloadJob::kModeHeaderList}) {
        SCOPED_TRACE(mode);
        // Restores the starting order for each mode, as the previous round left the sort IDs
        // changed. The job must give a first before the reset.
        a->SetSortID(1);
        b->SetSortID(2);
        c->SetSortID(3);
        TDownloadJob job(set, mode);
        if (mode == TDownloadJob::kModeHeaderList)
            job.SetHeaderList(&given);
        if (mode == TDownloadJob::kModeFileSets)
            job.InitListFromFileSet(collection);
        if (mode == TDownloadJob::kModeFileKind)
            job.SetFiletype(0, ".bin");
        ASSERT_EQ(Next(job).header, a);
        Release(job);
        // The queue is reordered meanwhile.
        a->SetSortID(3);
        b->SetSortID(1);
        c->SetSortID(2);
        job.ResetDownload(set);
        std::vector<CArticleHeader*> order;
        for (const Handed& handed : Drain(job))
            order.push_back(handed.header);
        EXPECT_EQ(order, (std::vector<CArticleHeader*>{b, c, a}));
        Release(job);
    }
    // The headers are detached before the collection is deallocated, so none of them keeps a
    // pointer to it.
    for (CArticleHeader* header : {a, b, c})
        header->SetFileSet(nullptr);
    CFileSet::DeallocateFileSet(collection);
}

// The job is given two sets with a third one opened between them. It must take 1 * 2 parts from
// the first and 2 * 2 from the second, and nothing from the set in between. The auto-advance
// preferences are off here: the given list alone leads it to the next set.
TEST_F(DownloadJobs, ASetListJobTakesEachOfItsSetsInTurn)
{
    manager.setRetryAllowed(true);
    NetworkManager::sharedNetworkManager().setRetryAllowed(true);
    CNZBSet* one = OpenPost(SmallFiles(1, 2));
    CNZBSet* outside = OpenPost(SmallFiles(1, 2));
    CNZBSet* two = OpenPost(SmallFiles(2, 2));
    ASSERT_TRUE(one && outside && two);
    TDownloadJob job(one, TDownloadJob::kModeMarked);
    job.SetMessageSetList({one, two});
    EXPECT_TRUE(job.MessageSetQueued(two));
    EXPECT_FALSE(job.MessageSetQueued(outside));
    std::vector<CMessageSet*> sets;
    for (const Handed& handed : Drain(job))
        sets.push_back(dynamic_cast<CMessageSet*>(handed.header->GetMessageSet()));
    EXPECT_EQ(sets, (std::vector<CMessageSet*>{one, one, two, two, two, two}));
    EXPECT_EQ(job.GetSet(), two);
    Release(job);
}

TEST_F(DownloadJobs, FileKindAndCollectionModesTakeTheirHeadersOnly)
{
    CNZBSet* set = OpenPost({{"a.rar", BinaryData(2000, 1), 1000},
                             {"b.rar", BinaryData(2000, 2), 1000},
                             {"c.nfo", BinaryData(1000, 3), 1000}});
    ASSERT_NE(set, nullptr);
    CArticleHeader* a = Named(set, "a.rar");
    CArticleHeader* b = Named(set, "b.rar");
    CArticleHeader* c = Named(set, "c.nfo");
    ASSERT_TRUE(a && b && c);

    // One collection: a and c, whatever their state.
    CFileSet* collection = CFileSet::Make(0, "Series", set->GetHeaderList());
    for (CArticleHeader* header : {a, c}) {
        header->SetFileSet(collection);
        collection->AddHeader(header);
    }
    {
        TDownloadJob job(set, TDownloadJob::kModeFileSets);
        job.InitListFromFileSet(collection);
        EXPECT_TRUE(job.FileSetQueued(collection));
        EXPECT_EQ(Headers(Drain(job)), (std::set<CArticleHeader*>{a, c}));
        Release(job);
    }
    // The headers let go of the collection before it is deallocated; the job after this works on
    // the same headers.
    for (CArticleHeader* header : {a, c})
        header->SetFileSet(nullptr);
    CFileSet::DeallocateFileSet(collection);

    // One file kind, by its suffix.
    TDownloadJob kind(set, TDownloadJob::kModeFileKind);
    kind.SetFiletype(0, ".rar");
    const auto handed = Drain(kind);
    EXPECT_EQ(Headers(handed), (std::set<CArticleHeader*>{a, b}));
    // Two files with two parts each; c.nfo would have raised the count to five.
    EXPECT_EQ(handed.size(), 4u);
    Release(kind);
}

// HeaderIsQueued is answered by the jobs of the shared manager. It must be false before a job
// exists, true while one holds the header and false again once the file is done. The gated server
// keeps the job at the greeting, so that the middle state lasts long enough to be seen.
TEST_F(DownloadJobs, TheSetAsksTheNetworkManagerWhetherARunningJobHoldsAHeader)
{
    const auto files = SmallFiles(1, 3);
    const auto articles = Articles(files);
    GatedServer gated(articles);
    Server(gated.server.Port(), 1);
    CNZBSet* set = OpenPost(files);
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    EXPECT_FALSE(set->HeaderIsQueued(header)) << "no job yet";

    // The set asks the shared manager, so the jobs run on its threads.
    NetworkManager& shared = NetworkManager::sharedNetworkManager();
    // The fixture's engine starts jobs on the fixture's own manager, where the shared manager
    // would not find them. This engine is a local, so the previous one has to be installed again
    // before the test returns.
    DownloadJobEngine sharedEngine{&shared};
    DownloadEngine* previous = InstallDownloadEngine(&sharedEngine);
    set->DownloadSelf(false, false);
    bool held = false;
    for (int i = 0; i < 1000 && !held; ++i) {
        held = set->HeaderIsQueued(header);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(held) << "the running job holds the header";
    gated.open = true;
    bool done = false;
    // Waits at most 3000 * 10 ms = 30 seconds. The main thread's queue is run in each round, since
    // the test is the main thread and nobody else would do it.
    for (int i = 0; i < 3000 && !done; ++i) {
        platform::MainThreadQueue::Shared().RunPending();
        // Two conditions are needed: the connection must have come to rest, and the header's
        // content must have gone beyond kContentComplete, which a stopped download would not bring
        // about.
        done = !shared.connectionBusy() && header->GetContent() > kContentComplete;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(done);
    EXPECT_FALSE(set->HeaderIsQueued(header)) << "the job is done with it";
    EXPECT_TRUE(varn::test::ReadAll(downloads / files[0].name) == files[0].data);
    // The fixture's destructor ends the threads of its own manager only, so those of the shared
    // one are ended here, before the local engine and the server go away.
    shared.safeDestroyThreads();
    InstallDownloadEngine(previous);
}

// The pause is made while the server still withholds its greeting, so the jobs are stopped in the
// middle of connecting. Nothing may be logged for that, and after the resume both files must
// arrive whole.
TEST_F(DownloadJobs, APausedSetReportsNothingAndFinishesAfterItsResume)
{
    const auto files = SmallFiles(2, 4);
    const auto articles = Articles(files);
    GatedServer gated(articles);
    Opening(Server(gated.server.Port(), 2), 2);
    CNZBSet* set = OpenPost(files);
    ASSERT_NE(set, nullptr);
    set->DownloadSelf(false, false);
    for (int i = 0; i < 1000 && !manager.connectionBusy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(manager.connectionBusy());
    manager.pauseAllConnections(set);
    gated.open = true;
    // Leaves the paused threads some time to notice the opened gate, so that an error caused by
    // the pause would be in the log before it is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(errors.entries.empty()) << "a pause is not a failure";
    manager.resumeAllConnections(set);
    ASSERT_TRUE(WaitForDownloads());
    for (const PostedFile& file : files)
        EXPECT_TRUE(varn::test::ReadAll(downloads / file.name) == file.data) << file.name;
    EXPECT_TRUE(errors.entries.empty());
}

// A job chooses its next part under the set's download lock. Stopping a collection has to wait for
// that lock, so that it does not look at the jobs while one of them is halfway into taking a part.
TEST_F(DownloadJobs, StoppingOneCollectionWaitsForTheSetsDownloadLock)
{
    CNZBSet* set = OpenPost(SmallFiles(1, 2));
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    CFileSet* collection = CFileSet::Make(0, "Series", set->GetHeaderList());
    header->SetFileSet(collection);
    collection->AddHeader(header);
    // The lock taken below is the set's, so the test depends on the collection leading back to
    // this very set.
    ASSERT_EQ(collection->GetMessageSet(), set);

    std::atomic<bool> stopped{false};
    set->GetDownloadLock()->Lock();   // a job choosing its next part
    // The stop runs on a thread of its own, so that the test can hold the lock and watch the call
    // not returning. The flag is atomic because both threads use it.
    std::thread stopper([&] {
        manager.stopForFileSet(collection);
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped) << "the stop waits while a part is being chosen";
    set->GetDownloadLock()->Unlock();
    stopper.join();
    EXPECT_TRUE(stopped);
    header->SetFileSet(nullptr);
    CFileSet::DeallocateFileSet(collection);
}

// The articles are really posted to a news server and then fetched again through four connections,
// so the texts pass through another program's storage. The test is skipped, with the reason, when
// no INN server can be had.
TEST_F(DownloadJobs, InnServesFourJobsByteForByte)
{
    std::string why;
    InnServer* inn = InnServer::Get(&why);
    if (!inn)
        GTEST_SKIP() << why;
    const std::string group = "alt.binaries.varnholt.jobs";
    ASSERT_TRUE(inn->CreateGroups({group}));
    // Names of their own: INN keeps every Message-ID it has seen.
    std::vector<PostedFile> files;
    // Process ID and time make the names differ from run to run, which matters because the
    // Message-IDs are derived from the names and a server refuses an ID it already has.
    const std::string run = std::to_string(::getpid()) + "x" + std::to_string(std::time(nullptr));
    for (int i = 0; i < 3; ++i)
        files.push_back({"inn" + run + "-" + std::to_string(i) + ".bin", BinaryData(6 * 1200, 40 + i), 1200});
    std::vector<TestArticle> posts;
    for (const auto& [id, text] : Articles(files)) {
        TestArticle article;
        article.messageID = id;
        // Skips the 9 characters of "Subject: ". The subject then runs up to the end of its line.
        const std::size_t subject = text.find("Subject: ") + 9;
        article.subject = text.substr(subject, text.find("\r\n", subject) - subject);
        // The body starts behind the empty line, 4 characters after the start of the double line
        // break. DotStuffed ends its result with a dot line of 3 characters; it is cut off here
        // because the poster adds its own, and a second one would be read as a new command.
        std::string body = DotStuffed(text.substr(text.find("\r\n\r\n") + 4));
        article.body = body.substr(0, body.size() - 3);   // the poster ends it
        posts.push_back(article);
    }
    NewsPoster poster(inn->readerPort);
    ASSERT_EQ(poster.Post(group, posts), int(posts.size())) << poster.LastReply();

    Opening(Server(inn->readerPort, 4), 4);
    CNZBSet* set = OpenPost(files);
    ASSERT_NE(set, nullptr);
    set->DownloadSelf(false, false);
    ASSERT_TRUE(WaitForDownloads());
    for (const PostedFile& file : files)
        EXPECT_TRUE(varn::test::ReadAll(downloads / file.name) == file.data) << file.name;
    set->RecalculateCounts_TS();
    EXPECT_EQ(set->GetMarked(), 0);
    EXPECT_TRUE(errors.entries.empty());
}

// A full disk concerns all downloads, so the thread must stop the work as a whole and ask for that
// once. The failed part has to be free again, since the user may make room and start over; a part
// left claimed or recorded as written would be missing from the file.
TEST_F(DownloadJobs, ADiskFullOnARunningThreadStopsAllWorkOnceAndFreesThePart)
{
    // The part file's writes find the disk full (the write seam: no file
    // system of our own can be mounted without privileges).
    hooks.writeFailure = kDiskFullErr;
    const auto files = SmallFiles(1, 4);
    const auto articles = Articles(files);
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, articles); });
    // One connection, so that exactly one thread meets the failure. With several, more than one
    // write could already be under way.
    Opening(Server(server.Port(), 1), 1);
    CNZBSet* set = OpenPost(files);
    ASSERT_NE(set, nullptr);
    updates.clear();
    set->DownloadSelf(false, false);
    ASSERT_TRUE(WaitForDownloads());
    platform::MainThreadQueue::Shared().RunPending();
    int stopAll = 0;
    // A set ID of 0 stands for an update that belongs to no single set.
    for (const UIUpdate& update : updates)
        stopAll += update.setID == 0 && update.codes[0] == TNetworkThread::kStopAllUpdateCode;
    EXPECT_EQ(stopAll, 1) << "global code 45, once";
    EXPECT_EQ(hooks.writes, 1) << "the thread stopped all work after the first failed write";
    CArticleHeader* header = Named(set, "f0.bin");
    ASSERT_NE(header, nullptr);
    for (std::int16_t part = 1; part <= header->GetPartCount(); ++part) {
        std::int32_t bytes = 0, status = -1;
        header->GetPartIDs(part, bytes, status);
        EXPECT_EQ(status, kPartNotRetrieved) << "part " << part << " is free again";
    }
    // The post's work file may stay (empty, for the next try); no part file
    // does, and nothing is recorded as in place.
    for (const std::string& name : FilesUnder(partial))
        EXPECT_NE(name.find(" segments."), std::string::npos) << name;
    // The header lets go of its record before it is read from disk below. If there is no record at
    // all, nothing can be marked as in place and the check is left out.
    header->ClosePlacedSegments(false);
    fs::path base;
    std::vector<bool> inPlace;
    if (header->GetPlacedSegmentsBase(base) && PlacedSegments::ReadInPlace(base, inPlace))
        EXPECT_EQ(std::count(inPlace.begin(), inPlace.end(), true), 0);
    EXPECT_TRUE(FilesUnder(downloads).empty());
}

// Follows the order of events at the end of a run: the job finds no further task, the main thread
// deletes the closed tracker, and only later is the job itself deleted. The job must have dropped
// its pointers by the first step, as its destructor runs when the tracker no longer exists.
TEST_F(DownloadJobs, AJobThatRanOutLetsGoOfItsTrackersBeforeTheThreadsTrackerIsDeleted)
{
    const auto files = SmallFiles(1, 2);
    const auto articles = Articles(files);
    ScriptedServer server([&](ScriptedPeer& peer) { ServeArticles(peer, articles); });
    CAccountObject* account = Server(server.Port());
    CNZBSet* set = OpenPost(files);
    ASSERT_NE(set, nullptr);
    TNNTPThread& thread = ThreadFor(account);
    // Kept in a unique_ptr so that the test decides when the job is destroyed, which has to be
    // after the tracker.
    auto job = std::make_unique<TDownloadJob>(set, TDownloadJob::kModeMarked);
    job->SetThread(&thread);
    RunJob(*job, thread);
    ASSERT_TRUE(varn::test::ReadAll(downloads / files[0].name) == files[0].data);
    // The job has no task left and closed the thread's tracker; the main
    // thread deletes a closed tracker on its next pass, before the queue
    // gets round to deleting the job.
    thread.UpdateProgress();
    EXPECT_EQ(thread.GetThreadTracker(), nullptr);
    // The step the test is about: the job cleans up with its thread's tracker already gone.
    job.reset();
}

namespace {

// Three scripted servers: the first a normal one, the other two fill-in
// servers; each holds the articles it is given.
struct ThreeServers {
    // Needs one map per server, so held must have three entries. The scripts copy it, so the
    // caller's vector does not have to outlive the servers.
    ThreeServers(const std::vector<std::map<std::string, std::string>>& held,
                 ArticleFault fault = ArticleFault::kNone)
        : one([held, fault](ScriptedPeer& peer) { ServeArticles(peer, held[0], fault); }),
          two([held, fault](ScriptedPeer& peer) { ServeArticles(peer, held[1], fault); }),
          three([held, fault](ScriptedPeer& peer) { ServeArticles(peer, held[2], fault); })
    {
    }
    // The Message-IDs asked of a server, in order.
    static std::vector<std::string> Asked(ScriptedServer& server)
    {
        std::vector<std::string> ids;
        for (const std::string& command : server.Commands())
            if (command.rfind("ARTICLE ", 0) == 0)
                ids.push_back(command.substr(8));
        return ids;
    }
    ScriptedServer one, two, three;
};

// Makes the account a fill server. Together with the order in which the accounts are created, this
// fixes the order in which a segment is offered to the servers.
void MakeFillServer(CAccountObject* account)
{
    const bool on = true;
    account->setValue(kPropAccountUsageSecond, 'bool', &on);
}

}  // namespace

// Each segment starts at the first server and goes on in order; servers
// whose every link is ended after one reply (as servers end links left
// idle) give the same result: a link found closed is opened again on the
// same server, which is neither skipped nor given up.
class SpreadSegments : public DownloadJobs {
protected:
    // Downloads the post with one job from three servers: the first the
    // primary, the other two fill servers.
    CNZBSet* DownloadFrom(const PostedFile& file, ScriptedServer& one, ScriptedServer& two, ScriptedServer& three)
    {
        // The order of these three calls is the order of the servers, and the thread belongs to
        // the first. The job is gone when the set is returned, while the set itself stays open
        // through fHeld.
        CAccountObject* primary = Server(one.Port());
        MakeFillServer(Server(two.Port()));
        MakeFillServer(Server(three.Port()));
        CNZBSet* set = OpenPost({file});
        if (!set)
            return nullptr;
        TNNTPThread& thread = ThreadFor(primary);
        TDownloadJob job(set, TDownloadJob::kModeMarked);
        job.SetThread(&thread);
        RunJob(job, thread);
        return set;
    }
    // One post is laid out so that its six segments need different numbers of servers. The lists
    // of requests then show the path of each segment, and they must be the same whether links stay
    // open or are ended after each reply.
    void DownloadAndCheck(ArticleFault fault)
    {
        // Segments 1 only on the third server, 2 only on the second, 3 on
        // the first, 4 nowhere, 5 only on the third, 6 only on the second.
        PostedFile file{"spread.bin", BinaryData(6 * 1000, 5), 1000};
        const auto all = Articles({file});
        auto id = [&](int i) { return "<spread.bin-" + std::to_string(i) + "@t>"; };
        // The index is the server, 0 for the primary and 1 and 2 for the fill servers. Segment 4
        // is put in none of the maps.
        std::vector<std::map<std::string, std::string>> held(3);
        held[2][id(1)] = all.at(id(1));
        held[1][id(2)] = all.at(id(2));
        held[0][id(3)] = all.at(id(3));
        held[2][id(5)] = all.at(id(5));
        held[1][id(6)] = all.at(id(6));
        ThreeServers servers(held, fault);
        CAccountObject* primary = Server(servers.one.Port());
        CAccountObject* fillA = Server(servers.two.Port());
        CAccountObject* fillB = Server(servers.three.Port());
        // The log entry for a missing segment lists the servers that were asked by name, so each
        // gets one that can be recognised below.
        primary->setValue(kPropName, 'cstr', "primary");
        fillA->setValue(kPropName, 'cstr', "fill A");
        fillB->setValue(kPropName, 'cstr', "fill B");
        MakeFillServer(fillA);
        MakeFillServer(fillB);
        CNZBSet* set = OpenPost({file});
        ASSERT_NE(set, nullptr);
        TNNTPThread& thread = ThreadFor(primary);
        {
            TDownloadJob job(set, TDownloadJob::kModeMarked);
            job.SetThread(&thread);
            RunJob(job, thread);
        }

        const std::vector<std::string> everyOne{id(1), id(2), id(3), id(4), id(5), id(6)};
        EXPECT_EQ(ThreeServers::Asked(servers.one), everyOne) << "every segment starts at the first server";
        // The second server sees what the first lacks, which is all but segment 3. The third sees
        // what both lack: 1, 4 and 5. Segment 5 is again asked of the first server although 1 was
        // found on the third, so a success does not move the starting point for later segments.
        // That makes 6 + 5 + 3 = 14 requests.
        EXPECT_EQ(ThreeServers::Asked(servers.two), (std::vector<std::string>{id(1), id(2), id(4), id(5), id(6)}));
        EXPECT_EQ(ThreeServers::Asked(servers.three), (std::vector<std::string>{id(1), id(4), id(5)}));

        CArticleHeader* header = HeaderAt(set, 1);
        for (std::int16_t part = 1; part <= 6; ++part) {
            std::int32_t bytes = 0, status = 0;
            header->GetPartIDs(part, bytes, status);
            EXPECT_EQ(status, part == 4 ? kPartExpired : kPartRetrieved) << part;
        }
        // Segments found on a later server leave no entry, although earlier servers answered that
        // they lack them. Only segment 4, refused by the three of them, is worth telling the user.
        ASSERT_EQ(errors.entries.size(), 1u) << "only the segment no server holds is logged";
        EXPECT_EQ(errors.entries[0].code, TArticleTaskBase::kSegmentMissingErr);
        EXPECT_NE(errors.entries[0].detail.find("segment 4 of 6"), std::string::npos) << errors.entries[0].detail;
        EXPECT_NE(errors.entries[0].detail.find("spread.bin"), std::string::npos) << errors.entries[0].detail;
        EXPECT_NE(errors.entries[0].detail.find("primary, fill A, fill B"), std::string::npos)
            << errors.entries[0].detail;
        // Nothing more can come: the file is given up and shows so.
        EXPECT_TRUE(header->IsExpired());
        EXPECT_EQ(header->GetStatus(), kStatusExpired);
    }
};

TEST_F(SpreadSegments, EachSegmentIsAskedOfEveryServerInOrderStartingAtTheFirst)
{
    DownloadAndCheck(ArticleFault::kNone);
}

// A closed link must not count as an answer about the article. Since the expected lists are the
// same as with lasting links, a server that was skipped would show as a missing ID and one asked
// twice as a repeated ID.
TEST_F(SpreadSegments, ALinkTheServerEndedIsOpenedAgainOnTheSameServerWithoutSkippingIt)
{
    DownloadAndCheck(ArticleFault::kCloseAfterReply);
}

// The second server is given all articles but resets before sending any, so segments 2, 4 and 6
// cannot be had. The job must neither stop at that server nor drop the segments after it: the
// first server is still asked for all six, and 1, 3 and 5 arrive.
TEST_F(SpreadSegments, AServerThatResetsEveryLinkIsPassedOverAndTheOthersServeTheRest)
{
    // Segments 1 and 5 only on the third server, 3 on the first; the
    // second server resets every link at its first request.
    PostedFile file{"spread.bin", BinaryData(6 * 1000, 5), 1000};
    const auto all = Articles({file});
    auto id = [&](int i) { return "<spread.bin-" + std::to_string(i) + "@t>"; };
    const std::map<std::string, std::string> first{{id(3), all.at(id(3))}};
    const std::map<std::string, std::string> third{{id(1), all.at(id(1))}, {id(5), all.at(id(5))}};
    ScriptedServer one([&](ScriptedPeer& peer) { ServeArticles(peer, first); });
    ScriptedServer two([&](ScriptedPeer& peer) { ServeArticles(peer, all, ArticleFault::kReset); });
    ScriptedServer three([&](ScriptedPeer& peer) { ServeArticles(peer, third); });
    CNZBSet* set = DownloadFrom(file, one, two, three);
    ASSERT_NE(set, nullptr);

    EXPECT_EQ(ThreeServers::Asked(one), (std::vector<std::string>{id(1), id(2), id(3), id(4), id(5), id(6)}))
        << "every segment is still tried";
    CArticleHeader* header = HeaderAt(set, 1);
    for (std::int16_t part = 1; part <= 6; ++part) {
        std::int32_t bytes = 0, status = 0;
        header->GetPartIDs(part, bytes, status);
        const bool held = part == 1 || part == 3 || part == 5;
        EXPECT_EQ(status == kPartRetrieved, held) << part;
    }
}

// A reset during a request leaves it open whether the server has the article. The job therefore
// asks the same server again on a new link, and here that brings the segment. Going on to the
// third server at once would have lost it, as that one holds nothing.
TEST_F(SpreadSegments, ALinkResetDuringARequestIsAskedAgainOfTheSameServerBeforeTheNext)
{
    // The segment is held by the second server only, whose first link is
    // reset at the first request.
    PostedFile file{"held.bin", BinaryData(1000, 7), 1000};
    const auto all = Articles({file});
    const std::string id = "<held.bin-1@t>";
    ScriptedServer one([](ScriptedPeer& peer) { ServeArticles(peer, {}); });
    ScriptedServer two(std::vector<ScriptedServer::Script>{
        [&](ScriptedPeer& peer) { ServeArticles(peer, all, ArticleFault::kReset); },
        [&](ScriptedPeer& peer) { ServeArticles(peer, all); }});
    ScriptedServer three([](ScriptedPeer& peer) { ServeArticles(peer, {}); });
    CNZBSet* set = DownloadFrom(file, one, two, three);
    ASSERT_NE(set, nullptr);

    EXPECT_EQ(ThreeServers::Asked(two), (std::vector<std::string>{id, id})) << "asked again on a new link";
    EXPECT_TRUE(ThreeServers::Asked(three).empty()) << "the second server was not passed over";
    std::int32_t bytes = 0, status = 0;
    HeaderAt(set, 1)->GetPartIDs(1, bytes, status);
    EXPECT_EQ(status, kPartRetrieved);
    EXPECT_TRUE(errors.entries.empty());
    EXPECT_TRUE(varn::test::ReadAll(downloads / file.name) == file.data);
}

// Three instances of one server program each serve the segments assigned to them. The file is
// complete only if the job looks at every server for a segment, whichever one served the segment
// before.
TEST_F(DownloadJobs, NServInstancesServeEverySegmentAnyOfThemHolds)
{
    if (!NServServer::Available())
        GTEST_SKIP() << "nzbget (NServ) is not installed";
    const fs::path data = home.Path() / "nserv";
    fs::create_directories(data / "fol");
    const std::string content = BinaryData(8 * 1000, 9);
    std::ofstream(data / "fol" / "held.bin", std::ios::binary) << content;
    NServServer nserv(data, 3);
    ASSERT_TRUE(nserv.Running());
    CAccountObject* primary = Server(nserv.Port(1));
    MakeFillServer(Server(nserv.Port(2)));
    MakeFillServer(Server(nserv.Port(3)));
    // Segments held by one instance each, in an order that makes each
    // segment's server come before the one that served the last.
    const int holder[] = {3, 2, 3, 1, 2, 3, 2, 0};
    NZBFileSpec spec;
    spec.subject = "\"held.bin\" yEnc (1/8)";
    // The first segment becomes "fol/held.bin?1=0:1000!3" and the last, without a restriction,
    // "fol/held.bin?8=7000:1000".
    for (int i = 0; i < 8; ++i) {
        std::string segment = "fol/held.bin?" + std::to_string(i + 1) + "=" + std::to_string(i * 1000) + ":1000";
        if (holder[i] != 0)
            segment += "!" + std::to_string(holder[i]);
        spec.segments.push_back({"1000", "", segment});
    }
    CNZBSet* set = OpenNZB(WriteNZB("held.nzb", MakeNZB({spec})));
    ASSERT_NE(set, nullptr);
    SMessageSetOpen open(set);
    HeaderAt(set, 1)->SetState(kStateMarked);
    set->RecalculateCounts_TS();
    TNNTPThread& thread = ThreadFor(primary);
    {
        TDownloadJob job(set, TDownloadJob::kModeMarked);
        job.SetThread(&thread);
        RunJob(job, thread);
    }
    EXPECT_TRUE(varn::test::ReadAll(downloads / "held.bin") == content);
    EXPECT_TRUE(errors.entries.empty());
}

namespace {

// A server that has every article asked for, but holds each ARTICLE reply
// until the test opens its gate (or thirty seconds pass); asked tells that
// an ARTICLE came in.
struct HoldingServer {
    HoldingServer()
        : server([this](ScriptedPeer& peer) { Serve(peer); })
    {
    }
    void Serve(ScriptedPeer& peer)
    {
        peer.Send("200 scripted server ready\r\n");
        while (!peer.Stopping()) {
            bool closed = false;
            const std::string line = peer.ReadLine(&closed);
            if (closed)
                return;
            if (line.rfind("GROUP ", 0) == 0) {
                peer.Send("211 2 1 2 " + line.substr(6) + "\r\n");
            } else if (line.rfind("ARTICLE ", 0) == 0) {
                // Set before the wait, so the test learns that the request is in while the reply
                // is still held back. That is the moment in which it deletes the article.
                asked = true;
                for (int i = 0; i < 6000 && !open && !peer.Stopping(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const std::string id = line.substr(8);
                peer.Send("220 0 " + id + " article follows\r\n" +
                          DotStuffed("From: Poster <p@example.com>\r\nSubject: Held\r\nMessage-ID: " + id +
                                     "\r\n\r\nHeld body.\r\n"));
            } else if (line == "MODE READER") {
                peer.Send("200 reader\r\n");
            } else if (line == "QUIT") {
                peer.Send("205 bye\r\n");
                return;
            } else {
                peer.Send("500 what\r\n");
            }
        }
    }
    // Both flags are shared between the server's thread and the test, hence atomic, and they are
    // declared before the server so that they exist for as long as its script can run.
    std::atomic<bool> asked{false};
    std::atomic<bool> open{false};
    ScriptedServer server;
};

}  // namespace

// The user deletes an article while its body comes in: its task ends on
// the article and header it holds (stopped, or with the body arriving
// after the deletion), which stay in memory until it lets go; the rest of
// the subscription is as before.
TEST_F(DownloadJobs, AnArticleDeletedWhileItsBodyComesInStaysInMemoryUntilItsTaskLetsGo)
{
    // Declared before the guard for the shared manager, so the threads are ended before the server
    // they talk to is destroyed.
    HoldingServer held;
    CAccountObject* account = Server(held.server.Port(), 1);
    CNewsSet* set = Subscription(account, 2);
    CArticleHeader* kept = HeaderAt(set, 1);
    CArticleHeader* doomed = HeaderAt(set, 2);
    kept->SetState(kStateUnread);   // only the second is fetched
    set->RecalculateCounts_TS();

    // On the shared manager's threads: the deletion tells its jobs that the
    // header's tracker goes.
    struct SharedDownloads {
        // The destructor ends the threads and restores the engine however the test is left, also
        // when an ASSERT returns early. The threads have to end first, as they may still use this
        // engine's jobs.
        NetworkManager& manager = NetworkManager::sharedNetworkManager();
        DownloadJobEngine engine{&manager};
        DownloadEngine* previous = InstallDownloadEngine(&engine);
        ~SharedDownloads()
        {
            manager.safeDestroyThreads();
            InstallDownloadEngine(previous);
        }
    } shared;
    set->DownloadSelf(false, false);
    // Waits up to 15000 * 2 ms = 30 seconds for the request, running the main thread's queue
    // meanwhile because the download may need work done there.
    for (int i = 0; i < 15000 && !held.asked; ++i) {
        platform::MainThreadQueue::Shared().RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(held.asked);
    auto* article = dynamic_cast<CArticleObject*>(doomed->FindArticle());
    ASSERT_NE(article, nullptr) << "the download made the stored article";
    // The running task keeps both the header and the stored article. These holds are what makes
    // the deletion below wait with freeing the memory.
    EXPECT_TRUE(HeldObjects::IsHeld(doomed));
    EXPECT_TRUE(HeldObjects::IsHeld(article));

    // Deleted as the article list deletes, on the main thread.
    CArticleHeaderList* list = set->GetHeaderList();
    // The reply is still held back at this point, and the gate opens only afterwards. The body can
    // therefore not be in before the deletion.
    list->DeleteArticle(list->GetIndexOf(doomed), true, true, true);
    held.open = true;
    // From the deletion on, the test does not touch doomed or article any more: the task's hold
    // may have ended, and their memory with it.
    ASSERT_TRUE(WaitUntilNoConnectionBusy(shared.manager));

    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetArticle(1), kept);
    EXPECT_EQ(kept->GetState(), kStateUnread);
    EXPECT_EQ(kept->GetContent(), kContentComplete);
}

// The job finds a header's stored article on its news thread while the main
// thread may delete it: the article is held from its lookup in its list on,
// and one that its list has let go of is not taken, nor is another made in
// its place.
TEST_F(DownloadJobs, AStoredArticleIsHeldFromItsLookupAndOneItsListLetGoOfIsNotTaken)
{
    CNZBSet* set = OpenFile("\"f.bin\" yEnc (1/1)", {"f-1@t"});
    ASSERT_NE(set, nullptr);
    CArticleHeader* header = HeaderAt(set, 1);
    // This hold stands for the one a job has on its news thread. It also keeps the article
    // readable for the checks after the deletion.
    HeldObjects::Hold hold;
    auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticleHeld(hold));
    ASSERT_NE(article, nullptr);
    EXPECT_EQ(hold.get(), article);

    set->DeleteStoredArticle(header);
    EXPECT_TRUE(HeldObjects::IsHeld(article)) << "its memory waits for the hold";
    // The job read the header's link to the article just before the
    // deletion let go of it.
    header->SetStoredArticle(article);
    HeldObjects::Hold again;
    // The lookup has to notice that the list no longer has the article. It returns null and leaves
    // the hold empty, and it makes no replacement, because a new article would bring back what the
    // user just deleted.
    EXPECT_EQ(header->FindOrCreateArticleHeld(again), nullptr);
    EXPECT_EQ(again.get(), nullptr);
    EXPECT_EQ(header->GetStoredArticleID(), article->GetID()) << "no new article";

    // The link must not stay behind: once the hold ends, it would point to memory that may have
    // been freed.
    header->SetStoredArticle(nullptr);   // the deletion goes on so
}
