/*
 * Passes engine calls to the windows while they are open and drops them otherwise. Progress calls
 * check the open flag on the caller's thread and, when posted, once more on the main thread, since
 * the windows may close in between.
 */
#include "ui/shell/WindowNetworkServices.h"

#include "platform/MainThreadQueue.h"
#include "ui/browser/ProgressRelay.h"
#include "ui/browser/SetDownloadView.h"
#include "ui/shell/ShellStartup.h"

#include <functional>
#include <utility>

namespace varn::ui {

namespace {

// Runs work on the main thread: at once there, posted from elsewhere.  A
// posted call checks again that the windows are still open when it runs.
void OnMainThread(const WindowNetworkServices& services, std::function<void()> work)
{
    if (platform::MainThreadQueue::InMainThread()) {
        work();
        return;
    }
    // The lambda keeps a reference to the services, not a copy, so the object must outlive every
    // posted call.
    platform::MainThreadQueue::Shared().Post([&services, work = std::move(work)] {
        if (services.windowsOpen())
            work();
    });
}

}  // namespace

void WindowNetworkServices::DownloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete)
{
    if (windowsOpen())
        OnMainThread(*this, [this, files, queued, complete] { fRelay.downloadStarting(files, queued, complete); });
}

void WindowNetworkServices::UploadStarting()
{
    if (windowsOpen())
        OnMainThread(*this, [this] { fRelay.uploadStarting(); });
}

void WindowNetworkServices::EstablishProgress()
{
    if (windowsOpen())
        OnMainThread(*this, [this] { fRelay.establishProgress(); });
}

void WindowNetworkServices::PlaySound(const std::string& name, const std::string& programFile)
{
    // Unlike the progress calls, this runs on the caller's thread.
    if (windowsOpen())
        PlayEngineSound(name, programFile);
}

std::string WindowNetworkServices::RemainingEstimate()
{
    // Also read on the caller's thread; closed windows give an empty text.
    return windowsOpen() ? browser::SetDownloadView::getGlobalRemainingString(false) : std::string();
}

}  // namespace varn::ui
