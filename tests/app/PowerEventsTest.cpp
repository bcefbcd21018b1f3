// Quitting and sleeping when all downloads are done, and the inhibitors
// that keep the computer awake, with a power service that records.
#include "app/ShellDoubles.h"
#include "app/ShellServiceDoubles.h"
#include "app/engine/PowerEvents.h"
#include "platform/NotificationCenter.h"
#include "sets/SetDoubles.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

// The base double already answers connectionRunning() from its running field; these two overrides
// make the other conditions settable as well, so a test can block a quit or a sleep with one of
// them at a time.
class PowerNetwork : public ShellNetworkDouble {
public:
    using ShellNetworkDouble::ShellNetworkDouble;
    bool postProcessingBusy() override { return postBusy; }
    bool stoppedByHandOrPaused() override { return stoppedOrPaused; }

    bool postBusy = false;
    bool stoppedOrPaused = false;
};

// The fixture joins the real PowerEvents to doubles: settings go in through Switch(), conditions
// through the fields of network and power, time through clock. Results are read from quits and
// from what power recorded.
class WhenDone : public SetFilesTest {
protected:
    void Switch(const char* key, bool on) { defaults.SetObjectForKey(key, platform::PropertyValue(on)); }

    ShellLog log;
    PowerNetwork network{log};
    PowerDouble power;
    ManualClock clock;
    int quits = 0;
    // Declared last because it is built from network, clock.timers and power. It is also destroyed
    // first, so an inhibitor it still holds can remove itself from power.held while power exists.
    PowerEvents events{network, clock.timers, [this] { ++quits; }, power};
};

}  // namespace

TEST_F(WhenDone, QuitsOnlyWhenNothingRunsAndTheUserIsIdleForTenSeconds)
{
    // The defaults describe a case in which the program quits. Each row changes one condition, so
    // a failure points at that condition alone.
    struct Case {
        const char* what;
        bool quitOn = true;
        bool running = false;
        bool postBusy = false;
        bool stoppedOrPaused = false;
        // Ten seconds is the boundary itself: 10.0 quits, 9.9 does not. An unknown idle time
        // counts as not idle.
        std::optional<double> idle = 10.0;
        bool quits = true;
    };
    const Case cases[] = {
        {.what = "idle for 10 s"},
        {.what = "idle for 9.9 s", .idle = 9.9, .quits = false},
        {.what = "idle time unknown", .idle = std::nullopt, .quits = false},
        {.what = "switch off", .quitOn = false, .quits = false},
        {.what = "a connection runs", .running = true, .quits = false},
        {.what = "post-processing busy", .postBusy = true, .quits = false},
        {.what = "stopped by hand or paused", .stoppedOrPaused = true, .quits = false},
    };
    for (const Case& c : cases) {
        // All the inputs are written for each row, because the same PowerEvents and doubles serve
        // the whole table and would otherwise keep the values of the row before.
        Switch(PowerEvents::kQuitWhenDoneKey, c.quitOn);
        network.running = c.running;
        network.postBusy = c.postBusy;
        network.stoppedOrPaused = c.stoppedOrPaused;
        power.idle = c.idle;
        quits = 0;
        // The return value and the callback are checked separately: true must go with exactly one
        // call of the quit callback, false with none.
        EXPECT_EQ(events.autoQuitIfDone(), c.quits) << c.what;
        EXPECT_EQ(quits, c.quits ? 1 : 0) << c.what;
    }
}

TEST_F(WhenDone, TypingDelaysTheQuitUntilALaterCheckFindsTenIdleSeconds)
{
    Switch(PowerEvents::kQuitWhenDoneKey, true);
    power.idle = 2;
    EXPECT_FALSE(events.autoQuitIfDone());
    // No time passes on the clock between the two checks, so the second answer comes from reading
    // the idle time anew: 2 s is too short, 12 s is enough.
    power.idle = 12;
    EXPECT_TRUE(events.autoQuitIfDone());
    EXPECT_EQ(quits, 1);
}

TEST_F(WhenDone, SleepsThirtyFiveSecondsLaterOnlyWhenIdleForAMinuteWithNothingRunning)
{
    // Only the sleep switch is on, so autoQuitIfDone() returns false in each row while still
    // arming the sleep timer.
    Switch(PowerEvents::kSleepWhenDoneKey, true);
    struct Case {
        const char* what;
        std::optional<double> idle;
        bool downloadStarts;
        int suspends;
    };
    // Waiting begins in all four rows, even at 59 s or with an unknown idle time; these conditions
    // decide only when the timer fires. The idle field does not grow with the clock, so 59 is
    // still 59 after 35 seconds.
    const Case cases[] = {
        {"idle 60 s", 60.0, false, 1},
        {"idle 59 s", 59.0, false, 0},
        {"idle time unknown", std::nullopt, false, 0},
        {"a download starts within the 35 s", 600.0, true, 0},
    };
    for (const Case& c : cases) {
        // The counter is reset because it adds up over the rows, and each row expects its own
        // number of suspends.
        power.suspends = 0;
        network.running = false;
        power.idle = c.idle;
        EXPECT_FALSE(events.autoQuitIfDone()) << c.what;
        EXPECT_TRUE(events.waitingToSleep()) << c.what;
        EXPECT_EQ(clock.SecondsToNext(), 35) << c.what;
        clock.Advance(std::chrono::seconds(34));
        // The connection starts at second 34, after the timer was armed and one second before it
        // fires. The row passes only if the network is asked again at that moment.
        network.running = c.downloadStarts;
        EXPECT_EQ(power.suspends, 0) << c.what;
        clock.Advance(std::chrono::seconds(1));
        EXPECT_EQ(power.suspends, c.suspends) << c.what;
        // The wait ends when the timer fires, whether or not the computer was suspended. That
        // leaves nothing pending when the next row begins.
        EXPECT_FALSE(events.waitingToSleep()) << c.what;
        EXPECT_FALSE(events.sleepTimerPending()) << c.what;
    }
}

TEST_F(WhenDone, SwitchingSleepOffCancelsAPendingSleep)
{
    Switch(PowerEvents::kSleepWhenDoneKey, true);
    power.idle = 600;
    events.autoQuitIfDone();
    ASSERT_TRUE(events.sleepTimerPending());
    // The notification goes through the default centre and not through a call on events, so this
    // also covers PowerEvents listening for it. The checks follow at once, without moving the
    // clock.
    platform::NotificationCenter::Default().Post(PowerEvents::kNoSleepNotification);
    EXPECT_FALSE(events.waitingToSleep());
    EXPECT_FALSE(events.sleepTimerPending());
    // Sixty seconds is well past the 35 of the cancelled timer, and 600 s idle would have allowed
    // the sleep.
    clock.Advance(std::chrono::seconds(60));
    EXPECT_EQ(power.suspends, 0);

    // A check with the switch off clears a waiting sleep too.
    events.autoQuitIfDone();
    Switch(PowerEvents::kSleepWhenDoneKey, false);
    events.scheduleSleep();
    EXPECT_FALSE(events.waitingToSleep());
    // An empty result means that no timer at all is left in the shared set, not just that the
    // waiting flag was cleared.
    EXPECT_EQ(clock.SecondsToNext(), std::nullopt);
}

TEST_F(WhenDone, AtQuitAPendingSleepHappensAfterMoreThanAMinuteIdle)
{
    Switch(PowerEvents::kSleepWhenDoneKey, true);
    // The limit is strict here: exactly 60 s idle does not sleep at quit, although the timer
    // accepts 60. The counter needs no reset, since the first round leaves it at 0.
    for (double idle : {60.0, 61.0}) {
        power.idle = idle;
        events.autoQuitIfDone();
        // Cancelling the timer does not withdraw the sleep itself. sleepIfPending() still finds it
        // waiting and then decides by the idle time.
        events.cancelSleepTimer();
        EXPECT_FALSE(events.sleepTimerPending());
        events.sleepIfPending();
        EXPECT_EQ(power.suspends, idle > 60 ? 1 : 0) << idle;
    }
    // Nothing pending: no sleep.
    events.sleepIfPending();
    // The idle time is still 61 s, so the unchanged count shows that the earlier call used up the
    // pending sleep.
    EXPECT_EQ(power.suspends, 1);
}

TEST_F(WhenDone, PreventSleepHoldsASleepInhibitorOnlyWhileConnectionsRun)
{
    EXPECT_TRUE(events.registerForPowerEvents());
    Switch(PowerEvents::kPreventSleepKey, true);
    network.running = true;
    // Only the question whether the system can sleep may be refused. The announcement that it will
    // sleep is allowed even with a connection running, and a message with another number, such as
    // 0, gets no answer.
    EXPECT_EQ(events.sleepCallback(PowerEvents::kCanSystemSleep), PowerEvents::SleepAnswer::kRefuse);
    EXPECT_EQ(events.sleepCallback(PowerEvents::kSystemWillSleep), PowerEvents::SleepAnswer::kAllow);
    EXPECT_EQ(events.sleepCallback(0), PowerEvents::SleepAnswer::kNone);
    // autoQuitIfDone() refreshes the sleep inhibitor as well. The second call must keep the one
    // already held: held alone would not show an extra request that was released again, so taken
    // is checked too.
    events.autoQuitIfDone();
    events.autoQuitIfDone();
    EXPECT_EQ(power.held, std::vector<std::string>{"sleep"});
    EXPECT_EQ(power.taken.size(), 1u);

    // Only paused connections: sleep is allowed again.
    network.running = false;
    network.stoppedOrPaused = true;
    EXPECT_EQ(events.sleepCallback(PowerEvents::kCanSystemSleep), PowerEvents::SleepAnswer::kAllow);
    events.autoQuitIfDone();
    // The double removes an entry from held in the destructor of the inhibitor, so an empty list
    // means that PowerEvents has let go of the object.
    EXPECT_TRUE(power.held.empty());

    // Switched off: never held.
    Switch(PowerEvents::kPreventSleepKey, false);
    network.running = true;
    events.refreshSleepInhibitor();
    EXPECT_TRUE(power.held.empty());

    // A refused inhibitor is not asked for at every refresh.
    Switch(PowerEvents::kPreventSleepKey, true);
    // From here inhibit() records the request in taken and returns null. One entry after two
    // refreshes means the failure was remembered.
    power.grantInhibitors = false;
    power.taken.clear();
    events.refreshSleepInhibitor();
    events.refreshSleepInhibitor();
    EXPECT_EQ(power.taken.size(), 1u);
}

TEST_F(WhenDone, WithoutPowerManagementSleepIsNeverRefused)
{
    power.reachable = false;
    EXPECT_FALSE(events.registerForPowerEvents());
    Switch(PowerEvents::kPreventSleepKey, true);
    network.running = true;
    events.refreshSleepInhibitor();
    // Checking taken and not held matters: held would be empty after a refused request too, while
    // this shows that none was made.
    EXPECT_TRUE(power.taken.empty());
}

TEST_F(WhenDone, DownloadProgressHoldsOneIdleInhibitorUntilItEnds)
{
    // Both calls lead to one hold. A second one would add another "idle" entry, and a single
    // allowAppNap() might then leave one behind.
    events.suppressAppNap();
    events.suppressAppNap();
    EXPECT_EQ(power.held, std::vector<std::string>{"idle"});
    EXPECT_TRUE(events.holdsActivity());
    events.allowAppNap();
    EXPECT_TRUE(power.held.empty());
    // Ending twice is allowed; with nothing held the call changes nothing.
    events.allowAppNap();
    EXPECT_FALSE(events.holdsActivity());
}
