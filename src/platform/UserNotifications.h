// User notifications (the desktop's notification bubbles): a title, a
// subtitle, a text and a few key/value pairs that tell the program what the
// notification was about when the user clicks it.  The default sink sends
// them to the freedesktop.org notification service on the session bus; a
// notification sent within 60 seconds of the previous one comes without the
// sound hint.  Tests install a recording sink.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varn::platform {

struct UserNotification {
    std::string title;
    std::string subtitle;
    std::string text;
    std::vector<std::pair<std::string, std::string>> userInfo;
};

class UserNotificationSink {
public:
    virtual ~UserNotificationSink();
    virtual void Deliver(const UserNotification& note) = 0;
};

// Delivers through the installed sink (the desktop's service by default);
// nothing happens when the desktop offers no notification service.
void DeliverUserNotification(const UserNotification& note);
// Installs a sink (null restores the default) and returns the previous one.
UserNotificationSink* SetUserNotificationSink(UserNotificationSink* sink);

}  // namespace varn::platform
