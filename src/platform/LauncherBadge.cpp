#include "platform/LauncherBadge.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtCore/QVariantMap>

#include <algorithm>
#include <atomic>

namespace varn::platform {

LauncherBadgeSink::~LauncherBadgeSink() = default;

namespace {

// The launcher-entry signal: the application's URI and the properties that
// changed (all of them, every time).
class SessionBusBadgeSink : public LauncherBadgeSink {
public:
    void Show(const LauncherBadgeState& state) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QVariantMap properties;
        properties.insert(QStringLiteral("count"), qint64(state.count));
        properties.insert(QStringLiteral("count-visible"), state.countVisible);
        properties.insert(QStringLiteral("progress"), std::clamp(state.progress, 0.0, 1.0));
        properties.insert(QStringLiteral("progress-visible"), state.progressVisible);
        properties.insert(QStringLiteral("urgent"), state.urgent);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/varnholt/LauncherEntry"),
                                                         QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                         QStringLiteral("Update"));
        signal << QString::fromUtf8(kLauncherApplicationURI) << properties;
        bus.send(signal);
    }
};

SessionBusBadgeSink& DefaultSink()
{
    static SessionBusBadgeSink sink;
    return sink;
}

std::atomic<LauncherBadgeSink*> gSink{nullptr};

}  // namespace

void ShowLauncherBadge(const LauncherBadgeState& state)
{
    LauncherBadgeSink* sink = gSink.load(std::memory_order_acquire);
    (sink != nullptr ? *sink : DefaultSink()).Show(state);
}

LauncherBadgeSink* SetLauncherBadgeSink(LauncherBadgeSink* sink)
{
    return gSink.exchange(sink, std::memory_order_acq_rel);
}

}  // namespace varn::platform
