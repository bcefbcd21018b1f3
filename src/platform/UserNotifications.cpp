#include "platform/UserNotifications.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <atomic>
#include <chrono>
#include <mutex>

namespace varn::platform {

UserNotificationSink::~UserNotificationSink() = default;

namespace {

// org.freedesktop.Notifications.Notify on the session bus.
class DesktopNotificationSink : public UserNotificationSink {
public:
    void Deliver(const UserNotification& note) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        bool withSound = false;
        {
            std::lock_guard<std::mutex> lock(fMutex);
            const auto now = std::chrono::steady_clock::now();
            withSound = !fSent || now - fLast > std::chrono::seconds(60);
            fSent = true;
            fLast = now;
        }
        QString body = QString::fromUtf8(note.subtitle.c_str());
        if (!body.isEmpty() && !note.text.empty())
            body += QStringLiteral("\n");
        body += QString::fromUtf8(note.text.c_str());
        QVariantMap hints;
        if (!withSound)
            hints.insert(QStringLiteral("suppress-sound"), true);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        call << QStringLiteral("Varnholt") << quint32(0) << QString() << QString::fromUtf8(note.title.c_str())
             << body << QStringList() << hints << qint32(-1);
        bus.call(call, QDBus::NoBlock);
    }

private:
    std::mutex fMutex;
    bool fSent = false;
    std::chrono::steady_clock::time_point fLast;
};

DesktopNotificationSink& DefaultSink()
{
    static DesktopNotificationSink sink;
    return sink;
}

std::atomic<UserNotificationSink*> gSink{nullptr};

}  // namespace

void DeliverUserNotification(const UserNotification& note)
{
    UserNotificationSink* sink = gSink.load();
    try {
        (sink ? *sink : static_cast<UserNotificationSink&>(DefaultSink())).Deliver(note);
    } catch (...) {
        // A notification that cannot be shown is no failure of the caller.
    }
}

UserNotificationSink* SetUserNotificationSink(UserNotificationSink* sink)
{
    return gSink.exchange(sink);
}

}  // namespace varn::platform
