// The progress area at the foot of the set pane (and of the compact
// sidebar): at most one download row, one posting row, one "No new news"
// row and one row naming the sets shown as failed, stacked by the host.  Small jobs get a start delay so that a
// download of a few files that ends quickly never flashes a row.
#pragma once

#include "ui/browser/SetProgressView.h"
#include "ui/kit/Timer.h"

#include <chrono>
#include <cstdint>
#include <vector>

class QWidget;

namespace varn::ui::browser {

class ProgressWorld;

// The pane that shows the rows: it stacks them (the newest at the bottom)
// and sizes the area to 30 points a row.
class ProgressAreaHost {
public:
    virtual ~ProgressAreaHost();
    // The widget the rows live in; its width is a new row's width.
    virtual QWidget* progressAreaWidget() = 0;
    // Called after the controller appended the row to progressViews.
    virtual void addProgressView(SetProgressView* row, bool animate) = 0;
    // Called after the controller took the row out of progressViews.
    virtual void removeProgressView(SetProgressView* row, bool animate) = 0;
};

class SetProgressAreaController {
public:
    static constexpr int kMaxRows = 4;
    // How often the sets shown as failed are looked for.
    static constexpr std::chrono::milliseconds kFailedCheck{1000};
    static constexpr std::chrono::milliseconds kStartDelay{1600};
    // A download at most this large waits for the start delay.
    static constexpr std::int32_t kSmallJobFiles = 10;
    static constexpr std::int64_t kSmallJobBytes = 20000;

    SetProgressAreaController(ProgressAreaHost& host, ProgressWorld& world);
    ~SetProgressAreaController();
    SetProgressAreaController(const SetProgressAreaController&) = delete;
    SetProgressAreaController& operator=(const SetProgressAreaController&) = delete;

    void downloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete);
    void uploadStarting();
    void establishProgress(std::int32_t active, std::int32_t paused, std::int32_t speed);
    void showNoNewNews(bool latest);
    // Shows the failed row while the set list has sets shown as failed
    // (naming them), and takes it away once there are none.  Also runs
    // every kFailedCheck and whenever progress is (re)established.
    void checkFailedSets();
    void downloadDelayOver();
    void uploadDelayOver();

    // Shows the row of that type; null when three rows are shown.
    SetProgressView* addProgressView(std::int16_t type);
    void removeProgressView(std::size_t index);
    // The index of a shown row, -1 when it is not shown.
    int indexOf(const SetProgressView* row) const;

    SetProgressView* getDownloadView() const;
    SetProgressView* getUploadView() const;
    SetProgressView* getOtherView() const;
    SetProgressView* getFailedView() const;
    std::size_t numProgressViews() const { return fProgressViews.size(); }
    // Oldest first.
    const std::vector<SetProgressView*>& progressViews() const { return fProgressViews; }

    void updateTheme();
    void refreshAll();
    void setSideBarMode(bool sidebar) { fSidebarMode = sidebar; }
    bool sidebarMode() const { return fSidebarMode; }

    bool downloadDelayRunning() const { return fDelayDownloadTimer.isActive(); }
    bool uploadDelayRunning() const { return fDelayUploadTimer.isActive(); }

private:
    SetProgressView* shownOfType(std::int16_t type) const;
    std::int64_t themeValue() const;

    ProgressAreaHost& fHost;
    ProgressWorld& fWorld;
    std::vector<SetProgressView*> fProgressViews;
    // The one row of each type, made on first use and reused (owned by the
    // host's widget).
    SetProgressView* fStored[kMaxRows] = {nullptr, nullptr, nullptr, nullptr};
    kit::Timer fFailedTimer;
    kit::Timer fDelayDownloadTimer;
    kit::Timer fDelayUploadTimer;
    bool fSidebarMode = false;
};

}  // namespace varn::ui::browser
