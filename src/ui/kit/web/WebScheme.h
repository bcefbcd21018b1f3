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

namespace varn::ui::kit::web {

inline constexpr const char* kSchemeName = "x-varnholt";

// Registers the scheme (host syntax: secure, local, with local access
// allowed).  Call
// once before QApplication is made, in the program and in tests; later
// calls do nothing.
void registerScheme();

// The scheme's address of a resource file.
QUrl resourceURL(const QString& name);  // "x-varnholt://res/<name>"

class SchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    explicit SchemeHandler(QObject* parent = nullptr);

    // Keeps an HTML page under a new token (128 random bits) and answers
    // its address.
    QUrl addPage(const QByteArray& html);
    // Forgets the page of that address (nothing when it is not ours).
    void revoke(const QUrl& url);
    bool isPage(const QUrl& url) const;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QHash<QString, QByteArray> fPages;   // token -> page
};

// The scheme's part of one of our addresses, "page/<token>" or
// "res/<name>" (host and path joined); empty for other schemes.
QString schemePath(const QUrl& url);

// The token of a page address, empty for any other address.
QString pageToken(const QUrl& url);

// A resource name from "res/<name>": one plain file name of letters,
// digits, "-", "_" and "." (not starting with "."), else empty.
QString resourceName(const QString& path);

}  // namespace varn::ui::kit::web
