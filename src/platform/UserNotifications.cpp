#include "platform/UserNotifications.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaMethod>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace varn::platform {

UserNotificationSink::~UserNotificationSink() = default;

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// Receives the service's "ActionInvoked(uint, QString)" signal.  The class
// has no meta-object of its own: it is connected by method index, one past
// QObject's methods, and takes the call in qt_metacall.
class ActionListener : public QObject {
public:
    bool Listen()
    {
        fInterface = std::make_unique<QDBusInterface>(kNotificationsService, kNotificationsPath,
                                                      kNotificationsService, QDBusConnection::sessionBus());
        if (!fInterface->isValid())
            return false;
        const int signal = fInterface->metaObject()->indexOfSignal("ActionInvoked(uint,QString)");
        if (signal < 0)
            return false;
        return bool(QMetaObject::connect(fInterface.get(), signal, this, QObject::staticMetaObject.methodCount(),
                                         Qt::DirectConnection, nullptr));
    }

    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override
    {
        id = QObject::qt_metacall(call, id, arguments);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod)
            return id;
        if (id == 0) {
            const quint32 serviceID = *static_cast<const quint32*>(arguments[1]);
            const QString action = *static_cast<const QString*>(arguments[2]);
            UserNotificationActivated(serviceID, action.toStdString());
        }
        return id - 1;
    }

private:
    std::unique_ptr<QDBusInterface> fInterface;
};

// Listens once a Qt event loop can deliver the signal (never without an
// application object).
void ListenForClicks()
{
    static bool tried = false;
    if (tried || QCoreApplication::instance() == nullptr)
        return;
    tried = true;
    static ActionListener* listener = new ActionListener;   // lives as long as the program
    if (!listener->Listen())
        std::fprintf(stderr, "Notification clicks cannot be received.\n");
}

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
        // Notifications with key/value pairs can be clicked ("default").
        const bool clickable = !note.userInfo.empty() && QCoreApplication::instance() != nullptr;
        QStringList actions;
        if (clickable)
            actions << QStringLiteral("default") << QStringLiteral("Show");
        call << QStringLiteral("Varnholt") << quint32(0) << QString() << QString::fromUtf8(note.title.c_str())
             << body << actions << hints << qint32(-1);
        if (!clickable) {
            bus.call(call, QDBus::NoBlock);
            return;
        }
        ListenForClicks();
        // The service answers with its ID of the notification.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                         [userInfo = note.userInfo](QDBusPendingCallWatcher* done) {
                             QDBusPendingReply<quint32> reply = *done;
                             if (reply.isValid())
                                 RememberDeliveredNotification(reply.value(), userInfo);
                             done->deleteLater();
                         });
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

// The clickable notifications by the service's ID, oldest first, and the
// handler of clicks; the mutex guards both and is never held while the
// handler runs.
std::mutex gClickMutex;
std::deque<std::pair<std::uint32_t, std::vector<std::pair<std::string, std::string>>>> gDelivered;
UserNotificationActivation gActivation;
constexpr std::size_t kRememberedNotifications = 64;

}  // namespace

UserNotificationHooks SetUserNotificationHooks(UserNotificationHooks hooks)
{
    UserNotificationHooks previous;
    {
        std::lock_guard<std::mutex> lock(gSoundMutex);
        previous.applicationActive = std::exchange(gActiveQuery, std::move(hooks.applicationActive));
        previous.now = std::exchange(gClock, std::move(hooks.now));
    }
    {
        std::lock_guard<std::mutex> lock(gClickMutex);
        previous.activated = std::exchange(gActivation, std::move(hooks.activated));
    }
    return previous;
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

void RememberDeliveredNotification(std::uint32_t serviceID, std::vector<std::pair<std::string, std::string>> userInfo)
{
    std::lock_guard<std::mutex> lock(gClickMutex);
    gDelivered.emplace_back(serviceID, std::move(userInfo));
    while (gDelivered.size() > kRememberedNotifications)
        gDelivered.pop_front();
}

void UserNotificationActivated(std::uint32_t serviceID, const std::string& action)
{
    if (action != "default")
        return;
    std::vector<std::pair<std::string, std::string>> userInfo;
    UserNotificationActivation handler;
    {
        std::lock_guard<std::mutex> lock(gClickMutex);
        bool found = false;
        for (const auto& [id, info] : gDelivered)
            if (id == serviceID) {
                userInfo = info;
                found = true;
            }
        if (!found || !gActivation)
            return;
        handler = gActivation;
    }
    handler(userInfo);
}

UserNotificationSink* SetUserNotificationSink(UserNotificationSink* sink)
{
    return gSink.exchange(sink);
}

}  // namespace varn::platform
