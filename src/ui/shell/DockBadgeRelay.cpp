/*
 * Observes the badge's change announcement for as long as the relay lives; badge and controller
 * are captured by reference and must outlive it.
 */
#include "ui/shell/DockBadgeRelay.h"

namespace varn::ui {

DockBadgeRelay::DockBadgeRelay(DockBadge& badge, DockBadgeController& controller)
{
    fToken = platform::NotificationCenter::Default().AddObserver(
        kDockBadgeChangedNotification, nullptr,
        [&badge, &controller](const platform::Notification&) { controller.applyState(badge.GetShown()); });
}

DockBadgeRelay::~DockBadgeRelay() { platform::NotificationCenter::Default().RemoveObserver(fToken); }

}  // namespace varn::ui
