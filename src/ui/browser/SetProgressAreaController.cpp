/*
 * Decides which progress rows are shown and when they come and go. A start call either shows a row
 * at once or, for a small job, starts a one-shot timer whose handler shows the row if work is
 * still in progress. Rows are made once per type, kept in fStored and reused; fProgressViews lists
 * those now shown, and the host is told after each change to it. A shown row runs its own timer
 * and asks to be removed when its work is done, while a repeating check here adds, fills and
 * removes the failed row.
 */
#include "ui/browser/SetProgressAreaController.h"

#include "platform/UserDefaultsStore.h"
#include "sets/TransferCounters.h"
#include "ui/browser/ProgressRelay.h"
#include "ui/browser/ProgressWorld.h"

#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace varn::ui::browser {

ProgressAreaHost::~ProgressAreaHost() = default;

SetProgressAreaController::SetProgressAreaController(ProgressAreaHost& host, ProgressWorld& world)
    : fHost(host), fWorld(world)
{
    fFailedTimer.startRepeating(kFailedCheck, [this] { checkFailedSets(); });
}

SetProgressAreaController::~SetProgressAreaController()
{
    // The timer callbacks capture this, so they stop before anything else is taken apart. The loop
    // below walks fStored, which also covers rows not shown at the moment.
    fFailedTimer.stop();
    fDelayDownloadTimer.stop();
    fDelayUploadTimer.stop();
    ProgressRelay::shared().forgetArea(this);
    // The rows belong to the host's widget; they must not call back or
    // keep timers running once the controller is gone.  The counters stay:
    // the work goes on, and other areas may show it.
    for (SetProgressView* row : fStored)
        if (row != nullptr)
            row->detach();
}

void SetProgressAreaController::downloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete)
{
    if (SetProgressView* row = getDownloadView()) {
        row->setQueuedSize(files, queued, complete);
        return;
    }
    if (fDelayDownloadTimer.isActive()) {
        // A second start within the delay shows the row at once.
        fDelayDownloadTimer.stop();
    } else if (files <= kSmallJobFiles && queued <= kSmallJobBytes) {
        // Both limits must hold: 10 files of 20,000 bytes wait, while 11 files or 20,001 bytes
        // show a row at once. With no row to do it, the counters are filled in here.
        fDelayDownloadTimer.startOneShot(kStartDelay, [this] { downloadDelayOver(); });
        SGlobalDownloadData::sQueuedNum = files;
        SGlobalDownloadData::sQueuedSize = queued + complete;
        SGlobalDownloadData::sCompleteSize = complete;
        SGlobalDownloadData::sCompletePartSize = complete;
        SGlobalDownloadData::sCompleteNum = 0;
        return;
    }
    if (SetProgressView* row = addProgressView(SetProgressView::kDownload)) {
        // downloadStarting() resets the shared counters, so it has to run before setQueuedSize()
        // fills them; the other way round the new sizes would be wiped.
        row->downloadStarting();
        row->setQueuedSize(files, queued, complete);
    }
}

void SetProgressAreaController::downloadDelayOver()
{
    fDelayDownloadTimer.stop();
    if (fWorld.downloadsInProgress() <= 0) {
        // The small job ended within the delay: no row at all.
        SGlobalDownloadData::Reset();
        return;
    }
    if (getDownloadView() != nullptr)
        return;
    SetProgressView* row = addProgressView(SetProgressView::kDownload);
    if (row == nullptr)
        return;
    row->resetProgress();
    std::int32_t active = 0, paused = 0;
    fWorld.numConnections(active, paused);
    const std::int32_t speed = active > 0 ? fWorld.downloadSpeed() : 0;
    // This also starts the row's timer, without which the row would neither advance nor remove
    // itself.
    row->establishProgress(active, paused, speed);
}

void SetProgressAreaController::uploadStarting()
{
    if (getUploadView() != nullptr)
        return;
    if (fDelayUploadTimer.isActive()) {
        // A second start within the delay falls through to show the row. Otherwise just a single
        // draft without attachments waits, so the caller must have set both counters before this
        // call.
        fDelayUploadTimer.stop();
    } else if (SGlobalUploadData::sQueuedDrafts.load() == 1 && SGlobalUploadData::sQueuedAttachments.load() == 0) {
        fDelayUploadTimer.startOneShot(kStartDelay, [this] { uploadDelayOver(); });
        return;
    }
    if (SetProgressView* row = addProgressView(SetProgressView::kUpload))
        row->uploadStarting();
}

void SetProgressAreaController::uploadDelayOver()
{
    fDelayUploadTimer.stop();
    if (fWorld.uploadsInProgress() <= 0) {
        SGlobalUploadData::Reset();
        return;
    }
    if (getUploadView() != nullptr)
        return;
    if (SetProgressView* row = addProgressView(SetProgressView::kUpload))
        row->uploadStarting();
}

void SetProgressAreaController::establishProgress(std::int32_t active, std::int32_t paused, std::int32_t speed)
{
    checkFailedSets();
    // During the start delay there is no download row to update, and downloadDelayOver() asks the
    // world for fresh numbers itself. The failed row is checked either way.
    if (fDelayDownloadTimer.isActive())
        return;
    if (SetProgressView* row = getDownloadView())
        row->establishProgress(active, paused, speed);
}

void SetProgressAreaController::showNoNewNews(bool latest)
{
    if (getOtherView() != nullptr)
        return;
    if (SetProgressView* row = addProgressView(SetProgressView::kOther))
        row->showNoNewNews(latest);
}

void SetProgressAreaController::checkFailedSets()
{
    const std::vector<std::string> names = fWorld.failedSetNames();
    SetProgressView* row = getFailedView();
    if (names.empty()) {
        if (row != nullptr)
            removeProgressView(std::size_t(indexOf(row)));
        return;
    }
    if (row == nullptr)
        row = addProgressView(SetProgressView::kFailed);
    // Runs every second with mostly the same names; showFailed() ignores an unchanged list, so
    // this costs no repaint.
    if (row != nullptr)
        row->showFailed(names);
}

SetProgressView* SetProgressAreaController::addProgressView(std::int16_t type)
{
    // The type is also the index into fStored, so it must lie within 0 to kMaxRows - 1.
    if (fProgressViews.size() >= kMaxRows || type < 0 || type >= kMaxRows)
        return nullptr;
    // One row of each type at most.
    if (shownOfType(type) != nullptr)
        return nullptr;
    SetProgressView*& row = fStored[type];
    QWidget* area = fHost.progressAreaWidget();
    if (row == nullptr) {
        row = new SetProgressView(fWorld, area);
        row->hide();
    }
    if (area != nullptr)
        row->setGeometry(0, 0, area->width(), SetProgressView::kRowHeight);
    // All of this is repeated for a reused row: cleanup() removed its observers, and
    // setProgressType() registers them again. The mode and theme may also have changed since the
    // row was last shown.
    row->setProgressAreaController(this);
    row->setSidebarMode(fSidebarMode);
    row->setProgressType(type);
    row->setTheme(themeValue());
    fProgressViews.push_back(row);
    fHost.addProgressView(row, true);
    return row;
}

void SetProgressAreaController::removeProgressView(std::size_t index)
{
    if (index >= fProgressViews.size())
        return;
    // The row leaves the list but stays alive in fStored. That matters because done() calls this
    // from inside the row itself, which must still exist when the call returns.
    SetProgressView* row = fProgressViews[index];
    row->cleanup();
    fProgressViews.erase(fProgressViews.begin() + std::ptrdiff_t(index));
    fHost.removeProgressView(row, true);
}

int SetProgressAreaController::indexOf(const SetProgressView* row) const
{
    const auto found = std::find(fProgressViews.begin(), fProgressViews.end(), row);
    return found == fProgressViews.end() ? -1 : int(found - fProgressViews.begin());
}

SetProgressView* SetProgressAreaController::shownOfType(std::int16_t type) const
{
    for (SetProgressView* row : fProgressViews)
        if (row->getProgressType() == type)
            return row;
    return nullptr;
}

SetProgressView* SetProgressAreaController::getDownloadView() const { return shownOfType(SetProgressView::kDownload); }
SetProgressView* SetProgressAreaController::getUploadView() const { return shownOfType(SetProgressView::kUpload); }

SetProgressView* SetProgressAreaController::getOtherView() const { return shownOfType(SetProgressView::kOther); }
SetProgressView* SetProgressAreaController::getFailedView() const { return shownOfType(SetProgressView::kFailed); }

std::int64_t SetProgressAreaController::themeValue() const
{
    return platform::UserDefaultsStore::Standard().IntegerForKey(fSidebarMode ? "SidebarTheme" : "FullSidebarTheme");
}

void SetProgressAreaController::updateTheme()
{
    const std::int64_t theme = themeValue();
    for (SetProgressView* row : fProgressViews) {
        row->setTheme(theme);
        row->forceUpdateTrackingRect();
        row->update();
    }
    // Stored rows that are not shown get just a repaint; addProgressView() gives them the current
    // theme when they return.
    for (SetProgressView* row : fStored)
        if (row != nullptr)
            row->update();
    if (QWidget* area = fHost.progressAreaWidget())
        area->update();
}

void SetProgressAreaController::refreshAll()
{
    for (SetProgressView* row : fProgressViews) {
        row->forceUpdateTrackingRect();
        row->update();
    }
}

}  // namespace varn::ui::browser
