// A page of the web search profile with its policy: web pages (http,
// https), our own pages and about:blank load; a clicked link the page
// cannot load (mailto:, news:) is handed outside and refused here; every
// other navigation is refused.  Certificate errors are rejected (no
// bypass) and remembered for the error page.  A request for a new window
// loads in this page.
#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <optional>

namespace varn::ui::kit::web {

class BridgeHost;

enum class NavigationVerdict { kLoad, kOpenOutside, kRefuse };

// The policy itself.
NavigationVerdict searchNavigationVerdict(const QUrl& url, QWebEnginePage::NavigationType type);

struct CertificateFailure {
    QUrl url;
    QString host;
    QString reason;   // Chromium's description of the error
};

class SearchPage final : public QWebEnginePage {
public:
    explicit SearchPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    BridgeHost* host() const { return fHost; }

    // A clicked link that goes outside (the receiver decides whether it
    // may be opened).
    std::function<void(const QUrl&)> onOpenOutside;
    // Every navigation refused here, outside links included; Chromium
    // still reports the refused load as failed.
    std::function<void(const QUrl&)> onRefused;

    // The certificate error of the last load that met one.
    const std::optional<CertificateFailure>& lastCertificateFailure() const { return fCertificateFailure; }
    void clearCertificateFailure() { fCertificateFailure.reset(); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    BridgeHost* fHost;
    std::optional<CertificateFailure> fCertificateFailure;
};

}  // namespace varn::ui::kit::web
