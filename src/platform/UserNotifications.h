// User notifications (the desktop's notification bubbles): a title, a
// subtitle, a text and a few key/value pairs that tell the program what the
// notification was about when the user clicks it.  The window process
// installs the sink that sends them to the desktop's notification service
// on the session bus (ui/kit/DesktopBus.h); without a sink they go nowhere,
// so the engine alone needs no D-Bus.  A notification has a sound only while the application is not the active
// one and more than 60 seconds after the previous notification (whether
// that one had a sound or not).  Tests install a recording sink.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace varn::platform {

struct UserNotification {
    std::string title;
    std::string subtitle;
    std::string text;
    std::vector<std::pair<std::string, std::string>> userInfo;
    // Set by DeliverUserNotification: whether the default sound plays.
    bool sound = false;
};

class UserNotificationSink {
public:
    virtual ~UserNotificationSink();
    virtual void Deliver(const UserNotification& note) = 0;
};

// Delivers through the installed sink; nothing happens while none is
// installed.
void DeliverUserNotification(const UserNotification& note);
// Installs a sink (null for none) and returns the previous one.
UserNotificationSink* SetUserNotificationSink(UserNotificationSink* sink);

// Clicks.  A notification delivered with key/value pairs can be clicked;
// the desktop's service then reports the ID it gave the notification, and
// the application's handler receives the pairs as they were delivered.
// The desktop sink listens for the service's "ActionInvoked" signal while a
// Qt event loop runs.
using UserNotificationActivation = std::function<void(const std::vector<std::pair<std::string, std::string>>&)>;

// What the application gives the notifications (the application shell at
// launch, taken back at quit; tests their own): whether it is the active
// one, which the sound rule asks outside its lock (empty: inactive); the
// handler of clicks (empty: a click does nothing); and the clock the sound
// rule reads (empty: the steady clock).  Install them before notifications
// are sent.
struct UserNotificationHooks {
    std::function<bool()> applicationActive;
    UserNotificationActivation activated;
    std::function<std::chrono::steady_clock::time_point()> now;
};
// Installs the hooks and answers the ones before.
UserNotificationHooks SetUserNotificationHooks(UserNotificationHooks hooks);
// Forgets the time of the previous notification (tests).
void ResetUserNotificationSoundGap();
// The pairs of a notification the service knows by this ID (the last 64
// are kept).
void RememberDeliveredNotification(std::uint32_t serviceID, std::vector<std::pair<std::string, std::string>> userInfo);
// The service reports a click (action "default") on a notification; other
// actions and unknown IDs do nothing.  Main thread.
void UserNotificationActivated(std::uint32_t serviceID, const std::string& action);

}  // namespace varn::platform
