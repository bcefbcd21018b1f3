/*
 * Checks how values given to DockBadgeApplication come out in the badge title, the launcher entry
 * and the change notification. The update calls only hand over values; applyBadge then publishes
 * them together, and only if something differs from what was last shown. A recorder stands in as
 * the launcher's sink and an observer counts the notifications.
 */
#include "sets/DockBadge.h"

#include "platform/LauncherBadge.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varn;

namespace {

class LauncherRecorder : public platform::LauncherBadgeSink {
public:
    LauncherRecorder() { fPrevious = platform::SetLauncherBadgeSink(this); }
    ~LauncherRecorder() override { platform::SetLauncherBadgeSink(fPrevious); }
    void Show(const platform::LauncherBadgeState& state) override { shown.push_back(state); }
    std::vector<platform::LauncherBadgeState> shown;

private:
    platform::LauncherBadgeSink* fPrevious = nullptr;
};

}  // namespace

TEST(DockBadgeState, AppliedValuesReachTheLauncherOnlyWhenTheyChange)
{
    platform::MainThreadQueue::SetMainThread();
    LauncherRecorder launcher;
    int changes = 0;
    const platform::ObserverToken token = platform::NotificationCenter::Default().AddObserver(
        kDockBadgeChangedNotification, nullptr, [&changes](const platform::Notification&) { ++changes; });

    DockBadge badge;
    DockBadgeApplication application(badge);
    // The title rounds for display: 1048577 bytes is one byte over 1 MB and reads 1.0 MB, 716800 /
    // 1024 gives 700 KB/s, and 0.4 gives 40%.
    application.updateBadgeFiles(true, 5, true, 1048577);
    application.updateBadgeProgress(true, 716800, true, 0.4f);
    application.updateBadgeWarning(false);
    application.applyBadge();
    ASSERT_EQ(launcher.shown.size(), 1u);
    EXPECT_TRUE(launcher.shown[0].countVisible);
    EXPECT_EQ(launcher.shown[0].count, 5);
    EXPECT_TRUE(launcher.shown[0].progressVisible);
    // The float 0.4f isn't exactly 0.4, hence the tolerance.
    EXPECT_NEAR(launcher.shown[0].progress, 0.4, 1e-6);
    EXPECT_FALSE(launcher.shown[0].urgent);
    EXPECT_EQ(badge.TitleText(), "5, 1.0 MB, 700 KB/s, 40%");
    EXPECT_EQ(changes, 1);

    // The same values again: nothing to show.
    application.updateBadgeFiles(true, 5, true, 1048577);
    // Progress and warning weren't sent again, so their earlier values still stand and nothing
    // differs.
    application.applyBadge();
    EXPECT_EQ(launcher.shown.size(), 1u);

    // New items not shown, an error waiting, no download.
    application.updateBadgeFiles(false, 5, true, 0);
    application.updateBadgeProgress(false, 0, false, 0.0f);
    application.updateBadgeWarning(true);
    application.applyBadge();
    ASSERT_EQ(launcher.shown.size(), 2u);
    EXPECT_FALSE(launcher.shown[1].countVisible);
    EXPECT_FALSE(launcher.shown[1].progressVisible);
    EXPECT_TRUE(launcher.shown[1].urgent);
    EXPECT_EQ(badge.TitleText(), "\u26A0");
    EXPECT_EQ(changes, 2);
    // The observer refers to the local counter, so it has to go before the test returns.
    platform::NotificationCenter::Default().RemoveObserver(token);
}
