// A loopback relay between the program and a news server: it writes down
// every command the program sends (so that a journey can tell what was
// asked of the server), and it can hold back the server's replies from an
// ARTICLE or BODY command on (a body still coming in) until let go.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varn::acceptance {

class NewsRelay {
public:
    explicit NewsRelay(std::uint16_t serverPort) : fServerPort(serverPort)
    {
        EXPECT_TRUE(fListener.listen(QHostAddress::LocalHost)) << fListener.errorString().toStdString();
        QObject::connect(&fListener, &QTcpServer::newConnection, &fListener, [this] { acceptAll(); });
    }

    std::uint16_t port() const { return fListener.serverPort(); }

    // From now on, the replies from the next body command on are held.
    void holdBodies() { fHold = true; }
    // Whether a body was asked for while holding (its reply is held).
    bool holdingABody() const { return fHolding; }
    // Sends what was held and holds nothing more.
    void release()
    {
        fHold = false;
        fHolding = false;
        for (Link& link : fLinks) {
            link.holding = false;
            if (link.client && !link.held.isEmpty())
                link.client->write(link.held);
            link.held.clear();
        }
    }

    // The commands the program sent since the last forget(), one a line,
    // as sent (without their line ends).
    const QStringList& commands() const { return fCommands; }
    // The commands among them that ask for an article or its body.
    QStringList bodyCommands() const
    {
        QStringList asked;
        for (const QString& command : fCommands)
            if (command.startsWith(QLatin1String("ARTICLE"), Qt::CaseInsensitive) ||
                command.startsWith(QLatin1String("BODY"), Qt::CaseInsensitive))
                asked << command;
        return asked;
    }
    void forget() { fCommands.clear(); }

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        bool holding = false;
        QByteArray held;
        QByteArray partial;   // a command line not yet ended
    };

    void acceptAll()
    {
        while (QTcpSocket* client = fListener.nextPendingConnection()) {
            auto* server = new QTcpSocket(client);
            fLinks.push_back(Link{client, server, false, {}, {}});
            const std::size_t index = fLinks.size() - 1;
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, index] {
                Link& link = fLinks[index];
                const QByteArray data = link.client->readAll();
                link.partial += data;
                for (qsizetype end = link.partial.indexOf('\n'); end >= 0; end = link.partial.indexOf('\n')) {
                    const QByteArray line = link.partial.left(end).trimmed();
                    link.partial.remove(0, end + 1);
                    fCommands << QString::fromLatin1(line);
                    const QByteArray command = line.toUpper();
                    if (fHold && (command.startsWith("ARTICLE") || command.startsWith("BODY"))) {
                        link.holding = true;
                        fHolding = true;
                    }
                }
                if (link.server)
                    link.server->write(data);
            });
            QObject::connect(server, &QTcpSocket::readyRead, client, [this, index] {
                Link& link = fLinks[index];
                const QByteArray data = link.server->readAll();
                if (link.holding)
                    link.held += data;
                else if (link.client)
                    link.client->write(data);
            });
            QObject::connect(client, &QTcpSocket::disconnected, client, [client] { client->deleteLater(); });
            QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            server->connectToHost(QHostAddress::LocalHost, fServerPort);
        }
    }

    QTcpServer fListener;
    std::uint16_t fServerPort;
    std::vector<Link> fLinks;
    QStringList fCommands;
    bool fHold = false;
    bool fHolding = false;
};

}  // namespace varn::acceptance
