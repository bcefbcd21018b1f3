/*
 * Drives a web engine page from a test and reads back what it did. The engine answers
 * asynchronously, so the page helpers start or watch for something, then spin the test's event
 * loop until a callback sets a shared flag or the time runs out. Reading text and locating an
 * element to click both go through the script runner, while grabbing prefers the page's own frame
 * report and falls back to polling pixels.
 */
#include "ui/support/WebTestSupport.h"

#include "ui/kit/web/ScriptBridge.h"
#include "ui/kit/web/MessagePage.h"
#include "ui/kit/web/SearchPage.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace varn::test {

std::filesystem::path WebDataFolder(const char* name) { return TestRoot() / "web" / name / "data"; }
std::filesystem::path WebCacheFolder(const char* name) { return TestRoot() / "web" / name / "cache"; }

bool waitForPageURL(QWebEnginePage* page, const QUrl& url, int timeout)
{
    auto done = std::make_shared<bool>(false);
    const auto connection = QObject::connect(page, &QWebEnginePage::loadingChanged, page, [done, url](const QWebEngineLoadingInfo& info) {
        // Any status but the start ends the wait, so a failed or stopped load counts as finished
        // too.
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        if (url.isEmpty() || info.url() == url)
            *done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return *done; }, timeout);
    QObject::disconnect(connection);
    return finished;
}

QVariant runScript(QWebEnginePage* page, const QString& script, QWebEngineScript::ScriptWorldId world, int timeout)
{
    // Shared with the callback, which may still run after a time-out has ended this call.
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, world, [result](const QVariant& value) { *result = value; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, timeout))
        return QVariant();
    // A script that yields undefined also gives an invalid QVariant, so callers can't tell it from
    // a time-out.
    return result->value_or(QVariant());
}

QString pageText(QWebEnginePage* page) { return runScript(page, QStringLiteral("document.body ? document.body.innerText : ''")).toString(); }

bool clickElement(QWebEngineView* view, const QString& id)
{
    const QVariantList middle =
        runScript(view->page(), QStringLiteral("(function () { var e = document.getElementById(%1); if (!e) return [];"
                                               " var r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
                                    .arg(ui::kit::web::jsonString(id)))
            .toList();
    // A missing element yields an empty list, and so does a script that timed out.
    if (middle.size() != 2 || view->focusProxy() == nullptr)
        return false;
    const QPoint point(int(middle[0].toDouble()), int(middle[1].toDouble()));
    // Input goes to the focus proxy, the inner widget that handles the view's events.
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, point);
    return true;
}

namespace {

bool ImageIsBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    // Samples every fourth pixel each way: a width of 10 reads columns 0, 4 and 8. A page of one
    // flat colour counts as blank.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

}  // namespace

QImage grabWhenDrawn(QWebEngineView* view, bool* reported)
{
    if (reported != nullptr)
        *reported = false;
    ui::kit::web::BridgeHost* host = nullptr;
    if (auto* search = dynamic_cast<ui::kit::web::SearchPage*>(view->page()))
        host = search->host();
    else if (auto* message = dynamic_cast<ui::kit::web::MessagePage*>(view->page()))
        host = message->host();
    if (host != nullptr) {
        auto drawn = std::make_shared<bool>(false);
        host->onFrameReady = [drawn] { *drawn = true; };
        ui::kit::web::requestFrameReady(view->page());
        (void)QTest::qWaitFor([&] { return *drawn; }, 2000);
        // This replaces any handler set before the call and leaves none behind.
        host->onFrameReady = nullptr;
        if (reported != nullptr)
            *reported = *drawn;
        if (*drawn) {
            const QImage image = view->grab().toImage();
            if (!ImageIsBlank(image))
                return image;
        }
    }
    // Reached without a host, without a report or with a blank first grab, so a call can wait
    // about 2 s twice.
    QElapsedTimer timer;
    timer.start();
    QImage image = view->grab().toImage();
    while (ImageIsBlank(image) && timer.elapsed() < 2000) {
        QTest::qWait(50);
        image = view->grab().toImage();
    }
    return image;
}

}  // namespace varn::test
