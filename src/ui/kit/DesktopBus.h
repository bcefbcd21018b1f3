// What the program tells the desktop over the session bus: notification
// bubbles (org.freedesktop.Notifications, with the clicks on them), the
// launcher badge (the com.canonical.Unity.LauncherEntry "Update" signal)
// and showing a file in the file manager (org.freedesktop.FileManager1).
// The window process installs the sinks at start-up through the
// platform's setters; the engine itself never loads the D-Bus libraries,
// so a process that only downloads stays without them.  Without a session
// bus nothing is shown and nothing fails.
#pragma once

#include "platform/LauncherBadge.h"
#include "platform/UserNotifications.h"

#include <QtDBus/QDBusConnection>

#include <memory>
#include <optional>
#include <string>

namespace varn::ui::kit {

// Sends notifications to the desktop's notification service on the bus it
// is given (else the session bus, reached on the first notification); one
// that carries key/value pairs can be clicked (the click reaches the
// platform's activation handler while a Qt event loop runs).  Main thread.
class DesktopNotificationSink final : public platform::UserNotificationSink {
public:
    DesktopNotificationSink();
    explicit DesktopNotificationSink(const QDBusConnection& bus);
    ~DesktopNotificationSink() override;
    DesktopNotificationSink(const DesktopNotificationSink&) = delete;
    DesktopNotificationSink& operator=(const DesktopNotificationSink&) = delete;
    void Deliver(const platform::UserNotification& note) override;

private:
    class ActionListener;
    // Listens for clicks once a Qt event loop can deliver them.
    void ListenForClicks();
    // The bus given; none for the session bus.
    std::optional<QDBusConnection> fBus;
    std::unique_ptr<ActionListener> fListener;
    bool fTriedListening = false;
};

// Sends the badge to the desktop's launcher or dock.  Any thread.
class SessionBusBadgeSink final : public platform::LauncherBadgeSink {
public:
    void Show(const platform::LauncherBadgeState& state) override;
};

// Asks the desktop's file manager to show the file of the "file://" URL
// selected; false when no file manager answered.
bool ShowInFileManager(const std::string& fileURL);

}  // namespace varn::ui::kit
