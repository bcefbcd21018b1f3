// The thread progress tracker: coalesced updates, the update pass, cancel,
// life cycle, speed refreshes and the scope of a set download.
#include "../headers/HeaderTestSupport.h"
#include "NetworkDoubles.h"
#include "network/CThreadProgressTracker.h"
#include "network/TrackerViews.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <thread>

namespace varn {
namespace {

using namespace test;
using Entry = CThreadProgressTracker::Entry;

// The activity-window row, recording what it was told.
class RecordingRow : public ProgressRow {
public:
    void beginProgress(std::int64_t total) override { Note("begin " + std::to_string(total)); }
    void beginProgressWithArrows() override { Note("beginArrows"); }
    void endProgress() override { Note("end"); }
    void resetProgress(std::uint8_t how) override { Note("reset " + std::to_string(how)); }
    void resetAction() override { Note("resetAction"); }
    void setNameString(const std::string& text) override { Note("name " + text); }
    void setScopeString(const std::string& text) override { Note("scope " + text); }
    void setActionString(const std::string& text) override { Note("action " + text); }
    void showSpeed(bool show) override { Note(std::string("showSpeed ") + (show ? "1" : "0")); }
    void setSpeed(std::int32_t speed) override { Note("speed " + std::to_string(speed)); }
    void hideProgress() override { Note("hideProgress"); }
    void setArrows(bool arrows) override { Note(std::string("arrows ") + (arrows ? "1" : "0")); }
    void showStop(bool show) override { Note(std::string("showStop ") + (show ? "1" : "0")); }
    // Both arguments go into one entry, so a total of 100 with a zero of 0 is recorded as "total
    // 100 0".
    void setTotal(std::int64_t total, std::int64_t zero) override
    {
        Note("total " + std::to_string(total) + " " + std::to_string(zero));
    }
    void incrementProgress(std::int64_t amount) override { Note("increment " + std::to_string(amount)); }
    void doProgress(std::int64_t value) override
    {
        // The call is noted before the hook runs, so calls that the hook causes come after it in
        // the list. The hook is tested first because calling an empty std::function throws.
        Note("progress " + std::to_string(value));
        if (onProgress)
            onProgress();
    }
    void setProgressValue(std::int64_t value) override { Note("value " + std::to_string(value)); }
    void setTemporary(bool temporary) override { Note(std::string("temporary ") + (temporary ? "1" : "0")); }
    void setCanCancel(bool can) override { Note(std::string("canCancel ") + (can ? "1" : "0")); }
    // Answers with a number the test sets and records nothing, so asking for it does not disturb
    // the expected call lists.
    std::int32_t getNumRetrievedForSet(HeaderMessageSet*) override { return retrievedForSet; }

    // Calls are kept as text in the order they arrive, which lets a test compare a whole pass with
    // one list of strings.
    void Note(const std::string& call) { calls.push_back(call); }
    // Matches at the start of an entry only: "progress" counts "progress 3" but not
    // "hideProgress", while "begin" would count "beginArrows" as well.
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& call : calls)
            n += call.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> calls;
    std::int32_t retrievedForSet = 0;
    std::function<void()> onProgress;
};

// The activity window and the sets: one row per tracker.
class FakeViews : public TrackerViews {
public:
    // Registers itself as the views in use for the life of the object; the destructor takes the
    // pointer back so that it does not dangle after the test.
    FakeViews() { SetTrackerViews(this); }
    ~FakeViews() override { SetTrackerViews(nullptr); }

    // Every tracker gets the same row, so the calls of several trackers in one test end up in one
    // list.
    void AddTracker(CThreadProgressTracker* tracker) override { tracker->SetProgressViewController(&row); }
    void RemoveTracker(CThreadProgressTracker* tracker) override
    {
        ++removed;
        tracker->SetProgressViewController(nullptr);
    }
    // This and the next three answer with values the test sets, whichever set is asked about.
    std::int32_t DownloadListCount(HeaderMessageSet*) override { return left; }
    std::string RemainingText(HeaderMessageSet*) override { return remaining; }
    std::int32_t ActiveConnections(HeaderMessageSet*) override { return active; }
    std::int32_t SetSpeed(HeaderMessageSet*) override { return speed; }
    // The flag tells whether the set is to remember the tracker or forget it; the two cases are
    // counted apart.
    void SetProgressTracker(HeaderMessageSet*, CThreadProgressTracker*, bool remember) override
    {
        remember ? ++remembered : ++forgotten;
    }

    RecordingRow row;
    int removed = 0, remembered = 0, forgotten = 0;
    std::int32_t left = 0, active = 0, speed = 0;
    std::string remaining;
};

class ThreadTracker : public ::testing::Test {
protected:
    // The times of the last speed refresh outlive a single tracker, so without this reset an
    // earlier test could hold back a refresh in a later one.
    ThreadTracker() { CThreadProgressTracker::ResetSpeedTimes(); }
    // A tracker whose row is in place, with the starting updates shown.
    std::unique_ptr<CThreadProgressTracker> Shown(TNetworkThread* owner = nullptr)
    {
        // The constructor queues updates of its own. The pass delivers them and the list is then
        // cleared, so a test sees just the calls it causes itself.
        auto tracker = std::make_unique<CThreadProgressTracker>(owner, "Working", 100);
        tracker->UpdateState();
        views.row.calls.clear();
        return tracker;
    }

    // Trackers and threads are locals of the test bodies and go before these members, so the views
    // and the clock are still there when a tracker is destroyed.
    UpdateRecorder updates;
    FakeClock clock;
    FakeViews views;
};

TEST_F(ThreadTracker, StartsByJoiningTheWindowAndBeginning)
{
    CThreadProgressTracker tracker(nullptr, "Working", 100);
    // Nothing reaches the window from the constructor: joining it and beginning the progress wait
    // in the queue until UpdateState runs.
    ASSERT_EQ(tracker.QueuedEntries().size(), 2u);
    tracker.UpdateState();
    EXPECT_EQ(tracker.GetProgressViewController(), &views.row);
    // Joining goes through AddTracker, which sets the row without recording a call, so one entry
    // remains from two updates.
    EXPECT_EQ(views.row.calls, std::vector<std::string>{"begin 100"});
    EXPECT_TRUE(tracker.QueuedEntries().empty());
}

TEST_F(ThreadTracker, CoalescesUpdatesBetweenPasses)
{
    auto tracker = Shown();
    // A burst of progress: one update, the summed value.
    for (int i = 0; i < 1000; ++i) {
        // The amount is passed by address and lives for one turn of the loop, so the tracker has
        // to take the value during the call; the thousand ones add up to 1000.
        std::int32_t one = 1;
        tracker->MessageFromThread(ThreadProgressTracker::kProgressMessage, &one);
    }
    ASSERT_EQ(tracker->QueuedEntries().size(), 1u);
    tracker->UpdateState();
    EXPECT_EQ(views.row.calls, std::vector<std::string>{"progress 1000"});

    // A speed followed by its hiding: only the hiding.
    views.row.calls.clear();
    // A speed other than 0 makes sure there would be something to show if the hiding did not
    // replace the speed update.
    views.speed = 5000;
    tracker->MessageFromThread(ThreadProgressTracker::kSpeedMessage, nullptr);
    tracker->MessageFromThread(ThreadProgressTracker::kHideSpeedMessage, nullptr);
    tracker->UpdateState();
    EXPECT_EQ(views.row.calls, std::vector<std::string>{"showSpeed 0"});

    // Progress and action queued before an end of progress are not shown.
    views.row.calls.clear();
    std::int32_t amount = 5;
    tracker->MessageFromThread(ThreadProgressTracker::kProgressMessage, &amount);
    tracker->SetActionString("Hidden");
    tracker->MessageFromThread(CThreadProgressTracker::kEndProgressMessage, nullptr);
    tracker->UpdateState();
    EXPECT_EQ(views.row.calls, std::vector<std::string>{"end"});
    EXPECT_EQ(updates.Count(22), 1);
}

TEST_F(ThreadTracker, ASixteenthDistinctUpdateReplacesTheFifteenth)
{
    auto tracker = Shown();
    // Fifteen distinct updates.
    const std::int32_t codes[] = {1002, 1006, 1019, 1020, 1022, 2002, 2005};
    // These seven, three numeric messages, three strings, the reset and the end of progress make 7
    // + 3 + 3 + 1 + 1 = 15.
    for (std::int32_t code : codes)
        tracker->MessageFromThread(code, nullptr);
    std::int32_t amount = 1;
    tracker->MessageFromThread(1000, &amount);
    // The argument travels as an untyped pointer, so its type has to fit the code: 32 bits for
    // 1000, 64 bits for 1018 and 1017, one byte for 2004.
    std::int64_t value = 7;
    tracker->MessageFromThread(1018, &value);
    tracker->MessageFromThread(1017, &value);
    tracker->SetNameString("n");
    tracker->SetScopeString("s");
    tracker->SetActionString("a");
    std::uint8_t how = 1;
    tracker->MessageFromThread(2004, &how);
    tracker->MessageFromThread(2003, nullptr);   // the fifteenth: end of progress
    // The progress and action entries are still in the queue after the end of progress was added,
    // so an end suppresses them when the pass runs, not when it is queued. The assertion also
    // guards the access to index 14 below.
    ASSERT_EQ(tracker->QueuedEntries().size(), 15u);
    EXPECT_EQ(tracker->QueuedEntries()[14].item, CThreadProgressTracker::kEnd);
    // The full queue keeps its size and gives up its last slot, so the end of progress is lost and
    // the hidden arrows stand there instead.
    tracker->MessageFromThread(1007, nullptr);   // a sixteenth
    auto entries = tracker->QueuedEntries();
    ASSERT_EQ(entries.size(), 15u);
    EXPECT_EQ(entries[14].target, CThreadProgressTracker::kArrows);
    EXPECT_EQ(entries[14].item, CThreadProgressTracker::kHidden);
}

TEST_F(ThreadTracker, CancelOnlyWhenAllowedAndTheStopButtonStopsTheOwner)
{
    auto tracker = Shown();
    // The row hears of this without a call to UpdateState, unlike the queued updates.
    tracker->TS_SetCanCancel(false);
    EXPECT_EQ(views.row.calls, std::vector<std::string>{"canCancel 0"});
    // A cancel that arrives while cancelling is not allowed is dropped, so neither way of checking
    // throws. The same message throws kUserCanceledErr at the check once cancelling is allowed
    // again.
    tracker->MessageFromThread(CThreadProgressTracker::kCancelMessage, nullptr);
    EXPECT_EQ(Thrown([&] { tracker->CheckForCancel(); }), kNoErr);
    EXPECT_EQ(Thrown([&] { tracker->MessageFromThread(CThreadProgressTracker::kCheckForCancelMessage, nullptr); }),
              kNoErr);
    tracker->TS_SetCanCancel(true);
    tracker->MessageFromThread(CThreadProgressTracker::kCancelMessage, nullptr);
    EXPECT_EQ(Thrown([&] { tracker->CheckForCancel(); }), kUserCanceledErr);
    // The cancel ends with its task: the thread's next task is not cancelled.
    tracker->TaskStarting();
    EXPECT_EQ(Thrown([&] { tracker->CheckForCancel(); }), kNoErr);

    // The stop button stops the work of the owning thread.
    StubConnections stubs;
    TNNTPThread thread(nullptr, stubs.Maker());
    thread.Start();
    auto owned = std::make_unique<CThreadProgressTracker>(&thread, "Working", 0);
    std::atomic<bool> started{false};
    JobRecord record;
    thread.ScheduleJob(new RecordingJob(record, BlockingTask(&started)));
    // Waits until the task is running, so that DoCancel has to interrupt work under way rather
    // than a job still in the queue.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    owned->DoCancel();
    EXPECT_TRUE(owned->CancelRequested());
    ASSERT_TRUE(WaitUntil([&] { return record.Ended(); }));
    EXPECT_TRUE(record.failed);
    // The job refers to record and started, which are destroyed before the thread object, so the
    // thread is stopped while they still exist.
    thread.StopThread(std::chrono::seconds(5));
}

TEST_F(ThreadTracker, ACancelledTaskDoesNotCancelTheThreadsNextTask)
{
    StubConnections stubs;
    TNNTPThread thread(nullptr, stubs.Maker());
    auto* tracker = new CThreadProgressTracker(&thread, "Working", 0);
    // The tracker is handed to the thread and is not deleted by the test. This happens before
    // Start, so the thread has its tracker when the first job runs.
    thread.SetThreadTracker(tracker);
    thread.Start();
    // The task before was cancelled: its last word reached the tracker.
    tracker->MessageFromThread(CThreadProgressTracker::kCancelMessage, nullptr);
    ASSERT_TRUE(tracker->CancelRequested());
    JobRecord record;
    // The check runs inside the task on the news thread. If the earlier cancel were still set, it
    // would throw there and the job would end as failed, so the mark has to be cleared before the
    // task's own code starts.
    thread.ScheduleJob(new RecordingJob(record, new ActionTask([tracker](ActionTask&) {
        tracker->CheckForCancel();
        return OSErr(kNoErr);
    })));
    ASSERT_TRUE(WaitUntil([&] { return record.Ended(); }));
    EXPECT_TRUE(record.succeeded);
    EXPECT_EQ(record.taskFailCode.load(), kNoErr);
    thread.StopThread(std::chrono::seconds(5));
}

TEST_F(ThreadTracker, APassUnderWayIsNotEnteredAgain)
{
    auto tracker = Shown();
    // The hook runs from doProgress, in the middle of the outer UpdateState. It queues one more
    // step and tries to start a second pass, which must return without touching the row.
    views.row.onProgress = [&] {
        std::int32_t more = 1;
        tracker->MessageFromThread(ThreadProgressTracker::kProgressMessage, &more);
        tracker->UpdateState();   // skipped: the pass is running
    };
    std::int32_t amount = 3;
    tracker->MessageFromThread(ThreadProgressTracker::kProgressMessage, &amount);
    tracker->UpdateState();
    EXPECT_EQ(views.row.Count("progress"), 1);
    // Without the hook the second pass ends with an empty queue; with it, another step would be
    // queued again.
    views.row.onProgress = nullptr;
    tracker->UpdateState();   // the update queued meanwhile comes now
    // The row gets the running value, not the latest step: 3 from the first pass and 1 queued by
    // the hook make 4.
    EXPECT_EQ(views.row.calls.back(), "progress 4");
}

TEST_F(ThreadTracker, TemporaryTrackersLingerThenGoAndClosedOnesGoAtOnce)
{
    StubConnections stubs;
    TNNTPThread owner(nullptr, stubs.Maker());
    auto* tracker = new CThreadProgressTracker(&owner, "Working", 0);
    owner.SetThreadTracker(tracker);
    // The first pass puts the tracker into the window, so that its later removal goes through
    // RemoveTracker and is counted.
    owner.UpdateProgress();
    tracker->SetTempString("Done");
    tracker->SetTemporary();
    tracker->DeleteTemporary();
    owner.UpdateProgress();
    EXPECT_GE(views.row.Count("temporary 1"), 1);
    // The clock counts milliseconds and a tick is a sixtieth of a second: 3000 ms are exactly 180
    // ticks, which is not yet past the limit. The 20 ms added below bring it to about 181.
    clock.now += 3000;   // 180 ticks: still shown
    owner.UpdateProgress();
    EXPECT_EQ(owner.GetThreadTracker(), tracker);
    clock.now += 20;     // past 180 ticks
    owner.UpdateProgress();
    EXPECT_EQ(owner.GetThreadTracker(), nullptr);
    EXPECT_EQ(views.removed, 1);

    // A closed tracker goes at the next pass, but not while a worker is in
    // the middle of a group of changes.
    auto* closed = new CThreadProgressTracker(&owner, "Working", 0);
    owner.SetThreadTracker(closed);
    owner.UpdateProgress();
    std::atomic<bool> holding{false}, release{false};
    std::thread worker([&] {
        SClientLock group(*closed);
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Makes sure the lock is held before Close and the pass. Neither may wait for it, because
    // release is set further down on this same thread and waiting would hang the test.
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
    closed->Close();
    owner.UpdateProgress();
    EXPECT_EQ(owner.GetThreadTracker(), closed);
    release = true;
    // Joining guarantees that the worker has left the lock's scope, so the next pass is free to
    // remove the tracker.
    worker.join();
    owner.UpdateProgress();
    EXPECT_EQ(owner.GetThreadTracker(), nullptr);
}

TEST_F(ThreadTracker, ATrackerClosedWhenTheQueueRanEmptyIsReopenedForTheNextTask)
{
    // The queue ran empty and the thread let go of its progress; a task
    // that starts before the main thread's next pass takes the same
    // tracker, which must then stay: the task reports to it.
    StubConnections stubs;
    TNNTPThread owner;
    auto* tracker = new CThreadProgressTracker(&owner, "Working", 0);
    owner.SetThreadTracker(tracker);
    owner.UpdateProgress();
    // Marks the tracker for deletion but leaves it in place until a pass runs; the request for a
    // tracker below falls into that gap.
    owner.DeleteProgress();
    EXPECT_TRUE(tracker->WantsDeletion());
    // The same pointer comes back and the mark is withdrawn, so the following pass, which would
    // have removed the tracker, keeps it.
    EXPECT_EQ(owner.GetDownloadProgressTracker(nullptr), tracker);
    EXPECT_FALSE(tracker->WantsDeletion());
    owner.UpdateProgress();
    EXPECT_EQ(owner.GetThreadTracker(), tracker);
}

TEST_F(ThreadTracker, MakePermanentReopensAndLetsTheSetForgetIt)
{
    auto tracker = Shown();
    tracker->Close();
    EXPECT_TRUE(tracker->WantsDeletion());
    tracker->MakePermanent();
    EXPECT_FALSE(tracker->WantsDeletion());

    TestMessageSet set(44, 7, {});
    CThreadProgressTracker update(nullptr, "Updating", 0, true);
    // Reaches the views with remember set; MakePermanent below makes the matching call with it
    // cleared, hence one count on each side.
    update.SetUpdateTrackerForMessageSet(&set);
    EXPECT_EQ(views.remembered, 1);
    update.SetTemporary();
    update.MakePermanent();
    EXPECT_FALSE(update.IsTemporary());
    EXPECT_FALSE(update.IsUpdating());
    EXPECT_EQ(views.forgotten, 1);
    EXPECT_EQ(updates.Count(39), 1);
}

TEST_F(ThreadTracker, SpeedIsRefreshedAtMostEvery1300ms)
{
    TestMessageSet set(5, 10, {});
    CThreadProgressTracker first(nullptr, &set);
    CThreadProgressTracker second(nullptr, &set);
    // 10340 bytes are cut down to whole kilobytes, 10 * 1024 = 10240, before they are shown.
    views.speed = 10 * 1024 + 100;
    first.MessageFromThread(ThreadProgressTracker::kSpeedMessage, nullptr);
    EXPECT_EQ(first.GetSpeed(), 10 * 1024);   // whole KB per second
    views.speed = 20 * 1024;
    clock.now += 1000;
    // The interval is per set: the other tracker of the set waits too.
    second.MessageFromThread(ThreadProgressTracker::kSpeedMessage, nullptr);
    // Only 1000 ms have passed, so both requests are held back: the first tracker keeps its old
    // speed and the second, which never got one, stays at 0.
    first.MessageFromThread(ThreadProgressTracker::kSpeedMessage, nullptr);
    EXPECT_EQ(first.GetSpeed(), 10 * 1024);
    EXPECT_EQ(second.GetSpeed(), 0);
    // This message takes the new speed at once, regardless of the interval.
    first.MessageFromThread(CThreadProgressTracker::kSpeedNowMessage, nullptr);
    EXPECT_EQ(first.GetSpeed(), 20 * 1024);
    // 1301 ms lie past the interval even if it is counted from the immediate refresh just before.
    clock.now += 1301;
    views.speed = 30 * 1024;
    second.MessageFromThread(ThreadProgressTracker::kSpeedMessage, nullptr);
    EXPECT_EQ(second.GetSpeed(), 30 * 1024);
}

TEST_F(ThreadTracker, SetDownloadScopeFollowsConnectionsAndRemainingTime)
{
    struct Case {
        std::int32_t left, active, ownRetrieved, rowRetrieved;
        const char* remaining;
        const char* scope;
    };
    // With one connection the tracker's own number of articles is shown, 2; with three it is the
    // row's number for the whole set, 7. An empty remaining time leaves the comma at the end, and
    // with nothing left to download the scope is cleared with an empty string.
    const Case cases[] = {
        {10, 1, 2, 7, "5 minutes", "1 connection, 2 of 10 articles retrieved, 5 minutes remaining"},
        {10, 3, 2, 7, "5 minutes", "3 connections, 7 of 10 articles retrieved, 5 minutes remaining"},
        {10, 1, 2, 7, "", "1 connection, 2 of 10 articles retrieved, "},
        {0, 1, 2, 7, "5 minutes", ""},
    };
    TestMessageSet set(9, 10, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        // A fresh tracker for each case starts its count of retrieved articles at zero again.
        CThreadProgressTracker tracker(nullptr, &set);
        views.left = c.left;
        views.active = c.active;
        views.remaining = c.remaining;
        views.row.retrievedForSet = c.rowRetrieved;
        for (int i = 0; i < c.ownRetrieved; ++i)
            tracker.ArticleRetrieved();
        // The row is shared by all cases, so calls from the case before are removed. The check
        // looks at the last call alone, so the scope has to come after whatever else the first
        // pass sends.
        views.row.calls.clear();
        tracker.UpdateState();
        EXPECT_EQ(views.row.calls.back(), std::string("scope ") + c.scope);
    }
}

}  // namespace
}  // namespace varn
