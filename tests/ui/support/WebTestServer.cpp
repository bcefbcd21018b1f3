/*
 * Runs a small HTTP or HTTPS server on the loopback address and answers from a table of routes.
 * Each new connection is hooked up for reading, its bytes gather per socket until the blank line
 * that ends the headers, and then the request is recorded, answered and the connection closed.
 * Accepting and reading hang on Qt signals, so a test must let the event loop run to get an
 * answer. Request bodies are not recorded.
 */
#include "ui/support/WebTestServer.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace varn::test {

// Named, not anonymous: the server state below holds one of these.
namespace webtestserver {

// Accepts plain connections through the base class and wraps the others in a QSslSocket; both come
// out of nextPendingConnection as a QTcpSocket, so the code after it need not tell them apart.
class TestTcpServer final : public QTcpServer {
public:
    QSslConfiguration tls;
    bool useTls = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!useTls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(tls);
        // A client that refuses the certificate ends the handshake.
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
        // The certificate and key must be set before this, as the handshake uses them.
        socket->startServerEncryption();
        // The TLS path bypasses the base class, which would otherwise queue the socket for
        // nextPendingConnection.
        addPendingConnection(socket);
    }
};

QByteArray ReasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

}  // namespace webtestserver

using namespace webtestserver;

struct WebTestServer::State {
    TestTcpServer server;
    QMap<QByteArray, WebTestResponse> routes;
    QList<WebTestRequest> requests;
    QMap<QTcpSocket*, QByteArray> pending;

    void answer(QTcpSocket* socket, const WebTestRequest& request)
    {
        QByteArray path = request.path;
        // The match is exact and includes any query: a route for "/a" does not answer "/a?x=1",
        // which gets the 404.
        const auto found = routes.constFind(path);
        WebTestResponse response;
        if (found == routes.constEnd()) {
            response.status = 404;
            response.body = "<html><body>not found</body></html>";
        } else {
            response = *found;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + ReasonOf(response.status) + "\r\n";
        head += "Content-Type: " + response.contentType + "\r\n";
        // A negative announcedLength means the real size. Announcing 100 for a body of 10 bytes
        // lets a test play a transfer cut short, since the connection closes after the 10.
        const qint64 length = response.announcedLength >= 0 ? response.announcedLength : response.body.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        for (const auto& header : response.headers)
            head += header.first + ": " + header.second + "\r\n";
        head += "Connection: close\r\n\r\n";
        // HEAD gets the same headers, length included, but no body.
        socket->write(head + (request.method == "HEAD" ? QByteArray() : response.body));
        socket->flush();
        // Qt closes the socket after the bytes still waiting have been written.
        socket->disconnectFromHost();
    }

    void readFrom(QTcpSocket* socket)
    {
        QByteArray& buffer = pending[socket];
        buffer += socket->readAll();
        // Headers may arrive in several pieces; until the blank line is there, the bytes wait in
        // pending for the next read.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // Cleared before answering, because closing the socket can remove this entry from pending,
        // after which the reference must not be used.
        buffer.clear();
        WebTestRequest request;
        // value() gives an empty array for a missing part, so a malformed first line yields an
        // empty method or path instead of an out-of-range access.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        requests.push_back(request);
        answer(socket, request);
    }
};

WebTestServer::WebTestServer(const QString& certificate, const QString& key) : fState(std::make_unique<State>())
{
    // An empty certificate path means plain HTTP; otherwise both files must be PEM and the key
    // RSA.
    if (!certificate.isEmpty()) {
        QFile certificateFile(certificate);
        QFile keyFile(key);
        certificateFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(certificateFile.readAll(), QSsl::Pem));
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        fState->server.tls = tls;
        fState->server.useTls = true;
    }
    QObject::connect(&fState->server, &QTcpServer::newConnection, &fState->server, [this] {
        while (QTcpSocket* socket = fState->server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { fState->readFrom(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                fState->pending.remove(socket);
                // Deleted later, because the socket is still emitting this signal.
                socket->deleteLater();
            });
            // Bytes that came in before readyRead was connected may bring no further signal, so
            // they are read here.
            if (socket->bytesAvailable() > 0)
                fState->readFrom(socket);
        }
    });
    // Port 0 lets the system pick a free port, which port() and url() then report.
    fState->server.listen(QHostAddress::LocalHost, 0);
}

WebTestServer::~WebTestServer() = default;

void WebTestServer::route(const QByteArray& path, WebTestResponse response) { fState->routes.insert(path, std::move(response)); }

quint16 WebTestServer::port() const { return fState->server.serverPort(); }

QUrl WebTestServer::url(const QByteArray& path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(fState->server.useTls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port())
                    .arg(QString::fromLatin1(path)));
}

const QList<WebTestRequest>& WebTestServer::requests() const { return fState->requests; }

QList<WebTestRequest> WebTestServer::requestsFor(const QByteArray& path) const
{
    QList<WebTestRequest> found;
    for (const WebTestRequest& request : fState->requests)
        if (request.path == path)
            found.push_back(request);
    return found;
}

// Binds a port the system picks and releases it again. Nothing reserves it afterwards, so use it
// soon.
quint16 unusedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace varn::test
