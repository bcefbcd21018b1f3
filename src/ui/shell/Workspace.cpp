#include "ui/shell/Workspace.h"

#include "platform/Launcher.h"

#include <filesystem>

namespace varn::ui {

namespace {

Workspace* sInstalled = nullptr;

}  // namespace

Workspace::~Workspace() = default;

Workspace& Workspace::shared()
{
    static PlatformWorkspace platform;
    return sInstalled != nullptr ? *sInstalled : platform;
}

void Workspace::setShared(Workspace* workspace) { sInstalled = workspace; }

bool PlatformWorkspace::openURL(const QString& url) { return platform::OpenURL(url.toStdString()) == 0; }

bool PlatformWorkspace::openFolder(const QString& path)
{
    // A folder opened as a file shows in the file manager.
    return platform::OpenFile(std::filesystem::path(path.toStdString())) == 0;
}

}  // namespace varn::ui
