/*
 * Finds the picture for a sender's address and delivers it as PNG bytes, at once from the cache or
 * later from the network. establish() asks the cache first, then its record of addresses without a
 * picture, and only then the fetcher. The fetcher ends each request through a single function,
 * whether by answer, size cap or timeout. The result comes back to fetched(), which records it and
 * shows it only if the same address is still on display.
 */
#include "ui/display/ReaderAvatars.h"

#include "app/engine/AvatarCache.h"
#include "ui/base/Guarded.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <filesystem>
#include <stdexcept>

namespace varn::ui {

AvatarFetcher::~AvatarFetcher() = default;

namespace {

// Skips addresses in the reserved "invalid" domain, which can belong to nobody. Only the last
// seven letters are compared, in any case, so "news.INVALID" matches.
bool EndsWithInvalid(const std::string& address)
{
    static constexpr std::string_view kInvalid = "invalid";
    if (address.size() < kInvalid.size())
        return false;
    std::string tail = address.substr(address.size() - kInvalid.size());
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == kInvalid;
}

// An empty array means the picture was refused or could not be decoded; callers test for that.
QByteArray PNGOf(QImageReader& reader)
{
    // Applies the orientation stored in the picture, and has to be set before read().
    reader.setAutoTransform(true);
    // An avatar is small: anything huge is refused before decoding.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 4096 || size.height() > 4096))
        return {};
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Shrinks to fit within 512 by 512 and never enlarges: 1024 by 256 becomes 512 by 128, while
    // 300 by 200 keeps its size.
    image.scaled(std::min(image.width(), 512), std::min(image.height(), 512), Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(&buffer, "PNG");
    return png;
}

}  // namespace

QByteArray avatarPNGFromFile(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    return PNGOf(reader);
}

QByteArray avatarPNGFromBytes(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return PNGOf(reader);
}

// ---- the network fetch ------------------------------------------------------------------

struct NetworkAvatarFetcher::Request {
    // Turns null when the reply is deleted, so the handlers can test it.
    QPointer<QNetworkReply> reply;
    kit::Timer timeout;
    std::function<void(std::optional<QByteArray>)> done;
    QByteArray bytes;
    // Set by the first of answer, cap, timeout or teardown; the others then do nothing.
    bool finished = false;
};

NetworkAvatarFetcher::NetworkAvatarFetcher() : fNetwork(std::make_unique<QNetworkAccessManager>()) {}

NetworkAvatarFetcher::~NetworkAvatarFetcher()
{
    // Requests still running end unanswered: their timers stop, their
    // replies go with the manager.
    for (const std::shared_ptr<Request>& request : fRequests) {
        // Marked first, so that a finish still under way returns before it touches the fetcher
        // being destroyed.
        request->finished = true;
        if (request->reply)
            request->reply->disconnect();
    }
    fRequests.clear();
    fNetwork.reset();
}

void NetworkAvatarFetcher::fetch(const QUrl& url, std::function<void(std::optional<QByteArray>)> done)
{
    // The address hash goes to the service over a verified connection only.
    if (url.scheme().toLower() != QLatin1String("https")) {
        done(std::nullopt);
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(fSsl);
    // Follows redirects, but not from https down to http, and at most three of them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    // The answer neither comes from a network cache nor enters one; the avatar cache does the
    // remembering.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    auto state = std::make_shared<Request>();
    state->done = std::move(done);
    state->reply = fNetwork->get(request);
    // This list owns the request. The lambdas hold weak pointers, so removing the entry is enough
    // to let it go.
    fRequests.push_back(state);
    std::weak_ptr<Request> weak = state;
    // Ends the request once: the reply goes, the request is forgotten, and
    // the caller learns the result last.
    const auto finish = [this, weak](std::optional<QByteArray> result) {
        const std::shared_ptr<Request> ending = weak.lock();
        if (!ending || ending->finished)
            return;
        // Set before abort(), which emits finished() while it runs and would otherwise lead back
        // in here.
        ending->finished = true;
        ending->timeout.stop();
        if (ending->reply) {
            ending->reply->disconnect();
            ending->reply->abort();
            ending->reply->deleteLater();
        }
        std::erase(fRequests, ending);
        // Moved out and called last, because the caller may start another fetch or destroy this
        // fetcher; nothing here touches the object afterwards.
        auto done = std::move(ending->done);
        done(std::move(result));
    };
    QNetworkReply* reply = state->reply;
    // The network reads no further ahead than this: a huge answer stops at
    // the cap instead of filling memory.
    reply->setReadBufferSize(256 * 1024);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak, finish] {
        const std::shared_ptr<Request> reading = weak.lock();
        if (!reading || reading->finished || !reading->reply)
            return;
        // Asks for one byte more than still fits. With 10 bytes left it reads up to 11, and that
        // extra byte is what shows the answer is too long.
        reading->bytes += reading->reply->read(kMaxAvatarBytes + 1 - reading->bytes.size());
        if (reading->bytes.size() > kMaxAvatarBytes)
            finish(std::nullopt);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, finish] {
        const std::shared_ptr<Request> answered = weak.lock();
        if (!answered || answered->finished || !answered->reply)
            return;
        QNetworkReply* answer = answered->reply;
        // Collects what arrived after the last readyRead, under the same cap.
        answered->bytes += answer->read(kMaxAvatarBytes + 1 - answered->bytes.size());
        const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString type = answer->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
        // Only a complete 200 answer that declares an image type and has a body counts. The type
        // is compared by prefix, so parameters after it do no harm.
        if (answer->error() != QNetworkReply::NoError || status != 200 || !type.startsWith(QLatin1String("image/")) ||
            answered->bytes.isEmpty() || answered->bytes.size() > kMaxAvatarBytes) {
            finish(std::nullopt);
            return;
        }
        finish(answered->bytes);
    });
    // Limits the whole request, not the gaps between data, since incoming bytes do not restart it.
    state->timeout.startOneShot(std::chrono::milliseconds(kTimeoutMilliseconds), [finish] { finish(std::nullopt); });
}

// ---- the reader's avatar ----------------------------------------------------------------

ReaderAvatars::ReaderAvatars(AvatarManager& manager, AvatarFetcher& fetcher) : fManager(manager), fFetcher(fetcher) {}

ReaderAvatars::~ReaderAvatars()
{
    *fAlive = false;
}

// Forgets what is on display but cancels no fetch. An answer that is still under way is cached and
// not shown.
void ReaderAvatars::release()
{
    fShownAddress.clear();
    fShownLater = {};
}

std::optional<QByteArray> ReaderAvatars::establish(const std::string& address,
                                                   std::function<void(QByteArray)> shownLater)
{
    // Drops the previous address first, so that its late answer cannot appear beside the new one.
    release();
    if (address.empty() || EndsWithInvalid(address))
        return std::nullopt;
    fShownAddress = address;
    fShownLater = std::move(shownLater);
    if (const std::optional<std::filesystem::path> cached = fManager.findAvatar(address)) {
        std::error_code error;
        if (std::filesystem::is_regular_file(*cached, error)) {
            QByteArray png = avatarPNGFromFile(cached->string());
            if (!png.isEmpty())
                return png;
            return std::nullopt;
        }
        // A cached file deleted by hand: the cache is no longer to be trusted.
        fManager.deleteAvatars();
    } else if (fManager.findMissing(address)) {
        // An earlier fetch brought no picture, so the network is not asked again.
        return std::nullopt;
    }
    // Reached when the address is in neither record, or when the cache was just emptied above.
    const std::optional<std::string> url = AvatarGetter::getAvatarURL(address);
    if (!url)
        return std::nullopt;
    ++fFetches;
    // The fetcher is held by reference and can outlive this object. The token expires with the
    // object, and a late answer is then dropped.
    std::weak_ptr<bool> alive = fAlive;
    fFetcher.fetch(QUrl(QString::fromStdString(*url)), [this, alive, address](std::optional<QByteArray> bytes) {
        if (alive.expired())
            return;
        fetched(address, std::move(bytes));
    });
    return std::nullopt;
}

void ReaderAvatars::fetched(const std::string& address, std::optional<QByteArray> bytes)
{
    const QByteArray png = bytes ? avatarPNGFromBytes(*bytes) : QByteArray();
    // A timeout, a refused answer and undecodable bytes are all recorded alike, which makes
    // establish() stop before fetching next time.
    if (png.isEmpty()) {
        fManager.addMissing(address);
        return;
    }
    // The cache keeps the decoded picture as JPEG, never the service's bytes.
    QImage image;
    image.loadFromData(png, "PNG");
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG goes to the cache, while the view receives the PNG made above.
    image.save(&buffer, "JPEG", 100);
    const std::optional<std::filesystem::path> file =
        fManager.writeAvatarImage(std::string_view(jpeg.constData(), std::size_t(jpeg.size())));
    // After a failed write the address is recorded neither as cached nor as missing, and the
    // picture is not shown.
    if (!file) {
        ReportGuardedFailure(std::make_exception_ptr(std::runtime_error(address)), "An avatar could not be cached");
        return;
    }
    fManager.addAvatar(*file, address);
    // If A was requested and the reader has moved on to B, the picture of A stays in the cache and
    // B's view is left alone.
    if (address == fShownAddress && fShownLater)
        fShownLater(png);
}

}  // namespace varn::ui
