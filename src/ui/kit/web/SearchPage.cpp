/*
 * Decides what a web search page may load and reports what it turns away. acceptNavigationRequest
 * takes its verdict from searchNavigationVerdict and turns it into a load or into a refusal with
 * callbacks. A rejected certificate leaves a record in fCertificateFailure, which lasts until the
 * next accepted main-frame navigation or an explicit clear.
 */
#include "ui/kit/web/SearchPage.h"

#include "ui/kit/web/ScriptBridge.h"
#include "ui/kit/web/WebScheme.h"

#include <QWebEngineCertificateError>

namespace varn::ui::kit::web {

NavigationVerdict searchNavigationVerdict(const QUrl& url, QWebEnginePage::NavigationType type)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String(kSchemeName))
        return NavigationVerdict::kLoad;
    if (url == QUrl(QStringLiteral("about:blank")))
        return NavigationVerdict::kLoad;
    if (type == QWebEnginePage::NavigationTypeLinkClicked)
        return NavigationVerdict::kOpenOutside;
    return NavigationVerdict::kRefuse;
}

SearchPage::SearchPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), fHost(attachBridge(this))
{
    connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
        fCertificateFailure = CertificateFailure{error.url(), error.url().host(), error.description()};
        error.rejectCertificate();
    });
}

bool SearchPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const NavigationVerdict verdict = searchNavigationVerdict(url, type);
    if (verdict == NavigationVerdict::kLoad) {
        // Loads in subframes leave the record standing.
        if (isMainFrame)
            fCertificateFailure.reset();
        return true;
    }
    // A clicked mailto: link calls both callbacks, onRefused first; a mailto: address reached
    // without a click calls onRefused alone.
    if (onRefused)
        onRefused(url);
    if (verdict == NavigationVerdict::kOpenOutside && onOpenOutside)
        onOpenOutside(url);
    return false;
}

QWebEnginePage* SearchPage::createWindow(WebWindowType) { return this; }

}  // namespace varn::ui::kit::web
