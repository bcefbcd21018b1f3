// What a thread progress tracker shows its state on and asks about, seen
// from the engine: the activity window's row (ProgressRow) and the window
// itself, the message sets' download lists and progress columns, and the
// set pane's spinning indicator.  The windows install the real views at
// start-up; without them (and in engine tests that install none) a tracker
// keeps its state and shows it nowhere.
//
// Every call here comes from the main thread, with no tracker lock held.
#pragma once

#include <cstdint>
#include <string>

namespace varn {

class CThreadProgressTracker;
class HeaderMessageSet;

// One row of the activity window.
class ProgressRow {
public:
    virtual ~ProgressRow();

    virtual void beginProgress(std::int64_t total) = 0;
    virtual void beginProgressWithArrows() = 0;
    virtual void endProgress() = 0;
    virtual void resetProgress(std::uint8_t how) = 0;
    virtual void resetAction() = 0;
    virtual void setNameString(const std::string& text) = 0;
    virtual void setScopeString(const std::string& text) = 0;
    virtual void setActionString(const std::string& text) = 0;
    virtual void showSpeed(bool show) = 0;
    virtual void setSpeed(std::int32_t bytesPerSecond) = 0;
    virtual void hideProgress() = 0;
    virtual void setArrows(bool arrows) = 0;
    virtual void showStop(bool show) = 0;
    virtual void setTotal(std::int64_t total, std::int64_t zeroValue) = 0;
    virtual void incrementProgress(std::int64_t amount) = 0;
    virtual void doProgress(std::int64_t value) = 0;
    virtual void setProgressValue(std::int64_t value) = 0;
    virtual void setTemporary(bool temporary) = 0;
    virtual void setCanCancel(bool canCancel) = 0;
    // The articles the rows count as retrieved for the set.
    virtual std::int32_t getNumRetrievedForSet(HeaderMessageSet* set) = 0;
};

class TrackerViews {
public:
    virtual ~TrackerViews();

    // ---- The activity window ----
    // Adds a row for the tracker and hands it over (SetProgressViewController).
    virtual void AddTracker(CThreadProgressTracker* tracker);
    // Removes the tracker's row (handing over none).
    virtual void RemoveTracker(CThreadProgressTracker* tracker);
    // Redraws the rows that follow the set.
    virtual void RefreshRowsForSet(HeaderMessageSet* set);

    // ---- The message sets ----
    // Articles left in the set's download list.
    virtual std::int32_t DownloadListCount(HeaderMessageSet* set);
    // Bytes of the set's queued downloads.
    virtual std::int64_t QueuedDownloadBytes(HeaderMessageSet* set);
    // The set's remaining-time text without its suffix, empty when unknown.
    virtual std::string RemainingText(HeaderMessageSet* set);
    // The connections downloading for the set (not paused nor stopped).
    virtual std::int32_t ActiveConnections(HeaderMessageSet* set);
    // The set's download speed in bytes per second.
    virtual std::int32_t SetSpeed(HeaderMessageSet* set);
    // The set records the tracker as its progress tracker (null forgets
    // the one it has when it is tracker).
    virtual void SetProgressTracker(HeaderMessageSet* set, CThreadProgressTracker* tracker, bool remember);
    // Redraws the set's progress column.
    virtual void RefreshProgressColumn(HeaderMessageSet* set);
    // The set's headers are still being loaded; stop loading them.
    virtual bool IsLoading(HeaderMessageSet* set);
    virtual void AbortLoading(HeaderMessageSet* set);
    // Stops every download of the set.
    virtual void StopAllForSet(HeaderMessageSet* set);

    // ---- The set pane's spinning indicator ----
    // Stops its animation at once, hides it and takes it off its view.
    virtual void RemoveIndicator(void* indicator);
    virtual void RedrawIndicator(void* indicator);
};

// The installed views (the quiet base when none is).
TrackerViews& GetTrackerViews();
// Installs views (null restores the base) and returns the previous ones.
TrackerViews* SetTrackerViews(TrackerViews* views);

}  // namespace varn
