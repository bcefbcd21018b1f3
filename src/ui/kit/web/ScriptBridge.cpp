/*
 * Puts the page scripts into a web profile and gives single pages a channel back to C++.
 * installPageScripts works per profile and attachBridge per page; both pick the application world,
 * because the script can reach the channel's host object only from the world the channel lives in.
 * A frame report travels from requestFrameReady through the page script to the host's frameReady,
 * and from there to the onFrameReady callback.
 */
#include "ui/kit/web/ScriptBridge.h"

#include "platform/ProgramResources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace varn::ui::kit::web {

namespace {

QString ReadScript(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void AddScript(QWebEngineProfile* profile, const QString& name, const QString& source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(false);
    profile->scripts()->insert(script);
}

}  // namespace

void BridgeHost::frameReady()
{
    // With no callback set, the report is dropped.
    if (onFrameReady)
        onFrameReady();
}

void installPageScripts(QWebEngineProfile* profile)
{
    // The script's name doubles as the mark that this profile is done; inserting it again would
    // run the script twice in a page.
    if (!profile->scripts()->find(QStringLiteral("vh-page.js")).isEmpty())
        return;
    const auto folder = platform::ResourceFolder();
    const QString page = folder.empty() ? QString() : ReadScript(QString::fromStdString((folder / "web" / "vh-page.js").string()));
    // Both in one script, so the channel's constructor exists when ours runs.
    AddScript(profile, QStringLiteral("vh-page.js"),
              ReadScript(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") + page);
}

BridgeHost* attachBridge(QWebEnginePage* page)
{
    auto* channel = new QWebChannel(page);
    auto* host = new BridgeHost(channel);
    channel->registerObject(QStringLiteral("host"), host);
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    return host;
}

void requestFrameReady(QWebEnginePage* page)
{
    // The guard makes this a no-op while vh does not exist in the page, and then no report
    // follows.
    page->runJavaScript(QStringLiteral("window.vh && vh.requestFrameReady()"), QWebEngineScript::ApplicationWorld);
}

QString jsonString(const QString& text)
{
    // A one-element array, stripped of its brackets: JSON has no top-level
    // string writer in Qt.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For a"b the array is ["a\"b"], 8 bytes; taking 6 from offset 1 leaves "a\"b" with its
    // quotes, ready to stand as an argument.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace varn::ui::kit::web
