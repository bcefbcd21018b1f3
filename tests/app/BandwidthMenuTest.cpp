// Limits chosen by hand from the bandwidth menus.
#include "app/ShellDoubles.h"
#include "app/engine/BandwidthMenu.h"
#include "network/TRateTracker.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

class Bandwidth : public ::testing::Test {
protected:
    Bandwidth()
    {
        platform::UserDefaultsStore::ReplaceStandard(&defaults);
        // The callback holds a pointer to this fixture, so the observer has to be removed in the
        // destructor; a later notification would otherwise reach a destroyed object.
        fObserver = platform::NotificationCenter::Default().AddObserver(
            TRateTracker::kUpdateBandwidthMenuNotification, nullptr, [this](const platform::Notification&) { ++menuUpdates; });
    }
    ~Bandwidth() override
    {
        platform::NotificationCenter::Default().RemoveObserver(fObserver);
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }
    // Sets both switches and both limits, and clears the overridden mark, so that a mark found
    // afterwards can only come from the choice under test.
    void Store(bool overallOn, int overall, bool connectionOn, int connection)
    {
        defaults.SetObjectForKey(BandwidthMenu::kOverallOnKey, platform::PropertyValue(overallOn));
        defaults.SetObjectForKey(BandwidthMenu::kOverallLimitKey, platform::PropertyValue(overall));
        defaults.SetObjectForKey(BandwidthMenu::kConnectionOnKey, platform::PropertyValue(connectionOn));
        defaults.SetObjectForKey(BandwidthMenu::kConnectionLimitKey, platform::PropertyValue(connection));
        defaults.SetObjectForKey(BandwidthMenu::kOverriddenKey, platform::PropertyValue(false));
    }

    platform::UserDefaultsStore defaults{""};
    ShellLog log;
    ShellNetworkDouble network{log};
    // Counts notifications, so a test can tell one menu update from none or from several.
    int menuUpdates = 0;

private:
    std::uint64_t fObserver = 0;
};

}  // namespace

TEST_F(Bandwidth, TagsTwoToSeventeenNameTheMenuLimits)
{
    // Tag 2 belongs to the first entry, hence the index tag - 2: tag 13 gives index 11, which is
    // 500.
    const std::int16_t expected[] = {5, 10, 20, 30, 40, 50, 75, 100, 150, 200, 250, 500, 750, 1000, 1500, 2000};
    for (std::int64_t tag = 2; tag <= 17; ++tag)
        EXPECT_EQ(BandwidthMenu::LimitForTag(tag), expected[tag - 2]) << tag;
    // The neighbours 1 and 18 check both ends of the range. 201 and 301 are menu tags too, but
    // they name no limit.
    for (std::int64_t tag : {0, 1, 18, 201, 301, -5})
        EXPECT_EQ(BandwidthMenu::LimitForTag(tag), std::nullopt) << tag;

    // Each one chosen in the overall menu is stored and applied.
    for (std::int64_t tag = 2; tag <= 17; ++tag) {
        // The same list is expected in the defaults and at the network, so a limit that is stored
        // but not applied, or the reverse, fails.
        BandwidthMenu::handleChooseBandwidth(tag, true, network);
        EXPECT_EQ(defaults.IntegerForKey(BandwidthMenu::kOverallLimitKey), expected[tag - 2]);
        EXPECT_EQ(network.limits.first, expected[tag - 2]);
    }
}

TEST_F(Bandwidth, AChoiceIsStoredMarkedAsOverriddenAndReachesTheConnections)
{
    struct Case {
        const char* what;
        bool overallOnBefore, connectionOnBefore;   // limits 80 and 20
        std::int64_t tag;
        bool overall;
        bool on;            // the switch of the chosen kind afterwards
        std::int64_t limit; // its stored limit afterwards
        std::pair<std::int16_t, std::int16_t> applied;   // overall, per connection
    };
    // Tag 201 switches the overall limit off and 301 the one per connection. Given to the other
    // menu, each switches that menu's limit on and keeps the stored number: 301 in the overall
    // menu turns the switch on, leaves 80 in place and applies {80, -1}. In the last row tag 3
    // stores 10 while the 20 per connection stays in force.
    const Case cases[] = {
        {"13 per connection", false, false, 13, false, true, 500, {-1, 500}},
        {"301 per connection", false, true, 301, false, false, 20, {-1, -1}},
        {"201 per connection (the other menu's tag)", false, true, 201, false, true, 20, {-1, 20}},
        {"201 overall", true, false, 201, true, false, 80, {-1, -1}},
        {"301 overall (the other menu's tag)", false, false, 301, true, true, 80, {80, -1}},
        {"3 overall", true, true, 3, true, true, 10, {10, 20}},
    };
    for (const Case& c : cases) {
        Store(c.overallOnBefore, 80, c.connectionOnBefore, 20);
        menuUpdates = 0;
        // No row expects {0, 0}, so a choice that never reaches the network cannot pass by
        // accident.
        network.limits = {0, 0};
        BandwidthMenu::handleChooseBandwidth(c.tag, c.overall, network);
        // Only the keys of the chosen kind are read back here; the other kind is covered by the
        // applied pair, which holds both limits.
        const char* onKey = c.overall ? BandwidthMenu::kOverallOnKey : BandwidthMenu::kConnectionOnKey;
        const char* limitKey = c.overall ? BandwidthMenu::kOverallLimitKey : BandwidthMenu::kConnectionLimitKey;
        EXPECT_EQ(defaults.BoolForKey(onKey), c.on) << c.what;
        EXPECT_EQ(defaults.IntegerForKey(limitKey), c.limit) << c.what;
        EXPECT_EQ(defaults.IntegerForKey(BandwidthMenu::kOverriddenKey), 1) << c.what;
        EXPECT_EQ(network.limits, c.applied) << c.what;
        // Exactly one update for each choice, also when the stored limit did not change.
        EXPECT_EQ(menuUpdates, 1) << c.what;
    }
}

TEST_F(Bandwidth, TagZeroChangesNothing)
{
    Store(true, 80, true, 20);
    // With both switches on, applying the stored limits again would give {80, 20}, so an untouched
    // {7, 7} shows that tag 0 did not even do that.
    network.limits = {7, 7};
    BandwidthMenu::handleChooseBandwidth(0, true, network);
    BandwidthMenu::handleChooseBandwidth(0, false, network);
    EXPECT_FALSE(defaults.BoolForKey(BandwidthMenu::kOverriddenKey));
    EXPECT_EQ(network.limits, (std::pair<std::int16_t, std::int16_t>{7, 7}));
    EXPECT_EQ(menuUpdates, 0);
}
