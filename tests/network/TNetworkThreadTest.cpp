/*
 * Runs real news and mail threads on recording jobs, and checks what failing, pausing, stopping
 * and switching accounts do to the queue, the connections and the reports sent out. Work happens
 * on the thread under test while the test body acts as the main thread, so a test schedules jobs,
 * waits with WaitUntil for a state, and then reads the records. Blocking tasks hold the thread
 * inside an operation so that a stop or pause lands there. Further tests cover the translation of
 * socket error numbers and how long a tracker lives when it is deleted during a report.
 */
#include "network/TMailThread.h"
#include "network/TNNTPThread.h"
#include "network/TNetworkThread.h"
#include "NetworkDoubles.h"

#include "foundation/ErrorMessages.h"
#include "foundation/SocketErrors.h"
#include "foundation/ThreadProgressTracker.h"
#include "network/NetworkServices.h"
#include "headers/CFileSet.h"
#include "headers/CollectionTestSupport.h"
#include "headers/HeaderArticleSeams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace varn {
namespace {

using namespace test;

// A started news thread with stub connections, serving one account.
class NewsThreadTest : public ::testing::Test {
protected:
    NewsThreadTest()
    {
        account = accounts.Add();
        thread = std::make_unique<TNNTPThread>(account, stubs.Maker());
        thread->Start();
    }
    // Stops and frees the thread while the stubs and the account it works with still exist.
    ~NewsThreadTest() override
    {
        thread->StopThread(std::chrono::seconds(10));
        thread.reset();
    }
    // The cast holds because the thread gets its connections from the stub maker. The result is
    // the current connection, so it can change when the thread serves another account.
    StubConnection* Stub() { return static_cast<StubConnection*>(thread->GetConnection()); }
    // Queues two jobs while the thread is paused, so that the second waits
    // behind the first, then lets the thread go.
    void RunTwo(TTask* first, JobRecord& a, JobRecord& b)
    {
        thread->Pause();
        auto* jobA = new RecordingJob(a, first);
        auto* jobB = new RecordingJob(b, new ActionTask([](ActionTask&) { return kNoErr; }));
        // Both jobs use the fixture's account, so no change of connection comes between them.
        jobA->SetAccount(account);
        jobB->SetAccount(account);
        thread->ScheduleJob(jobA);
        thread->ScheduleJob(jobB);
        thread->Resume();
        // A failed ASSERT here leaves RunTwo but not the test that called it.
        ASSERT_TRUE(WaitUntil([&] { return a.Ended() && b.Ended(); }));
        // A job can be marked as ended before the thread has finished handling its error. Without
        // this wait, a caller could read the drop count too early.
        ASSERT_TRUE(WaitUntil([&] { return !thread->IsBusy() && !thread->IsHandlingError(); }));
    }

    StubConnections stubs;
    TestAccounts accounts;
    CAccountObject* account = nullptr;
    std::unique_ptr<TNNTPThread> thread;
};

TEST_F(NewsThreadTest, KillCodesEndTheQueueAndDropTheConnection)
{
    struct Case {
        OSErr code;
        // True if the failure also ends the jobs waiting behind the failed one. With
        // kNetTimeoutErr the first job fails and the second still runs; with kNetAbortedErr both
        // fail.
        bool kill;
    } cases[] = {
        {TranslateSocketErrno(ECONNRESET), true},
        {TranslateSocketErrno(EHOSTUNREACH), true},
        {TranslateSocketErrno(EKEYREJECTED), true},   // no counterpart: still a socket error
        {0, true},
        {kNetAbortedErr, true},
        {kUserCanceledErr, true},
        {kMemFullErr, true},
        {kDiskFullErr, true},
        {kNNTPReplyBase + 430, false},
        {kNetTimeoutErr, false},
        {kConnectFailedErr, false},
        {kWorkerExceptionErr, false},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so that the stop-all count starts from zero.
        UpdateRecorder updates;
        JobRecord a, b;
        // The thread and its stubs serve all cases, so drops are compared with the count before
        // this case.
        const int dropsBefore = Stub()->drops;
        // A code of 0 fails a task only when thrown.
        RunTwo(c.code == 0 ? new ActionTask([](ActionTask&) -> OSErr { throw OSErr(0); }) : FailingTask(c.code), a, b);
        EXPECT_EQ(a.taskFailCode.load(), c.code);
        EXPECT_TRUE(a.failed) << c.code;
        if (c.kill) {
            EXPECT_TRUE(b.failed) << c.code;
            // The waiting job is told that it was cancelled; it does not inherit the first job's
            // error.
            EXPECT_EQ(b.failCode.load(), kUserCanceledErr) << c.code;
            EXPECT_GT(Stub()->drops, dropsBefore) << c.code;
        } else {
            EXPECT_TRUE(b.succeeded) << c.code;
        }
        // A full disk alone announces the stop. Running out of memory, for example, ends the queue
        // too but must leave this count at 0.
        EXPECT_EQ(updates.Count(TNetworkThread::kStopAllUpdateCode), c.code == kDiskFullErr ? 1 : 0) << c.code;
    }
}

TEST(SocketErrors, LinuxErrnoBecomesTheProgramsNumberWithItsOwnText)
{
    struct Case {
        // The system's own number, which often differs from the program's: ECONNRESET is 104 on
        // Linux and becomes 54.
        int linuxErrno;
        OSErr code;
    } cases[] = {
        {EAGAIN, 35}, {EADDRNOTAVAIL, 49}, {ECONNRESET, 54}, {ENOTCONN, 57}, {ETIMEDOUT, 60},
        {EHOSTUNREACH, 65}, {ECONNREFUSED, 61}, {EPIPE, 32}, {EBADF, 9}, {ENETUNREACH, 51},
        {EINPROGRESS, 36}, {ECONNABORTED, 53},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranslateSocketErrno(c.linuxErrno), c.code) << c.linuxErrno;
        // The table must also work backwards, because the message text is looked up by the Linux
        // number.
        EXPECT_EQ(LinuxErrnoForSocketCode(c.code), c.linuxErrno);
        const std::string message = ErrorMessage(c.code);
        EXPECT_NE(message.find(std::strerror(c.linuxErrno)), std::string::npos) << message;
        // The number shown to the user is the program's, next to the system's text for the
        // matching Linux error.
        EXPECT_NE(message.find("Errno code: " + std::to_string(c.code)), std::string::npos) << message;
    }
    // 54 names a reset connection, never Linux's "Exchange full".
    const std::string reset = ErrorMessage(54);
    EXPECT_NE(reset.find("reset"), std::string::npos) << reset;
    EXPECT_EQ(reset.find(std::strerror(54)), std::string::npos) << reset;
    // 60 and 61 stand here for a timeout and a refused connection, but Linux gives both numbers to
    // unrelated errors. Passing them straight to strerror would produce the wrong text.
    EXPECT_EQ(ErrorMessage(60).find(std::strerror(60)), std::string::npos);
    EXPECT_EQ(ErrorMessage(61).find(std::strerror(61)), std::string::npos);
    // An errno without a counterpart keeps its own text.
    const OSErr odd = TranslateSocketErrno(EKEYREJECTED);
    EXPECT_TRUE(IsSocketErrorCode(odd));
    EXPECT_NE(ErrorMessage(odd).find(std::strerror(EKEYREJECTED)), std::string::npos);
    // Zero means no error and must not be turned into a socket error.
    EXPECT_EQ(TranslateSocketErrno(0), 0);
}

TEST_F(NewsThreadTest, PausingDuringATransferResetsTheDownloadAndReportsNothing)
{
    UpdateRecorder updates;
    JobRecord a, b;
    // Atomic because the task sets it on the worker thread while the test polls it.
    std::atomic<bool> started{false};
    auto* jobA = new RecordingJob(a, BlockingTask(&started));
    auto* jobB = new RecordingJob(b, new ActionTask([](ActionTask&) { return kNoErr; }));
    thread->ScheduleJob(jobA);
    thread->ScheduleJob(jobB);
    // Pausing before the task is inside its operation would test an idle thread instead of a
    // transfer.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    thread->PauseSet(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return a.resets > 0 && !thread->IsHandlingError(); }));
    // The task does end with the abort code, but the job is reset for another try, and the queue
    // stays as it was.
    EXPECT_EQ(a.taskFailCode.load(), kNetAbortedErr);
    EXPECT_FALSE(b.Ended());          // nothing was stopped
    EXPECT_TRUE(thread->IsPaused());
    thread->ResumeSet(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return b.Ended(); }));
    EXPECT_TRUE(b.succeeded);
    // The interrupted transfer leaves its link in mid-reply, so the connection is dropped, not
    // reused.
    EXPECT_GE(Stub()->drops, 1);
    EXPECT_EQ(updates.Count(TNetworkThread::kStopAllUpdateCode), 0);
}

TEST_F(NewsThreadTest, StoppingOneArticleAbortsOnlyTheCurrentOperation)
{
    JobRecord a, b;
    std::atomic<bool> started{false};
    auto* jobA = new RecordingJob(a, BlockingTask(&started));
    auto* jobB = new RecordingJob(b, new ActionTask([](ActionTask&) { return kNoErr; }));
    thread->ScheduleJob(jobA);
    thread->ScheduleJob(jobB);
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    // What StopForArticle does once it has found the article's tracker.
    thread->SetStopped(true);
    // The flag is set first, so that it is already there when the aborted task's error is handled.
    thread->AbortCurrentOperation();
    ASSERT_TRUE(WaitUntil([&] { return b.Ended(); }));
    EXPECT_EQ(a.taskFailCode.load(), kNetAbortedErr);
    // The abort code ends the queue in the kill-code test above; with the stopped flag set, the
    // same code costs one job.
    EXPECT_TRUE(b.succeeded);
    // The thread must clear the flag itself, or a later abort would also be taken for the stop of
    // one article.
    EXPECT_FALSE(thread->GetStopped());
}

TEST_F(NewsThreadTest, StoppingOneCollectionStopsAllWork)
{
    // The program's services (none installed): the collection's own
    // tracker is the one the work and the stop meet at.
    Collection c;
    CFileSet* fileSet = c.Set({c.File("a.rar")});
    JobRecord a, b;
    std::atomic<bool> started{false};
    thread->ScheduleJob(new RecordingJob(a, BlockingTask(&started)));
    thread->ScheduleJob(new RecordingJob(b, new ActionTask([](ActionTask&) { return kNoErr; })));
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    // The true argument asks for a tracker to be made if there is none. The check below then looks
    // it up with false and must find the same one.
    HeaderProgressTracker* tracker = GetNetworkServices().FileSetTracker(fileSet, true);
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker, fileSet->GetProgressTracker(false));
    // Links the thread to the tracker of the collection it is working on, which is how
    // StopForFileSet can tell that the stop concerns its current work.
    thread->SetFileSetTracker(tracker);
    thread->StopForFileSet(fileSet);
    // The outcome is kept and asserted later: an ASSERT here could leave the test with the thread
    // still pointing at a tracker that goes with the collection.
    const bool ended = WaitUntil([&] { return a.Ended() && b.Ended(); });
    thread->SetFileSetTracker(nullptr);   // the collection goes before the thread
    ASSERT_TRUE(ended);
    // Stopping a collection cancels the waiting job as well, unlike stopping a single article.
    EXPECT_EQ(b.failCode.load(), kUserCanceledErr);
}

TEST_F(NewsThreadTest, TwoAccountsHoldTwoConnectionsAndABusyOneKeepsItsSettings)
{
    CAccountObject* second = accounts.Add();
    JobRecord a;
    std::atomic<bool> started{false};
    auto* job = new RecordingJob(a, BlockingTask(&started));
    // The thread starts on the first account, so this job makes it open a second connection.
    job->SetAccount(second);
    thread->ScheduleJob(job);
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    EXPECT_EQ(thread->GetConnectionCount(), 2u);
    EXPECT_EQ(thread->GetCurrentAccount(), second);
    auto* inUse = Stub();
    EXPECT_EQ(inUse->GetAccount(), second);
    auto made = stubs.Made();
    // The list is in the order of making, so the first entry is the connection for the fixture's
    // account.
    StubConnection* first = made[0];
    EXPECT_EQ(first->GetAccount(), account);

    const int inUseLoads = inUse->settingsLoads;
    thread->AccountChanged(second);
    // Settings must not change under a running operation, so the busy connection does not load
    // them now.
    EXPECT_EQ(inUse->settingsLoads, inUseLoads);   // in use: unchanged
    const int firstLoads = first->settingsLoads;
    thread->AccountChanged(account);
    // The idle connection loads its new settings at once, although it is not the current one.
    EXPECT_EQ(first->settingsLoads, firstLoads + 1);

    // Ends the blocking task through its connection, so that the thread is free to change
    // accounts.
    inUse->AbortCurrentOperation();
    ASSERT_TRUE(WaitUntil([&] { return a.Ended(); }));
    // Back on the first account: its own connection again.
    thread->ChangeAccount(account, false);
    EXPECT_EQ(thread->GetConnection(), first);
    // Going back finds the existing connection; a third one would mean that it had been made
    // again.
    EXPECT_EQ(thread->GetConnectionCount(), 2u);
}

// What happened to the trackers of the next test, in order.
struct TrackerEvents {
    void Add(const std::string& event)
    {
        // Events arrive from both the worker and the main thread, and their order is what the test
        // compares.
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy made under the lock, so the caller can search it while further events
        // come in.
        return events;
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

// A thread tracker whose first progress message waits until the test lets
// it go; the main thread deletes it when asked once it wants deletion.
class GatedThreadTracker : public ThreadProgressTracker {
public:
    explicit GatedThreadTracker(TrackerEvents& events) : fEvents(events) {}
    ~GatedThreadTracker() override { fEvents.Add("thread tracker deleted"); }
    void CheckForCancel() override {}
    void MessageFromThread(std::int32_t message, void*) override
    {
        // The exchange lets exactly one progress message into the gate. Later ones pass, which
        // matters because a promise can be set just once.
        if (message == kProgressMessage && !fPassed.exchange(true)) {
            inside.set_value();
            release.get_future().wait();
        }
        // Touches the object after the wait, so a tracker freed too early would be used here after
        // its memory was gone.
        ++fMessages;
        fEvents.Add("thread tracker message");
    }
    void SetActionText(const char*) override {}
    void SetScopeText(const char*) override {}
    void SetNameText(const char*) override {}
    bool IsTemporary() const override { return false; }
    void MakePermanent() override {}
    void MarkForDeletion() override {}
    void Close() override {}
    bool WantsDeletion() const override { return wantsDeletion; }
    void AboutToDelete() override {}
    void ApplyQueuedUpdates() override {}

    std::promise<void> inside;
    std::promise<void> release;
    // Set by the test in place of a real request to close; UpdateProgress looks at it to decide
    // whether the tracker should go.
    std::atomic<bool> wantsDeletion{false};

private:
    TrackerEvents& fEvents;
    std::atomic<bool> fPassed{false};
    int fMessages = 0;
};

// Has no gate of its own: it notes that a message arrived and that it was deleted, so the two can
// be put in order.
class RecordingItemTracker : public HeaderProgressTracker {
public:
    explicit RecordingItemTracker(TrackerEvents& events) : fEvents(events) {}
    ~RecordingItemTracker() override { fEvents.Add("header tracker deleted"); }
    void CheckForCancel() override {}
    void MessageFromThread(std::int32_t, void*) override { fEvents.Add("header tracker message"); }

private:
    TrackerEvents& fEvents;
};

// A task reports its progress while the main thread deletes a tracker the
// thread has just copied its link to: a header's tracker whose header goes
// (dropped from the thread's links, then deleted), or the thread's own once
// it asks to be deleted.  The thread's report reaches the tracker still in
// memory, and the tracker goes after, when the thread lets go of it.
TEST_F(NewsThreadTest, ATrackerDeletedWhileTheThreadReportsToItGoesOnlyOnceTheThreadLetsGo)
{
    for (const bool headerTrackerGoes : {true, false}) {
        SCOPED_TRACE(headerTrackerGoes ? "a header's tracker" : "the thread's tracker");
        TrackerEvents events;
        // New trackers for each round, since the promises inside the gated one cannot be used
        // twice.
        auto* threadTracker = new GatedThreadTracker(events);
        auto* headerTracker = new RecordingItemTracker(events);
        thread->SetThreadTracker(threadTracker);
        thread->SetArticleTracker(headerTracker);
        // Taken before the job is scheduled, so the worker can signal at any time without the test
        // missing it.
        std::future<void> inside = threadTracker->inside.get_future();
        JobRecord record;
        thread->ScheduleJob(new RecordingJob(record, new ActionTask([this](ActionTask&) {
            thread->DoProgress(5, 0);
            return kNoErr;
        })));
        // From here on the worker is held inside the thread tracker's message, with its report
        // half done.
        ASSERT_EQ(inside.wait_for(std::chrono::seconds(30)), std::future_status::ready);

        // The main thread, while the report is under way.
        if (headerTrackerGoes) {
            // The link is dropped first, so that no new report can pick the tracker up. The
            // deletion then waits for the report that already holds it.
            thread->TrackerGoingAway(headerTracker);
            HeaderProgressTracker::DeleteWhenLetGo(headerTracker);
        } else {
            threadTracker->wantsDeletion = true;
            thread->UpdateProgress();
            // The thread's link is gone at once, though the object lives on until the report
            // returns.
            EXPECT_EQ(thread->GetThreadTracker(), nullptr);
        }
        // Has to come before the waits below, because the job cannot end while the gate is shut.
        threadTracker->release.set_value();
        ASSERT_TRUE(WaitUntil([&] { return record.Ended(); }));
        ASSERT_TRUE(WaitUntil([&] { return !thread->IsBusy(); }));

        const std::vector<std::string> seen = events.Events();
        // Gives the position of the first such event, or the size of the list if there is none, so
        // "less than the size" means that it happened.
        const auto at = [&](const std::string& event) {
            return std::find(seen.begin(), seen.end(), event) - seen.begin();
        };
        const std::string gone = headerTrackerGoes ? "header tracker deleted" : "thread tracker deleted";
        const std::string reached = headerTrackerGoes ? "header tracker message" : "thread tracker message";
        ASSERT_LT(at(gone), std::ptrdiff_t(seen.size())) << "deleted once let go";
        ASSERT_LT(at(reached), std::ptrdiff_t(seen.size()));
        // With the events "thread tracker message", "header tracker message", "header tracker
        // deleted", the message is at 1 and the deletion at 2, which passes.
        EXPECT_LT(at(reached), at(gone));
        // What is left for the next round: the other tracker.
        if (headerTrackerGoes) {
            // The thread has to let go of the surviving tracker before the test deletes it, or the
            // next round would start with a dangling link.
            thread->SetThreadTracker(nullptr);
            delete threadTracker;
        } else {
            thread->SetArticleTracker(nullptr);
            delete headerTracker;
        }
    }
}

// The mail thread's finish reports.
class MailThreadTest : public ::testing::Test {
protected:
    MailThreadTest() { thread.Start(); }
    ~MailThreadTest() override { thread.StopThread(std::chrono::seconds(10)); }
    // Runs one task to its end before returning, so the finish codes of successive calls arrive in
    // a known order.
    void Run(TTask* task)
    {
        JobRecord record;
        thread.ScheduleJob(new RecordingJob(record, task));
        ASSERT_TRUE(WaitUntil([&] { return record.Ended(); }));
        ASSERT_TRUE(WaitUntil([&] { return !thread.IsBusy(); }));
        // The thread can send reports after it stops being busy; the pause gives an unwanted idle
        // report time to show up.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));   // the idle report
    }
    TTask* Logging(OSErr code, OSType kind)
    {
        return new ActionTask([this, code](ActionTask&) {
            // Marks the error as logged from inside the task, before the failure reaches the
            // thread that chooses the finish code.
            thread.SetErrorLogged(true);
            return code;
        }, kind);
    }

    // Declared before the thread, so it is there before the thread starts and is destroyed after
    // the thread has stopped.
    UpdateRecorder updates;
    TMailThread thread;
};

TEST_F(MailThreadTest, FinishCodesTellWhetherTheErrorWasLogged)
{
    Run(Logging(kNNTPReplyBase + 500, TMailThread::kPOPTaskCode));
    // The same failure without the mark. It also shows that the mark from the previous run does
    // not carry over.
    Run(FailingTask(kNNTPReplyBase + 500, TMailThread::kPOPTaskCode));
    // With kNoErr the task does not fail at all, so this is the clean end.
    Run(FailingTask(kNoErr, TMailThread::kPOPTaskCode));
    Run(Logging(kSMTPReplyBase + 550, TMailThread::kSMTPTaskCode));
    Run(FailingTask(kSMTPReplyBase + 550, TMailThread::kSMTPTaskCode));
    // Neither a POP nor an SMTP task, so it adds no finish code: six runs give five codes.
    Run(FailingTask(kNoErr, 'othr'));
    // A logged failure, an unlogged one (told as failed, never as done), a
    // clean end; then the same for a send.
    EXPECT_EQ(updates.Codes(), (std::vector<int>{TMailThread::kPOPDoneLoggedCode, TMailThread::kPOPFailedCode,
                                                 TMailThread::kPOPDoneCode, TMailThread::kSMTPDoneLoggedCode,
                                                 TMailThread::kSMTPFailedCode}));
    // The idle report must stay out as well, so it is counted separately.
    EXPECT_EQ(updates.Count(TJobThread::kGoingIdleUpdateCode), 0);
}

TEST_F(MailThreadTest, EachKindOfTaskGetsItsOwnConnection)
{
    // Filled in on the mail thread and read after Run has waited for the job to end.
    TConnection* seen[2] = {};
    Run(new ActionTask([&](ActionTask& task) { seen[0] = static_cast<TConnection*>(task.GetConnection()); return kNoErr; },
                       TMailThread::kPOPTaskCode));
    Run(new ActionTask([&](ActionTask& task) { seen[1] = static_cast<TConnection*>(task.GetConnection()); return kNoErr; },
                       TMailThread::kSMTPTaskCode));
    // Compares addresses: the thread must hand each task its own connection object for that kind
    // of work.
    EXPECT_EQ(seen[0], thread.GetPOPConnection());
    EXPECT_EQ(seen[1], thread.GetSMTPConnection());
}

}  // namespace
}  // namespace varn
