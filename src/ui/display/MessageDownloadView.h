// The download strip over an article's page while its body downloads: a
// bar of parts done out of parts in total, the speed, "Assembling
// parts..." with an indeterminate bar while a multi-part file is put
// together, and a stop button.  MessageDownloadController refreshes it
// every 0.4 seconds from a snapshot of the article's progress tracker,
// taken on the main thread (the tracker's lock is never held across a
// call into the strip).  DownloadStripPlacer decides when the strip shows:
// at once for a large article, after 5 seconds for a small one still
// downloading.  Main thread only.
#pragma once

#include "ui/kit/Timer.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace varn {
class CArticleHeader;
}

namespace varn::ui {

// The tracker as the strip reads it.
class DownloadStripTracker {
public:
    // One refresh's copy of the tracker: the changed mark, the pending
    // codes (1 on or show, 2 off or hide), the part counters, whether the
    // download can be stopped now and whether parts are being assembled,
    // and the speed text.  Taking it lets the tracker apply its changes.
    struct Snapshot {
        bool changed = false;
        int progress = 0, speed = 0, arrows = 0, assembly = 0;
        std::int32_t total = 0, done = 0;
        bool canStop = false;
        bool assembling = false;
        std::string speedText;
    };
    virtual ~DownloadStripTracker();
    virtual Snapshot takeSnapshot() = 0;
    // Stops all network work for the article and marks it cancelled.
    virtual void cancel() = 0;
};

// The strip's view ("MessageDownloadView").
class MessageDownloadView final : public QWidget {
public:
    explicit MessageDownloadView(QWidget* parent = nullptr);
    ~MessageDownloadView() override;

    QLabel* actionField() const { return fAction; }
    QLabel* bandwidthField() const { return fBandwidth; }
    QProgressBar* progressBar() const { return fBar; }
    QProgressBar* arrows() const { return fArrows; }
    QPushButton* stopButton() const { return fStop; }

private:
    QLabel* fAction;
    QLabel* fBandwidth;
    QProgressBar* fBar;
    QProgressBar* fArrows;
    QPushButton* fStop;
};

class MessageDownloadController {
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{400};

    // tracker answers the article's tracker now, null once it has gone.
    explicit MessageDownloadController(std::function<DownloadStripTracker*()> tracker, QWidget* parent = nullptr);
    ~MessageDownloadController();
    MessageDownloadController(const MessageDownloadController&) = delete;
    MessageDownloadController& operator=(const MessageDownloadController&) = delete;

    // The strip's view (null once a web view that took it has let it go).
    MessageDownloadView* view() const { return fView.data(); }

    void startProgressTimer();
    void endProgressTimer();
    bool timerRunning() const { return fTimer.isActive(); }
    void updateState();
    void setUseArrows(bool use);
    void endProgress();
    // The stop button.
    void cancel();

private:
    std::function<DownloadStripTracker*()> fTracker;
    QPointer<MessageDownloadView> fView;
    kit::Timer fTimer;
    bool fSpeedHidden = false;
};

// When the strip shows and goes, for one reader: downloadScheduled shows it
// at once for an article above 51,200 bytes, else checks again after 5
// seconds and shows it only while the article still downloads (and only
// in an article window).
class DownloadStripPlacer {
public:
    static constexpr std::int64_t kLargeArticleBytes = 51200;
    static constexpr std::chrono::milliseconds kSmallArticleDelay{5000};

    struct Hooks {
        // The shown article's size (the NZB segments' sum, else the
        // estimate), whether it still downloads, whether the reader is in
        // an article window.
        std::function<std::int64_t()> articleBytes;
        std::function<bool()> stillDownloading;
        std::function<bool()> inArticleWindow;
        // The tracker of the shown article; null once gone.
        std::function<DownloadStripTracker*()> tracker;
    };

    // container: the page's container.  A message web view takes the
    // strip at its top as it takes the find bar (each gives back only its
    // own height); any other container gets it laid over its top.
    DownloadStripPlacer(QWidget* container, Hooks hooks);
    ~DownloadStripPlacer();

    void downloadScheduled();
    void checkDownload();
    // Removes the strip (download cancelled, article shown, reader cleared).
    void endProgress();
    MessageDownloadController* strip() const { return fStrip.get(); }
    bool showing() const { return fStrip != nullptr; }
    // The height the strip takes from the container (0 without it).
    int stripHeight() const;

private:
    void showProgress();

    QWidget* fContainer;
    Hooks fHooks;
    std::unique_ptr<MessageDownloadController> fStrip;
    kit::Timer fDelay;
};

}  // namespace varn::ui
