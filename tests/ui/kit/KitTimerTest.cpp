/*
 * Checks four small parts of the kit: timers, the chain that actions travel along, segmented
 * controls and split views. The timers run on a fake clock that the test advances by hand, so no
 * test waits for real time. The other tests call the controls directly and read back the state or
 * the recorded callbacks.
 */
#include "ui/kit/Responder.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/Timer.h"

#include "../shell/ShellTestSupport.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace varn::ui::kit {
namespace {

using namespace std::chrono_literals;

TEST(KitTimer, OneShotAndRepeatingRunOnTheMainLoopClock)
{
    shelltest::FakeClockTimers clock;
    int once = 0;
    int repeats = 0;
    {
        // The timers live in an inner block so that they are destroyed before the clock, and the
        // counters can still be checked after that.
        Timer oneShot(clock.timers());
        Timer repeating(clock.timers());
        oneShot.startOneShot(300ms, [&] { ++once; });
        // The fourth run comes at 200 ms. Without the stop there would be six runs by 300 ms.
        repeating.startRepeating(50ms, [&] {
            if (++repeats == 4)
                repeating.stop();  // may stop itself
        });
        clock.advance(299ms);
        EXPECT_EQ(once, 0);
        EXPECT_TRUE(oneShot.isActive());
        clock.advance(1ms);
        EXPECT_EQ(once, 1);
        EXPECT_FALSE(oneShot.isActive());
        EXPECT_EQ(repeats, 4);
        EXPECT_FALSE(repeating.isActive());

        // Restarting replaces what was armed; going away cancels.
        oneShot.startOneShot(100ms, [&] { once += 10; });
        // This replaces the start above, and the block ends before either is due, so neither 10
        // nor 100 is added.
        oneShot.startOneShot(100ms, [&] { once += 100; });
    }
    clock.advance(1s);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(clock.timers().PendingCount(), 0U);
}

class Chain : public Responder {
public:
    explicit Chain(std::string handles) : fHandles(std::move(handles)) {}
    bool respondsTo(const std::string& selector) const override { return selector == fHandles; }
    bool perform(const std::string& selector, const Sender& sender) override
    {
        if (selector != fHandles)
            return false;
        lastTag = sender.tag();
        return true;
    }
    std::int32_t lastTag = 0;

private:
    std::string fHandles;
};

TEST(KitResponder, ActionsTravelTheChainAndSegmentedSendersMeanTheirSegment)
{
    Chain view("copy:");
    Chain window("moveTo:");
    Chain shell("quit:");
    view.setNextResponder(&window);
    window.setNextResponder(&shell);
    // The view does not answer to this selector, so the search goes on to its next responder.
    EXPECT_EQ(view.targetForAction("moveTo:"), &window);
    EXPECT_TRUE(view.tryToPerform("quit:", Sender::segmented(4, 9)));
    // The tag of a segmented sender is that of the segment, 4; the control's own 9 is read through
    // controlTag().
    EXPECT_EQ(shell.lastTag, 4);
    EXPECT_FALSE(view.tryToPerform("paste:", Sender::none()));
    EXPECT_TRUE(Sender::none().isNone());
    EXPECT_EQ(Sender::segmented(4, 9).controlTag(), 9);
}

TEST(KitSegmentedControl, ADisabledSegmentCannotBeChosen)
{
    SegmentedControl control;
    control.setSegmentCount(3);
    for (int i = 0; i < 3; ++i)
        control.setTag(i, 10 + i);
    std::vector<int> chosen;
    control.setOnActivated([&](int segment) { chosen.push_back(segment); });
    control.setEnabledForSegment(1, false);
    control.buttonForSegment(1)->click();
    control.buttonForSegment(2)->click();
    EXPECT_EQ(chosen, std::vector<int>{2});
    EXPECT_EQ(control.selectedSegment(), 2);
    EXPECT_EQ(control.selectedTag(), 12);
    // Segment 2 was selected and no longer exists, so the selection is cleared to -1.
    control.setSegmentCount(2);
    EXPECT_EQ(control.selectedSegment(), -1);
}

TEST(KitSplitView, DividerMovesStayWithinTheLimits)
{
    SplitView split(Qt::Horizontal);
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.setFrame(QRect(0, 0, 400, 100));
    // The proposed position passes through this limit before it is applied: 20 becomes 100, 300
    // becomes 250 and 180 stays.
    split.setConstrainPosition([](int divider, int proposed) {
        EXPECT_EQ(divider, 0);
        return std::clamp(proposed, 100, 250);
    });
    split.setPosition(20, 0);
    EXPECT_EQ(split.sizes().value(0), 100);
    split.setPosition(300, 0);
    EXPECT_EQ(split.sizes().value(0), 250);
    split.setPosition(180, 0);
    EXPECT_EQ(split.sizes().value(0), 180);
    EXPECT_EQ(split.positionOfDivider(0), 180);
}

}  // namespace
}  // namespace varn::ui::kit
