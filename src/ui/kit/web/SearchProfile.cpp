/*
 * Assembles the web search's QWebEngineProfile: storage and cookies first, then user agent,
 * settings, scheme handler and page scripts. The scheme handler is a child of the profile and is
 * not handed out on creation; schemeHandlerOf gets it back by asking the profile what is installed
 * under kSchemeName. Pages made on the profile share all of this.
 */
#include "ui/kit/web/SearchProfile.h"

#include "ui/kit/web/ScriptBridge.h"
#include "ui/kit/web/WebScheme.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace varn::ui::kit::web {

QString programVersion()
{
#ifdef VARNHOLT_VERSION
    return QStringLiteral(VARNHOLT_VERSION);
#else
    return QStringLiteral("1.0");
#endif
}

QString searchUserAgent(const QString& platformAgent, const QString& version)
{
    // An agent ending in "(KHTML, like Gecko)" with no "Safari" in it comes out, for version 1.0,
    // as "(KHTML, like Gecko, Safari) Varnholt/1.0". One that already names Safari only gets the
    // suffix.
    QString agent = platformAgent;
    if (!agent.contains(QLatin1String("Safari")))
        agent.replace(QLatin1String("Gecko"), QLatin1String("Gecko, Safari"));
    return agent + QStringLiteral(" Varnholt/") + version;
}

QWebEngineProfile* makeSearchProfile(const std::filesystem::path& dataFolder, const std::filesystem::path& cacheFolder,
                                     QObject* parent)
{
    // The storage name is what makes the profile persistent; a QWebEngineProfile made without one
    // is off the record and keeps no cookies on disk.
    auto* profile = new QWebEngineProfile(QStringLiteral("WebSearch"), parent);
    profile->setPersistentStoragePath(QString::fromStdString((dataFolder / "WebSearch").string()));
    profile->setCachePath(QString::fromStdString((cacheFolder / "WebSearch").string()));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    // The getter still answers the platform's default here. Running this twice on one profile
    // would append the suffix twice.
    profile->setHttpUserAgent(searchUserAgent(profile->httpUserAgent(), programVersion()));

    QWebEngineSettings* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // Failed loads show our error page, not Chromium's.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    auto* handler = new SchemeHandler(profile);
    handler->setObjectName(QStringLiteral("varnholt-scheme"));
    profile->installUrlSchemeHandler(QByteArray(kSchemeName), handler);
    installPageScripts(profile);
    return profile;
}

SchemeHandler* schemeHandlerOf(QWebEngineProfile* profile)
{
    if (profile == nullptr)
        return nullptr;
    // Qt answers a const pointer, hence the const_cast. The dynamic_cast gives null both when
    // nothing is installed under the scheme and when the handler is of another class.
    return dynamic_cast<SchemeHandler*>(const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(QByteArray(kSchemeName))));
}

}  // namespace varn::ui::kit::web
