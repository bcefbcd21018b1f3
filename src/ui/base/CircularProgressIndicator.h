// A small view that shows activity as twelve spinning fins (indeterminate)
// or a filling pie (determinate).  Its frames are stepped every 50 ms from
// a timer on the main loop's timers.  An indicator in a set-list row is
// bound to the network thread that does the work: once that thread no
// longer refers to any indicator, the ticks end by themselves, so a spinner
// never keeps turning for work that is gone.  A stop fades the fins out
// over 0.7 s; after a completed stop the indicator is "going away" for good.
#pragma once

#include "platform/MainLoopTimer.h"
#include "ui/kit/Timer.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <memory>

namespace varn {
class TNetworkThread;
}

namespace varn::ui {

// What the indicator needs of the network thread it is bound to.
class IndicatorThreadBinding {
public:
    virtual ~IndicatorThreadBinding();
    // Whether the thread still refers to an indicator (read while ticking).
    virtual bool refersToIndicator() const = 0;
    // Tells the thread to forget its indicator.
    virtual void forgetIndicator() = 0;
};

// The binding to a network thread of the engine.
class NetworkThreadIndicatorBinding final : public IndicatorThreadBinding {
public:
    explicit NetworkThreadIndicatorBinding(TNetworkThread* thread) : fThread(thread) {}
    bool refersToIndicator() const override;
    void forgetIndicator() override;
    TNetworkThread* thread() const { return fThread; }

private:
    TNetworkThread* fThread;
};

class CircularProgressIndicator : public QWidget {
public:
    static constexpr double kFadeSeconds = 0.7;
    static constexpr std::chrono::milliseconds kFrameInterval{50};

    explicit CircularProgressIndicator(QWidget* parent = nullptr,
                                       platform::MainLoopTimers& timers = platform::MainLoopTimers::Shared());
    ~CircularProgressIndicator() override;

    void startAnimation();
    void stopAnimation();

    void setColor(const QColor& color);
    const QColor& color() const { return fColor; }
    void setBackgroundColor(const QColor& color);
    const QColor& backgroundColor() const { return fBackgroundColor; }
    void setDrawsBackground(bool on);
    bool drawsBackground() const { return fDrawsBackground; }
    // Stores the mode; switching to determinate while animating begins the
    // fade-out.
    void setIsIndeterminate(bool on);
    // Stores the mode only.
    void setIndeterminate(bool on) { fIndeterminate = on; }
    bool isIndeterminate() const { return fIndeterminate; }
    void setCurrentValue(double value);
    double currentValue() const { return fCurrentValue; }
    void setMaxValue(double value);
    double maxValue() const { return fMaxValue; }
    void setUsesThreadedAnimation(bool on);
    bool usesThreadedAnimation() const { return fUsesThreadedAnimation; }
    void setDisplayedWhenStopped(bool on);
    bool isDisplayedWhenStopped() const { return fDisplayedWhenStopped; }
    // Only the spinning style exists; any other is a programming error.
    void setStyle(int style);
    static constexpr int kSpinningStyle = 1;

    // 0 a set-list row, 1 the sidebar.
    void setLocation(int location) { fLocation = location; }
    int location() const { return fLocation; }
    void setNetworkThread(std::shared_ptr<IndicatorThreadBinding> binding) { fThread = std::move(binding); }
    IndicatorThreadBinding* getNetworkThread() const { return fThread.get(); }
    bool getGoingAway() const { return fGoingAway; }
    bool allowsVibrancy() const { return true; }

    bool isAnimating() const { return fAnimating; }
    bool isFadingOut() const { return fFadingOut; }
    int currentPosition() const { return fPosition; }
    // Whether frames are still being stepped.
    bool isTicking() const { return fTimer.isActive(); }
    // Whether the view is placed in a window (has a parent view).
    bool isInWindow() const { return parentWidget() != nullptr; }

    // One animation step (what each tick runs).
    void updateFrameFromTimer();
    // Paints the indicator into bounds.
    void drawInto(QPainter& painter, const QRectF& bounds) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void actuallyStartAnimation();
    void actuallyStopAnimation();
    void tickThreaded();
    void viewDidMoveToWindow();
    double secondsSinceFade() const;
    double finAlpha(int fin) const;

    platform::MainLoopTimers& fTimers;
    kit::Timer fTimer;
    int fPosition = 0;
    std::array<QColor, 12> fFinColors;
    bool fAnimating = false;
    bool fFadingOut = false;
    platform::MainLoopTimers::TimePoint fFadeOutStart{};
    int fLocation = 0;
    bool fGoingAway = false;
    std::shared_ptr<IndicatorThreadBinding> fThread;
    bool fDrawsBackground = false;
    bool fUsesThreadedAnimation = true;
    bool fDisplayedWhenStopped = true;
    bool fIndeterminate = true;
    QColor fColor = Qt::black;
    QColor fBackgroundColor = Qt::transparent;
    double fCurrentValue = 0;
    double fMaxValue = 100;
};

}  // namespace varn::ui
