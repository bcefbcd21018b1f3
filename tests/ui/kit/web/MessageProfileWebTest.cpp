// The message profile with Chromium, on a raw page that was never made
// safe: the profile's own defences (no page scripts, the content security
// policy, the request interceptor, the navigation policy) hold by
// themselves, while our scheme's resources still load.  One page, one
// table of checks.
#include "ui/kit/web/MessagePage.h"
#include "ui/kit/web/MessageProfile.h"
#include "ui/kit/web/SearchProfile.h"
#include "ui/kit/web/WebScheme.h"
#include "ui/support/UiTestEnvironment.h"
#include "ui/support/WebTestServer.h"
#include "ui/support/WebTestSupport.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <fstream>

namespace varn::ui::kit::web {
namespace {

// Loads one page full of forbidden loads into a real web view and then asks the page and a local
// server what happened. The HTML goes to the profile's scheme handler, which returns the address
// that the MessagePage is told to show and then loads. After a short wait, scripts run by the test
// read the document, and the server's request list shows whether anything got out. The view and
// its page live in an inner block because they must be gone before the profile is deleted.
TEST(MessageProfileWeb, RawHostilePageRunsNothingAndFetchesOnlyOurScheme)
{
    test::WebTestServer server;
    server.route("/remote.png", {200, "image/png", "x", {}, -1});
    server.route("/frame.html", {200, "text/html", "<p>frame</p>", {}, -1});
    const std::filesystem::path secret = test::TestRoot() / "message-profile-secret.txt";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before a page could try to read it.
    std::ofstream(secret) << "SECRET-RAW-0815";
    const QString remote = server.url("/").toString();

    QWebEngineProfile* profile = makeMessageProfile();
    {
        QWebEngineView view;
        auto* page = new MessagePage(profile, &view);
        view.setPage(page);
        view.resize(600, 400);
        view.show();
        QUrl refused;
        page->onRefused = [&](const QUrl& url) { refused = url; };
        // The script and the onerror handler both set data-pwned, so one check covers both. The
        // two-argument arg() fills %1 and %2 in one pass, so a percent sign within the server's
        // address isn't taken for a place marker.
        const QString html =
            QStringLiteral("<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                           "img-src x-varnholt:; style-src x-varnholt: 'unsafe-inline'\">"
                           "<meta http-equiv=\"refresh\" content=\"0;url=%1frame.html\">"
                           "<link rel=stylesheet href=\"%1style.css\">"
                           "<script>document.documentElement.setAttribute('data-pwned','script')</script>"
                           "<img src=\"nothing\" onerror=\"document.documentElement.setAttribute('data-pwned','onerror')\">"
                           "<img id=\"remote\" src=\"%1remote.png\"><iframe src=\"%1frame.html\"></iframe>"
                           "<img id=\"local\" src=\"file://%2\"><iframe src=\"file://%2\"></iframe>"
                           "<img id=\"ours\" src=\"x-varnholt://res/htmlAttachment.png\"><p>raw page</p>")
                .arg(remote, QString::fromStdString(secret.string()));
        auto* handler = schemeHandlerOf(profile);
        ASSERT_NE(handler, nullptr);
        const QUrl url = handler->addPage(html.toUtf8());
        // Set before load(), since the navigation policy loads one of our pages only when it is
        // the shown one.
        page->setShownPage(url);
        page->load(url);
        ASSERT_TRUE(test::waitForPageURL(page, url));
        // The refresh has a delay of 0 seconds and the images load on their own; the wait gives
        // them time to show an effect.
        QTest::qWait(300);

        // String() turns each result into text, so a missing attribute compares as "null" and an
        // image that didn't load as "0".
        const struct {
            const char* what;
            const char* script;
            const char* expected;
        } checks[] = {
            {"no script ran", "String(document.documentElement.getAttribute('data-pwned'))", "null"},
            {"our resource loaded", "String(document.getElementById('ours').naturalWidth)", "16"},
            {"the remote image did not", "String(document.getElementById('remote').naturalWidth)", "0"},
            {"the local file did not", "String(document.getElementById('local').naturalWidth)", "0"},
            {"the file's text is nowhere", "String(document.body.innerText.indexOf('SECRET-RAW-0815'))", "-1"},
            {"the page stayed", "String(location.href.indexOf('x-varnholt://page/') === 0)", "true"},
        };
        for (const auto& c : checks)
            EXPECT_EQ(test::runScript(page, QString::fromLatin1(c.script)).toString(), QString::fromLatin1(c.expected))
                << c.what;
        EXPECT_TRUE(server.requests().isEmpty()) << "the server saw " << server.requests().size() << " requests";
        EXPECT_EQ(page->url(), url);
        handler->revoke(url);
    }
    delete profile;
}

}  // namespace
}  // namespace varn::ui::kit::web
