/*
 * Passes connection counts, speed and transfer starts from a ProgressWorld to at most two progress
 * areas, and holds off or allows napping to match. startProgress and establishProgress share
 * forwardConnections, whose returned count of active connections decides what establishProgress
 * does next. The areas are plain pointers, so one must be withdrawn through forgetArea before it
 * is destroyed.
 */
#include "ui/browser/ProgressRelay.h"

#include "ui/browser/ProgressWorld.h"
#include "ui/browser/SetDownloadView.h"
#include "ui/browser/SetProgressAreaController.h"

namespace varn::ui::browser {

ProgressRelay::ProgressRelay(ProgressWorld& world, GlobalRemainingFeeder* feeder) : fWorld(world), fFeeder(feeder) {}

ProgressRelay& ProgressRelay::shared()
{
    static ProgressRelay relay(EngineProgressWorld(), &GlobalRemainingFeeder::shared());
    return relay;
}

void ProgressRelay::forgetArea(const SetProgressAreaController* area)
{
    // The two places are tested separately, since one area may hold both.
    if (fSetPane == area)
        fSetPane = nullptr;
    if (fSidebar == area)
        fSidebar = nullptr;
}

std::vector<SetProgressAreaController*> ProgressRelay::areas() const
{
    std::vector<SetProgressAreaController*> list;
    if (fSetPane != nullptr)
        list.push_back(fSetPane);
    // An area given for both places is listed once, so it gets each call once.
    if (fSidebar != nullptr && fSidebar != fSetPane)
        list.push_back(fSidebar);
    return list;
}

std::int32_t ProgressRelay::forwardConnections(bool speedAlways)
{
    std::int32_t active = 0, paused = 0;
    fWorld.numConnections(active, paused);
    // Without speedAlways and with no download in progress the areas get speed 0, and the world is
    // not asked for it.
    const std::int32_t speed = speedAlways || fWorld.downloadsInProgress() > 0 ? fWorld.downloadSpeed() : 0;
    for (SetProgressAreaController* area : areas())
        area->establishProgress(active, paused, speed);
    if (fFeeder != nullptr && active > 0)
        fFeeder->downloadsRunning();
    return active;
}

void ProgressRelay::startProgress()
{
    forwardConnections(false);
    fWorld.suppressAppNap();
}

void ProgressRelay::establishProgress()
{
    if (forwardConnections(true) < 1) {
        // Napping is allowed before the quit check, once no connection is active.
        fWorld.allowAppNap();
        fWorld.autoQuitIfDone();
    } else {
        fWorld.suppressAppNap();
    }
}

void ProgressRelay::downloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete)
{
    for (SetProgressAreaController* area : areas())
        area->downloadStarting(files, queued, complete);
}

void ProgressRelay::uploadStarting()
{
    for (SetProgressAreaController* area : areas())
        area->uploadStarting();
}

void ProgressRelay::showNoNewNews(bool latest)
{
    if (fSetPane != nullptr)
        fSetPane->showNoNewNews(latest);
}

}  // namespace varn::ui::browser
