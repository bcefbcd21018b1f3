// The group list task against a real INN (LIST, NEWGROUPS) and a scripted
// server for refusals, resets and malformed lines.
#include "NewsDoubles.h"
#include "foundation/ErrorMessages.h"
#include "foundation/ProgramDate.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/ThreadProgressTracker.h"
#include "network/NetworkErrors.h"
#include "network/NetworkServices.h"
#include "network/TGroupsTask.h"
#include "sets/GroupListTarget.h"
#include "store/ErrorLog.h"
#include "support/InnServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <sstream>

namespace varn {
namespace {

using namespace test;

// The server group list: lines must read "name high low status".
class TestGroupList : public GroupListTarget {
public:
    explicit TestGroupList(CAccountObject* account) : fAccount(account) {}
    CAccountObject* GetAccount() const override { return fAccount; }
    void SetRetrieving(bool on) override { retrieving = on; }
    void MarkChanged() override { changed = true; }
    // Takes exactly four fields: a name, two numbers and a one-character status. In "not a group
    // line at all 0" the name is "not" and "a" fails as a number, so the line is refused; a fifth
    // field is refused too.
    void CreateEntry(const char* line, bool) override
    {
        std::istringstream in(line);
        std::string name, status, rest;
        long long high = 0, low = 0;
        if (!(in >> name >> high >> low >> status) || status.size() != 1 || (in >> rest))
            throw OSErr(kUnreadableLineErr);
        // Accepted names wait in pending, so a list that fails halfway leaves saved as it was.
        pending.push_back(name);
    }
    // The one place where saved is replaced. It counts its calls even when pending is empty, which
    // lets a test tell an empty list that was stored from one that never was.
    void ProcessList(ProgramDate when) override
    {
        saved = pending;
        date = when;
        ++saves;
    }
    void DisposeQuietly() override { pending.clear(); }
    void ClearNewGroups(void*) override
    {
        // Notes the calling thread at the moment of the call, since a test reading the result
        // later could no longer tell.
        clearedOnMain = platform::MainThreadQueue::InMainThread();
        ++newGroupsCleared;
    }
    void CleanUpFromError() override { pending.clear(); }

    // Starts out true, so finding it false after a run proves that the task switched it off. It is
    // atomic because the task works on the news thread while the test looks on from its own.
    std::atomic<bool> retrieving{true};
    bool changed = false;
    std::vector<std::string> pending, saved;
    ProgramDate date = 0;
    int saves = 0, newGroupsCleared = 0;
    bool clearedOnMain = false;

private:
    CAccountObject* fAccount;
};

// A thread tracker that records what the task tells it.
struct TrackerLog {
    // Guards the other members, which trackers fill in while a test may be reading them.
    std::mutex mutex;
    std::vector<std::string> scopes;
    std::vector<std::string> actions;
    // Progress amounts sent while the list was being built.
    std::vector<std::int32_t> buildProgress;
    // True only while the latest action text is the one for building the list, so amounts sent
    // during the download are not recorded.
    bool building = false;
};

class RecordingTracker : public ThreadProgressTracker {
public:
    explicit RecordingTracker(std::shared_ptr<TrackerLog> log) : fLog(std::move(log)) {}
    void CheckForCancel() override {}
    void MessageFromThread(std::int32_t code, void* data) override
    {
        // The code is checked before the data pointer is used: the pointer is read as a 32-bit
        // amount only for a progress message, and other codes may carry something else or nothing.
        std::lock_guard lock(fLog->mutex);
        if (code == kProgressMessage && fLog->building)
            fLog->buildProgress.push_back(*static_cast<std::int32_t*>(data));
    }
    void SetActionText(const char* text) override
    {
        std::lock_guard lock(fLog->mutex);
        fLog->actions.push_back(text);
        fLog->building = std::string(text) == "Building group list...";
    }
    void SetScopeText(const char* text) override
    {
        std::lock_guard lock(fLog->mutex);
        fLog->scopes.push_back(text);
    }
    void SetNameText(const char*) override {}
    bool IsTemporary() const override { return false; }
    void MakePermanent() override {}
    void MarkForDeletion() override {}
    void Close() override {}
    bool WantsDeletion() const override { return false; }
    void AboutToDelete() override {}
    void ApplyQueuedUpdates() override {}

private:
    std::shared_ptr<TrackerLog> fLog;
};

// Installs itself as the network services for as long as it lives and leaves none installed
// afterwards, so two of these must not overlap.
class TrackerServices : public NetworkServices {
public:
    TrackerServices() { SetNetworkServices(this); }
    ~TrackerServices() override { SetNetworkServices(nullptr); }
    ThreadProgressTracker* MakeThreadTracker(TNetworkThread*, HeaderMessageSet*) override
    {
        // Each tracker shares ownership of the log, so it can still write there if it outlives
        // this object, and amounts from several trackers end up in one place.
        return new RecordingTracker(log);
    }
    std::shared_ptr<TrackerLog> log = std::make_shared<TrackerLog>();
};

class RecordingErrorLog : public ErrorLogSink {
public:
    RecordingErrorLog() { SetErrorLogSink(this); }
    ~RecordingErrorLog() override { SetErrorLogSink(nullptr); }
    // The message is a Pascal string: byte 0 holds the length and the text starts at byte 1. Both
    // strings are copied, so an entry does not depend on the caller's buffers.
    void LogError(std::int16_t, std::int16_t, OSErr code, ConstStringPtr message, std::int32_t, std::int32_t account,
                  std::int32_t, const char* extra) override
    {
        std::lock_guard lock(mutex);
        entries.push_back({code, std::string(reinterpret_cast<const char*>(message) + 1, message[0]),
                           extra ? extra : "", account});
    }
    struct Entry {
        OSErr code;
        std::string title, details;
        std::int32_t account;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
};

// Holds the recorders for one test. Being fixture members, they exist before the session made in
// the test body and go away after it, so the tracker factory and error sink stay installed
// throughout a run.
class GroupListTask : public ::testing::Test {
protected:
    // Runs the task on a started news thread of the session, serving the
    // main-thread queue until the interface heard of the outcome.
    void Run(NewsSession& session, TGroupsTask* task)
    {
        session.thread->Start();
        session.thread->ScheduleTask(task);
        // The deadline keeps a lost outcome from hanging the test. The loop then simply ends, and
        // the count in ExpectOutcome reports the missing message.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits in slices of 20 ms so that the deadline is looked at even when nothing arrives in
        // the queue.
        while (outcomes.Count(61) == 0 && std::chrono::steady_clock::now() < end)
            platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(20));
        // The outcome can arrive while the thread is still finishing the task, so wait for it to
        // go idle before looking at the results.
        ASSERT_TRUE(WaitUntil([&] { return !session.thread->IsBusy(); }));
        // Serves what was queued between the outcome and the thread going idle, such as calls the
        // task wants made on the main thread.
        platform::MainThreadQueue::Shared().RunPending();
        session.thread->StopThread(std::chrono::seconds(5));
    }
    void ExpectOutcome(CAccountObject* account, bool full, bool success)
    {
        // One outcome per run, whatever happened inside it: a retry or a cancel must not produce a
        // second one.
        EXPECT_EQ(outcomes.Count(61), 1);
        const std::optional<UIUpdate> done = outcomes.Last(61);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->groupTaskID, account->GetID());
        // Byte 0 tells a full list from a request for new groups, byte 1 success from failure.
        EXPECT_EQ(done->packed.Byte(0), full ? 1 : 0);
        EXPECT_EQ(done->packed.Byte(1), success ? 1 : 0);
    }

    UpdateRecorder outcomes;
    TrackerServices services;
    RecordingErrorLog errors;
};

// Makes readable lines with distinct names: GoodLines(2) gives alt.good.0 and alt.good.1, each
// with high 10, low 1 and status y.
std::string GoodLines(int count, const char* prefix = "alt.good.")
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += std::string(prefix) + std::to_string(i) + " 0000000010 0000000001 y\r\n";
    return lines;
}

// Makes lines that CreateEntry refuses at the second word, because "a" is not a number.
std::string BadLines(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "not a group line at all " + std::to_string(i) + "\r\n";
    return lines;
}

// The limit counts per chunk, not per list: 21 refused lines are skipped, while the 22nd in the
// same chunk fails the whole retrieval and the old list stays.
TEST_F(GroupListTask, UpTo21UnreadableLinesPerChunkAreSkipped)
{
    struct Case {
        const char* what;
        std::string body;
        OSErr failure;
        std::size_t stored;
    };
    // One unbroken word of 1,048,576 characters. Although it is a single line, the expected result
    // is failure, not a skipped line.
    const std::string megabyteLine = std::string(1 << 20, 'x') + "\r\n";
    // In the third case the 1200 good lines take 45,690 bytes, which puts the two bad runs into
    // different chunks. That makes 42 refused lines in all, and the list still succeeds.
    const Case cases[] = {
        {"21 in one chunk", BadLines(21) + GoodLines(5), kNoErr, 5},
        {"22 in one chunk", GoodLines(3) + BadLines(22) + GoodLines(5), GroupListTarget::kUnreadableLineErr, 0},
        {"21 in each of two chunks", BadLines(21) + GoodLines(1200) + BadLines(21), kNoErr, 1200},
        {"a line of 1 MB", GoodLines(2) + megabyteLine + GoodLines(2), GroupListTarget::kUnreadableLineErr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorders belong to the fixture and outlive each pass, so the previous case's
        // results have to be dropped first.
        outcomes.Clear();
        errors.entries.clear();
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) {
                // Returning false leaves the command to ServeNews; the handler scripts only the
                // answer to LIST.
                if (line != "LIST")
                    return false;
                p.Send("215 list follows\r\n" + c.body + ".\r\n");
                return true;
            });
        });
        NewsSession session(server.Port());
        TestGroupList list(session.account);
        // A name from an earlier retrieval shows which way it went: success replaces it, failure
        // keeps it.
        list.saved = {"old.group"};
        Run(session, new TGroupsTask(&list));
        EXPECT_FALSE(list.retrieving);
        if (c.failure == kNoErr) {
            EXPECT_EQ(list.saved.size(), c.stored);
            ExpectOutcome(session.account, true, true);
            EXPECT_TRUE(errors.entries.empty());
        } else {
            EXPECT_EQ(list.saved, std::vector<std::string>{"old.group"});
            EXPECT_TRUE(list.pending.empty());
            ExpectOutcome(session.account, true, false);
            // 0x10000065 is one of the codes the error log leaves out.
        }
    }
}

TEST_F(GroupListTask, ARefusedListIsLoggedOnceAndKeepsTheOldList)
{
    ScriptedServer server([](ScriptedPeer& peer) {
        ServeNews(peer, [](ScriptedPeer& p, const std::string& line) {
            if (line != "LIST")
                return false;
            p.Send("502 no permission\r\n");
            return true;
        });
    });
    NewsSession session(server.Port());
    TestGroupList list(session.account);
    list.saved = {"old.group"};
    Run(session, new TGroupsTask(&list));
    // Stops the test unless there is exactly one entry, since the checks below index into the
    // vector.
    ASSERT_EQ(errors.entries.size(), 1u);
    EXPECT_EQ(errors.entries[0].title, "Retrieve group list failed");
    // The server's refusal code travels in the error itself, added to a base, so 502 can be told
    // from other replies.
    EXPECT_EQ(errors.entries[0].code, kNNTPReplyBase + 502);
    EXPECT_EQ(errors.entries[0].account, session.account->GetID());
    EXPECT_EQ(outcomes.Count(12), 1);
    ExpectOutcome(session.account, true, false);
    EXPECT_FALSE(list.retrieving);
    EXPECT_EQ(list.saved, std::vector<std::string>{"old.group"});
}

TEST_F(GroupListTask, AResetDuringTheListIsRetriedOnce)
{
    // With one reset the second LIST succeeds. With two, both attempts fail and the error is
    // reported.
    for (int resets : {1, 2}) {
        SCOPED_TRACE(resets);
        outcomes.Clear();
        errors.entries.clear();
        // Counts LIST commands across connections, as the retry comes in on a new one. It is
        // declared before the server so that the handler's reference stays valid while the server
        // exists.
        std::atomic<int> lists{0};
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) {
                if (line != "LIST")
                    return false;
                if (++lists <= resets) {
                    // No closing dot line, so the client is still waiting for more when the
                    // connection goes.
                    p.Send("215 list follows\r\n" + GoodLines(50));
                    // A reset can discard data still under way, so the pause lets the partial list
                    // get through first.
                    p.Idle(50);
                    p.Close(true);
                    return true;
                }
                p.Send("215 list follows\r\n" + GoodLines(50) + ".\r\n");
                return true;
            });
        });
        NewsSession session(server.Port());
        TestGroupList list(session.account);
        Run(session, new TGroupsTask(&list));
        EXPECT_FALSE(list.retrieving);
        if (resets == 1) {
            // Fifty and not a hundred: the vector keeps duplicates, so lines left over from the
            // broken attempt would show here.
            EXPECT_EQ(list.saved.size(), 50u);
            ExpectOutcome(session.account, true, true);
            EXPECT_TRUE(errors.entries.empty());
        } else {
            // Exactly two LIST commands prove that the task gives up after a single retry.
            EXPECT_EQ(lists.load(), 2);
            ASSERT_EQ(errors.entries.size(), 1u);
            EXPECT_EQ(errors.entries[0].code, kConnectionClosedErr);
            EXPECT_EQ(errors.entries[0].details, ErrorMessage(kConnectionClosedErr));
            ExpectOutcome(session.account, true, false);
        }
    }
}

TEST_F(GroupListTask, ACancelledTaskReportsFailureAndClearsTheFlag)
{
    std::atomic<bool> listing{false};
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) {
            if (line != "LIST")
                return false;
            p.Send("215 list follows\r\n" + GoodLines(10));
            // Set only after the partial list is sent, so the test cancels in the middle of a
            // retrieval and not before it.
            listing = true;
            // Holds the connection open without the closing dot, so only the cancel can end the
            // task.
            while (!p.Stopping())
                p.Idle(10);
            return true;
        });
    });
    NewsSession session(server.Port());
    TestGroupList list(session.account);
    // Run is not used here because the cancel has to come between scheduling the task and waiting
    // for its outcome.
    session.thread->Start();
    session.thread->ScheduleTask(new TGroupsTask(&list));
    ASSERT_TRUE(WaitUntil([&] { return listing.load(); }));
    session.thread->StopAll();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (outcomes.Count(61) == 0 && std::chrono::steady_clock::now() < end)
        platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(20));
    ASSERT_TRUE(WaitUntil([&] { return !session.thread->IsBusy(); }));
    ExpectOutcome(session.account, true, false);
    EXPECT_FALSE(list.retrieving);
    EXPECT_TRUE(list.saved.empty());
    session.thread->StopThread(std::chrono::seconds(5));
}

TEST_F(GroupListTask, NewGroupsAreAskedForInUTC)
{
    std::string command;
    std::mutex mutex;
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) {
            // Matches at position 0 only, which makes it a prefix test.
            if (line.rfind("NEWGROUPS ", 0) != 0)
                return false;
            {
                // The handler writes the command while the test owns the string, hence the lock.
                std::lock_guard lock(mutex);
                command = line;
            }
            p.Send("231 new groups\r\nalt.fresh 0000000002 0000000001 y\r\n.\r\n");
            return true;
        });
    });
    NewsSession session(server.Port());
    TestGroupList list(session.account);
    const ProgramDate since = ProgramDateFromUnix(1781395200);   // 2026-06-14 00:00 UTC
    Run(session, new TGroupsTask(since, &list));
    // Two digits each for year, month and day, then the time. In a zone other than UTC, formatting
    // local time would give different digits, such as the evening of the 13th west of Greenwich.
    EXPECT_EQ(command, "NEWGROUPS 260614 000000 GMT");
    EXPECT_EQ(list.saved, std::vector<std::string>{"alt.fresh"});
    EXPECT_TRUE(list.changed);
    EXPECT_GT(list.date, since);
    ExpectOutcome(session.account, false, true);
}

class InnGroupList : public GroupListTask {
protected:
    void SetUp() override
    {
        std::string why;
        inn = InnServer::Get(&why);
        // Skipping in SetUp keeps the test body from running, so the tests can use inn without
        // checking it for null.
        if (!inn)
            GTEST_SKIP() << why;
    }
    InnServer* inn = nullptr;
};

TEST_F(InnGroupList, TheFullListOf60000GroupsIsStoredWithProgress)
{
    constexpr std::size_t kGroups = 60000;
    // INN lists groups of its own: count them and make the rest.
    std::size_t listed = 0;
    {
        NewsSession probe(inn->readerPort);
        TNNTPResponse reply;
        ASSERT_EQ(probe.Connection().SendCommandWithReply("LIST", &reply), kNoErr);
        TStream* stream = reply.GetData()->GetBufferStream();
        // Reading starts at the marker, so it goes back to the beginning before the whole length
        // is read.
        stream->SetMarker(0, streamFrom_Start);
        std::string body(std::size_t(stream->GetLength()), '\0');
        stream->ReadData(body.data(), std::int64_t(body.size()));
        for (char c : body)
            listed += c == '\n';
    }
    // Groups can only be added here, so a server that already lists more than 60000 could never
    // match the exact count below.
    ASSERT_LE(listed, kGroups);
    std::vector<std::string> names;
    // Fills up to the total: with 3 groups listed it makes 59,997 names, g0 to g59996. With 60000
    // already there it makes none, and the creation step is skipped.
    for (std::size_t i = 0; listed + names.size() < kGroups; ++i)
        names.push_back("test.many.g" + std::to_string(i));
    if (!names.empty()) {
        ASSERT_TRUE(inn->CreateGroups(names));
    }

    NewsSession session(inn->readerPort);
    TestGroupList list(session.account);
    auto* task = new TGroupsTask(&list);
    // Read before the task is handed to the thread. The stored date must be this one and not the
    // time the download ended, or groups created in between would be missed by the next request
    // for new ones.
    const ProgramDate made = task->GetDate();
    Run(session, task);

    EXPECT_EQ(list.saved.size(), kGroups);
    EXPECT_EQ(list.date, made);
    EXPECT_EQ(list.newGroupsCleared, 1);
    EXPECT_TRUE(list.clearedOnMain);
    EXPECT_FALSE(list.retrieving);
    ExpectOutcome(session.account, true, true);
    std::lock_guard lock(services.log->mutex);
    // One amount of 5000 for every 5000 groups: 12 times 5000 is 60000.
    EXPECT_EQ(services.log->buildProgress, std::vector<std::int32_t>(12, 5000));
    // The first and last texts are compared below, so there must be at least two for the count to
    // have moved.
    ASSERT_GE(services.log->scopes.size(), 2u);
    const std::regex progress("Newsgroups retrieved: [0-9]+");
    for (const std::string& scope : services.log->scopes)
        EXPECT_TRUE(std::regex_match(scope, progress)) << scope;
    EXPECT_EQ(services.log->scopes.front(), "Newsgroups retrieved: 0");
    EXPECT_NE(services.log->scopes.back(), "Newsgroups retrieved: 0");
}

TEST_F(InnGroupList, NoNewGroupsStillRecordsTheDate)
{
    NewsSession session(inn->readerPort);
    TestGroupList list(session.account);
    const ProgramDate before = GetCurrentDate();
    // A start date ahead of the clock makes the server's answer empty.
    const ProgramDate since = before + 600;   // nothing can be newer
    Run(session, new TGroupsTask(since, &list));
    EXPECT_TRUE(list.saved.empty());
    // An empty answer is still stored once, which is how the date moves on.
    EXPECT_EQ(list.saves, 1);
    // The stored date lies between the start of the test and the requested date, so it is the
    // task's own time and not the date it asked with.
    EXPECT_GE(list.date, before);
    EXPECT_LT(list.date, since);
    EXPECT_EQ(list.newGroupsCleared, 1);
    ExpectOutcome(session.account, false, true);
}

}  // namespace
}  // namespace varn
