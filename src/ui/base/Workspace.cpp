/*
 * Passes requests to open or reveal something to the platform launcher, whose result of 0 is
 * reported as success. Callers go through shared(), which prefers an installed workspace.
 */
#include "ui/base/Workspace.h"

#include "platform/Launcher.h"
#include "ui/kit/DesktopBus.h"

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

// Only the pointer is kept: an installed workspace must be replaced, or null set, before it is
// destroyed.
void Workspace::setShared(Workspace* workspace) { sInstalled = workspace; }

bool PlatformWorkspace::openURL(const QString& url) { return platform::OpenURL(url.toStdString()) == 0; }

bool PlatformWorkspace::openFolder(const QString& path)
{
    // A folder opened as a file shows in the file manager.
    return platform::OpenFile(std::filesystem::path(path.toStdString())) == 0;
}

bool Workspace::reveal(const QString& path)
{
    return platform::RevealFile(std::filesystem::path(path.toStdString()), kit::ShowInFileManager) == 0;
}

bool PlatformWorkspace::reveal(const QString& path) { return Workspace::reveal(path); }

}  // namespace varn::ui
