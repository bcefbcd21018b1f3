// The sender's avatar for the reader's header: looked up in the avatar
// cache, fetched from the avatar service when the cache knows nothing of
// the address, and remembered as missing when the fetch fails.  A cached
// image whose file is gone empties the whole cache and fetches again.  An
// address ending in "invalid" is never looked up.  A fetch that comes back
// after the reader moved to another sender only goes into the cache.
//
// The network fetch asks the service over HTTPS only, with the server's
// certificate verified, gives up after 10 seconds (on the main loop's
// timers), reads at most kMaxAvatarBytes, and takes only image answers.
#pragma once

#include "ui/kit/Timer.h"

#include <QByteArray>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace varn {
class AvatarManager;
}

namespace varn::ui {

class AvatarFetcher {
public:
    virtual ~AvatarFetcher();
    // Fetches an image; done runs once, on the main thread, with the bytes
    // or nothing.
    virtual void fetch(const QUrl& url, std::function<void(std::optional<QByteArray>)> done) = 0;
};

class NetworkAvatarFetcher final : public AvatarFetcher {
public:
    static constexpr qint64 kMaxAvatarBytes = 2 * 1024 * 1024;
    static constexpr int kTimeoutMilliseconds = 10000;

    NetworkAvatarFetcher();
    ~NetworkAvatarFetcher() override;
    void fetch(const QUrl& url, std::function<void(std::optional<QByteArray>)> done) override;
    // The TLS settings the requests use (tests add their own CA).
    void setSslConfiguration(const QSslConfiguration& configuration) { fSsl = configuration; }
    int inFlight() const { return int(fRequests.size()); }

private:
    struct Request;
    std::unique_ptr<QNetworkAccessManager> fNetwork;
    QSslConfiguration fSsl = QSslConfiguration::defaultConfiguration();
    std::vector<std::shared_ptr<Request>> fRequests;
};

class ReaderAvatars {
public:
    ReaderAvatars(AvatarManager& manager, AvatarFetcher& fetcher);
    ~ReaderAvatars();

    // The avatar of the shown sender: a cached image answers at once (PNG
    // bytes); otherwise a fetch may start, and a result for the sender
    // still shown reaches shownLater.
    std::optional<QByteArray> establish(const std::string& address, std::function<void(QByteArray png)> shownLater);
    // The reader shows no sender any more; fetches still running only fill
    // the cache.
    void release();
    int fetchesStarted() const { return fFetches; }

private:
    void fetched(const std::string& address, std::optional<QByteArray> bytes);

    AvatarManager& fManager;
    AvatarFetcher& fFetcher;
    std::string fShownAddress;
    std::function<void(QByteArray)> fShownLater;
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    int fFetches = 0;
};

// An image file's (or image bytes') picture as PNG; empty when it is none.
QByteArray avatarPNGFromFile(const std::string& path);
QByteArray avatarPNGFromBytes(const QByteArray& bytes);

}  // namespace varn::ui
