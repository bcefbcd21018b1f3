// The mail check timer of the mail handler.
#include "network/MailCheck.h"

#include "platform/MainLoopTimer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

// Drives the program's one mail handler with a clock that the test moves by hand, so an interval
// of 900 seconds passes without any waiting. A fired timer shows up as a request for the mail
// thread, which is counted in checks.
class MailTimer : public ::testing::Test {
protected:
    MailTimer() : defaults(std::filesystem::path())
    {
        platform::UserDefaultsStore::ReplaceStandard(&defaults);
        timers.SetClock([this] { return now; });
        handler.SetTimers(&timers);
        handler.SetThreadSource([this]() -> TMailThread* {
            ++checks;
            return nullptr;   // no mail thread: nothing can be queued
        });
        token = platform::NotificationCenter::Default().AddObserver(
            kMailCheckStartNotification, nullptr, [this](const platform::Notification&) { ++started; });
    }
    ~MailTimer() override
    {
        // The timer is cancelled while the handler still has its timers. The handler outlives this
        // fixture, so it must also give up the pointer to timers and the callback that uses this
        // object.
        handler.cancelMailCheck();
        handler.SetTimers(nullptr);
        handler.SetThreadSource(nullptr);
        platform::NotificationCenter::Default().RemoveObserver(token);
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }
    // The clock moves before FireDue runs, so a timer due exactly at the new time fires.
    void Advance(std::chrono::seconds by)
    {
        now += by;
        timers.FireDue();
    }

    platform::UserDefaultsStore defaults;
    platform::MainLoopTimers timers;
    platform::MainLoopTimers::TimePoint now{};
    MailHandler& handler = MailHandler::handler();
    int checks = 0;
    int started = 0;
    platform::ObserverToken token = 0;
};

TEST_F(MailTimer, IndexesArmTheirIntervalOrNothing)
{
    defaults.SetObjectForKey(kEmailCheckingKey, true);
    struct Case {
        // The cases run in order on the same handler, so index 3 must also remove the one-hour
        // timer that index 2 left armed.
        int index;
        int seconds;   // 0: no timer
    } cases[] = {{0, 300}, {1, 900}, {2, 3600}, {3, 0}, {-1, 0}};
    for (const Case& c : cases) {
        defaults.SetObjectForKey(kEmailCheckIndexKey, c.index);
        handler.scheduleMailCheck();
        EXPECT_EQ(handler.HasTimer(), c.seconds != 0) << c.index;
        if (c.seconds == 0)
            continue;
        EXPECT_EQ(*timers.NextDue() - now, std::chrono::seconds(c.seconds)) << c.index;
    }
}

TEST_F(MailTimer, CheckingOffLeavesNoTimerAlsoWhenOneWasArmed)
{
    defaults.SetObjectForKey(kEmailCheckingKey, true);
    defaults.SetObjectForKey(kEmailCheckIndexKey, 0);
    handler.scheduleMailCheck();
    ASSERT_TRUE(handler.HasTimer());
    defaults.SetObjectForKey(kEmailCheckingKey, false);
    handler.scheduleMailCheck();
    EXPECT_FALSE(handler.HasTimer());
    // The handler might merely have forgotten its timer. This shows that the timer itself is gone
    // from the queue.
    EXPECT_EQ(timers.PendingCount(), 0u);
}

TEST_F(MailTimer, FiresEveryIntervalAndACheckThatCannotBeQueuedPostsNothing)
{
    defaults.SetObjectForKey(kEmailCheckingKey, true);
    defaults.SetObjectForKey(kEmailCheckIndexKey, 1);
    handler.scheduleMailCheck();
    // Index 1 means 900 seconds: nothing happens at 899, the check comes with the second after it,
    // and the next one 900 seconds later.
    Advance(std::chrono::seconds(899));
    EXPECT_EQ(checks, 0);
    Advance(std::chrono::seconds(1));
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(handler.HasTimer());   // armed again
    Advance(std::chrono::seconds(900));
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(started, 0);
    // Asked directly, the handler returns false when there is no thread to queue the check on.
    EXPECT_FALSE(handler.checkMail());
}

}  // namespace
}  // namespace varn
