/*
 * Answers requests for the program's own scheme from memory, from a page's resource object or from
 * the resource folder. Addresses are first flattened by schemePath into "kind/rest", which
 * pageToken, pageResourceAddress and resourceName then take apart. addPage creates the token that
 * ties a page to its resources; both are found by it until revoke removes them together.
 * requestStarted is the entry from the web engine and leaves the decision to serve, which can also
 * be called directly.
 */
#include "ui/kit/web/WebScheme.h"

#include "platform/ProgramResources.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace varn::ui::kit::web {

namespace {

QByteArray MimeTypeOfResource(const QString& name)
{
    if (name.endsWith(QLatin1String(".html")))
        return "text/html; charset=utf-8";
    if (name.endsWith(QLatin1String(".css")))
        return "text/css";
    if (name.endsWith(QLatin1String(".js")))
        return "text/javascript";
    if (name.endsWith(QLatin1String(".png")))
        return "image/png";
    if (name.endsWith(QLatin1String(".svg")))
        return "image/svg+xml";
    return "application/octet-stream";
}

void ReplyWith(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& data)
{
    // The buffer must outlive this function, because the engine reads it after reply returns; as
    // the job's child it goes when the job goes. setData has to come before open, since QBuffer
    // ignores it on an open buffer.
    auto* buffer = new QBuffer(job);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
}

}  // namespace

void registerScheme()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(kSchemeName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl resourceURL(const QString& name) { return QUrl(QString::fromLatin1(kSchemeName) + QStringLiteral("://res/") + name); }

QString schemePath(const QUrl& url)
{
    if (url.scheme() != QLatin1String(kSchemeName))
        return {};
    QString path = url.path();
    if (!url.host().isEmpty()) {
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        path = url.host() + QLatin1Char('/') + path;
    }
    return path;
}

QString pageToken(const QUrl& url)
{
    const QString path = schemePath(url);
    if (!path.startsWith(QLatin1String("page/")))
        return {};
    return path.mid(5);
}

QString resourceName(const QString& path)
{
    if (!path.startsWith(QLatin1String("res/")))
        return {};
    const QString name = path.mid(4);
    // A leading dot rules out "." and "..", and the loop below rules out slashes, so the name
    // stays a single file name when serve appends it to the folder. "vh-page.js" passes; "a/b.js"
    // gives an empty name.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return {};
    for (QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                           c == QLatin1Char('_') || c == QLatin1Char('.');
        if (!plain)
            return {};
    }
    return name;
}

PageResources::~PageResources() = default;

QUrl pageResourceURL(const QUrl& page, const QString& kind, const QString& name)
{
    return QUrl(QString::fromLatin1(kSchemeName) + QStringLiteral("://") + kind + QLatin1Char('/') + pageToken(page) +
                QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

PageResourceAddress pageResourceAddress(const QUrl& url)
{
    const QString path = schemePath(url);
    for (const char* kind : {"part", "file", "thumb", "face"}) {
        const QString prefix = QString::fromLatin1(kind) + QLatin1Char('/');
        if (!path.startsWith(prefix))
            continue;
        const QString rest = path.mid(prefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        // Both token and name must be non-empty. "file/ab12/3" leaves the rest "ab12/3" with the
        // slash at 4, giving token ab12 and name 3; "file//3" and "file/ab12/" are turned down.
        // Only the first slash splits, so a name may hold further ones.
        if (slash <= 0 || slash + 1 >= rest.size())
            return {};
        return {QString::fromLatin1(kind), rest.left(slash), rest.mid(slash + 1)};
    }
    return {};
}

SchemeHandler::SchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QUrl SchemeHandler::addPage(const QByteArray& html, std::shared_ptr<PageResources> resources)
{
    QString token;
    do {
        // Two 64-bit words are 16 bytes, written as 32 hex digits. The system generator makes
        // tokens hard to predict, and the loop draws again should one already be in use.
        quint64 words[2];
        QRandomGenerator::system()->fillRange(words);
        token = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    } while (fPages.contains(token));
    fPages.insert(token, html);
    // Pages without resources get no entry, so serve fails resource requests made under their
    // token.
    if (resources)
        fResources.insert(token, std::move(resources));
    return QUrl(QString::fromLatin1(kSchemeName) + QStringLiteral("://page/") + token);
}

void SchemeHandler::revoke(const QUrl& url)
{
    const QString token = pageToken(url);
    if (!token.isEmpty()) {
        fPages.remove(token);
        fResources.remove(token);
    }
}

bool SchemeHandler::isPage(const QUrl& url) const
{
    const QString token = pageToken(url);
    return !token.isEmpty() && fPages.contains(token);
}

// Token and resources stay as they are, so addresses already handed out keep working. Only
// requests served after this call get the new HTML.
bool SchemeHandler::setPageHTML(const QUrl& url, const QByteArray& html)
{
    const QString token = pageToken(url);
    const auto found = fPages.find(token);
    if (token.isEmpty() || found == fPages.end())
        return false;
    *found = html;
    return true;
}

bool SchemeHandler::serve(const QUrl& url, QByteArray& mimeType, QByteArray& data)
{
    const QString path = schemePath(url);
    // The three address forms have different prefixes, so at most one branch applies. An unknown
    // or revoked token fails here without trying the others.
    if (const QString token = pageToken(url); !token.isEmpty()) {
        const auto found = fPages.constFind(token);
        if (found == fPages.constEnd())
            return false;
        mimeType = "text/html; charset=utf-8";
        data = *found;
        return true;
    }
    if (const PageResourceAddress address = pageResourceAddress(url); !address.kind.isEmpty()) {
        const auto found = fResources.constFind(address.token);
        // Copied first: the resources may revoke their own page while
        // answering.
        const std::shared_ptr<PageResources> resources = found == fResources.constEnd() ? nullptr : *found;
        return resources && resources->resource(address.kind, address.name, mimeType, data);
    }
    if (const QString name = resourceName(path); !name.isEmpty()) {
        const auto folder = platform::ResourceFolder();
        // Without a resource folder the file has no name, open fails and so does the request.
        QFile file(folder.empty() ? QString() : QString::fromStdString((folder / "web" / name.toStdString()).string()));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        mimeType = MimeTypeOfResource(name);
        data = file.readAll();
        return true;
    }
    return false;
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    QByteArray type;
    QByteArray data;
    if (!serve(job->requestUrl(), type, data)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    ReplyWith(job, type, data);
}

}  // namespace varn::ui::kit::web
