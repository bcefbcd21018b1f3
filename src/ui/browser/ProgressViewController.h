// One row of the activity window: the name of the set or task, the current
// action, a scope line, the speed, a determinate bar or a spinner, a stop
// button and a divider.  The network engine's progress trackers drive it
// through ProgressRow; all trackers of one set share one row.
#pragma once

#include "network/TrackerViews.h"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QFrame;
class QPushButton;

namespace varn {
class CThreadProgressTracker;
class HeaderMessageSet;
}  // namespace varn

namespace varn::ui {
class CircularProgressIndicator;
}

namespace varn::ui::browser {

class ActivityWindowController;
class ProgressBar;

// The row's view.  Texts are shown as one plain line, elided at the end.
class ProgressView : public QWidget {
public:
    static constexpr int kRowHeight = 74;
    static constexpr int kBandwidthXBesideBar = 264;
    static constexpr int kBandwidthXBesideArrows = 366;
    static constexpr int kPermanentActionWidth = 265;

    explicit ProgressView(QWidget* parent = nullptr);

    void setNameText(const QString& text);
    void setActionText(const QString& text);
    void setBandwidthText(const QString& text);
    void setInfoText(const QString& text);
    void setSpeedHidden(bool hidden);
    void setStopHidden(bool hidden);
    void setProgressHidden(bool hidden);
    void setUseArrows(bool arrows);
    void endProgress();
    void showDivider(bool show);
    void setActionWidth(int width);
    void setBandwidthX(int x);

    std::int64_t getProgressValue() const;
    std::int64_t getProgressTotal() const;
    void setProgressValue(std::int64_t value);
    void setProgressTotal(std::int64_t total);

    QLabel* nameField() const { return fName; }
    QLabel* actionField() const { return fAction; }
    QLabel* bandwidthField() const { return fBandwidth; }
    QLabel* infoField() const { return fInfo; }
    ProgressBar* progressBar() const { return fBar; }
    CircularProgressIndicator* arrows() const { return fArrows; }
    QPushButton* stopButton() const { return fStop; }
    QFrame* dividerLine() const { return fDivider; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setElided(QLabel* label, const QString& text);

    QLabel* fName;
    QLabel* fAction;
    QLabel* fBandwidth;
    QLabel* fInfo;
    ProgressBar* fBar;
    CircularProgressIndicator* fArrows;
    QPushButton* fStop;
    QFrame* fDivider;
};

// What the activity window needs of the engine's trackers and sets; the
// engine's answers come from EngineActivityTrackers().
class ActivityTrackers {
public:
    virtual ~ActivityTrackers();
    // The set the tracker downloads for; null for other work.
    virtual HeaderMessageSet* setOf(CThreadProgressTracker* tracker) = 0;
    virtual std::int32_t retrieved(CThreadProgressTracker* tracker) = 0;
    // The tracker reports to row from now on (null: to no row).
    virtual void setRow(CThreadProgressTracker* tracker, ProgressRow* row) = 0;
    virtual void updateScope(CThreadProgressTracker* tracker) = 0;
    // The stop button: stops the tracker's thread and its set's work.
    virtual void cancel(CThreadProgressTracker* tracker) = 0;
    // The set's download bookkeeping ends (its last tracker went).
    virtual void endDownload(HeaderMessageSet* set) = 0;
    // Keeps the set open while the guard lives; null while the set's
    // headers are being opened (try again later).
    virtual std::shared_ptr<void> keepOpen(HeaderMessageSet* set) = 0;
    virtual bool connectionRunning() = 0;
    // The worker threads apply their trackers' queued changes.
    virtual void updateProgress() = 0;
};

ActivityTrackers& EngineActivityTrackers();

class ProgressViewController final : public ProgressRow {
public:
    ProgressViewController(ActivityWindowController& window, ActivityTrackers& trackers);
    ~ProgressViewController() override;

    void setProgressTracker(CThreadProgressTracker* tracker) { fTracker = tracker; }
    CThreadProgressTracker* tracker() const { return fTracker; }
    void setMessageSet(HeaderMessageSet* set);
    HeaderMessageSet* messageSet() const { return fSet; }
    ProgressView* view() const { return fView.get(); }
    // The row's speed text: KB here are 1,000 bytes.
    static std::string speedText(std::int32_t bytesPerSecond);

    // ProgressRow
    void beginProgress(std::int64_t total) override;
    void beginProgressWithArrows() override;
    void endProgress() override;
    void resetProgress(std::uint8_t how) override;
    void resetAction() override;
    void setNameString(const std::string& text) override;
    void setScopeString(const std::string& text) override;
    void setActionString(const std::string& text) override;
    void showSpeed(bool show) override;
    void setSpeed(std::int32_t bytesPerSecond) override;
    void hideProgress() override;
    void setArrows(bool arrows) override;
    void showStop(bool show) override;
    void setTotal(std::int64_t total, std::int64_t zeroValue) override;
    void incrementProgress(std::int64_t amount) override;
    void doProgress(std::int64_t value) override;
    void setProgressValue(std::int64_t value) override;
    void setTemporary(bool temporary) override;
    void setCanCancel(bool canCancel) override;
    std::int32_t getNumRetrievedForSet(HeaderMessageSet* set) override;

    // The stop button: bar and button go at once, then the work is
    // cancelled through the row's tracker.
    void cancel();

private:
    void keepSetOpen();

    ActivityWindowController& fWindow;
    ActivityTrackers& fTrackers;
    CThreadProgressTracker* fTracker = nullptr;
    HeaderMessageSet* fSet = nullptr;
    std::shared_ptr<void> fKeepOpen;
    std::shared_ptr<void> fKeepOpenForProgress;
    std::unique_ptr<ProgressView> fView;
};

}  // namespace varn::ui::browser
