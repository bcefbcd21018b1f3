// One 30-point row of the progress area under the set list: the program's
// download (type 0), its posting (type 1), the short-lived "No new news"
// row (type 2), or the row that names the sets shown as failed (type 3,
// kept by the controller while such sets remain).  The download and upload rows read the process-wide
// transfer counters on a repeating timer and leave once the network engine
// reports that their kind of work has ended, but never before they have
// been seen for a minimum time.
#pragma once

#include "ui/browser/CountOvalView.h"
#include "ui/kit/Observers.h"
#include "ui/kit/Timer.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace varn::ui::browser {

class ProgressWorld;
class SetProgressAreaController;

class SetProgressView : public CountOvalView {
public:
    enum Type : std::int16_t { kDownload = 0, kUpload = 1, kOther = 2, kFailed = 3 };
    static constexpr int kRowHeight = 30;
    // The least time a row stays after its first full drawing.
    static constexpr std::chrono::milliseconds kMinimumShown{1200};
    static constexpr std::chrono::milliseconds kMinimumShownOther{1800};
    static constexpr std::chrono::milliseconds kFastTick{100};
    static constexpr std::chrono::milliseconds kSlowTick{350};
    // Below this many queued bytes the download row ticks fast.
    static constexpr std::int64_t kFastTickBelow = 50000;

    SetProgressView(ProgressWorld& world, QWidget* parent = nullptr);
    ~SetProgressView() override;

    void setProgressAreaController(SetProgressAreaController* controller) { fController = controller; }
    void setSidebarMode(bool sidebar);
    // Setting type 0 also observes the download notifications.
    void setProgressType(std::int16_t type);
    std::int16_t getProgressType() const { return fType; }
    // The image the row shows at its left: by type, theme and sidebar mode.
    QString iconImageName() const;
    void setTheme(std::int64_t theme);

    // ---- calls from the controller ----
    void downloadStarting();
    void uploadStarting();
    void setQueuedSize(std::int32_t files, std::int64_t queued, std::int64_t complete);
    void establishProgress(std::int32_t active, std::int32_t paused, std::int32_t speed);
    void showNoNewNews(bool latest);
    // The failed row: the names of the sets shown as failed.
    void showFailed(const std::vector<std::string>& names);
    const std::vector<std::string>& failedNames() const { return fFailedNames; }
    void setConnections(std::int32_t connections);
    void setProgressValue(float value);
    float getProgressValue() const;

    void resetProgress();
    void updateProgress();
    void startProgressTimer();
    void updateState();
    void doProgress();
    void done();
    void cleanup();
    // The controller goes away: timer and observers stop, the counters stay
    // (the work and the other displays go on).
    void detach();
    bool allowsVibrancy() const { return fTheme != 0; }

    // ---- what the row shows (tests) ----
    std::string mainText() const;
    // Empty when there is none.
    std::string countText();
    std::string speedText();
    bool timerRunning() const { return fTimer.isActive(); }
    std::chrono::milliseconds tickPeriod() const { return fTickPeriod; }
    // Milliseconds on the main loop's clock of the first full drawing; 0
    // until then.
    std::int64_t creationTime() const { return fCreationTime; }
    // The count oval of the last drawing; empty when none was drawn.
    QRect countRect() const { return fOvalShown ? fCountRect : QRect(); }
    bool speedShown() const { return fSpeedShown; }
    int mainRightEdge() const { return fMainRightEdge; }
    bool hovered() const { return ovalHovered(); }
    std::int64_t displayCompleteSize() const { return fDisplayCompleteSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QRect trackedOval() const override;
    void countOvalClicked() override;

private:
    // The row's image from the program's resources (null when missing).
    QImage iconImage(bool dark) const;
    void drawIconShape(QPainter& painter, const QRect& icon, bool dark) const;
    bool kindIdle() const;
    std::int64_t nowMilliseconds() const;
    void startTimerWithPeriod(std::chrono::milliseconds first);
    void copyDisplayValues(bool partSize);
    const char* sizeKey() const;

    ProgressWorld& fWorld;
    SetProgressAreaController* fController = nullptr;
    kit::Timer fTimer;
    kit::Observers fObservers;
    std::int16_t fType = kDownload;
    std::int64_t fTheme = 1;
    bool fSidebarMode = false;
    bool fLatestJob = false;
    std::vector<std::string> fFailedNames;
    std::int64_t fCreationTime = 0;
    std::chrono::milliseconds fTickPeriod{0};

    std::int64_t fDisplayCompleteSize = 0;
    std::uint32_t fDisplaySpeed = 0;
    std::int32_t fDisplayQueuedCount = 0;

    QRect fCountRect;
    bool fOvalShown = false;
    bool fSpeedShown = false;
    int fMainRightEdge = 0;
};

}  // namespace varn::ui::browser
