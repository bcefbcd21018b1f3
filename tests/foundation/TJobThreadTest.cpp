#include "foundation/JobDoubles.h"
#include "foundation/LockRank.h"
#include "foundation/TMutex.h"
#include "foundation/UThreadUIUpdate.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// The update codes delivered to the main thread while the fixture lives.
class TJobThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainThreadQueue::Shared().RunPending();   // nothing stale
        fToken = platform::NotificationCenter::Default().AddObserver(
            kDoUIUpdateNotification, nullptr, [this](const platform::Notification& note) {
                UIUpdate update;
                if (UThreadUIUpdate::GetUIUpdate(note, update))
                    firstCodes.push_back(update.codes[0]);
            });
    }
    void TearDown() override { platform::NotificationCenter::Default().RemoveObserver(fToken); }

    std::vector<int> DeliveredCodes()
    {
        platform::MainThreadQueue::Shared().RunPending();
        return firstCodes;
    }

    // A task that runs until the thread aborts its operation.
    ScriptTask* Blocking(const char* name)
    {
        return new ScriptTask(journal, name, [this] {
            aborted.Wait();
            return kNetAbortedErr;
        });
    }

    RecordingJob* Job(const char* name, std::vector<ScriptTask*> tasks)
    {
        auto* job = new RecordingJob(journal, name);
        for (ScriptTask* task : tasks)
            job->AddTask(task);
        return job;
    }

    void StartThread()
    {
        thread.onAbort = [this] { aborted.Open(); };
        thread.Start();
    }

    Journal journal;
    Gate aborted;
    std::vector<int> firstCodes;
    TestThread thread{journal};

private:
    platform::ObserverToken fToken = 0;
};

}  // namespace

TEST_F(TJobThreadTest, LastJobDoneGoesIdleWithUpdate27)
{
    StartThread();
    thread.ScheduleJob(Job("empty", {}));
    journal.WaitFor("idle");
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"account none", "empty succeeded", "empty deleted", "idle"}));
    EXPECT_EQ(DeliveredCodes(), std::vector<int>{27});
    EXPECT_FALSE(thread.IsBusy());
}

TEST_F(TJobThreadTest, JobFirstIsServedBetweenTwoTasksOfTheRunningJob)
{
    Gate release;
    StartThread();
    auto* a1 = new ScriptTask(journal, "a1", [&] {
        release.Wait();
        return kNoErr;
    });
    thread.ScheduleJob(Job("a", {a1, new ScriptTask(journal, "a2"), new ScriptTask(journal, "a3")}));
    journal.WaitFor("run a1");
    thread.ScheduleJobFirst(Job("b", {new ScriptTask(journal, "b1")}));
    release.Open();
    journal.WaitFor("idle");
    EXPECT_EQ(journal.With("run "), (std::vector<std::string>{"run a1", "run b1", "run a2", "run a3"}));
    EXPECT_LT(journal.IndexOf("b succeeded"), journal.IndexOf("run a2"));
    EXPECT_EQ(journal.Count("idle"), 1);
}

TEST_F(TJobThreadTest, FailuresGoToHandleErrorAndTheNextTaskRuns)
{
    StartThread();
    thread.ScheduleJob(Job("j", {
                                    new ScriptTask(journal, "returns", [] { return OSErr(5); }),
                                    new ScriptTask(journal, "throwsInt", []() -> OSErr { throw OSErr(42); }),
                                    new ScriptTask(journal, "throwsError",
                                                   []() -> OSErr { throw std::runtime_error("x"); }),
                                    new ScriptTask(journal, "throwsText", []() -> OSErr { throw "text"; }),
                                    new ScriptTask(journal, "fine"),
                                }));
    journal.WaitFor("idle");
    EXPECT_EQ(journal.With("error "),
              (std::vector<std::string>{"error 5", "error 42", "error 30000", "error 30000"}));
    EXPECT_EQ(journal.With("run ").size(), 5u);
    // Each failed task was told so and given back to its job.
    for (const char* n : {"returns", "throwsInt", "throwsError", "throwsText"}) {
        EXPECT_EQ(journal.Count(n + std::string(" unfinished")), 1) << n;
        EXPECT_EQ(journal.Count(n + std::string(" deleted")), 1) << n;
    }
    EXPECT_EQ(journal.Count("fine finished"), 1);
}

TEST_F(TJobThreadTest, AReportMayScheduleOnItsOwnThread)
{
    StartThread();
    auto* job = Job("first", {new ScriptTask(journal, "f1")});
    job->onReport = [&] { thread.ScheduleTask(new ScriptTask(journal, "followUp")); };
    thread.ScheduleJob(job);
    journal.WaitFor("followUp deleted");
    EXPECT_EQ(journal.Count("run followUp"), 1);
}

TEST_F(TJobThreadTest, PauseTwiceResumeOnceRuns)
{
    StartThread();
    thread.ScheduleJob(Job("a", {Blocking("a1"), new ScriptTask(journal, "a2")}));
    journal.WaitFor("run a1");
    thread.Pause();   // aborts the running task
    thread.Pause();
    EXPECT_TRUE(thread.IsPaused());
    EXPECT_EQ(journal.Count("abort"), 1);
    thread.Resume();
    EXPECT_FALSE(thread.IsPaused());
    journal.WaitFor("idle");
    EXPECT_EQ(journal.Count("error " + std::to_string(kNetAbortedErr)), 1);
    EXPECT_EQ(journal.Count("run a2"), 1);
}

TEST_F(TJobThreadTest, StopAllOnAnIdleThreadChangesNothing)
{
    StartThread();
    thread.StopAll();
    EXPECT_FALSE(thread.GetKilled());
    EXPECT_FALSE(thread.GetStopped());
    EXPECT_EQ(journal.Count("abort"), 0);
    thread.ScheduleTask(new ScriptTask(journal, "after"));
    journal.WaitFor("idle");
    EXPECT_EQ(journal.Count("after finished"), 1);
}

TEST_F(TJobThreadTest, StopAllOnAPausedThreadDeletesJobsWithoutReports)
{
    thread.journalProgress = true;
    StartThread();
    thread.ScheduleJob(Job("a", {Blocking("a1"), new ScriptTask(journal, "a2")}));
    thread.ScheduleJob(Job("b", {new ScriptTask(journal, "b1")}));
    thread.ScheduleJob(Job("c", {new ScriptTask(journal, "c1")}));
    journal.WaitFor("run a1");
    thread.Pause();
    thread.StopAll();
    for (const char* n : {"a deleted", "b deleted", "c deleted"})
        journal.WaitFor(n);

    EXPECT_TRUE(journal.With("a failed").empty());
    EXPECT_TRUE(journal.With("b failed").empty());
    EXPECT_TRUE(journal.With("c failed").empty());
    EXPECT_TRUE(journal.With("a succeeded").empty());
    EXPECT_EQ(journal.With("run ").size(), 1u);
    // The thread's progress goes after the jobs that report to it.
    ASSERT_EQ(journal.Count("progress deleted"), 1);
    EXPECT_GT(journal.IndexOf("progress deleted"), journal.IndexOf("c deleted"));
    EXPECT_FALSE(thread.IsPaused());
    EXPECT_FALSE(thread.GetKilled());
    EXPECT_FALSE(thread.GetStopped());

    // Still running, and idle until given work.
    thread.ScheduleTask(new ScriptTask(journal, "after"));
    journal.WaitFor("after deleted");
    EXPECT_EQ(journal.Count("after finished"), 1);
}

namespace {

std::vector<LockOrderFault> gStopAllFaults;

// A task whose end takes a lock ranked before the job thread's own, as a
// part task's end takes its header's assembly lock.
class AssemblingTask : public ScriptTask {
public:
    AssemblingTask(Journal& journal, TMutex& assembly) : ScriptTask(journal, "assembling"), fAssembly(assembly) {}
    void TaskFinished(bool succeeded) override
    {
        SMutexLock lock(fAssembly);
        ScriptTask::TaskFinished(succeeded);
    }

private:
    TMutex& fAssembly;
};

}  // namespace

// A worker paused by the user just as it hands out a job's task, so that
// the task waits at the pause in hand, not yet run.
class PausedAtHandOut : public TestThread {
public:
    PausedAtHandOut(Journal& journal, const TJob*& pauseAt) : TestThread(journal), fJournal(journal), fPauseAt(pauseAt) {}
    void SetCurrentJob(TJob* job) override
    {
        TestThread::SetCurrentJob(job);
        // The loop names the job again once it holds the job's task.
        if (job != nullptr && job == fPauseAt && GetCurrentTask() != nullptr) {
            Pause();
            fJournal.Add("paused at hand-out");
        }
    }

private:
    Journal& fJournal;
    const TJob*& fPauseAt;
};

// Stopping a thread paused with a task in hand ends that task with no lock
// of the thread's held, so that its end may take the locks ranked before
// them.
TEST_F(TJobThreadTest, StopAllOnAPausedThreadEndsItsTaskInHandOutsideTheJobLock)
{
    if (!LockOrderCheckingEnabled())
        GTEST_SKIP() << "lock order checking is off in release builds";
    gStopAllFaults.clear();
    const LockOrderFaultHandler previous =
        SetLockOrderFaultHandler([](const LockOrderFault& fault) { gStopAllFaults.push_back(fault); });
    TMutex assembly{kLockRankHeaderAssemble};
    const TJob* pauseAt = nullptr;
    PausedAtHandOut worker(journal, pauseAt);
    worker.Start();
    RecordingJob* job = Job("a", {new AssemblingTask(journal, assembly)});
    pauseAt = job;
    worker.ScheduleJob(job);
    journal.WaitFor("paused at hand-out");
    ASSERT_TRUE(worker.IsPaused());

    worker.StopAll();
    journal.WaitFor("a deleted");
    SetLockOrderFaultHandler(previous);

    EXPECT_TRUE(gStopAllFaults.empty());
    EXPECT_EQ(journal.Count("assembling unfinished"), 1);
    EXPECT_TRUE(journal.With("run assembling").empty());
    EXPECT_FALSE(worker.IsPaused());
}

// Another thread calls into the current job while the job ends on its own
// thread: the job goes only once that call is over.
TEST_F(TJobThreadTest, AJobAnotherThreadCallsIntoIsDeletedOnlyOnceTheCallEnds)
{
    Gate called;
    StartThread();
    RecordingJob* job = Job("j", {new ScriptTask(journal, "t")});
    // The loop waits in the job's report, the job still its current one.
    job->onReport = [&] { called.Wait(); };
    thread.ScheduleJob(job);
    journal.WaitFor("j succeeded");
    TJobThread::JobCall call = thread.CallCurrentJob();
    ASSERT_EQ(call.get(), job);
    thread.journalCurrentJob = true;
    called.Open();

    journal.WaitFor("no current job");
    EXPECT_EQ(call.get()->GetError(), kNoErr);
    EXPECT_EQ(journal.Count("j deleted"), 0);
    call.reset();
    journal.WaitFor("idle");
    EXPECT_EQ(journal.Count("j deleted"), 1);
}

TEST_F(TJobThreadTest, KillingFailsEveryJobWithMinus128AndPostsNoIdleUpdate)
{
    thread.journalProgress = true;
    StartThread();
    thread.ScheduleJob(Job("a", {Blocking("a1"), new ScriptTask(journal, "a2")}));
    thread.ScheduleJob(Job("b", {new ScriptTask(journal, "b1")}));
    thread.ScheduleJob(Job("c", {new ScriptTask(journal, "c1")}));
    journal.WaitFor("run a1");
    thread.StopAll();
    for (const char* n : {"a deleted", "b deleted", "c deleted"})
        journal.WaitFor(n);
    ASSERT_TRUE(thread.StopThread());   // every step of the worker is over

    for (const char* n : {"a", "b", "c"})
        EXPECT_EQ(journal.With(n + std::string(" failed")), std::vector<std::string>{n + std::string(" failed -128")});
    EXPECT_EQ(journal.With("run ").size(), 1u);
    EXPECT_EQ(journal.Count("idle"), 0);
    // A queued job keeps its thread's progress between its tasks, and the
    // main thread deletes a closed one: it is closed only after every job has
    // gone, never while one may still report to it.
    ASSERT_GE(journal.Count("progress deleted"), 1);
    for (const char* n : {"a deleted", "b deleted", "c deleted"})
        EXPECT_LT(journal.IndexOf(n), journal.IndexOf("progress deleted")) << n;
    EXPECT_TRUE(DeliveredCodes().empty());
    EXPECT_FALSE(thread.GetKilled());
    EXPECT_FALSE(thread.GetStopped());
}

TEST_F(TJobThreadTest, CancelJob)
{
    StartThread();
    auto* a = Job("a", {Blocking("a1"), new ScriptTask(journal, "a2")});
    auto* b = Job("b", {new ScriptTask(journal, "b1")});
    auto* c = Job("c", {new ScriptTask(journal, "c1")});
    thread.ScheduleJob(a);
    thread.ScheduleJob(b);
    thread.ScheduleJob(c);
    journal.WaitFor("run a1");

    // Unknown jobs and null are ignored.
    RecordingJob stranger(journal, "stranger");
    thread.CancelJob(&stranger);
    thread.CancelJob(nullptr);

    // A queued job that is not current goes at once, without a report.
    thread.CancelJob(b);
    EXPECT_EQ(journal.Count("b deleted"), 1);
    EXPECT_TRUE(journal.With("b failed").empty());
    EXPECT_TRUE(journal.With("b succeeded").empty());

    // The current job is stopped: its operation is aborted, its remaining
    // task is not run, and the job behind it runs normally.
    thread.CancelJob(a);
    journal.WaitFor("c deleted");
    EXPECT_EQ(journal.Count("abort stopped"), 1);
    EXPECT_EQ(journal.Count("run a2"), 0);
    EXPECT_EQ(journal.With("a failed"), std::vector<std::string>{"a failed -128"});
    EXPECT_EQ(journal.Count("run c1"), 1);
    EXPECT_EQ(journal.Count("c succeeded"), 1);
    EXPECT_EQ(journal.Count("stranger deleted"), 0);
}

TEST_F(TJobThreadTest, NotifyWhenDoneIsReadAndClearedWhenTheQueueEmpties)
{
    struct Case {
        bool setting;
        bool pending;
        bool notified;
        bool pendingAfter;
    } cases[] = {
        {true, true, true, false},
        {true, false, false, false},
        {false, true, false, true},
    };
    for (const Case& c : cases) {
        Journal log;
        TestThread worker(log);
        TJobThread::sNotifyWhenDone = c.setting;
        worker.notifyPending = c.pending;
        worker.Start();
        worker.ScheduleTask(new ScriptTask(log, "t"));
        log.WaitFor("idle");
        EXPECT_EQ(log.Count("notify 1"), c.notified ? 1 : 0) << c.setting << c.pending;
        EXPECT_LT(log.IndexOf("notify 1"), log.IndexOf("idle"));
        EXPECT_FALSE(TJobThread::sNotifyWhenDone.load());
        EXPECT_EQ(worker.notifyPending.load(), c.pendingAfter);
    }
    DeliveredCodes();
}

TEST(TJobThread, StopThreadEndsTheWorkerWhereverItWaits)
{
    struct Case {
        const char* name;
        void (*arrange)(TestThread&, Journal&, Gate&);
    } cases[] = {
        {"idle", [](TestThread&, Journal&, Gate&) {}},
        {"paused",
         [](TestThread& t, Journal& j, Gate&) {
             t.Pause();
             t.ScheduleTask(new ScriptTask(j, "never"));
         }},
        {"in a task",
         [](TestThread& t, Journal& j, Gate& aborted) {
             t.ScheduleTask(new ScriptTask(j, "blocks", [&aborted] {
                 aborted.Wait();
                 return kNetAbortedErr;
             }));
             j.WaitFor("run blocks");
         }},
    };
    for (const Case& c : cases) {
        Journal journal;
        Gate aborted;
        {
            TestThread worker(journal);
            worker.onAbort = [&] { aborted.Open(); };
            worker.Start();
            c.arrange(worker, journal, aborted);
            EXPECT_TRUE(worker.StopThread()) << c.name;
            EXPECT_FALSE(worker.IsRunning()) << c.name;
        }
        EXPECT_TRUE(journal.With("run never").empty()) << c.name;
        EXPECT_EQ(journal.Count("never deleted"), std::string(c.name) == "paused" ? 1 : 0) << c.name;
    }
}

TEST(TJobThread, DestroyingAWorkerFailsItsQueuedJobsWith30001)
{
    Journal journal;
    {
        TestThread worker(journal);
        for (const char* n : {"a", "b", "c"})
            worker.ScheduleJob(new RecordingJob(journal, n));
    }
    EXPECT_EQ(journal.With("a failed"), std::vector<std::string>{"a failed 30001"});
    EXPECT_EQ(journal.With("b failed"), std::vector<std::string>{"b failed 30001"});
    EXPECT_EQ(journal.With("c failed"), std::vector<std::string>{"c failed 30001"});
}
