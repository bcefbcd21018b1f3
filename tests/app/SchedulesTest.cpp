// The automatic header updates of subscriptions and the daily download
// start and stop, on timers whose clock the tests move.
#include "app/ShellDoubles.h"
#include "app/ShellServiceDoubles.h"
#include "app/engine/DownloadScheduleManager.h"
#include "app/engine/UNotify.h"
#include "app/engine/UpdateScheduleManager.h"
#include "network/NetworkManager.h"
#include "sets/NewsSetDoubles.h"
#include "sets/SetGuards.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varn;
using namespace varn::test;

namespace {

constexpr std::int64_t kDay = 24 * 3600;

// Two times run side by side here: now is the program time that the update schedule compares with
// the last update, and clock drives the timers and the wall clock of the daily schedules.
// Advancing one does not move the other.
class Schedules : public NewsSetTest {
protected:
    // Notifications are switched on for all tests here, so an empty recorder means that nothing
    // was announced and not that the switch held it back.
    Schedules() { defaults.SetObjectForKey(UNotify::kEnabledKey, platform::PropertyValue(true)); }

    // The defaults make a subscription that is due: the interval is 30 minutes, or 1800 seconds,
    // and the last update was 3600 seconds ago.
    struct Settings {
        bool automatic = true;
        std::int16_t interval = 30;
        bool onlyOpen = false;
        bool active = true;
        std::int64_t sinceLast = 3600;   // seconds before now
    };
    CNewsSet* MakeScheduled(const std::string& name, const Settings& s)
    {
        CNewsSet* set = MakeSubscription(name, {{"alt.test", 1}});
        set->setValue(kPropAutoUpdate, 'bool', &s.automatic);
        set->setValue(kPropUpdateInterval, 'shor', &s.interval);
        set->setValue(kPropUpdateOnlyOpen, 'bool', &s.onlyOpen);
        set->setValue(kPropActive, 'bool', &s.active);
        // The subtraction is done in 64 bits so that a negative sinceLast works: -120 gives
        // 800000120, a last update two minutes in the future.
        const std::uint32_t last = std::uint32_t(std::int64_t(now) - s.sinceLast);
        set->setValue(kPropLastUpdate, 'magn', &last);
        return set;
    }
    std::vector<CMessageSetBase*> Updated() const
    {
        std::vector<CMessageSetBase*> sets;
        // Requests are copied in order and with repeats, so a set asked for twice in one pass
        // shows up as a count of 2.
        for (const HeaderUpdateRequest& request : network.quietJobs)
            sets.push_back(request.set);
        return sets;
    }
    // A program date at the local time of day.
    static double ProgramDateAt(int hour, int minute)
    {
        // The day lies more than a year before the one LocalNoon() sets, so the expected waits
        // come out only if the schedule uses the time of day and ignores the date. mktime counts
        // from 1970; the subtraction moves the zero point of the result.
        std::tm at{};
        at.tm_year = 2025 - 1900;
        at.tm_mon = 0;
        at.tm_mday = 10;
        at.tm_hour = hour;
        at.tm_min = minute;
        at.tm_isdst = -1;
        return double(std::mktime(&at)) - 978307200.0;
    }
    // Noon on a winter day, local time.
    static std::time_t LocalNoon()
    {
        // The date is away from the usual changes to and from summer time, so the same local time
        // on the next day is 24 * 3600 seconds later, as the tests expect.
        std::tm at{};
        at.tm_year = 2026 - 1900;
        at.tm_mon = 0;
        at.tm_mday = 15;
        at.tm_hour = 12;
        // A negative value lets mktime find out for itself whether summer time applies.
        at.tm_isdst = -1;
        return std::mktime(&at);
    }

    std::uint32_t now = 800000000;
    NetworkDouble network;
    NoteRecorder recorder;
    ManualClock clock{LocalNoon()};
    // The lambda reads now at each call, so a test can change the field between passes without
    // building the manager again.
    UpdateScheduleManager updates{clock.timers, [this] { return now; }};
    ShellLog log;
    ShellNetworkDouble shellNetwork{log};
    // shellNetwork and clock must be declared before this member, which is built from them, and
    // log before shellNetwork, which keeps a reference to it.
    DownloadScheduleManager downloads{clock.timers, shellNetwork};
};

}  // namespace

TEST_F(Schedules, APassUpdatesTheSubscriptionsWhoseIntervalRanOut)
{
    struct Case {
        const char* name;
        Settings settings;
        bool open;
        bool updated;
    };
    // An interval counts in minutes and is reached at equality: 1799 seconds are too few for 30
    // minutes, 1800 are enough. With interval 0 at least one second must have passed, and a
    // negative interval is never due however old the last update is.
    const Case cases[] = {
        {"29:59 of 30 minutes", {.interval = 30, .sinceLast = 30 * 60 - 1}, false, false},
        {"30 of 30 minutes", {.interval = 30, .sinceLast = 30 * 60}, false, true},
        {"last update in the future", {.interval = 0, .sinceLast = -120}, false, false},
        {"last update this second", {.interval = 0, .sinceLast = 0}, false, false},
        {"interval 0", {.interval = 0, .sinceLast = 1}, false, true},
        {"negative interval", {.interval = -1, .sinceLast = 100000000}, false, false},
        {"only while open, closed", {.onlyOpen = true}, false, false},
        {"only while open, open", {.onlyOpen = true}, true, true},
        {"automatic updates off", {.automatic = false}, false, false},
        {"not taking part", {.active = false}, false, false},
    };
    std::vector<CNewsSet*> sets;
    // The open guards are kept here because a guard local to the loop would end before the pass
    // runs, and the open set would then be treated as closed.
    std::vector<std::unique_ptr<SMessageSetOpen>> opened;
    for (const Case& c : cases) {
        sets.push_back(MakeScheduled(c.name, c.settings));
        if (c.open)
            opened.push_back(std::make_unique<SMessageSetOpen>(sets.back()));
    }
    // Another kind of set is never updated.
    MakeSet("Archive");

    updates.scheduleAllNow();
    // The pass is due five seconds after scheduleAllNow(). Stopping at four shows that it does not
    // start early.
    clock.Advance(std::chrono::seconds(4));
    EXPECT_TRUE(network.quietJobs.empty());
    clock.Advance(std::chrono::seconds(1));
    const std::vector<CMessageSetBase*> updated = Updated();
    for (std::size_t i = 0; i < sets.size(); ++i)
        EXPECT_EQ(std::count(updated.begin(), updated.end(), sets[i]), cases[i].updated ? 1 : 0) << cases[i].name;

    // The next pass comes five minutes later; a later "now" reaches the
    // future update time.
    EXPECT_EQ(clock.SecondsToNext(), 300);
    network.quietJobs.clear();
    // The third set was last updated at 120 seconds after the old now. Adding 121 puts that one
    // second in the past, which interval 0 requires; adding 120 would give a difference of 0 and
    // no update.
    now += 121;
    clock.Advance(std::chrono::seconds(300));
    const std::vector<CMessageSetBase*> later = Updated();
    EXPECT_EQ(std::count(later.begin(), later.end(), sets[2]), 1);
}

TEST_F(Schedules, OfflineAPassStartsNothingAndArmsNoFurtherPass)
{
    // The default settings are due, so being offline is the only reason why no update starts.
    MakeScheduled("Due", {});
    defaults.SetObjectForKey(NetworkManager::kGlobalOfflineKey, platform::PropertyValue(true));
    updates.scheduleAllNow();
    clock.Advance(std::chrono::seconds(5));
    EXPECT_TRUE(network.quietJobs.empty());
    // An offline pass does not arm its successor. The schedule therefore stays still until
    // scheduleAllNow() is called again, which the hour that follows confirms.
    EXPECT_FALSE(updates.timerPending());
    clock.Advance(std::chrono::seconds(3600));
    EXPECT_TRUE(network.quietJobs.empty());

    // Going online arms the schedule again.
    defaults.SetObjectForKey(NetworkManager::kGlobalOfflineKey, platform::PropertyValue(false));
    updates.scheduleAllNow();
    clock.Advance(std::chrono::seconds(5));
    EXPECT_EQ(network.quietJobs.size(), 1u);
    EXPECT_TRUE(updates.timerPending());
}

TEST_F(Schedules, ADailyTimeAlreadyPassedFiresTomorrowALaterOneToday)
{
    downloads.initStartSchedule(true, ProgramDateAt(11, 0));
    // The clock stands at noon, so 11:00 is an hour gone and comes again in 24 - 1 = 23 hours.
    EXPECT_EQ(clock.SecondsToNext(), 23 * 3600);
    downloads.initStartSchedule(true, ProgramDateAt(13, 30));
    EXPECT_EQ(clock.SecondsToNext(), 3600 + 1800);
    // Switching it off cancels the timer.
    downloads.initStartSchedule(false, ProgramDateAt(13, 30));
    // With no timer left at all, this also shows that the 13:30 call replaced the 11:00 timer; a
    // forgotten one would still be found here.
    EXPECT_EQ(clock.SecondsToNext(), std::nullopt);
    // A time reached this very second is tomorrow's.
    downloads.initStopSchedule(true, ProgramDateAt(12, 0));
    EXPECT_EQ(clock.SecondsToNext(), kDay);
}

TEST_F(Schedules, AScheduledStartWithNothingQueuedStartsNothingAndReArms)
{
    downloads.initStartSchedule(true, ProgramDateAt(13, 0));
    clock.Advance(std::chrono::seconds(3600));
    // A scheduled start stops all connections first, even with nothing queued. The announcement,
    // in contrast, depends on there being something to start.
    EXPECT_TRUE(log.Has("stopAllConnections"));
    EXPECT_TRUE(recorder.notes.empty());
    EXPECT_TRUE(downloads.startTimerPending());
    // The timer fired at exactly 13:00, and a time reached this second counts as passed, so the
    // next one is a full day away.
    EXPECT_EQ(clock.SecondsToNext(), kDay);
}

TEST_F(Schedules, AScheduledStopStopsOnlyRunningConnectionsAndTellsOfIt)
{
    downloads.initStopSchedule(true, ProgramDateAt(13, 0));
    clock.Advance(std::chrono::seconds(3600));
    EXPECT_FALSE(log.Has("stopAllConnections"));
    EXPECT_TRUE(recorder.notes.empty());
    EXPECT_EQ(clock.SecondsToNext(), kDay);

    // The first stop found nothing running and stayed silent. The timer it armed for the next day
    // now meets a running connection.
    shellNetwork.running = true;
    clock.Advance(std::chrono::seconds(kDay));
    EXPECT_TRUE(log.Has("stopAllConnections"));
    EXPECT_EQ(recorder.Titles(), std::vector<std::string>{"Scheduled Download Terminated"});
    EXPECT_EQ(clock.SecondsToNext(), kDay);
}
