// Carries the set list's badge to the program tile: the set list hands its
// badge to the engine's DockBadge from any thread; each time that badge
// shows a new state it announces "DockBadgeChanged" on the main thread,
// where the relay draws the tile from the state shown.
#pragma once

#include "platform/NotificationCenter.h"
#include "sets/DockBadge.h"
#include "ui/shell/DockBadgeController.h"

namespace varn::ui {

class DockBadgeRelay {
public:
    DockBadgeRelay(DockBadge& badge, DockBadgeController& controller);
    ~DockBadgeRelay();
    DockBadgeRelay(const DockBadgeRelay&) = delete;
    DockBadgeRelay& operator=(const DockBadgeRelay&) = delete;

private:
    platform::ObserverToken fToken = 0;
};

}  // namespace varn::ui
