/*
 * Checks the job queue's front insertion, blocking peek, kill calls and destructor, and then its
 * hand-out of tasks to a worker that is not started. The jobs and tasks are doubles that write
 * their events into a Journal, so the tests can still judge a job by its entries, and by their
 * order, after the queue has deleted it. Each Journal is declared before the queue or thread that
 * uses it and so outlives it, because jobs still queued at the end write their last entries while
 * the queue is destroyed.
 */
#include "foundation/JobDoubles.h"
#include "foundation/TJobQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

// Follows the links from the head without taking a lock, so no other thread may change the queue
// meanwhile. A job missing from the map makes at() throw, which fails the test rather than
// yielding a misleading string.
std::string Order(TJobQueue& queue, const std::map<TJob*, char>& names)
{
    std::string order;
    for (TLink* link = queue.GetHead(); link; link = link->GetNext())
        order += names.at(static_cast<TJob*>(link));
    return order;
}

}  // namespace

TEST(TJobQueue, AddAtFrontMovesOrInsertsAtTheHead)
{
    // The cases take the front job from the tail, the middle, the head, outside the queue and
    // outside an empty one. A job already queued is moved, not added twice: "abc" with 'c' gives
    // "cab", still three jobs, with b as the new tail.
    struct Case {
        const char* queued;
        char front;
        const char* order;
    } cases[] = {
        {"abc", 'c', "cab"},
        {"abc", 'b', "bac"},
        {"abc", 'a', "abc"},
        {"ab", 'd', "dab"},
        {"", 'd', "d"},
    };
    for (const Case& c : cases) {
        Journal journal;
        TJobQueue queue;
        std::map<char, TJob*> jobs;
        std::map<TJob*, char> names;
        // Four jobs are made for every case, whatever it queues, so that the front job can be one
        // the queue has not seen yet.
        for (char n : std::string("abcd")) {
            jobs[n] = new RecordingJob(journal, std::string(1, n));
            names[jobs[n]] = n;
        }
        for (const char* n = c.queued; *n; ++n)
            queue.NextPut(jobs[*n]);

        queue.AddAtFront(jobs[c.front]);
        queue.AddAtFront(nullptr);   // ignored
        EXPECT_EQ(Order(queue, names), c.order) << c.queued << " + " << c.front;
        EXPECT_EQ(queue.GetSize(), int(std::string(c.order).size()));
        // The last letter of the expected order names the tail. For "cab" that is b, which shows
        // that moving the old tail away also repaired the tail pointer.
        EXPECT_EQ(queue.GetTail(), jobs[c.order[std::string(c.order).size() - 1]]);
        EXPECT_EQ(queue.PeekNextJob(), jobs[c.front]);

        // Jobs that never entered the queue still belong to the test. The two deletions must not
        // overlap: for "ab" with 'd', c is deleted here, while d, a and b are left to
        // KillJobsQuietly.
        for (auto& [n, job] : jobs)
            if (std::string(c.order).find(n) == std::string::npos)
                delete job;
        queue.KillJobsQuietly();
    }
}

TEST(TJobQueue, PeekNextJobWaitsForAJob)
{
    Journal journal;
    TJobQueue queue;
    auto* job = new RecordingJob(journal, "late");
    TJob* peeked = nullptr;
    // The peek may start before or after the put, and the expected result is the same either way,
    // so no sleep is needed. The join must come before peeked is read, since the other thread
    // writes it.
    std::thread peeker([&] { peeked = queue.PeekNextJob(); });
    queue.NextPut(job);
    peeker.join();
    EXPECT_EQ(peeked, job);
    EXPECT_EQ(queue.GetSize(), 1);   // peeking leaves it queued
}

TEST(TJobQueue, KillsReportOrNotAndSpareTheKeptJob)
{
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing. Each gets the
        // queue and the job to spare as arguments, and those that spare none ignore the second.
        void (*kill)(TJobQueue&, TJob* keep);
        bool keeps;
        const char* report;   // what each killed job reports, "" for nothing
    } cases[] = {
        {"KillJobs", [](TJobQueue& q, TJob*) { q.KillJobs(-128); }, false, " failed -128"},
        {"KillJobs keep", [](TJobQueue& q, TJob* keep) { q.KillJobs(7, keep); }, true, " failed 7"},
        {"KillJobsQuietly", [](TJobQueue& q, TJob*) { q.KillJobsQuietly(); }, false, ""},
        {"KillWaitingJobsQuietly", [](TJobQueue& q, TJob* keep) { q.KillWaitingJobsQuietly(keep); }, true, ""},
    };
    for (const Case& c : cases) {
        Journal journal;
        TJobQueue queue;
        TJob* keep = nullptr;
        for (const char* n : {"a", "b", "c"}) {
            auto* job = new RecordingJob(journal, n);
            queue.NextPut(job);
            if (std::string(n) == "b")
                keep = job;
        }
        c.kill(queue, keep);

        for (const char* n : {"a", "b", "c"}) {
            const bool kept = c.keeps && std::string(n) == "b";
            // An exact count catches a job deleted twice as well as one not deleted at all.
            EXPECT_EQ(journal.Count(n + std::string(" deleted")), kept ? 0 : 1) << c.name << ' ' << n;
            EXPECT_EQ(journal.With(n + std::string(" failed")).size(), kept || !*c.report ? 0u : 1u)
                << c.name << ' ' << n;
            if (!kept && *c.report) {
                // The report must be the entry directly before the deletion. If "a failed -128" is
                // entry 0, "a deleted" has to be entry 1.
                EXPECT_EQ(journal.IndexOf(n + std::string(c.report)) + 1, journal.IndexOf(n + std::string(" deleted")))
                    << c.name << ' ' << n;
            }
        }
        EXPECT_EQ(queue.GetSize(), c.keeps ? 1 : 0) << c.name;
        // When nothing is kept, keep points to a deleted job by now, so it is compared only in the
        // cases that spare it.
        EXPECT_EQ(queue.GetHead(), c.keeps ? keep : nullptr) << c.name;
    }
}

TEST(TJobQueue, DestroyingAQueueFailsEveryJobWith30001)
{
    Journal journal;
    {
        TJobQueue queue;
        for (const char* n : {"a", "b", "c"})
            queue.NextPut(new RecordingJob(journal, n));
    }
    // The whole journal is compared, which fixes the order too: each job is failed and deleted
    // before the next one is touched, from head to tail.
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"a failed 30001", "a deleted", "b failed 30001",
                                                           "b deleted", "c failed 30001", "c deleted"}));
}

// The hand-out rule, driven by hand on a worker that is not started.
TEST(TJobQueue, HandOutServesTheHeadJobOneTaskPerPass)
{
    Journal journal;
    TestThread thread(journal);
    TJobQueue& queue = thread.GetJobQueue();
    int accountObject = 0;
    // Only a distinct address is needed to tell this account from others. It really points to an
    // int, so nothing may use it as an account object.
    thread.knownAccount = reinterpret_cast<CAccountObject*>(&accountObject);

    auto* empty = new RecordingJob(journal, "empty");
    auto* a = new RecordingJob(journal, "a");
    a->SetAccount(thread.knownAccount);
    for (const char* n : {"a1", "a2", "a3"})
        a->AddTask(new ScriptTask(journal, n));
    thread.ScheduleJob(empty);
    thread.ScheduleJob(a);

    // Runs one handed-out task to success, as the worker's loop would.
    auto runNext = [&](const char* expected) {
        // A failed ASSERT_NE leaves only this lambda, and the test goes on with its next step.
        TTask* task = queue.GetNextTask(&thread);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(thread.GetCurrentJob(), task->GetJob());
        EXPECT_EQ(task->GetJob()->GetThread(), &thread);
        journal.Add(std::string("got ") + expected);
        // The task is given back to its job here and is not used afterwards. Only then is the
        // current job cleared and the held job released, which completes the pass.
        task->GetJob()->TaskSucceeded(task);
        thread.SetCurrentJob(nullptr);
        queue.ReleaseHeldJob();
    };

    // The job without tasks is completed (with error 0) and deleted at its
    // first hand-out; then the account job serves its first task.
    runNext("a1");
    EXPECT_LT(journal.IndexOf("empty succeeded"), journal.IndexOf("empty deleted"));
    EXPECT_LT(journal.IndexOf("empty deleted"), journal.IndexOf("got a1"));

    // A job put at the front is served at the very next pass; the first job
    // resumes afterwards.
    auto* b = new RecordingJob(journal, "b");
    b->AddTask(new ScriptTask(journal, "b1"));
    thread.ScheduleJobFirst(b);
    runNext("b1");
    runNext("a2");
    // Job b has no task left after b1, so it must be completed by the time the next pass hands out
    // a2.
    EXPECT_LT(journal.IndexOf("b succeeded"), journal.IndexOf("got a2"));
    runNext("a3");
    EXPECT_EQ(queue.GetSize(), 1);   // a is done only when asked once more

    // The news thread was switched to the job's account before each of its
    // tasks, without force.
    auto accounts = journal.Entries();
    // Reduces the journal to one letter per entry of interest: A for a switch to the known
    // account, t for a task of job a. Since "got b1" matches neither, "AtAtAt" also shows that the
    // account is set again for a2, after b was served in between.
    std::string seen;
    for (const auto& e : accounts)
        if (e == "account known" || e.rfind("got a", 0) == 0)
            seen += e == "account known" ? "A" : "t";
    EXPECT_EQ(seen, "AtAtAt");
}

TEST(TJobQueue, AJobWhoseAccountCannotBeServedFailsWithTheCode)
{
    Journal journal;
    TestThread thread(journal);
    int accountObject = 0;
    thread.failingAccount = reinterpret_cast<CAccountObject*>(&accountObject);

    auto* bad = new RecordingJob(journal, "bad");
    bad->SetAccount(thread.failingAccount);
    bad->AddTask(new ScriptTask(journal, "never"));
    auto* good = new RecordingJob(journal, "good");
    good->AddTask(new ScriptTask(journal, "g1"));
    thread.ScheduleJob(bad);
    thread.ScheduleJob(good);

    // One call has to get past the failing job and return the task of the job behind it. The
    // failed job's own task is deleted without being handed out.
    TTask* task = thread.GetJobQueue().GetNextTask(&thread);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetJob(), good);
    EXPECT_EQ(journal.Count("bad failed " + std::to_string(kNilPointerErr)), 1);
    EXPECT_EQ(journal.Count("never deleted"), 1);
    good->TaskSucceeded(task);
    thread.GetJobQueue().ReleaseHeldJob();
}
