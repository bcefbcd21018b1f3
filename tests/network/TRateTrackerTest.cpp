/*
 * Tests transfer rate limits, the daily schedule that switches them, the remaining-time texts and
 * the shared download counters. Time stands still until a test moves it: the tracker tests advance
 * a fake clock in milliseconds, while the schedule tests move a wall clock and a timer clock in
 * step. Trackers are ordinary objects, but the schedule and the counters are static, so their
 * fixtures put that state back after each test. The expected figures follow from the bytes, times
 * and totals fed in.
 */
#include "network/TRateTracker.h"
#include "sets/TRemainingTracker.h"
#include "NetworkDoubles.h"
#include "sets/TransferCounters.h"

#include "foundation/LocalizedFormat.h"
#include "foundation/LockRank.h"
#include "foundation/TMutex.h"
#include "foundation/NetworkClock.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ProgramDate.h"
#include "platform/MainLoopTimer.h"
#include "platform/UserDefaultsStore.h"
#include "platform/UserNotifications.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace varn {
namespace {

using test::FakeClock;

TEST(RateTracker, SmallTransfersBatchIntoOneSample)
{
    FakeClock clock;
    TRateTracker tracker;
    // 60 bytes alone stay pending; 50 more bring the sum to 110, which becomes one sample and
    // empties the pending count. A single transfer of 100 is already enough for a sample, as the
    // next test shows.
    tracker.Transferred(60);
    EXPECT_EQ(tracker.SampleCount(), 0u);
    EXPECT_EQ(tracker.PendingBytes(), 60u);
    tracker.Transferred(50);
    EXPECT_EQ(tracker.SampleCount(), 1u);
    EXPECT_EQ(tracker.PendingBytes(), 0u);
    // 110 bytes over at least a second.
    EXPECT_FLOAT_EQ(tracker.GetRateAverage(), float(110.0 / 1024.0));
}

TEST(RateTracker, StaleSamplesGiveNoRateAndAreDroppedByTheNextSample)
{
    FakeClock clock;
    TRateTracker tracker;
    tracker.Transferred(4096);
    tracker.Transferred(4096);
    // After 3,200 ms both samples are too old to count, yet reading the rate gives zero without
    // needing them gone. The next sample removes them, leaving a count of 1 and a rate made of its
    // 100 bytes alone.
    clock.now += 3200;
    EXPECT_EQ(tracker.GetRateAverage(), 0.0f);
    EXPECT_EQ(tracker.GetCurrentRate(1000), 0.0f);
    tracker.Transferred(100);
    EXPECT_EQ(tracker.SampleCount(), 1u);
    EXPECT_FLOAT_EQ(tracker.GetRateAverage(), float(100.0 / 1024.0));
}

TEST(RateTracker, ShortSpansAreDividedByASecondLongerOnesByTheirAge)
{
    FakeClock clock;
    TRateTracker tracker;
    tracker.Transferred(10240);
    clock.now += 300;
    tracker.Transferred(10240);
    EXPECT_FLOAT_EQ(tracker.GetRateAverage(), 20.0f);   // 20 KB over 1,000 ms, not 300
    clock.now += 1700;                                     // oldest now 2,000 ms old
    // The total is now 40 KB and the oldest sample is 2,000 ms old, so the average stays 20. The
    // 1,000 ms window holds just this newest 20 KB, which gives 20 as well.
    tracker.Transferred(20480);
    EXPECT_FLOAT_EQ(tracker.GetRateAverage(), 20.0f);   // 40 KB over 2,000 ms
    // A window that leaves older samples out divides by the window.
    EXPECT_FLOAT_EQ(tracker.GetCurrentRate(1000), 20.0f);
}

TEST(RateTracker, KeepsAtMostTwoThousandSamplesYetSeesAWholeSecond)
{
    FakeClock clock;
    TRateTracker tracker;
    // Each 100-byte transfer falls in its own millisecond and makes its own sample, so 2,500 of
    // them run into the cap.
    for (int i = 0; i < 2500; ++i) {
        tracker.Transferred(100);
        clock.now += 1;
    }
    EXPECT_EQ(tracker.SampleCount(), TRateTracker::kMaxSamples);

    // Many small reads in one second: the limit sees all of them (reads of
    // one millisecond share a sample).
    TRateTracker limited(2000);
    // Six reads share each millisecond, so 6,000 reads of 512 bytes need about 1,000 samples. With
    // a sample per read, the cap of 2,000 would keep only 1,000 KB, and the 2,000 KB limit would
    // not be seen as reached.
    for (int i = 0; i < 6000; ++i) {
        limited.Transferred(512);
        if (i % 6 == 5)
            clock.now += 1;
    }
    EXPECT_LE(limited.SampleCount(), 1001u);
    EXPECT_FALSE(limited.AllowData());   // 3,000 KB in the last second
}

TEST(RateTracker, LimitRefusesWhileTheLastSecondReachedIt)
{
    FakeClock clock;
    TRateTracker connection(50);
    TRateTracker overall;
    // Both trackers must agree, so either limit alone can stop the data. The overall tracker
    // starts without a limit.
    auto allow = [&] { return connection.AllowData() && overall.AllowData(); };
    EXPECT_TRUE(allow());   // no samples yet
    connection.Transferred(49 * 1024);
    EXPECT_TRUE(allow());
    // 49 KB passed, and this makes exactly 50: reaching the limit is enough to refuse, without
    // going over it.
    connection.Transferred(1024);
    EXPECT_FALSE(allow());  // 50 KB in the last second
    clock.now += 1001;
    EXPECT_TRUE(allow());   // the second has passed
    // The connection's own last second is empty by now, so the refusal below comes from the
    // overall tracker alone. Lifting that limit allows data again although the same 10 KB are
    // still recent.
    overall.SetLimit(10);
    overall.Transferred(10 * 1024);
    EXPECT_FALSE(allow());  // the overall limit is reached
    overall.SetLimit(TRateTracker::kNoLimit);
    EXPECT_TRUE(allow());
}

// The daily schedule, on a fixed local day.
class LimitSchedule : public ::testing::Test {
protected:
    LimitSchedule()
    {
        defaults = std::make_unique<platform::UserDefaultsStore>(std::filesystem::path());
        // The standard store is replaced by a raw pointer while the fixture keeps ownership, so
        // the destructor must withdraw it before the member is destroyed.
        platform::UserDefaultsStore::ReplaceStandard(defaults.get());
        timers.SetClock([this] { return timerNow; });
        clocks.emplace(network::NetworkClocks{.wall = [this] { return wall; }, .timers = &timers});
        // The user is told of each switch by a notification.
        defaults->SetObjectForKey("NCNotifyEnabled", platform::PropertyValue(true));
        previousSink = platform::SetUserNotificationSink(&notes);
        token = platform::NotificationCenter::Default().AddObserver(
            TRateTracker::kUpdateBandwidthMenuNotification, nullptr, [this](const platform::Notification&) { ++menus; });
        platform::MainThreadQueue::SetMainThread();
    }
    ~LimitSchedule() override
    {
        // The schedule is static and would carry over into later tests. It is switched off first,
        // while the fixture's clocks and store are still installed.
        TRateTracker::InitSchedule(false, 0, 0);
        platform::NotificationCenter::Default().RemoveObserver(token);
        platform::SetUserNotificationSink(previousSink);
        clocks.reset();
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }
    // A local time on 2026-03-10 as a Unix time.
    static std::time_t At(int hour, int minute, int second)
    {
        std::tm parts{};
        // Years count from 1900 and months from 0, so 126 and 2 mean March 2026. The -1 below lets
        // mktime work out whether daylight saving applies.
        parts.tm_year = 126;
        parts.tm_mon = 2;
        parts.tm_mday = 10;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        parts.tm_isdst = -1;
        return std::mktime(&parts);
    }
    static double ProgramTime(int hour, int minute)
    {
        return double(At(hour, minute, 0) - kProgramEpochUnixSeconds);
    }
    void MoveTo(std::time_t when)
    {
        // The step must be taken before wall is overwritten, or it would be zero. Going from
        // 12:00:00 to 21:59:59 adds 35,999 seconds. Timers fire last, so their handlers see both
        // clocks at the new time.
        timerNow += std::chrono::seconds(when - wall);
        wall = when;
        timers.FireDue();
    }

    std::unique_ptr<platform::UserDefaultsStore> defaults;
    platform::MainLoopTimers timers;
    platform::MainLoopTimers::TimePoint timerNow{};
    std::time_t wall = At(12, 0, 0);
    // Records whether each "Bandwidth Limits Changed" note tells of the
    // limits coming on.
    struct Notes : platform::UserNotificationSink {
        void Deliver(const platform::UserNotification& note) override
        {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Notes with another title are not recorded.
            if (note.title == "Bandwidth Limits Changed")
                told.push_back(note.text.rfind(GetLocalizedCText(6215, 5) + " ", 0) == 0);
        }
        std::vector<bool> told;
    } notes;
    std::vector<bool>& told = notes.told;
    platform::UserNotificationSink* previousSink = nullptr;
    int menus = 0;
    platform::ObserverToken token = 0;
    // Optional so that it can be installed after the timers have their clock and removed at a
    // chosen point in the destructor.
    std::optional<network::ScopedNetworkClocks> clocks;
};

TEST_F(LimitSchedule, AWindowPastMidnightAppliesUntilItsEnd)
{
    // The end is earlier in the day than the start, which makes the window run past midnight. The
    // cases show that 22:00:00 belongs to it and 06:00:00 does not.
    TRateTracker::InitSchedule(true, ProgramTime(22, 0), ProgramTime(6, 0));
    struct Case {
        int h, m, s;
        bool applies;
    } cases[] = {{23, 30, 0, true}, {5, 59, 59, true}, {6, 0, 0, false}, {12, 0, 0, false}, {22, 0, 0, true}};
    for (const Case& c : cases) {
        // Only the wall clock is set and no timer fires, so the answer has to come from the time
        // of day itself.
        wall = At(c.h, c.m, c.s);
        EXPECT_EQ(TRateTracker::LimitScheduledNow(), c.applies) << c.h << ":" << c.m << ":" << c.s;
    }
    // Equal start and end make an empty window, not one lasting the whole day.
    TRateTracker::InitSchedule(true, ProgramTime(9, 0), ProgramTime(9, 0));
    for (const Case& c : cases) {
        wall = At(c.h, c.m, c.s);
        EXPECT_FALSE(TRateTracker::LimitScheduledNow());
    }
}

TEST_F(LimitSchedule, ABoundaryClearsTheOverrideRearmsAndTellsEveryone)
{
    TRateTracker::InitSchedule(true, ProgramTime(22, 0), ProgramTime(6, 0));
    EXPECT_TRUE(TRateTracker::ScheduleTimerArmed());
    EXPECT_FALSE(TRateTracker::LimitNow());

    TRateTracker tracker(1);
    // 4 KB against a limit of 1 KB: the outcome now depends only on whether the limit is in force.
    tracker.Transferred(4096);
    EXPECT_TRUE(tracker.AllowData());      // outside the window the limit rests
    TRateTracker::SetOverridden(true);     // picked from the bandwidth menu
    EXPECT_FALSE(tracker.AllowData());     // a hand-picked limit applies at once

    MoveTo(At(21, 59, 59));
    EXPECT_TRUE(told.empty());
    MoveTo(At(22, 0, 0));
    EXPECT_EQ(told, std::vector<bool>{true});
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(menus, 1);
    // Together these two checks show that false is stored for the override, rather than the key
    // being removed.
    EXPECT_FALSE(defaults->BoolForKey(TRateTracker::kOverriddenKey));
    EXPECT_TRUE(defaults->HasUserValue(TRateTracker::kOverriddenKey));
    EXPECT_TRUE(TRateTracker::LimitNow());
    EXPECT_TRUE(TRateTracker::ScheduleTimerArmed());   // for 06:00 tomorrow

    // Eight hours are added because At(6, 0, 0) would be the morning of the same day, before the
    // current time. The second note proves the timer was armed again.
    MoveTo(At(22, 0, 0) + 8 * 3600);                   // 06:00 next day
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_FALSE(TRateTracker::LimitNow());
}

TEST(RemainingTracker, TextsFollowTheSizeOfTheEstimate)
{
    FakeClock clock;
    struct Case {
        int seconds;
        int text;
        std::vector<int> args;
    } cases[] = {
        {45, 23, {45}}, {1, 24, {1}}, {60, 23, {60}}, {61, 22, {1}},
        {3600, 21, {60}}, {3700, 20, {1}}, {7500, 19, {2, 5}},
    };
    for (const Case& c : cases) {
        // A fresh tracker for each case keeps the estimates from being averaged together.
        TRemainingTracker tracker;
        tracker.Record(c.seconds);
        const std::string format = GetLocalizedCText(6214, c.text);
        std::string expected = c.args.size() == 1 ? FormatText(format, {c.args[0]})
                                                  : FormatText(format, {c.args[0], c.args[1]});
        EXPECT_EQ(tracker.GetString(false), expected) << c.seconds;
        clock.now += 10000;   // leave the cache and keep the newest estimate
        EXPECT_EQ(tracker.GetString(true), expected + GetLocalizedCText(6214, 41)) << c.seconds;
    }
}

TEST(RemainingTracker, EstimatesAverageTheLastTenSecondsAndTextsAreCached)
{
    FakeClock clock;
    TRemainingTracker tracker;
    EXPECT_EQ(tracker.GetString(false), "");
    tracker.Record(100);
    tracker.Record(200);
    EXPECT_EQ(tracker.GetSecondsRemaining(), 150);
    const std::string first = tracker.GetString(false);
    // The average is now 4300 / 3, about 1433 seconds, but the text made from 150 is still served
    // until the cache runs out.
    tracker.Record(4000);
    clock.now += 1000;   // 60 ticks: still cached
    EXPECT_EQ(tracker.GetString(false), first);
    clock.now += 600;    // 96 ticks: made again
    EXPECT_NE(tracker.GetString(false), first);
    // The three estimates are now older than ten seconds, so the result is the last one recorded,
    // 4000, and not their average.
    clock.now += 20000;  // nothing recent: the newest estimate
    EXPECT_EQ(tracker.GetSecondsRemaining(), 4000);
}

class Counters : public ::testing::Test {
protected:
    Counters() { SGlobalDownloadData::Reset(); }
    ~Counters() override
    {
        // The source may refer to locals of a finished test body, so it is dropped before anything
        // else here.
        SGlobalDownloadData::SetTotalsSource(nullptr);
        SGlobalDownloadData::Reset();
        SGlobalUploadData::Reset();
    }
};

TEST_F(Counters, ResetProgressTakesTheSetTotalsOrKeepsThisRunsWork)
{
    DownloadTotals totals{1000, 400, 7};
    // Captured by reference, so the later assignments to totals are what the next ResetProgress
    // reads.
    SGlobalDownloadData::SetTotalsSource([&] { return totals; });
    SGlobalDownloadData::sCompleteNum = 3;
    SGlobalDownloadData::ResetProgress();
    EXPECT_EQ(SGlobalDownloadData::sCompleteSize, 400);
    EXPECT_EQ(SGlobalDownloadData::sCompletePartSize, 400);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize, 1000);
    EXPECT_EQ(SGlobalDownloadData::sQueuedNum, 7);
    EXPECT_EQ(SGlobalDownloadData::sCompleteNum, 0);

    // Nothing of the current download complete: this run's work stays.
    totals = {500, 0, 2};
    SGlobalDownloadData::sCompleteNum = 4;
    SGlobalDownloadData::ResetProgress();
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize, 900);
    EXPECT_EQ(SGlobalDownloadData::sQueuedNum, 6);
    EXPECT_EQ(SGlobalDownloadData::sCompleteSize, 400);

    // The queued size never stays below the complete size.
    totals = {100, 800, 1};
    SGlobalDownloadData::ResetProgress();
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize, 800);
}

TEST_F(Counters, PieValueKeepsItsValueWithNothingQueuedAndStopsAtOne)
{
    SGlobalDownloadData::sPieValue = 0.25f;
    // The queued size is 0 here, so there is nothing to divide by and the old value stays. Later
    // 150 / 100 is cut to 1, and 25 / 100 shows the value may also fall again.
    SGlobalDownloadData::UpdateProgressPieValue();
    EXPECT_EQ(SGlobalDownloadData::sPieValue, 0.25f);
    SGlobalDownloadData::sQueuedSize = 100;
    SGlobalDownloadData::sCompleteSize = 150;
    SGlobalDownloadData::UpdateProgressPieValue();
    EXPECT_EQ(SGlobalDownloadData::sPieValue, 1.0f);
    SGlobalDownloadData::sCompleteSize = 25;
    SGlobalDownloadData::UpdateProgressPieValue();
    EXPECT_EQ(SGlobalDownloadData::sPieValue, 0.25f);
}

TEST_F(Counters, ACompletedDownloadPastTheQueuedCountResetsTheProgress)
{
    SGlobalDownloadData::SetTotalsSource([] { return DownloadTotals{5000, 2000, 3}; });
    SGlobalDownloadData::sQueuedNum = 2;
    SGlobalDownloadData::CountCompletedDownload();
    // Two of two is not past the queued count, so the source is not yet read and the queued size
    // stays 0. The third completion exceeds it and takes over the source's totals.
    SGlobalDownloadData::CountCompletedDownload();
    EXPECT_EQ(SGlobalDownloadData::sCompleteNum, 2);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize, 0);
    SGlobalDownloadData::CountCompletedDownload();
    EXPECT_EQ(SGlobalDownloadData::sCompleteNum, 0);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize, 5000);
    EXPECT_EQ(SGlobalDownloadData::sQueuedNum, 3);
}

// Kept at namespace scope because the fault handler is a lambda without captures; the test clears
// it before use.
std::vector<LockOrderFault> gCounterFaults;

// A file counted while its article's lock is held: the totals' source takes
// a download job's lock, ranked before it, so the recount waits until the
// thread has let go of its locks.
TEST_F(Counters, AFileCountedUnderALockIsRecountedOnceTheThreadHoldsNone)
{
    gCounterFaults.clear();
    const LockOrderFaultHandler before =
        SetLockOrderFaultHandler([](const LockOrderFault& fault) { gCounterFaults.push_back(fault); });
    TMutex jobLock{kLockRankDownloadJob};
    SGlobalDownloadData::SetTotalsSource([&] {
        SMutexLock lock(jobLock);
        return DownloadTotals{5000, 2000, 3};
    });
    // With none queued, the first counted file is already past the count and calls for a recount.
    SGlobalDownloadData::sQueuedNum = 0;
    {
        TMutex articleLock{kLockRankStoredArticleNetwork};
        // Taking the job lock while this one is held would break the rank order and be recorded as
        // a fault. The recount is therefore seen only after the scope has released it.
        SMutexLock held(articleLock);
        SGlobalDownloadData::CountCompletedDownload();
        EXPECT_EQ(SGlobalDownloadData::sQueuedSize, 0);
    }
    SetLockOrderFaultHandler(before);
    EXPECT_TRUE(gCounterFaults.empty());
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize, 5000);
    EXPECT_EQ(SGlobalDownloadData::sQueuedNum, 3);
}

}  // namespace
}  // namespace varn
