// The program's badge, end to end: the set list feeds the engine badge (from
// any thread), the relay redraws the tile on the main thread, and the tile
// becomes the windows' icon while its summary becomes the browser window's
// icon text (what the desktop shows with the window's icon).  The window's
// title stays its own.  The drawn tile's marks also go to the launcher
// entry.
#pragma once

#include "sets/DockBadge.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/shell/DockBadgeController.h"
#include "ui/shell/DockBadgeRelay.h"

#include <QPointer>
#include <QWidget>

namespace varn::ui {

class ShellBadge final : public DockTileSink {
public:
    ShellBadge();
    ~ShellBadge() override;
    ShellBadge(const ShellBadge&) = delete;
    ShellBadge& operator=(const ShellBadge&) = delete;

    // What the set list calls; install it once the set list exists.
    SetListApplication& application() { return fApplication; }
    // The window whose icon text carries the summary.
    void setBadgeWindow(QWidget* window);

    void showTile(const QImage& tile, const QString& summary) override;

private:
    DockBadge fBadge;
    DockBadgeApplication fApplication{fBadge};
    PlatformUserDefaults fDefaults;
    DockBadgeController fController;
    DockBadgeRelay fRelay;
    QPointer<QWidget> fBadgeWindow;
};

}  // namespace varn::ui
