// The activity window: one row per job of the worker threads, the jobs of
// one set sharing a row, and "Idle" when nothing runs.  Rows hang from the
// top in the order their first tracker registered; the window grows and
// shrinks with them, never beyond the screen (the rows scroll instead).
#pragma once

#include "network/TrackerViews.h"
#include "ui/kit/Timer.h"
#include "ui/kit/WindowController.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QScrollArea;

namespace varn {
class CThreadProgressTracker;
class HeaderMessageSet;
}  // namespace varn

namespace varn::ui::browser {

class ActivityTrackers;
class ProgressViewController;

class ActivityWindowController : public kit::WindowController {
public:
    static constexpr int kWindowWidth = 480;
    static constexpr int kIdleContentHeight = 40;
    static constexpr std::chrono::milliseconds kRefreshPeriod{250};

    explicit ActivityWindowController(ActivityTrackers& trackers);
    ~ActivityWindowController() override;

    // The program's one window, made on first use over the engine.
    static ActivityWindowController& activityController();
    // Whether that window was made and is shown (without making it).
    static bool activityWindowVisible();

    void addProgressTracker(CThreadProgressTracker* tracker);
    void removeProgressTracker(CThreadProgressTracker* tracker);
    // Lets go of every tracker and row (the trackers are told they have no
    // row): the trackers' calls stop reaching this window, as when a
    // program run ends while the window lives on.
    void removeAllTrackers();
    std::size_t trackerCount() const { return fTrackers.size(); }
    std::int32_t getNumRetrievedForSet(HeaderMessageSet* set);
    void updateScopeForSet(HeaderMessageSet* set);
    ProgressViewController* controllerForMessageSet(HeaderMessageSet* set) const;
    bool isFirstTracker(CThreadProgressTracker* tracker, HeaderMessageSet* set) const;
    bool isLastTracker(CThreadProgressTracker* tracker, HeaderMessageSet* set) const;
    // The distinct rows in the registration order of their trackers.
    std::vector<ProgressViewController*> getProgressViewControllers() const;
    void adjustTrackerFrames();
    // The set's row refreshes its scope and redraws.
    void refreshRowsForSet(HeaderMessageSet* set);

    void beginProgressTimer();
    void killProgressTimer();
    void doProgress();
    bool progressTimerRunning() const { return fTimer.isActive(); }

    bool idleShown() const;
    // The height of the content: the idle height, or the rows' height
    // (the window itself stops at the screen's height).
    int contentHeight() const { return fContentHeight; }

private:
    struct Entry {
        CThreadProgressTracker* tracker;
        HeaderMessageSet* set;
        ProgressViewController* row;   // shared by the trackers of one set
    };

    ProgressViewController* rowOf(CThreadProgressTracker* tracker) const;
    void removeTracker(CThreadProgressTracker* tracker, bool endDownload);
    bool otherTrackerForSet(CThreadProgressTracker* tracker, HeaderMessageSet* set) const;
    void resizeContent(int height);

    ActivityTrackers& fAccess;
    std::vector<Entry> fTrackers;
    std::vector<std::unique_ptr<ProgressViewController>> fRows;
    kit::Timer fTimer;
    QScrollArea* fScroll = nullptr;
    QWidget* fContent = nullptr;
    QLabel* fIdleField = nullptr;
    int fContentHeight = kIdleContentHeight;
};

// The trackers' calls for the activity window go to the window; every
// other call goes to the views installed before.
class ActivityTrackerViews final : public TrackerViews {
public:
    ActivityTrackerViews(ActivityWindowController& window, TrackerViews& next) : fWindow(window), fNext(next) {}

    void AddTracker(CThreadProgressTracker* tracker) override { fWindow.addProgressTracker(tracker); }
    void RemoveTracker(CThreadProgressTracker* tracker) override { fWindow.removeProgressTracker(tracker); }
    void RefreshRowsForSet(HeaderMessageSet* set) override { fWindow.refreshRowsForSet(set); }
    std::int32_t DownloadListCount(HeaderMessageSet* set) override { return fNext.DownloadListCount(set); }
    std::int64_t QueuedDownloadBytes(HeaderMessageSet* set) override { return fNext.QueuedDownloadBytes(set); }
    std::string RemainingText(HeaderMessageSet* set) override { return fNext.RemainingText(set); }
    std::int32_t ActiveConnections(HeaderMessageSet* set) override { return fNext.ActiveConnections(set); }
    std::int32_t SetSpeed(HeaderMessageSet* set) override { return fNext.SetSpeed(set); }
    void SetProgressTracker(HeaderMessageSet* set, CThreadProgressTracker* tracker, bool remember) override
    {
        fNext.SetProgressTracker(set, tracker, remember);
    }
    void RefreshProgressColumn(HeaderMessageSet* set) override { fNext.RefreshProgressColumn(set); }
    bool IsLoading(HeaderMessageSet* set) override { return fNext.IsLoading(set); }
    void AbortLoading(HeaderMessageSet* set) override { fNext.AbortLoading(set); }
    void StopAllForSet(HeaderMessageSet* set) override { fNext.StopAllForSet(set); }
    void RemoveIndicator(void* indicator) override { fNext.RemoveIndicator(indicator); }
    void RedrawIndicator(void* indicator) override { fNext.RedrawIndicator(indicator); }

private:
    ActivityWindowController& fWindow;
    TrackerViews& fNext;
};

// The program's activity window over the engine's views for as long as it
// lives (the windows' run): made, it installs views that reach the
// program's window over the views installed before; going away, it puts
// those back and the window lets go of the trackers it still holds.
class InstalledActivityViews {
public:
    InstalledActivityViews();
    ~InstalledActivityViews();
    InstalledActivityViews(const InstalledActivityViews&) = delete;
    InstalledActivityViews& operator=(const InstalledActivityViews&) = delete;

private:
    ActivityTrackerViews fViews;
    TrackerViews* fPrevious;
};

}  // namespace varn::ui::browser
