/*
 * Answers power questions by blocking D-Bus calls, and returns a plain "not available" value
 * (false, null or no number) when a call cannot be made or answered. Idle time is looked for in
 * three places in turn, the first usable answer winning. An inhibitor lives as long as the
 * descriptor received from logind stays open, so the caller holds the lock by holding the returned
 * object. The service object keeps no data of its own; the only shared state is the set of
 * failures already reported, which a mutex guards.
 */
#include "ui/shell/SystemPowerService.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVariant>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace varn::ui {

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
// This limit holds for each call, and idleSeconds() may make three of them one after another, so
// it can keep its caller waiting for about six seconds.
constexpr int kCallTimeoutMs = 2000;

// Says once per kind of failure that a power feature is missing.
void ReportOnce(const char* what)
{
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // insert() answers false in second when the text is already in the set, which makes the
        // text itself the key for "once". The lock covers the set only and is released before the
        // printing.
        if (!told.insert(what).second)
            return;
    }
    std::fprintf(stderr, "Power management: %s; skipped.\n", what);
}

bool ServiceRegistered(QDBusConnection& bus, const QString& name)
{
    // The interface pointer is null on a connection that is not open, so both are checked before
    // the bus is asked.
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

// The inhibitor is the descriptor logind handed over; closing it releases.
class LogindInhibitor : public PowerService::Inhibitor {
public:
    // Takes over the descriptor: the caller must not close it, since the destructor does.
    explicit LogindInhibitor(int fd) : fFd(fd) {}
    ~LogindInhibitor() override
    {
        if (fFd >= 0)
            ::close(fFd);
    }

private:
    int fFd;
};

class LogindPowerService final : public PowerService {
public:
    bool available() override
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        // Asks only whether the name is on the bus; no logind method is called, so a later request
        // can still be refused.
        if (ServiceRegistered(bus, kLogin1))
            return true;
        ReportOnce("systemd-logind is not reachable on the system bus");
        return false;
    }

    std::optional<double> idleSeconds() override
    {
        // The desktop's idle monitors know about every input device.
        QDBusConnection session = QDBusConnection::sessionBus();
        if (session.isConnected()) {
            QDBusMessage mutter = QDBusMessage::createMethodCall(
                QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
            QDBusReply<quint64> idleMs = session.call(mutter, QDBus::Block, kCallTimeoutMs);
            // Mutter counts in milliseconds: 90500 becomes 90.5 seconds. An error reply, as on a
            // desktop without this monitor, leads on to the screen saver's call, whose number is
            // taken as seconds.
            if (idleMs.isValid())
                return double(idleMs.value()) / 1000.0;
            QDBusMessage saver = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
            QDBusReply<quint32> idleS = session.call(saver, QDBus::Block, kCallTimeoutMs);
            if (idleS.isValid())
                return double(idleS.value());
        }
        // logind's idle hint of this process's session.
        QDBusConnection bus = QDBusConnection::systemBus();
        if (bus.isConnected()) {
            QDBusMessage get = QDBusMessage::createMethodCall(kLogin1, QStringLiteral("/org/freedesktop/login1/session/auto"),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("GetAll"));
            get << QStringLiteral("org.freedesktop.login1.Session");
            QDBusReply<QVariantMap> props = bus.call(get, QDBus::Block, kCallTimeoutMs);
            if (props.isValid() && props.value().contains(QStringLiteral("IdleHint"))) {
                // A session that is not idle is a full answer, zero seconds, and not a failure, so
                // nothing is reported.
                if (!props.value().value(QStringLiteral("IdleHint")).toBool())
                    return 0.0;
                const quint64 since = props.value().value(QStringLiteral("IdleSinceHint")).toULongLong();
                timespec now{};
                ::clock_gettime(CLOCK_REALTIME, &now);
                const double nowUs = double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
                // The hint is in microseconds of the real-time clock, hence CLOCK_REALTIME above.
                // With since at 1000000000 and now at 1090000000 the result is 90 seconds. A zero
                // stamp, or one not before the present (the clock may have been set back), gives
                // no usable length and falls through to the report.
                if (since != 0 && nowUs > double(since))
                    return (nowUs - double(since)) / 1e6;
            }
        }
        ReportOnce("the user's idle time cannot be told");
        return std::nullopt;
    }

    bool suspend() override
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            ReportOnce("no system bus to suspend through");
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager, QStringLiteral("Suspend"));
        call << false;   // not interactive: no authentication dialogue
        // send() does not wait for a reply: true means the message was queued, not that the
        // machine will sleep. A refusal by logind is not seen here.
        return bus.send(call);
    }

    std::unique_ptr<Inhibitor> inhibit(const std::string& what, const std::string& why) override
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            ReportOnce("no system bus for sleep inhibitors");
            return nullptr;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager, QStringLiteral("Inhibit"));
        call << QString::fromStdString(what) << QStringLiteral("Varnholt") << QString::fromStdString(why)
             << QStringLiteral("block");
        QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        // Two checks, because a reply can arrive without error and still carry no usable
        // descriptor.
        if (!reply.isValid() || !reply.value().isValid()) {
            ReportOnce("systemd-logind refused an inhibitor");
            return nullptr;
        }
        // The reply object closes its own copy: keep a duplicate.
        const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        return std::make_unique<LogindInhibitor>(fd);
    }
};

}  // namespace

PowerService& SystemPowerService()
{
    // Made at the first call; the language makes the initialization of a local static happen once
    // even when threads race for it.
    static LogindPowerService service;
    return service;
}

}  // namespace varn::ui
