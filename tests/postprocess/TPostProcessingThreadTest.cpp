// Post-processing threads and the common course of their tasks.
#include "postprocess/TPostProcessingThread.h"

#include "foundation/ThreadProgressTracker.h"
#include "network/NetworkManager.h"
#include "platform/MainThreadQueue.h"
#include "postprocess/TPostProcessingTask.h"
#include "postprocess/ToolRunner.h"

#include "headers/CollectionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using namespace varn;
using namespace varn::test;
using namespace std::chrono_literals;

namespace {

// Waits (bounded) until done answers true.
template <typename Done>
bool WaitFor(Done done)
{
    // Each round sleeps for at least 1 ms, so a condition gets five seconds or more before the
    // answer is false. done is asked before the first sleep, so a condition that already holds
    // costs no wait.
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Shared between the test's own thread and the steps, which hold it by reference, so it has to
// outlive them. With release left true a step runs straight through; a test that sets it to false
// holds its steps inside RunStep until it sets it back.
struct StepLog {
    std::atomic<bool> release{true};
    std::atomic<int> started{0};
    std::mutex mutex;
    // Guarded by mutex. Steps with the same number overwrite each other's entry, so tests that
    // look here number their steps.
    std::map<int, TPostProcessingThread*> ranOn;  // by step number
};

// A step whose course the test decides: it notes the thread it ran on, waits for release, then
// throws or returns the code it was given.
class TestStep : public TPostProcessingTask {
public:
    TestStep(OSType code, CFileSet* set, StepLog& log, bool manual = false, int number = 0)
        : TPostProcessingTask(code, set, nullptr, manual), fLog(log), fNumber(number)
    {
    }
    OSErr RunStep() override
    {
        {
            // The lock covers the entry alone and is gone before the wait for release. Held any
            // longer, it would keep steps on other threads from being counted while the first one
            // waits.
            std::lock_guard<std::mutex> lock(fLog.mutex);
            fLog.ranOn[fNumber] = GetRunningThread();
        }
        // Raised after the entry in ranOn is written, so a test that has seen the count also finds
        // the entry.
        ++fLog.started;
        ran = true;
        // The answer is ignored: if release never comes, the step goes on after WaitFor's limit
        // instead of hanging the test run.
        WaitFor([this] { return fLog.release.load(); });
        // A nonzero toThrow wins over toReturn and leaves as a bare OSErr, not as an exception
        // object.
        if (toThrow)
            throw toThrow;
        return toReturn;
    }
    std::int16_t FinalTextIndex() const override { return 19; }

    std::atomic<bool> ran{false};
    OSErr toReturn = kNoErr;
    OSErr toThrow = kNoErr;

private:
    StepLog& fLog;
    int fNumber;
};

class CountingThread : public TPostProcessingThread {
public:
    // The thread is stopped here and not left to the base class: once this destructor is done,
    // codes is gone and HandleError would no longer reach the override.
    ~CountingThread() override { StopThread(std::chrono::milliseconds::max()); }
    void HandleError(OSErr code) override
    {
        // The code is noted first and then passed on, so the base class's own handling still takes
        // place.
        codes.push_back(code);
        TPostProcessingThread::HandleError(code);
    }
    std::vector<OSErr> codes;
};

// Stands in for an activity row and records what it is told, so a test can compare texts, messages
// and flags afterwards.
class FakeRow : public ThreadProgressTracker {
public:
    explicit FakeRow(int& deleted) : fDeleted(deleted) {}
    // The counter belongs to the test, since the row itself can't be asked once it has been
    // deleted.
    ~FakeRow() override { ++fDeleted; }
    void CheckForCancel() override {}
    void MessageFromThread(std::int32_t message, void*) override { messages.push_back(message); }
    void SetActionText(const char* text) override { action = text; }
    bool IsTemporary() const override { return temporary; }
    void MakePermanent() override { temporary = false; }
    void MarkForDeletion() override { marked = true; }
    void Close() override { closed = true; }
    // Close merely sets the flag that is answered here; the row does not delete itself.
    bool WantsDeletion() const override { return closed; }
    void AboutToDelete() override {}
    void ApplyQueuedUpdates() override { ++applied; }
    void SetNameText(const char* text) override { name = text; }
    void SetScopeText(const char* text) override { scope = text; }
    void SetTemporaryText(const char* text) override { finalText = text; }
    void SetTemporary() override { temporary = true; }

    std::vector<std::int32_t> messages;
    // Copies of the texts, so they stay readable whatever becomes of the caller's buffers.
    std::string action, name, scope, finalText;
    bool temporary = false, marked = false, closed = false;
    int applied = 0;

private:
    int& fDeleted;
};

}  // namespace

TEST(PostProcessingThread, OnlyThrownCodesReachTheErrorHandling)
{
    Collection c;
    CFileSet* set = c.Set({c.File("x.zip", kContentDecodedFile)});
    StepLog log;
    CountingThread thread;
    thread.Start();
    auto* returning = new TestStep(TPostProcessingTask::kUnZIPTask, set, log);
    returning->toReturn = -36;
    thread.ScheduleTask(returning);
    auto* throwing = new TestStep(TPostProcessingTask::kUnZIPTask, set, log);
    throwing->toThrow = kNilPointerErr;
    thread.ScheduleTask(throwing);
    // The queue empties before the thread lets go of its collection: the
    // wait is for both.
    ASSERT_TRUE(WaitFor([&] { return log.started == 2 && !thread.IsBusy() && thread.GetFileSet() == nullptr; }))
        << "the collection is forgotten once the thread is idle";
    // Both steps have run, yet one code is listed: the -36 that the first step returned never came
    // to HandleError, while the thrown kNilPointerErr did.
    EXPECT_EQ(thread.codes, std::vector<OSErr>{kNilPointerErr});
    // The thread's going-idle report is handed to the main thread; it is
    // taken here rather than by a later test of the same process.
    thread.StopThread(std::chrono::milliseconds::max());
    platform::MainThreadQueue::Shared().RunPending();
}

TEST(PostProcessingThread, SwitchedOffStepsEndAtOnceUnlessManual)
{
    Collection c;
    CFileSet* set = c.Set({c.File("x.zip", kContentDecodedFile)});
    StepLog log;
    // The order matters: the index is added to 3400 to find the step's switch, so kUnZIPTask at
    // index 2 goes with switch 3402.
    const OSType codes[] = {TPostProcessingTask::kPar2Task, TPostProcessingTask::kUnRARTask,
                            TPostProcessingTask::kUnZIPTask, TPostProcessingTask::kJoinTask};
    for (int i = 0; i < 4; ++i) {
        // One switch is set per round. A step that looked at a neighbour's switch would run and
        // fail the test.
        c.services.switches.clear();
        c.services.switches[3400 + i] = true;
        // Counted anew each round, because the manual step of the round before may have added
        // updates of its own.
        const std::size_t updates = c.collectionServices.Updates().size();
        TestStep quiet(codes[i], set, log);
        // A switched-off step is a success, not an error, and RunStep is never entered.
        EXPECT_EQ(quiet.PerformTask(), kNoErr);
        EXPECT_FALSE(quiet.ran) << i;
        EXPECT_EQ(c.collectionServices.Updates().size(), updates) << "no progress started";

        TestStep manual(codes[i], set, log, true);
        manual.PerformTask();
        EXPECT_TRUE(manual.ran) << i;
    }
}

TEST(PostProcessingThread, TaskFillsTheActivityRow)
{
    Collection c;
    CFileSet* set = c.Set({c.File("x.zip", kContentDecodedFile)});
    int deleted = 0;
    FakeRow* row = nullptr;
    // The hook keeps a pointer to the row the task asks for. The test never deletes the row; the
    // deleted counter shows when the thread has done so.
    c.collectionServices.makeRow = [&](TPostProcessingThread*) { return row = new FakeRow(deleted); };
    StepLog log;
    TPostProcessingThread thread;
    TestStep step(TPostProcessingTask::kUnZIPTask, set, log);
    // The thread is never started. The step is only tied to it and then performed on the test's
    // own thread, so the row can be read without locks.
    step.RunBy(&thread);
    EXPECT_EQ(step.PerformTask(), kNoErr);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->action, "unZIP: extracting...");
    EXPECT_EQ(row->scope, set->GetSeriesDisplayString(false, false));
    // The whole list is compared, so a missing, extra or reordered message fails as well.
    EXPECT_EQ(row->messages, (std::vector<std::int32_t>{1006, 1007}));
    EXPECT_EQ(row->finalText, "unZIP: extraction complete");
    EXPECT_TRUE(row->temporary);
    const auto updates = c.collectionServices.Updates();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.front(), 31) << "the set's progress starts";
    EXPECT_EQ(thread.GetFileSetTracker(), set->GetProgressTracker(false));

    // Main thread: queued updates applied; a closed row deleted.
    thread.UpdateProgress();
    EXPECT_EQ(row->applied, 1);
    thread.DeleteProgressTracker(false);
    EXPECT_TRUE(row->marked) << "a temporary row only drops its temporary state";
    // The row has to be gone after the next UpdateProgress: the counter stands at one, and the
    // thread no longer points to the row.
    thread.DeleteProgressTracker(true);
    thread.UpdateProgress();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(thread.CurrentThreadTracker(), nullptr);
}

TEST(PostProcessingThread, StepsShowTheirPhaseOnTheCollectionsTracker)
{
    // Par2 has a pair of messages of its own; the other three kinds share 1013 and 1014.
    const struct {
        OSType code;
        std::vector<std::int32_t> messages;  // phase begins and ends, with the kind
    } cases[] = {
        {TPostProcessingTask::kPar2Task, {1011, 1012}},
        {TPostProcessingTask::kUnRARTask, {1013, 1014}},
        {TPostProcessingTask::kUnZIPTask, {1013, 1014}},
        {TPostProcessingTask::kJoinTask, {1013, 1014}},
    };
    Collection c;
    CFileSet* set = c.Set({c.File("x.zip", kContentDecodedFile)});
    StepLog log;
    for (const auto& test : cases) {
        // The collection serves all the rounds. Without this, the second round would find 1011 and
        // 1012 still in front of its own pair.
        c.collectionServices.log.messages.clear();
        TestStep step(test.code, set, log);
        step.PerformTask();
        EXPECT_EQ(c.collectionServices.log.messages, test.messages) << test.code;
    }
}

TEST(PostProcessingThread, ManagerKeepsASetOnItsThreadAndQueuesTheFourth)
{
    Collection c;
    CFileSet* set = c.Set({c.File("x.zip", kContentDecodedFile), c.File("y.zip", kContentDecodedFile)});
    StepLog log;
    // Steps stay inside RunStep from here on, so the threads count as busy while the remaining
    // work is handed out.
    log.release = false;
    {
        NetworkManager manager;
        auto step = [&](int number) {
            return new TestStep(TPostProcessingTask::kUnZIPTask, set, log, false, number);
        };
        manager.schedulePostProcessTaskForSet(step(1), &c.set);
        manager.schedulePostProcessTaskForSet(step(2), &c.set);
        // Step 2 waits behind step 1 on thread 0; a second thread is not made for it.
        EXPECT_EQ(manager.postProcessThread(1), nullptr) << "the set's work stays on its thread";
        EXPECT_TRUE(manager.postProcessingThreadIsBusyWithSet(&c.set));
        manager.schedulePostProcessTask(step(3));
        manager.schedulePostProcessTask(step(4));
        ASSERT_NE(manager.postProcessThread(2), nullptr);
        manager.schedulePostProcessTask(step(5));  // every thread busy
        // Steps 1, 3 and 4 are the three that run, one on each thread. Steps 2 and 5 are queued
        // and can't start before release.
        ASSERT_TRUE(WaitFor([&] { return log.started == 3; }));
        log.release = true;
        // The count rises when a step begins, so five started steps may still include a running
        // one; the busy check covers its end.
        ASSERT_TRUE(WaitFor([&] { return log.started == 5 && !manager.postProcessingThreadIsBusy(); }));
        // Declared after manager and so released before manager is destroyed.
        std::lock_guard<std::mutex> lock(log.mutex);
        TSetWorkerThread* first = manager.postProcessThread(0);
        EXPECT_EQ(log.ranOn[1], first);
        EXPECT_EQ(log.ranOn[2], first);
        EXPECT_EQ(log.ranOn[3], manager.postProcessThread(1));
        EXPECT_EQ(log.ranOn[4], manager.postProcessThread(2));
        EXPECT_EQ(log.ranOn[5], first);
        EXPECT_EQ(log.started, 5);
    }
}

TEST(PostProcessingThread, QuitStopsARunningTool)
{
    Collection c;
    CFileSet* set = c.Set({c.File("x.zip", kContentDecodedFile)});

    struct ToolStep : TPostProcessingTask {
        // Manual, so the step runs whatever the switches say.
        ToolStep(CFileSet* s) : TPostProcessingTask(kUnZIPTask, s, nullptr, true) {}
        OSErr RunStep() override
        {
            ToolRunOptions options;
            // The flag belongs to the running thread. Through it a stop of the thread reaches
            // RunTool, which would otherwise wait for the tool to end.
            options.stop = GetRunningThread()->GetToolStopFlag();
            // Set before RunTool, so the test may go on before the tool itself has been launched.
            started = true;
            result = RunTool("/bin/sleep", {"/bin/sleep", "3600"}, [](std::string_view) { return true; }, options);
            return kNoErr;
        }
        std::int16_t FinalTextIndex() const override { return 19; }
        std::atomic<bool> started{false};
        ToolRunResult result;
    };
    auto* thread = new TPostProcessingThread;
    thread->Start();
    auto* step = new ToolStep(set);
    // Taken while the step is still in the test's hands. It stays readable during the wait because
    // the tool's hour of sleep keeps the step inside RunStep.
    std::atomic<bool>* started = &step->started;
    thread->ScheduleTask(step);
    ASSERT_TRUE(WaitFor([&] { return started->load(); }));
    // Stops the tool, reaps it and joins the thread; a tool left running
    // would hold this for an hour, past the test runner's limit.
    delete thread;
}

// A post-processing thread that has not ended when the quit's wait runs
// out is not left running under what the quit closes next: its tool is
// stopped and the thread joined before the quit goes on.
TEST(PostProcessingThread, QuitWaitsForAPostProcessingThreadPastTheQuitLimit)
{
    Collection c;
    CFileSet* set = c.Set({c.File("x.zip", kContentDecodedFile)});
    // Kept outside the step, because the step has been destroyed by the time these are checked.
    // Declared before manager, it also outlives the threads that write to it.
    struct Seen {
        std::atomic<bool> started{false};
        std::atomic<bool> toolStopped{false};
        std::atomic<bool> ended{false};
    } seen;
    struct ToolStep : TPostProcessingTask {
        ToolStep(CFileSet* s, Seen& seen) : TPostProcessingTask(kUnZIPTask, s, nullptr, true), fSeen(seen) {}
        OSErr RunStep() override
        {
            ToolRunOptions options;
            options.stop = GetRunningThread()->GetToolStopFlag();
            fSeen.started = true;
            const ToolRunResult result =
                RunTool("/bin/sleep", {"/bin/sleep", "3600"}, [](std::string_view) { return true; }, options);
            fSeen.toolStopped = result.stopped;
            return kNoErr;
        }
        std::int16_t FinalTextIndex() const override { return 19; }
        // The test never deletes the step, so ended can become true only if the quit sees to its
        // destruction.
        ~ToolStep() override { fSeen.ended = true; }
        Seen& fSeen;
    };
    // No wait at all: every running thread is past the limit at once.
    NetworkManager manager({}, 0ms);
    manager.schedulePostProcessTaskForSet(new ToolStep(set, seen), &c.set);
    // Without this wait the quit might come before the step has begun, and no tool would be there
    // to stop.
    ASSERT_TRUE(WaitFor([&] { return seen.started.load(); }));
    manager.safeDestroyThreads();
    EXPECT_EQ(manager.postProcessThread(0), nullptr);
    // Read without WaitFor: safeDestroyThreads must not return before the tool is stopped and the
    // step destroyed.
    EXPECT_TRUE(seen.toolStopped.load());
    EXPECT_TRUE(seen.ended.load());
}

TEST(PostProcessingThread, PausingOrStoppingASetLeavesItsPostProcessingRunning)
{
    Collection c;
    CFileSet* set = c.Set({c.File("x.zip", kContentDecodedFile), c.File("y.zip", kContentDecodedFile)});
    StepLog log;
    log.release = false;
    NetworkManager manager;
    manager.schedulePostProcessTaskForSet(new TestStep(TPostProcessingTask::kUnZIPTask, set, log, false, 1), &c.set);
    manager.schedulePostProcessTaskForSet(new TestStep(TPostProcessingTask::kUnZIPTask, set, log, false, 2), &c.set);
    // Step 1 is now held in RunStep with step 2 queued behind it, so the calls below meet one of
    // each.
    ASSERT_TRUE(WaitFor([&] { return log.started == 1; }));

    // The set's downloads are paused and then stopped: the running step and
    // the queued one both still run.
    manager.pauseAllConnections(&c.set);
    manager.stopAllForMessageSet(&c.set);
    EXPECT_TRUE(manager.postProcessingThreadIsBusyWithSet(&c.set));
    log.release = true;
    // Step 2 can't have started before release, so a count of two shows that the queue outlived
    // the pause and the stop.
    ASSERT_TRUE(WaitFor([&] { return log.started == 2 && !manager.postProcessingThreadIsBusy(); }));
    std::lock_guard<std::mutex> lock(log.mutex);
    // The numbers 1 and 2 are separate keys: two different steps ran, not one step twice.
    EXPECT_EQ(log.ranOn.size(), 2u);
}
