/*
 * Turns notifications, badge states and file URLs into D-Bus messages. A clickable notification
 * takes two paths: the asynchronous reply to Notify links the service's ID to the key/value pairs,
 * and a later ActionInvoked signal brings that ID back through ActionListener to the platform.
 * Other notifications and the badge are sent without waiting for an answer. Only ShowInFileManager
 * blocks for its reply, because it must report success.
 */
#include "ui/kit/DesktopBus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaMethod>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace varn::ui::kit {

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

// Receives the service's "ActionInvoked(uint, QString)" signal.  The class
// has no meta-object of its own: it is connected by method index, one past
// QObject's methods, and takes the call in qt_metacall.
class DesktopNotificationSink::ActionListener : public QObject {
public:
    bool Listen(const QDBusConnection& bus)
    {
        // The service's interface has the same name as the service, so one constant fills both
        // places.
        fInterface = std::make_unique<QDBusInterface>(kNotificationsService, kNotificationsPath,
                                                      kNotificationsService, bus);
        if (!fInterface->isValid())
            return false;
        // The signature is looked up in Qt's normalized form, without a space after the comma; a
        // negative index means the service's description offers no such signal.
        const int signal = fInterface->metaObject()->indexOfSignal("ActionInvoked(uint,QString)");
        if (signal < 0)
            return false;
        // The method index is the first one past QObject's own, which qt_metacall below sees as 0.
        // A direct connection calls it at once, so no argument types need to be given for queuing.
        return bool(QMetaObject::connect(fInterface.get(), signal, this, QObject::staticMetaObject.methodCount(),
                                         Qt::DirectConnection, nullptr));
    }

    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override
    {
        // QObject handles its own methods and subtracts their count from the rest, so a negative
        // result means the call is already dealt with.
        id = QObject::qt_metacall(call, id, arguments);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod)
            return id;
        if (id == 0) {
            // Slot 0 of the array is for a return value, so the signal's two arguments are at 1
            // and 2.
            const quint32 serviceID = *static_cast<const quint32*>(arguments[1]);
            const QString action = *static_cast<const QString*>(arguments[2]);
            platform::UserNotificationActivated(serviceID, action.toStdString());
        }
        return id - 1;
    }

private:
    std::unique_ptr<QDBusInterface> fInterface;
};

DesktopNotificationSink::DesktopNotificationSink() = default;

DesktopNotificationSink::DesktopNotificationSink(const QDBusConnection& bus) : fBus(bus) {}

DesktopNotificationSink::~DesktopNotificationSink() = default;

void DesktopNotificationSink::ListenForClicks()
{
    if (fTriedListening || QCoreApplication::instance() == nullptr)
        return;
    // Set before the attempt, so a failure is reported once and not tried again for each
    // notification.
    fTriedListening = true;
    fListener = std::make_unique<ActionListener>();
    if (!fListener->Listen(fBus ? *fBus : QDBusConnection::sessionBus())) {
        // Without a listener, notifications are still delivered; only their clicks are lost.
        fListener.reset();
        std::fprintf(stderr, "Notification clicks cannot be received.\n");
    }
}

// org.freedesktop.Notifications.Notify.
void DesktopNotificationSink::Deliver(const platform::UserNotification& note)
{
    QDBusConnection bus = fBus ? *fBus : QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const bool withSound = note.sound;
    QString body = QString::fromUtf8(note.subtitle.c_str());
    // The line break goes in only between two texts: "A" and "B" give "A\nB", while either one
    // alone stands without a blank line.
    if (!body.isEmpty() && !note.text.empty())
        body += QStringLiteral("\n");
    body += QString::fromUtf8(note.text.c_str());
    QVariantMap hints;
    if (!withSound)
        hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                      kNotificationsService, QStringLiteral("Notify"));
    // Notifications with key/value pairs can be clicked ("default").
    const bool clickable = !note.userInfo.empty() && QCoreApplication::instance() != nullptr;
    QStringList actions;
    if (clickable)
        actions << QStringLiteral("default") << QStringLiteral("Show");
    // The order and the exact integer types make up the call's D-Bus signature, so the casts must
    // stay. The 0 asks for a new notification instead of replacing one, and -1 leaves the display
    // time to the service.
    call << QStringLiteral("Varnholt") << quint32(0) << QString() << QString::fromUtf8(note.title.c_str()) << body
         << actions << hints << qint32(-1);
    if (!clickable) {
        // Nothing will be looked up by ID later, so the reply is not awaited.
        bus.call(call, QDBus::NoBlock);
        return;
    }
    // Listening starts before the call goes out, so the signal is already connected when the
    // bubble can first be clicked.
    ListenForClicks();
    // The service answers with its ID of the notification.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [userInfo = note.userInfo](QDBusPendingCallWatcher* done) {
                         QDBusPendingReply<quint32> reply = *done;
                         // An error reply leaves nothing to remember; the watcher is deleted in
                         // either case.
                         if (reply.isValid())
                             platform::RememberDeliveredNotification(reply.value(), userInfo);
                         done->deleteLater();
                     });
}

// The launcher-entry signal: the application's URI and the properties that
// changed (all of them, every time).
void SessionBusBadgeSink::Show(const platform::LauncherBadgeState& state)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(state.count));
    properties.insert(QStringLiteral("count-visible"), state.countVisible);
    // Out-of-range progress is limited, so 1.2 is sent as 1.0.
    properties.insert(QStringLiteral("progress"), std::clamp(state.progress, 0.0, 1.0));
    properties.insert(QStringLiteral("progress-visible"), state.progressVisible);
    properties.insert(QStringLiteral("urgent"), state.urgent);
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/varnholt/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    signal << QString::fromUtf8(platform::kLauncherApplicationURI) << properties;
    bus.send(signal);
}

bool ShowInFileManager(const std::string& fileURL)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromStdString(fileURL)} << QString();
    // Waits at most 5 seconds, holding up the calling thread. A timeout or a missing service comes
    // back as an error message, which the type check turns into false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace varn::ui::kit
