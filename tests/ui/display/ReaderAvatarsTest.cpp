// The sender's avatar in the reader: cache decisions with a scripted
// fetcher, and the network fetch's refusals (plain HTTP, a server that
// never answers) on the test clock.
#include "ui/display/DisplayTestSupport.h"
#include "ui/display/ReaderAvatars.h"

#include "app/engine/AvatarCache.h"

#include "ui/display/AvatarTestCertificate.h"

#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTest>

namespace varn::ui {
namespace {

namespace fs = std::filesystem;

// Keeps requests open instead of fetching, so a test decides when and with what bytes each one
// ends. urls only grows and records what was asked; pending shrinks by one per answer, so after
// one answered fetch urls.size() is 1 and pending is empty.
class ScriptedAvatarFetcher final : public AvatarFetcher {
public:
    void fetch(const QUrl& url, std::function<void(std::optional<QByteArray>)> done) override
    {
        urls.push_back(url);
        pending.push_back(std::move(done));
    }
    // Answers the oldest fetch.
    void answer(std::optional<QByteArray> bytes)
    {
        // front() on an empty vector is undefined, so a missing request has to stop here. The
        // ASSERT returns from answer() only; the calling test runs on with the failure recorded.
        ASSERT_FALSE(pending.empty());
        auto done = std::move(pending.front());
        // Taken off the list before it runs, so a callback that starts another fetch can append to
        // pending without disturbing the entry being called.
        pending.erase(pending.begin());
        done(std::move(bytes));
    }
    std::vector<QUrl> urls;
    std::vector<std::function<void(std::optional<QByteArray>)>> pending;
};

class ReaderAvatarsTest : public DisplayReaderFixture {
protected:
    ReaderAvatarsTest()
    {
        reader.articleView()->setPageSink(&sink);
        manager.setImageFolder(folder / "avatars");
        fs::create_directories(folder / "avatars");
        reader.setAvatarServices(&manager, &fetcher);
        // Avatars stay off without this default, so it is set for all tests here; the first test
        // clears it to check the off state.
        defaults.setObjectForKey(QStringLiteral("AvatarEnabled"), true);
    }
    // sink, manager and fetcher belong to this class and are destroyed before the inherited
    // reader. The reader therefore drops its article and its sink pointer while they still exist.
    ~ReaderAvatarsTest() override
    {
        reader.setArticleObject(nullptr);
        reader.articleView()->setPageSink(nullptr);
        manager.deleteAvatars();
    }

    // Stores an article that is already read and has its body, so showing it needs no download.
    // Only the sender varies: the message ID is the same in each call, and the tests tell articles
    // apart by address or by object.
    CArticleObject* articleFrom(const std::string& from)
    {
        CArticleHeaderList* list = set->GetHeaderList();
        list->BeginAddingHeaders();
        // The number after the set's ID is one past the list's current count, so the first header
        // in an empty list gets 1 and the next one 2.
        auto* header = new (list) CArticleHeader(list, from.c_str(), "Subject", "<x@example.com>", 3, set->GetID(),
                                                 list->GetCount() + 1, 10, 1234, 1000, "news.example.com alt.test:1");
        list->AddHeader(header, "");
        list->EndAddingHeaders();
        auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
        // Repeats the header's sender in the stored text, so the header and the article's own From
        // line name the same address.
        const std::string text = "From: " + from + "\r\nSubject: s\r\n\r\nbody\r\n";
        article->SaveTextFile(text.data(), text.size(), true);
        header->SetState(kStateRead);
        header->SetContent(kContentBody);
        return article;
    }

    DisplayRecordingSink sink;
    AvatarManager manager;
    ScriptedAvatarFetcher fetcher;
};

// The steps build on each other and must keep their order: the number of fetches asked runs 0, 0,
// 1, 1, 2.
TEST_F(ReaderAvatarsTest, CacheDecidesWhetherAFetchStarts)
{
    // Off by default: nothing is asked.
    defaults.setObjectForKey(QStringLiteral("AvatarEnabled"), QVariant());
    // The same address is fetched further down, so being shown while avatars are off must not mark
    // it as already looked up.
    reader.setArticleObject(articleFrom("A <a@example.com>"));
    EXPECT_TRUE(fetcher.urls.empty());
    defaults.setObjectForKey(QStringLiteral("AvatarEnabled"), true);

    reader.setArticleObject(articleFrom("Nobody <nobody@example.invalid>"));
    EXPECT_TRUE(fetcher.urls.empty()) << "an address ending in invalid is never looked up";

    // Kept in a variable because the last step shows this same article again after another one was
    // shown in between.
    CArticleObject* first = articleFrom("A <a@example.com>");
    reader.setArticleObject(first);
    ASSERT_EQ(fetcher.urls.size(), 1u);
    EXPECT_EQ(fetcher.urls[0].scheme(), QStringLiteral("https"));
    fetcher.answer(jpegBytes(80, 80));
    EXPECT_FALSE(reader.avatarImage().isEmpty()) << "shown once it arrives";
    // The JPEG that came in is 80 by 80 and the page still says 48 by 48, so the shown size does
    // not follow the image's own.
    EXPECT_TRUE(sink.lastPage().contains(QStringLiteral("height=\"48\" width=\"48\"")));
    ASSERT_EQ(manager.avatarCount(), 1u);

    // Cached with its file present: no fetch.
    reader.setArticleObject(articleFrom("Again <a@example.com>"));
    // The display name changed from A to Again but the address did not, so the cache goes by the
    // address and not by the whole From text.
    EXPECT_EQ(fetcher.urls.size(), 1u);
    EXPECT_FALSE(reader.avatarImage().isEmpty());

    // A cached file deleted by hand: the whole cache goes and a fetch starts.
    fs::remove(*manager.findAvatar("a@example.com"));
    // Only the file is gone so far. The manager still lists the address, and showing the article
    // is what uncovers the mismatch.
    reader.setArticleObject(first);
    EXPECT_EQ(fetcher.urls.size(), 2u);
    // The second fetch is left unanswered on purpose, so an empty cache and no image are the
    // expected state here.
    EXPECT_EQ(manager.avatarCount(), 0u);
    EXPECT_TRUE(reader.avatarImage().isEmpty());
}

TEST_F(ReaderAvatarsTest, AFailedAddressWaitsForTheMissingListToEmpty)
{
    reader.setArticleObject(articleFrom("B <b@example.com>"));
    ASSERT_EQ(fetcher.urls.size(), 1u);
    // The fetch itself delivers bytes. That they are no image is what puts the address on the
    // missing list.
    fetcher.answer(QByteArray("<html>not an image</html>"));
    EXPECT_TRUE(manager.findMissing("b@example.com"));
    reader.setArticleObject(articleFrom("B <b@example.com>"));
    EXPECT_EQ(fetcher.urls.size(), 1u) << "not fetched again";

    // At 501 addresses the missing list empties and the address is asked again.
    for (int i = 0; i < int(AvatarManager::kMissingLimit); ++i)
        manager.addMissing("other" + std::to_string(i) + "@example.com");
    // The list already held b, so kMissingLimit more addresses take it one past the limit, and b
    // is no longer on it.
    reader.setArticleObject(articleFrom("B <b@example.com>"));
    EXPECT_EQ(fetcher.urls.size(), 2u);
}

TEST_F(ReaderAvatarsTest, ALateAvatarOnlyGoesIntoTheCache)
{
    reader.setArticleObject(articleFrom("C <c@example.com>"));
    reader.setArticleObject(articleFrom("D <d@example.com>"));
    ASSERT_EQ(fetcher.urls.size(), 2u);
    // Taken after both articles are shown, so a further page could only come from the answer to
    // C's fetch.
    const std::size_t pages = sink.pages.size();
    fetcher.answer(jpegBytes(60, 60));   // C's
    EXPECT_TRUE(reader.avatarImage().isEmpty()) << "D is shown";
    EXPECT_EQ(sink.pages.size(), pages) << "nothing on screen changes";
    EXPECT_TRUE(manager.findAvatar("c@example.com").has_value());
    // C now comes from the cache without another answer; D's fetch stays open to the end of the
    // test.
    reader.setArticleObject(articleFrom("C <c@example.com>"));
    EXPECT_FALSE(reader.avatarImage().isEmpty()) << "used when C is shown again";
}

TEST(ReaderAvatarFetch, PlainHTTPIsRefusedAndASilentServerIsGivenUpAfterTenSeconds)
{
    NetworkAvatarFetcher fetcher;
    // The outer optional says whether the callback ran, the inner one whether bytes came, so "not
    // answered yet" and "answered with nothing" stay apart.
    std::optional<std::optional<QByteArray>> result;
    fetcher.fetch(QUrl(QStringLiteral("http://127.0.0.1:9/avatar/x.JPG")), [&](std::optional<QByteArray> bytes) {
        result = std::move(bytes);
    });
    // Nothing waits between the call and this check: the refusal has to arrive inside fetch()
    // itself.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value()) << "never over plain HTTP";

    // A server that accepts and never answers.
    QTcpServer silent;
    // Port 0 lets the system choose a free port. Nothing ever speaks TLS on the accepted
    // connection, so the client's handshake cannot finish.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Without the reset, the refusal from the first half would count as this fetch's result.
    result.reset();
    fetcher.fetch(QUrl(QStringLiteral("https://127.0.0.1:%1/avatar/x.JPG").arg(silent.serverPort())),
                  [&](std::optional<QByteArray> bytes) { result = std::move(bytes); });
    EXPECT_EQ(fetcher.inFlight(), 1);
    QTest::qWait(100);
    EXPECT_FALSE(result.has_value());
    // With a timeout of ten seconds this moves the test clock by 9,900 ms, and the 200 ms below
    // bring it to 10,100, so the limit falls between the two checks.
    test::FakeClock::advance(std::chrono::milliseconds(NetworkAvatarFetcher::kTimeoutMilliseconds - 100));
    QTest::qWait(20);
    EXPECT_FALSE(result.has_value()) << "still waiting before ten seconds";
    test::FakeClock::advance(std::chrono::milliseconds(200));
    // The clock has already moved, but the callback still needs the event loop to run, hence a
    // wait of up to two real seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value()) << "given up, nothing shown";
    EXPECT_EQ(fetcher.inFlight(), 0);
}

// An HTTPS server on loopback answering every request with one scripted
// answer; a huge body is written in pieces as the client reads.
class AvatarTLSServer {
public:
    AvatarTLSServer()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(QByteArray(kAvatarTestCertificate)));
        // QSslKey does not detect the algorithm of a key given as bytes. Naming the wrong one
        // would leave a null key and no handshake could succeed.
        tls.setPrivateKey(QSslKey(QByteArray(kAvatarTestKey), QSsl::Ec));
        fServer.setSslConfiguration(tls);
        QObject::connect(&fServer, &QTcpServer::pendingConnectionAvailable, [this] {
            // QSslServer queues a connection only once its handshake is done, so serve() gets
            // sockets ready for HTTP, and the cast holds because the queue contains QSslSockets.
            while (fServer.hasPendingConnections())
                serve(static_cast<QSslSocket*>(fServer.nextPendingConnection()));
        });
        fServer.listen(QHostAddress::LocalHost, 0);
    }
    // The client side: trusts our certificate.
    static QSslConfiguration clientConfiguration()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Added to the default authorities rather than replacing them; the test certificate acts
        // as its own authority.
        tls.addCaCertificate(QSslCertificate(QByteArray(kAvatarTestCertificate)));
        return tls;
    }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/avatar/x.JPG").arg(fServer.serverPort())); }

    QByteArray type;
    qint64 size = 0;   // the body: this many bytes of JPEG data (repeated)
    QByteArray body;   // or exactly this
    int requests = 0;
    // Counts only the generated body of size bytes as it is handed to the socket; a fixed body
    // leaves it at 0.
    qint64 written = 0;

private:
    void serve(QSslSocket* socket)
    {
        // A request may arrive in pieces, so they are gathered in a buffer that lives as long as
        // the connection's handler.
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            // Answers once the blank line after the request's headers is in. Later bytes are
            // appended to "done" and so still start with it, which limits a connection to one
            // answer.
            if (!request->contains("\r\n\r\n") || request->startsWith("done"))
                return;
            *request = "done";
            ++requests;
            const qint64 length = body.isEmpty() ? size : body.size();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                          QByteArray::number(length) + "\r\nConnection: close\r\n\r\n");
            if (!body.isEmpty()) {
                socket->write(body);
                // Closes only after the bytes already written have gone out, so it may directly
                // follow the write.
                socket->disconnectFromHost();
                return;
            }
            // Shared because the handler is copied into the connection, and both copies must count
            // down the same remainder.
            auto left = std::make_shared<qint64>(length);
            const auto more = [this, socket, left] {
                const QByteArray chunk(256 * 1024, 'j');
                // Holds about 1 MiB queued at most, plus one chunk of 256 KiB. written therefore
                // follows what the client reads and does not jump to the full size.
                while (*left > 0 && socket->encryptedBytesToWrite() + socket->bytesToWrite() < 1024 * 1024) {
                    const qint64 n = std::min<qint64>(*left, chunk.size());
                    socket->write(chunk.constData(), n);
                    *left -= n;
                    written += n;
                }
                if (*left == 0)
                    socket->disconnectFromHost();
            };
            QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
            more();
        });
        // Deferred, because the socket is still emitting this signal when the slot runs.
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }

    QSslServer fServer;
};

TEST(ReaderAvatarFetch, OverVerifiedHTTPSOnlyImagesUnderTheCapArrive)
{
    AvatarTLSServer server;
    // A fetcher per trust setting: the network keeps its connections.
    NetworkAvatarFetcher untrusting;
    NetworkAvatarFetcher fetcher;
    const auto fetchFrom = [&](const QSslConfiguration& tls) {
        // Picks the fetcher by whether the configuration holds the test certificate, so a
        // connection made with trust is never reused without it.
        NetworkAvatarFetcher& chosen = tls.caCertificates().contains(QSslCertificate(QByteArray(kAvatarTestCertificate)))
                                           ? fetcher
                                           : untrusting;
        chosen.setSslConfiguration(tls);
        std::optional<std::optional<QByteArray>> result;
        chosen.fetch(server.url(), [&](std::optional<QByteArray> bytes) { result = std::move(bytes); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        // If no callback came in 20 seconds this also returns nothing, but the EXPECT above has
        // then already failed, so a hang cannot pass as a refusal.
        return result.value_or(std::nullopt);
    };
    QByteArray jpeg;
    {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
    }

    // A server whose certificate is not trusted is never asked.
    server.type = "image/jpeg";
    server.body = jpeg;
    EXPECT_FALSE(fetchFrom(QSslConfiguration::defaultConfiguration()).has_value());
    // requests counts complete HTTP requests, so 0 means the client stopped during the handshake.
    EXPECT_EQ(server.requests, 0) << "nothing is sent before the certificate is verified";

    const std::optional<QByteArray> image = fetchFrom(AvatarTLSServer::clientConfiguration());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(*image, jpeg);

    // The answer is still a 200 over a trusted connection, so only its type or content can cause
    // the refusal.
    server.type = "text/html";
    server.body = "<html><body>an error page</body></html>";
    EXPECT_FALSE(fetchFrom(AvatarTLSServer::clientConfiguration()).has_value()) << "a page is no image";

    // 50 MB: given up once the cap is passed, long before the end.
    server.type = "image/jpeg";
    server.body.clear();
    // Used only while body is empty; 50 MiB is 52,428,800 bytes, which the server announces in
    // Content-Length.
    server.size = 50LL * 1024 * 1024;
    EXPECT_FALSE(fetchFrom(AvatarTLSServer::clientConfiguration()).has_value());
    // An upper bound and not the cap itself: it leaves room for data already queued in the sockets
    // when the client gave up.
    EXPECT_LT(server.written, 20LL * 1024 * 1024) << "the transfer stopped at the cap";
    EXPECT_EQ(fetcher.inFlight(), 0);
}

}  // namespace
}  // namespace varn::ui
