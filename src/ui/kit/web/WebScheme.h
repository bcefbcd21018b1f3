// The program's own URL scheme "x-varnholt": pages we fill ourselves
// ("x-varnholt://page/<token>") and files of the resource folder's "web"
// folder ("x-varnholt://res/<name>").  The scheme must be registered before
// the application object exists; each web profile installs its own
// handler, which keeps the filled pages until their tokens are revoked.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <memory>

namespace varn::ui::kit::web {

inline constexpr const char* kSchemeName = "x-varnholt";

// Registers the scheme (host syntax: secure, local, with local access
// allowed).  Call
// once before QApplication is made, in the program and in tests; later
// calls do nothing.
void registerScheme();

// The scheme's address of a resource file.
QUrl resourceURL(const QString& name);  // "x-varnholt://res/<name>"

// What a page serves besides itself, under its own token: the parts of the
// message shown ("part/<token>/<id>"), its decoded files
// ("file/<token>/<n>"), their thumbnails ("thumb/<token>/<n>") and the
// sender's images ("face/<token>/<name>").
class PageResources {
public:
    virtual ~PageResources();
    // kind is "part", "file", "thumb" or "face"; false when there is no such
    // resource (the request fails).
    virtual bool resource(const QString& kind, const QString& name, QByteArray& mimeType, QByteArray& data) = 0;
};

class SchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    explicit SchemeHandler(QObject* parent = nullptr);

    // Keeps an HTML page under a new token (128 random bits) and answers
    // its address; the page's resources, when given, are served under the
    // same token until it is revoked.
    QUrl addPage(const QByteArray& html, std::shared_ptr<PageResources> resources = nullptr);
    // Forgets the page of that address and its resources (nothing when it
    // is not ours).
    void revoke(const QUrl& url);
    bool isPage(const QUrl& url) const;
    // Replaces the HTML of a page still kept (a page whose address had to
    // be known before its HTML was made); false when it is not kept.
    bool setPageHTML(const QUrl& url, const QByteArray& html);
    // What a request for the address is answered with: a kept page, a
    // resource of a kept page, or a file of the resource folder; false
    // when the request fails.
    bool serve(const QUrl& url, QByteArray& mimeType, QByteArray& data);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QHash<QString, QByteArray> fPages;   // token -> page
    QHash<QString, std::shared_ptr<PageResources>> fResources;   // token -> its resources
};

// The address of a resource of a page: "x-varnholt://<kind>/<token>/<name>".
QUrl pageResourceURL(const QUrl& page, const QString& kind, const QString& name);

struct PageResourceAddress {
    QString kind;    // "part", "file", "thumb" or "face"
    QString token;
    QString name;
};
// The parts of a page resource's address; empty kind for any other address.
PageResourceAddress pageResourceAddress(const QUrl& url);

// The scheme's part of one of our addresses, "page/<token>" or
// "res/<name>" (host and path joined); empty for other schemes.
QString schemePath(const QUrl& url);

// The token of a page address, empty for any other address.
QString pageToken(const QUrl& url);

// A resource name from "res/<name>": one plain file name of letters,
// digits, "-", "_" and "." (not starting with "."), else empty.
QString resourceName(const QString& path);

}  // namespace varn::ui::kit::web
