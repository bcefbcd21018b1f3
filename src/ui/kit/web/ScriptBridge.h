// Our scripts in a page: "vh-page.js" and Qt's "qwebchannel.js" run in the
// application world (out of reach of the page's own scripts), and talk to
// the program through the web channel's "host" object.  C++ calls page
// functions as runJavaScript("vh.fn(<JSON>)", ApplicationWorld); the page
// calls back through host (frameReady: a frame has been drawn after the
// request of requestFrameReady).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebChannel;

namespace varn::ui::kit::web {

// The object the page scripts see as "host".
class BridgeHost final : public QObject {
    Q_OBJECT
public:
    explicit BridgeHost(QObject* parent = nullptr) : QObject(parent) {}

    // Called by the page once two animation frames have passed after
    // vh.requestFrameReady(): what the page shows is on screen.
    Q_INVOKABLE void frameReady();

    std::function<void()> onFrameReady;
};

// Adds our scripts to every page of the profile (application world, at
// DocumentReady).  Once per profile.
void installPageScripts(QWebEngineProfile* profile);

// Gives the page a channel (application world) with a host object; both
// belong to the page.  Answers the host.
BridgeHost* attachBridge(QWebEnginePage* page);

// Asks the page to report its next drawn frame (host.frameReady after two
// requestAnimationFrame callbacks).
void requestFrameReady(QWebEnginePage* page);

// JSON text of a string, for the arguments of page functions.
QString jsonString(const QString& text);

}  // namespace varn::ui::kit::web
