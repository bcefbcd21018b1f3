#include "ui/shell/WindowNetworkServices.h"

#include "ui/browser/SetDownloadView.h"
#include "ui/shell/ShellStartup.h"

namespace varn::ui {

void WindowNetworkServices::PlaySound(const std::string& name, const std::string& programFile)
{
    if (windowsOpen())
        PlayEngineSound(name, programFile);
}

std::string WindowNetworkServices::RemainingEstimate()
{
    return windowsOpen() ? browser::SetDownloadView::getGlobalRemainingString(false) : std::string();
}

}  // namespace varn::ui
