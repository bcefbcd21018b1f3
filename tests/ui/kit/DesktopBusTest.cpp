// A click on a desktop notification travels back over D-Bus: a private
// bus, a stand-in notification service that answers Notify with an ID and
// then reports "ActionInvoked" for it.
#include "ui/kit/DesktopBus.h"

#include "platform/UserNotifications.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <spawn.h>
#include <string>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace varn;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Calls are handled on the service thread while the test thread reads the two members, which is
// why those are atomic.
class StandInNotifications : public QDBusVirtualObject {
public:
    // A virtual object has to describe its interface itself. The argument types listed here must
    // match what the handler below reads and returns.
    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Notifications\">"
            "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"out\"/></method>"
            "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
            "</interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QStringLiteral("Notify"))
            return false;
        // Argument 5, the sixth, is the list of actions, and the size check makes at(5) valid. An
        // action named "default" is the one that a click on the notification itself invokes.
        if (message.arguments().size() > 5)
            clickable = message.arguments().at(5).toStringList().contains(QStringLiteral("default"));
        // The ID has to be an unsigned 32-bit value to match the declared "u". The test repeats
        // the same 77 in its click signal, which ties the click to this notification.
        connection.send(message.createReply(QVariantList{QVariant::fromValue(quint32(77))}));
        // Counted last, so a test thread that sees 1 here can rely on clickable being set already.
        ++notifies;
        return true;
    }

    std::atomic<int> notifies{0};
    std::atomic<bool> clickable{false};
};

// A private dbus-daemon; its address is empty when it could not start.
class PrivateBus {
public:
    PrivateBus()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, which is where
        // --print-address=1 sends the address.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Without --nofork the daemon would go to the background under another process ID, and the
        // destructor would signal the wrong one.
        const char* argv[] = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                              nullptr};
        // Returns an error number instead of setting errno; 0 is success.
        if (posix_spawn(&fPid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            fPid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is closed by now, so a daemon that exits without printing gives
        // end of file rather than a read that blocks for good. The address ends at the first
        // newline.
        char c = 0;
        while (fPid != 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(out[0]);
    }
    ~PrivateBus()
    {
        // The check matters: kill with process ID 0 would signal the test's whole process group.
        if (fPid != 0) {
            ::kill(fPid, SIGTERM);
            ::waitpid(fPid, nullptr, 0);
        }
    }

    std::string address;

private:
    pid_t fPid = 0;
};

}  // namespace

TEST(NotificationClickBus, TheServiceReportsAClickAndTheHandlerGetsTheDeliveredPairs)
{
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateBus bus;
    if (bus.address.empty())
        GTEST_SKIP() << "no private session bus";
    {
        // The inner block ends the connections and the thread before bus goes away and takes the
        // daemon with it.
        StandInNotifications service;
        QThread serviceThread;
        service.moveToThread(&serviceThread);
        serviceThread.start();
        QDBusConnection server = QDBusConnection::connectToBus(QString::fromStdString(bus.address), "stand-in");
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(server.registerService(kService));
        ASSERT_TRUE(server.registerVirtualObject(kPath, &service));

        std::vector<std::vector<std::pair<std::string, std::string>>> clicks;
        platform::SetUserNotificationHooks({.activated = [&](const auto& info) { clicks.push_back(info); }});
        // The program's sink, on the private bus.
        QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address), "client");
        ASSERT_TRUE(client.isConnected());
        ui::kit::DesktopNotificationSink desktop(client);
        // Returns the sink that was set before, which is put back at the end because desktop is a
        // local.
        platform::UserNotificationSink* sink = platform::SetUserNotificationSink(&desktop);
        platform::UserNotification note;
        note.title = "Download Complete";
        note.userInfo = {{"SetID", "3"}, {"MessageID", "<m@x>"}};
        platform::DeliverUserNotification(note);

        QElapsedTimer waited;
        waited.start();
        // Waits at most 10 s. The signal is sent again on each round because the client may not
        // yet have matched ID 77 to its notification when the first one arrives. The hook can
        // therefore run more than once, and only the first entry is compared.
        while (clicks.empty() && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (service.notifies.load() > 0)
                server.send(QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"))
                            << quint32(77) << QStringLiteral("default"));
        }
        // The hook refers to clicks by reference, so it is removed before that vector goes out of
        // scope.
        platform::SetUserNotificationHooks({});
        platform::SetUserNotificationSink(sink);
        EXPECT_TRUE(service.clickable.load());
        EXPECT_FALSE(clicks.empty());
        if (!clicks.empty()) {
            EXPECT_EQ(clicks[0], note.userInfo);
        }

        server.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus("stand-in");
        QDBusConnection::disconnectFromBus("client");
        // A QThread must not be destroyed while running, so the loop is told to quit and then
        // waited for.
        serviceThread.quit();
        serviceThread.wait();
    }
}
