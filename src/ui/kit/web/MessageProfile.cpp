/*
 * Builds the web profile that message pages run on, with a list of engine features off and
 * requests limited to our scheme and about:blank. makeMessageProfile puts the settings, scheme
 * handler, interceptor and page scripts in place before it returns, so a page made on the profile
 * starts with them. messageProfile shares one such profile, and messageInterceptorOf finds the
 * interceptor again by its object name.
 */
#include "ui/kit/web/MessageProfile.h"

#include "ui/kit/web/ScriptBridge.h"
#include "ui/kit/web/WebScheme.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

namespace varn::ui::kit::web {

bool messageRequestAllowed(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(kSchemeName))
        return true;
    return scheme == QLatin1String("about") && url.path() == QLatin1String("blank");
}

// A request that is let through is left untouched; an https image, for one, is blocked and adds
// one to fBlocked.
void MessageRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (messageRequestAllowed(info.requestUrl()))
        return;
    ++fBlocked;
    info.block(true);
}

QWebEngineProfile* makeMessageProfile(QObject* parent)
{
    auto* profile = new QWebEngineProfile(parent);   // no name: off the record
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);

    QWebEngineSettings* settings = profile->settings();
    // Profile settings are the defaults of its pages, so these go off here, before a page exists.
    for (const auto attribute :
         {QWebEngineSettings::JavascriptEnabled, QWebEngineSettings::LocalContentCanAccessFileUrls,
          QWebEngineSettings::LocalContentCanAccessRemoteUrls, QWebEngineSettings::JavascriptCanOpenWindows,
          QWebEngineSettings::JavascriptCanAccessClipboard, QWebEngineSettings::PluginsEnabled,
          QWebEngineSettings::PdfViewerEnabled, QWebEngineSettings::NavigateOnDropEnabled,
          QWebEngineSettings::ErrorPageEnabled, QWebEngineSettings::FocusOnNavigationEnabled,
          QWebEngineSettings::AutoLoadIconsForPage, QWebEngineSettings::DnsPrefetchEnabled,
          QWebEngineSettings::HyperlinkAuditingEnabled, QWebEngineSettings::WebGLEnabled,
          QWebEngineSettings::Accelerated2dCanvasEnabled, QWebEngineSettings::LocalStorageEnabled})
        settings->setAttribute(attribute, false);

    // Installing the handler or the interceptor doesn't hand over ownership; being children of the
    // profile is what keeps both alive as long as it lives.
    auto* handler = new SchemeHandler(profile);
    handler->setObjectName(QStringLiteral("varnholt-scheme"));
    profile->installUrlSchemeHandler(QByteArray(kSchemeName), handler);
    auto* interceptor = new MessageRequestInterceptor(profile);
    interceptor->setObjectName(QStringLiteral("varnholt-message-interceptor"));
    profile->setUrlRequestInterceptor(interceptor);
    installPageScripts(profile);
    return profile;
}

QWebEngineProfile* messageProfile()
{
    // The application object owns the profile, so it must exist before the first call. The
    // QPointer turns null when the profile is destroyed, and the next call makes a new one.
    static QPointer<QWebEngineProfile> shared;
    if (shared.isNull())
        shared = makeMessageProfile(QCoreApplication::instance());
    return shared.data();
}

MessageRequestInterceptor* messageInterceptorOf(QWebEngineProfile* profile)
{
    if (profile == nullptr)
        return nullptr;
    // The name must stay the one set in makeMessageProfile, where the interceptor is made a direct
    // child of the profile.
    return profile->findChild<MessageRequestInterceptor*>(QStringLiteral("varnholt-message-interceptor"),
                                                          Qt::FindDirectChildrenOnly);
}

}  // namespace varn::ui::kit::web
