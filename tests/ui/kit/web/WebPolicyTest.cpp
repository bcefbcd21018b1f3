// The web layer's rules without Chromium: the search pages' navigation
// policy, our scheme's addresses and page tokens, and the user agent.
#include "ui/kit/web/SearchPage.h"
#include "ui/kit/web/SearchProfile.h"
#include "ui/kit/web/WebScheme.h"

#include <gtest/gtest.h>

#include <QSet>

namespace varn::ui::kit::web {
namespace {

// Runs the search pages' rules over tables of addresses and then checks the handler's page tokens.
// searchNavigationVerdict sees just an address and a navigation type; resourceName and schemePath
// take addresses of our scheme apart. The token test works on a live SchemeHandler: it adds pages,
// collects their tokens and revokes the first. The last test compares whole user agent strings.
TEST(SearchNavigationPolicy, WebAndOurPagesLoadClickedOthersGoOutsideTheRestIsRefused)
{
    using V = NavigationVerdict;
    const struct {
        const char* url;
        QWebEnginePage::NavigationType type;
        V verdict;
    } cases[] = {
        {"http://127.0.0.1/", QWebEnginePage::NavigationTypeTyped, V::kLoad},
        {"https://index.test/search?q=x", QWebEnginePage::NavigationTypeLinkClicked, V::kLoad},
        {"HTTPS://index.test/", QWebEnginePage::NavigationTypeRedirect, V::kLoad},
        {"x-varnholt://page/00", QWebEnginePage::NavigationTypeOther, V::kLoad},
        {"about:blank", QWebEnginePage::NavigationTypeOther, V::kLoad},
        {"mailto:someone@example.com", QWebEnginePage::NavigationTypeLinkClicked, V::kOpenOutside},
        {"smb://127.0.0.1/share", QWebEnginePage::NavigationTypeLinkClicked, V::kOpenOutside},
        {"file:///etc/passwd", QWebEnginePage::NavigationTypeTyped, V::kRefuse},
        {"file:///etc/passwd", QWebEnginePage::NavigationTypeRedirect, V::kRefuse},
        {"javascript:alert(1)", QWebEnginePage::NavigationTypeTyped, V::kRefuse},
        {"data:text/html,<b>x</b>", QWebEnginePage::NavigationTypeRedirect, V::kRefuse},
        {"about:settings", QWebEnginePage::NavigationTypeOther, V::kRefuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchNavigationVerdict(QUrl(QString::fromUtf8(c.url)), c.type), c.verdict) << c.url;
}

TEST(VarnholtScheme, AddressesNameOnlyPlainResourcesAndTokensAreFreshAndRevocable)
{
    // An empty name means refused. A further slash, a leading dot, a percent sign, an empty name
    // or a path outside res/ each lead there, so a result can't point out of the resources.
    const struct {
        const char* path;
        const char* name;
    } resources[] = {
        {"res/vh-page.js", "vh-page.js"}, {"res/Error_Page-2.html", "Error_Page-2.html"}, {"res/../secret", ""},
        {"res/.hidden", ""},              {"res/a/b.png", ""},                            {"res/", ""},
        {"page/abc", ""},                 {"res/a%2fb", ""},
    };
    for (const auto& r : resources)
        EXPECT_EQ(resourceName(QString::fromUtf8(r.path)), QString::fromUtf8(r.name)) << r.path;
    EXPECT_EQ(schemePath(resourceURL(QStringLiteral("vh-page.js"))), QStringLiteral("res/vh-page.js"));
    EXPECT_TRUE(schemePath(QUrl(QStringLiteral("https://res/vh-page.js"))).isEmpty());

    SchemeHandler handler;
    QSet<QString> tokens;
    QUrl first;
    for (int i = 0; i < 20; ++i) {
        const QUrl page = handler.addPage("<p>x</p>");
        if (i == 0)
            first = page;
        const QString token = pageToken(page);
        EXPECT_EQ(token.size(), 32) << "128 bits in hex";
        EXPECT_TRUE(handler.isPage(page));
        tokens.insert(token);
    }
    // A set drops duplicates, so 20 entries mean that 20 pages with the same HTML got 20 different
    // tokens.
    EXPECT_EQ(tokens.size(), 20);
    handler.revoke(first);
    EXPECT_FALSE(handler.isPage(first));
    // The right length isn't enough; the handler must have given the token out.
    EXPECT_FALSE(handler.isPage(QUrl(QStringLiteral("x-varnholt://page/") + QString(32, QLatin1Char('0')))));
}

TEST(SearchUserAgent, EndsInOurTokenAndNamesSafariOnce)
{
    EXPECT_EQ(searchUserAgent(QStringLiteral("Mozilla/5.0 (X11) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/90 Safari/537.36"),
                              QStringLiteral("1.2")),
              QStringLiteral("Mozilla/5.0 (X11) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/90 Safari/537.36 Varnholt/1.2"));
    // Without a Safari in the string, both places with "Gecko" become "Gecko, Safari", the one
    // within the brackets and the one before "/1". With Safari present, as above, just our token
    // is added.
    EXPECT_EQ(searchUserAgent(QStringLiteral("Mozilla/5.0 (like Gecko) Gecko/1"), QStringLiteral("1.0")),
              QStringLiteral("Mozilla/5.0 (like Gecko, Safari) Gecko, Safari/1 Varnholt/1.0"));
}

}  // namespace
}  // namespace varn::ui::kit::web
