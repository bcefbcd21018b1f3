// A small HTTP/1.1 server for the web tests on 127.0.0.1 at a port the
// system picks.  It runs on the test's event loop (Chromium fetches from
// its own process), answers each request from a table of paths, closes
// every connection after its answer, and records the requests.  Optionally
// TLS with a certificate and key (PEM files).
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>

namespace varn::test {

struct WebTestResponse {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;   // extra header lines
    // Sends the headers with this Content-Length but only the body, then
    // closes: a transfer the server breaks off.
    qint64 announcedLength = -1;
};

struct WebTestRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;   // lower-case names
};

class WebTestServer {
public:
    // certificate/key: PEM files for TLS; empty for plain HTTP.
    explicit WebTestServer(const QString& certificate = {}, const QString& key = {});
    ~WebTestServer();
    WebTestServer(const WebTestServer&) = delete;
    WebTestServer& operator=(const WebTestServer&) = delete;

    void route(const QByteArray& path, WebTestResponse response);
    quint16 port() const;
    // "http://127.0.0.1:<port><path>" (https with TLS).
    QUrl url(const QByteArray& path) const;
    const QList<WebTestRequest>& requests() const;
    // The requests for one path.
    QList<WebTestRequest> requestsFor(const QByteArray& path) const;

private:
    struct State;
    std::unique_ptr<State> fState;
};

// A free loopback TCP port nobody listens on (bound, then closed).
quint16 unusedLoopbackPort();

}  // namespace varn::test
