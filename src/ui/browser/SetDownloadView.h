// A self-contained summary of the program-wide download: a status line
// (speed and connections, "Paused" or "Not connected"), a bar with the
// complete and queued sizes and the time remaining, and an oval with the
// number of queued files or the bytes still to fetch.  Its state is the
// process-wide download state, so every instance shows the same thing.
//
// The program's single remaining-time estimate lives here too: the
// engine-side feeder (GlobalRemainingFeeder) records samples while
// downloads run, and views and the e-mail status reply only read it.
#pragma once

#include "ui/browser/CountOvalView.h"
#include "ui/kit/Observers.h"
#include "ui/kit/Timer.h"

#include <QRect>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <string>

namespace varn {
class TRemainingTracker;
}

namespace varn::ui::browser {

class ProgressWorld;

class SetDownloadView : public CountOvalView {
public:
    static constexpr std::chrono::milliseconds kTick{350};

    // ---- the program's remaining-time estimate ----
    static TRemainingTracker& remainingTracker();
    static void resetRemaining();
    static void recordRemaining(std::int32_t seconds);
    // The estimate as text, with " remaining" when suffix is set; empty
    // without an estimate.
    static std::string getRemainingString(bool suffix);
    static std::string getGlobalRemainingString(bool suffix) { return getRemainingString(suffix); }
    static bool getGlobalPaused();

    explicit SetDownloadView(ProgressWorld& world, QWidget* parent = nullptr);
    ~SetDownloadView() override;

    void setQueuedSize(std::int64_t queued, std::int64_t complete);
    void setSpeed(std::int32_t speed);
    void setConnections(std::int32_t connections);
    void setProgressValue(float value);
    float getProgressValue() const;
    void establishProgress(std::int32_t active, std::int32_t paused, std::int32_t speed);
    void setIdle(bool idle);
    bool getIdle() const;
    void setPaused(bool paused);
    bool getPaused() const;
    void setViewHidden(bool hidden);
    bool getViewHidden() const { return fHidden; }
    void startProgressTimer();
    void stopProgressTimer();
    void updateState();
    void doProgress();
    void resetProgress();
    void updateProgress();
    bool timerRunning() const { return fTimer.isActive(); }

    // ---- what the view shows (tests) ----
    std::string statusText() const;
    std::string progressText() const;
    std::string ovalText();
    // The bar and the oval of the last drawing, in the view's coordinates.
    QRect barRect() const { return fBarRect; }
    QRect countRect() const { return fCountRect; }

    QSize sizeHint() const override { return {260, 52}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QRect trackedOval() const override { return fCountRect; }
    void countOvalClicked() override;

private:
    void copyShownValues();

    ProgressWorld& fWorld;
    kit::Timer fTimer;
    kit::Observers fObservers;
    bool fHidden = false;
    std::int64_t fDisplayCompleteSize = 0;
    std::uint32_t fDisplaySpeed = 0;
    std::int16_t fDisplayConnections = 0;
    std::int32_t fQueuedCount = 0;
    QRect fCountRect;
    QRect fBarRect;
    int fCountLeftEdge = 0;
};

// Records the remaining-time samples of the global download every 0.35 s
// while downloads run, on the main loop's timers; stops itself when none
// runs.  One for the program.
class GlobalRemainingFeeder {
public:
    static constexpr std::chrono::milliseconds kTick{350};
    explicit GlobalRemainingFeeder(ProgressWorld& world);
    static GlobalRemainingFeeder& shared();
    // Starts feeding unless it already does.
    void downloadsRunning();
    bool feeding() const { return fTimer.isActive(); }
    void tick();
    // Starts feeding whenever the transport publishes its speeds
    // ("UpdateSpeed", posted while transfers run), and stops watching.
    void watchTransfers();
    void stopWatching();

private:
    ProgressWorld& fWorld;
    kit::Timer fTimer;
    kit::Observers fObservers;
};

}  // namespace varn::ui::browser
