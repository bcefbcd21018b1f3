/*
 * Drives the circular progress indicator through spinning, fading, stopping and its pie form, with
 * a fake clock that the tests advance by hand, so positions and fades can be checked without real
 * waiting. The fixture paints the indicator alone on a transparent image, and most drawing checks
 * read alpha at computed points. Further tests move it between windows and bind it to a network
 * thread, fake or real, whose hold on the indicator decides whether ticking goes on. Two golden
 * images then cover the complete spinner and pie.
 */
#include "ui/base/CircularProgressIndicator.h"

#include "ui/support/UiTestEnvironment.h"
#include "ShellTestSupport.h"
#include "network/TNetworkThread.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace varn::ui {
namespace {

using namespace std::chrono_literals;

// Plays the thread's side of the binding. It refers to the indicator from the start; a test clears
// refers to imitate a thread dropping it, and forgets counts how often the indicator asked to be
// forgotten.
class FakeThread : public IndicatorThreadBinding {
public:
    bool refersToIndicator() const override { return refers.load(); }
    void forgetIndicator() override
    {
        refers = false;
        ++forgets;
    }
    std::atomic<bool> refers{true};
    int forgets = 0;
};

class Indicator : public testing::Test {
protected:
    Indicator()
    {
        fWindow.resize(100, 100);
        // The window owns the indicator as its Qt parent, so the fixture never deletes it.
        fIndicator = new CircularProgressIndicator(&fWindow, fClock.timers());
        fIndicator->setGeometry(0, 0, 64, 64);
    }
    // The indicator drawn alone on a clear 64 × 64 image.
    QImage render()
    {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        fIndicator->drawInto(painter, QRectF(0, 0, 64, 64));
        return image;
    }
    // The alpha at the middle of fin i (fin 0 points up, each next one 30
    // degrees counter-clockwise).
    static int finAlpha(const QImage& image, int fin)
    {
        const double angle = fin * M_PI / 6;
        // The radius is midway between a fin's inner and outer ends: 64 × 0.65625 / 2 = 21. Fin 0
        // is read at (32, 11) and fin 3, at 90 degrees, at (11, 32), to the left of the centre.
        const double radius = 64 * (0.234375 + 0.421875) / 2;
        const int x = static_cast<int>(std::lround(32 - radius * std::sin(angle)));
        const int y = static_cast<int>(std::lround(32 - radius * std::cos(angle)));
        return qAlpha(image.pixel(x, y));
    }

    // Declared before the window so that it is destroyed after it: the window deletes the
    // indicator, which was given this clock's timers.
    shelltest::FakeClockTimers fClock;
    QWidget fWindow;
    CircularProgressIndicator* fIndicator;
};

TEST_F(Indicator, FinsFadeCounterClockwiseFromTheTopFinAndStoppedFinsAreFaint)
{
    fIndicator->startAnimation();
    ASSERT_TRUE(fIndicator->isAnimating());
    EXPECT_EQ(fIndicator->currentPosition(), 0);
    const QImage spinning = render();
    double expected = 255;
    for (int fin = 0; fin < 12; ++fin) {
        EXPECT_NEAR(finAlpha(spinning, fin), expected, 3) << "fin " << fin;
        // Each fin has 85% of the alpha of the one before: 255, 216.75, 184.2 and so on, down to
        // about 43 at fin 11. Stopped fins all share 38.25.
        expected *= 0.85;
    }
    fIndicator->stopAnimation();
    fClock.advance(800ms);
    ASSERT_FALSE(fIndicator->isAnimating());
    const QImage stopped = render();
    for (int fin = 0; fin < 12; ++fin)
        EXPECT_NEAR(finAlpha(stopped, fin), 0.15 * 255, 3) << "fin " << fin;
}

TEST_F(Indicator, TicksTurnThePositionAndTheFadeEndsTheAnimation)
{
    fIndicator->setUsesThreadedAnimation(false);
    fIndicator->startAnimation();
    // One step takes 50 ms, so 150 ms gives position 3.
    fClock.advance(150ms);
    EXPECT_EQ(fIndicator->currentPosition(), 3);
    fIndicator->stopAnimation();
    EXPECT_TRUE(fIndicator->isFadingOut());
    // The fade is still running after 600 ms and over by 800, and isAnimating stays true until it
    // ends.
    fClock.advance(600ms);
    EXPECT_TRUE(fIndicator->isAnimating());
    EXPECT_EQ(fIndicator->currentPosition(), 3);  // a fade does not turn
    fClock.advance(200ms);
    EXPECT_FALSE(fIndicator->isAnimating());
    EXPECT_FALSE(fIndicator->isTicking());
    EXPECT_TRUE(fIndicator->getGoingAway());
}

TEST_F(Indicator, StartWhileFadingRestartsAtPositionZero)
{
    fIndicator->startAnimation();
    fClock.advance(200ms);
    ASSERT_GT(fIndicator->currentPosition(), 0);
    fIndicator->stopAnimation();
    fClock.advance(300ms);
    fIndicator->startAnimation();
    EXPECT_TRUE(fIndicator->isAnimating());
    EXPECT_FALSE(fIndicator->isFadingOut());
    EXPECT_EQ(fIndicator->currentPosition(), 0);
    // Longer than a whole fade, so an end left pending from the interrupted stop would show up
    // here by halting the new animation.
    fClock.advance(1000ms);
    EXPECT_TRUE(fIndicator->isAnimating());  // the old fade is gone
}

TEST_F(Indicator, DeterminateIndicatorDoesNotSpinAndFillsClockwiseFromTheTop)
{
    // Setting a value turns the spinner into a pie, after which startAnimation has no effect.
    fIndicator->setCurrentValue(50);
    EXPECT_FALSE(fIndicator->isIndeterminate());
    fIndicator->startAnimation();
    EXPECT_FALSE(fIndicator->isAnimating());
    EXPECT_FALSE(fIndicator->isTicking());

    const QImage half = render();
    // Gives r ≈ 29.7, so int(r / 2) is 14 and the points lie at 18 and 46 on either axis, well
    // inside the pie. The rim is read at x 2.
    const double r = (64 - (1 + 64 * 0.01)) / 2.1;
    EXPECT_EQ(qAlpha(half.pixel(32 + int(r / 2), 32)), 255);       // right half filled
    EXPECT_EQ(qAlpha(half.pixel(32 + int(r / 2), 32 - int(r / 2))), 255);
    EXPECT_EQ(qAlpha(half.pixel(32 - int(r / 2), 32)), 0);          // left half empty
    EXPECT_EQ(qAlpha(half.pixel(32 - int(r / 2), 32 + int(r / 2))), 0);
    EXPECT_GT(qAlpha(half.pixel(int(32 - r), 32)), 100);            // the rim
    // A maximum of zero leaves no fraction to work out, yet a pie must still be drawn without
    // failing.
    fIndicator->setMaxValue(0);  // ends at 0 degrees: the top-right quarter
    const QImage quarter = render();
    EXPECT_EQ(qAlpha(quarter.pixel(32 + int(r / 2), 32 - int(r / 2))), 255);
    EXPECT_EQ(qAlpha(quarter.pixel(32 + int(r / 2), 32 + int(r / 2))), 0);
}

TEST_F(Indicator, ACompletedStopIsNotUndoneByAMoveToAnotherWindow)
{
    fIndicator->startAnimation();
    fIndicator->stopAnimation();
    fClock.advance(800ms);
    ASSERT_TRUE(fIndicator->getGoingAway());
    QWidget other;
    fIndicator->setParent(&other);
    EXPECT_FALSE(fIndicator->isAnimating());
    EXPECT_FALSE(fIndicator->isTicking());
    // Moved back before other goes out of scope, because a QWidget deletes its children.
    fIndicator->setParent(&fWindow);
}

TEST_F(Indicator, LeavingEveryWindowStopsAndANewWindowRestartsAnAnimation)
{
    auto loose = std::make_unique<CircularProgressIndicator>(nullptr, fClock.timers());
    loose->startAnimation();
    // Animating and ticking are separate states: without a window the start is remembered, and the
    // ticks wait for a parent.
    EXPECT_TRUE(loose->isAnimating());
    EXPECT_FALSE(loose->isTicking());  // begins once placed in a window
    loose->setParent(&fWindow);
    EXPECT_TRUE(loose->isTicking());
    loose->setParent(nullptr);
    EXPECT_FALSE(loose->isAnimating());
    EXPECT_TRUE(loose->getGoingAway());
}

TEST_F(Indicator, HiddenWhenStoppedUnlessDisplayed)
{
    fIndicator->setDisplayedWhenStopped(false);
    // The fixture's window is never shown here, so isVisible would be false throughout; isHidden
    // reflects the indicator's own state.
    EXPECT_TRUE(fIndicator->isHidden());
    fIndicator->startAnimation();
    EXPECT_FALSE(fIndicator->isHidden());
    fIndicator->stopAnimation();
    fClock.advance(800ms);
    EXPECT_TRUE(fIndicator->isHidden());
    fIndicator->startAnimation();
    EXPECT_FALSE(fIndicator->isHidden());
}

TEST_F(Indicator, TicksEndOnceTheNetworkThreadDropsItsIndicator)
{
    auto thread = std::make_shared<FakeThread>();
    fIndicator->setLocation(0);
    fIndicator->setNetworkThread(thread);
    fIndicator->startAnimation();
    fClock.advance(100ms);
    EXPECT_EQ(fIndicator->currentPosition(), 2);
    thread->refers = false;
    fClock.advance(100ms);
    EXPECT_FALSE(fIndicator->isTicking());
    // Still 2: the tick that finds the reference gone ends the ticking without taking another
    // step.
    EXPECT_EQ(fIndicator->currentPosition(), 2);

    // In the sidebar the binding is not consulted.
    auto sidebar = std::make_unique<CircularProgressIndicator>(&fWindow, fClock.timers());
    sidebar->setLocation(1);
    sidebar->setNetworkThread(thread);
    sidebar->startAnimation();
    fClock.advance(100ms);
    EXPECT_TRUE(sidebar->isTicking());
    sidebar->setLocation(0);  // so its destruction tells the thread
    // Counted from here because the same fake thread is also bound to the fixture's indicator.
    const int before = thread->forgets;
    sidebar.reset();
    EXPECT_EQ(thread->forgets, before + 1);
}

TEST_F(Indicator, BindsToAnEngineNetworkThread)
{
    // Declared before both indicators so that it outlives them, as their bindings hold a plain
    // pointer to it.
    TNetworkThread thread;
    auto row = std::make_unique<CircularProgressIndicator>(&fWindow, fClock.timers());
    thread.SetCircularProgress(row.get());
    row->setNetworkThread(std::make_shared<NetworkThreadIndicatorBinding>(&thread));
    row->startAnimation();
    fClock.advance(100ms);
    EXPECT_TRUE(row->isTicking());
    // Going away, the row's indicator tells its thread to forget it.
    row.reset();
    EXPECT_EQ(thread.GetCircularProgress(), nullptr);

    auto next = std::make_unique<CircularProgressIndicator>(&fWindow, fClock.timers());
    thread.SetCircularProgress(next.get());
    next->setNetworkThread(std::make_shared<NetworkThreadIndicatorBinding>(&thread));
    next->startAnimation();
    // The opposite direction: the thread lets go first, and the living indicator stops ticking by
    // itself.
    thread.ForgetCircularProgress();
    fClock.advance(100ms);
    EXPECT_FALSE(next->isTicking());
}

TEST_F(Indicator, GoldenFramesOfTheSpinnerAndThePie)
{
    fIndicator->startAnimation();
    fClock.advance(100ms);  // two steps on
    varn::test::expectMatchesGolden(render(), "indicator-spinning");
    shelltest::saveSmoke(fWindow.grab().toImage(), "indicator");
    fIndicator->setColor(Qt::darkBlue);
    // Switches the spinning indicator to a pie in place, so the second image also shows that no
    // fins remain.
    fIndicator->setCurrentValue(30);
    varn::test::expectMatchesGolden(render(), "indicator-pie-30");
}

}  // namespace
}  // namespace varn::ui
