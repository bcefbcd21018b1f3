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
        const bool withSound = note.sound;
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
};

DesktopNotificationSink& DefaultSink()
{
    static DesktopNotificationSink sink;
    return sink;
}

std::atomic<UserNotificationSink*> gSink{nullptr};

// The sound rule's state; the mutex guards these four and is held only
// while they are read or written.
std::mutex gSoundMutex;
std::function<bool()> gActiveQuery;
std::function<std::chrono::steady_clock::time_point()> gClock;
bool gSent = false;
std::chrono::steady_clock::time_point gLast;

constexpr auto kSoundGap = std::chrono::seconds(60);

}  // namespace

void SetApplicationActiveQuery(std::function<bool()> query)
{
    std::lock_guard<std::mutex> lock(gSoundMutex);
    gActiveQuery = std::move(query);
}

void SetUserNotificationClock(std::function<std::chrono::steady_clock::time_point()> now)
{
    std::lock_guard<std::mutex> lock(gSoundMutex);
    gClock = std::move(now);
}

void ResetUserNotificationSoundGap()
{
    std::lock_guard<std::mutex> lock(gSoundMutex);
    gSent = false;
}

void DeliverUserNotification(const UserNotification& given)
{
    UserNotification note = given;
    std::function<bool()> activeQuery;
    {
        std::lock_guard<std::mutex> lock(gSoundMutex);
        activeQuery = gActiveQuery;
    }
    // Asked outside the lock: the query belongs to the interface.
    const bool active = activeQuery ? activeQuery() : false;
    {
        std::lock_guard<std::mutex> lock(gSoundMutex);
        const auto now = gClock ? gClock() : std::chrono::steady_clock::now();
        note.sound = !active && (!gSent || now - gLast > kSoundGap);
        gSent = true;
        gLast = now;
    }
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
